// SPDX-License-Identifier: MIT
// The 16-bit models of the public CRC catalogue, by name, for `kitctl crc --preset`.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kitctl {

// Holds a compile-time table of CRC-16 parameter sets, one row per named model, for lookup by
// name. A row carries what a generic bitwise CRC needs (polynomial, start value, final XOR and the
// two reflection flags) plus a known answer that a computed result can be compared with.
struct CrcPreset {
  std::string_view name;
  // Bit n stands for x^n: 0x1021 has bits 12, 5 and 0 set, so it means x^16 + x^12 + x^5 + 1.
  std::uint16_t poly;  // most significant bit first, x^16 left out
  // An engine that shifts right must reverse these 16 bits first: 0xC6C6 becomes 0x6363.
  std::uint16_t init;  // the register's start, unreflected
  // XORed in last, after any output reflection: DECT-R and DECT-X differ only here, so their check
  // values are 0x007E and 0x007F.
  std::uint16_t xorout;
  bool refin;
  bool refout;
  std::uint16_t check;  // the CRC of the nine ASCII digits "123456789"
};

// Rows are sorted by name. The size is spelled out: a row too many fails to compile, while a
// missing one would leave a zeroed entry with an empty name.
inline constexpr std::array<CrcPreset, 30> kCrcPresets{{
    {"CRC-16/ARC", 0x8005, 0x0000, 0x0000, true, true, 0xBB3D},
    {"CRC-16/CDMA2000", 0xC867, 0xFFFF, 0x0000, false, false, 0x4C06},
    {"CRC-16/CMS", 0x8005, 0xFFFF, 0x0000, false, false, 0xAEE7},
    {"CRC-16/DDS-110", 0x8005, 0x800D, 0x0000, false, false, 0x9ECF},
    {"CRC-16/DECT-R", 0x0589, 0x0000, 0x0001, false, false, 0x007E},
    {"CRC-16/DECT-X", 0x0589, 0x0000, 0x0000, false, false, 0x007F},
    {"CRC-16/DNP", 0x3D65, 0x0000, 0xFFFF, true, true, 0xEA82},
    {"CRC-16/EN-13757", 0x3D65, 0x0000, 0xFFFF, false, false, 0xC2B7},
    {"CRC-16/GENIBUS", 0x1021, 0xFFFF, 0xFFFF, false, false, 0xD64E},
    {"CRC-16/GSM", 0x1021, 0x0000, 0xFFFF, false, false, 0xCE3C},
    {"CRC-16/IBM-3740", 0x1021, 0xFFFF, 0x0000, false, false, 0x29B1},
    {"CRC-16/IBM-SDLC", 0x1021, 0xFFFF, 0xFFFF, true, true, 0x906E},
    {"CRC-16/ISO-IEC-14443-3-A", 0x1021, 0xC6C6, 0x0000, true, true, 0xBF05},
    {"CRC-16/KERMIT", 0x1021, 0x0000, 0x0000, true, true, 0x2189},
    {"CRC-16/LJ1200", 0x6F63, 0x0000, 0x0000, false, false, 0xBDF4},
    {"CRC-16/MAXIM-DOW", 0x8005, 0x0000, 0xFFFF, true, true, 0x44C2},
    {"CRC-16/MCRF4XX", 0x1021, 0xFFFF, 0x0000, true, true, 0x6F91},
    {"CRC-16/MODBUS", 0x8005, 0xFFFF, 0x0000, true, true, 0x4B37},
    {"CRC-16/NRSC-5", 0x080B, 0xFFFF, 0x0000, true, true, 0xA066},
    {"CRC-16/OPENSAFETY-A", 0x5935, 0x0000, 0x0000, false, false, 0x5D38},
    {"CRC-16/OPENSAFETY-B", 0x755B, 0x0000, 0x0000, false, false, 0x20FE},
    {"CRC-16/PROFIBUS", 0x1DCF, 0xFFFF, 0xFFFF, false, false, 0xA819},
    {"CRC-16/RIELLO", 0x1021, 0xB2AA, 0x0000, true, true, 0x63D0},
    {"CRC-16/SPI-FUJITSU", 0x1021, 0x1D0F, 0x0000, false, false, 0xE5CC},
    {"CRC-16/T10-DIF", 0x8BB7, 0x0000, 0x0000, false, false, 0xD0DB},
    {"CRC-16/TELEDISK", 0xA097, 0x0000, 0x0000, false, false, 0x0FB3},
    {"CRC-16/TMS37157", 0x1021, 0x89EC, 0x0000, true, true, 0x26B1},
    {"CRC-16/UMTS", 0x8005, 0x0000, 0x0000, false, false, 0xFEE8},
    {"CRC-16/USB", 0x8005, 0xFFFF, 0xFFFF, true, true, 0xB4C8},
    {"CRC-16/XMODEM", 0x1021, 0x0000, 0x0000, false, false, 0x31C3},
}};

}  // namespace kitctl
