// SPDX-License-Identifier: MIT
#include "tools/kitctl/doctor/report_output.h"

#include <algorithm>
#include <array>

#include "tools/kitctl/escaped_text.h"

namespace kitctl::doctor {
namespace {

// The status value serves as the index, so it has to be 0, 1 or 2; both printers read the slots as
// ok, warn and fail in that order.
std::array<int, 3> count_statuses(const Report& report) {
  std::array<int, 3> counts{};
  for (const auto& result : report) ++counts[static_cast<std::size_t>(result.status)];
  return counts;
}

}  // namespace

void print_table(std::FILE* out, std::string_view board, const Report& report) {
  // Starts at the length of the heading CHECK, so the column is never narrower than its title,
  // even when the report is empty.
  std::size_t width = 5;
  for (const auto& result : report) width = std::max(width, result.check.size());
  const int column = static_cast<int>(width);
  std::fprintf(out, "kitctl doctor: board %.*s\n", static_cast<int>(board.size()), board.data());
  std::fprintf(out, "%-6s %-*s %s\n", "STATUS", column, "CHECK", "DETAIL");
  for (const auto& result : report) {
    const auto status = status_name(result.status);
    // The status is printed by explicit length, without relying on a final zero byte, and padded
    // to the width of the heading STATUS.
    std::fprintf(out, "%-6.*s %-*s %s\n", static_cast<int>(status.size()), status.data(), column,
                 result.check.c_str(), table_text(result.detail).c_str());
    if (!result.fix.empty())
      std::fprintf(out, "%-6s %-*s fix: %s\n", "", column, "", table_text(result.fix).c_str());
  }
  const auto counts = count_statuses(report);
  std::fprintf(out, "%d ok, %d warn, %d fail\n", counts[0], counts[1], counts[2]);
}

void print_json(std::FILE* out, std::string_view board, const Report& report) {
  std::fprintf(out, "{\"board\": %s, \"checks\": [", json_string(board).c_str());
  // The separator goes before each entry, so no comma follows the last one, and an empty report
  // still gives a valid empty array. Unlike the table, this output keeps an empty fix.
  const char* separator = "\n";
  for (const auto& result : report) {
    std::fprintf(out, "%s  {\"check\": %s, \"status\": %s, \"detail\": %s, \"fix\": %s}", separator,
                 json_string(result.check).c_str(), json_string(status_name(result.status)).c_str(),
                 json_string(result.detail).c_str(), json_string(result.fix).c_str());
    separator = ",\n";
  }
  const auto counts = count_statuses(report);
  std::fprintf(out, "\n], \"ok\": %d, \"warn\": %d, \"fail\": %d}\n", counts[0], counts[1],
               counts[2]);
}

}  // namespace kitctl::doctor
