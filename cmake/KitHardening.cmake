# SPDX-License-Identifier: MIT
# The distribution's hardening for every file the kit ships, in every architecture: stack
# protector, fortified C library calls where the optimiser can see buffer sizes, read-only
# relocations bound at load time, and position-independent programs.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

option(KIT_REPRODUCIBLE
  "Record the source and build folders under fixed names, so a build in any folder gives the same bytes"
  OFF)

# _FORTIFY_SOURCE does nothing (and glibc warns) without optimisation, as in the Debug builds.
set(KIT_HARDENING_COMPILE_OPTIONS
  -fstack-protector-strong
  "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
set(KIT_HARDENING_LINK_OPTIONS -Wl,-z,relro,-z,now)

if(KIT_REPRODUCIBLE)
  # The later map wins where both match, and the build folder may sit inside the source tree.
  add_compile_options(
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=/usr/src/${PROJECT_NAME}-${PROJECT_VERSION}
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=/usr/src/${PROJECT_NAME}-${PROJECT_VERSION}/build)
endif()

# kit_harden(<target>): the hardening flags on one shipped library or program.
function(kit_harden target)
  target_compile_options(${target} PRIVATE ${KIT_HARDENING_COMPILE_OPTIONS})
  target_link_options(${target} PRIVATE ${KIT_HARDENING_LINK_OPTIONS})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
endfunction()
