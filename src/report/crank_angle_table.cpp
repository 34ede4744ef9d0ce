#include "report/crank_angle_table.h"

#include <string>

#include "common/index.h"
#include "text/console.h"
#include "text/picture.h"

namespace quirvale {

namespace {

// Column header by the number of working spaces (2, 4 or 5).
const char* tableHeader(int nws) {
  switch (nws) {
    case 4:
      return "     deg  PaE/<P>  PaC  Pp  PbC  TaE/Twall(i)  TaC  Tp  TbC";
    case 5:
      return "     deg  PaE/<P>  PaC  Pp  PbC  PbE  TaE/Twall(i)  TaC  Tp  TbC  TbE";
    default:
      return "     deg  PaE/<P>  PaC  TaE/Twall(i)  TaC";
  }
}

// One layout for both destinations; `screen` is the console behind `out`.
void writeTable(PrintChannel& out, const Records& run, float Nrow, Console* screen) {
  const MachineDescription& md = run.md;
  const CycleState& cs = run.cs;
  const int nws = md.nws();
  const double Pm1 = run.Pm()[1];
  const Grid& Pws = run.Pws();

  if (screen != nullptr) {
    screen->clearScreen();
  } else {
    printEmptyLine(out);
    printEmptyLine(out);
  }
  printText(out, tableHeader(nws), kEndLine);
  printText(out, "     " + std::string(screen != nullptr ? 73 : 70, '-'), kEndLine);

  const char* angleTemplate = screen != nullptr ? "     ####" : "    ####";
  const long lastStep = static_cast<long>(Pws.cols()) - 1;
  forEachCrankRow(md.Ismp, Nrow, [&](float x) {
    const long k = roundIndex(x);
    if (k > lastStep) return;  // arrays not filled that far: nothing to show
    const float angle = 360.0f * x / md.Ismp;
    Picture(out, angleTemplate).put(angle).end();
    for (int i = 1; i <= nws; ++i) {
      Picture(out, " ##.###").put(Pws(i, k) / Pm1).end();
    }
    for (int i = 1; i <= nws; ++i) {
      Picture(out, " ##.###").put(cs.T(i, k) / run.der.Twall[i]).end();
    }
    out.endLine();
  });
}

}  // namespace

void crankAngleTable(PrintChannel& out, const Records& run, float Nrow) {
  writeTable(out, run, Nrow, nullptr);
}

void crankAngleTableConsole(Console& console, const Records& run, float Nrow) {
  ConsoleChannel out(console);
  writeTable(out, run, Nrow, &console);
}

}  // namespace quirvale
