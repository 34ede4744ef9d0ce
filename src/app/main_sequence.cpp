#include "app/main_sequence.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "analysis/analysis.h"
#include "app/command_line.h"
#include "common/program_end.h"
#include "common/run.h"
#include "cycle/cycle.h"
#include "geometry/preparation.h"
#include "input/dialogue.h"
#include "input/select_and_read.h"
#include "platform/file_listing.h"
#include "report/crank_angle_table.h"
#include "report/graphics_data_file.h"
#include "report/input_echo.h"
#include "text/print_channel.h"
#include "report/results_report.h"
#include "viewer/diagram_viewer.h"

namespace quirvale {
namespace {

// A console with nobody in front of it: batch runs show nothing of the
// dialogue's screens and are never asked anything.
class NullConsole : public Console {
 public:
  void write(std::string_view) override {}
  void endLine() override {}
  void setColour(Colour) override {}
  void clearScreen() override {}
  void moveCursor(int, int) override {}
  void bell() override {}
  std::optional<std::string> readLine() override { return std::nullopt; }
};

std::string twoDigits(int v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

// "  ** Quirvale **  <base><ending> [MM-DD-YYYY hh:mm:ss]"
std::string reportHeader(const std::string& base, const char* ending, const LocalTime& t) {
  char year[8];
  std::snprintf(year, sizeof year, "%04d", t.year);
  return "  ** Quirvale **  " + base + ending + " [" + twoDigits(t.month) + "-" + twoDigits(t.day) +
         "-" + year + " " + twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" +
         twoDigits(t.second) + "]";
}

void quit() { throw ProgramEnd("", ProgramEnd::kQuit); }

bool isYesOrEmpty(const std::string& a) { return a.empty() || a == "y" || a == "Y"; }

// Closes the crank-angle arrays at both ends, gives every working space
// the common pressure and builds the cell tables.
void finishCycle(Run& run) {
  closeArrays(run);
  cellTables(run);
}

// The fixed order of the analysis after the friction decision.
void analyseAfterFriction(Run& run, Console& console) {
  console.write("  ");
  console.endLine();
  console.setColour(Colour::LightCyan);
  console.write(" CAL: Mechanical loss  ");
  console.endLine();
  mechanicalLoss(run);
  console.write(" CAL: Work and Heat    ");
  console.endLine();
  workAndHeat(run);
  console.write(" CAL: Heat transfer    ");
  console.endLine();
  heatTransfer(run);
  if (run.heatTransfer.wallIterationCapped) {
    console.setColour(Colour::LightRed);
    console.write(wallIterationWarning(run));
    console.endLine();
    console.setColour(Colour::LightCyan);
  }
  console.write(" CAL: Efficiency       ");
  console.endLine();
  efficiency(run);
}

// Creates `stem`.csv anew and writes the crank-angle data of the run.
void writeGraphicsData(const Run& run, const std::filesystem::path& stem) {
  FileChannel csv(stem.string() + ".csv");
  graphicsDataFile(csv, run);
  csv.close();
}

class Dialogue {
 public:
  Dialogue(Console& console, const Clock& clock, std::filesystem::path dir)
      : console_(console), clock_(clock), dir_(std::move(dir)) {}

  int run();

 private:
  void chooseOutputFile();
  void chooseModel();
  void repetitionLoop();
  void askFriction();
  std::string ask(std::string_view question) { return quirvale::ask(console_, question); }
  void emptyLine() { console_.endLine(); }
  void line(std::string_view text) {
    console_.write(text);
    console_.endLine();
  }

  Console& console_;
  const Clock& clock_;
  std::filesystem::path dir_;
  Run run_;
  std::unique_ptr<FileChannel> report_;
};

int Dialogue::run() {
  console_.clearScreen();
  console_.setColour(Colour::LightMagenta);
  line(" WELCOME TO Quirvale !!  ");
  emptyLine();
  console_.bell();
  for (;;) {
    console_.setColour(Colour::Yellow);
    const std::string choice = ask(" Select  simulation / graphics (q > quit)     s / g  ");
    if (choice == "q") quit();
    if (choice == "g" || choice == "G") {
      ViewerRequest request;
      request.workDir = dir_;
      viewDiagrams(console_, request);
      return 0;
    }
    if (choice == "s" || choice == "S") break;
  }
  selectAndRead(console_, dir_, run_);

  chooseOutputFile();
  allocateArrays(run_);
  chooseModel();

  console_.clearScreen();
  prepare(run_);
  checkAnalysisInputs(run_);
  echoInputConsole(console_, run_);
  echoInput(*report_, run_);

  console_.bell();
  console_.setColour(Colour::LightCyan);
  console_.moveCursor(25, 1);
  if (ask(" EXE: Main routines (q > quit)    ") == "q") quit();
  console_.setColour(Colour::White);
  console_.clearScreen();

  startCycle(run_);
  if (run_.model != "IT") repetitionLoop();
  finishCycle(run_);

  emptyLine();
  console_.setColour(Colour::LightCyan);
  line(" CAL: Heat Loss         ");
  console_.setColour(Colour::White);
  heatLoss(run_);
  console_.clearScreen();
  askFriction();
  analyseAfterFriction(run_, console_);

  line(" EXE: Diplay Results   ");
  console_.setColour(Colour::White);
  console_.clearScreen();
  resultsReportConsole(console_, run_);

  console_.bell();
  console_.setColour(Colour::LightCyan);
  line(" ");
  if (ask(" EXE: Create data-file of results     ") == "q") quit();
  resultsReport(*report_, run_);

  line(" EXE: Display   P-deg, T-deg          ");
  console_.setColour(Colour::White);
  crankAngleTableConsole(console_, run_, 18);

  line(" ");
  console_.setColour(Colour::LightCyan);
  line(" EXE: Output crank-angle dependence   ");
  crankAngleTable(*report_, run_, 36);
  report_->close();
  report_.reset();

  line(" EXE: Create data-file for graphic    ");
  writeGraphicsData(run_, dir_ / run_.outBase);

  console_.bell();
  emptyLine();
  console_.setColour(Colour::LightMagenta);
  ask(" Completion !!        ");
  console_.setColour(Colour::Grey);
  console_.clearScreen();

  ViewerRequest request;
  request.workDir = dir_;
  request.inBase = run_.inBase;
  request.outBase = run_.outBase;
  request.outHeader = run_.outHeader;
  request.simulationRun = true;
  viewDiagrams(console_, request);
  return 0;
}

void Dialogue::chooseOutputFile() {
  emptyLine();
  console_.clearScreen();
  console_.setColour(Colour::LightCyan);
  console_.write(" Input_file name     =    ");
  console_.setColour(Colour::LightMagenta);
  console_.write(run_.inBase);
  console_.setColour(Colour::LightCyan);
  line(".in");
  emptyLine();
  run_.outBase = run_.inBase;
  console_.write(" Default output_file =    ");
  console_.setColour(Colour::LightMagenta);
  console_.write(run_.outBase);
  console_.setColour(Colour::LightCyan);
  line(".out");
  emptyLine();

  console_.setColour(Colour::Yellow);
  const std::string useDefault =
      ask(" Would you use default output_file [default = yes,  q > quit]   y / n   ");
  if (useDefault == "q") quit();
  emptyLine();
  console_.setColour(Colour::White);
  bool askName = !isYesOrEmpty(useDefault);
  for (;;) {
    if (askName) {
      console_.bell();
      console_.setColour(Colour::Yellow);
      emptyLine();
      std::string name;
      // An empty name would make a file called ".out": ask again.
      do {
        name = ask(" INPUT  ***.out  file (q > quit)     *** = ");
        emptyLine();
        if (name == "q") quit();
      } while (name.empty());
      run_.outBase = name;
    }
    std::error_code ec;
    if (!std::filesystem::exists(dir_ / (run_.outBase + ".out"), ec)) break;
    printCandidateListing(console_, listFiles(dir_, "out"));
    printFileMessage(console_, run_.outBase, ".out", "   exists already  !!");
    console_.setColour(Colour::Yellow);
    console_.bell();
    if (isYesOrEmpty(ask(" Overwrite on above ***.out file ? [default = yes]    y / n   "))) break;
    askName = true;
  }
  console_.setColour(Colour::Grey);
  report_ = std::make_unique<FileChannel>(dir_ / (run_.outBase + ".out"));
  const LocalTime now = clock_.now();
  run_.inHeader = reportHeader(run_.inBase, ".in", now);
  run_.outHeader = reportHeader(run_.outBase, ".out", now);
}

void Dialogue::chooseModel() {
  std::string answer;
  for (;;) {
    console_.clearScreen();
    console_.bell();
    console_.setColour(Colour::Yellow);
    console_.moveCursor(24, 1);
    answer = ask("  Select MODEL: IT / AD / CHT (q > quit)       i / a / c    ");
    if (answer == "q") quit();
    if (answer == "i" || answer == "I" || answer == "a" || answer == "A" || answer == "c" ||
        answer == "C") {
      break;
    }
  }
  console_.setColour(Colour::White);
  console_.clearScreen();
  if (answer == "a" || answer == "A") run_.model = "AD";
  if (answer == "c" || answer == "C") run_.model = "CHT";
  if (answer == "i" || answer == "I") {
    run_.model = "IT";
    console_.bell();
    matchIsothermalTemperatures(run_.md);
    line("  Temperatures have been changed as follows to match IT_model");
    line("     Tws(1)= Thx(2), Tws(2)=Tws(3)=Tws(4)=Thx(8)= Thx(4), Tws(5)= Thx(10)");
    console_.setColour(Colour::Yellow);
    // The one question that carries its own "?" instead of the added "? ".
    constexpr const char* kConfirm = "  yes / no [default = yes]       y / n ?      ";
    console_.write(kConfirm);
    const std::string confirm = readAnswer(console_, kConfirm);
    console_.setColour(Colour::White);
    if (confirm == "n" || confirm == "N") quit();
  }
}

void Dialogue::repetitionLoop() {
  ConsoleChannel progress(console_);
  bool first = true;
  for (;;) {
    if (!first) {
      run_.runMode.clear();
      emptyLine();
      console_.bell();
      if (run_.cs.Irep > 0) {
        console_.setColour(Colour::Yellow);
        const std::string answer =
            ask("Repeat: yes / last [default = yes , q > quit]       y / l  ");
        if (answer == "q") quit();
        if (answer == "e" || answer == "E") quit();
        if (answer == "l" || answer == "L") run_.runMode = "last";
        console_.setColour(Colour::White);
      }
    }
    first = false;
    cycleRoutine(run_, progress);
    printConvergence(run_, console_);
    console_.setColour(Colour::White);
    if (run_.runMode == "last") break;
  }
}

void Dialogue::askFriction() {
  for (;;) {
    console_.bell();
    console_.setColour(Colour::Yellow);
    const std::string answer =
        ask(" Calculation of fric.loss: yes / no  (q > quit)       y / n   ");
    if (answer == "q") quit();
    console_.setColour(Colour::White);
    if (answer == "y" || answer == "Y") {
      run_.fricMode = "fric";
      flowFriction(run_);
      return;
    }
    if (answer == "n" || answer == "N") {
      run_.fricMode = "non.fric";
      return;
    }
    emptyLine();
  }
}

}  // namespace

int runInteractive(Console& console, const Clock& clock, const std::filesystem::path& dir) {
  Dialogue dialogue(console, clock, dir);
  return dialogue.run();
}

BatchOutcome runBatch(const BatchOptions& options, const Clock& clock, Run& run) {
  NullConsole screen;
  BatchOutcome outcome;
  const std::vector<std::string> notes = readMachineFile(options.inFile, options.revisions, run);
  // A value to change that matches no value of the file would leave the
  // run silently unchanged: refuse it as a bad command line.
  for (const Revision& r : run.revisions.entries) {
    if (r.applied) continue;
    for (const std::string& note : notes) {
      if (note.find("not applied") != std::string::npos) throw ProgramEnd(note, kUsageError);
    }
    throw ProgramEnd("Revised data " + r.revisedText + " not applied", kUsageError);
  }
  const std::filesystem::path dir = options.inFile.parent_path();
  run.outBase = options.outBase.empty() ? run.inBase : options.outBase;
  const std::filesystem::path outStem =
      options.outBase.empty() ? dir / run.outBase : std::filesystem::path(options.outBase);
  auto report = std::make_unique<FileChannel>(outStem.string() + ".out");
  const LocalTime now = clock.now();
  run.inHeader = reportHeader(run.inBase, ".in", now);
  run.outHeader = reportHeader(outStem.filename().string(), ".out", now);
  allocateArrays(run);
  run.model = options.model;
  if (run.model == "IT") matchIsothermalTemperatures(run.md);
  prepare(run);
  checkAnalysisInputs(run);
  echoInput(*report, run);

  startCycle(run);
  if (run.model != "IT") {
    NullChannel progress;
    int calls = 0;
    for (;;) {
      cycleRoutine(run, progress);
      ++calls;
      updateConvergence(run);
      if (run.runMode == "last") break;
      if (options.converge) {
        if (std::fabs(run.dPP) < *options.converge) {
          run.runMode = "last";
        } else if (run.cs.Irep >= static_cast<float>(options.maxRevolutions)) {
          outcome.converged = false;
          run.runMode = "last";
        }
      } else if (calls >= options.repeat) {
        run.runMode = "last";
      }
    }
  }
  finishCycle(run);
  heatLoss(run);
  run.fricMode = options.friction ? "fric" : "non.fric";
  if (options.friction) flowFriction(run);
  analyseAfterFriction(run, screen);
  resultsReport(*report, run);
  crankAngleTable(*report, run, 36);
  report->close();
  report.reset();
  writeGraphicsData(run, outStem);
  if (options.plot) renderCsvToPng(outStem.string() + ".csv", outStem.string() + ".png");
  outcome.revolutions = run.cs.Irep;
  return outcome;
}

}  // namespace quirvale
