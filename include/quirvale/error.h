// Errors of the computation.
//
// Every check of the computation that fails (an invalid machine, a stop of
// the cycle integration, a loss analysis that would divide by zero) throws
// quirvale::Error. Its message is the one the program prints: it names the
// field, its value and the rule that was broken, for example
//
//   ERROR: D(cm) of piston 1 = 0: the bore must be above 0
//
// A file that cannot be written throws quirvale::WriteError instead. The
// computation never prints, never asks and never ends the process: what a
// failure means for an exit status is the caller's choice.
#pragma once

#include <stdexcept>
#include <string>

namespace quirvale {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A report, data file, image or table could not be created or written. The
// message names the path and the reason ("Cannot write PATH: No space left on
// device").
class WriteError : public std::runtime_error {
 public:
  explicit WriteError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quirvale
