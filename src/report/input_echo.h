// Echo of the machine description: the first section of the report file and
// the first screen after the preparation.
#pragma once

#include <string>

#include "engine/records.h"
#include "text/console.h"
#include "text/print_channel.h"

namespace quirvale {

// Writes the echo of the machine as it stands after the preparation (phases
// relative to piston 1, regenerator log-mean temperatures, "NTUcht" as read),
// headed by "   " + inHeader and the list of revised data items. Only
// revisions that were applied to a value are listed. Changes nothing.
void echoInput(PrintChannel& out, const Records& run, const std::string& inHeader);

// The same echo on the console: the screen is cleared first, the revision
// heading and entries are shown in light magenta (then grey), and each
// revised entry is preceded by three blanks instead of four.
void echoInputConsole(Console& console, const Records& run, const std::string& inHeader);

}  // namespace quirvale
