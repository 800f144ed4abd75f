// SPDX-License-Identifier: MIT
#include "digest/tests/tree_fixture.h"

#include <boardkit/digest/manifest.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace digest_test {

namespace fs = std::filesystem;

// Builds small trees on disk, runs the digest library over them in a child process, and works out
// separately the manifest and progress text to expect. The expected manifest comes from walking
// the same tree, so the tree must stay unchanged between the two. write_file, make_dirs and
// known_md5 record a gtest failure and carry on, while require ends the calling process.
void write_file(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file) {
    ADD_FAILURE() << "cannot write " << path;
  }
}

void make_dirs(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) {
    ADD_FAILURE() << "cannot create " << path << ": " << error.message();
  }
}

// A final line feed adds no empty last line: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Pass the result of the system call directly: the reason printed comes from errno, which a later
// call may overwrite.
void require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "child setup failed: %s: %s\n", what, strerror(errno));
    fflush(stderr);
    // _exit runs no exit handlers and flushes no stdio buffers, so output inherited from a parent
    // is not written twice.
    _exit(90);
  }
}

void become_nobody() {
  // The user id goes last: once it is given up, the process may no longer change its groups.
  require(setgroups(0, nullptr) == 0, "setgroups");
  require(setgid(65534) == 0, "setgid");
  require(setuid(65534) == 0, "setuid");
}

void enter_private_mount_namespace() {
  require(unshare(CLONE_NEWNS) == 0, "unshare(CLONE_NEWNS)");
  // A new namespace keeps the sharing mode of the mounts it copies, so without this step mounts
  // under a shared "/" would still spread outside.
  require(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "make / private");
}

ProcessResult run_manifest(const std::string& root, const std::string& output,
                           const std::function<void()>& setup, int timeout_s) {
  return run_in_child(
      [&] {
        // Calling an empty std::function throws, and the default setup is empty.
        if (setup) {
          setup();
        }
        generate_md5_for_directory(root.c_str(), output.c_str());
      },
      timeout_s);
}

std::string known_md5(const std::string& content) {
  static const std::map<std::string, std::string> digests = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
  };
  const auto found = digests.find(content);
  if (found == digests.end()) {
    ADD_FAILURE() << "no known digest for content \"" << content << "\"";
    return "?";
  }
  return found->second;
}

namespace {

// A manifest line as md5sum writes it: a name holding a backslash, line feed or carriage return
// is escaped, and the line marked with a leading backslash.
std::string md5sum_line(const std::string& md5, const std::string& name) {
  std::string escaped;
  for (const char c : name) {
    escaped += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
  }
  // Escaping only ever lengthens a name, so a difference means something was escaped.
  return (escaped == name ? "" : "\\") + md5 + "  " + escaped + "\n";
}

void reference_walk(const fs::path& dir, const std::string& text, std::string& manifest) {
  // directory_iterator reports entries in the order the directory listing returns them.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // The link itself is examined, not its target, so symbolic links are neither listed nor
    // entered.
    const fs::file_status status = entry.symlink_status();
    if (fs::is_directory(status)) {
      reference_walk(entry.path(), text + "/" + name, manifest);
    } else if (fs::is_regular_file(status)) {
      manifest += md5sum_line(known_md5(read_text(entry.path().string())), text + "/" + name);
    }
  }
}

}  // namespace

std::string reference_manifest(const std::string& root, const std::string& root_name) {
  std::string manifest;
  reference_walk(root, root_name, manifest);
  return manifest;
}

std::string progress_lines(const std::string& manifest) {
  std::string cached, wrote;
  // In a reference manifest line feeds within names are escaped, so each line is one whole entry.
  for (const std::string& line : split_lines(manifest)) {
    cached += "Cached MD5: " + line + "\n";
    wrote += "Wrote to output file: " + line + "\n";
  }
  return cached + wrote;
}

}  // namespace digest_test
