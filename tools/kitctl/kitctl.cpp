// SPDX-License-Identifier: MIT
// kitctl: bring-up and factory work on a board from the shell. A host of the kit like any
// other: it loads the kit's libraries at run time and calls their exported operations.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "tools/kitctl/arguments.h"
#include "tools/kitctl/crc_command.h"
#include "tools/kitctl/digest_command.h"
#include "tools/kitctl/doctor/doctor_command.h"
#include "tools/kitctl/key_monitor.h"
#include "tools/kitctl/operations.h"

namespace {

using namespace kitctl;

void print_help() {
  std::printf(
      "Usage: kitctl [--libdir DIR[:DIR...]] COMMAND [ARGUMENTS]\n"
      "\n"
      "Commands:\n"
      "  LIBRARY OPERATION [ARG...]  call one operation of a board library and print its result;\n"
      "                              for a shell-step operation the raw status and its meaning\n"
      "  keys [--count N] [--timeout SECONDS]\n"
      "                              start tarnel's readers and print each key value as it "
      "arrives\n"
      "                              (time stamp, value, meaning) until SIGINT/SIGTERM, N values "
      "or\n"
      "                              SECONDS\n"
      "  digest DIR OUT              write the MD5 manifest of the regular files below DIR to OUT\n"
      "  crc [--preset NAME | --poly X --init X --xorout X --refin 0|1 --refout 0|1] [--swap] "
      "HEX...\n"
      "                              CRC-16 of at most 80 bytes given as hex pairs ('31 32' or\n"
      "                              '3132'); X is 16-bit hexadecimal, 0x optional; default\n"
      "                              parameters are CRC-16/GENIBUS; --swap gives the bytes "
      "swapped\n"
      "  crc --list                  the presets: the 16-bit models of the CRC catalogue\n"
      "  doctor [--board tarnel|vosken] [--json]\n"
      "                              check, reading only, that the board gives the kit what it\n"
      "                              needs; exit 1 when a check fails ('kitctl doctor --help')\n"
      "\n"
      "Libraries are loaded from lib<name>.so in the first DIR that holds it; without --libdir "
      "from\n"
      "$KITCTL_LIBDIR, else through the system's library search path.\n"
      "\n"
      "Exit status: 0 done; 1 the operation failed or a library could not be used; 2 bad usage.\n"
      "\n"
      "Libraries and operations:\n");
  for (const auto& library : board_libraries()) {
    std::string line = "  " + std::string(library.name) + ":";
    for (const auto& operation : library.operations) {
      std::string word = " " + std::string(operation.name);
      if (operation.signature == Signature::line_switch) word += " [0-255]";
      if (operation.signature == Signature::key_lookup) word += " CODE VALUE";
      if (line.size() + word.size() > 96) {
        std::printf("%s\n", line.c_str());
        line = "   ";
      }
      line += word;
    }
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::span<char*> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  const char* environment = std::getenv("KITCTL_LIBDIR");
  std::string search_path = environment != nullptr ? environment : "";

  while (!args.empty() && std::string_view(args[0]).starts_with("-")) {
    const std::string_view option = args[0];
    if (option == "--help" || option == "-h") {
      print_help();
      return kExitOk;
    }
    if (option != "--libdir") return usage_error("unknown option '" + std::string(option) + "'");
    if (args.size() < 2) return usage_error("--libdir needs a directory");
    search_path = args[1];
    args = args.subspan(2);
  }
  if (args.empty()) return usage_error("missing command");

  const std::string_view command = args[0];
  if (command == "help") {
    print_help();
    return kExitOk;
  }
  if (command == "keys") return key_monitor(args.subspan(1), search_path);
  if (command == "digest") return digest_command(args.subspan(1), search_path);
  if (command == "crc") return crc_command(args.subspan(1), search_path);
  if (command == "doctor") return doctor_command(args, search_path);
  return call_operation(args, search_path);
}
