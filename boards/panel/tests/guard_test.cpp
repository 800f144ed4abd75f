// SPDX-License-Identifier: MIT
// The panel's checks on a request and its push to the pages, without a board or a socket.
#include <gtest/gtest.h>

#include <chrono>

#include "boards/panel/event_hub.h"
#include "boards/panel/json_text.h"
#include "boards/panel/request_guard.h"

namespace board_panel {
namespace {

// Checks address parsing, the guard's three comparisons, the event hub's limits and JSON escaping
// by calling them directly. The guard tests build their guards from parsed addresses, so they rely
// on the parser tested first. The hub tests read with a zero wait, so they see just what is
// already queued and need no second thread.
TEST(ListenAddress, ParsesWhatListenTakes) {
  struct Case {
    const char* text;
    bool valid;
    const char* host;
    int port;
    bool loopback;
    bool wildcard;
  };
  // Rows marked invalid are checked for refusal only; their other columns are fillers.
  const Case cases[] = {
      {"127.0.0.1:0", true, "127.0.0.1", 0, true, false},
      {"127.9.9.9:8080", true, "127.9.9.9", 8080, true, false},
      {"0.0.0.0:8080", true, "0.0.0.0", 8080, false, true},
      {"192.168.1.5:65535", true, "192.168.1.5", 65535, false, false},
      {"[::1]:9000", true, "::1", 9000, true, false},
      {"[::]:9000", true, "::", 9000, false, true},
      {"127.0.0.1", false, "", 0, false, false},
      {"127.0.0.1:", false, "", 0, false, false},
      {"127.0.0.1:65536", false, "", 0, false, false},
      {"127.0.0.1:-1", false, "", 0, false, false},
      {"127.0.0.1:80x", false, "", 0, false, false},
      {"localhost:80", false, "", 0, false, false},
      {"::1:80", false, "", 0, false, false},
      {"[::1:80", false, "", 0, false, false},
  };
  for (const Case& c : cases) {
    const auto address = parse_listen_address(c.text);
    // An assertion, because a wrong validity would leave the checks below without a matching
    // address.
    ASSERT_EQ(address.has_value(), c.valid) << c.text;
    if (!address) continue;
    EXPECT_EQ(address->host, c.host) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
    EXPECT_EQ(address->loopback, c.loopback) << c.text;
    EXPECT_EQ(address->wildcard, c.wildcard) << c.text;
  }
}

TEST(RequestGuard, TakesOnlyItsTokenHostAndOrigin) {
  const std::string token = make_token();
  ASSERT_EQ(token.size(), 32u);
  EXPECT_NE(make_token(), token);
  const RequestGuard guard(*parse_listen_address("127.0.0.1:4711"), token);
  EXPECT_EQ(guard.panel_url(), "http://127.0.0.1:4711/?token=" + token);

  EXPECT_TRUE(guard.token_matches(token));
  // One digit short, one too long, and two of the right length. The last differs only in its final
  // character, and "g" is no hex digit, so it can never equal the real token.
  for (const std::string& wrong : {std::string(), token.substr(1), token + "0",
                                   std::string(32, '0'), token.substr(0, 31) + "g"})
    EXPECT_FALSE(guard.token_matches(wrong)) << wrong;

  for (const char* host : {"127.0.0.1:4711", "localhost:4711"})
    EXPECT_TRUE(guard.host_allowed(host));
  // Near misses: no port, the next port, and allowed names used as the beginning of a longer
  // foreign one, which a prefix comparison would let through.
  for (const char* host : {"", "127.0.0.1", "127.0.0.1:4712", "evil.example:4711",
                           "localhost.evil.example:4711", "127.0.0.1:4711.evil.example"})
    EXPECT_FALSE(guard.host_allowed(host)) << host;

  EXPECT_TRUE(guard.origin_allowed(std::nullopt));
  EXPECT_TRUE(guard.origin_allowed("http://127.0.0.1:4711"));
  EXPECT_TRUE(guard.origin_allowed("http://localhost:4711"));
  // Browsers send "null" for an origin they will not name. The others differ from the panel's in
  // host, scheme, port or a trailing path.
  for (const char* origin : {"null", "", "http://evil.example", "https://127.0.0.1:4711",
                             "http://127.0.0.1:4712", "http://127.0.0.1:4711/x"})
    EXPECT_FALSE(guard.origin_allowed(origin)) << origin;
}

TEST(RequestGuard, NamesAnotherAddressExactly) {
  const RequestGuard guard(*parse_listen_address("[::1]:80"), make_token());
  EXPECT_TRUE(guard.host_allowed("[::1]:80"));
  EXPECT_TRUE(guard.host_allowed("localhost:80"));
  // A LAN address is not loopback, so localhost is not added to its names.
  const RequestGuard lan(*parse_listen_address("192.168.1.5:80"), make_token());
  EXPECT_TRUE(lan.host_allowed("192.168.1.5:80"));
  EXPECT_FALSE(lan.host_allowed("localhost:80"));
}

TEST(EventHub, StartsAStreamWithTheStateAndRecentLog) {
  // Two streams, eight queued events, two log entries of history.
  EventHub hub(2, 8, 2);
  hub.publish_state("{\"a\":1}");
  for (const char* entry : {"1", "2", "3"}) hub.publish_log(entry);
  hub.publish_state("{\"a\":2}");
  auto stream = hub.open();
  ASSERT_TRUE(stream);
  std::vector<std::string> events;
  ASSERT_TRUE(stream->next(std::chrono::milliseconds(0), events));
  // The state comes first although it was published last, and only the newest one is sent. Of
  // entries 1, 2 and 3, the history of two has dropped 1.
  EXPECT_EQ(events,
            (std::vector<std::string>{"event: state\ndata: {\"a\":2}\n\n",
                                      "event: log\ndata: 2\n\n", "event: log\ndata: 3\n\n"}));
}

TEST(EventHub, BoundsStreamsAndDropsOneThatDoesNotRead) {
  // Two streams, each with room for three queued events.
  EventHub hub(2, 3, 10);
  auto reading = hub.open();
  auto stalled = hub.open();
  ASSERT_TRUE(reading && stalled);
  EXPECT_FALSE(hub.open()) << "a third stream past the limit of two";
  std::vector<std::string> events;
  // One stream takes its event in each round and stays at one queued. The other never reads, so
  // the fourth entry no longer fits its queue of three and the hub drops it.
  for (int i = 0; i < 5; ++i) {
    hub.publish_log(std::to_string(i));
    ASSERT_TRUE(reading->next(std::chrono::milliseconds(0), events));
    EXPECT_EQ(events.size(), 1u);
  }
  EXPECT_FALSE(stalled->next(std::chrono::milliseconds(0), events)) << "the stalled stream lives";
  // Dropping the stalled stream frees its place at once, without a close() from its owner.
  EXPECT_TRUE(hub.open()) << "the dropped stream still counts";
  hub.shut_down();
  // After shut_down() even a stream that kept up gets false, which is what ends the server's
  // /events responses.
  EXPECT_FALSE(reading->next(std::chrono::milliseconds(0), events));
}

TEST(JsonText, NoByteEndsTheStringOrBreaksUtf8) {
  EXPECT_EQ(json_string("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
  // The length of 5 keeps the trailing zero byte in the string. Bytes from 0x7f up are escaped one
  // by one, so the two bytes c3 a9 become two escapes and the output stays plain ASCII.
  EXPECT_EQ(json_string(std::string("\x01\x7f\xc3\xa9\0", 5)),
            "\"\\u0001\\u007f\\u00c3\\u00a9\\u0000\"");
}

}  // namespace
}  // namespace board_panel
