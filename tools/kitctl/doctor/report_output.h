// SPDX-License-Identifier: MIT
// The two forms of kitctl doctor's report: a table for people, one JSON document for logs.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "tools/kitctl/doctor/check.h"

namespace kitctl::doctor {

// One line per check (status, check, detail) and an indented "fix:" line under each one that
// is not ok, then a count of each status. Text found on the board cannot forge a line: a
// control byte, a C1 control and a byte that is not part of valid UTF-8 show as \xHH, a
// Unicode format character (bidirectional controls, zero-width characters, U+FEFF, tags) or
// line or paragraph separator as \uXXXX (\UXXXXXXXX past U+FFFF), and a backslash as \\.
void print_table(std::FILE* out, std::string_view board, const Report& report);

// {"board": …, "checks": [{"check", "status", "detail", "fix"}, …], "ok": n, "warn": n,
// "fail": n}
void print_json(std::FILE* out, std::string_view board, const Report& report);

// `text` as a JSON string, quotes included. Valid UTF-8 stays as it is, but for control
// characters and the format characters and separators the table escapes, which are written as
// \uXXXX (a surrogate pair past U+FFFF); a byte that is not part of valid UTF-8 is written as
// \udcXX, the lone surrogate that no valid text yields and that decoders such as Python's
// surrogateescape turn back into that byte. The document is valid UTF-8 whatever a device calls
// itself.
std::string json_string(std::string_view text);

// `text` for a table, escaped as print_table escapes what it shows.
std::string table_text(std::string_view text);

}  // namespace kitctl::doctor
