// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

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

struct SpeedName {
  speed_t code;
  const char* baud;
};

// On Linux the speed_t constants are codes, not baud rates, so they have to be looked up to be
// shown.
constexpr SpeedName kSpeeds[] = {{B9600, "9600"},     {B19200, "19200"},   {B38400, "38400"},
                                 {B57600, "57600"},   {B115200, "115200"}, {B230400, "230400"},
                                 {B460800, "460800"}, {B921600, "921600"}};

std::string speed_text(speed_t code) {
  for (const auto& speed : kSpeeds)
    if (speed.code == code) return speed.baud;
  return "an unusual speed";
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
  if (::stat(kSerial, &st) != 0) {
    report.push_back({"serial.ttyS1", Status::kFail, path + ": " + std::strerror(errno),
                      "enable the UART the BLE module sits on (device tree, serial driver)"});
    return;
  }
  if (!S_ISCHR(st.st_mode)) {
    report.push_back({"serial.ttyS1", Status::kFail,
                      path + " is " + file_kind(st.st_mode) + ", not a terminal",
                      "remove it: " + path + " must be the UART's device node"});
    return;
  }
  // Non-blocking, so that a line waiting for carrier cannot hold the check; no settings are
  // applied, they are only read back.
  const int fd = ::open(kSerial, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    report.push_back({"serial.ttyS1", Status::kFail,
                      path + " cannot be opened for reading and writing: " + std::strerror(errno),
                      "run as root or as a member of the device's group (dialout)"});
    return;
  }
  // tcgetattr succeeds only on a terminal, which tells a UART from other character devices.
  termios settings{};
  const bool terminal = ::tcgetattr(fd, &settings) == 0;
  // Kept before close, which may change errno, for the message below.
  const int saved = errno;
  ::close(fd);
  if (!terminal) {
    report.push_back({"serial.ttyS1", Status::kFail,
                      path + " is not a terminal: tcgetattr: " + std::strerror(saved),
                      path + " must be the UART's device node"});
    return;
  }
  // The speed is set in a copy that is never handed to tcsetattr, so the line keeps its speed and
  // `settings` still holds the current one for the message.
  termios wanted = settings;
  if (::cfsetospeed(&wanted, B115200) != 0 || ::cfsetispeed(&wanted, B115200) != 0) {
    report.push_back({"serial.ttyS1", Status::kFail, path + " refuses 115200 baud",
                      "check the UART's clock and driver"});
  } else {
    report.push_back({"serial.ttyS1", Status::kOk,
                      path + " is a terminal (now " + speed_text(::cfgetospeed(&settings)) +
                          " baud; the probe sets 115200 8N1)",
                      ""});
  }

  // The descriptor opened above is already closed, and holders_of leaves this process out as well,
  // so the check cannot report itself.
  int hidden = 0;
  const std::string holders = holders_of(st, hidden);
  // With processes hidden, finding no holder proves nothing, so this is a warning; the plain ok
  // below requires that none was refused.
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
