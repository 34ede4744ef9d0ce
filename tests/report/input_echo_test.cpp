#include "report/input_echo.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "report_fixture.h"
#include "text/print_channel.h"

namespace quirvale {
namespace {

using reporttest::makeRun;
using reporttest::RecordingConsole;
using reporttest::splitCrLf;

std::vector<std::string> echoLines(const quirvale::Run& run) {
  StringChannel out;
  echoInput(out, run);
  const auto split = splitCrLf(out.text());
  EXPECT_TRUE(split.allEndInCrLf);
  return split.lines;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void addRevisions(quirvale::Run& run, int applied, int notApplied) {
  for (int i = 1; i <= applied + notApplied; ++i) {
    Revision r;
    r.revisedText = std::to_string(i) + "/ 1";
    r.applied = i <= applied;
    run.revisions.entries.push_back(r);
  }
  // Unapplied ones first in the list too, to show their position does not matter.
  std::rotate(run.revisions.entries.begin(), run.revisions.entries.begin() + applied,
              run.revisions.entries.end());
}

// The whole echo of a helium alpha machine, field by field from the layout.
// The counts field "Nby = ##" is two wide, so a count of 4 prints with a blank.
TEST(InputEcho, AlphaMachineWholeEcho) {
  const std::vector<std::string> expected = {
      "     ** Quirvale **  alpha.in [01-02-2024 03:04:05]",
      "",
      "     Gas:He (Rsh=1.6667)  Type:alpha (Npis=2  Nws = 2  Nhx = 2  Nby =  4)",
      "    <P>= 1.500(MPa)   RPM= 1500   Pbuff= 1.500(MPa)",
      "     Piston   No  D(cm) Str(cm) Drod(cm)  r/L  Dlag(deg) L.pis  R.clr  Thick",
      "               1  6.000   4.000   1.000  0.2500    0.00  5.000  0.010  0.500",
      "               2  6.000   4.000   1.000  0.2500   90.00  5.000  0.010  0.500",
      "     mecha.eff:down=0.9000 up=0.8500  Wloss0=   1.25(J)",
      "     Work.S No   CL(cm)  T(C)   NTUcht   Therm.cond=  14.9+ 0.01330*T (W/mK)",
      "        aE   1    0.200  600.0  0.0000",
      "        aC   2    0.300   30.0  2.5000",
      "    HX  L(cm)  d   num T(C) Ndiv  By    V      A    F   By    V      A    F",
      "    ah  20.00 0.30  40  600   4   aEh   1.50  0.50  1.0 arh   0.00  2.25  0.5",
      "    ac  15.00 0.25  60   30   3   acC   2.00  0.75  1.5 arc   0.00  2.25  0.5",
      "     Reg      No   L(cm)   Dr(cm) num  mesh  dw(um) num.w  porosity  Ndiv",
      "          ar   3    5.000   4.000   1   200    40.0   120   0.7500      8",
      "",
      "     HX   F.fric  F.Heat     HX   F.fric  F.Heat     HX   F.fric  F.Heat",
      "     ah     1.00    1.00     ar     1.20    0.80     ac     1.00    1.10",
  };
  EXPECT_EQ(echoLines(makeRun("alpha")), expected);
}

// Lines between the header's empty line and the gas line, by the number of
// applied revisions; revisions that matched no value are never listed.
TEST(InputEcho, RevisionBlock) {
  const std::string heading = "   Following data were rivised  (line_No / column_No)  !!";
  struct Case {
    int applied, notApplied;
    std::vector<std::string> block;
  };
  const Case cases[] = {
      {0, 0, {}},
      {0, 3, {}},
      {7, 1, {heading, "    1/ 1    2/ 1    3/ 1    4/ 1    5/ 1    6/ 1    7/ 1", "", ""}},
      {8, 2, {heading, "    1/ 1    2/ 1    3/ 1    4/ 1    5/ 1    6/ 1    7/ 1", "    8/ 1", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.applied) + " applied, " + std::to_string(c.notApplied) +
                 " not applied");
    quirvale::Run run = makeRun("alpha");
    addRevisions(run, c.applied, c.notApplied);
    const auto lines = echoLines(run);
    ASSERT_GE(lines.size(), 3 + c.block.size());
    const std::vector<std::string> block(lines.begin() + 2, lines.begin() + 2 + c.block.size());
    EXPECT_EQ(block, c.block);
    EXPECT_EQ(lines[2 + c.block.size()].substr(0, 9), "     Gas:");
  }
}

// What differs between the machine types.
TEST(InputEcho, MachineTypeDifferences) {
  const std::string mecha = "     mecha.eff:down=0.9000 up=0.8500  Wloss0=   1.25(J)";
  {
    SCOPED_TRACE("beta: the gap lines, then the mechanism on its own line");
    const auto lines = echoLines(makeRun("beta"));
    EXPECT_EQ(lines[2],
              "     Gas:He (Rsh=1.6667)  Type:beta  (Npis=2  Nws = 2  Nhx = 2  Nby =  4)");
    EXPECT_EQ(lines[7], "           min.gap between Displacer and Piston =   0.150(cm)");
    EXPECT_EQ(lines[8], "           Disp.bottom - Cylinder.edge distance at Disp.BDC =  1.200(cm)");
    EXPECT_EQ(lines[9], mecha);
  }
  {
    SCOPED_TRACE("gamma: Pass.V shares the mechanism line; space 3 carries passages 5 and 6");
    const auto lines = echoLines(makeRun("gamma"));
    EXPECT_EQ(lines[2],
              "     Gas:He (Rsh=1.6667)  Type:gamma (Npis=2  Nws = 4  Nhx = 2  Nby =  6)");
    EXPECT_EQ(lines[7], "     Pass.V= 12.50(cm3)" + mecha);
    EXPECT_EQ(lines[11],
              "         p   3    0.000   30.0  0.0000   aCp:A= 1.25,F= 0.8 pbC:A= 1.25,F= 0.8");
    EXPECT_EQ(lines[12], "        bC   4    0.300   30.0  2.5000");
    EXPECT_EQ(lines[13].substr(0, 6), "    HX");
    EXPECT_EQ(lines.size(), 21u);
  }
  {
    SCOPED_TRACE("vm: five spaces and both component groups");
    const auto lines = echoLines(makeRun("vm"));
    EXPECT_EQ(lines[2],
              "     Gas:He (Rsh=1.6667)  Type:vm    (Npis=2  Nws = 5  Nhx = 8  Nby = 10)");
    EXPECT_EQ(lines[7], "     Pass.V= 12.50(cm3)" + mecha);
    EXPECT_EQ(lines[13], "        bE   5    0.200  -50.0  0.0000");
    EXPECT_TRUE(hasLine(
        lines, "    bc  20.00 0.30  40   30   4   bCc   2.00  0.75  1.5 brc   0.00  2.25  0.5"));
    EXPECT_TRUE(hasLine(
        lines, "    bh  15.00 0.25  60  -50   3   bhE   1.50  0.50  1.0 brh   0.00  2.25  0.5"));
    EXPECT_TRUE(hasLine(
        lines, "          br   9    5.000   4.000   1   200    40.0   120   0.7500      8"));
    EXPECT_EQ(lines.back(),
              "     bc     1.00    1.00     br     1.20    0.80     bh     1.00    1.10");
    EXPECT_EQ(lines.size(), 26u);
  }
}

// The console echo: same text, cleared screen first, revision block in light
// magenta then grey, entries indented by three blanks.
TEST(InputEcho, ConsoleVersion) {
  quirvale::Run run = makeRun("alpha");
  addRevisions(run, 2, 1);
  RecordingConsole console;
  echoInputConsole(console, run);
  const std::string expectedStart =
      "{clear}     ** Quirvale **  alpha.in [01-02-2024 03:04:05]\n\n"
      "{c13}   Following data were rivised  (line_No / column_No)  !!\n"
      "   1/ 1   2/ 1{c7}\n\n"
      "     Gas:He (Rsh=1.6667)  Type:alpha (Npis=2  Nws = 2  Nhx = 2  Nby =  4)\n";
  EXPECT_EQ(console.log().substr(0, expectedStart.size()), expectedStart);

  // Past the revision block the console shows the file's lines.
  StringChannel file;
  echoInput(file, run);
  std::string fileText = file.text();
  std::string consoleText = console.log();
  fileText.erase(0, fileText.find("     Gas:"));
  consoleText.erase(0, consoleText.find("     Gas:"));
  std::erase(fileText, '\r');
  EXPECT_EQ(consoleText, fileText);
}

}  // namespace
}  // namespace quirvale
