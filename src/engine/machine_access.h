// The program's own access to a Machine: its reading, and machines made
// from a reading whose revisions need not all apply (the dialogue notes
// those and goes on).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

  // A value to change: where it is (its line and column, and the item that
  // a revision there reaches: the first value there) and its new value.
  struct Revised {
    Machine::Location at;
    int item = 0;
    double value = 0;
  };
  // `machine` with `changes` made, as reading its text again with them as
  // further revisions would (the revision's number rule, revisedValue), when
  // no earlier change shares a place with them: the one way a changed value
  // enters a machine's reading. The notes of the reading stay those of the
  // text.
  static Machine revised(const Machine& machine, const std::vector<Revised>& changes);
};

}  // namespace quirvale
