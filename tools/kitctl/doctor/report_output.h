// SPDX-License-Identifier: MIT
// The two forms of kitctl doctor's report: a table for people, one JSON document for logs.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "tools/kitctl/doctor/check.h"

namespace kitctl::doctor {

// One line per check (status, check, detail) and an indented "fix:" line under each one that
// is not ok, then a count of each status.
void print_table(std::FILE* out, std::string_view board, const Report& report);

// {"board": …, "checks": [{"check", "status", "detail", "fix"}, …], "ok": n, "warn": n,
// "fail": n}
void print_json(std::FILE* out, std::string_view board, const Report& report);

// `text` as a JSON string, quotes included. Bytes outside ASCII are written as \u00XX, so the
// document stays valid UTF-8 whatever a device calls itself.
std::string json_string(std::string_view text);

}  // namespace kitctl::doctor
