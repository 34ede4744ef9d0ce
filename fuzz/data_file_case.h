// One case of the data-file fuzz target: an arbitrary text read as a graphics
// data file by the viewer, and as a machine data file and, when the machine
// is accepted, the whole computation of a run without a dialogue, its
// reports, and the reading and plotting of its graphics data file. Shared by
// the fuzz target and the regression test of the inputs the fuzzer found.
#pragma once

#include <cmath>
#include <cstddef>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "common/index.h"
#include "common/program_end.h"
#include "quirvale/error.h"
#include "common/run.h"
#include "cycle/cycle.h"
#include "geometry/preparation.h"
#include "input/data_file.h"
#include "platform/console.h"
#include "platform/raster_screen.h"
#include "report/crank_angle_table.h"
#include "report/graphics_data_file.h"
#include "report/input_echo.h"
#include "text/print_channel.h"
#include "report/results_report.h"
#include "viewer/diagram_data.h"
#include "viewer/diagram_plot.h"

namespace quirvale::fuzz {

// Bounds that keep one case fast: machines beyond them are valid but are
// skipped (the crank-angle arrays and cell tables grow with them, not the
// kinds of arithmetic done).
inline constexpr float kCaseIsmpMax = 720;
inline constexpr float kCaseNcycMax = 2;
inline constexpr float kCaseNdivMax = 400;

namespace detail {

// "nan" or "inf" in any case: what printf-style formatting makes of a
// non-finite number.
inline bool holdsNonFiniteText(std::string_view text) {
  for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
    auto lower = [&](std::size_t k) { return static_cast<char>(text[i + k] | 0x20); };
    const bool nan = lower(0) == 'n' && lower(1) == 'a' && lower(2) == 'n';
    const bool inf = lower(0) == 'i' && lower(1) == 'n' && lower(2) == 'f';
    if (nan || inf) return true;
  }
  return false;
}

// Collects the names of non-finite results.
class FiniteCheck {
 public:
  void value(const char* name, double v) {
    if (!std::isfinite(v)) faults_.push_back(name);
  }
  template <class Array>
  void slots(const char* name, const Array& a, const std::vector<int>& indices) {
    for (int i : indices) value(name, a[static_cast<std::size_t>(i)]);
  }
  void grid(const char* name, const Grid& g, int rows) {
    for (int r = 1; r <= rows && r < static_cast<int>(g.rows()); ++r) {
      for (std::size_t c = 0; c < g.cols(); ++c) value(name, g(r, c));
    }
  }
  std::string text() const {
    std::string t;
    for (const std::string& f : faults_) {
      if (t.find(f) == std::string::npos) t += (t.empty() ? "" : ", ") + f;
    }
    return t;
  }

 private:
  std::vector<std::string> faults_;
};

// The components (slots) and passages the machine type uses.
inline std::vector<int> componentsOf(const MachineDescription& md) {
  if (md.isVm()) return {2, 3, 4, 8, 9, 10};
  return {2, 3, 4};
}
inline std::vector<int> countTo(int n) {
  std::vector<int> v;
  for (int i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

// Every result the reports print, checked for NaN and infinity.
inline std::string nonFiniteResults(const Run& run) {
  FiniteCheck f;
  const MachineDescription& md = run.md;
  const std::vector<int> ws = countTo(md.nws());
  const std::vector<int> by = countTo(md.nby());
  const std::vector<int> hx = componentsOf(md);
  const CycleState& cs = run.cs;
  for (double p : cs.P) f.value("P", p);
  for (double p : cs.dP) f.value("dP", p);
  f.grid("T", cs.T, md.nws());
  f.grid("w", cs.w, md.nws());
  f.grid("Pws", cs.Pws, md.nws());
  f.value("Pavg", cs.Pavg);
  f.value("dPP", run.dPP);
  f.slots("Pm", cs.Pm, ws);
  f.slots("wsW", cs.wsW, ws);
  f.slots("wsQ", cs.wsQ, ws);
  f.slots("wsTmean", cs.wsTmean, ws);
  f.slots("hxQ", cs.hxQ, hx);
  f.slots("byM", cs.byM, by);
  f.slots("byH", cs.byH, by);
  f.slots("regEff", run.heatLoss.regEff, hx);
  f.slots("Qr", run.heatLoss.Qr, hx);
  f.slots("NTUhx", run.heatLoss.NTUhx, hx);
  f.slots("Qshuttle", run.heatLoss.Qshuttle, hx);
  f.slots("Qpump", run.heatLoss.Qpump, hx);
  f.slots("Qcond", run.heatLoss.Qcond, hx);
  f.slots("Wf", run.friction.Wf, ws);
  f.slots("hxDpMax", run.friction.hxDpMax, hx);
  f.slots("hxDpMin", run.friction.hxDpMin, hx);
  f.value("WtM", run.mech.WtM);
  f.slots("Pmax", run.workHeat.Pmax, ws);
  f.slots("Pmin", run.workHeat.Pmin, ws);
  f.value("PdropMax", run.workHeat.PdropMax);
  f.value("PdropMin", run.workHeat.PdropMin);
  f.value("WtNl", run.workHeat.WtNl);
  f.value("WtF", run.workHeat.WtF);
  f.slots("QhxR", run.workHeat.QhxR, hx);
  f.slots("QhxRF", run.workHeat.QhxRF, hx);
  f.slots("hxTwn", run.heatTransfer.hxTwn, hx);
  f.slots("NTUhx(heat transfer)", run.heatTransfer.NTUhx, hx);
  f.slots("QgNl", run.eff.QgNl, {2, 6, 10});
  f.slots("Qg1", run.eff.Qg1, {2, 6, 10});
  f.slots("Qg2", run.eff.Qg2, {2, 6, 10});
  return f.text();
}

// The reports of a finished run into memory, and the graphics data file
// read back and plotted. Returns a fault text, empty when sound.
inline std::string reportsOf(const Run& run) {
  StringChannel text;
  echoInput(text, run);
  resultsReport(text, run);
  crankAngleTable(text, run, 36);
  ScriptedConsole console("\n");
  echoInputConsole(console, run);
  resultsReportConsole(console, run);
  crankAngleTableConsole(console, run, 18);
  StringChannel csv;
  graphicsDataFile(csv, run);
  if (holdsNonFiniteText(text.text()) || holdsNonFiniteText(console.output()) ||
      holdsNonFiniteText(csv.text())) {
    return "a report prints nan or inf";
  }
  std::istringstream in(csv.text());
  const DiagramData data = readDiagramData(in, "fuzz.csv");
  RasterScreen screen(nullptr);
  plotDiagrams(data, screen);
  return {};
}

// The cycle of one model from a freshly read machine, in the order of the
// main sequence; then the analysis without and with the friction step, and
// the reports. An Error (a check that refuses the machine) is an
// expected end. Returns a fault text, empty when sound.
inline std::string runModel(Run run, const std::string& model) {
  run.model = model;
  if (model == "IT") matchIsothermalTemperatures(run.md);
  try {
    allocateArrays(run);
    prepare(run);
    checkAnalysisInputs(run);
    startCycle(run);
    if (model != "IT") {
      NullChannel progress;
      cycleRoutine(run, progress);
      updateConvergence(run);
      run.runMode = "last";
      cycleRoutine(run, progress);
      updateConvergence(run);
    }
    closeArrays(run);
    cellTables(run);
    heatLoss(run);
  } catch (const Error&) {
    return {};
  }
  // Both analyses are checked; the reports are written once, of the last
  // analysis that ran (they format every result the same way).
  const Run* reported = nullptr;
  Run analysed[2] = {run, run};
  for (int friction = 0; friction <= 1; ++friction) {
    Run& r = analysed[friction];
    try {
      r.fricMode = friction ? "fric" : "non.fric";
      if (friction) flowFriction(r);
      mechanicalLoss(r);
      workAndHeat(r);
      heatTransfer(r);
      efficiency(r);
    } catch (const Error&) {
      continue;
    }
    const std::string nonFinite = nonFiniteResults(r);
    if (!nonFinite.empty()) {
      return model + (friction ? " with" : " without") + " friction: non-finite " + nonFinite;
    }
    reported = &r;
  }
  if (reported == nullptr) return {};
  try {
    const std::string fault = reportsOf(*reported);
    if (!fault.empty()) return model + ": " + fault;
  } catch (const Error&) {
    return model + ": the reports of a finished run stopped";
  }
  return {};
}

}  // namespace detail

// Runs one case: the text as a graphics data file read and plotted by the
// viewer, then as a machine data file. Returns an empty text when the input
// was refused with an Error or ran soundly, otherwise what went wrong (an
// exception other than Error, a non-finite result, "nan"/"inf" in a
// report). Memory faults are left to the sanitizers. The model "IT" runs always; "AD" or
// "CHT" by the parity of the text's byte sum.
inline std::string runDataFileCase(std::string_view text) {
  try {
    // The same text as a graphics data file for the viewer.
    try {
      std::istringstream in{std::string(text)};
      const DiagramData data = readDiagramData(in, "fuzz.csv");
      RasterScreen screen(nullptr);
      plotDiagrams(data, screen);
    } catch (const Error&) {
    }
    Run run;
    run.inBase = "fuzz";
    run.outBase = "fuzz";
    run.inHeader = "  ** Quirvale **  fuzz.in [01-01-2000 00:00:00]";
    run.outHeader = "  ** Quirvale **  fuzz.out [01-01-2000 00:00:00]";
    try {
      run.dataItems = readDataLines(text, run.revisions);
      readingNotes(run.dataItems, run.revisions, text);
      mapMachineDescription(run.dataItems, run.md);
      validateMachine(run.md, run.dataItems);
    } catch (const Error&) {
      return {};
    }
    if (run.md.Ismp > kCaseIsmpMax) return {};
    for (int c : detail::componentsOf(run.md)) {
      if (run.md.hxNdiv[c] > kCaseNdivMax) return {};
    }
    if (run.md.Ncyc > kCaseNcycMax) run.md.Ncyc = kCaseNcycMax;
    unsigned sum = 0;
    for (char c : text) sum += static_cast<unsigned char>(c);
    std::string fault = detail::runModel(run, "IT");
    if (fault.empty()) fault = detail::runModel(run, sum % 2 == 0 ? "AD" : "CHT");
    return fault;
  } catch (const std::exception& e) {
    return std::string("unexpected exception: ") + e.what();
  }
}

}  // namespace quirvale::fuzz
