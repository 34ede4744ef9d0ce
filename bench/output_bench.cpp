// Time of the output half of a run: the graphics data file of the alpha
// example as text, its six diagrams drawn on the raster, the raster written
// as the PNG image, and single number fields.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "platform/png_output.h"
#include "platform/raster_screen.h"
#include "quirvale/simulate.h"
#include "report/graphics_data_file.h"
#include "report/results_report.h"
#include "text/picture.h"
#include "viewer/diagram_data.h"
#include "viewer/diagram_plot.h"

namespace quirvale {
namespace {

// The graphics data file of the alpha example ("AD", one repetition call).
const std::string& alphaDataFile() {
  static const std::string text = [] {
    const Machine machine = Machine::fromFile(std::string(QUIRVALE_EXAMPLES) + "/alpha.in");
    const Results results = simulate(machine, Options{});
    StringChannel out;
    graphicsDataFile(out, recordsOf(results), "alpha.out");
    return out.text();
  }();
  return text;
}

void BM_GraphicsDataFile(benchmark::State& state) {
  const Machine machine = Machine::fromFile(std::string(QUIRVALE_EXAMPLES) + "/alpha.in");
  const Results results = simulate(machine, Options{});
  for (auto _ : state) {
    StringChannel out;
    graphicsDataFile(out, recordsOf(results), "alpha.out");
    benchmark::DoNotOptimize(out.text().data());
  }
}
BENCHMARK(BM_GraphicsDataFile)->Unit(benchmark::kMillisecond);

void BM_ReadAndPlotDiagrams(benchmark::State& state) {
  const std::string& text = alphaDataFile();
  for (auto _ : state) {
    std::istringstream in(text);
    const DiagramData data = readDiagramData(in, "alpha.csv");
    RasterScreen screen;
    plotDiagrams(data, screen);
    benchmark::DoNotOptimize(screen.pixels().data());
  }
}
BENCHMARK(BM_ReadAndPlotDiagrams)->Unit(benchmark::kMillisecond);

void BM_WritePng(benchmark::State& state) {
  std::istringstream in(alphaDataFile());
  RasterScreen screen;
  plotDiagrams(readDiagramData(in, "alpha.csv"), screen);
  const auto path = std::filesystem::temp_directory_path() / "quirvale_bench.png";
  for (auto _ : state) writePng(screen, path);
  std::filesystem::remove(path);
}
BENCHMARK(BM_WritePng)->Unit(benchmark::kMillisecond);

void BM_NumberField(benchmark::State& state) {
  const NumericField field = parseNumericField(" ##.####");
  double value = 0.123456789;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatNumber(field, value, false));
    value += 0.001;
  }
}
BENCHMARK(BM_NumberField);

}  // namespace
}  // namespace quirvale
