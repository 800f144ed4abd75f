// SPDX-License-Identifier: MIT
// Starting boardsim from the host side and looking at what is left of it afterwards.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace boardsim_test {

struct Finished {
  int status;  // as waitpid gives it
  std::string stderr_text;
};

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Starts `argv` with stderr into a pipe; `stderr_fd` receives the pipe's read end.
inline pid_t spawn(const std::vector<std::string>& argv, int& stderr_fd) {
  int err[2];
  if (::pipe(err) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(err[1], 2);
    ::close(err[0]);
    ::close(err[1]);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(err[1]);
  stderr_fd = err[0];
  return child;
}

inline Finished wait_for(pid_t child, int stderr_fd) {
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(stderr_fd, buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(stderr_fd);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {status, text};
}

inline Finished run(const std::vector<std::string>& argv) {
  int fd = -1;
  const pid_t child = spawn(argv, fd);
  return wait_for(child, fd);
}

// Processes whose mount namespace is `ns` (as readlink of /proc/PID/ns/mnt shows it).
inline std::vector<pid_t> processes_in_namespace(const std::string& ns) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  while (const dirent* entry = proc ? ::readdir(proc) : nullptr) {
    const std::string name = entry->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    char link[128];
    const ssize_t n = ::readlink(("/proc/" + name + "/ns/mnt").c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, static_cast<std::size_t>(n)) == ns)
      found.push_back(std::stoi(name));
  }
  if (proc) ::closedir(proc);
  return found;
}

}  // namespace boardsim_test
