# SPDX-License-Identifier: MIT
# The board table (boards/boards.csv), read once at configure time. Everything the build knows
# about a board model comes from its row: KIT_BOARDS (the names, in table order), per board
# KIT_BOARD_<name>_<FIELD>, each board's factory profile header (and panel profile header, for a
# board with a panel library) and kitctl's table of all boards, all generated into the build
# tree from the checked-in templates (factory/board_profile.h.in, panel/panel_profile.h.in,
# boards/board_table.h.in) and given each to its users alone (below). The table's
# format is stated at its top; every rule stated there is checked here.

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
  name factory_library panel_library pwm_channel levels output_lines untouched_line backlight inputs
  panel_setup panel_levels)
set(_kit_board_templates ${CMAKE_CURRENT_LIST_DIR}/..)
# The roles kitctl doctor knows how to check.
set(_kit_board_input_roles encoder keys)
# The waveform the factory library's pwmInit sets, period/duty_cycle in ns: the same on every
# board, so it is no column of the table.
set(_kit_board_factory_setup 300000/120000)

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

# Checks a list of period/duty_cycle waveforms: `count` of them ("one" or "six").
function(_kit_board_check_waveforms row what count waveforms)
  list(LENGTH waveforms found)
  set(number_one 1)
  set(number_six 6)
  if(NOT found EQUAL number_${count})
    _kit_board_fail("${row}" "${found} ${what} instead of ${count}")
  endif()
  foreach(level IN LISTS waveforms)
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
endfunction()

# Any level may follow any other, and each sets the period before the duty cycle, which the
# kernel accepts from every state only while no duty cycle is above any period of the set.
function(_kit_board_check_order row what waveforms)
  set(longest_duty 0)
  set(shortest_period 4294967295)
  foreach(level IN LISTS waveforms)
    string(REGEX MATCH "^([0-9]+)/([0-9]+)$" _ "${level}")
    if(CMAKE_MATCH_2 GREATER longest_duty)
      set(longest_duty ${CMAKE_MATCH_2})
    endif()
    if(CMAKE_MATCH_1 LESS shortest_period)
      set(shortest_period ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(longest_duty GREATER shortest_period)
    _kit_board_fail("${row}" "among the ${what}, the duty cycle ${longest_duty} is above the period ${shortest_period}: a level may follow any other, so no duty cycle may be above any period")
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

# "a", "a and b", "a, b and c": how the package descriptions name several boards or libraries.
function(_kit_english_and out)
  _kit_english_or(text ${ARGN})
  string(REGEX REPLACE " or ([^ ]*)$" " and \\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(_kit_capitalised out word)
  string(SUBSTRING "${word}" 0 1 first)
  string(SUBSTRING "${word}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  set(${out} "${first}${rest}" PARENT_SCOPE)
endfunction()

# Checks one row and sets the row's fields in the caller's scope as row_<column>.
function(_kit_board_parse_row row)
  # No quoting: a comma always ends a field. A semicolon would split CMake's lists, a quote or
  # backslash would end up in a C++ literal, an @ in a template's placeholder.
  if(row MATCHES "[\"';\\\\@]")
    _kit_board_fail("${row}" "a field holds a quote, a semicolon, a backslash or '@', which the table's format does not allow")
  endif()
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

  foreach(column IN LISTS _kit_board_columns)
    if(row_${column} STREQUAL "" OR row_${column} MATCHES "^ | $|  ")
      _kit_board_fail("${row}" "${column} is empty or not a list separated by single spaces")
    endif()
  endforeach()

  string(REPLACE " " ";" levels "${row_levels}")
  _kit_board_check_waveforms("${row}" "PWM levels" six "${levels}")
  _kit_board_check_order("${row}" "PWM levels" "${levels}")
  _kit_board_check_order("${row}" "factory pwmInit and PWM levels"
    "${_kit_board_factory_setup};${levels}")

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
  set(roles "")
  foreach(input IN LISTS inputs)
    if(NOT input MATCHES "^([a-z]+):(/dev/[^ :]+)$")
      _kit_board_fail("${row}" "input '${input}' is not role:/dev/device")
    endif()
    set(role "${CMAKE_MATCH_1}")
    set(device "${CMAKE_MATCH_2}")
    if(NOT role IN_LIST _kit_board_input_roles)
      list(JOIN _kit_board_input_roles ", " known)
      _kit_board_fail("${row}" "input role '${role}' is none of: ${known}")
    endif()
    list(APPEND roles ${role})
    if(NOT device MATCHES "^/dev/[A-Za-z0-9_./+-]+$")
      _kit_board_fail("${row}" "input device '${device}' has characters other than letters, digits and _ . / + -")
    endif()
  endforeach()

  # What a panel library is built from: its waveforms, the backlight it sets and both readers'
  # devices.
  if(row_panel_library STREQUAL "-")
    foreach(column panel_setup panel_levels)
      if(NOT row_${column} STREQUAL "-")
        _kit_board_fail("${row}" "${column} is given for a board without a panel library")
      endif()
    endforeach()
  else()
    string(REPLACE " " ";" row_panel_levels "${row_panel_levels}")
    _kit_board_check_waveforms("${row}" "panel setups" one "${row_panel_setup}")
    _kit_board_check_waveforms("${row}" "panel levels" six "${row_panel_levels}")
    _kit_board_check_order("${row}" "panel setup and levels" "${row_panel_setup};${row_panel_levels}")
    if(NOT row_backlight)
      _kit_board_fail("${row}" "a board with a panel library has the display backlight")
    endif()
    foreach(role IN LISTS _kit_board_input_roles)
      if(NOT role IN_LIST roles)
        _kit_board_fail("${row}" "a board with a panel library names its ${role} device")
      endif()
    endforeach()
  endif()
  list(LENGTH roles role_count)
  list(REMOVE_DUPLICATES roles)
  list(LENGTH roles distinct_role_count)
  if(NOT role_count EQUAL distinct_role_count)
    _kit_board_fail("${row}" "an input role is named twice")
  endif()

  foreach(column IN LISTS _kit_board_columns)
    set(row_${column} "${row_${column}}" PARENT_SCOPE)
  endforeach()
  set(row_levels "${levels}" PARENT_SCOPE)
  set(row_output_lines "${lines}" PARENT_SCOPE)
  set(row_inputs "${inputs}" PARENT_SCOPE)
  set(row_panel_levels "${row_panel_levels}" PARENT_SCOPE)
endfunction()

# "{period, duty}" initialisers, one per line at the template's indentation.
function(_kit_board_waveform_lines out)
  set(lines "")
  foreach(level IN LISTS ARGN)
    string(REPLACE "/" ", " level "${level}")
    list(APPEND lines "        {${level}},")
  endforeach()
  list(JOIN lines "\n" lines)
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The profile header factory.cpp is built with: the one board's channel, pwmInit's waveform,
# levels and lines.
function(_kit_board_write_profile board)
  set(BOARD ${board})
  set(PWM_CHANNEL ${KIT_BOARD_${board}_PWM_CHANNEL})
  string(REPLACE "/" ", " SETUP "${_kit_board_factory_setup}")
  _kit_board_waveform_lines(LEVELS ${KIT_BOARD_${board}_LEVELS})
  list(JOIN KIT_BOARD_${board}_OUTPUT_LINES ", " OUTPUT_LINES)
  set(UNTOUCHED_LINE ${KIT_BOARD_${board}_UNTOUCHED_LINE})
  configure_file(${_kit_board_templates}/factory/board_profile.h.in
    ${KIT_BOARD_TABLE_DIR}/factory-${board}/factory/profiles/${board}.h @ONLY)
endfunction()

# The profile header the panel library's sources are built with, for a board that has one.
function(_kit_board_write_panel_profile board)
  set(BOARD ${board})
  set(PWM_CHANNEL ${KIT_BOARD_${board}_PWM_CHANNEL})
  string(REPLACE "/" ", " PANEL_SETUP "${KIT_BOARD_${board}_PANEL_SETUP}")
  _kit_board_waveform_lines(PANEL_LEVELS ${KIT_BOARD_${board}_PANEL_LEVELS})
  set(HAS_BACKLIGHT false)
  if(KIT_BOARD_${board}_BACKLIGHT)
    set(HAS_BACKLIGHT true)
  endif()
  foreach(input IN LISTS KIT_BOARD_${board}_INPUTS)
    string(REGEX MATCH "^([^:]*):(.*)$" _ "${input}")
    string(TOUPPER "${CMAKE_MATCH_1}_DEVICE" role)
    set(${role} "${CMAKE_MATCH_2}")
  endforeach()
  configure_file(${_kit_board_templates}/panel/panel_profile.h.in
    ${KIT_BOARD_TABLE_DIR}/panel-${board}/panel/profiles/${board}.h @ONLY)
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
    list(TRANSFORM inputs PREPEND "    ")
    list(TRANSFORM inputs APPEND ",\n")
    string(JOIN "" inputs ${inputs})
    string(APPEND input_arrays "inline constexpr InputDevice k${Board}Inputs[] = {\n${inputs}};\n")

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
    string(APPEND rows
      "    {\n"
      "        .name = \"${board}\",\n"
      "        .factory_library = \"${factory}\",\n"
      "        .panel_library = \"${panel}\",\n"
      "        .pwm_channel = ${KIT_BOARD_${board}_PWM_CHANNEL},\n"
      "        .output_lines = {${lines}},\n"
      "        .untouched_line = ${KIT_BOARD_${board}_UNTOUCHED_LINE},\n"
      "        .first_gpio_line = ${first_line},\n"
      "        .last_gpio_line = ${last_line},\n"
      "        .has_backlight = ${backlight},\n"
      "        .inputs = k${Board}Inputs,\n"
      "    },\n")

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

  foreach(placeholder input_arrays board_count rows library_count library_rows choice_list
                      board_names choices_with_default choices_with_channels gpio_ranges
                      untouched_lines backlight_boards)
    string(TOUPPER ${placeholder} upper)
    set(${upper} "${${placeholder}}")
  endforeach()
  configure_file(${_kit_board_templates}/boards/board_table.h.in
    ${KIT_BOARD_TABLE_DIR}/board-table/boards/board_table.h @ONLY)
endfunction()

function(_kit_board_read_table)
  # CMake would split a line at a semicolon before any row check saw it.
  file(READ ${KIT_BOARD_TABLE} content)
  string(REGEX REPLACE "\n#[^\n]*" "" content "\n${content}")
  if(content MATCHES "[^\n]*;[^\n]*")
    _kit_board_fail("${CMAKE_MATCH_0}" "a semicolon, which the table's format does not allow")
  endif()
  file(STRINGS ${KIT_BOARD_TABLE} rows)
  list(JOIN _kit_board_columns "," header)
  set(header_seen FALSE)
  set(boards "")
  foreach(row IN LISTS rows)
    if(row STREQUAL "" OR row MATCHES "^#")
      continue()
    endif()
    if(NOT header_seen)
      if(NOT row STREQUAL header)
        _kit_board_fail("${row}" "the first line that is no comment names the columns: ${header}")
      endif()
      set(header_seen TRUE)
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
      if(column MATCHES "^panel_" AND value STREQUAL "-")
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
  if(KIT_BOARD_${_kit_board}_PANEL_LIBRARY)
    _kit_board_write_panel_profile(${_kit_board})
  endif()
endforeach()
_kit_board_write_table()
if(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

# Each generated header goes to its users only, inside their include borders: a board's
# factory profile (factory/profiles/<board>.h) to its factory library alone
# (kit_factory_profile_<board>), its panel profile likewise (kit_panel_profile_<board>), the
# table of all boards (boards/board_table.h) to kitctl and the browser panel, which draws every
# board of it (kit_board_table). Each is generated into an include root of its own under
# KIT_BOARD_TABLE_DIR.
function(_kit_board_include_root target root)
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${KIT_BOARD_TABLE_DIR}/${root}>)
endfunction()
foreach(_kit_board IN LISTS KIT_BOARDS)
  _kit_board_include_root(kit_factory_profile_${_kit_board} factory-${_kit_board})
  if(KIT_BOARD_${_kit_board}_PANEL_LIBRARY)
    _kit_board_include_root(kit_panel_profile_${_kit_board} panel-${_kit_board})
  endif()
endforeach()
_kit_board_include_root(kit_board_table board-table)
