// SPDX-License-Identifier: MIT
// The loaded modules as the kernel shows them in sysfs: a folder /sys/module/NAME whose
// initstate reads "live". On the simulated board /sys/module is a tmpfs of the board's own,
// kept in step with the module tools' list. Shared by the module tools and the board's reset.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace boardsim::state {

inline constexpr const char* kSysModule = "/sys/module";

// Makes /sys/module show exactly the modules `names`; false when a folder could not be made
// or taken away.
inline bool show_loaded_modules(const std::vector<std::string>& names) {
  bool ok = true;
  std::vector<std::string> shown;
  if (DIR* dir = ::opendir(kSysModule)) {
    while (const dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') shown.emplace_back(entry->d_name);
    ::closedir(dir);
  } else {
    return false;
  }
  for (const std::string& name : shown) {
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    const std::string folder = std::string(kSysModule) + "/" + name;
    ::unlink((folder + "/initstate").c_str());
    ok = (::rmdir(folder.c_str()) == 0 || errno == ENOENT) && ok;
  }
  constexpr std::string_view kLive = "live\n";
  for (const std::string& name : names) {
    if (std::find(shown.begin(), shown.end(), name) != shown.end()) continue;
    const std::string folder = std::string(kSysModule) + "/" + name;
    if (::mkdir(folder.c_str(), 0755) != 0) {
      ok = false;
      continue;
    }
    const int fd = ::open((folder + "/initstate").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0444);
    const bool written =
        fd >= 0 && ::write(fd, kLive.data(), kLive.size()) == static_cast<ssize_t>(kLive.size());
    ok = fd >= 0 && ::close(fd) == 0 && written && ok;
  }
  return ok;
}

}  // namespace boardsim::state
