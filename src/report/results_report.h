// Results report: operating point, working-space, component and passage
// results, work and heat totals, efficiencies, pressure extremes and drops,
// converted to W, degC, MPa and cm3 as they are printed.
#pragma once

#include <functional>

#include "engine/records.h"
#include "quirvale/results.h"
#include "report/report_headers.h"
#include "text/console.h"
#include "text/print_channel.h"

namespace quirvale {

// The records that the report writers read, behind `results`. Throws Error
// when they were discarded.
const Records& recordsOf(const Results& results);
// The records behind an observer's view of a simulation in progress.
const Records& recordsOf(const Simulation& simulation);

// Writes the results report (the report file's section after the echo).
// Reads only; a value too wide for its field carries the overflow mark.
void resultsReport(PrintChannel& out, const Records& run, const ReportHeaders& headers);

// The same results on two console pages. The first page is headed by the
// "IN:" and "OUT:" lines in light red and ends after the component table,
// where `nextPage` is called (the dialogue asks its "Next Page" question
// there); the second page follows on a cleared screen.
void resultsReportConsole(Console& console, const Records& run, const ReportHeaders& headers,
                          const std::function<void()>& nextPage);

}  // namespace quirvale
