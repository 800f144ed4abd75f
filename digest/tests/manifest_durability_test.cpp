// SPDX-License-Identifier: MIT
// The system calls of a manifest run, as strace shows them: the manifest opened for
// synchronous writes and the emptied file flushed, one write per line only after the walk,
// each line's progress message behind it, then fsync, syncfs, close and the 50 ms pause, in
// that order.
#include "digest/tests/tree_fixture.h"
#include "testsupport/strace_lines.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace digest_test {
namespace {

// Reads the trace into the calls that the thread which opened the manifest made on it and on
// standard error, and its pauses (an emulator's own threads pause too). Calls split by
// another traced thread are joined first.
std::vector<std::string> manifest_events(const std::string& trace, const std::string& manifest_path,
                                         std::string& open_flags) {
  static const std::regex open_line(R"re(openat\(AT_FDCWD, "([^"]*)", ([^)]*)\)\s+= (\d+))re");
  static const std::regex fd_call(R"re((write|fsync|syncfs|close)\((\d+)(?:, (".*", \d+))?\))re");
  static const std::regex pause_call(
      R"re(nanosleep\w*\((?:CLOCK_\w+, 0, )?\{tv_sec=0, tv_nsec=(\d+)\})re");
  std::vector<std::string> events;
  static const std::regex thread_id(R"re(^\d+)re");
  std::string manifest_fd, run_thread;
  std::istringstream lines(testsupport::join_strace_lines(trace));
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    std::regex_search(line, match, thread_id);
    const std::string thread = match.str();
    if (std::regex_search(line, match, open_line)) {
      if (match[1] == manifest_path) {
        manifest_fd = match[3];
        open_flags = match[2];
        run_thread = thread;
      }
    } else if (thread != run_thread) {
      continue;
    } else if (std::regex_search(line, match, fd_call)) {
      if (match[2] == "2" && match[1] == "write") {
        events.push_back("stderr " + match[3].str());
      } else if (!manifest_fd.empty() && match[2] == manifest_fd) {
        events.push_back(match[1].str() + (match[3].matched ? " " + match[3].str() : ""));
        if (match[1] == "close") {
          manifest_fd.clear();
        }
      }
    } else if (std::regex_search(line, match, pause_call)) {
      events.push_back("pause " + match[1].str() + " ns");
    }
  }
  return events;
}

std::string traced_text(const std::string& text) {
  std::string escaped = "\"";
  for (char c : text) {
    escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return escaped + "\", " + std::to_string(text.size());
}

TEST(ManifestDurability, EmptiedFileIsFlushedThenLinesAfterTheWalkOneCallEachThenFlushed) {
  TempDir base;
  make_dirs(base / "app");
  write_file(base / "app/one", "abc");
  write_file(base / "app/two", "a");
  const std::string manifest_path = base / "manifest";
  const std::string trace_path = base / "trace";
  // LeakSanitizer cannot work under ptrace; every untraced run still checks for leaks.
  std::string command =
      "strace -f -qq -e trace=openat,write,fsync,syncfs,close,nanosleep,clock_nanosleep"
      " -e signal=none -s 256 -o '" +
      trace_path + "' -E ASAN_OPTIONS=detect_leaks=0 " + MANIFEST_RUN_COMMAND + " '" +
      (base / "app") + "' '" + manifest_path + "' 2>/dev/null";
  ASSERT_EQ(system(command.c_str()), 0) << command;

  const std::string expected_manifest = reference_manifest(base / "app", "app");
  EXPECT_EQ(read_text(manifest_path), expected_manifest);
  // The emptied file reaches the medium before the first line can.
  std::vector<std::string> expected = {"fsync"};
  for (const std::string& line : split_lines(expected_manifest)) {
    expected.push_back("stderr " + traced_text("Cached MD5: " + line + "\n"));
  }
  for (const std::string& line : split_lines(expected_manifest)) {
    expected.push_back("write " + traced_text(line + "\n"));
    expected.push_back("stderr " + traced_text("Wrote to output file: " + line + "\n"));
  }
  for (const char* call : {"fsync", "syncfs", "close", "pause 50000000 ns"}) {
    expected.push_back(call);
  }
  std::string open_flags;
  const std::string trace = read_text(trace_path);
  EXPECT_EQ(manifest_events(trace, manifest_path, open_flags), expected) << trace;
  for (const char* flag : {"O_WRONLY", "O_CREAT", "O_TRUNC", "O_SYNC", "0644"}) {
    EXPECT_NE(open_flags.find(flag), std::string::npos) << flag << " missing in " << open_flags;
  }
}

}  // namespace
}  // namespace digest_test
