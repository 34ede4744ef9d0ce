#include "input/select_and_read.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "quirvale/error.h"
#include "input/data_file.h"
#include "input/dialogue.h"
#include "platform/file_listing.h"
#include "text/picture.h"

namespace quirvale {

namespace fs = std::filesystem;

namespace {

// The end of the message line of the selection loop for each problem.
const char* problemText(FileProblem problem) {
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

// Fills the data item list, the machine description and its check from the text.
void readAndMap(std::string_view text, Run& run) {
  run.dataItems = readDataLines(text, run.revisions);
  run.md = MachineDescription{};
  mapMachineDescription(run.dataItems, run.md);
}

}  // namespace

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

SelectedFile selectInputFile(Console& console, const fs::path& dir) {
  SelectedFile selected;
  console.endLine();
  FileProblem problem = FileProblem::None;
  for (;;) {
    printCandidateListing(console, listFiles(dir, "in"));
    if (problem != FileProblem::None) {
      printFileMessage(console, selected.inBase, ".in", problemText(problem));
    }
    console.setColour(Colour::Yellow);
    console.bell();
    selected.inBase = askOrQuit(console, " SELECT  ***.in file (q > quit)   *** =  ");
    console.endLine();
    problem = readTextFile(dir / (selected.inBase + ".in"), selected.text);
    if (problem == FileProblem::None) break;
  }
  console.setColour(Colour::LightMagenta);
  console.write(" Input_data file = ");
  console.setColour(Colour::LightCyan);
  console.write(selected.inBase);
  console.setColour(Colour::LightMagenta);
  console.write(".in");
  console.endLine();
  console.setColour(Colour::Yellow);
  console.endLine();
  return selected;
}

RevisionList reviseData(Console& console) {
  RevisionList list;
  console.setColour(Colour::Grey);
  console.endLine();
  console.write(" Example:  2/2/750 ===> change RPM to 750rpm");
  console.endLine();
  console.write(" Example:  5/3/5.5 ===> change No.1_piston Str to 5.5cm");
  console.endLine();
  console.write("     line_No & column_No depend on input_file (*.in)");
  console.endLine();
  console.setColour(Colour::Yellow);
  for (;;) {
    console.bell();
    console.endLine();
    console.write(" 0/0/0 ===> exit ");
    console.endLine();
    const std::string answer = ask(console, " Revised data:  line_No / column_No / value   ?  ");
    if (!answer.empty() && answer[0] == '0') break;
    const std::optional<Revision> entry = parseRevision(answer);
    if (!entry) {
      // Fewer than two "/": nothing can be recorded; ask again.
      console.setColour(Colour::LightRed);
      console.write(" Type the line_No / column_No / value with two \"/\"");
      console.endLine();
      console.setColour(Colour::Yellow);
      continue;
    }
    console.setColour(Colour::LightCyan);
    console.endLine();
    console.write("      line_No= " + plainNumber(entry->revLine) + "   data_No= " +
                  plainNumber(entry->revDataNo) + "   value= " + plainNumber(entry->revValue));
    console.endLine();
    console.endLine();
    console.setColour(Colour::Yellow);
    const std::string sure = ask(console, "      Surely ? [default = yes]           y / n   ?  ");
    if (sure == "n" || sure == "N") continue;
    if (list.nRevised() == RevisionList::kCapacity) {
      console.setColour(Colour::LightRed);
      console.write(" The revision list is full (100 entries): this entry is not recorded");
      console.endLine();
      console.setColour(Colour::Yellow);
      break;
    }
    list.entries.push_back(*entry);
    console.endLine();
    const std::string other = ask(console, "      Change other data [default = no]   y / n   ?  ");
    if (other != "y" && other != "Y") break;
  }
  return list;
}

RevisionList askForRevisions(Console& console) {
  const std::string answer =
      ask(console, " Would you like to change some data ? [default = no]     y / n  ");
  if (answer == "y" || answer == "Y") return reviseData(console);
  return RevisionList{};
}

void printReadingNotes(Console& console, const std::vector<std::string>& notes) {
  if (notes.empty()) return;
  console.setColour(Colour::LightRed);
  for (const std::string& note : notes) {
    console.write(" " + note);
    console.endLine();
  }
}

void selectAndRead(Console& console, const fs::path& dir, Run& run) {
  const SelectedFile selected = selectInputFile(console, dir);
  run.inBase = selected.inBase;
  run.revisions = askForRevisions(console);
  readAndMap(selected.text, run);
  printReadingNotes(console, readingNotes(run.dataItems, run.revisions, selected.text));
  console.endLine();
  console.setColour(Colour::LightCyan);
  ask(console, " Success in reading data      ");
  console.setColour(Colour::White);
  validateMachine(run.md, run.dataItems);
}

std::vector<std::string> readMachineFile(const fs::path& path, const RevisionList& revisions,
                                         Run& run) {
  std::string text;
  const FileProblem problem = readTextFile(path, text);
  if (problem != FileProblem::None) {
    throw Error("Data file " + path.string() + problemText(problem));
  }
  run.inBase = path.extension() == ".in" ? path.stem().string() : path.filename().string();
  run.revisions = revisions;
  readAndMap(text, run);
  std::vector<std::string> notes = readingNotes(run.dataItems, run.revisions, text);
  validateMachine(run.md, run.dataItems);
  return notes;
}

}  // namespace quirvale
