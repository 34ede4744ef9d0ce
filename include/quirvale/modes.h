// The modes of a simulation: the model of the working spaces, the type of
// machine, and how its working spaces are connected.
#pragma once

namespace quirvale {

// How the gas in the working spaces exchanges heat with their walls.
enum class Model {
  IT,   // isothermal: every working space at the temperature of its heat exchanger (closed form)
  AD,   // adiabatic working spaces, integrated over crank angle
  CHT,  // working spaces exchanging heat with their walls through the NTU "NTUcht"
};

// The machine types of the data file (type code 1..4).
enum class MachineType { Unknown = 0, Alpha = 1, Beta = 2, Gamma = 3, Vm = 4 };

// How the heat exchangers of a "vm" machine are connected (connection code:
// exactly 1 is "series", anything else "star").
enum class Connection { Star, Series };

// The names the reports print: "IT", "AD", "CHT".
inline const char* modelName(Model m) {
  switch (m) {
    case Model::IT:
      return "IT";
    case Model::AD:
      return "AD";
    case Model::CHT:
      return "CHT";
  }
  return "";
}

}  // namespace quirvale
