// SPDX-License-Identifier: MIT
#include "tools/kitctl/operations.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "boards/board_table.h"
#include "tools/kitctl/arguments.h"
#include "tools/kitctl/kit_library.h"

namespace kitctl {
namespace {

using enum Signature;

// Keeps the tables of operations that the board libraries export and runs one of them by name. The
// tables are built at compile time: join concatenates two fixed lists, and kBoardLibraries pairs
// each library name from the board table with one of the two results. call_operation looks the
// names up there, checks the arguments through parse_arguments, and only then opens the library
// and binds the symbol. The Signature stored with an operation decides how many arguments it
// takes, which function type invoke casts its address to, and how the result is printed and
// becomes an exit status.
template <std::size_t n, std::size_t m>
constexpr std::array<Operation, n + m> join(const std::array<Operation, n>& first,
                                            const std::array<Operation, m>& second) {
  // The first list fills slots 0 to n - 1 and the second n to n + m - 1, so 9 and 18 operations
  // make 27 with no gap.
  std::array<Operation, n + m> joined{};
  std::ranges::copy(first, joined.begin());
  std::ranges::copy(second, joined.begin() + n);
  return joined;
}

// The PWM operations the panel library and every factory library export under the same names.
constexpr std::array<Operation, 9> kPwmOperations{{
    {"pwmInit", kShellStatus},
    {"pwmLv1", kShellStatus},
    {"pwmLv2", kShellStatus},
    {"pwmLv3", kShellStatus},
    {"pwmLv4", kShellStatus},
    {"pwmLv5", kShellStatus},
    {"pwmLv6", kShellStatus},
    {"pwmOff", kShellStatus},
    {"pwmOn", kShellStatus},
}};

// The 13 has to follow the list: one initializer more does not compile, while one fewer leaves a
// last entry with an empty name and kShellStatus, which a lookup of an empty name would find.
constexpr auto kPanelOperations = join(std::array<Operation, 13>{{
                                           {"backlightLv0", kShellStatus},
                                           {"backlightLv1", kShellStatus},
                                           {"backlightLv2", kShellStatus},
                                           {"backlightLv3", kShellStatus},
                                           {"backlightLv4", kShellStatus},
                                           {"backlightLv5", kShellStatus},
                                           {"backlightLv6", kShellStatus},
                                           {"psbInit", kStartResult},
                                           {"psbexInit", kStartResult},
                                           {"psbGetValue", kValue},
                                           {"psbClearValue", kAction},
                                           {"retKey", kKeyLookup},
                                           {"retKeyex", kKeyLookup},
                                       }},
                                       kPwmOperations);

// The gpio switches are kLineSwitch and accept one optional argument; the other entries here take
// none. Order does not matter to the lookup, which goes by name.
constexpr auto kFactoryOperations = join(kPwmOperations, std::array<Operation, 18>{{
                                                             {"gpioInit", kShellStatus},
                                                             {"gpioUnexport", kShellStatus},
                                                             {"gpio1On", kLineSwitch},
                                                             {"gpio2On", kLineSwitch},
                                                             {"gpio3On", kLineSwitch},
                                                             {"gpio4On", kLineSwitch},
                                                             {"gpio5On", kLineSwitch},
                                                             {"gpio6On", kLineSwitch},
                                                             {"gpio7On", kLineSwitch},
                                                             {"gpio1Off", kLineSwitch},
                                                             {"gpio2Off", kLineSwitch},
                                                             {"gpio3Off", kLineSwitch},
                                                             {"gpio4Off", kLineSwitch},
                                                             {"gpio5Off", kLineSwitch},
                                                             {"gpio6Off", kLineSwitch},
                                                             {"gpio7Off", kLineSwitch},
                                                             {"insModEncoder", kShellStatus},
                                                             {"rmModEncoder", kShellStatus},
                                                         }});

// Every board's libraries, from the board table: each panel library exports the panel's
// operations, each factory library the factory test's.
constexpr auto kBoardLibraries = [] {
  // Sized from the board table, so a library added there gets its entry here without a change to
  // this code.
  std::array<BoardLibrary, kit::boards::kBoardLibraryNames.size()> libraries{};
  std::ranges::transform(
      kit::boards::kBoardLibraryNames, libraries.begin(), [](const auto& library) {
        // The two tables have 22 and 27 entries and so are different types; converting each to a
        // span gives the conditional one type. The spans point at the tables instead of copying
        // them, which holds because both tables have static storage.
        return BoardLibrary{library.name, library.kind == kit::boards::LibraryKind::kPanel
                                              ? std::span<const Operation>(kPanelOperations)
                                              : std::span<const Operation>(kFactoryOperations)};
      });
  return libraries;
}();

// Libraries whose operations take an object or paths: they have commands of their own.
struct Referral {
  std::string_view library;
  // Goes between the library name and the command in the message, as in "framecheck is
  // object-based: use 'kitctl crc'".
  std::string_view reason;
  std::string_view command;
};
// Searched before kBoardLibraries, so a name listed here would hide a board library of the same
// name.
constexpr Referral kReferrals[] = {
    {"framecheck", "is object-based", "kitctl crc"},
    {"treedigest", "works on a directory tree", "kitctl digest"},
};

// The arguments of one call, checked before any library is loaded.
struct CallArguments {
  // Passed to a kLineSwitch operation; stays 0 when the user gives no argument.
  std::uint8_t ignored = 0;
  std::int32_t code = 0;
  std::int32_t event_value = 0;
};

// Returning nullopt_t lets a failed check report and leave parse_arguments in one statement. The
// result of usage_error is dropped here because call_operation returns kExitUsage for the empty
// optional.
std::nullopt_t refuse(const std::string& message) {
  usage_error(message);
  return std::nullopt;
}

// Checks the arguments `operation` takes; prints the usage error and returns nothing when
// they are wrong.
std::optional<CallArguments> parse_arguments(const Operation& operation,
                                             std::span<char*> arguments) {
  const std::string name(operation.name);
  const std::size_t wanted = operation.signature == kKeyLookup    ? 2
                             : operation.signature == kLineSwitch ? 1
                                                                  : 0;
  // Lower bound to go with the upper bound `wanted`: pwmLv1 takes exactly 0 arguments, gpio1On 0
  // or 1, retKey exactly 2. These two checks are what make the indexing of `arguments` further
  // down valid.
  const std::size_t least = operation.signature == kLineSwitch ? 0 : wanted;
  if (arguments.size() < least) return refuse(name + ": missing argument");
  if (arguments.size() > wanted) return refuse(name + ": too many arguments");
  CallArguments parsed;
  if (operation.signature == kLineSwitch && !arguments.empty()) {
    // The limits are those of uint8_t, so the cast below keeps the number as typed.
    const auto ignored = parse_decimal(arguments[0], 0, 255);
    if (!ignored) return refuse(name + ": argument '" + arguments[0] + "' is not 0 to 255");
    parsed.ignored = static_cast<std::uint8_t>(*ignored);
  }
  if (operation.signature == kKeyLookup) {
    // Both texts are parsed before either result is tested, so one message covers a fault in the
    // first, the second or both.
    const auto code = parse_decimal(arguments[0], INT32_MIN, INT32_MAX);
    const auto event_value = parse_decimal(arguments[1], INT32_MIN, INT32_MAX);
    if (!code || !event_value) return refuse(name + ": code and value must be 32-bit integers");
    parsed.code = static_cast<std::int32_t>(*code);
    parsed.event_value = static_cast<std::int32_t>(*event_value);
  }
  return parsed;
}

// "pwmLv1: status 512: the last step exited with code 2": the raw status as the library
// returned it, once, then its meaning in words, so that it cannot be mistaken for kitctl's own
// exit status. True when the last step exited with 0.
bool print_shell_status(const std::string& operation, int status) {
  std::printf("%s: status %d: ", operation.c_str(), status);
  // -1 is the error value of system() itself and not a wait status, so it is singled out before
  // the macros take the number apart.
  if (status == -1) {
    std::printf("the shell could not be started\n");
  } else if (WIFEXITED(status)) {
    // The exit code sits in the second byte of the status: 512 / 256 = 2.
    std::printf("the last step exited with code %d\n", WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    std::printf("the last step was killed by signal %d\n", WTERMSIG(status));
  } else {
    std::printf("the last step ended in an unknown way\n");
  }
  // WIFEXITED has to be asked as well: a step killed by signal 9 has status 9, whose exit code
  // byte is 0 and would otherwise pass as success.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using Status = std::int32_t (*)();
using LineSwitch = std::int32_t (*)(std::uint8_t);
using KeyLookup = std::int32_t (*)(std::int32_t, std::int32_t);
using Action = void (*)();

// Nothing at run time can check `address` against the cast, so the signature in the table must
// match the exported function; a wrong entry makes the call undefined behaviour.
int invoke(void* address, const Operation& operation, const CallArguments& arguments) {
  const std::string name(operation.name);
  switch (operation.signature) {
    case kShellStatus:
      return print_shell_status(name, reinterpret_cast<Status>(address)()) ? kExitOk : kExitFailed;
    case kLineSwitch:
      return print_shell_status(name, reinterpret_cast<LineSwitch>(address)(arguments.ignored))
                 ? kExitOk
                 : kExitFailed;
    // A plain result code, not a wait status, so it is printed as it is: -1 gives "psbInit: -1"
    // and kExitFailed.
    case kStartResult: {
      const std::int32_t result = reinterpret_cast<Status>(address)();
      std::printf("%s: %d\n", name.c_str(), result);
      return result == 0 ? kExitOk : kExitFailed;
    }
    // The number is data and does not touch the exit status: 0 or a negative value still ends in
    // kExitOk.
    case kValue:
      std::printf("%s: %d\n", name.c_str(), reinterpret_cast<Status>(address)());
      return kExitOk;
    case kAction:
      reinterpret_cast<Action>(address)();
      std::printf("%s: done\n", name.c_str());
      return kExitOk;
    case kKeyLookup:
      std::printf("%s: %d\n", name.c_str(),
                  reinterpret_cast<KeyLookup>(address)(arguments.code, arguments.event_value));
      return kExitOk;
  }
  // Reached only when the signature is none of the six enumerators.
  return kExitFailed;
}

// One operation of a session with its checked arguments.
struct Step {
  const Operation* operation;
  CallArguments arguments;
};

bool is_help(std::string_view word) { return word == "--help" || word == "-h"; }

void print_library_help(const BoardLibrary& library) {
  const std::string name(library.name);
  std::printf(
      "Usage: kitctl [--libdir DIR[:DIR...]] %s OPERATION [ARG...] [OPERATION [ARG...]...]\n"
      "\n"
      "Calls the operations of lib%s.so in the order given, in one process with the library\n"
      "loaded once, and prints each result as it comes. The first operation that fails ends the\n"
      "session: the operations after it are not run. A command-step operation fails unless its\n"
      "last step exited with 0, a start operation unless it returned 0.\n"
      "\n"
      "Operations:\n",
      name.c_str(), name.c_str());
  for (const auto& operation : library.operations) {
    const char* arguments = operation.signature == kLineSwitch ? " [0-255]    ignored"
                            : operation.signature == kKeyLookup
                                ? " CODE VALUE  event code and value"
                                : "";
    std::printf("  %.*s%s\n", static_cast<int>(operation.name.size()), operation.name.data(),
                arguments);
  }
  std::printf(
      "\nExit status: 0 all done; 1 an operation failed or the library could not be used;\n"
      "2 bad usage (nothing was run).\n");
}

// Splits `words` (what follows the library's name) into operations and their arguments: every
// word that names an operation starts the next one. Prints the usage error and returns nothing
// when they are wrong; nothing has been run then.
std::optional<std::vector<Step>> parse_session(const BoardLibrary& library,
                                               std::span<char*> words) {
  const std::string library_name(library.name);
  const auto find = [&](std::string_view word) {
    return std::ranges::find(library.operations, word, &Operation::name);
  };
  std::vector<Step> steps;
  for (std::size_t at = 0; at < words.size();) {
    const auto operation = find(words[at]);
    if (operation == library.operations.end()) {
      return refuse(library_name + ": unknown operation '" + words[at] + "'");
    }
    std::size_t end = at + 1;
    while (end < words.size() && find(words[end]) == library.operations.end()) ++end;
    // A word that is not a number after an operation that takes none is a misspelt operation.
    const std::size_t takes = operation->signature == kKeyLookup    ? 2
                              : operation->signature == kLineSwitch ? 1
                                                                    : 0;
    if (end - at - 1 > takes &&
        std::isalpha(static_cast<unsigned char>(words[at + 1 + takes][0]))) {
      return refuse(library_name + ": unknown operation '" + words[at + 1 + takes] + "'");
    }
    const auto arguments = parse_arguments(*operation, words.subspan(at + 1, end - at - 1));
    if (!arguments) return std::nullopt;
    steps.push_back({&*operation, *arguments});
    at = end;
  }
  return steps;
}

}  // namespace

std::span<const BoardLibrary> board_libraries() { return kBoardLibraries; }

int call_operation(std::span<char*> args, const std::string& search_path) {
  const std::string_view library_name = args[0];
  for (const auto& referral : kReferrals) {
    if (referral.library == library_name) {
      return usage_error(std::string(library_name) + " " + std::string(referral.reason) +
                         ": use '" + std::string(referral.command) + "'");
    }
  }
  const auto library = std::ranges::find(kBoardLibraries, library_name, &BoardLibrary::name);
  if (library == std::end(kBoardLibraries)) {
    return usage_error("unknown library or command '" + std::string(library_name) + "'");
  }
  const auto words = args.subspan(1);
  if (std::ranges::any_of(words, is_help)) {
    print_library_help(*library);
    return kExitOk;
  }
  if (words.empty()) return usage_error(std::string(library_name) + ": missing operation");
  const auto steps = parse_session(*library, words);
  if (!steps) return kExitUsage;

  void* library_handle = open_kit_library(library_name, search_path);
  if (library_handle == nullptr) return kExitFailed;
  // Every symbol is bound before the first call, so that a library that lacks one runs nothing.
  std::vector<void*> addresses;
  for (const Step& step : *steps) {
    const std::string symbol(step.operation->name);
    addresses.push_back(bind_symbol(library_handle, library_name, symbol.c_str()));
    if (addresses.back() == nullptr) return kExitFailed;
  }
  for (std::size_t i = 0; i < steps->size(); ++i) {
    const Step& step = (*steps)[i];
    const int status = invoke(addresses[i], *step.operation, step.arguments);
    std::fflush(stdout);
    if (status == kExitOk) continue;
    if (steps->size() > 1) {
      const std::string object =
          std::string(library_name) + " " + std::string(step.operation->name);
      kit::cli::report_error(kToolName, object.c_str(),
                             "failed, operation %zu of %zu; the %zu after it were not run", i + 1,
                             steps->size(), steps->size() - i - 1);
    }
    return status;
  }
  return kExitOk;
}

}  // namespace kitctl
