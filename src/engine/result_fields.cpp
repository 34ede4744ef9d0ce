// The tables of the figures of Results (include/quirvale/result_fields.h).
#include "quirvale/result_fields.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace quirvale {
namespace {

// The member M of an `Of`, and the level L of its member group G, as numbers.
template <class Of, auto M>
double member(const Of& o) {
  return static_cast<double>(o.*M);
}
template <auto G, auto L>
double level(const Results& r) {
  return (r.*G).*L;
}

// A row of a table; the kind, heading and column when given.
template <class Of>
Field<Of> field(std::string name, std::string unit, std::string meaning, double (*get)(const Of&),
                FieldKind kind = FieldKind::Number, std::string heading = "", int column = -1) {
  return {std::move(name),    std::move(unit), std::move(meaning), get, kind,
          std::move(heading), column};
}

// A group's fields, one per level: GROUP.LEVEL, with the heading
// PREFIX_SHORT(_W) from column `column` on when `prefix` is given.
template <std::size_t N>
void addGroup(std::vector<ResultField>& out, const std::string& group, const std::string& unit,
              const std::string& meaning, const Level (&levels)[N],
              const std::array<double (*)(const Results&), N>& getters, const std::string& prefix,
              int column) {
  for (std::size_t i = 0; i < N; ++i) {
    std::string heading;
    if (!prefix.empty()) heading = prefix + "_" + levels[i].short_form + (unit == "W" ? "_W" : "");
    out.push_back(field(group + "." + levels[i].name, unit, meaning, getters[i], FieldKind::Number,
                        heading, prefix.empty() ? -1 : column + static_cast<int>(i)));
  }
}

template <HeatLevels Results::*G>
std::array<double (*)(const Results&), 3> heatLevels() {
  return {&level<G, &HeatLevels::nl>, &level<G, &HeatLevels::level1>,
          &level<G, &HeatLevels::level2>};
}

template <LossLevels Results::*G>
std::array<double (*)(const Results&), 6> ratioLevels() {
  return {&level<G, &LossLevels::nl>,        &level<G, &LossLevels::internal>,
          &level<G, &LossLevels::indicated>, &level<G, &LossLevels::net0>,
          &level<G, &LossLevels::net1>,      &level<G, &LossLevels::net2>};
}

std::vector<ResultField> makeResultFields() {
  using R = Results;
  using K = FieldKind;
  std::vector<ResultField> f = {
      field("speed", "1/s", "revolutions per second", &member<R, &R::speed>),
      field("mean_pressure", "Pa", "mean pressure of the gas", &member<R, &R::mean_pressure>),
      field("revolutions", "-", "revolutions integrated (0 for \"IT\")",
            &member<R, &R::revolutions>, K::Number, "revolutions", 0),
      field("dp_over_p", "-", "(P(0) - P(360)) / P(0) of the final revolution",
            &member<R, &R::dp_over_p>, K::Number, "dP/P", 1),
      field("converged", "-", "whether the cycle met its tolerance within the cap",
            &member<R, &R::converged>, K::Flag, "converged", 2),
      field("indicated_power", "W", "indicated power without losses (\"Wt nl\")",
            &member<R, &R::indicated_power>, K::Number, "Wnl_W", 3),
      field("indicated_power_friction", "W",
            "indicated power with the flow-friction drops (\"Wt f\")",
            &member<R, &R::indicated_power_friction>, K::Number, "Wf_W", 4),
      field("shaft_power", "W", "power at the shaft, after the mechanical losses (\"Wt m\")",
            &member<R, &R::shaft_power>, K::Number, "Wm_W", 5),
  };
  addGroup(f, "heat_input", "W", "heat at the hot end, + into the gas", kHeatLevels,
           heatLevels<&R::heat_input>(), "Qh", 6);
  addGroup(f, "heat_ambient", "W", "heat at the ambient end, + into the gas", kHeatLevels,
           heatLevels<&R::heat_ambient>(), "", -1);
  addGroup(f, "heat_cold", "W",
           "heat at the cold end of a vm machine (0 otherwise), + into the gas", kHeatLevels,
           heatLevels<&R::heat_cold>(), "Qc", 27);
  addGroup(f, "efficiency", "-", "shaft or indicated work over hot-end heat", kRatioLevels,
           ratioLevels<&R::efficiency>(), "EFF", 9);
  addGroup(f, "cop_cooling", "-", "cold-end heat over the work put in", kRatioLevels,
           ratioLevels<&R::cop_cooling>(), "COPc", 15);
  addGroup(f, "cop_heating", "-", "ambient-end heat over the work put in", kRatioLevels,
           ratioLevels<&R::cop_heating>(), "COPh", 21);
  const std::vector<ResultField> tail = {
      field("friction_loss_ratio", "-", "(Wt nl - Wt f) / |Wt nl| (\"Rfri\")",
            &member<R, &R::friction_loss_ratio>),
      field("mechanical_loss_ratio", "-", "(Wt f - Wt m) / |Wt f| (\"Rmec\")",
            &member<R, &R::mechanical_loss_ratio>),
      field("friction_law_power", "W",
            "friction power of the pressure-speed law (extended losses; 0 when it does not apply)",
            &member<R, &R::friction_law_power>),
      field("exchanger_passes", "-",
            "passes of the exchanger coupling (extended losses; 0 without it)",
            &member<R, &R::exchanger_passes>, K::Count),
      field("energy_balance", "-", "(heats into the gas - work) / |work| of the ideal cycle",
            &member<R, &R::energy_balance>, K::Number, "energy_balance", 30),
  };
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

using S = WorkingSpaceResult;
const SpaceField kSpaceFields[] = {
    field("swept_volume", "m3", "swept volume", &member<S, &S::swept_volume>),
    field("dead_volume", "m3", "clearance volume", &member<S, &S::dead_volume>),
    field("wall_temperature", "K", "wall temperature", &member<S, &S::wall_temperature>),
    field("mean_gas_temperature", "K", "cycle mean of the gas temperature",
          &member<S, &S::mean_gas_temperature>),
    field("wall_heat", "W", "heat from the wall into the gas", &member<S, &S::wall_heat>),
    field("indicated_power", "W", "loop integral of P dV times the speed",
          &member<S, &S::indicated_power>),
    field("indicated_power_friction", "W", "the same with the friction drops",
          &member<S, &S::indicated_power_friction>),
    field("mean_pressure", "Pa", "cycle mean of the pressure", &member<S, &S::mean_pressure>),
    field("max_pressure", "Pa", "highest pressure", &member<S, &S::max_pressure>),
    field("min_pressure", "Pa", "lowest pressure", &member<S, &S::min_pressure>),
};

using C = ComponentResult;
const ComponentField kComponentFields[] = {
    field("regenerator", "-", "whether it is a regenerator", &member<C, &C::regenerator>,
          FieldKind::Flag),
    field("volume", "m3", "gas volume", &member<C, &C::volume>),
    field("gas_temperature", "K", "gas temperature (regenerators: log-mean of their ends)",
          &member<C, &C::gas_temperature>),
    field("heat", "W", "heat into the gas, ideal cycle (0 for regenerators)", &member<C, &C::heat>),
    field("heat_regenerator_corrected", "W", "the same with the regenerator loss",
          &member<C, &C::heat_regenerator_corrected>),
    field("heat_corrected", "W", "and with the friction work", &member<C, &C::heat_corrected>),
    field("wall_temperature", "K", "wall temperature", &member<C, &C::wall_temperature>),
    field("ntu", "-", "number of transfer units", &member<C, &C::ntu>),
};

using L = SideLosses;
const SideField kSideFields[] = {
    field("regenerator_effectiveness", "-", "effectiveness of the regenerator",
          &member<L, &L::regenerator_effectiveness>),
    field("regenerator_loss", "W", "reheat loss of the regenerator (\"Qr\")",
          &member<L, &L::regenerator_loss>),
    field("shuttle_loss", "W", "shuttle loss of the piston or displacer",
          &member<L, &L::shuttle_loss>),
    field("pumping_loss", "W", "pumping loss", &member<L, &L::pumping_loss>),
    field("conduction_loss", "W", "conduction loss", &member<L, &L::conduction_loss>),
};

constexpr TraceField kTraceFields[] = {
    {"crank_angle", "deg", "crank angle, 0 to 360, one value per degree"},
    {"pressure", "Pa", "pressure of every working space"},
    {"temperature", "K", "gas temperature of every working space"},
    {"volume", "m3", "volume of every working space"},
    {"mass_flow", "kg/s", "mass flow into every working space"},
};

// The order of the names in "units", as the files written so far have it;
// a name of the tables missing here follows them.
constexpr const char* kUnitsOrder[] = {"speed",
                                       "mean_pressure",
                                       "revolutions",
                                       "dp_over_p",
                                       "indicated_power",
                                       "indicated_power_friction",
                                       "shaft_power",
                                       "heat_input",
                                       "heat_ambient",
                                       "heat_cold",
                                       "efficiency",
                                       "cop_cooling",
                                       "cop_heating",
                                       "friction_loss_ratio",
                                       "friction_law_power",
                                       "mechanical_loss_ratio",
                                       "energy_balance",
                                       "swept_volume",
                                       "dead_volume",
                                       "volume",
                                       "wall_temperature",
                                       "mean_gas_temperature",
                                       "gas_temperature",
                                       "temperature",
                                       "wall_heat",
                                       "heat",
                                       "heat_regenerator_corrected",
                                       "heat_corrected",
                                       "max_pressure",
                                       "min_pressure",
                                       "pressure",
                                       "ntu",
                                       "regenerator_effectiveness",
                                       "regenerator_loss",
                                       "shuttle_loss",
                                       "pumping_loss",
                                       "conduction_loss",
                                       "crank_angle",
                                       "mass_flow"};

using Units = std::vector<std::pair<std::string, std::string>>;

// A name is listed once; where the tables share it, they share its unit.
void addUnit(Units& out, const std::string& name, const std::string& unit) {
  const bool known =
      std::any_of(out.begin(), out.end(), [&](const auto& u) { return u.first == name; });
  if (!known) out.emplace_back(name, unit);
}

template <class Of>
void addUnits(Units& out, std::span<const Field<Of>> fields) {
  for (const Field<Of>& f : fields) {
    if (f.kind == FieldKind::Number) addUnit(out, std::string(groupAndLevel(f.name).first), f.unit);
  }
}

}  // namespace

std::span<const ResultField> resultFields() {
  static const std::vector<ResultField> fields = makeResultFields();
  return fields;
}
std::span<const SpaceField> spaceFields() { return kSpaceFields; }
std::span<const ComponentField> componentFields() { return kComponentFields; }
std::span<const SideField> sideFields() { return kSideFields; }
std::span<const TraceField> traceFields() { return kTraceFields; }

std::pair<std::string_view, std::string_view> groupAndLevel(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string_view levelShortForm(std::string_view level) {
  for (const Level& l : kHeatLevels) {
    if (level == l.name) return l.short_form;
  }
  for (const Level& l : kRatioLevels) {
    if (level == l.name) return l.short_form;
  }
  return level;
}

std::vector<std::pair<std::string, std::string>> resultUnits() {
  Units units;
  addUnits(units, resultFields());
  addUnits(units, spaceFields());
  addUnits(units, componentFields());
  addUnits(units, sideFields());
  for (const TraceField& t : traceFields()) addUnit(units, t.name, t.unit);
  const auto rank = [](const std::string& name) {
    return std::find(std::begin(kUnitsOrder), std::end(kUnitsOrder), name) -
           std::begin(kUnitsOrder);
  };
  std::stable_sort(units.begin(), units.end(),
                   [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
  return units;
}

std::vector<std::string> applicableRatios(const Results& r) {
  std::vector<std::string> ratios;
  if (efficiencyApplies(r.mode)) ratios.push_back("efficiency");
  if (copApplies(r.mode)) {
    ratios.push_back("cop_cooling");
    ratios.push_back("cop_heating");
  }
  return ratios;
}

}  // namespace quirvale
