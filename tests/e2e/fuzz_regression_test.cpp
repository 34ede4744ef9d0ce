// The inputs the data-file fuzz target found faults with, kept under
// tests/data/fuzz, and the example machines, run through the same case as
// the fuzz target: each must be refused with a clear stop or run soundly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../fuzz/data_file_case.h"

namespace quirvale {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> caseFiles() {
  std::vector<fs::path> files;
  for (const char* dir : {QUIRVALE_TEST_DATA "/fuzz", QUIRVALE_EXAMPLES}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      const bool example = e.path().extension() == ".in";
      if (e.is_regular_file() && (example || std::string(dir).ends_with("/fuzz"))) {
        files.push_back(e.path());
      }
    }
  }
  return files;
}

TEST(FuzzRegression, EveryKeptInputEndsSoundly) {
  const std::vector<fs::path> files = caseFiles();
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(fuzz::runDataFileCase(text.str()), "") << file;
  }
}

}  // namespace
}  // namespace quirvale
