#include "input/gas_properties.h"

#include <cmath>

#include "common/message_number.h"
#include "quirvale/error.h"

namespace quirvale {

namespace {

// One block of the property table: molar mass [kg/mol], then the polynomial
// coefficients c0..c5 in T [K] of conductivity [mW/(m K)], viscosity [uPa s]
// and Prandtl number [-].
struct GasBlock {
  const char* gasName;
  double molarMass;
  std::array<double, 6> kCoef;
  std::array<double, 6> muCoef;
  std::array<double, 6> PrCoef;
};

// Stored in this order (hydrogen first); blocks are found by name, not by gas code.
constexpr GasBlock kGasTable[] = {
    {"H2",
     0.002016,
     {-1.19432e+01, 9.56312e-01, -1.60237e-03, 2.45068e-06, -2.02307e-09, 6.79653e-13},
     {8.00273e-01, 3.99010e-02, -6.53362e-05, 9.79543e-08, -7.70319e-11, 2.38203e-14},
     {7.60937e-01, -9.55699e-04, 5.34244e-06, -1.28178e-08, 1.32989e-11, -4.96013e-15}},
    {"He",
     0.004003,
     {1.92366e+01, 6.02152e-01, -6.50132e-04, 6.95424e-07, -3.91565e-10, 8.63684e-14},
     {2.93970e+00, 7.37569e-02, -7.67650e-05, 8.30125e-08, -4.72335e-11, 1.05024e-14},
     {7.63791e-01, -9.25539e-04, 2.85622e-06, -3.91602e-09, 2.45748e-12, -5.74954e-16}},
    {"Ar",
     0.039948,
     {1.91413e+00, 5.94347e-02, -1.93757e-05, -3.06439e-09, 6.43152e-12, -1.80701e-15},
     {-6.06089e+00, 1.37960e-01, -1.86739e-04, 1.89626e-07, -1.01371e-10, 2.17988e-14},
     {5.36391e-01, 1.17362e-03, -3.47902e-06, 4.59092e-09, -2.82587e-12, 6.65409e-16}},
    {"N2",
     0.028013,
     {2.45355e+00, 9.34254e-02, -5.46948e-05, 3.29936e-08, -1.48077e-11, 3.73654e-15},
     {1.88499e+00, 6.34040e-02, -3.87808e-05, 1.90207e-08, -3.85935e-12, -3.58725e-17},
     {8.19343e-01, -6.08934e-04, 1.07953e-06, -6.65312e-10, 1.54159e-13, -9.47192e-18}},
    {"Air",
     0.02897,
     {1.42738e+00, 1.03120e-01, -8.71512e-05, 9.41497e-08, -5.77337e-11, 1.33682e-14},
     {-6.73596e-01, 8.50502e-02, -8.62513e-05, 6.89421e-08, -2.87823e-11, 4.78048e-15},
     {7.71282e-01, -2.94983e-04, 4.80044e-07, -3.49629e-10, 1.57618e-13, -3.22252e-17}},
};

// c0 + c1 T + c2 T^2 + ... + c5 T^5, summed from c0 upwards; each term is the
// power T^i times ci.
double polynomial(const std::array<double, 6>& c, double T) {
  double sum = c[0];
  for (int i = 1; i <= 5; ++i) sum = sum + std::pow(T, i) * c[i];
  return sum;
}

}  // namespace

GasProperties loadGas(const std::string& gasName) {
  for (const GasBlock& block : kGasTable) {
    if (gasName != block.gasName) continue;
    GasProperties gas;
    gas.molarMass = block.molarMass;
    gas.Rgas = Runiv / gas.molarMass;
    gas.kCoef = block.kCoef;
    gas.muCoef = block.muCoef;
    gas.PrCoef = block.PrCoef;
    return gas;
  }
  throw Error("No property table for the gas \"" + gasName +
              "\": the gas code must be 1 He, 2 Ar, 3 H2, 4 N2 or 5 Air");
}

GasState evaluateGas(const GasProperties& gas, double Tgas) {
  GasState state;
  state.kGas = polynomial(gas.kCoef, Tgas) / 1000;    // mW/(m K) -> W/(m K)
  state.muGas = 1e-6 * polynomial(gas.muCoef, Tgas);  // uPa s -> Pa s
  state.PrGas = polynomial(gas.PrCoef, Tgas);
  // Far outside the temperatures the tables were fitted to, a polynomial can
  // turn negative; Re^0.8 and Pr^0.4 of such values are not numbers.
  if (!(state.kGas > 0 && state.muGas > 0 && state.PrGas > 0) || !std::isfinite(state.kGas) ||
      !std::isfinite(state.muGas) || !std::isfinite(state.PrGas)) {
    throw Error("ERROR: gas properties at T = " + messageNumber(Tgas, 6) +
                " K lie outside the property table (conductivity, viscosity and Prandtl number "
                "must be above 0): check the temperatures of the machine  !!");
  }
  return state;
}

}  // namespace quirvale
