// SPDX-License-Identifier: MIT
// Where the simulated board keeps its logs and state inside its namespace, and the record
// format of its logs. Shared by boardsim, its stand-in tools and the test-side client.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace boardsim::state {

// A tmpfs private to the board's namespace; the host never sees it.
inline constexpr const char* kDir = "/run/boardsim";
// Present while the board runs; holds boardsim's process id.
inline constexpr const char* kReadyMarker = "/run/boardsim/ready";
// The size of an input event record on the board's event devices: "16" or "24".
inline constexpr const char* kRecordSize = "/run/boardsim/record-size";
inline constexpr const char* kSysfsWrites = "/run/boardsim/sysfs-writes.log";
inline constexpr const char* kShellCommands = "/run/boardsim/shell-commands.log";
inline constexpr const char* kModuleRequests = "/run/boardsim/module-requests.log";
inline constexpr const char* kLoadedModules = "/run/boardsim/modules-loaded";
inline constexpr const char* kModulesLock = "/run/boardsim/modules.lock";
inline constexpr const char* kBleReceived = "/run/boardsim/ble-received.log";
inline constexpr const char* kBleSent = "/run/boardsim/ble-sent.log";
// The logs a reset of the board empties (the list of loaded modules is emptied with them).
inline constexpr const char* kLogs[] = {kSysfsWrites, kShellCommands, kModuleRequests, kBleReceived,
                                        kBleSent};
// boardsim's control socket (SOCK_SEQPACKET): a client sends one request, such as
// kResetRequest, and gets one answer, kControlDone or a message why the request failed.
inline constexpr const char* kControlSocket = "/run/boardsim/control";
inline constexpr std::string_view kResetRequest = "reset";
inline constexpr std::string_view kControlDone = "done";
// The real shell, reachable after the shell shim has been mounted over it.
inline constexpr const char* kRealShell = "/run/boardsim/bin/real-sh";
inline constexpr const char* kBinDir = "/run/boardsim/bin";

// Logs every record of which is one line of length-prefixed fields ("5:hello 2:16\n"), so
// fields may hold blanks, line feeds or zero bytes and records stay unambiguous.
inline std::string encode_record(const std::vector<std::string_view>& fields) {
  std::string record;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) record += ' ';
    record += std::to_string(fields[i].size());
    record += ':';
    record.append(fields[i].data(), fields[i].size());
  }
  record += '\n';
  return record;
}

// Splits a log into records; a malformed tail (never written by the board) ends the parse.
inline std::vector<std::vector<std::string>> decode_records(std::string_view log) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  std::size_t pos = 0;
  while (pos < log.size()) {
    std::size_t length = 0;
    std::size_t digits = 0;
    while (pos < log.size() && log[pos] >= '0' && log[pos] <= '9' && digits < 10) {
      length = length * 10 + static_cast<std::size_t>(log[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || pos >= log.size() || log[pos] != ':' || log.size() - pos - 1 < length) break;
    fields.emplace_back(log.substr(pos + 1, length));
    pos += 1 + length;
    if (pos >= log.size()) break;
    if (log[pos] == '\n') {
      records.push_back(std::move(fields));
      fields.clear();
    } else if (log[pos] != ' ') {
      break;
    }
    ++pos;
  }
  return records;
}

}  // namespace boardsim::state
