// Unit factors of the losses, checked against the same losses written in SI
// units (m, kg/s, Pa, W) from the physical quantities of the run: gas
// density from the pressure, velocity from the mass flow, heat flows in W.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/analysis.h"
#include "analysis/flow_friction_detail.h"
#include "analysis_fixture.h"

namespace quirvale {
namespace {

using test::makeRun;

// Physical scales of a run: Pa per unit of normalised pressure, and kg/s per
// unit of normalised flow rate (total gas mass times the crank speed).
struct Si {
  double Pscale, mdotScale;
  explicit Si(const Run& run) {
    Pscale = run.md.Pmean / run.cs.Pm[1];
    const double Mref = run.geo.Vswept1m3 * Pscale / (run.gas.Rgas * run.der.Tah);
    mdotScale = Mref * 2 * PI * run.md.rps;
  }
  // Density [kg/m3] at normalised pressure p and normalised temperature t.
  double rho(const Run& run, double p, double t) const {
    return p * Pscale / (run.gas.Rgas * run.der.Tah * t);
  }
};

// Cell drops of a tube bundle (f (L/rh) rho u^2/2, u in the tube bore) and a
// screen stack (f (screens per cell) rho u^2/2, u in the open area), and the
// drops of passages 5 and 6 (F rho u^2/2 at the mean temperature of the
// spaces beside them), at every step of a "gamma" machine.
TEST(ReviewUnits, FrictionDropsAreTheDynamicPressureInPascal) {
  quirvale::Run run = makeRun("gamma");
  MachineDescription& md = run.md;
  md.hxFfric[2] = 1.3;
  md.hxFfric[3] = 0.7;
  md.byF[5] = 1.5;
  md.byF[6] = 0.6;
  const Si si(run);
  const auto cf = frictionCoefficientsOf(run);
  for (int k = 1; k <= 24; k += 5) {
    SlotArray hxDp{};
    frictionStepOf(run, cf, k, hxDp, nullptr);
    const double Pk = run.cs.P[k];

    // Tube cell 2 of the heater.
    {
      const int c = 2, n = 2;
      const double mdot = run.flow.cellFlow(c, n) * si.mdotScale;
      const double d = md.hxD[c] / 100, rh = d / 4, Lcell = md.hxL[c] / 100 / md.hxNdiv[c];
      const double A = PI / 4 * d * d * md.hxNum[c];
      const double rho = si.rho(run, Pk, run.der.hxTn[c]);
      const double u = mdot / (rho * A);
      const double mu = evaluateGas(run.gas, run.der.Tah * run.der.hxTn[c]).muGas;
      const double f = 0.046 * std::pow(std::abs(mdot) * d / (A * mu), -0.2);
      const double dp = f * Lcell / rh * rho * u * std::abs(u) / 2 * md.hxFfric[c];
      EXPECT_NEAR(run.friction.cellDp(c, n) * si.Pscale, dp, 1e-10 * std::abs(dp)) << "step " << k;
    }
    // Screen cell 3 of the regenerator.
    {
      const int c = 3, n = 3;
      const double mdot = run.flow.cellFlow(c, n) * si.mdotScale;
      const double D = md.hxD[c] / 100, A = PI / 4 * D * D * md.hxNum[c];
      const double pitch = 0.0254 / md.regMesh[c], aperture = pitch - md.regDw[c] * 1e-6;
      const double beta = aperture / pitch * (aperture / pitch);
      const double rho = si.rho(run, Pk, run.der.hxTn[c]);
      const double u = mdot / (rho * beta * A);
      const double mu = evaluateGas(run.gas, run.der.Tah * run.cs.TcellAr[n]).muGas;
      const double f = 50 / (rho * std::abs(u) * aperture / mu) + 0.5;
      const double screens = md.regNumW[c] / md.hxNdiv[c];
      const double dp = f * screens * rho * u * std::abs(u) / 2 * md.hxFfric[c];
      EXPECT_NEAR(run.friction.cellDp(c, n) * si.Pscale, dp, 1e-10 * std::abs(dp)) << "step " << k;
    }
    // Passages 5 and 6: space p sits half their summed drop below aC.
    {
      double dp56 = 0;
      for (int j : {5, 6}) {
        const double t = (run.cs.T(j - 2, k) + run.cs.T(j - 3, k)) / 2;
        const double rho = si.rho(run, Pk, t);
        const double u = run.flow.byFlow[j] * si.mdotScale / (rho * md.byA[j] / 1e4);
        dp56 += md.byF[j] * rho * u * std::abs(u) / 2;
      }
      const double got = (run.cs.Pws(2, k) - run.cs.Pws(3, k)) * si.Pscale;
      EXPECT_NEAR(got, dp56 / 2, 1e-9 * std::abs(dp56)) << "step " << k;
    }
  }
}

// Shuttle k pi S^2 D dT / (8 L c) and wall conduction kw A dT / L, in W with
// lengths in m, over the normalising power nPVswept; the pumping loss of an
// odd number of crank steps, whose largest volume falls on the odd half step
// Ismp, takes the pressure of step (Ismp - 1)/2 (the half step rounded down,
// not to the even neighbour).
TEST(ReviewUnits, ShuttleConductionAndPumpingOfSideA) {
  const int Ismp = 23;
  quirvale::Run run = makeRun("alpha", Ismp);
  heatLoss(run);
  const MachineDescription& md = run.md;
  const CycleState& cs = run.cs;
  const double Tah = run.der.Tah;
  const double dT = cs.wsTmean[1] - cs.wsTmean[2], Tm = (cs.wsTmean[1] + cs.wsTmean[2]) / 2;
  const double dTK = Tah * dT;
  const double D = md.pisD[1] / 100, S = md.pisStr[1] / 100, L = md.pisLpis[1] / 100;
  const double gap = md.pisRclr[1] / 100, t = md.pisThick[1] / 100;

  const double k = evaluateGas(run.gas, Tah * Tm).kGas;
  const double shuttleW = k * PI * S * S * D * dTK / (8 * L * gap);
  EXPECT_NEAR(run.heatLoss.Qshuttle[3] * run.geo.nPVswept, shuttleW, 1e-12 * shuttleW);

  const double kw = md.thermCond0 + md.thermCondT * Tah * Tm;
  const double wallArea = PI / 4 * ((D + 2 * t) * (D + 2 * t) - D * D);
  const double condW = kw * wallArea * dTK / L;
  EXPECT_NEAR(run.heatLoss.Qcond[3] * run.geo.nPVswept, condW, 1e-12 * condW);

  // Space aE is largest at half step Ismp (odd) and smallest at 2 Ismp.
  for (int j = 1; j <= 2 * Ismp; ++j) {
    if (j != Ismp) {
      EXPECT_LT(run.geo.V(1, j), run.geo.V(1, Ismp)) << j;
    }
    if (j != 2 * Ismp) {
      EXPECT_GT(run.geo.V(1, j), run.geo.V(1, 2 * Ismp)) << j;
    }
  }
  auto pump = [&](int kA, int kB) {
    const double x =
        (cs.P[kA] - cs.P[kB]) * (md.pisRclr[1] / md.pisD[1]) * md.gOverGm1 * PI * run.geo.wsVsw[1];
    return std::abs(x) * dT / Tm / cs.Pm[1] / 2;
  };
  EXPECT_NEAR(run.heatLoss.Qpump[3], pump(11, 23), 1e-15);
  EXPECT_GT(std::abs(pump(12, 23) - pump(11, 23)), 1e-6);
}

}  // namespace
}  // namespace quirvale
