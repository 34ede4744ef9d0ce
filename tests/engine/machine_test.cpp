// The library's reading of parameters and number texts: a value named by its
// name or its LINE/COLUMN is the same value, and texts that are not decimal
// numbers, or values that are not finite, are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "quirvale/error.h"
#include "quirvale/machine.h"

namespace quirvale {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

Machine alpha() { return Machine::fromFile(std::filesystem::path(QUIRVALE_EXAMPLES) / "alpha.in"); }

TEST(Machine, NameAndLineColumnAreTheSameValue) {
  Machine m = alpha();
  EXPECT_EQ(m.get("2/2"), m.get("speed"));
  EXPECT_EQ(m.locate("2/2").column, 2);
  m.set("2/2", 1234);
  EXPECT_EQ(m.get("speed"), 1234);
  EXPECT_THAT([&] { m.set("speed", 1000); },
              ThrowsMessage<Error>(HasSubstr("already revised by an earlier entry")));
  EXPECT_THAT([&] { m.get("2/99"); }, ThrowsMessage<Error>(HasSubstr("parameter 2/99: no data")));
}

TEST(Machine, RefusesValuesThatAreNotFinite) {
  Machine m = alpha();
  for (const double v : {NAN, INFINITY, -INFINITY}) {
    EXPECT_THAT([&] { m.set("speed", v); }, ThrowsMessage<Error>(HasSubstr("is not finite")));
  }
  EXPECT_TRUE(m.changes().empty());
}

// The public reading of a number text is the data file's, and refuses what
// the data file would only read by its leading number.
TEST(NumberFromText, DecimalNumbersOnly) {
  EXPECT_EQ(numberFromText(" 1500 "), 1500);
  EXPECT_EQ(numberFromText("2.5D2"), 250);
  for (const char* text : {"0x5DC", "inf", "nan", "1,5", "", "1e999"}) {
    EXPECT_THAT([&] { numberFromText(text); },
                ThrowsMessage<Error>(HasSubstr("is not a decimal number")))
        << text;
  }
}

}  // namespace
}  // namespace quirvale
