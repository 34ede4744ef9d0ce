// Small helpers shared by the analysis steps: counts held in single
// precision as indices, the component groups of a machine, and the sizing of
// the per-cell tables.
#pragma once

#include <algorithm>
#include <array>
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

// Slots of a machine, in order: at most the six components 2, 3, 4, 8, 9, 10.
// Held in place, so that the per-step loops that walk them allocate nothing.
struct SlotList {
  std::array<int, 6> slot{};
  int count = 0;
  void push(int c) { slot[static_cast<std::size_t>(count++)] = c; }
  const int* begin() const { return slot.data(); }
  const int* end() const { return slot.data() + count; }
};

// First slots of the component groups: 2, and 8 for "vm".
inline SlotList groupsOf(const MachineDescription& md) {
  SlotList groups;
  groups.push(2);
  if (hasGroup8(md)) groups.push(8);
  return groups;
}

// Components of the machine: 2, 3, 4 (and 8, 9, 10).
inline SlotList componentsOf(const MachineDescription& md) {
  SlotList comps;
  for (int g : groupsOf(md)) {
    for (int c = g; c <= g + 2; ++c) comps.push(c);
  }
  return comps;
}

// Heaters and coolers: 2, 4 (and 8, 10).
inline SlotList exchangersOf(const MachineDescription& md) {
  SlotList comps;
  for (int g : groupsOf(md)) {
    comps.push(g);
    comps.push(g + 2);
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

// The cell count of every component and the columns of the per-cell
// tables, found once per analysis step rather than at every crank step.
struct CellCounts {
  std::array<int, 11> ndiv{};  // cells of component c (0 for slots the machine lacks)
  std::size_t cols = 0;        // NdivMax + 1
};

inline CellCounts cellCountsOf(const AnalysisInput& run) {
  CellCounts cells;
  for (int c : componentsOf(run.md)) cells.ndiv[static_cast<std::size_t>(c)] = ndivOf(run.md, c);
  cells.cols = static_cast<std::size_t>(ndivMaxOf(run)) + 1;
  return cells;
}

// Gives a per-cell table 11 rows (slots 0..10) and NdivMax + 1 columns.
inline void sizeCellGrid(const CellCounts& cells, Grid& grid) {
  if (grid.rows() < 11 || grid.cols() < cells.cols) grid = Grid(11, cells.cols);
}
inline void sizeCellGrid(const AnalysisInput& run, Grid& grid) {
  sizeCellGrid(cellCountsOf(run), grid);
}

// flowDistribution with the cell counts found beforehand. With run.flows
// the flows of step k are taken from that table.
void flowDistribution(const AnalysisInput& run, const CellCounts& cells, int k,
                      FlowDistribution& out);

// Normalised log-mean temperature of cell n of regenerator c (3 or 9).
inline double regCellT(const AnalysisInput& run, int c, int n) {
  return c == 3 ? run.cs.TcellAr[n] : run.cs.TcellBr[n];
}

// Woven-screen matrix after Gedeon & Wood (NASA CR-198442, 1996): Darcy
// friction factor f = 129/Re + 2.91 Re^-0.103 and Nusselt number
// Nu = (1 + 0.99 (Re Pr)^0.66) porosity^1.79, both on the hydraulic diameter
// porosity dw / (1 - porosity) and the pore velocity. Measured for
// porosities 0.6 to 0.84 and Re up to about 1000 (see docs/models.md).
inline double gedeonWoodFriction(double Re) { return 129 / Re + 2.91 * std::pow(Re, -0.103); }
inline double gedeonWoodNusselt(double Re, double Pr, double porosity) {
  return (1 + 0.99 * std::pow(Re * Pr, 0.66)) * std::pow(porosity, 1.79);
}

}  // namespace quirvale::analysis_detail
