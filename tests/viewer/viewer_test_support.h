// Shared helpers of the viewer tests: graphics data files built in the
// layout the simulation writes, a screen that also records its text grid,
// and a display that keeps the screen it was shown.
#pragma once

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/constants.h"
#include "platform/diagram_window.h"
#include "platform/raster_screen.h"
#include "text/picture.h"

namespace quirvale::testing {

// Values of one working space i (1-based) at row r (0..360 degrees).
struct CsvSeries {
  std::function<double(int, int)> P = [](int i, int r) {
    return 1.0 + 0.2 * std::sin(r * PI / 180 - 0.5 * (i - 1));
  };
  std::function<double(int, int)> T = [](int i, int r) {
    return 1.0 + 0.1 * std::cos(r * PI / 180 + i);
  };
  std::function<double(int, int)> V = [](int i, int r) {
    return 0.6 + 0.5 * std::sin(r * PI / 180 - i);
  };
  std::function<double(int, int)> W = [](int i, int r) {
    return 0.3 * std::sin(r * PI / 180 + 0.3 * i);
  };
};

inline const char* kColumnNames[6] = {
    "",
    "",
    "    deg,PaE,PaC,TaE,TaC,VaE,VaC,waE,waC",
    "",
    "    deg,PaE,PaC,Pp,PbC,TaE,TaC,Tp,TbC,VaE,VaC,Vp,VbC,waE,waC,wp,wbC",
    "    deg,PaE,PaC,Pp,PbC,PbE,TaE,TaC,Tp,TbC,TbE,VaE,VaC,Vp,VbC,VbE,waE,waC,wp,wbC,wbE"};

// A graphics data file of `nws` working spaces (2, 4 or 5) with `rows` data
// rows (0, 1, ... degrees), laid out as the simulation writes it: six header
// lines, then per row the angle and the pressures, temperatures, volumes and
// flows in their picture statements; CR LF line ends.
inline std::string makeDiagramCsv(
    int nws, const CsvSeries& s = {}, int rows = 361,
    const std::string& header = "  ** Quirvale **  run.out [01-02-2024 10:20:30]") {
  std::string f = header + "\r\n";
  f += "    P:P(i)/<P>  T:T(i)/Twall(i)  V:V(i)/Vswept(1)  w:w(i)/M0\r\n";
  f += "     here, M0=2*pi*rps*Pm.abs*Vswept(aE)/R/Tah/Pm(1)=" + plainNumber(0.0123456789) +
       "kg/s\r\n";
  f += "    Nws =, " + plainNumber(static_cast<float>(nws)) + "\r\n";  // comma, two blanks, count
  f += std::string(63, '-') + "\r\n";
  f += std::string(kColumnNames[nws]) + "\r\n";
  for (int r = 0; r < rows; ++r) {
    f += formatPicture("   ####,", static_cast<float>(r));
    for (int i = 1; i <= nws; ++i) f += formatPicture(" #.###,", s.P(i, r));
    for (int i = 1; i <= nws; ++i) f += formatPicture(" ##.###,", s.T(i, r));
    for (int i = 1; i <= nws; ++i) f += formatPicture(" #.####,", s.V(i, r));
    for (int i = 1; i <= nws; ++i) {
      f += formatPicture(" ##.####", s.W(i, r));
      if (i < nws) f += ",";
    }
    f += "\r\n";
  }
  return f;
}

// A fresh, empty directory for one test.
inline std::filesystem::path freshDir(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("quirvale_viewer_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A raster screen (without font) that also keeps the characters written to
// its 80 x 25 text grid and their colours.
class RecordingScreen : public RasterScreen {
 public:
  RecordingScreen() : RasterScreen(nullptr) { clearText(); }
  void setMode() override {
    RasterScreen::setMode();
    clearText();
  }
  void locate(int row, int column) override {
    RasterScreen::locate(row, column);
    row_ = row;
    column_ = column;
  }
  void writeText(std::string_view text) override {
    RasterScreen::writeText(text);
    for (char c : text) {
      if (column_ > kTextColumns) {
        ++row_;
        column_ = 1;
      }
      if (row_ >= 1 && row_ <= kTextRows) {
        text_[row_ - 1][column_ - 1] = c;
        colours_[row_ - 1][column_ - 1] = colour();
      }
      ++column_;
    }
  }
  void endLine() override {
    RasterScreen::endLine();
    ++row_;
    column_ = 1;
  }
  // Row `row` of the text grid without its trailing blanks.
  std::string textRow(int row) const {
    std::string s = text_[row - 1];
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  int textColour(int row, int column) const { return colours_[row - 1][column - 1]; }

 private:
  void clearText() {
    for (auto& r : text_) r.assign(kTextColumns, ' ');
    for (auto& r : colours_) r.fill(0);
    row_ = column_ = 1;
  }
  std::string text_[kTextRows];
  std::array<int, kTextColumns> colours_[kTextRows];
  int row_ = 1, column_ = 1;
};

// A display that keeps a copy of the screen it is shown and reads the
// closing answer from the console.
class CapturingDisplay : public DiagramDisplay {
 public:
  void show(const RasterScreen& screen, Console& console) override {
    shown = screen;
    ++shows;
    (void)console.readLine();
  }
  RasterScreen shown{nullptr};
  int shows = 0;
};

}  // namespace quirvale::testing
