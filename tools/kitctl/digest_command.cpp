// SPDX-License-Identifier: MIT
#include "tools/kitctl/digest_command.h"

#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/kitctl/arguments.h"
#include "tools/kitctl/captured_call.h"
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
void add_library_reports(const CapturedOutput& report, const char* manifest, bool regular,
                         std::vector<std::string>& problems) {
  const std::string object = manifest;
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

}  // namespace

int digest_command(std::span<char*> args, const std::string& search_path) {
  if (args.size() < 2) return usage_error("digest: missing argument (DIR OUT)");
  if (args.size() > 2) return usage_error("digest: too many arguments (DIR OUT)");
  const char* root = args[0];
  const char* manifest = args[1];

  // The library reports a root it cannot walk only on standard error and still leaves an
  // empty manifest behind, which a script would take for an empty tree: refuse it first.
  struct stat status {};
  if (stat(root, &status) != 0) {
    kit_tool::report_system_error(kToolName, root, errno);
    return kExitFailed;
  }
  if (!S_ISDIR(status.st_mode)) {
    kit_tool::report_error(kToolName, root, "Not a directory");
    return kExitFailed;
  }

  // A manifest inside the tree lists itself, with the digest of the empty file it was while
  // the walk read it, so `md5sum -c` fails on that line.
  if (lies_inside(manifest, root)) {
    kit_tool::report_error(kToolName, manifest,
                           "lies inside %s, where the manifest would list itself; write it "
                           "outside the tree",
                           root);
    return kExitFailed;
  }

  void* library = open_kit_library("treedigest", search_path);
  if (library == nullptr) return kExitFailed;
  const auto generate = bind_function<void(const char*, const char*)>(library, "treedigest",
                                                                      "generate_md5_for_directory");
  const auto root_name_of =
      bind_function<char*(const char*)>(library, "treedigest", "get_last_dir_name");
  const Md5Functions md5{
      bind_function<int(md5_accumulator*)>(library, "treedigest", "zeth_MD5_Init"),
      bind_function<int(md5_accumulator*, const void*, size_t)>(library, "treedigest",
                                                                "zeth_MD5_Update"),
      bind_function<int(unsigned char*, md5_accumulator*)>(library, "treedigest",
                                                           "zeth_MD5_Final")};
  if (generate == nullptr || root_name_of == nullptr || md5.init == nullptr ||
      md5.update == nullptr || md5.final == nullptr) {
    return kExitFailed;
  }

  const bool readable_back = can_read_back(manifest);
  const auto report = run_captured([&] { generate(root, manifest); });
  if (!report) {
    kit_tool::report_error(kToolName, manifest, "cannot catch the library's report: %s",
                           std::strerror(errno));
    return kExitFailed;
  }
  // The library's fsync message ends without a line feed.
  if (!report->out.empty() && !report->out.ends_with('\n')) std::putchar('\n');
  if (count_lines_starting(report->err, "Failed to open output file: ") > 0) {
    kit_tool::report_error(kToolName, manifest,
                           "not written: the library could not open it (a file left there by an "
                           "earlier run is not this tree's manifest)");
    return kExitFailed;
  }
  ReadBack back;
  back.regular = false;
  if (readable_back) back = read_back_manifest(manifest);
  std::vector<std::string> problems;
  add_library_reports(*report, manifest, back.regular, problems);
  if (!back.regular) {
    kit_tool::report_error(kToolName, manifest,
                           "not a regular file, so it cannot be read back: the manifest was "
                           "written but not checked");
    return report_problems(problems);
  }
  if (!back.ok) {
    problems.push_back(std::string(manifest) +
                       ": cannot be read back: " + std::strerror(back.error));
    return report_problems(problems);
  }

  const char* root_name = root_name_of(root);
  ManifestCheck check = check_manifest(back.text, manifest, root, root_name ? root_name : "", md5);
  std::printf("%s: %ld files\n", manifest, check.lines);
  if (check.left_out > 0) {
    check.problems.push_back(std::string(root) + ": " + std::to_string(check.left_out) + " of " +
                             std::to_string(check.tree_files) +
                             " files left out (a manifest "
                             "holds at most " +
                             std::to_string(kManifestLimit) + ")");
  }
  problems.insert(problems.end(), check.problems.begin(), check.problems.end());
  return report_problems(problems);
}

}  // namespace kitctl
