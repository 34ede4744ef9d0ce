#include "engine/step_observer.h"

#include <cmath>
#include <cstddef>

#include "analysis/analysis.h"

namespace quirvale {

std::string wallIterationNote(const Records& records) {
  if (!records.heatTransfer.wallIterationCapped) return {};
  return wallIterationWarning(records.md, records.heatTransfer);
}

double pressureAtStart(const Records& records) { return records.cs.P[0]; }

double pressureAtEnd(const Records& records) {
  return records.cs.P[static_cast<std::size_t>(std::lrint(records.md.Ismp))];
}

}  // namespace quirvale
