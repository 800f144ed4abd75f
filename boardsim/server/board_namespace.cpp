// SPDX-License-Identifier: MIT
#include "boardsim/server/board_namespace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "boardsim/protocol/module_sysfs.h"
#include "boardsim/protocol/state_files.h"
#include "boardsim/server/module_image.h"
#include "cli/path_list.h"

namespace boardsim {
namespace {

// A scratch tmpfs for building the new trees before they are moved into place; /sys/class
// is overmounted by the FUSE server afterwards anyway, so hiding it costs nothing.
constexpr const char* kStaging = kSysClass;

constexpr const char* kModuleFiles[] = {"rotary_encoder_device.ko", "rotary_encoder.ko",
                                        "gpio_keys.ko"};
constexpr const char* kModuleTools[] = {"insmod", "rmmod"};

bool fail(std::string& error, const std::string& what) {
  error = what + ": " + std::strerror(errno);
  return false;
}

bool mount_tmpfs(const std::string& target, std::string& error) {
  if (::mount("boardsim", target.c_str(), "tmpfs", 0, "mode=755") != 0)
    return fail(error, "mount tmpfs on " + target);
  return true;
}

bool make_dir(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return fail(error, "mkdir " + path);
  return true;
}

bool make_file(const std::string& path, const std::string& content, mode_t mode,
               std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(error, "create " + path);
  const bool ok =
      ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(fd);
  if (!ok) return fail(error, "write " + path);
  return true;
}

// Makes `target` (an empty file made here) show the file at `source`.
bool bind_file(const std::string& source, const std::string& target, std::string& error) {
  if (!make_file(target, "", 0644, error)) return false;
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return fail(error, "bind " + source + " on " + target);
  return true;
}

// Fills the tmpfs at `stage` with every entry of the host directory `host` (bind mounts of
// files and whole subtrees, copies of symlinks) except `skip`, then moves it over `host`: new
// entries can then be made without touching the host, and all of its own stay usable.
bool shadow_directory(const std::string& host, const std::string& stage,
                      const std::set<std::string>& skip, std::string& error) {
  DIR* dir = ::opendir(host.c_str());
  if (dir == nullptr) return fail(error, "open " + host);
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || skip.count(name) != 0) continue;
    const std::string source = host + "/" + name;
    const std::string target = stage + "/" + name;
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char link[PATH_MAX];
      const ssize_t n = ::readlink(source.c_str(), link, sizeof link - 1);
      if (n < 0) continue;
      link[n] = '\0';
      if (::symlink(link, target.c_str()) != 0) ok = fail(error, "symlink " + target);
    } else if (S_ISDIR(st.st_mode)) {
      ok = make_dir(target, error) &&
           (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 ||
            fail(error, "bind " + source));
    } else {
      ok = bind_file(source, target, error);
    }
    if (!ok) break;
  }
  ::closedir(dir);
  return ok;
}

bool move_mount(const std::string& from, const std::string& to, std::string& error) {
  if (::mount(from.c_str(), to.c_str(), nullptr, MS_MOVE, nullptr) != 0)
    return fail(error, "move mount to " + to);
  return true;
}

// Puts the entries prepared in `upper` over the host directory `lower` with overlayfs: the
// host directory stays untouched and everything in it visible.
bool overlay_directory(const std::string& lower, const std::string& upper, const std::string& work,
                       std::string& error) {
  const std::string data = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
  if (::mount("boardsim", lower.c_str(), "overlay", 0, data.c_str()) != 0)
    return fail(error, "overlay on " + lower);
  return true;
}

bool open_pty(BoardDevices& devices, std::string& slave_path, std::string& error) {
  // The pts instance's own multiplexer, so the pair lives in the /dev/pts the board shows.
  devices.pty_master = ::open("/dev/pts/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (devices.pty_master < 0) return fail(error, "open /dev/pts/ptmx");
  int unlock = 0;
  unsigned number = 0;
  if (::ioctl(devices.pty_master, TIOCSPTLCK, &unlock) != 0 ||
      ::ioctl(devices.pty_master, TIOCGPTN, &number) != 0)
    return fail(error, "set up the pseudo-terminal");
  slave_path = "/dev/pts/" + std::to_string(number);
  devices.pty_slave = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (devices.pty_slave < 0) return fail(error, "open " + slave_path);
  return true;
}

bool build_dev(const Options& options, BoardDevices& devices, std::string& error) {
  const std::string stage = std::string(kStaging) + "/dev";
  std::string pty_slave;
  if (options.tty == TtyMode::kPty && !open_pty(devices, pty_slave, error)) return false;
  if (!make_dir(stage, error) || !mount_tmpfs(stage, error)) return false;
  if (!shadow_directory("/dev", stage, {"ptmx", "ttyS1", "input"}, error)) return false;
  // A bound ptmx node would find the devpts next to devtmpfs's node, not ours.
  if (::symlink("pts/ptmx", (stage + "/ptmx").c_str()) != 0)
    return fail(error, "symlink /dev/ptmx");
  // The input devices are served there by boardsim's InputServer.
  if (!make_dir(stage + "/input", error)) return false;
  if (options.tty == TtyMode::kPty && !bind_file(pty_slave, stage + "/ttyS1", error)) return false;
  if (options.tty == TtyMode::kRegularFile && !make_file(stage + "/ttyS1", "", 0660, error))
    return false;
  return move_mount(stage, "/dev", error);
}

bool build_run(const std::string& tool_dir, const std::string& real_shell, std::string& error) {
  const std::string stage = std::string(kStaging) + "/run";
  if (!make_dir(stage, error) || !mount_tmpfs(stage, error)) return false;
  if (!shadow_directory("/run", stage, {"boardsim"}, error)) return false;
  // The state files' paths, as they will be once the stage is /run.
  const auto staged = [&](const char* path) { return stage + (path + std::strlen("/run")); };
  if (!make_dir(staged(state::kDir), error) || !make_dir(staged(state::kBinDir), error))
    return false;
  if (!bind_file(real_shell, staged(state::kRealShell), error)) return false;
  for (const char* tool : {"boardsim", "boardsim-shell", "boardsim-modtool"})
    if (!bind_file(tool_dir + "/" + tool, staged(state::kBinDir) + "/" + tool, error)) return false;
  for (const char* log : state::kLogs)
    if (!make_file(staged(log), "", 0666, error)) return false;
  for (const char* file : {state::kLoadedModules, state::kModulesLock})
    if (!make_file(staged(file), "", 0666, error)) return false;
  return move_mount(stage, "/run", error);
}

bool build_etc(std::size_t record_size, std::string& error) {
  const std::string upper = std::string(kStaging) + "/etc-upper";
  const std::string work = std::string(kStaging) + "/etc-work";
  if (!make_dir(upper, error) || !make_dir(work, error)) return false;
  utsname system{};
  ::uname(&system);
  for (const char* name : kModuleFiles) {
    const std::string file = name;
    const std::string image =
        kernel_module_image(file.substr(0, file.size() - 3), system.release, record_size);
    if (!make_file(upper + "/" + file, image, 0644, error)) return false;
  }
  return overlay_directory("/etc", upper, work, error);
}

// The stand-ins win however the shell looks for the tools: they sit in the directories a
// root PATH searches first, and any other copy on PATH is covered by them.
bool install_module_tools(std::string& error) {
  const std::string tool = std::string(state::kBinDir) + "/boardsim-modtool";
  int layer = 0;
  for (const char* dir : {"/usr/local/sbin", "/usr/sbin"}) {
    struct stat st {};
    if (::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const std::string upper = std::string(kStaging) + "/tools-upper" + std::to_string(layer);
    const std::string work = std::string(kStaging) + "/tools-work" + std::to_string(layer++);
    if (!make_dir(upper, error) || !make_dir(work, error)) return false;
    for (const char* name : kModuleTools)
      if (::symlink(tool.c_str(), (upper + "/" + name).c_str()) != 0)
        return fail(error, "symlink " + upper);
    if (std::string(dir) == "/usr/local/sbin" &&
        ::symlink((std::string(state::kBinDir) + "/boardsim").c_str(),
                  (upper + "/boardsim").c_str()) != 0)
      return fail(error, "symlink " + upper);
    if (!overlay_directory(dir, upper, work, error)) return false;
  }
  const char* path = std::getenv("PATH");
  bool bound = true;
  kit::cli::visit_path_entries(path != nullptr ? path : "", [&](std::string_view entry) {
    if (entry.empty() || entry[0] != '/') return false;
    const std::string dir(entry);
    for (const char* name : kModuleTools) {
      const std::string found = dir + "/" + name;
      struct stat st {};
      if (::stat(found.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      char resolved[PATH_MAX];
      if (::realpath(found.c_str(), resolved) == nullptr) continue;
      struct stat ours {};
      if (::stat(tool.c_str(), &ours) == 0 && ours.st_ino == st.st_ino && ours.st_dev == st.st_dev)
        continue;
      if (::mount(tool.c_str(), resolved, nullptr, MS_BIND, nullptr) != 0) {
        bound = fail(error, "bind over " + found);
        return true;
      }
    }
    return false;
  });
  return bound;
}

}  // namespace

std::string unavailable_here() {
  if (::geteuid() != 0) return "needs root (running as uid " + std::to_string(::geteuid()) + ")";
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::string("cannot open /dev/fuse: ") + std::strerror(errno);
  ::close(fd);
  return {};
}

bool enter_private_mount_namespace(std::string& error) {
  if (::unshare(CLONE_NEWNS) != 0) return fail(error, "cannot create a private mount namespace");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return fail(error, "cannot make the mounts private");
  return true;
}

bool enter_private_pid_namespace(std::string& error) {
  if (::unshare(CLONE_NEWPID) != 0) return fail(error, "cannot create a private PID namespace");
  return true;
}

bool reopen_serial_line(BoardDevices& devices, std::string& error) {
  BoardDevices fresh;
  std::string slave_path;
  if (!open_pty(fresh, slave_path, error)) {
    for (const int fd : {fresh.pty_master, fresh.pty_slave})
      if (fd >= 0) ::close(fd);
    return false;
  }
  ::umount2(kSerialLine, MNT_DETACH);  // the old line's slave, bound there before
  if (::mount(slave_path.c_str(), kSerialLine, nullptr, MS_BIND, nullptr) != 0) {
    fail(error, "bind " + slave_path + " on " + kSerialLine);
    ::close(fresh.pty_master);
    ::close(fresh.pty_slave);
    return false;
  }
  for (const int fd : {devices.pty_master, devices.pty_slave})
    if (fd >= 0) ::close(fd);
  devices = fresh;
  return true;
}

bool build_board_filesystem(const Options& options, std::size_t record_size,
                            const std::string& tool_dir, BoardDevices& devices,
                            std::string& error) {
  char real_shell[PATH_MAX];
  if (::realpath("/bin/sh", real_shell) == nullptr) return fail(error, "resolve /bin/sh");
  if (!mount_tmpfs(kStaging, error)) return false;
  if (!build_dev(options, devices, error) || !build_run(tool_dir, real_shell, error) ||
      !build_etc(record_size, error) || !install_module_tools(error))
    return false;
  // The board's kernel holds none of the host's modules, and the module tools add its own.
  if (!mount_tmpfs(state::kSysModule, error)) return false;
  // Every "sh -c" line is logged by the shim, which then runs the real shell kept above.
  if (::mount((std::string(state::kBinDir) + "/boardsim-shell").c_str(), real_shell, nullptr,
              MS_BIND, nullptr) != 0)
    return fail(error, std::string("bind the shell shim over ") + real_shell);
  if (::umount2(kStaging, MNT_DETACH) != 0) return fail(error, "unmount the staging area");
  return true;
}

}  // namespace boardsim
