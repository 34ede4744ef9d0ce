// Start-up constants shared by every formula of the model.
#pragma once

namespace quirvale {

// The model's value of pi. Formulas use this rounded value, not the
// full-precision one, so that results are the same as the model's own.
inline constexpr double PI = 3.141592654;
// Degrees Celsius to kelvin [K].
inline constexpr double T0K = 273.15;

}  // namespace quirvale
