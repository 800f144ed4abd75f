// SPDX-License-Identifier: MIT
// The two forms of kitctl doctor's report: a table for people, one JSON document for logs.
#pragma once

#include <cstdio>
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

}  // namespace kitctl::doctor
