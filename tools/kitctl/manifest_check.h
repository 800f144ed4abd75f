// SPDX-License-Identifier: MIT
// A manifest read back after a run, checked against the tree it lists.
#pragma once

#include <boardkit/digest/md5.h>

#include <string>
#include <string_view>
#include <vector>

namespace kitctl {

// The digest functions of the treedigest library kitctl loaded.
struct Md5Functions {
  decltype(&zeth_MD5_Init) init;
  decltype(&zeth_MD5_Update) update;
  decltype(&zeth_MD5_Final) final;
};

// The manifest holds at most this many files; the library leaves the rest out.
inline constexpr long kManifestLimit = 256;

enum class FileStatus {
  kOk,          // its line is true
  kChanged,     // its digest is not its line's
  kMissing,     // a line names no regular file of the tree
  kNew,         // a regular file of the tree has no line
  kUnreadable,  // a file with a line that could not be read to check it
};

// One file of the tree or of the manifest and what the check found.
struct FileResult {
  FileStatus status;
  std::string path;      // as the manifest names it: "<root_name>/<path below root>"
  long line = 0;         // its line in the manifest; 0 for a new file
  std::string expected;  // the digest its line gives, where it has one
  std::string actual;    // the digest it has, where it was read
  std::string reason;    // why it could not be read (kUnreadable, and kNew when it cannot be)
};

struct ManifestCheck {
  long lines = 0;       // whole lines in the manifest
  long tree_files = 0;  // regular files below the root (links not followed)
  long left_out = 0;    // files without a line while the manifest is full
  // One "OBJECT: PROBLEM" text per line that lies, is torn or is stale, per file without its
  // line (while the manifest has room), per directory that cannot be read. Names are escaped
  // so that none can forge or reorder a line of the report.
  std::vector<std::string> problems;
  // Those of the problems that are about the manifest or a directory, not about one file.
  std::vector<std::string> general_problems;
  // Every file met in the tree, in the order of the walk, then every line that names none.
  std::vector<FileResult> files;
};

// Checks `text`, the manifest at `manifest_path` of the tree at `root`, whose lines name its
// files as "<root_name>/<path below root>": every line whole, well formed and true of the file
// it names, and every regular file of the tree (up to the manifest's 256) named by a line.
ManifestCheck check_manifest(const std::string& text, const char* manifest_path, const char* root,
                             const std::string& root_name, const Md5Functions& md5);

// The first component of the path the manifest's first well-formed line names: the name of
// the tree it lists. Empty when no line is well formed, or the first names an absolute path.
std::string manifest_root_name(const std::string& text);

// `text` as a report shows it: control characters, bytes that are not UTF-8 and characters
// that reorder or hide text escaped.
std::string shown_text(std::string_view text);

}  // namespace kitctl
