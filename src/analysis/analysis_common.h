// Small helpers shared by the analysis steps: counts held in single
// precision as indices, the component groups of a machine, and the sizing of
// the per-cell tables.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/analysis.h"
#include "common/grid.h"
#include "common/index.h"

namespace quirvale::analysis_detail {

inline int ismpOf(const MachineDescription& md) { return static_cast<int>(roundIndex(md.Ismp)); }
inline int ndivOf(const MachineDescription& md, int c) {
  return static_cast<int>(roundIndex(md.hxNdiv[c]));
}
inline int nwsOf(const MachineDescription& md) { return static_cast<int>(roundIndex(md.Nws)); }
inline int nbyOf(const MachineDescription& md) { return static_cast<int>(roundIndex(md.Nby)); }
inline bool hasGroup8(const MachineDescription& md) { return roundIndex(md.Nhx) >= 8; }

// The same for the machine of an analysis.
inline int ismpOf(const AnalysisInput& run) { return ismpOf(run.md); }
inline int ndivOf(const AnalysisInput& run, int c) { return ndivOf(run.md, c); }
inline int nwsOf(const AnalysisInput& run) { return nwsOf(run.md); }
inline int nbyOf(const AnalysisInput& run) { return nbyOf(run.md); }

// First slots of the component groups: 2, and 8 for "vm".
inline std::vector<int> groupsOf(const MachineDescription& md) {
  return hasGroup8(md) ? std::vector<int>{2, 8} : std::vector<int>{2};
}

// Components of the machine: 2, 3, 4 (and 8, 9, 10).
inline std::vector<int> componentsOf(const MachineDescription& md) {
  std::vector<int> comps;
  for (int g : groupsOf(md)) {
    for (int c = g; c <= g + 2; ++c) comps.push_back(c);
  }
  return comps;
}

// Heaters and coolers: 2, 4 (and 8, 10).
inline std::vector<int> exchangersOf(const MachineDescription& md) {
  std::vector<int> comps;
  for (int g : groupsOf(md)) {
    comps.push_back(g);
    comps.push_back(g + 2);
  }
  return comps;
}

inline bool isRegenerator(int c) { return c == 3 || c == 9; }

// Largest cell count of the machine's components (at least the bound of
// the preparation).
inline int ndivMaxOf(const AnalysisInput& run) {
  int m = std::max(run.bounds.NdivMax, 1);
  for (int c : componentsOf(run.md)) m = std::max(m, ndivOf(run.md, c));
  return m;
}

// Gives a per-cell table 11 rows (slots 0..10) and NdivMax + 1 columns.
inline void sizeCellGrid(const AnalysisInput& run, Grid& grid) {
  const std::size_t cols = static_cast<std::size_t>(ndivMaxOf(run)) + 1;
  if (grid.rows() < 11 || grid.cols() < cols) grid = Grid(11, cols);
}

// Normalised log-mean temperature of cell n of regenerator c (3 or 9).
inline double regCellT(const AnalysisInput& run, int c, int n) {
  return c == 3 ? run.cs.TcellAr[n] : run.cs.TcellBr[n];
}

}  // namespace quirvale::analysis_detail
