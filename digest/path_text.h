// SPDX-License-Identifier: MIT
// Path texts as they reach the manifest and standard error, escaped as md5sum escapes file
// names: a text holding a backslash, a line feed or a carriage return is marked with a leading
// backslash and those bytes are written as \\, \n and \r. So no name can split a line, end one
// early or forge another, and md5sum checks each line against the file it names.
#pragma once

#include <cstddef>

// Room for the longest manifest line: the mark, 32 digest digits, two blanks, a path text of
// 1023 characters each escaped to two, the line feed and a NUL.
constexpr size_t kManifestLineSize = 1 + 32 + 2 + 2 * 1023 + 1 + 1;

// Writes "<md5_hex>  <path>\n" into line (of manifest_line_size bytes), escaped and marked as
// md5sum writes it, and NUL-terminates it. Returns its length.
size_t format_manifest_line(char* line, const char* md5_hex, const char* path);

// Writes prefix, path (followed by "/" and name when name is not null) and a line feed to
// standard error; path and name are escaped and marked as in the manifest.
void report_path(const char* prefix, const char* path, const char* name = nullptr);
