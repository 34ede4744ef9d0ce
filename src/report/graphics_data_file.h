// Graphics data file: the crank-angle dependence of pressure, temperature,
// volume and mass flow of every working space, one row per degree, in the
// comma-separated layout that the diagram viewer reads back.
#pragma once

#include <string>

#include "engine/records.h"
#include "text/print_channel.h"

namespace quirvale {

// Rows per revolution of the graphics data file: one per degree.
inline constexpr float kGraphicsRows = 360.0f;

// Writes the whole file: six header lines (`outHeader`, the legend, M0, the
// count "Nws =, ", a rule of 63 hyphens, the column names), then for every
// value x of the crank-step counter (steps of Ismp / kGraphicsRows, summed in
// single precision, up to Ismp) one row
//   angle, P(i)/Pm(1)..., T(i)/Twall(i)..., V(i)..., w(i)...
// with P, T and w taken at crank step round(x) and V at half step round(2x).
// Values too wide for their field carry the overflow mark.
void graphicsDataFile(PrintChannel& out, const Records& run, const std::string& outHeader);

}  // namespace quirvale
