// libFuzzer target: arbitrary text as a machine data file, through the
// reading, mapping and checks, and for an accepted machine the whole run
// (see data_file_case.h). A fault other than a memory or undefined-behaviour
// error (which the sanitizers report) is printed and aborts the case.
//
// Half of the mutations are libFuzzer's own byte mutations; of the other
// half, most replace one value of a data line with an edge value, a random
// decimal of any size, or the old value scaled, so that the search reaches
// machines that the reader accepts but the model finds hard. The rest make
// the texts that readers of numbers and lines get wrong: a value written as
// hexadecimal, inf, nan or with blanks, a data line padded to about the
// 4096 characters a field holds, a byte-order mark, and command-line
// changes ("#set", "#vary", "#tie" lines, see data_file_case.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data_file_case.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

// Begin and end of every value text of the data lines: from character 8 of a
// line whose first non-blank character is "D", each text up to its "/".
std::vector<std::pair<std::size_t, std::size_t>> valueFields(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> fields;
  std::size_t line = 0;
  while (line < text.size()) {
    std::size_t end = text.find_first_of("\n,", line);
    if (end == std::string::npos) end = text.size();
    const std::size_t first = text.find_first_not_of(" \t", line);
    if (first < end && text[first] == 'D' && first + 7 < end) {
      std::size_t begin = first + 7;
      for (std::size_t slash = text.find('/', begin); slash < end; slash = text.find('/', begin)) {
        fields.emplace_back(begin, slash);
        begin = slash + 1;
      }
    }
    line = end + 1;
  }
  return fields;
}

std::string replacement(std::minstd_rand& rng, const std::string& old) {
  static const char* const kEdge[] = {
      "0",      "-0",     "1",    "-1",     "2",       "3",      "4",       "5",
      "6",      "0.5",    "0.99", "0.9999", "1.0001",  "1E-30",  "1E30",    "-1E30",
      "9E-31",  "1.1E30", "1E6",  "-1E6",   "1E-6",    "22",     "23",      "15",
      "100000", "100001", "720",  "360.5",  "-273.15", "-273.1", "99.9999", "1E3"};
  char text[64];
  switch (rng() % 3) {
    case 0:
      return kEdge[rng() % (sizeof kEdge / sizeof kEdge[0])];
    case 1: {
      const double mantissa = static_cast<double>(rng() % 100000) / 10000;
      const int exponent = static_cast<int>(rng() % 81) - 40;
      std::snprintf(text, sizeof text, "%s%.4fE%d", rng() % 4 == 0 ? "-" : "", mantissa, exponent);
      return text;
    }
    default: {
      static const double kFactor[] = {0.1, 0.5, 0.9, 0.99, 1.01, 1.1, 2, 10, 100, -1};
      const double v = std::strtod(old.c_str(), nullptr);
      std::snprintf(text, sizeof text, "%.6G", v * kFactor[rng() % 10]);
      return text;
    }
  }
}

// Number texts that are not plain decimals, or barely are.
const char* const kOddNumber[] = {
    "0x5DC", "0X1p3", "inf",   "-inf",    "nan",   "NaN",   " 1500",  "1500 ",    "\t2\t",  "1 000",
    "1,5",   "1e",    "1e999", "-1e-999", "+.5",   ".",     "-",      "1d3",      "2.5D2",  "1e+",
    "",      "+-1",   "1..2",  "٣",       "1_000", "0b101", "1e-400", "4.9e-324", "1.8e308"};

const char* const kParameter[] = {
    "speed", "mean_pressure", "buffer_pressure", "2/1",    "2/2",          "2/3", "99/1", "0/0",
    "2/0",   "1/1",           "2/0000001",       "speeed", "machine_type", "1/2"};

// Pads the data line holding `at` with blanks before its last "/" to a
// length near the 4096 characters a field holds (blanks between values are
// free), or puts a byte-order mark in front of the text, or writes an odd
// number text into a value, or appends a change of the command line.
std::string oddMutation(std::minstd_rand& rng, const std::string& text,
                        const std::vector<std::pair<std::size_t, std::size_t>>& fields) {
  const auto [begin, end] = fields[rng() % fields.size()];
  switch (rng() % 4) {
    case 0: {
      const std::size_t lineStart =
          text.rfind('\n', begin) == std::string::npos ? 0 : text.rfind('\n', begin) + 1;
      std::size_t lineEnd = text.find('\n', begin);
      if (lineEnd == std::string::npos) lineEnd = text.size();
      const std::size_t length = lineEnd - lineStart;
      const std::size_t target = 4090 + rng() % 12;
      if (length >= target) return text;
      return text.substr(0, end) + std::string(target - length, ' ') + text.substr(end);
    }
    case 1:
      return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : "\xEF\xBB\xBF" + text;
    case 2:
      return text.substr(0, begin) + " " + kOddNumber[rng() % std::size(kOddNumber)] +
             text.substr(end);
    default: {
      static const char* const kKind[] = {"#set ", "#vary ", "#tie "};
      const char* kind = kKind[rng() % 3];
      std::string value = std::string(kind) == "#tie "
                              ? kParameter[rng() % std::size(kParameter)]
                              : (rng() % 2 ? kOddNumber[rng() % std::size(kOddNumber)] : "1.5");
      return text + "\n" + kind + kParameter[rng() % std::size(kParameter)] + "=" + value + "\n";
    }
  }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
  std::minstd_rand rng(seed);
  if (rng() % 2 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto fields = valueFields(text);
  if (fields.empty()) return LLVMFuzzerMutate(data, size, maxSize);
  std::string mutated;
  if (rng() % 4 == 0) {
    mutated = oddMutation(rng, text, fields);
  } else {
    const auto [begin, end] = fields[rng() % fields.size()];
    mutated = text.substr(0, begin) + " " + replacement(rng, text.substr(begin, end - begin)) +
              text.substr(end);
  }
  if (mutated.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::memcpy(data, mutated.data(), mutated.size());
  return mutated.size();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault =
      quirvale::fuzz::runDataFileCase(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!fault.empty()) {
    std::fprintf(stderr, "data_file_fuzz: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
