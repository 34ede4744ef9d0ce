// Crank-angle table: pressure of every working space relative to the mean
// pressure and gas temperature relative to the wall temperature, at evenly
// spaced crank angles over one revolution.
#pragma once

#include "common/crank_rows.h"
#include "engine/records.h"
#include "text/console.h"
#include "text/print_channel.h"

namespace quirvale {

// Writes the table with about `Nrow` rows per revolution (36 in the report
// file: every 10 degrees). The crank-step counter advances by Ismp / Nrow in
// single precision, and a row is written for every counter value up to Ismp,
// using the nearest crank step (halves to even). A ratio of 100 or more, or of
// -10 or less, carries the overflow mark.
void crankAngleTable(PrintChannel& out, const Records& run, float Nrow);

// The same table on the console (Nrow = 18: every 20 degrees), after
// clearing the screen, with a longer rule and one more blank before the angle.
void crankAngleTableConsole(Console& console, const Records& run, float Nrow);

}  // namespace quirvale
