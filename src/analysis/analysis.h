// Loss and performance analysis of the final cycle: flow distribution, heat
// loss, flow friction, mechanical loss, work and heat, heat transfer and
// efficiency. The main sequence runs the steps once, in this order:
//   checkAnalysisInputs, heatLoss, [flowFriction], mechanicalLoss,
//   workAndHeat, heatTransfer, efficiency.
// Every step reads the run (machine, gas, geometry, derived quantities, cycle
// state) and writes its own result record of analysis_results.h.
#pragma once

#include <string>

#include "analysis/analysis_results.h"
#include "common/run.h"

namespace quirvale {

// Largest NTU reported for a regenerator. Its effectiveness can reach 1 (a
// cell without positive flow, or a very effective matrix), where the
// equivalent NTU 1.18/(1 - regEff) - 2 is unbounded; the value is then held
// at this cap, which no printed NTU field can show (the report shows its
// overflow mark).
inline constexpr double kNtuCap = 1.0e6;

// Pass limit of the wall-temperature iteration of the heat transfer.
inline constexpr int kWallPassLimit = 1000;

// Rejects, with a ProgramEnd(kFailedCheck) naming the field, the inputs that
// would make the analysis divide by zero: zero counts, lengths and areas of
// the elements the machine type uses, a zero mechEffUp, a zero speed or mean
// pressure. Friction-only fields are checked too when fricMode is "fric".
// Call it before the heat loss.
void checkAnalysisInputs(const Run& run);

// The fields that only the flow friction divides by (passage areas, tube
// bores and counts, screen mesh and aperture). flowFriction calls it first.
void checkFrictionInputs(const Run& run);

// Mass flow rates through every passage and cell at crank step k (1..Ismp),
// rebuilt from the working-space flows w(., k) and the pressure rate dP(k)
// by mass conservation along the chain (side a from aE, side b of "vm" from
// bE). Sizes out.cellFlow to 11 x (NdivMax + 1) when it is smaller.
void flowDistribution(const Run& run, int k, FlowDistribution& out);

// Regenerator effectiveness and loss "Qr", equivalent "NTUhx", and the
// shuttle, pumping and conduction losses of side a (and b for "vm").
// Writes run.heatLoss (and run.flow as scratch).
void heatLoss(Run& run);

// Flow-friction pressure drops: rewrites Pws (steps 0..Ismp+1), Pm and sets
// run.friction (Wf, component drop extremes, cellDp of the last step).
void flowFriction(Run& run);

// Shaft work after the mechanical efficiencies: writes run.mech.
void mechanicalLoss(Run& run);

// Pressure extremes, work totals and the heats corrected for the regenerator
// loss and the friction work: writes run.workHeat. Wf comes from the
// friction step when run.fricMode is "fric", otherwise from wsW.
void workAndHeat(Run& run);

// Mean heat-transfer coefficient, wall temperature and NTU of every heater
// and cooler: writes run.heatTransfer.
void heatTransfer(Run& run);

// Efficiency, coefficients of performance and loss ratios: writes run.eff.
// A zero denominator (for instance WtM = 0) leaves a non-finite ratio, which
// the report prints as an overflow mark.
void efficiency(Run& run);

// Warning line for the console when the wall-temperature iteration of some
// exchanger stopped at its pass limit; empty when every one converged.
std::string wallIterationWarning(const Run& run);

}  // namespace quirvale
