// Mass flow rates through the passages and cells at one crank step.
//
// The dead spaces hold their gas at fixed temperatures and at the common
// pressure, so a volume of reduced size Vr = V/T gains mass at the rate
// dP * Vr. Walking along the chain from an end working space whose flow is
// known, each volume takes that gain out of the running flow f; the flow
// assigned to a volume is the mean of the flows at its two ends.
#include "analysis/analysis.h"
#include "analysis/analysis_common.h"

namespace quirvale {

using namespace analysis_detail;

void flowDistribution(const AnalysisInput& run, int k, FlowDistribution& out) {
  flowDistribution(run, cellCountsOf(run), k, out);
}

void analysis_detail::flowDistribution(const AnalysisInput& run, const CellCounts& cells, int k,
                                       FlowDistribution& out) {
  if (run.onCrankStep != nullptr) (*run.onCrankStep)();
  sizeCellGrid(cells, out.cellFlow);
  if (run.flows != nullptr) {
    run.flows->copyTo(k, out);
    return;
  }
  const Derived& der = run.der;
  const CycleState& cs = run.cs;
  const double q = cs.dP[k];

  // Side a, forward from aE (flow leaving aE is -w(1, k)).
  double f = -cs.w(1, k);
  double f0 = f;
  for (int c = 2; c <= 4; ++c) {
    const int j = c - 1;
    f = f - q * der.byVr[j];
    out.byFlow[j] = (f + f0) / 2;
    f0 = f;
    const int ndiv = cells.ndiv[c];
    for (int n = 1; n <= ndiv; ++n) {
      if (c == 3) {
        f = f - q * cs.cellVn[3] / cs.TcellAr[n];
      } else {
        f = f - q * cs.cellVr[c];
      }
      out.cellFlow(c, n) = (f + f0) / 2;
      f0 = f;
    }
  }
  f = f - q * der.byVr[4];
  out.byFlow[4] = (f + f0) / 2;
  if (nwsOf(run) > 3) {
    // Passages 5 and 6 carry the flow itself: they hold no gas of their own.
    f = f - cs.w(2, k);
    out.byFlow[5] = f;
    f = f - cs.w(3, k);
    out.byFlow[6] = f;
  }

  if (!hasGroup8(run.md)) return;
  // Side b, backward from bE (flow entering bE is w(5, k)).
  f = cs.w(5, k);
  f0 = f;
  for (int c = 10; c >= 8; --c) {
    const int j = c;
    f = f + q * der.byVr[j];
    out.byFlow[j] = (f + f0) / 2;
    f0 = f;
    for (int n = cells.ndiv[c]; n >= 1; --n) {
      if (c == 9) {
        f = f + q * cs.cellVn[9] / cs.TcellBr[n];
      } else {
        f = f + q * cs.cellVr[c];
      }
      out.cellFlow(c, n) = (f + f0) / 2;
      f0 = f;
    }
  }
  f = f + q * der.byVr[7];
  out.byFlow[7] = (f + f0) / 2;
}

bool StepFlows::fits(const MachineDescription& md) {
  std::size_t perStep = 11;  // the passages
  for (int c : componentsOf(md)) perStep += static_cast<std::size_t>(ndivOf(md, c));
  return (static_cast<std::size_t>(ismpOf(md)) + 1) * perStep <= kMaxValues;
}

StepFlows::StepFlows(const AnalysisInput& run) {
  const CellCounts cells = cellCountsOf(run);
  for (int c : componentsOf(run.md)) {
    const auto cs = static_cast<std::size_t>(c);
    components_[static_cast<std::size_t>(count_++)] = c;
    ndiv_[cs] = cells.ndiv[cs];
    offset_[cs] = perStep_;
    perStep_ += static_cast<std::size_t>(cells.ndiv[cs]);
  }
  const int ismp = ismpOf(run);
  const auto steps = static_cast<std::size_t>(ismp) + 1;
  byFlow_.assign(steps, SlotArray{});
  cellFlow_.assign(steps * perStep_, 0.0);
  AnalysisInput plain = run;
  plain.onCrankStep = nullptr;
  plain.flows = nullptr;
  FlowDistribution flows;
  for (int k = 1; k <= ismp; ++k) {
    analysis_detail::flowDistribution(plain, cells, k, flows);
    const auto ks = static_cast<std::size_t>(k);
    byFlow_[ks] = flows.byFlow;
    double* to = cellFlow_.data() + ks * perStep_;
    for (int i = 0; i < count_; ++i) {
      const auto c = static_cast<std::size_t>(components_[static_cast<std::size_t>(i)]);
      const double* from = flows.cellFlow.row(c);
      for (int n = 1; n <= ndiv_[c]; ++n) *to++ = from[n];
    }
  }
}

void StepFlows::copyTo(int k, FlowDistribution& out) const {
  const auto ks = static_cast<std::size_t>(k);
  out.byFlow = byFlow_[ks];
  const double* from = cellFlow_.data() + ks * perStep_;
  for (int i = 0; i < count_; ++i) {
    const auto c = static_cast<std::size_t>(components_[static_cast<std::size_t>(i)]);
    double* to = out.cellFlow.row(c);
    for (int n = 1; n <= ndiv_[c]; ++n) to[n] = *from++;
  }
}

}  // namespace quirvale
