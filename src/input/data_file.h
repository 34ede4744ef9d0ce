// Reading of the data lines of an input file into the data item list, with the
// user's revisions applied, and the revision entries themselves.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/machine_description.h"

namespace quirvale {

// Reads the data lines of `fileText` into a data item list and applies the
// revisions. A UTF-8 byte-order mark at the start of the text is skipped.
// Throws Error naming the text line when a data line is longer than a field
// can hold (4096 characters), or when the rest of a longer field would read
// as a data line: the reader would cut it and shift every later value.
//
// The text is read field by field (a comma or a line end ends a field). A field
// whose first character (after leading blanks and tabs) is an uppercase "D" is a
// data line; its characters are counted from that "D". Its line number is the
// numeric value of characters 5 and 6; characters 1 to 7 carry no values; from
// character 8 to the last character of the line, a blank is skipped, "/" ends
// an item, and any other character is added to the item's text. Text after the
// last "/" is never converted. Item n is the numeric value of the n-th item
// text; items 1..170 are kept, further values are counted in `ignored`.
//
// A revision replaces the value at its line number and column (1 = first value
// of the line) wherever that value stands: at each value, the first entry in
// confirmation order that is not yet applied and names this line and column is
// applied, and its `applied` flag is set. The value stored is the revised value
// rounded to 16 significant digits. Entries that match no kept value stay
// unapplied (see readingNotes).
DataItems readDataLines(std::string_view fileText, RevisionList& revisions);

// The item of the first value read at data line `line`, column `column` (the
// value a revision there reaches), or 0 when the data lines hold none there.
int firstItemAt(const DataItems& items, int line, int column);

// The messages to show once after the reading: one per revision that was not
// applied (with its line and column), one per kept value whose text is not a
// decimal number (decimalNumber; it is read by its leading number, "0x5DC"
// as 0), and one when values beyond the 170 kept were ignored. Empty when
// there is nothing to say.
std::vector<std::string> readingNotes(const DataItems& items, const RevisionList& revisions,
                                      std::string_view fileText);

// The value a revision puts in place of a data file's value: its text with 16
// significant digits read back as the file's values are. A revised file, a
// changed Machine and a design of a study hold these bits, and a tie follows
// them.
double revisedValue(double value);

// A revision entry with its log text: the line number as single-precision
// number text, "/", the column as double number text (" 2/ 2", " 12/ 3.5").
Revision makeRevision(float revLine, double revDataNo, double revValue);

// Parses "line/column/value" as the revision dialogue does: the line number is
// the numeric value of the text before the first "/" (held in single
// precision), the column the value of the text between the first and the
// second "/", the value that of the text after the second "/" (a third "/" and
// what follows it are ignored by the numeric conversion). nullopt when the text
// holds fewer than two "/".
std::optional<Revision> parseRevision(std::string_view text);

}  // namespace quirvale
