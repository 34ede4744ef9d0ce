// One case of the data-file fuzz target: an arbitrary text read as a graphics
// data file by the viewer, and as a machine data file and, when the machine
// is accepted, the whole computation of a run without a dialogue, its
// reports, and the reading and plotting of its graphics data file. Shared by
// the fuzz target and the regression test of the inputs the fuzzer found.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <memory>
#include <optional>
#include <regex>

#include "common/field_reader.h"
#include "platform/console.h"
#include "platform/raster_screen.h"
#include "quirvale/error.h"
#include "quirvale/parameters.h"
#include "quirvale/simulate.h"
#include "quirvale/sweep.h"
#include "report/crank_angle_table.h"
#include "report/graphics_data_file.h"
#include "report/input_echo.h"
#include "report/results_report.h"
#include "text/print_channel.h"
#include "viewer/diagram_data.h"
#include "viewer/diagram_plot.h"

namespace quirvale::fuzz {

// Bounds that keep one case fast: machines beyond them are valid but are
// skipped (the crank-angle arrays and cell tables grow with them, not the
// kinds of arithmetic done).
inline constexpr float kCaseIsmpMax = 720;
inline constexpr float kCaseNcycMax = 2;
inline constexpr float kCaseNdivMax = 400;

namespace detail {

// "nan" or "inf" in any case: what printf-style formatting makes of a
// non-finite number.
inline bool holdsNonFiniteText(std::string_view text) {
  for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
    auto lower = [&](std::size_t k) { return static_cast<char>(text[i + k] | 0x20); };
    const bool nan = lower(0) == 'n' && lower(1) == 'a' && lower(2) == 'n';
    const bool inf = lower(0) == 'i' && lower(1) == 'n' && lower(2) == 'f';
    if (nan || inf) return true;
  }
  return false;
}

// The value of `name` in `machine`, or nullopt when its file holds none.
inline std::optional<double> heldValue(const Machine& machine, const char* name) {
  try {
    return machine.get(name);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Whether two machines hold the same named values.
inline bool sameValues(const Machine& a, const Machine& b) {
  for (const Parameter& p : parameters()) {
    if (heldValue(a, p.name) != heldValue(b, p.name)) return false;
  }
  return true;
}

// Whether a machine that passed the check of its values is within the
// bounds of one case: its crank steps and the cells of every heat
// exchanger and regenerator its type uses.
inline bool withinCaseBounds(const Machine& machine) {
  if (machine.get("steps_per_revolution") > kCaseIsmpMax) return false;
  const unsigned type = machineTypeBit(machineTypeOfCode(machine.get("machine_type")));
  for (const Parameter& p : parameters()) {
    if (!std::string_view(p.name).ends_with(".cells") || (p.machine_types & type) == 0) continue;
    if (heldValue(machine, p.name).value_or(0) > kCaseNdivMax) return false;
  }
  return true;
}

// Collects the names of non-finite results.
class FiniteCheck {
 public:
  void value(const char* name, double v) {
    if (!std::isfinite(v)) faults_.push_back(name);
  }
  void rows(const char* name, const std::vector<std::vector<double>>& v) {
    for (const std::vector<double>& row : v) {
      for (double x : row) value(name, x);
    }
  }
  std::string text() const {
    std::string t;
    for (const std::string& f : faults_) {
      if (t.find(f) == std::string::npos) t += (t.empty() ? "" : ", ") + f;
    }
    return t;
  }

 private:
  std::vector<std::string> faults_;
};

// Every figure of a run that is not a ratio, checked for NaN and infinity
// (a ratio over zero work or heat is infinite by rights; the reports print
// it as an overflow mark, which reportsOf checks).
inline std::string nonFiniteResults(const Results& r) {
  FiniteCheck f;
  f.value("speed", r.speed);
  f.value("mean_pressure", r.mean_pressure);
  f.value("dp_over_p", r.dp_over_p);
  f.value("indicated_power", r.indicated_power);
  f.value("indicated_power_friction", r.indicated_power_friction);
  f.value("shaft_power", r.shaft_power);
  for (const HeatLevels* h : {&r.heat_input, &r.heat_ambient, &r.heat_cold}) {
    f.value("heat", h->nl);
    f.value("heat", h->level1);
    f.value("heat", h->level2);
  }
  for (const WorkingSpaceResult& s : r.spaces) {
    for (double v : {s.swept_volume, s.dead_volume, s.wall_temperature, s.mean_gas_temperature,
                     s.wall_heat, s.indicated_power, s.indicated_power_friction, s.mean_pressure,
                     s.max_pressure, s.min_pressure}) {
      f.value("spaces", v);
    }
  }
  for (const ComponentResult& c : r.components) {
    for (double v : {c.volume, c.gas_temperature, c.heat, c.heat_regenerator_corrected,
                     c.heat_corrected, c.wall_temperature, c.ntu}) {
      f.value("components", v);
    }
  }
  for (const SideLosses& s : r.sides) {
    for (double v : {s.regenerator_effectiveness, s.regenerator_loss, s.shuttle_loss,
                     s.pumping_loss, s.conduction_loss}) {
      f.value("sides", v);
    }
  }
  f.rows("pressure", r.pressure);
  f.rows("temperature", r.temperature);
  f.rows("volume", r.volume);
  f.rows("mass_flow", r.mass_flow);
  return f.text();
}

// The reports of a finished run into memory, and the graphics data file
// read back and plotted. Returns a fault text, empty when sound.
inline std::string reportsOf(const Records& run) {
  const ReportHeaders headers{"  ** Quirvale **  fuzz.in [01-01-2000 00:00:00]",
                              "  ** Quirvale **  fuzz.out [01-01-2000 00:00:00]"};
  StringChannel text;
  echoInput(text, run, headers.in);
  resultsReport(text, run, headers);
  crankAngleTable(text, run, 36);
  ScriptedConsole console;
  echoInputConsole(console, run, headers.in);
  resultsReportConsole(console, run, headers, {});
  crankAngleTableConsole(console, run, 18);
  StringChannel csv;
  graphicsDataFile(csv, run, headers.out);
  if (holdsNonFiniteText(text.text()) || holdsNonFiniteText(console.output()) ||
      holdsNonFiniteText(csv.text())) {
    return "a report prints nan or inf";
  }
  std::istringstream in(csv.text());
  const DiagramData data = readDiagramData(in, "fuzz.csv");
  RasterScreen screen(nullptr);
  plotDiagrams(data, screen);
  return {};
}

// One model of a machine: the whole simulation without and with the
// friction step, then the reports of the last one that finished. An Error (a
// check that refuses the machine) is an expected end. Returns a fault text,
// empty when sound.
inline std::string runModel(const Machine& machine, Model model) {
  std::optional<Results> reported;
  for (int friction = 0; friction <= 1; ++friction) {
    Options options;
    options.model = model;
    options.friction = friction == 1;
    options.repeat = 1;
    try {
      const Results results = simulate(machine, options);
      const std::string nonFinite = nonFiniteResults(results);
      if (!nonFinite.empty()) {
        return std::string(modelName(model)) + (friction ? " with" : " without") +
               " friction: non-finite " + nonFinite;
      }
      reported = results;
    } catch (const Error&) {
      continue;
    }
  }
  if (!reported) return {};
  try {
    const std::string fault = reportsOf(recordsOf(*reported));
    if (!fault.empty()) return std::string(modelName(model)) + ": " + fault;
  } catch (const Error&) {
    return std::string(modelName(model)) + ": the reports of a finished run stopped";
  }
  return {};
}

// The grammar of a number text, written once more as a regular expression:
// the oracle of decimalNumber. (Texts are short: std::regex recurses per
// character.)
inline bool looksDecimal(const std::string& text) {
  static const std::regex kDecimal(
      R"([ \t]*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([EeDd][+-]?[0-9]+)?[ \t]*)");
  return std::regex_match(text, kDecimal);
}

// One number text through the shared parser: decimalNumber accepts exactly
// the texts of the grammar whose value is within the double range, with the
// value the data file reads (numericValue), and numberFromText agrees.
// Returns a fault text, empty when sound.
inline std::string numberTextFault(const std::string& text) {
  if (text.size() > 64) return {};
  bool expected = looksDecimal(text);
  if (expected) {
    std::string normal = text;
    for (char& c : normal) {
      if (c == 'D' || c == 'd') c = 'e';
    }
    const double v = std::strtod(normal.c_str(), nullptr);
    // Below the double range: a number whose digits are not all 0 but that
    // reads as less than the smallest normal double (1e-400, 4.9e-324) is
    // refused like one beyond it.
    const std::string mantissa = normal.substr(0, normal.find_first_of("eE"));
    const bool nonzero = mantissa.find_first_of("123456789") != std::string::npos;
    expected = std::isfinite(v) && (std::fabs(v) >= DBL_MIN || !nonzero);
  }
  const std::optional<double> value = decimalNumber(text);
  const std::string quoted = "number text \"" + text + "\"";
  if (value.has_value() != expected) {
    return quoted + (value ? " accepted" : " refused") + " against the grammar";
  }
  if (value && !(*value == numericValue(text))) return quoted + ": not the data file's value";
  try {
    const double v = numberFromText(text);
    if (!value || !(v == *value)) return quoted + ": numberFromText disagrees";
  } catch (const Error&) {
    if (value) return quoted + ": numberFromText refuses it";
  }
  return {};
}

// A data file holds no over-long data line once it was read: every line
// whose first non-blank character is "D" (no comma or quote in it, which
// would cut it into other fields) holds at most 4096 characters from there.
inline std::string overLongLineRead(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    const std::size_t d = line.find_first_not_of(" \t");
    if (d != std::string_view::npos && line[d] == 'D' &&
        line.find_first_of(",\"") == std::string_view::npos &&
        line.size() - d > FieldReader::kMaxFieldLength) {
      return "a data line of " + std::to_string(line.size() - d) + " characters was read";
    }
    pos = end + 1;
  }
  return {};
}

// The changes of a command line written into the text as comment lines
// ("#set PARAMETER=VALUE", "#vary PARAMETER=VALUE", "#tie TARGET=SOURCE"):
// each value text goes through the shared parser, and the whole through the
// up-front check. When the check accepts them, every change must apply:
// the values set one by one, then the study's first design. Returns a
// fault text, empty when sound (a refusal with Error is sound).
inline std::string changesFault(std::string_view text, const Machine& base) {
  std::vector<Setting> sets;
  Study study;
  std::size_t pos = 0;
  int lines = 0;
  while (pos < text.size() && lines < 8) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    const std::size_t eq = line.find('=');
    if (line[0] != '#' || eq == std::string::npos) continue;
    ++lines;
    const std::string left = line.substr(0, eq);
    const std::string right = line.substr(eq + 1);
    if (left.starts_with("#tie ")) {
      study.ties.push_back({left.substr(5), right, 1, 0});
      continue;
    }
    const std::string fault = numberTextFault(right);
    if (!fault.empty()) return fault;
    const std::optional<double> value = decimalNumber(right);
    if (!value) continue;  // refused as a bad command line
    if (left.starts_with("#set ")) sets.push_back({left.substr(5), *value});
    if (left.starts_with("#vary ")) study.grid.push_back({left.substr(6), {*value}});
  }
  if (sets.empty() && study.grid.empty() && study.ties.empty()) return {};
  try {
    checkChanges(base, sets, study);
  } catch (const Error&) {
    return {};
  }
  Machine changed = base;
  try {
    for (const Setting& s : sets) changed.set(s.parameter, s.value);
    const DesignList designs(changed, study);
    if (designs.size() > 0) designs.machine(0);
  } catch (const Error& e) {
    return std::string("changes accepted up front were refused later: ") + e.what();
  }
  return {};
}

}  // namespace detail

// Runs one case: the text as a graphics data file read and plotted by the
// viewer, then as a machine data file (with the checks of the reading and
// of the changes above). Returns an empty text when the input
// was refused with an Error or ran soundly, otherwise what went wrong (an
// exception other than Error, a non-finite result, "nan"/"inf" in a
// report). Memory faults are left to the sanitizers. The model "IT" runs always; "AD" or
// "CHT" by the parity of the text's byte sum.
inline std::string runDataFileCase(std::string_view text) {
  try {
    // The same text as a graphics data file for the viewer.
    try {
      std::istringstream in{std::string(text)};
      const DiagramData data = readDiagramData(in, "fuzz.csv");
      RasterScreen screen(nullptr);
      plotDiagrams(data, screen);
    } catch (const Error&) {
    }
    std::optional<Machine> read;
    try {
      read = Machine::fromText(std::string(text), "fuzz");
    } catch (const Error&) {
      return {};  // an over-long data line
    }
    if (std::string fault = detail::overLongLineRead(text); !fault.empty()) return fault;
    if (text.starts_with("\xEF\xBB\xBF")) {
      // A byte-order mark changes nothing.
      const Machine bare = Machine::fromText(std::string(text.substr(3)), "fuzz");
      if (!detail::sameValues(bare, *read)) return "a byte-order mark changes the values read";
    }
    if (std::string fault = detail::changesFault(text, *read); !fault.empty()) return fault;
    try {
      checkValues(*read);
    } catch (const Error&) {
      return {};
    }
    if (!detail::withinCaseBounds(*read)) return {};
    Machine machine = *read;
    if (machine.get("revolutions_per_call") > kCaseNcycMax) {
      machine.set("revolutions_per_call", kCaseNcycMax);
    }
    unsigned sum = 0;
    for (char c : text) sum += static_cast<unsigned char>(c);
    std::string fault = detail::runModel(machine, Model::IT);
    if (fault.empty()) fault = detail::runModel(machine, sum % 2 == 0 ? Model::AD : Model::CHT);
    return fault;
  } catch (const std::exception& e) {
    return std::string("unexpected exception: ") + e.what();
  }
}

}  // namespace quirvale::fuzz
