#include "text/print_channel.h"
#include "platform/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "quirvale/error.h"

namespace quirvale {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class FileChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quirvale_channel_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FileChannelTest, LinesEndWithCrLfAndExistingFileIsOverwritten) {
  const fs::path path = dir_ / "run.out";
  std::ofstream(path) << "old content that is longer than the new one";
  FileChannel ch(path);
  EXPECT_TRUE(ch.isOpen());
  ch.write("a");
  ch.endLine();
  ch.endLine();
  ch.write("b");
  ch.close();
  EXPECT_FALSE(ch.isOpen());
  ch.write("discarded after close");
  EXPECT_EQ(readBytes(path), "a\r\n\r\nb");
}

TEST_F(FileChannelTest, TextBeforeAStopStaysInTheFile) {
  const fs::path path = dir_ / "partial.out";
  try {
    FileChannel ch(path);
    ch.write("written");
    ch.endLine();
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(readBytes(path), "written\r\n");
}

TEST_F(FileChannelTest, UncreatableFileNamesThePath) {
  const fs::path path = dir_ / "missing" / "run.out";
  try {
    FileChannel ch(path);
    FAIL() << "no exception";
  } catch (const WriteError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Cannot write " + path.string() + ": "));
  }
  EXPECT_THROW(FileChannel{dir_}, WriteError);  // a folder
}

// /dev/full accepts the open and fails every write with "no space".
TEST(FileChannel, FullDeviceFailsLoudly) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  {
    FileChannel ch("/dev/full");
    ch.write("short text stays in the buffer");
    try {
      ch.close();
      FAIL() << "no exception";
    } catch (const WriteError& e) {
      EXPECT_THAT(e.what(), HasSubstr("Cannot write /dev/full: "));
    }
  }
  {
    // A long report fails while it is written, not only at the close.
    FileChannel ch("/dev/full");
    const std::string line(1000, 'x');
    EXPECT_THROW(
        for (int i = 0; i < 1000; ++i) {
          ch.write(line);
          ch.endLine();
        },
        WriteError);
  }  // the destructor closes quietly
}

TEST(Channels, NullConsoleAndString) {
  NullChannel null;
  null.write("x");
  null.endLine();
  EXPECT_FALSE(null.isOpen());

  ScriptedConsole console;
  ConsoleChannel screen(console);
  screen.write("a");
  screen.endLine();
  EXPECT_TRUE(screen.isOpen());
  EXPECT_EQ(console.output(), "a\n");

  StringChannel text;
  text.write("a");
  text.endLine();
  EXPECT_EQ(text.text(), "a\r\n");
}

}  // namespace
}  // namespace quirvale
