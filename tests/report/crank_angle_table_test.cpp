#include "report/crank_angle_table.h"

#include <gtest/gtest.h>

#include "report_fixture.h"
#include "text/print_channel.h"

namespace quirvale {
namespace {

using reporttest::makeRun;
using reporttest::RecordingConsole;
using reporttest::splitCrLf;

// Pressure ratio 1 + k/1000 and temperature ratio 1 - k/3000 at crank step k,
// so that a row shows which step it was taken from.
quirvale::Run tableRun(const std::string& type, float Ismp) {
  quirvale::Run run = makeRun(type, Ismp);
  run.cs.Pm[1] = 2.0;
  for (int i = 1; i <= run.md.nws(); ++i) {
    for (std::size_t k = 0; k < run.cs.Pws.cols(); ++k) {
      run.cs.Pws(i, k) = 2.0 * (1.0 + static_cast<double>(k) / 1000.0);
      run.cs.T(i, k) = run.der.Twall[i] * (1.0 - static_cast<double>(k) / 3000.0);
    }
  }
  return run;
}

std::vector<std::string> tableLines(const quirvale::Run& run, float Nrow) {
  StringChannel out;
  crankAngleTable(out, run, Nrow);
  const auto split = splitCrLf(out.text());
  EXPECT_TRUE(split.allEndInCrLf);
  return split.lines;
}

// Rows follow the single-precision counter: s = Ismp / Nrow summed until it
// passes Ismp. For Ismp = 100 the sum overshoots 100 before the 360-degree
// row, which is then written at step Ismp after the others.
TEST(CrankAngleTable, RowCountsAndLastRow) {
  struct Case {
    float Ismp, Nrow;
    std::size_t rows;
    const char* lastRow;
  };
  const Case cases[] = {
      {360, 18, 19, "     360  1.360  1.360  0.880  0.880"},
      {360, 36, 37, "     360  1.360  1.360  0.880  0.880"},
      {360, 360, 361, "     360  1.360  1.360  0.880  0.880"},
      {720, 18, 19, "     360  1.720  1.720  0.760  0.760"},
      {720, 36, 37, "     360  1.720  1.720  0.760  0.760"},
      {720, 360, 361, "     360  1.720  1.720  0.760  0.760"},
      {100, 18, 19, "     360  1.100  1.100  0.967  0.967"},
      {100, 36, 37, "     360  1.100  1.100  0.967  0.967"},
      {100, 360, 361, "     360  1.100  1.100  0.967  0.967"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Ismp " + std::to_string(c.Ismp) + " Nrow " + std::to_string(c.Nrow));
    const auto lines = tableLines(tableRun("alpha", c.Ismp), c.Nrow);
    ASSERT_EQ(lines.size(), 4 + c.rows);
    EXPECT_EQ(lines[4], "       0  1.000  1.000  1.000  1.000");
    EXPECT_EQ(lines.back(), c.lastRow);
  }
  // The rows before it stay as they were.
  const auto lines = tableLines(tableRun("alpha", 100), 36);
  EXPECT_EQ(lines[lines.size() - 2], "     350  1.097  1.097  0.968  0.968");
}

// The second row: Ismp = 720 takes crank step 20 for 10 degrees; Ismp = 100
// with Nrow = 36 takes the nearest step 3 for 2.78 steps, printed as 10 degrees.
TEST(CrankAngleTable, RowUsesNearestCrankStep) {
  EXPECT_EQ(tableLines(tableRun("alpha", 720), 36)[5], "      10  1.020  1.020  0.993  0.993");
  EXPECT_EQ(tableLines(tableRun("alpha", 100), 36)[5], "      10  1.003  1.003  0.999  0.999");
}

TEST(CrankAngleTable, HeaderAndColumnsByWorkingSpaces) {
  struct Case {
    const char* type;
    const char* header;
    const char* firstRow;
  };
  const Case cases[] = {
      {"alpha", "     deg  PaE/<P>  PaC  TaE/Twall(i)  TaC",
       "       0  1.000  1.000  1.000  1.000"},
      {"gamma", "     deg  PaE/<P>  PaC  Pp  PbC  TaE/Twall(i)  TaC  Tp  TbC",
       "       0  1.000  1.000  1.000  1.000  1.000  1.000  1.000  1.000"},
      {"vm", "     deg  PaE/<P>  PaC  Pp  PbC  PbE  TaE/Twall(i)  TaC  Tp  TbC  TbE",
       "       0  1.000  1.000  1.000  1.000  1.000  1.000  1.000  1.000  1.000  1.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const auto lines = tableLines(tableRun(c.type, 360), 36);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], c.header);
    EXPECT_EQ(lines[3], "     " + std::string(70, '-'));
    EXPECT_EQ(lines[4], c.firstRow);
  }
}

// A ratio of 100 or more, or of -10 or less, carries the overflow mark.
TEST(CrankAngleTable, OverflowMarks) {
  quirvale::Run run = tableRun("alpha", 360);
  run.cs.Pws(1, 0) = 2.0 * 100.0;
  run.cs.Pws(2, 0) = 2.0 * 99.9994;
  run.cs.T(1, 0) = run.der.Twall[1] * -10.0;
  run.cs.T(2, 0) = run.der.Twall[2] * -9.9994;
  EXPECT_EQ(tableLines(run, 36)[4], "       0 10.000%e+1 99.999 -1.000%e+1 -9.999");
}

// The console table: cleared screen instead of the two empty lines, a rule of
// 73 hyphens and one more blank before the angle.
TEST(CrankAngleTable, ConsoleVersion) {
  RecordingConsole console;
  crankAngleTableConsole(console, tableRun("alpha", 360), 18);
  const std::string& log = console.log();
  const std::string start = "{clear}     deg  PaE/<P>  PaC  TaE/Twall(i)  TaC\n     " +
                            std::string(73, '-') + "\n        0  1.000  1.000  1.000  1.000\n" +
                            "       20  1.020  1.020  0.993  0.993\n";
  EXPECT_EQ(log.substr(0, start.size()), start);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2 + 19);
}

}  // namespace
}  // namespace quirvale
