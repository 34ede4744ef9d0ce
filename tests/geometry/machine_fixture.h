// Small hand-built machines of every type, filled as the data-file mapping
// fills them, for the geometry and cycle tests.
#pragma once

#include <string>

#include "common/constants.h"
#include "geometry/preparation.h"
#include "test_run.h"

namespace quirvale::test {

// Areas and volumes the mapping derives from the component inputs.
inline void deriveComponentVolumes(MachineDescription& md) {
  for (int c : {2, 3, 4, 8, 9, 10}) {
    md.hxArea[c] = md.hxD[c] * PI * md.hxD[c] * md.hxNum[c] / 4;
    md.hxVol[c] = md.hxL[c] * md.hxArea[c];
    if (c == 3 || c == 9) md.hxVol[c] = md.hxVol[c] * md.regPorosity[c];
  }
}

inline void setPiston(MachineDescription& md, int p, double D, double Str, double Drod, double RL,
                      double Dlag) {
  md.pisD[p] = D;
  md.pisStr[p] = Str;
  md.pisDrod[p] = Drod;
  md.pisRL[p] = RL;
  md.pisDlag[p] = Dlag;
}

inline void setExchanger(MachineDescription& md, int c, double L, double d, double num, double TC,
                         float ndiv) {
  md.hxL[c] = L;
  md.hxD[c] = d;
  md.hxNum[c] = num;
  md.hxT[c] = TC;
  md.hxNdiv[c] = ndiv;
}

inline void setRegenerator(MachineDescription& md, int c, double L, double Dr, float ndiv) {
  md.hxL[c] = L;
  md.hxD[c] = Dr;
  md.hxNum[c] = 1;
  md.regPorosity[c] = 0.69;
  md.hxNdiv[c] = ndiv;
}

// A helium machine of `type` ("alpha", "beta", "gamma", "vm"): bores 6 cm,
// strokes 4 cm, r/L 0.25, piston 2 90 degrees behind, heater 650 C, cooler
// 30 C, series connection.
inline MachineDescription makeMachine(const std::string& type, float Ismp = 360) {
  MachineDescription md;
  md.Ismp = Ismp;
  md.Ncyc = 5;
  md.Pmean_MPa = 5;
  md.Pmean = 5e6;
  md.RPM = 1500;
  md.rps = 25;
  md.gasCode = 1;
  md.gasName = "He";
  md.Rsh = 1.6666666269302368;
  md.invGm1 = 1 / (md.Rsh - 1);
  md.gOverGm1 = md.Rsh * md.invGm1;
  md.machineType = quirvale::machineTypeFromName(type);
  md.connCode = 1;
  md.connection = quirvale::Connection::Series;
  md.Npis = 2;
  if (type == "alpha" || type == "beta") {
    md.typeCode = type == "alpha" ? 1 : 2;
    md.Nws = 2;
    md.Nhx = 2;
    md.Nby = 4;
  } else if (type == "gamma") {
    md.typeCode = 3;
    md.Nws = 4;
    md.Nhx = 2;
    md.Nby = 6;
  } else {
    md.typeCode = 4;
    md.Nws = 5;
    md.Nhx = 8;
    md.Nby = 10;
  }
  setPiston(md, 1, 6, 4, 1.5, 0.25, 0);
  setPiston(md, 2, 6, 4, 1.5, 0.25, 90);
  md.gapMin = 0.2;
  md.dispBottomGap = 4.5;
  md.passV = 10;
  for (int i = 1; i <= 5; ++i) {
    md.wsCL[i] = 0.15;
    md.wsT[i] = 40;
    md.wsNTU[i] = 0.5;
    md.wsNTUin[i] = 0.5;
  }
  md.wsT[1] = 620;
  md.wsT[5] = -40;
  setExchanger(md, 2, 12, 0.3, 30, 650, 5);
  setRegenerator(md, 3, 2.5, 4, 8);
  setExchanger(md, 4, 8, 0.2, 60, 30, 5);
  setExchanger(md, 8, 8, 0.2, 60, 30, 5);
  setRegenerator(md, 9, 2.5, 4, 6);
  setExchanger(md, 10, 10, 0.3, 30, -50, 4);
  deriveComponentVolumes(md);
  md.byV = {0, 2, 1, 1, 2, 0, 0, 2, 1, 1, 2};
  return md;
}

// The model-"IT" temperatures: every space at its neighbouring exchanger's.
inline void matchIsothermal(MachineDescription& md) {
  md.wsT[1] = md.hxT[2];
  md.wsT[2] = md.hxT[4];
  md.wsT[3] = md.wsT[2];
  md.wsT[4] = md.wsT[2];
  md.wsT[5] = md.hxT[10];
  md.hxT[8] = md.hxT[4];
}

// A run of `md` with its arrays created and the preparation done.
inline Run preparedRun(const MachineDescription& md, const std::string& model = "AD") {
  Run run;
  run.md = md;
  run.model = modelOf(model);
  if (model == "IT") matchIsothermal(run.md);
  allocateArrays(run);
  prepare(run);
  return run;
}

}  // namespace quirvale::test
