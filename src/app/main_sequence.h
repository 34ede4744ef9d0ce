// The main sequence of a run: the dialogue and the fixed order of steps
// from the choice of the input file to the diagrams.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "input/machine_description.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace quirvale {

struct Run;

// Answers of a run given in advance (a batch run): no question is asked and
// nothing but the summary is shown.
struct BatchOptions {
  std::filesystem::path inFile;    // the machine file (*.in)
  std::string model = "AD";        // "IT", "AD" or "CHT"
  bool friction = false;           // calculate the flow friction
  int repeat = 1;                  // plain repetition calls before the final revolution
  std::optional<double> converge;  // repeat until |dP/P| < converge instead
  int maxRevolutions = 10000;      // cap of the revolutions integrated with converge
  std::string outBase;             // base name of the outputs; default: the input's
  RevisionList revisions;          // values changed for this run
  bool plot = true;                // write the diagrams as PNG
};

// What a finished batch run reports beyond the files.
struct BatchOutcome {
  bool converged = true;  // false when converge reached maxRevolutions first
  float revolutions = 0;  // revolutions integrated (Irep)
};

// The interactive program: welcome, first choice, the whole run and the
// diagrams. Returns the exit status; a stop is reported by ProgramEnd.
int runInteractive(Console& console, const Clock& clock, const std::filesystem::path& dir);

// The same computation and files as the dialogue with the answers of
// `options`; `run` holds every result afterwards. Throws ProgramEnd on a
// failed check.
BatchOutcome runBatch(const BatchOptions& options, const Clock& clock, Run& run);

}  // namespace quirvale
