// The JSON object of run --json, for the code that reads figures from it by
// their names.
#pragma once

#include <nlohmann/json.hpp>

#include "quirvale/results.h"

namespace quirvale {

using Json = nlohmann::ordered_json;

// The object that resultsJson writes; without `arrays`, the figures only
// (no per-degree arrays and no units), which is quick to make.
Json resultsObject(const Results& results, bool arrays);

}  // namespace quirvale
