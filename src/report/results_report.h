// Results report: operating point, working-space, component and passage
// results, work and heat totals, efficiencies, pressure extremes and drops,
// converted to W, degC, MPa and cm3 as they are printed.
#pragma once

#include "common/run.h"
#include "text/console.h"
#include "text/print_channel.h"

namespace quirvale {

// Writes the results report (the report file's section after the echo).
// Reads only; a value too wide for its field carries the overflow mark.
void resultsReport(PrintChannel& out, const Run& run);

// The same results on two console pages. The first page is headed by the
// "IN:" and "OUT:" lines in light red and ends after the component table
// with the question "  Next Page   ? " in light cyan at row 25; the typed
// line is ignored. End of input at that question throws
// ProgramEnd(kEndOfInput).
void resultsReportConsole(Console& console, const Run& run);

}  // namespace quirvale
