# SPDX-License-Identifier: MIT
# Installing the kit like a good citizen: GNU directories under any prefix (and DESTDIR for a
# board image), the public headers below include/boardkit, a pkg-config file per library and
# a CMake package `BoardKit` with one imported target (and one component) per library.
# Every file belongs to the package of its audience: runtime (the libraries, also under the
# plain names a host passes to dlopen), dev (headers, CMake package, pkg-config files), tools
# (the programs), sim (the simulated board, on the PC only) and debug (the debug information
# split off the shipped files).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KIT_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/BoardKit)
# Anything installed without naming its package (the programs, their manual pages) is a tool.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tools)

# kit_install_library(<target> <headers> <description>): the headers (full paths) go where hosts
# include them from, as the kit's own sources do: crc/include/boardkit/crc/framecheck.h to
# include/boardkit/crc/framecheck.h, with include/ on the hosts' include path.
function(kit_install_library name headers description)
  target_include_directories(${name} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${name} EXPORT BoardKit-${name}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
  kit_install_drop_comment(${name} ${CMAKE_INSTALL_LIBDIR} runtime)
  kit_install_debug_info(${name})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/boardkit/${folder} COMPONENT dev)
  # Relocatable: the prefix is found from the .pc file's own place, so DESTDIR images and
  # --prefix at install time both work.
  file(RELATIVE_PATH KIT_PC_UP /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
  string(REGEX REPLACE "/$" "" KIT_PC_UP "${KIT_PC_UP}")
  set(KIT_PC_NAME ${name})
  set(KIT_PC_DESCRIPTION "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endfunction()

# kit_install_program(<target>): a program for the board.
function(kit_install_program name)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  kit_install_drop_comment(${name} ${CMAKE_INSTALL_BINDIR} tools)
  set_property(GLOBAL APPEND PROPERTY KIT_PROGRAMS ${name})
  kit_install_debug_info(${name})
endfunction()

# kit_install_drop_comment(<target> <destination> <component>): the installed file without the
# compilers' version notes (.comment), which nothing reads at run time; Debian's own packaging
# drops them the same way.
function(kit_install_drop_comment name destination component)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${name}>\"
      COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT ${component})
endfunction()

# kit_install_debug_info(<target>): the target's debug information, as a separate file under
# lib/debug/.build-id/ where debuggers look for it by the build ID that the shipped file keeps
# (never in a multiarch folder: the build ID alone tells the files apart).
function(kit_install_debug_info name)
  install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\"
      -DOBJCOPY=${CMAKE_OBJCOPY} -DREADELF=${CMAKE_READELF} -DFILE=$<TARGET_FILE:${name}>
      \"-DDEBUG_ROOT=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/debug\"
      -P \"${PROJECT_SOURCE_DIR}/cmake/split-debug-info.cmake\"
      COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT debug)
endfunction()

# kit_install_package(): the BoardKit CMake package, once every library is known: one targets
# file per library, so that find_package(BoardKit COMPONENTS ...) finds each on its own.
function(kit_install_package)
  kit_libraries(KIT_LIBRARIES)
  foreach(library IN LISTS KIT_LIBRARIES)
    install(EXPORT BoardKit-${library} NAMESPACE BoardKit:: FILE BoardKit-${library}.cmake
      DESTINATION ${KIT_PACKAGE_DIR} COMPONENT dev)
  endforeach()
  kit_library_groups(KIT_LIBRARY_GROUPS)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/BoardKitConfig.cmake.in
    ${PROJECT_BINARY_DIR}/BoardKitConfig.cmake INSTALL_DESTINATION ${KIT_PACKAGE_DIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/BoardKitConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/BoardKitConfig.cmake
    ${PROJECT_BINARY_DIR}/BoardKitConfigVersion.cmake ${PROJECT_SOURCE_DIR}/cmake/armhf-toolchain.cmake
    DESTINATION ${KIT_PACKAGE_DIR} COMPONENT dev)
endfunction()
