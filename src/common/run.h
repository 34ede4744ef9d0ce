// Everything one run of the program knows: the machine, its geometry, the
// cycle, the analysis results and the run's own facts.
#pragma once

#include <string>

#include "analysis/analysis_results.h"
#include "cycle/cycle_state.h"
#include "geometry/geometry.h"
#include "input/gas_properties.h"
#include "input/machine_description.h"

namespace quirvale {

struct Run {
  // Input.
  std::string inBase;      // base name of the input file (without ".in")
  std::string outBase;     // base name of the report and data files
  std::string inHeader;    // "  ** Quirvale **  <inBase>.in [MM-DD-YYYY hh:mm:ss]"
  std::string outHeader;   // the same with outBase and ".out"
  DataItems dataItems;
  RevisionList revisions;
  MachineDescription md;
  GasProperties gas;

  // Preparation.
  ArrayBounds bounds;
  Geometry geo;
  Derived der;

  // Cycle.
  std::string model;       // "IT", "AD" or "CHT"
  std::string runMode;     // answer of the repetition prompt; "last" asks for the final cycle
  double dPP = 0;          // (P(0) - P(Ismp)) / P(0) of the latest call
  CycleState cs;

  // Analysis.
  std::string fricMode = "non.fric";  // "fric" when the friction calculation was asked for
  FlowDistribution flow;
  HeatLoss heatLoss;
  Friction friction;
  MechanicalLoss mech;
  WorkHeat workHeat;
  HeatTransfer heatTransfer;
  Efficiency eff;
};

}  // namespace quirvale
