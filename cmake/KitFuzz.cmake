# SPDX-License-Identifier: MIT
# libFuzzer targets (clang only). Each is run by CTest for a bounded time.
set(KIT_FUZZ_SECONDS 30 CACHE STRING "How long CTest runs each fuzz target")

# kit_add_fuzzer(<name> NAME <test> SOURCES ... [LIBS ...])
function(kit_add_fuzzer name)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KIT_FUZZER_FLAGS})
  target_link_options(${name} PRIVATE ${KIT_FUZZER_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  add_test(NAME ${ARG_NAME}
    COMMAND ${name} -max_total_time=${KIT_FUZZ_SECONDS} -print_final_stats=1
            ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
endfunction()
