// Array index from a count held in single precision.
#pragma once

#include <cmath>
#include <cstddef>

namespace quirvale {

// The model keeps counts (`Ismp`, `hxNdiv`, ...) in single precision; where
// such a value indexes an array it is rounded to the nearest integer,
// halves to even (the default floating-point rounding mode).
inline long roundIndex(double value) { return std::lrint(value); }

}  // namespace quirvale
