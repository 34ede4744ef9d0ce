// Input checks run before the loss analysis: every value below would make a
// formula of the analysis divide by zero (or take a power of a negative
// number) and print inf or nan as a result.
#include <sstream>

#include "analysis/analysis.h"
#include "analysis/analysis_common.h"
#include "quirvale/error.h"

namespace quirvale {

using namespace analysis_detail;

namespace {

std::string numberText(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// "ERROR: <field>(<index>) "<name>" = <value>: <rule>  !!"
[[noreturn]] void fail(const std::string& field, int index, const std::string& name, double value,
                       const std::string& rule) {
  std::string text = "ERROR: " + field;
  if (index > 0) text += "(" + std::to_string(index) + ")";
  if (!name.empty()) text += " \"" + name + "\"";
  text += " = " + numberText(value) + ": " + rule + "  !!";
  throw Error(text);
}

void requirePositive(const std::string& field, int index, const std::string& name, double value) {
  if (!(value > 0)) fail(field, index, name, value, "must be above 0 for the loss analysis");
}

void requireCells(const MachineDescription& md, int c) {
  if (ndivOf(md, c) < 1) {
    fail("hxNdiv", c, md.hxName[c], md.hxNdiv[c], "at least one cell is needed");
  }
}

}  // namespace

void checkFrictionInputs(const MachineDescription& md) {
  for (int j = 1; j <= nbyOf(md); ++j) requirePositive("byA", j, md.byName[j], md.byA[j]);
  for (int c : componentsOf(md)) {
    const std::string& name = md.hxName[c];
    requireCells(md, c);
    requirePositive("hxD", c, name, md.hxD[c]);
    requirePositive("hxNum", c, name, md.hxNum[c]);
    if (isRegenerator(c)) {
      requirePositive("regMesh", c, name, md.regMesh[c]);
      const double pitchUm = 25.4 / md.regMesh[c] * 1000;
      if (!(md.regDw[c] < pitchUm)) {
        fail("regDw", c, name, md.regDw[c],
             "the wire must be thinner than the screen pitch " + numberText(pitchUm) + " um");
      }
    }
  }
}

void checkAnalysisInputs(const MachineDescription& md, const GasProperties& gas, bool friction) {
  const std::string& type = md.machineType;
  if (type != "alpha" && type != "beta" && type != "gamma" && type != "vm") {
    fail("typeCode", 0, "", md.typeCode, "the machine type must be 1, 2, 3 or 4");
  }
  if (ismpOf(md) < 1) fail("Ismp", 0, "", md.Ismp, "at least one crank step is needed");
  requirePositive("RPM", 0, "", md.RPM);
  requirePositive("Pmean_MPa", 0, "", md.Pmean_MPa);
  requirePositive("mechEffUp", 0, "", md.mechEffUp);
  if (gas.Rgas == 0) fail("Rgas", 0, md.gasName, gas.Rgas, "the gas is not known");

  // Heat loss: regenerator matrix; shuttle, pumping and conduction of the
  // piston of side a (and b for "vm").
  for (int c : componentsOf(md)) {
    const std::string& name = md.hxName[c];
    requireCells(md, c);
    requirePositive("hxD", c, name, md.hxD[c]);
    requirePositive("hxNum", c, name, md.hxNum[c]);
    if (isRegenerator(c)) {
      requirePositive("regDw", c, name, md.regDw[c]);
      const double phi = md.regPorosity[c];
      if (!(phi > 0 && phi < 1)) fail("regPorosity", c, name, phi, "must lie between 0 and 1");
    } else {
      // The wall temperature divides the heat by the mean k * Nu.
      requirePositive("hxFheat", c, name, md.hxFheat[c]);
    }
  }
  for (int p = 1; p <= (nwsOf(md) == 5 ? 2 : 1); ++p) {
    requirePositive("pisD", p, "", md.pisD[p]);
    requirePositive("pisLpis", p, "", md.pisLpis[p]);
    requirePositive("pisRclr", p, "", md.pisRclr[p]);
  }
  requirePositive("pisStr", 1, "", md.pisStr[1]);

  if (friction) checkFrictionInputs(md);
}

}  // namespace quirvale
