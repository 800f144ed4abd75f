// SPDX-License-Identifier: MIT
// Real temporary trees and manifest runs in a child process whose output streams are captured.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace digest_test {

using testsupport::read_text;
using testsupport::TempDir;

void write_file(const std::string& path, const std::string& content);
void make_dirs(const std::string& path);
std::vector<std::string> split_lines(const std::string& text);

// What a child process left on its streams, and how it ended (exited() false: killed, e.g.
// at the end of the time of a hung run). A body reports trouble by exiting nonzero, with its
// message on stderr.
using testsupport::ProcessResult;
using testsupport::run_in_child;

// generate_md5_for_directory(root, output) in a child, after setup (chdir, dropped rights ...).
ProcessResult run_manifest(const std::string& root, const std::string& output,
                           const std::function<void()>& setup = {}, int timeout_s = 60);

// For use inside a child: give up root for the unprivileged "nobody" (65534).
void become_nobody();
// For use inside a child: mounts made from now on are seen by this process alone.
void enter_private_mount_namespace();
// For use inside a child: stop with a message unless ok.
void require(bool ok, const char* what);

// Digests of the file contents the tests use (RFC 1321 vectors); fails on other content.
std::string known_md5(const std::string& content);

// The manifest a correct run must write: depth first, each directory in its listing order,
// regular files only, digests from known_md5, names escaped where md5sum escapes them.
std::string reference_manifest(const std::string& root, const std::string& root_name);

// "Cached MD5: ..." lines for each manifest line, then "Wrote to output file: ..." for each.
std::string progress_lines(const std::string& manifest);

}  // namespace digest_test
