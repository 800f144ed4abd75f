// SPDX-License-Identifier: MIT
// The request channel's frames: requests go through whole, and each side finds the start of
// its exchange behind whatever a connection before it left on the port.
#include "kernelboard/channel/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

using kernelboard::channel::decode_request;
using kernelboard::channel::encode_frame;
using kernelboard::channel::encode_request;
using kernelboard::channel::FrameReader;
using kernelboard::channel::FrameType;
using kernelboard::channel::Request;

const std::string kId(16, '\x07');

std::string payload_of(const std::string& frame) {
  FrameReader reader;
  reader.add(frame.data(), frame.size());
  auto decoded = reader.next();
  return decoded ? decoded->payload : "<no frame>";
}

TEST(ChannelTest, RequestKeepsItsWordsAsTheyAre) {
  const Request request{kId, "/tmp/a b", {"sh", "-c", "echo 'x' \"$y\"; exit 3", "", "KBch"}};
  const std::optional<Request> decoded = decode_request(payload_of(encode_request(request)));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->id, kId);
  EXPECT_EQ(decoded->folder, request.folder);
  EXPECT_EQ(decoded->words, request.words);
}

TEST(ChannelTest, MalformedRequestsAreRefused) {
  const std::vector<std::string> payloads = {
      "",                    // no id
      std::string(15, 'i'),  // id cut short
      kId + "/",             // folder not terminated
      kId + "/\0"s,          // no command
      kId + "/\0\0"s,        // an empty command name
      kId + "/\0true"s,      // last word not terminated
  };
  for (const std::string& payload : payloads)
    EXPECT_FALSE(decode_request(payload)) << testing::PrintToString(payload);
}

// A frame that comes a byte at a time is handed out once, whole.
TEST(ChannelTest, FrameSplitAcrossReads) {
  const std::string frame = encode_frame(FrameType::kStdout, "line one\nline two\n");
  FrameReader reader;
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
    reader.add(&frame[i], 1);
    ASSERT_FALSE(reader.next()) << "after " << i + 1 << " bytes";
  }
  reader.add(&frame.back(), 1);
  const auto got = reader.next();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->type, FrameType::kStdout);
  EXPECT_EQ(got->payload, "line one\nline two\n");
  EXPECT_FALSE(reader.next());
}

// A new connection may begin inside the previous one's output, even inside a marker and a
// header that announces more than ever comes; the client waits for its own acceptance and
// reads the frames after it.
TEST(ChannelTest, ClientSkipsWhatAnEarlierConnectionLeft) {
  const std::string earlier = encode_frame(FrameType::kStdout, "old output KBch");
  const std::string stale = earlier.substr(5) + "KBchO\xff\xff\xff\x7f" +
                            encode_frame(FrameType::kStatus, "0") +
                            encode_frame(FrameType::kAccepted, std::string(16, 'z'));
  const std::string ours = encode_frame(FrameType::kAccepted, kId);
  const std::string stream = stale + ours + encode_frame(FrameType::kStderr, "new") +
                             encode_frame(FrameType::kStatus, "7");
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, stream.size()}) {
    FrameReader reader;
    bool started = false;
    std::vector<std::string> frames;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      const std::string piece = stream.substr(at, chunk);
      reader.add(piece.data(), piece.size());
      if (!started && !(started = reader.skip_to(ours))) continue;
      while (auto frame = reader.next())
        frames.push_back(std::string(1, static_cast<char>(frame->type)) + frame->payload);
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"Enew", "S7"})) << "read " << chunk << " at a time";
  }
}

// The board finds a request behind a cut-off frame, and skips a header with an unknown type
// or a length beyond the limit.
TEST(ChannelTest, BoardFindsTheRequestBehindGarbage) {
  const std::string request = encode_request(Request{kId, "/", {"true"}});
  const std::string stream =
      "xxKBc" + std::string("KBchZ\x01\0\0\0"s) + "KBchR\xff\xff\xff\xff" + request;
  FrameReader reader;
  reader.add(stream.data(), stream.size());
  const auto frame = reader.next();
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->type, FrameType::kRequest);
  const auto decoded = decode_request(frame->payload);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->words, std::vector<std::string>{"true"});
}

}  // namespace
