// Golden files: the fixed outputs of the program byte for byte. The report,
// the graphics data file, the console text of a whole dialogue and the
// diagram image are the promise made to users and to the tools that read
// them; any change to them shows here first.
//
// The files in tests/data/golden were written by the program itself with
// SOURCE_DATE_EPOCH=1765000000, NO_COLOR=1 and QUIRVALE_NO_WINDOW=1:
//   quirvale run M.in --model IT --out M-it --no-plot
//   quirvale run M.in --model AD --friction --repeat 2 --out M-ad-fric --no-plot
//   quirvale run M.in --model CHT --repeat 2 --out M-cht --no-plot
// and the dialogue of dialogue/console.txt started in a folder holding
// alpha.in (the folder's path reads DIR there).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/process.h"

namespace quirvale::test {
namespace {

namespace fs = std::filesystem;

const std::string kExe = QUIRVALE_EXE;
const std::string kExamples = QUIRVALE_EXAMPLES;
const fs::path kGolden = fs::path(QUIRVALE_TEST_DATA) / "golden";

class Golden : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SOURCE_DATE_EPOCH", "1765000000", 1);
    dir_ = freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name(), kExamples);
  }
  void TearDown() override {
    unsetenv("SOURCE_DATE_EPOCH");
    fs::remove_all(dir_);
  }
  // Compares a written file with its golden copy, byte for byte.
  void expectSame(const fs::path& written, const fs::path& golden) {
    const std::string expected = readFile(golden);
    ASSERT_FALSE(expected.empty()) << golden;
    EXPECT_TRUE(readFile(written) == expected) << written << " differs from " << golden;
  }
  fs::path dir_;
};

struct RunCase {
  const char* suffix;
  std::vector<std::string> options;
};

const RunCase kRuns[] = {
    {"it", {"--model", "IT"}},
    {"ad-fric", {"--model", "AD", "--friction", "--repeat", "2"}},
    {"cht", {"--model", "CHT", "--repeat", "2"}},
};

TEST_F(Golden, ReportAndDataFileOfEveryExampleAndModel) {
  for (const char* machine : {"alpha", "beta", "gamma", "vm"}) {
    for (const RunCase& c : kRuns) {
      const std::string base = std::string(machine) + "-" + c.suffix;
      SCOPED_TRACE(base);
      std::vector<std::string> args = {"run", std::string(machine) + ".in", "--out", base,
                                       "--no-plot"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const ProcessResult r = runProgram(kExe, args, dir_, "", 120);
      ASSERT_EQ(r.status, 0) << r.output;
      expectSame(dir_ / (base + ".out"), kGolden / (base + ".out"));
      expectSame(dir_ / (base + ".csv"), kGolden / (base + ".csv"));
    }
  }
}

TEST_F(Golden, WholeDialogueWithItsFilesAndDiagrams) {
  // Simulation of alpha, no revision, the default output file, "AD", one
  // "y" and then "l" at the repetition prompt, friction, then Enter at every
  // closing prompt (the viewer draws the run's own data file).
  const std::string answers = "s\nalpha\nn\n\ny\na\n\ny\nl\ny\n\n\n\n\n\n";
  const ProcessResult r = runProgram(kExe, {}, dir_, answers, 120);
  ASSERT_EQ(r.status, 0) << r.output;
  std::string console = r.output;
  const std::string folder = dir_.string();
  for (std::size_t at; (at = console.find(folder)) != std::string::npos;) {
    console.replace(at, folder.size(), "DIR");
  }
  EXPECT_TRUE(console == readFile(kGolden / "dialogue" / "console.txt")) << console;
  for (const char* file : {"alpha.out", "alpha.csv", "alpha.png"}) {
    SCOPED_TRACE(file);
    expectSame(dir_ / file, kGolden / "dialogue" / file);
  }
}

}  // namespace
}  // namespace quirvale::test
