// The library call: the same numbers as the command line, an observer that
// stops the repetition, errors that name the field, and the SI figures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/process.h"
#include "e2e/run_files.h"
#include "quirvale/quirvale.h"

namespace quirvale {
namespace {

namespace fs = std::filesystem;

Machine example(const std::string& name) {
  return Machine::fromFile(fs::path(QUIRVALE_EXAMPLES) / (name + ".in"));
}

// The run summary's shaft power, to compare with the library's value.
double summaryShaftPower(const std::string& output) { return test::numberAfter(output, "shaft "); }

TEST(Simulate, SameNumbersAsTheRunCommandForEveryExampleAndModel) {
  const fs::path dir = test::freshFolder("simulate", QUIRVALE_EXAMPLES);
  for (const char* name : {"alpha", "beta", "gamma", "vm"}) {
    for (const auto& [model, text] :
         {std::pair{Model::IT, "IT"}, std::pair{Model::AD, "AD"}, std::pair{Model::CHT, "CHT"}}) {
      SCOPED_TRACE(std::string(name) + " " + text);
      Options options;
      options.model = model;
      options.friction = model == Model::AD;
      options.repeat = 2;
      const Results r = simulate(example(name), options);
      std::vector<std::string> args = {
          "run", std::string(name) + ".in", "--model", text, "--repeat", "2", "--no-plot"};
      if (options.friction) args.push_back("--friction");
      const test::ProcessResult p = test::runProgram(QUIRVALE_EXE, args, dir, "", 120);
      ASSERT_EQ(p.status, 0) << p.output;
      // The summary prints one decimal of the same double.
      EXPECT_NEAR(summaryShaftPower(p.output), r.shaft_power, 0.051);
      // The graphics data file holds P/Pm(1) of the same crank steps.
      const auto lines = test::crlfLines(test::readFile(dir / (std::string(name) + ".csv"))).lines;
      const auto row = test::commaFields(lines.at(6 + 90));
      EXPECT_NEAR(test::number(row.at(1)) * r.mean_pressure, r.pressure[0][90],
                  0.0006 * r.mean_pressure);
    }
  }
  fs::remove_all(dir);
}

TEST(Simulate, IsAPureFunctionOfItsArguments) {
  Options options;
  options.friction = true;
  const Machine m = example("vm");
  const Results a = simulate(m, options);
  const Results b = simulate(m, options);
  EXPECT_EQ(a.shaft_power, b.shaft_power);
  EXPECT_EQ(a.efficiency.net2, b.efficiency.net2);
  EXPECT_EQ(a.pressure, b.pressure);
}

// Stops the repetition after its second call and counts what it saw.
class StopAfterTwo : public Observer {
 public:
  void onRevolution(double, double, double) override { ++revolutions; }
  Next afterRepetition(const Repetition& r) override {
    calls.push_back(r);
    return r.call >= 2 ? Next::Finish : Next::Repeat;
  }
  int revolutions = 0;
  std::vector<Repetition> calls;
};

TEST(Simulate, ObserverStopsTheRepetition) {
  Options options;
  options.repeat = 50;  // the observer's Finish overrides the plan
  StopAfterTwo observer;
  const Results r = simulate(example("alpha"), options, &observer);
  ASSERT_EQ(observer.calls.size(), 3u);  // two repetition calls and the final revolution
  EXPECT_TRUE(observer.calls.back().final);
  EXPECT_EQ(r.revolutions, 2 * 5 + 1);  // Ncyc = 5 per call
  EXPECT_EQ(observer.revolutions, 11);
  EXPECT_EQ(r.convergence.size(), 3u);
  EXPECT_EQ(r.dp_over_p, observer.calls.back().dp_over_p);

  // The same run planned by the options gives the same bits.
  Options planned;
  planned.repeat = 2;
  EXPECT_EQ(simulate(example("alpha"), planned).shaft_power, r.shaft_power);
}

TEST(Simulate, ToleranceAndRevolutionCap) {
  Options options;
  options.tolerance = 0.0;  // never met: |dP/P| < 0 is false
  options.max_revolutions = 12;
  const Results r = simulate(example("alpha"), options);
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.revolutions, 15 + 1);  // three calls of 5 reach the cap of 12
}

TEST(Simulate, InvalidMachineNamesTheField) {
  struct Case {
    int line, column;
    double value;
    const char* field;
  };
  const Case cases[] = {
      {5, 2, 0, "D(cm) of piston 1 = 0"},
      {3, 1, 7, "Gas code 7"},
  };
  for (const Case& c : cases) {
    Machine m = example("alpha");
    m.set(c.line, c.column, c.value);
    try {
      simulate(m);
      ADD_FAILURE() << "no Error for " << c.field;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
    }
  }
  Machine m = example("alpha");
  EXPECT_THROW(m.set(2, 9, 5), Error);  // no value in that column
  EXPECT_TRUE(m.changes().empty());
  EXPECT_THROW(Machine::fromFile("no/such/machine.in"), Error);
}

TEST(Simulate, HeadlineFiguresInSiUnits) {
  Options options;
  options.friction = true;
  const Results r = simulate(example("alpha"), options);
  EXPECT_EQ(r.machine, "alpha");
  EXPECT_EQ(r.mean_pressure, 5.0e6);
  EXPECT_GT(r.shaft_power, 0);  // an engine gives work
  EXPECT_LT(r.shaft_power, r.indicated_power_friction);
  EXPECT_LT(r.indicated_power_friction, r.indicated_power);
  EXPECT_GT(r.heat_input.level2, 0);  // heat goes into the gas at the hot end
  EXPECT_NEAR(r.efficiency.net2, r.shaft_power / r.heat_input.level2, 1e-12);
  ASSERT_EQ(r.spaces.size(), 2u);
  ASSERT_EQ(r.crank_angle.size(), 361u);
  EXPECT_EQ(r.pressure[0].size(), 361u);
  EXPECT_NEAR(r.spaces[0].wall_temperature, 273.15 + 620, 1e-9);  // T(C) of aE
  double pMean = 0;
  for (int k = 0; k < 360; ++k) pMean += r.pressure[1][k] / 360;
  EXPECT_NEAR(pMean, r.spaces[1].mean_pressure, 0.01 * r.mean_pressure);
}

}  // namespace
}  // namespace quirvale
