// SPDX-License-Identifier: MIT
// What every kitctl command shares: its exit statuses and the parsing of its arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/tool_diagnostics.h"

namespace kitctl {

using kit::cli::kExitFailed;
using kit::cli::kExitOk;
using kit::cli::kExitUsage;

inline constexpr char kToolName[] = "kitctl";

// Prints "kitctl: <message>" and a pointer to --help on standard error; returns kExitUsage.
int usage_error(const std::string& message);

// A whole decimal integer (optional sign) within [low, high]; nothing otherwise.
std::optional<std::int64_t> parse_decimal(std::string_view text, std::int64_t low,
                                          std::int64_t high);

// A whole hexadecimal number, "0x" optional, within [0, high]; nothing otherwise.
std::optional<std::uint32_t> parse_hex(std::string_view text, std::uint32_t high);

// Appends the bytes that `text` spells as pairs of hexadecimal digits ("313233"); false,
// leaving `bytes` as it was, when `text` is anything else.
bool append_hex_bytes(std::string_view text, std::vector<std::uint8_t>& bytes);

// Makes getopt_long parse a command's own arguments afresh: `args` starts at the command's
// name, which getopt takes for the program's. Returns argc.
int restart_getopt(std::span<char*> args);

}  // namespace kitctl
