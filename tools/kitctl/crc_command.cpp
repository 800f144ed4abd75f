// SPDX-License-Identifier: MIT
#include "tools/kitctl/crc_command.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <boardkit/crc/framecheck.h>
#include "tools/kitctl/arguments.h"
#include "tools/kitctl/crc_presets.h"
#include "tools/kitctl/kit_library.h"

namespace kitctl {
namespace {

// A frame holds at most the 80 bytes of the object's buffer.
constexpr std::size_t kMaxFrameBytes = 80;

// What one run computes. A field the command line does not mention keeps its default, so "--poly
// 8005" alone still runs with init and xorout 0xFFFF and no reflection. A preset replaces all five
// model parameters but neither `swapped` nor `frame`.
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
  // Ranges of different lengths are unequal, so a mere beginning such as "xmod" does not match
  // XMODEM.
  return std::ranges::equal(a, b,
                            [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// "CRC-16/XMODEM", "crc-16/xmodem" and "xmodem" all name the same model.
const CrcPreset* find_preset(std::string_view name) {
  for (const auto& preset : kCrcPresets) {
    std::string_view short_name = preset.name;
    // For "CRC-16/XMODEM" the slash is at 6, so 7 characters go and "XMODEM" is left. Without a
    // slash find gives npos, npos + 1 wraps to 0, and the name stays whole.
    short_name.remove_prefix(short_name.find('/') + 1);
    if (same_name(preset.name, name) || same_name(short_name, name)) return &preset;
  }
  return nullptr;
}

void list_presets() {
  for (const auto& preset : kCrcPresets) {
    // The name is printed by its length, which needs no terminating null; printf takes that
    // precision as an int, hence the cast.
    std::printf("%-26.*s poly 0x%04X init 0x%04X xorout 0x%04X refin %d refout %d check 0x%04X\n",
                static_cast<int>(preset.name.size()), preset.name.data(), preset.poly, preset.init,
                preset.xorout, preset.refin, preset.refout, preset.check);
  }
}

// Values start at 256 to stay clear of the character codes getopt_long returns for short options
// and errors. kPoly to kRefout must stay next to each other, with kPreset and kSwap outside them:
// parse_request recognises the model parameters by that range.
enum CrcOption { kPreset = 256, kPoly, kInit, kXorout, kRefin, kRefout, kSwap, kList, kHelp };

constexpr option kOptions[] = {
    {"preset", required_argument, nullptr, kPreset},
    {"poly", required_argument, nullptr, kPoly},
    {"init", required_argument, nullptr, kInit},
    {"xorout", required_argument, nullptr, kXorout},
    {"refin", required_argument, nullptr, kRefin},
    {"refout", required_argument, nullptr, kRefout},
    {"swap", no_argument, nullptr, kSwap},
    {"list", no_argument, nullptr, kList},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

// "--poly 10000": a value of a 16-bit hexadecimal option; false after a usage error.
bool parse_word(const char* option, std::uint16_t& field) {
  // optarg is the argument getopt_long has just read, so this may only be called while handling an
  // option that requires one. "10000" is 0x10000, one above the limit, and is refused with `field`
  // unchanged.
  const auto parsed = parse_hex(optarg, 0xFFFF);
  if (!parsed) {
    usage_error(std::string(option) + " '" + optarg + "' is not a 16-bit hexadecimal value");
    return false;
  }
  field = static_cast<std::uint16_t>(*parsed);
  return true;
}

// Takes exactly "0" or "1", so "01" and "true" are usage errors; like parse_word it reads optarg
// and leaves `field` alone on failure.
bool parse_flag(const char* option, bool& field) {
  const std::string_view text = optarg;
  if (text != "0" && text != "1") {
    usage_error(std::string(option) + " '" + optarg + "' is not 0 or 1");
    return false;
  }
  field = text == "1";
  return true;
}

void print_crc_help() {
  std::printf(
      "Usage: kitctl [--libdir DIR[:DIR...]] crc [--preset NAME | --poly X --init X --xorout X\n"
      "                                          --refin 0|1 --refout 0|1] [--swap] HEX...\n"
      "       kitctl crc --list\n"
      "\n"
      "Prints the CRC-16 of at most 80 bytes given as pairs of hexadecimal digits ('31 32' or\n"
      "'3132'), computed by framecheck. Without parameters the model is CRC-16/GENIBUS.\n"
      "\n"
      "  --preset NAME         a model of the CRC catalogue (CRC-16/XMODEM or xmodem)\n"
      "  --poly, --init, --xorout X\n"
      "                        the 16-bit parameters, hexadecimal, 0x optional\n"
      "  --refin, --refout 0|1 reflect the input bytes, the result\n"
      "  --swap                print the result with its two bytes swapped\n"
      "  --list                list the presets\n"
      "\n"
      "Exit status: 0 done; 1 framecheck could not be used; 2 bad usage.\n");
}

// The parameters the command line asks for; a usage error has been printed when nothing.
// `list` is set instead when --list was asked for, `help` (and nothing returned) for --help.
std::optional<CrcRequest> parse_request(std::span<char*> args, bool& list, bool& help) {
  // The options write straight into the request while the preset is only remembered; it is applied
  // at the end, once it is known that no single parameter was given beside it.
  CrcRequest request;
  const CrcPreset* preset = nullptr;
  bool explicit_parameter = false;
  const int argc = restart_getopt(args);
  for (int option; (option = getopt_long(argc, args.data(), ":h", kOptions, nullptr)) != -1;) {
    bool ok = true;
    switch (option) {
      case 'h':
      case kHelp:
        // The result is the same empty one as after a usage error, so the caller has to look at
        // `help` first.
        help = true;
        return std::nullopt;
      case kPreset:
        preset = find_preset(optarg);
        if (preset == nullptr) {
          usage_error(std::string("unknown preset '") + optarg + "' (see 'kitctl crc --list')");
          ok = false;
        }
        break;
      case kPoly:
        ok = parse_word("--poly", request.poly);
        break;
      case kInit:
        ok = parse_word("--init", request.init);
        break;
      case kXorout:
        ok = parse_word("--xorout", request.xorout);
        break;
      case kRefin:
        ok = parse_flag("--refin", request.refin);
        break;
      case kRefout:
        ok = parse_flag("--refout", request.refout);
        break;
      case kSwap:
        request.swapped = true;
        break;
      case kList:
        // Parsing goes on after --list, so a bad option behind it is still a usage error and a
        // --help behind it still wins.
        list = true;
        break;
      default:
        kit::cli::option_error(kToolName, option, args.data());
        return std::nullopt;
    }
    if (!ok) return std::nullopt;
    // The range runs from kPoly (257) to kRefout (261). --swap (262) lies outside it because it
    // changes only how the result is printed, and so may go with a preset.
    explicit_parameter = explicit_parameter || (option >= kPoly && option <= kRefout);
  }
  // A listing needs no frame, so the operands are not looked at and a preset given along with
  // parameters is not reported.
  if (list) return request;
  // "" counts as a frame: it spells the empty one.
  const bool frame_given = optind < argc;
  // The arguments are joined in order: "31 32" and "3132" both give the bytes 0x31, 0x32.
  for (int i = optind; i < argc; ++i) {
    if (!append_hex_bytes(args[i], request.frame)) {
      usage_error(std::string("crc: bad hexadecimal '") + args[i] +
                  "' (pairs of hex digits, e.g. 31 32 or 3132)");
      return std::nullopt;
    }
    // Checked against the running total, not each argument: 50 bytes followed by 31 are refused at
    // the second one. crc_command relies on this limit when it fills the object's buffer.
    if (request.frame.size() > kMaxFrameBytes) {
      usage_error("crc: too many bytes (at most " + std::to_string(kMaxFrameBytes) + ")");
      return std::nullopt;
    }
  }
  if (!frame_given) {
    usage_error("crc: missing frame bytes (HEX...)");
    return std::nullopt;
  }
  // Tested after all options are read, so their order does not matter; a parameter that merely
  // repeats the preset's own value counts as a conflict too.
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
  // Each pointer type here has to agree with the signature passed to bind_function for it in
  // bind_framecheck; change the two together.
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

// The chain stops at the first function that is not found, and the members after it keep the null
// they had from the caller's `Framecheck f{}`. After false, `f` must therefore not be used.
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
  bool list = false;
  bool help = false;
  // The command line is settled before the library is opened, so --help, --list and usage errors
  // work where framecheck cannot be loaded.
  const auto request = parse_request(args, list, help);
  if (help) {
    print_crc_help();
    return kExitOk;
  }
  if (!request) return kExitUsage;
  if (list) {
    list_presets();
    return kExitOk;
  }
  void* library = open_kit_library("framecheck", search_path);
  Framecheck f{};
  // The null test comes first so that binding is tried only on an open library. Both failures give
  // status 1, which tells a script that the library, not its arguments, was the trouble.
  if (library == nullptr || !bind_framecheck(library, f)) return kExitFailed;

  CrcObj* object = f.objCreate();
  if (object == nullptr) {
    kit::cli::report_error(kToolName, "objCreate", "no memory for a CRC object");
    return kExitFailed;
  }
  f.objINIT(object);
  // All parameters are stored, even those equal to the defaults, so the result follows the request
  // and not the values the object starts with.
  f.setObjIn(object, request->init);
  f.setObjPoly(object, request->poly);
  f.setObjXorOut(object, request->xorout);
  // These two take no object: the reflections are variables of the library itself, shared by all
  // its objects. Both are set on each run, zero included, and before figResult.
  f.setREFIN(request->refin);
  f.setREFOUT(request->refout);
  // The cast cannot lose anything, as parse_request lets through at most 80 bytes.
  const auto length = static_cast<std::int32_t>(request->frame.size());
  for (std::int32_t index = 0; index < length; ++index)
    f.setBitData(object, index, request->frame[index]);
  // An empty frame skips the loop above and is computed with length 0.
  f.setLength(object, length);
  f.figResult(object);
  // For "123456789" (313233343536373839) with poly 0x8005, init and xorout 0 and both reflections
  // on, this prints 0xBB3D, or 0x3DBB with --swap.
  std::printf("0x%04X\n", request->swapped ? f.excObjResult(object) : f.getResult(object));
  std::free(object);  // the object came from the library's malloc; the host gives it back
  return kExitOk;
}

}  // namespace kitctl
