#include "platform/file_listing.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quirvale {
namespace {

TEST(FileListing, SortsByNameAndKeepsOnlyTheEnding) {
  const auto dir = std::filesystem::temp_directory_path() / "quirvale_listing_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "sub.in");  // a directory is not listed
  for (const char* name : {"b.in", "a.in", "c.out", "d.IN", "in"}) std::ofstream(dir / name) << "x";
  EXPECT_EQ(listFiles(dir, "in"), (std::vector<std::string>{"a.in", "b.in"}));
  EXPECT_EQ(listFiles(dir, "out"), (std::vector<std::string>{"c.out"}));
  EXPECT_TRUE(listFiles(dir / "missing", "in").empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quirvale
