// Whole runs of the real program: the dialogue answered on standard input
// for every example machine and model, and the report, data file and
// diagrams it leaves behind.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "e2e/run_files.h"

namespace quirvale::test {
namespace {

namespace fs = std::filesystem;

const std::string kExe = QUIRVALE_EXE;
const std::string kExamples = QUIRVALE_EXAMPLES;

struct Machine {
  std::string name;  // example file and machine type
  int nws;           // working spaces
  int groups;        // component groups: 2 for "vm", else 1
};

const Machine kMachines[] = {{"alpha", 2, 1}, {"beta", 2, 1}, {"gamma", 4, 1}, {"vm", 5, 2}};

struct Model {
  std::string model;
  bool friction;
};

const Model kModels[] = {{"IT", false}, {"AD", true}, {"CHT", false}};

const char* const kWsName[] = {"", "aE", "aC", " p", "bC", "bE"};
const char* const kHxName[] = {"", "", "ah", "ar", "ac", "", "", "", "bc", "br", "bh"};
const char* const kByName[] = {"", "aEh", "arh", "arc", "acC", "", "", "bCc", "brc", "brh", "bhE"};

std::string twoWide(int v) {
  char text[8];
  std::snprintf(text, sizeof text, "%2d", v);
  return text;
}

// The answers of a whole run in the dialogue: simulation, the machine, no
// revision, "Success", the default output file, the model (with the "IT"
// confirmation, or "last" at the first repetition prompt), the friction
// choice, then Enter at "Next Page", "Create data-file", "Completion", the
// viewer's default file and its closing prompt.
std::string wholeRunAnswers(const std::string& name, const Model& m) {
  std::string a = "s\n" + name + "\nn\n\ny\n";
  if (m.model == "IT") {
    a += "i\n\n\n";
  } else {
    a += (m.model == "AD" ? "a" : "c") + std::string("\n\nl\n");
  }
  a += m.friction ? "y\n" : "n\n";
  return a + "\n\n\n\n\n";
}

// One expected line of a file: the exact text, a prefix or a pattern.
struct LineSpec {
  char kind;  // '=' exact, '^' prefix, '~' whole-line pattern
  std::string text;
};

const std::string kStamp = R"( \[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\])";

// The report file line by line: input echo, results report, crank-angle table.
std::vector<LineSpec> reportShape(const Machine& m, const Model& model) {
  std::vector<LineSpec> s;
  const std::string type = m.name + std::string(5 - m.name.size(), ' ');
  const int nhx = m.groups == 2 ? 8 : 2;
  const int nby = m.nws == 2 ? 4 : (m.nws == 4 ? 6 : 10);
  // Input echo.
  s.push_back({'~', R"(     \*\* Quirvale \*\*  )" + m.name + R"(\.in)" + kStamp});
  s.push_back({'=', ""});
  s.push_back({'~', R"(     Gas:.{3}\(Rsh=\d\.\d{4}\)  Type:)" + type + R"( \(Npis=2  Nws = )" +
                        std::to_string(m.nws) + "  Nhx = " + std::to_string(nhx) +
                        "  Nby = " + twoWide(nby) + R"(\))"});
  s.push_back({'^', "    <P>="});
  s.push_back(
      {'=', "     Piston   No  D(cm) Str(cm) Drod(cm)  r/L  Dlag(deg) L.pis  R.clr  Thick"});
  s.push_back({'~', R"(               1 .{6}  .{6}  .{6}  .{6}    0\.00 .*)"});
  s.push_back({'^', "               2 "});
  if (m.name == "beta") {
    s.push_back({'^', "           min.gap between Displacer and Piston = "});
    s.push_back({'^', "           Disp.bottom - Cylinder.edge distance at Disp.BDC = "});
  }
  if (m.nws >= 4) {
    s.push_back({'~', R"(     Pass\.V=.{6}\(cm3\)     mecha\.eff:down=.*)"});
  } else {
    s.push_back({'^', "     mecha.eff:down="});
  }
  s.push_back({'^', "     Work.S No   CL(cm)  T(C)   NTUcht   Therm.cond="});
  for (int i = 1; i <= m.nws; ++i) {
    s.push_back({'~', "        " + std::string(kWsName[i]) + "   " + std::to_string(i) +
                          (i == 3 ? " .*   aCp:A=.{5},F=.{4} pbC:A=.*" : " .*")});
  }
  s.push_back({'=', "    HX  L(cm)  d   num T(C) Ndiv  By    V      A    F   By    V      A    F"});
  for (int g = 2; g <= nhx; g += 6) {
    s.push_back({'~', "    " + std::string(kHxName[g]) + " .* " + kByName[g - 1] + " .* " +
                          kByName[g] + " .*"});
    s.push_back({'~', "    " + std::string(kHxName[g + 2]) + " .* " + kByName[g + 2] + " .* " +
                          kByName[g + 1] + " .*"});
  }
  s.push_back({'=', "     Reg      No   L(cm)   Dr(cm) num  mesh  dw(um) num.w  porosity  Ndiv"});
  for (int g = 2; g <= nhx; g += 6) {
    s.push_back({'^', "          " + std::string(kHxName[g + 1]) + "   " + std::to_string(g + 1)});
  }
  s.push_back({'=', ""});
  s.push_back({'=', "     HX   F.fric  F.Heat     HX   F.fric  F.Heat     HX   F.fric  F.Heat"});
  for (int g = 2; g <= nhx; g += 6) {
    s.push_back({'~', "     " + std::string(kHxName[g]) + " .{16}     " + kHxName[g + 1] +
                          " .{16}     " + kHxName[g + 2] + " .{16}"});
  }
  // Results report.
  s.push_back({'=', ""});
  s.push_back({'~', R"(     \*\* Quirvale \*\*  )" + m.name + R"(\.out)" + kStamp});
  s.push_back({'=', ""});
  s.push_back({'~', "    Machine=" + m.name + R"(\(connect:(series|star)\)   Model=)" +
                        model.model + "     W,Q:Watt  T:C  P:MPa  V:cm3"});
  s.push_back({'~', R"(       <P>=.{6}MPa Th=.{6}C RPM=.{4}  <P>VaE=.{8}J n<P>VaE=.{8}W)"});
  s.push_back({'~', R"(       Cp/Cv=.{6} Dlag:2=.{7})" +
                        std::string(m.name == "beta" ? " beta=.{7}" : "") +
                        R"(deg  Vmax/Vmin=\d\.\d{4})"});
  s.push_back(
      {'~', R"(         Ismp= 360  Irep=.{4}  dP/P=[+-]\d\.\d\de[+-]\d\d  P\(0\)=.\d\.\d{5})"});
  s.push_back({'=', "    Nws   Vswept Vdead  Twall   <Tg>   Qwall    Wnl       Wf      NTUcht"});
  for (int i = 1; i <= m.nws; ++i) {
    s.push_back({'^', "    " + twoWide(i) + " " + kWsName[i] + " "});
  }
  s.push_back({'=', ""});
  s.push_back({'=', "    Nhx     Vhx   Thx     Qhx     Qhx.r    Qhx.rf   ThxW    NTUhx"});
  for (int g = 2; g <= nhx; g += 6) {
    for (int c = g; c <= g + 2; ++c) s.push_back({'^', "    " + twoWide(c) + " " + kHxName[c]});
  }
  s.push_back({'=', ""});
  s.push_back({'=', "    Nby    Mby+/M0 Qby+/W0  Mby/M0  Qby/W0     Qr   Qshuttle  Qpump   Qcond"});
  for (int g = 2; g <= nhx; g += 6) {
    s.push_back({'^', "     " + twoWide(g) + " " + kByName[g] + " "});
    s.push_back({'^', "     " + twoWide(g + 1) + " " + kByName[g + 1] + " "});
  }
  s.push_back({'=', ""});
  s.push_back({'^', "    Wt= nl:"});
  s.push_back({'^', m.nws < 5 ? "    Q(h/c) nl=" : "  Q(h/c/r) nl="});
  s.push_back({'^', "   EFF= nl:"});
  s.push_back({'^', "  COPc= nl:"});
  s.push_back({'^', "  COPh= nl:"});
  s.push_back({'=', ""});
  s.push_back({'=', "        Nws      Pmax      deg    Pmin      deg  Pmax/Pmin  <P>cal"});
  for (int i = 1; i <= m.nws; ++i) {
    s.push_back({'^', "         " + std::to_string(i) + " " + kWsName[i] + " "});
  }
  s.push_back({'^', "   Pdrop(MPa)  WS:dP(1-" + std::to_string(m.nws) + ")  Max:"});
  for (int g = 2; g <= nhx; g += 6) {
    s.push_back({'^', "     HX  Max:  " + std::string(kHxName[g]) + " "});
    s.push_back({'^', "         Min:     "});
  }
  // Crank-angle table: 37 rows, every 10 degrees.
  s.push_back({'=', ""});
  s.push_back({'=', ""});
  const char* header[] = {"     deg  PaE/<P>  PaC  TaE/Twall(i)  TaC",
                          "     deg  PaE/<P>  PaC  Pp  PbC  TaE/Twall(i)  TaC  Tp  TbC",
                          "     deg  PaE/<P>  PaC  Pp  PbC  PbE  TaE/Twall(i)  TaC  Tp  TbC  TbE"};
  s.push_back({'=', header[m.nws == 2 ? 0 : (m.nws == 4 ? 1 : 2)]});
  s.push_back({'=', "     " + std::string(70, '-')});
  for (int deg = 0; deg <= 360; deg += 10) {
    char angle[16];
    std::snprintf(angle, sizeof angle, "    %4d", deg);
    s.push_back(
        {'~', angle + std::string(R"(( [ \d-]\d\.\d{3}){)") + std::to_string(2 * m.nws) + "}"});
  }
  return s;
}

// Compares the lines with their shape and reports the first few mismatches.
void expectShape(const std::vector<std::string>& lines, const std::vector<LineSpec>& shape) {
  int faults = 0;
  for (std::size_t i = 0; i < std::min(lines.size(), shape.size()) && faults < 5; ++i) {
    const LineSpec& s = shape[i];
    const std::string& l = lines[i];
    const bool ok = s.kind == '='   ? l == s.text
                    : s.kind == '^' ? l.rfind(s.text, 0) == 0
                                    : std::regex_match(l, std::regex(s.text));
    if (!ok) {
      ++faults;
      ADD_FAILURE() << "line " << i + 1 << ": \"" << l << "\"\n expected " << s.kind << " \""
                    << s.text << "\"";
    }
  }
  EXPECT_EQ(lines.size(), shape.size());
}

// The graphics data file: six header lines and 361 rows of fixed-width fields.
void expectDataFile(const std::vector<std::string>& lines, const Machine& m,
                    const std::string& outHeader) {
  ASSERT_EQ(lines.size(), 6u + 361u);
  EXPECT_EQ(lines[0], outHeader);
  EXPECT_EQ(lines[1], "    P:P(i)/<P>  T:T(i)/Twall(i)  V:V(i)/Vswept(1)  w:w(i)/M0");
  EXPECT_TRUE(std::regex_match(
      lines[2], std::regex(R"(     here, M0=2\*pi\*rps\*Pm\.abs\*Vswept\(aE\)/R/Tah/Pm\(1\)= )"
                           R"(\d\.\d+(e[+-]\d+)?kg/s)")))
      << lines[2];
  EXPECT_EQ(lines[3], "    Nws =,  " + std::to_string(m.nws));
  EXPECT_EQ(lines[4], std::string(63, '-'));
  const char* names[] = {"    deg,PaE,PaC,TaE,TaC,VaE,VaC,waE,waC",
                         "    deg,PaE,PaC,Pp,PbC,TaE,TaC,Tp,TbC,VaE,VaC,Vp,VbC,waE,waC,wp,wbC",
                         "    deg,PaE,PaC,Pp,PbC,PbE,TaE,TaC,Tp,TbC,TbE,VaE,VaC,Vp,VbC,VbE,waE,"
                         "waC,wp,wbC,wbE"};
  EXPECT_EQ(lines[5], names[m.nws == 2 ? 0 : (m.nws == 4 ? 1 : 2)]);
  // Field widths: angle "   ####", P " #.###", T " ##.###", V " #.####", w " ##.####".
  int faults = 0;
  for (int r = 0; r <= 360 && faults < 3; ++r) {
    const std::vector<std::string> f = commaFields(lines[6 + r]);
    if (f.size() != static_cast<std::size_t>(1 + 4 * m.nws)) {
      ++faults;
      ADD_FAILURE() << "row " << r << " has " << f.size() << " values: " << lines[6 + r];
      continue;
    }
    bool ok = f[0].size() == 7 && number(f[0]) == r;
    for (int k = 1; k < 1 + 4 * m.nws; ++k) {
      const std::size_t width[] = {6, 7, 7, 8};
      ok = ok && f[k].size() == width[(k - 1) / m.nws] && !std::isnan(number(f[k]));
    }
    if (!ok) {
      ++faults;
      ADD_FAILURE() << "row " << r << ": " << lines[6 + r];
    }
  }
}

// The cyclic integral of P(i) dV(i) over the data file's one-degree rows,
// by the trapezoid rule, in units of <P> Vswept(1).
double dataFileWork(const std::vector<std::string>& lines, int nws, int i) {
  double sum = 0;
  for (int r = 0; r < 360; ++r) {
    const auto a = commaFields(lines[6 + r]);
    const auto b = commaFields(lines[7 + r]);
    const double p = (number(a[i]) + number(b[i])) / 2;
    sum += p * (number(b[1 + 2 * nws + i - 1]) - number(a[1 + 2 * nws + i - 1]));
  }
  return sum;
}

// Indicated power (W) of the two spaces of an "alpha" machine whose spaces
// stay at the temperatures of their heat exchangers: the isothermal
// pressure P ~ 1 / (VE/TE + VC/TC + sum of dead volumes / their
// temperatures), the regenerator at the log-mean of its end temperatures,
// each heat exchanger holding its two passages, and W = Pmean * cyclic
// integral of P dV / mean P, times revolutions per second. Computed from
// the data lines of the machine file with a fine trapezoid rule.
std::array<double, 3> isothermalAlphaPower(const std::string& file) {
  const double pi = 3.14159265358979323846;
  const auto line2 = dataLine(file, 2), p1 = dataLine(file, 5), p2 = dataLine(file, 6);
  const auto ws1 = dataLine(file, 10), ws2 = dataLine(file, 11);
  const auto ah = dataLine(file, 15), ac = dataLine(file, 16), ar = dataLine(file, 19);
  const double pass[] = {0, dataLine(file, 21)[1], dataLine(file, 22)[1], dataLine(file, 23)[1],
                         dataLine(file, 24)[1]};
  const double area1 = pi * p1[1] * p1[1] / 4, area2 = pi * p2[1] * p2[1] / 4;
  const double sw1 = area1 * p1[2], sw2 = area2 * p2[2];
  const double cl1 = ws1[1] * area1, cl2 = ws2[1] * area2;
  const double th = ah[4] + 273.15, tc = ac[4] + 273.15;
  const double heater = ah[1] * ah[3] * pi * ah[2] * ah[2] / 4 + pass[1] + pass[2];
  const double cooler = ac[1] * ac[3] * pi * ac[2] * ac[2] / 4 + pass[3] + pass[4];
  const double regenerator = ar[1] * ar[3] * pi * ar[2] * ar[2] / 4 * ar[7];
  const double dead = heater / th + cooler / tc + regenerator / ((th - tc) / std::log(th / tc));
  // Slider-crank displacement from top dead centre as a fraction of the stroke.
  auto x = [](double theta, double rl) {
    const double s = rl * std::sin(theta);
    const double rod = rl == 0 ? 0 : (1 - std::sqrt(1 - s * s)) / rl;
    return (1 - std::cos(theta) + rod) / 2;
  };
  const int n = 36000;
  const double lag = (p2[5] - p1[5]) * pi / 180;
  std::vector<double> ve(n + 1), vc(n + 1), p(n + 1);
  for (int k = 0; k <= n; ++k) {
    const double theta = 2 * pi * k / n;
    ve[k] = cl1 + sw1 * x(theta, p1[4]);
    vc[k] = cl2 + sw2 * x(theta - lag, p2[4]);
    p[k] = 1 / (ve[k] / th + vc[k] / tc + dead);
  }
  const double meanP = std::accumulate(p.begin(), p.end() - 1, 0.0) / n;
  double we = 0, wc = 0;
  for (int k = 0; k < n; ++k) {
    we += (p[k] + p[k + 1]) / 2 * (ve[k + 1] - ve[k]);
    wc += (p[k] + p[k + 1]) / 2 * (vc[k + 1] - vc[k]);
  }
  const double scale = line2[0] / meanP * line2[1] / 60;  // MPa cm3 = J; rpm / 60 = 1/s
  return {we * scale, wc * scale, (we + wc) * scale};
}

class WholeRun : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_P(WholeRun, WritesCompleteReportDataFileAndDiagrams) {
  const Machine& m = kMachines[std::get<0>(GetParam())];
  const Model& model = kModels[std::get<1>(GetParam())];
  dir_ = freshFolder("e2e_" + m.name + "_" + model.model, kExamples);
  const ProcessResult run = runProgram(kExe, {}, dir_, wholeRunAnswers(m.name, model), 60);
  ASSERT_FALSE(run.timedOut) << run.output;
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" Completion !!        ? "), std::string::npos);

  const CrlfLines out = crlfLines(readFile(dir_ / (m.name + ".out")));
  EXPECT_TRUE(out.crlf) << "a line of the report does not end with CR LF";
  expectShape(out.lines, reportShape(m, model));
  const std::size_t resultsAt = indexOf(out.lines, "     ** Quirvale **  " + m.name + ".out");
  const std::string outHeader = out.lines[resultsAt].substr(3);

  const CrlfLines csv = crlfLines(readFile(dir_ / (m.name + ".csv")));
  EXPECT_TRUE(csv.crlf) << "a line of the data file does not end with CR LF";
  expectDataFile(csv.lines, m, outHeader);
  EXPECT_TRUE(isPng(readFile(dir_ / (m.name + ".png"))));
  if (HasFailure()) return;

  // Values.
  const std::string file = readFile(dir_ / (m.name + ".in"));
  const auto& L = out.lines;
  const double nPVswept = numberAfter(L[indexOf(L, "       <P>=")], "n<P>VaE=");
  const double irep = numberAfter(L[indexOf(L, "         Ismp=")], "Irep=");
  EXPECT_EQ(irep, model.model == "IT" ? 0 : dataLine(file, 1)[1] + 1);
  const auto ws = tableRows(L, "    Nws   Vswept", m.nws);  // i name Vsw Vd Tw Tg Qwall Wnl Wf
  EXPECT_NEAR(numberAfter(L[indexOf(L, "    Wt= nl:")], "nl:"),
              std::accumulate(ws.begin(), ws.end(), 0.0,
                              [](double sum, const auto& r) { return sum + r[7]; }),
              0.05 * m.nws + 0.05);

  for (int i = 1; i <= m.nws; ++i) {
    const auto& r = ws[i - 1];
    if (model.model == "IT") {
      EXPECT_EQ(r[4], r[5]) << "gas at wall temperature in space " << i;
      EXPECT_EQ(r[6], r[7]) << "isothermal space " << i << ": heat equals work";
    }
    if (model.model == "AD") {
      EXPECT_EQ(r[6], 0.0) << "adiabatic space " << i;
    }
    // The work with friction is the cyclic integral of the space's own
    // pressure over its volume, as the data file lists them.
    EXPECT_NEAR(nPVswept * dataFileWork(csv.lines, m.nws, i), r[8], 2e-3 * nPVswept)
        << "space " << i;
  }
  const std::string pdrop = L[indexOf(L, "   Pdrop(MPa)")];
  const bool noDrop =
      pdrop.find("Max: 0.000000(  0deg)  Min: 0.000000(  0deg)") != std::string::npos;
  EXPECT_EQ(noDrop, !model.friction) << pdrop;

  // The report's crank-angle table and the data file hold the same values
  // every 10 degrees.
  const std::size_t tableAt = indexOf(L, "     deg  PaE/<P>") + 2;
  for (int r = 0; r <= 36; ++r) {
    const auto row = words(L[tableAt + r]);
    const auto data = commaFields(csv.lines[6 + 10 * r]);
    for (int k = 1; k <= 2 * m.nws; ++k) {
      EXPECT_NEAR(number(row[k]), number(data[k]), 1.01e-3) << "angle " << 10 * r;
    }
  }

  if (m.name == "alpha" && model.model == "IT") {
    const auto expected = isothermalAlphaPower(file);
    EXPECT_NEAR(ws[0][7], expected[0], 0.1 + 1e-4 * std::fabs(expected[0]));
    EXPECT_NEAR(ws[1][7], expected[1], 0.1 + 1e-4 * std::fabs(expected[1]));
  }
}

INSTANTIATE_TEST_SUITE_P(ExamplesAndModels, WholeRun,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Range(0, 3)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                           return kMachines[std::get<0>(info.param)].name + "_" +
                                  kModels[std::get<1>(info.param)].model;
                         });

// Dialogues that end before the run is complete: no report or data file is
// made (the report is written under a temporary name until the run's files
// are complete).
struct ShortRun {
  std::string name;
  std::string answers;
  std::string shown;  // text the console shows
  int times = 1;      // how often
};

void PrintTo(const ShortRun& run, std::ostream* os) { *os << run.name; }

class ShortDialogue : public ::testing::TestWithParam<ShortRun> {
 protected:
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_P(ShortDialogue, EndsCleanlyWithTheFilesOfItsStage) {
  const ShortRun& c = GetParam();
  dir_ = freshFolder("e2e_short_" + c.name, kExamples);
  const ProcessResult run = runProgram(kExe, {}, dir_, c.answers, 30);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0) << run.output;
  int times = 0;
  for (auto at = run.output.find(c.shown); at != std::string::npos;
       at = run.output.find(c.shown, at + 1)) {
    ++times;
  }
  EXPECT_EQ(times, c.times) << run.output;
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"alpha.in", "beta.in", "gamma.in", "vm.in"}));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, ShortDialogue,
    ::testing::Values(ShortRun{"QuitAtFirstQuestion", "q\n", " Select  simulation / graphics"},
                      ShortRun{"QuitAtModel", "s\nalpha\nn\n\ny\nq\n",
                               "  Select MODEL: IT / AD / CHT"},
                      ShortRun{"UnknownModelAsksAgain", "s\nalpha\nn\n\ny\nx\nq\n",
                               "  Select MODEL: IT / AD / CHT", 2},
                      ShortRun{"IsothermalDeclined", "s\nalpha\nn\n\ny\ni\nn\n",
                               "  yes / no [default = yes]       y / n ?      "}),
    [](const ::testing::TestParamInfo<ShortRun>& info) { return info.param.name; });

// An existing report file: the overwrite question, answered yes (the file
// is to be replaced) or no (a new name is asked for). A quit before the
// run's files are complete keeps the old file and makes no new one.
TEST(ExistingReport, OverwriteQuestionKeepsOrReplacesTheFile) {
  struct Case {
    std::string answer;   // at the overwrite question
    std::string written;  // the report file the run would write
  };
  for (const Case& c : {Case{"\n", "alpha.out"}, Case{"n\nother\n", "other.out"}}) {
    const fs::path dir = freshFolder("e2e_overwrite", kExamples);
    std::ofstream(dir / "alpha.out", std::ios::binary) << "old report\r\n";
    const ProcessResult run =
        runProgram(kExe, {}, dir, "s\nalpha\nn\n\ny\n" + c.answer + "q\n", 30);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("    alpha.out"), std::string::npos) << "the listing";
    EXPECT_NE(run.output.find(" File=   alpha.out   exists already  !!"), std::string::npos);
    EXPECT_NE(run.output.find(" Overwrite on above ***.out file ? [default = yes]    y / n   ? "),
              std::string::npos);
    EXPECT_EQ(readFile(dir / "alpha.out"), "old report\r\n");
    EXPECT_EQ(fs::exists(dir / "other.out"), false) << c.written;
    fs::remove_all(dir);
  }
}

// "g" at the first question: the listing of data files, a missing name
// asked again, then the diagrams of the chosen file.
TEST(DiagramsOnly, ViewsAnExistingDataFile) {
  const fs::path dir = freshFolder("e2e_view", kExamples);
  ASSERT_EQ(runProgram(kExe, {"run", "alpha.in", "--no-plot"}, dir, "").status, 0);
  ASSERT_FALSE(fs::exists(dir / "alpha.png"));
  const ProcessResult run = runProgram(kExe, {}, dir, "g\nnothere\nalpha\n\n", 30);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("    alpha.csv"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" File=   nothere.csv   does not exist !!"), std::string::npos);
  EXPECT_NE(run.output.find("       File=  alpha.csv"), std::string::npos);
  EXPECT_TRUE(isPng(readFile(dir / "alpha.png")));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quirvale::test
