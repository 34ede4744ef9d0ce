// quirvale optimise: the design of a machine with the most (or least) of
// one or more results within bounds and constraints; every evaluation
// streamed to a table, the best machine written as a data file, and for
// several objectives the Pareto front as a table and a drawing.
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/command_options.h"
#include "app/commands.h"
#include "app/output_checks.h"
#include "app/program_end.h"
#include "app/progress_line.h"
#include "platform/file_output.h"
#include "platform/png_output.h"
#include "platform/raster_screen.h"
#include "quirvale/error.h"
#include "quirvale/optimise.h"
#include "viewer/table_plot.h"

namespace quirvale {
namespace {

// Ctrl-C or SIGTERM ends the search after the designs in flight, with the
// best design so far; a second one ends the process at once.
std::atomic<bool> gStop{false};
std::atomic<int> gSignal{0};

extern "C" void onSignal(int signal) {
  gSignal.store(signal);
  gStop.store(true);
  std::signal(signal, SIG_DFL);
}

// A figure as the summary and the tables show it: every digit of the
// double, so that a run of the best machine can be compared bit for bit.
std::string exact(double v) {
  if (!std::isfinite(v)) return "";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// "NAME=FROM:TO".
Variable parseVary(const std::string& text) {
  const auto eq = text.find('=');
  const auto colon = text.find(':', eq == std::string::npos ? 0 : eq);
  if (eq == std::string::npos || eq == 0 || colon == std::string::npos ||
      text.find(':', colon + 1) != std::string::npos) {
    throw UsageError("--vary needs NAME=FROM:TO: \"" + text + "\"");
  }
  Variable v;
  v.parameter = text.substr(0, eq);
  v.low = parseNumber(text.substr(eq + 1, colon - eq - 1), "FROM of --vary " + v.parameter);
  v.high = parseNumber(text.substr(colon + 1), "TO of --vary " + v.parameter);
  return v;
}

// A bound as the user wrote it, near enough.
std::string brief(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

std::string csvText(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The table of the evaluations: the columns of a sweep table, then the
// phase of the search, whether the design is feasible, and the figures of
// the objectives and constraints.
std::string tableHeader(const std::vector<std::string>& headings, const Optimisation& o) {
  std::string header = "design";
  for (const std::string& h : headings) header += "," + csvText(h);
  header += ",status";
  for (const ResultColumn& c : resultColumns()) header += std::string(",") + c.heading;
  header += ",phase,feasible";
  for (const Objective& ob : o.objectives) header += "," + csvText(ob.figure);
  for (const Constraint& c : o.constraints) header += "," + csvText(c.figure);
  return header;
}

std::string tableRow(const Evaluation& e) {
  std::string line = csvRow(e.row);
  if (!e.row.results) line += std::string(resultColumns().size(), ',');
  line += "," + csvText(e.phase) + "," + (e.feasible ? "yes" : "no");
  for (double v : e.objectives) line += "," + exact(v);
  for (double v : e.constraints) line += "," + exact(v);
  return line;
}

// The front over the first two objectives, the knee marked.
void drawFront(const OptimisationResult& r, const Optimisation& o,
               const std::filesystem::path& png) {
  TablePlot plot;
  plot.title = "Pareto front (" + std::to_string(r.front.size()) + " designs)";
  plot.xLabel = o.objectives[0].figure;
  plot.yLabel = o.objectives[1].figure;
  TableSeries front{"front", {}};
  for (std::size_t i : r.front) {
    front.points.emplace_back(r.history[i].objectives[0], r.history[i].objectives[1]);
  }
  std::stable_sort(front.points.begin(), front.points.end());
  plot.series.push_back(std::move(front));
  const Evaluation& knee = r.history[*r.best];
  plot.series.push_back({"knee: design " + std::to_string(*r.best + 1),
                         {{knee.objectives[0], knee.objectives[1]}}});
  RasterScreen screen;
  plotTable(plot, screen);
  writePng(screen, png);
}

}  // namespace

int commandOptimise(const std::vector<std::string>& args) {
  CLI::App app("Finds the design with the most or least of one or more results.",
               "quirvale optimise");
  configureCommand(app);
  std::vector<std::string> vary, maximise, minimise, subjectTo;
  std::string evaluations, seed, jobs, method, table;
  app.add_option("--vary", vary, "vary NAME between FROM and TO (repeatable)")
      ->type_name("NAME=FROM:TO")
      ->allow_extra_args(false);
  app.add_option("--maximise,--maximize", maximise, "a result to maximise (repeatable)")
      ->type_name("NAME")
      ->allow_extra_args(false);
  app.add_option("--minimise,--minimize", minimise, "a result to minimise (repeatable)")
      ->type_name("NAME")
      ->allow_extra_args(false);
  app.add_option("--subject-to", subjectTo, "a constraint NAME>=VALUE or NAME<=VALUE (repeatable)")
      ->type_name("EXPR")
      ->allow_extra_args(false);
  app.add_option("--evaluations", evaluations, "designs simulated in all")->type_name("N");
  app.add_option("--seed", seed, "seed of the search (default 1)")->type_name("S");
  app.add_option("-j,--jobs", jobs, "designs computed at the same time")->type_name("N");
  app.add_option("--method", method, "cobyla, isres (one objective); nsga2, moead (several)")
      ->type_name("NAME");
  app.add_option("--table", table, "where the table of evaluations goes")->type_name("FILE");
  const CommandOptions parsed = parseCommandOptions(args, false, &app);
  const BatchOptions& batch = parsed.batch;

  Optimisation o;
  for (const std::string& v : vary) o.vary.push_back(parseVary(v));
  for (const std::string& m : maximise) o.objectives.push_back({m, true});
  for (const std::string& m : minimise) o.objectives.push_back({m, false});
  try {
    for (const std::string& c : subjectTo) o.constraints.push_back(parseConstraint(c));
  } catch (const Error& e) {
    throw UsageError(std::string("--subject-to: ") + e.what());
  }
  if (o.vary.empty()) throw UsageError("optimise needs at least one --vary NAME=FROM:TO");
  if (o.objectives.empty()) throw UsageError("optimise needs --maximise NAME or --minimise NAME");
  auto count = [](const std::string& text, const std::string& what, double most) {
    const double v = parseNumber(text, what);
    if (v < 1 || v != std::floor(v) || v > most) {
      throw UsageError(what + " must be a whole number from 1 to " +
                       std::to_string(static_cast<long long>(most)) + ": \"" + text + "\"");
    }
    return v;
  };
  if (app.count("--evaluations")) {
    o.evaluations = static_cast<std::size_t>(count(evaluations, "--evaluations", 1e7));
  }
  if (app.count("--seed")) {
    const double v = parseNumber(seed, "--seed");
    if (v < 0 || v != std::floor(v) || v > 4294967295.0) {
      throw UsageError("--seed must be a whole number from 0 to 4294967295: \"" + seed + "\"");
    }
    o.seed = static_cast<std::uint64_t>(v);
  }
  if (app.count("--jobs")) o.jobs = static_cast<int>(count(jobs, "--jobs", static_cast<double>(kMaxJobs)));
  o.method = method;
  o.ties = parsed.ties;
  o.options = simulationOptions(batch);

  Machine base = Machine::fromFile(batch.inFile);
  std::vector<std::string> headings;
  try {
    std::vector<Setting> sets;
    for (const ValueArgument& s : parsed.sets) {
      sets.push_back({s.parameter, parseNumber(s.value, "the value of --set " + s.parameter)});
    }
    Study study;
    for (const Variable& v : o.vary) study.ranges.push_back({v.parameter, v.low, v.high});
    study.ties = o.ties;
    checkChanges(base, sets, study);
    for (const Setting& s : sets) setParameter(base, s.parameter, s.value);
    headings = checkOptimisation(base, o);
  } catch (const Error& e) {
    throw UsageError(e.what());
  }

  const std::string stem = batch.outBase.empty()
                               ? (batch.inFile.parent_path() / batch.inFile.stem()).string()
                               : batch.outBase;
  const std::string tablePath = table.empty() ? stem + "-optimise.csv" : table;
  const std::string bestPath = stem + "-best.in";
  const std::string paretoPath = stem + "-pareto.csv";
  const std::string pngPath = stem + "-pareto.png";
  requireOutputName(table.empty() ? "the table's name (give --table)" : "--table", tablePath,
                    OutputName::File);
  requireOutputName("the best machine's name (give --out)", bestPath, OutputName::File);
  for (const std::string& path : {tablePath, bestPath, paretoPath, pngPath}) {
    requireNotInput(path == tablePath ? "--table" : "--out", path, batch.inFile);
  }
  OutputLock lock(stem + "-optimise.lock");
  if (lock.busy()) {
    throw ProgramEnd("Cannot write " + tablePath + ": another optimisation is writing it (" +
                         stem + "-optimise.lock); wait for it to end or give another --out",
                     ProgramEnd::kWriteFailure);
  }

  // The evaluations go to TABLE.partial as they finish (whole lines only),
  // which takes the table's name at the end.
  const bool special = outputTarget(tablePath).special;
  const std::filesystem::path partial = special ? tablePath : tablePath + ".partial";
  LineAppender out(partial, true);
  out.append(tableHeader(headings, o) + "\n");
  ProgressLine progress;
  std::size_t done = 0, failed = 0;
  const std::size_t budget = evaluationBudget(o);
  gStop.store(false);
  gSignal.store(0);
  const auto oldInt = std::signal(SIGINT, onSignal);
  const auto oldTerm = std::signal(SIGTERM, onSignal);
  const OptimisationResult r = optimise(base, o, [&](const Evaluation& e) {
    out.append(tableRow(e) + "\n");
    ++done;
    if (!e.row.results) ++failed;
    char text[120];
    std::snprintf(text, sizeof text, "evaluation %zu/%zu  %s  %zu failed", done, budget,
                  e.phase.c_str(), failed);
    progress.draw(text, done == budget);
  }, &gStop);
  std::signal(SIGINT, oldInt);
  std::signal(SIGTERM, oldTerm);
  progress.erase();
  // Stopped by a signal: the summary of the designs so far, then its status.
  const int status = gSignal.load() != 0 ? 128 + gSignal.load() : 0;
  if (!special) {
    std::error_code ec;
    std::filesystem::rename(partial, tablePath, ec);
    if (ec) throw WriteError("Cannot write " + tablePath + ": " + ec.message());
  }

  std::printf("optimise %s: method %s, %zu evaluations, %zu failed\n",
              batch.inFile.string().c_str(), r.method.c_str(), r.history.size(), failed);
  if (!r.feasible && !r.best) {
    std::printf("every design failed%s%s\ntable: %s\n", r.history.empty() ? "" : "; the first: ",
                r.history.empty() ? "" : r.history.front().row.error.c_str(), tablePath.c_str());
    return status != 0 ? status : ProgramEnd::kFailedCheck;
  }
  if (!r.feasible) {
    std::printf("no design met every constraint (infeasible): the nearest, design %zu, breaks",
                *r.best + 1);
    const Evaluation& e = r.history[*r.best];
    for (std::size_t c = 0; c < o.constraints.size(); ++c) {
      const Constraint& k = o.constraints[c];
      if (k.at_least ? e.constraints[c] < k.bound : e.constraints[c] > k.bound) {
        std::printf(" %s%s%s (it is %s)", k.figure.c_str(), k.at_least ? ">=" : "<=",
                    brief(k.bound).c_str(), brief(e.constraints[c]).c_str());
      }
    }
    std::printf("\ntable: %s\n", tablePath.c_str());
    return status != 0 ? status : ProgramEnd::kFailedCheck;
  }

  const Evaluation& best = r.history[*r.best];
  std::printf("%s: design %zu\n", o.objectives.size() > 1 ? "knee of the front" : "optimum",
              *r.best + 1);
  for (std::size_t i = 0; i < headings.size(); ++i) {
    std::printf("  %-30s %s\n", headings[i].c_str(), exact(best.row.values[i]).c_str());
  }
  std::printf("objectives:\n");
  for (std::size_t k = 0; k < o.objectives.size(); ++k) {
    std::printf("  %s %-21s %s\n", o.objectives[k].maximise ? "max" : "min",
                o.objectives[k].figure.c_str(), exact(best.objectives[k]).c_str());
  }
  if (!o.constraints.empty()) {
    std::printf("constraints:\n");
    for (std::size_t c = 0; c < o.constraints.size(); ++c) {
      const Constraint& k = o.constraints[c];
      std::printf("  %s%s%s  %s%s\n", k.figure.c_str(), k.at_least ? ">=" : "<=",
                  brief(k.bound).c_str(), exact(best.constraints[c]).c_str(),
                  r.active[c] ? "  active" : "");
    }
  }
  if (r.stopped) std::printf("stopped after %zu evaluations: the best so far\n", r.history.size());

  writeWholeFile(bestPath, machineFileText(*r.machine));
  std::printf("best machine: %s\n", bestPath.c_str());
  if (o.objectives.size() > 1) {
    std::string text = tableHeader(headings, o) + ",knee\n";
    for (std::size_t i : r.front) {
      text += tableRow(r.history[i]) + "," + (i == *r.best ? "yes" : "no") + "\n";
    }
    writeWholeFile(paretoPath, text);
    std::printf("front: %zu designs; table: %s\n", r.front.size(), paretoPath.c_str());
    if (batch.plot) {
      drawFront(r, o, pngPath);
      std::printf("drawing: %s\n", pngPath.c_str());
    }
  }
  std::printf("table: %s\n", tablePath.c_str());
  return status;
}

}  // namespace quirvale
