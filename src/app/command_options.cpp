#include "app/command_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "input/field_reader.h"
#include "quirvale/error.h"

namespace quirvale {
namespace {

std::string formatCount(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", v);
  return text;
}

// A whole number from 1 to `most`. Revolution counts stay far below 2^24,
// where the single-precision revolution counter would stop counting.
std::uint64_t parseCount(const std::string& text, const std::string& what, double most = 1e6) {
  const double v = parseNumber(text, what);
  if (v < 1 || v != std::floor(v) || v > most) {
    throw UsageError(what + " must be a whole number from 1 to " + formatCount(most) + ": \"" +
                     text + "\"");
  }
  return static_cast<std::uint64_t>(v);
}

// "PARAMETER=VALUE".
ValueArgument parseSet(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    throw UsageError("--set needs NAME=VALUE or LINE/COLUMN=VALUE: \"" + text + "\"");
  }
  return {text.substr(0, eq), text.substr(eq + 1)};
}

// "TARGET=[FACTOR*]SOURCE[+OFFSET|-OFFSET]".
Tie parseTie(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) {
    throw UsageError("--tie needs TARGET=[FACTOR*]SOURCE[+OFFSET]: \"" + text + "\"");
  }
  Tie tie;
  tie.target = text.substr(0, eq);
  std::string rest = text.substr(eq + 1);
  const auto star = rest.find('*');
  if (star != std::string::npos) {
    tie.factor = parseNumber(rest.substr(0, star), "the factor of --tie");
    rest = rest.substr(star + 1);
  }
  const auto sign = rest.find_first_of("+-");
  if (sign != std::string::npos) {
    tie.offset = parseNumber(rest.substr(sign), "the offset of --tie");
    rest = rest.substr(0, sign);
  }
  if (rest.empty()) throw UsageError("--tie needs a source parameter: \"" + text + "\"");
  tie.source = rest;
  return tie;
}

}  // namespace

double parseNumber(const std::string& text, const std::string& what) {
  // The one reading of a number that the data file and the library share.
  const std::optional<double> v = decimalNumber(text);
  if (!v) throw UsageError("not a number for " + what + ": \"" + text + "\"");
  return *v;
}

CommandOptions parseCommandOptions(const std::vector<std::string>& args, bool sweep) {
  CommandOptions parsed;
  BatchOptions& o = parsed.batch;
  bool haveFile = false;
  bool haveRepeat = false;
  bool haveSeed = false;
  bool haveSampling = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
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
      o.repeat = static_cast<int>(parseCount(value("--repeat"), "--repeat"));
      haveRepeat = true;
    } else if (a == "--converge") {
      const double tol = parseNumber(value("--converge"), "--converge");
      if (!(tol > 0)) throw UsageError("--converge needs a tolerance above 0");
      o.converge = tol;
    } else if (a == "--max-revolutions") {
      o.maxRevolutions =
          static_cast<int>(parseCount(value("--max-revolutions"), "--max-revolutions"));
    } else if (a == "--out") {
      o.outBase = value("--out");
      if (o.outBase.empty()) throw UsageError("--out needs a base name");
    } else if (a == "--set") {
      parsed.sets.push_back(parseSet(value("--set")));
    } else if (a == "--tie") {
      parsed.ties.push_back(parseTie(value("--tie")));
    } else if (a == "--no-plot") {
      o.plot = false;
    } else if (!sweep && a == "--json") {
      parsed.json = value("--json");
      if (parsed.json.empty()) throw UsageError("--json needs a file name");
    } else if (sweep && a == "--jobs") {
      parsed.jobs = static_cast<int>(parseCount(value("--jobs"), "--jobs", 1024));
    } else if (sweep && a == "--table") {
      parsed.table = value("--table");
      if (parsed.table.empty()) throw UsageError("--table needs a file name");
    } else if (sweep && a == "--format") {
      const std::string format = value("--format");
      if (format == "csv") {
        parsed.format = TableFormat::Csv;
      } else if (format == "jsonl") {
        parsed.format = TableFormat::Jsonl;
      } else {
        throw UsageError("--format must be csv or jsonl: \"" + format + "\"");
      }
    } else if (sweep && a == "--samples") {
      parsed.samples = parseCount(value("--samples"), "--samples", 1e12);
    } else if (sweep && a == "--seed") {
      const double seed = parseNumber(value("--seed"), "--seed");
      if (seed < 0 || seed != std::floor(seed) || seed > 9007199254740992.0) {
        throw UsageError("--seed must be a whole number from 0 to 2^53");
      }
      parsed.seed = static_cast<std::uint64_t>(seed);
      haveSeed = true;
    } else if (sweep && a == "--sampling") {
      const std::string sampling = value("--sampling");
      if (sampling == "lhs") {
        parsed.sampling = Sampling::LatinHypercube;
      } else if (sampling == "random") {
        parsed.sampling = Sampling::Random;
      } else {
        throw UsageError("--sampling must be lhs or random: \"" + sampling + "\"");
      }
      haveSampling = true;
    } else if (sweep && a == "--shard") {
      const std::string shard = value("--shard");
      const auto slash = shard.find('/');
      if (slash == std::string::npos) throw UsageError("--shard needs K/N: \"" + shard + "\"");
      parsed.shard = parseCount(shard.substr(0, slash), "K of --shard");
      parsed.shards = parseCount(shard.substr(slash + 1), "N of --shard");
      if (parsed.shard > parsed.shards) {
        throw UsageError("K of --shard K/N must be at most N: \"" + shard + "\"");
      }
    } else if (sweep && a == "--resume") {
      parsed.resume = true;
    } else if (sweep && a == "--keep-files") {
      parsed.keepFiles = true;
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
  if (parsed.samples == 0 && (haveSeed || haveSampling)) {
    throw UsageError("--seed and --sampling need --samples");
  }
  return parsed;
}

namespace {

// "LINE/COLUMN" -> line and column; false for a name.
bool lineColumn(const std::string& parameter, int& line, int& column) {
  const auto slash = parameter.find('/');
  if (slash == std::string::npos ||
      parameter.find_first_not_of("0123456789/") != std::string::npos) {
    return false;
  }
  const double l = parseNumber(parameter.substr(0, slash), "the line of \"" + parameter + "\"");
  const double c = parseNumber(parameter.substr(slash + 1), "the column of \"" + parameter + "\"");
  if (l > 99 || c < 1 || c > 1e6) {
    throw UsageError("line and column out of range: \"" + parameter + "\"");
  }
  line = static_cast<int>(l);
  column = static_cast<int>(c);
  return true;
}

}  // namespace

void setParameter(Machine& machine, const std::string& parameter, double value) {
  try {
    int line = 0;
    int column = 0;
    if (lineColumn(parameter, line, column)) {
      machine.set(line, column, value);
    } else {
      machine.set(parameter, value);
    }
  } catch (const Error& e) {
    throw UsageError(e.what());
  }
}

void applyTies(Machine& machine, const std::vector<Tie>& ties) {
  for (const Tie& tie : ties) {
    double source = 0;
    try {
      std::string name = tie.source;
      int line = 0;
      int column = 0;
      if (lineColumn(tie.source, line, column)) name = machine.nameAt(line, column);
      source = machine.get(name);
    } catch (const Error& e) {
      throw UsageError("--tie " + tie.target + "=" + tie.source + ": " + e.what());
    }
    setParameter(machine, tie.target, tie.factor * source + tie.offset);
  }
}

}  // namespace quirvale
