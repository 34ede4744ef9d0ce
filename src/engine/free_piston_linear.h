// The linear dynamics of a free-piston machine about its rest state: the
// two masses on their springs, the gas springs of the working and bounce
// spaces and the thermodynamic coupling between them, and the load.
#pragma once

#include "cycle/free_piston_dynamics.h"
#include "quirvale/free_piston.h"

namespace quirvale {

// The linear system: masses [kg], springs [N/m], dampings [N s/m], the gas
// forces' derivatives dF/dx [N/m] (displacer d, piston p; + towards the
// bounce space) and the load.
struct FreePistonLinearPlant {
  double md = 0, kd = 0, cd = 0;
  double mp = 0, kp = 0, cp = 0;
  double Fd_xd = 0, Fd_xp = 0, Fp_xd = 0, Fp_xp = 0;
  // dF/dv [N s/m] of the flow friction's part linear in the flow (the
  // screens' viscous term); 0 without flow friction.
  double Fd_vd = 0, Fd_vp = 0, Fp_vd = 0, Fp_vp = 0;
  FreePistonValues load;  // the load's values (load, dashpot, alternator)
};

// The gas forces linearised about rest (docs/models.md): the working
// pressure of the adiabatic model at small amplitude,
//   dp = -p0 (dVE / TE + dVC / TC) / (VE0 / (g TE) + VC0 / (g TC) + Vdr),
// and the adiabatic bounce space, dpB = -g p0 dVB / VB0; with the flow
// friction, the drops' part linear in the flow at the flows of that
// small motion.
FreePistonLinearPlant linearPlantOf(const FreePistonPlant& plant);

// Eigenvalues of the state matrix of (xd, xp, vd, vp[, i[, q]]) and the
// running mode: the eigenvalue of largest real part among those of
// positive imaginary part.
FreePistonLinear linearFreePiston(const FreePistonLinearPlant& lp);

}  // namespace quirvale
