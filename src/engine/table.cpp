// The table of a design study: its columns and its rows as CSV and JSON.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "quirvale/result_fields.h"
#include "quirvale/sweep.h"

namespace quirvale {
namespace {

// The figures of the field table that have a heading, in the order of
// their columns.
std::vector<ResultColumn> makeColumns() {
  std::vector<const ResultField*> tabulated;
  for (const ResultField& f : resultFields()) {
    if (!f.heading.empty()) tabulated.push_back(&f);
  }
  std::sort(tabulated.begin(), tabulated.end(),
            [](const ResultField* a, const ResultField* b) { return a->column < b->column; });
  std::vector<ResultColumn> columns;
  for (const ResultField* f : tabulated) {
    columns.push_back({f->heading.c_str(), f->get, f->kind == FieldKind::Flag});
  }
  return columns;
}

// Up to 10 significant digits; a non-finite number is left empty.
std::string number(double v) {
  if (!std::isfinite(v)) return "";
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return q + "\"";
}

// A number as JSON: the same 10 digits as the CSV, null when not finite.
nlohmann::json jsonNumber(double v) {
  if (!std::isfinite(v)) return nullptr;
  const std::string text = number(v);
  double parsed = 0;
  std::from_chars(text.data(), text.data() + text.size(), parsed);
  return parsed;
}

}  // namespace

std::span<const ResultColumn> resultColumns() {
  static const std::vector<ResultColumn> columns = makeColumns();
  return columns;
}

std::string csvHeader(const DesignList& designs) {
  std::string header = "design";
  for (const std::string& h : designs.headings()) {
    header += "," + (h.find_first_of(",\"\n\r") == std::string::npos ? h : quoted(h));
  }
  header += ",status";
  for (const ResultColumn& c : resultColumns()) header += std::string(",") + c.heading;
  return header;
}

std::string csvRow(const DesignRow& row) {
  std::string text = std::to_string(row.index + 1);
  for (double v : row.values) text += "," + number(v);
  if (!row.results) return text + "," + quoted("failed: " + row.error);
  text += ",ok";
  for (const ResultColumn& c : resultColumns()) {
    const double v = c.value(*row.results);
    text += ",";
    text += c.yes_no ? (v != 0 ? "yes" : "no") : number(v);
  }
  return text;
}

std::string jsonRow(const DesignList& designs, const DesignRow& row) {
  nlohmann::ordered_json object;
  object["design"] = row.index + 1;
  for (std::size_t i = 0; i < row.values.size(); ++i) {
    object[designs.headings()[i]] = jsonNumber(row.values[i]);
  }
  if (!row.results) {
    object["status"] = "failed: " + row.error;
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  object["status"] = "ok";
  for (const ResultColumn& c : resultColumns()) {
    const double v = c.value(*row.results);
    if (c.yes_no) {
      object[c.heading] = v != 0;
    } else {
      object[c.heading] = jsonNumber(v);
    }
  }
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quirvale
