# SPDX-License-Identifier: MIT
# Writes kitctl's CRC presets header from the kit's CRC-16 catalogue, so the presets and the
# catalogue the tests check against are one list.
# Run as: cmake -DCATALOGUE=<csv> -DOUTPUT=<header> -P generate_crc_presets.cmake
# Catalogue rows: name,poly,init,xorout,refin,refout,check; '#' lines and the "name," header skipped.

file(STRINGS "${CATALOGUE}" lines)
get_filename_component(catalogue_name "${CATALOGUE}" NAME)
set(hex16 "^0x[0-9A-Fa-f][0-9A-Fa-f]?[0-9A-Fa-f]?[0-9A-Fa-f]?$")
set(rows "")
set(count 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "" OR line MATCHES "^#" OR line MATCHES "^name,")
    continue()
  endif()
  string(REPLACE "," ";" fields "${line}")
  list(LENGTH fields field_count)
  if(NOT field_count EQUAL 7)
    message(FATAL_ERROR "${CATALOGUE}: not seven fields: ${line}")
  endif()
  list(GET fields 0 name)
  list(GET fields 1 poly)
  list(GET fields 2 init)
  list(GET fields 3 xorout)
  list(GET fields 4 refin)
  list(GET fields 5 refout)
  list(GET fields 6 check)
  if(NOT name MATCHES "^CRC-16/[A-Za-z0-9./-]+$")
    message(FATAL_ERROR "${CATALOGUE}: bad model name: ${line}")
  endif()
  foreach(value IN ITEMS ${poly} ${init} ${xorout} ${check})
    if(NOT value MATCHES "${hex16}")
      message(FATAL_ERROR "${CATALOGUE}: '${value}' is no 16-bit hexadecimal value: ${line}")
    endif()
  endforeach()
  foreach(flag IN ITEMS ${refin} ${refout})
    if(NOT flag MATCHES "^[01]$")
      message(FATAL_ERROR "${CATALOGUE}: reflection '${flag}' is not 0 or 1: ${line}")
    endif()
  endforeach()
  set(bool_0 false)
  set(bool_1 true)
  string(APPEND rows
    "    {\"${name}\", ${poly}, ${init}, ${xorout}, ${bool_${refin}}, ${bool_${refout}}, ${check}},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${CATALOGUE}: no models")
endif()

set(header "// SPDX-License-Identifier: MIT
// Generated from ${catalogue_name} by generate_crc_presets.cmake; edit the catalogue, not this file.
// The 16-bit models of the public CRC catalogue, by name, for `kitctl crc --preset`.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kitctl {

struct CrcPreset {
  std::string_view name;
  std::uint16_t poly;  // most significant bit first, x^16 left out
  std::uint16_t init;  // the register's start, unreflected
  std::uint16_t xorout;
  bool refin;
  bool refout;
  std::uint16_t check;  // the CRC of the nine ASCII digits \"123456789\"
};

inline constexpr std::array<CrcPreset, ${count}> kCrcPresets{{
${rows}}};

}  // namespace kitctl
")
# Rewritten only when it changes, so a touched catalogue with the same rows rebuilds nothing.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${header}" @ONLY)
