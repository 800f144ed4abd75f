// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <sstream>
#include <string>

#include "tools/kitctl/doctor/bounded_call.h"
#include "tools/kitctl/doctor/check.h"

namespace kitctl::doctor {
namespace {

constexpr const char* kSerial = "/dev/ttyS1";

// Has no case for a symbolic link, because the mode comes from stat, which follows links.
std::string file_kind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  return "a character device";
}

// The tty driver of this kernel that serves character device `device`, from the kernel's own
// list (/proc/tty/drivers: name, node, major, minor or minor range, type), or "" when none
// does. Knowing the driver tells a terminal from another device without opening the node.
std::string tty_driver_of(dev_t device) {
  std::istringstream lines(read_text_file("/proc/tty/drivers").value_or(""));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, node, minors, type;
    unsigned major = 0;
    if (!(words >> name >> node >> major >> minors >> type) || major != ::major(device)) continue;
    unsigned first = 0;
    unsigned last = 0;
    const char* end = minors.data() + minors.size();
    auto parsed = std::from_chars(minors.data(), end, first);
    last = first;
    if (parsed.ec == std::errc() && parsed.ptr != end && *parsed.ptr == '-')
      parsed = std::from_chars(parsed.ptr + 1, end, last);
    if (parsed.ec != std::errc() || parsed.ptr != end) continue;
    if (::minor(device) >= first && ::minor(device) <= last) return name + " (" + type + ")";
  }
  return "";
}

// The processes, other than this one, that hold a descriptor on the file `target`;
// `hidden` counts the processes whose descriptors this user may not look at.
std::string holders_of(const struct stat& target, int& hidden) {
  // The link /proc/self holds this process's own number. The zeroed buffer, one byte larger than
  // what readlink may fill, supplies the terminator that readlink does not write; if the call
  // fails, no process is left out.
  char self[32] = {};
  if (::readlink("/proc/self", self, sizeof self - 1) < 0) self[0] = '\0';
  std::string holders;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return holders;
  while (const dirent* process = ::readdir(proc)) {
    const std::string pid = process->d_name;
    // Only the all-digit names in /proc are processes.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
      continue;
    const std::string fd_dir = "/proc/" + pid + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    if (fds == nullptr) {
      // Counts refusals alone: a process that ended since the listing fails with another error and
      // hides nothing.
      if (errno == EACCES) ++hidden;
      continue;
    }
    bool holds = false;
    while (const dirent* fd = ::readdir(fds)) {
      // What the kernel already knows of the open file, never asked of its file system: a
      // stat would wait for as long as a stalled FUSE or NFS server does not answer.
      struct statx st {};
      // Following the link under fd leads to the open file itself. A descriptor closed in the
      // meantime makes the call fail and is passed over.
      if (fd->d_name[0] == '.' || ::statx(AT_FDCWD, (fd_dir + "/" + fd->d_name).c_str(),
                                          AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &st) != 0)
        continue;
      // A character device is compared by its device number, so a holder that opened the same UART
      // through another node is found too. For other files the file system and inode together
      // identify the file.
      const bool same = S_ISCHR(target.st_mode)
                            ? S_ISCHR(st.stx_mode) &&
                                  ::makedev(st.stx_rdev_major, st.stx_rdev_minor) == target.st_rdev
                            : ::makedev(st.stx_dev_major, st.stx_dev_minor) == target.st_dev &&
                                  st.stx_ino == target.st_ino;
      if (same) holds = true;
    }
    ::closedir(fds);
    if (!holds) continue;
    // The process may end before its name is read; it is then still listed, with "?" as the name.
    std::string name = read_text_file("/proc/" + pid + "/comm").value_or("?");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    holders += (holders.empty() ? "" : ", ") + pid + " (" + name + ")";
  }
  ::closedir(proc);
  return holders;
}

}  // namespace

void check_serial(Report& report) {
  const std::string path = kSerial;
  struct stat st {};
  if (const int error = stat_path(path, st); error != 0) {
    report.push_back({"serial.ttyS1", Status::kFail, path + ": " + error_text(error),
                      "enable the UART the BLE module sits on (device tree, serial driver)"});
    return;
  }
  if (!S_ISCHR(st.st_mode)) {
    report.push_back({"serial.ttyS1", Status::kFail,
                      path + " is " + file_kind(st.st_mode) + ", not a terminal",
                      "remove it: " + path + " must be the UART's device node"});
    return;
  }
  // The port is never opened: opening a UART raises DTR and RTS, which the module or a
  // programmer behind them may take as a signal. Its driver says that it is a terminal, and
  // access() that this user may open it; what it is set to can only be read by opening it.
  const std::string device =
      std::to_string(::major(st.st_rdev)) + ":" + std::to_string(::minor(st.st_rdev));
  const std::string driver = tty_driver_of(st.st_rdev);
  if (driver.empty()) {
    report.push_back({"serial.ttyS1", Status::kFail,
                      path + " is character device " + device +
                          ", which no tty driver of this kernel serves (/proc/tty/drivers)",
                      path + " must be the UART's device node"});
    return;
  }
  if (const int error = access_error(path, R_OK | W_OK); error != 0) {
    report.push_back({"serial.ttyS1", Status::kFail,
                      path + " cannot be opened for reading and writing: " + error_text(error),
                      "run as root or as a member of the device's group (dialout)"});
    return;
  }
  report.push_back({"serial.ttyS1", Status::kOk,
                    path + " is terminal " + device + " of the tty driver " + driver +
                        "; not opened, so its lines and settings stay as they are",
                    ""});

  int hidden = 0;
  const std::string holders = holders_of(st, hidden);
  if (holders.empty() && hidden > 0) {
    report.push_back({"serial.users", Status::kWarn,
                      "no process visible to uid " + std::to_string(::getuid()) + " holds " + path +
                          " open; " + std::to_string(hidden) +
                          " processes of other users could not be looked at",
                      "run kitctl doctor as root to see every process"});
  } else if (holders.empty()) {
    report.push_back({"serial.users", Status::kOk, "no other process holds " + path + " open", ""});
  } else {
    report.push_back({"serial.users", Status::kWarn, path + " is held open by " + holders,
                      "stop it (a getty or another host?): its reads take the BLE module's "
                      "replies away from macprobe"});
  }
}

}  // namespace kitctl::doctor
