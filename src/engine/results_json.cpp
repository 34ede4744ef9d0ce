#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/results_json.h"
#include "quirvale/json.h"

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

Json heat(const HeatLevels& h) {
  return Json{{"nl", number(h.nl)}, {"level1", number(h.level1)}, {"level2", number(h.level2)}};
}

Json levels(const LossLevels& l) {
  return Json{{"nl", number(l.nl)},
              {"internal", number(l.internal)},
              {"indicated", number(l.indicated)},
              {"net0", number(l.net0)},
              {"net1", number(l.net1)},
              {"net2", number(l.net2)}};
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
  j["speed"] = number(r.speed);
  j["mean_pressure"] = number(r.mean_pressure);
  j["revolutions"] = number(r.revolutions);
  j["dp_over_p"] = number(r.dp_over_p);
  j["converged"] = r.converged;
  Json convergence = Json::array();
  for (const Repetition& c : r.convergence) {
    convergence.push_back({{"call", c.call},
                           {"revolutions", number(c.revolutions)},
                           {"dp_over_p", number(c.dp_over_p)},
                           {"final", c.final}});
  }
  j["convergence"] = convergence;
  j["indicated_power"] = number(r.indicated_power);
  j["indicated_power_friction"] = number(r.indicated_power_friction);
  j["shaft_power"] = number(r.shaft_power);
  j["heat_input"] = heat(r.heat_input);
  j["heat_ambient"] = heat(r.heat_ambient);
  j["heat_cold"] = heat(r.heat_cold);
  j["efficiency"] = levels(r.efficiency);
  j["cop_cooling"] = levels(r.cop_cooling);
  j["cop_heating"] = levels(r.cop_heating);
  j["friction_loss_ratio"] = number(r.friction_loss_ratio);
  j["mechanical_loss_ratio"] = number(r.mechanical_loss_ratio);
  j["losses"] = lossesName(r.losses);
  j["friction_law_power"] = number(r.friction_law_power);
  j["exchanger_passes"] = r.exchanger_passes;
  j["mode"] = modeName(r.mode);
  // The ratios that mean something in this mode; the others stay in the
  // object (the same keys for every run) but describe no real figure.
  Json applicable = Json::array();
  if (efficiencyApplies(r.mode)) applicable.push_back("efficiency");
  if (copApplies(r.mode)) {
    applicable.push_back("cop_cooling");
    applicable.push_back("cop_heating");
  }
  j["applicable_ratios"] = applicable;
  j["energy_balance"] = number(r.energy_balance);
  j["warnings"] = r.warnings;

  Json spaces = Json::array();
  for (const WorkingSpaceResult& s : r.spaces) {
    spaces.push_back({{"name", s.name},
                      {"swept_volume", number(s.swept_volume)},
                      {"dead_volume", number(s.dead_volume)},
                      {"wall_temperature", number(s.wall_temperature)},
                      {"mean_gas_temperature", number(s.mean_gas_temperature)},
                      {"wall_heat", number(s.wall_heat)},
                      {"indicated_power", number(s.indicated_power)},
                      {"indicated_power_friction", number(s.indicated_power_friction)},
                      {"mean_pressure", number(s.mean_pressure)},
                      {"max_pressure", number(s.max_pressure)},
                      {"min_pressure", number(s.min_pressure)}});
  }
  j["spaces"] = spaces;
  Json components = Json::array();
  for (const ComponentResult& c : r.components) {
    components.push_back({{"name", c.name},
                          {"regenerator", c.regenerator},
                          {"volume", number(c.volume)},
                          {"gas_temperature", number(c.gas_temperature)},
                          {"heat", number(c.heat)},
                          {"heat_regenerator_corrected", number(c.heat_regenerator_corrected)},
                          {"heat_corrected", number(c.heat_corrected)},
                          {"wall_temperature", number(c.wall_temperature)},
                          {"ntu", number(c.ntu)}});
  }
  j["components"] = components;
  Json sides = Json::array();
  for (const SideLosses& s : r.sides) {
    sides.push_back({{"regenerator", s.regenerator},
                     {"regenerator_effectiveness", number(s.regenerator_effectiveness)},
                     {"regenerator_loss", number(s.regenerator_loss)},
                     {"shuttle_loss", number(s.shuttle_loss)},
                     {"pumping_loss", number(s.pumping_loss)},
                     {"conduction_loss", number(s.conduction_loss)}});
  }
  j["sides"] = sides;
  if (!arrays) return j;
  j["crank_angle"] = numbers(r.crank_angle);
  j["pressure"] = perSpace(r.pressure);
  j["temperature"] = perSpace(r.temperature);
  j["volume"] = perSpace(r.volume);
  j["mass_flow"] = perSpace(r.mass_flow);

  // The unit of every number, by its name (the same in every nested object).
  j["units"] = {{"speed", "1/s"},
                {"mean_pressure", "Pa"},
                {"revolutions", "-"},
                {"dp_over_p", "-"},
                {"indicated_power", "W"},
                {"indicated_power_friction", "W"},
                {"shaft_power", "W"},
                {"heat_input", "W"},
                {"heat_ambient", "W"},
                {"heat_cold", "W"},
                {"efficiency", "-"},
                {"cop_cooling", "-"},
                {"cop_heating", "-"},
                {"friction_loss_ratio", "-"},
                {"friction_law_power", "W"},
                {"mechanical_loss_ratio", "-"},
                {"energy_balance", "-"},
                {"swept_volume", "m3"},
                {"dead_volume", "m3"},
                {"volume", "m3"},
                {"wall_temperature", "K"},
                {"mean_gas_temperature", "K"},
                {"gas_temperature", "K"},
                {"temperature", "K"},
                {"wall_heat", "W"},
                {"heat", "W"},
                {"heat_regenerator_corrected", "W"},
                {"heat_corrected", "W"},
                {"max_pressure", "Pa"},
                {"min_pressure", "Pa"},
                {"pressure", "Pa"},
                {"ntu", "-"},
                {"regenerator_effectiveness", "-"},
                {"regenerator_loss", "W"},
                {"shuttle_loss", "W"},
                {"pumping_loss", "W"},
                {"conduction_loss", "W"},
                {"crank_angle", "deg"},
                {"mass_flow", "kg/s"}};
  return j;
}

std::string resultsJson(const Results& r, int indent) {
  return resultsObject(r, true).dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quirvale
