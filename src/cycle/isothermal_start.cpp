// The isothermal cycle, the closing of the crank-angle arrays and the cell
// tables of the components.
#include <cmath>
#include <string>

#include "common/index.h"
#include "cycle/cycle.h"
#include "quirvale/error.h"
#include "text/picture.h"

namespace quirvale {

void isothermalStart(const CycleInput& run, CycleState& cs) {
  const MachineDescription& md = run.md;
  const Derived& der = run.der;
  const Geometry& geo = run.geo;
  const int ismp = static_cast<int>(roundIndex(md.Ismp));
  const int nws = md.nws();

  for (int i = 1; i <= nws; ++i) {
    cs.wsW[i] = 0;
    cs.wsTmean[i] = der.Twall[i];
  }
  double Psum = 0;
  for (int k = 1; k <= ismp; ++k) {
    const int j = 2 * k;
    // Total reduced volume S: the unit mass spread over the dead space and
    // the working spaces at their wall temperatures gives P = 1 / S.
    double S = der.Vdr;
    double dS = 0;
    for (int i = 1; i <= nws; ++i) {
      S = geo.V(i, j) / der.Twall[i] + S;
      dS = geo.dV(i, j) / der.Twall[i] + dS;
    }
    if (!(S > 0) || !std::isfinite(S)) {
      throw Error("ERROR: total reduced gas volume =" + numberToText(S) + " at crank step " +
                  std::to_string(k) +
                  ": the working-space volumes of the machine are not physical");
    }
    cs.P[k] = 1 / S;
    cs.dP[k] = (-dS * cs.P[k]) * cs.P[k];
    Psum = cs.P[k] + Psum;
    for (int i = 1; i <= nws; ++i) {
      cs.wsW[i] = geo.dV(i, j) * cs.P[k] + cs.wsW[i];
      cs.T(i, k) = der.Twall[i];
      cs.w(i, k) = (cs.P[k] * geo.dV(i, j) + cs.dP[k] * geo.V(i, j)) / der.Twall[i];
    }
  }
  cs.Pavg = Psum / md.Ismp;
  for (int i = 1; i <= nws; ++i) {
    cs.Pm[i] = cs.Pavg;
    cs.wsW[i] = (der.dth * cs.wsW[i]) / cs.Pavg;
    cs.wsQ[i] = cs.wsW[i];  // isothermal: the wall supplies exactly the work
  }
}

void closeArrays(const CycleInput& run, CycleState& cs) {
  const int ismp = static_cast<int>(roundIndex(run.md.Ismp));
  const int nws = run.md.nws();
  cs.P[0] = cs.P[ismp];
  cs.P[ismp + 1] = cs.P[1];
  for (int i = 1; i <= nws; ++i) {
    cs.T(i, 0) = cs.T(i, ismp);
    cs.T(i, ismp + 1) = cs.T(i, 1);
  }
  if (run.model == Model::IT) {
    // The isothermal start wrote the rates at crank steps 1..Ismp.
    cs.dP[0] = cs.dP[ismp];
    cs.dP[ismp + 1] = cs.dP[1];
    for (int i = 1; i <= nws; ++i) {
      cs.w(i, 0) = cs.w(i, ismp);
      cs.w(i, ismp + 1) = cs.w(i, 1);
    }
  } else {
    // The final revolution wrote the rates of step k at index k = 0..Ismp-1:
    // index Ismp is the same crank position as 0, Ismp + 1 the same as 1.
    cs.dP[ismp] = cs.dP[0];
    cs.dP[ismp + 1] = cs.dP[1];
    for (int i = 1; i <= nws; ++i) {
      cs.w(i, ismp) = cs.w(i, 0);
      cs.w(i, ismp + 1) = cs.w(i, 1);
    }
  }
  for (int i = 1; i <= nws; ++i) {
    for (int k = 0; k <= ismp + 1; ++k) cs.Pws(i, k) = cs.P[k];
  }
}

namespace {

// Log-mean temperature of each cell of a regenerator between its two end
// temperatures, cell 1 at the first end:
//   Tcell(n) = (Ta - Tb) / ln(Ta / Tb), Ta = T1 - (n - 1) dT, Tb = Ta - dT.
void regeneratorCells(double T1, double T2, float ndiv, double& cellDT,
                      std::vector<double>& Tcell) {
  const std::size_t needed = static_cast<std::size_t>(roundIndex(ndiv)) + 1;
  if (Tcell.size() < needed) Tcell.resize(needed, 0.0);
  for (float n = 1; n <= ndiv; n = n + 1) {
    cellDT = (T1 - T2) / ndiv;
    const double Ta = T1 - (n - 1) * cellDT;
    const double Tb = Ta - cellDT;
    Tcell[static_cast<std::size_t>(roundIndex(n))] = (Ta - Tb) / std::log(Ta / Tb);
  }
}

}  // namespace

void cellTables(const CycleInput& run, CycleState& cs) {
  const MachineDescription& md = run.md;
  const Derived& der = run.der;
  for (int g = 2; g <= md.nhx(); g += 6) {
    for (int c = g; c <= g + 2; ++c) {
      cs.cellVn[c] = der.hxVn[c] / md.hxNdiv[c];
      cs.cellVr[c] = der.hxVr[c] / md.hxNdiv[c];
    }
  }
  regeneratorCells(der.regTend[2], der.regTend[3], md.hxNdiv[3], cs.regCellDT[3], cs.TcellAr);
  if (md.Nhx > 5) {
    regeneratorCells(der.regTend[8], der.regTend[9], md.hxNdiv[9], cs.regCellDT[9], cs.TcellBr);
  }
}

MachineDescription isothermalMachine(const MachineDescription& machine) {
  MachineDescription md = machine;
  md.wsT[1] = md.hxT[2];
  md.wsT[2] = md.hxT[4];
  md.wsT[3] = md.wsT[2];
  md.wsT[4] = md.wsT[2];
  md.wsT[5] = md.hxT[10];
  md.hxT[8] = md.hxT[4];
  return md;
}

CycleState startCycle(const CycleInput& run) {
  const MachineDescription& md = run.md;
  const int nws = md.nws();
  CycleState cs;
  const std::size_t rows = static_cast<std::size_t>(nws) + 1;
  const std::size_t steps = static_cast<std::size_t>(run.bounds.steps) + 1;
  const std::size_t cells = static_cast<std::size_t>(run.bounds.NdivMax) + 1;
  cs.P.assign(steps, 0.0);
  cs.dP.assign(steps, 0.0);
  cs.T = Grid(rows, steps);
  cs.w = Grid(rows, steps);
  cs.Pws = Grid(rows, steps);
  cs.TcellAr.assign(cells, 0.0);
  cs.TcellBr.assign(cells, 0.0);

  cs.wsNTU = md.wsNTU;
  if (run.model == Model::IT) {
    for (int i = 1; i <= nws; ++i) cs.wsNTU[i] = 99.9999;
    isothermalStart(run, cs);
    return cs;
  }
  if (run.model == Model::AD) {
    for (int i = 1; i <= nws; ++i) cs.wsNTU[i] = 0;
  }
  isothermalStart(run, cs);
  cs.rkg.byW.fill(0.0);
  const int ismp = roundIndex(md.Ismp);
  for (int i = 1; i <= nws; ++i) cs.T(i, ismp) = run.der.Twall[i];
  cs.Irep = 0;
  return cs;
}

}  // namespace quirvale
