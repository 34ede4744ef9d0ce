#include "input/machine_file.h"

#include <system_error>

#include "input/data_file.h"

namespace quirvale {

namespace fs = std::filesystem;

FileProblem readTextFile(const fs::path& path, std::string& text) {
  return readRegularFile(path, kDataFileCap, text);
}

const char* fileProblemText(FileProblem problem) {
  switch (problem) {
    case FileProblem::Missing:
      return "   does not exist !!";
    case FileProblem::Directory:
      return "   is a directory, not a data file !!";
    case FileProblem::Unreadable:
      return "   cannot be opened !!";
    case FileProblem::Special:
      return "   is not a regular file (a FIFO or a device) !!";
    case FileProblem::TooLarge:
      return "   is larger than 4 MB, not a data file !!";
    case FileProblem::None:
      break;
  }
  return "";
}

MachineRecord readMachine(std::string_view text, RevisionList revisions) {
  MachineRecord r;
  r.revisions = std::move(revisions);
  r.dataItems = readDataLines(text, r.revisions);
  mapMachineDescription(r.dataItems, r.md);
  r.notes = readingNotes(r.dataItems, r.revisions, text);
  return r;
}

std::string unappliedRevisionNote(const MachineRecord& record) {
  // The reading notes name the revisions not applied first, in their order.
  for (const Revision& r : record.revisions.entries) {
    if (!r.applied) return record.notes.front();
  }
  return {};
}

std::string machineBaseName(const fs::path& path) {
  return path.extension() == ".in" ? path.stem().string() : path.filename().string();
}

}  // namespace quirvale
