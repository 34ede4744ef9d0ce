// The linear system of one integrator stage: the energy balance of every
// working space, solved for the mass rates dm_i/dtheta. Used by the cycle
// routine; declared here so that its rows can be checked on their own.
#pragma once

#include "cycle/cycle_state.h"
#include "geometry/geometry.h"
#include "input/machine_description.h"

namespace quirvale {

// Augmented matrix indexed from 1: rows 1..n, columns 1..n + 1 (the last is
// the right-hand side); n = Nws is at most 5.
struct EquationSystem {
  int n = 0;
  double M[6][7] = {};
  double& operator()(int r, int c) { return M[r][c]; }
  double operator()(int r, int c) const { return M[r][c]; }
};

// Temperatures byT(j) of the gas crossing the passages during the step,
// from the flows byW of the previous step and the gas temperatures wsTg:
// upwind along the chain ("series"), with the mixing rules at the junctions
// of the compression spaces for "star" (Nws > 3). byT(5) is reset to 0 first.
void passageTemperatures(const MachineDescription& md, const Derived& der, IntegratorState& st);

// Rows of the energy balances at half step jj with the pressure st.Pcur:
// for working space i, sum_c M(i, c) x_c = P dV(i, jj) - wsNTU(i) (Twall(i) - wsTg(i))
// where x_c = dm_c/dtheta. Dividing V dP + g P dV = g sum(Tb fb) + g NTU (Tw - Tg)
// by -g, with dP = -sum(x) / Vdr and the passage flows fb expressed by x.
void buildEquations(const MachineDescription& md, const WsArray& wsNTU, const Derived& der,
                    const Geometry& geo, const IntegratorState& st, int jj, EquationSystem& eq);

// Gauss-Jordan elimination in place, without pivoting; the last column then
// holds the solution. Returns 0, or the row whose pivot is zero or not finite.
int solveEquations(EquationSystem& eq);

}  // namespace quirvale
