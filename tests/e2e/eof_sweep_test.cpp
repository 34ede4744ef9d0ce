// End of input at every prompt of a whole run: the real program is run once
// per prompt with its answers cut after that prompt. Each run must end by
// itself with status 3 and the message "End of input", and the report and
// data files must be those from before the run until the run has written
// both whole, and the whole run's after that: never a part of one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/process.h"

namespace quirvale {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::runProgram;

// What a file holds when the input ends at a prompt.
enum class Held {
  None,  // the file does not exist
  Old,   // the file that was there before the run, untouched
  Full,  // the same as after a whole run
};

struct Script {
  const char* name;
  std::vector<std::string> answers;  // one line per prompt of a whole run
  const char* outBase;               // base name of the report and data file
  bool reportThere;                  // a report of that name exists before the run
  // Per cut n (answers 1..n given, input ends at prompt n + 1):
  std::vector<Held> report;  // what outBase.out holds
  std::vector<Held> csv;     // what outBase.csv holds
};

constexpr Held N = Held::None, O = Held::Old, F = Held::Full;

const Script kScripts[] = {
    // "AD" with friction, default output file.
    {"adFriction",
     {"s", "alpha", "n", "", "y", "a", "", "l", "y", "", "", "", "", ""},
     "alpha",
     false,
     {N, N, N, N, N, N, N, N, N, N, N, F, F, F},
     {N, N, N, N, N, N, N, N, N, N, N, F, F, F}},
    // "IT" with a revised value, an output name of its own that exists
    // already (kept untouched until the new files are complete), no friction.
    {"itRevisedOverwrite",
     {"s", "alpha", "y", "2/2/750", "", "n", "", "n", "mine", "", "i", "", "", "n", "", "", "", "",
      ""},
     "mine",
     true,
     {O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, O, F, F, F},
     {N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, F, F, F}},
};

constexpr const char* kOldReport = "a report of an earlier run\r\n";

// The report and data files carry the date and time of their run.
std::string withoutTime(const std::string& text) {
  static const std::regex stamp(R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\])");
  return std::regex_replace(text, stamp, "[time]");
}

fs::path folderFor(const Script& s, const std::string& cut) {
  const fs::path dir = fs::temp_directory_path() / ("quirvale_eof_" + std::string(s.name) + "_" +
                                                    cut + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(fs::path(QUIRVALE_EXAMPLES) / "alpha.in", dir / "alpha.in");
  if (s.reportThere) std::ofstream(dir / (std::string(s.outBase) + ".out")) << kOldReport;
  return dir;
}

std::string answerLines(const std::vector<std::string>& answers, std::size_t n) {
  std::string input;
  for (std::size_t i = 0; i < n; ++i) input += answers[i] + "\n";
  return input;
}

// The expected contents of a file, or nullopt when it must not exist.
std::optional<std::string> expected(Held held, const std::string& full) {
  switch (held) {
    case Held::None:
      return std::nullopt;
    case Held::Old:
      return std::string(kOldReport);
    case Held::Full:
      return full;
  }
  return std::nullopt;
}

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class EndOfInputSweep : public ::testing::TestWithParam<Script> {};

TEST_P(EndOfInputSweep, EveryPromptEndsCleanlyKeepingWhatWasWritten) {
  const Script& s = GetParam();
  ASSERT_EQ(s.report.size(), s.answers.size());
  ASSERT_EQ(s.csv.size(), s.answers.size());
  const std::string out = std::string(s.outBase) + ".out";
  const std::string csv = std::string(s.outBase) + ".csv";

  // The whole run gives the reference files.
  const fs::path whole = folderFor(s, "whole");
  const test::ProcessResult done =
      runProgram(QUIRVALE_EXE, {}, whole, answerLines(s.answers, s.answers.size()), 60);
  ASSERT_FALSE(done.timedOut);
  ASSERT_EQ(done.status, 0) << done.output;
  const std::string fullReport = withoutTime(readFile(whole / out));
  const std::string fullCsv = withoutTime(readFile(whole / csv));
  fs::remove_all(whole);

  for (std::size_t n = 0; n < s.answers.size(); ++n) {
    SCOPED_TRACE("input ends after " + std::to_string(n) + " answers");
    const fs::path dir = folderFor(s, std::to_string(n));
    // The timeout only guards the test run; a sound run ends at once.
    const test::ProcessResult r = runProgram(QUIRVALE_EXE, {}, dir, answerLines(s.answers, n), 60);
    ASSERT_FALSE(r.timedOut) << "the program did not end by itself";
    if (n + 1 == s.answers.size()) {
      // The last prompt closes the diagrams, whose answer is ignored: the
      // run is complete and ends normally.
      EXPECT_EQ(r.status, 0) << r.output;
    } else {
      EXPECT_EQ(r.status, 3) << r.output;
      EXPECT_NE(r.output.find("End of input"), std::string::npos) << r.output;
    }
    for (const auto& [file, held, full] :
         {std::tuple{out, s.report[n], fullReport}, std::tuple{csv, s.csv[n], fullCsv}}) {
      const std::optional<std::string> want = expected(held, full);
      EXPECT_EQ(fs::exists(dir / file), want.has_value()) << file;
      if (want && fs::exists(dir / file)) {
        EXPECT_EQ(withoutTime(readFile(dir / file)), *want) << file;
      }
    }
    fs::remove_all(dir);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, EndOfInputSweep, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<Script>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quirvale
