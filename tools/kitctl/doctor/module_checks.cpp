// SPDX-License-Identifier: MIT
#include <elf.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "cli/path_list.h"
#include "tools/kitctl/doctor/check.h"
#include "tools/kitctl/doctor/elf_file.h"

namespace kitctl::doctor {
namespace {

// A module's .modinfo holds a few short strings for each device it drives; no module needs
// more than this, and no file, however large, makes doctor read more.
constexpr std::size_t kModinfoLimit = std::size_t{1} << 20;

// What the factory library runs through the system shell.
constexpr const char* kModuleTools[] = {"insmod", "rmmod"};
constexpr const char* kShell = "/bin/sh";

// The value of `key` in a .modinfo section: "key=value" strings, each ended by a zero byte.
std::string modinfo_value(std::string_view modinfo, std::string_view key) {
  while (!modinfo.empty()) {
    const auto end = modinfo.find('\0');
    const std::string_view entry = modinfo.substr(0, end);
    if (entry.size() > key.size() && entry.starts_with(key) && entry[key.size()] == '=')
      return std::string(entry.substr(key.size() + 1));
    if (end == std::string_view::npos) break;
    modinfo.remove_prefix(end + 1);
  }
  return {};
}

// The kernel shows each module it holds as /sys/module/NAME with an initstate, as kitctl state
// reads it (a driver built in has no initstate there).
std::set<std::string> loaded_modules() {
  std::set<std::string> names;
  for (const char* path : kModuleFiles) {
    const std::string name = name_from_path(path);
    if (exists("/sys/module/" + name + "/initstate")) names.insert(name);
  }
  return names;
}

// From 7 on a driver built into the kernel shows as /sys/module/NAME too, without initstate,
// and the kernel refuses a module of the same name.
std::set<std::string> built_in_modules(const std::set<std::string>& loaded) {
  std::set<std::string> names;
  for (const char* path : kModuleFiles) {
    const std::string name = name_from_path(path);
    if (loaded.count(name) == 0 && exists("/sys/module/" + name)) names.insert(name);
  }
  return names;
}

CheckResult check_module_file(const std::string& path, const std::string& release,
                              const std::set<std::string>& loaded,
                              const std::set<std::string>& built_in) {
  const std::string check = "module." + name_from_path(path);
  int error = 0;
  const ReadAt read = open_for_reading(path, error);
  if (!read)
    return {check, Status::kFail, path + ": " + std::strerror(error),
            "install the module built for this kernel (" + release + ") as " + path};
  const auto header = read_elf_header(read);
  if (!header)
    return {check, Status::kFail, path + " is not an ELF file, so not a kernel module",
            "replace it with the module built for this kernel (" + release + ")"};
  if (!is_this_machine(*header))
    return {check, Status::kFail,
            path + " is built for " + machine_name(*header) + ", not for this machine",
            "replace it with the module built for this kernel (" + release + ") and machine"};
  const auto modinfo = read_elf_section(read, *header, ".modinfo", kModinfoLimit);
  if (header->type != ET_REL || !modinfo)
    return {check, Status::kFail, path + " is ELF but not a kernel module (no .modinfo section)",
            "replace it with the module built for this kernel (" + release + ")"};
  const std::string vermagic = modinfo_value(*modinfo, "vermagic");
  const std::string built_for = vermagic.substr(0, vermagic.find(' '));
  if (built_for != release)
    return {check, Status::kFail,
            path + " was built for kernel " + (built_for.empty() ? "(no vermagic)" : built_for) +
                ", this one is " + release,
            "rebuild the module against this kernel's headers (" + release + ")"};
  std::string name = modinfo_value(*modinfo, "name");
  if (name.empty()) name = name_from_path(path);
  if (built_in.count(name) != 0)
    return {check, Status::kWarn,
            path + " built for " + release + "; the kernel has " + name +
                " built in (/sys/module/" + name + ") and refuses a module of that name",
            "the built-in driver serves the board, but insModEncoder fails at this module; "
            "build the kernel with " +
                name + " as a module (=m) for the factory test to load it"};
  return {
      check, Status::kOk,
      path + " built for " + release + (loaded.count(name) != 0 ? "; loaded now" : "; not loaded"),
      ""};
}

// The file that a shell started by system() would run for `tool`, or nothing.
std::string find_on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  // The shell reads an empty entry as the current directory.
  return kit::cli::find_in_path_list(
      path != nullptr ? path : "/bin:/usr/bin", tool, ".", [](const std::string& candidate) {
        return ::access(candidate.c_str(), X_OK) == 0 && !is_directory(candidate);
      });
}

CheckResult check_tools() {
  std::string found;
  std::string missing;
  for (const char* tool : kModuleTools) {
    const std::string where = find_on_path(tool);
    if (where.empty())
      missing += (missing.empty() ? "" : ", ") + std::string(tool);
    else
      found += (found.empty() ? "" : ", ") + where;
  }
  if (::access(kShell, X_OK) != 0)
    missing += (missing.empty() ? "" : ", ") + std::string(kShell);
  else
    found += ", " + std::string(kShell);
  if (!missing.empty())
    return {"module.tools", Status::kFail, "not found: " + missing + " (PATH and " + kShell + ")",
            "install kmod (or busybox's insmod and rmmod) and a POSIX shell at /bin/sh"};
  return {"module.tools", Status::kOk, found, ""};
}

}  // namespace

void check_modules(Report& report) {
  utsname system{};
  ::uname(&system);
  const std::string release = system.release;
  const auto loaded = loaded_modules();
  const auto built_in = built_in_modules(loaded);
  for (const char* path : kModuleFiles)
    report.push_back(bounded_check("module." + name_from_path(path), [&] {
      return check_module_file(path, release, loaded, built_in);
    }));
  report.push_back(check_tools());
}

}  // namespace kitctl::doctor
