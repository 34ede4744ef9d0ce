#include "report/graphics_data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "report_fixture.h"
#include "text/picture.h"
#include "text/print_channel.h"

namespace quirvale {
namespace {

using reporttest::makeRun;
using reporttest::splitCrLf;

std::vector<std::string> csvLines(const quirvale::Run& run) {
  StringChannel out;
  graphicsDataFile(out, run);
  const auto split = splitCrLf(out.text());
  EXPECT_TRUE(split.allEndInCrLf);
  return split.lines;
}

std::size_t fieldCount(const std::string& line) {
  return static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

TEST(GraphicsDataFile, HeaderLines) {
  const quirvale::Run run = makeRun("alpha");
  const auto lines = csvLines(run);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "  ** Quirvale **  alpha.out [01-02-2024 03:04:05]");
  EXPECT_EQ(lines[1], "    P:P(i)/<P>  T:T(i)/Twall(i)  V:V(i)/Vswept(1)  w:w(i)/M0");
  EXPECT_EQ(lines[2], "     here, M0=2*pi*rps*Pm.abs*Vswept(aE)/R/Tah/Pm(1)=" +
                          plainNumber(flowUnitM0(run)) + "kg/s");
  EXPECT_EQ(lines[3], "    Nws =,  2");
  EXPECT_EQ(lines[4], std::string(63, '-'));
  EXPECT_EQ(lines[5], "    deg,PaE,PaC,TaE,TaC,VaE,VaC,waE,waC");
}

// M0 = 2 PI rps Pmean_MPa Vswept1 / (Rgas Tah Pm(1)), worked out apart.
TEST(GraphicsDataFile, FlowUnit) {
  quirvale::Run run = makeRun("alpha");
  run.cs.Pm[1] = 0.8;
  const double expected = 2 * 3.141592654 * 25 * 1.5 * 100 / (2077.0 * 873.15 * 0.8);
  EXPECT_NEAR(flowUnitM0(run), expected, 1e-15 * expected);
}

// Column names and values per row: 1 + 4 Nws; 361 rows for Ismp = 360.
TEST(GraphicsDataFile, ColumnsPerWorkingSpaces) {
  struct Case {
    const char* type;
    const char* nwsLine;
    const char* names;
  };
  const Case cases[] = {
      {"alpha", "    Nws =,  2", "    deg,PaE,PaC,TaE,TaC,VaE,VaC,waE,waC"},
      {"gamma", "    Nws =,  4",
       "    deg,PaE,PaC,Pp,PbC,TaE,TaC,Tp,TbC,VaE,VaC,Vp,VbC,waE,waC,wp,wbC"},
      {"vm", "    Nws =,  5",
       "    deg,PaE,PaC,Pp,PbC,PbE,TaE,TaC,Tp,TbC,TbE,VaE,VaC,Vp,VbC,VbE,waE,waC,wp,wbC,wbE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const quirvale::Run run = makeRun(c.type);
    const auto lines = csvLines(run);
    ASSERT_EQ(lines.size(), 6u + 361u);
    EXPECT_EQ(lines[3], c.nwsLine);
    EXPECT_EQ(lines[5], c.names);
    const std::size_t values = 1 + 4 * static_cast<std::size_t>(run.md.nws());
    EXPECT_EQ(fieldCount(lines[5]), values);
    for (std::size_t r = 6; r < lines.size(); ++r) {
      ASSERT_EQ(fieldCount(lines[r]), values) << lines[r];
      ASSERT_NE(lines[r].back(), ',');
    }
    EXPECT_EQ(lines[6].substr(0, 8), "      0,");
    EXPECT_EQ(lines.back().substr(0, 8), "    360,");
  }
}

// One row worked out by hand; a negative flow takes an integer position for
// its sign, and the last flow has no comma after it.
TEST(GraphicsDataFile, RowValues) {
  quirvale::Run run = makeRun("alpha");
  run.cs.Pm[1] = 2.0;
  run.der.Twall[1] = 1.0;
  run.der.Twall[2] = 0.35;
  run.cs.Pws(1, 1) = 2.0 * 1.2346;
  run.cs.Pws(2, 1) = 2.0 * 0.8766;
  run.cs.T(1, 1) = 0.95;
  run.cs.T(2, 1) = 0.385;
  run.geo.V(1, 2) = 0.3456;
  run.geo.V(2, 2) = 1.2;
  run.cs.w(1, 1) = -0.0288;
  run.cs.w(2, 1) = 0.0123;
  EXPECT_EQ(csvLines(run)[7],
            "      1, 1.235, 0.877,  0.950,  1.100, 0.3456, 1.2000, -0.0288,  0.0123");
}

// Ismp = 720: row n uses crank step 2n and half step 4n.
TEST(GraphicsDataFile, DoubleStepCountUsesEverySecondStep) {
  quirvale::Run run = makeRun("alpha", 720);
  run.cs.Pws(1, 2) = 1.5;
  run.geo.V(1, 4) = 0.25;
  run.cs.w(2, 2) = 0.5;
  const auto lines = csvLines(run);
  ASSERT_EQ(lines.size(), 6u + 361u);
  EXPECT_EQ(lines[7], "      1, 1.500, 0.000,  0.000,  0.000, 0.2500, 0.0000,  0.0000,  0.5000");
}

// Values that do not fit: a flow of -10 or less, a pressure or volume ratio
// of 10 or more carry the overflow mark; a flow just above -10 still fits.
TEST(GraphicsDataFile, OverflowMarks) {
  quirvale::Run run = makeRun("alpha");
  run.cs.Pws(1, 0) = 10.0;
  run.geo.V(2, 0) = 12.5;
  run.cs.w(1, 0) = -10.0;
  run.cs.w(2, 0) = -9.99994;
  run.cs.w(1, 1) = -12.5;
  run.cs.w(2, 1) = 10.0;
  const auto lines = csvLines(run);
  EXPECT_EQ(lines[6],
            "      0, 1.000%e+1, 0.000,  0.000,  0.000, 0.0000, 1.2500%e+1, -1.0000%e+1, -9.9999");
  EXPECT_EQ(lines[7].substr(lines[7].find(", -1.2")), ", -1.2500%e+1, 10.0000");
}

// Ismp = 100 is no multiple of 360: the step sum overshoots before 360
// degrees, and the 360-degree row (step 100, half step 200) follows the
// others, which stay as they were.
TEST(GraphicsDataFile, FractionalStep) {
  quirvale::Run run = makeRun("alpha", 100);
  run.cs.Pws(1, 100) = 1.5;
  run.geo.V(1, 200) = 0.25;
  const auto lines = csvLines(run);
  ASSERT_EQ(lines.size(), 6u + 361u);
  EXPECT_EQ(lines[lines.size() - 2].substr(0, 8), "    359,");
  EXPECT_EQ(lines.back(), "    360, 1.500, 0.000,  0.000,  0.000, 0.2500, 0.0000,  0.0000,  0.0000");
}

}  // namespace
}  // namespace quirvale
