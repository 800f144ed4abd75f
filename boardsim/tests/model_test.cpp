// SPDX-License-Identifier: MIT
// The kernel's rules as boardsim models them, and the log record format, without a board.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "boardsim/protocol/change_stream.h"
#include "boardsim/protocol/state_files.h"
#include "boardsim/server/ble_module.h"
#include "boardsim/server/change_log.h"
#include "boardsim/server/input_core.h"
#include "boardsim/server/kernel_parse.h"
#include "boardsim/server/options.h"
#include "boardsim/server/sysfs_model.h"
#include "testsupport/temp_dir.h"

namespace boardsim {
namespace {

TEST(KernelParse, FollowsKstrtoRules) {
  struct Case {
    const char* text;
    unsigned base;
    int rc;
    // Compared only in rows whose rc is 0; the zeros in the failing rows are filler.
    std::uint64_t value;
  };
  // Base 0 takes the radix from the prefix: "0x1f" is 16 + 15 = 31 and "010" is octal 8, while
  // "0x" with no digit after it fails. One trailing line feed is allowed, but not a second one or
  // a space. The last row is 2^64, one more than 64 bits hold, so it must give -ERANGE and not
  // -EINVAL.
  const Case cases[] = {
      {"600000\n", 0, 0, 600000}, {"+5", 0, 0, 5},          {"0x1f", 0, 0, 31},
      {"010", 0, 0, 8},           {"0", 0, 0, 0},           {"0x", 0, -EINVAL, 0},
      {"", 0, -EINVAL, 0},        {"\n", 0, -EINVAL, 0},    {"5\n\n", 0, -EINVAL, 0},
      {" 5", 0, -EINVAL, 0},      {"5 ", 0, -EINVAL, 0},    {"-1", 0, -EINVAL, 0},
      {"12a", 10, -EINVAL, 0},    {"0x10", 10, -EINVAL, 0}, {"18446744073709551616", 0, -ERANGE, 0},
  };
  for (const Case& c : cases) {
    // A start value that no row expects. With 0 here, a parser that returned success without
    // storing anything would still pass the "0" row.
    std::uint64_t value = 12345;
    EXPECT_EQ(kstrtoull(c.text, c.base, value), c.rc) << '"' << c.text << '"';
    if (c.rc == 0) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  std::uint32_t u32 = 0;
  EXPECT_EQ(kstrtou32("4294967296", 0, u32), -ERANGE);  // the board's unsigned long is 32 bits
  std::int32_t s32 = 0;
  // The magnitude 2147483648 fits only with the minus sign; without it the number is one above
  // INT32_MAX, hence the -ERANGE below.
  EXPECT_EQ(kstrtos32("-2147483648\n", 0, s32), 0);
  EXPECT_EQ(s32, INT32_MIN);
  EXPECT_EQ(kstrtos32("2147483648", 0, s32), -ERANGE);
  // The comparison forgives one trailing line feed, which echo adds, but a space before it still
  // counts as a difference.
  EXPECT_TRUE(sysfs_streq("normal\n", "normal"));
  EXPECT_FALSE(sysfs_streq("normal \n", "normal"));
}

// Each write in order, with the errno the kernel answers it with.
struct Step {
  const char* path;
  const char* value;
  // A positive errno, or 0 for a write that succeeds; run_steps negates it, because the model
  // returns -errno.
  int error;
};

// All steps act on the same model, so the error a step expects depends on the steps before it, and
// moving one can change the answers of those that follow. A mismatch is reported with its path and
// value and the remaining steps still run.
void run_steps(SysfsModel& model, std::initializer_list<Step> steps) {
  for (const Step& s : steps)
    EXPECT_EQ(model.write(s.path, s.value), -s.error) << s.path << " <- " << s.value;
}

TEST(SysfsModel, PwmChannelRules) {
  SysfsModel model;
  // A channel has no directory until its number is written to export.
  EXPECT_FALSE(model.stat("/pwm/pwmchip0/pwm1/period"));
  // The duty cycle may equal the period but not exceed it, whichever of the two is written. That
  // fixes the order: at a duty cycle of 600000 a period of 599999 is refused, and the period can
  // fall to 300000 only once the duty cycle has been lowered to 300000. The chip has 4 channels,
  // numbered from 0, so exporting 4 finds no device.
  run_steps(model, {
                       {"/pwm/pwmchip0/export", "1\n", 0},
                       {"/pwm/pwmchip0/export", "1\n", EBUSY},
                       {"/pwm/pwmchip0/export", "4\n", ENODEV},
                       {"/pwm/pwmchip0/export", "one\n", EINVAL},
                       {"/pwm/pwmchip0/pwm1/duty_cycle", "1\n", EINVAL},  // above the period of 0
                       {"/pwm/pwmchip0/pwm1/period", "600000\n", 0},
                       {"/pwm/pwmchip0/pwm1/duty_cycle", "600001\n", EINVAL},
                       {"/pwm/pwmchip0/pwm1/duty_cycle", "600000\n", 0},
                       {"/pwm/pwmchip0/pwm1/period", "599999\n", EINVAL},
                       {"/pwm/pwmchip0/pwm1/duty_cycle", "300000\n", 0},
                       {"/pwm/pwmchip0/pwm1/period", "300000\n", 0},
                       {"/pwm/pwmchip0/pwm1/polarity", "inversed\n", 0},
                       {"/pwm/pwmchip0/pwm1/polarity", "reversed\n", EINVAL},
                       {"/pwm/pwmchip0/pwm1/enable", "2\n", EINVAL},
                       {"/pwm/pwmchip0/pwm1/enable", "1\n", 0},
                       {"/pwm/pwmchip0/npwm", "8\n", EIO},
                   });
  // The values read back are those of the last accepted writes: the refused period of 599999 and
  // the refused polarity "reversed" left nothing behind.
  std::string text;
  ASSERT_EQ(model.read("/pwm/pwmchip0/pwm1/period", text), 0);
  EXPECT_EQ(text, "300000\n");
  ASSERT_EQ(model.read("/pwm/pwmchip0/pwm1/polarity", text), 0);
  EXPECT_EQ(text, "inversed\n");
  ASSERT_EQ(model.read("/pwm/pwmchip0/npwm", text), 0);
  EXPECT_EQ(text, "4\n");
  EXPECT_EQ(model.read("/pwm/pwmchip0/export", text), -EIO);
  // The comparison covers order as well: the chip's fixed files come first, then the exported
  // channels.
  EXPECT_EQ(model.list("/pwm/pwmchip0"),
            (std::vector<std::string>{"export", "npwm", "unexport", "pwm1"}));

  run_steps(model,
            {{"/pwm/pwmchip0/unexport", "1\n", 0}, {"/pwm/pwmchip0/unexport", "1\n", ENODEV}});
  EXPECT_FALSE(model.stat("/pwm/pwmchip0/pwm1"));
  // With the channel unexported the path itself is gone, so the answer is -ENOENT and the value is
  // not judged at all.
  EXPECT_EQ(model.write("/pwm/pwmchip0/pwm1/period", "5\n"), -ENOENT);
}

TEST(SysfsModel, GpioLineRules) {
  SysfsModel model;
  // A newly exported line is an input and refuses a value until its direction makes it an output.
  // Unexporting a line that is not exported gives EINVAL, where the PWM chip answers ENODEV.
  run_steps(model, {
                       {"/gpio/unexport", "135\n", EINVAL},
                       {"/gpio/export", "135\n", 0},
                       {"/gpio/export", "135\n", EBUSY},
                       {"/gpio/export", "224\n", EINVAL},
                       {"/gpio/export", "-1\n", EINVAL},
                       {"/gpio/gpio135/value", "1\n", EPERM},  // an input
                       {"/gpio/gpio135/direction", "sideways\n", EINVAL},
                       {"/gpio/gpio135/direction", "high\n", 0},
                   });
  std::string text;
  // Writing "high" sets direction and level in one step, so the line reads 1 although no write to
  // value has succeeded yet.
  ASSERT_EQ(model.read("/gpio/gpio135/value", text), 0);
  EXPECT_EQ(text, "1\n");
  // The 7 is accepted but not kept as a number: a line has two levels, and the value reads back as
  // 1.
  run_steps(model, {{"/gpio/gpio135/direction", "out\n", 0}, {"/gpio/gpio135/value", "7\n", 0}});
  ASSERT_EQ(model.read("/gpio/gpio135/direction", text), 0);
  EXPECT_EQ(text, "out\n");
  ASSERT_EQ(model.read("/gpio/gpio135/value", text), 0);
  EXPECT_EQ(text, "1\n");
  // Exporting 135 shows that line alone; its neighbour stays hidden.
  EXPECT_FALSE(model.stat("/gpio/gpio134"));
  run_steps(model, {{"/gpio/unexport", "135\n", 0}});
  EXPECT_FALSE(model.stat("/gpio/gpio135/value"));
}

// A kernel without the global-number interface: only chip0, whose export takes an offset and
// shows the line below the chip, with the same rules; nothing of the global interface exists.
TEST(SysfsModel, GpioWithoutTheGlobalNumbers) {
  // The false argument selects the model without the global interface; the other tests use the
  // default, which has it.
  SysfsModel model(false);
  EXPECT_EQ(model.list("/gpio"), (std::vector<std::string>{"chip0"}));
  for (const char* path : {"/gpio/export", "/gpio/unexport", "/gpio/gpiochip0"})
    EXPECT_FALSE(model.stat(path)) << path;
  EXPECT_EQ(model.write("/gpio/export", "135\n"), -ENOENT);
  std::string text;
  ASSERT_EQ(model.read("/gpio/chip0/label", text), 0);
  EXPECT_EQ(text, "pio\n");
  run_steps(model, {
                       {"/gpio/chip0/export", "135\n", 0},
                       {"/gpio/chip0/export", "135\n", EBUSY},
                       {"/gpio/chip0/export", "224\n", EINVAL},
                       {"/gpio/chip0/gpio135/value", "1\n", EPERM},
                       {"/gpio/chip0/gpio135/direction", "high\n", 0},
                   });
  EXPECT_EQ(model.list("/gpio/chip0"),
            (std::vector<std::string>{"export", "label", "ngpio", "unexport", "gpio135"}));
  // A line exported through the chip appears below the chip only, not at the top level as well.
  EXPECT_FALSE(model.stat("/gpio/gpio135"));
  ASSERT_EQ(model.read("/gpio/chip0/gpio135/value", text), 0);
  EXPECT_EQ(text, "1\n");
  run_steps(model,
            {{"/gpio/chip0/unexport", "135\n", 0}, {"/gpio/chip0/unexport", "135\n", EINVAL}});
  EXPECT_FALSE(model.stat("/gpio/chip0/gpio135"));
}

TEST(SysfsModel, BacklightTakesDecimal) {
  SysfsModel model;
  // The number is read as decimal only, so "0x10" fails here although kstrtoull with base 0
  // accepts a hex prefix.
  run_steps(model, {{"/disp/disp/attr/lcdbl", "105\n", 0},
                    {"/disp/disp/attr/lcdbl", "0x10\n", EINVAL},
                    {"/disp/disp/attr/lcdbl", "-1\n", EINVAL}});
  // The two refused writes came after the 105 and must not have disturbed it.
  EXPECT_EQ(model.backlight(), 105u);
}

TEST(LogRecords, RoundTripAwkwardFields) {
  // The length is needed: built from the bare literal, the string would end at the zero byte and
  // hold just "a".
  const std::string with_zero("a\0b", 3);
  // Each field would break a simpler format: trailing spaces, a line break, a zero byte and an
  // empty field. The views point into with_zero, which must outlive them.
  const std::vector<std::string_view> first = {"echo 1 > x  ", "line\nbreak", with_zero, ""};
  const std::string log = state::encode_record(first) + state::encode_record({"16"});
  const auto records = state::decode_records(log + "12:trunc");  // a torn tail is dropped
  // An assertion rather than an expectation, since the lines below index both records.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], (std::vector<std::string>{"echo 1 > x  ", "line\nbreak", with_zero, ""}));
  EXPECT_EQ(records[1], (std::vector<std::string>{"16"}));
}

// Every byte survives a line of the change stream, and none of them makes a second line, a
// second field or a value that --ble-bytes would read otherwise.
TEST(ChangeStream, EveryByteRoundTripsInOneField) {
  std::string all;
  // The counter is an int because an 8-bit char could never reach 256 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  // After all 256 byte values comes a line feed and text shaped like a change line of its own. The
  // field that follows shows that the value ends where it should.
  const std::string line = state::change_line(
      42, "sysfs-write", {{"value", all + "\n1 stop status=0"}, {"result", "0"}});
  // The first line feed found is also the last byte, so there is exactly one. The parser is then
  // given the line without it.
  ASSERT_EQ(line.find('\n'), line.size() - 1);
  const auto change = state::parse_change_line(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(change);
  EXPECT_EQ(change->micros, 42u);
  EXPECT_EQ(change->kind, "sysfs-write");
  ASSERT_EQ(change->fields.size(), 2u);
  EXPECT_EQ(change->field("value"), all + "\n1 stop status=0");
  EXPECT_EQ(change->field("result"), "0");
  // The decoder used for command-line options must undo the stream's escaping, which ties the two
  // escape forms together.
  const std::string escaped = state::escape_change_value(all);
  EXPECT_EQ(decode_escapes(escaped), all);
}

TEST(ChangeStream, RefusesWhatNoBoardWrites) {
  // In order: nothing at all, a time without a kind, a time that is no number, a capital in the
  // kind, a field without "=", an empty key, an unknown escape, one hex digit instead of two, a
  // digit that is not hex, and a negative time.
  for (const char* line : {"", "12", "x start", "12 Start", "12 start a", "12 start =1",
                           "12 start a=\\q", "12 start a=\\x4", "12 start a=\\x4G", "-1 stop"})
    EXPECT_FALSE(state::parse_change_line(line)) << line;
  EXPECT_TRUE(state::parse_change_line("0 reset"));
  // The line holds two backslashes and then x41. The pair decodes to one backslash and the rest
  // stays plain text, so the result is the four characters \x41 and not the letter A.
  EXPECT_EQ(state::parse_change_line("7 pwm a=\\\\x41")->field("a"), "\\x41");
}

// A write's changes: the whole state of what it changed, nothing of what it did not.
TEST(ChangeStream, StateChangesOfWrites) {
  SysfsModel model;
  // Copies the model, makes the write and renders the differences as "kind key=value ..." lines.
  // The model is shared by all calls, so each expectation below builds on the writes before it.
  const auto after = [&](std::string_view path, std::string_view value) {
    const SysfsModel before = model;
    EXPECT_EQ(model.write(path, value), 0) << path;
    std::vector<std::string> lines;
    for (const StateChange& change : state_changes(before, model)) {
      std::string line(change.kind);
      for (const auto& field : change.fields)
        line += " " + std::string(field.key) + "=" + field.value;
      lines.push_back(line);
    }
    return lines;
  };
  using Lines = std::vector<std::string>;
  EXPECT_EQ(after("/gpio/export", "7"), Lines{"gpio line=7 exported=1 direction=in value=0"});
  EXPECT_EQ(after("/gpio/gpio7/direction", "high"),
            Lines{"gpio line=7 exported=1 direction=out value=1"});
  // "high" has already set the level to 1, so this write succeeds but changes nothing and yields
  // no line.
  EXPECT_EQ(after("/gpio/gpio7/value", "1"), Lines{});
  EXPECT_EQ(after("/pwm/pwmchip0/export", "3"),
            Lines{"pwm channel=3 exported=1 enable=0 polarity=normal period=0 duty_cycle=0"});
  EXPECT_EQ(after("/pwm/pwmchip0/pwm3/period", "1000"),
            Lines{"pwm channel=3 exported=1 enable=0 polarity=normal period=1000 duty_cycle=0"});
  EXPECT_EQ(after("/disp/disp/attr/lcdbl", "9"), Lines{"backlight level=9"});
  // An unexported line keeps its direction and level; only exported changes.
  EXPECT_EQ(after("/gpio/unexport", "7"), Lines{"gpio line=7 exported=0 direction=out value=1"});
  EXPECT_EQ(error_name(EBUSY), "EBUSY");
  EXPECT_EQ(error_name(0), "0");
}

TEST(Options, EscapesAndErrors) {
  // \x takes exactly two hex digits, so the A after \x00 is a plain letter. The explicit length of
  // 12 carries the expected string past its zero byte: 7 characters of "BLEMAC:", then the zero,
  // A, CR, LF and a backslash.
  EXPECT_EQ(decode_escapes("BLEMAC:\\x00A\\r\\n\\\\"), std::string("BLEMAC:\0A\r\n\\", 12));
  EXPECT_FALSE(decode_escapes("\\x4"));
  EXPECT_FALSE(decode_escapes("\\q"));
  std::string error;
  // Apart from --dump, the refused calls carry a complete command after "--", so the option's
  // value is what gets them refused.
  EXPECT_FALSE(parse_options({"--ble-mac", "12345", "--", "true"}, error));
  EXPECT_FALSE(parse_options({"--ble-reply=loud", "--", "true"}, error));
  EXPECT_FALSE(parse_options({"--dump"}, error));
  EXPECT_FALSE(parse_options({"--ble-drip-ms", "-1", "--", "true"}, error));
  // A value may follow "=" or be the next argument, and --ttyS1-file takes none. Everything after
  // "--" belongs to the command, so its "-c" is not read as an option.
  const auto options = parse_options(
      {"--ble-split-ms=40", "--ble-drip-ms", "400", "--ttyS1-file", "--", "sh", "-c", "x"}, error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->ble.split_ms, 40);
  EXPECT_EQ(options->ble.drip_ms, 400);
  EXPECT_EQ(options->tty, TtyMode::kRegularFile);
  EXPECT_EQ(options->command, (std::vector<std::string>{"sh", "-c", "x"}));
}

TEST(BleReplies, EachModeAnswersTheMacRequestOnly) {
  BleReplyOptions reply;
  const std::string request = "AT+BLEMAC?\r\n";
  EXPECT_EQ(BleModule::reply_to(reply, request), "BLEMAC:0C1B2A3D4E5F\n");
  EXPECT_EQ(BleModule::reply_to(reply, "AT+VERSION?\r\n"), "");
  // The same options object is switched from mode to mode, so the replies differ by mode alone.
  reply.mode = BleMode::kError;
  EXPECT_EQ(BleModule::reply_to(reply, request), "ERROR\r\n");
  reply.mode = BleMode::kEcho;
  EXPECT_EQ(BleModule::reply_to(reply, request), request);
  reply.mode = BleMode::kNone;
  EXPECT_EQ(BleModule::reply_to(reply, request), "");
}

// On the emulated board the module's line is a socket to qemu, and a board that stops before it
// has read all of a reply resets it: a hang-up, which the module must not report as its fault
// (the test of a reply longer than the board reads saw "Connection reset by peer" on stderr).
TEST(BleLine, ResetOfTheLineByAStoppedBoardIsNoError) {
  // The module gets line[0]; the test holds line[1] and plays the board.
  int line[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
  testsupport::TempDir dir("ble-line");
  BoardDevices devices{line[0], -1};
  ChangeLog changes;
  BleModule module(devices, dir / "received", dir / "sent", BleReplyOptions{}, changes);
  std::string error;
  ASSERT_TRUE(module.start(error)) << error;
  // Captured from here, so that whatever the module prints between the request and its stop is
  // caught.
  testing::internal::CaptureStderr();
  const std::string request = "AT+BLEMAC?\r\n";
  ASSERT_EQ(::write(line[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
  // The close must not come before the reply has arrived. On Linux, closing a Unix stream socket
  // with unread bytes resets the other end, whereas closing it with nothing unread would only look
  // like an ordinary end of the stream.
  pollfd reply{line[1], POLLIN, 0};
  ASSERT_EQ(::poll(&reply, 1, 5000), 1) << "no reply";
  ::close(line[1]);  // with the reply unread, as a board that stopped mid-read leaves it
  ::usleep(200 * 1000);
  // Stopped before the capture is read, so that anything printed while stopping counts too.
  module.stop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// What the readers of a device get for a sequence of reports, as the kernel's input core lets
// it through: whole packets only, and only events that change something.
TEST(InputCore, PassesWhatTheKernelPasses) {
  using Events = std::vector<InputEvent>;
  constexpr InputEvent kSync{EV_SYN, SYN_REPORT, 0};
  struct Case {
    const char* name;
    // An index into kInputDevices.
    std::size_t device;  // 0 the encoder, 1 the keys
    Events reported;
    Events delivered;
  };
  // An event is held until its packet is closed. A press with value -7 marks the key down, so the
  // later press with 1 changes nothing. A repeat, value 2, passes without marking the key down, so
  // the release after it is dropped, and so is the sync that would close an empty packet.
  const Case cases[] = {
      {"a press waits for its sync", 1, {{EV_KEY, KEY_UP, 1}}, {}},
      {"press and release",
       1,
       {{EV_KEY, KEY_UP, 1}, kSync, {EV_KEY, KEY_UP, 0}, kSync},
       {{EV_KEY, KEY_UP, 1}, kSync, {EV_KEY, KEY_UP, 0}, kSync}},
      {"a release of a key that is up, and its empty sync", 1, {{EV_KEY, KEY_LEFT, 0}, kSync}, {}},
      {"a second press",
       1,
       {{EV_KEY, KEY_END, 1}, kSync, {EV_KEY, KEY_END, 1}, kSync},
       {{EV_KEY, KEY_END, 1}, kSync}},
      {"any nonzero value presses, and stays as given",
       1,
       {{EV_KEY, KEY_UP, -7}, kSync, {EV_KEY, KEY_UP, 1}, kSync},
       {{EV_KEY, KEY_UP, -7}, kSync}},
      {"autorepeat passes whatever the key's state",
       1,
       {{EV_KEY, KEY_RIGHT, 2}, kSync, {EV_KEY, KEY_RIGHT, 0}, kSync},
       {{EV_KEY, KEY_RIGHT, 2}, kSync}},
      {"keys and types the device does not declare",
       1,
       {{EV_KEY, KEY_DOWN, 1}, {EV_REL, REL_X, 1}, {EV_MSC, MSC_SCAN, 1}, kSync},
       {}},
      {"a sync's value is kept",
       1,
       {{EV_KEY, KEY_UP, 1}, {EV_SYN, SYN_REPORT, 5}},
       {{EV_KEY, KEY_UP, 1}, {EV_SYN, SYN_REPORT, 5}}},
      {"SYN_CONFIG and SYN_MT_REPORT wait in the packet; SYN_DROPPED is dropped",
       1,
       {{EV_SYN, SYN_DROPPED, 0},
        kSync,
        {EV_SYN, SYN_CONFIG, 3},
        {EV_SYN, SYN_MT_REPORT, 0},
        kSync},
       {{EV_SYN, SYN_CONFIG, 3}, {EV_SYN, SYN_MT_REPORT, 0}, kSync}},
      {"the keys' packet is closed after eight events", 1, Events(8, {EV_SYN, SYN_MT_REPORT, 0}),
       [&] {
         // No sync is reported in this row: the core closes the full packet itself, with a
         // SYN_REPORT of value 1 where a reported kSync has 0. The encoder holds one event more,
         // so eight steps deliver nothing yet.
         Events packet(8, {EV_SYN, SYN_MT_REPORT, 0});
         packet.push_back({EV_SYN, SYN_REPORT, 1});
         return packet;
       }()},
      {"the encoder's after nine", 0, Events(8, {EV_REL, REL_X, 1}), {}},
      {"steps of 0, other axes, keys",
       0,
       {{EV_REL, REL_X, 0}, {EV_REL, REL_Y, 1}, {EV_KEY, 0, 1}, {EV_ABS, 0, 1}, kSync},
       {}},
      {"steps pass as given",
       0,
       {{EV_REL, REL_X, 1}, {EV_REL, REL_X, -3}, kSync},
       {{EV_REL, REL_X, 1}, {EV_REL, REL_X, -3}, kSync}},
  };
  for (const Case& c : cases) {
    // A new core for each case, so that keys held down or packets left open do not carry over.
    InputCore core(kInputDevices[c.device]);
    Events delivered;
    // One report may add nothing or a whole packet, so the results gather in one vector and are
    // compared at the end.
    for (const InputEvent& event : c.reported) core.report(event, delivered);
    EXPECT_EQ(delivered, c.delivered) << c.name;
  }
}

TEST(InputCore, ResetLetsKeysUpAndDropsThePacket) {
  InputCore core(kInputDevices[1]);
  std::vector<InputEvent> delivered;
  // The first press is synced and leaves KEY_UP down; the press of KEY_END has no sync and is
  // still waiting when the reset comes.
  core.report({EV_KEY, KEY_UP, 1}, delivered);
  core.report({EV_SYN, SYN_REPORT, 0}, delivered);
  core.report({EV_KEY, KEY_END, 1}, delivered);
  core.reset();
  // Discards the packet delivered before the reset, so the final check sees only what comes after
  // it.
  delivered.clear();
  // This sync would deliver the waiting KEY_END if the packet had survived, and the release below
  // would pass if KEY_UP still counted as down.
  core.report({EV_SYN, SYN_REPORT, 0}, delivered);
  core.report({EV_KEY, KEY_UP, 0}, delivered);
  core.report({EV_SYN, SYN_REPORT, 0}, delivered);
  EXPECT_TRUE(delivered.empty());
}

}  // namespace
}  // namespace boardsim
