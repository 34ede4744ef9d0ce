#include <utility>

#include "engine/machine_access.h"
#include "input/data_file.h"
#include "input/machine_file.h"
#include "quirvale/error.h"

namespace quirvale {

Machine MachineAccess::make(std::string name, std::string text, RevisionList revisions) {
  auto impl = std::make_shared<Machine::Impl>();
  impl->name = std::move(name);
  impl->text = std::move(text);
  impl->record = readMachine(impl->text, std::move(revisions));
  return Machine(std::move(impl));
}

Machine MachineAccess::fromRecord(std::string name, std::string text, MachineRecord record) {
  auto impl = std::make_shared<Machine::Impl>();
  impl->name = std::move(name);
  impl->text = std::move(text);
  impl->record = std::move(record);
  return Machine(std::move(impl));
}

Machine MachineAccess::fromFile(const std::filesystem::path& path, RevisionList revisions) {
  std::string text;
  const FileProblem problem = readTextFile(path, text);
  if (problem != FileProblem::None) {
    throw Error("Data file " + path.string() + fileProblemText(problem));
  }
  return make(machineBaseName(path), std::move(text), std::move(revisions));
}

Machine Machine::fromFile(const std::filesystem::path& path) {
  return MachineAccess::fromFile(path, RevisionList{});
}

Machine Machine::fromText(std::string text, std::string name) {
  return MachineAccess::make(std::move(name), std::move(text), RevisionList{});
}

const std::string& Machine::name() const { return impl_->name; }
const std::string& Machine::text() const { return impl_->text; }

void Machine::set(int line, int column, double value) {
  RevisionList revisions = impl_->record.revisions;
  if (revisions.nRevised() >= RevisionList::kCapacity) {
    throw Error("at most 100 values can be changed");
  }
  revisions.entries.push_back(
      makeRevision(static_cast<float>(line), static_cast<double>(column), value));
  Machine changed = MachineAccess::make(impl_->name, impl_->text, std::move(revisions));
  const std::string note = unappliedRevisionNote(MachineAccess::record(changed));
  if (!note.empty()) throw Error(note);
  *this = std::move(changed);
}

std::vector<Machine::Change> Machine::changes() const {
  std::vector<Change> out;
  for (const Revision& r : impl_->record.revisions.entries) {
    out.push_back({static_cast<int>(r.revLine), static_cast<int>(r.revDataNo), r.revValue});
  }
  return out;
}

std::vector<std::string> Machine::notes() const { return impl_->record.notes; }

}  // namespace quirvale
