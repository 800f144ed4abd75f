// SPDX-License-Identifier: MIT
#include "tools/kitctl/digest_command.h"

#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kitctl/arguments.h"
#include "tools/kitctl/captured_call.h"
#include "tools/kitctl/escaped_text.h"
#include "tools/kitctl/kit_library.h"
#include "tools/kitctl/manifest_check.h"
#include "tools/kitctl/manifest_readback.h"

namespace kitctl {
namespace {

// Links followed before a path is given up as a loop, as the kernel does.
constexpr int kMaxLinks = 40;
// Problems listed one by one before the rest are only counted.
constexpr size_t kProblemsListed = 20;

std::string directory_of(const std::string& path) {
  std::string copy = path;
  return dirname(copy.data());
}

// Where writing to `path` lands: every link on the way followed, even one whose target does not
// exist yet (the library creates that target); empty when the folder cannot be resolved.
std::string resolved_path(const char* path) {
  std::string current = path;
  char resolved[PATH_MAX];
  for (int links = 0; links < kMaxLinks; ++links) {
    if (realpath(current.c_str(), resolved) != nullptr) return resolved;
    char target[PATH_MAX];
    const ssize_t length = readlink(current.c_str(), target, sizeof target - 1);
    if (length < 0) break;
    target[length] = '\0';
    current = target[0] == '/' ? std::string(target) : directory_of(current) + "/" + target;
  }
  std::string name_copy = current;
  if (realpath(directory_of(current).c_str(), resolved) == nullptr) return {};
  return std::string(resolved) + "/" + basename(name_copy.data());
}

// True when `manifest` would lie inside the tree below `root` (a directory that exists).
bool lies_inside(const char* manifest, const char* root) {
  char resolved_root[PATH_MAX];
  if (realpath(root, resolved_root) == nullptr) return false;
  const std::string inside = std::string(resolved_root) + (resolved_root[1] == '\0' ? "" : "/");
  return resolved_path(manifest).starts_with(inside);
}

// A FIFO, device or socket takes the manifest but cannot give it back.
bool can_read_back(const char* manifest) {
  struct stat status {};
  return stat(manifest, &status) != 0 || S_ISREG(status.st_mode);
}

long count_lines_starting(const std::string& text, std::string_view start) {
  long count = 0;
  for (size_t at = 0; at < text.size();) {
    count += std::string_view(text).substr(at).starts_with(start) ? 1 : 0;
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return count;
}

// What the library itself reported about the manifest, in its own words. A FIFO or device
// cannot be flushed (EINVAL): that is no loss.
void add_library_reports(const CapturedOutput& report, const std::string& object, bool regular,
                         std::vector<std::string>& problems) {
  if (const long failed = count_lines_starting(report.err, "Failed to write to output file")) {
    problems.push_back(object + ": " + std::to_string(failed) + " line(s) could not be written");
  }
  if (regular && report.out.find("MD5 file fsync failed") != std::string::npos) {
    problems.push_back(object + ": not flushed to storage (fsync failed)");
  }
}

int report_problems(const std::vector<std::string>& problems) {
  for (size_t i = 0; i < std::min(problems.size(), kProblemsListed); ++i) {
    std::fprintf(stderr, "%s: %s\n", kToolName, problems[i].c_str());
  }
  if (problems.size() > kProblemsListed) {
    std::fprintf(stderr, "%s: and %zu more problems\n", kToolName,
                 problems.size() - kProblemsListed);
  }
  return problems.empty() ? kExitOk : kExitFailed;
}

// The path below the tree of a regular file that is `target` (the same device and inode), or
// empty when none is. Walked as the library walks: each level opened relative to its parent,
// no link followed.
std::string tree_file_of(int directory_fd, const std::string& prefix, const struct stat& target) {
  DIR* listing = fdopendir(directory_fd);
  if (listing == nullptr) {
    close(directory_fd);
    return {};
  }
  std::string found;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    if (fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(status.st_mode) && status.st_dev == target.st_dev &&
        status.st_ino == target.st_ino) {
      found = prefix + entry->d_name;
    } else if (S_ISDIR(status.st_mode)) {
      const int fd =
          openat(dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) found = tree_file_of(fd, prefix + entry->d_name + "/", target);
    }
    if (!found.empty()) break;
  }
  closedir(listing);
  return found;
}

// A file of the tree under another name (a hard link) that the library would truncate and
// fill with the manifest; empty when `manifest` is no such file.
std::string linked_tree_file(const char* manifest, const char* root) {
  struct stat status {};
  if (stat(manifest, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink < 2) return {};
  const int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string prefix = root;
  if (!prefix.ends_with('/')) prefix += '/';
  return tree_file_of(fd, prefix, status);
}

// True when `manifest` is the regular file that standard output or error already go to. The
// library would write it while kitctl's descriptors are turned to memory files, and kitctl's
// own lines would land in it afterwards.
bool is_standard_stream(const char* manifest) {
  struct stat status {};
  if (stat(manifest, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat stream {};
    if (fstat(fd, &stream) == 0 && stream.st_dev == status.st_dev &&
        stream.st_ino == status.st_ino) {
      return true;
    }
  }
  return false;
}

// The library's lines that follow each file (its digest, then its line written): what
// --quiet leaves out.
bool is_progress_line(std::string_view line) {
  return line.starts_with("Cached MD5: ") || line.starts_with("Wrote to output file: ");
}

void pass_on(const CapturedOutput& report, bool quiet) {
  std::fwrite(report.out.data(), 1, report.out.size(), stdout);
  if (!quiet) {
    std::fwrite(report.err.data(), 1, report.err.size(), stderr);
    return;
  }
  for (size_t at = 0; at < report.err.size();) {
    const size_t end = std::min(report.err.find('\n', at), report.err.size() - 1);
    const std::string_view line = std::string_view(report.err).substr(at, end + 1 - at);
    if (!is_progress_line(line)) std::fwrite(line.data(), 1, line.size(), stderr);
    at = end + 1;
  }
}

bool bind_md5(void* library, Md5Functions& md5) {
  md5.init = bind_function<int(md5_accumulator*)>(library, "treedigest", "zeth_MD5_Init");
  md5.update = bind_function<int(md5_accumulator*, const void*, size_t)>(library, "treedigest",
                                                                         "zeth_MD5_Update");
  md5.final =
      bind_function<int(unsigned char*, md5_accumulator*)>(library, "treedigest", "zeth_MD5_Final");
  return md5.init != nullptr && md5.update != nullptr && md5.final != nullptr;
}

struct DigestOptions {
  bool check = false;
  bool quiet = false;
  bool json = false;
  std::vector<const char*> operands;
};

void print_digest_help() {
  std::printf(
      "Usage: kitctl [--libdir DIR[:DIR...]] digest [--quiet] DIR OUT\n"
      "       kitctl [--libdir DIR[:DIR...]] digest --check [--quiet] [--json] MANIFEST [ROOT]\n"
      "\n"
      "Writes the MD5 manifest of the regular files below DIR to OUT (md5sum's format, at most\n"
      "256 files), reads it back from the medium and checks it against the tree. OUT may not\n"
      "be a file of the tree, through a link or under another name, nor the file standard\n"
      "output or error go to.\n"
      "\n"
      "With --check, checks the tree at ROOT against an earlier MANIFEST and prints each file\n"
      "as OK, CHANGED (its digest is not its line's), MISSING (its line names no regular file),\n"
      "NEW (it has no line) or UNREADABLE. ROOT defaults to the directory the lines name,\n"
      "relative to the current directory, as md5sum -c reads them.\n"
      "\n"
      "  --check  check a tree against MANIFEST instead of writing one\n"
      "  --quiet  leave out the library's two lines per file when writing, and the OK lines\n"
      "           when checking\n"
      "  --json   with --check: one JSON document (manifest, root, files with path, status,\n"
      "           line, expected and actual, problems, and the count of each status)\n"
      "\n"
      "Exit status: 0 the manifest is true of the tree; 1 it is not, or it could not be\n"
      "written or read; 2 bad usage.\n");
}

// The command line's options and operands; nothing after --help (`exit_status` 0) or a usage
// error (2).
std::optional<DigestOptions> parse_digest_options(std::span<char*> args, int& exit_status) {
  static const option options[] = {{"check", no_argument, nullptr, 'c'},
                                   {"quiet", no_argument, nullptr, 'q'},
                                   {"json", no_argument, nullptr, 'j'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  DigestOptions parsed;
  const int argc = restart_getopt(args);
  for (int option = 0; (option = getopt_long(argc, args.data(), ":hq", options, nullptr)) != -1;) {
    switch (option) {
      case 'c':
        parsed.check = true;
        break;
      case 'q':
        parsed.quiet = true;
        break;
      case 'j':
        parsed.json = true;
        break;
      case 'h':
        print_digest_help();
        exit_status = kExitOk;
        return std::nullopt;
      default:
        exit_status = kit::cli::option_error(kToolName, option, args.data());
        return std::nullopt;
    }
  }
  parsed.operands.assign(args.begin() + optind, args.end());
  const size_t count = parsed.operands.size();
  const char* problem = nullptr;
  if (parsed.check) {
    if (count < 1) problem = "digest --check: missing argument (MANIFEST [ROOT])";
    if (count > 2) problem = "digest --check: too many arguments (MANIFEST [ROOT])";
  } else if (parsed.json) {
    problem = "digest: --json goes with --check";
  } else {
    if (count < 2) problem = "digest: missing argument (DIR OUT)";
    if (count > 2) problem = "digest: too many arguments (DIR OUT)";
  }
  if (problem != nullptr) {
    exit_status = usage_error(problem);
    return std::nullopt;
  }
  return parsed;
}

int write_manifest(const char* root, const char* manifest, bool quiet,
                   const std::string& search_path) {
  // The library reports a root it cannot walk only on standard error and still leaves an
  // empty manifest behind, which a script would take for an empty tree: refuse it first.
  struct stat status {};
  if (stat(root, &status) != 0) {
    kit::cli::report_system_error(kToolName, shown_text(root).c_str(), errno);
    return kExitFailed;
  }
  if (!S_ISDIR(status.st_mode)) {
    kit::cli::report_error(kToolName, shown_text(root).c_str(), "Not a directory");
    return kExitFailed;
  }

  // A manifest inside the tree lists itself, with the digest of the empty file it was while
  // the walk read it, so `md5sum -c` fails on that line; one that is a file of the tree under
  // another name replaces that file's content.
  const std::string shown_manifest = shown_text(manifest);
  if (lies_inside(manifest, root)) {
    kit::cli::report_error(kToolName, shown_manifest.c_str(),
                           "lies inside %s, where the manifest would list itself; write it "
                           "outside the tree",
                           shown_text(root).c_str());
    return kExitFailed;
  }
  if (const std::string linked = linked_tree_file(manifest, root); !linked.empty()) {
    kit::cli::report_error(kToolName, shown_manifest.c_str(),
                           "is %s under another name (a hard link), whose content the manifest "
                           "would replace; write it outside the tree",
                           shown_text(linked).c_str());
    return kExitFailed;
  }
  if (is_standard_stream(manifest)) {
    kit::cli::report_error(kToolName, shown_manifest.c_str(),
                           "is the file kitctl's standard output or error goes to, which also "
                           "takes kitctl's report; write the manifest to a file of its own");
    return kExitFailed;
  }

  void* library = open_kit_library("treedigest", search_path);
  if (library == nullptr) return kExitFailed;
  const auto generate = bind_function<void(const char*, const char*)>(library, "treedigest",
                                                                      "generate_md5_for_directory");
  const auto root_name_of =
      bind_function<char*(const char*)>(library, "treedigest", "get_last_dir_name");
  Md5Functions md5{};
  if (!bind_md5(library, md5) || generate == nullptr || root_name_of == nullptr) {
    return kExitFailed;
  }

  const bool readable_back = can_read_back(manifest);
  const auto report = run_captured([&] { generate(root, manifest); }, false);
  if (!report) {
    kit::cli::report_error(kToolName, shown_manifest.c_str(),
                           "cannot catch the library's report: %s", std::strerror(errno));
    return kExitFailed;
  }
  pass_on(*report, quiet);
  // The library's fsync message ends without a line feed.
  if (!report->out.empty() && !report->out.ends_with('\n')) std::putchar('\n');
  if (count_lines_starting(report->err, "Failed to open output file: ") > 0) {
    kit::cli::report_error(kToolName, shown_manifest.c_str(),
                           "not written: the library could not open it (a file left there by an "
                           "earlier run is not this tree's manifest)");
    return kExitFailed;
  }
  ReadBack back;
  back.regular = false;
  if (readable_back) back = read_back_manifest(manifest);
  std::vector<std::string> problems;
  add_library_reports(*report, shown_manifest, back.regular, problems);
  if (!back.regular) {
    kit::cli::report_error(kToolName, shown_manifest.c_str(),
                           "not a regular file, so it cannot be read back: the manifest was "
                           "written but not checked");
    return report_problems(problems);
  }
  if (!back.ok) {
    problems.push_back(shown_manifest + ": cannot be read back: " + std::strerror(back.error));
    return report_problems(problems);
  }

  const char* root_name = root_name_of(root);
  ManifestCheck check = check_manifest(back.text, manifest, root, root_name ? root_name : "", md5);
  std::printf("%s: %ld files\n", shown_manifest.c_str(), check.lines);
  if (check.left_out > 0) {
    check.problems.push_back(shown_text(root) + ": " + std::to_string(check.left_out) + " of " +
                             std::to_string(check.tree_files) +
                             " files left out (a manifest "
                             "holds at most " +
                             std::to_string(kManifestLimit) + ")");
  }
  problems.insert(problems.end(), check.problems.begin(), check.problems.end());
  return report_problems(problems);
}

constexpr const char* kStatusWords[] = {"OK", "CHANGED", "MISSING", "NEW", "UNREADABLE"};

void print_check_json(const char* manifest, const std::string& root, const ManifestCheck& check,
                      const std::array<long, 5>& counts) {
  std::printf("{\"manifest\": %s, \"root\": %s, \"files\": [", json_string(manifest).c_str(),
              json_string(root).c_str());
  const char* separator = "\n";
  for (const FileResult& file : check.files) {
    std::string status = kStatusWords[static_cast<size_t>(file.status)];
    std::ranges::transform(status, status.begin(), [](char c) { return std::tolower(c); });
    std::printf(
        "%s  {\"path\": %s, \"status\": \"%s\", \"line\": %ld, \"expected\": %s, "
        "\"actual\": %s, \"reason\": %s}",
        separator, json_string(file.path).c_str(), status.c_str(), file.line,
        json_string(file.expected).c_str(), json_string(file.actual).c_str(),
        json_string(file.reason).c_str());
    separator = ",\n";
  }
  std::printf("\n], \"problems\": [");
  separator = "";
  for (const std::string& problem : check.general_problems) {
    std::printf("%s%s", separator, json_string(problem).c_str());
    separator = ", ";
  }
  std::printf(
      "], \"ok\": %ld, \"changed\": %ld, \"missing\": %ld, \"new\": %ld, "
      "\"unreadable\": %ld}\n",
      counts[0], counts[1], counts[2], counts[3], counts[4]);
}

int check_tree(const char* manifest, const char* given_root, bool quiet, bool json,
               const std::string& search_path) {
  const std::string shown_manifest = shown_text(manifest);
  // Read as a manifest read back after a run: bounded, and a FIFO or device is not read.
  const ReadBack back = read_back_manifest(manifest);
  if (!back.regular) {
    kit::cli::report_error(kToolName, shown_manifest.c_str(), "not a regular file");
    return kExitFailed;
  }
  if (!back.ok) {
    kit::cli::report_system_error(kToolName, shown_manifest.c_str(), back.error);
    return kExitFailed;
  }
  // The lines name the files as md5sum -c reads them, from the folder that holds the tree.
  std::string root_name = manifest_root_name(back.text);
  std::string root = given_root != nullptr ? given_root : root_name;
  if (root.empty()) {
    kit::cli::report_error(kToolName, shown_manifest.c_str(),
                           "names no tree (no line names a file as TREE/PATH): give ROOT");
    return kExitFailed;
  }
  struct stat status {};
  if (stat(root.c_str(), &status) != 0) {
    kit::cli::report_system_error(kToolName, shown_text(root).c_str(), errno);
    return kExitFailed;
  }
  if (!S_ISDIR(status.st_mode)) {
    kit::cli::report_error(kToolName, shown_text(root).c_str(), "Not a directory");
    return kExitFailed;
  }
  if (root_name.empty()) {
    std::string copy = root;
    root_name = basename(copy.data());
  }

  void* library = open_kit_library("treedigest", search_path);
  Md5Functions md5{};
  if (library == nullptr || !bind_md5(library, md5)) return kExitFailed;
  const ManifestCheck check = check_manifest(back.text, manifest, root.c_str(), root_name, md5);
  std::array<long, 5> counts{};
  for (const FileResult& file : check.files) ++counts[static_cast<size_t>(file.status)];

  for (const std::string& problem : check.general_problems) {
    std::fprintf(stderr, "%s: %s\n", kToolName, problem.c_str());
  }
  const bool all_match =
      check.general_problems.empty() && counts[0] == static_cast<long>(check.files.size());
  if (json) {
    print_check_json(manifest, root, check, counts);
    return all_match ? kExitOk : kExitFailed;
  }
  for (const FileResult& file : check.files) {
    if (quiet && file.status == FileStatus::kOk) continue;
    std::printf("%s: %s", shown_text(file.path).c_str(),
                kStatusWords[static_cast<size_t>(file.status)]);
    if (file.status == FileStatus::kUnreadable) std::printf(" (%s)", file.reason.c_str());
    std::printf("\n");
  }
  if (!quiet || !all_match) {
    std::printf("%s: %zu files: %ld ok, %ld changed, %ld missing, %ld new", shown_manifest.c_str(),
                check.files.size(), counts[0], counts[1], counts[2], counts[3]);
    if (counts[4] > 0) std::printf(", %ld unreadable", counts[4]);
    std::printf("\n");
  }
  return all_match ? kExitOk : kExitFailed;
}

}  // namespace

int digest_command(std::span<char*> args, const std::string& search_path) {
  int status = kExitOk;
  const auto options = parse_digest_options(args, status);
  if (!options) return status;
  if (options->check) {
    return check_tree(options->operands[0],
                      options->operands.size() > 1 ? options->operands[1] : nullptr, options->quiet,
                      options->json, search_path);
  }
  return write_manifest(options->operands[0], options->operands[1], options->quiet, search_path);
}

}  // namespace kitctl
