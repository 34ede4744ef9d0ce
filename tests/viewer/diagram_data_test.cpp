#include "viewer/diagram_data.h"

#include <gtest/gtest.h>

#include <sstream>

#include "quirvale/error.h"
#include "viewer_test_support.h"

namespace quirvale {
namespace {

using testing::CsvSeries;
using testing::makeDiagramCsv;

DiagramData readText(const std::string& text) {
  std::istringstream in(text);
  return readDiagramData(in, "test.csv");
}

TEST(DiagramData, ReadsEveryLayoutAsWritten) {
  const CsvSeries s;
  for (int nws : {2, 4, 5}) {
    SCOPED_TRACE(nws);
    const DiagramData d = readText(makeDiagramCsv(nws, s));
    EXPECT_EQ(d.plotTitle, "** Quirvale **  run.out [01-02-2024 10:20:30]");
    EXPECT_EQ(d.Nws, static_cast<float>(nws));
    EXPECT_EQ(d.Nrow, 360.0f);
    for (int r : {0, 1, 137, 360}) {
      EXPECT_EQ(d.plotDeg[r], r);
      for (int i = 1; i <= nws; ++i) {
        // The file holds 3 (P, T) or 4 (V, w) decimals.
        EXPECT_NEAR(d.plotP(i, r), s.P(i, r), 0.0005 + 1e-12);
        EXPECT_NEAR(d.plotT(i, r), s.T(i, r), 0.0005 + 1e-12);
        EXPECT_NEAR(d.plotV(i, r), s.V(i, r), 0.00005 + 1e-12);
        EXPECT_NEAR(d.plotW(i, r), s.W(i, r), 0.00005 + 1e-12);
        EXPECT_EQ(d.plotDP(i, r), i == 1 ? 0.0 : d.plotP(1, r) - d.plotP(i, r));
      }
    }
    // Spaces beyond Nws stay empty.
    if (nws < 5) {
      EXPECT_EQ(d.plotP(nws + 1, 100), 0.0);
    }
  }
}

TEST(DiagramData, ShortFileGivesRowsOfZerosAndOverflowMarksReadTheirLeadingNumber) {
  std::string csv = makeDiagramCsv(2, {}, 0, "  ** Quirvale **  C:\\runs\\eng.out [x]");
  csv += "      0, 1.234%e+1, 0.950, 1.000, 1.000, 0.5000, 0.1000, -0.0288, 0.0100\r\n";
  csv += "      1, 1.100, 1.000, 1.000, 1.000, 12.34%e+1, 0.1000, 0.0000, 0.0000\r\n";
  const DiagramData d = readText(csv);
  EXPECT_EQ(d.plotTitle, "** Quirvale **  C:/runs/eng.out [x]");
  EXPECT_EQ(d.plotP(1, 0), 1.234);
  EXPECT_EQ(d.plotP(2, 0), 0.95);
  EXPECT_EQ(d.plotDP(2, 0), 1.234 - 0.95);
  EXPECT_EQ(d.plotW(1, 0), -0.0288);
  EXPECT_EQ(d.plotW(2, 0), 0.01);
  EXPECT_EQ(d.plotV(1, 1), 12.34);
  EXPECT_NEAR(d.plotDP(2, 1), 0.1, 1e-15);
  for (int r : {2, 200, 360}) {
    EXPECT_EQ(d.plotDeg[r], 0.0);
    EXPECT_EQ(d.plotP(1, r), 0.0);
    EXPECT_EQ(d.plotT(2, r), 0.0);
    EXPECT_EQ(d.plotDP(2, r), 0.0);
  }
}

TEST(DiagramData, BadFilesEndWithAClearMessage) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {makeDiagramCsv(2).replace(makeDiagramCsv(2).find("Nws =,  2"), 9, "Nws =,  3"),
       " File=   test.csv   declares Nws = 3; a graphics data file holds 2, 4 or 5 working "
       "spaces"},
      {makeDiagramCsv(2).replace(makeDiagramCsv(2).find("Nws =,  2"), 9, "Nws =,  9"),
       " File=   test.csv   declares Nws = 9; a graphics data file holds 2, 4 or 5 working "
       "spaces"},
      {makeDiagramCsv(2).replace(makeDiagramCsv(2).find("Nws =,  2"), 9, "Nws =,  0"),
       " File=   test.csv   declares Nws = 0; a graphics data file holds 2, 4 or 5 working "
       "spaces"},
      {"name,P,T\r\n1,2,3\r\n",
       " File=   test.csv   is not a graphics data file (no \"Nws =\" line)"},
      {"", " File=   test.csv   is not a graphics data file (no \"Nws =\" line)"},
      {makeDiagramCsv(2).replace(makeDiagramCsv(2).find("    deg"), 7, "  angle"),
       " File=   test.csv   is not a graphics data file (no \"deg\" column)"},
  };
  for (const Case& c : cases) {
    try {
      readText(c.text);
      ADD_FAILURE() << "no Error for " << c.message;
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace quirvale
