// Piston kinematics, volumes, the beta placement and the vertex refinement.
#include "geometry/geometry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "geometry/machine_fixture.h"
#include "quirvale/error.h"

namespace quirvale {
namespace {

using test::makeMachine;
using test::preparedRun;

// r/L = 0 is pure harmonic motion: x = (1 - cos t) / 2, dx/dt = sin t / 2.
TEST(Geometry, HarmonicMotionAtZeroRodRatio) {
  MachineDescription md = makeMachine("alpha");
  md.pisRL = {0, 0, 0};
  const quirvale::Run run = preparedRun(md);
  const double halfDth = run.der.dth / 2;
  const double phase = PI * 90 / 180;
  for (int j = 0; j <= 2 * 360 + 2; ++j) {
    const double th = halfDth * j;
    EXPECT_NEAR(run.geo.V(1, j) - run.geo.wsVcl[1], (1 - std::cos(th)) / 2, 1e-15) << j;
    EXPECT_NEAR(run.geo.dV(1, j), std::sin(th) / 2, 1e-15) << j;
    EXPECT_NEAR(run.geo.V(2, j) - run.geo.wsVcl[2], (1 - std::cos(th - phase)) / 2, 1e-15) << j;
  }
}

// Top dead centre at 0 and bottom dead centre at 180 degrees whatever r/L.
TEST(Geometry, DeadCentresOfPistonOne) {
  for (double rl : {0.0, 0.25, 0.4}) {
    MachineDescription md = makeMachine("alpha");
    md.pisRL = {0, rl, rl};
    const quirvale::Run run = preparedRun(md);
    EXPECT_NEAR(run.geo.V(1, 0) - run.geo.wsVcl[1], 0, 1e-15) << rl;
    EXPECT_NEAR(run.geo.V(1, 360) - run.geo.wsVcl[1], 1, 1e-12) << rl;
  }
}

// The lag of piston 1 is removed: lags 10 and 100 leave piston 2 90 degrees
// behind, and the geometry holds 0 and 90.
TEST(Geometry, RemovesLagOfPistonOne) {
  MachineDescription md = makeMachine("alpha");
  md.pisRL = {0, 0, 0};
  md.pisDlag = {0, 10, 100};
  const quirvale::Run run = preparedRun(md);
  EXPECT_EQ(run.geo.pisDlag[1], 0);
  EXPECT_EQ(run.geo.pisDlag[2], 90);
  EXPECT_DOUBLE_EQ(run.geo.pisPhase[2], PI * 90 / 180);
  // Piston 2 at its top dead centre at 90 degrees (half step 180 of 720).
  EXPECT_NEAR(run.geo.V(2, 180) - run.geo.wsVcl[2], 0, 1e-12);
}

// The piston motion is kept between machines on a thread: a machine that
// differs from the one before in any value the motion depends on (steps,
// phase, either crank-to-rod ratio) gets its own volumes, the same as when
// it follows a machine of other steps.
TEST(Geometry, MotionOfTheMachineBeforeIsNotTakenOver) {
  struct Case {
    const char* change;
    void (*apply)(MachineDescription&);
  };
  const Case cases[] = {
      {"Ismp", [](MachineDescription& md) { md.Ismp = 361; }},
      {"Dlag(2)", [](MachineDescription& md) { md.pisDlag[2] = 100; }},
      {"r/L(1)", [](MachineDescription& md) { md.pisRL[1] = 0.3; }},
      {"r/L(2)", [](MachineDescription& md) { md.pisRL[2] = 0.3; }},
  };
  const auto sameVolumes = [](const quirvale::Run& a, const quirvale::Run& b, const char* what) {
    ASSERT_EQ(a.geo.V.cols(), b.geo.V.cols()) << what;
    for (int i = 1; i <= 2; ++i) {
      for (std::size_t j = 0; j < a.geo.V.cols(); ++j) {
        ASSERT_EQ(a.geo.V(i, j), b.geo.V(i, j)) << what << " space " << i << " " << j;
        ASSERT_EQ(a.geo.dV(i, j), b.geo.dV(i, j)) << what << " space " << i << " " << j;
      }
    }
  };
  const quirvale::Run example = preparedRun(makeMachine("alpha"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    MachineDescription changed = makeMachine("alpha");
    c.apply(changed);
    (void)preparedRun(makeMachine("alpha", 362));
    const quirvale::Run alone = preparedRun(changed);
    sameVolumes(preparedRun(makeMachine("alpha")), example, "the example after the change");
    sameVolumes(preparedRun(changed), alone, "the change after the example");
  }
}

// dV is the derivative of V for every type: central differences over two
// half steps agree to second order.
TEST(Geometry, VolumeDerivativeMatchesVolumeForEveryType) {
  for (const char* type : {"alpha", "beta", "gamma", "vm"}) {
    const quirvale::Run run = preparedRun(makeMachine(type, 3600));
    const double h = run.der.dth / 2;
    for (int i = 1; i <= run.md.nws(); ++i) {
      for (int j = 1; j < 2 * 3600 + 2; j += 7) {
        const double fd = (run.geo.V(i, j + 1) - run.geo.V(i, j - 1)) / (2 * h);
        EXPECT_NEAR(run.geo.dV(i, j), fd, 1e-6) << type << " space " << i << " half step " << j;
      }
    }
  }
}

// Whatever a kind's faces, annuli and rods, the gas's work on its pistons
// is the work of its working spaces: with no buffer pressure, the pistons'
// dW/dtheta sum to sum_i P_i dV_i at every crank angle; a buffer pressure
// equal to every space's pressure leaves no force on any piston.
TEST(MachineKinds, PistonForcesCarryTheWorkingSpacesWork) {
  for (const char* type : {"alpha", "beta", "gamma", "vm"}) {
    const quirvale::Run run = preparedRun(makeMachine(type, 360));
    const MachineKind& kind = *run.md.kind();
    const PistonRatios ratios = pistonRatiosOf(run.geo);
    for (int j = 0; j < 2 * 360; j += 37) {
      std::array<double, 6> P{}, dV{}, same{};
      double spaces = 0;
      for (int i = 1; i <= run.md.nws(); ++i) {
        P[i] = 1 + 0.1 * i + 0.01 * j;  // a different pressure in every space
        dV[i] = run.geo.dV(i, j);
        same[i] = 2.5;
        spaces += P[i] * dV[i];
      }
      PistonArray power{};
      kind.pistonPowers(P, dV, 0, ratios, power);
      EXPECT_NEAR(power[1] + power[2], spaces, 1e-12) << type << " half step " << j;
      kind.pistonPowers(same, dV, 2.5, ratios, power);
      EXPECT_EQ(power[1], 0) << type;
      EXPECT_EQ(power[2], 0) << type;
    }
  }
}

// Beta: the compression space reaches its refined minimum wsVcl(2), which
// holds the gap gapMin over the annulus, and the swept volume is max - min.
TEST(Geometry, BetaCompressionSpacePlacedByMinimumGap) {
  MachineDescription md = makeMachine("beta");
  md.pisD[2] = 6;  // areaR = 1: no gap test
  const quirvale::Run run = preparedRun(md);
  const Geometry& g = run.geo;
  const double Ap2 = md.pisD[2] * PI * md.pisD[2] / 4;
  const double vcl2 = md.wsCL[2] * Ap2 / g.Vswept1;
  // The refinement is affine in the samples, so the refined minimum of the
  // placed volume is exactly the gap over the annulus plus the clearance.
  EXPECT_NEAR(g.wsVcl[2], md.gapMin / md.pisStr[1] * g.annR21 + vcl2, 1e-12);
  double vmin = 1e9, vmax = -1e9;
  for (int k = 0; k <= 360; ++k) {
    vmin = std::min(vmin, g.V(2, 2 * k));
    vmax = std::max(vmax, g.V(2, 2 * k));
  }
  EXPECT_LE(g.wsVcl[2], vmin);
  EXPECT_NEAR(g.wsVcl[2], vmin, 1e-5);
  EXPECT_NEAR(g.wsVsw[2] + g.wsVcl[2], vmax, 1e-5);
  EXPECT_EQ(g.V(2, 2 * g.betaKVcMin), vmin);
  EXPECT_EQ(g.V(2, 2 * g.betaKVcMax), vmax);
  EXPECT_NEAR(g.betaVcMinDeg, g.betaKVcMin, 1.0);
}

// A power piston wider than the displacer must not enter the displacer
// bore: a bottom gap too small for the stroke stops the run with the message.
TEST(Geometry, BetaGapTooSmallStopsWithMessage) {
  MachineDescription md = makeMachine("beta");
  md.pisD[2] = 7;
  md.gapMin = 0.1;
  md.dispBottomGap = 1;
  try {
    preparedRun(md);
    FAIL() << "no stop";
  } catch (const Error& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("too small Gap.min    Correct Gap.min= 0.100  DCG= 1.000: ", 0), 0u)
        << text;
    // The least gap and bottom gap named fit (rounded to 0.001 cm), less does not.
    double gap = 0, bottom = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("min_gap at least"),
                          "min_gap at least %lf cm, or displacer_bottom_gap at least %lf", &gap,
                          &bottom),
              2)
        << text;
    MachineDescription fits = md;
    fits.gapMin = gap + 0.001;
    EXPECT_NO_THROW(preparedRun(fits));
    fits.gapMin = gap - 0.002;
    EXPECT_THROW(preparedRun(fits), Error);
    fits = md;
    fits.dispBottomGap = bottom + 0.001;
    EXPECT_NO_THROW(preparedRun(fits));
  }
  md.dispBottomGap = 4.5;  // the displacer leaves the bore completely: no collision
  EXPECT_NO_THROW(preparedRun(md));
}

// The parabola through three samples gives back an exact parabola's vertex,
// also across the wrap at crank step 0 (left point from step Ismp - 1, X = -1).
TEST(RefineExtremum, RecoversVertexOfSampledParabola) {
  struct Case {
    const char* what;
    double a, x0, c;
    int kc;
  };
  const int ismp = 20;
  const Case cases[] = {{"maximum between steps", -2.0, 7.3, 5.0, 7},
                        {"minimum between steps", 1.5, 11.6, -1.0, 12},
                        {"extreme on a step", -1.0, 4.0, 2.0, 4},
                        {"minimum left of step 0", 0.5, -0.2, 3.0, 0},
                        {"maximum right of step 0", -0.5, 0.4, 1.0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Samples at steps 0..Ismp; a vertex near 0 is sampled on the unwrapped
    // axis (step Ismp - 1 stands for -1).
    std::vector<double> y(ismp + 1);
    for (int k = 0; k <= ismp; ++k) {
      double x = k;
      if (c.kc == 0 && k > ismp / 2) x = k - ismp;
      y[k] = c.a * (x - c.x0) * (x - c.x0) + c.c;
    }
    const Vertex v = refineExtremum(y.data(), ismp, c.kc);
    EXPECT_NEAR(v.vertexPos, c.x0, 1e-12);
    EXPECT_NEAR(v.vertexVal, c.c, 1e-12);
  }
}

// Samples taken with a stride (the even half steps of V) and the right
// neighbour of kc = Ismp taken from step 1.
TEST(RefineExtremum, StrideAndWrapAtLastStep) {
  const int ismp = 10;
  std::vector<double> halfSteps(2 * ismp + 3, 0.0);
  for (int k = 0; k <= ismp; ++k) {
    const double x = k <= 2 ? k + ismp : k;  // steps 0..2 continue after step Ismp
    halfSteps[2 * k] = -(x - 10.25) * (x - 10.25);
    halfSteps[2 * k + 1] = 99;  // odd half steps must not be read
  }
  const Vertex v = refineExtremum(halfSteps.data(), ismp, ismp, 2);
  EXPECT_NEAR(v.vertexPos, 10.25, 1e-12);
  EXPECT_NEAR(v.vertexVal, 0, 1e-12);
}

// Three collinear samples have no vertex: the discrete extreme is returned.
TEST(RefineExtremum, CollinearSamplesGiveDiscreteExtreme) {
  const double flat[] = {2, 2, 2, 2, 2, 2};
  Vertex v = refineExtremum(flat, 5, 3);
  EXPECT_EQ(v.vertexPos, 3);
  EXPECT_EQ(v.vertexVal, 2);
  const double ramp[] = {0, 1, 2, 3, 4, 5};
  v = refineExtremum(ramp, 5, 2);
  EXPECT_EQ(v.vertexPos, 2);
  EXPECT_EQ(v.vertexVal, 2);
  EXPECT_TRUE(std::isfinite(v.vertexPos));
}

// Inputs that would take a root of a negative number or divide by zero stop
// the run with a message naming the field, before any array is created.
TEST(Geometry, UnusableInputsStopBeforeAnythingIsComputed) {
  struct Case {
    const char* what;
    void (*change)(MachineDescription&);
    const char* message;
  };
  const Case cases[] = {
      {"r/L of 1", [](MachineDescription& m) { m.pisRL[2] = 1; }, "r/L of piston 2 = 1"},
      {"r/L above 1", [](MachineDescription& m) { m.pisRL[1] = 1.5; }, "r/L of piston 1 = 1.5"},
      {"negative r/L", [](MachineDescription& m) { m.pisRL[1] = -0.1; }, "r/L of piston 1 =-"},
      {"zero bore", [](MachineDescription& m) { m.pisD[1] = 0; }, "D(cm) of piston 1 = 0"},
      {"zero stroke", [](MachineDescription& m) { m.pisStr[2] = 0; }, "Str(cm) of piston 2 = 0"},
      {"negative clearance", [](MachineDescription& m) { m.wsCL[2] = -1; }, "CL(cm) of"},
      {"no cells", [](MachineDescription& m) { m.hxNdiv[3] = 0; }, "Ndiv of component ar"},
      {"too few steps", [](MachineDescription& m) { m.Ismp = 2; }, "Ismp = 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quirvale::Run run;
    run.md = makeMachine("alpha");
    c.change(run.md);
    try {
      allocateArrays(run);
      FAIL() << "no stop";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message));
    }
    EXPECT_TRUE(run.cs.P.empty());
  }
}

}  // namespace
}  // namespace quirvale
