// Heat transfer of the tube heaters and coolers: mean k*Nu from the
// Dittus-Boelter form Nu = 0.021 F.Heat Re^0.8 Pr^0.4 over the cycle, the
// wall temperature that passes the heat the cycle needs (Qhx.rf), and the
// NTU corrected for the wall temperature.
#include <cmath>

#include "analysis/analysis.h"
#include "analysis/analysis_common.h"
#include "common/constants.h"

namespace quirvale {

using namespace analysis_detail;

namespace {

// Wall-temperature correction of the heat-transfer coefficient; the first
// term takes the wall temperature in K.
double wallFactor(double Tah, double Tgas, double Tw) {
  return (0.923 + 0.00075 * Tah * Tw) * std::sqrt(Tgas / Tw);
}

// Heat passed at wall temperature Tw (normalised):
// Q(Tw) = (Tw - Tgas) * kNu * wallFactor(Tw) / Qscale. Q rises with Tw on
// both sides of the gas temperature and falls without bound as Tw -> 0.
struct WallHeat {
  double Tah, Tgas, kNu, Qscale;
  double operator()(double Tw) const {
    return (Tw - Tgas) * kNu * wallFactor(Tah, Tgas, Tw) / Qscale;
  }
};

bool closeEnough(double Qreq, double Q) { return std::abs((Qreq - Q) / Q) <= 0.0001; }

// The wall temperature at which the exchanger passes Qreq. Each pass scales
// the wall-to-gas difference by Qreq / Q(Tw) until they agree within 1e-4.
// An estimate at or below 0 K (a cooler asked for more than its first
// estimate allows) is replaced by half the previous one (the first by half
// the gas temperature), which stays physical. Returns false when the pass
// limit is reached (Tw holds the last estimate).
bool wallIteration(const WallHeat& heat, double Qreq, double& Tw) {
  if (!(Tw > 0)) Tw = heat.Tgas / 2;
  for (int pass = 0; pass < kWallPassLimit; ++pass) {
    const double Q = heat(Tw);
    const double eps = (Qreq - Q) / Q;
    double next = (Tw - heat.Tgas) * eps + Tw;
    if (!(next > 0) || !std::isfinite(next)) next = Tw / 2;
    if (std::abs(eps) <= 0.0001) {
      Tw = next;
      return true;
    }
    Tw = next;
  }
  return false;
}

// Fallback when the iteration does not settle (it oscillates for a cooler
// whose wall must go below a third of the gas temperature): bisection of
// the monotonic Q(Tw) between the gas temperature and 0 K (cooler) or a
// wall hot enough (heater), to the same tolerance.
double wallBisection(const WallHeat& heat, double Qreq) {
  double lo = 0, hi = heat.Tgas;
  if (Qreq > 0) {
    lo = heat.Tgas;
    hi = 2 * heat.Tgas;
    for (int n = 0; n < 200 && heat(hi) < Qreq; ++n) {
      lo = hi;
      hi = 2 * hi;
    }
  }
  double mid = (lo + hi) / 2;
  for (int n = 0; n < 200; ++n) {
    mid = (lo + hi) / 2;
    const double Q = heat(mid);
    if (closeEnough(Qreq, Q)) break;
    if (Q < Qreq) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return mid;
}

}  // namespace

HeatTransfer heatTransfer(const AnalysisInput& run, const WorkHeat& workHeat) {
  const MachineDescription& md = run.md;
  const Derived& der = run.der;
  HeatTransfer ht;
  FlowDistribution flows;
  const int Ismp = ismpOf(run);
  const double fIsmp = md.Ismp;
  const CellCounts cells = cellCountsOf(run);
  sizeCellGrid(cells, flows.cellFlow);

  const double flowScale = 8 * PI * md.rps * md.Pmean_MPa * run.geo.Vswept1 /
                           (run.gas.Rgas * der.Tah * run.Pm[1]);  // 4 * M0 [kg/s]
  SlotArray A{}, hxAht{}, reFactor{}, hxQscale{}, S{}, nuFactor{}, prFactor{};
  std::array<GasState, 11> gas{};
  const SlotList hx = exchangersOf(run.md);
  for (int c : hx) {
    const double hxRh = md.hxD[c] / 4;  // hydraulic radius [cm]
    const double d = md.hxD[c] / 100;
    A[c] = PI * (d * d) * md.hxNum[c] / 4;                      // flow area [m2]
    // Wetted area [m2] of the length that exchanges heat with the wall (the
    // whole tube unless the extended losses give a heated length).
    hxAht[c] = PI * md.hxD[c] * md.hxL[c] * md.hxNum[c] / 1e4 * md.hxHeatedFraction[c];
    reFactor[c] = (hxRh / 100) * flowScale / A[c];
    gas[c] = evaluateGas(run.gas, der.Tah * der.hxTn[c]);
    hxQscale[c] = hxAht[c] == 0 ? 0 : (hxRh / 100) * run.geo.nPVswept * 4 / hxAht[c] / der.Tah;
    // The factors of Nu that do not change with the flow.
    nuFactor[c] = 0.021 * md.hxFheat[c];
    prFactor[c] = std::pow(gas[c].PrGas, 0.4);
    ht.hxKNu[c] = 0;
    ht.hxWallCapped[c] = false;
  }
  ht.wallIterationCapped = false;

  for (int k = 1; k <= Ismp; ++k) {
    flowDistribution(run, cells, k, flows);
    for (int c : hx) {
      const GasState& g = gas[c];
      const double* cellFlow = flows.cellFlow.row(c);
      const double rf = reFactor[c], nf = nuFactor[c], pf = prFactor[c];
      // The sums of this exchanger, held in registers over its cells and
      // added in the same order as term by term.
      double kNu = ht.hxKNu[c], st = S[c];
      for (int n = 1; n <= cells.ndiv[c]; ++n) {
        const double Re = std::abs(cellFlow[n]) * rf / g.muGas;
        // A cell without flow adds nothing: Nu = 0, and its Stanton term
        // (Nu/Re, unbounded as Re^-0.2) is left out rather than taken as 0/0.
        if (Re == 0) continue;
        const double Nu = nf * std::pow(Re, 0.8) * pf;
        kNu = kNu + g.kGas * Nu;
        st = st + Nu / Re / g.PrGas;
      }
      ht.hxKNu[c] = kNu;
      S[c] = st;
    }
  }

  for (int c : hx) {
    const double Tgas = der.hxTn[c];
    const double Qreq = workHeat.QhxRF[c];
    ht.hxQ[c] = Qreq;
    ht.hxKNu[c] = ht.hxKNu[c] / fIsmp / md.hxNdiv[c];
    if (hxQscale[c] == 0 || Qreq == 0 || ht.hxKNu[c] == 0) {
      // No wetted area, no heat to pass, or no flow at all: the wall is at
      // the gas temperature.
      ht.hxTwn[c] = Tgas;
    } else {
      const WallHeat heat{der.Tah, Tgas, ht.hxKNu[c], hxQscale[c]};
      double Tw = hxQscale[c] * Qreq / ht.hxKNu[c] + Tgas;
      if (!wallIteration(heat, Qreq, Tw)) {
        ht.hxWallCapped[c] = true;
        ht.wallIterationCapped = true;
        Tw = wallBisection(heat, Qreq);
      }
      ht.hxTwn[c] = Tw;
    }
    ht.NTUhx[c] = (S[c] / fIsmp / md.hxNdiv[c]) * hxAht[c] / A[c];
    ht.NTUhx[c] = ht.NTUhx[c] * wallFactor(der.Tah, Tgas, ht.hxTwn[c]);
  }
  return ht;
}

std::string wallIterationWarning(const MachineDescription& md, const HeatTransfer& heatTransfer) {
  if (!heatTransfer.wallIterationCapped) return "";
  std::string names;
  for (int c : exchangersOf(md)) {
    if (!heatTransfer.hxWallCapped[c]) continue;
    names += " ";
    names += md.hxName[c].empty() ? std::to_string(c) : md.hxName[c];
  }
  return " WARNING: ThxW of" + names + ": wall-temperature iteration not converged in " +
         std::to_string(kWallPassLimit) + " passes; value found by bisection";
}

}  // namespace quirvale
