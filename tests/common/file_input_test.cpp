#include "common/file_input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace quirvale {
namespace {

namespace fs = std::filesystem;

class InputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path write(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  }
  const fs::path dir = fs::temp_directory_path() / ("quirvale_input_" + std::to_string(getpid()));
};

// Lines of many lengths, so that lines straddle the blocks the file is read
// in; the last one has no line end (a row cut short).
TEST_F(InputFileTest, ReadsLinesAcrossBlocksAndTellsAnUnendedLastLine) {
  std::vector<std::string> lines;
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    lines.push_back(std::string(static_cast<std::size_t>(i * 37 % 201), 'a' + i % 26));
    text += lines.back() + "\n";
  }
  lines.push_back("cut");
  text += "cut";
  InputFile in(write("t.csv", text), kTableFileCap);
  std::vector<std::string> read;
  std::vector<bool> endedAll;
  std::string line;
  bool ended = false;
  while (in.readLine(line, ended)) {
    read.push_back(line);
    endedAll.push_back(ended);
  }
  EXPECT_EQ(in.problem(), FileProblem::None);
  EXPECT_EQ(read, lines);
  EXPECT_FALSE(endedAll.back());
  endedAll.pop_back();
  EXPECT_EQ(endedAll, std::vector<bool>(lines.size() - 1, true));
}

TEST_F(InputFileTest, RefusesWhatIsNotARegularFileOfAtMostTheCap) {
  mkfifo((dir / "p").c_str(), 0644);
  fs::create_directory(dir / "d");
  fs::create_symlink("p", dir / "link-to-fifo");
  fs::create_symlink("nothing", dir / "dangling");
  write("big", std::string(101, 'x'));
  write("small", std::string(100, 'x'));
  struct Case {
    const char* name;
    FileProblem problem;
    const char* reason;
  };
  for (const Case& c :
       {Case{"p", FileProblem::Special, "is not a regular file (a FIFO, a device or a socket)"},
        Case{"link-to-fifo", FileProblem::Special, "is not a regular file"},
        Case{"d", FileProblem::Directory, "is a directory"},
        Case{"dangling", FileProblem::Missing, "does not exist"},
        Case{"missing", FileProblem::Missing, "does not exist"},
        Case{"big", FileProblem::TooLarge, "is larger than 0 MB"},
        Case{"small", FileProblem::None, ""}}) {
    std::string text = "old", reason;
    EXPECT_EQ(readRegularFile(dir / c.name, 100, text, &reason), c.problem) << c.name;
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.name << ": " << reason;
    EXPECT_EQ(text, c.problem == FileProblem::None ? std::string(100, 'x') : "") << c.name;
  }
}

}  // namespace
}  // namespace quirvale
