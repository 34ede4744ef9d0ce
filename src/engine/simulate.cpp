// The sequence of steps of one simulation: check, preparation, cycle start,
// repetition calls and final revolution, closing of the arrays, and the
// loss and performance analysis. Every caller (the dialogue, the command
// line, the tests, the fuzz target, the benchmark) goes through here.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>
#include <memory>

#include "analysis/analysis.h"
#include "common/index.h"
#include "common/constants.h"
#include "cycle/cycle.h"
#include "engine/machine_access.h"
#include "engine/records.h"
#include "engine/results_access.h"
#include "engine/step_observer.h"
#include "geometry/preparation.h"
#include "quirvale/error.h"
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
  if (r.md.appendixToHeater) {
    // The gas pumped in and out of the appendix gap carries enthalpy out of
    // the expansion space; the heater supplies it as well.
    WorkHeat duty = r.workHeat;
    duty.QhxRF[2] = duty.QhxRF[2] + r.heatLoss.Qpump[3];
    r.heatTransfer = heatTransfer(in, duty);
  } else {
    r.heatTransfer = heatTransfer(in, r.workHeat);
  }
  before(Step::Efficiency);
  r.eff = efficiency(in, r.heatLoss, r.mech, r.workHeat);
}

// One simulation of the machine description `md` (as read, or as the
// extended losses changed it). With `warm`, the integration of "AD" and
// "CHT" begins from the end of that earlier cycle of the same machine
// instead of the isothermal start: the passes of the exchanger coupling
// change only temperatures, so each pass settles in a few revolutions.
Results simulateDescription(const Machine& machine, const MachineRecord& read,
                            const MachineDescription& md, const Options& options,
                            Observer* observer, const CycleState* warm = nullptr) {
  auto records = std::make_shared<Records>();
  Records& r = *records;
  r.model = options.model;
  r.md = options.model == Model::IT ? isothermalMachine(md) : md;
  r.revisions = read.revisions;
  Prepared prepared = prepare(r.md);
  r.bounds = prepared.bounds;
  r.gas = prepared.gas;
  r.geo = std::move(prepared.geo);
  r.der = prepared.der;
  checkAnalysisInputs(r.md, r.gas, options.friction, &read.dataItems);

  auto* steps = dynamic_cast<StepObserver*>(observer);
  if (steps != nullptr) steps->onPrepared(r);

  const CycleInput in = r.cycleInput();
  r.cs = startCycle(in);
  if (warm != nullptr && r.model != Model::IT) {
    const int ismp = static_cast<int>(roundIndex(r.md.Ismp));
    r.cs.rkg = warm->rkg;
    r.cs.P[static_cast<std::size_t>(ismp)] = warm->P[static_cast<std::size_t>(ismp)];
    for (int i = 1; i <= r.md.nws(); ++i) r.cs.T(i, ismp) = warm->T(i, ismp);
  }
  std::vector<Repetition> history;
  if (r.model != Model::IT) integrate(r, options, observer, history);
  closeArrays(in, r.cs);
  cellTables(in, r.cs);
  analyse(r, options, steps);

  Results results;
  results.machine = machine.name();
  results.convergence = std::move(history);
  fillResults(r, results);
  ResultsAccess::attach(results, std::move(records));
  return results;
}

// Most passes of the exchanger coupling, and the change of a gas
// temperature [K] below which it has settled (a change of 0.05 K moves the
// power by about 1e-4 of itself).
constexpr int kCouplingPassLimit = 30;
constexpr double kCouplingTolerance = 0.05;
// Passes whose gas temperatures still move by more than this [K] integrate
// the cycle only to |dP/P| < kCouplingLooseTolerance: their cycle is thrown
// away, only the heats it asks of the exchangers count.
constexpr double kCouplingSettling = 1.0;
constexpr double kCouplingLooseTolerance = 1e-4;

// The extended losses: the machine description with the mechanisms' values,
// and for coupled exchangers the fixed point of their gas temperatures.
Results simulateExtended(const Machine& machine, const MachineRecord& read, const Options& options,
                         Observer* observer) {
  const ExtendedLosses& x = options.losses;
  validateExtendedValues(read.md, read.dataItems, x.mechanical, x.exchangers, x.appendix);
  MachineDescription md = read.md;
  Options plain = options;
  plain.losses = ExtendedLosses{};
  if (x.flow) plain.friction = true;
  double frictionPower = 0;
  if (x.mechanical && (md.fricA != 0 || md.fricB != 0 || md.fricC != 0 || md.fricD != 0)) {
    // Friction power [W] at the mean pressure [MPa] and speed [rpm], booked
    // as a constant loss per cycle [J] with loss-free transmission.
    frictionPower = md.fricA + md.fricB * md.Pmean_MPa + md.fricC * md.RPM +
                    md.fricD * md.RPM * md.RPM;
    md.mechEffDown = 1;
    md.mechEffUp = 1;
    md.Wloss0 = frictionPower / md.rps;
  }
  md.screensGedeonWood = x.screens;
  md.appendixToHeater = x.appendix;
  auto described = [&](Results res) {
    res.losses = x;
    res.friction_law_power = frictionPower;
    return res;
  };
  if (!x.exchangers) return described(simulateDescription(machine, read, md, plain, observer));

  for (int c : {2, 4}) {
    if (md.hxHeatedL[c] > 0 && md.hxL[c] > 0) md.hxHeatedFraction[c] = md.hxHeatedL[c] / md.hxL[c];
  }
  // The data file's exchanger temperatures [degC] are the wall temperatures.
  // Each pass simulates with the present gas temperatures and moves each by
  // the difference between the wall temperature given and the one that
  // passes the heat asked for; the difference changes little with the gas
  // temperature, so a few passes settle it. Each pass begins its cycle where
  // the last one ended; until the temperatures are within kCouplingSettling
  // of their fixed point a pass integrates only roughly, and only a pass
  // with the options as asked can end the coupling.
  const SlotArray wall = md.hxT;
  Options rough = plain;
  rough.tolerance = std::max(options.tolerance.value_or(0.0), kCouplingLooseTolerance);
  const std::vector<int> slots = md.isVm() ? std::vector<int>{2, 4, 8, 10} : std::vector<int>{2, 4};
  Results res;
  int passes = 0;
  std::shared_ptr<const Records> previous;
  double lastChange = kCouplingSettling;  // the first pass starts far from the fixed point
  SlotArray lastStep{};
  for (;;) {
    const bool asked = lastChange < kCouplingSettling;
    MachineDescription pass = md;
    if (!asked) pass.Ncyc = 1;  // test the rough tolerance after every revolution
    res = simulateDescription(machine, read, pass, asked ? plain : rough, observer,
                              previous ? &previous->cs : nullptr);
    previous = ResultsAccess::shared(res);
    ++passes;
    const Records& r = *previous;
    double largest = 0;
    for (int c : slots) {
      const double needed = r.der.Tah * r.heatTransfer.hxTwn[c] - T0K;  // [degC]
      const double step = wall[c] - needed;
      largest = std::max(largest, std::fabs(step));
      // The steps of the passes shrink by a nearly constant ratio q; the
      // sum of what remains, step / (1 - q), lands closer to the fixed point
      // (Aitken's extrapolation), as long as the ratio is that of a
      // contraction.
      const double q = lastStep[c] != 0 ? step / lastStep[c] : 0;
      md.hxT[c] = md.hxT[c] + (std::fabs(q) < 0.5 ? step / (1 - q) : step);
      lastStep[c] = step;
    }
    lastChange = largest;
    if ((asked && !(largest >= kCouplingTolerance)) || passes >= kCouplingPassLimit) {
      res.exchanger_passes = passes;
      if (!asked || largest >= kCouplingTolerance) {
        res.warnings.push_back("the gas temperatures of the heat exchangers have not settled in " +
                               std::to_string(passes) + " passes (last change " +
                               std::to_string(largest) + " K)");
      }
      break;
    }
    for (int c : slots) {
      if (!(md.hxT[c] > -T0K)) {
        throw Error("the heat exchanger " + md.hxName[c] + " cannot pass the heat the cycle asks " +
                    "for at its wall temperature " + std::to_string(wall[c]) +
                    " C: its gas would be below 0 K (check its heated length and bore)");
      }
    }
  }
  return described(std::move(res));
}

}  // namespace

void check(const Machine& machine) {
  const MachineRecord& read = MachineAccess::record(machine);
  validateMachine(read.md, read.dataItems);
  arrayBounds(read.md);
}

Results simulate(const Machine& machine, const Options& options, Observer* observer) {
  options.check();
  const MachineRecord& read = MachineAccess::record(machine);
  validateMachine(read.md, read.dataItems);
  Results results = options.losses.any()
                        ? simulateExtended(machine, read, options, observer)
                        : simulateDescription(machine, read, read.md, options, observer);
  addInputWarnings(read.md, read.dataItems, results);
  for (std::string& w : unusedValueWarnings(machine, options)) results.warnings.push_back(std::move(w));
  return results;
}

}  // namespace quirvale
