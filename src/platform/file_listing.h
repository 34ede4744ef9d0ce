// Names of the files of a directory with a given ending, built in-process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quirvale {

// Regular files (and links to them) in `dir` whose names end in "." +
// `extension` (case-sensitive), sorted by name. An unreadable directory
// gives an empty list.
std::vector<std::string> listFiles(const std::filesystem::path& dir, const std::string& extension);

}  // namespace quirvale
