// Loss and performance analysis of the final cycle: flow distribution, heat
// loss, flow friction, mechanical loss, work and heat, heat transfer and
// efficiency. A simulation runs the steps once, in this order:
//   checkAnalysisInputs, heatLoss, [flowFriction], mechanicalLoss,
//   workAndHeat, heatTransfer, efficiency.
// Every step reads the machine, gas, geometry, derived quantities and cycle
// state (AnalysisInput) and the records of the steps before it, and returns
// its own result record (analysis_results.h).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "analysis/analysis_results.h"
#include "cycle/cycle_state.h"
#include "geometry/geometry.h"
#include "input/gas_properties.h"
#include "input/machine_description.h"
#include "quirvale/options.h"

namespace quirvale {

class StepFlows;

// What the analysis reads: the machine as simulated, its preparation and the
// final cycle. Pws and Pm are the working-space pressures in effect: those
// of the cycle (cs.Pws, cs.Pm) up to the friction step, those with the
// flow-friction drops (Friction::Pws, Friction::Pm) after it when friction
// is calculated.
struct AnalysisInput {
  const MachineDescription& md;
  const GasProperties& gas;
  const ArrayBounds& bounds;
  const Geometry& geo;
  const Derived& der;
  const CycleState& cs;
  const Grid& Pws;
  const WsArray& Pm;
  // The loss mechanisms switched on: where one offers another law than the
  // plain model's (woven screens), the analysis asks the set by name.
  const ExtendedLosses& losses;
  // Called at every crank step of each pass of a step over the crank
  // angles (through flowDistribution), when given; it may throw to end a
  // long analysis.
  const std::function<void()>* onCrankStep = nullptr;
  // The flow distribution of every crank step, when computed once for the
  // whole analysis; without it each step computes the flows it walks.
  const StepFlows* flows = nullptr;
};

// The flows of every crank step 1..Ismp of the final cycle, computed once
// for the steps of one analysis that walk the crank angles (heat loss, flow
// friction, heat transfer), which then copy them instead of computing them
// again: the same numbers. The cells of the machine's components are held
// one step after another.
class StepFlows {
 public:
  // Whether the table of a machine holds at most kMaxValues values: a
  // machine of very many steps and cells computes its flows step by step
  // instead (its table could take gigabytes).
  static constexpr std::size_t kMaxValues = std::size_t{1} << 20;  // 8 MiB
  static bool fits(const MachineDescription& md);
  // Computes the table. The crank-step hook of `run` is not called: each
  // step that takes the flows calls it as it walks the crank angles, and a
  // table within kMaxValues takes milliseconds at most.
  explicit StepFlows(const AnalysisInput& run);
  // Passage and cell flows of step k into `out`, whose cellFlow is sized.
  void copyTo(int k, FlowDistribution& out) const;

 private:
  std::array<int, 6> components_{};       // the machine's components, in order
  int count_ = 0;                         // how many
  std::array<int, 11> ndiv_{};            // cells of component c
  std::array<std::size_t, 11> offset_{};  // first place of component c's cells in a step
  std::size_t perStep_ = 0;               // cells of all components
  std::vector<SlotArray> byFlow_;         // byFlow_[k]
  std::vector<double> cellFlow_;          // cell n of c: [k * perStep_ + offset_[c] + n - 1]
};

// Largest NTU reported for a regenerator. Its effectiveness can reach 1 (a
// cell without positive flow, or a very effective matrix), where the
// equivalent NTU 1.18/(1 - regEff) - 2 is unbounded; the value is then held
// at this cap, which no printed NTU field can show (the report shows its
// overflow mark).
inline constexpr double kNtuCap = 1.0e6;

// Pass limit of the wall-temperature iteration of the heat transfer.
inline constexpr int kWallPassLimit = 1000;

// Rejects, with an Error naming the value as the parameter table names it
// (and, given `items`, its data line and column), the inputs that would make the
// analysis divide by zero: zero counts, lengths and areas of the elements the
// machine type uses, a zero mechEffUp, a zero speed or mean pressure.
// Friction-only fields are checked too when `friction` is set.
// Call it before the heat loss.
void checkAnalysisInputs(const MachineDescription& md, const GasProperties& gas, bool friction,
                         const DataItems* items = nullptr);

// The fields that only the flow friction divides by (passage areas, tube
// bores and counts, screen mesh and aperture). flowFriction calls it first.
void checkFrictionInputs(const MachineDescription& md, const DataItems* items = nullptr);

// Mass flow rates through every passage and cell at crank step k (1..Ismp),
// rebuilt from the working-space flows w(., k) and the pressure rate dP(k)
// by mass conservation along the chain (side a from aE, side b of "vm" from
// bE). Sizes out.cellFlow to 11 x (NdivMax + 1) when it is smaller.
void flowDistribution(const AnalysisInput& run, int k, FlowDistribution& out);

// Regenerator effectiveness and loss "Qr", equivalent "NTUhx", and the
// shuttle, pumping and conduction losses of side a (and b for "vm").
HeatLoss heatLoss(const AnalysisInput& run);

// Flow-friction pressure drops: the pressure of every working space with
// its drops, Pws (steps 0..Ismp+1) and Pm, the work Wf, the component drop
// extremes and cellDp of the last step. Reads the cycle's pressures.
Friction flowFriction(const AnalysisInput& run);

// The work each working space loses per cycle to the flow friction and
// the mean pressures with the drops, from the drops at every `stride`-th
// crank step only (Ismp a multiple of it): flowFriction's sums over the
// crank steps, Pws(i, k) dV(i, 2k) and Pws(i, k), taken as the common
// pressure's sums over every step and the drops' over the coarser steps.
// An estimate for the passes of the exchanger coupling, which only need
// the heat the friction work adds to the exchangers.
struct FrictionWork {
  WsArray loss{};  // cs.wsW - Wf, normalised like the works
  WsArray Pm{};    // Pm of flowFriction
};
FrictionWork frictionWork(const AnalysisInput& run, int stride);

// Work lost per cycle by the heat-transfer hysteresis of the expansion (1)
// and compression (2) spaces, normalised like the works (analysis/gas_spring.h).
WsArray gasSpringLoss(const AnalysisInput& run);

// Shaft work after the mechanical efficiencies. With `hysteresis` (the work
// each space loses per cycle, normalised), each space's pressure carries a
// term in phase with its volume rate that takes that work.
MechanicalLoss mechanicalLoss(const AnalysisInput& run, const WsArray* hysteresis = nullptr);

// Pressure extremes, work totals and the heats corrected for the regenerator
// loss and the friction work. Wf comes from the friction step when
// `friction` is given, otherwise from wsW; less the hysteresis work of each
// space when given, which its exchanger then receives as heat.
WorkHeat workAndHeat(const AnalysisInput& run, const HeatLoss& heatLoss, const Friction* friction,
                     const WsArray* hysteresis = nullptr);

// Mean heat-transfer coefficient, wall temperature and NTU of every heater
// and cooler, for the heats of the work-and-heat step.
HeatTransfer heatTransfer(const AnalysisInput& run, const WorkHeat& workHeat);

// Efficiency, coefficients of performance and loss ratios. A zero
// denominator (for instance WtM = 0) leaves a non-finite ratio, which the
// report prints as an overflow mark.
Efficiency efficiency(const AnalysisInput& run, const HeatLoss& heatLoss,
                      const MechanicalLoss& mech, const WorkHeat& workHeat);

// Warning line for the console when the wall-temperature iteration of some
// exchanger stopped at its pass limit; empty when every one converged.
std::string wallIterationWarning(const MachineDescription& md, const HeatTransfer& heatTransfer);

}  // namespace quirvale
