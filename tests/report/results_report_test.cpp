#include "report/results_report.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/program_end.h"
#include "report_fixture.h"
#include "text/print_channel.h"

namespace quirvale {
namespace {

using reporttest::makeRun;
using reporttest::RecordingConsole;
using reporttest::splitCrLf;

// Results chosen so that every field can be worked out by hand; nPVswept =
// 4000 W turns a normalised 0.5 into 2000.0 W.
quirvale::Run resultsRun(const std::string& type) {
  quirvale::Run run = makeRun(type);
  run.cs.Irep = 12;
  run.dPP = 1.23e-5;
  run.cs.P[0] = 0.98765;
  run.der.VmaxVmin = 1.8;
  run.geo.betaVcMinDeg = 123.45;
  for (int i = 1; i <= 5; ++i) {
    run.geo.wsVsw[i] = 1.0;
    run.geo.wsVcl[i] = 0.25;
  }
  run.geo.wsVcl[2] = 0.3;
  run.cs.wsTmean = {0, 0.9, 0.36, 0.36, 0.36, 0.3};
  run.cs.wsQ = {0, 0.5, -0.3, 0, 0, 0};
  run.cs.wsW = {0, 0.45, -0.3, 0, 0, 0};
  run.workHeat.Wf = {0, 0.44, -0.31, 0, 0, 0};

  run.der.hxVn = {0, 0, 0.2, 0.5, 0.15, 0, 0, 0, 0.2, 0.5, 0.15};
  run.cs.hxQ = {0, 0, 0.6, 0, -0.55, 0, 0, 0, 0, 0, 0};
  run.workHeat.QhxR = {0, 0, 0.65, 0, -0.6, 0, 0, 0, 0, 0, 0};
  run.workHeat.QhxRF = {0, 0, 0.66, 0, -0.62, 0, 0, 0, 0, 0, 0};
  run.heatTransfer.hxTwn[2] = 1.02;
  run.heatTransfer.hxTwn[4] = (T0K + 35.0) / run.der.Tah;
  run.heatTransfer.NTUhx[2] = 12.345;
  run.heatTransfer.NTUhx[4] = 8.5;
  run.heatLoss.NTUhx[3] = 45.678;

  run.cs.byMpos = {0, 0, 1.234, 1.5, 0, 0, 0, 0, 0, 0, 0};
  run.cs.byHpos = {0, 0, 2.5, 0.25, 0, 0, 0, 0, 0, 0, 0};
  run.cs.byM = {0, 0, 0.0012, -0.0012, 0, 0, 0, 0, 0, 0, 0};
  run.cs.byH = {0, 0, -0.05, 0.3, 0, 0, 0, 0, 0, 0, 0};
  run.heatLoss.Qr[3] = 0.1;
  run.heatLoss.Qshuttle[3] = 0.02;
  run.heatLoss.Qpump[3] = 0.005;
  run.heatLoss.Qcond[3] = 0.01;

  run.workHeat.WtNl = 0.15;
  run.workHeat.WtF = 0.13;
  run.mech.WtM = 0.1;
  run.eff.Rfri = 0.133;
  run.eff.Rmec = 0.2;
  run.eff.QgNl = {0, 0, 0.6, 0, 0, 0, -0.45, 0, 0, 0, 0.05};
  run.eff.Qg1 = {0, 0, 0.7, 0, 0, 0, -0.55, 0, 0, 0, 0.06};
  run.eff.Qg2 = {0, 0, 0.75, 0, 0, 0, -0.6, 0, 0, 0, 0.07};
  run.eff.EFF = {0.25, 0.222, 0.2, 0.15, 0.14, 0.13};
  run.eff.COPh = {1.25, 1.222, 1.2, 1.15, 1.14, 1.13};

  // Without friction every space has the common pressure's extremes.
  for (int i = 1; i <= 5; ++i) {
    run.workHeat.Pmax[i] = 1.4;
    run.workHeat.Pmin[i] = 0.7;
    run.workHeat.PmaxDeg[i] = 120.5;
    run.workHeat.PminDeg[i] = 300.25;
  }
  return run;
}

std::vector<std::string> reportLines(const quirvale::Run& run) {
  StringChannel out;
  resultsReport(out, run);
  const auto split = splitCrLf(out.text());
  EXPECT_TRUE(split.allEndInCrLf);
  return split.lines;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The whole report of an alpha machine without the friction calculation:
// pressure drops are 0 at 0 degrees.
TEST(ResultsReport, AlphaWithoutFrictionWholeReport) {
  const std::vector<std::string> expected = {
      "",
      "     ** Quirvale **  alpha.out [01-02-2024 03:04:05]",
      "",
      "    Machine=alpha(connect:series)   Model=AD     W,Q:Watt  T:C  P:MPa  V:cm3",
      "       <P>= 1.500MPa Th= 600.0C RPM=1500  <P>VaE= 169.650J n<P>VaE=  4000.0W",
      "       Cp/Cv= 1.667 Dlag:2=  90.00deg  Vmax/Vmin=1.8000",
      "         Ismp= 360  Irep=  12  dP/P=+1.23e-05  P(0)= 0.98765",
      "    Nws   Vswept Vdead  Twall   <Tg>   Qwall    Wnl       Wf      NTUcht",
      "     1 aE  100.0   25.0  600.0  512.7   2000.0   1800.0   1760.0  0.0000",
      "     2 aC  100.0   30.0   30.0   41.2  -1200.0  -1200.0  -1240.0  2.5000",
      "",
      "    Nhx     Vhx   Thx     Qhx     Qhx.r    Qhx.rf   ThxW    NTUhx",
      "     2 ah   20.0  600.0   2400.0   2600.0   2640.0  617.5   12.345",
      "     3 ar   50.0  250.5      0.0      0.0      0.0  250.5   45.678",
      "     4 ac   15.0   30.0  -2200.0  -2400.0  -2480.0   35.0    8.500",
      "",
      "    Nby    Mby+/M0 Qby+/W0  Mby/M0  Qby/W0     Qr   Qshuttle  Qpump   Qcond",
      "      2 arh  1.234   2.500  +1e-03  -5e-02",
      "      3 arc  1.500   0.250  -1e-03  +0e+00    400.0    80.0    20.0    40.0",
      "",
      "    Wt= nl:   600.0  f:   520.0  m:   400.0      Rfri=  0.133 Rmec=  0.200",
      "    Q(h/c) nl=   2400/  -1800  1=   2800/  -2200  2=   3000/  -2400",
      "   EFF= nl: 0.250  int: 0.222  ind: 0.200  net0/1/2:  0.150/ 0.140/ 0.130",
      "  COPc= nl: 0.000  int: 0.000  ind: 0.000  net0/1/2:  0.000/ 0.000/ 0.000",
      "  COPh= nl: 1.250  int: 1.222  ind: 1.200  net0/1/2:  1.150/ 1.140/ 1.130",
      "",
      "        Nws      Pmax      deg    Pmin      deg  Pmax/Pmin  <P>cal",
      "         1 aE    2.1000  120.50   1.0500  300.25   2.0000  1.000000",
      "         2 aC    2.1000  120.50   1.0500  300.25   2.0000  1.000000",
      "   Pdrop(MPa)  WS:dP(1-2)  Max: 0.000000(  0deg)  Min: 0.000000(  0deg)",
      "     HX  Max:  ah  0.00000(  0deg)  ar  0.00000(  0deg)  ac  0.00000(  0deg)",
      "         Min:      0.00000(  0deg)      0.00000(  0deg)      0.00000(  0deg)",
  };
  EXPECT_EQ(reportLines(resultsRun("alpha")), expected);
}

// With friction each space has its own pressure: MPa = p / Pm(1) * Pmean_MPa.
TEST(ResultsReport, WithFrictionPressureLines) {
  quirvale::Run run = resultsRun("alpha");
  run.cs.Pm[1] = 0.5;
  run.cs.Pm[2] = 0.49;
  run.workHeat.Pmax[2] = 0.75;
  run.workHeat.Pmin[2] = 0.3;
  run.workHeat.PdropMax = 0.01;
  run.workHeat.PdropMaxDeg = 95;
  run.workHeat.PdropMin = -0.0075;
  run.workHeat.PdropMinDeg = 275.6;
  run.friction.hxDpMax = {0, 0, 0.002, 0.004, 0.001, 0, 0, 0, 0, 0, 0};
  run.friction.hxDpMaxDeg = {0, 0, 100, 101, 102, 0, 0, 0, 0, 0, 0};
  run.friction.hxDpMin = {0, 0, -0.002, -0.004, -0.001, 0, 0, 0, 0, 0, 0};
  run.friction.hxDpMinDeg = {0, 0, 280, 281, 282, 0, 0, 0, 0, 0, 0};
  const auto lines = reportLines(run);
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  const std::vector<std::string> expected = {
      "         1 aE    4.2000  120.50   2.1000  300.25   2.0000  0.500000",
      "         2 aC    2.2500  120.50   0.9000  300.25   2.5000  0.490000",
      "   Pdrop(MPa)  WS:dP(1-2)  Max: 0.030000( 95deg)  Min:-0.022500(276deg)",
      "     HX  Max:  ah  0.00600(100deg)  ar  0.01200(101deg)  ac  0.00300(102deg)",
      "         Min:     -0.00600(280deg)     -0.01200(281deg)     -0.00300(282deg)",
  };
  EXPECT_EQ(tail, expected);
}

// What differs between the machine types: " beta=" only for beta, the third
// heat level and the second component group only for vm, and the number of
// the last working space in "WS:dP(1-#)".
TEST(ResultsReport, MachineTypeDifferences) {
  const auto beta = reportLines(resultsRun("beta"));
  EXPECT_EQ(beta[5], "       Cp/Cv= 1.667 Dlag:2=  90.00 beta= 123.45deg  Vmax/Vmin=1.8000");
  EXPECT_TRUE(hasLine(beta, "    Q(h/c) nl=   2400/  -1800  1=   2800/  -2200  2=   3000/  -2400"));

  const auto gamma = reportLines(resultsRun("gamma"));
  EXPECT_EQ(gamma[5], "       Cp/Cv= 1.667 Dlag:2=  90.00deg  Vmax/Vmin=1.8000");
  EXPECT_TRUE(
      hasLine(gamma, "     3  p  100.0   25.0   30.0   41.2      0.0      0.0      0.0  0.0000"));
  EXPECT_TRUE(
      hasLine(gamma, "         3  p    2.1000  120.50   1.0500  300.25   2.0000  1.000000"));
  EXPECT_TRUE(
      hasLine(gamma, "   Pdrop(MPa)  WS:dP(1-4)  Max: 0.000000(  0deg)  Min: 0.000000(  0deg)"));

  const auto vm = reportLines(resultsRun("vm"));
  EXPECT_TRUE(hasLine(
      vm, "  Q(h/c/r) nl= 2400/ -1800/   200  1= 2800/ -2200/   240  2= 3000/ -2400/   280"));
  EXPECT_TRUE(
      hasLine(vm, "   Pdrop(MPa)  WS:dP(1-5)  Max: 0.000000(  0deg)  Min: 0.000000(  0deg)"));
  EXPECT_TRUE(hasLine(vm, "     9 br   50.0  -12.5      0.0      0.0      0.0  -12.5    0.000"));
  EXPECT_TRUE(hasLine(vm, "      8 brc  0.000   0.000  +0e+00  +0e+00"));
  EXPECT_TRUE(
      hasLine(vm, "      9 brh  0.000   0.000  +0e+00  +0e+00      0.0     0.0     0.0     0.0"));
  EXPECT_TRUE(
      hasLine(vm, "     HX  Max:  bc  0.00000(  0deg)  br  0.00000(  0deg)  bh  0.00000(  0deg)"));
  EXPECT_EQ(std::count_if(vm.begin(), vm.end(),
                          [](const std::string& l) { return l.find("         Min:") == 0; }),
            2);
}

// The console report: two pages split after the component table, with the
// "Next Page" question in between; the second page has no empty line before
// the passage table.
TEST(ResultsReport, ConsoleTwoPages) {
  const quirvale::Run run = resultsRun("alpha");
  RecordingConsole console({"anything"});
  resultsReportConsole(console, run);
  const std::string& log = console.log();

  const std::string start =
      "{clear}{c12}  IN:    ** Quirvale **  alpha.in [01-02-2024 03:04:05]\n"
      "  OUT:   ** Quirvale **  alpha.out [01-02-2024 03:04:05]\n"
      "\n"
      "    Machine=alpha(connect:series)   Model=AD     W,Q:Watt  T:C  P:MPa  V:cm3\n"
      "{c7}       <P>= 1.500MPa";
  EXPECT_EQ(log.substr(0, start.size()), start);

  const std::string pageBreak =
      "     4 ac   15.0   30.0  -2200.0  -2400.0  -2480.0   35.0    8.500\n"
      "{at 25,1}{c11}  Next Page   ? {read}{c15}{clear}"
      "    Nby    Mby+/M0 Qby+/W0  Mby/M0  Qby/W0     Qr   Qshuttle  Qpump   Qcond\n";
  EXPECT_NE(log.find(pageBreak), std::string::npos);

  // From the passage table on, the console shows the file's lines.
  StringChannel file;
  resultsReport(file, run);
  std::string fileTail = file.text();
  fileTail.erase(0, fileTail.find("    Nby "));
  std::erase(fileTail, '\r');
  EXPECT_EQ(log.substr(log.find("    Nby ")), fileTail);
}

TEST(ResultsReport, ConsoleEndOfInputAtNextPageEndsTheProgram) {
  RecordingConsole console;  // no answers
  try {
    resultsReportConsole(console, resultsRun("alpha"));
    FAIL() << "expected ProgramEnd";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status(), ProgramEnd::kEndOfInput);
    EXPECT_STREQ(end.what(), "End of input at the question \"Next Page\"");
  }
  EXPECT_EQ(console.log().find("    Nby "), std::string::npos);
}

}  // namespace
}  // namespace quirvale
