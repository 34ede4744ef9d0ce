// The program's own view of a simulation in progress: the dialogue shows
// each step, echoes the prepared machine, and asks its questions from here.
#pragma once

#include <string>

#include "engine/records.h"
#include "quirvale/observer.h"

namespace quirvale {

// The steps of the analysis after the cycle, in their order.
enum class Step { HeatLoss, MechanicalLoss, WorkAndHeat, HeatTransfer, Efficiency };

// An Observer that simulate() also tells about the steps around the cycle.
// `records` stays valid, and fills, until simulate() returns.
class StepObserver : public Observer {
 public:
  // After the preparation and the input checks, before the cycle.
  virtual void onPrepared(const Records& records) { (void)records; }
  // Before each step of the analysis.
  virtual void beforeStep(Step step, const Records& records) {
    (void)step;
    (void)records;
  }
  // After the heat loss: whether to calculate the flow friction
  // (`requested` is Options::friction).
  virtual bool chooseFriction(bool requested) { return requested; }
};

// What an observer reads of the records as they fill.
//
// The warning that the wall-temperature iteration of the heat transfer
// stopped at its cap, once that step has run; empty when it settled.
std::string wallIterationNote(const Records& records);
// The pressures P(0) and P(Ismp) of the latest revolution, normalised by the
// mean pressure (the dialogue's repetition question shows them).
double pressureAtStart(const Records& records);
double pressureAtEnd(const Records& records);

}  // namespace quirvale
