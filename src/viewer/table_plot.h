// One result of a sweep drawn over a varied value, on the graphics screen.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "viewer/graphics_screen.h"

namespace quirvale {

// The designs that share the other varied values: one line of the plot.
struct TableSeries {
  std::string label;                              // "mean_pressure_MPa=4", "" for the only one
  std::vector<std::pair<double, double>> points;  // (x, y) in the order of x
};

struct TablePlot {
  std::string title;   // the table's name
  std::string xLabel;  // column heading of x, e.g. "speed_rpm"
  std::string yLabel;  // column heading of y, e.g. "Wm_W"
  std::vector<TableSeries> series;
};

// Draws `plot` on `screen`: axes with five labelled ticks each, every series
// as a line through its points in a colour of its own with a mark at each
// point, and a legend of the labels below the axes (at most 12 series are
// told apart by colour; later ones repeat the colours). Throws Error when
// there is no finite point to draw.
void plotTable(const TablePlot& plot, GraphicsScreen& screen);

}  // namespace quirvale
