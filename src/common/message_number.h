// Numbers in messages: every error and warning text writes its numbers here,
// in the program's general form, which the printed pictures share.
#pragma once

#include <string>

namespace quirvale {

// A number as a message shows it, in the program's general form (%G without a
// trailing point, capital E, no leading blank): the fewest significant digits
// that read back to the value. A value a float holds exactly reads back as that
// float, so a single-precision input shows as typed (0.4, not
// 0.4000000059604645). A value that is not finite shows as "*".
std::string messageNumber(double value);

// The value rounded to `significantDigits` significant digits, for computed
// values whose last digits mean nothing (a pressure in a stop message).
std::string messageNumber(double value, int significantDigits);

// The general form of a finite value with `digits` significant digits: %G
// without a trailing point, -0 as 0, no leading blank.
std::string generalNumber(double value, int digits);

}  // namespace quirvale
