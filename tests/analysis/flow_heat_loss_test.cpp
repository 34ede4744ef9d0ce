// Flow distribution and heat loss.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/analysis.h"
#include "analysis_fixture.h"

namespace quirvale {
namespace {

using test::isothermalState;
using test::makeRun;

// With the pressure momentarily constant every volume of side a carries the
// flow leaving aE, and every volume of side b the flow entering bE.
TEST(FlowDistribution, ConstantPressureCarriesTheEndFlowsThrough) {
  quirvale::Run run = makeRun("vm");
  const int k = 5;
  run.cs.dP[k] = 0;
  FlowDistribution fd;
  flowDistribution(run, k, fd);
  const double a = -run.cs.w(1, k);
  const double b = run.cs.w(5, k);
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(fd.byFlow[j], a) << "passage " << j;
  for (int j = 7; j <= 10; ++j) EXPECT_EQ(fd.byFlow[j], b) << "passage " << j;
  for (int c : {2, 3, 4}) {
    for (int n = 1; n <= 4 - (c != 3); ++n) EXPECT_EQ(fd.cellFlow(c, n), a) << c << "," << n;
  }
  for (int c : {8, 9, 10}) {
    for (int n = 1; n <= 4 - (c != 9); ++n) EXPECT_EQ(fd.cellFlow(c, n), b) << c << "," << n;
  }
}

// The chain closes the mass balance: what reaches bC through passage 6 of a
// "gamma" machine is the flow into bC, at every step.
TEST(FlowDistribution, GammaChainDeliversTheFlowIntoBC) {
  quirvale::Run run = makeRun("gamma");
  FlowDistribution fd;
  for (int k = 1; k <= 24; ++k) {
    flowDistribution(run, k, fd);
    EXPECT_NEAR(fd.byFlow[6], run.cs.w(4, k), 1e-12) << "step " << k;
  }
  // Passages 7..10 and the cells of side b are never written.
  for (int j = 7; j <= 10; ++j) EXPECT_EQ(fd.byFlow[j], 0);
}

TEST(HeatLoss, OneCellRegeneratorHasTheCellEffectiveness) {
  quirvale::Run run = makeRun("alpha");
  run.md.hxNdiv[3] = 1;
  isothermalState(run);
  heatLoss(run);
  const HeatLoss& hl = run.heatLoss;
  // For one cell the equivalent NTU is the cell's own NTU from the screen
  // correlation: Nu = 0.33 Re^0.67, NTU = Nu * 4 L / dh / Pr / Re.
  const MachineDescription& md = run.md;
  const double dh = 0.7 * 40e-6 / 0.3;
  const double A = PI * 0.05 * 0.05 / 4;
  const double flowScale =
      8 * PI * md.rps * run.geo.Vswept1m3 * md.Pmean / run.cs.Pm[1] / (run.gas.Rgas * run.der.Tah);
  const GasState g = evaluateGas(run.gas, run.der.Tah * run.cs.TcellAr[1]);
  const double Re = hl.cellWpos(3, 1) / 24 * dh * flowScale / (4 * A) / g.muGas;
  const double ntu = 0.33 * std::pow(Re, 0.67) * (4 * 0.04 / dh) / g.PrGas / Re;
  EXPECT_NEAR(hl.NTUhx[3], ntu, 1e-9 * ntu);
  EXPECT_NEAR(hl.regEff[3], 1 - 1.18 / (2 + ntu), 1e-14);
  EXPECT_GT(hl.Qr[3], 0);
}

// Cells in series: a stack of equal cells is more effective than one cell.
TEST(HeatLoss, MoreCellsRaiseTheEffectiveness) {
  quirvale::Run one = makeRun("alpha");
  one.md.hxNdiv[3] = 1;
  isothermalState(one);
  heatLoss(one);
  quirvale::Run four = makeRun("alpha");
  heatLoss(four);
  EXPECT_GT(four.heatLoss.regEff[3], one.heatLoss.regEff[3]);
  EXPECT_LT(four.heatLoss.regEff[3], 1);
}

// With equal flows through the first and last cells (constant pressure)
// Qr = (Th - Tc) * S1 * (1 - regEff) * g/(g-1) / Pm(1).
TEST(HeatLoss, EqualEndFlowsGiveTheTemperatureDifferenceLoss) {
  quirvale::Run run = makeRun("alpha");
  for (int k = 0; k <= 25; ++k) run.cs.dP[k] = 0;
  heatLoss(run);
  const HeatLoss& hl = run.heatLoss;
  EXPECT_EQ(hl.cellWpos(3, 1), hl.cellWpos(3, 4));
  const double S1 = run.der.dth * hl.cellWpos(3, 1);
  const double expect = (run.der.regTend[2] - run.der.regTend[3]) * S1 * (1 - hl.regEff[3]) *
                        run.md.gOverGm1 / run.cs.Pm[1];
  EXPECT_NEAR(hl.Qr[3], expect, 1e-14);
}

// A regenerator that never carries positive flow: every cell is taken as
// fully effective, the loss is 0 and the NTU is held at its cap.
TEST(HeatLoss, NoPositiveFlowGivesFullEffectivenessAndCappedNtu) {
  quirvale::Run run = makeRun("alpha");
  for (int k = 0; k <= 25; ++k) {
    run.cs.dP[k] = 0;
    run.cs.w(1, k) = 0.01;  // always into aE: the regenerator flow is negative
  }
  heatLoss(run);
  EXPECT_EQ(run.heatLoss.regEff[3], 1);
  EXPECT_EQ(run.heatLoss.Qr[3], 0);
  EXPECT_EQ(run.heatLoss.NTUhx[3], kNtuCap);
}

TEST(HeatLoss, SidesAndSlotsByMachineType) {
  struct Case {
    const char* type;
    bool sideB;
  };
  for (const Case& c :
       {Case{"alpha", false}, Case{"beta", false}, Case{"gamma", false}, Case{"vm", true}}) {
    quirvale::Run run = makeRun(c.type);
    heatLoss(run);
    const HeatLoss& hl = run.heatLoss;
    for (double v : {hl.Qr[3], hl.NTUhx[3], hl.Qshuttle[3], hl.Qpump[3], hl.Qcond[3]}) {
      EXPECT_TRUE(std::isfinite(v)) << c.type;
      EXPECT_GT(v, 0) << c.type;
    }
    for (double v : {hl.Qr[9], hl.NTUhx[9], hl.Qshuttle[9], hl.Qpump[9], hl.Qcond[9]}) {
      EXPECT_TRUE(std::isfinite(v)) << c.type;
      EXPECT_EQ(v > 0, c.sideB) << c.type;
    }
  }
}

// A space without swept volume has no pumping loss; the conduction loss
// follows the wall conductivity.
TEST(HeatLoss, PumpingNeedsSweptVolumeConductionFollowsConductivity) {
  quirvale::Run run = makeRun("alpha");
  heatLoss(run);
  const double cond = run.heatLoss.Qcond[3];
  run.geo.wsVsw[1] = 0;
  run.md.thermCond0 *= 2;
  run.md.thermCondT *= 2;
  heatLoss(run);
  EXPECT_EQ(run.heatLoss.Qpump[3], 0);
  EXPECT_NEAR(run.heatLoss.Qcond[3], 2 * cond, 1e-15);
}

}  // namespace
}  // namespace quirvale
