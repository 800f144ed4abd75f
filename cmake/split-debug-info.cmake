# SPDX-License-Identifier: MIT
# cmake -DOBJCOPY=... -DREADELF=... -DFILE=<elf> -DDEBUG_ROOT=<.../lib/debug> -P split-debug-info.cmake
# Copies the debug information of FILE to DEBUG_ROOT/.build-id/xx/yyyy.debug, the path gdb and
# the other debuggers derive from the build ID of the stripped file.
execute_process(COMMAND ${READELF} -n ${FILE} OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${FILE} has no build ID, so no debugger could find its debug information")
endif()
set(debug_file ${DEBUG_ROOT}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
get_filename_component(folder ${debug_file} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
message(STATUS "Debug information: ${debug_file}")
execute_process(COMMAND ${OBJCOPY} --only-keep-debug --compress-debug-sections ${FILE} ${debug_file}
  COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD ${debug_file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
