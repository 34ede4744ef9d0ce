// The sequence of steps of one simulation: check, preparation, cycle start,
// repetition calls and final revolution, closing of the arrays, and the
// loss and performance analysis. Every caller (the dialogue, the command
// line, the tests, the fuzz target, the benchmark) goes through here.
#include <cmath>
#include <memory>

#include "analysis/analysis.h"
#include "cycle/cycle.h"
#include "engine/machine_access.h"
#include "engine/records.h"
#include "engine/step_observer.h"
#include "geometry/preparation.h"
#include "quirvale/simulate.h"

namespace quirvale {

namespace {

// Repetition calls of the integration, then the final revolution. After
// each call the observer may ask for another call or for the final one;
// otherwise the options decide: a fixed number of calls, or calls until
// |dP/P| < tolerance or the revolution cap. Every call is recorded in
// `history`.
void integrate(Records& r, const Options& options, Observer* observer,
               std::vector<Repetition>& history) {
  const CycleInput in = r.cycleInput();
  RevolutionCallback onRevolution;
  if (observer != nullptr) {
    onRevolution = [observer](float n, float N, float Irep) { observer->onRevolution(n, N, Irep); };
  }
  bool final = false;
  for (int call = 1;; ++call) {
    cycleRoutine(in, final, r.cs, onRevolution);
    r.dPP = pressureMismatch(in, r.cs);
    Repetition rep;
    rep.call = call;
    rep.revolutions = r.cs.Irep;
    rep.dp_over_p = r.dPP;
    rep.final = final;
    history.push_back(rep);
    const Next next = observer != nullptr ? observer->afterRepetition(rep) : Next::AsPlanned;
    if (final) break;
    if (next == Next::Repeat) continue;
    if (next == Next::Finish) {
      final = true;
    } else if (options.tolerance) {
      if (std::fabs(r.dPP) < *options.tolerance) {
        final = true;
      } else if (r.cs.Irep >= static_cast<float>(options.max_revolutions)) {
        r.converged = false;
        final = true;
      }
    } else if (call >= options.repeat) {
      final = true;
    }
  }
}

void analyse(Records& r, const Options& options, StepObserver* steps) {
  auto before = [&](Step s) {
    if (steps != nullptr) steps->beforeStep(s, r);
  };
  before(Step::HeatLoss);
  r.heatLoss = heatLoss(r.analysisInput(false));
  r.withFriction = steps != nullptr ? steps->chooseFriction(options.friction) : options.friction;
  if (r.withFriction) r.friction = flowFriction(r.analysisInput(false));
  const AnalysisInput in = r.analysisInput(true);
  before(Step::MechanicalLoss);
  r.mech = mechanicalLoss(in);
  before(Step::WorkAndHeat);
  r.workHeat = workAndHeat(in, r.heatLoss, r.withFriction ? &r.friction : nullptr);
  before(Step::HeatTransfer);
  r.heatTransfer = heatTransfer(in, r.workHeat);
  before(Step::Efficiency);
  r.eff = efficiency(in, r.heatLoss, r.mech, r.workHeat);
}

}  // namespace

Results simulate(const Machine& machine, const Options& options, Observer* observer) {
  const MachineRecord& read = MachineAccess::record(machine);
  validateMachine(read.md, read.dataItems);
  auto records = std::make_shared<Records>();
  Records& r = *records;
  r.model = options.model;
  r.md = options.model == Model::IT ? isothermalMachine(read.md) : read.md;
  r.revisions = read.revisions;
  Prepared prepared = prepare(r.md);
  r.bounds = prepared.bounds;
  r.gas = prepared.gas;
  r.geo = std::move(prepared.geo);
  r.der = prepared.der;
  checkAnalysisInputs(r.md, r.gas, false);

  auto* steps = dynamic_cast<StepObserver*>(observer);
  if (steps != nullptr) steps->onPrepared(r);

  const CycleInput in = r.cycleInput();
  r.cs = startCycle(in);
  std::vector<Repetition> history;
  if (r.model != Model::IT) integrate(r, options, observer, history);
  closeArrays(in, r.cs);
  cellTables(in, r.cs);
  analyse(r, options, steps);

  Results results;
  results.machine = machine.name();
  results.convergence = std::move(history);
  fillResults(r, results);
  results.records = std::move(records);
  return results;
}

}  // namespace quirvale
