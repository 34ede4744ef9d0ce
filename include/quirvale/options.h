// What to compute for a machine: the model, the flow friction and how long
// the cycle integration repeats before its final revolution.
#pragma once

#include <optional>

#include "quirvale/modes.h"

namespace quirvale {

struct Options {
  // Model of the working spaces. "IT" first sets every working space to the
  // temperature of its heat exchanger and has a closed form: no repetition.
  Model model = Model::AD;

  // Calculate the flow-friction pressure drops: every working space then
  // has a pressure of its own, and the friction work enters the results.
  bool friction = false;

  // "AD" and "CHT" integrate the cycle in repetition calls of Ncyc
  // revolutions each (Ncyc is column 2 of data line 1), then one final
  // revolution that records the results.
  //
  // Without a tolerance: `repeat` repetition calls (at least 1).
  int repeat = 1;
  // With a tolerance: repetition calls until |dP/P| after a call is below
  // it, where dP/P = (P(0) - P(360)) / P(0) is the relative pressure
  // mismatch of the latest revolution, or until `max_revolutions`
  // revolutions have been integrated (Results::converged is then false).
  std::optional<double> tolerance;
  long max_revolutions = 10000;
};

}  // namespace quirvale
