#include "input/data_file.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

#include "common/message_number.h"
#include "common/field_reader.h"
#include "quirvale/error.h"
#include "text/picture.h"

namespace quirvale {

namespace {

// The UTF-8 byte-order mark some editors put at the start of a text file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Calls onValue(lineNo, column, textLine, itemText) for every value of every
// data line of `fileText`, in file order. A field never spans a text line (it
// ends at a comma or a line end, a quoted one at the latest at the line end),
// so the text is read line by line, which gives the text line of each value.
// A byte-order mark at the start of the text is skipped. Throws Error for a
// data line longer than a field can hold: the reader would cut it and a
// value would be lost or a value of the next field taken, shifting every
// later value.
template <class OnValue>
void scanDataLines(std::string_view fileText, OnValue&& onValue) {
  std::size_t pos = fileText.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  int textLine = 0;
  while (pos < fileText.size()) {
    // One text line, ended by LF, CR or CR LF.
    std::size_t end = pos;
    while (end < fileText.size() && fileText[end] != '\n' && fileText[end] != '\r') ++end;
    const std::string_view lineText = fileText.substr(pos, end - pos);
    pos = end;
    if (pos < fileText.size() && fileText[pos] == '\r') ++pos;
    if (pos < fileText.size() && fileText[pos] == '\n' && (pos == end || pos == end + 1)) ++pos;
    ++textLine;

    FieldReader reader{std::string(lineText)};
    bool afterCut = false;
    while (const std::optional<std::string> field = reader.next()) {
      const std::string& f = *field;
      const bool dataLine = !f.empty() && f[0] == 'D';
      // A data line cut by the field limit, or the rest of a cut field that
      // would read as a data line of its own.
      if (dataLine && (reader.cut() || afterCut)) {
        throw Error("line " + std::to_string(textLine) + " of the data file is longer than " +
                    std::to_string(FieldReader::kMaxFieldLength) +
                    " characters, the most a data line can hold: split its values over more "
                    "data lines");
      }
      afterCut = reader.cut();
      if (!dataLine) continue;
      // Characters 5 and 6 hold the line number; the values start at character 8.
      const float lineNo =
          static_cast<float>(f.size() > 4 ? numericValue(std::string_view(f).substr(4, 2)) : 0.0);
      int column = 0;
      std::string itemText;
      for (std::size_t i = 7; i < f.size(); ++i) {
        const char ch = f[i];
        if (ch == ' ') continue;  // blanks inside a number are removed
        if (ch == '/') {
          ++column;
          onValue(lineNo, column, textLine, std::move(itemText));
          itemText.clear();
        } else {
          itemText.push_back(ch);
        }
      }
    }
  }
}

// The text of a revision's label as notes show it: " 2/ 2" -> "2/ 2".
std::string label(const Revision& r) {
  std::string text = r.revisedText;
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

}  // namespace

DataItems readDataLines(std::string_view fileText, RevisionList& revisions) {
  for (Revision& r : revisions.entries) r.applied = false;
  DataItems items;
  int n = 0;
  scanDataLines(fileText, [&](float lineNo, int column, int textLine, std::string itemText) {
    ++n;
    if (n > DataItems::kCapacity) {
      ++items.ignored;
      return;
    }
    std::optional<double> revised;
    for (Revision& r : revisions.entries) {
      if (r.applied || r.revLine != lineNo || r.revDataNo != column) continue;
      revised = revisedValue(r.revValue);
      r.applied = true;
      break;
    }
    items.item[n] = revised ? *revised : numericValue(itemText);
    items.dataLine[n] = lineNo;
    items.textLine[n] = textLine;
    items.column[n] = column;
  });
  items.count = std::min(n, DataItems::kCapacity);
  return items;
}

std::vector<std::string> readingNotes(const DataItems& items, const RevisionList& revisions,
                                      std::string_view fileText) {
  std::vector<std::string> notes;
  // Positions (line number, column) of the values that were kept, and of all values.
  std::set<std::pair<float, int>> kept;
  std::set<std::pair<float, int>> all;
  // Value texts that are not decimal numbers, read by their leading number.
  std::vector<std::string> nonNumbers;
  int n = 0;
  scanDataLines(fileText, [&](float lineNo, int column, int textLine, const std::string& text) {
    ++n;
    all.insert({lineNo, column});
    if (n > DataItems::kCapacity) return;
    kept.insert({lineNo, column});
    // An empty text (two slashes in a row) is 0 by the file's own rule.
    if (text.empty() || decimalNumber(text)) return;
    nonNumbers.push_back("Value " + std::to_string(column) + " of data line " +
                         messageNumber(static_cast<double>(lineNo)) + " (line " +
                         std::to_string(textLine) + " of the file), \"" +
                         (text.size() > 40 ? text.substr(0, 40) + "..." : text) +
                         "\", is not a decimal number: read as " +
                         messageNumber(items.item[static_cast<std::size_t>(n)]));
  });

  for (const Revision& r : revisions.entries) {
    if (r.applied) continue;
    std::string note =
        "Revised data " + label(r) + " (value " + messageNumber(r.revValue) + ") not applied: ";
    const bool wholeColumn =
        r.revDataNo >= 1 && r.revDataNo <= 1e6 && r.revDataNo == std::floor(r.revDataNo);
    const std::pair<float, int> at{r.revLine, wholeColumn ? static_cast<int>(r.revDataNo) : 0};
    if (wholeColumn && kept.count(at) > 0) {
      note += "that value was already revised by an earlier entry";
    } else if (wholeColumn && all.count(at) > 0) {
      note += "that value lies beyond the " + std::to_string(DataItems::kCapacity) +
              " values that are read";
    } else {
      note += "no data line " + messageNumber(static_cast<double>(r.revLine)) +
              " has a value in column " + messageNumber(r.revDataNo);
    }
    notes.push_back(note);
  }
  notes.insert(notes.end(), nonNumbers.begin(), nonNumbers.end());
  if (items.ignored > 0) {
    notes.push_back("The data lines hold " + std::to_string(items.count + items.ignored) +
                    " values: only the first " + std::to_string(DataItems::kCapacity) +
                    " are read; the other " + std::to_string(items.ignored) + " are ignored");
  }
  return notes;
}

double revisedValue(double value) { return numericValue(numberToText(value)); }

int firstItemAt(const DataItems& items, int line, int column) {
  for (int k = 1; k <= items.count; ++k) {
    if (items.dataLine[static_cast<std::size_t>(k)] == static_cast<float>(line) &&
        items.column[static_cast<std::size_t>(k)] == column) {
      return k;
    }
  }
  return 0;
}

Revision makeRevision(float revLine, double revDataNo, double revValue) {
  Revision r;
  r.revLine = revLine;
  r.revDataNo = revDataNo;
  r.revValue = revValue;
  r.revisedText = numberToText(revLine) + "/" + numberToText(revDataNo);
  return r;
}

std::optional<Revision> parseRevision(std::string_view text) {
  const std::size_t s1 = text.find('/');
  if (s1 == std::string_view::npos) return std::nullopt;
  const std::size_t s2 = text.find('/', s1 + 1);
  if (s2 == std::string_view::npos) return std::nullopt;
  const float revLine = static_cast<float>(numericValue(text.substr(0, s1)));
  const double revDataNo = numericValue(text.substr(s1 + 1, s2 - s1 - 1));
  const double revValue = numericValue(text.substr(s2 + 1));
  return makeRevision(revLine, revDataNo, revValue);
}

}  // namespace quirvale
