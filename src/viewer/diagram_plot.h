// The six crank-angle diagrams of one graphics data file, drawn on the
// graphics screen.
#pragma once

#include "viewer/diagram_data.h"
#include "viewer/graphics_screen.h"

namespace quirvale {

// Largest deviations of the data and the axis ranges chosen from them; each
// range exceeds 1.4 times its largest deviation, so every curve stays inside
// its panel.
struct AxisRanges {
  double maxDevP = 0.0;  // largest |plotP - 1| [-]
  double maxDP = 0.0;    // largest |plotDP| [-]
  double maxDevT = 0.0;  // largest |plotT - 1| [-]
  double maxV = 0.0;     // largest plotV [-]
  double maxW = 0.0;     // largest |plotW| [-]
  double axisP =
      0.0;  // half range of the pressure axes around 1: (floor(28 maxDevP) + 1) / 20, >= 0.05
  double axisV = 0.0;  // range of the volume axes from 0: (floor(7 maxV) + 1) / 5, >= 0.1
  double axisDP =
      0.0;  // half range of the pressure-difference axis: (floor(140 maxDP) + 1) / 100, >= 0.01
  double axisT =
      0.0;  // half range of the temperature axis around 1: (floor(28 maxDevT) + 1) / 20, >= 0.05
  double axisW =
      0.0;  // half range of the mass-flow axis around 0: (floor(28 maxW) + 1) / 20, >= 0.05
};

// Axis ranges over working spaces 1..Nws and rows 0..Nrow.
AxisRanges axisRanges(const DiagramData& d);

// Panel k = 1..6 of the diagram screen: 160 pixels wide, 118 high, with its
// left edge x0 and bottom edge yb [pixels].
struct DiagramPanel {
  float x0 = 0.0f;
  float yb = 0.0f;
};
inline constexpr DiagramPanel kDiagramPanels[7] = {
    {0, 0},     {50, 305},  // 1: plotP over crank angle
    {250, 305},             // 2: plotV over crank angle
    {450, 305},             // 3: plotDP over crank angle
    {50, 151},              // 4: plotT over crank angle
    {250, 151},             // 5: plotW over crank angle
    {450, 151},             // 6: plotP over plotV
};

// Sets the graphics mode and draws the whole diagram screen: the axis labels
// (colour 15), the closing hint (13), the six panels with their frames and
// middle lines (7) and one curve per working space in colour 2 + i, the
// title and legend, and the closing question " CLS? " at row 1, column 72.
void plotDiagrams(const DiagramData& d, GraphicsScreen& screen);

}  // namespace quirvale
