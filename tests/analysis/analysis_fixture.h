// A small hand-made run for the analysis tests: a machine of the given type
// with harmonic volumes, helium, and the isothermal cycle state (every
// space at the temperature of its neighbouring heat exchanger), so that the
// mass balances of the chain hold to rounding.
#pragma once

#include <cmath>
#include <string>

#include "common/constants.h"
#include "test_run.h"

namespace quirvale::test {

inline void setGasHelium(GasProperties& gas) {
  gas.molarMass = 0.004003;
  gas.Rgas = Runiv / gas.molarMass;
  gas.kCoef = {1.92366e+01, 6.02152e-01, -6.50132e-04, 6.95424e-07, -3.91565e-10, 8.63684e-14};
  gas.muCoef = {2.93970e+00, 7.37569e-02, -7.67650e-05, 8.30125e-08, -4.72335e-11, 1.05024e-14};
  gas.PrCoef = {7.63791e-01, -9.25539e-04, 2.85622e-06, -3.91602e-09, 2.45748e-12, -5.74954e-16};
}

// Fills the derived quantities, cell tables and the isothermal cycle state
// from md and the volumes already in run.geo.
inline void isothermalState(Run& run) {
  const MachineDescription& md = run.md;
  Derived& der = run.der;
  CycleState& cs = run.cs;
  const int Ismp = static_cast<int>(md.Ismp);
  const int Nws = md.nws();
  const double Vsw = run.geo.Vswept1;

  der.Tah = T0K + md.hxT[2];
  der.hxTn = {};
  der.Vdr = 0;
  for (int g = 2; g <= md.nhx(); g += 6) {
    der.hxTn[g] = (T0K + md.hxT[g]) / der.Tah;
    der.hxTn[g + 2] = (T0K + md.hxT[g + 2]) / der.Tah;
    der.regTend[g] = der.hxTn[g];
    der.regTend[g + 1] = der.hxTn[g + 2];
    const double r = der.regTend[g] / der.regTend[g + 1] - 1;
    der.hxTn[g + 1] = (der.regTend[g] - der.regTend[g + 1]) / std::log(1 + r);
    for (int c = g; c <= g + 2; ++c) {
      der.hxVn[c] = md.hxVol[c] / Vsw;
      der.hxVr[c] = der.hxVn[c] / der.hxTn[c];
      der.Vdr += der.hxVr[c];
      cs.cellVn[c] = der.hxVn[c] / md.hxNdiv[c];
      cs.cellVr[c] = der.hxVr[c] / md.hxNdiv[c];
    }
    for (int j = g - 1; j <= g + 2; ++j) {
      der.byVn[j] = md.byV[j] / Vsw;
      der.byVr[j] = der.byVn[j] / der.hxTn[j <= g ? g : g + 2];
      der.Vdr += der.byVr[j];
    }
  }
  const WsArray Tw = {0, der.hxTn[2], der.hxTn[4], der.hxTn[4], der.hxTn[4], der.hxTn[10]};
  der.Twall = Tw;

  // Regenerator cells: log-mean temperature of each cell of a linear profile.
  auto cells = [&](int c, std::vector<double>& Tcell) {
    const int n = static_cast<int>(md.hxNdiv[c]);
    Tcell.assign(static_cast<std::size_t>(run.bounds.NdivMax) + 1, 0.0);
    const double dT = (der.regTend[c - 1] - der.regTend[c]) / md.hxNdiv[c];
    cs.regCellDT[c] = dT;
    for (int i = 1; i <= n; ++i) {
      const double Ta = der.regTend[c - 1] - (i - 1) * dT;
      const double Tb = Ta - dT;
      Tcell[i] = (Ta - Tb) / std::log(Ta / Tb);
    }
  };
  cells(3, cs.TcellAr);
  if (md.nhx() == 8) cells(9, cs.TcellBr);

  const std::size_t cols = static_cast<std::size_t>(Ismp) + 2;
  cs.P.assign(cols, 0.0);
  cs.dP.assign(cols, 0.0);
  cs.T = Grid(6, cols);
  cs.w = Grid(6, cols);
  cs.Pws = Grid(6, cols);
  double Psum = 0;
  WsArray W{};
  for (int k = 1; k <= Ismp; ++k) {
    double S = der.Vdr, dS = 0;
    for (int i = 1; i <= Nws; ++i) {
      S = run.geo.V(i, 2 * k) / Tw[i] + S;
      dS = run.geo.dV(i, 2 * k) / Tw[i] + dS;
    }
    cs.P[k] = 1 / S;
    cs.dP[k] = (-dS * cs.P[k]) * cs.P[k];
    Psum += cs.P[k];
    for (int i = 1; i <= Nws; ++i) {
      W[i] += run.geo.dV(i, 2 * k) * cs.P[k];
      cs.T(i, k) = Tw[i];
      cs.w(i, k) = (cs.P[k] * run.geo.dV(i, 2 * k) + cs.dP[k] * run.geo.V(i, 2 * k)) / Tw[i];
    }
  }
  cs.Pavg = Psum / Ismp;
  for (int i = 1; i <= Nws; ++i) {
    cs.Pm[i] = cs.Pavg;
    cs.wsW[i] = der.dth * W[i] / cs.Pavg;
    cs.wsQ[i] = cs.wsW[i];
    cs.wsTmean[i] = Tw[i];
  }
  auto close = [&](std::vector<double>& a) {
    a[0] = a[Ismp];
    a[Ismp + 1] = a[1];
  };
  close(cs.P);
  close(cs.dP);
  for (int i = 1; i <= Nws; ++i) {
    for (Grid* g : {&cs.T, &cs.w}) {
      (*g)(i, 0) = (*g)(i, Ismp);
      (*g)(i, Ismp + 1) = (*g)(i, 1);
    }
    for (int k = 0; k <= Ismp + 1; ++k) cs.Pws(i, k) = cs.P[k];
  }
}

// A run of machine type "alpha", "beta", "gamma" or "vm" with Ismp steps.
inline Run makeRun(const std::string& type, int Ismp = 24) {
  Run run;
  MachineDescription& md = run.md;
  md.Ismp = static_cast<float>(Ismp);
  md.Ncyc = 1;
  md.Pmean_MPa = 5;
  md.Pmean = 5e6;
  md.RPM = 1500;
  md.rps = 25;
  md.Pbuff_MPa = 5;
  md.Pbuff = 5e6;
  md.gasName = "He";
  md.Rsh = 1.6666666269302368;
  md.invGm1 = 1 / (md.Rsh - 1);
  md.gOverGm1 = md.Rsh * md.invGm1;
  md.machineType = quirvale::machineTypeFromName(type);
  md.connection = quirvale::Connection::Series;
  md.Npis = 2;
  const int code = type == "alpha" ? 1 : type == "beta" ? 2 : type == "gamma" ? 3 : 4;
  md.typeCode = code;
  md.Nws = code <= 2 ? 2.0f : code == 3 ? 4.0f : 5.0f;
  md.Nhx = code == 4 ? 8.0f : 2.0f;
  md.Nby = code <= 2 ? 4.0f : code == 3 ? 6.0f : 10.0f;
  for (int p = 1; p <= 2; ++p) {
    md.pisD[p] = 6;
    md.pisStr[p] = 4;
    md.pisDrod[p] = 1.5;
    md.pisLpis[p] = 6;
    md.pisRclr[p] = 0.005;
    md.pisThick[p] = 0.5;
  }
  md.mechEffDown = 0.9;
  md.mechEffUp = 0.9;
  md.Wloss0 = 0.5;
  md.thermCond0 = 9.2;
  md.thermCondT = 0.0175;
  const std::array<const char*, 11> names = {"", "", "ah", "ar", "ac", "",
                                             "", "", "bc", "br", "bh"};
  for (int c : {2, 3, 4, 8, 9, 10}) {
    md.hxName[c] = names[c];
    md.hxFfric[c] = 1;
    md.hxFheat[c] = 1;
    if (c == 3 || c == 9) {
      md.hxL[c] = 4;
      md.hxD[c] = 5;
      md.hxNum[c] = 1;
      md.regMesh[c] = 200;
      md.regDw[c] = 40;
      md.regNumW[c] = 100;
      md.regPorosity[c] = 0.7;
      md.hxNdiv[c] = 4;
    } else {
      md.hxL[c] = 15;
      md.hxD[c] = 0.3;
      md.hxNum[c] = 40;
      md.hxNdiv[c] = 3;
    }
    md.hxArea[c] = md.hxD[c] * PI * md.hxD[c] * md.hxNum[c] / 4;
    md.hxVol[c] = md.hxL[c] * md.hxArea[c] * (c == 3 || c == 9 ? md.regPorosity[c] : 1);
  }
  md.hxT[2] = 650;
  md.hxT[4] = 30;
  md.hxT[8] = 30;
  md.hxT[10] = -100;
  for (int j = 1; j <= 10; ++j) {
    md.byName[j] = "by" + std::to_string(j);
    md.byV[j] = (j == 5 || j == 6) ? 0 : 1;
    md.byA[j] = 0.3;
    md.byF[j] = 1;
  }
  setGasHelium(run.gas);

  Geometry& geo = run.geo;
  const double Ap = md.pisD[1] * PI * md.pisD[1] / 4;
  geo.Vswept1 = md.pisStr[1] * Ap;
  geo.Vswept1m3 = geo.Vswept1 / 1e6;
  geo.PVswept = geo.Vswept1 * md.Pmean_MPa;
  geo.nPVswept = md.rps * geo.PVswept;
  geo.rodR1 = geo.rodR2 = md.pisDrod[1] * md.pisDrod[1] / (md.pisD[1] * md.pisD[1]);
  geo.annR1 = geo.annR2 = 1 - geo.rodR1;
  geo.areaR = 1;
  geo.annR21 = geo.areaR - geo.rodR1;
  geo.strokeR = 1;
  run.der.dth = 2 * PI / Ismp;

  // Space i: V = vcl + vsw * x with x = (1 - cos(theta - phase)) / 2, or
  // 1 - x for a space that shrinks with its piston.
  struct Space {
    double vcl, vsw, phaseDeg;
    bool shrinks;
  };
  std::array<Space, 6> sp{};
  sp[1] = {0.1, 1, 0, false};
  sp[2] = {0.1, 1, 90, false};
  if (code >= 3) {
    sp[2] = {0.1, geo.annR1, 0, true};
    sp[3] = {0.2, 0, 0, false};
    sp[4] = {0.1, 1, 90, code == 4};
    sp[5] = {0.1, 1, 90, false};
  }
  const int Nws = md.nws();
  geo.V = Grid(6, 2 * static_cast<std::size_t>(Ismp) + 3);
  geo.dV = Grid(6, 2 * static_cast<std::size_t>(Ismp) + 3);
  for (int i = 1; i <= Nws; ++i) {
    geo.wsVsw[i] = sp[i].vsw;
    geo.wsVcl[i] = sp[i].vcl;
    for (int j = 0; j <= 2 * Ismp + 2; ++j) {
      const double th = run.der.dth / 2 * j - PI * sp[i].phaseDeg / 180;
      const double x = (1 - std::cos(th)) / 2;
      const double dx = std::sin(th) / 2;
      geo.V(i, j) = sp[i].vcl + sp[i].vsw * (sp[i].shrinks ? 1 - x : x);
      geo.dV(i, j) = sp[i].vsw * (sp[i].shrinks ? -dx : dx);
    }
  }
  run.bounds.steps = Ismp + 1;
  run.bounds.halfSteps = 2 * (Ismp + 1);
  run.bounds.NdivMax = 4;
  isothermalState(run);
  return run;
}

}  // namespace quirvale::test
