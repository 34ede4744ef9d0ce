// The per-degree arrays of Results as a plain CSV table in SI units.
#pragma once

#include <string>

#include "quirvale/results.h"

namespace quirvale {

// One heading line and one row per degree of crank angle (0 to 360): the
// crank angle, then for every working space in the order of
// Results::spaces its pressure, gas temperature, volume and the mass flow
// into it, each heading naming the space, the quantity and its unit:
// "crank_angle_deg,aE_pressure_Pa,aE_temperature_K,aE_volume_m3,
// aE_mass_flow_kg_s,aC_pressure_Pa,...". Numbers carry 10 significant
// digits with a point as the decimal mark; a number that is not finite is
// an empty field. Lines end in "\n".
std::string tracesCsv(const Results& results);

}  // namespace quirvale
