# SPDX-License-Identifier: MIT
# Test helpers. GoogleTest is compiled in every build from the sources Debian ships in
# libgtest-dev, so the native, sanitizer and armhf builds all use the same code.
enable_testing()

set(KIT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's libgtest-dev)")
# Exit status with which boardsim says it cannot simulate the board here (and why).
set(KIT_SKIP_CODE 77)

if(KIT_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KIT_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/_gtest EXCLUDE_FROM_ALL SYSTEM)
endif()

# The boardsim program tests run inside: this build's own in the native build, the native
# build's one elsewhere (it is a host tool; the armhf tests run under qemu-arm inside it).
set(KIT_BOARDSIM "" CACHE FILEPATH "boardsim host tool; empty: the one this build makes")
if(KIT_BOARDSIM)
  set(KIT_BOARDSIM_PROGRAM ${KIT_BOARDSIM})
else()
  set(KIT_BOARDSIM_PROGRAM $<TARGET_FILE:boardsim>)
endif()

# Every test is named <component>.<what>[.kernel]: the folder or deliverable it tests, what it
# checks (one or more words joined by dots), and .kernel for a run on the emulated board (or
# .kernel-<kernel> on one of the other kernels). Filters and labels rely on it, so a name that
# breaks it stops the configuration once every folder is read.
set(KIT_TEST_COMPONENTS boardsim boards common contract crc digest examples factory hosts
    kernelboard kitctl macprobe manifest packaging panel style)
function(_kit_check_test_names directory)
  list(JOIN KIT_TEST_COMPONENTS "|" components)
  get_property(tests DIRECTORY ${directory} PROPERTY TESTS)
  foreach(test IN LISTS tests)
    if(NOT test MATCHES "^(${components})(\\.[A-Za-z0-9_-]+)+(\\.kernel(-[0-9.]+(-rt)?)?)?$"
       OR test MATCHES "\\.kernel\\..")
      message(FATAL_ERROR "test ${test} (in ${directory}): name it <component>.<what>[.kernel], "
                          "<component> one of ${KIT_TEST_COMPONENTS}")
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    _kit_check_test_names(${subdirectory})
  endforeach()
endfunction()
cmake_language(DEFER CALL _kit_check_test_names ${CMAKE_CURRENT_SOURCE_DIR})

# kit_add_test(<target> NAME <test> SOURCES ... [LIBS ...] [LARGE])
# A GoogleTest program run directly (under qemu-arm in the armhf build) as the test <test>. With
# LARGE, its suites named *Large (single-threaded work on inputs of hundreds of MiB) run apart
# as <test>_large, labelled "large", which the ThreadSanitizer preset leaves out: there they
# take half a minute and have no threads to check.
function(kit_add_test target)
  cmake_parse_arguments(ARG "LARGE" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE GTest::gtest_main testsupport ${ARG_LIBS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  if(ARG_LARGE)
    add_test(NAME ${ARG_NAME} COMMAND ${target} --gtest_filter=-*Large.*)
    add_test(NAME ${ARG_NAME}_large COMMAND ${target} --gtest_filter=*Large.*)
    set_tests_properties(${ARG_NAME}_large PROPERTIES LABELS large
      FAIL_REGULAR_EXPRESSION "PASSED  \\] 0 tests")
  else()
    add_test(NAME ${ARG_NAME} COMMAND ${target})
  endif()
endfunction()

# kit_add_board_test(<target> NAME <test> SOURCES ... [LIBS ...] [BOARDSIM_ARGS ...])
# A GoogleTest program run on the simulated board: boardsim [args] -- [emulator] program.
# It reports itself skipped, with boardsim's reason, where the board cannot be simulated.
function(kit_add_board_test target)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;BOARDSIM_ARGS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE GTest::gtest_main testsupport ${ARG_LIBS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  kit_add_board_run(${ARG_NAME} ${target} BOARDSIM_ARGS ${ARG_BOARDSIM_ARGS})
endfunction()

# kit_add_board_run(<test-name> <program> [FILTER <gtest filter>] [BOARDSIM_ARGS ...])
# One run of a GoogleTest program on a board of its own; with FILTER only the tests it selects
# run there, and a filter that selects none fails rather than passing empty.
function(kit_add_board_run test_name program)
  cmake_parse_arguments(ARG "" "FILTER" "BOARDSIM_ARGS" ${ARGN})
  set(arguments)
  if(ARG_FILTER)
    set(arguments --gtest_filter=${ARG_FILTER})
  endif()
  kit_board_command(command ${ARG_BOARDSIM_ARGS} -- ${CMAKE_CROSSCOMPILING_EMULATOR}
                    $<TARGET_FILE:${program}> ${arguments})
  add_test(NAME ${test_name} COMMAND ${command})
  set_tests_properties(${test_name} PROPERTIES
    SKIP_RETURN_CODE ${KIT_SKIP_CODE}
    FAIL_REGULAR_EXPRESSION "PASSED  \\] 0 tests")
endfunction()

# kit_add_board_runs(<name> <program> <table> [KERNEL])
# One board per line of <table>, a file beside the test: `SUITE [BOARDSIM ARGUMENTS...]`,
# separated by blanks ('#' starts a comment line). Each runs the suite's tests as
# <name>.<SUITE> on a board started with those arguments; with KERNEL, on the emulated board
# too, as <name>.<SUITE>.kernel.
function(kit_add_board_runs name program table)
  cmake_parse_arguments(ARG "KERNEL" "" "" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} lines REGEX "^[^#]")
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "[^ \t]+" words "${line}")
    list(POP_FRONT words suite)
    kit_add_board_run(${name}.${suite} ${program} FILTER ${suite}.* BOARDSIM_ARGS ${words})
    if(ARG_KERNEL)
      kit_add_kernel_run(${name}.${suite}.kernel ${program} FILTER ${suite}.*
                         BOARDSIM_ARGS ${words})
    endif()
  endforeach()
endfunction()

# kit_board_command(<out-var> ARGS...): the command line that runs ARGS through boardsim.
function(kit_board_command out)
  set(${out} ${KIT_BOARDSIM_PROGRAM} ${ARGN} PARENT_SCOPE)
endfunction()

# The emulated board (kernelboard/): a real ARM kernel under qemu-system-arm, for the armhf
# build. The build writes KIT_KERNELBOARD_PROGRAM, the runner with this build's image, the
# native build's BLE peer and the folders to share already filled in.
option(KIT_KERNELBOARD "Run board tests on Debian's armhf kernel under qemu-system-arm too" OFF)
set(KIT_KERNELBOARD_IMAGE ${CMAKE_BINARY_DIR}/kernelboard/image)
set(KIT_KERNELBOARD_PROGRAM ${CMAKE_BINARY_DIR}/kernelboard/kernelboard)

# The board runs this machine's own kernel (the one its apt lists offer) with the whole
# "kernel" suite, and each kernel named here, fetched from its Debian suite, with a smoke set
# (kit_add_kernel_run's SMOKE_FILTER, kit_add_kernel_smoke): names as kernelboard's --kernel
# takes them. Each is also labelled kernel-<name>, this machine's as kernel-<its series>. The
# RT kernels (5.10-rt, 6.12-rt) pass the same smoke set; they are left out by default to keep
# the whole test run within its half hour. 7.2 costs about 20 s to fetch and build and 35 s of
# tests at two at a time.
set(KIT_KERNELBOARD_KERNELS "5.10;6.12;7.2" CACHE STRING
    "Kernels besides this machine's own the emulated board also runs (5.10, 6.1, 6.12, each also -rt, and 7.2)")
set(KIT_KERNELBOARD_LABELS kernel)
set(KIT_KERNELBOARD_OTHER_KERNELS)
if(KIT_KERNELBOARD AND CMAKE_CROSSCOMPILING)
  execute_process(COMMAND apt-cache depends linux-image-armmp:armhf
                  OUTPUT_VARIABLE depends ERROR_QUIET)
  if(depends MATCHES "Depends: linux-image-([0-9]+\\.[0-9]+)\\.")
    set(KIT_KERNELBOARD_SERIES ${CMAKE_MATCH_1})
    list(APPEND KIT_KERNELBOARD_LABELS kernel-${KIT_KERNELBOARD_SERIES})
  endif()
  foreach(kernel IN LISTS KIT_KERNELBOARD_KERNELS)
    if(NOT kernel MATCHES "^((5\\.10|6\\.1|6\\.12)(-rt)?|7\\.2)$")
      message(FATAL_ERROR "KIT_KERNELBOARD_KERNELS: unknown kernel ${kernel} (5.10, 6.1 or 6.12, each also with -rt, or 7.2)")
    endif()
    if(NOT kernel STREQUAL KIT_KERNELBOARD_SERIES)  # this machine's own runs anyway
      list(APPEND KIT_KERNELBOARD_OTHER_KERNELS ${kernel})
    endif()
  endforeach()
endif()

# kit_add_kernel_run(<test-name> <program> [FILTER <gtest filter>] [SMOKE_FILTER <gtest filter>]
#                    [BOARDSIM_ARGS ...] [ARGS ...])
# One run of an armhf program on an emulated board of its own (KIT_KERNELBOARD_LABELS);
# BOARDSIM_ARGS are boardsim's options (the BLE reply modes, --no-ttyS1, --ttyS1-file). With
# SMOKE_FILTER, the tests it selects also run on each of the other kernels.
function(kit_add_kernel_run test_name program)
  if(NOT KIT_KERNELBOARD OR NOT CMAKE_CROSSCOMPILING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "FILTER;SMOKE_FILTER" "BOARDSIM_ARGS;ARGS" ${ARGN})
  set(arguments ${ARG_ARGS})
  if(ARG_FILTER)
    list(APPEND arguments --gtest_filter=${ARG_FILTER})
  endif()
  add_test(NAME ${test_name}
    COMMAND ${KIT_KERNELBOARD_PROGRAM} ${ARG_BOARDSIM_ARGS} -- $<TARGET_FILE:${program}> ${arguments})
  set_tests_properties(${test_name} PROPERTIES
    LABELS "${KIT_KERNELBOARD_LABELS}" SKIP_RETURN_CODE ${KIT_SKIP_CODE} TIMEOUT 600
    FAIL_REGULAR_EXPRESSION "PASSED  \\] 0 tests")
  if(ARG_SMOKE_FILTER)
    kit_add_kernel_smoke(${test_name} @KERNELBOARD@ ${ARG_BOARDSIM_ARGS} -- $<TARGET_FILE:${program}>
                         ${ARG_ARGS} --gtest_filter=${ARG_SMOKE_FILTER})
  endif()
endfunction()

# kit_add_kernel_smoke(<name> ARGS...): a test on each of the other kernels, named
# <name>.kernel-<kernel> (a trailing ".kernel" of <name> dropped) and labelled
# kernel-<kernel>. In ARGS, @KERNELBOARD@ stands for that kernel's runner and @KERNEL@ for its
# name. A GoogleTest program that ran no test fails.
function(kit_add_kernel_smoke name)
  string(REGEX REPLACE "\\.kernel$" "" base ${name})
  foreach(kernel IN LISTS KIT_KERNELBOARD_OTHER_KERNELS)
    set(command ${ARGN})
    list(TRANSFORM command REPLACE "@KERNELBOARD@" "${KIT_KERNELBOARD_PROGRAM}-${kernel}")
    list(TRANSFORM command REPLACE "@KERNEL@" "${kernel}")
    add_test(NAME ${base}.kernel-${kernel} COMMAND ${command})
    set_tests_properties(${base}.kernel-${kernel} PROPERTIES
      LABELS kernel-${kernel} SKIP_RETURN_CODE ${KIT_SKIP_CODE} TIMEOUT 600
      FAIL_REGULAR_EXPRESSION "PASSED  \\] 0 tests")
  endforeach()
endfunction()

# The include borders, checked with each target's own compile command: in the native build
# and the armhf one, which makes the board's own programs.
if(KIT_TESTS AND NOT KIT_SANITIZER)
  set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
  set(kit_border_build native)
  if(CMAKE_CROSSCOMPILING)
    set(kit_border_build armhf)
  endif()
  add_test(NAME style.borders
    COMMAND ${CMAKE_COMMAND} -DDATABASE=${PROJECT_BINARY_DIR}/compile_commands.json
            -DTABLE=${CMAKE_CURRENT_LIST_DIR}/include-borders.table -DBUILD=${kit_border_build}
            -DWORK=${PROJECT_BINARY_DIR}/style-borders
            -P ${CMAKE_CURRENT_LIST_DIR}/check-borders.cmake)
endif()

# The tree in the kit's one style; the source is the same for every build, so the native one
# checks it.
if(KIT_TESTS AND NOT CMAKE_CROSSCOMPILING AND NOT KIT_SANITIZER)
  find_program(KIT_CLANG_FORMAT NAMES clang-format clang-format-14)
  if(NOT KIT_CLANG_FORMAT)
    set(KIT_CLANG_FORMAT clang-format)
  endif()
  add_test(NAME style.format
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-format.sh ${KIT_CLANG_FORMAT} ${PROJECT_SOURCE_DIR}
            ${PROJECT_BINARY_DIR})
  set_tests_properties(style.format PROPERTIES SKIP_RETURN_CODE ${KIT_SKIP_CODE})

  # The names in the kit's one rule (.clang-tidy), read with this build's compile commands.
  set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
  find_program(KIT_CLANG_TIDY NAMES clang-tidy clang-tidy-14)
  if(NOT KIT_CLANG_TIDY)
    set(KIT_CLANG_TIDY clang-tidy)
  endif()
  add_test(NAME style.naming
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-naming.sh ${KIT_CLANG_TIDY} ${PROJECT_SOURCE_DIR}
            ${PROJECT_BINARY_DIR})
  set_tests_properties(style.naming PROPERTIES
    SKIP_RETURN_CODE ${KIT_SKIP_CODE} PROCESSORS 2 TIMEOUT 900)
endif()
