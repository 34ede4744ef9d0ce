#include "platform/file_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace quirvale {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class StagedOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir / "real");
    std::ofstream(dir / "a.out") << "old report";
    std::ofstream(dir / "real" / "a.csv") << "old data";
    fs::create_symlink("real/a.csv", dir / "a.csv");
  }
  void TearDown() override { fs::remove_all(dir); }
  std::size_t filesIn(const fs::path& folder) const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
  }
  const fs::path dir = fs::temp_directory_path() / ("quirvale_staged_" + std::to_string(getpid()));
};

TEST_F(StagedOutputsTest, AnUncommittedSetLeavesTheEarlierFilesAndNoTemporary) {
  {
    StagedOutputs outputs;
    outputs.write(dir / "a.out", "new report");
    outputs.write(dir / "a.csv", "new data");
    EXPECT_NE(outputs.current(dir / "a.out"), dir / "a.out");
    EXPECT_EQ(contentOf(outputs.current(dir / "a.out")), "new report");
  }
  EXPECT_EQ(contentOf(dir / "a.out"), "old report");
  EXPECT_EQ(contentOf(dir / "a.csv"), "old data");
  EXPECT_EQ(filesIn(dir), 3u);
  EXPECT_EQ(filesIn(dir / "real"), 1u);
}

TEST_F(StagedOutputsTest, CommitPutsTheWholeSetInPlaceAndKeepsLinksLinks) {
  StagedOutputs outputs;
  outputs.write(dir / "a.out", "new report");
  outputs.write(dir / "a.csv", "new data");
  // A device is written directly, never replaced.
  EXPECT_EQ(outputs.stage("/dev/null"), fs::path("/dev/null"));
  outputs.commit();
  EXPECT_EQ(contentOf(dir / "a.out"), "new report");
  EXPECT_TRUE(fs::is_symlink(dir / "a.csv"));
  EXPECT_EQ(contentOf(dir / "real" / "a.csv"), "new data");
  EXPECT_EQ(filesIn(dir), 3u);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(StagedOutputsTest, OneHolderOfALockAtATimeAndNoLockFileAfterIt) {
  const fs::path path = dir / "a.lock";
  {
    const OutputLock first(path);
    EXPECT_FALSE(first.busy());
    const OutputLock second(path);
    EXPECT_TRUE(second.busy());
  }
  EXPECT_FALSE(fs::exists(path));
  // A lock file left behind (by a killed run) locks nothing.
  std::ofstream(path).close();
  EXPECT_FALSE(OutputLock(path).busy());
  // A place where no lock file can be made leaves the outputs unlocked.
  EXPECT_FALSE(OutputLock(dir / "missing" / "a.lock").busy());
}

}  // namespace
}  // namespace quirvale
