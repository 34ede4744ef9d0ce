// Diagram data: the crank-angle columns of one graphics data file, read back
// field by field.
#pragma once

#include <array>
#include <filesystem>
#include <istream>
#include <string>

#include "common/grid.h"

namespace quirvale {

// Rows of one cycle in a graphics data file: 0 to 360 degrees.
inline constexpr int kDiagramRows = 361;

// What the viewer reads from a graphics data file. The per-space arrays are
// indexed (working space 1..5, row 0..360); index 0 and spaces above `Nws`
// stay 0.
struct DiagramData {
  std::string plotTitle;                       // first field of the file, "\" made "/"
  float Nws = 0.0f;                            // working spaces in the file (2, 4 or 5)
  float Nrow = 360.0f;                         // last row index
  std::array<double, kDiagramRows> plotDeg{};  // crank angle of each row [deg] (not drawn)
  Grid plotP{6, kDiagramRows};                 // pressure ratio P(i)/<P> [-]
  Grid plotDP{6, kDiagramRows};                // plotP(1, r) - plotP(i, r); 0 for i = 1 [-]
  Grid plotT{6, kDiagramRows};                 // temperature ratio T(i)/Twall(i) [-]
  Grid plotV{6, kDiagramRows};                 // volume ratio V(i)/Vswept(1) [-]
  Grid plotW{6, kDiagramRows};                 // mass flow rate w(i)/M0 [-]
  int missingRows = 0;  // rows cut short or missing at the end of the file (read as zeros)
};

// Reads a graphics data file from `in` as a sequence of fields, whatever its
// line ends: the title field, the header fields, the "Nws =" label and the
// count, the hyphen line, the 4 Nws + 1 column names, then 361 rows of
// 1 + 4 Nws numbers (angle, Nws pressures, temperatures, volumes, flows).
// Fields past the end of the file read as empty text and as the number 0, so
// missing rows are rows of zeros (counted in missingRows, a row cut short
// included) and extra rows are ignored; a number is the
// leading decimal number of its field (an overflow mark such as 1.234%e+1
// reads as 1.234).
// Throws Error, naming `fileName`, when the fourth line
// does not begin with the "Nws =" label or the column names do not begin with
// "deg" (not a graphics data file), or when the count is not 2, 4 or 5.
DiagramData readDiagramData(std::istream& in, const std::string& fileName);

// Reads the regular file `path` (at most kGraphicsFileCap bytes) as above; a
// file that is missing, a folder, a FIFO or a device, too large or unreadable
// throws Error naming it and the reason.
DiagramData readDiagramFile(const std::filesystem::path& path);

}  // namespace quirvale
