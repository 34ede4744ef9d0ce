// Gas property tables: values at the quoted temperatures, and every block at 500 K.
#include "input/gas_properties.h"

#include <gtest/gtest.h>

#include "quirvale/error.h"

namespace quirvale {
namespace {

// Published check values of the tables (rounded as quoted).
TEST(GasProperties, QuotedValues) {
  struct Case {
    const char* gas;
    double T, kGas, kTol, muGas, muTol, PrGas, PrTol;
  };
  const Case cases[] = {{"H2", 300, 0.182, 5e-4, 8.97e-06, 5e-9, 0.705, 5e-4},
                        {"He", 300, 0.157, 5e-4, 2.00e-05, 5e-8, 0.656, 5e-4},
                        {"Air", 600, 0.0458, 5e-5, 3.08e-05, 5e-8, 0.7095, 5e-5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gas);
    const GasState s = evaluateGas(loadGas(c.gas), c.T);
    EXPECT_NEAR(s.kGas, c.kGas, c.kTol);
    EXPECT_NEAR(s.muGas, c.muGas, c.muTol);
    EXPECT_NEAR(s.PrGas, c.PrGas, c.PrTol);
  }
}

// Every block, so that a mistyped coefficient or a block found under the wrong
// name shows. Reference values: the polynomials of the table evaluated
// independently at 500 K in double precision; Rgas = 8.31667 / molar mass.
TEST(GasProperties, EveryBlockAt500K) {
  struct Case {
    const char* gas;
    double Rgas, kGas, muGas, PrGas;
  };
  const Case cases[] = {
      {"H2", 4125.332341269841, 0.26675258124999995, 1.2590901124999994e-05, 0.6926496874999999},
      {"He", 2077.6092930302275, 0.22293380000000004, 2.837956875e-05, 0.6611991875000001},
      {"Ar", 208.18739361169523, 0.026750007187499997, 3.4283135000000006e-05, 0.6714881562499998},
      {"N2", 296.88608860172064, 0.038808035625000015, 2.6027047109375e-05, 0.7109334400000001},
      {"Air", 287.0787021056265, 0.0397776925, 2.7256937749999998e-05, 0.7089419625}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gas);
    const GasProperties gas = loadGas(c.gas);
    EXPECT_DOUBLE_EQ(gas.Rgas, c.Rgas);
    const GasState s = evaluateGas(gas, 500);
    EXPECT_NEAR(s.kGas, c.kGas, 1e-13 * c.kGas);
    EXPECT_NEAR(s.muGas, c.muGas, 1e-13 * c.muGas);
    EXPECT_NEAR(s.PrGas, c.PrGas, 1e-13 * c.PrGas);
  }
}

TEST(GasProperties, UnknownGasEndsTheRun) {
  try {
    loadGas("");
    FAIL() << "no Error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("gas code"), std::string::npos);
  }
}

}  // namespace
}  // namespace quirvale
