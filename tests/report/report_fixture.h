// Hand-made runs for the report writers: a few chosen values per field, no
// physics. Values are picked so that every printed field is easy to work out
// by hand from its picture template.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/constants.h"
#include "platform/console.h"
#include "test_run.h"

namespace quirvale::reporttest {

using namespace quirvale::test;

// Machine of the given type ("alpha", "beta", "gamma", "vm") with helium and
// the crank-angle arrays sized for `Ismp` steps (all 0 except the mean pressure
// and wall temperatures).
inline Run makeRun(const std::string& type, float Ismp = 360.0f) {
  Run run;
  run.inHeader = "  ** Quirvale **  alpha.in [01-02-2024 03:04:05]";
  run.outHeader = "  ** Quirvale **  alpha.out [01-02-2024 03:04:05]";
  run.model = Model::AD;

  MachineDescription& md = run.md;
  md.Ismp = Ismp;
  md.Ncyc = 1;
  md.Pmean_MPa = 1.5;
  md.RPM = 1500;
  md.rps = 25;
  md.Pbuff_MPa = 1.5;
  md.gasName = "He";
  md.Rsh = static_cast<double>(5.0f / 3.0f);
  md.machineType = quirvale::machineTypeFromName(type);
  md.connection = quirvale::Connection::Series;
  md.Npis = 2;
  const bool vm = type == "vm";
  md.Nws = type == "gamma" ? 4.0f : vm ? 5.0f : 2.0f;
  md.Nhx = vm ? 8.0f : 2.0f;
  md.Nby = type == "gamma" ? 6.0f : vm ? 10.0f : 4.0f;

  for (int p = 1; p <= 2; ++p) {
    md.pisD[p] = 6.0;
    md.pisStr[p] = 4.0;
    md.pisDrod[p] = 1.0;
    md.pisRL[p] = 0.25;
    md.pisLpis[p] = 5.0;
    md.pisRclr[p] = 0.01;
    md.pisThick[p] = 0.5;
  }
  md.pisDlag[1] = 0.0;
  md.pisDlag[2] = 90.0;
  md.gapMin = 0.15;
  md.dispBottomGap = 1.2;
  md.passV = 12.5;
  md.mechEffDown = 0.9;
  md.mechEffUp = 0.85;
  md.Wloss0 = 1.25;
  md.thermCond0 = 14.9;
  md.thermCondT = 0.0133;

  md.wsName = {"", "aE", "aC", " p", "bC", "bE"};
  md.wsCL = {0, 0.2, 0.3, 0, 0.3, 0.2};
  md.wsT = {0, 600, 30, 30, 30, -50};
  md.wsNTUin = {0, 0, 2.5, 0, 2.5, 0};
  md.wsNTU = md.wsNTUin;

  md.hxName = {"", "", "ah", "ar", "ac", "", "", "", "bc", "br", "bh"};
  md.byName = {"", "aEh", "arh", "arc", "acC", "aCp", "pbC", "bCc", "brc", "brh", "bhE"};
  for (int g : {2, 8}) {
    md.hxL[g] = 20.0;
    md.hxD[g] = 0.3;
    md.hxNum[g] = 40;
    md.hxNdiv[g] = 4;
    md.hxL[g + 1] = 5.0;
    md.hxD[g + 1] = 4.0;
    md.hxNum[g + 1] = 1;
    md.hxNdiv[g + 1] = 8;
    md.regMesh[g + 1] = 200;
    md.regDw[g + 1] = 40;
    md.regNumW[g + 1] = 120;
    md.regPorosity[g + 1] = 0.75;
    md.hxL[g + 2] = 15.0;
    md.hxD[g + 2] = 0.25;
    md.hxNum[g + 2] = 60;
    md.hxNdiv[g + 2] = 3;
    md.hxFfric[g] = 1.0;
    md.hxFheat[g] = 1.0;
    md.hxFfric[g + 1] = 1.2;
    md.hxFheat[g + 1] = 0.8;
    md.hxFfric[g + 2] = 1.0;
    md.hxFheat[g + 2] = 1.1;
  }
  md.hxT = {0, 0, 600, 250.5, 30, 0, 0, 0, 30, -12.5, -50};
  md.byV = {0, 1.5, 0, 0, 2.0, 0, 0, 2.0, 0, 0, 1.5};
  md.byA = {0, 0.5, 2.25, 2.25, 0.75, 1.25, 1.25, 0.75, 2.25, 2.25, 0.5};
  md.byF = {0, 1.0, 0.5, 0.5, 1.5, 0.8, 0.8, 1.5, 0.5, 0.5, 1.0};

  run.gas.Rgas = 2077.0;
  run.geo.Vswept1 = 100.0;
  run.geo.PVswept = 169.65;
  run.geo.nPVswept = 4000.0;
  run.der.Tah = T0K + 600.0;
  for (int i = 1; i <= 5; ++i) run.der.Twall[i] = (T0K + md.wsT[i]) / run.der.Tah;

  // Crank-angle arrays as the main sequence sizes them.
  const auto steps = static_cast<std::size_t>(Ismp) + 2;
  run.cs.P.assign(steps, 0.0);
  run.cs.Pws = Grid(6, steps);
  run.cs.T = Grid(6, steps);
  run.cs.w = Grid(6, steps);
  run.geo.V = Grid(6, 2 * steps - 1);
  run.cs.Pm = {0, 1, 1, 1, 1, 1};
  // What the preparation and the cycle start derive: phases relative to
  // piston 1, the temperatures in use (the regenerators' log-mean), the NTU
  // in use.
  run.geo.pisDlag = md.pisDlag;
  run.der.hxT = md.hxT;
  run.cs.wsNTU = md.wsNTU;
  return run;
}

// A console that records what it is asked to do, so that tests can check the
// order of text, colours, clearing and reads.
class RecordingConsole : public Console {
 public:
  explicit RecordingConsole(std::vector<std::string> answers = {}) : answers_(std::move(answers)) {}
  void write(std::string_view text) override { log_ += text; }
  void endLine() override { log_ += "\n"; }
  void setColour(Colour colour) override {
    log_ += "{c" + std::to_string(static_cast<int>(colour)) + "}";
  }
  void clearScreen() override { log_ += "{clear}"; }
  void moveCursor(int row, int column) override {
    log_ += "{at " + std::to_string(row) + "," + std::to_string(column) + "}";
  }
  void bell() override { log_ += "{bell}"; }
  std::optional<std::string> readLine() override {
    log_ += "{read}";
    if (next_ >= answers_.size()) return std::nullopt;
    return answers_[next_++];
  }
  const std::string& log() const { return log_; }

 private:
  std::vector<std::string> answers_;
  std::size_t next_ = 0;
  std::string log_;
};

// The lines of a file text; every line must end with CR LF (checked by the
// caller through `allEndInCrLf`).
struct Lines {
  std::vector<std::string> lines;
  bool allEndInCrLf = true;
};

inline Lines splitCrLf(const std::string& text) {
  Lines out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) {
      out.lines.push_back(text.substr(start));
      out.allEndInCrLf = false;
      break;
    }
    if (lf == start || text[lf - 1] != '\r') {
      out.allEndInCrLf = false;
      out.lines.push_back(text.substr(start, lf - start));
    } else {
      out.lines.push_back(text.substr(start, lf - 1 - start));
    }
    start = lf + 1;
  }
  return out;
}

}  // namespace quirvale::reporttest
