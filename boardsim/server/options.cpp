// SPDX-License-Identifier: MIT
#include "boardsim/server/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "cli/tool_diagnostics.h"

namespace boardsim {

// Holds the help text and turns boardsim's command line into an Options value. parse_options lets
// getopt_long walk the words and passes each option to apply_option, which checks the value and
// stores it; the first wrong one ends the parse with a message in `error` and no Options. Whatever
// follows the options becomes the board's command. The small checks for record sizes, board names,
// hex digits and escapes decide what counts as a valid value. getopt keeps its position in global
// variables, so two parses must not run at the same time.
const char* const kUsage = R"(Usage: boardsim [OPTIONS] -- COMMAND [ARGS...]
       boardsim feed [--board NAME] [--record-size 16|24] DEVICE TYPE CODE VALUE
       boardsim feed [--board NAME] [--record-size 16|24] --key KEY
       boardsim feed [--board NAME] --replay FILE [--fast] [DEVICE]
       boardsim record [--board NAME] [--count N] [DEVICE]
       boardsim watch [--board NAME] [--count N] DEVICE
       boardsim events [--board NAME] [--follow]
       boardsim trace --board NAME --vcd FILE
       boardsim env [--board NAME]
       boardsim dump [--board NAME]
       boardsim reset [--board NAME]
       boardsim exec [--board NAME] -- COMMAND [ARGS...]
       boardsim panel [--board NAME] [--model MODEL] [--listen ADDR:PORT] [--open]

Runs COMMAND on a simulated Tarnel/Vosken board, in a private mount and process namespace
that ends with it, and exits with COMMAND's status (128+N when it died of signal N). Needs
root and /dev/fuse; when they are missing it prints "boardsim: skipped: <reason>" and exits 77.

Inside the board:
  /sys/class/pwm/pwmchip0, /sys/class/gpio, /sys/class/disp/disp/attr/lcdbl
                       simulated sysfs classes that follow the kernel's rules
  /dev/input/event1, /dev/input/event2
                       event devices; feed them with `boardsim feed` or the client library
  /dev/ttyS1           a pseudo-terminal with a simulated BLE module behind it
  insmod, rmmod        stand-ins that record requests and never touch the kernel; the module
                       files /etc/rotary_encoder_device.ko, /etc/rotary_encoder.ko and
                       /etc/gpio_keys.ko exist
  /run/boardsim/       logs of sysfs writes, "sh -c" command lines, module requests and
                       bytes the BLE module received and sent, and the list of loaded
                       modules

Options:
  --name NAME          make the running board reachable from other terminals as NAME
                       (letters, digits, '.', '_', '-'; at most 64)
  --record-size 16|24  the size of an input event record on the board's event devices:
                       16 for a 32-bit host (armhf), 24 for x86_64. Default: that of
                       COMMAND's program (through qemu-* to the program it runs); when
                       that cannot be told (a script, say) this option is required
  --ble-reply MODE     how the BLE module answers "AT+BLEMAC?" (after the line feed):
                         mac    "BLEMAC:" + address + "\n" (default)
                         none   no answer at all
                         error  "ERROR\r\n"
                         echo   the request line, as received
                         hangup no answer: the module hangs up the line (closes its side)
  --ble-mac HEX        the twelve hex digits of the address (default 0C1B2A3D4E5F)
  --ble-bytes TEXT     answer exactly TEXT, with escapes \r \n \t \0 \\ \xHH
  --ble-split-ms N     send the first half of the answer, pause N ms, then the rest
  --ble-drip-ms N      send the answer one byte at a time, N ms apart
  --no-ttyS1           no /dev/ttyS1 at all
  --ttyS1-file         /dev/ttyS1 is an empty regular file, not a terminal
  --no-gpio-sysfs-legacy
                       a kernel built without GPIO_SYSFS_LEGACY: /sys/class/gpio has no
                       export, unexport or gpiochip0, only the per-chip interface chip0,
                       whose export and unexport take a line's offset and which shows an
                       exported line as chip0/gpioN
  --trace-vcd FILE     write the whole run's VCD trace (see trace below) into FILE when
                       the board stops; a FILE that cannot be created is refused before
                       COMMAND runs (exit 1), and a trace that cannot be written ends a
                       run of COMMAND's status 0 with 1
  --dump               print the board's state on stderr when COMMAND has ended
  --dump-file FILE     write that state to FILE (a path as seen inside the board)
  --quiet              do not print refused sysfs writes on stderr
  -h, --help           print this help and exit
  --version            print the kit's version and exit

Subcommands, run inside the board (from COMMAND's scripts) or, with --board NAME, from any
terminal of the same machine:
  feed                 report one input event on DEVICE (1, 2, /dev/input/event1 or
                       /dev/input/event2) as its driver would, followed by a SYN_REPORT
                       (unless TYPE is EV_SYN); the kernel's input core then drops what
                       changes nothing (a release of a key that is up, a step of 0, a code
                       or type the device does not report). TYPE and CODE are numbers or
                       names (EV_KEY KEY_UP 1; the event types, the SYN_ and REL_ codes and
                       the board's keys); --key KEY presses and releases KEY on event2, each
                       with its SYN_REPORT. A --record-size other than the board's is refused.
                       --replay FILE plays an evemu recording's E: lines (SEC.USEC TYPE CODE
                       VALUE, as evemu-record writes them) into DEVICE as they are (their
                       own SYN_REPORTs, nothing added), the first at once and each other as
                       long after it as the recording says, or all at once with --fast.
                       Without DEVICE the recording's N: line chooses it: rotary-encoder (or
                       the emulated board's "kitboard rotary encoder") is event1, gpio-keys
                       ("kitboard keys") event2; DEVICE, when given, wins over the name. A
                       recording carries no record size: it plays on a board of either size.
                       FILE is read and checked whole first: a malformed line is refused as
                       "FILE:LINE: problem" with exit 1, and nothing is fed
  record               write what DEVICE's readers get (default 2, the keys) on standard
                       output as an evemu recording, as evemu-record writes one: its
                       description (# EVEMU 1.3, N:, I:, P: and B: lines for the events the
                       board's device declares), then one E: line per record, its time
                       counted as evemu-record does (the first at 0.000001); until
                       --count N records have come or SIGINT or SIGTERM, which end it
                       with exit 0 and every record so far written out
  watch                print each record DEVICE's readers get, one line each as it comes
                       ("time S.US, type 1 (EV_KEY), code 103 (KEY_UP), value 1"),
                       until --count N records have come or it is interrupted; it takes
                       its own copy and leaves the board's readers theirs
  events               print the board's change stream: one line for every change it has
                       seen since it started, "TIME KIND KEY=VALUE..." (TIME in us since
                       the start; KIND start, sysfs-write, pwm, gpio, backlight,
                       module-request, module, input-write, input-read, ble-received,
                       ble-sent, reset, full or stop; values escaped as \\ and \xHH);
                       with --follow it goes on printing lines as they come until the
                       board's stop line (exit 0) or the board's end without one (exit 1)
  trace                follow a named board's change stream from outside it (--board is
                       needed), from the board's start, into a VCD trace in FILE
                       (timescale 1 us, #0 the board's start), written when the
                       board stops or the trace is interrupted (SIGINT, SIGTERM, SIGHUP):
                       each GPIO line's value and output (1 out, 0 in; x while not
                       exported), each PWM channel's exported, enable, inversed
                       (polarity) and period and duty_cycle in ns (x while not exported),
                       the backlight level, the modules rotary_encoder_device,
                       rotary_encoder and gpio_keys loaded, each key down (1) or up (0)
                       and each axis' sum of steps as fed. FILE is created before the
                       board is entered; one that cannot be written ends the trace with
                       exit 1 and the reason, and the board runs on
  env                  print the board's INPUT_RECORD_SIZE=16|24: the bytes of one record
                       on its event devices
  dump                 print the board's current state
  reset                bring the board back to its state at boot: every PWM channel and
                       GPIO line unexported and cleared, the backlight at 0, no module
                       loaded, the logs empty, records not yet read from the event devices
                       dropped (open readers stay open), the BLE module waiting for a new
                       request on a line with its first settings (a hung-up line replaced)
  exec                 run a second COMMAND on the board, in the caller's folder, and exit
                       with its status; it ends with the board at the latest
  panel                serve the board's panel to a web browser and print its URL, with
                       a token made at this start that every request must carry; it
                       shows the backlight, the PWM channel, the output lines as LEDs,
                       the modules and the serial line of the board table's row MODEL
                       (--model, default tarnel), live, with a log of every change, and
                       presses the board's keys and turns its encoder. --listen ADDR:PORT
                       (default 127.0.0.1:0, a free port on loopback; another address
                       is said on stderr); --open starts the user's browser (xdg-open).
                       It ends with the board, or on SIGINT or SIGTERM (exit 0)
Outside any board, without --board, they say so and exit 2.

Exit status: COMMAND's; 2 bad usage; 77 the board cannot be simulated here.
)";

// Copies plain characters and replaces each backslash sequence by one byte; nullopt means a
// malformed sequence, with nothing of the text returned. `a\x41\n` gives the three bytes 'a', 'A'
// and line feed. The result may hold NUL bytes, so its length counts and not a terminator.
std::optional<std::string> decode_escapes(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Steps from the backslash to the letter after it. A backslash that ends the text has no such
    // letter and is refused.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        // One NUL byte, not the start of an octal number: `\012` gives NUL followed by the
        // characters '1' and '2'.
        out += '\0';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x': {
        // Here i is at the 'x', and both digits must lie inside the text. For `\x4` the size is 3
        // and i is 1, so i + 2 reaches the end and the text is refused before either digit is
        // looked at. The casts matter because isxdigit is undefined for negative char values.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
          return std::nullopt;
        // Exactly two digits are taken, so `\x414` is 'A' followed by a plain '4'. Values above 7F
        // keep their bit pattern in the char.
        out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
        // Leaves i on the second digit; the loop's own increment then moves past it.
        i += 2;
        break;
      }
      default:
        // An unknown letter such as `\q` is an error rather than being copied, so a mistyped
        // escape cannot change the answer unnoticed.
        return std::nullopt;
    }
  }
  return out;
}

namespace {

// Accepts either letter case but no separators: "0c1b2a3d4e5f" passes, while "0C:1B:2A:3D" has
// twelve characters too and fails on its colons.
bool is_hex12(const std::string& text) {
  if (text.size() != 12) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

struct NamedBleMode {
  std::string_view name;
  BleMode mode;
};
// BleMode::kBytes is absent on purpose of the lookup: it needs a text to send, so it is set by
// --ble-bytes and cannot be named in --ble-reply.
constexpr NamedBleMode kBleModes[] = {
    {"mac", BleMode::kMac},   {"none", BleMode::kNone},     {"error", BleMode::kError},
    {"echo", BleMode::kEcho}, {"hangup", BleMode::kHangUp},
};

// Names match exactly, case included: "mac" is found and "MAC" is not.
std::optional<BleMode> ble_mode(const std::string& name) {
  for (const NamedBleMode& named : kBleModes)
    if (named.name == name) return named.mode;
  return std::nullopt;
}

}  // namespace

// Compares the text instead of converting it, so "016", "+16" and "16 " are refused along with
// other sizes. `text` must not be null, since a std::string is built from it.
std::optional<std::size_t> parse_record_size(const char* text) {
  const std::string size = text;
  if (size == "16") return 16;
  if (size == "24") return 24;
  return std::nullopt;
}

bool valid_board_name(const std::string& name) {
  // The emptiness test has to come first, as front() may not be called on an empty string.
  // Refusing a leading dot also rules out "." and "..", which consist only of characters allowed
  // below.
  if (name.empty() || name.size() > 64 || name.front() == '.') return false;
  // A slash is not in the set, so a valid name is always a single path component. "board-1.a"
  // passes; "a/b" and "a b" do not.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
}

namespace {

// The codes getopt_long returns for options without a short form. An option needs an entry here, a
// row in kOptions, a case in apply_option unless parse_options handles it itself, and its lines in
// kUsage.
enum LongOnly {
  // Starting above the largest unsigned char value keeps these codes apart from 'h' and from the
  // '?' and ':' that getopt returns for errors.
  kNoTtyS1 = 256,
  kTtyS1File,
  kNoGpioSysfsLegacy,
  kDump,
  kDumpFile,
  kQuiet,
  kBleReply,
  kBleMac,
  kBleBytes,
  kBleSplitMs,
  kBleDripMs,
  kRecordSize,
  kName,
  kTraceVcd,
  kVersion,
};

// With a null flag pointer in each row, getopt_long returns the row's last field. "help" returns
// 'h', so it shares one path with -h. The row of zeros ends the table and must stay last.
constexpr option kOptions[] = {
    {"no-ttyS1", no_argument, nullptr, kNoTtyS1},
    {"ttyS1-file", no_argument, nullptr, kTtyS1File},
    {"no-gpio-sysfs-legacy", no_argument, nullptr, kNoGpioSysfsLegacy},
    {"dump", no_argument, nullptr, kDump},
    {"dump-file", required_argument, nullptr, kDumpFile},
    {"quiet", no_argument, nullptr, kQuiet},
    {"ble-reply", required_argument, nullptr, kBleReply},
    {"ble-mac", required_argument, nullptr, kBleMac},
    {"ble-bytes", required_argument, nullptr, kBleBytes},
    {"ble-split-ms", required_argument, nullptr, kBleSplitMs},
    {"ble-drip-ms", required_argument, nullptr, kBleDripMs},
    {"record-size", required_argument, nullptr, kRecordSize},
    {"name", required_argument, nullptr, kName},
    {"trace-vcd", required_argument, nullptr, kTraceVcd},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Applies one option with its value; false (with `error` set) when the value is wrong.
bool apply_option(int option, const std::string& value, Options& options, std::string& error) {
  // Options are applied in the order given, and a repeated one overwrites the earlier value. For
  // options without an argument `value` is empty and unused.
  switch (option) {
    case kNoTtyS1:
      // Shares its field with --ttyS1-file, so the later of the two decides.
      options.tty = TtyMode::kNone;
      return true;
    case kTtyS1File:
      options.tty = TtyMode::kRegularFile;
      return true;
    case kNoGpioSysfsLegacy:
      options.legacy_gpio = false;
      return true;
    case kDump:
      options.dump_to_stderr = true;
      return true;
    case kQuiet:
      options.quiet = true;
      return true;
    case kDumpFile:
      // An empty name is accepted and amounts to no dump file, because write_dump takes an empty
      // string as "not asked for".
      options.dump_file = value;
      return true;
    case kBleReply: {
      const auto mode = ble_mode(value);
      if (!mode)
        error = "unknown --ble-reply mode '" + value + "' (mac, none, error, echo or hangup)";
      // Only a known mode is stored. It replaces one set by an earlier --ble-bytes, whose text
      // stays in the options.
      if (mode) options.ble.mode = *mode;
      return mode.has_value();
    }
    case kBleMac:
      if (!is_hex12(value)) error = "--ble-mac needs twelve hexadecimal digits";
      // Stored as typed, without changing the case of the letters.
      if (is_hex12(value)) options.ble.mac = value;
      return is_hex12(value);
    case kBleBytes: {
      const auto bytes = decode_escapes(value);
      if (!bytes) {
        error = "--ble-bytes: malformed escape in '" + value + "'";
        return false;
      }
      // Giving the bytes also selects the mode, so no --ble-reply is needed. With `--ble-reply
      // echo --ble-bytes OK` the module's mode is kBytes; in the other order it is echo.
      options.ble.mode = BleMode::kBytes;
      options.ble.bytes = *bytes;
      return true;
    }
    case kBleSplitMs:
    case kBleDripMs: {
      // Both delays share the parsing and the range, so the option's name is picked here for the
      // message and its field when the value is stored.
      const char* name = option == kBleSplitMs ? "--ble-split-ms" : "--ble-drip-ms";
      char* end = nullptr;
      const long ms = std::strtol(value.c_str(), &end, 10);
      // The empty value needs its own test, because strtol then returns 0 with `end` on the
      // terminator, as if a number had been read. "10ms" stops at 'm' and "abc" at its first
      // letter, so both fail on *end. A number too large for long comes back as LONG_MAX and fails
      // the upper limit, which also makes the later cast to int exact.
      if (value.empty() || *end != '\0' || ms < 0 || ms > 60000) {
        error = std::string(name) + " '" + value + "' is not 0 to 60000 milliseconds";
        return false;
      }
      (option == kBleSplitMs ? options.ble.split_ms : options.ble.drip_ms) = static_cast<int>(ms);
      return true;
    }
    case kRecordSize: {
      const auto size = parse_record_size(value.c_str());
      if (!size) error = "--record-size '" + value + "' is not 16 or 24";
      // Options keeps its "not given" size unless the value is one of the two valid ones, so a
      // stored size needs no second check.
      if (size) options.record_size = *size;
      return size.has_value();
    }
    case kTraceVcd:
      // An empty name has to be refused here: run_board reads an empty trace_vcd as "no trace" and
      // would run without writing one.
      if (value.empty()) error = "--trace-vcd needs a file name";
      // Stored even when empty, which does no harm, since the false returned next makes
      // parse_options drop the whole Options value.
      options.trace_vcd = value;
      return !value.empty();
    case kName:
      if (!valid_board_name(value))
        error = "--name '" + value + "' is not 1 to 64 letters, digits, '.', '_' or '-'";
      // An empty name, which would mean an unregistered board to run_board, is refused by the same
      // check, so --name never passes without effect.
      if (valid_board_name(value)) options.name = value;
      return valid_board_name(value);
  }
  // Reached only by a code without a case above. parse_options handles help, version and getopt's
  // error codes before calling, so a new table row without a case ends up here, with no message in
  // `error`.
  return false;
}

}  // namespace

// `args` comes without the program's name. On nullopt `error` says what is wrong; a help or
// version request comes back as a valid Options without a command.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error) {
  // getopt skips argv[0] as the program's name, so one is put in front. The words are copies
  // because getopt wants pointers to writable characters, which the const `args` cannot give.
  std::vector<std::string> words = {"boardsim"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `words`, so `words` must not be changed or grow while
  // argv is in use.
  for (auto& word : words) argv.push_back(word.data());
  // getopt expects argv[argc] to be null, as main's argv has it. argc is therefore counted from
  // `words`, without this extra entry.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  Options options;
  // Keeps getopt from printing its own messages; the caller reports the one in `error`.
  opterr = 0;
  optind = 0;
  // '+': the options end at COMMAND, whose own options are its business.
  for (int option; (option = getopt_long(argc, argv.data(), "+:h", kOptions, nullptr)) != -1;) {
    // Ends the parse at once, so later words are not checked and no COMMAND is needed: `--help
    // --ble-mac zz` shows the help, while `--ble-mac zz --help` is refused for its address.
    if (option == 'h' || option == kVersion) {
      options.request = option == 'h' ? Request::kHelp : Request::kVersion;
      return options;
    }
    // The ':' that opens the option string makes getopt return ':' for a missing argument and '?'
    // for other errors, so option_problem can word the two differently.
    if (option == '?' || option == ':') {
      char problem[256];
      kit::cli::option_problem(problem, sizeof problem, option, argv.data());
      error = problem;
      return std::nullopt;
    }
    // optarg is null for an option that takes no argument, and a std::string must not be built
    // from null, hence the empty text.
    if (!apply_option(option, optarg != nullptr ? optarg : "", options, error)) return std::nullopt;
  }
  // With '+' getopt does not reorder argv, so optind is also the right index into `words`. For
  // `--quiet -- ls -l` the words are boardsim, --quiet, --, ls, -l; getopt steps over the "--" and
  // leaves optind at 3, which gives the command ls -l.
  options.command.assign(words.begin() + optind, words.end());
  // Checked here so that users of a run request may read command[0] without a test of their own.
  if (options.command.empty()) {
    error = "missing COMMAND to run on the board";
    return std::nullopt;
  }
  return options;
}

}  // namespace boardsim
