// Watching the cycle integration while it runs, and stopping its repetition.
#pragma once

namespace quirvale {

// The state after one call of the cycle integration.
struct Repetition {
  int call = 0;            // 1 for the first call; the final revolution is a call too
  double revolutions = 0;  // revolutions integrated so far
  double dp_over_p = 0;    // (P(0) - P(360)) / P(0) of the latest revolution [-]
  bool final = false;      // this was the final revolution that records the results
};

// What the integration does after a repetition call.
enum class Next {
  AsPlanned,  // follow Options (repeat, tolerance, max_revolutions)
  Repeat,     // another repetition call, whatever Options say
  Finish,     // the final revolution now
};

// Called by simulate() on the thread that runs it. The default methods do
// nothing and follow Options. An exception thrown by a method ends
// simulate() with that exception.
class Observer {
 public:
  virtual ~Observer() = default;

  // After every revolution integrated: revolution n of the `of` of the
  // current call, and the revolutions integrated so far.
  virtual void onRevolution(double n, double of, double revolutions) {
    (void)n;
    (void)of;
    (void)revolutions;
  }

  // After every call of the integration ("AD" and "CHT" only). The answer
  // is ignored after the final revolution.
  virtual Next afterRepetition(const Repetition& repetition) {
    (void)repetition;
    return Next::AsPlanned;
  }
};

}  // namespace quirvale
