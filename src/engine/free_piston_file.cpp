// The machine file of a free-piston machine: a beta machine's named values
// and a "free_piston" object of the free-piston kind's values, each as
// {"value": V, "unit": U} (unit optional, but the table's when given), and
// "load": "dashpot" or "alternator".
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "common/file_input.h"
#include "common/message_number.h"
#include "engine/machine_access.h"
#include "input/kinds/free_piston.h"
#include "input/machine_file.h"
#include "quirvale/error.h"
#include "quirvale/free_piston.h"

namespace quirvale {
namespace {

using Json = nlohmann::ordered_json;

Json parsed(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw Error(std::string("not JSON: ") + e.what());
  }
}

Error fieldError(const std::string& name, const std::string& value, const std::string& rule) {
  return Error("free_piston." + name, value, rule);
}

FreePistonValues readValues(const Json& block) {
  if (!block.is_object()) {
    throw fieldError("", block.dump(), "\"free_piston\" is a JSON object of named values");
  }
  FreePistonValues v;
  if (!block.contains("load") || !block.at("load").is_string() ||
      (block.at("load") != "dashpot" && block.at("load") != "alternator")) {
    throw fieldError("load", block.contains("load") ? block.at("load").dump() : "missing",
                     "the load is \"dashpot\" or \"alternator\"");
  }
  v.load = block.at("load") == "dashpot" ? FreePistonLoad::Dashpot : FreePistonLoad::Alternator;
  const char* load = v.load == FreePistonLoad::Dashpot ? "dashpot" : "alternator";
  for (const auto& [key, entry] : block.items()) {
    if (key == "load" || key == "comments") continue;
    const FreePistonValue* p = nullptr;
    for (const FreePistonValue& q : freePistonValueTable()) {
      if (key == q.name) p = &q;
    }
    if (p == nullptr) {
      throw fieldError(key, "unknown", "not a free-piston value; docs/data-file.md lists them");
    }
    if (p->load[0] != 0 && std::string(p->load) != load) {
      throw fieldError(key, "given",
                       std::string("a value of the ") + p->load +
                           " load, and the "
                           "load is a " +
                           load);
    }
    if (!entry.is_object() || !entry.contains("value") || !entry.at("value").is_number() ||
        !std::isfinite(entry.at("value").get<double>())) {
      throw fieldError(key, entry.dump(),
                       std::string("a value is {\"value\": a finite number in ") + p->unit + "}");
    }
    for (const auto& [field, x] : entry.items()) {
      if (field == "unit") {
        if (x != p->unit) {
          throw fieldError(key, x.dump(), std::string("the unit is \"") + p->unit + "\"");
        }
      } else if (field != "value" && field != "meaning" && field != "note") {
        throw fieldError(key, field,
                         "a value holds \"value\" and optionally \"unit\", "
                         "\"meaning\", \"note\"");
      }
    }
    v.*(p->member) = entry.at("value").get<double>();
  }
  for (const FreePistonValue& q : freePistonValueTable()) {
    if (q.optional || (q.load[0] != 0 && std::string(q.load) != load)) continue;
    if (!block.contains(q.name)) {
      throw fieldError(
          q.name, "missing",
          std::string("a free-piston machine with a ") + load + " load needs it (" + q.unit + ")");
    }
  }
  return v;
}

// The gas circuit a beta machine's, and the values in their ranges and
// rules with its bores.
void checkMachine(const Machine& gas, const FreePistonValues& v) {
  const MachineDescription& md = MachineAccess::record(gas).md;
  if (md.machineType != MachineType::Beta) {
    const std::string rule =
        "the gas circuit of a free-piston machine is a beta machine's "
        "(displacer and piston in one cylinder)";
    throw Error("machine_type", machineTypeName(md.machineType), rule);
  }
  checkFreePistonValues(v, md.pisD[1] / 100, md.pisD[2] / 100);
}

}  // namespace

FreePistonMachine FreePistonMachine::fromJson(std::string_view json, std::string name) {
  Json file = parsed(json);
  if (!file.is_object() || !file.contains("free_piston")) {
    throw Error("not a free-piston machine: its machine file holds no \"free_piston\" object");
  }
  FreePistonMachine m{name, Machine::fromText("", name), readValues(file.at("free_piston"))};
  file.erase("free_piston");
  m.gas = Machine::fromText(dataFileTextFromJson(file.dump()), name);
  checkMachine(m.gas, m.values);
  return m;
}

FreePistonMachine FreePistonMachine::fromFile(const std::filesystem::path& path) {
  std::string text;
  const FileProblem problem = readTextFile(path, text);
  if (problem != FileProblem::None) {
    throw Error("Machine file " + path.string() + fileProblemText(problem));
  }
  try {
    return fromJson(text, machineBaseName(path));
  } catch (const Error& e) {
    throw Error("Machine file " + path.string() + ": " + e.what(), e.field(), e.value(), e.rule());
  }
}

namespace {

constexpr std::string_view kFreePistonPrefix = "free_piston.";

// The table's entry of "free_piston.NAME" for the machine's load; throws
// Error for an unknown name or a value of the other load.
const FreePistonValue& freePistonEntry(const FreePistonValues& v, std::string_view name) {
  const std::string key(name.substr(kFreePistonPrefix.size()));
  const char* load = v.load == FreePistonLoad::Dashpot ? "dashpot" : "alternator";
  for (const FreePistonValue& q : freePistonValueTable()) {
    if (key != q.name) continue;
    if (q.load[0] != 0 && std::string(q.load) != load) {
      throw fieldError(key, "named",
                       std::string("a value of the ") + q.load + " load, and the load is a " + load);
    }
    return q;
  }
  throw fieldError(key, "unknown", "not a free-piston value; docs/data-file.md lists them");
}

}  // namespace

double FreePistonMachine::get(std::string_view name) const {
  if (!name.starts_with(kFreePistonPrefix)) return gas.get(name);
  return values.*(freePistonEntry(values, name).member);
}

void FreePistonMachine::set(std::string_view name, double value) {
  if (!std::isfinite(value)) {
    throw Error(std::string(name), messageNumber(value), "a value is a finite number");
  }
  Machine circuit = gas;
  FreePistonValues v = values;
  if (name.starts_with(kFreePistonPrefix)) {
    v.*(freePistonEntry(v, name).member) = value;
  } else {
    circuit.set(name, value);
  }
  checkMachine(circuit, v);
  gas = std::move(circuit);
  values = v;
}

bool isFreePistonMachineFile(const std::filesystem::path& path) {
  if (path.extension() != ".json") return false;
  std::string text;
  if (readTextFile(path, text) != FileProblem::None) return false;
  const Json file = Json::parse(text, nullptr, false);
  return file.is_object() && file.contains("free_piston");
}

}  // namespace quirvale
