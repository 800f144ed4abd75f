// SPDX-License-Identifier: MIT
// kitctl: bring-up and factory work on a board from the shell. A host of the kit like any
// other: it loads the kit's libraries at run time and calls their exported operations.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "boards/board_table.h"
#include "cli/close_stdout.h"
#include "tools/kitctl/arguments.h"
#include "tools/kitctl/crc_command.h"
#include "tools/kitctl/digest_command.h"
#include "tools/kitctl/doctor/doctor_command.h"
#include "tools/kitctl/key_monitor.h"
#include "tools/kitctl/operations.h"
#include "tools/kitctl/state/state_command.h"

namespace {

using namespace kitctl;

void print_help() {
  using namespace kit::boards;
  std::printf(
      "Usage: kitctl [--libdir DIR[:DIR...]] COMMAND [ARGUMENTS]\n"
      "\n"
      "Options:\n"
      "  --libdir DIR[:DIR...]  load the kit's libraries from these directories\n"
      "  -h, --help             print this help and exit\n"
      "  --version              print the kit's version and exit\n"
      "\n"
      "Commands:\n"
      "  LIBRARY OPERATION [ARG...] [OPERATION [ARG...]...]\n"
      "                              call operations of a board library in order and print\n"
      "                              each result; for a command-step operation the raw status\n"
      "                              of its last step and what it means; the first that fails\n"
      "                              ends the run ('kitctl LIBRARY --help')\n"
      "  keys [--count N] [--timeout SECONDS]\n"
      "                              start tarnel's readers and print each key value as it\n"
      "                              arrives (time stamp, value, meaning) until SIGINT or\n"
      "                              SIGTERM, N values or SECONDS\n"
      "  digest [--quiet] DIR OUT    write the MD5 manifest of the regular files below DIR to\n"
      "                              OUT; at most 256 files, more is a failure\n"
      "  digest --check [--quiet] [--json] MANIFEST [ROOT]\n"
      "                              check a tree against an earlier manifest: changed,\n"
      "                              missing and new files ('kitctl digest --help')\n"
      "  crc [--preset NAME | --poly X --init X --xorout X --refin 0|1 --refout 0|1] [--swap]\n"
      "      HEX...                  CRC-16 of at most 80 bytes given as hex pairs ('31 32' or\n"
      "                              '3132'); X is 16-bit hexadecimal, 0x optional; default\n"
      "                              parameters are CRC-16/GENIBUS; --swap gives the bytes\n"
      "                              swapped\n"
      "  crc --list                  the presets: the 16-bit models of the CRC catalogue\n"
      "  doctor [--board %s] [--json]\n"
      "                              check, reading only, that the board gives the kit what it\n"
      "                              needs; exit 1 when a check fails ('kitctl doctor --help')\n"
      "  state [--board %s] [--json]\n"
      "                              show, reading only, the board's PWM channel, backlight,\n"
      "                              GPIO lines %s and modules ('kitctl state --help')\n"
      "\n"
      "A library is loaded as lib<name>.so from the first DIR that holds it: DIRs from\n"
      "--libdir, else from $KITCTL_LIBDIR, else the system's library search path. Empty\n"
      "entries are skipped: they never mean the current directory.\n"
      "\n"
      "Exit status: 0 done; 1 the operation failed or a library could not be used; 2 bad usage;\n"
      "77 (doctor, state) this machine is no board.\n"
      "\n"
      "Libraries and operations:\n",
      kBoardChoices, kBoardChoices, kGpioLineRanges);
  for (const auto& library : board_libraries()) {
    // Appended in place: GCC 12 takes `"  " + std::string(...)` for an overlapping copy
    // (-Wrestrict) once it is inlined in optimised builds.
    std::string line = "  ";
    line.append(library.name).append(":");
    for (const auto& operation : library.operations) {
      std::string word = " ";
      word.append(operation.name);
      if (operation.signature == Signature::kLineSwitch) word += " [0-255]";
      if (operation.signature == Signature::kKeyLookup) word += " CODE VALUE";
      if (line.size() + word.size() > 88) {
        std::printf("%s\n", line.c_str());
        line = "   ";
      }
      line += word;
    }
    std::printf("%s\n", line.c_str());
  }
}

// The values start above the range of a character, so no option without a short form can collide
// with 'h' or with the '?' and ':' that getopt_long returns for errors.
enum LongOnly { kVersion = 256, kLibdir };

constexpr option kOptions[] = {
    {"libdir", required_argument, nullptr, kLibdir},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char** argv) {
  kit::cli::close_stdout_at_exit(kToolName);
  const char* environment = std::getenv("KITCTL_LIBDIR");
  std::string search_path = environment != nullptr ? environment : "";

  opterr = 0;
  // '+': the options end at the command, whose own options are its business.
  for (int option; (option = getopt_long(argc, argv, "+:h", kOptions, nullptr)) != -1;) {
    switch (option) {
      case 'h':
        print_help();
        return kExitOk;
      case kVersion:
        return kit::cli::print_version(kToolName);
      case kLibdir:
        search_path = optarg;
        break;
      default:
        return kit::cli::option_error(kToolName, option, argv);
    }
  }
  std::span<char*> args(argv + optind, static_cast<std::size_t>(argc - optind));
  if (args.empty()) return usage_error("missing command");

  const std::string_view command = args[0];
  if (command == "help") {
    print_help();
    return kExitOk;
  }
  if (command == "keys") return key_monitor(args, search_path);
  if (command == "digest") return digest_command(args, search_path);
  if (command == "crc") return crc_command(args, search_path);
  if (command == "doctor") return doctor_command(args, search_path);
  if (command == "state") return state_command(args);
  return call_operation(args, search_path);
}
