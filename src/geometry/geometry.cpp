// Piston kinematics, working-space volumes over one revolution, and the
// three-point vertex refinement of a discrete extreme.
#include "geometry/geometry.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/constants.h"
#include "common/index.h"
#include "input/machine_kind.h"
#include "quirvale/error.h"
#include "text/picture.h"

namespace quirvale {
namespace {

[[noreturn]] void fail(const std::string& message) { throw Error("ERROR: " + message); }

const char* const kWsNames[6] = {"", "aE", "aC", " p", "bC", "bE"};
const char* const kSlotNames[11] = {"", "", "ah", "ar", "ac", "", "", "", "bc", "br", "bh"};

// Displacements of both pistons from top dead centre as fractions of their
// strokes, and their derivatives per radian, at half steps 0..lastHalf.
// They depend only on the half step, the phase of piston 2 and the
// crank-to-rod ratios, which a study or the passes of a coupling seldom
// change: the table of the latest machine is kept per thread and computed
// again only when one of them differs.
struct MotionTable {
  int lastHalf = -1;
  double halfDth = 0, phase2 = 0, RL1 = 0, RL2 = 0, Lr1 = 0, Lr2 = 0;
  std::vector<PistonMotion> at;

  bool holds(int h, double dth2, double ph2, double rl1, double rl2, double lr1, double lr2) const {
    return lastHalf == h && halfDth == dth2 && phase2 == ph2 && RL1 == rl1 && RL2 == rl2 &&
           Lr1 == lr1 && Lr2 == lr2;
  }
};

// x = ((1 - q) L/r - cos(theta) + 1) / 2 with q = sqrt(1 - (r/L sin(theta))^2)
// and its derivative per radian, theta = j * halfDth for piston 1 and
// theta - phase2 for piston 2.
const std::vector<PistonMotion>& pistonMotion(int lastHalf, double halfDth, double phase2,
                                              double RL1, double RL2, double Lr1, double Lr2) {
  thread_local MotionTable table;
  if (table.holds(lastHalf, halfDth, phase2, RL1, RL2, Lr1, Lr2)) return table.at;
  table.lastHalf = -1;  // holds nothing until filled
  table.at.resize(static_cast<std::size_t>(lastHalf) + 1);
  for (int j = 0; j <= lastHalf; ++j) {
    const double th = halfDth * j;
    const double th2 = th - phase2;
    const double s1 = std::sin(th), c1 = std::cos(th);
    const double s2 = std::sin(th2), c2 = std::cos(th2);
    const double q1 = std::sqrt(1 - std::pow(s1 * RL1, 2));
    const double q2 = std::sqrt(1 - std::pow(s2 * RL2, 2));
    const double x1 = ((1 - q1) * Lr1 - c1 + 1) / 2;
    const double x2 = ((1 - q2) * Lr2 - c2 + 1) / 2;
    const double dx1 = ((c1 * RL1) / q1 + 1) * s1 / 2;
    const double dx2 = ((c2 * RL2) / q2 + 1) * s2 / 2;
    table.at[static_cast<std::size_t>(j)] = PistonMotion{x1, dx1, x2, dx2};
  }
  table = MotionTable{lastHalf, halfDth, phase2, RL1, RL2, Lr1, Lr2, std::move(table.at)};
  return table.at;
}

}  // namespace

void checkGeometryInputs(const MachineDescription& md) {
  assert(md.kind() != nullptr);
  if (!(md.Ismp >= 3.0f && md.Ismp <= static_cast<float>(kIsmpMax))) {
    fail("Ismp =" + numberToText(md.Ismp) + ": crank steps per cycle must be from 3 to " +
         std::to_string(kIsmpMax));
  }
  for (int p = 1; p <= 2; ++p) {
    const std::string piston = "piston " + std::to_string(p);
    if (!(md.pisD[p] > 0) || !std::isfinite(md.pisD[p])) {
      fail("D(cm) of " + piston + " =" + numberToText(md.pisD[p]) + ": the bore must be above 0");
    }
    if (!(md.pisStr[p] > 0) || !std::isfinite(md.pisStr[p])) {
      fail("Str(cm) of " + piston + " =" + numberToText(md.pisStr[p]) +
           ": the stroke must be above 0");
    }
    if (!(md.pisRL[p] >= 0 && md.pisRL[p] < 1)) {
      fail("r/L of " + piston + " =" + numberToText(md.pisRL[p]) +
           ": the crank radius over the con-rod length must be at least 0 and below 1");
    }
  }
  const bool hasPass = md.kind()->hasConnectingSpace();
  for (int i = 1; i <= md.nws(); ++i) {
    if (i == 3) continue;  // the connecting space takes its volume from passV
    if (!(md.wsCL[i] >= 0)) {
      fail(std::string("CL(cm) of working space ") + kWsNames[i] + " =" + numberToText(md.wsCL[i]) +
           ": a clearance cannot be negative");
    }
  }
  if (hasPass && !(md.passV >= 0)) {
    fail("Pass.V =" + numberToText(md.passV) + ": a volume cannot be negative");
  }
  for (int g = 2; g <= md.nhx(); g += 6) {
    for (int c = g; c <= g + 2; ++c) {
      if (!(md.hxNdiv[c] >= 1.0f)) {
        fail(std::string("Ndiv of component ") + kSlotNames[c] + " =" + numberToText(md.hxNdiv[c]) +
             ": every component needs at least 1 cell");
      }
    }
  }
}

void computeGeometry(const MachineDescription& md, const Derived& der, Geometry& geo) {
  const int ismp = static_cast<int>(roundIndex(md.Ismp));
  const int nws = md.nws();
  const int lastHalf = 2 * ismp + 2;
  if (geo.V.rows() != static_cast<std::size_t>(nws + 1) ||
      geo.V.cols() != static_cast<std::size_t>(lastHalf + 1)) {
    geo.V = Grid(nws + 1, lastHalf + 1);
    geo.dV = Grid(nws + 1, lastHalf + 1);
  }
  const MachineKind& kind = *md.kind();

  // 1. Piston areas [cm2] and the reference volume [cm3].
  const double Ap1 = md.pisD[1] * PI * md.pisD[1] / 4;
  const double Ap2 = md.pisD[2] * PI * md.pisD[2] / 4;
  geo.Vswept1 = md.pisStr[1] * Ap1;
  geo.Vswept1m3 = geo.Vswept1 / 1000000;
  const double Vcl1 = md.wsCL[1] * geo.Vswept1 / md.pisStr[1];
  geo.PVswept = geo.Vswept1 * md.Pmean_MPa;
  geo.nPVswept = md.rps * geo.PVswept;

  // 2. Ratios of rod, bore and stroke.
  geo.rodR1 = md.pisDrod[1] * md.pisDrod[1] / (md.pisD[1] * md.pisD[1]);
  geo.rodR2 = md.pisDrod[2] * md.pisDrod[2] / (md.pisD[2] * md.pisD[2]);
  geo.areaR = md.pisD[2] * md.pisD[2] / (md.pisD[1] * md.pisD[1]);
  geo.annR1 = 1 - geo.rodR1;
  geo.annR21 = geo.areaR - geo.rodR1;
  geo.annR2 = 1 - geo.rodR2;
  geo.strokeR = md.pisStr[2] / md.pisStr[1];

  // 3. Swept and clearance volumes [cm3] of the other working spaces.
  const PistonRatios ratios = pistonRatiosOf(geo);
  WsArray Vsw{}, Vcl{};
  kind.sweptVolumes(md, Ap1, Ap2, ratios, Vsw, Vcl);
  geo.wsVsw.fill(0.0);
  geo.wsVcl.fill(0.0);
  geo.wsVsw[1] = 1;
  geo.wsVsw[2] = Vsw[2] / geo.Vswept1;
  geo.wsVcl[1] = Vcl1 / geo.Vswept1;
  geo.wsVcl[2] = Vcl[2] / geo.Vswept1;
  if (kind.hasConnectingSpace()) {
    geo.wsVsw[3] = 0;
    geo.wsVcl[3] = md.passV / geo.Vswept1;
  }
  if (nws > 3) {
    geo.wsVsw[4] = Vsw[4] / geo.Vswept1;
    geo.wsVcl[4] = Vcl[4] / geo.Vswept1;
  }
  if (nws == 5) {
    geo.wsVsw[5] = Vsw[5] / geo.Vswept1;
    geo.wsVcl[5] = Vcl[5] / geo.Vswept1;
  }

  // 4. Phase lags relative to piston 1 [deg] and in radians.
  const double lag1 = md.pisDlag[1];
  for (int p = 1; p <= 2; ++p) {
    geo.pisDlag[p] = md.pisDlag[p] - lag1;
    geo.pisLr[p] = md.pisRL[p] == 0 ? 0.0 : 1 / md.pisRL[p];
    geo.pisPhase[p] = PI * geo.pisDlag[p] / 180;
  }

  // 5., 6. Piston displacements and their derivatives per radian
  // (pistonMotion), and the volumes of the spaces at half step j
  // (theta = j * dth / 2).
  const std::vector<PistonMotion>& motion =
      pistonMotion(lastHalf, der.dth / 2, geo.pisPhase[2], md.pisRL[1], md.pisRL[2],
                   geo.pisLr[1], geo.pisLr[2]);
  for (int j = 0; j <= lastHalf; ++j) {
    const PistonMotion& m = motion[static_cast<std::size_t>(j)];
    geo.V(1, j) = geo.wsVcl[1] + m.x1;
    geo.dV(1, j) = m.dx1;
    kind.volumesAt(m, geo.wsVsw, geo.wsVcl, ratios, j, geo.V, geo.dV);
  }
  if (kind.placesCompressionSpaceByGap()) placeCompressionSpaceByGap(md, geo);
}

void placeCompressionSpaceByGap(const MachineDescription& md, Geometry& geo) {
  const int ismp = static_cast<int>(roundIndex(md.Ismp));
  const int lastHalf = 2 * ismp + 2;
  const double gN = md.gapMin / md.pisStr[1];

  // 7. Place the compression space between displacer and power piston so
  // that the smallest distance between them over the cycle is gapMin.
  const double* v2 = geo.V.row(2);
  double gLow = 1000;
  int kmin = 0;
  for (int k = 0; k <= ismp; ++k) {
    if (v2[2 * k] < gLow) {
      gLow = v2[2 * k];
      kmin = k;
    }
  }
  const double gmin = refineExtremum(v2, ismp, kmin, 2).vertexVal;
  const double dN = md.dispBottomGap / md.pisStr[1];
  for (int j = 0; j <= lastHalf; ++j) {
    const double a = geo.V(1, j) - geo.wsVcl[1];  // displacer position x1
    const double b = (geo.V(2, j) - gmin) + gN;   // displacer-piston distance
    const double c = (1 - a) - dN;                // displacer-bore part of the space
    if (geo.areaR > 1 && b < c) {
      // The least gap that fits at this bottom gap, and the least bottom gap
      // at this gap: the largest shortfall c - b over the half cycle.
      double shortfall = 0;
      for (int i = 0; i <= lastHalf; ++i) {
        const double bi = (geo.V(2, i) - gmin) + gN;
        const double ci = (1 - (geo.V(1, i) - geo.wsVcl[1])) - dN;
        shortfall = std::max(shortfall, ci - bi);
      }
      const double needCm = shortfall * md.pisStr[1];
      throw Error(formatPicture("too small Gap.min    Correct Gap.min=##.###  DCG=##.###",
                                md.gapMin, md.dispBottomGap) +
                  formatPicture(": the displacer would run into the piston; min_gap at least "
                                "##.### cm, or displacer_bottom_gap at least ##.### cm",
                                md.gapMin + needCm, md.dispBottomGap + needCm));
    }
    geo.V(2, j) = (b * geo.annR21 - (geo.areaR - 1) * c) + geo.wsVcl[2];
  }
  double vLow = 1000, vHigh = 0;
  geo.betaKVcMin = 0;
  geo.betaKVcMax = 0;
  for (int k = 0; k <= ismp; ++k) {
    if (v2[2 * k] < vLow) {
      vLow = v2[2 * k];
      geo.betaKVcMin = k;
    }
    if (v2[2 * k] > vHigh) {
      vHigh = v2[2 * k];
      geo.betaKVcMax = k;
    }
  }
  const Vertex low = refineExtremum(v2, ismp, geo.betaKVcMin, 2);
  geo.betaVcMinDeg = 360 * low.vertexPos / md.Ismp;
  const Vertex high = refineExtremum(v2, ismp, geo.betaKVcMax, 2);
  geo.wsVsw[2] = high.vertexVal - low.vertexVal;
  geo.wsVcl[2] = low.vertexVal;
}

Vertex refineExtremum(const double* y, int Ismp, int kc, int stride) {
  double X[4] = {0, 0, 0, 0};
  double Y[4] = {0, 0, 0, 0};
  for (int n = 1; n <= 3; ++n) {
    int m = kc + n - 2;
    X[n] = m;
    if (m > Ismp) m = m - Ismp;
    if (m < 0) m = m + Ismp;
    Y[n] = y[static_cast<std::ptrdiff_t>(m) * stride];
  }
  const double A = ((Y[3] + Y[1]) - 2 * Y[2]) / 2;
  const double B = (Y[3] - Y[1]) / 2 - (X[2] * A) * 2;
  Vertex v;
  if (A == 0 || !std::isfinite(A) || !std::isfinite(B)) {
    // Collinear samples: no vertex; keep the discrete extreme.
    v.vertexPos = kc;
    v.vertexVal = Y[2];
    return v;
  }
  v.vertexPos = (-B / 2) / A;
  v.vertexVal = ((Y[2] - (X[2] * A) * X[2]) - X[2] * B) - ((B * B) / 4) / A;
  return v;
}

}  // namespace quirvale
