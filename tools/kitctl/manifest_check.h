// SPDX-License-Identifier: MIT
// A manifest read back after a run, checked against the tree it lists.
#pragma once

#include <boardkit/digest/md5.h>

#include <string>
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

struct ManifestCheck {
  long lines = 0;       // whole lines in the manifest
  long tree_files = 0;  // regular files below the root (links not followed)
  long left_out = 0;    // files without a line while the manifest is full
  // One "OBJECT: PROBLEM" text per line that lies, is torn or is stale, per file without its
  // line (while the manifest has room), per directory that cannot be read.
  std::vector<std::string> problems;
};

// Checks `text`, the manifest at `manifest_path` of the tree at `root`, whose lines name its
// files as "<root_name>/<path below root>": every line whole, well formed and true of the file
// it names, and every regular file of the tree (up to the manifest's 256) named by a line.
ManifestCheck check_manifest(const std::string& text, const char* manifest_path, const char* root,
                             const std::string& root_name, const Md5Functions& md5);

}  // namespace kitctl
