// Time of a whole free-piston run of the example: the linear analysis, the
// start from rest until it settles, Newton's method on the period and the
// figures of the periodic state; with and without the flow friction (with
// it, a lighter dashpot, since the example's then does not start).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "quirvale/free_piston.h"

namespace quirvale {
namespace {

FreePistonMachine exampleMachine(double dashpot) {
  std::ifstream in(std::string(QUIRVALE_EXAMPLES) + "/free_piston.json");
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(text.str());
  if (dashpot > 0) j["free_piston"]["dashpot_damping"]["value"] = dashpot;
  return FreePistonMachine::fromJson(j.dump(), "free_piston");
}

void BM_FreePistonDesign(benchmark::State& state) {
  const bool friction = state.range(0) != 0;
  const FreePistonMachine machine = exampleMachine(friction ? 300 : 0);
  for (auto _ : state) {
    const FreePistonResults r = simulateFreePiston(machine, FreePistonOptions{friction});
    if (!r.periodic) state.SkipWithError(r.periodic_note.c_str());
    benchmark::DoNotOptimize(r.indicated_power);
  }
  state.SetLabel(friction ? "example, dashpot 300 N s/m, flow friction"
                          : "example, dashpot 600 N s/m");
}
BENCHMARK(BM_FreePistonDesign)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirvale
