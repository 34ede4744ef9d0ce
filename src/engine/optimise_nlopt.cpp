// One objective: a seeded global search over the bounds (a Latin hypercube
// of designs simulated in parallel, or NLopt's ISRES), then NLopt's COBYLA,
// a derivative-free local method with bounds and nonlinear constraints,
// from the best design found.
#include <nlopt.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/optimise_search.h"

namespace quirvale {
namespace {

// What a design that failed, or whose figures are not finite, scores in
// COBYLA: far worse than any design that ran (the objective is scaled to
// about 1, the constraints to their bounds). ISRES ranks its designs, and
// sees the objective unscaled: a failed design ranks last.
constexpr double kPenalty = 1e3;
constexpr double kRankedPenalty = 1e300;

// The objective and the constraints of NLopt at a point, one design per
// point: the constraints ask for the design the objective has just had.
class Problem {
 public:
  Problem(Search& search, double scale, double penalty, std::string phase)
      : search_(search), scale_(scale), penalty_(penalty), phase_(std::move(phase)) {}

  double objective(const double* x) {
    const Evaluation* e = at(x);
    if (e == nullptr) throw nlopt::forced_stop();
    if (!e->feasible && e->violation == 0) return penalty_;
    return search_.minimised(*e, 0) / scale_;
  }

  void constraints(unsigned m, double* result, const double* x) {
    const Evaluation* e = at(x);
    if (e == nullptr) throw nlopt::forced_stop();
    const bool usable = e->feasible || e->violation > 0;
    const std::vector<double> values = usable ? search_.constraintValues(*e) : std::vector<double>();
    for (unsigned i = 0; i < m; ++i) result[i] = usable ? values[i] : penalty_;
  }

 private:
  // The evaluation at x: the latest one when x is its point, else a new one
  // (nullptr when the budget is spent or the search was stopped).
  const Evaluation* at(const double* x) {
    const std::size_t n = search_.dimension();
    if (last_ && std::equal(x, x + n, lastX_.begin())) return &search_.at(*last_);
    if (search_.remaining() == 0 || search_.stopped()) return nullptr;
    lastX_.assign(x, x + n);
    const std::vector<std::size_t> done = search_.evaluate({lastX_}, phase_);
    if (done.empty()) return nullptr;
    last_ = done.front();
    return &search_.at(*last_);
  }

  Search& search_;
  double scale_;
  double penalty_;
  std::string phase_;
  std::optional<std::size_t> last_;
  std::vector<double> lastX_;
};

double objectiveOf(unsigned, const double* x, double*, void* data) {
  return static_cast<Problem*>(data)->objective(x);
}

void constraintsOf(unsigned m, double* result, unsigned, const double* x, double*, void* data) {
  static_cast<Problem*>(data)->constraints(m, result, x);
}

// Runs `method` from `start` with what is left of the budget (at most
// `evaluations`).
void run(Search& search, nlopt::algorithm method, std::vector<double> start, double scale,
         std::size_t evaluations, const std::string& phase) {
  const std::size_t n = search.dimension();
  if (evaluations == 0 || search.stopped()) return;
  nlopt::opt opt(method, static_cast<unsigned>(n));
  opt.set_lower_bounds(std::vector<double>(n, 0.0));
  opt.set_upper_bounds(std::vector<double>(n, 1.0));
  Problem problem(search, scale, method == nlopt::LN_COBYLA ? kPenalty : kRankedPenalty, phase);
  opt.set_min_objective(objectiveOf, &problem);
  const std::size_t m = search.optimisation().constraints.size();
  if (m > 0) opt.add_inequality_mconstraint(constraintsOf, &problem, std::vector<double>(m, 1e-9));
  opt.set_maxeval(static_cast<int>(std::min<std::size_t>(evaluations, 1u << 30)));
  if (method == nlopt::LN_COBYLA) {
    opt.set_xtol_abs(1e-7);
    opt.set_initial_step(0.05);
  }
  double value = 0;
  try {
    opt.optimize(start, value);
  } catch (const nlopt::forced_stop&) {
    // the budget is spent or the search was stopped
  } catch (const nlopt::roundoff_limited&) {
    // as far as the figures' precision allows
  }
}

// The evaluation to start from: the best feasible one, else the one that
// breaks the constraints least.
std::optional<std::size_t> bestSoFar(const Search& search, std::size_t count) {
  std::optional<std::size_t> best;
  auto better = [&](const Evaluation& a, const Evaluation& b) {
    if (a.feasible != b.feasible) return a.feasible;
    if (a.feasible) return search.minimised(a, 0) < search.minimised(b, 0);
    return a.violation < b.violation;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const Evaluation& e = search.at(i);
    if (!e.feasible && e.violation == 0) continue;  // failed
    if (!best || better(e, search.at(*best))) best = i;
  }
  return best;
}

}  // namespace

void searchOneObjective(Search& search) {
  const std::size_t samples = startingSamples(search.optimisation(), search.budget());
  if (search.optimisation().method == "isres") {
    // ISRES is sequential: its first population is its own random sample.
    nlopt::srand(search.optimisation().seed);
    run(search, nlopt::GN_ISRES, std::vector<double>(search.dimension(), 0.5), 1, samples,
        "global");
  } else {
    search.sample(samples, "sample");
  }
  const std::size_t count = search.budget() - search.remaining();
  const std::optional<std::size_t> start = bestSoFar(search, count);
  if (!start) return;  // every design failed
  double scale = 1;
  if (search.at(*start).feasible) scale = std::max(std::abs(search.at(*start).objectives[0]), 1e-300);
  run(search, nlopt::LN_COBYLA, search.unitPoint(*start), scale, search.remaining(), "local");
}

}  // namespace quirvale
