// The loss model of the options as a text and back.
#include <cctype>
#include <string>
#include <string_view>

#include "quirvale/error.h"
#include "quirvale/options.h"

namespace quirvale {

namespace {

bool* memberOf(ExtendedLosses& losses, std::string_view name) {
  bool* const members[5] = {&losses.mechanical, &losses.exchangers, &losses.screens,
                            &losses.flow, &losses.appendix};
  for (int n = 0; n < 5; ++n) {
    if (name == kLossMechanismNames[n]) return members[n];
  }
  return nullptr;
}

std::string lower(std::string_view text) {
  std::string out;
  for (char ch : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string lossesName(const ExtendedLosses& losses) {
  if (!losses.any()) return "plain";
  if (losses == ExtendedLosses::all()) return "extended";
  ExtendedLosses copy = losses;
  std::string text;
  for (const char* name : kLossMechanismNames) {
    if (!*memberOf(copy, name)) continue;
    if (!text.empty()) text += ',';
    text += name;
  }
  return text;
}

ExtendedLosses lossesFromText(std::string_view text) {
  const std::string all = lower(text);
  auto refuse = [&](const std::string& why) -> Error {
    return Error("losses \"" + std::string(text) + "\": " + why +
                 "; give plain, extended, or names among mechanical, exchangers, screens, flow, "
                 "appendix joined by commas (extended,-NAME leaves NAME out)");
  };
  ExtendedLosses losses;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const std::size_t comma = all.find(',', start);
    const std::string item =
        trimmed(std::string_view(all).substr(start, comma == std::string::npos ? std::string::npos
                                                                               : comma - start));
    if (item.empty()) throw refuse("an empty name");
    if (item == "plain" || item == "extended") {
      if (!first) throw refuse("\"" + item + "\" can only come first");
      if (item == "extended") losses = ExtendedLosses::all();
    } else {
      const bool off = item.front() == '-';
      bool* member = memberOf(losses, off ? std::string_view(item).substr(1) : item);
      if (member == nullptr) throw refuse("no mechanism is named \"" + item + "\"");
      *member = !off;
    }
    first = false;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return losses;
}

}  // namespace quirvale
