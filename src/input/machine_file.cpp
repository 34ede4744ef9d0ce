#include "input/machine_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "input/data_file.h"

namespace quirvale {

namespace fs = std::filesystem;

FileProblem readTextFile(const fs::path& path, std::string& text) {
  text.clear();
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return FileProblem::Missing;
  if (fs::is_directory(status)) return FileProblem::Directory;
  std::ifstream in(path, std::ios::binary);
  if (!in) return FileProblem::Unreadable;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    text.clear();
    return FileProblem::Unreadable;
  }
  return FileProblem::None;
}

const char* fileProblemText(FileProblem problem) {
  switch (problem) {
    case FileProblem::Missing:
      return "   does not exist !!";
    case FileProblem::Directory:
      return "   is a directory, not a data file !!";
    case FileProblem::Unreadable:
      return "   cannot be opened !!";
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
