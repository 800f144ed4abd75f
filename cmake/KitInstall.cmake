# SPDX-License-Identifier: MIT
# Installing the kit like a good citizen: GNU directories under any prefix (and DESTDIR for a
# board image), the public headers below include/boardkit, a pkg-config file per library and
# a CMake package `BoardKit` with one imported target per library.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KIT_INCLUDE_SUBDIR boardkit)
set(KIT_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/BoardKit)

# kit_install_library(<target> <headers> <description>): headers keep their folder
# (crc/framecheck.h -> include/boardkit/crc/framecheck.h), as the kit's own sources name them.
function(kit_install_library name headers description)
  target_include_directories(${name} INTERFACE
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${KIT_INCLUDE_SUBDIR}>)
  install(TARGETS ${name} EXPORT BoardKitTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  install(FILES ${headers}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${KIT_INCLUDE_SUBDIR}/${folder})
  # Relocatable: the prefix is found from the .pc file's own place, so DESTDIR images and
  # --prefix at install time both work.
  file(RELATIVE_PATH KIT_PC_UP /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
  string(REGEX REPLACE "/$" "" KIT_PC_UP "${KIT_PC_UP}")
  set(KIT_PC_NAME ${name})
  set(KIT_PC_DESCRIPTION "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# kit_install_package(): the BoardKit CMake package, once every library is known.
function(kit_install_package)
  install(EXPORT BoardKitTargets NAMESPACE BoardKit:: DESTINATION ${KIT_PACKAGE_DIR})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/BoardKitConfig.cmake.in
    ${PROJECT_BINARY_DIR}/BoardKitConfig.cmake INSTALL_DESTINATION ${KIT_PACKAGE_DIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/BoardKitConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/BoardKitConfig.cmake
    ${PROJECT_BINARY_DIR}/BoardKitConfigVersion.cmake DESTINATION ${KIT_PACKAGE_DIR})
endfunction()
