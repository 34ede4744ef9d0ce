// Mechanical loss, work and heat, heat transfer, efficiency.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/analysis.h"
#include "analysis_fixture.h"

namespace quirvale {
namespace {

using test::makeRun;

// Heats as a cycle with regenerator loss would leave them: heaters take
// heat in, coolers reject it.
void setHeats(Run& run) {
  run.cs.hxQ[2] = 0.4;
  run.cs.hxQ[4] = -0.3;
  run.cs.hxQ[8] = -0.2;
  run.cs.hxQ[10] = 0.1;
  run.heatLoss.Qr[3] = 0.05;
  run.heatLoss.Qr[9] = 0.02;
}

TEST(WorkAndHeat, WithoutFrictionWorkAndHeatsAreUncorrected) {
  for (const char* type : {"alpha", "beta", "gamma", "vm"}) {
    quirvale::Run run = makeRun(type);
    setHeats(run);
    run.friction.Wf = {0, 9, 9, 9, 9, 9};  // ignored without "fric"
    workAndHeat(run);
    const WorkHeat& wh = run.workHeat;
    for (int i = 1; i <= run.md.nws(); ++i) {
      EXPECT_EQ(wh.Wf[i], run.cs.wsW[i]) << type;
      EXPECT_EQ(wh.Pmax[i], wh.Pmax[1]) << type;
      EXPECT_EQ(wh.Pmin[i], wh.Pmin[1]) << type;
    }
    EXPECT_EQ(wh.WtF, wh.WtNl) << type;
    // Equal up to the rounding of QhxR + Wf - wsW, evaluated in that order.
    for (int c : {2, 4, 8, 10}) EXPECT_NEAR(wh.QhxRF[c], wh.QhxR[c], 1e-15) << type << " " << c;
    EXPECT_EQ(wh.QhxR[2], 0.45) << type;
    EXPECT_EQ(wh.PdropMax, 0) << type;
    EXPECT_EQ(wh.PdropMin, 0) << type;
    EXPECT_EQ(wh.PdropMaxDeg, 0) << type;
    EXPECT_EQ(wh.PdropMinDeg, 0) << type;
    // The refined maximum is at least the largest sample.
    double largest = 0;
    for (int k = 0; k <= 24; ++k) largest = std::max(largest, run.cs.Pws(1, k));
    EXPECT_GE(wh.Pmax[1], largest);
  }
}

// The friction work of each space is charged to the exchanger beside it;
// space p of "vm" splits its share between components 4 and 8.
TEST(WorkAndHeat, FrictionWorkGoesToTheNeighbouringExchanger) {
  struct Case {
    const char* type;
    double Q4, Q8, Q10, WfComp;
  };
  // wsW is replaced by 0 and Wf by the space number, so dW(i) = i.
  const Case cases[] = {
      {"alpha", -0.3 - 0.05 + 2, 0, 0, 2},
      {"gamma", -0.3 - 0.05 + 2 + 3 + 4, 0, 0, 9},
      {"vm", -0.3 - 0.05 + 2 + 1.5, -0.2 + 0.02 + 1.5 + 4, 0.1 - 0.02 + 5, 9},
  };
  for (const Case& c : cases) {
    quirvale::Run run = makeRun(c.type);
    setHeats(run);
    run.cs.wsW = {};
    run.friction.Wf = {0, 1, 2, 3, 4, 5};
    run.fricMode = "fric";
    workAndHeat(run);
    const WorkHeat& wh = run.workHeat;
    EXPECT_DOUBLE_EQ(wh.QhxRF[2], 0.4 + 0.05 + 1) << c.type;
    EXPECT_DOUBLE_EQ(wh.QhxRF[4], c.Q4) << c.type;
    EXPECT_DOUBLE_EQ(wh.QhxRF[8], c.Q8) << c.type;
    EXPECT_DOUBLE_EQ(wh.QhxRF[10], c.Q10) << c.type;
    EXPECT_EQ(wh.WfComp, c.WfComp) << c.type;
  }
}

// A constant pressure has no vertex: the discrete extreme at step 0 is kept.
TEST(WorkAndHeat, FlatPressureKeepsTheDiscreteExtreme) {
  quirvale::Run run = makeRun("alpha");
  for (int i = 1; i <= 2; ++i) {
    for (int k = 0; k <= 25; ++k) run.cs.Pws(i, k) = 2.5;
  }
  workAndHeat(run);
  EXPECT_EQ(run.workHeat.Pmax[1], 2.5);
  EXPECT_EQ(run.workHeat.PmaxDeg[1], 0);
  EXPECT_EQ(run.workHeat.Pmin[2], 2.5);
  EXPECT_EQ(run.workHeat.PminDeg[2], 0);
}

// With ideal mechanics, no fixed loss and no buffer pressure the shaft work
// of an "alpha" machine is its indicated work.
TEST(MechanicalLoss, IdealAlphaGivesTheIndicatedWork) {
  quirvale::Run run = makeRun("alpha");
  run.md.mechEffDown = run.md.mechEffUp = 1;
  run.md.Wloss0 = 0;
  run.md.Pbuff_MPa = 0;
  flowFriction(run);
  run.fricMode = "fric";
  mechanicalLoss(run);
  workAndHeat(run);
  EXPECT_NEAR(run.mech.WtM, run.workHeat.WtF, 1e-13);
  // Real mechanics cost work.
  run.md.mechEffDown = run.md.mechEffUp = 0.9;
  run.md.Wloss0 = 0.5;
  mechanicalLoss(run);
  EXPECT_LT(run.mech.WtM, run.workHeat.WtF);
}

TEST(HeatTransfer, HeaterWallAboveGasCoolerBelow) {
  for (const char* type : {"alpha", "vm"}) {
    quirvale::Run run = makeRun(type);
    run.workHeat.QhxRF = {0, 0, 0.4, 0, -0.5, 0, 0, 0, -0.2, 0, 0.1};
    heatTransfer(run);
    const HeatTransfer& ht = run.heatTransfer;
    EXPECT_FALSE(ht.wallIterationCapped);
    EXPECT_GT(ht.hxTwn[2], run.der.hxTn[2]) << type;
    EXPECT_LT(ht.hxTwn[4], run.der.hxTn[4]) << type;
    if (run.md.nhx() == 8) {
      EXPECT_LT(ht.hxTwn[8], run.der.hxTn[8]);
      EXPECT_GT(ht.hxTwn[10], run.der.hxTn[10]);
    }
    for (int c : {2, 4}) EXPECT_GT(ht.NTUhx[c], 0);
    EXPECT_EQ(wallIterationWarning(run), "");
  }
}

// No heat: wall at the gas temperature. No wetted area (hxL = 0): the wall
// is at the gas temperature and the NTU is 0.
TEST(HeatTransfer, NoHeatOrNoAreaLeavesTheWallAtTheGasTemperature) {
  quirvale::Run run = makeRun("alpha");
  run.workHeat.QhxRF = {0, 0, 0, 0, -0.5};
  run.md.hxL[4] = 0;
  heatTransfer(run);
  EXPECT_EQ(run.heatTransfer.hxTwn[2], run.der.hxTn[2]);
  EXPECT_EQ(run.heatTransfer.hxTwn[4], run.der.hxTn[4]);
  EXPECT_EQ(run.heatTransfer.NTUhx[4], 0);
}

TEST(HeatTransfer, DoublingTheHeatFactorDoublesKNu) {
  quirvale::Run run = makeRun("alpha");
  run.workHeat.QhxRF = {0, 0, 0.4, 0, -0.5};
  heatTransfer(run);
  const HeatTransfer once = run.heatTransfer;
  run.md.hxFheat[2] = 2;
  heatTransfer(run);
  EXPECT_NEAR(run.heatTransfer.hxKNu[2], 2 * once.hxKNu[2], 1e-12 * once.hxKNu[2]);
  EXPECT_LT(run.heatTransfer.hxTwn[2], once.hxTwn[2]);
}

// A cooler asked to reject far more heat than its first wall estimate
// allows (the estimate falls below 0 K, and the plain iteration oscillates)
// still ends with the wall temperature that passes the heat, between 0 and
// the gas temperature; the stop at the pass limit is flagged.
TEST(HeatTransfer, ExtremeCoolerIsSolvedAndFlagged) {
  struct Case {
    double Q, Fheat;
    bool capped;
  };
  for (const Case& c :
       {Case{-0.5, 1, false}, Case{-5, 1, false}, Case{-2, 0.01, true}, Case{-50, 1, true}}) {
    quirvale::Run run = makeRun("alpha");
    run.md.hxFheat[4] = c.Fheat;
    run.workHeat.QhxRF = {0, 0, 0.4, 0, c.Q};
    heatTransfer(run);
    const HeatTransfer& ht = run.heatTransfer;
    const double Tn = run.der.hxTn[4], Tw = ht.hxTwn[4];
    EXPECT_GT(Tw, 0) << c.Q;
    EXPECT_LT(Tw, Tn) << c.Q;
    EXPECT_TRUE(std::isfinite(ht.NTUhx[4])) << c.Q;
    // The heat passed at the wall temperature found is the heat asked for.
    const double Tah = run.der.Tah;
    const double phi = (0.923 + 0.00075 * Tah * Tw) * std::sqrt(Tn / Tw);
    const double d = run.md.hxD[4] / 100;
    const double Aht = PI * run.md.hxD[4] * run.md.hxL[4] * run.md.hxNum[4] / 1e4;
    const double Qscale = d / 4 * run.geo.nPVswept * 4 / Aht / Tah;
    EXPECT_NEAR((Tw - Tn) * ht.hxKNu[4] * phi / Qscale / c.Q, 1, 2e-4) << c.Q;
    EXPECT_EQ(ht.wallIterationCapped, c.capped) << c.Q;
    EXPECT_EQ(ht.hxWallCapped[4], c.capped) << c.Q;
    EXPECT_EQ(wallIterationWarning(run),
              c.capped ? " WARNING: ThxW of ac: wall-temperature iteration not converged in "
                         "1000 passes; value found by bisection"
                       : "");
  }
}

// Zero flow in every cell: no Stanton term, no k*Nu, wall at gas temperature.
TEST(HeatTransfer, NoFlowGivesNoTransferButFiniteResults) {
  quirvale::Run run = makeRun("alpha");
  for (int k = 0; k <= 25; ++k) {
    run.cs.dP[k] = 0;
    for (int i = 1; i <= 2; ++i) run.cs.w(i, k) = 0;
  }
  run.workHeat.QhxRF = {0, 0, 0.4, 0, -0.5};
  heatTransfer(run);
  EXPECT_EQ(run.heatTransfer.hxKNu[2], 0);
  EXPECT_EQ(run.heatTransfer.NTUhx[2], 0);
  EXPECT_EQ(run.heatTransfer.hxTwn[2], run.der.hxTn[2]);
}

void runAnalysis(Run& run) {
  heatLoss(run);
  mechanicalLoss(run);
  workAndHeat(run);
  heatTransfer(run);
  efficiency(run);
}

TEST(Efficiency, AlphaEfficiencyTimesCoolingCopIsMinusOne) {
  quirvale::Run run = makeRun("alpha");
  setHeats(run);
  runAnalysis(run);
  const Efficiency& ef = run.eff;
  EXPECT_NEAR(ef.EFF[kNl] * ef.COPc[kNl], -1, 1e-15);
  EXPECT_EQ(ef.Rfri, 0);  // no friction
  EXPECT_NE(ef.Rmec, 0);
  EXPECT_EQ(ef.QgNl[6], ef.Qnl[4]);
}

TEST(Efficiency, VmNetZeroAndTwoRepeatIndicatedAndNetOne) {
  quirvale::Run run = makeRun("vm");
  setHeats(run);
  runAnalysis(run);
  const Efficiency& ef = run.eff;
  EXPECT_EQ(ef.COPc[kNet0], ef.COPc[kInd]);
  EXPECT_EQ(ef.COPh[kNet0], ef.COPh[kInd]);
  EXPECT_EQ(ef.COPc[kNet2], ef.COPc[kNet1]);
  EXPECT_EQ(ef.COPh[kNet2], ef.COPh[kNet1]);
  EXPECT_EQ(ef.QgNl[6], ef.Qnl[8] + ef.Qnl[4]);
  for (int v = 0; v < kLevels; ++v) EXPECT_TRUE(std::isfinite(ef.EFF[v])) << v;
}

// Both loss ratios stay 0 unless both work totals reach 0.001.
TEST(Efficiency, LossRatiosNeedBothTotalsAboveTheThreshold) {
  struct Case {
    double WtNl, WtF;
    bool ratios;
  };
  for (const Case& c : {Case{0.0005, 0.3, false}, Case{0.3, 0.0005, false}, Case{-0.3, -0.2, true},
                        Case{0.3, 0.2, true}}) {
    quirvale::Run run = makeRun("alpha");
    run.workHeat.WtNl = c.WtNl;
    run.workHeat.WtF = c.WtF;
    run.workHeat.Wf = {0, 1, 1};
    run.mech.WtM = 0.1;
    efficiency(run);
    if (c.ratios) {
      EXPECT_DOUBLE_EQ(run.eff.Rfri, (c.WtNl - c.WtF) / std::abs(c.WtNl));
      EXPECT_DOUBLE_EQ(run.eff.Rmec, (c.WtF - 0.1) / std::abs(c.WtF));
    } else {
      EXPECT_EQ(run.eff.Rfri, 0);
      EXPECT_EQ(run.eff.Rmec, 0);
    }
  }
}

// A zero shaft work leaves the net ratios non-finite (the report prints an
// overflow mark); the other levels are unaffected.
TEST(Efficiency, ZeroShaftWorkLeavesNetRatiosNonFinite) {
  quirvale::Run run = makeRun("alpha");
  setHeats(run);
  runAnalysis(run);
  run.mech.WtM = 0;
  efficiency(run);
  EXPECT_FALSE(std::isfinite(run.eff.COPc[kNet0]));
  EXPECT_EQ(run.eff.EFF[kNet0], 0);  // 0 / Q1(2)
  EXPECT_TRUE(std::isfinite(run.eff.COPc[kInd]));
}

}  // namespace
}  // namespace quirvale
