// The preparation sequence of a run: array sizing, then, in this order,
// step constants, gas properties, temperatures, geometry, component volumes,
// dead volume and volume ratio.
#pragma once

#include "geometry/geometry.h"
#include "input/machine_description.h"

namespace quirvale {

struct Run;

// Checks the inputs the arrays and the geometry depend on
// (checkGeometryInputs), computes the array bounds (Ismp + 1,
// 2 * (Ismp + 1), Nsub = Ismp / 15 + 1 and NdivMax, rounded half to even)
// and creates every crank-angle array filled with 0: P, dP; T, w, Pws
// (Nws + 1 rows); V, dV (half steps); TcellAr, TcellBr; cellFlow, cellDp,
// cellWpos (11 rows). The extremum refinement keeps its three points on the
// stack, so any Ismp from 3 up works whatever Nsub is.
void allocateArrays(Run& run);

// Crank step dth = 2 PI / Ismp [rad] and the Runge-Kutta-Gill stage
// coefficients rkgA, rkgB, rkgC, rkgW (s = 1..4).
void stepConstants(const MachineDescription& md, Derived& der);

// Reference temperature Tah = T0K + hxT(2) [K], wall temperatures Twall,
// heat-exchanger temperatures hxTn and regenerator end temperatures regTend,
// all divided by Tah, and the log-mean temperature of each regenerator,
//   hxTn(g+1) = (regTend(g) - regTend(g+1)) / ln(regTend(g) / regTend(g+1)),
// which also replaces hxT(g+1) [degC] in the machine description.
// Ends the run with "ERROR: Too small Regenerator's Temp Difference  !!"
// when the end temperatures of a regenerator are less than 1 % apart, and
// with a message naming the field when a temperature in use is at or below
// absolute zero.
void setTemperatures(MachineDescription& md, Derived& der);

// Normalised volumes of the components and passages: hxVn, hxVr, hxVdn
// (heat exchangers carry their two adjacent passages), byVn, byVr.
void componentVolumes(const MachineDescription& md, const Geometry& geo, Derived& der);

// Reduced dead volumes VdrA, VdrB, Vdr, gVdr = Rsh * Vdr, fracA = VdrA / Vdr,
// VdnSum, hxVdr and the volume ratio VmaxVmin over half steps 1..2*Ismp.
// Ends the run with a message when the machine holds no dead volume
// (Vdr not above 0): the pressure of the cycle would divide by it.
void deadVolume(const MachineDescription& md, const Geometry& geo, Derived& der);

// The whole preparation in its fixed order: checkGeometryInputs,
// stepConstants, loadGas (the gas property tables), setTemperatures,
// computeGeometry, componentVolumes, deadVolume. Creates the arrays first
// when allocateArrays has not been run.
void prepare(Run& run);

}  // namespace quirvale
