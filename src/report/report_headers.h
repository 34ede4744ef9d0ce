// The header lines of a run's report and data file.
#pragma once

#include <string>

namespace quirvale {

struct ReportHeaders {
  std::string in;   // "  ** Quirvale **  <inBase>.in [MM-DD-YYYY hh:mm:ss]"
  std::string out;  // the same with the report's base name and ".out"
};

}  // namespace quirvale
