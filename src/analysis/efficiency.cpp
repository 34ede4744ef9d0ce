// Efficiency and coefficients of performance at six levels of loss
// accounting: nl (no loss), int (friction work), ind (regenerator and
// friction corrected heats), net0 (and shaft work), net1 / net2 (and the
// shuttle, pumping and conduction losses, with indicated / shaft work).
#include <cmath>

#include "analysis/analysis.h"
#include "analysis/analysis_common.h"

namespace quirvale {

using namespace analysis_detail;

Efficiency efficiency(const AnalysisInput& run, const HeatLoss& heatLoss,
                      const MechanicalLoss& mech, const WorkHeat& workHeat) {
  const CycleState& cs = run.cs;
  const HeatLoss& hl = heatLoss;
  const WorkHeat& wh = workHeat;
  const double WtM = mech.WtM;
  Efficiency result;
  Efficiency& ef = result;
  const int Nws = nwsOf(run);
  const WsArray& wsQ = cs.wsQ;
  const SlotArray& hxQ = cs.hxQ;
  const SlotArray& QhxRF = wh.QhxRF;
  ef = Efficiency{};

  // 1. Side a: heater 2 with space aE, cooler 4 with aC (and p, bC).
  ef.Qloss[3] = hl.Qpump[3] + hl.Qshuttle[3] + hl.Qcond[3];
  ef.Qnl[2] = hxQ[2] + wsQ[1];
  ef.Q1[2] = QhxRF[2] + wsQ[1];
  ef.Q2[2] = ef.Q1[2] + ef.Qloss[3];
  ef.Qnl[4] = hxQ[4] + wsQ[2];
  ef.Q1[4] = QhxRF[4] + wsQ[2];
  ef.Q2[4] = ef.Q1[4] - ef.Qloss[3];
  if (Nws == 4) {
    const double q = wsQ[3] + wsQ[4];
    ef.Qnl[4] = ef.Qnl[4] + q;
    ef.Q1[4] = ef.Q1[4] + q;
    ef.Q2[4] = ef.Q2[4] + q;
  } else if (Nws == 5) {
    const double q = wsQ[3] / 2;
    ef.Qnl[4] = ef.Qnl[4] + q;
    ef.Q1[4] = ef.Q1[4] + q;
    ef.Q2[4] = ef.Q2[4] + q;
  }

  // 2. Side b of "vm": component 8 with half of p and bC, 10 with bE.
  if (Nws == 5) {
    ef.Qloss[9] = hl.Qpump[9] + hl.Qshuttle[9] + hl.Qcond[9];
    ef.Qnl[8] = wsQ[3] / 2 + wsQ[4] + hxQ[8];
    ef.Q1[8] = wsQ[3] / 2 + wsQ[4] + QhxRF[8];
    ef.Q2[8] = ef.Q1[8] + ef.Qloss[9];
    ef.Qnl[10] = hxQ[10] + wsQ[5];
    ef.Q1[10] = QhxRF[10] + wsQ[5];
    ef.Q2[10] = ef.Q1[10] - ef.Qloss[9];
  }

  // 3. By temperature level: 2 hot, 6 ambient (4 and 8), 10 cold.
  auto group = [](const SlotArray& q, SlotArray& g) {
    g[2] = q[2];
    g[6] = q[8] + q[4];
    g[10] = q[10];
  };
  group(ef.Qnl, ef.QgNl);
  group(ef.Q1, ef.Qg1);
  group(ef.Q2, ef.Qg2);

  // 4. Coefficients of performance. A zero denominator is left as a
  // non-finite ratio; the report prints it as an overflow mark.
  const double WtNl = wh.WtNl, WtF = wh.WtF;
  const WsArray& Wf = wh.Wf;
  if (Nws == 5) {
    ef.COPc[kNl] = ef.Qnl[10] / ef.Qnl[2];
    ef.COPh[kNl] = -ef.QgNl[6] / ef.Qnl[2];
    ef.COPc[kInt] = Wf[5] / Wf[1];
    ef.COPh[kInt] = -wh.WfComp / Wf[1];
    ef.COPc[kInd] = ef.Q1[10] / ef.Q1[2];
    ef.COPh[kInd] = -ef.Qg1[6] / ef.Q1[2];
    ef.COPc[kNet0] = ef.COPc[kInd];
    ef.COPh[kNet0] = ef.COPh[kInd];
    ef.COPc[kNet1] = ef.Q2[10] / ef.Q2[2];
    ef.COPh[kNet1] = -ef.Qg2[6] / ef.Q2[2];
    ef.COPc[kNet2] = ef.COPc[kNet1];
    ef.COPh[kNet2] = ef.COPh[kNet1];
  } else {
    ef.COPc[kNl] = -ef.Qnl[2] / WtNl;
    ef.COPh[kNl] = ef.Qnl[4] / WtNl;
    ef.COPc[kInt] = -Wf[1] / WtF;
    ef.COPh[kInt] = wh.WfComp / WtF;
    ef.COPc[kInd] = -ef.Q1[2] / WtF;
    ef.COPh[kInd] = ef.Q1[4] / WtF;
    ef.COPc[kNet0] = -ef.Q1[2] / WtM;
    ef.COPh[kNet0] = ef.Q1[4] / WtM;
    ef.COPc[kNet1] = -ef.Q2[2] / WtF;
    ef.COPh[kNet1] = ef.Q2[4] / WtF;
    ef.COPc[kNet2] = -ef.Q2[2] / WtM;
    ef.COPh[kNet2] = ef.Q2[4] / WtM;
  }

  // 5. Efficiency.
  ef.EFF[kNl] = WtNl / ef.Qnl[2];
  ef.EFF[kInt] = WtF / Wf[1];
  ef.EFF[kInd] = WtF / ef.Q1[2];
  ef.EFF[kNet0] = WtM / ef.Q1[2];
  ef.EFF[kNet1] = WtF / ef.Q2[2];
  ef.EFF[kNet2] = WtM / ef.Q2[2];

  // 6. Loss ratios, only when both totals reach the threshold (a
  // single-precision constant).
  const double threshold = static_cast<double>(0.001f);
  ef.Rfri = 0;
  ef.Rmec = 0;
  if (std::abs(WtNl) < threshold) return result;
  if (std::abs(WtF) < threshold) return result;
  ef.Rfri = (WtNl - WtF) / std::abs(WtNl);
  ef.Rmec = (WtF - WtM) / std::abs(WtF);
  return result;
}

}  // namespace quirvale
