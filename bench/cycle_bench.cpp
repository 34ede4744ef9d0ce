// Time per revolution of the cycle integration (model "AD") for the example
// machines, and its growth with the number of crank steps per revolution.
#include <benchmark/benchmark.h>

#include <string>

#include "common/index.h"
#include "common/run.h"
#include "cycle/cycle.h"
#include "geometry/preparation.h"
#include "input/select_and_read.h"
#include "text/print_channel.h"

namespace quirvale {
namespace {

const char* const kExamples[] = {"alpha", "beta", "gamma", "vm"};

// The example `name` prepared at `Ismp` crank steps and started from the
// isothermal cycle, one revolution per call.
Run startedExample(const std::string& name, float Ismp) {
  Run run;
  readMachineFile(std::string(QUIRVALE_EXAMPLES) + "/" + name + ".in", RevisionList{}, run);
  run.md.Ismp = Ismp;
  run.md.Ncyc = 1;
  run.model = "AD";
  allocateArrays(run);
  prepare(run);
  for (int i = 1; i <= run.md.nws(); ++i) run.md.wsNTU[i] = 0;
  isothermalStart(run);
  run.cs.rkg.byW.fill(0.0);
  const int ismp = static_cast<int>(roundIndex(Ismp));
  for (int i = 1; i <= run.md.nws(); ++i) run.cs.T(i, ismp) = run.der.Twall[i];
  run.cs.Irep = 0;
  return run;
}

// One iteration is one revolution of plain repetition.
void BM_Revolution(benchmark::State& state) {
  const std::string name = kExamples[state.range(0)];
  const float Ismp = static_cast<float>(state.range(1));
  Run run = startedExample(name, Ismp);
  NullChannel progress;
  for (auto _ : state) {
    cycleRoutine(run, progress);
    benchmark::DoNotOptimize(run.cs.P.data());
  }
  state.SetLabel(name + " Ismp=" + std::to_string(state.range(1)));
  state.SetItemsProcessed(state.iterations() * state.range(1));  // crank steps
}

// The final revolution, which also records the cycle integrals.
void BM_FinalRevolution(benchmark::State& state) {
  const std::string name = kExamples[state.range(0)];
  Run run = startedExample(name, 360);
  run.runMode = "last";
  NullChannel progress;
  for (auto _ : state) {
    cycleRoutine(run, progress);
    benchmark::DoNotOptimize(run.cs.wsW.data());
  }
  state.SetLabel(name + " Ismp=360 last");
}

BENCHMARK(BM_Revolution)
    ->ArgsProduct({{0, 1, 2, 3}, {360}})
    ->ArgsProduct({{0, 3}, {3600, 36000}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FinalRevolution)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quirvale
