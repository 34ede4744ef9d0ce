// libFuzzer target: arbitrary text as a machine data file, through the
// reading, mapping and checks, and for an accepted machine the whole run
// (see data_file_case.h). A fault other than a memory or undefined-behaviour
// error (which the sanitizers report) is printed and aborts the case.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data_file_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault =
      quirvale::fuzz::runDataFileCase(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!fault.empty()) {
    std::fprintf(stderr, "data_file_fuzz: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
