// The loss model of the options as a text and back.
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>

#include "common/message_number.h"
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

void Options::check() const {
  const std::string whole = "must be a whole number from 1 to " + std::to_string(kMaxRepetitions);
  if (repeat < 1 || repeat > kMaxRepetitions) throw Error("repeat", std::to_string(repeat), whole);
  if (tolerance && !(*tolerance > 0 && std::isfinite(*tolerance))) {
    throw Error("tolerance", messageNumber(*tolerance), "must be above 0");
  }
  if (max_revolutions < 1 || max_revolutions > kMaxRepetitions) {
    throw Error("max_revolutions", std::to_string(max_revolutions), whole);
  }
  if (losses.any() && model == Model::IT) {
    throw Error("the extended losses need the model AD or CHT: \"IT\" holds every working space "
                "at its wall temperature and has no cycle to couple them to",
                "losses", lossesName(losses), "need the model AD or CHT, not IT");
  }
}

}  // namespace quirvale
