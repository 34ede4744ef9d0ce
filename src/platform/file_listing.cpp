#include "platform/file_listing.h"

#include <algorithm>
#include <system_error>

namespace quirvale {

std::vector<std::string> listFiles(const std::filesystem::path& dir, const std::string& extension) {
  std::vector<std::string> names;
  const std::string ending = "." + extension;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    std::string name = it->path().filename().string();
    if (name.size() > ending.size() &&
        name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
      names.push_back(std::move(name));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quirvale
