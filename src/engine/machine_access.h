// The program's own access to a Machine: its reading, and machines made
// from a reading whose revisions need not all apply (the dialogue notes
// those and goes on).
#pragma once

#include <filesystem>
#include <string>

#include "input/machine_file.h"
#include "quirvale/machine.h"

namespace quirvale {

struct Machine::Impl {
  std::string name;
  std::string text;
  MachineRecord record;
};

struct MachineAccess {
  static const MachineRecord& record(const Machine& m) { return m.impl_->record; }
  // A machine from the text of a data file read with `revisions` applied.
  static Machine make(std::string name, std::string text, RevisionList revisions);
  // The data file at `path` read with `revisions` applied; throws Error as
  // Machine::fromFile does.
  static Machine fromFile(const std::filesystem::path& path, RevisionList revisions);
  // A machine from a reading made, and perhaps bounded, by the caller (the
  // fuzz target caps the revolutions per call).
  static Machine fromRecord(std::string name, std::string text, MachineRecord record);
};

}  // namespace quirvale
