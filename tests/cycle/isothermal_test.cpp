// The isothermal cycle: mass conservation and the classical closed-form
// (Schmidt) analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "cycle/cycle_fixture.h"
#include "geometry/geometry.h"

namespace quirvale {
namespace {

using test::makeMachine;
using test::startedRun;

// Total mass 1 at every crank step, and the mass rates of the working
// spaces balance the change of the dead-space mass: sum_i w(i, k) + dP(k) Vdr = 0.
TEST(IsothermalStart, ConservesMassAtEveryStep) {
  for (const char* type : {"alpha", "beta", "gamma", "vm"}) {
    SCOPED_TRACE(type);
    const quirvale::Run run = startedRun(makeMachine(type), "IT");
    const CycleState& cs = run.cs;
    double wScale = 0;
    for (int k = 1; k <= 360; ++k) wScale = std::max(wScale, std::fabs(cs.dP[k]) * run.der.Vdr);
    for (int k = 1; k <= 360; ++k) {
      double mass = cs.P[k] * run.der.Vdr;
      double rate = cs.dP[k] * run.der.Vdr;
      for (int i = 1; i <= run.md.nws(); ++i) {
        mass += run.geo.V(i, 2 * k) * cs.P[k] / cs.T(i, k);
        rate += cs.w(i, k);
        EXPECT_EQ(cs.T(i, k), run.der.Twall[i]);
      }
      EXPECT_NEAR(mass, 1, 1e-14) << k;
      EXPECT_NEAR(rate, 0, 1e-14 * wScale) << k;
    }
    for (int i = 1; i <= run.md.nws(); ++i) {
      EXPECT_EQ(cs.wsQ[i], cs.wsW[i]);
      EXPECT_EQ(cs.wsTmean[i], run.der.Twall[i]);
      EXPECT_EQ(cs.Pm[i], cs.Pavg);
    }
  }
}

// Closed-form isothermal analysis of an alpha machine with harmonic pistons
// (the Schmidt analysis, in the form of Urieli & Berchowitz, "Stirling Cycle
// Engine Analysis", 1984, ch. 2, and Walker, "Stirling Engines", 1980).
// In the model's units (mass 1, volumes / Vswept1, temperatures / Tah):
//   M = P (Vcl1/Te + (1 - cos t)/(2 Te) + Vcl2/Tc + Vsw2 (1 - cos(t - phi))/(2 Tc) + Vdr) = 1
// so P(t) = 1 / (K (1 - delta cos(t - alpha))) with
//   K = Vcl1/Te + 1/(2 Te) + Vcl2/Tc + Vsw2/(2 Tc) + Vdr,
//   B cos(alpha) = 1/(2 Te) + Vsw2 cos(phi)/(2 Tc),  B sin(alpha) = Vsw2 sin(phi)/(2 Tc),
//   delta = B / K.
// Pressure ratio Pmax/Pmin = (1 + delta)/(1 - delta); cycle-mean pressure
// Pmean = 1 / (K sqrt(1 - delta^2)); work per cycle over Pmean
//   We = pi sin(alpha) (1 - sqrt(1 - delta^2)) / delta,
//   Wc = pi Vsw2 sin(alpha - phi) (1 - sqrt(1 - delta^2)) / delta.
// The rectangle rule over a whole period of a smooth periodic integrand is
// exact to rounding (up to the model's 10-digit PI); the pressure extremes
// come from the three-point refinement, good to the cube of the crank step.
TEST(IsothermalStart, AgreesWithClosedFormSchmidtAnalysis) {
  struct Case {
    const char* what;
    double lagDeg, D2, Th, Tk, deadScale;
  };
  const Case cases[] = {
      {"equal pistons, 90 deg", 90, 6, 650, 30, 1},
      {"larger cold piston, 110 deg", 110, 7, 500, 20, 1},
      {"small dead volume, 75 deg", 75, 5.5, 700, 50, 0.2},
      {"large dead volume, 90 deg", 90, 6, 650, 30, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineDescription md = makeMachine("alpha");
    md.pisRL = {0, 0, 0};
    md.pisDlag = {0, 0, c.lagDeg};
    md.pisD[2] = c.D2;
    md.hxT[2] = c.Th;
    md.hxT[4] = c.Tk;
    for (int s : {2, 3, 4}) md.hxVol[s] *= c.deadScale;
    for (int j = 1; j <= 4; ++j) md.byV[j] *= c.deadScale;
    const quirvale::Run run = startedRun(md, "IT");
    const Geometry& g = run.geo;
    const double Te = run.der.Twall[1], Tc = run.der.Twall[2];
    EXPECT_DOUBLE_EQ(Te, 1.0);  // aE takes the heater temperature
    const double vsw2 = g.wsVsw[2], phi = g.pisPhase[2];
    const double K =
        g.wsVcl[1] / Te + 1 / (2 * Te) + g.wsVcl[2] / Tc + vsw2 / (2 * Tc) + run.der.Vdr;
    const double Bc = 1 / (2 * Te) + vsw2 * std::cos(phi) / (2 * Tc);
    const double Bs = vsw2 * std::sin(phi) / (2 * Tc);
    const double B = std::hypot(Bc, Bs), alpha = std::atan2(Bs, Bc);
    const double delta = B / K;
    const double root = std::sqrt(1 - delta * delta);

    // Pressure at every crank step.
    for (int k = 1; k <= 360; ++k) {
      const double t = run.der.dth * k;
      const double exact = 1 / (K * (1 - delta * std::cos(t - alpha)));
      EXPECT_NEAR(run.cs.P[k], exact, 1e-13 * exact) << k;
    }
    // Cycle-mean pressure and pressure ratio.
    EXPECT_NEAR(run.cs.Pavg, 1 / (K * root), 1e-9 / (K * root));
    std::vector<double> p(run.cs.P.begin(), run.cs.P.begin() + 361);
    p[0] = p[360];
    const int kMax = static_cast<int>(std::max_element(p.begin(), p.end()) - p.begin());
    const int kMin = static_cast<int>(std::min_element(p.begin(), p.end()) - p.begin());
    const double ratio = refineExtremum(p.data(), 360, kMax).vertexVal /
                         refineExtremum(p.data(), 360, kMin).vertexVal;
    EXPECT_NEAR(ratio, (1 + delta) / (1 - delta), 1e-6 * ratio);
    // Work per cycle of each space and of the machine.
    const double We = std::numbers::pi * std::sin(alpha) * (1 - root) / delta;
    const double Wc = std::numbers::pi * vsw2 * std::sin(alpha - phi) * (1 - root) / delta;
    EXPECT_NEAR(run.cs.wsW[1], We, 1e-8 * std::fabs(We));
    EXPECT_NEAR(run.cs.wsW[2], Wc, 1e-8 * std::fabs(We));
    EXPECT_NEAR(run.cs.wsW[1] + run.cs.wsW[2], We + Wc, 1e-8 * std::fabs(We));
    EXPECT_GT(We + Wc, 0);  // an engine: net work out
  }
}

}  // namespace
}  // namespace quirvale
