// SPDX-License-Identifier: MIT
#include "probe/mac_extract.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

// Checks extract_ble_mac against fixed replies: the address is the text after the first marker,
// less its last character and cut to 127. The helper turns the call into an optional, so one table
// holds both outcomes: nullopt for no marker, an empty string for a marker with nothing left to
// keep. Two further tests call the function directly, for zero bytes inside a reply and for a
// buffer that must stay untouched.
std::optional<std::string> extract(const std::string& reply) {
  char address[macprobe::kAddressBufferSize];
  std::memset(address, 'X', sizeof address);  // the terminator must come from the function
  if (!macprobe::extract_ble_mac(reply.c_str(), address)) return std::nullopt;
  return std::string(address);
}

TEST(MacExtract, TableOfReplies) {
  // Alone, 128 characters lose the last one and just fit; with a line feed added, 128 would remain
  // and the cap removes one more.
  const std::string rest128(128, 'a');
  const std::string rest200 = std::string(100, 'b') + std::string(100, 'c');
  struct Case {
    const char* name;
    std::string reply;
    std::optional<std::string> address;
  } cases[] = {
      {"twelve characters and a line feed", "BLEMAC:A1B2C3D4E5F6\n", "A1B2C3D4E5F6"},
      {"carriage return stays, line feed goes", "BLEMAC:A1B2C3D4E5F6\r\n", "A1B2C3D4E5F6\r"},
      {"text before the marker is ignored", "\r\n+OK BLEMAC:001122334455\n", "001122334455"},
      {"a status line joins the address", "BLEMAC:001122334455\r\nOK\r\n", "001122334455\r\nOK\r"},
      {"nothing after the marker", "BLEMAC:", ""},
      {"only the closing character", "BLEMAC:\n", ""},
      {"no closing character: the last address character goes", "BLEMAC:AB", "A"},
      {"rest of exactly 128 keeps 127", "BLEMAC:" + rest128, std::string(127, 'a')},
      {"rest of 129 keeps 127", "BLEMAC:" + rest128 + "\n", std::string(127, 'a')},
      {"rest of 200 keeps the first 127", "BLEMAC:" + rest200,
       std::string(100, 'b') + std::string(27, 'c')},
      {"rest of 127 keeps 126", "BLEMAC:" + std::string(127, 'd'), std::string(126, 'd')},
      {"first of two markers counts", "BLEMAC:111111111111\nBLEMAC:222222222222\n",
       "111111111111\nBLEMAC:222222222222"},
      {"echo of the request has no marker", "AT+BLEMAC?\r\n", std::nullopt},
      {"error text has no marker", "ERROR\r\n", std::nullopt},
      {"lower case is no marker", "blemac:001122334455\n", std::nullopt},
      {"marker without its colon", "BLEMAC 001122334455\n", std::nullopt},
      {"empty reply", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract(c.reply), c.address);
  }
}

TEST(MacExtract, ZeroByteEndsTheReplyText) {
  const char before_marker[] = "OK\0BLEMAC:001122334455\n";
  // The literal is split after \0 because an octal escape takes up to three digits: joined, \022
  // would become one character.
  const char inside_address[] =
      "BLEMAC:0011\0"
      "22334455\n";
  char address[macprobe::kAddressBufferSize] = {};
  EXPECT_FALSE(macprobe::extract_ble_mac(before_marker, address));
  ASSERT_TRUE(macprobe::extract_ble_mac(inside_address, address));
  // The text stops at the zero byte, so 0011 follows the marker and dropping its last character
  // gives 001.
  EXPECT_STREQ(address, "001");
}

TEST(MacExtract, NoMarkerLeavesTheAddressAlone) {
  char address[macprobe::kAddressBufferSize];
  std::memset(address, 'X', sizeof address);
  EXPECT_FALSE(macprobe::extract_ble_mac("ERROR\n", address));
  for (char c : address) ASSERT_EQ(c, 'X');
}

}  // namespace
