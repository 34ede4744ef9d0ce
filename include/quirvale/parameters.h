// The named parameters: one name for every value of a data file (*.in).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "quirvale/modes.h"

namespace quirvale {

// The machine types that use a value, as a set of bits.
enum MachineTypeBits : unsigned {
  kAlphaBit = 1u << 0,
  kBetaBit = 1u << 1,
  kGammaBit = 1u << 2,
  kVmBit = 1u << 3,
  kAllTypeBits = kAlphaBit | kBetaBit | kGammaBit | kVmBit,
};

// The bit of machine type `t`; 0 for Unknown.
inline unsigned machineTypeBit(MachineType t) {
  return t == MachineType::Unknown ? 0u : 1u << (static_cast<int>(t) - 1);
}

// One value of the data file. The data lines hold their values in a fixed
// order (the item number); how they are spread over the lines is free, so
// the line and column of a value belong to a file (Machine::locate).
struct Parameter {
  const char* name;        // stable name, e.g. "mean_pressure", "heater.temperature"
  int item;                // position among the values of the data lines, from 1
  const char* unit;        // the data file's own unit ("MPa", "rpm", "cm", "C", ...); "-" for none
  const char* meaning;     // one line for a person
  unsigned machine_types;  // MachineTypeBits of the machine types whose computation uses it
  bool code;               // a code or block number rather than a physical value
  bool extended = false;   // read by the extended losses only (Options::losses)
};

// Every value of the data file, in item order: items 1 to 160, each once.
std::span<const Parameter> parameters();

// The parameter named `name` (exact spelling), or nullptr.
const Parameter* findParameter(std::string_view name);

// The parameter at item number `item`, or nullptr beyond the table.
const Parameter* parameterAtItem(int item);

// Up to three names closest to `name` in spelling, for a "did you mean"
// hint: "mean_pressure, buffer_pressure". Empty when none is close.
std::string similarParameterNames(std::string_view name);

// The unit of `p` as a column heading carries it: "mean_pressure_MPa",
// "heater.temperature_C", "regenerator.porosity" (no unit).
std::string parameterHeading(const Parameter& p);

// The machine types of a MachineTypeBits set: "alpha beta gamma vm", or
// "none" for a value no computation uses.
std::string machineTypeNames(unsigned machine_types);

// Whether the computation of a machine of type code `machine_type` (1
// alpha, 2 beta, 3 gamma, 4 vm) reads `p`: "" when some model does, else a
// note for a person: "not used by any model", "not used by any model here;
// beta gamma only", or "used by the extended losses only". Any other code
// (a file that cannot be simulated) gives "" but for the extended values.
std::string parameterUseNote(const Parameter& p, double machine_type);

}  // namespace quirvale
