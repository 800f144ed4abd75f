# SPDX-License-Identifier: MIT
# kit_add_tool_tests(<tool> <table> <man page> [COMPONENT <package>])
# The tool's table of arguments to outcome (cli/tests/argument_table.sh), run on the build's
# target (under its emulator in cross builds), and the check that its man page names every
# option its --help shows. Installs the man page with the tool, in its package (tools when
# not named).
function(kit_add_tool_tests tool table page)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  if(NOT ARG_COMPONENT)
    set(ARG_COMPONENT tools)
  endif()
  _kit_install_man_page(${tool} ${page} ${ARG_COMPONENT})
  if(NOT KIT_TESTS)
    return()
  endif()
  set(scripts ${PROJECT_SOURCE_DIR}/cli/tests)
  add_test(NAME ${tool}.arguments
    COMMAND bash ${scripts}/argument_table.sh ${table} ${PROJECT_VERSION}
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${tool}>)
  add_test(NAME ${tool}.man_page
    COMMAND bash ${scripts}/man_page_test.sh ${page} ${CMAKE_CROSSCOMPILING_EMULATOR}
            $<TARGET_FILE:${tool}>)
endfunction()

# Man pages are installed compressed, as Debian's policy wants them; gzip -n keeps the name and
# time out of the file, so a package built twice holds the same bytes.
function(_kit_install_man_page tool page component)
  get_filename_component(name ${page} NAME)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND gzip -9nc ${page} > ${compressed}
    DEPENDS ${page}
    COMMENT "Compressing the manual page ${name}")
  add_custom_target(${tool}_man_page ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
