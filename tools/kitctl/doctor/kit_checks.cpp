// SPDX-License-Identifier: MIT
#include <dlfcn.h>
#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/path_list.h"
#include "tools/kitctl/doctor/check.h"
#include "tools/kitctl/doctor/elf_file.h"
#include "tools/kitctl/kit_library.h"

namespace kitctl::doctor {
namespace {

// Adds the directories that an ld.so.conf file names, following its include lines. Like
// ldconfig, it takes any text: an include line names any number of patterns, none included.
void read_loader_config(const std::string& file, int depth, std::vector<std::string>& directories) {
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
      directories.push_back(line.substr(start, line.find_last_not_of(kBlanks) + 1 - start));
    }
  }
}

// The directories the dynamic loader searches, in its order, when `handle` loads a library
// named without a path: LD_LIBRARY_PATH, the object's RUNPATH (with $ORIGIN put in) and the
// system's directories, as the loader itself reports them.
std::vector<std::string> loader_directories(void* handle) {
  std::vector<std::string> directories;
  Dl_serinfo size{};
  if (handle == nullptr || ::dlinfo(handle, RTLD_DI_SERINFOSIZE, &size) != 0) return directories;
  std::vector<std::max_align_t> storage(size.dls_size / sizeof(std::max_align_t) + 1);
  auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
  *info = size;
  if (::dlinfo(handle, RTLD_DI_SERINFO, info) != 0) return directories;
  for (unsigned i = 0; i < info->dls_cnt; ++i) directories.push_back(info->dls_serpath[i].dls_name);
  return directories;
}

// The directories the loader searches for a library kitctl loads by name, in its order:
// LD_LIBRARY_PATH, kitctl's own RUNPATH (its build tree's library folders), the directories of
// /etc/ld.so.conf, which the loader's cache lists, and the system's directories.
std::string loader_search_path() {
  std::vector<std::string> directories = loader_directories(::dlopen(nullptr, RTLD_LAZY));
  // The C library has no RUNPATH: its list is LD_LIBRARY_PATH's and the system's directories,
  // the latter being what the loader tries after its cache.
  Dl_info libc{};
  void* libc_handle = nullptr;
  if (::dladdr(reinterpret_cast<void*>(&::getpid), &libc) != 0 && libc.dli_fname != nullptr)
    libc_handle = ::dlopen(libc.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  std::vector<std::string> system = loader_directories(libc_handle);
  if (libc_handle != nullptr) ::dlclose(libc_handle);
  // LD_LIBRARY_PATH's entries lead it, split as the loader splits them; an empty one is ".".
  std::set<std::string> from_environment;
  const char* environment = std::getenv("LD_LIBRARY_PATH");
  if (environment != nullptr && *environment != '\0')
    kit::cli::visit_path_entries(environment, [&](auto entry) {
      for (std::size_t end; (end = entry.find(';')) != std::string_view::npos;) {
        from_environment.insert(end == 0 ? "." : std::string(entry.substr(0, end)));
        entry.remove_prefix(end + 1);
      }
      from_environment.insert(entry.empty() ? "." : std::string(entry));
      return false;
    });
  auto first_system = system.begin();
  while (first_system != system.end() && from_environment.count(*first_system) != 0) ++first_system;
  system.erase(system.begin(), first_system);

  std::vector<std::string> cached;
  read_loader_config("/etc/ld.so.conf", 0, cached);
  auto tail = directories.end();
  if (system.size() <= directories.size() &&
      std::equal(system.begin(), system.end(), directories.end() - system.size()))
    tail -= static_cast<std::ptrdiff_t>(system.size());
  directories.insert(tail, cached.begin(), cached.end());
  if (directories.empty()) directories = {"/lib", "/usr/lib"};

  std::set<std::string> seen;
  std::string joined;
  for (const std::string& directory : directories)
    if (seen.insert(directory).second) joined += (joined.empty() ? "" : ":") + directory;
  return joined;
}

// A library found only in builds for other machines.
CheckResult foreign_library(const std::string& check, const std::string& path,
                            bool names_directories) {
  int error = 0;
  const ReadAt read = open_for_reading(path, error);
  const auto header = read ? read_elf_header(read) : std::nullopt;
  const std::string built_for = header ? machine_name(*header) : "another machine";
  return {check, Status::kFail, path + " is built for " + built_for + ", not for this machine",
          "install the kit's build for this machine (" + this_machine_name() + ")" +
              (names_directories ? " and name its directory with --libdir" : "") + "; the " +
              built_for + " build belongs on a board of that machine"};
}

CheckResult check_library(std::string_view name, bool names_directories,
                          const std::string& searched) {
  const std::string file = "lib" + std::string(name) + ".so";
  const std::string check = "kit." + file;
  std::vector<std::string> passed_over;
  const std::string path = locate_kit_library(name, searched, &passed_over);
  if (path.empty() && !passed_over.empty())
    return foreign_library(check, passed_over.front(), names_directories);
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
  std::string detail = path + " (" + machine_name(*header) + ")";
  if (!passed_over.empty()) {
    detail += "; passed over, as the loader does, the copy for another machine:";
    for (const std::string& other : passed_over) detail += " " + other;
  }
  return {check, Status::kOk, detail, ""};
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
