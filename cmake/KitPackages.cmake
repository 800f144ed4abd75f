# SPDX-License-Identifier: MIT
# Debian packages and tarballs per audience, made by CPack from the install rules:
#   boardkit-runtime  the libraries under their SONAMEs and their plain names (dlopen)
#   boardkit-dev      headers, the CMake package with the armhf toolchain file, pkg-config files
#   boardkit-tools    macprobe, kitctl
#   boardkit-sim      boardsim, the simulated board (amd64 only: it runs on the PC)
#   boardkit-dbg      the debug information split off the libraries and the board's programs
# Shipped files are stripped; dependencies are computed from what the files need of glibc.
# The Debian packages keep their libraries in the multiarch folder (usr/lib/<triplet>, set by
# packaging/build-packages.sh), so one machine holds the armhf and amd64 ones side by side;
# the tarballs keep the plain usr/lib of a Buildroot or Yocto image. The runtime, development
# and debug packages are Multi-Arch: same (the field is added by build-packages.sh).
# SOURCE_DATE_EPOCH (packaging/build-packages.sh takes it from the commit) fixes every date, so
# a second build of the same commit gives the same bytes.

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(KIT_DEB_ARCH armhf)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(KIT_DEB_ARCH amd64)
else()
  set(KIT_DEB_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(KIT_MAINTAINER "Board Kit developers <boardkit@example.org>")
set(KIT_COMPONENTS runtime dev tools debug)
if(TARGET boardsim)
  list(APPEND KIT_COMPONENTS sim)
endif()
set(KIT_PACKAGE_runtime boardkit-runtime)
set(KIT_PACKAGE_dev boardkit-dev)
set(KIT_PACKAGE_tools boardkit-tools)
set(KIT_PACKAGE_debug boardkit-dbg)
set(KIT_PACKAGE_sim boardkit-sim)

# Every package carries the licence and a changelog where Debian looks for them, and its lintian
# overrides: the packages' own files, which only a package's install (CPack, --component)
# puts in place, never a plain `cmake --install`.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(KIT_SOURCE_DATE $ENV{SOURCE_DATE_EPOCH})
else()
  set(KIT_SOURCE_DATE 0)
endif()
execute_process(COMMAND date -u -R -d @${KIT_SOURCE_DATE}
  OUTPUT_VARIABLE KIT_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE KIT_LICENSE_TEXT)
string(STRIP "${KIT_LICENSE_TEXT}" KIT_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" KIT_LICENSE_TEXT "${KIT_LICENSE_TEXT}")
string(REPLACE "\n" "\n " KIT_LICENSE_TEXT " ${KIT_LICENSE_TEXT}")
set(doc_folder ${CMAKE_CURRENT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${doc_folder}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${doc_folder}/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${doc_folder}/changelog COMMAND_ERROR_IS_FATAL ANY)
foreach(component IN LISTS KIT_COMPONENTS)
  install(FILES ${doc_folder}/copyright ${doc_folder}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KIT_PACKAGE_${component}}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
  # The lintian warnings a package keeps on purpose, each with its reason.
  set(overrides ${PROJECT_SOURCE_DIR}/packaging/debian/${KIT_PACKAGE_${component}}.lintian-overrides)
  if(EXISTS ${overrides})
    install(FILES ${overrides} RENAME ${KIT_PACKAGE_${component}}
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
endforeach()
# The development files come with the user guide and the example host.
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KIT_PACKAGE_dev} COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/host
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KIT_PACKAGE_dev}/examples COMPONENT dev)

# The files whose needs decide the dependencies, read by CPack once they are built.
kit_libraries(library_names)
get_property(programs GLOBAL PROPERTY KIT_PROGRAMS)
list(TRANSFORM library_names REPLACE ".+" "$<TARGET_FILE:\\0>" OUTPUT_VARIABLE libraries)
list(TRANSFORM programs REPLACE ".+" "$<TARGET_FILE:\\0>")
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/KitShippedFiles.cmake CONTENT
  "set(KIT_RUNTIME_FILES \"${libraries}\")\nset(KIT_TOOLS_FILES \"${programs}\")\n")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KIT_MAINTAINER})
set(CPACK_PACKAGE_VENDOR "The Board Kit developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_COMPONENTS_ALL ${KIT_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
# The tarballs hold what an image builder unpacks into the image's root: ./usr/...
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# Installed under DESTDIR with the real prefix (see KitPackageDepends.cmake).
set(CPACK_SET_DESTDIR ON)
set(CPACK_THREADS 1)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/KitPackageDepends.cmake)
set(CPACK_KIT_SHIPPED_FILES ${PROJECT_BINARY_DIR}/KitShippedFiles.cmake)
set(CPACK_KIT_READELF ${CMAKE_READELF})
set(CPACK_KIT_VERSION ${PROJECT_VERSION})

set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KIT_DEB_ARCH})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/boardkit")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${KIT_PACKAGE_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file is written here rather than by CPack, whose generated one comes with maintainer
# scripts that call ldconfig where the trigger already does.
list(TRANSFORM library_names REPLACE ".+"
  "lib\\0 ${PROJECT_VERSION_MAJOR} ${KIT_PACKAGE_runtime} (>= ${PROJECT_VERSION})" OUTPUT_VARIABLE shlibs)
list(JOIN shlibs "\n" shlibs)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/shlibs "${shlibs}\n")
# The symbols file lets Debian track each library's ABI: every name of its exports list, all
# there since this version.
set(symbols "")
foreach(library IN LISTS library_names)
  get_target_property(exports ${library} KIT_EXPORTS)
  file(STRINGS ${exports} names REGEX "^[A-Za-z_]")
  string(APPEND symbols "lib${library}.so.${PROJECT_VERSION_MAJOR} ${KIT_PACKAGE_runtime} #MINVER#\n"
    "* Build-Depends-Package: ${KIT_PACKAGE_dev}\n")
  foreach(symbol IN LISTS names)
    string(STRIP "${symbol}" symbol)
    string(APPEND symbols " ${symbol}@Base ${PROJECT_VERSION}\n")
  endforeach()
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/symbols "${symbols}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers
  ${CMAKE_CURRENT_BINARY_DIR}/debian/shlibs ${CMAKE_CURRENT_BINARY_DIR}/debian/symbols)
# The boards and their libraries as the board table lists them.
set(kit_package_boards "")
set(kit_package_panels "")
set(kit_package_factories "")
foreach(board IN LISTS KIT_BOARDS)
  _kit_capitalised(Board ${board})
  list(APPEND kit_package_boards ${Board})
  list(APPEND kit_package_panels ${KIT_BOARD_${board}_PANEL_LIBRARY})
  list(APPEND kit_package_factories ${KIT_BOARD_${board}_FACTORY_LIBRARY})
endforeach()
_kit_english_and(kit_package_boards ${kit_package_boards})
_kit_english_and(kit_package_panels ${kit_package_panels})
_kit_english_and(kit_package_factories ${kit_package_factories})
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Board Kit libraries for the ${kit_package_boards} boards
The shared libraries a host application loads: framecheck (CRC-16 over
frames), treedigest (MD5 manifests of directory trees), the panel
libraries (input, backlight and PWM: ${kit_package_panels}) and the
factory-test libraries (${kit_package_factories}).
Each is installed under its SONAME and under the plain name
(libtarnel.so ...) that a host passes to dlopen.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${KIT_PACKAGE_dev})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE ${KIT_DEB_ARCH})
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Board Kit development files
Headers of the Board Kit libraries, the CMake package BoardKit (one
component per library, with the kit's armhf toolchain file) and a
pkg-config file per library.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${KIT_PACKAGE_tools})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
  "Board Kit programs for bring-up and factory work
macprobe prints the MAC address of the BLE module behind /dev/ttyS1;
kitctl calls any operation of the Board Kit libraries from a shell.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME ${KIT_PACKAGE_sim})
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION devel)
# boardsim is a PC program of the usual kind (the C++ run time, libfuse3): Debian tells its needs.
set(CPACK_DEBIAN_SIM_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_SIM_DESCRIPTION
  "Board Kit simulated board for host development
boardsim runs a program on a simulated Tarnel or Vosken board: sysfs PWM,
GPIO and backlight, the input event devices, the kernel module tools and
the BLE module behind /dev/ttyS1, in a private mount namespace. feed and
dump reach a running board. Needs root (or the capabilities to mount).")

set(CPACK_DEBIAN_DEBUG_PACKAGE_NAME ${KIT_PACKAGE_debug})
set(CPACK_DEBIAN_DEBUG_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DEBUG_PACKAGE_PRIORITY optional)
set(CPACK_COMPONENT_DEBUG_DESCRIPTION
  "Board Kit debug information
Debug information of the Board Kit libraries and programs, found by debuggers
through the build ID under /usr/lib/debug/.build-id.")

foreach(component IN LISTS KIT_COMPONENTS)
  string(TOUPPER ${component} upper)
  set(CPACK_ARCHIVE_${upper}_FILE_NAME ${KIT_PACKAGE_${component}}-${PROJECT_VERSION}-${KIT_DEB_ARCH})
endforeach()

include(CPack)
