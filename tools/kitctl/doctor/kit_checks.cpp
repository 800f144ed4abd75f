// SPDX-License-Identifier: MIT
#include <glob.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kitctl/doctor/check.h"
#include "tools/kitctl/doctor/elf_file.h"
#include "tools/kitctl/kit_library.h"

namespace kitctl::doctor {
namespace {

// Adds the directories that an ld.so.conf file names, following its include lines. Like
// ldconfig, it takes any text: an include line names any number of patterns, none included.
void read_loader_config(const std::string& file, int depth, std::string& directories) {
  std::istringstream lines(read_text_file(file).value_or(""));
  std::string line;
  while (std::getline(lines, line)) {
    line.resize(std::min(line.find('#'), line.size()));
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    if (word == "include") {
      if (depth >= 4) continue;
      for (std::string pattern; words >> pattern;) {
        glob_t matches{};
        if (::glob(pattern.c_str(), 0, nullptr, &matches) == 0)
          for (std::size_t i = 0; i < matches.gl_pathc; ++i)
            read_loader_config(matches.gl_pathv[i], depth + 1, directories);
        ::globfree(&matches);
      }
    } else if (word.starts_with("/")) {
      constexpr const char* kBlanks = " \t\r\v\f";
      const auto start = line.find_first_not_of(kBlanks);
      directories += ":" + line.substr(start, line.find_last_not_of(kBlanks) + 1 - start);
    }
  }
}

// The directories the dynamic loader searches for a library named without a path, in its
// order: LD_LIBRARY_PATH, the directories of /etc/ld.so.conf, then the default ones.
std::string loader_search_path() {
  const char* environment = std::getenv("LD_LIBRARY_PATH");
  std::string directories = environment != nullptr ? environment : "";
  read_loader_config("/etc/ld.so.conf", 0, directories);
  directories += ":/lib:/usr/lib";
  if (directories.front() == ':') directories.erase(0, 1);
  return directories;
}

CheckResult check_library(std::string_view name, bool names_directories,
                          const std::string& searched) {
  const std::string file = "lib" + std::string(name) + ".so";
  const std::string check = "kit." + file;
  const std::string path = locate_kit_library(name, searched);
  if (path.empty())
    return {check, Status::kFail, file + " not found in " + searched,
            !names_directories
                ? "install the kit (cmake --install) or name its directory with --libdir"
                : "check --libdir (or KITCTL_LIBDIR): it must name the kit's library directory"};
  int error = 0;
  const ReadAt read = open_for_reading(path, error);
  const auto header = read ? read_elf_header(read) : std::nullopt;
  if (!header)
    return {check, Status::kFail, path + " is not an ELF shared library",
            "reinstall the kit's " + file};
  if (!is_native_elf(*header))
    return {check, Status::kFail,
            path + " is built for " + machine_name(*header) + ", not for this machine",
            "install the kit's build for this machine (the armhf build on the board)"};
  return {check, Status::kOk, path + " (" + machine_name(*header) + ")", ""};
}

}  // namespace

void check_kit_libraries(const Board& board, const std::string& search_path, Report& report) {
  const bool names_directories = search_path.find_first_not_of(':') != std::string::npos;
  const std::string searched = names_directories ? search_path : loader_search_path();
  const auto check = [&](std::string_view name) {
    report.push_back(bounded_check("kit.lib" + std::string(name) + ".so", [&] {
      return check_library(name, names_directories, searched);
    }));
  };
  // The board's own libraries, then those a host of any board may load.
  if (!board.panel_library.empty()) check(board.panel_library);
  check(board.factory_library);
  for (const std::string_view name : {"treedigest", "framecheck"}) check(name);
}

}  // namespace kitctl::doctor
