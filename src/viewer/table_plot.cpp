#include "viewer/table_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "quirvale/error.h"

namespace quirvale {
namespace {

// The plot area in pixels: left of it the y tick labels (9 text columns),
// above it the title (row 1), below it the x tick labels and the legend.
constexpr float kLeft = 80, kRight = 624, kTop = 28, kBottom = 266;

// Colours of the series: yellow, light cyan, light green, light magenta,
// light red, light blue, white, then the darker ones.
constexpr int kColours[] = {14, 11, 10, 13, 12, 9, 15, 3, 2, 5, 4, 6};

std::string tickText(double v, double step) {
  char text[32];
  if (std::fabs(v) < step * 1e-9) v = 0;  // 0 reached through rounding
  // Enough decimals to tell neighbouring ticks apart.
  const int decimals = step >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step))));
  if (std::fabs(v) >= 1e6 || (v != 0 && std::fabs(v) < 1e-4)) {
    std::snprintf(text, sizeof text, "%.3g", v);
  } else {
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
  }
  return text;
}

// A round step (1, 2 or 5 times a power of 10) that cuts `span` into about
// four parts.
double niceStep(double span) {
  const double raw = span / 4;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double m = raw / power;
  return (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * power;
}

// Axis range from the data: widened by 5 % on each side, and around a
// single value by 1 (or 5 % of its size).
std::pair<double, double> range(double low, double high) {
  if (low == high) {
    const double pad = low == 0 ? 1 : 0.05 * std::fabs(low);
    return {low - pad, high + pad};
  }
  const double pad = 0.05 * (high - low);
  return {low - pad, high + pad};
}

}  // namespace

void plotTable(const TablePlot& plot, GraphicsScreen& screen) {
  double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
  for (const TableSeries& s : plot.series) {
    for (const auto& [x, y] : s.points) {
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  if (!(x0 <= x1)) throw Error("the table has no design with a value of both columns to draw");
  // Plain variables, not structured bindings: the lambdas below capture them.
  const std::pair<double, double> xRange = range(x0, x1), yRange = range(y0, y1);
  const double xa = xRange.first, xb = xRange.second;
  const double ya = yRange.first, yb = yRange.second;
  auto px = [&](double x) {
    return static_cast<float>(kLeft + (x - xa) / (xb - xa) * (kRight - kLeft));
  };
  auto py = [&](double y) {
    return static_cast<float>(kBottom - (y - ya) / (yb - ya) * (kBottom - kTop));
  };

  screen.setMode();
  screen.setColour(15);
  screen.locate(1, 1);
  screen.writeText((plot.yLabel + " over " + plot.xLabel + "   " + plot.title).substr(0, 80));
  screen.setColour(7);
  screen.line(kLeft, kTop, kLeft, kBottom);
  screen.line(kLeft, kBottom, kRight, kBottom);
  // Ticks at round values, with a faint grid line each.
  const double xStep = niceStep(xb - xa), yStep = niceStep(yb - ya);
  for (double xv = std::ceil(xa / xStep) * xStep; xv <= xb; xv += xStep) {
    const float tx = px(xv);
    screen.setColour(8);
    screen.line(tx, kTop, tx, kBottom - 1);
    screen.setColour(7);
    const std::string xt = tickText(xv, xStep);
    const int width = static_cast<int>(xt.size());
    screen.locate(static_cast<int>(kBottom / 14) + 2,
                  std::clamp(static_cast<int>(tx / 8) + 1 - width / 2, 1, 81 - width));
    screen.writeText(xt);
  }
  for (double yv = std::ceil(ya / yStep) * yStep; yv <= yb; yv += yStep) {
    const float ty = py(yv);
    screen.setColour(8);
    screen.line(kLeft + 1, ty, kRight, ty);
    screen.setColour(7);
    const std::string yt = tickText(yv, yStep).substr(0, 9);
    screen.locate(static_cast<int>(ty / 14) + 1, 10 - static_cast<int>(yt.size()));
    screen.writeText(yt);
  }
  screen.setColour(15);
  screen.locate(static_cast<int>(kBottom / 14) + 3, 40 - static_cast<int>(plot.xLabel.size()) / 2);
  screen.writeText(plot.xLabel.substr(0, 40));

  // The series, and their legend two to a row below the x label.
  int legendRow = static_cast<int>(kBottom / 14) + 4;
  for (std::size_t n = 0; n < plot.series.size(); ++n) {
    const TableSeries& s = plot.series[n];
    screen.setColour(kColours[n % std::size(kColours)]);
    bool drawing = false;  // false at the first point and after a gap
    float lastX = 0, lastY = 0;
    for (const auto& [x, y] : s.points) {
      if (!std::isfinite(x) || !std::isfinite(y)) {
        drawing = false;  // a design without a value breaks the line
        continue;
      }
      const float qx = px(x), qy = py(y);
      screen.line(qx - 2, qy - 2, qx + 2, qy + 2);
      screen.line(qx - 2, qy + 2, qx + 2, qy - 2);
      if (drawing) screen.line(lastX, lastY, qx, qy);
      lastX = qx, lastY = qy;
      drawing = true;
    }
    if (!s.label.empty() && legendRow <= 25) {
      screen.locate(legendRow, n % 2 == 0 ? 2 : 42);
      screen.writeText(("-- " + s.label).substr(0, 38));
      if (n % 2 == 1) ++legendRow;
    }
  }
  screen.setColour(7);
}

}  // namespace quirvale
