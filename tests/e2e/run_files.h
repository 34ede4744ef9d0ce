// Reading back what a whole run wrote: CR LF lines, report fields, the
// headers with their date and time, and the values of a machine file.
#pragma once

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace quirvale::test {

// The lines of a file whose every line ends with CR LF. `crlf` is false when
// a line ends otherwise, a CR stands alone, or the text does not end with
// CR LF.
struct CrlfLines {
  std::vector<std::string> lines;
  bool crlf = true;
};

inline CrlfLines crlfLines(const std::string& text) {
  CrlfLines result;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) {
      result.crlf = false;
      result.lines.push_back(text.substr(start));
      break;
    }
    std::string line = text.substr(start, lf - start);
    if (line.empty() || line.back() != '\r') {
      result.crlf = false;
    } else {
      line.pop_back();
    }
    if (line.find('\r') != std::string::npos) result.crlf = false;
    result.lines.push_back(line);
    start = lf + 1;
  }
  if (text.empty()) result.crlf = false;
  return result;
}

// The text split at blanks, empty fields dropped.
inline std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The text split at every comma.
inline std::vector<std::string> commaFields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    out.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// A whole field as a number; NaN when it is not one (an overflow mark, a
// name, an empty field).
inline double number(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  while (end != nullptr && *end == ' ') ++end;
  if (end == begin || end == nullptr || *end != '\0') return std::nan("");
  return v;
}

// The number that follows `label` in `line`, up to the next blank or other
// non-numeric character; NaN when the label is missing.
inline double numberAfter(const std::string& line, const std::string& label) {
  const std::size_t at = line.find(label);
  if (at == std::string::npos) return std::nan("");
  const char* begin = line.c_str() + at + label.size();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  return end == begin ? std::nan("") : v;
}

// The text with every "[MM-DD-YYYY hh:mm:ss]" of a header replaced by a
// fixed mark, so that two runs at different times compare equal.
inline std::string withoutTimes(const std::string& text) {
  static const std::regex stamp(R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\])");
  return std::regex_replace(text, stamp, "[date time]");
}

// The values of data line `lineNo` of a machine file: a line whose first
// non-blank character is "D", its number in characters 5 and 6, its values
// from character 8 on, each ended by "/". Empty when there is no such line.
inline std::vector<double> dataLine(const std::string& fileText, int lineNo) {
  std::istringstream in(fileText);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] != 'D' || line.size() < 8) continue;
    if (std::atoi(line.substr(4, 2).c_str()) != lineNo) continue;
    std::vector<double> values;
    std::size_t start = 7;
    for (std::size_t slash; (slash = line.find('/', start)) != std::string::npos;
         start = slash + 1) {
      values.push_back(std::atof(line.substr(start, slash - start).c_str()));
    }
    return values;
  }
  return {};
}

// The index of the first line that starts with `start`.
inline std::size_t indexOf(const std::vector<std::string>& lines, const std::string& start) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(start, 0) == 0) return i;
  }
  ADD_FAILURE() << "no line starting with \"" << start << "\"";
  return 0;
}

// The blank-separated fields of the `count` rows after the header line.
inline std::vector<std::vector<double>> tableRows(const std::vector<std::string>& lines,
                                                  const std::string& header, int count) {
  std::vector<std::vector<double>> rows;
  const std::size_t at = indexOf(lines, header);
  for (int r = 1; r <= count && at + r < lines.size(); ++r) {
    std::vector<double> values;
    for (const std::string& w : words(lines[at + r])) values.push_back(number(w));
    rows.push_back(values);
  }
  return rows;
}

inline bool isPng(const std::string& bytes) {
  return bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

}  // namespace quirvale::test
