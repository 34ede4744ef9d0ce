// The evenly spaced rows of a crank-angle table.
#pragma once

namespace quirvale {

// Calls `row(x)` for every value of the single-precision crank-step counter
// 0, s, 2s, ... (s = Ismp / Nrow, summed in single precision) not above Ismp.
// Shared by the tables, the graphics data file and the per-degree arrays.
template <class RowFn>
void forEachCrankRow(float Ismp, float Nrow, RowFn&& row) {
  const float s = Ismp / Nrow;
  if (!(s > 0.0f)) return;  // no step: nothing to tabulate (and no endless loop)
  for (float x = 0.0f; x <= Ismp; x += s) row(x);
}

}  // namespace quirvale
