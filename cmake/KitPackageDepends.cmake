# SPDX-License-Identifier: MIT
# Read by CPack for each generator.
# Every generator installs under DESTDIR with the real prefix (CPACK_SET_DESTDIR), so what is
# written at install time (the pkg-config files) names /usr, never the packing folder. The
# tarballs then take their paths from DESTDIR alone: their packaging prefix would put a second
# usr/ in front of them.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()

# The Debian dependencies, computed from the built files. The libraries need glibc alone, at the
# newest symbol version any of them binds; the other packages need the libraries of the same
# version.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
include(${CPACK_KIT_SHIPPED_FILES})

function(kit_glibc_needed out)
  set(newest 2.0)
  foreach(file IN LISTS ARGN)
    execute_process(COMMAND ${CPACK_KIT_READELF} -V -W ${file}
      OUTPUT_VARIABLE versions COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" names "${versions}")
    foreach(name IN LISTS names)
      string(REGEX REPLACE "Name: GLIBC_" "" version ${name})
      if(version VERSION_GREATER newest)
        set(newest ${version})
      endif()
    endforeach()
  endforeach()
  set(${out} "libc6 (>= ${newest})" PARENT_SCOPE)
endfunction()

kit_glibc_needed(runtime_libc ${KIT_RUNTIME_FILES})
kit_glibc_needed(tools_libc ${KIT_TOOLS_FILES})
set(same_runtime "boardkit-runtime (= ${CPACK_KIT_VERSION})")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${runtime_libc}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${tools_libc}, ${same_runtime}")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${same_runtime}")
set(CPACK_DEBIAN_DEBUG_PACKAGE_DEPENDS "${same_runtime}")
set(CPACK_DEBIAN_DEBUG_PACKAGE_RECOMMENDS "boardkit-tools (= ${CPACK_KIT_VERSION})")
