// quirvale run: one machine, its files and a one-screen summary.
#include <array>
#include <cmath>
#include <cstdio>

#include "app/command_line/command_options.h"
#include "app/commands.h"
#include "app/command_line/output_checks.h"
#include "app/program_end.h"
#include "app/command_line/run_progress.h"
#include "common/constants.h"
#include "platform/clock.h"
#include "platform/file_output.h"
#include "quirvale/error.h"
#include "quirvale/free_piston.h"
#include "quirvale/json.h"
#include "quirvale/traces.h"

namespace quirvale {
namespace {

// A number of the summary with `decimals` decimals. A non-finite value (a
// ratio whose denominator is 0, a product beyond the double range) prints as
// the reports' overflow mark "*", never as "inf" or "nan".
std::string fixed(double v, int decimals) {
  if (!std::isfinite(v)) return "*";
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Celsius of a temperature in K, for the mode's line.
double celsius(double kelvin) { return kelvin - T0K; }

// What the machine does and which ratios apply, in one line.
std::string modeLine(const Results& r) {
  char text[400];
  const double Th = celsius(gasTemperatureOf(r, "ah"));
  const double Ta = celsius(gasTemperatureOf(r, "ac"));
  switch (r.mode) {
    case MachineMode::Engine:
      return "engine: work out at the crank from heat in at the hot end; EFF applies";
    case MachineMode::CoolerOrHeatPump:
      std::snprintf(text, sizeof text,
                    "cooler or heat pump: work in lifts heat from the hot end (expansion side, "
                    "%.1f C) to the ambient end (%.1f C); COPc and COPh apply",
                    Th, Ta);
      return text;
    case MachineMode::HeatDrivenCooler:
      std::snprintf(text, sizeof text,
                    "heat-driven cooler: heat in at the hot end (%.1f C) lifts heat from the cold "
                    "end (%.1f C) to the ambient end (%.1f C); COPc and COPh apply",
                    Th, celsius(gasTemperatureOf(r, "bh")), Ta);
      return text;
    case MachineMode::None:
      break;
  }
  return "none: neither engine nor cooler; no efficiency or COP applies (see the warning)";
}

// "nl 7275.2 W   1 7188.7 W   2 7788.6 W"
std::string heatLevels(const HeatLevels& h) {
  return "nl " + fixed(h.nl, 1) + " W   1 " + fixed(h.level1, 1) + " W   2 " + fixed(h.level2, 1) +
         " W";
}

void printSummary(const Results& r, const CommandOptions& c, const std::filesystem::path& outStem) {
  const BatchOptions& o = c.batch;
  std::printf("Quirvale %s  %s  machine=%s (%s)  gas=%s  model=%s  friction=%s\n", kVersion,
              o.inFile.string().c_str(), r.machine_type.c_str(), r.connection.c_str(),
              r.gas.c_str(), modelName(r.model), r.friction ? "yes" : "no");
  if (r.losses.any()) {
    std::string line = lossesName(r.losses);
    if (r.losses.has("mechanical")) {
      line += r.friction_law_power != 0
                  ? "   friction law " + fixed(r.friction_law_power, 1) + " W"
                  : "   no friction law on data line 45: the mechanical efficiencies apply";
    }
    if (r.exchanger_passes > 0) {
      line += "   gas at";
      for (const ComponentResult& k : r.components) {
        if (k.regenerator) continue;
        line += " " + k.name + " " + fixed(k.gas_temperature - T0K, 1) + " C";
      }
      line += " (" + std::to_string(r.exchanger_passes) + " passes)";
    }
    std::printf("losses        %s\n", line.c_str());
  }
  std::printf("mode          %s\n", modeLine(r).c_str());
  // The energy balance is (heats in - work out) / |work| of the ideal cycle.
  if (r.model != Model::IT) {
    static_assert(kDefaultTolerance == 1e-6, "the summary names the default tolerance");
    const std::string plan =
        o.defaultPlan ? "   (repeated until |dP/P| < 1e-6, the default; --repeat N for a fixed plan)"
                      : "";
    std::printf("revolutions   %g   dP/P %.3e   energy balance %.3e%s%s\n", r.revolutions,
                r.dp_over_p, r.energy_balance,
                r.converged ? "" : "   (NOT converged: revolution cap reached)", plan.c_str());
  } else {
    std::printf("energy balance %.3e\n", r.energy_balance);
  }
  std::printf("power         indicated nl %s W   with friction %s W   shaft %s W\n",
              fixed(r.indicated_power, 1).c_str(), fixed(r.indicated_power_friction, 1).c_str(),
              fixed(r.shaft_power, 1).c_str());
  std::printf("heat          hot end      %s   (+ into the gas)\n",
              heatLevels(r.heat_input).c_str());
  std::printf("              ambient end  %s\n", heatLevels(r.heat_ambient).c_str());
  if (r.hasColdEnd()) {
    std::printf("              cold end     %s\n", heatLevels(r.heat_cold).c_str());
  }
  auto row = [&](const char* label, const LossLevels& levels) {
    const std::array<double, 6> v = levelValues(levels);
    std::printf("%-14s", label);
    for (int l = 0; l < 6; ++l)
      std::printf("%s%s %s", l ? "  " : "", kLossLevelNames[l], fixed(v[l], 4).c_str());
    std::printf("\n");
  };
  if (efficiencyApplies(r.mode)) row("EFF (-)", r.efficiency);
  if (copApplies(r.mode)) {
    row("COPc (-)", r.cop_cooling);
    row("COPh (-)", r.cop_heating);
  }
  for (const std::string& w : r.warnings) std::printf("warning       %s\n", w.c_str());
  std::string files = outStem.string() + ".out  " + outStem.string() + ".csv";
  if (o.plot) files += "  " + outStem.string() + ".png";
  if (!c.json.empty()) files += "  " + c.json;
  if (!c.traces.empty()) files += "  " + c.traces;
  std::printf("files         %s\n", files.c_str());
}

// Refuses outputs the files cannot carry or that would replace the input:
// a bad command line.
void requireRunOutputs(const CommandOptions& c, const std::filesystem::path& outStem) {
  const std::string option =
      c.batch.outBase.empty() ? "the data file's base name (give --out)" : std::string("--out");
  requireOutputName(option, outStem.string(), OutputName::Base);
  for (const char* ending : {".out", ".csv", ".png"}) {
    requireNotInput(option, outStem.string() + ending, c.batch.inFile);
  }
  if (!c.json.empty()) {
    requireOutputName("--json", c.json, OutputName::File);
    requireNotInput("--json", c.json, c.batch.inFile);
  }
  const std::string stem = outStem.string();
  std::vector<NamedOutput> outputs = {{"the report " + stem + ".out", stem + ".out"},
                                      {"the graphics data file " + stem + ".csv", stem + ".csv"},
                                      {"the lock " + stem + ".lock", stem + ".lock"}};
  if (c.batch.plot) outputs.push_back({"the diagram image " + stem + ".png", stem + ".png"});
  if (!c.json.empty()) outputs.push_back({"--json \"" + c.json + "\"", c.json});
  if (!c.traces.empty()) {
    requireOutputName("--traces", c.traces, OutputName::File);
    requireNotInput("--traces", c.traces, c.batch.inFile);
    outputs.push_back({"--traces \"" + c.traces + "\"", c.traces});
  }
  requireDistinctOutputs(outputs);
}

// A free-piston machine: its own report, BASE-free-piston.txt, also on
// standard output. Of the crank kinds' options only --friction applies.
int runFreePiston(const CommandOptions& parsed) {
  if (!parsed.sets.empty() || !parsed.ties.empty() || !parsed.json.empty() ||
      !parsed.traces.empty()) {
    throw UsageError("a free-piston machine takes no --set, --tie, --json or --traces: its values "
                     "are the machine file's");
  }
  const FreePistonMachine machine = FreePistonMachine::fromFile(parsed.batch.inFile);
  const std::filesystem::path stem =
      parsed.batch.outBase.empty() ? parsed.batch.inFile.parent_path() / machine.name
                                   : std::filesystem::path(parsed.batch.outBase);
  const std::string report = freePistonReport(
      simulateFreePiston(machine, FreePistonOptions{parsed.batch.simulation.friction}));
  const std::string file = stem.string() + "-free-piston.txt";
  writeWholeFile(file, report);
  std::printf("%sreport: %s\n", report.c_str(), file.c_str());
  return 0;
}

}  // namespace

int commandRun(const std::vector<std::string>& args) {
  const CommandOptions parsed = parseCommandOptions(args, false);
  if (isFreePistonMachineFile(parsed.batch.inFile)) return runFreePiston(parsed);
  Machine machine = Machine::fromFile(parsed.batch.inFile);
  std::vector<Setting> sets;
  for (const ValueArgument& s : parsed.sets) {
    sets.push_back({s.parameter, parseNumber(s.value, "the value of --set " + s.parameter)});
  }
  // A study of one design: the machine made, and its changes checked, as a
  // sweep makes and checks its designs.
  try {
    machine = withChanges(machine, sets, parsed.ties);
  } catch (const Error& e) {
    throw UsageError(e.what());
  }
  const std::filesystem::path outStem = outputStem(parsed.batch, machine);
  requireRunOutputs(parsed, outStem);
  // One run at a time writes these outputs; the lock goes with the run.
  const auto lock = takeOutputLock(
      outStem.string() + ".lock", outStem.string() + ".out, .csv and .png",
      {"another run is writing them", "their", "--out"});
  StagedOutputs outputs;
  SystemClock clock;
  const Results results = [&] {
    // Erased before the summary is printed (or an error is).
    RunProgress progress(simulationOptions(parsed.batch), static_cast<float>(machine.get("revolutions_per_call")));
    return runBatch(machine, parsed.batch, clock, outputs, &progress);
  }();
  if (!parsed.json.empty()) outputs.write(parsed.json, resultsJson(results) + "\n");
  if (!parsed.traces.empty()) outputs.write(parsed.traces, tracesCsv(results));
  outputs.commit();
  printSummary(results, parsed, outStem);
  return results.converged ? 0 : 1;
}

}  // namespace quirvale
