// SPDX-License-Identifier: MIT
#include "tools/kitctl/state/state_output.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tools/kitctl/doctor/check.h"
#include "tools/kitctl/escaped_text.h"

namespace kitctl::state {
namespace {

using Row = std::vector<std::string>;

// `format` is called only when there is a value, so the formatters need no case for an empty one.
template <typename T, typename Format>
std::string cell(const std::optional<T>& value, Format format) {
  return value ? format(*value) : "?";
}

// The cell of a value that exists only where `exported` holds.
template <typename T, typename Format>
std::string cell(const std::optional<bool>& exported, const std::optional<T>& value,
                 Format format) {
  // The comparison holds only for a known false. If `exported` itself is unknown, the reader left
  // the value empty too and the cell becomes "?": unexported gives "-", unknown gives "?", and an
  // exported channel with period 20000 gives "20000".
  return exported == false ? "-" : cell(value, format);
}

std::string yes_no(bool value) { return value ? "yes" : "no"; }
std::string number(long long value) { return std::to_string(value); }

// Left-aligned columns two blanks apart; the last column is not padded.
void print_rows(std::FILE* out, const std::vector<Row>& rows) {
  // The widths need every row, so a first pass measures and a second prints.
  std::vector<std::size_t> widths;
  for (const Row& row : rows) {
    // Rows may differ in length: the list of widths grows to the longest row and never shrinks,
    // new columns starting at 0.
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Fills up to the column's width plus the gap: under the 13 characters of DUTY_CYCLE_NS,
      // "500" gets 13 - 3 + 2 = 12 blanks. Widths count bytes, not characters on screen.
      if (i + 1 < row.size()) line.append(widths[i] - row[i].size() + 2, ' ');
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
}

// `format` must return finished JSON, quotes included, since the result goes into the document as
// it is. Unexported and unreadable both become null here; "exported" and "errors" tell them apart.
template <typename T, typename Format>
std::string json_value(const std::optional<T>& value, Format format) {
  return value ? format(*value) : "null";
}

std::string json_bool(bool value) { return value ? "true" : "false"; }
std::string json_text(const std::string& value) { return json_string(value); }

}  // namespace

void print_state_table(std::FILE* out, const BoardState& state) {
  std::fprintf(out, "kitctl state: board %s\n\n", state.board.c_str());
  const PwmState& pwm = state.pwm;
  print_rows(
      out,
      {{"PWM", "EXPORTED", "PERIOD_NS", "DUTY_CYCLE_NS", "POLARITY", "ENABLED"},
       {"pwm" + std::to_string(pwm.channel), cell(pwm.exported, yes_no),
        cell(pwm.exported, pwm.period, number), cell(pwm.exported, pwm.duty_cycle, number),
        cell(pwm.exported, pwm.polarity, table_text), cell(pwm.exported, pwm.enabled, yes_no)}});
  // has_backlight decides, not the value: a failed read still prints the table, with "?".
  if (state.has_backlight) {
    std::fprintf(out, "\n");
    print_rows(out, {{"BACKLIGHT", "VALUE"}, {"lcdbl", cell(state.backlight, number)}});
  }
  // OUTPUT shows "-" for a line without a number, not "?", because that is known from the board
  // table and not read from the kernel.
  std::vector<Row> gpio = {{"GPIO", "OUTPUT", "EXPORTED", "DIRECTION", "VALUE"}};
  for (const GpioLineState& line : state.gpio_lines)
    gpio.push_back({"gpio" + std::to_string(line.line),
                    line.output ? std::to_string(*line.output) : "-", cell(line.exported, yes_no),
                    cell(line.exported, line.direction, table_text),
                    cell(line.exported, line.value, number)});
  std::fprintf(out, "\n");
  print_rows(out, gpio);
  std::vector<Row> modules = {{"MODULE", "LOADED", "FILE"}};
  for (const ModuleState& module : state.modules)
    modules.push_back({module.name, cell(module.loaded, yes_no), module.file});
  std::fprintf(out, "\n");
  print_rows(out, modules);
}

void print_state_json(std::FILE* out, const BoardState& state) {
  const PwmState& pwm = state.pwm;
  // The strings made for the arguments live until the end of the whole call, so their c_str()
  // pointers stay valid while fprintf uses them.
  std::fprintf(out,
               "{\"board\": %s,\n \"pwm\": {\"chip\": %s, \"channel\": %u, \"exported\": %s, "
               "\"period\": %s, \"duty_cycle\": %s, \"polarity\": %s, \"enabled\": %s},\n",
               json_string(state.board).c_str(), json_string(doctor::kPwmChip).c_str(), pwm.channel,
               json_value(pwm.exported, json_bool).c_str(), json_value(pwm.period, number).c_str(),
               json_value(pwm.duty_cycle, number).c_str(),
               json_value(pwm.polarity, json_text).c_str(),
               json_value(pwm.enabled, json_bool).c_str());
  // The key is left out on a board without a backlight, and null on a board whose backlight could
  // not be read.
  if (state.has_backlight)
    std::fprintf(out, " \"backlight\": {\"lcdbl\": %s},\n",
                 json_value(state.backlight, number).c_str());
  std::fprintf(out, " \"gpio\": [");
  // Written before each entry and changed after the first, so no comma trails the last one; with
  // no entries the array comes out as "[]".
  const char* separator = "\n";
  for (const GpioLineState& line : state.gpio_lines) {
    std::fprintf(out,
                 "%s  {\"line\": %d, \"output\": %s, \"exported\": %s, \"direction\": %s, "
                 "\"value\": %s}",
                 separator, line.line, json_value(line.output, number).c_str(),
                 json_value(line.exported, json_bool).c_str(),
                 json_value(line.direction, json_text).c_str(),
                 json_value(line.value, number).c_str());
    separator = ",\n";
  }
  std::fprintf(out, "],\n \"modules\": [");
  // Must be set back: after the GPIO loop it may still hold the comma, which would then open the
  // modules array.
  separator = "\n";
  for (const ModuleState& module : state.modules) {
    std::fprintf(out, "%s  {\"module\": %s, \"file\": %s, \"loaded\": %s}", separator,
                 json_string(module.name).c_str(), json_string(module.file).c_str(),
                 json_value(module.loaded, json_bool).c_str());
    separator = ",\n";
  }
  std::fprintf(out, "],\n \"errors\": [");
  // Errors follow each other on one line, so the first needs no line break before it.
  separator = "";
  for (const std::string& error : state.errors) {
    std::fprintf(out, "%s%s", separator, json_string(error).c_str());
    separator = ", ";
  }
  std::fprintf(out, "]}\n");
}

}  // namespace kitctl::state
