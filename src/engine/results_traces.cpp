#include <cmath>
#include <cstdio>
#include <string>

#include "quirvale/traces.h"

namespace quirvale {
namespace {

void put(std::string& line, double v) {
  line += ',';
  if (!std::isfinite(v)) return;
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  line += text;
}

// The space's name without the blank of " p".
std::string spaceLabel(const std::string& name) {
  const auto first = name.find_first_not_of(' ');
  return first == std::string::npos ? std::string("space") : name.substr(first);
}

}  // namespace

std::string tracesCsv(const Results& r) {
  struct Quantity {
    const char* heading;
    const std::vector<std::vector<double>>* values;
  };
  const Quantity quantities[4] = {{"pressure_Pa", &r.pressure},
                                  {"temperature_K", &r.temperature},
                                  {"volume_m3", &r.volume},
                                  {"mass_flow_kg_s", &r.mass_flow}};
  std::string out = "crank_angle_deg";
  for (std::size_t s = 0; s < r.spaces.size(); ++s) {
    for (const Quantity& q : quantities) out += "," + spaceLabel(r.spaces[s].name) + "_" + q.heading;
  }
  out += '\n';
  for (std::size_t k = 0; k < r.crank_angle.size(); ++k) {
    std::string line;
    char angle[32];
    std::snprintf(angle, sizeof angle, "%.10g", r.crank_angle[k]);
    line += angle;
    for (std::size_t s = 0; s < r.spaces.size(); ++s) {
      for (const Quantity& q : quantities) {
        const std::vector<std::vector<double>>& v = *q.values;
        put(line, s < v.size() && k < v[s].size() ? v[s][k] : NAN);
      }
    }
    out += line + '\n';
  }
  return out;
}

}  // namespace quirvale
