// SPDX-License-Identifier: MIT
#include "tools/kitctl/crc_command.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crc/framecheck.h"
#include "tools/kitctl/arguments.h"
#include "tools/kitctl/crc_presets.h"
#include "tools/kitctl/kit_library.h"

namespace kitctl {
namespace {

// A frame holds at most the 80 bytes of the object's buffer.
constexpr std::size_t kMaxFrameBytes = 80;

struct CrcRequest {
  std::uint16_t poly = 0x1021;  // the object's defaults: CRC-16/GENIBUS
  std::uint16_t init = 0xFFFF;
  std::uint16_t xorout = 0xFFFF;
  bool refin = false;
  bool refout = false;
  bool swapped = false;
  std::vector<std::uint8_t> frame;
};

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b,
                            [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// "CRC-16/XMODEM", "crc-16/xmodem" and "xmodem" all name the same model.
const CrcPreset* find_preset(std::string_view name) {
  for (const auto& preset : kCrcPresets) {
    std::string_view short_name = preset.name;
    short_name.remove_prefix(short_name.find('/') + 1);
    if (same_name(preset.name, name) || same_name(short_name, name)) return &preset;
  }
  return nullptr;
}

void list_presets() {
  for (const auto& preset : kCrcPresets) {
    std::printf("%-26.*s poly 0x%04X init 0x%04X xorout 0x%04X refin %d refout %d check 0x%04X\n",
                static_cast<int>(preset.name.size()), preset.name.data(), preset.poly, preset.init,
                preset.xorout, preset.refin, preset.refout, preset.check);
  }
}

// The parameters the command line asks for; a usage error has been printed when nothing.
std::optional<CrcRequest> parse_request(std::span<char*> args) {
  CrcRequest request;
  const CrcPreset* preset = nullptr;
  bool explicit_parameter = false;
  bool frame_given = false;  // "" counts: it spells the empty frame
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto value_of = [&]() { return option_value(args, i); };
    const auto word = [&](std::uint16_t& field) {
      const auto text = value_of();
      if (!text) return false;
      const auto parsed = parse_hex(*text, 0xFFFF);
      if (!parsed) {
        usage_error(std::string(arg) + " '" + std::string(*text) +
                    "' is not a 16-bit hexadecimal value");
        return false;
      }
      field = static_cast<std::uint16_t>(*parsed);
      explicit_parameter = true;
      return true;
    };
    const auto flag = [&](bool& field) {
      const auto text = value_of();
      if (!text) return false;
      if (*text != "0" && *text != "1") {
        usage_error(std::string(arg) + " '" + std::string(*text) + "' is not 0 or 1");
        return false;
      }
      field = *text == "1";
      explicit_parameter = true;
      return true;
    };
    bool ok = true;
    if (arg == "--preset") {
      const auto text = value_of();
      ok = text.has_value();
      if (ok && (preset = find_preset(*text)) == nullptr) {
        usage_error("unknown preset '" + std::string(*text) + "' (see 'kitctl crc --list')");
        ok = false;
      }
    } else if (arg == "--poly") {
      ok = word(request.poly);
    } else if (arg == "--init") {
      ok = word(request.init);
    } else if (arg == "--xorout") {
      ok = word(request.xorout);
    } else if (arg == "--refin") {
      ok = flag(request.refin);
    } else if (arg == "--refout") {
      ok = flag(request.refout);
    } else if (arg == "--swap") {
      request.swapped = true;
    } else if (arg.starts_with("--")) {
      usage_error("crc: unknown option '" + std::string(arg) + "'");
      ok = false;
    } else if (!append_hex_bytes(arg, request.frame)) {
      usage_error("crc: bad hexadecimal '" + std::string(arg) +
                  "' (pairs of hex digits, e.g. 31 32 or 3132)");
      ok = false;
    } else if (request.frame.size() > kMaxFrameBytes) {
      usage_error("crc: too many bytes (at most " + std::to_string(kMaxFrameBytes) + ")");
      ok = false;
    }
    if (!ok) return std::nullopt;
    frame_given = frame_given || !arg.starts_with("--");
  }
  if (!frame_given) {
    usage_error("crc: missing frame bytes (HEX...)");
    return std::nullopt;
  }
  if (preset != nullptr && explicit_parameter) {
    usage_error(
        "crc: --preset cannot be combined with --poly, --init, --xorout, --refin or --refout");
    return std::nullopt;
  }
  if (preset != nullptr) {
    request.poly = preset->poly;
    request.init = preset->init;
    request.xorout = preset->xorout;
    request.refin = preset->refin;
    request.refout = preset->refout;
  }
  return request;
}

// The operations of framecheck this command drives, bound through its own handle.
struct Framecheck {
  CrcObj* (*objCreate)();
  void (*objINIT)(CrcObj*);
  void (*setObjIn)(CrcObj*, std::uint32_t);
  void (*setObjPoly)(CrcObj*, std::uint32_t);
  void (*setObjXorOut)(CrcObj*, std::uint32_t);
  void (*setREFIN)(int);
  void (*setREFOUT)(int);
  void (*setBitData)(CrcObj*, std::int32_t, std::int32_t);
  void (*setLength)(CrcObj*, std::int32_t);
  void (*figResult)(CrcObj*);
  std::uint16_t (*getResult)(const CrcObj*);
  std::uint16_t (*excObjResult)(const CrcObj*);
};

bool bind_framecheck(void* library, Framecheck& f) {
  constexpr std::string_view kName = "framecheck";
  return (f.objCreate = bind_function<CrcObj*()>(library, kName, "objCreate")) &&
         (f.objINIT = bind_function<void(CrcObj*)>(library, kName, "objINIT")) &&
         (f.setObjIn = bind_function<void(CrcObj*, std::uint32_t)>(library, kName, "setObjIn")) &&
         (f.setObjPoly =
              bind_function<void(CrcObj*, std::uint32_t)>(library, kName, "setObjPoly")) &&
         (f.setObjXorOut =
              bind_function<void(CrcObj*, std::uint32_t)>(library, kName, "setObjXorOut")) &&
         (f.setREFIN = bind_function<void(int)>(library, kName, "setREFIN")) &&
         (f.setREFOUT = bind_function<void(int)>(library, kName, "setREFOUT")) &&
         (f.setBitData = bind_function<void(CrcObj*, std::int32_t, std::int32_t)>(library, kName,
                                                                                  "setBitData")) &&
         (f.setLength = bind_function<void(CrcObj*, std::int32_t)>(library, kName, "setLength")) &&
         (f.figResult = bind_function<void(CrcObj*)>(library, kName, "figResult")) &&
         (f.getResult = bind_function<std::uint16_t(const CrcObj*)>(library, kName, "getResult")) &&
         (f.excObjResult =
              bind_function<std::uint16_t(const CrcObj*)>(library, kName, "excObjResult"));
}

}  // namespace

int crc_command(std::span<char*> args, const std::string& search_path) {
  if (args.size() == 1 && std::string_view(args[0]) == "--list") {
    list_presets();
    return kExitOk;
  }
  const auto request = parse_request(args);
  if (!request) return kExitUsage;
  void* library = open_kit_library("framecheck", search_path);
  Framecheck f{};
  if (library == nullptr || !bind_framecheck(library, f)) return kExitFailed;

  CrcObj* object = f.objCreate();
  if (object == nullptr) {
    std::fprintf(stderr, "kitctl: crc: no memory for a CRC object\n");
    return kExitFailed;
  }
  f.objINIT(object);
  f.setObjIn(object, request->init);
  f.setObjPoly(object, request->poly);
  f.setObjXorOut(object, request->xorout);
  f.setREFIN(request->refin);
  f.setREFOUT(request->refout);
  const auto length = static_cast<std::int32_t>(request->frame.size());
  for (std::int32_t index = 0; index < length; ++index)
    f.setBitData(object, index, request->frame[index]);
  f.setLength(object, length);
  f.figResult(object);
  std::printf("0x%04X\n", request->swapped ? f.excObjResult(object) : f.getResult(object));
  std::free(object);  // the object came from the library's malloc; the host gives it back
  return kExitOk;
}

}  // namespace kitctl
