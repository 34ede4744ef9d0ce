#include "common/crank_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quirvale {
namespace {

std::vector<float> rowsOf(float Ismp, float Nrow) {
  std::vector<float> rows;
  forEachCrankRow(Ismp, Nrow, [&](float x) { rows.push_back(x); });
  return rows;
}

// Every step count gets its rows from 0 to 360 degrees: Nrow + 1 rows, the
// last one at 360 degrees, whether the single-precision sum of the steps
// lands on Ismp, a little below it or a little above it. The rows before the
// last are the sum's own values, as they have always been written.
TEST(CrankRows, EveryStepCountEndsAtThreeHundredSixtyDegrees) {
  std::vector<float> counts;
  for (int n = 3; n <= 3000; ++n) counts.push_back(static_cast<float>(n));
  for (float n : {50000.0f, 99999.0f, 100000.0f}) counts.push_back(n);
  for (const float Nrow : {18.0f, 36.0f, 360.0f}) {
    for (const float Ismp : counts) {
      SCOPED_TRACE("Ismp " + std::to_string(Ismp) + " Nrow " + std::to_string(Nrow));
      const std::vector<float> rows = rowsOf(Ismp, Nrow);
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(Nrow) + 1);
      const float s = Ismp / Nrow;
      float x = 0.0f;
      for (std::size_t r = 0; r + 1 < rows.size(); ++r, x += s) ASSERT_EQ(rows[r], x);
      ASSERT_LE(rows.back(), Ismp);
      ASSERT_EQ(std::lround(360.0 * rows.back() / Ismp), 360);
    }
  }
}

// The step counts where the sum lands on Ismp keep their rows exactly; the
// 360-degree row is added only where the sum stepped past Ismp.
TEST(CrankRows, RowIsAddedOnlyWhereTheSumStepsPastIsmp) {
  const std::vector<float> exact = rowsOf(360, 360);
  ASSERT_EQ(exact.size(), 361u);
  for (std::size_t r = 0; r < exact.size(); ++r) EXPECT_EQ(exact[r], static_cast<float>(r));
  for (const float Ismp : {100.0f, 120.0f, 200.0f, 240.0f, 400.0f, 480.0f, 800.0f}) {
    const std::vector<float> rows = rowsOf(Ismp, 360);
    ASSERT_EQ(rows.size(), 361u) << Ismp;
    EXPECT_EQ(rows.back(), Ismp);
    EXPECT_LT(rows[359], Ismp);
  }
  EXPECT_TRUE(rowsOf(0, 360).empty());
}

}  // namespace
}  // namespace quirvale
