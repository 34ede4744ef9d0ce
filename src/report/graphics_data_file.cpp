#include "report/graphics_data_file.h"

#include <string>

#include "common/constants.h"
#include "common/index.h"
#include "report/crank_angle_table.h"
#include "text/picture.h"

namespace quirvale {

namespace {

// Column names by the number of working spaces (2, 4 or 5).
const char* columnNames(int nws) {
  switch (nws) {
    case 4:
      return "    deg,PaE,PaC,Pp,PbC,TaE,TaC,Tp,TbC,VaE,VaC,Vp,VbC,waE,waC,wp,wbC";
    case 5:
      return "    deg,PaE,PaC,Pp,PbC,PbE,TaE,TaC,Tp,TbC,TbE,VaE,VaC,Vp,VbC,VbE,waE,waC,wp,wbC,wbE";
    default:
      return "    deg,PaE,PaC,TaE,TaC,VaE,VaC,waE,waC";
  }
}

}  // namespace

void graphicsDataFile(PrintChannel& out, const Records& run, const std::string& outHeader) {
  const MachineDescription& md = run.md;
  const CycleState& cs = run.cs;
  const int nws = md.nws();
  const double Pm1 = run.Pm()[1];
  const Grid& Pws = run.Pws();

  printText(out, outHeader, kEndLine);
  printText(out, "    P:P(i)/<P>  T:T(i)/Twall(i)  V:V(i)/Vswept(1)  w:w(i)/M0", kEndLine);
  printText(out, "     here, M0=2*pi*rps*Pm.abs*Vswept(aE)/R/Tah/Pm(1)=");
  printNumber(out, flowUnitM0(run));
  printText(out, "kg/s", kEndLine);
  printText(out, "    Nws =, ");
  printNumber(out, md.Nws, kEndLine);
  printText(out, std::string(63, '-'), kEndLine);
  printText(out, columnNames(nws), kEndLine);

  const long lastStep = static_cast<long>(Pws.cols()) - 1;
  const long lastHalfStep = static_cast<long>(run.geo.V.cols()) - 1;
  forEachCrankRow(md.Ismp, kGraphicsRows, [&](float x) {
    const long k = roundIndex(x);
    const long j = roundIndex(2.0f * x);
    if (k > lastStep || j > lastHalfStep) return;  // arrays not filled that far
    Picture(out, "   ####,").put(360.0f * x / md.Ismp).end();
    for (int i = 1; i <= nws; ++i) Picture(out, " #.###,").put(Pws(i, k) / Pm1).end();
    for (int i = 1; i <= nws; ++i) {
      Picture(out, " ##.###,").put(cs.T(i, k) / run.der.Twall[i]).end();
    }
    for (int i = 1; i <= nws; ++i) Picture(out, " #.####,").put(run.geo.V(i, j)).end();
    for (int i = 1; i <= nws; ++i) {
      Picture(out, " ##.####").put(cs.w(i, k)).end();
      if (i < nws) printText(out, ",");
    }
    out.endLine();
  });
}

}  // namespace quirvale
