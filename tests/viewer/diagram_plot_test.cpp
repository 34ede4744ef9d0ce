#include "viewer/diagram_plot.h"

#include <gtest/gtest.h>

#include <set>

#include "viewer_test_support.h"

namespace quirvale {
namespace {

using testing::CsvSeries;
using testing::RecordingScreen;

// Diagram data of `nws` spaces filled from the series (no file in between).
DiagramData makeData(int nws, const CsvSeries& s, const std::string& title = "T") {
  DiagramData d;
  d.plotTitle = title;
  d.Nws = static_cast<float>(nws);
  for (std::size_t r = 0; r < kDiagramRows; ++r) {
    d.plotDeg[r] = static_cast<double>(r);
    const int ri = static_cast<int>(r);
    for (int i = 1; i <= nws; ++i) {
      d.plotP(i, r) = s.P(i, ri);
      d.plotT(i, r) = s.T(i, ri);
      d.plotV(i, r) = s.V(i, ri);
      d.plotW(i, r) = s.W(i, ri);
      d.plotDP(i, r) = i == 1 ? 0.0 : d.plotP(1, r) - d.plotP(i, r);
    }
  }
  return d;
}

CsvSeries flat() {
  CsvSeries s;
  s.P = [](int, int) { return 1.0; };
  s.T = [](int, int) { return 1.0; };
  s.V = [](int, int) { return 0.0; };
  s.W = [](int, int) { return 0.0; };
  return s;
}

TEST(AxisRanges, EachRangeExceedsOnePointFourTimesTheLargestDeviation) {
  struct Case {
    const char* what;
    std::function<void(DiagramData&)> change;
    AxisRanges expected;  // axisP, axisV, axisDP, axisT, axisW only
  } cases[] = {
      {"all flat (maxV 0 gives 1/5)",
       [](DiagramData&) {},
       {0, 0, 0, 0, 0, 0.05, 0.2, 0.01, 0.05, 0.05}},
      {"P 1.3",
       [](DiagramData& d) {
         d.plotP(2, 100) = 1.3;
         d.plotDP(2, 100) = 1 - 1.3;
       },
       {0, 0, 0, 0, 0, 0.45, 0.2, 0.43, 0.05, 0.05}},
      {"P 1.25: floor(7) + 1",
       [](DiagramData& d) { d.plotP(1, 7) = 1.25; },
       {0, 0, 0, 0, 0, 0.4, 0.2, 0.01, 0.05, 0.05}},
      {"maxV 1.2",
       [](DiagramData& d) { d.plotV(1, 50) = 1.2; },
       {0, 0, 0, 0, 0, 0.05, 1.8, 0.01, 0.05, 0.05}},
      {"negative V: at least 0.1",
       [](DiagramData& d) {
         for (int r = 0; r <= 360; ++r) d.plotV(1, r) = d.plotV(2, r) = -0.5;
       },
       {0, 0, 0, 0, 0, 0.05, 0.1, 0.01, 0.05, 0.05}},
      {"T 0.7",
       [](DiagramData& d) { d.plotT(1, 0) = 0.7; },
       {0, 0, 0, 0, 0, 0.05, 0.2, 0.01, 0.45, 0.05}},
      {"w -0.5 in the last row",
       [](DiagramData& d) { d.plotW(2, 360) = -0.5; },
       {0, 0, 0, 0, 0, 0.05, 0.2, 0.01, 0.05, 0.75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiagramData d = makeData(2, flat());
    c.change(d);
    const AxisRanges a = axisRanges(d);
    EXPECT_DOUBLE_EQ(a.axisP, c.expected.axisP);
    EXPECT_DOUBLE_EQ(a.axisV, c.expected.axisV);
    EXPECT_DOUBLE_EQ(a.axisDP, c.expected.axisDP);
    EXPECT_DOUBLE_EQ(a.axisT, c.expected.axisT);
    EXPECT_DOUBLE_EQ(a.axisW, c.expected.axisW);
  }
}

TEST(PlotDiagrams, LabelsOfTheWorkedCase) {
  // All pressures 1 and the largest volume 1.2: axisP = 0.05, axisV = 1.8.
  CsvSeries s = flat();
  s.V = [](int, int r) { return 1.2 * r / 360.0; };
  RecordingScreen screen;
  plotDiagrams(makeData(2, s), screen);
  const std::string gap(21, ' ');
  EXPECT_EQ(screen.textRow(2),
            "       T(i)/Tw(i)               Mass w(i)/M0            P(i)/<P> - V(i)/v1");
  EXPECT_EQ(screen.textRow(3), "  1.05" + gap + "0.05" + gap + "1.05");
  EXPECT_EQ(screen.textRow(7), "  1.00                        0                     1.00");
  EXPECT_EQ(screen.textRow(11), "  0.95" + gap + "-.05" + gap + "0.95");
  EXPECT_EQ(screen.textRow(12),
            "      0        180      360    0        180      360    0       0.9       1.8");
  EXPECT_EQ(screen.textRow(13),
            "       P(i)/<P>                 V(i)/v1                  dP=(P(1)-P(i))/<P>");
  EXPECT_EQ(screen.textRow(14), "  1.05" + gap + " 1.8" + gap + "0.01");
  EXPECT_EQ(screen.textRow(18), "  1.00                      0.9                        0");
  EXPECT_EQ(screen.textRow(22), "  0.95                        0                     -.01");
  EXPECT_EQ(screen.textRow(23),
            "      0        180      360    0        180      360    0        180      360");
  EXPECT_EQ(screen.textRow(24), std::string(25, ' ') + "  RETURN or ENTER  ===> close");
  EXPECT_EQ(screen.textRow(1), "    T  #1  #2" + std::string(58, ' ') + " CLS?");
  EXPECT_EQ(screen.textColour(14, 3), 15);
  EXPECT_EQ(screen.textColour(24, 28), 13);
  EXPECT_EQ(screen.textColour(1, 5), 7);   // title
  EXPECT_EQ(screen.textColour(1, 9), 3);   // #1
  EXPECT_EQ(screen.textColour(1, 13), 4);  // #2
  EXPECT_EQ(screen.textColour(1, 73), 7);  // CLS
  // The pressure curves lie on the middle lines of panels 1 and 6.
  EXPECT_EQ(screen.pixel(50 + 40, 305 - 59), 4);
  EXPECT_EQ(screen.pixel(450 + 40, 151 - 59), 4);
}

TEST(PlotDiagrams, FramesAndAKnownCurvePoint) {
  CsvSeries s = flat();
  s.P = [](int i, int r) { return 1.0 + 0.1 * std::sin(r * PI / 180 - (i - 1)); };
  s.V = [](int i, int r) { return i == 1 ? 1.2 * r / 360.0 : 0.6; };
  RecordingScreen screen;
  plotDiagrams(makeData(2, s), screen);
  for (int k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    const int x0 = static_cast<int>(kDiagramPanels[k].x0);
    const int yb = static_cast<int>(kDiagramPanels[k].yb);
    EXPECT_EQ(screen.pixel(x0 + 10, yb - 118), 7);   // top edge
    EXPECT_EQ(screen.pixel(x0 + 160, yb - 30), 7);   // right edge
    EXPECT_EQ(screen.pixel(x0 + 80, yb - 10), 7);    // vertical middle line
    EXPECT_EQ(screen.pixel(x0 + 160, yb - 119), 0);  // just outside the frame
    EXPECT_EQ(screen.pixel(x0 + 161, yb - 30), 0);
  }
  EXPECT_EQ(screen.pixel(50 + 40, 305 - 59), 7);  // horizontal middle line of panel 1
  EXPECT_EQ(screen.pixel(50, 305), 7);            // corner
  // Panel 2, space 1 at row 90: V = 0.3 of axisV 1.8, Y = 305 - 118/6 = 285.33.
  EXPECT_EQ(screen.pixel(290, 285), 3);
  EXPECT_EQ(screen.pixel(290, 284), 0);
  // Row 270: V = 0.9 is half the axis, on the middle line (over its grey).
  EXPECT_EQ(screen.pixel(370, 246), 3);
  // Space 2 holds V = 0.6: X = 450 + 160/3 = 503.3 in panel 6, a vertical
  // stroke between P = 1.1 and 0.9 (axisP = 0.15: Y = 52.7 .. 131.3).
  EXPECT_EQ(screen.pixel(503, 60), 4);
  EXPECT_EQ(screen.pixel(503, 131), 4);
  EXPECT_EQ(screen.pixel(503, 133), 0);
}

TEST(PlotDiagrams, EachSpaceDrawsInItsOwnColour) {
  const ConsoleFont* font = ConsoleFont::standard();
  struct Case {
    int nws;
    std::set<int> curveColours;
  } cases[] = {{2, {3, 4}}, {4, {3, 4, 5, 6}}, {5, {3, 4, 5, 6, 7}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nws);
    RasterScreen screen(font);
    plotDiagrams(makeData(c.nws, CsvSeries{}), screen);
    std::set<int> used(screen.pixels().begin(), screen.pixels().end());
    std::set<int> expected = c.curveColours;
    expected.insert({0, 7});
    if (font != nullptr) expected.insert({13, 15});  // text
    EXPECT_EQ(used, expected);
  }
}

TEST(PlotDiagrams, ExtremeValuesDrawWithoutFault) {
  DiagramData d = makeData(5, CsvSeries{});
  d.plotP(1, 3) = 1.7e308;
  d.plotV(2, 4) = -1.7e308;
  d.plotW(5, 360) = 1e200;
  RecordingScreen screen;
  plotDiagrams(d, screen);
  EXPECT_EQ(screen.pixel(50 + 10, 305 - 118), 7);
  EXPECT_EQ(screen.textRow(1).substr(0, 5), "    T");
}

}  // namespace
}  // namespace quirvale
