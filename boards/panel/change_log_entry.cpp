// SPDX-License-Identifier: MIT
#include "boards/panel/change_log_entry.h"

#include <cstdlib>
#include <span>

#include "boardsim/client/input_names.h"

namespace board_panel {
namespace {

using boardsim::input_name;
using boardsim::InputName;
using boardsim::kCodeNames;
using boardsim::kTypeNames;

// The text of a write as the log shows it: its line feed dropped.
std::string written(std::string value) {
  // Drops one line feed at most, so a write ending in two still shows the second.
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// A number of an input record with its name, when it has one: "1 (EV_KEY)".
std::string named(const std::string& number, std::span<const InputName> names,
                  std::optional<unsigned> type) {
  const auto name =
      input_name(names, type, static_cast<unsigned>(std::strtoul(number.c_str(), nullptr, 10)));
  return name ? number + " (" + std::string(*name) + ")" : number;
}

}  // namespace

std::optional<LogEntry> change_log_entry(const boardsim::state::Change& change) {
  // A field the change does not carry reads as empty text, so an incomplete line still yields an
  // entry instead of failing.
  const auto field = [&](std::string_view key) { return change.field(key).value_or(""); };
  // A result of "0" turns into the empty answer that LogEntry defines as accepted; any other text
  // is passed on as it stands.
  const auto refused = [&](std::string_view key) {
    const std::string result = field(key);
    return result == "0" ? std::string() : result;
  };
  if (change.kind == "sysfs-write")
    return LogEntry{0, "sysfs", field("path") + " <- " + written(field("value")),
                    refused("result")};
  if (change.kind == "input-write") {
    // The type is kept because it is needed twice: for its own name, and as a number to choose
    // among the code names, since the same code means different things under different types. Type
    // 1 with code 103 is looked up as a key.
    const std::string type = field("type");
    return LogEntry{0, "input",
                    field("device") + " type " + named(type, kTypeNames, std::nullopt) + " code " +
                        named(field("code"), kCodeNames,
                              static_cast<unsigned>(std::strtoul(type.c_str(), nullptr, 10))) +
                        " value " + field("value"),
                    refused("result")};
  }
  if (change.kind == "module-request") {
    const std::string status = field("status");
    return LogEntry{0, "module", field("command"),
                    status == "0" ? std::string() : "status " + status};
  }
  // The bytes are taken over unescaped; log_entry_json makes them valid JSON later.
  if (change.kind == "ble-received" || change.kind == "ble-sent")
    return LogEntry{0, "serial",
                    (change.kind == "ble-sent" ? "sent " : "received ") + field("bytes"), ""};
  if (change.kind == "start" || change.kind == "reset" || change.kind == "full")
    return LogEntry{0, "board", change.kind, ""};
  if (change.kind == "stop") return LogEntry{0, "board", "stop, status " + field("status"), ""};
  // Any kind not matched above ends here, so a new kind of change stays out of the log until it
  // gets a branch.
  return std::nullopt;
}

}  // namespace board_panel
