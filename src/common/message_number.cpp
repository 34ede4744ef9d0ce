#include "common/message_number.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quirvale {

std::string generalNumber(double value, int digits) {
  if (value == 0.0) value = 0.0;  // -0 shows as 0
  char text[64];
  std::snprintf(text, sizeof text, "%.*G", digits, value);
  std::string out(text);
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

std::string messageNumber(double value) {
  if (!std::isfinite(value)) return "*";
  const bool singlePrecision = static_cast<double>(static_cast<float>(value)) == value;
  // At least as many digits as the integer part has, so that a whole number
  // below 1E+16 is written out (900, not 9E+02), as the plain form writes it.
  const int integerDigits =
      value == 0.0 ? 1 : static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
  for (int digits = integerDigits < 1 ? 1 : integerDigits; digits < 17; ++digits) {
    std::string text = generalNumber(value, digits);
    const double back = std::strtod(text.c_str(), nullptr);
    const bool same = singlePrecision ? static_cast<float>(back) == static_cast<float>(value)
                                      : back == value;
    if (same) return text;
  }
  return generalNumber(value, 17);
}

std::string messageNumber(double value, int significantDigits) {
  if (!std::isfinite(value)) return "*";
  return generalNumber(value, significantDigits);
}

}  // namespace quirvale
