// Several objectives: pagmo's NSGA-II (each generation's designs simulated
// in parallel) or MOEA/D, from a seeded Latin hypercube of designs. Neither
// takes constraints: a design that breaks one scores worse than every
// design that meets them all, the less it breaks them the better.
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/moead.hpp>
#include <pagmo/algorithms/nsga2.hpp>
#include <pagmo/bfe.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>

#include <algorithm>

#include "engine/optimise_search.h"

namespace quirvale {
namespace {

constexpr double kBroken = 1e9;   // times (1 + violation): a design that breaks a constraint
constexpr double kFailed = 1e12;  // a design that failed or has figures that are not finite

pagmo::vector_double fitnessOf(const Search& search, const Evaluation& e) {
  const std::size_t n = search.optimisation().objectives.size();
  if (e.feasible) {
    pagmo::vector_double f(n);
    for (std::size_t k = 0; k < n; ++k) f[k] = search.minimised(e, k);
    return f;
  }
  return pagmo::vector_double(n, e.violation > 0 ? kBroken * (1 + e.violation) : kFailed);
}

std::vector<double> pointOf(const double* x, std::size_t n) { return {x, x + n}; }

// The problem in the unit cube of the varied values.
struct Problem {
  Search* search = nullptr;
  std::string* phase = nullptr;

  pagmo::vector_double fitness(const pagmo::vector_double& x) const {
    const std::vector<std::size_t> done = search->evaluate({x}, *phase);
    if (done.empty()) return pagmo::vector_double(get_nobj(), kFailed);
    return fitnessOf(*search, search->at(done.front()));
  }
  std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
    const std::size_t n = search != nullptr ? search->dimension() : 1;
    return {pagmo::vector_double(n, 0.0), pagmo::vector_double(n, 1.0)};
  }
  pagmo::vector_double::size_type get_nobj() const {
    return search != nullptr ? search->optimisation().objectives.size() : 2;
  }
};

// A batch of designs (a generation of NSGA-II) on the sweep's threads.
struct Batch {
  pagmo::vector_double operator()(const pagmo::problem& p, const pagmo::vector_double& dvs) const {
    const Problem* problem = p.extract<Problem>();
    Search& search = *problem->search;
    const std::size_t n = search.dimension();
    const std::size_t nObjectives = search.optimisation().objectives.size();
    std::vector<std::vector<double>> points;
    for (std::size_t i = 0; i + n <= dvs.size(); i += n) points.push_back(pointOf(&dvs[i], n));
    const std::vector<std::size_t> done = search.evaluate(points, *problem->phase);
    pagmo::vector_double fitness(points.size() * nObjectives, kFailed);
    for (std::size_t i = 0; i < done.size(); ++i) {
      const pagmo::vector_double f = fitnessOf(search, search.at(done[i]));
      std::copy(f.begin(), f.end(), fitness.begin() + static_cast<std::ptrdiff_t>(i * nObjectives));
    }
    return fitness;
  }
};

}  // namespace

void searchSeveralObjectives(Search& search) {
  std::string phase = "sample";
  Problem udp;
  udp.search = &search;
  udp.phase = &phase;
  const pagmo::problem problem(udp);
  const std::size_t size = startingSamples(search.optimisation(), search.budget());
  const auto seed = static_cast<unsigned>(search.optimisation().seed);
  pagmo::population population(problem, 0u, seed);
  for (std::size_t i : search.sample(size, phase)) {
    population.push_back(search.unitPoint(i), fitnessOf(search, search.at(i)));
  }
  if (population.size() < size) return;  // stopped

  pagmo::algorithm algorithm;
  if (search.optimisation().method == "moead") {
    algorithm = pagmo::algorithm(pagmo::moead(1u, "low discrepancy", "tchebycheff",
                                              std::min<std::size_t>(20, size - 1), 1.0, 0.5, 20.,
                                              0.9, 2u, true, seed));
  } else {
    pagmo::nsga2 nsga2(1u, 0.95, 10., 1.0 / static_cast<double>(search.dimension()), 20., seed);
    nsga2.set_bfe(pagmo::bfe(Batch{}));
    algorithm = pagmo::algorithm(nsga2);
  }
  for (int generation = 1; search.remaining() >= size && !search.stopped(); ++generation) {
    phase = "generation " + std::to_string(generation);
    population = algorithm.evolve(population);
  }
}

}  // namespace quirvale
