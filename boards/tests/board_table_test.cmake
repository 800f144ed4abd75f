# SPDX-License-Identifier: MIT
# The board table's reader on tables of its own: a third board comes out in its profile and in
# kitctl's texts, and every kind of malformed row stops the build with a message naming it.
# Run as: cmake -DMODULE=<KitBoardTable.cmake> -DWORK=<scratch dir> -P board_table_test.cmake
cmake_minimum_required(VERSION 3.25)

set(header "name,factory_library,panel_library,pwm_channel,levels,output_lines,untouched_line,backlight,inputs,panel_setup,panel_levels")
set(levels "300000/120000 300000/90000 400000/160000 400000/120000 500000/200000 500000/150000")
set(inputs "encoder:/dev/input/event1 keys:/dev/input/event2")
set(panel_levels "500000/200000 500000/300000 600000/200000 600000/300000 600000/400000 700000/400000")
set(panel ",600000/300000,${panel_levels}")
set(tarnel "tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 139,134,1,${inputs}${panel}")
set(vosken "vosken,vosken_factory,-,3,${levels},132 133 135 136 137 138 139,134,0,${inputs},-,-")
set(brenna "brenna,brenna_factory,-,2,${levels},40 41 42 44 45 46 47,43,0,keys:/dev/input/event0,-,-")
set(kelda "kelda,kelda_factory,kelda,0,${levels},40 41 42 44 45 46 47,43,1,encoder:/dev/input/event4 keys:/dev/input/event5,400000/100000,${panel_levels}")

set(failures 0)

# Reads `rows` as a table; `outcome` gets the reader's exit code, `output` what it said.
function(read_table name rows)
  set(dir ${WORK}/${name})
  file(REMOVE_RECURSE ${dir})
  string(REPLACE ";" "\n" rows "${rows}")
  file(WRITE ${dir}/boards.csv "# SPDX-License-Identifier: MIT\n${header}\n${rows}\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DKIT_BOARD_TABLE=${dir}/boards.csv -DKIT_BOARD_TABLE_DIR=${dir}/out
            -P ${MODULE}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # CMake wraps its messages: compare words, not lines.
  string(REGEX REPLACE "[ \t\n]+" " " out "${out}")
  set(outcome ${result} PARENT_SCOPE)
  set(output "${out}" PARENT_SCOPE)
endfunction()

function(expect_in file text)
  file(READ ${file} content)
  string(FIND "${content}" "${text}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${file} lacks: ${text}")
  endif()
endfunction()

# A third board, with lines and a channel of its own and no panel library.
read_table(third "${tarnel};${vosken};${brenna}")
if(NOT outcome EQUAL 0)
  message(FATAL_ERROR "a good table of three boards is refused:\n${output}")
endif()
set(out ${WORK}/third/out)
expect_in(${out}/factory-brenna/factory/profiles/brenna.h ".pwm_channel = 2,")
expect_in(${out}/factory-brenna/factory/profiles/brenna.h ".output_lines = {40, 41, 42, 44, 45, 46, 47},")
expect_in(${out}/factory-brenna/factory/profiles/brenna.h ".untouched_line = 43,")
expect_in(${out}/factory-vosken/factory/profiles/vosken.h ".pwm_channel = 3,")
expect_in(${out}/board-table/boards/board_table.h "std::array<Board, 3> kBoards")
expect_in(${out}/board-table/boards/board_table.h ".name = \"brenna\",\n        .factory_library = \"brenna_factory\",\n        .panel_library = \"\",\n        .pwm_channel = 2,\n        .output_lines = {40, 41, 42, 44, 45, 46, 47},\n        .untouched_line = 43,\n        .first_gpio_line = 40,\n        .last_gpio_line = 47,\n        .has_backlight = false,\n        .inputs = kBrennaInputs,")
expect_in(${out}/board-table/boards/board_table.h "kBrennaInputs[] = {\n    {\"keys\", \"/dev/input/event0\"},\n};")
expect_in(${out}/board-table/boards/board_table.h "{\"brenna_factory\", LibraryKind::kFactory},")
expect_in(${out}/board-table/boards/board_table.h "kBoardChoices = \"tarnel|vosken|brenna\";")
expect_in(${out}/board-table/boards/board_table.h "kBoardNames = \"tarnel, vosken or brenna\";")
expect_in(${out}/board-table/boards/board_table.h
  "kBoardChoicesWithDefault = \"tarnel (default), vosken or brenna\";")
expect_in(${out}/board-table/boards/board_table.h
  "kBoardChoicesWithChannels = \"tarnel (default, PWM channel 1), vosken (channel 3) or brenna (channel 2)\";")
expect_in(${out}/board-table/boards/board_table.h "kGpioLineRanges = \"132 to 139 or 40 to 47\";")
expect_in(${out}/board-table/boards/board_table.h "kUntouchedLines = \"134 or 43\";")

# A third board with a panel library of its own: its panel profile.
read_table(panel "${tarnel};${vosken};${kelda}")
if(NOT outcome EQUAL 0)
  message(FATAL_ERROR "a good table with a second panel library is refused:\n${output}")
endif()
set(out ${WORK}/panel/out)
expect_in(${out}/panel-kelda/panel/profiles/kelda.h ".pwm_channel = 0,")
expect_in(${out}/panel-kelda/panel/profiles/kelda.h ".setup = {400000, 100000},")
expect_in(${out}/panel-kelda/panel/profiles/kelda.h "        {500000, 200000},\n        {500000, 300000},")
expect_in(${out}/panel-kelda/panel/profiles/kelda.h ".encoder_device = \"/dev/input/event4\",")
expect_in(${out}/panel-kelda/panel/profiles/kelda.h ".keys_device = \"/dev/input/event5\",")
expect_in(${out}/panel-tarnel/panel/profiles/tarnel.h ".setup = {600000, 300000},")
if(EXISTS ${out}/panel-vosken/panel/profiles/vosken.h)
  message(SEND_ERROR "a panel profile for vosken, which has no panel library")
endif()

# A table whose column line is not the one the reader knows stops it before any row.
set(saved_header "${header}")
set(header "name,factory_library,panel_library,pwm_channel,levels,output_lines,untouched_line,backlight,inputs")
read_table(header "${vosken}")
string(FIND "${output}" "the first line that is no comment names the columns" at)
if(outcome EQUAL 0 OR at EQUAL -1)
  message(SEND_ERROR "an old column line: expected a refusal, got exit ${outcome}:\n${output}")
endif()
set(header "${saved_header}")

# Each malformed row, and what the reader must say about it.
set(cases
  "columns|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 139,134,1|8 columns instead of 11"
  "channel|tarnel,tarnel_factory,tarnel,one,${levels},132 133 135 136 137 138 139,134,1,${inputs}${panel}|the PWM channel 'one' is not a decimal number"
  "five levels|tarnel,tarnel_factory,tarnel,1,300000/120000 300000/90000 400000/160000 400000/120000 500000/200000,132 133 135 136 137 138 139,134,1,${inputs}${panel}|5 PWM levels instead of six"
  "level form|tarnel,tarnel_factory,tarnel,1,300000-120000 300000/90000 400000/160000 400000/120000 500000/200000 500000/150000,132 133 135 136 137 138 139,134,1,${inputs}${panel}|level '300000-120000' is not period/duty_cycle"
  "period|tarnel,tarnel_factory,tarnel,1,3e5/120000 300000/90000 400000/160000 400000/120000 500000/200000 500000/150000,132 133 135 136 137 138 139,134,1,${inputs}${panel}|the period '3e5' is not a decimal number"
  "leading zero|tarnel,tarnel_factory,tarnel,1,0100/90 300000/90000 400000/160000 400000/120000 500000/200000 500000/150000,132 133 135 136 137 138 139,134,1,${inputs}${panel}|the period '0100' has a leading zero"
  "leading zero line|tarnel,tarnel_factory,tarnel,1,${levels},0132 133 135 136 137 138 139,134,1,${inputs}${panel}|the output line '0132' has a leading zero"
  "duty above period|tarnel,tarnel_factory,tarnel,1,300000/300001 300000/90000 400000/160000 400000/120000 500000/200000 500000/150000,132 133 135 136 137 138 139,134,1,${inputs}${panel}|level '300000/300001' has a duty cycle above its period"
  "32 bits|tarnel,tarnel_factory,tarnel,4294967296,${levels},132 133 135 136 137 138 139,134,1,${inputs}${panel}|the PWM channel '4294967296' is not a decimal number of 32 bits"
  "channel past the chip|tarnel,tarnel_factory,tarnel,4,${levels},132 133 135 136 137 138 139,134,1,${inputs}${panel}|PWM channel 4 is past the 4 channels of pwmchip0"
  "line past the chip|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 224,134,1,${inputs}${panel}|GPIO 224 is past the 224 lines of gpiochip0"
  "six lines|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138,134,1,${inputs}${panel}|6 output lines instead of seven"
  "line|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 13x,134,1,${inputs}${panel}|the output line '13x' is not a decimal number"
  "untouched among outputs|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 139,135,1,${inputs}${panel}|the untouched line 135 is an output line"
  "backlight|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 139,134,yes,${inputs}${panel}|backlight 'yes' is not 0 or 1"
  "input form|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 139,134,1,encoder=/dev/input/event1${panel}|input 'encoder=/dev/input/event1' is not role:/dev/device"
  "quote in input|vosken2,vosken_factory,-,3,${levels},132 133 135 136 137 138 139,134,0,keys:/dev/input/\"event2,-,-|a field holds a quote"
  "quoted field|vosken2,vosken_factory,-,3,\"${levels}\",132 133 135 136 137 138 139,134,0,${inputs},-,-|a field holds a quote"
  "variable in input|vosken2,vosken_factory,-,3,${levels},132 133 135 136 137 138 139,134,0,keys:/dev/@KIT_BOARDS@,-,-|a field holds a quote, a semicolon, a backslash or '@'"
  "other characters in input|vosken2,vosken_factory,-,3,${levels},132 133 135 136 137 138 139,134,0,keys:/dev/input/event=2,-,-|input device '/dev/input/event=2' has characters other than"
  "empty field|vosken2,vosken_factory,-,3,${levels},132 133 135 136 137 138 139,,0,${inputs},-,-|untouched_line is empty"
  "panel without backlight|kelda,kelda_factory,kelda,0,${levels},40 41 42 44 45 46 47,43,0,${inputs}${panel}|a board with a panel library has the display backlight"
  "panel without keys|kelda,kelda_factory,kelda,0,${levels},40 41 42 44 45 46 47,43,1,encoder:/dev/input/event1${panel}|a board with a panel library names its keys device"
  "panel levels without panel|kelda,kelda_factory,-,0,${levels},40 41 42 44 45 46 47,43,1,${inputs}${panel}|panel_setup is given for a board without a panel library"
  "five panel levels|kelda,kelda_factory,kelda,0,${levels},40 41 42 44 45 46 47,43,1,${inputs},600000/300000,500000/200000 500000/300000 600000/200000 600000/300000 600000/400000|5 panel levels instead of six"
  "panel duty above period|kelda,kelda_factory,kelda,0,${levels},40 41 42 44 45 46 47,43,1,${inputs},600000/600001,${panel_levels}|level '600000/600001' has a duty cycle above its period"
  "duty above the factory pwmInit's period|tarnel,tarnel_factory,tarnel,1,400000/350000 400000/350000 400000/350000 400000/350000 400000/350000 400000/350000,132 133 135 136 137 138 139,134,1,${inputs}${panel}|among the factory pwmInit and PWM levels, the duty cycle 350000 is above the period 300000"
  "duty above another period|tarnel,tarnel_factory,tarnel,1,300000/120000 300000/90000 400000/160000 400000/120000 500000/200000 500000/350000,132 133 135 136 137 138 139,134,1,${inputs}${panel}|among the PWM levels, the duty cycle 350000 is above the period 300000"
  "panel duty above another period|kelda,kelda_factory,kelda,0,${levels},40 41 42 44 45 46 47,43,1,${inputs},350000/300000,${panel_levels}|among the panel setup and levels, the duty cycle 400000 is above the period 350000"
  "role twice|vosken2,vosken_factory,-,3,${levels},132 133 135 136 137 138 139,134,0,keys:/dev/input/event1 keys:/dev/input/event2,-,-|an input role is named twice"
  "input role|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 139,134,1,mouse:/dev/input/event3${panel}|input role 'mouse' is none of: encoder, keys"
  "name|Tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 139,134,1,${inputs}${panel}|board name 'Tarnel' is not lower-case letters and digits"
  "no factory library|tarnel,-,tarnel,1,${levels},132 133 135 136 137 138 139,134,1,${inputs}${panel}|every board has a factory library"
  "twice|${vosken}|board 'vosken' has a row already")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 what)
  list(GET parts 1 row)
  list(GET parts 2 said)
  string(MAKE_C_IDENTIFIER "${what}" name)
  read_table(${name} "${tarnel};${vosken};${row}")
  string(FIND "${output}" "${said}" at)
  string(FIND "${output}" "in the row: ${row}" names_row)
  if(outcome EQUAL 0 OR at EQUAL -1 OR names_row EQUAL -1)
    message(SEND_ERROR "${what}: expected a failure saying \"${said}\" and naming the row, got "
                       "exit ${outcome}:\n${output}")
  endif()
endforeach()
