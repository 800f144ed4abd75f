// SPDX-License-Identifier: MIT
#include "tools/kitctl/manifest_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "tools/kitctl/escaped_text.h"

namespace kitctl {
namespace {

// An MD5 digest is 16 bytes, written as two hex digits each.
constexpr size_t kHexDigits = 32;

// One accepted manifest line; its path is the key of the map that holds it.
struct Line {
  long number;
  std::string digest;
  bool seen = false;  // its file was met in the tree
};

// "<digest>  <path>", marked with a leading backslash and escaped as md5sum writes names that
// hold a backslash, line feed or carriage return. The path text, or nothing if malformed.
std::optional<std::string> parse_line(std::string_view line, std::string& digest) {
  // Without the leading mark a backslash in the path is an ordinary character and the text is
  // taken as it stands.
  const bool escaped = !line.empty() && line.front() == '\\';
  if (escaped) line.remove_prefix(1);
  // The shortest line is 35 characters: 32 digits, two spaces and one character of path. The
  // length is tested first because substr throws when its start lies past the end.
  if (line.size() < kHexDigits + 3 || line.substr(kHexDigits, 2) != "  ") return std::nullopt;
  digest = line.substr(0, kHexDigits);
  // Capitals are refused too: file_digest writes small letters and the two digests are compared as
  // text.
  if (digest.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
  const std::string_view text = line.substr(kHexDigits + 2);
  if (!escaped) return std::string(text);
  std::string path;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      path += text[i];
      continue;
    }
    // Stepping onto the escaped character consumes it, so two backslashes followed by n give a
    // backslash and an n, not a line feed. A backslash with nothing after it makes the line
    // malformed.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        path += '\\';
        break;
      case 'n':
        path += '\n';
        break;
      case 'r':
        path += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return path;
}

FileResult file_result(FileStatus status, std::string path, long line = 0,
                       std::string expected = {}) {
  return FileResult{status, std::move(path), line, std::move(expected), {}, {}};
}

// The digest of one file in hex, or why it could not be read.
struct Digest {
  std::optional<std::string> hex;
  std::string error;
};

// Reads the regular file `name` of the open directory. The open does not block and the file is
// checked once open, so that a file swapped for a FIFO or a device since the walk listed it is
// refused rather than read; it is read no further than the size it had then, so that a writer
// that keeps appending cannot hold the check.
Digest file_digest(int directory_fd, const char* name, const Md5Functions& md5) {
  const int fd = openat(directory_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {std::nullopt, strerror(errno)};
  const auto fail = [fd](std::string error) {
    close(fd);
    return Digest{std::nullopt, std::move(error)};
  };
  struct stat status {};
  if (fstat(fd, &status) != 0) return fail(strerror(errno));
  if (!S_ISREG(status.st_mode)) return fail("no longer a regular file");
  md5_accumulator accumulator;
  md5.init(&accumulator);
  char buffer[64 * 1024];
  off_t total = 0;
  for (;;) {
    // One byte past the size it had: any more means it grew while it was read.
    const off_t left = status.st_size + 1 - total;
    const ssize_t got = read(fd, buffer, static_cast<size_t>(std::min<off_t>(left, sizeof buffer)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(strerror(errno));
    if (got == 0) break;
    total += got;
    if (total > status.st_size) return fail("it grew while it was read");
    md5.update(&accumulator, buffer, static_cast<size_t>(got));
  }
  close(fd);
  unsigned char digest[16];
  md5.final(digest, &accumulator);
  std::string hex;
  for (const unsigned char byte : digest) {
    constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0f];
  }
  return {hex, {}};
}

class TreeCheck {
 public:
  TreeCheck(std::map<std::string, Line>& lines, const char* root, const std::string& root_name,
            const char* manifest, const Md5Functions& md5, ManifestCheck& result)
      : lines_(lines),
        root_(root),
        named_prefix_(root_name + "/"),
        manifest_(shown_text(manifest)),
        md5_(md5),
        result_(result) {}

  long files_without_line() const { return missing_; }

  // Walks the directory open at `fd` (taken over), whose files are named `prefix` + name. Every
  // level is opened relative to its parent and no link is followed, as the library walks.
  void walk(int fd, const std::string& prefix) {
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // ours to close.
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
      close(fd);
      return unreadable(prefix, errno);
    }
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared again after each visit, whose calls may leave it set.
    errno = 0;
    while (const dirent* entry = readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      visit(dirfd(listing), entry->d_name, prefix + entry->d_name);
      errno = 0;
    }
    if (errno != 0) unreadable(prefix, errno);
    closedir(listing);
  }

 private:
  void visit(int directory_fd, const char* name, const std::string& path) {
    struct stat status {};
    if (fstatat(directory_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(status.st_mode)) {
      const int fd = openat(directory_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return unreadable(path + "/", errno);
      return walk(fd, path + "/");
    }
    if (!S_ISREG(status.st_mode)) return;
    ++result_.tree_files;
    const auto line = lines_.find(path);
    if (line == lines_.end()) return report_missing(directory_fd, name, path);
    line->second.seen = true;
    FileResult file = file_result(FileStatus::kOk, named_prefix_ + path, line->second.number,
                                  line->second.digest);
    const Digest digest = file_digest(directory_fd, name, md5_);
    if (!digest.hex) {
      file.status = FileStatus::kUnreadable;
      file.reason = digest.error;
      problem(shown(path), "cannot be read to check its line: " + digest.error);
    } else if (*digest.hex != line->second.digest) {
      file.status = FileStatus::kChanged;
      problem(manifest_, "line " + std::to_string(line->second.number) + ": " + shown(path) +
                             " has the digest " + *digest.hex + ", not " + line->second.digest);
    }
    if (digest.hex) file.actual = *digest.hex;
    result_.files.push_back(std::move(file));
  }

  void report_missing(int directory_fd, const char* name, const std::string& path) {
    ++missing_;
    FileResult file = file_result(FileStatus::kNew, named_prefix_ + path);
    const int fd = openat(directory_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) file.reason = strerror(errno);
    if (fd >= 0) close(fd);
    if (static_cast<long>(lines_.size()) < kManifestLimit) {  // else counted, not listed
      std::string text = "has no line in " + manifest_;
      if (!file.reason.empty()) text += " (" + file.reason + ")";
      problem(shown(path), text);
    }
    result_.files.push_back(std::move(file));
  }

  void unreadable(const std::string& prefix, int error) {
    const std::string text = shown(prefix) + ": cannot be read (" + strerror(error) +
                             "): its files are not in the manifest";
    result_.problems.push_back(text);
    result_.general_problems.push_back(text);
  }

  void problem(const std::string& object, const std::string& text) {
    result_.problems.push_back(object + ": " + text);
  }

  // A path below the root as the tree shows it.
  std::string shown(const std::string& path) const { return shown_text(root_ + path); }

  long missing_ = 0;
  std::map<std::string, Line>& lines_;
  std::string root_;
  std::string named_prefix_;
  std::string manifest_;
  const Md5Functions& md5_;
  ManifestCheck& result_;
};

}  // namespace

ManifestCheck check_manifest(const std::string& text, const char* manifest_path, const char* root,
                             const std::string& root_name, const Md5Functions& md5) {
  ManifestCheck result;
  const std::string manifest = shown_text(manifest_path);
  const std::string named_prefix = root_name + "/";
  const auto general = [&](const std::string& problem) {
    result.problems.push_back(problem);
    result.general_problems.push_back(problem);
  };
  std::map<std::string, Line> lines;  // by the path below the root
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const long number = ++result.lines;
    std::string digest;
    const auto path = parse_line(std::string_view(text).substr(start, end - start), digest);
    if (!path) {
      general(manifest + ": line " + std::to_string(number) + " is not a manifest line");
    } else if (!path->starts_with(named_prefix)) {
      general(manifest + ": line " + std::to_string(number) + ": " + shown_text(*path) +
              " lies outside " + shown_text(root_name));
    } else if (!lines.emplace(path->substr(named_prefix.size()), Line{number, digest}).second) {
      general(manifest + ": line " + std::to_string(number) + " repeats " + shown_text(*path));
    }
  }
  const bool all_zero = text.find_first_not_of('\0') == std::string::npos;
  if (start < text.size() && result.lines == 0 && all_zero) {
    // What a medium that lost every write gives back: the size the file system recorded, but
    // none of the bytes.
    general(manifest + ": holds no lines: its " + std::to_string(text.size()) +
            " bytes are all zero");
  } else if (start < text.size()) {
    general(manifest + ": ends in a partly written line");
  }

  std::string root_prefix = root;
  if (!root_prefix.ends_with('/')) root_prefix += '/';
  const int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  TreeCheck tree(lines, root_prefix.c_str(), root_name, manifest_path, md5, result);
  if (fd < 0) {
    general(shown_text(root) + ": " + strerror(errno));
  } else {
    tree.walk(fd, "");
  }
  if (static_cast<long>(lines.size()) >= kManifestLimit)
    result.left_out = tree.files_without_line();
  if (text.empty() && result.tree_files > 0) general(manifest + ": holds no lines");
  for (const auto& [path, line] : lines) {
    if (!line.seen) {
      result.problems.push_back(manifest + ": line " + std::to_string(line.number) + ": " +
                                shown_text(named_prefix + path) + " names no regular file of " +
                                shown_text(root));
      result.files.push_back(
          file_result(FileStatus::kMissing, named_prefix + path, line.number, line.digest));
    }
  }
  return result;
}

std::string manifest_root_name(const std::string& text) {
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string digest;
    const auto path = parse_line(std::string_view(text).substr(start, end - start), digest);
    if (path) return path->substr(0, path->find('/'));
  }
  return {};
}

std::string shown_text(std::string_view text) { return table_text(text); }

}  // namespace kitctl
