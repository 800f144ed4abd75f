# SPDX-License-Identifier: MIT
# Installing the kit like a good citizen: GNU directories under any prefix (and DESTDIR for a
# board image), the public headers below include/boardkit, a pkg-config file per library and
# a CMake package `BoardKit` with one imported target (and one component) per library, and the
# headers alone for hosts that link no library (BoardKit::headers, boardkit-headers.pc).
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
  kit_install_pkg_config(${name} "${description}" "-L\${libdir} -l${name}")
endfunction()

# kit_install_pkg_config(<name> <description> <libs>): <name>.pc, whose Cflags put the kit's
# include folder on the path and whose Libs are <libs> (none when empty). Its prefix is the one
# the files are installed under, as it is when they are installed (cmake --install --prefix,
# the packages' /usr), so the paths it gives are plain absolute ones; a sysroot is added by
# PKG_CONFIG_SYSROOT_DIR, never written into the file.
function(kit_install_pkg_config name description libs)
  set(KIT_PC_NAME ${name})
  set(KIT_PC_DESCRIPTION "${description}")
  set(KIT_PC_LIBS "")
  if(libs)
    set(KIT_PC_LIBS "Libs: ${libs}\n")
  endif()
  # The install prefix is filled in at install time, by this second configure_file.
  set(KIT_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc.in @ONLY)
  set(destination ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  install(CODE "configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/${name}.pc.in\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}.pc\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}.pc\")"
    COMPONENT dev)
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
  # BoardKit::headers and boardkit-headers.pc: the public headers alone, for a host that loads
  # every library with dlopen and links none.
  add_library(kit_public_headers INTERFACE)
  set_target_properties(kit_public_headers PROPERTIES EXPORT_NAME headers)
  target_include_directories(kit_public_headers INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  install(TARGETS kit_public_headers EXPORT BoardKit-headers COMPONENT dev)
  install(EXPORT BoardKit-headers NAMESPACE BoardKit:: FILE BoardKit-headers.cmake
    DESTINATION ${KIT_PACKAGE_DIR} COMPONENT dev)
  kit_install_pkg_config(boardkit-headers "The board kit's public headers, for hosts that load its libraries with dlopen" "")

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
