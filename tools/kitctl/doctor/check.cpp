// SPDX-License-Identifier: MIT
#include "tools/kitctl/doctor/check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli/tool_diagnostics.h"
#include "tools/kitctl/doctor/bounded_call.h"

namespace kitctl::doctor {

// Looks at the board's files and turns what was found into plain values, error numbers or report
// lines. Each look is a job handed to call_bounded under a key. The job packs errno and its
// findings into one string, and call_with_error takes that string apart again on the command's
// side. The path tests rest on stat_path and read_decimal_file rests on read_text_file, while
// bounded_check sends a whole report line the same way. Once a command has made its last look, it
// has to call end_bounded_reads().
std::string_view status_name(Status status) {
  switch (status) {
    case Status::kOk:
      return "ok";
    case Status::kWarn:
      return "warn";
    case Status::kFail:
      return "fail";
  }
  return "fail";
}

// The loop variable is a reference, so the pointer returned is to the table's own entry, not to a
// copy. refuse_off_board relies on that address.
const Board* find_board(std::string_view name) {
  for (const auto& board : kit::boards::kBoards)
    if (board.name == name) return &board;
  return nullptr;
}

namespace {

// A child's answer: the error first (0 for none), then what it found.
std::string with_error(int error, std::string_view found = {}) {
  // The int travels as raw bytes, which works because the child is a fork of this same program and
  // shares its layout.
  std::string answer(sizeof error, '\0');
  std::memcpy(answer.data(), &error, sizeof error);
  return answer.append(found);
}

// The error of an answer made by with_error, `found` what follows it; the error of the call
// itself when there is no answer.
int split_answer(const std::optional<std::string>& answer, int call_error, std::string& found) {
  int error = 0;
  // No answer at all yields the call's own error; an answer too short to hold an int yields EIO.
  // In both cases `found` is left as it was.
  if (!answer || answer->size() < sizeof error) return answer ? EIO : call_error;
  std::memcpy(&error, answer->data(), sizeof error);
  found = answer->substr(sizeof error);
  return error;
}

// Runs `job`, which returns an answer of with_error, through call_bounded.
int call_with_error(const std::string& key, const std::function<std::string()>& job,
                    std::string& found) {
  int call_error = 0;
  const auto answer = call_bounded(key, job, call_error);
  return split_answer(answer, call_error, found);
}

}  // namespace

std::optional<std::string> read_text_file(const std::string& path, int* error) {
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  std::string content;
  const int read_error = call_with_error(
      "read " + path,
      [&] {
        // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return with_error(errno);
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        // The limit is tested before each read, so the text can pass 1 MiB by less than one
        // buffer. A longer file comes back cut off, as a success.
        while (text.size() < kLimit && (n = ::read(fd, buffer, sizeof buffer)) > 0)
          text.append(buffer, static_cast<std::size_t>(n));
        // `n` still holds the last read's result, negative only on failure. errno is saved before
        // close, which may change it.
        const int failure = n < 0 ? errno : 0;
        ::close(fd);
        return with_error(failure, text);
      },
      content);
  // On success `*error` is not written, so a caller that wants 0 there must set it first, as
  // read_decimal_file does.
  if (read_error != 0) {
    if (error != nullptr) *error = read_error;
    return std::nullopt;
  }
  return content;
}

std::optional<long long> read_decimal_file(const std::string& path, int* error) {
  if (error != nullptr) *error = 0;
  const auto content = read_text_file(path, error);
  if (!content) return std::nullopt;
  std::string_view text = *content;
  // Only the first line counts: "42\n" and "42\nrest" both give "42".
  if (const auto end = text.find('\n'); end != std::string_view::npos) text = text.substr(0, end);
  long long value = 0;
  const auto [end, parse_error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so the end must be reached too:
  // "-3" passes, while "12 kB", " 5", "+5" and a number too large for long long do not.
  if (text.empty() || parse_error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::string name_from_path(const std::string& path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path.
  // "/etc/gpio-keys.ko" becomes "gpio-keys.ko", then "gpio-keys", then "gpio_keys".
  std::string name = path.substr(path.rfind('/') + 1);
  if (name.ends_with(".ko")) name.resize(name.size() - 3);
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

int stat_path(const std::string& path, struct stat& status) {
  std::string found;
  const int error = call_with_error(
      "stat " + path,
      [&] {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return with_error(errno);
        return with_error(0, std::string_view(reinterpret_cast<const char*>(&st), sizeof st));
      },
      found);
  if (error != 0) return error;
  // The size is checked before the copy, so `status` is either filled whole or not touched.
  if (found.size() != sizeof status) return EIO;
  std::memcpy(&status, found.data(), sizeof status);
  return 0;
}

bool exists(const std::string& path) {
  struct stat st {};
  // False also covers a path that could not be looked at, for example after a time-out. Where that
  // differs from a missing path, use stat_path or directory_error.
  return stat_path(path, st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat_path(path, st) == 0 && S_ISDIR(st.st_mode);
}

int directory_error(const std::string& path) {
  struct stat st {};
  const int error = stat_path(path, st);
  return error != 0 ? error : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::string absence(const std::string& path, int error) {
  if (error == 0 || error == ENOENT || error == ENOTDIR) return path + " does not exist";
  return path + " cannot be looked at: " + error_text(error);
}

int access_error(const std::string& path, int mode) {
  std::string found;
  // The mode is part of the key, so a look for reading is not taken for a look for writing at the
  // same path.
  return call_with_error(
      "access " + std::to_string(mode) + " " + path,
      [&] {
        return with_error(::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno);
      },
      found);
}

int open_error(const std::string& path, int flags) {
  std::string found;
  return call_with_error(
      "open " + std::to_string(flags) + " " + path,
      [&] {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        if (fd < 0) return with_error(errno);
        ::close(fd);
        return with_error(0);
      },
      found);
}

std::optional<std::vector<std::string>> list_directory(const std::string& path, int& error) {
  std::string found;
  error = call_with_error(
      "list " + path,
      [&] {
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) return with_error(errno);
        std::string names;
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // has to start at 0.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
          const std::string_view name = entry->d_name;
          // Names may contain newlines, so each one is framed by its length instead of a
          // separator.
          if (name != "." && name != "..") append_field(names, name);
        }
        const int failure = errno;
        ::closedir(dir);
        return with_error(failure, names);
      },
      found);
  // A failure halfway drops the names already read: a partial list is never passed off as the
  // directory's content. An empty directory gives an empty list, not nothing.
  if (error != 0) return std::nullopt;
  std::vector<std::string> names;
  std::string_view rest = found;
  for (std::string name; take_field(rest, name);) names.push_back(name);
  return names;
}

CheckResult bounded_check(const std::string& check, const std::function<CheckResult()>& job) {
  int error = 0;
  const auto answer = call_bounded(
      "check " + check,
      [&] {
        // The job runs in the child, so whatever it changes in memory stays there; only the fields
        // packed below reach the command.
        const CheckResult result = job();
        // One byte of status, then check, detail and fix. The unpacking below must take them in
        // the same order.
        std::string out(1, static_cast<char>(result.status));
        for (const std::string* field : {&result.check, &result.detail, &result.fix})
          append_field(out, *field);
        return out;
      },
      error);
  if (answer && !answer->empty()) {
    std::string_view rest = std::string_view(*answer).substr(1);
    CheckResult result{{}, Status::kFail, {}, {}};
    const auto status = static_cast<unsigned char>((*answer)[0]);
    // The answer counts only if all three fields are whole, nothing follows them and the status
    // byte names an enumerator; this is tested before the cast.
    if (take_field(rest, result.check) && take_field(rest, result.detail) &&
        take_field(rest, result.fix) && rest.empty() && status <= static_cast<int>(Status::kFail)) {
      result.status = static_cast<Status>(status);
      return result;
    }
    error = EIO;
  }
  return {check, Status::kFail, "the check could not be made: " + error_text(error),
          error == ETIMEDOUT ? "find what holds the file system up (a stopped board process, a "
                               "server gone away) and run kitctl doctor again"
                             : "run kitctl doctor again; the system may be short of processes"};
}

int refuse_off_board(const Board& board, const char* command) {
  const std::string name(board.name);
  // The first board of the table needs no --board in the suggested commands. The test compares
  // addresses, so `board` must be the table's entry; a copy would get the option.
  const std::string options = &board == &kit::boards::kBoards[0] ? "" : " --board " + name;
  // The temporary string made for the backlight text lives until the whole call ends, so its
  // c_str() stays valid while fprintf runs.
  std::fprintf(
      stderr,
      "kitctl: %s: this machine is no %s board (no %s, no GPIO chip for lines %d to %d%s); run "
      "it on the board, or on the simulated one (boardsim -- kitctl %s%s, as root) or "
      "the emulated one (build/armhf/kernelboard/kernelboard -- build/armhf/tools/kitctl/kitctl "
      "%s%s, in the kit's source tree)\n",
      command, name.c_str(), kPwmChip, board.first_gpio_line, board.last_gpio_line,
      board.has_backlight ? (std::string(", no ") + kBacklight).c_str() : "", command,
      options.c_str(), command, options.c_str());
  return kit::cli::kExitSkipped;
}

}  // namespace kitctl::doctor
