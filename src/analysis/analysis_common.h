// Small helpers shared by the analysis steps: counts held in single
// precision as indices, the component groups of a machine, and the sizing of
// the per-cell tables.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/grid.h"
#include "common/index.h"
#include "common/run.h"

namespace quirvale::analysis_detail {

inline int ismpOf(const Run& run) { return static_cast<int>(roundIndex(run.md.Ismp)); }
inline int ndivOf(const Run& run, int c) { return static_cast<int>(roundIndex(run.md.hxNdiv[c])); }
inline int nwsOf(const Run& run) { return static_cast<int>(roundIndex(run.md.Nws)); }
inline int nbyOf(const Run& run) { return static_cast<int>(roundIndex(run.md.Nby)); }
inline bool hasGroup8(const Run& run) { return roundIndex(run.md.Nhx) >= 8; }

// First slots of the component groups: 2, and 8 for "vm".
inline std::vector<int> groupsOf(const Run& run) {
  return hasGroup8(run) ? std::vector<int>{2, 8} : std::vector<int>{2};
}

// Components of the machine: 2, 3, 4 (and 8, 9, 10).
inline std::vector<int> componentsOf(const Run& run) {
  std::vector<int> comps;
  for (int g : groupsOf(run)) {
    for (int c = g; c <= g + 2; ++c) comps.push_back(c);
  }
  return comps;
}

// Heaters and coolers: 2, 4 (and 8, 10).
inline std::vector<int> exchangersOf(const Run& run) {
  std::vector<int> comps;
  for (int g : groupsOf(run)) {
    comps.push_back(g);
    comps.push_back(g + 2);
  }
  return comps;
}

inline bool isRegenerator(int c) { return c == 3 || c == 9; }

// Largest cell count of the machine's components (at least the bound the
// main sequence computed).
inline int ndivMaxOf(const Run& run) {
  int m = std::max(run.bounds.NdivMax, 1);
  for (int c : componentsOf(run)) m = std::max(m, ndivOf(run, c));
  return m;
}

// Gives a per-cell table 11 rows (slots 0..10) and NdivMax + 1 columns.
inline void sizeCellGrid(const Run& run, Grid& grid) {
  const std::size_t cols = static_cast<std::size_t>(ndivMaxOf(run)) + 1;
  if (grid.rows() < 11 || grid.cols() < cols) grid = Grid(11, cols);
}

// Normalised log-mean temperature of cell n of regenerator c (3 or 9).
inline double regCellT(const Run& run, int c, int n) {
  return c == 3 ? run.cs.TcellAr[n] : run.cs.TcellBr[n];
}

}  // namespace quirvale::analysis_detail
