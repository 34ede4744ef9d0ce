// The cycle state: pressures, temperatures and mass flows over the crank
// steps of one revolution, and the cycle results of the working spaces,
// heat exchangers and passages.
//
// Normalised units: total gas mass 1, temperatures / Tah, volumes / Vswept1,
// pressure such that the mass in a volume is P*V/T; work and heat per cycle
// divided by the cycle-mean pressure (times nPVswept they are in W).
#pragma once

#include <array>
#include <vector>

#include "common/grid.h"
#include "input/machine_description.h"

namespace quirvale {

// Working variables of the cycle integration, kept from call to call.
struct IntegratorState {
  WsArray wsM{};    // gas mass of working space i (the integrated variable)
  WsArray wsTg{};   // gas temperature of working space i at the start of the current step
  WsArray rkgQ{};   // Gill's carried correction term
  SlotArray byW{};  // passage mass flow rate dm/dtheta, mean over the latest step; + towards bE
  SlotArray byT{};  // temperature of the gas crossing passage j during the current step
  double Pcur = 0;  // current pressure
  double Psum = 0;  // final revolution: sum of the pressures at crank steps 1..Ismp
};

struct CycleState {
  WsArray
      wsNTU{};  // NTU of working space i in use: 99.9999 for "IT", 0 for "AD", "NTUcht" for "CHT"

  // Crank-angle arrays, crank steps k = 0..Ismp+1 (rows: working space 1..Nws, row 0 unused).
  std::vector<double> P;  // common gas pressure
  std::vector<double>
      dP;    // dP/dtheta at step k (isothermal) or mean over step k..k+1 (final cycle)
  Grid T;    // T(i, k): gas temperature of working space i
  Grid w;    // w(i, k): mass flow rate into working space i, dm/dtheta
  Grid Pws;  // Pws(i, k): pressure of working space i (the friction step has its own)

  // Per-working-space cycle results.
  double Pavg = 0;    // mean of P over crank steps 1..Ismp
  WsArray Pm{};       // mean pressure of working space i (the friction step has its own)
  WsArray wsW{};      // indicated work per cycle: loop integral of P dV / Pavg
  WsArray wsQ{};      // heat from the wall into space i per cycle / Pavg
  WsArray wsTmean{};  // cycle-mean gas temperature of space i

  // Results of the final revolution (stay 0 for the isothermal model).
  SlotArray hxQ{};     // heat absorbed by heat exchanger c per cycle / Pavg (c = 2, 4, 8, 10)
  SlotArray byM{};     // net mass through passage j per cycle (+ towards bE)
  SlotArray byMpos{};  // mass carried in the positive direction only
  SlotArray byH{};     // net enthalpy through passage j per cycle / Pavg
  SlotArray byHpos{};  // enthalpy carried in the positive direction only / Pavg

  // Cell tables.
  SlotArray cellVn{};     // hxVn(c) / hxNdiv(c): volume of one cell
  SlotArray cellVr{};     // hxVr(c) / hxNdiv(c): reduced volume of one cell
  SlotArray regCellDT{};  // temperature drop across one regenerator cell (slots 3, 9)
  std::vector<double>
      TcellAr;  // log-mean temperature of cell n = 1..hxNdiv(3) of "ar" (index 0 unused)
  std::vector<double> TcellBr;  // same for "br" (vm only)

  // Cycle integration.
  IntegratorState rkg;
  float Irep = 0;  // revolutions integrated so far in the run
};

}  // namespace quirvale
