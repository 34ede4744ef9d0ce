// Built-in property data of the working gases and their evaluation.
#pragma once

#include <array>
#include <string>

namespace quirvale {

// Universal gas constant as the model uses it [J/(mol K)].
inline constexpr double Runiv = 8.31667;

// Data of the chosen gas, loaded once during the preparation.
struct GasProperties {
  double molarMass = 0;                // [kg/mol]
  double Rgas = 0;                     // specific gas constant Runiv / molarMass [J/(kg K)]
  std::array<double, 6> kCoef{};       // conductivity polynomial in T [K] -> [mW/(m K)]
  std::array<double, 6> muCoef{};      // viscosity polynomial in T [K] -> [uPa s]
  std::array<double, 6> PrCoef{};      // Prandtl number polynomial in T [K]
};

// Properties at one gas temperature.
struct GasState {
  double kGas = 0;   // thermal conductivity [W/(m K)]
  double muGas = 0;  // dynamic viscosity [Pa s]
  double PrGas = 0;  // Prandtl number [-]
};

// Selects the block of `gasName` ("H2", "He", "Ar", "N2", "Air").
// An unknown name throws Error (the data file's gas code was invalid).
GasProperties loadGas(const std::string& gasName);

// Evaluates conductivity, viscosity and Prandtl number at Tgas [K]. A value
// that is not above 0 (Tgas far outside the tables' range) throws Error
// naming the temperature.
GasState evaluateGas(const GasProperties& gas, double Tgas);

}  // namespace quirvale
