// The optimiser against an optimum known independently, with constraints
// that bind or cannot be met, designs that fail, and the same result on
// any number of threads.
#include "quirvale/optimise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>

#include "quirvale/error.h"
#include "quirvale/simulate.h"

namespace quirvale {
namespace {

Machine alpha() { return Machine::fromFile(std::string(QUIRVALE_EXAMPLES) + "/alpha.in"); }

// The alpha example with harmonic pistons, so that the isothermal cycle has
// the classical closed form.
Machine harmonicAlpha() {
  Machine m = alpha();
  m.set("piston1.crank_ratio", 0);
  m.set("piston2.crank_ratio", 0);
  return m;
}

Optimisation itPhase() {
  Optimisation o;
  o.options.model = Model::IT;
  o.vary = {{"piston2.phase", 40, 160}};
  o.objectives = {{"indicated_power", true}};
  o.evaluations = 200;
  o.jobs = 2;
  return o;
}

// The isothermal (Schmidt) power of the machine of `r` with the
// compression space lagging the expansion space by `phase` degrees: the
// pressure follows from the gas mass over the sum of volume / temperature
// of every space, at the cycle-mean pressure of the machine; the work is
// the integral of p dV (trapezoids over 3600 steps, exact to rounding for
// this smooth periodic integrand). The volumes and temperatures are those
// of the machine: working spaces, heat exchangers and regenerator, and the
// passages (2 + 1 cm3 at the hot end, 1 + 2 cm3 at the cold end).
double schmidtPower(const Results& r, double phase) {
  const WorkingSpaceResult& e = r.spaces[0];
  const WorkingSpaceResult& c = r.spaces[1];
  double dead = 3e-6 / e.wall_temperature + 3e-6 / c.wall_temperature;
  for (const ComponentResult& k : r.components) dead += k.volume / k.gas_temperature;
  const double lag = phase * std::numbers::pi / 180;
  constexpr int kSteps = 3600;
  double sumInverse = 0, work = 0;
  for (int i = 0; i < kSteps; ++i) {
    const double t = 2 * std::numbers::pi * i / kSteps;
    const double ve = e.dead_volume + e.swept_volume / 2 * (1 - std::cos(t));
    const double vc = c.dead_volume + c.swept_volume / 2 * (1 - std::cos(t - lag));
    const double inverse = 1 / (ve / e.wall_temperature + vc / c.wall_temperature + dead);
    const double dv = e.swept_volume / 2 * std::sin(t) + c.swept_volume / 2 * std::sin(t - lag);
    sumInverse += inverse;
    work += inverse * dv;
  }
  // p = mean_pressure * inverse / mean(inverse); W = sum p dV dt.
  return r.mean_pressure * kSteps / sumInverse * work * (2 * std::numbers::pi / kSteps) * r.speed;
}

TEST(Optimise, FindsTheIsothermalOptimumPhaseOfTheClosedForm) {
  const Machine m = harmonicAlpha();
  Options it;
  it.model = Model::IT;
  const Results at90 = simulate(m, it);
  // The closed form describes this machine: the same power at one phase.
  ASSERT_NEAR(schmidtPower(at90, 90) / at90.indicated_power, 1, 1e-6);
  // Its optimum by golden-section search.
  double a = 40, b = 160;
  const double g = (std::sqrt(5.0) - 1) / 2;
  while (b - a > 1e-6) {
    const double x1 = b - g * (b - a), x2 = a + g * (b - a);
    if (schmidtPower(at90, x1) > schmidtPower(at90, x2)) {
      b = x2;
    } else {
      a = x1;
    }
  }
  const double optimum = (a + b) / 2;

  const OptimisationResult r = optimise(m, itPhase());
  ASSERT_TRUE(r.feasible);
  ASSERT_TRUE(r.best.has_value());
  EXPECT_NEAR(r.history[*r.best].row.values[0], optimum, 0.1);
  EXPECT_LE(r.history.size(), 200u);
  EXPECT_EQ(r.method, "cobyla");
  // The best machine holds the optimum.
  EXPECT_EQ(r.machine->get("piston2.phase"), r.history[*r.best].row.values[0]);
}

TEST(Optimise, AConstraintThatBindsIsMetAndReportedActive) {
  Optimisation o = itPhase();
  o.vary.push_back({"mean_pressure", 2, 8});
  o.ties = {{"buffer_pressure", "mean_pressure", 1, 0}};
  o.constraints = {parseConstraint("heat_input.level2 <= 6000"),
                   parseConstraint("efficiency.net2>=0.1")};
  const OptimisationResult r = optimise(harmonicAlpha(), o);
  ASSERT_TRUE(r.feasible);
  const Evaluation& best = r.history[*r.best];
  EXPECT_LE(best.constraints[0], 6000);
  EXPECT_GT(best.constraints[0], 6000 * (1 - 1e-3));
  EXPECT_TRUE(r.active[0]);
  EXPECT_FALSE(r.active[1]);
  // Unconstrained, the power rises with the pressure to its bound.
  EXPECT_LT(best.row.values[1], 7.9);
  // The tie follows the varied pressure.
  EXPECT_EQ(best.row.values[2], best.row.values[1]);
  for (const Evaluation& e : r.history) {
    if (e.feasible) {
      EXPECT_LE(e.objectives[0], best.objectives[0]);
    }
  }
}

TEST(Optimise, ConstraintsThatCannotBeMetAreInfeasible) {
  Optimisation o = itPhase();
  o.evaluations = 40;
  o.constraints = {parseConstraint("indicated_power>=1e9")};
  const OptimisationResult r = optimise(alpha(), o);
  EXPECT_FALSE(r.feasible);
  EXPECT_FALSE(r.machine.has_value());
  ASSERT_TRUE(r.best.has_value());  // the design that came nearest, for the message
  EXPECT_GT(r.history[*r.best].violation, 0);
  for (const Evaluation& e : r.history) EXPECT_FALSE(e.feasible);
}

TEST(Optimise, FailedDesignsArePenalisedNotThrown) {
  // A porosity of 1 or more stops the analysis: those designs fail.
  Optimisation o = itPhase();
  o.vary = {{"regenerator.porosity", 0.3, 1.5}};
  o.objectives = {{"efficiency.net2", true}};
  o.evaluations = 60;
  const OptimisationResult r = optimise(alpha(), o);
  std::size_t failed = 0;
  for (const Evaluation& e : r.history) failed += e.row.results == nullptr;
  EXPECT_GT(failed, 0u);
  ASSERT_TRUE(r.feasible);
  EXPECT_LT(r.history[*r.best].row.values[0], 1);
}

TEST(Optimise, CountsStayWhole) {
  Optimisation o = itPhase();
  o.vary = {{"regenerator.screens", 50.5, 400}, {"piston2.phase", 60, 120}};
  o.evaluations = 30;
  const OptimisationResult r = optimise(alpha(), o);
  for (const Evaluation& e : r.history) {
    EXPECT_EQ(e.row.values[0], std::round(e.row.values[0]));
    EXPECT_GE(e.row.values[0], 51);
  }
}

// A search of the alpha example over phase and speed ("AD", 40 evaluations).
Optimisation phaseAndSpeed(const char* method, std::vector<Objective> objectives,
                           const char* constraint) {
  Optimisation o;
  o.options.model = Model::AD;
  o.vary = {{"piston2.phase", 60, 120}, {"speed", 800, 2000}};
  o.objectives = std::move(objectives);
  o.constraints = {parseConstraint(constraint)};
  o.method = method;
  o.evaluations = 40;
  return o;
}

// Same seed, same history and result, bit for bit, on one thread and two;
// another seed, another history.
TEST(Optimise, TheSameSeedGivesTheSameResultOnAnyJobs) {
  struct Case {
    const char* method;
    std::vector<Objective> objectives;
  };
  const std::vector<Case> cases = {
      {"cobyla", {{"shaft_power", true}}},
      {"isres", {{"shaft_power", true}}},
      {"nsga2", {{"shaft_power", true}, {"efficiency.net2", true}}},
      {"moead", {{"shaft_power", true}, {"heat_input.level2", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Optimisation o = phaseAndSpeed(c.method, c.objectives, "efficiency.net2>=0.2");
    auto run = [&](int jobs, std::uint64_t seed) {
      o.jobs = jobs;
      o.seed = seed;
      return optimise(alpha(), o);
    };
    const OptimisationResult one = run(1, 7), two = run(2, 7), other = run(2, 8);
    ASSERT_EQ(one.history.size(), two.history.size());
    for (std::size_t i = 0; i < one.history.size(); ++i) {
      EXPECT_EQ(one.history[i].row.values, two.history[i].row.values) << i;
      EXPECT_EQ(one.history[i].objectives, two.history[i].objectives) << i;
    }
    EXPECT_EQ(one.best, two.best);
    EXPECT_EQ(one.front, two.front);
    bool differ = false;
    for (std::size_t i = 0; i < std::min(one.history.size(), other.history.size()); ++i) {
      differ = differ || one.history[i].row.values != other.history[i].row.values;
    }
    EXPECT_TRUE(differ);
  }
}

// A search stopped after K evaluations and continued from them (their
// figures only, as a table holds them) ends as an uninterrupted one, and
// simulates only the rest; recorded evaluations of another search are
// refused.
TEST(Optimise, ContinuesFromRecordedEvaluationsToTheUninterruptedResult) {
  struct Case {
    const char* method;
    std::vector<Objective> objectives;
    std::size_t stopAfter;
  };
  const std::vector<Case> cases = {
      {"cobyla", {{"shaft_power", true}}, 27},  // within the local search
      {"nsga2", {{"shaft_power", true}, {"efficiency.net2", true}}, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Optimisation o = phaseAndSpeed(c.method, c.objectives, "efficiency.net2>=0.3");
    o.jobs = 2;
    const OptimisationResult whole = optimise(alpha(), o);

    std::atomic<bool> stop{false};
    std::vector<Evaluation> recorded;
    optimise(alpha(), o, [&](const Evaluation& e) {
      if (recorded.size() == c.stopAfter) return;  // designs in flight after the stop
      Evaluation kept;  // what a table holds
      kept.row.values = e.row.values;
      kept.row.error = e.row.error;
      kept.phase = e.phase;
      kept.objectives = e.objectives;
      kept.constraints = e.constraints;
      recorded.push_back(kept);
      if (recorded.size() == c.stopAfter) stop = true;
    }, &stop);
    ASSERT_EQ(recorded.size(), c.stopAfter);

    std::size_t simulated = 0;
    const OptimisationResult resumed = optimise(
        alpha(), o, [&](const Evaluation& e) { simulated += e.recorded ? 0 : 1; }, nullptr,
        recorded);
    ASSERT_EQ(resumed.history.size(), whole.history.size());
    EXPECT_EQ(simulated, whole.history.size() - c.stopAfter);
    for (std::size_t i = 0; i < whole.history.size(); ++i) {
      EXPECT_EQ(resumed.history[i].row.values, whole.history[i].row.values) << i;
      EXPECT_EQ(resumed.history[i].objectives, whole.history[i].objectives) << i;
      EXPECT_EQ(resumed.history[i].feasible, whole.history[i].feasible) << i;
    }
    EXPECT_EQ(resumed.best, whole.best);
    EXPECT_EQ(resumed.front, whole.front);
    EXPECT_EQ(machineFileText(*resumed.machine), machineFileText(*whole.machine));

    // One bit off in a recorded value: not this search's design.
    recorded[5].row.values[1] = std::nextafter(recorded[5].row.values[1], 1e9);
    try {
      optimise(alpha(), o, {}, nullptr, recorded);
      ADD_FAILURE() << "evaluations of another search were taken";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("recorded evaluation 6 is not the design"),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(Optimise, ParetoFrontIsFeasibleAndMutuallyNonDominated) {
  Optimisation o;
  o.options.model = Model::IT;
  o.vary = {{"piston2.phase", 40, 160}, {"mean_pressure", 2, 8}};
  o.objectives = {{"indicated_power", true}, {"efficiency.net2", true}};
  o.evaluations = 200;
  const OptimisationResult r = optimise(alpha(), o);
  ASSERT_TRUE(r.feasible);
  ASSERT_GE(r.front.size(), 3u);
  for (std::size_t i = 1; i < r.front.size(); ++i) {
    const Evaluation& a = r.history[r.front[i - 1]];
    const Evaluation& b = r.history[r.front[i]];
    // Along the front the power rises and the efficiency falls.
    EXPECT_LE(a.objectives[0], b.objectives[0]);
    EXPECT_GE(a.objectives[1], b.objectives[1]);
  }
  EXPECT_NE(std::find(r.front.begin(), r.front.end(), *r.best), r.front.end());
}

TEST(Optimise, ResultNamesAndRatios) {
  const Results r = simulate(alpha(), Options{});
  EXPECT_EQ(figureValue(r, "shaft_power"), r.shaft_power);
  EXPECT_EQ(figureValue(r, "efficiency.net2"), r.efficiency.net2);
  EXPECT_EQ(figureValue(r, "heat_input.level2"), r.heat_input.level2);
  EXPECT_EQ(figureValue(r, "spaces[1].swept_volume"), r.spaces[1].swept_volume);
  EXPECT_EQ(figureValue(r, "spaces.1.swept_volume"), r.spaces[1].swept_volume);
  EXPECT_EQ(figureValue(r, "shaft_power / spaces[0].swept_volume"),
            r.shaft_power / r.spaces[0].swept_volume);

  struct Bad {
    const char* name;
    const char* says;
  };
  for (const Bad& bad : std::vector<Bad>{{"shaft_powr", "no result is named \"shaft_powr\""},
                                         {"efficiency.net9", "efficiency has no \"net9\""},
                                         {"spaces[7].swept_volume", "spaces has 2 entries"},
                                         {"machine", "machine is not a number"},
                                         {"spaces[x]", "\"x\" is not an index"},
                                         {"shaft_power/", "a name is missing"}}) {
    SCOPED_TRACE(bad.name);
    try {
      figureValue(r, bad.name);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(bad.says), std::string::npos) << e.what();
    }
  }
}

TEST(Optimise, RefusesProblemsThatCannotBePosed) {
  struct Bad {
    std::function<void(Optimisation&)> change;
    const char* says;
  };
  const std::vector<Bad> cases = {
      {[](Optimisation& o) { o.vary.clear(); }, "at least one value to vary"},
      {[](Optimisation& o) { o.objectives.clear(); }, "needs an objective"},
      {[](Optimisation& o) { o.vary[0].low = 170; }, "FROM below TO"},
      {[](Optimisation& o) { o.method = "nsga2"; }, "not one for one objective: cobyla, isres"},
      {[](Optimisation& o) { o.objectives[0].figure = "power"; }, "no result is named"},
      {[](Optimisation& o) { o.vary.push_back({"piston2.phase", 0, 1}); }, "more than once"},
      {[](Optimisation& o) { o.vary = {{"regenerator.screens", 10.2, 10.8}}; },
       "no whole number between"},
  };
  for (const Bad& bad : cases) {
    Optimisation o = itPhase();
    bad.change(o);
    try {
      checkOptimisation(alpha(), o);
      ADD_FAILURE() << bad.says;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(bad.says), std::string::npos) << e.what();
    }
  }
  for (const char* text : {"shaft_power>1", "shaft_power", ">=3", "shaft_power>=x"}) {
    EXPECT_THROW(parseConstraint(text), Error) << text;
  }
  const Constraint c = parseConstraint(" efficiency.net2 >= 0.35 ");
  EXPECT_EQ(c.figure, "efficiency.net2");
  EXPECT_TRUE(c.at_least);
  EXPECT_EQ(c.bound, 0.35);
}

// The data file of a changed machine reads back to the same values.
TEST(Optimise, MachineFileTextReadsBackToTheSameMachine) {
  Machine m = alpha();
  m.set("piston2.phase", 97.123456789012345);
  m.set("mean_pressure", 1.0 / 3);
  const std::string text = machineFileText(m);
  const Machine back = Machine::fromText(text, "back");
  EXPECT_TRUE(back.changes().empty());
  EXPECT_EQ(back.get("piston2.phase"), m.get("piston2.phase"));
  EXPECT_EQ(back.get("mean_pressure"), m.get("mean_pressure"));
  EXPECT_EQ(back.get("speed"), m.get("speed"));
  Options it;
  it.model = Model::IT;
  EXPECT_EQ(simulate(back, it).shaft_power, simulate(m, it).shaft_power);
  // Unchanged values keep their text, comments included.
  EXPECT_EQ(machineFileText(alpha()), alpha().text());
}

}  // namespace
}  // namespace quirvale
