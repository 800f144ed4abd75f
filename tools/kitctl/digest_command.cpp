// SPDX-License-Identifier: MIT
#include "tools/kitctl/digest_command.h"

#include <ftw.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/kitctl/arguments.h"
#include "tools/kitctl/kit_library.h"

namespace kitctl {
namespace {

// Lines in the manifest at `path`, or -1 when it cannot be read.
long count_lines(const char* path) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return -1;
  long lines = 0;
  for (int c; (c = std::fgetc(file)) != EOF;) lines += c == '\n';
  std::fclose(file);
  return lines;
}

// The manifest holds at most this many files; the library leaves the rest out silently.
constexpr long kManifestLimit = 256;

long regular_files_seen = 0;

int count_regular_file(const char*, const struct stat* status, int, FTW*) {
  regular_files_seen += S_ISREG(status->st_mode) ? 1 : 0;
  return 0;
}

// Regular files below `root`, symbolic links not followed, as the library walks it; -1 when
// the tree cannot be walked.
long count_regular_files(const char* root) {
  regular_files_seen = 0;
  if (nftw(root, count_regular_file, 16, FTW_PHYS) != 0) return -1;
  return regular_files_seen;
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

  void* library = open_kit_library("treedigest", search_path);
  if (library == nullptr) return kExitFailed;
  const auto generate = bind_function<void(const char*, const char*)>(library, "treedigest",
                                                                      "generate_md5_for_directory");
  if (generate == nullptr) return kExitFailed;
  generate(root, manifest);

  const long lines = count_lines(manifest);
  if (lines < 0) {
    kit_tool::report_error(kToolName, manifest, "no manifest written");
    return kExitFailed;
  }
  std::printf("%s: %ld files\n", manifest, lines);
  const long files = count_regular_files(root);
  if (lines >= kManifestLimit && files > lines) {
    kit_tool::report_error(kToolName, root,
                           "%ld of %ld files left out (a manifest holds at most %ld)",
                           files - lines, files, kManifestLimit);
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace kitctl
