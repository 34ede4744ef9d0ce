#include "app/table_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "app/command_options.h"
#include "common/file_input.h"
#include "input/field_reader.h"
#include "platform/png_output.h"
#include "platform/raster_screen.h"
#include "quirvale/error.h"
#include "quirvale/parameters.h"
#include "viewer/table_plot.h"

namespace quirvale {
namespace {

// The fields of one CSV line: a field in double quotes may hold commas, and
// "" stands for one quote in it.
std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

// A field as a number; an empty field (a ratio over 0) or text is NaN.
double value(const std::string& field) { return decimalNumber(field).value_or(NAN); }

std::size_t column(const std::vector<std::string>& header, const std::string& name,
                   const char* option, const std::filesystem::path& table) {
  auto it = std::find(header.begin(), header.end(), name);
  // A value named as --set takes it: its column carries the unit too.
  const Parameter* p = findParameter(name);
  if (it == header.end() && p != nullptr) {
    it = std::find(header.begin(), header.end(), parameterHeading(*p));
  }
  if (it != header.end()) return static_cast<std::size_t>(it - header.begin());
  std::string names;
  for (const std::string& h : header) names += (names.empty() ? "" : " ") + h;
  throw UsageError(std::string(option) + " \"" + name + "\" is not a column of " + table.string() +
                   "; its columns: " + names);
}

}  // namespace

bool isSweepTable(const std::filesystem::path& path) {
  InputFile in(path, kTableFileCap);
  std::string first;
  bool ended = false;
  return in.readLine(first, ended) && first.rfind("design,", 0) == 0;
}

void renderTableToPng(const std::filesystem::path& table, const std::filesystem::path& png,
                      std::string x, std::string y) {
  InputFile in(table, kTableFileCap);
  std::string line;
  bool ended = false;
  if (!in.readLine(line, ended)) throw Error(" File=   " + table.string() + "   " + in.reason());
  const std::vector<std::string> header = csvFields(line);
  const std::size_t status = column(header, "status", "the column", table);
  // The varied values stand between the design number and the status.
  if (x.empty() && status > 1) x = header[1];
  if (y.empty()) y = "Wm_W";
  const std::size_t xc = column(header, x, "--x", table);
  const std::size_t yc = column(header, y, "--y", table);
  x = header[xc];  // the column's own name, with its unit
  y = header[yc];

  TablePlot plot;
  plot.title = table.filename().string();
  plot.xLabel = x;
  plot.yLabel = y;
  std::map<std::string, std::size_t> seriesOf;  // label -> index in plot.series
  std::size_t designs = 0, failed = 0;
  while (in.readLine(line, ended)) {
    const std::vector<std::string> f = csvFields(line);
    if (!ended || f.size() != header.size()) continue;  // a row cut short
    if (f[status] != "ok") {
      ++failed;
      continue;
    }
    std::string label;
    for (std::size_t c = 1; c < status; ++c) {
      if (c != xc) label += (label.empty() ? "" : ", ") + header[c] + "=" + f[c];
    }
    const auto [it, added] = seriesOf.emplace(label, plot.series.size());
    if (added) plot.series.push_back({label, {}});
    plot.series[it->second].points.emplace_back(value(f[xc]), value(f[yc]));
    ++designs;
  }
  if (in.problem() != FileProblem::None) {
    throw Error(" File=   " + table.string() + "   " + in.reason());
  }
  for (TableSeries& s : plot.series) {
    std::stable_sort(s.points.begin(), s.points.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  RasterScreen screen;
  plotTable(plot, screen);
  writePng(screen, png);
  std::printf("%s: %s over %s, %zu designs in %zu line%s", png.string().c_str(), y.c_str(),
              x.c_str(), designs, plot.series.size(), plot.series.size() == 1 ? "" : "s");
  if (failed > 0) std::printf(" (%zu failed design%s left out)", failed, failed == 1 ? "" : "s");
  std::printf("\n");
}

}  // namespace quirvale
