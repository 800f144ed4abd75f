// SPDX-License-Identifier: MIT
#include "tools/kitctl/manifest_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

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

// The digest in hex of the regular file `name` in the open directory, or nothing (errno set).
std::optional<std::string> file_digest(int directory_fd, const char* name,
                                       const Md5Functions& md5) {
  // The name may have changed since visit looked at it: a link now fails to open, and a FIFO does
  // not hold the open until a writer comes.
  const int fd = openat(directory_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  md5_accumulator accumulator;
  md5.init(&accumulator);
  char buffer[64 * 1024];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // close may overwrite errno, which visit turns into the text of the problem.
      const int error = errno;
      close(fd);
      errno = error;
      return std::nullopt;
    }
    md5.update(&accumulator, buffer, static_cast<size_t>(got));
  }
  close(fd);
  unsigned char digest[16];
  md5.final(digest, &accumulator);
  std::string hex;
  for (const unsigned char byte : digest) {
    constexpr char kDigits[] = "0123456789abcdef";
    // High half first: the byte 0xa7 becomes "a7".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0f];
  }
  return hex;
}

// Compares the tree with the parsed lines. walk and visit call each other down the tree, marking
// lines as seen and adding problems. The map, the functions and the result are held by reference
// and must outlive the object.
class TreeCheck {
 public:
  TreeCheck(std::map<std::string, Line>& lines, const char* root, const char* manifest,
            const Md5Functions& md5, ManifestCheck& result)
      : lines_(lines), root_(root), manifest_(manifest), md5_(md5), result_(result) {}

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
    // An entry that cannot be examined is not counted; a line naming it stays unseen and is
    // reported by check_manifest at the end.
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
    // Marked before the file is read, so an unreadable or changed file is not also reported as
    // naming no regular file.
    line->second.seen = true;
    const auto digest = file_digest(directory_fd, name, md5_);
    if (!digest) {
      return problem(root_ + path,
                     "cannot be read to check its line: " + std::string(strerror(errno)));
    }
    if (*digest != line->second.digest) {
      problem(manifest_, "line " + std::to_string(line->second.number) + ": " + root_ + path +
                             " has the digest " + *digest + ", not " + line->second.digest);
    }
  }

  void report_missing(int directory_fd, const char* name, const std::string& path) {
    ++missing_;
    // The map no longer changes during the walk, so missing files are either all listed or all
    // only counted. With 256 accepted lines and 260 files, the 4 others are only counted.
    if (static_cast<long>(lines_.size()) >= kManifestLimit) return;  // counted, not listed
    std::string reason = "has no line in " + manifest_;
    // Opened just to learn whether it can be; if not, the cause is added to the problem.
    const int fd = openat(directory_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) reason += " (" + std::string(strerror(errno)) + ")";
    if (fd >= 0) close(fd);
    problem(root_ + path, reason);
  }

  void unreadable(const std::string& prefix, int error) {
    problem(root_ + prefix, "cannot be read (" + std::string(strerror(error)) +
                                "): its files are not in the manifest");
  }

  void problem(const std::string& object, const std::string& text) {
    result_.problems.push_back(object + ": " + text);
  }

  long missing_ = 0;
  std::map<std::string, Line>& lines_;
  std::string root_;
  std::string manifest_;
  const Md5Functions& md5_;
  ManifestCheck& result_;
};

}  // namespace

ManifestCheck check_manifest(const std::string& text, const char* manifest_path, const char* root,
                             const std::string& root_name, const Md5Functions& md5) {
  ManifestCheck result;
  const std::string manifest = manifest_path;
  // The slash keeps a root named "fw" from accepting "fw2/a".
  const std::string named_prefix = root_name + "/";
  std::map<std::string, Line> lines;  // by the path below the root
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    // Malformed lines are counted too, so the numbers match the manifest's own lines, from 1.
    const long number = ++result.lines;
    std::string digest;
    const auto path = parse_line(std::string_view(text).substr(start, end - start), digest);
    if (!path) {
      result.problems.push_back(manifest + ": line " + std::to_string(number) +
                                " is not a manifest line");
    } else if (!path->starts_with(named_prefix)) {
      result.problems.push_back(manifest + ": line " + std::to_string(number) + ": " + *path +
                                " lies outside " + root_name);
    } else if (!lines.emplace(path->substr(named_prefix.size()), Line{number, digest}).second) {
      // emplace keeps the first line for a path, so the digest of a repeat is never compared.
      result.problems.push_back(manifest + ": line " + std::to_string(number) + " repeats " +
                                *path);
    }
  }
  // start is one past the last line feed, so any text left there was never ended. It is not
  // counted as a line, and its file has none.
  if (start < text.size()) {
    result.problems.push_back(manifest + ": ends in a partly written line");
  }

  std::string root_prefix = root;
  if (!root_prefix.ends_with('/')) root_prefix += '/';
  // The root itself may be a link; only the levels below it refuse links.
  const int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  TreeCheck tree(lines, root_prefix.c_str(), manifest_path, md5, result);
  if (fd < 0) {
    result.problems.push_back(std::string(root) + ": " + strerror(errno));
  } else {
    tree.walk(fd, "");
  }
  if (static_cast<long>(lines.size()) >= kManifestLimit)
    result.left_out = tree.files_without_line();
  // This has to follow the walk, which sets the marks. The problems come in order of path, not of
  // line number.
  for (const auto& [path, line] : lines) {
    if (!line.seen) {
      result.problems.push_back(manifest + ": line " + std::to_string(line.number) + ": " +
                                named_prefix + path + " names no regular file of " + root);
    }
  }
  return result;
}

}  // namespace kitctl
