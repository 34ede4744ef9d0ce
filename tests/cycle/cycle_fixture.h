// Runs of the example machines and of hand-built machines through the cycle
// simulation without any dialogue.
#pragma once

#include <cmath>
#include <string>

#include "common/index.h"
#include "test_run.h"
#include "cycle/cycle.h"
#include "geometry/machine_fixture.h"
#include "app/select_and_read.h"
#include "text/print_channel.h"

namespace quirvale::test {

// The start of the cycle solution for the run's model: the wall
// heat-transfer numbers in use, the isothermal solution, and for "AD" and
// "CHT" the state the integration starts from.
inline void beginCycle(Run& run) {
  const int nws = run.md.nws();
  if (run.model == Model::IT || run.model == Model::AD) {
    for (int i = 1; i <= nws; ++i) run.md.wsNTU[i] = run.model == Model::IT ? 99.9999 : 0.0;
  }
  isothermalStart(run);
  if (run.model == Model::IT) return;
  run.cs.rkg.byW.fill(0.0);
  const int ismp = static_cast<int>(roundIndex(run.md.Ismp));
  for (int i = 1; i <= nws; ++i) run.cs.T(i, ismp) = run.der.Twall[i];
  run.cs.Irep = 0;
}

// A prepared run of `md` for `model`, started.
inline Run startedRun(const MachineDescription& md, const std::string& model) {
  Run run = preparedRun(md, model);
  beginCycle(run);
  return run;
}

// A prepared and started run of the example data file `file` (e.g. "alpha.in").
inline Run exampleRun(const std::string& file, const std::string& model) {
  Run run;
  readMachineFile(std::string(QUIRVALE_EXAMPLES) + "/" + file, RevisionList{}, run);
  run.model = modelOf(model);
  if (model == "IT") matchIsothermal(run.md);
  allocateArrays(run);
  prepare(run);
  beginCycle(run);
  return run;
}

// Plain repetitions until |dP/P| < tolerance (or maxRevolutions), then the
// final revolution, the closing of the arrays and the cell tables. Returns
// whether the tolerance was reached.
inline bool runToPeriodic(Run& run, double tolerance, float maxRevolutions) {
  NullChannel progress;
  bool converged = false;
  run.runMode.clear();
  while (run.cs.Irep < maxRevolutions) {
    cycleRoutine(run, progress);
    updateConvergence(run);
    if (std::fabs(run.dPP) < tolerance) {
      converged = true;
      break;
    }
  }
  run.runMode = "last";
  cycleRoutine(run, progress);
  closeArrays(run);
  cellTables(run);
  return converged;
}

}  // namespace quirvale::test
