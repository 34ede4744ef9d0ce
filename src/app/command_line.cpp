#include "app/command_line.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "app/diagram_viewer.h"
#include "app/main_sequence.h"
#include "app/program_end.h"
#include "input/data_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/diagram_window.h"

namespace quirvale {
namespace {

constexpr const char* kVersion = "0.1.0";

constexpr const char* kHelp =
    R"(Usage:
  quirvale                      the interactive program in the current folder
  quirvale run FILE.in [options]
  quirvale sweep FILE.in --set LINE/COLUMN=FROM:TO:STEP [...] [options] [--jobs N]
  quirvale view FILE.csv [--png OUT.png]
  quirvale --help | --version

Options of run and sweep:
  --model IT|AD|CHT        gas-space model (default AD)
  --friction               calculate the flow-friction pressure drops
  --repeat N               N repetition calls of Ncyc revolutions, then the final one (default 1)
  --converge TOL           repeat until |dP/P| < TOL (at most --max-revolutions, default 10000)
  --max-revolutions N      cap of revolutions for --converge
  --out BASE               base name of the .out, .csv and .png files (default: the input's)
  --set LINE/COLUMN=VALUE  change one value of the data file for this run (repeatable)
  --no-plot                do not write the diagrams as PNG
Options of sweep:
  --set LINE/COLUMN=FROM:TO:STEP   vary one value over FROM, FROM+STEP, ... up to TO
  --jobs N                 designs computed at the same time (default: number of processors)
  --table FILE.csv         where the table of designs goes (default: BASE-sweep.csv)
)";

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string formatCount(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", v);
  return text;
}

double parseNumber(const std::string& text, const std::string& what) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end == nullptr || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
    throw UsageError("not a number for " + what + ": \"" + text + "\"");
  }
  return v;
}

// A whole number from 1 to `most`. Revolution counts stay far below 2^24,
// where the single-precision revolution counter would stop counting.
int parseCount(const std::string& text, const std::string& what, double most = 1e6) {
  const double v = parseNumber(text, what);
  if (v < 1 || v != std::floor(v) || v > most) {
    throw UsageError(what + " must be a whole number from 1 to " + formatCount(most) + ": \"" +
                     text + "\"");
  }
  return static_cast<int>(v);
}

// "LINE/COLUMN=VALUE" -> line, column and the value text.
struct SetArgument {
  float line = 0;
  double column = 0;
  std::string value;
};

SetArgument parseSet(const std::string& text) {
  const auto slash = text.find('/');
  const auto eq = text.find('=');
  if (slash == std::string::npos || eq == std::string::npos || slash > eq) {
    throw UsageError("--set needs LINE/COLUMN=VALUE: \"" + text + "\"");
  }
  SetArgument s;
  s.line = static_cast<float>(parseNumber(text.substr(0, slash), "the line of --set"));
  s.column = parseNumber(text.substr(slash + 1, eq - slash - 1), "the column of --set");
  s.value = text.substr(eq + 1);
  if (s.line < 0 || s.column < 1) throw UsageError("--set line and column out of range: " + text);
  return s;
}

struct ParsedRun {
  BatchOptions options;
  std::vector<SetArgument> sets;
  int jobs = 0;
  std::string table;
};

ParsedRun parseRunOptions(const std::vector<std::string>& args, std::size_t first, bool sweep) {
  ParsedRun parsed;
  BatchOptions& o = parsed.options;
  bool haveFile = false;
  bool haveRepeat = false;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* name) -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(std::string(name) + " needs a value");
      return args[++i];
    };
    if (a == "--model") {
      const std::string model = value("--model");
      if (model == "IT") {
        o.model = Model::IT;
      } else if (model == "AD") {
        o.model = Model::AD;
      } else if (model == "CHT") {
        o.model = Model::CHT;
      } else {
        throw UsageError("--model must be IT, AD or CHT: \"" + model + "\"");
      }
    } else if (a == "--friction") {
      o.friction = true;
    } else if (a == "--repeat") {
      o.repeat = parseCount(value("--repeat"), "--repeat");
      haveRepeat = true;
    } else if (a == "--converge") {
      const double tol = parseNumber(value("--converge"), "--converge");
      if (!(tol > 0)) throw UsageError("--converge needs a tolerance above 0");
      o.converge = tol;
    } else if (a == "--max-revolutions") {
      o.maxRevolutions = parseCount(value("--max-revolutions"), "--max-revolutions");
    } else if (a == "--out") {
      o.outBase = value("--out");
      if (o.outBase.empty()) throw UsageError("--out needs a base name");
    } else if (a == "--set") {
      parsed.sets.push_back(parseSet(value("--set")));
    } else if (a == "--no-plot") {
      o.plot = false;
    } else if (sweep && a == "--jobs") {
      parsed.jobs = parseCount(value("--jobs"), "--jobs");
    } else if (sweep && a == "--table") {
      parsed.table = value("--table");
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option \"" + a + "\"");
    } else if (!haveFile) {
      o.inFile = a;
      haveFile = true;
    } else {
      throw UsageError("unexpected argument \"" + a + "\"");
    }
  }
  if (!haveFile) throw UsageError("no input file given");
  if (haveRepeat && o.converge) throw UsageError("--repeat and --converge exclude each other");
  if (o.inFile.extension() != ".in") throw UsageError("the input file must end in .in");
  return parsed;
}

// A number of the summary with `decimals` decimals. A non-finite value (a
// ratio whose denominator is 0, a product beyond the double range) prints as
// the reports' overflow mark "*", never as "inf" or "nan".
std::string fixed(double v, int decimals) {
  if (!std::isfinite(v)) return "*";
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// The six levels of loss accounting, as the report names them.
const char* const kLevelNames[6] = {"nl", "int", "ind", "net0", "net1", "net2"};

// A figure at the six levels, in the report's order.
std::array<double, 6> levelValues(const LossLevels& v) {
  return {v.nl, v.internal, v.indicated, v.net0, v.net1, v.net2};
}

void printSummary(const Results& r, const BatchOptions& o, const std::filesystem::path& outStem) {
  std::printf("Quirvale %s  %s  machine=%s (%s)  gas=%s  model=%s  friction=%s\n", kVersion,
              o.inFile.string().c_str(), r.machine_type.c_str(), r.connection.c_str(),
              r.gas.c_str(), modelName(r.model), o.friction ? "yes" : "no");
  if (r.model != Model::IT) {
    std::printf("revolutions   %g   dP/P %.3e%s\n", r.revolutions, r.dp_over_p,
                r.converged ? "" : "   (NOT converged: revolution cap reached)");
  }
  std::printf("power (W)     indicated nl %s   with friction %s   shaft %s\n",
              fixed(r.indicated_power, 1).c_str(), fixed(r.indicated_power_friction, 1).c_str(),
              fixed(r.shaft_power, 1).c_str());
  std::printf("heat in (W)   hot end nl %s   1 %s   2 %s\n", fixed(r.heat_input.nl, 1).c_str(),
              fixed(r.heat_input.level1, 1).c_str(), fixed(r.heat_input.level2, 1).c_str());
  auto row = [&](const char* label, const LossLevels& levels) {
    const std::array<double, 6> v = levelValues(levels);
    std::printf("%-6s", label);
    for (int l = 0; l < 6; ++l) std::printf("  %s %s", kLevelNames[l], fixed(v[l], 4).c_str());
    std::printf("\n");
  };
  row("EFF", r.efficiency);
  row("COPc", r.cop_cooling);
  row("COPh", r.cop_heating);
  std::printf("files         %s.out  %s.csv%s\n", outStem.string().c_str(),
              outStem.string().c_str(), o.plot ? ("  " + outStem.string() + ".png").c_str() : "");
}

std::filesystem::path outputStem(const BatchOptions& o, const Results& results) {
  return o.outBase.empty() ? o.inFile.parent_path() / results.machine
                           : std::filesystem::path(o.outBase);
}

int commandRun(const std::vector<std::string>& args) {
  ParsedRun parsed = parseRunOptions(args, 1, false);
  for (const SetArgument& s : parsed.sets) {
    parsed.options.revisions.entries.push_back(
        makeRevision(s.line, s.column, parseNumber(s.value, "the value of --set")));
  }
  if (parsed.options.revisions.nRevised() > RevisionList::kCapacity) {
    throw UsageError("at most 100 values can be changed");
  }
  SystemClock clock;
  const Results results = runBatch(parsed.options, clock);
  printSummary(results, parsed.options, outputStem(parsed.options, results));
  return results.converged ? 0 : 1;
}

// One design of a sweep: the values of the varied items and what came out.
struct SweepAxis {
  SetArgument set;
  std::vector<double> values;
};

std::vector<double> sweepValues(const std::string& range) {
  const auto c1 = range.find(':');
  const auto c2 = range.find(':', c1 == std::string::npos ? c1 : c1 + 1);
  if (c1 == std::string::npos || c2 == std::string::npos) {
    throw UsageError("--set of sweep needs LINE/COLUMN=FROM:TO:STEP: \"" + range + "\"");
  }
  const double from = parseNumber(range.substr(0, c1), "FROM");
  const double to = parseNumber(range.substr(c1 + 1, c2 - c1 - 1), "TO");
  const double step = parseNumber(range.substr(c2 + 1), "STEP");
  if (step == 0 || (to - from) / step < 0) {
    throw UsageError("STEP must lead from FROM to TO: \"" + range + "\"");
  }
  const double n = std::floor((to - from) / step + 1e-9);
  if (n > 100000) throw UsageError("too many values in \"" + range + "\"");
  std::vector<double> values;
  for (int i = 0; i <= static_cast<int>(n); ++i) values.push_back(from + i * step);
  return values;
}

// A value of the sweep table; a non-finite one is left empty.
std::string formatValue(double v) {
  if (!std::isfinite(v)) return "";
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

std::string csvQuote(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// Computes one design and returns its table row (without the varied values).
std::string sweepRow(BatchOptions options) {
  try {
    SystemClock clock;
    const Results r = asProgramEnd([&] { return runBatch(options, clock); });
    std::string row = "ok," + formatValue(r.revolutions) + "," + formatValue(r.dp_over_p) + "," +
                      (r.converged ? "yes" : "no");
    for (double v : {r.indicated_power, r.indicated_power_friction, r.shaft_power, r.heat_input.nl,
                     r.heat_input.level1, r.heat_input.level2}) {
      row += "," + formatValue(v);
    }
    for (const LossLevels* levels : {&r.efficiency, &r.cop_cooling, &r.cop_heating}) {
      for (double v : levelValues(*levels)) row += "," + formatValue(v);
    }
    return row;
  } catch (const ProgramEnd& end) {
    std::string message = end.what();
    for (char& c : message) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    return csvQuote("failed: " + message);
  }
}

int commandSweep(const std::vector<std::string>& args) {
  ParsedRun parsed = parseRunOptions(args, 1, true);
  std::vector<SweepAxis> axes;
  for (const SetArgument& s : parsed.sets) {
    if (s.value.find(':') != std::string::npos) {
      axes.push_back({s, sweepValues(s.value)});
    } else {
      parsed.options.revisions.entries.push_back(
          makeRevision(s.line, s.column, parseNumber(s.value, "the value of --set")));
    }
  }
  if (axes.empty()) throw UsageError("sweep needs at least one --set LINE/COLUMN=FROM:TO:STEP");
  std::size_t designs = 1;
  for (const SweepAxis& a : axes) {
    designs *= a.values.size();
    if (designs > 1000000) throw UsageError("too many designs");
  }
  int jobs = parsed.jobs > 0 ? parsed.jobs : static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  if (jobs < 1) jobs = 1;

  const BatchOptions& base = parsed.options;
  const std::string stem = base.outBase.empty()
                               ? (base.inFile.parent_path() / base.inFile.stem()).string()
                               : base.outBase;
  const std::string tablePath = parsed.table.empty() ? stem + "-sweep.csv" : parsed.table;

  // The designs' own reports and data files go into a folder beside the table.
  const std::filesystem::path designDir = stem + "-sweep";
  std::error_code ec;
  std::filesystem::create_directories(designDir, ec);
  if (ec)
    throw ProgramEnd("Cannot create " + designDir.string() + ": " + ec.message(),
                     ProgramEnd::kWriteFailure);

  std::vector<BatchOptions> options(designs, base);
  std::vector<std::vector<double>> varied(designs);
  for (std::size_t d = 0; d < designs; ++d) {
    std::size_t rest = d;
    for (std::size_t a = axes.size(); a-- > 0;) {
      const std::size_t n = axes[a].values.size();
      varied[d].insert(varied[d].begin(), axes[a].values[rest % n]);
      rest /= n;
    }
    for (std::size_t a = 0; a < axes.size(); ++a) {
      options[d].revisions.entries.push_back(
          makeRevision(axes[a].set.line, axes[a].set.column, varied[d][a]));
    }
    char name[32];
    std::snprintf(name, sizeof name, "design-%04zu", d + 1);
    options[d].outBase = (designDir / name).string();
  }

  // Designs run in child processes, up to `jobs` at a time; each sends its
  // row back through a pipe.
  std::vector<std::string> rows(designs);
  struct Child {
    pid_t pid;
    int fd;
    std::size_t design;
    std::string text;
  };
  std::vector<Child> running;
  std::size_t next = 0, done = 0;
  const bool bar = isatty(STDERR_FILENO);
  auto progress = [&] {
    if (!bar) return;
    const int width = 40;
    const int filled = static_cast<int>(width * done / designs);
    std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), done, designs);
    std::fflush(stderr);
  };
  progress();
  while (done < designs) {
    while (next < designs && static_cast<int>(running.size()) < jobs) {
      int fds[2];
      if (pipe(fds) != 0)
        throw ProgramEnd("Cannot start a design process", ProgramEnd::kFailedCheck);
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid < 0) throw ProgramEnd("Cannot start a design process", ProgramEnd::kFailedCheck);
      if (pid == 0) {
        close(fds[0]);
        const std::string row = sweepRow(options[next]) + "\n";
        std::size_t off = 0;
        while (off < row.size()) {
          const ssize_t n = write(fds[1], row.data() + off, row.size() - off);
          if (n <= 0) break;
          off += static_cast<std::size_t>(n);
        }
        close(fds[1]);
        _exit(0);
      }
      close(fds[1]);
      running.push_back({pid, fds[0], next, {}});
      ++next;
    }
    std::vector<pollfd> polls;
    for (const Child& c : running) polls.push_back({c.fd, POLLIN, 0});
    if (poll(polls.data(), polls.size(), -1) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < running.size();) {
      Child& c = running[i];
      if (polls[i].revents == 0) {
        ++i;
        continue;
      }
      char buffer[4096];
      const ssize_t n = read(c.fd, buffer, sizeof buffer);
      if (n > 0) {
        c.text.append(buffer, static_cast<std::size_t>(n));
        ++i;
        continue;
      }
      close(c.fd);
      int status = 0;
      waitpid(c.pid, &status, 0);
      if (!c.text.empty() && c.text.back() == '\n') c.text.pop_back();
      rows[c.design] =
          c.text.empty() ? csvQuote("failed: the design process ended abnormally") : c.text;
      ++done;
      progress();
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      polls.erase(polls.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (bar) std::fprintf(stderr, "\n");

  std::ofstream table(tablePath, std::ios::binary);
  table << "design";
  for (const SweepAxis& a : axes) {
    table << ",\"" << formatValue(a.set.line) << "/" << formatValue(a.set.column) << "\"";
  }
  table << ",status,revolutions,dP/P,converged,Wnl_W,Wf_W,Wm_W,Qh_nl_W,Qh_1_W,Qh_2_W";
  for (const char* q : {"EFF", "COPc", "COPh"}) {
    for (const char* n : kLevelNames) table << "," << q << "_" << n;
  }
  table << "\n";
  int failed = 0;
  int notConverged = 0;
  for (std::size_t d = 0; d < designs; ++d) {
    table << (d + 1);
    for (double v : varied[d]) table << "," << formatValue(v);
    // An "ok" row: ok,revolutions,dP/P,converged,...
    if (rows[d].rfind("ok,", 0) != 0) {
      ++failed;
    } else if (rows[d].find(",no,") != std::string::npos) {
      ++notConverged;
    }
    table << "," << rows[d] << "\n";
  }
  table.flush();
  if (!table) {
    throw ProgramEnd("Cannot write " + tablePath + ": " + std::strerror(errno),
                     ProgramEnd::kWriteFailure);
  }
  std::printf("%zu designs, %d failed, %d not converged; table: %s; reports: %s\n", designs, failed,
              notConverged, tablePath.c_str(), designDir.string().c_str());
  return failed == 0 && notConverged == 0 ? 0 : 1;
}

int commandView(const std::vector<std::string>& args) {
  std::string csv, png;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--png") {
      if (i + 1 >= args.size()) throw UsageError("--png needs a file name");
      png = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      throw UsageError("unknown option \"" + args[i] + "\"");
    } else if (csv.empty()) {
      csv = args[i];
    } else {
      throw UsageError("unexpected argument \"" + args[i] + "\"");
    }
  }
  if (csv.empty()) throw UsageError("no data file given");
  if (png.empty()) {
    TerminalConsole console;
    WindowDisplay display;
    showCsvDiagrams(console, csv, display);
  } else {
    renderCsvToPng(csv, png);
    std::printf("%s\n", png.c_str());
  }
  return 0;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& args) {
  try {
    if (args.empty()) {
      TerminalConsole console;
      SystemClock clock;
      try {
        return asProgramEnd(
            [&] { return runInteractive(console, clock, std::filesystem::current_path()); });
      } catch (const ProgramEnd& end) {
        if (end.what()[0] != '\0') {
          // The stop may come in the middle of a prompt's line.
          console.endLine();
          console.setColour(Colour::LightRed);
          console.write(end.what());
          console.endLine();
          console.setColour(Colour::Grey);
        }
        return end.status();
      }
    }
    const std::string& command = args[0];
    if (command == "--help" || command == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (command == "--version") {
      std::printf("quirvale %s\n", kVersion);
      return 0;
    }
    try {
      if (command == "run") return asProgramEnd([&] { return commandRun(args); });
      if (command == "sweep") return asProgramEnd([&] { return commandSweep(args); });
      if (command == "view") return asProgramEnd([&] { return commandView(args); });
    } catch (const ProgramEnd& end) {
      // A --set that matches no value of the data file is found only while
      // reading it; it is still a fault of the command line.
      if (end.status() == kUsageError) throw UsageError(end.what());
      std::fprintf(stderr, "quirvale: %s\n", end.what()[0] ? end.what() : "stopped");
      return end.status() == 0 ? 1 : end.status();
    }
    throw UsageError("unknown command \"" + command + "\"");
  } catch (const UsageError& e) {
    std::fprintf(stderr, "quirvale: %s\nTry 'quirvale --help'.\n", e.what());
    return kUsageError;
  }
}

}  // namespace quirvale
