// Array bounds, temperatures with the regenerator check, dead volumes and the
// volume ratio.
#include "geometry/preparation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/machine_fixture.h"
#include "quirvale/error.h"

namespace quirvale {
namespace {

using test::makeMachine;
using test::preparedRun;

TEST(AllocateArrays, BoundsFromCrankStepsAndCellCounts) {
  struct Case {
    float Ismp;
    int Nsub;
  };
  // Nsub = Ismp / 15 + 1 rounded half to even.
  const Case cases[] = {{100, 8}, {360, 25}, {15, 2}, {3, 1}, {22, 2}};
  for (const Case& c : cases) {
    quirvale::Run run;
    run.md = makeMachine("vm", c.Ismp);
    allocateArrays(run);
    const int ismp = static_cast<int>(c.Ismp);
    EXPECT_EQ(run.bounds.Nsub, c.Nsub) << c.Ismp;
    EXPECT_EQ(run.bounds.NdivMax, 8);  // ar has the most cells
    EXPECT_EQ(run.cs.P.size(), static_cast<std::size_t>(ismp + 2));
    EXPECT_EQ(run.cs.T.rows(), 6u);
    EXPECT_EQ(run.cs.Pws.cols(), static_cast<std::size_t>(ismp + 2));
    EXPECT_EQ(run.geo.dV.cols(), static_cast<std::size_t>(2 * ismp + 3));
    EXPECT_EQ(run.cs.TcellBr.size(), 9u);
    EXPECT_EQ(run.heatLoss.cellWpos.rows(), 11u);
  }
}

// Small crank-step counts (Nsub below 3) still prepare, integrate and refine
// extremes: the refinement keeps its three points itself.
TEST(AllocateArrays, SmallCrankStepCountsWork) {
  for (float ismp : {3.0f, 8.0f, 22.0f}) {
    EXPECT_NO_THROW(preparedRun(makeMachine("beta", ismp))) << ismp;
  }
}

// Heater 600 C and cooler 30 C: the regenerator's log-mean temperature
// (1 - 303.15/873.15) / ln(873.15/303.15) = 0.6171, i.e. 265.7 C, replaces
// its input temperature.
TEST(Temperatures, RegeneratorLogMeanTemperature) {
  MachineDescription md = makeMachine("alpha");
  md.hxT[2] = 600;
  md.hxT[4] = 30;
  md.hxT[3] = 123;
  Derived der;
  setTemperatures(md, der);
  EXPECT_DOUBLE_EQ(der.Tah, 873.15);
  EXPECT_DOUBLE_EQ(der.regTend[2], 1);
  EXPECT_DOUBLE_EQ(der.regTend[3], 303.15 / 873.15);
  EXPECT_NEAR(der.hxTn[3], 0.6171, 5e-5);
  EXPECT_NEAR(der.hxTn[3], (1 - 303.15 / 873.15) / std::log(873.15 / 303.15), 1e-15);
  EXPECT_NEAR(der.hxT[3], 265.7, 0.05);  // the log-mean, in degC
  EXPECT_EQ(md.hxT[3], 123);             // the machine as read is left alone
  EXPECT_DOUBLE_EQ(der.Twall[1], (273.15 + 620) / 873.15);
}

// End temperatures less than 1 % apart (in kelvin, relative to the second
// end) stop the run; 1 % or more passes. Either regenerator of a vm can stop it.
TEST(Temperatures, RegeneratorCheckAtOnePercent) {
  struct Case {
    const char* what;
    double hxT2, hxT4, hxT8, hxT10;
    bool stops;
  };
  const double c300 = 300 - 273.15;  // 300 K in degrees C
  const Case cases[] = {
      {"0.99 % warmer", 300 * 1.0099 - 273.15, c300, 30, -50, true},
      {"1.01 % warmer", 300 * 1.0101 - 273.15, c300, 30, -50, false},
      {"0.99 % colder", 300 * 0.9901 - 273.15, c300, 30, -50, true},
      {"equal", 30, 30, 30, -50, true},
      {"second regenerator 1 K apart", 650, 30, 30, 29, true},
      {"second regenerator warmer end at bh", 650, 30, 30, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineDescription md = makeMachine("vm");
    md.hxT[2] = c.hxT2;
    md.hxT[4] = c.hxT4;
    md.hxT[8] = c.hxT8;
    md.hxT[10] = c.hxT10;
    Derived der;
    if (!c.stops) {
      EXPECT_NO_THROW(setTemperatures(md, der));
      continue;
    }
    try {
      setTemperatures(md, der);
      FAIL() << "no stop";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "ERROR: Too small Regenerator's Temp Difference  !!");
    }
  }
}

TEST(Temperatures, BelowAbsoluteZeroStops) {
  MachineDescription md = makeMachine("alpha");
  md.wsT[2] = -300;
  Derived der;
  EXPECT_THAT(
      [&] { setTemperatures(md, der); },
      ::testing::ThrowsMessage<Error>(::testing::HasSubstr("T(C) of working space aC =-300")));
}

// The exchangers carry their two adjacent passages; passages 5 and 6 (the
// connecting space's) are not dead volume.
TEST(DeadVolume, ExchangersCarryTheirPassages) {
  MachineDescription md = makeMachine("vm");
  md.byV = {0, 1, 2, 3, 4, 50, 60, 7, 8, 9, 10};
  const quirvale::Run run = preparedRun(md);
  const Derived& d = run.der;
  const double V1 = run.geo.Vswept1;
  EXPECT_DOUBLE_EQ(d.hxVdn[2], ((md.hxVol[2] + 1) + 2) / V1);
  EXPECT_DOUBLE_EQ(d.hxVdn[3], md.hxVol[3] / V1);
  EXPECT_DOUBLE_EQ(d.hxVdn[4], ((md.hxVol[4] + 3) + 4) / V1);
  EXPECT_DOUBLE_EQ(d.hxVdn[8], ((md.hxVol[8] + 7) + 8) / V1);
  EXPECT_DOUBLE_EQ(d.hxVdn[10], ((md.hxVol[10] + 9) + 10) / V1);
  EXPECT_DOUBLE_EQ(d.byVr[2], (2 / V1) / d.hxTn[2]);
  EXPECT_DOUBLE_EQ(d.byVr[3], (3 / V1) / d.hxTn[4]);
  EXPECT_DOUBLE_EQ(d.byVr[8], (8 / V1) / d.hxTn[8]);
  EXPECT_DOUBLE_EQ(d.byVr[9], (9 / V1) / d.hxTn[10]);
  EXPECT_EQ(d.byVn[5], 0);
  double vdrA = 0, vdrB = 0, vdn = 0;
  for (int c : {2, 3, 4}) vdrA += d.hxVdn[c] / d.hxTn[c];
  for (int c : {8, 9, 10}) vdrB += d.hxVdn[c] / d.hxTn[c];
  for (int c : {2, 3, 4, 8, 9, 10}) vdn += d.hxVdn[c];
  EXPECT_NEAR(d.VdrA, vdrA, 1e-15);
  EXPECT_NEAR(d.VdrB, vdrB, 1e-15);
  EXPECT_NEAR(d.VdnSum, vdn, 1e-15);
  EXPECT_NEAR(d.fracA, vdrA / (vdrA + vdrB), 1e-15);
  EXPECT_NEAR(d.gVdr, md.Rsh * (vdrA + vdrB), 1e-15);
}

// Equal harmonic pistons 90 degrees apart: the total volume is
// Vd + 2 Vcl + 1 - cos(t - 45 deg) / sqrt(2), sampled exactly at 45 and 225 degrees.
TEST(DeadVolume, VolumeRatioOfHarmonicAlpha) {
  MachineDescription md = makeMachine("alpha");
  md.pisRL = {0, 0, 0};
  const quirvale::Run run = preparedRun(md);
  const double base = run.der.VdnSum + run.geo.wsVcl[1] + run.geo.wsVcl[2] + 1;
  const double amp = std::sqrt(0.5);
  EXPECT_NEAR(run.der.VmaxVmin, (base + amp) / (base - amp), 1e-9);
}

TEST(DeadVolume, MachineWithoutDeadVolumeStops) {
  MachineDescription md = makeMachine("alpha");
  md.hxVol = {};
  md.byV = {};
  EXPECT_THAT([&] { preparedRun(md); },
              ::testing::ThrowsMessage<Error>(::testing::HasSubstr("Vdr = 0")));
}

}  // namespace
}  // namespace quirvale
