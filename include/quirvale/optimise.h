// Design optimisation: the values of a machine that give the most (or the
// least) of one or more results, within bounds and subject to constraints
// on other results.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quirvale/machine.h"
#include "quirvale/options.h"
#include "quirvale/results.h"
#include "quirvale/sweep.h"

namespace quirvale {

// A value varied between bounds, in the unit of the parameter table (the
// data file's own unit), named as everywhere (a name or LINE/COLUMN). A
// whole-number value (a count of cells, tubes, screens or regenerators, a
// number of steps, a code) stays whole: every design gets it rounded.
struct Variable {
  std::string parameter;
  double low = 0;
  double high = 0;
};

// A figure of the results: a name of the JSON that `run --json` writes
// ("shaft_power", "efficiency.net2", "heat_input.level2",
// "spaces[0].swept_volume"), or the ratio of two such names
// ("shaft_power/spaces[0].swept_volume"). Figures are in SI units.
struct Objective {
  std::string figure;
  bool maximise = true;
};

// figure >= bound (at_least) or figure <= bound.
struct Constraint {
  std::string figure;
  bool at_least = true;
  double bound = 0;
};

// Reads "FIGURE>=VALUE" or "FIGURE<=VALUE" (blanks around the parts taken;
// VALUE a number as numberFromText reads one). Throws Error naming the text
// and the form.
Constraint parseConstraint(std::string_view text);

struct Optimisation {
  std::vector<Variable> vary;
  std::vector<Tie> ties;  // applied to every design, as in a sweep
  Options options;        // how every design is simulated
  std::vector<Objective> objectives;    // one, or two or three
  std::vector<Constraint> constraints;  // all must hold
  // Designs simulated in all (0: 300 for one objective, 2000 for several).
  std::size_t evaluations = 0;
  std::uint64_t seed = 1;
  int jobs = 0;  // designs at the same time (0: the number of processors)
  // One objective: "cobyla" (default: a Latin hypercube of designs
  // simulated in parallel, then NLopt's COBYLA from the best of them) or
  // "isres" (NLopt's ISRES global search, then COBYLA; its random numbers
  // are NLopt's one generator per process, so two ISRES searches running at
  // the same time in one process are not reproducible). Several:
  // "nsga2" (default, pagmo's NSGA-II, generations in parallel) or "moead"
  // (pagmo's MOEA/D).
  std::string method;
};

// The designs that `optimisation` simulates at most (its own number or the
// default).
std::size_t evaluationBudget(const Optimisation& optimisation);

// The method that `optimisation` runs (its own or the default).
std::string methodName(const Optimisation& optimisation);

// One simulated design.
struct Evaluation {
  // index (from 0), varied values (ties too), results (the figures, without
  // the per-degree arrays) or error. A recorded evaluation has no results:
  // its figures are its objectives and constraints; its error is empty
  // unless it failed.
  DesignRow row;
  std::string phase;  // "sample", "global", "local", "generation N"
  std::vector<double> objectives;  // the objectives' figures (NaN when failed)
  std::vector<double> constraints;  // the constraints' figures (NaN when failed)
  double violation = 0;  // sum of the relative amounts by which constraints are broken
  bool feasible = false;  // simulated, every figure finite, every constraint met
  // Taken from the evaluations recorded by an earlier run of the same
  // optimisation (see optimise), not simulated again.
  bool recorded = false;
};

// Whether `e` was simulated to its results (recorded or not), not a design
// that failed.
inline bool succeeded(const Evaluation& e) { return e.row.results || (e.recorded && e.row.error.empty()); }

struct OptimisationResult {
  std::string method;
  std::vector<std::string> headings;  // of the varied values (as a sweep table heads them)
  std::vector<Evaluation> history;    // every evaluation, in order
  bool feasible = false;              // some design met every constraint
  // The optimum (one objective) or the knee of the front (several):
  // an index into history. Without a feasible design, the design that
  // broke the constraints least (nullopt when every design failed).
  std::optional<std::size_t> best;
  // Several objectives: the feasible designs that no other feasible design
  // dominates, indices into history in the order of the first objective (rising).
  std::vector<std::size_t> front;
  // Per constraint: whether it is active at the best design (its figure
  // within 0.1 % of the bound, relative to the bound, or 1e-9 when the
  // bound is 0).
  std::vector<bool> active;
  bool stopped = false;  // `stop` ended the search early
  // The best machine (the base machine with the best design's values);
  // none without a feasible design.
  std::optional<Machine> machine;
};

// The headings of the varied values of `optimisation` on `base`. Throws
// Error for a problem that cannot be posed: no variable or objective, more
// than three objectives, bounds not finite or not low < high, an unknown
// method or result name, the changes refused by checkChanges.
std::vector<std::string> checkOptimisation(const Machine& base, const Optimisation& optimisation);

// Runs the optimisation. `on_evaluation` sees every evaluation in the
// order of history, on one thread at a time. A design that cannot be
// simulated is a penalised point, never an exception; the same seed gives
// the same history and result on any number of jobs. When `stop` becomes
// true, the search ends after the designs in flight. Throws Error as
// checkOptimisation does.
//
// `recorded` continues an interrupted run: the first evaluations of the
// same optimisation (its varied values, phase, error, objectives and
// constraints, as an earlier run saw them). The search, deterministic for
// its seed, is replayed and takes each of them in its turn instead of
// simulating the design again, so that it ends with the result of an
// uninterrupted run; they reach `on_evaluation` marked `recorded`. Throws
// Error when a recorded evaluation is not the one the search makes in its
// place (its values differ in a bit, or its phase), or when the search
// ends before the recorded evaluations do.
OptimisationResult optimise(const Machine& base, const Optimisation& optimisation,
                            const std::function<void(const Evaluation&)>& on_evaluation = {},
                            const std::atomic<bool>* stop = nullptr,
                            const std::vector<Evaluation>& recorded = {});

// The value of `figure` (see Objective) in `results`. Throws Error for a
// name that the results do not hold or that is not a number.
double figureValue(const Results& results, std::string_view figure);

// The text of a data file for `machine`: its file's text with the changed
// values written into their data lines (16 significant digits), so that
// the file reads back to the same values and runs to the same results.
// Throws Error when a data line cannot be rewritten so.
std::string machineFileText(const Machine& machine);

}  // namespace quirvale
