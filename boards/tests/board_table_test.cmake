# SPDX-License-Identifier: MIT
# The board table's reader on tables of its own: a third board comes out in its profile and in
# kitctl's texts, and every kind of malformed row stops the build with a message naming it.
# Run as: cmake -DMODULE=<KitBoardTable.cmake> -DWORK=<scratch dir> -P board_table_test.cmake
cmake_minimum_required(VERSION 3.25)

set(header "name,factory_library,panel_library,pwm_channel,levels,output_lines,untouched_line,backlight,inputs")
set(levels "300000/120000 300000/90000 400000/160000 400000/120000 500000/200000 500000/150000")
set(inputs "encoder:/dev/input/event1 keys:/dev/input/event2")
set(tarnel "tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 139,134,1,${inputs}")
set(vosken "vosken,vosken_factory,-,3,${levels},132 133 135 136 137 138 139,134,0,${inputs}")
set(brenna "brenna,brenna_factory,-,2,${levels},40 41 42 44 45 46 47,43,0,keys:/dev/input/event0")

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
expect_in(${out}/factory/profiles/brenna.h ".pwm_channel = 2,")
expect_in(${out}/factory/profiles/brenna.h ".output_lines = {40, 41, 42, 44, 45, 46, 47},")
expect_in(${out}/factory/profiles/brenna.h ".untouched_line = 43,")
expect_in(${out}/factory/profiles/vosken.h ".pwm_channel = 3,")
expect_in(${out}/boards/board_table.h "std::array<Board, 3> kBoards")
expect_in(${out}/boards/board_table.h
  "Board{\"brenna\", \"brenna_factory\", \"\", 2, {40, 41, 42, 44, 45, 46, 47}, 43, 40, 47, false, kBrennaInputs}")
expect_in(${out}/boards/board_table.h "kBrennaInputs[] = {{\"keys\", \"/dev/input/event0\"}};")
expect_in(${out}/boards/board_table.h "{\"brenna_factory\", LibraryKind::kFactory},")
expect_in(${out}/boards/board_table.h "kBoardChoices = \"tarnel|vosken|brenna\";")
expect_in(${out}/boards/board_table.h "kBoardNames = \"tarnel, vosken or brenna\";")
expect_in(${out}/boards/board_table.h
  "kBoardChoicesWithDefault = \"tarnel (default), vosken or brenna\";")
expect_in(${out}/boards/board_table.h
  "kBoardChoicesWithChannels = \"tarnel (default, PWM channel 1), vosken (channel 3) or brenna (channel 2)\";")
expect_in(${out}/boards/board_table.h "kGpioLineRanges = \"132 to 139 or 40 to 47\";")
expect_in(${out}/boards/board_table.h "kUntouchedLines = \"134 or 43\";")

# Each malformed row, and what the reader must say about it.
set(cases
  "columns|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 139,134,1|8 columns instead of 9"
  "channel|tarnel,tarnel_factory,tarnel,one,${levels},132 133 135 136 137 138 139,134,1,${inputs}|the PWM channel 'one' is not a decimal number"
  "five levels|tarnel,tarnel_factory,tarnel,1,300000/120000 300000/90000 400000/160000 400000/120000 500000/200000,132 133 135 136 137 138 139,134,1,${inputs}|5 PWM levels instead of six"
  "level form|tarnel,tarnel_factory,tarnel,1,300000-120000 300000/90000 400000/160000 400000/120000 500000/200000 500000/150000,132 133 135 136 137 138 139,134,1,${inputs}|level '300000-120000' is not period/duty_cycle"
  "period|tarnel,tarnel_factory,tarnel,1,3e5/120000 300000/90000 400000/160000 400000/120000 500000/200000 500000/150000,132 133 135 136 137 138 139,134,1,${inputs}|the period '3e5' is not a decimal number"
  "leading zero|tarnel,tarnel_factory,tarnel,1,0100/90 300000/90000 400000/160000 400000/120000 500000/200000 500000/150000,132 133 135 136 137 138 139,134,1,${inputs}|the period '0100' has a leading zero"
  "leading zero line|tarnel,tarnel_factory,tarnel,1,${levels},0132 133 135 136 137 138 139,134,1,${inputs}|the output line '0132' has a leading zero"
  "duty above period|tarnel,tarnel_factory,tarnel,1,300000/300001 300000/90000 400000/160000 400000/120000 500000/200000 500000/150000,132 133 135 136 137 138 139,134,1,${inputs}|level '300000/300001' has a duty cycle above its period"
  "32 bits|tarnel,tarnel_factory,tarnel,4294967296,${levels},132 133 135 136 137 138 139,134,1,${inputs}|the PWM channel '4294967296' is not a decimal number of 32 bits"
  "channel past the chip|tarnel,tarnel_factory,tarnel,4,${levels},132 133 135 136 137 138 139,134,1,${inputs}|PWM channel 4 is past the 4 channels of pwmchip0"
  "line past the chip|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 224,134,1,${inputs}|GPIO 224 is past the 224 lines of gpiochip0"
  "six lines|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138,134,1,${inputs}|6 output lines instead of seven"
  "line|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 13x,134,1,${inputs}|the output line '13x' is not a decimal number"
  "untouched among outputs|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 139,135,1,${inputs}|the untouched line 135 is an output line"
  "backlight|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 139,134,yes,${inputs}|backlight 'yes' is not 0 or 1"
  "input form|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 139,134,1,encoder=/dev/input/event1|input 'encoder=/dev/input/event1' is not role:/dev/device"
  "quote in input|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 139,134,1,keys:/dev/input/\"event2|input device '/dev/input/\"event2' has characters other than"
  "variable in input|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 139,134,1,keys:/dev/@KIT_BOARDS@|input device '/dev/@KIT_BOARDS@' has characters other than"
  "input role|tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 139,134,1,mouse:/dev/input/event3|input role 'mouse' is none of: encoder, keys"
  "name|Tarnel,tarnel_factory,tarnel,1,${levels},132 133 135 136 137 138 139,134,1,${inputs}|board name 'Tarnel' is not lower-case letters and digits"
  "no factory library|tarnel,-,tarnel,1,${levels},132 133 135 136 137 138 139,134,1,${inputs}|every board has a factory library"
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
