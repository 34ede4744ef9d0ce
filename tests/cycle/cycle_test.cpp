// The cycle integration of the models "AD" and "CHT": equation rows,
// conservation, repetition, recording, closing of the arrays and cell tables.
#include "cycle/cycle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cycle/cycle_equations.h"
#include "cycle/cycle_fixture.h"
#include "quirvale/error.h"

namespace quirvale {
namespace {

using test::exampleRun;
using test::makeMachine;
using test::runToPeriodic;
using test::startedRun;

struct TypeCase {
  const char* type;
  Connection connection;
};
const TypeCase kTypes[] = {{"alpha", Connection::Series}, {"beta", Connection::Series},
                           {"gamma", Connection::Series}, {"gamma", Connection::Star},
                           {"vm", Connection::Series},    {"vm", Connection::Star}};

// Each row is the energy balance of its working space divided by -gamma:
//   V dP + g P dV = g (T_in f_in - T_out f_out) + g NTU (Tw - Tg),
// dP = -sum(x) / Vdr, with the passage flows of the chain written from the
// mass rates x: into aE x1; f4 = fracA sum(x) - x1 into aC; f5 = f4 - x2;
// f6 = f5 - x3; f7 = f6 - x4; x5 into bE through passage 10.
TEST(CycleEquations, RowsAreTheEnergyBalancesOfTheWorkingSpaces) {
  for (const TypeCase& tc : kTypes) {
    SCOPED_TRACE(std::string(tc.type) + " " + connectionName(tc.connection));
    MachineDescription md = makeMachine(tc.type);
    md.connection = tc.connection;
    for (int i = 1; i <= 5; ++i) md.wsNTU[i] = 0.3 * i;
    const quirvale::Run run = test::preparedRun(md, "CHT");
    const int n = run.md.nws();
    IntegratorState st;
    for (int j = 1; j <= 10; ++j) st.byT[j] = 0.3 + 0.07 * j;
    if (n < 5) st.byT[7] = 0;  // the passage beyond bC does not exist
    for (int i = 1; i <= 5; ++i) st.wsTg[i] = 0.4 + 0.1 * i;
    st.Pcur = 1.7;
    const int jj = 77;
    EquationSystem eq;
    buildEquations(run.md, run.md.wsNTU, run.der, run.geo, st, jj, eq);
    ASSERT_EQ(eq.n, n);

    const double x[6] = {0, 0.11, -0.23, 0.05, 0.31, -0.07};
    double sum = 0;
    for (int c = 1; c <= n; ++c) sum += x[c];
    const SlotArray& T = st.byT;
    const double f4 = run.der.fracA * sum - x[1];
    const double f5 = f4 - x[2], f6 = f5 - x[3], f7 = f6 - x[4];
    const double energyIn[6] = {0,
                                T[1] * x[1],
                                T[4] * f4 - T[5] * f5,
                                T[5] * f5 - T[6] * f6,
                                T[6] * f6 - T[7] * f7,
                                T[10] * x[5]};
    for (int i = 1; i <= n; ++i) {
      double lhs = 0;
      for (int c = 1; c <= n; ++c) lhs += eq(i, c) * x[c];
      const double V = run.geo.V(i, jj), dV = run.geo.dV(i, jj);
      const double heat = run.md.wsNTU[i] * (run.der.Twall[i] - st.wsTg[i]);
      const double expected = V * sum / run.der.gVdr + energyIn[i] - st.Pcur * dV + heat;
      EXPECT_NEAR(lhs - eq(i, n + 1), expected, 1e-12) << "row " << i;
    }
  }
}

// "AD": no wall heat, the right-hand side is P dV alone.
TEST(CycleEquations, AdiabaticRightHandSideIsPdV) {
  for (const TypeCase& tc : kTypes) {
    MachineDescription md = makeMachine(tc.type);
    md.connection = tc.connection;
    const quirvale::Run run = startedRun(md, "AD");
    IntegratorState st = run.cs.rkg;
    for (int i = 1; i <= 5; ++i) st.wsTg[i] = 0.5 + 0.1 * i;  // far from the walls
    st.Pcur = 1.3;
    EquationSystem eq;
    for (int jj : {0, 45, 361, 720}) {
      buildEquations(run.md, run.cs.wsNTU, run.der, run.geo, st, jj, eq);
      for (int i = 1; i <= eq.n; ++i) {
        EXPECT_EQ(eq(i, eq.n + 1), run.geo.dV(i, jj) * st.Pcur) << tc.type << " row " << i;
      }
    }
  }
}

TEST(CycleEquations, GaussJordanSolvesAndReportsZeroPivot) {
  EquationSystem eq;
  eq.n = 3;
  const double A[4][4] = {{0, 0, 0, 0}, {0, 4, 1, 2}, {0, 1, 5, 1}, {0, 2, 1, 6}};
  const double x[4] = {0, 1.5, -2, 0.25};
  for (int r = 1; r <= 3; ++r) {
    double b = 0;
    for (int c = 1; c <= 3; ++c) {
      eq(r, c) = A[r][c];
      b += A[r][c] * x[c];
    }
    eq(r, 4) = b;
  }
  ASSERT_EQ(solveEquations(eq), 0);
  for (int r = 1; r <= 3; ++r) EXPECT_NEAR(eq(r, 4), x[r], 1e-14);

  EquationSystem singular;
  singular.n = 2;
  singular(1, 1) = 1;
  singular(1, 2) = 2;
  singular(2, 1) = 2;
  singular(2, 2) = 4;
  EXPECT_EQ(solveEquations(singular), 2);
}

// The textbook Gauss-Jordan elimination of the whole augmented matrix, every
// column in every step: the solver must give the same bits.
int fullGaussJordan(EquationSystem& eq) {
  const int n = eq.n;
  for (int d = 1; d <= n; ++d) {
    const double pivot = eq(d, d);
    if (pivot == 0 || !std::isfinite(pivot)) return d;
    for (int c = 1; c <= n + 1; ++c) {
      if (c != d) eq(d, c) = eq(d, c) / pivot;
    }
    eq(d, d) = 1;
    for (int r = 1; r <= n; ++r) {
      if (r == d) continue;
      const double f = eq(r, d);
      for (int c = 1; c <= n + 1; ++c) eq(r, c) = eq(r, c) - f * eq(d, c);
    }
  }
  return 0;
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Systems of every size with the rows of the cycle, random coefficients and
// right-hand sides that are often exactly 0 of either sign: the solution
// and the reported zero pivot are those of the full elimination, to the
// bit (sign of zero included).
TEST(CycleEquations, SolverGivesTheBitsOfTheFullElimination) {
  std::mt19937_64 gen(20240607);
  std::uniform_real_distribution<double> value(-2, 2);
  for (int trial = 0; trial < 4000; ++trial) {
    EquationSystem eq;
    eq.n = 1 + trial % 5;
    for (int r = 1; r <= eq.n; ++r) {
      const double a = value(gen);
      for (int c = 1; c <= eq.n; ++c) eq(r, c) = a;  // rows share one value, as the cycle's do
      eq(r, r) = value(gen);
      if (r > 1) eq(r, 1) = value(gen);
      const int kind = static_cast<int>(gen() % 4);
      eq(r, eq.n + 1) = kind == 0 ? 0.0 : kind == 1 ? -0.0 : value(gen);
    }
    if (trial % 97 == 0) eq(eq.n, eq.n) = eq(eq.n, 1);  // often singular
    EquationSystem reference = eq;
    const int row = solveEquations(eq);
    ASSERT_EQ(row, fullGaussJordan(reference)) << "trial " << trial;
    if (row != 0) continue;
    for (int r = 1; r <= eq.n; ++r) {
      EXPECT_EQ(bits(eq(r, eq.n + 1)), bits(reference(r, eq.n + 1)))
          << "trial " << trial << " row " << r;
    }
  }
}

// Plain revolutions give the bits of the stage-by-stage integration: at
// every stage the passage temperatures, the rows of buildEquations, their
// full elimination and Gill's update, for every type and connection, with
// and without wall heat.
TEST(CycleRoutine, RevolutionsGiveTheBitsOfTheStageByStageIntegration) {
  for (const TypeCase& tc : kTypes) {
    for (const char* model : {"AD", "CHT"}) {
      SCOPED_TRACE(std::string(tc.type) + " " + connectionName(tc.connection) + " " + model);
      MachineDescription md = makeMachine(tc.type, 90);
      md.connection = tc.connection;
      md.Ncyc = 2;
      for (int i = 1; i <= 5; ++i) md.wsNTU[i] = 0.05 * i;
      quirvale::Run run = startedRun(md, model);
      const Derived& der = run.der;
      const int ismp = static_cast<int>(std::lrint(run.md.Ismp));
      const int nws = run.md.nws();

      // The reference, from the same start.
      CycleState ref = run.cs;
      IntegratorState& st = ref.rkg;
      st.Pcur = ref.P[ismp];
      for (int i = 1; i <= nws; ++i) {
        st.wsTg[i] = ref.T(i, ismp);
        st.wsM[i] = (run.geo.V(i, 2 * ismp) * ref.P[ismp]) / ref.T(i, ismp);
        st.rkgQ[i] = 0;
      }
      const int offset[5] = {0, 0, 1, 1, 2};
      for (int rev = 0; rev < 2; ++rev) {
        ref.P[0] = ref.P[ismp];
        for (int k = 0; k < ismp; ++k) {
          double dm[6] = {};
          passageTemperatures(run.md, der, st);
          for (int s = 1; s <= 4; ++s) {
            EquationSystem eq;
            buildEquations(run.md, ref.wsNTU, der, run.geo, st, 2 * k + offset[s], eq);
            ASSERT_EQ(fullGaussJordan(eq), 0);
            st.Pcur = 1;
            for (int i = 1; i <= nws; ++i) {
              const double x = eq(i, nws + 1);
              const double r = x * der.rkgA[s] - st.rkgQ[i] * der.rkgB[s];
              st.wsM[i] = r + st.wsM[i];
              st.rkgQ[i] = (3 * r + st.rkgQ[i]) - x * der.rkgC[s];
              dm[i] = r + dm[i];
              st.Pcur = st.Pcur - st.wsM[i];
            }
            st.Pcur = st.Pcur / der.Vdr;
          }
          double w[6] = {}, dP = 0;
          for (int i = 1; i <= nws; ++i) w[i] = dm[i] / der.dth;
          for (int i = 1; i <= nws; ++i) dP = dP - w[i];
          dP = dP / der.Vdr;
          SlotArray& W = st.byW;
          W[1] = -w[1];
          W[2] = W[1] - dP * der.hxVdr[2];
          W[4] = W[1] - dP * der.VdrA;
          W[3] = dP * der.hxVdr[4] + W[4];
          if (nws == 4) {
            W[5] = W[4] - w[2];
            W[6] = w[4];
          } else if (nws == 5) {
            W[5] = W[4] - w[2];
            W[10] = w[5];
            W[9] = dP * der.hxVdr[10] + W[10];
            W[7] = dP * der.VdrB + W[10];
            W[8] = W[7] - dP * der.hxVdr[8];
            W[6] = w[4] + W[7];
          }
          for (int i = 1; i <= nws; ++i) {
            st.wsTg[i] = (run.geo.V(i, 2 * k + 2) * st.Pcur) / st.wsM[i];
          }
          ref.P[k + 1] = st.Pcur;
        }
      }

      NullChannel progress;
      cycleRoutine(run, progress);
      const IntegratorState& got = run.cs.rkg;
      for (int k = 0; k <= ismp; ++k) EXPECT_EQ(bits(run.cs.P[k]), bits(ref.P[k])) << k;
      for (int i = 1; i <= nws; ++i) {
        EXPECT_EQ(bits(got.wsM[i]), bits(st.wsM[i])) << i;
        EXPECT_EQ(bits(got.rkgQ[i]), bits(st.rkgQ[i])) << i;
        EXPECT_EQ(bits(got.wsTg[i]), bits(st.wsTg[i])) << i;
      }
      for (int j = 1; j <= 10; ++j) {
        EXPECT_EQ(bits(got.byW[j]), bits(st.byW[j])) << j;
        EXPECT_EQ(bits(got.byT[j]), bits(st.byT[j])) << j;
      }
    }
  }
}

// Ncyc revolutions per plain call, exactly one in the final call whatever
// Ncyc is; one progress line each.
TEST(CycleRoutine, FinalCallIntegratesExactlyOneRevolution) {
  MachineDescription md = makeMachine("alpha");
  md.Ncyc = 3;
  quirvale::Run run = startedRun(md, "AD");
  StringChannel progress;
  cycleRoutine(run, progress);
  EXPECT_EQ(run.cs.Irep, 3);
  EXPECT_EQ(progress.text(), "RKG: 1/ 3  Irep= 1\r\nRKG: 2/ 3  Irep= 2\r\nRKG: 3/ 3  Irep= 3\r\n");
  const double endOfPlain = run.cs.P[360];
  progress.clear();
  run.runMode = "last";
  cycleRoutine(run, progress);
  EXPECT_EQ(run.cs.Irep, 4);
  EXPECT_EQ(progress.text(), "RKG: 1/ 1  Irep= 4\r\n");
  EXPECT_EQ(run.cs.P[0], endOfPlain);  // P(0) holds the start of the last revolution
}

// "CHT" prints dP/P = 0 after a few revolutions because its cycle becomes
// periodic to the last bit, not because the figure is lost: with one
// revolution per call, every call's dP/P is the change of the pressure at
// 360 deg over that revolution, recorded here from the previous call's end
// (the first revolution starts from the isothermal state and changes the
// pressure by about 2 %). Where the figure is exactly 0, the whole state at
// 360 deg (pressure and every gas temperature) repeats bit for bit.
TEST(CycleRoutine, ChtConvergenceIsTheRevolutionsOwnChangeOfPressure) {
  quirvale::Run run = exampleRun("alpha.in", "CHT");
  run.md.Ncyc = 1;
  const int ismp = 360;
  const int nws = run.md.nws();
  StringChannel progress;
  double before = run.cs.P[ismp];
  std::vector<double> mismatch;
  int firstZero = 0;
  for (int call = 1; call <= 12; ++call) {
    std::vector<double> temperaturesBefore;
    for (int i = 1; i <= nws; ++i) temperaturesBefore.push_back(run.cs.T(i, ismp));
    cycleRoutine(run, progress);
    updateConvergence(run);
    const double after = run.cs.P[ismp];
    EXPECT_EQ(run.cs.P[0], before) << "call " << call;
    EXPECT_EQ(run.dPP, (before - after) / before) << "call " << call;
    mismatch.push_back(run.dPP);
    if (run.dPP == 0) {
      if (firstZero == 0) firstZero = call;
      for (int i = 1; i <= nws; ++i) {
        EXPECT_EQ(run.cs.T(i, ismp), temperaturesBefore[i - 1]) << "call " << call;
      }
    } else {
      EXPECT_EQ(firstZero, 0) << "dP/P " << run.dPP << " after an exactly periodic revolution";
    }
    before = after;
  }
  EXPECT_GT(std::fabs(mismatch[0]), 1e-3);   // from the isothermal start
  EXPECT_GT(std::fabs(mismatch[1]), 1e-13);  // not yet periodic to the last bit
  EXPECT_LT(std::fabs(mismatch[1]), 1e-6);   // but fast: the walls damp the gas temperatures
  EXPECT_GE(firstZero, 3);
  EXPECT_LE(firstZero, 5);  // a call of Ncyc = 5 (the example's) already ends periodic

  // "AD" has no wall heat transfer to damp it: after two revolutions it is
  // still far from periodic, so the same machine prints a non-zero dP/P.
  quirvale::Run ad = exampleRun("alpha.in", "AD");
  ad.md.Ncyc = 2;
  cycleRoutine(ad, progress);
  updateConvergence(ad);
  EXPECT_GT(std::fabs(ad.dPP), 1e-10);
}

// The printed convergence line and dP/P.
TEST(CycleRoutine, ConvergenceLine) {
  quirvale::Run run = startedRun(makeMachine("alpha"), "AD");
  run.cs.P[0] = 1.25;
  run.cs.P[360] = 1.2;
  ScriptedConsole console;
  printConvergence(run, console);
  EXPECT_NEAR(run.dPP, 0.04, 1e-15);
  EXPECT_EQ(console.output(), "      P(0)= 1.25000   P(360)= 1.20000     dP/P=+0.04e+00\n");
  run.cs.P[0] = 1.5;
  run.cs.P[360] = 1.5000018;
  console.clearOutput();
  printConvergence(run, console);
  EXPECT_EQ(console.output(), "      P(0)= 1.50000   P(360)= 1.50000     dP/P=-1.20e-06\n");
}

// "series" and "star" differ only at the junctions of gamma and vm: alpha
// and beta give identical results.
TEST(CycleRoutine, SeriesAndStarIdenticalForTwoSpaceMachines) {
  for (const char* type : {"alpha", "beta"}) {
    MachineDescription md = makeMachine(type);
    md.Ncyc = 2;
    quirvale::Run series = startedRun(md, "CHT");
    md.connection = Connection::Star;
    quirvale::Run star = startedRun(md, "CHT");
    runToPeriodic(series, 0, 2);
    runToPeriodic(star, 0, 2);
    for (int k = 0; k <= 361; ++k) {
      EXPECT_EQ(series.cs.P[k], star.cs.P[k]) << type << " " << k;
      EXPECT_EQ(series.cs.w(2, k), star.cs.w(2, k)) << type << " " << k;
    }
    EXPECT_EQ(series.cs.hxQ[2], star.cs.hxQ[2]) << type;
  }
}

struct ExampleCase {
  const char* file;
  const char* model;
};
class ExampleCycle : public ::testing::TestWithParam<ExampleCase> {};

// Repetitions reach a periodic cycle (|dP/P| < 1e-6); the final revolution
// conserves the unit mass at every step, never counts less mass in the
// positive direction than net, and its work equals the heat taken in (first
// law over a closed cycle; the regenerator ends hold fixed temperatures, so
// it adds no net heat once the cycle is periodic).
TEST_P(ExampleCycle, ConvergesConservesMassAndBalancesEnergy) {
  quirvale::Run run = exampleRun(GetParam().file, GetParam().model);
  ASSERT_TRUE(runToPeriodic(run, 1e-6, 3000)) << "dP/P " << run.dPP;
  const CycleState& cs = run.cs;
  const int nws = run.md.nws();
  const double Vdr = run.der.Vdr;

  for (int k = 1; k <= 360; ++k) {
    double mass = cs.P[k] * Vdr;
    for (int i = 1; i <= nws; ++i) mass += run.geo.V(i, 2 * k) * cs.P[k] / cs.T(i, k);
    EXPECT_NEAR(mass, 1, 1e-12) << k;
  }
  for (int k = 0; k <= 361; ++k) {
    double rate = cs.dP[k] * Vdr;
    for (int i = 1; i <= nws; ++i) rate += cs.w(i, k);
    EXPECT_NEAR(rate, 0, 1e-13) << k;
  }
  for (int j = 1; j <= run.md.nby(); ++j) {
    EXPECT_GE(cs.byMpos[j], cs.byM[j]) << j;
    EXPECT_NEAR(cs.byM[j], 0, 1e-5) << j;  // periodic: no net transport of mass
  }
  double work = 0, heat = 0, scale = 0;
  for (int i = 1; i <= nws; ++i) {
    work += cs.wsW[i];
    heat += cs.wsQ[i];
    scale += std::fabs(cs.wsQ[i]);
  }
  for (int c : {2, 4, 8, 10}) {
    heat += cs.hxQ[c];
    scale += std::fabs(cs.hxQ[c]);
  }
  EXPECT_NEAR(work, heat, 1e-5 * scale) << "work " << work << " heat " << heat;
  for (int i = 1; i <= nws; ++i) EXPECT_TRUE(std::isfinite(cs.wsTmean[i]));
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleCycle,
    ::testing::Values(ExampleCase{"alpha.in", "AD"}, ExampleCase{"alpha.in", "CHT"},
                      ExampleCase{"beta.in", "AD"}, ExampleCase{"beta.in", "CHT"},
                      ExampleCase{"gamma.in", "AD"}, ExampleCase{"gamma.in", "CHT"},
                      ExampleCase{"vm.in", "AD"}, ExampleCase{"vm.in", "CHT"}),
    [](const auto& info) {
      std::string name = std::string(info.param.file) + "_" + info.param.model;
      name.replace(name.find('.'), 3, "");
      return name;
    });

// Closing the arrays: the rates of the final revolution's first step stand
// at indices 0 and Ismp, those of its second at Ismp + 1; no isothermal
// value survives. "IT" copies index Ismp to 0 and 1 to Ismp + 1.
TEST(CloseArrays, EndElementsPerModel) {
  quirvale::Run ad = startedRun(makeMachine("gamma"), "AD");
  runToPeriodic(ad, 0, 1);
  const CycleState& a = ad.cs;
  EXPECT_EQ(a.dP[360], a.dP[0]);
  EXPECT_EQ(a.dP[361], a.dP[1]);
  EXPECT_NE(a.dP[0], a.dP[1]);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(a.w(i, 360), a.w(i, 0));
    EXPECT_EQ(a.w(i, 361), a.w(i, 1));
    EXPECT_EQ(a.T(i, 0), a.T(i, 360));
    EXPECT_EQ(a.T(i, 361), a.T(i, 1));
    for (int k = 0; k <= 361; ++k) EXPECT_EQ(a.Pws(i, k), a.P[k]);
  }
  EXPECT_EQ(a.P[0], a.P[360]);
  EXPECT_EQ(a.P[361], a.P[1]);

  quirvale::Run it = startedRun(makeMachine("gamma"), "IT");
  closeArrays(it);
  EXPECT_EQ(it.cs.dP[0], it.cs.dP[360]);
  EXPECT_EQ(it.cs.dP[361], it.cs.dP[1]);
  EXPECT_EQ(it.cs.w(2, 0), it.cs.w(2, 360));
  EXPECT_EQ(it.cs.P[361], it.cs.P[1]);
  EXPECT_EQ(it.cs.hxQ[2], 0);
  EXPECT_EQ(it.cs.byMpos[1], 0);
}

// A regenerator from 1 to 0.5 in 5 cells: 0.1 per cell, cell 1 at
// 0.1 / ln(1 / 0.9) = 0.9491; a cell count unlike the exchangers' still gives
// exactly its own number of cells.
TEST(CellTables, RegeneratorCellTemperatures) {
  MachineDescription md = makeMachine("vm");
  md.hxNdiv[3] = 5;
  md.hxNdiv[9] = 7;
  quirvale::Run run = startedRun(md, "IT");
  run.der.regTend[2] = 1;
  run.der.regTend[3] = 0.5;
  cellTables(run);
  EXPECT_NEAR(run.cs.regCellDT[3], 0.1, 1e-15);
  EXPECT_NEAR(run.cs.TcellAr[1], 0.1 / std::log(1 / 0.9), 1e-15);
  EXPECT_NEAR(run.cs.TcellAr[1], 0.9491, 5e-5);
  EXPECT_NEAR(run.cs.TcellAr[5], 0.1 / std::log(0.6 / 0.5), 1e-14);
  ASSERT_GE(run.cs.TcellAr.size(), 6u);
  for (std::size_t n = 6; n < run.cs.TcellAr.size(); ++n) EXPECT_EQ(run.cs.TcellAr[n], 0) << n;
  ASSERT_GE(run.cs.TcellBr.size(), 8u);
  for (int n = 1; n <= 7; ++n) EXPECT_GT(run.cs.TcellBr[n], 0) << n;
  for (std::size_t n = 8; n < run.cs.TcellBr.size(); ++n) EXPECT_EQ(run.cs.TcellBr[n], 0) << n;
  EXPECT_DOUBLE_EQ(run.cs.cellVn[9], run.der.hxVn[9] / 7);
  EXPECT_DOUBLE_EQ(run.cs.cellVr[2], run.der.hxVr[2] / 5);
}

// Inputs and states the integration cannot handle end the run with a
// message that names the cause and the remedy, never with NaN in results.
TEST(CycleRoutine, StopsWithMessageInsteadOfNaN) {
  struct Case {
    const char* what;
    void (*change)(MachineDescription&);
    const char* message;
  };
  const Case cases[] = {
      {"NTUcht far too large for the crank step",
       [](MachineDescription& m) {
         m.Ismp = 24;
         m.wsNTU[1] = m.wsNTU[2] = 500;
       },
       "a larger Ismp or a smaller NTUcht"},
      {"no clearance in a working space", [](MachineDescription& m) { m.wsCL[2] = 0; },
       "working space aC has no volume at crank angle"},
      {"Ncyc below 1", [](MachineDescription& m) { m.Ncyc = 0; }, "Ncyc = 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineDescription md = makeMachine("alpha");
    c.change(md);
    quirvale::Run run = startedRun(md, "CHT");
    NullChannel progress;
    try {
      for (int call = 0; call < 20; ++call) cycleRoutine(run, progress);
      FAIL() << "no stop";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message));
    }
  }
}

// Very coarse crank grids (Nsub below 3) integrate to a finite cycle.
TEST(CycleRoutine, CoarseCrankGridIntegrates) {
  quirvale::Run run = startedRun(makeMachine("vm", 12), "AD");
  runToPeriodic(run, 1e-6, 500);
  for (int k = 0; k <= 13; ++k) EXPECT_TRUE(std::isfinite(run.cs.P[k]) && run.cs.P[k] > 0);
  EXPECT_TRUE(std::isfinite(run.cs.wsW[1]));
}

}  // namespace
}  // namespace quirvale
