// SPDX-License-Identifier: MIT
// `kitctl <library> <operation> [argument...] [<operation> [argument...]...]`: exported
// operations of a board library, called in order in one process, each result printed.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kitctl {

// How an operation is called and how its result reads.
enum class Signature {
  kShellStatus,  // int32_t(void): the raw system() status of its last command step
  kLineSwitch,   // int32_t(uint8_t): a shell status; the 8-bit argument is ignored, 0 if omitted
  kStartResult,  // int32_t(void): 0 when done, anything else a failure code
  kValue,        // int32_t(void): a value to print
  kAction,       // void(void): nothing to print
  kKeyLookup,    // int32_t(int32_t code, int32_t value): a key value, 0 for none
};

struct Operation {
  std::string_view name;
  Signature signature;
};

struct BoardLibrary {
  std::string_view name;  // lib<name>.so
  std::span<const Operation> operations;
};

// The libraries this form reaches, each with its operation table.
std::span<const BoardLibrary> board_libraries();

// Runs `kitctl <library> <operation> [argument...]...`; `args` starts at the library name.
// Every operation and argument is checked before the library is loaded; the first operation
// that fails ends the run, named on standard error when more were asked for. Returns the exit
// status: that of the failed operation, else 0.
int call_operation(std::span<char*> args, const std::string& search_path);

}  // namespace kitctl
