// Inputs that would make the analysis divide by zero end the run with a
// message naming the field.
#include <gtest/gtest.h>

#include <functional>

#include "analysis/analysis.h"
#include "analysis_fixture.h"
#include "quirvale/error.h"

namespace quirvale {
namespace {

using test::makeRun;

struct BadInput {
  const char* type;
  bool fric;
  std::function<void(MachineDescription&)> change;
  const char* message;
};

TEST(AnalysisChecks, RejectsFieldsThatDivideByZero) {
  const BadInput cases[] = {
      {"alpha", false, [](auto& md) { md.mechEffUp = 0; }, "ERROR: mechanical_efficiency.up = 0:"},
      {"alpha", false, [](auto& md) { md.RPM = 0; }, "ERROR: speed = 0:"},
      {"alpha", false, [](auto& md) { md.hxNdiv[3] = 0.4f; }, "ERROR: regenerator.cells = 0.4:"},
      {"alpha", false, [](auto& md) { md.hxNum[4] = 0; }, "ERROR: cooler.tubes = 0:"},
      {"alpha", false, [](auto& md) { md.regPorosity[3] = 1; },
       "ERROR: regenerator.porosity = 1:"},
      {"alpha", false, [](auto& md) { md.regDw[3] = 0; }, "ERROR: regenerator.wire_diameter = 0:"},
      {"alpha", false, [](auto& md) { md.hxFheat[2] = 0; }, "ERROR: heater.heat_transfer_factor = 0:"},
      {"alpha", false, [](auto& md) { md.pisRclr[1] = 0; }, "ERROR: piston1.radial_clearance = 0:"},
      {"alpha", false, [](auto& md) { md.pisLpis[1] = 0; }, "ERROR: piston1.length = 0:"},
      {"vm", false, [](auto& md) { md.pisLpis[2] = 0; }, "ERROR: piston2.length = 0:"},
      {"vm", false, [](auto& md) { md.hxD[10] = 0; }, "ERROR: b_exchanger.tube_bore = 0:"},
      // Friction fields only when the friction is calculated.
      {"gamma", true, [](auto& md) { md.byA[6] = 0; }, "ERROR: passage_pbC.area = 0:"},
      {"alpha", true, [](auto& md) { md.regMesh[3] = 0; }, "ERROR: regenerator.mesh = 0:"},
      {"alpha", true, [](auto& md) { md.regDw[3] = 127; }, "ERROR: regenerator.wire_diameter = 127:"},
  };
  for (const BadInput& c : cases) {
    quirvale::Run run = makeRun(c.type);
    if (c.fric) run.fricMode = "fric";
    EXPECT_NO_THROW(checkAnalysisInputs(run)) << c.message;
    c.change(run.md);
    try {
      checkAnalysisInputs(run);
      ADD_FAILURE() << "no stop for " << c.message;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

// Fields a machine type does not use, and friction fields without friction,
// are not checked; a heater without length is allowed (wall = gas).
TEST(AnalysisChecks, IgnoresFieldsTheRunDoesNotUse) {
  quirvale::Run run = makeRun("alpha");
  run.md.pisLpis[2] = 0;
  run.md.hxD[9] = 0;
  run.md.byA[5] = 0;
  run.md.byA[1] = 0;
  run.md.hxL[2] = 0;
  EXPECT_NO_THROW(checkAnalysisInputs(run));
  run.fricMode = "fric";
  EXPECT_THROW(checkAnalysisInputs(run), Error);
  EXPECT_THROW(flowFriction(run), Error);
}

}  // namespace
}  // namespace quirvale
