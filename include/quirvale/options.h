// What to compute for a machine: the model, the flow friction and how long
// the cycle integration repeats before its final revolution.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quirvale/modes.h"

namespace quirvale {

// The extended losses: mechanisms that the models "AD" and "CHT" can take
// beside their own losses, each on or off by itself. With every mechanism
// off the results are those of the plain model, bit for bit. The values
// they read are named parameters of the data file (friction_law.*,
// heater.heated_length, cooler.cooled_length); docs/models.md gives every
// equation with its source.
struct ExtendedLosses {
  // Mechanical friction F = a + b p + c N + d N^2 [W] (p mean pressure in
  // MPa, N speed in rpm) in place of the mechanical efficiencies and the
  // constant loss, when the file gives a coefficient other than 0.
  bool mechanical = false;
  // Heaters and coolers coupled to their walls: the data file's exchanger
  // temperatures are wall temperatures, and the gas temperature of each
  // exchanger is found so that its wall, over the heated length only,
  // passes the heat the cycle asks for.
  bool exchangers = false;
  // Regenerator screens: friction factor and heat transfer of woven screens
  // after Gedeon & Wood in place of the present screen laws.
  bool screens = false;
  // Flow losses: the flow-friction pressure drops (tubes, screens and the
  // passages' minor losses) are always calculated.
  bool flow = false;
  // Appendix gap: the enthalpy carried by the gas pumped in and out of the
  // displacer's clearance gap is heat that the heater must supply.
  bool appendix = false;

  bool any() const { return mechanical || exchangers || screens || flow || appendix; }
  bool operator==(const ExtendedLosses&) const = default;

  // Every mechanism on.
  static ExtendedLosses all() { return {true, true, true, true, true}; }
};

// The names of the mechanisms, in the order of the members above:
// "mechanical", "exchangers", "screens", "flow", "appendix".
inline constexpr const char* kLossMechanismNames[5] = {"mechanical", "exchangers", "screens",
                                                       "flow", "appendix"};

// The loss model as a text: "plain" with every mechanism off, "extended"
// with every one on, otherwise the names of those on joined by commas.
std::string lossesName(const ExtendedLosses& losses);

// Reads a loss model: "plain", "extended", or mechanism names joined by
// commas ("mechanical,exchangers"); "extended" followed by names each with a
// leading "-" switches those off ("extended,-screens"). Case is ignored.
// Throws Error naming the text and the names it takes.
ExtendedLosses lossesFromText(std::string_view text);

struct Options {
  // Model of the working spaces. "IT" first sets every working space to the
  // temperature of its heat exchanger and has a closed form: no repetition.
  Model model = Model::AD;

  // Calculate the flow-friction pressure drops: every working space then
  // has a pressure of its own, and the friction work enters the results.
  bool friction = false;

  // "AD" and "CHT" integrate the cycle in repetition calls of Ncyc
  // revolutions each (Ncyc is column 2 of data line 1), then one final
  // revolution that records the results.
  //
  // Without a tolerance: `repeat` repetition calls (at least 1).
  int repeat = 1;
  // With a tolerance: repetition calls until |dP/P| after a call is below
  // it, where dP/P = (P(0) - P(360)) / P(0) is the relative pressure
  // mismatch of the latest revolution, or until `max_revolutions`
  // revolutions have been integrated (Results::converged is then false).
  std::optional<double> tolerance;
  long max_revolutions = 10000;
  // With a tolerance: the periodic cycle is found by Anderson acceleration
  // of the working spaces' gas masses at the start of a revolution, from
  // revolution to revolution, in place of plain repetition (docs/models.md).
  // Every revolution is checked, and the final revolution, which records
  // the results, must itself have |dP/P| below the tolerance (another one
  // follows when it has not). Results lie within the tolerance of plain
  // repetition's, in fewer revolutions. Without a tolerance it changes
  // nothing.
  bool accelerate = false;

  // Mechanisms of loss beside the model's own ("AD" and "CHT" only).
  ExtendedLosses losses;

  // Throws Error naming the member, its value and the rule when a member is
  // out of range: `repeat` and `max_revolutions` whole numbers from 1 to
  // kMaxRepetitions, a `tolerance` above 0 and finite, extended losses only
  // with "AD" or "CHT". simulate() checks its options; front ends call this
  // to refuse a setting before anything is computed.
  void check() const;
};

// Most repetition calls, and most revolutions of a converged run: far below
// 2^24, where the single-precision revolution counter would stop counting.
inline constexpr long kMaxRepetitions = 1000000;

}  // namespace quirvale
