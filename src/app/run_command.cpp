// quirvale run: one machine, its files and a one-screen summary.
#include <array>
#include <cmath>
#include <cstdio>

#include "app/command_options.h"
#include "app/commands.h"
#include "app/run_progress.h"
#include "engine/machine_access.h"
#include "platform/clock.h"
#include "platform/file_output.h"
#include "quirvale/error.h"
#include "quirvale/json.h"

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

// The six levels of loss accounting, as the report names them.
const char* const kLevelNames[6] = {"nl", "int", "ind", "net0", "net1", "net2"};

std::array<double, 6> levelValues(const LossLevels& v) {
  return {v.nl, v.internal, v.indicated, v.net0, v.net1, v.net2};
}

void printSummary(const Results& r, const CommandOptions& c, const std::filesystem::path& outStem) {
  const BatchOptions& o = c.batch;
  std::printf("Quirvale %s  %s  machine=%s (%s)  gas=%s  model=%s  friction=%s\n", kVersion,
              o.inFile.string().c_str(), r.machine_type.c_str(), r.connection.c_str(),
              r.gas.c_str(), modelName(r.model), o.friction ? "yes" : "no");
  if (r.model != Model::IT) {
    std::printf("revolutions   %g   dP/P %.3e%s\n", r.revolutions, r.dp_over_p,
                r.converged ? "" : "   (NOT converged: revolution cap reached)");
  }
  std::printf("power (W)     indicated nl %s   with friction %s   shaft %s\n",
              fixed(r.indicated_power, 1).c_str(), fixed(r.indicated_power_friction, 1).c_str(),
              fixed(r.shaft_power, 1).c_str());
  std::printf("heat in (W)   hot end nl %s   1 %s   2 %s\n", fixed(r.heat_input.nl, 1).c_str(),
              fixed(r.heat_input.level1, 1).c_str(), fixed(r.heat_input.level2, 1).c_str());
  auto row = [&](const char* label, const LossLevels& levels) {
    const std::array<double, 6> v = levelValues(levels);
    std::printf("%-6s", label);
    for (int l = 0; l < 6; ++l) std::printf("  %s %s", kLevelNames[l], fixed(v[l], 4).c_str());
    std::printf("\n");
  };
  row("EFF", r.efficiency);
  row("COPc", r.cop_cooling);
  row("COPh", r.cop_heating);
  std::string files = outStem.string() + ".out  " + outStem.string() + ".csv";
  if (o.plot) files += "  " + outStem.string() + ".png";
  if (!c.json.empty()) files += "  " + c.json;
  std::printf("files         %s\n", files.c_str());
}

}  // namespace

int commandRun(const std::vector<std::string>& args) {
  const CommandOptions parsed = parseCommandOptions(args, false);
  Machine machine = Machine::fromFile(parsed.batch.inFile);
  std::vector<Setting> sets;
  for (const ValueArgument& s : parsed.sets) {
    sets.push_back({s.parameter, parseNumber(s.value, "the value of --set " + s.parameter)});
  }
  // The same check of the changes as a sweep's, before anything is changed.
  Study ties;
  ties.ties = parsed.ties;
  try {
    checkChanges(machine, sets, ties);
  } catch (const Error& e) {
    throw UsageError(e.what());
  }
  for (const Setting& s : sets) setParameter(machine, s.parameter, s.value);
  applyTies(machine, parsed.ties);
  SystemClock clock;
  const Results results = [&] {
    // Erased before the summary is printed (or an error is).
    RunProgress progress(simulationOptions(parsed.batch), MachineAccess::record(machine).md.Ncyc);
    return runBatch(machine, parsed.batch, clock, &progress);
  }();
  if (!parsed.json.empty()) writeWholeFile(parsed.json, resultsJson(results) + "\n");
  const std::filesystem::path outStem = parsed.batch.outBase.empty()
                                            ? parsed.batch.inFile.parent_path() / results.machine
                                            : std::filesystem::path(parsed.batch.outBase);
  printSummary(results, parsed, outStem);
  return results.converged ? 0 : 1;
}

}  // namespace quirvale
