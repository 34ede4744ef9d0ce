#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/results_json.h"
#include "quirvale/json.h"
#include "quirvale/result_fields.h"

namespace quirvale {
namespace {

Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json numbers(const std::vector<double>& values) {
  Json array = Json::array();
  for (double v : values) array.push_back(number(v));
  return array;
}

Json perSpace(const std::vector<std::vector<double>>& values) {
  Json array = Json::array();
  for (const std::vector<double>& v : values) array.push_back(numbers(v));
  return array;
}

// One figure of `o` at its name; a level goes into its group's object.
template <class Of>
void put(Json& j, const Field<Of>& f, const Of& o) {
  const double v = f.get(o);
  Json value = f.kind == FieldKind::Flag    ? Json(v != 0)
               : f.kind == FieldKind::Count ? Json(static_cast<int>(v))
                                            : number(v);
  const auto [group, level] = groupAndLevel(f.name);
  if (level.empty()) {
    j[std::string(group)] = std::move(value);
  } else {
    j[std::string(group)][std::string(level)] = std::move(value);
  }
}

template <class Of>
Json figures(std::span<const Field<Of>> fields, const Of& o, Json j) {
  for (const Field<Of>& f : fields) put(j, f, o);
  return j;
}

}  // namespace

Json resultsObject(const Results& r, bool arrays) {
  Json j;
  j["machine"] = r.machine;
  j["machine_type"] = r.machine_type;
  j["connection"] = r.connection;
  j["gas"] = r.gas;
  j["model"] = modelName(r.model);
  j["friction"] = r.friction;
  // The figures of the table, with the entries that are not figures after
  // the figure they follow.
  for (const ResultField& f : resultFields()) {
    put(j, f, r);
    if (f.name == "converged") {
      Json convergence = Json::array();
      for (const Repetition& c : r.convergence) {
        convergence.push_back({{"call", c.call},
                               {"revolutions", number(c.revolutions)},
                               {"dp_over_p", number(c.dp_over_p)},
                               {"final", c.final}});
      }
      j["convergence"] = convergence;
    } else if (f.name == "mechanical_loss_ratio") {
      j["losses"] = lossesName(r.losses);
    } else if (f.name == "exchanger_passes") {
      j["mode"] = modeName(r.mode);
      // The ratios that mean something in this mode; the others stay in the
      // object (the same keys for every run) but describe no real figure.
      j["applicable_ratios"] = applicableRatios(r);
    }
  }
  j["warnings"] = r.warnings;

  Json spaces = Json::array();
  for (const WorkingSpaceResult& s : r.spaces) {
    spaces.push_back(figures(spaceFields(), s, {{"name", s.name}}));
  }
  j["spaces"] = spaces;
  Json components = Json::array();
  for (const ComponentResult& c : r.components) {
    components.push_back(figures(componentFields(), c, {{"name", c.name}}));
  }
  j["components"] = components;
  Json sides = Json::array();
  for (const SideLosses& s : r.sides) {
    sides.push_back(figures(sideFields(), s, {{"regenerator", s.regenerator}}));
  }
  j["sides"] = sides;
  if (!arrays) return j;
  j["crank_angle"] = numbers(r.crank_angle);
  j["pressure"] = perSpace(r.pressure);
  j["temperature"] = perSpace(r.temperature);
  j["volume"] = perSpace(r.volume);
  j["mass_flow"] = perSpace(r.mass_flow);

  // The unit of every number, by its name (the same in every nested object).
  Json& units = j["units"] = Json::object();
  for (const auto& [name, unit] : resultUnits()) units[name] = unit;
  return j;
}

std::string resultsJson(const Results& r, int indent) {
  return resultsObject(r, true).dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quirvale
