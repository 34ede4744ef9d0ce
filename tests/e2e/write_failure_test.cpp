// Write failures: the report, the data file or the image cannot be created
// or written. The program must name the file, end with status 4 and never
// show a file as written. A full disk is a symlink NAME.ext -> /dev/full
// (works as root too, where a read-only folder would still be writable);
// an impossible place is a folder that does not exist or is a file (the
// command line refuses it before computing, the dialogue when it writes).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/process.h"

namespace quirvale {
namespace {

namespace fs = std::filesystem;
using test::runProgram;

struct WriteCase {
  const char* name;
  const char* fullFile;  // file made a link to /dev/full; empty for none
  const char* outBase;   // output base name given; empty for the default
  const char* failing;   // the file the message must name
  const char* notMade;   // a later file that must not be created; empty for none
};

const WriteCase kCases[] = {
    {"reportOnFullDisk", "alpha.out", "", "alpha.out", "alpha.csv"},
    {"dataFileOnFullDisk", "alpha.csv", "", "alpha.csv", "alpha.png"},
    {"imageOnFullDisk", "alpha.png", "", "alpha.png", ""},
    {"reportInMissingFolder", "", "nodir/x", "nodir/x.out", "nodir"},
    {"reportUnderAFile", "", "alpha.in/x", "alpha.in/x.out", ""},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

fs::path folderFor(const WriteCase& c, const char* how) {
  const fs::path dir = fs::temp_directory_path() / ("quirvale_write_" + std::string(c.name) + "_" +
                                                    how + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(fs::path(QUIRVALE_EXAMPLES) / "alpha.in", dir / "alpha.in");
  if (*c.fullFile != '\0') fs::create_symlink("/dev/full", dir / c.fullFile);
  return dir;
}

// The answers of a whole "AD" run with friction.
std::string dialogueAnswers(const WriteCase& c) {
  std::string a = "s\nalpha\nn\n\n";
  if (*c.outBase != '\0') {
    a += "n\n" + std::string(c.outBase) + "\n";
  } else {
    a += "y\n";
    if (std::string(c.fullFile) == "alpha.out") a += "\n";  // overwrite the existing name
  }
  return a + "a\n\nl\ny\n\n\n\n\n\n";
}

void expectFailureReported(const WriteCase& c, const test::ProcessResult& r, const fs::path& dir) {
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 4) << r.output;
  EXPECT_NE(r.output.find("Cannot write"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(c.failing), std::string::npos) << r.output;
  if (*c.notMade != '\0') {
    EXPECT_FALSE(fs::exists(dir / c.notMade)) << c.notMade;
  }
}

class WriteFailure : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteFailure, DialogueNamesTheFileAndStops) {
  const WriteCase& c = GetParam();
  const fs::path dir = folderFor(c, "dialogue");
  const test::ProcessResult r = runProgram(QUIRVALE_EXE, {}, dir, dialogueAnswers(c), 60);
  expectFailureReported(c, r, dir);
  // Nothing after the failed file is shown as done: the image is written
  // after "Completion !!", the report and data file before it.
  if (std::string(c.failing) != "alpha.png") {
    EXPECT_EQ(r.output.find("Completion !!"), std::string::npos) << r.output;
  }
  EXPECT_EQ(r.output.find("Diagrams ="), std::string::npos) << r.output;
  fs::remove_all(dir);
}

TEST_P(WriteFailure, RunCommandNamesTheFileAndStops) {
  const WriteCase& c = GetParam();
  const fs::path dir = folderFor(c, "run");
  std::vector<std::string> args = {"run", "alpha.in", "--friction"};
  if (*c.outBase != '\0') args.insert(args.end(), {"--out", c.outBase});
  const test::ProcessResult r = runProgram(QUIRVALE_EXE, args, dir, "", 60);
  if (*c.outBase != '\0') {
    // A place that cannot hold the files is refused before computing.
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("--out \"" + std::string(c.outBase) + "\" is in "), std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(dir / c.failing));
    fs::remove_all(dir);
    return;
  }
  expectFailureReported(c, r, dir);
  // The summary, which lists the files written, is not printed.
  EXPECT_EQ(r.output.find("files "), std::string::npos) << r.output;
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Files, WriteFailure, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quirvale
