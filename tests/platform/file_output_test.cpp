#include "platform/file_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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
  EXPECT_EQ(OutputLock(dir / "missing" / "a.lock").problem(), "");
  EXPECT_EQ(OutputLock(dir / "a.out" / "a.lock").problem(), "");  // under a file
}

// Names at the length limit: the temporaries and the lock fit in a file
// name wherever the final names do.
TEST_F(StagedOutputsTest, NamesAtTheLengthLimitGetTheirTemporariesAndLock) {
  const std::string base(251, 'b');
  {
    const OutputLock lock(dir / (base + ".lock"));
    EXPECT_FALSE(lock.busy());
    EXPECT_EQ(lock.problem(), "");
    EXPECT_TRUE(OutputLock(dir / (base + ".lock")).busy());
  }
  StagedOutputs outputs;
  outputs.write(dir / (base + ".out"), "report");
  writeWholeFile(dir / (base + ".csv"), "data");
  outputs.commit();
  EXPECT_EQ(contentOf(dir / (base + ".out")), "report");
  EXPECT_EQ(contentOf(dir / (base + ".csv")), "data");
  EXPECT_EQ(filesIn(dir), 5u);  // a.out, a.csv, real/ and the two
}

// A lock file that cannot be locked where the outputs could be written is a
// problem the caller refuses on, never an unlocked pass.
TEST_F(StagedOutputsTest, ALockThatCannotBeTakenSaysWhy) {
  fs::create_directory(dir / "folder.lock");
  fs::create_symlink("loop.lock", dir / "loop.lock");
  const OutputLock folder(dir / "folder.lock");
  EXPECT_FALSE(folder.busy());
  EXPECT_EQ(folder.problem(), "Is a directory");
  EXPECT_EQ(OutputLock(dir / "loop.lock").problem(), "Too many levels of symbolic links");
  EXPECT_TRUE(fs::is_directory(dir / "folder.lock"));
  EXPECT_EQ(OutputLock(dir / "a.lock").problem(), "");
}

// A name of an open descriptor is written through the descriptor, sharing
// its offset and its appending: the file it is open on is never replaced.
TEST_F(StagedOutputsTest, ADescriptorIsWrittenThroughNeverReplaced) {
  const fs::path log = dir / "log.txt";
  std::ofstream(log) << "earlier\n";
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  const fs::path name = "/dev/fd/" + std::to_string(fd);
  const OutputTarget target = outputTarget(name);
  EXPECT_TRUE(target.special);
  EXPECT_EQ(target.descriptor, fd);
  struct stat before {};
  ASSERT_EQ(::stat(log.c_str(), &before), 0);
  writeWholeFile(name, "whole\n");
  {
    StagedOutputs outputs;
    outputs.write("/proc/self/fd/" + std::to_string(fd), "staged\n");
    outputs.commit();
  }
  LineAppender(name, true).append("row\n");
  ::close(fd);
  EXPECT_EQ(contentOf(log), "earlier\nwhole\nstaged\nrow\n");
  struct stat after {};
  ASSERT_EQ(::stat(log.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(filesIn(dir), 4u);  // a.out, a.csv, real/ and the log: no temporary
  EXPECT_EQ(outputTarget(dir / "a.out").descriptor, -1);
}

}  // namespace
}  // namespace quirvale
