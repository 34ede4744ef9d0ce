// The field tables against what is made from them: run --json, its
// "units" and the columns of a study's table.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "quirvale/json.h"
#include "quirvale/quirvale.h"
#include "quirvale/result_fields.h"
#include "quirvale/sweep.h"

namespace quirvale {
namespace {

using nlohmann::json;

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// A vm machine: heat at the cold end, two sides, regenerators and
// exchangers; with friction so that every power differs.
const Results& vm() {
  static const Results r = [] {
    Options o;
    o.model = Model::IT;
    o.friction = true;
    return simulate(Machine::fromFile(std::filesystem::path(QUIRVALE_EXAMPLES) / "vm.in"), o);
  }();
  return r;
}

// Every field of `fields` is in `object` as its kind says, with the value
// the table reads, and a number has its unit in `units`.
template <class Of>
void expectWritten(std::span<const Field<Of>> fields, const Of& o, const json& object,
                   const json& units, std::set<std::string>& named) {
  for (const Field<Of>& f : fields) {
    SCOPED_TRACE(f.name);
    const auto [group, level] = groupAndLevel(f.name);
    const json& at = level.empty() ? object.at(std::string(group))
                                   : object.at(std::string(group)).at(std::string(level));
    const double v = f.get(o);
    switch (f.kind) {
      case FieldKind::Flag:
        EXPECT_EQ(at, json(v != 0));
        break;
      case FieldKind::Count:
        EXPECT_TRUE(at.is_number_integer());
        EXPECT_EQ(at.get<double>(), v);
        break;
      case FieldKind::Number:
        if (std::isfinite(v)) {
          EXPECT_EQ(at.get<double>(), v);
        } else {
          EXPECT_TRUE(at.is_null());
        }
        EXPECT_EQ(units.at(std::string(group)), f.unit);
        named.insert(std::string(group));
        break;
    }
  }
}

TEST(ResultFields, EveryFieldIsInTheJsonWithItsUnitAndUnitsNameNothingElse) {
  const Results& r = vm();
  const json j = json::parse(resultsJson(r));
  const json& units = j.at("units");
  std::set<std::string> named;
  expectWritten(resultFields(), r, j, units, named);
  ASSERT_EQ(r.spaces.size(), j.at("spaces").size());
  for (std::size_t i = 0; i < r.spaces.size(); ++i) {
    expectWritten(spaceFields(), r.spaces[i], j["spaces"][i], units, named);
  }
  ASSERT_EQ(r.components.size(), j.at("components").size());
  for (std::size_t i = 0; i < r.components.size(); ++i) {
    expectWritten(componentFields(), r.components[i], j["components"][i], units, named);
  }
  ASSERT_EQ(r.sides.size(), j.at("sides").size());
  ASSERT_EQ(r.sides.size(), 2u);
  for (std::size_t i = 0; i < r.sides.size(); ++i) {
    expectWritten(sideFields(), r.sides[i], j["sides"][i], units, named);
  }
  for (const TraceField& t : traceFields()) {
    EXPECT_TRUE(j.at(t.name).is_array()) << t.name;
    EXPECT_EQ(units.at(t.name), t.unit) << t.name;
    named.insert(t.name);
  }
  EXPECT_EQ(units.size(), named.size());
}

TEST(ResultFields, EveryColumnIsOneFieldInItsPlace) {
  const Results& r = vm();
  const std::span<const ResultColumn> columns = resultColumns();
  std::set<std::string> headings;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const std::string heading = columns[c].heading;
    EXPECT_TRUE(headings.insert(heading).second) << heading << " twice";
    int matches = 0;
    for (const ResultField& f : resultFields()) {
      if (f.heading != heading) continue;
      ++matches;
      EXPECT_EQ(f.column, static_cast<int>(c)) << heading;
      EXPECT_EQ(columns[c].yes_no, f.kind == FieldKind::Flag) << heading;
      EXPECT_TRUE(same(columns[c].value(r), f.get(r))) << heading;
    }
    EXPECT_EQ(matches, 1) << heading;
  }
  int tabulated = 0;
  for (const ResultField& f : resultFields()) tabulated += f.heading.empty() ? 0 : 1;
  EXPECT_EQ(tabulated, static_cast<int>(columns.size()));
}

template <class Of>
double read(std::span<const Field<Of>> fields, const std::string& name, const Of& o) {
  for (const Field<Of>& f : fields) {
    if (f.name == name) return f.get(o);
  }
  ADD_FAILURE() << "no field " << name;
  return NAN;
}

TEST(ResultFields, ReadTheMembersTheyName) {
  const Results& r = vm();
  const struct {
    const char* name;
    double member;
  } figures[] = {
      {"shaft_power", r.shaft_power},
      {"indicated_power_friction", r.indicated_power_friction},
      {"heat_input.level1", r.heat_input.level1},
      {"heat_cold.level2", r.heat_cold.level2},
      {"efficiency.internal", r.efficiency.internal},
      {"cop_heating.net0", r.cop_heating.net0},
      {"mechanical_loss_ratio", r.mechanical_loss_ratio},
  };
  for (const auto& c : figures)
    EXPECT_TRUE(same(read(resultFields(), c.name, r), c.member)) << c.name;
  EXPECT_EQ(read(spaceFields(), "max_pressure", r.spaces[1]), r.spaces[1].max_pressure);
  EXPECT_EQ(read(componentFields(), "heat_corrected", r.components[0]),
            r.components[0].heat_corrected);
  EXPECT_EQ(read(sideFields(), "shuttle_loss", r.sides[1]), r.sides[1].shuttle_loss);
}

// Every field writes a member of its own: the values written to all of
// them read back one each (a flag reads back as yes).
template <class Of>
void expectOwnMembers(std::span<const Field<Of>> fields) {
  Of o{};
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i].set(o, static_cast<double>(i + 2));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const bool flag = fields[i].kind == FieldKind::Flag;
    EXPECT_EQ(fields[i].get(o), flag ? 1.0 : static_cast<double>(i + 2)) << fields[i].name;
  }
}

TEST(ResultFields, EachWritesAMemberOfItsOwn) {
  expectOwnMembers(resultFields());
  expectOwnMembers(spaceFields());
  expectOwnMembers(componentFields());
  expectOwnMembers(sideFields());
}

}  // namespace
}  // namespace quirvale
