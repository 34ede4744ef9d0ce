// Reading of the data lines: which fields are data, how values are cut out,
// and how revisions are applied and reported.
#include "input/data_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quirvale/error.h"

namespace quirvale {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// The empty revision list gives the values as the text alone yields them. Items count from 1, so
// slot 0 is skipped and the copy ends after `count` values.
std::vector<double> valuesOf(const std::string& text) {
  RevisionList none;
  const DataItems items = readDataLines(text, none);
  return std::vector<double>(items.item.begin() + 1, items.item.begin() + 1 + items.count);
}

TEST(ReadDataLines, WhichFieldsAreDataLines) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<double> values;
  };
  // Values start at character 8 and each one needs a closing slash. In "D   01 1,5/ 2/ x" the
  // comma ends the field at "D   01 1", which has no slash, and the remaining "5/ 2/ x" does not
  // start with D, so neither part gives a value. In "2.5D2//abc/-.5e1/" the D is an exponent
  // (250), while the empty item and the word each keep their place as 0, so later columns do not
  // shift.
  const Case cases[] = {
      {"comment, empty line, lowercase d contribute nothing",
       "* D   01 1/ x\n\nd   01 2/ x\n  \"D   01 3/\"x\nD   01 4/ x\n",
       {3, 4}},
      {"an indented data line counts from its D", "   \tD   01 5/ x\n", {5}},
      {"a line of 7 characters or fewer gives nothing", "D   01\nD   01 \n", {}},
      {"text after the last slash is not converted", "D   01 5/ 6\n", {5}},
      {"the value before a final slash is kept", "D   01 5/\nD   02 7/6/", {5, 7, 6}},
      {"a line of 8 characters ending in a slash", "D   01 /", {0}},
      {"blanks inside a number are removed", "D   01 1 000/ x", {1000}},
      {"empty item, word, exponent D", "D   01 2.5D2//abc/-.5e1/ x", {250, 0, 0, -5}},
      {"a decimal comma cuts the line", "D   01 1,5/ 2/ x\n", {}},
      {"a comma starts a new field that may be a data line", "D   01 7/, D   02 8/ x", {7, 8}},
      {"CR and CR LF end lines", "D   01 1/ x\rD   02 2/ x\r\nD   03 3/ x", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(valuesOf(c.text), c.values);
  }
}

TEST(ReadDataLines, LineNumberFromCharactersFiveAndSix) {
  struct Case {
    const char* text;
    float line;
  };
  // One digit may stand in either character, and two blanks give 0. "Dxxx3x" gives 3: characters 2
  // to 4 are not checked, and the number ends at the first character that cannot belong to it.
  const Case cases[] = {{"D   2  9/ x", 2},  {"D    2 9/ x", 2}, {"D   02 9/ x", 2},
                        {"D   12 9/ x", 12}, {"D      9/ x", 0}, {"Dxxx3x 9/ x", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RevisionList none;
    const DataItems items = readDataLines(c.text, none);
    // The checks below read slot 1, which holds a value of this line only if exactly one was
    // found.
    ASSERT_EQ(items.count, 1);
    EXPECT_EQ(items.dataLine[1], c.line);
    EXPECT_EQ(items.textLine[1], 1);
  }
}

const char* const kTwoLines =
    "* header\n"
    "D   02 1.0/ 750/ 1.0/ mean pressure  speed  buffer pressure\n"
    "D   05 1/ 6.0/ 4.0/ piston\n";

TEST(ReadDataLines, RevisionsApplyInAnyOrder) {
  RevisionList revisions;
  revisions.entries = {makeRevision(5, 3, 5.5), makeRevision(2, 2, 800)};
  const DataItems items = readDataLines(kTwoLines, revisions);
  EXPECT_EQ(items.item[2], 800);
  EXPECT_EQ(items.item[6], 5.5);
  EXPECT_TRUE(revisions.entries[0].applied);
  EXPECT_TRUE(revisions.entries[1].applied);
  EXPECT_TRUE(readingNotes(items, revisions, kTwoLines).empty());
}

TEST(ReadDataLines, UnmatchedRevisionsAreReportedOnceAndBlockNothing) {
  RevisionList revisions;
  revisions.entries = {makeRevision(7, 1, 1), makeRevision(2, 9, 2), makeRevision(2, 2, 800),
                       makeRevision(2, 2, 900), makeRevision(2, 1.5, 3)};
  const DataItems items = readDataLines(kTwoLines, revisions);
  EXPECT_EQ(items.item[2], 800);  // the first entry for a value takes it
  const std::vector<bool> applied = {false, false, true, false, false};
  for (std::size_t k = 0; k < applied.size(); ++k) {
    EXPECT_EQ(revisions.entries[k].applied, applied[k]) << "entry " << k + 1;
  }
  // The notes follow the order of the entries. The fourth entry gets its own wording because its
  // value exists but is already taken.
  const std::vector<std::string> expected = {
      "Revised data 7/ 1 (value 1) not applied: no data line 7 has a value in column 1",
      "Revised data 2/ 9 (value 2) not applied: no data line 2 has a value in column 9",
      "Revised data 2/ 2 (value 900) not applied: that value was already revised by an earlier "
      "entry",
      "Revised data 2/ 1.5 (value 3) not applied: no data line 2 has a value in column 1.5"};
  EXPECT_EQ(readingNotes(items, revisions, kTwoLines), expected);
}

TEST(ReadDataLines, RepeatedLineNumbersTakeRevisionsInFileOrder) {
  const char* text = "D   03 1/ x\nD   03 2/ x\n";
  RevisionList revisions;
  revisions.entries = {makeRevision(3, 1, 10), makeRevision(3, 1, 20)};
  const DataItems items = readDataLines(text, revisions);
  EXPECT_EQ(items.item[1], 10);
  EXPECT_EQ(items.item[2], 20);
}

TEST(ReadDataLines, RevisedValueKeepsSixteenSignificantDigits) {
  RevisionList revisions;
  // In double precision 0.1 + 0.2 is 0.30000000000000004, which needs 17 digits. Cut to 16 it
  // becomes exactly 0.3, so the exact comparisons below tell the two apart.
  revisions.entries = {makeRevision(1, 1, 0.1 + 0.2)};
  const DataItems items = readDataLines("D   01 1/ x", revisions);
  EXPECT_EQ(items.item[1], 0.3);
  EXPECT_NE(items.item[1], 0.1 + 0.2);
}

TEST(ReadDataLines, ValuesBeyondTheListAreIgnoredAndSaidOnce) {
  std::string text;
  for (int line = 1; line <= 35; ++line) text += "D   01 1/ 2/ 3/ 4/ 5/ x\n";  // 175 values
  RevisionList revisions;
  // All 35 lines carry the number 1, yet this entry changes only the first one's value. It counts
  // as applied, so the notes hold nothing but the message about the limit.
  revisions.entries = {makeRevision(1, 1, 9)};
  const DataItems items = readDataLines(text, revisions);
  EXPECT_EQ(items.count, 170);
  EXPECT_EQ(items.ignored, 5);
  EXPECT_EQ(items.item[170], 5);
  EXPECT_EQ(items.textLine[170], 34);
  const std::vector<std::string> expected = {
      "The data lines hold 175 values: only the first 170 are read; the other 5 are ignored"};
  EXPECT_EQ(readingNotes(items, revisions, text), expected);
}

// Blanks between values are free, so a data line can outgrow the 4096
// characters a field holds; cut there, a value would be lost or taken from
// the rest, and every later value would shift. Such a file is refused,
// naming the text line; lines that fit, and long comments whose rest is no
// data line, read as before.
TEST(ReadDataLines, RefusesADataLineLongerThanAFieldHolds) {
  const std::string head = "* machine\nD   01 1/ 2/ x\n";
  // Builds a line of exactly `length` characters: 9 in front, blanks, then "4/x". The length must
  // be at least 12, or the unsigned subtraction wraps around.
  auto dataLine = [](std::size_t length) {
    std::string line = "D   02 3/";
    line += std::string(length - line.size() - 3, ' ') + "4/x";
    return line;
  };
  struct Case {
    const char* what;
    std::string text;
    bool refused;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"4096 characters", head + dataLine(4096) + "\nD   03 5/ x\n", false, {1, 2, 3, 4, 5}},
      {"4097 characters", head + dataLine(4097) + "\nD   03 5/ x\n", true, {}},
      {"indented, 4096 from the D", head + "  " + dataLine(4096) + "\n", false, {1, 2, 3, 4}},
      {"the rest of a long comment reads as a data line",
       head + std::string(4096, '*') + "D   03 5/ x\n",
       true,
       {}},
      {"a long comment", head + std::string(5000, '*') + "\nD   03 5/ x", false, {1, 2, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RevisionList none;
    if (c.refused) {
      EXPECT_THAT([&] { readDataLines(c.text, none); },
                  ThrowsMessage<Error>(HasSubstr("line 3 of the data file is longer than 4096 "
                                                 "characters, the most a data line can hold")));
    } else {
      EXPECT_EQ(valuesOf(c.text), c.values);
    }
  }
}

// A UTF-8 byte-order mark in front of the first line is no part of it: the
// data line it stands before is read.
TEST(ReadDataLines, SkipsAByteOrderMark) {
  // The literal is split because D is a hexadecimal digit: written together, "\xBFD" would be read
  // as one escape.
  EXPECT_EQ(valuesOf("\xEF\xBB\xBF"
                     "D   01 1/ 2/ x\nD   02 3/ x\n"),
            (std::vector<double>{1, 2, 3}));
  // Anywhere but at the start of the text the mark is ordinary characters, so this field does not
  // begin with D and its 3 is not read.
  EXPECT_EQ(valuesOf("D   01 1/ x\n\xEF\xBB\xBF"
                     "D   02 3/ x\n"),
            (std::vector<double>{1}));
}

// A value whose text is not a decimal number is read by its leading number
// (the file's own rule), and the reading says so, naming where it stands.
TEST(ReadDataLines, NotesValuesThatAreNotDecimalNumbers) {
  const std::string text = "* machine\nD   02 0x5DC/ 1 500/ inf/ 2.5D2// 1e/ x\n";
  RevisionList none;
  const DataItems items = readDataLines(text, none);
  // "1 500" and "2.5D2" are accepted forms and get no note, nor does the empty fifth item. That
  // item still counts, which makes "1e" value 6.
  const std::vector<std::string> expected = {
      "Value 1 of data line 2 (line 2 of the file), \"0x5DC\", is not a decimal number: read "
      "as 0",
      "Value 3 of data line 2 (line 2 of the file), \"inf\", is not a decimal number: read "
      "as 0",
      "Value 6 of data line 2 (line 2 of the file), \"1e\", is not a decimal number: read as 1"};
  EXPECT_EQ(readingNotes(items, none, text), expected);
}

TEST(ParseRevision, AsTyped) {
  struct Case {
    const char* typed;
    float line;
    double column, value;
    const char* text;
  };
  // A fourth part is ignored. Unlike in data lines, a blank ends the number here: "7 5" gives 7,
  // where "1 000" in a data line gives 1000. The text kept holds only line and column, with a
  // blank in front and after the slash.
  const Case cases[] = {{"2/2/750", 2, 2, 750, " 2/ 2"},      {"5/3/5.5", 5, 3, 5.5, " 5/ 3"},
                        {"12/3.5/1", 12, 3.5, 1, " 12/ 3.5"}, {"3/1/-0.5", 3, 1, -0.5, " 3/ 1"},
                        {"2/2/750/9", 2, 2, 750, " 2/ 2"},    {" 2 / 2 / 7 5", 2, 2, 7, " 2/ 2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::optional<Revision> r = parseRevision(c.typed);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->revLine, c.line);
    EXPECT_EQ(r->revDataNo, c.column);
    EXPECT_EQ(r->revValue, c.value);
    EXPECT_EQ(r->revisedText, c.text);
    EXPECT_FALSE(r->applied);
  }
  // Line, column and value are all required. With fewer parts the result is empty rather than a
  // revision with defaults filled in.
  for (const char* typed : {"", "2", "2/750"}) EXPECT_FALSE(parseRevision(typed)) << typed;
}

}  // namespace
}  // namespace quirvale
