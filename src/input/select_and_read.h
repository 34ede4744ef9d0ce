// Selection of the input data file, the revision dialogue, and the reading of
// the chosen file into the run's data item list and machine description.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/run.h"
#include "platform/console.h"

namespace quirvale {

// Why a data file could not be read.
enum class FileProblem { None, Missing, Directory, Unreadable };

// Reads the whole file at `path` into `text`; on a problem `text` is left empty.
FileProblem readTextFile(const std::filesystem::path& path, std::string& text);

// The file chosen in the selection loop: its base name and its whole text.
struct SelectedFile {
  std::string inBase;  // as typed, without ".in"
  std::string text;    // contents of inBase + ".in"
};

// Selection loop: lists the *.in files of `dir`, asks for a base name until a
// readable file inBase + ".in" is named (a missing file, a directory or a file
// that cannot be opened gives a message and the listing and question again),
// and shows the chosen name. "q" ends the program (ProgramEnd kQuit).
SelectedFile selectInputFile(Console& console, const std::filesystem::path& dir);

// The revision dialogue: collects revisions until the user leaves (an answer
// starting with "0", or no at "Change other data"). An answer with fewer than
// two "/" asks again; a 101st confirmed entry is refused with a message and the
// dialogue ends, keeping the 100.
RevisionList reviseData(Console& console);

// The revision question; "y" or "Y" runs the dialogue, any other answer leaves
// the list empty.
RevisionList askForRevisions(Console& console);

// Prints the notes of the reading (revisions not applied, values ignored), one
// line each in colour 12; nothing when there are none.
void printReadingNotes(Console& console, const std::vector<std::string>& notes);

// Select-and-read: selection loop, revision question (and dialogue), reading of
// the data lines with the revisions applied, the notes of the reading, the
// "Success in reading data" prompt, then the mapping and validation of the
// machine. Fills run.inBase, run.revisions, run.dataItems and run.md (reset
// first). An invalid machine ends the program (ProgramEnd kFailedCheck).
void selectAndRead(Console& console, const std::filesystem::path& dir, Run& run);

// The same without a dialogue, for batch runs: reads `path` with `revisions`
// applied, maps and validates the machine. run.inBase is the file name without
// its ".in" ending. A missing, unreadable or directory path, or an invalid
// machine, ends the program (ProgramEnd kFailedCheck). Returns the notes of the
// reading for the caller to show.
std::vector<std::string> readMachineFile(const std::filesystem::path& path,
                                         const RevisionList& revisions, Run& run);

}  // namespace quirvale
