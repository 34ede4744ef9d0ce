// The figures of Results described once: name, unit, meaning, how to read
// and write it and, for the figures a study tabulates, the heading of its
// column. `run --json` (its keys and its "units"), the columns of the sweep
// and optimise tables, the properties of the Python Results and the results
// a pickle reads back are made from these tables.
//
// Names are those of JSON and Python. A figure at several levels is a group
// with one field per level, named GROUP.LEVEL: "heat_input.level1",
// "efficiency.net2"; the levels are those of kHeatLevels and kRatioLevels.
//
// Table headings are short forms of the names, kept as the tables have
// always had them: a level's heading is the group's short form, "_", the
// level's short form (kHeatLevels, kRatioLevels) and, for a quantity in W,
// "_W":
//
//   revolutions     revolutions          dP/P            dp_over_p
//   converged       converged            Wnl_W           indicated_power
//   Wf_W            indicated_power_friction
//   Wm_W            shaft_power          energy_balance  energy_balance
//   Qh_L_W          heat_input.L         Qc_L_W          heat_cold.L
//   EFF_R           efficiency.R         COPc_R          cop_cooling.R
//   COPh_R          cop_heating.R
//
// with L = nl, 1, 2 for the levels nl, level1, level2 and R = nl, int, ind,
// net0, net1, net2 for nl, internal, indicated, net0, net1, net2.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quirvale/results.h"

namespace quirvale {

enum class FieldKind {
  Number,  // a real number; non-finite ones are null in JSON; listed in "units"
  Count,   // a whole number
  Flag,    // yes or no (read as 1 or 0)
};

// One figure of an `Of` (Results, WorkingSpaceResult, ComponentResult,
// SideLosses).
template <class Of>
struct Field {
  std::string name;          // "shaft_power", "heat_input.level1"
  std::string unit;          // "W", "Pa", "K", "m3", "kg/s", "1/s", "deg", "-"
  std::string meaning;       // one line; the same for every level of a group
  double (*get)(const Of&);  // its value (a count or flag as a number: yes = 1)
  void (*set)(Of&, double);  // gives it a value (results read back from JSON)
  FieldKind kind = FieldKind::Number;
  std::string heading;  // its column in a study's table; empty when it has none
  int column = -1;      // the place of that column, from 0
};

using ResultField = Field<Results>;
using SpaceField = Field<WorkingSpaceResult>;
using ComponentField = Field<ComponentResult>;
using SideField = Field<SideLosses>;

// A level of a group: its name, the report's short form (table headings,
// the report, the Python dictionaries of a group) and what it counts.
struct Level {
  const char* name;
  const char* short_form;
  const char* meaning;
};
inline constexpr Level kHeatLevels[3] = {
    {"nl", "nl", "without losses"},
    {"level1", "1", "corrected for the regenerator loss and the friction work"},
    {"level2", "2", "and for the shuttle, pumping and conduction losses"},
};
inline constexpr Level kRatioLevels[6] = {
    {"nl", "nl", "the ideal cycle, no loss"},
    {"internal", "int", "with the flow-friction work"},
    {"indicated", "ind", "and the heats corrected for the regenerator loss"},
    {"net0", "net0", "and the shaft work after the mechanical losses"},
    {"net1", "net1", "and the shuttle, pumping and conduction losses (friction work)"},
    {"net2", "net2", "the same with the shaft work"},
};

// The scalar figures of Results, in the order of run --json.
std::span<const ResultField> resultFields();
// The figures of every working space, component and side, after its name.
std::span<const SpaceField> spaceFields();
std::span<const ComponentField> componentFields();
std::span<const SideField> sideFields();

// The per-degree arrays (crank_angle, pressure, ...): name, unit, meaning.
struct TraceField {
  const char* name;
  const char* unit;
  const char* meaning;
};
std::span<const TraceField> traceFields();

// ("heat_input", "level1") for "heat_input.level1"; (name, "") for a
// figure without levels.
std::pair<std::string_view, std::string_view> groupAndLevel(std::string_view name);
// The short form of a level name ("1" for "level1", "int" for "internal").
std::string_view levelShortForm(std::string_view level);

// The unit of every number of the tables by its name (a group by the
// group's name), as run --json's "units" lists them.
const std::vector<std::pair<std::string, std::string>>& resultUnits();

// The ratios that mean something in the results' mode: "efficiency",
// "cop_cooling", "cop_heating".
std::vector<std::string> applicableRatios(const Results& results);

}  // namespace quirvale
