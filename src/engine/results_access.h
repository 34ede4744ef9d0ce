// The program's own door to the records behind a Results and behind an
// observer's view of a simulation: the report writers, the exchanger
// coupling and the tests of the stages read them.
#pragma once

#include <memory>
#include <utility>

#include "engine/records.h"
#include "quirvale/error.h"
#include "quirvale/results.h"

namespace quirvale {

struct ResultsAccess {
  // The records, or null when they were discarded.
  static const std::shared_ptr<const Records>& shared(const Results& results) {
    return results.records_;
  }
  // The records; throws Error when they were discarded.
  static const Records& records(const Results& results) {
    if (!results.records_) throw Error("the records of these results were discarded");
    return *results.records_;
  }
  static void attach(Results& results, std::shared_ptr<const Records> records) {
    results.records_ = std::move(records);
  }
  // An observer's view of `records`, which fill as the simulation runs.
  static Simulation view(const Records& records) { return Simulation(records); }
  // The records behind an observer's view.
  static const Records& records(const Simulation& simulation) { return *simulation.records_; }
};

}  // namespace quirvale
