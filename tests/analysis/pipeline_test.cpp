// The whole analysis on the example machines: every example, every model,
// with and without friction, ends with finite results.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

#include "analysis/analysis.h"
#include "cycle/cycle.h"
#include "engine/records.h"
#include "engine/results_access.h"
#include "geometry/preparation.h"
#include "quirvale/simulate.h"
#include "text/print_channel.h"

namespace quirvale {
namespace {

// The whole simulation of an example: two repetition calls and the final
// revolution for "AD" and "CHT", with or without the friction step.
Records simulateExample(const std::string& example, const std::string& model, bool fric) {
  Options options;
  options.model = model == "IT" ? Model::IT : model == "CHT" ? Model::CHT : Model::AD;
  options.friction = fric;
  options.repeat = 2;
  const Results results =
      simulate(Machine::fromFile(std::string(QUIRVALE_EXAMPLES) + "/" + example + ".in"), options);
  return ResultsAccess::records(results);
}

class Pipeline : public ::testing::TestWithParam<std::tuple<const char*, const char*, bool>> {};

TEST_P(Pipeline, EveryResultIsFinite) {
  const auto [example, model, fric] = GetParam();
  const Records run = simulateExample(example, model, fric);
  const int Nws = run.md.nws();
  const int Ismp = static_cast<int>(run.md.Ismp);
  auto finite = [](double v) { return std::isfinite(v); };
  for (int s : {3, 9}) {
    for (double v : {run.heatLoss.Qr[s], run.heatLoss.NTUhx[s], run.heatLoss.Qshuttle[s],
                     run.heatLoss.Qpump[s], run.heatLoss.Qcond[s]}) {
      EXPECT_TRUE(finite(v)) << "slot " << s;
    }
  }
  for (int i = 1; i <= Nws; ++i) {
    for (double v : {run.workHeat.Pmax[i], run.workHeat.Pmin[i], run.workHeat.PmaxDeg[i],
                     run.workHeat.PminDeg[i], run.workHeat.Wf[i], run.Pm()[i]}) {
      EXPECT_TRUE(finite(v)) << "space " << i;
    }
    for (int k = 0; k <= Ismp + 1; ++k) ASSERT_TRUE(finite(run.Pws()(i, k))) << i << "," << k;
    EXPECT_GT(run.workHeat.Pmax[i], run.workHeat.Pmin[i]);
  }
  for (int c = 2; c <= 10; ++c) {
    for (double v : {run.workHeat.QhxRF[c], run.heatTransfer.hxTwn[c], run.heatTransfer.NTUhx[c],
                     run.friction.hxDpMax[c], run.friction.hxDpMin[c]}) {
      EXPECT_TRUE(finite(v)) << "component " << c;
    }
  }
  EXPECT_FALSE(run.heatTransfer.wallIterationCapped);
  for (double v : {run.mech.WtM, run.workHeat.WtNl, run.workHeat.WtF, run.workHeat.PdropMax,
                   run.workHeat.PdropMin, run.eff.Rfri, run.eff.Rmec}) {
    EXPECT_TRUE(finite(v));
  }
  for (int v = 0; v < kLevels; ++v) {
    EXPECT_TRUE(finite(run.eff.EFF[v])) << v;
    EXPECT_TRUE(finite(run.eff.COPc[v])) << v;
    EXPECT_TRUE(finite(run.eff.COPh[v])) << v;
  }
  // Losses lower the efficiency of an engine: nl >= ind >= net1, and the
  // shaft work is below the indicated work.
  if (run.md.machineType != quirvale::MachineType::Vm && run.workHeat.WtNl > 0) {
    EXPECT_GT(run.eff.EFF[kNl], run.eff.EFF[kInd]);
    EXPECT_GT(run.eff.EFF[kInd], run.eff.EFF[kNet1]);
    EXPECT_LT(run.mech.WtM, run.workHeat.WtF);
  }
  if (!fric) {
    EXPECT_EQ(run.workHeat.PdropMax, 0);
    EXPECT_EQ(run.eff.Rfri, 0);
  } else {
    EXPECT_LT(run.workHeat.WtF, run.workHeat.WtNl);
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, Pipeline,
                         ::testing::Combine(::testing::Values("alpha", "beta", "gamma", "vm"),
                                            ::testing::Values("IT", "AD", "CHT"),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param) +
                                  (std::get<2>(info.param) ? "_fric" : "_nonfric");
                         });

}  // namespace
}  // namespace quirvale
