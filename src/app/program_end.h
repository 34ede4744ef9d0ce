// The one way the program stops before its normal end.
#pragma once

#include <stdexcept>
#include <string>

#include "quirvale/error.h"

namespace quirvale {

// Thrown at a stop: "q" at a prompt, a failed check, end of input, an
// unusable data file. `main` catches it, prints `message` (when not empty)
// and exits with `status`. A run's files are written under temporary
// names that their owners remove at a stop, so the earlier files stay.
class ProgramEnd : public std::runtime_error {
 public:
  ProgramEnd(std::string message, int status) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

  // Exit statuses: 0 normal end or "q"; 1 a failed check or unusable input;
  // 3 end of input at a prompt; 4 a file could not be written (or another
  // run is writing the same outputs).
  static constexpr int kQuit = 0;
  static constexpr int kFailedCheck = 1;
  static constexpr int kEndOfInput = 3;
  static constexpr int kWriteFailure = 4;

 private:
  int status_;
};

// Calls `body` and turns an error of the computation into the stop it
// means for the program: a failed check (status 1) or a file that could not
// be written (status 4).
template <class Body>
auto asProgramEnd(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const Error& e) {
    throw ProgramEnd(e.what(), ProgramEnd::kFailedCheck);
  } catch (const WriteError& e) {
    throw ProgramEnd(e.what(), ProgramEnd::kWriteFailure);
  }
}

}  // namespace quirvale
