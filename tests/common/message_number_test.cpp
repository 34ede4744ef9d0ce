#include "common/message_number.h"

#include <gtest/gtest.h>

#include <limits>

namespace quirvale {
namespace {

TEST(MessageNumber, ShowsTheValueAsTypedAndNoMore) {
  struct Case {
    double value;
    const char* shown;
  };
  const Case cases[] = {
      {900, "900"},                              // whole numbers written out
      {2e9, "2000000000"},                       //
      {static_cast<float>(0.4), "0.4"},          // a single-precision input as typed
      {0.4, "0.4"},                              //
      {0.1 + 0.2, "0.30000000000000004"},        // every digit a double needs
      {1e-30, "1E-30"},                          // the program's own exponent form
      {-2.5, "-2.5"},                            //
      {-0.0, "0"},                               //
      {std::numeric_limits<double>::quiet_NaN(), "*"},
      {std::numeric_limits<double>::infinity(), "*"},
  };
  for (const Case& c : cases) EXPECT_EQ(messageNumber(c.value), c.shown) << c.shown;
  EXPECT_EQ(messageNumber(127.00000000000001, 6), "127");
  EXPECT_EQ(messageNumber(-0.0123456789, 3), "-0.0123");
}

}  // namespace
}  // namespace quirvale
