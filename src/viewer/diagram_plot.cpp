#include "viewer/diagram_plot.h"

#include <cmath>
#include <limits>

#include "text/picture.h"
#include "text/print_channel.h"

namespace quirvale {
namespace {

// The graphics screen as a print channel, so that picture statements write
// their labels at the text cursor.
class ScreenChannel : public PrintChannel {
 public:
  explicit ScreenChannel(GraphicsScreen& screen) : screen_(screen) {}
  void write(std::string_view text) override { screen_.writeText(text); }
  void endLine() override { screen_.endLine(); }
  bool isOpen() const override { return true; }

 private:
  GraphicsScreen& screen_;
};

constexpr float kPanelWidth = 160.0f;   // pixels
constexpr float kPanelHeight = 118.0f;  // pixels

// Height fraction of row r of working space i in panel k: 0 at the panel's
// bottom edge, 1 at its top edge.
double heightFraction(int k, const DiagramData& d, const AxisRanges& a, std::size_t i,
                      std::size_t r) {
  const double pFac = 0.5 / a.axisP, vFac = 1.0 / a.axisV, dpFac = 0.5 / a.axisDP;
  const double tFac = 0.5 / a.axisT, wFac = 0.5 / a.axisW;
  switch (k) {
    case 1:
    case 6:
      return (d.plotP(i, r) - 1.0) * pFac + 0.5;
    case 2:
      return vFac * d.plotV(i, r);
    case 3:
      return dpFac * d.plotDP(i, r) + 0.5;
    case 4:
      return (d.plotT(i, r) - 1.0) * tFac + 0.5;
    default:
      return wFac * d.plotW(i, r) + 0.5;
  }
}

void drawPanel(int k, const DiagramData& d, const AxisRanges& a, GraphicsScreen& screen) {
  const float x0 = kDiagramPanels[k].x0, yb = kDiagramPanels[k].yb;
  screen.setColour(7);
  screen.line(x0, yb, x0 + kPanelWidth, yb);
  screen.lineTo(x0 + kPanelWidth, yb - kPanelHeight);
  screen.lineTo(x0, yb - kPanelHeight);
  screen.lineTo(x0, yb);
  screen.line(x0, yb - 59.0f, x0 + kPanelWidth, yb - 59.0f);
  screen.line(x0 + 80.0f, yb, x0 + 80.0f, yb - kPanelHeight);

  const int nws = static_cast<int>(d.Nws);
  const int lastRow = static_cast<int>(d.Nrow);
  const double vFac = 1.0 / a.axisV;
  for (int i = 1; i <= nws; ++i) {
    screen.setColour(2 + i);
    const auto space = static_cast<std::size_t>(i);
    for (int r = 0; r <= lastRow; ++r) {
      const auto row = static_cast<std::size_t>(r);
      const double X = k == 6 ? vFac * d.plotV(space, row) * 160.0 + x0
                              : (r / static_cast<double>(d.Nrow)) * 160.0 + x0;
      const double Y = yb - heightFraction(k, d, a, space, row) * 118.0;
      const float x = static_cast<float>(X), y = static_cast<float>(Y);
      if (r == 0) screen.setPixel(x, y);
      screen.lineTo(x, y);
    }
  }
}

// Places the text cursor at (row, column 1).
void atRow(GraphicsScreen& screen, int row) { screen.locate(row, 1); }

}  // namespace

AxisRanges axisRanges(const DiagramData& d) {
  AxisRanges a;
  const double below = -std::numeric_limits<double>::max();
  a.maxDevP = a.maxDP = a.maxDevT = a.maxV = a.maxW = below;
  const int nws = static_cast<int>(d.Nws);
  const int lastRow = static_cast<int>(d.Nrow);
  for (int i = 1; i <= nws; ++i) {
    for (int r = 0; r <= lastRow; ++r) {
      const auto s = static_cast<std::size_t>(i), row = static_cast<std::size_t>(r);
      a.maxDevP = std::max(a.maxDevP, std::fabs(d.plotP(s, row) - 1.0));
      a.maxDP = std::max(a.maxDP, std::fabs(d.plotDP(s, row)));
      a.maxDevT = std::max(a.maxDevT, std::fabs(d.plotT(s, row) - 1.0));
      a.maxV = std::max(a.maxV, d.plotV(s, row));
      a.maxW = std::max(a.maxW, std::fabs(d.plotW(s, row)));
    }
  }
  a.axisP = std::max((std::floor(28.0 * a.maxDevP) + 1.0) / 20.0, 0.05);
  a.axisV = std::max((std::floor(7.0 * a.maxV) + 1.0) / 5.0, 0.1);
  a.axisDP = std::max((std::floor(140.0 * a.maxDP) + 1.0) / 100.0, 0.01);
  a.axisT = std::max((std::floor(28.0 * a.maxDevT) + 1.0) / 20.0, 0.05);
  a.axisW = std::max((std::floor(28.0 * a.maxW) + 1.0) / 20.0, 0.05);
  return a;
}

void plotDiagrams(const DiagramData& d, GraphicsScreen& screen) {
  const AxisRanges a = axisRanges(d);
  ScreenChannel ch(screen);

  screen.setMode();
  // Axis labels in white, each at column 1 of its row.
  screen.setColour(15);
  atRow(screen, 13);
  printText(ch, "       P(i)/<P>                 V(i)/v1                  dP=(P(1)-P(i))/<P>",
            kEndLine);
  atRow(screen, 23);
  printText(ch, "      0        180      360    0        180      360    0        180      360",
            kEndLine);
  atRow(screen, 18);
  Picture(ch, "  1.00                     ##.#                        0")
      .put(a.axisV / 2, kEndLine);
  atRow(screen, 14);
  Picture(ch, "  #.##                     ##.#                     #.##")
      .put(1 + a.axisP)
      .put(a.axisV)
      .put(a.axisDP, kEndLine);
  atRow(screen, 22);
  Picture(ch, "  #.##                        0                     #.##")
      .put(1 - a.axisP)
      .put(-a.axisDP, kEndLine);
  atRow(screen, 2);
  printText(ch, "       T(i)/Tw(i)               Mass w(i)/M0            P(i)/<P> - V(i)/v1",
            kEndLine);
  atRow(screen, 12);
  Picture(ch, "      0        180      360    0        180      360    0       #.#       #.#")
      .put(a.axisV / 2)
      .put(a.axisV, kEndLine);
  atRow(screen, 7);
  printText(ch, "  1.00                        0                     1.00", kEndLine);
  atRow(screen, 3);
  Picture(ch, "  #.##                     #.##                     #.##")
      .put(1 + a.axisT)
      .put(a.axisW)
      .put(1 + a.axisP, kEndLine);
  atRow(screen, 11);
  Picture(ch, "  #.##                     #.##                     #.##")
      .put(1 - a.axisT)
      .put(-a.axisW)
      .put(1 - a.axisP, kEndLine);

  screen.setColour(13);
  screen.locate(24, 26);
  printText(ch, "  RETURN or ENTER  ===> close ", kEndLine);

  for (int k = 1; k <= 6; ++k) drawPanel(k, d, a, screen);

  // Title and legend: "#1", "#2", ... in the colours of their curves.
  screen.setColour(7);
  screen.locate(1, 1);
  printText(ch, "    " + d.plotTitle);
  const int nws = static_cast<int>(d.Nws);
  for (int i = 1; i <= nws; ++i) {
    screen.setColour(2 + i);
    const std::string number = numberToText(static_cast<float>(i));
    printText(ch, "  #" + number.substr(number.size() - 1));
  }
  printEmptyLine(ch);

  screen.setColour(7);
  screen.locate(1, 72);
  printText(ch, " CLS? ");
}

}  // namespace quirvale
