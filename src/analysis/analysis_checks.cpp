// Input checks run before the loss analysis: every value below would make a
// formula of the analysis divide by zero (or take a power of a negative
// number) and print inf or nan as a result.

#include "analysis/analysis.h"
#include "analysis/analysis_common.h"
#include "common/message_number.h"
#include "quirvale/error.h"

namespace quirvale {

using namespace analysis_detail;

namespace {

// The name of the block that holds component slot `c`: "heater",
// "regenerator", "cooler", "b_cooler", "b_regenerator", "b_exchanger".
std::string blockOf(int c) {
  switch (c) {
    case 2:
      return "heater";
    case 3:
      return "regenerator";
    case 4:
      return "cooler";
    case 8:
      return "b_cooler";
    case 9:
      return "b_regenerator";
    default:
      return "b_exchanger";
  }
}

std::string componentValue(int c, const char* exchanger, const char* regenerator) {
  return blockOf(c) + "." + (isRegenerator(c) ? regenerator : exchanger);
}

std::string pistonValue(int p, const char* value) {
  return "piston" + std::to_string(p) + "." + value;
}

std::string passageValue(int j, const char* value) {
  static const char* const names[11] = {"",    "aEh", "arh", "arc", "acC", "aCp",
                                        "pbC", "bCc", "brc", "brh", "bhE"};
  return std::string("passage_") + names[j] + "." + value;
}

// "ERROR: <name> = <value> (<where>): <rule>  !!", with the value named as
// the data file's parameter table names it and, when `items` are given, its
// data line and column.
[[noreturn]] void fail(const std::string& name, double value, const std::string& rule,
                       const DataItems* items) {
  std::string text = "ERROR: " + name + " = " + messageNumber(value);
  if (items != nullptr) text += whereHeld(*items, name);
  text += ": " + rule + "  !!";
  throw Error(text, name, messageNumber(value), rule);
}

void requirePositive(const std::string& name, double value, const DataItems* items) {
  if (!(value > 0)) fail(name, value, "must be above 0 for the loss analysis", items);
}

void requireCells(const MachineDescription& md, int c, const DataItems* items) {
  if (ndivOf(md, c) < 1) {
    fail(blockOf(c) + ".cells", md.hxNdiv[c], "at least one cell is needed", items);
  }
}

}  // namespace

void checkFrictionInputs(const MachineDescription& md, const DataItems* items) {
  for (int j = 1; j <= nbyOf(md); ++j) requirePositive(passageValue(j, "area"), md.byA[j], items);
  for (int c : componentsOf(md)) {
    requireCells(md, c, items);
    requirePositive(componentValue(c, "tube_bore", "diameter"), md.hxD[c], items);
    requirePositive(componentValue(c, "tubes", "count"), md.hxNum[c], items);
    if (isRegenerator(c)) {
      requirePositive(blockOf(c) + ".mesh", md.regMesh[c], items);
      const double pitchUm = 25.4 / md.regMesh[c] * 1000;
      if (!(md.regDw[c] < pitchUm)) {
        fail(blockOf(c) + ".wire_diameter", md.regDw[c],
             "the wire must be thinner than the screen pitch " + messageNumber(pitchUm, 6) + " um",
             items);
      }
    }
  }
}

void checkAnalysisInputs(const MachineDescription& md, const GasProperties& gas, bool friction,
                         const DataItems* items) {
  if (ismpOf(md) < 1) {
    fail("steps_per_revolution", md.Ismp, "at least one crank step is needed", items);
  }
  requirePositive("speed", md.RPM, items);
  requirePositive("mean_pressure", md.Pmean_MPa, items);
  requirePositive("mechanical_efficiency.up", md.mechEffUp, items);
  if (gas.Rgas == 0) fail("gas", md.gasCode, "the gas is not known", items);

  // Heat loss: regenerator matrix; shuttle, pumping and conduction of the
  // piston of side a (and b for "vm").
  for (int c : componentsOf(md)) {
    requireCells(md, c, items);
    requirePositive(componentValue(c, "tube_bore", "diameter"), md.hxD[c], items);
    requirePositive(componentValue(c, "tubes", "count"), md.hxNum[c], items);
    if (isRegenerator(c)) {
      requirePositive(blockOf(c) + ".wire_diameter", md.regDw[c], items);
      const double phi = md.regPorosity[c];
      if (!(phi > 0 && phi < 1)) {
        fail(blockOf(c) + ".porosity", phi, "must lie between 0 and 1", items);
      }
    } else {
      // The wall temperature divides the heat by the mean k * Nu.
      requirePositive(blockOf(c) + ".heat_transfer_factor", md.hxFheat[c], items);
    }
  }
  for (int p = 1; p <= (nwsOf(md) == 5 ? 2 : 1); ++p) {
    requirePositive(pistonValue(p, "bore"), md.pisD[p], items);
    requirePositive(pistonValue(p, "length"), md.pisLpis[p], items);
    requirePositive(pistonValue(p, "radial_clearance"), md.pisRclr[p], items);
  }
  requirePositive(pistonValue(1, "stroke"), md.pisStr[1], items);

  if (friction) checkFrictionInputs(md, items);
}

}  // namespace quirvale
