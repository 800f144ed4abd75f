# SPDX-License-Identifier: MIT
# The board table (boards/boards.csv), read once at configure time. Everything the build knows
# about a board model comes from its row: KIT_BOARDS (the names, in table order), per board
# KIT_BOARD_<name>_<FIELD>, each board's factory profile header and kitctl's table of all
# boards, both generated into the build tree and given to their users by kit_board_table.

# Also run as a script, by the table's own test, on another table:
#   cmake -DKIT_BOARD_TABLE=<csv> -DKIT_BOARD_TABLE_DIR=<dir> -P KitBoardTable.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
else()
  set(KIT_BOARD_TABLE ${PROJECT_SOURCE_DIR}/boards/boards.csv)
  set(KIT_BOARD_TABLE_DIR ${PROJECT_BINARY_DIR}/generated/board_table)
  # An edited row configures the build again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KIT_BOARD_TABLE})
endif()

# What the boards physically have (boards/dimensions.h, also read by boardsim and the kernel
# module): a row naming a channel or line past them would build a library for hardware no
# board has.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../boards/dimensions.h _kit_board_dimensions
  REGEX "^#define BOARD_(PWM_CHANNELS|GPIO_LINES) [0-9]+$")
foreach(_kit_board_dimension IN LISTS _kit_board_dimensions)
  string(REGEX MATCH "^#define (BOARD_[A-Z_]+) ([0-9]+)$" _ "${_kit_board_dimension}")
  set(_kit_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
if(NOT _kit_BOARD_PWM_CHANNELS OR NOT _kit_BOARD_GPIO_LINES)
  message(FATAL_ERROR "boards/dimensions.h: no BOARD_PWM_CHANNELS or BOARD_GPIO_LINES")
endif()

set(_kit_board_columns
  name factory_library panel_library pwm_channel levels output_lines untouched_line backlight inputs)
# The roles kitctl doctor knows how to check.
set(_kit_board_input_roles encoder keys)

function(_kit_board_fail row message)
  message(FATAL_ERROR "${KIT_BOARD_TABLE}: ${message}\n  in the row: ${row}")
endfunction()

# The numbers go into the generated C++ as they are written, where a leading zero makes octal
# (0100 is 64): only 0 itself may start with one.
function(_kit_board_check_number row what value)
  if(NOT value MATCHES "^[0-9]+$" OR value GREATER 4294967295)
    _kit_board_fail("${row}" "${what} '${value}' is not a decimal number of 32 bits")
  endif()
  if(value MATCHES "^0.")
    _kit_board_fail("${row}" "${what} '${value}' has a leading zero, which C++ reads as octal")
  endif()
endfunction()

# "a", "a or b", "a, b or c": how the help texts name several boards.
function(_kit_english_or out)
  set(items ${ARGN})
  list(LENGTH items count)
  if(count LESS 2)
    set(${out} "${items}" PARENT_SCOPE)
    return()
  endif()
  list(POP_BACK items last)
  list(JOIN items ", " head)
  set(${out} "${head} or ${last}" PARENT_SCOPE)
endfunction()

function(_kit_capitalised out word)
  string(SUBSTRING "${word}" 0 1 first)
  string(SUBSTRING "${word}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  set(${out} "${first}${rest}" PARENT_SCOPE)
endfunction()

# Checks one row and sets the row's fields in the caller's scope as row_<column>.
function(_kit_board_parse_row row)
  string(REPLACE "," ";" fields "${row}")
  list(LENGTH fields field_count)
  list(LENGTH _kit_board_columns column_count)
  if(NOT field_count EQUAL column_count)
    _kit_board_fail("${row}" "${field_count} columns instead of ${column_count}")
  endif()
  foreach(column IN LISTS _kit_board_columns)
    list(POP_FRONT fields value)
    set(row_${column} "${value}")
  endforeach()

  if(NOT row_name MATCHES "^[a-z][a-z0-9]*$")
    _kit_board_fail("${row}" "board name '${row_name}' is not lower-case letters and digits")
  endif()
  foreach(column factory_library panel_library)
    if(NOT row_${column} MATCHES "^[a-z][a-z0-9_]*$" AND NOT row_${column} STREQUAL "-")
      _kit_board_fail("${row}" "${column} '${row_${column}}' is no library name")
    endif()
  endforeach()
  if(row_factory_library STREQUAL "-")
    _kit_board_fail("${row}" "every board has a factory library")
  endif()
  _kit_board_check_number("${row}" "the PWM channel" "${row_pwm_channel}")
  if(NOT row_pwm_channel LESS _kit_BOARD_PWM_CHANNELS)
    _kit_board_fail("${row}" "PWM channel ${row_pwm_channel} is past the ${_kit_BOARD_PWM_CHANNELS} channels of pwmchip0")
  endif()

  string(REPLACE " " ";" levels "${row_levels}")
  list(LENGTH levels level_count)
  if(NOT level_count EQUAL 6)
    _kit_board_fail("${row}" "${level_count} PWM levels instead of six")
  endif()
  foreach(level IN LISTS levels)
    if(NOT level MATCHES "^([^/]*)/([^/]*)$")
      _kit_board_fail("${row}" "level '${level}' is not period/duty_cycle")
    endif()
    set(period "${CMAKE_MATCH_1}")
    set(duty "${CMAKE_MATCH_2}")
    _kit_board_check_number("${row}" "the period" "${period}")
    _kit_board_check_number("${row}" "the duty cycle" "${duty}")
    # The kernel refuses a duty cycle longer than the period.
    if(duty GREATER period)
      _kit_board_fail("${row}" "level '${level}' has a duty cycle above its period")
    endif()
  endforeach()

  string(REPLACE " " ";" lines "${row_output_lines}")
  list(LENGTH lines line_count)
  if(NOT line_count EQUAL 7)
    _kit_board_fail("${row}" "${line_count} output lines instead of seven")
  endif()
  foreach(line IN LISTS lines)
    _kit_board_check_number("${row}" "the output line" "${line}")
  endforeach()
  _kit_board_check_number("${row}" "the untouched line" "${row_untouched_line}")
  foreach(line IN LISTS lines row_untouched_line)
    if(NOT line LESS _kit_BOARD_GPIO_LINES)
      _kit_board_fail("${row}" "GPIO ${line} is past the ${_kit_BOARD_GPIO_LINES} lines of gpiochip0")
    endif()
  endforeach()
  if(row_untouched_line IN_LIST lines)
    _kit_board_fail("${row}" "the untouched line ${row_untouched_line} is an output line")
  endif()

  if(NOT row_backlight MATCHES "^[01]$")
    _kit_board_fail("${row}" "backlight '${row_backlight}' is not 0 or 1")
  endif()

  # A device path goes into a C++ string literal of the generated table, whose template also
  # replaces @NAME@: only the characters of device names, so no quote, backslash or @ reaches it.
  string(REPLACE " " ";" inputs "${row_inputs}")
  foreach(input IN LISTS inputs)
    if(NOT input MATCHES "^([a-z]+):(/dev/[^ :]+)$")
      _kit_board_fail("${row}" "input '${input}' is not role:/dev/device")
    endif()
    set(role "${CMAKE_MATCH_1}")
    set(device "${CMAKE_MATCH_2}")
    if(NOT role IN_LIST _kit_board_input_roles)
      list(JOIN _kit_board_input_roles ", " roles)
      _kit_board_fail("${row}" "input role '${role}' is none of: ${roles}")
    endif()
    if(NOT device MATCHES "^/dev/[A-Za-z0-9_./+-]+$")
      _kit_board_fail("${row}" "input device '${device}' has characters other than letters, digits and _ . / + -")
    endif()
  endforeach()

  foreach(column IN LISTS _kit_board_columns)
    set(row_${column} "${row_${column}}" PARENT_SCOPE)
  endforeach()
  set(row_levels "${levels}" PARENT_SCOPE)
  set(row_output_lines "${lines}" PARENT_SCOPE)
  set(row_inputs "${inputs}" PARENT_SCOPE)
endfunction()

# The profile header factory.cpp is built with: the one board's channel, levels and lines.
function(_kit_board_write_profile board)
  set(levels "")
  foreach(level IN LISTS KIT_BOARD_${board}_LEVELS)
    string(REPLACE "/" ", " level "${level}")
    string(APPEND levels "        {${level}},\n")
  endforeach()
  list(JOIN KIT_BOARD_${board}_OUTPUT_LINES ", " lines)
  file(CONFIGURE OUTPUT ${KIT_BOARD_TABLE_DIR}/factory/profiles/${board}.h CONTENT
"// SPDX-License-Identifier: MIT
// Generated from boards/boards.csv by KitBoardTable.cmake; edit the table, not this file.
// The ${board} board's factory-test profile.
#pragma once

#include \"factory/board_profile.h\"

namespace kit::factory {

inline constexpr BoardProfile kBoardProfile{
    .pwm_channel = ${KIT_BOARD_${board}_PWM_CHANNEL},
    .levels = {{
${levels}    }},
    .output_lines = {${lines}},
    .untouched_line = ${KIT_BOARD_${board}_UNTOUCHED_LINE},
};

}  // namespace kit::factory
" @ONLY)
endfunction()

# kitctl's view of every board: the board list of doctor and state, the libraries it calls,
# and the texts of its help and messages that name the boards.
function(_kit_board_write_table)
  set(input_arrays "")
  set(rows "")
  set(libraries "")
  set(library_rows "")
  set(choices "")
  set(choices_with_default "")
  set(choices_with_channels "")
  set(gpio_ranges "")
  set(untouched_lines "")
  set(backlight_boards "")
  foreach(board IN LISTS KIT_BOARDS)
    _kit_capitalised(Board ${board})
    set(inputs "")
    foreach(input IN LISTS KIT_BOARD_${board}_INPUTS)
      string(REGEX REPLACE "^([^:]*):(.*)$" "{\"\\1\", \"\\2\"}" input "${input}")
      list(APPEND inputs "${input}")
    endforeach()
    list(JOIN inputs ", " inputs)
    string(APPEND input_arrays "inline constexpr InputDevice k${Board}Inputs[] = {${inputs}};\n")

    set(panel "${KIT_BOARD_${board}_PANEL_LIBRARY}")
    set(factory "${KIT_BOARD_${board}_FACTORY_LIBRARY}")
    foreach(kind Panel Factory)
      string(TOLOWER ${kind} field)
      set(library "${${field}}")
      if(library STREQUAL "" OR library IN_LIST libraries)
        continue()
      endif()
      list(APPEND libraries ${library})
      string(APPEND library_rows "    {\"${library}\", LibraryKind::k${kind}},\n")
    endforeach()

    set(all_lines ${KIT_BOARD_${board}_OUTPUT_LINES} ${KIT_BOARD_${board}_UNTOUCHED_LINE})
    list(SORT all_lines COMPARE NATURAL)
    list(GET all_lines 0 first_line)
    list(GET all_lines -1 last_line)
    list(JOIN KIT_BOARD_${board}_OUTPUT_LINES ", " lines)
    set(backlight false)
    if(KIT_BOARD_${board}_BACKLIGHT)
      set(backlight true)
      list(APPEND backlight_boards ${Board})
    endif()
    string(APPEND rows "    Board{\"${board}\", \"${factory}\", \"${panel}\", "
      "${KIT_BOARD_${board}_PWM_CHANNEL}, {${lines}}, ${KIT_BOARD_${board}_UNTOUCHED_LINE}, "
      "${first_line}, ${last_line}, ${backlight}, k${Board}Inputs},\n")

    list(APPEND choices ${board})
    if(choices_with_default STREQUAL "")
      list(APPEND choices_with_default "${board} (default)")
      list(APPEND choices_with_channels
        "${board} (default, PWM channel ${KIT_BOARD_${board}_PWM_CHANNEL})")
    else()
      list(APPEND choices_with_default "${board}")
      list(APPEND choices_with_channels "${board} (channel ${KIT_BOARD_${board}_PWM_CHANNEL})")
    endif()
    list(APPEND gpio_ranges "${first_line} to ${last_line}")
    list(APPEND untouched_lines ${KIT_BOARD_${board}_UNTOUCHED_LINE})
  endforeach()
  list(REMOVE_DUPLICATES gpio_ranges)
  list(REMOVE_DUPLICATES untouched_lines)
  list(LENGTH KIT_BOARDS board_count)
  list(LENGTH libraries library_count)
  list(JOIN choices "|" choice_list)
  _kit_english_or(board_names ${choices})
  _kit_english_or(choices_with_default ${choices_with_default})
  _kit_english_or(choices_with_channels ${choices_with_channels})
  _kit_english_or(gpio_ranges ${gpio_ranges})
  _kit_english_or(untouched_lines ${untouched_lines})
  _kit_english_or(backlight_boards ${backlight_boards})

  file(CONFIGURE OUTPUT ${KIT_BOARD_TABLE_DIR}/boards/board_table.h CONTENT
"// SPDX-License-Identifier: MIT
// Generated from boards/boards.csv by KitBoardTable.cmake; edit the table, not this file.
// The boards the kit knows, as kitctl needs them, in the table's order.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace kit::boards {

struct InputDevice {
  std::string_view role;  // \"encoder\" or \"keys\"
  const char* path;
};

struct Board {
  std::string_view name;
  std::string_view factory_library;
  std::string_view panel_library;  // empty when the board has none
  unsigned pwm_channel;
  std::array<int, 7> output_lines;  // the sysfs GPIO numbers of output lines 1 to 7
  int untouched_line;               // lies among them but belongs to something else
  int first_gpio_line;              // the lowest and highest of all eight
  int last_gpio_line;
  bool has_backlight;
  std::span<const InputDevice> inputs;
};

${input_arrays}
inline constexpr std::array<Board, ${board_count}> kBoards{{
${rows}}};

enum class LibraryKind { kPanel, kFactory };

struct BoardLibraryName {
  std::string_view name;
  LibraryKind kind;
};

// The boards' libraries, each once: a board's panel library before its factory library.
inline constexpr std::array<BoardLibraryName, ${library_count}> kBoardLibraryNames{{
${library_rows}}};

// The boards as kitctl's help and messages name them; the first board is the default.
inline constexpr const char* kBoardChoices = \"${choice_list}\";
inline constexpr const char* kBoardNames = \"${board_names}\";
inline constexpr const char* kBoardChoicesWithDefault = \"${choices_with_default}\";
inline constexpr const char* kBoardChoicesWithChannels = \"${choices_with_channels}\";
inline constexpr const char* kGpioLineRanges = \"${gpio_ranges}\";
inline constexpr const char* kUntouchedLines = \"${untouched_lines}\";
inline constexpr const char* kBacklightBoards = \"${backlight_boards}\";

}  // namespace kit::boards
" @ONLY)
endfunction()

function(_kit_board_read_table)
  file(STRINGS ${KIT_BOARD_TABLE} rows)
  set(boards "")
  foreach(row IN LISTS rows)
    if(row STREQUAL "" OR row MATCHES "^#" OR row MATCHES "^name,")
      continue()
    endif()
    _kit_board_parse_row("${row}")
    if(row_name IN_LIST boards)
      _kit_board_fail("${row}" "board '${row_name}' has a row already")
    endif()
    list(APPEND boards ${row_name})
    foreach(column IN LISTS _kit_board_columns)
      string(TOUPPER ${column} field)
      set(value "${row_${column}}")
      if(column STREQUAL "panel_library" AND value STREQUAL "-")
        set(value "")
      endif()
      set(KIT_BOARD_${row_name}_${field} "${value}" PARENT_SCOPE)
    endforeach()
  endforeach()
  if(boards STREQUAL "")
    message(FATAL_ERROR "${KIT_BOARD_TABLE}: no boards")
  endif()
  set(KIT_BOARDS ${boards} PARENT_SCOPE)
endfunction()

_kit_board_read_table()
foreach(_kit_board IN LISTS KIT_BOARDS)
  _kit_board_write_profile(${_kit_board})
endforeach()
_kit_board_write_table()
if(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

add_library(kit_board_table INTERFACE)
target_include_directories(kit_board_table INTERFACE $<BUILD_INTERFACE:${KIT_BOARD_TABLE_DIR}>)
