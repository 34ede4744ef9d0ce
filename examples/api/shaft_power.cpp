// Simulates the alpha example with the adiabatic model and flow friction,
// repeating the cycle integration until |dP/P| < 1e-6, and prints the shaft
// power and the net efficiency.
//
//   shaft_power [MACHINE.in]
#include <cstdio>
#include <exception>

#include "quirvale/quirvale.h"

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "examples/alpha.in";
  try {
    const quirvale::Machine machine = quirvale::Machine::fromFile(path);

    quirvale::Options options;
    options.model = quirvale::Model::AD;
    options.friction = true;
    options.tolerance = 1e-6;  // on |dP/P| after a repetition call
    options.max_revolutions = 10000;

    const quirvale::Results r = quirvale::simulate(machine, options);
    std::printf("machine          %s (%s, %s)\n", r.machine.c_str(), r.machine_type.c_str(),
                r.gas.c_str());
    std::printf("revolutions      %.0f, dP/P %.3e%s\n", r.revolutions, r.dp_over_p,
                r.converged ? "" : " (not converged)");
    std::printf("shaft power      %.1f W\n", r.shaft_power);
    std::printf("heat input       %.1f W\n", r.heat_input.level2);
    std::printf("net efficiency   %.4f\n", r.efficiency.net2);
    return r.converged ? 0 : 1;
  } catch (const quirvale::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
