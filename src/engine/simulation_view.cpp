// What an observer reads of a simulation while its records fill.
#include <cmath>
#include <cstddef>

#include "analysis/analysis.h"
#include "engine/records.h"
#include "quirvale/observer.h"

namespace quirvale {

const char* stepName(Step step) {
  switch (step) {
    case Step::HeatLoss:
      return "heat loss";
    case Step::MechanicalLoss:
      return "mechanical loss";
    case Step::WorkAndHeat:
      return "work and heat";
    case Step::HeatTransfer:
      return "heat transfer";
    case Step::Efficiency:
      return "efficiency";
  }
  return "";
}

std::string Simulation::wallIterationNote() const {
  if (!records_->heatTransfer.wallIterationCapped) return {};
  return wallIterationWarning(records_->md, records_->heatTransfer);
}

double Simulation::pressureAtStart() const { return records_->cs.P[0]; }

double Simulation::pressureAtEnd() const {
  return records_->cs.P[static_cast<std::size_t>(std::lrint(records_->md.Ismp))];
}

}  // namespace quirvale
