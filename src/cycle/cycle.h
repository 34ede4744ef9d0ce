// Cycle simulation: the isothermal start, the Runge-Kutta-Gill integration
// of whole revolutions for the models "AD" and "CHT" with the recording of
// the final revolution, the closing of the crank-angle arrays and the cell
// tables. Every routine reads and writes the run's state.
#pragma once

#include "cycle/cycle_state.h"
#include "platform/console.h"
#include "text/print_channel.h"

namespace quirvale {

struct Run;

// Closed-form isothermal cycle: every working space at its wall temperature,
//   P(k) = 1 / (Vdr + sum_i V(i, 2k) / Twall(i)),
//   dP(k) = -P(k)^2 * sum_i dV(i, 2k) / Twall(i),
//   w(i, k) = (P dV + dP V) / Twall(i),
// for crank steps k = 1..Ismp; Pavg, Pm, wsW = wsQ (rectangle rule) and
// wsTmean = Twall. Reads V, dV, Twall, Vdr, dth. Ends the run with a message
// when the working-space volumes make the total reduced volume non-positive.
void isothermalStart(Run& run);

// Sets every working space to the temperature of the heat exchanger next to
// it, as the isothermal model assumes: Tws(1) = Thx(2),
// Tws(2) = Tws(3) = Tws(4) = Thx(8) = Thx(4), Tws(5) = Thx(10).
// Done before the preparation, when the model "IT" is chosen.
void matchIsothermalTemperatures(MachineDescription& md);

// The heat-transfer numbers of the working spaces for run.model (99.9999 for
// "IT", 0 for "AD", as read for "CHT") and the start of the cycle: the
// isothermal solution, and for "AD" and "CHT" the state the integration
// begins from (T(i, Ismp) = Twall(i), passage flows 0, Irep 0).
void startCycle(Run& run);

// Integrates Ncyc revolutions, or exactly one when run.runMode is "last",
// from P(Ismp) and T(i, Ismp) (Runge-Kutta-Gill with Gill's carried term,
// the masses of the working spaces as unknowns). Prints one line
// "RKG: n/ N  Irep= I" per revolution on `progress`. Writes P(0..Ismp),
// T(i, 0), T(i, Ismp) and the integrator state in run.cs.rkg; increments
// run.cs.Irep. In the final revolution it records dP, w, T and the cycle
// results (wsW, wsQ, wsTmean, Pavg, Pm, hxQ, byM, byMpos, byH, byHpos).
// Per step the work is free of allocation.
// Ends the run (ProgramEnd, kFailedCheck) with a message naming the cause
// and the remedy when Ncyc is below 1 outside the final revolution, when a
// working space has no volume at some crank angle, when the equation system
// is singular, and when the integration diverges (a gas mass or the pressure
// becomes non-positive or non-finite, as a large NTUcht in a small working
// space does at too coarse an Ismp): no NaN ever reaches the results.
void cycleRoutine(Run& run, PrintChannel& progress);

// run.dPP = (P(0) - P(Ismp)) / P(0): the relative pressure mismatch of the
// latest revolution.
void updateConvergence(Run& run);

// updateConvergence, then on one line "      P(0)=##.#####   P(360)=##.#####     "
// with P(0) and P(Ismp) in the current colour and "dP/P=+#.##^^^^" with dPP
// in light red; ends the line and sets white.
void printConvergence(Run& run, Console& console);

// Closes the crank-angle arrays at both ends: index 0 takes the values of
// index Ismp and index Ismp + 1 those of index 1, for P and T(i, .). For
// "IT" the same for dP and w(i, .). For "AD" and "CHT", whose final
// revolution stores the rates of step k at index k = 0..Ismp-1, the rates
// of the first step go to indices 0 (kept) and Ismp, those of the second to
// Ismp + 1, so that no isothermal value survives. Then Pws(i, k) = P(k) for
// k = 0..Ismp+1.
void closeArrays(Run& run);

// Cell volumes cellVn, cellVr of every component and the log-mean
// temperatures of the regenerator cells, TcellAr (and TcellBr for "vm"),
// cell 1 at the first end of the regenerator.
void cellTables(Run& run);

}  // namespace quirvale
