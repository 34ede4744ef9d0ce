// The table of a design study: its columns and its rows as CSV and JSON.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "quirvale/sweep.h"

namespace quirvale {
namespace {

// Powers and heats in W; ratios without unit. The names are those of the
// report's figures ("Wt= nl: f: m:", "Q(h/c)", "EFF", "COPc", "COPh").
const ResultColumn kColumns[] = {
    {"revolutions", [](const Results& r) { return r.revolutions; }, false},
    {"dP/P", [](const Results& r) { return r.dp_over_p; }, false},
    {"converged", [](const Results& r) { return r.converged ? 1.0 : 0.0; }, true},
    {"Wnl_W", [](const Results& r) { return r.indicated_power; }, false},
    {"Wf_W", [](const Results& r) { return r.indicated_power_friction; }, false},
    {"Wm_W", [](const Results& r) { return r.shaft_power; }, false},
    {"Qh_nl_W", [](const Results& r) { return r.heat_input.nl; }, false},
    {"Qh_1_W", [](const Results& r) { return r.heat_input.level1; }, false},
    {"Qh_2_W", [](const Results& r) { return r.heat_input.level2; }, false},
    {"EFF_nl", [](const Results& r) { return r.efficiency.nl; }, false},
    {"EFF_int", [](const Results& r) { return r.efficiency.internal; }, false},
    {"EFF_ind", [](const Results& r) { return r.efficiency.indicated; }, false},
    {"EFF_net0", [](const Results& r) { return r.efficiency.net0; }, false},
    {"EFF_net1", [](const Results& r) { return r.efficiency.net1; }, false},
    {"EFF_net2", [](const Results& r) { return r.efficiency.net2; }, false},
    {"COPc_nl", [](const Results& r) { return r.cop_cooling.nl; }, false},
    {"COPc_int", [](const Results& r) { return r.cop_cooling.internal; }, false},
    {"COPc_ind", [](const Results& r) { return r.cop_cooling.indicated; }, false},
    {"COPc_net0", [](const Results& r) { return r.cop_cooling.net0; }, false},
    {"COPc_net1", [](const Results& r) { return r.cop_cooling.net1; }, false},
    {"COPc_net2", [](const Results& r) { return r.cop_cooling.net2; }, false},
    {"COPh_nl", [](const Results& r) { return r.cop_heating.nl; }, false},
    {"COPh_int", [](const Results& r) { return r.cop_heating.internal; }, false},
    {"COPh_ind", [](const Results& r) { return r.cop_heating.indicated; }, false},
    {"COPh_net0", [](const Results& r) { return r.cop_heating.net0; }, false},
    {"COPh_net1", [](const Results& r) { return r.cop_heating.net1; }, false},
    {"COPh_net2", [](const Results& r) { return r.cop_heating.net2; }, false},
    {"Qc_nl_W", [](const Results& r) { return r.heat_cold.nl; }, false},
    {"Qc_1_W", [](const Results& r) { return r.heat_cold.level1; }, false},
    {"Qc_2_W", [](const Results& r) { return r.heat_cold.level2; }, false},
    {"energy_balance", [](const Results& r) { return r.energy_balance; }, false},
};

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

std::span<const ResultColumn> resultColumns() { return kColumns; }

std::string csvHeader(const DesignList& designs) {
  std::string header = "design";
  for (const std::string& h : designs.headings()) {
    header += "," + (h.find_first_of(",\"\n\r") == std::string::npos ? h : quoted(h));
  }
  header += ",status";
  for (const ResultColumn& c : kColumns) header += std::string(",") + c.heading;
  return header;
}

std::string csvRow(const DesignRow& row) {
  std::string text = std::to_string(row.index + 1);
  for (double v : row.values) text += "," + number(v);
  if (!row.results) return text + "," + quoted("failed: " + row.error);
  text += ",ok";
  for (const ResultColumn& c : kColumns) {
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
  for (const ResultColumn& c : kColumns) {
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
