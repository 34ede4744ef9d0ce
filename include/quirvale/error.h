// Errors of the computation.
//
// Every check of the computation that fails (an invalid machine, a stop of
// the cycle integration, a loss analysis that would divide by zero) throws
// quirvale::Error. Its message is the one the program prints: it names the
// field, its value and the rule that was broken, for example
//
//   ERROR: D(cm) of piston 1 = 0: the bore must be above 0
//
// Where the fault lies in one value, the error also carries its parts: the
// value as the user names it (`field`, "regenerator.porosity"), the value's
// text as shown in the message (`value`, "1") and the rule it breaks
// (`rule`); a failure not tied to one value (a stop of the integration) has
// empty parts.
//
// A file that cannot be written throws quirvale::WriteError instead. The
// computation never prints, never asks and never ends the process: what a
// failure means for an exit status is the caller's choice.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace quirvale {

class Error : public std::runtime_error {
 public:
  // A failure not tied to one value.
  explicit Error(const std::string& message) : std::runtime_error(message) {}
  // A value that breaks a rule, with the message "FIELD = VALUE: RULE".
  Error(std::string field, std::string value, std::string rule)
      : std::runtime_error(field + " = " + value + ": " + rule),
        field_(std::move(field)),
        value_(std::move(value)),
        rule_(std::move(rule)) {}
  // A value that breaks a rule, with a message of the caller's wording (the
  // program's fixed texts).
  Error(const std::string& message, std::string field, std::string value, std::string rule)
      : std::runtime_error(message),
        field_(std::move(field)),
        value_(std::move(value)),
        rule_(std::move(rule)) {}

  const std::string& field() const noexcept { return field_; }
  const std::string& value() const noexcept { return value_; }
  const std::string& rule() const noexcept { return rule_; }

 private:
  std::string field_;
  std::string value_;
  std::string rule_;
};

// A report, data file, image or table could not be created or written. The
// message names the path and the reason ("Cannot write PATH: No space left on
// device").
class WriteError : public std::runtime_error {
 public:
  explicit WriteError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quirvale
