// SPDX-License-Identifier: MIT
#include "boards/panel/board_snapshot.h"

#include <cstdio>

#include "boards/panel/json_text.h"
#include "boards/panel/panel_keys.h"

namespace board_panel {
namespace {

// A sysfs attribute without its line feed, or JSON's null when it cannot be read.
std::string attribute(BoardLink& link, const std::string& path) {
  auto text = link.read_file(path);
  if (!text) return "null";
  while (!text->empty() && text->back() == '\n') text->pop_back();
  // An empty file, or one holding nothing but line feeds, becomes "" and so stays distinct from
  // the null of a file that cannot be read.
  return json_string(*text);
}

std::string pwm_json(BoardLink& link, unsigned channel) {
  const std::string dir = "/sys/class/pwm/pwmchip0/pwm" + std::to_string(channel);
  // Whether period can be read decides if the channel counts as exported. The attributes are read
  // in either case, so a channel without its files still lists all of them, each as null.
  const bool exported = link.read_file(dir + "/period").has_value();
  std::string out =
      "{\"channel\":" + std::to_string(channel) + ",\"exported\":" + (exported ? "true" : "false");
  for (const char* name : {"enable", "polarity", "period", "duty_cycle"})
    out += std::string(",\"") + name + "\":" + attribute(link, dir + "/" + name);
  return out + "}";
}

std::string line_json(BoardLink& link, int line) {
  const std::string dir = "/sys/class/gpio/gpio" + std::to_string(line);
  const bool exported = link.read_file(dir + "/direction").has_value();
  return "\"" + std::to_string(line) + "\":{\"exported\":" + (exported ? "true" : "false") +
         ",\"direction\":" + attribute(link, dir + "/direction") +
         ",\"value\":" + attribute(link, dir + "/value") + "}";
}

// lcdbl's value and the level that writes it, if one does.
std::string backlight_json(BoardLink& link) {
  const std::string value = attribute(link, "/sys/class/disp/disp/attr/lcdbl");
  std::string level = "null";
  // Both sides are compared as JSON strings, quotes included. A file holding 105 gives "105",
  // which matches index 3 and so level 3; a value between two levels, or null, matches none and
  // leaves level null.
  for (std::size_t i = 0; i < std::size(kBacklightLevelValues); ++i)
    if (value == json_string(std::to_string(kBacklightLevelValues[i]))) level = std::to_string(i);
  return "{\"value\":" + value + ",\"level\":" + level + "}";
}

}  // namespace

std::string board_snapshot_json(BoardLink& link, const kit::boards::Board& board) {
  std::string out = "{\"model\":" + json_string(board.name);
  out += ",\"backlight\":" + (board.has_backlight ? backlight_json(link) : "null");
  out += ",\"pwm\":" + pwm_json(link, board.pwm_channel);
  out += ",\"gpio\":{";
  bool first = true;
  for (const int line : board.output_lines) {
    out += (first ? "" : ",") + line_json(link, line);
    first = false;
  }
  // This comma is written unconditionally, so board.output_lines must hold at least one line for
  // the JSON to be valid. The untouched line must not be among them either, or its key would
  // appear twice.
  out += "," + line_json(link, board.untouched_line) + "},\"modules\":[";
  first = true;
  for (const std::string& module : link.loaded_modules()) {
    out += (first ? "" : ",") + json_string(module);
    first = false;
  }
  const SerialExchange serial = link.serial_exchange();
  out += "],\"serial\":{\"received\":" + json_string(serial.received) +
         ",\"sent\":" + json_string(serial.sent) + ",\"address\":" + json_string(serial.address) +
         "},\"keys\":[";
  first = true;
  for (const PanelKey& key : kPanelKeys) {
    out += std::string(first ? "" : ",") + "{\"code\":" + std::to_string(key.code) +
           ",\"name\":" + json_string(key.name) + ",\"keyboard\":" + json_string(key.keyboard) +
           "}";
    first = false;
  }
  return out + "]}";
}

std::string log_entry_json(const LogEntry& entry) {
  char time[32];
  // The time goes out as a bare JSON number with three decimals, 1500.5 as 1500.500. Present-day
  // milliseconds take 17 characters, well within the buffer.
  std::snprintf(time, sizeof time, "%.3f", entry.time_ms);
  return std::string("{\"time\":") + time + ",\"kind\":" + json_string(entry.kind) +
         ",\"text\":" + json_string(entry.text) + ",\"answer\":" + json_string(entry.answer) + "}";
}

}  // namespace board_panel
