// The headline figures of a simulation in SI units. Works and heats of the
// model are per cycle and normalised by Pmean * Vswept1; times the speed
// (nPVswept = rps * Pmean_MPa * Vswept1) they are in W. Pressures are
// normalised so that Pm(1) stands for the mean pressure, temperatures by Tah,
// volumes by Vswept1, mass flows by M0.
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/index.h"
#include "engine/records.h"
#include "text/picture.h"

namespace quirvale {

namespace {

// The operating point as the report's input echo shows it: a value that
// its field cannot hold is printed with the overflow mark ("50.000%e+28")
// and said here, in the warnings (the report itself keeps its layout).
void warnOfUnshownValues(const MachineDescription& md, Results& out) {
  struct Echoed {
    const char* what;
    const char* label;
    const char* field;
    double value;
    const char* unit;
    const char* item;
  };
  const Echoed echoed[] = {{"mean pressure", "<P>", "##.###", md.Pmean_MPa, "MPa", "Pmean"},
                           {"speed", "RPM", "#####", md.RPM, "rpm", "RPM"},
                           {"buffer pressure", "Pbuff", "##.###", md.Pbuff_MPa, "MPa", "Pbuff"}};
  for (const Echoed& e : echoed) {
    std::string shown = formatNumericField(e.field, e.value, false);
    if (shown.find('%') == std::string::npos) continue;
    shown.erase(0, shown.find_first_not_of(' '));
    char value[40];
    std::snprintf(value, sizeof value, "%.4g", e.value);
    out.warnings.push_back("the " + std::string(e.what) + ", " + value + " " + e.unit +
                           ", is beyond the report's field " + e.label + "=" + e.field +
                           ", which shows it as \"" + shown + "\": check " + e.item +
                           " in the data file");
  }
}

}  // namespace

double flowUnitM0(const Records& run) {
  return ((((run.md.rps * PI) * run.md.Pmean_MPa) * run.geo.Vswept1) * 2) / run.gas.Rgas /
         run.der.Tah / run.Pm()[1];
}

namespace {

LossLevels levels(const std::array<double, kLevels>& v) {
  return {v[kNl], v[kInt], v[kInd], v[kNet0], v[kNet1], v[kNet2]};
}

HeatLevels heats(const Efficiency& e, int g, double W) {
  return {W * e.QgNl[g], W * e.Qg1[g], W * e.Qg2[g]};
}

}  // namespace

void fillResults(const Records& r, Results& out) {
  const MachineDescription& md = r.md;
  const double W = r.geo.nPVswept;         // normalised work per cycle -> W
  const double Pa = md.Pmean / r.Pm()[1];  // normalised pressure -> Pa
  const double m3 = r.geo.Vswept1m3;       // normalised volume -> m3
  const double cm3 = 1e-6;                 // cm3 -> m3
  const double Tah = r.der.Tah;            // normalised temperature -> K

  out.machine_type = machineTypeName(md.machineType);
  out.connection = connectionName(md.connection);
  out.gas = md.gasName;
  out.model = r.model;
  out.friction = r.withFriction;
  out.speed = md.rps;
  out.mean_pressure = md.Pmean;
  if (r.model != Model::IT) {
    out.revolutions = r.cs.Irep;
    out.dp_over_p = r.dPP;
  }
  out.converged = r.converged;

  out.indicated_power = W * r.workHeat.WtNl;
  out.indicated_power_friction = W * r.workHeat.WtF;
  out.shaft_power = W * r.mech.WtM;
  out.heat_input = heats(r.eff, 2, W);
  out.heat_ambient = heats(r.eff, 6, W);
  if (md.exchangerGroups() == 2) out.heat_cold = heats(r.eff, 10, W);
  out.efficiency = levels(r.eff.EFF);
  out.cop_cooling = levels(r.eff.COPc);
  out.cop_heating = levels(r.eff.COPh);
  out.friction_loss_ratio = r.eff.Rfri;
  out.mechanical_loss_ratio = r.eff.Rmec;

  const int nws = md.nws();
  const WsArray& Pm = r.Pm();
  for (int i = 1; i <= nws; ++i) {
    WorkingSpaceResult s;
    s.name = md.wsName[i];
    s.swept_volume = m3 * r.geo.wsVsw[i];
    s.dead_volume = m3 * r.geo.wsVcl[i];
    s.wall_temperature = Tah * r.der.Twall[i];
    s.mean_gas_temperature = Tah * r.cs.wsTmean[i];
    s.wall_heat = W * r.cs.wsQ[i];
    s.indicated_power = W * r.cs.wsW[i];
    s.indicated_power_friction = W * r.workHeat.Wf[i];
    s.mean_pressure = Pa * Pm[i];
    s.max_pressure = Pa * r.workHeat.Pmax[i];
    s.min_pressure = Pa * r.workHeat.Pmin[i];
    out.spaces.push_back(s);
  }
  for (int g = 2; g <= md.nhx(); g += 6) {
    for (int c = g; c <= g + 2; ++c) {
      ComponentResult k;
      k.name = md.hxName[c];
      k.regenerator = c == g + 1;
      k.volume = cm3 * md.hxVol[c];
      k.gas_temperature = Tah * r.der.hxTn[c];
      k.heat = W * r.cs.hxQ[c];
      k.heat_regenerator_corrected = W * r.workHeat.QhxR[c];
      k.heat_corrected = W * r.workHeat.QhxRF[c];
      k.wall_temperature = k.regenerator ? T0K + r.der.hxT[c] : Tah * r.heatTransfer.hxTwn[c];
      k.ntu = k.regenerator ? r.heatLoss.NTUhx[c] : r.heatTransfer.NTUhx[c];
      out.components.push_back(k);
    }
    const int reg = g + 1;
    SideLosses side;
    side.regenerator = md.hxName[reg];
    side.regenerator_effectiveness = r.heatLoss.regEff[reg];
    side.regenerator_loss = W * r.heatLoss.Qr[reg];
    side.shuttle_loss = W * r.heatLoss.Qshuttle[reg];
    side.pumping_loss = W * r.heatLoss.Qpump[reg];
    side.conduction_loss = W * r.heatLoss.Qcond[reg];
    out.sides.push_back(side);
  }

  // One value per degree, sampled as the graphics data file samples them.
  const Grid& Pws = r.Pws();
  const double M0 = flowUnitM0(r);
  out.pressure.assign(nws, {});
  out.temperature.assign(nws, {});
  out.volume.assign(nws, {});
  out.mass_flow.assign(nws, {});
  out.crank_angle.reserve(361);
  for (int i = 0; i < nws; ++i) {
    for (std::vector<double>* trace : {&out.pressure[i], &out.temperature[i], &out.volume[i],
                                       &out.mass_flow[i]}) {
      trace->reserve(361);
    }
  }
  const long lastStep = static_cast<long>(Pws.cols()) - 1;
  const long lastHalfStep = static_cast<long>(r.geo.V.cols()) - 1;
  // Every whole degree from 0 to 360 at the step nearest to it, reckoned in
  // double precision: a single-precision counter (as the graphics data file
  // keeps) drifts by steps over a revolution of many steps and can end a
  // little below Ismp (359.9985 degrees for 361 steps).
  for (int degree = 0; degree <= 360; ++degree) {
    const double x = static_cast<double>(md.Ismp) * degree / 360.0;
    const long k = roundIndex(x);
    const long j = roundIndex(2.0 * x);
    if (k > lastStep || j > lastHalfStep) continue;
    out.crank_angle.push_back(degree);
    for (int i = 1; i <= nws; ++i) {
      out.pressure[i - 1].push_back(Pa * Pws(i, k));
      out.temperature[i - 1].push_back(Tah * r.cs.T(i, k));
      out.volume[i - 1].push_back(m3 * r.geo.V(i, j));
      out.mass_flow[i - 1].push_back(M0 * r.cs.w(i, k));
    }
  }
  assessResults(out);
  warnOfUnshownValues(md, out);
}

}  // namespace quirvale
