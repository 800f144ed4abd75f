// SPDX-License-Identifier: MIT
// The MD5 operations against RFC 1321's vectors and an independent oracle.
#include <boardkit/digest/md5.h>
#include "digest/tests/md5_block_reference.h"
#include "digest/tests/md5_oracle.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <cstddef>
#include <cstring>
#include <random>

namespace digest_test {
namespace {

// Feeds the message through one init, one update for each piece and one finish, in the order
// given. The pieces must add up to message.size(): a larger sum would make an update read past the
// vector before the check after the loop reports it. The checks are EXPECT rather than ASSERT
// because a fatal assertion cannot return from a function with a result.
Digest digest_in_pieces(const std::vector<uint8_t>& message, const std::vector<size_t>& pieces) {
  md5_accumulator acc;
  EXPECT_EQ(zeth_MD5_Init(&acc), 1);
  size_t offset = 0;
  for (size_t piece : pieces) {
    EXPECT_EQ(zeth_MD5_Update(&acc, message.data() + offset, piece), 1);
    offset += piece;
  }
  EXPECT_EQ(offset, message.size());
  Digest digest{};
  EXPECT_EQ(zeth_MD5_Final(digest.data(), &acc), 1);
  return digest;
}

// The braces make a list of one piece, not a vector of message.size() elements. An empty message
// therefore still gets one update, of length 0.
Digest digest_whole(const std::vector<uint8_t>& message) {
  return digest_in_pieces(message, {message.size()});
}

// Takes the characters without the terminating NUL, so "abc" gives 3 bytes.
std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The generator comes by reference, so each call moves it on and later messages differ. With a
// fixed seed std::mt19937 yields the same sequence on every platform, so a failing message can be
// produced again.
std::vector<uint8_t> random_message(std::mt19937& random, size_t length) {
  std::vector<uint8_t> message(length);
  for (auto& byte : message) {
    byte = static_cast<uint8_t>(random());
  }
  return message;
}

TEST(Md5, Rfc1321TestSuiteWholeAndByteByByte) {
  const struct {
    const char *message, *digest;
  } suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& vector : suite) {
    const auto message = bytes(vector.message);
    EXPECT_EQ(to_hex(digest_whole(message)), vector.digest) << '"' << vector.message << '"';
    // Parentheses matter here: they ask for message.size() pieces of 1 byte, where braces would
    // give two pieces. For the empty message the list is empty, so finish follows init with no
    // update between them.
    EXPECT_EQ(to_hex(digest_in_pieces(message, std::vector<size_t>(message.size(), 1))),
              vector.digest);
  }
}

TEST(Md5, LengthsAroundTheBlockAndPaddingBoundaries) {
  std::mt19937 random(7);
  // Padding needs 1 byte for 0x80 and 8 for the count. 55 bytes fill one block exactly (55 + 1 + 8
  // = 64), while 56 spill into a second; 119 and 120 repeat this one block later.
  for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u}) {
    const auto message = random_message(random, length);
    const Digest expected = oracle_md5(message);
    EXPECT_EQ(to_hex(digest_whole(message)), to_hex(expected)) << length << " bytes";
    // the same message again, split so that the buffered head and the direct blocks both occur
    for (size_t first : {1u, 55u, 63u, 64u}) {
      // Without this guard length - first would wrap round, as for 55 - 63. When both are equal
      // the second piece is empty, which is allowed.
      if (first <= length) {
        EXPECT_EQ(digest_in_pieces(message, {first, length - first}), expected)
            << length << " split at " << first;
      }
    }
  }
}

TEST(Md5, RandomMessagesInRandomPiecesMatchTheOracle) {
  std::mt19937 random(20240613);
  for (int round = 0; round < 60; ++round) {
    const size_t length = round < 40 ? random() % 700 : random() % 70000;
    const auto message = random_message(random, length);
    std::vector<size_t> pieces;
    for (size_t left = length; left > 0;) {
      // Three kinds of split take turns: pieces of 0 to 2 bytes that creep through the buffer, of
      // 0 to 129 that cross block boundaries, and of up to 4999 that span many blocks.
      const size_t bound = (round % 3 == 0) ? 3 : (round % 3 == 1) ? 130 : 5000;
      const size_t piece = std::min<size_t>(left, random() % bound);  // zero-length pieces included
      pieces.push_back(piece);
      left -= piece;
    }
    EXPECT_EQ(to_hex(digest_in_pieces(message, pieces)), to_hex(oracle_md5(message)))
        << "round " << round;
  }
}

TEST(Md5, StateAfterFinishHoldsTheDigestAndAnEmptyZeroedBuffer) {
  // With 61 bytes the tail leaves no room for 0x80 and the 8 count bytes (61 + 9 = 70), so finish
  // has to pad across two blocks.
  const auto message = bytes("message digest, sixty-one bytes long, to leave a pending tail");
  md5_accumulator acc;
  zeth_MD5_Init(&acc);
  zeth_MD5_Update(&acc, message.data(), message.size());
  EXPECT_EQ(acc.pending_len, message.size() % 64);
  Digest digest{};
  zeth_MD5_Final(digest.data(), &acc);

  EXPECT_EQ(acc.pending_len, 0u);
  EXPECT_EQ(std::count(std::begin(acc.pending_block), std::end(acc.pending_block), 0), 64);
  // The count covers the message alone, 8 * 61 = 488 bits; padding must not be added to it.
  EXPECT_EQ(acc.bit_count_low, 8 * message.size());
  EXPECT_EQ(acc.bit_count_high, 0u);
  const uint32_t words[] = {acc.chain_a, acc.chain_b, acc.chain_c, acc.chain_d};
  for (int i = 0; i < 16; ++i) {
    // The digest is the four chaining words, each with its low byte first: byte 5 is bits 8 to 15
    // of chain_b.
    EXPECT_EQ(digest[i], static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)))) << "byte " << i;
  }
  EXPECT_EQ(digest, oracle_md5(message));
}

TEST(Md5, InitSetsTheRfcValuesAndClearsEverythingElse) {
  md5_accumulator acc;
  // A nonzero fill makes a field that init leaves alone show up; fresh stack memory might happen
  // to be zero.
  memset(&acc, 0xa5, sizeof acc);
  EXPECT_EQ(zeth_MD5_Init(&acc), 1);
  EXPECT_EQ(acc.chain_a, 0x67452301u);
  EXPECT_EQ(acc.chain_b, 0xefcdab89u);
  EXPECT_EQ(acc.chain_c, 0x98badcfeu);
  EXPECT_EQ(acc.chain_d, 0x10325476u);
  EXPECT_EQ(acc.bit_count_low | acc.bit_count_high | acc.pending_len, 0u);
  EXPECT_EQ(std::count(std::begin(acc.pending_block), std::end(acc.pending_block), 0), 64);
}

TEST(Md5, AbsorbOfNothingWithNullDataChangesNothing) {
  md5_accumulator acc;
  zeth_MD5_Init(&acc);
  // Five pending bytes give the buffer and the counts something that a faulty empty update could
  // disturb.
  zeth_MD5_Update(&acc, "abcde", 5);
  md5_accumulator before;
  memcpy(&before, &acc, sizeof acc);
  EXPECT_EQ(zeth_MD5_Update(&acc, nullptr, 0), 1);
  EXPECT_EQ(memcmp(&before, &acc, sizeof acc), 0);
}

TEST(Md5, FullBufferIsClearedOnceTransformed) {
  md5_accumulator acc;
  zeth_MD5_Init(&acc);
  const auto message = bytes(std::string(70, 'q'));
  zeth_MD5_Update(&acc, message.data(), 10);
  zeth_MD5_Update(&acc, message.data() + 10, 54);  // fills the buffer exactly
  EXPECT_EQ(acc.pending_len, 0u);
  EXPECT_EQ(std::count(std::begin(acc.pending_block), std::end(acc.pending_block), 0), 64);
  zeth_MD5_Update(&acc, message.data() + 64, 6);
  EXPECT_EQ(acc.pending_len, 6u);
  // The message has no zero bytes, so 64 - 6 = 58 zeros proves that nothing of the first block is
  // left behind the new tail.
  EXPECT_EQ(std::count(std::begin(acc.pending_block), std::end(acc.pending_block), 0), 58);
}

TEST(Md5, BlocksAtOddAddressesGiveTheSameChain) {
  std::mt19937 random(3);
  const auto blocks = random_message(random, 4 * 64);
  // The 8 spare bytes leave room for the largest shift, 7.
  std::vector<uint8_t> shifted(blocks.size() + 8);
  for (size_t offset : {1u, 2u, 3u, 5u, 7u}) {
    memcpy(shifted.data() + offset, blocks.data(), blocks.size());
    md5_accumulator aligned, odd;
    zeth_MD5_Init(&aligned);
    zeth_MD5_Init(&odd);
    md5_block_data_order(&aligned, blocks.data(), 4);
    md5_block_data_order(&odd, shifted.data() + offset, 4);
    EXPECT_EQ(memcmp(&aligned, &odd, sizeof aligned), 0) << "offset " << offset;
    // the absorb operation hands odd addresses of the caller's bytes straight through
    EXPECT_EQ(
        digest_whole(
            std::vector<uint8_t>(shifted.begin() + offset, shifted.begin() + offset + 200)),
        oracle_md5(std::vector<uint8_t>(shifted.begin() + offset, shifted.begin() + offset + 200)));
  }
}

TEST(Md5, BlockTransformTouchesOnlyTheChainAndCountZeroDoesNothing) {
  md5_accumulator acc;
  zeth_MD5_Init(&acc);
  // Leaves a nonzero count and buffer, so that a stray write to them by the transform would be
  // seen.
  zeth_MD5_Update(&acc, "pending", 7);
  md5_accumulator before;
  memcpy(&before, &acc, sizeof acc);
  md5_block_data_order(&acc, nullptr, 0);
  EXPECT_EQ(memcmp(&before, &acc, sizeof acc), 0);

  const std::vector<uint8_t> block(64, 0x5a);
  md5_block_data_order(&acc, block.data(), 1);
  EXPECT_NE(acc.chain_a, before.chain_a);
  EXPECT_EQ(acc.bit_count_low, before.bit_count_low);
  EXPECT_EQ(acc.pending_len, before.pending_len);
  EXPECT_EQ(memcmp(acc.pending_block, before.pending_block, 64), 0);
}

// The library's compression function (assembly on ARM) against the portable one, from random
// chaining words, at every alignment and over one to a thousand blocks in one call.
TEST(Md5, BlockTransformMatchesThePortableOneAtAnyAddressAndCount) {
  std::mt19937 random(11);
  const auto buffer = random_message(random, 1000 * 64 + 8);
  for (size_t offset : {0u, 1u, 2u, 3u, 4u, 6u}) {
    for (size_t count : {1u, 2u, 3u, 17u, 1000u}) {
      md5_accumulator start;
      // Random bytes go into every field, not just the chain, so the later comparison with start
      // can also reveal writes behind the chain.
      for (size_t i = 0; i < sizeof start; ++i) {
        reinterpret_cast<unsigned char*>(&start)[i] = static_cast<unsigned char>(random());
      }
      md5_accumulator library, reference;
      memcpy(&library, &start, sizeof start);
      memcpy(&reference, &start, sizeof start);
      md5_block_data_order(&library, buffer.data() + offset, count);
      md5_blocks_reference(&reference, buffer.data() + offset, count);
      EXPECT_EQ(memcmp(&library, &reference, sizeof library), 0)
          << count << " blocks at offset " << offset;
      // Agreement between the two functions would not show a write that both make, so the rest is
      // compared with the starting state. This counts on the chaining words lying before
      // bit_count_low in the struct.
      EXPECT_EQ(memcmp(&library.bit_count_low, &start.bit_count_low,
                       sizeof start - offsetof(md5_accumulator, bit_count_low)),
                0)
          << "beyond the chain, " << count << " blocks at offset " << offset;
    }
  }
}

// Every length across the first blocks, at shifting addresses, against the portable
// compression function run over the message padded as RFC 1321 section 3 builds it.
TEST(Md5, EveryLengthUpTo1100MatchesThePortableTransformOfTheRfcPadding) {
  std::mt19937 random(5);
  // The 3 extra bytes cover the largest shift, length % 4.
  const auto buffer = random_message(random, 1100 + 3);
  for (size_t length = 0; length <= 1100; ++length) {
    const uint8_t* message = buffer.data() + length % 4;
    std::vector<uint8_t> padded(message, message + length);
    padded.push_back(0x80);
    // For 55 bytes the 0x80 already reaches 56 and no zero is added; for 56 it reaches 57, and 63
    // zeros lead to 120, so the count ends a second block.
    while (padded.size() % 64 != 56) {
      padded.push_back(0);
    }
    for (int i = 0; i < 8; ++i) {
      // The product is formed in 64 bits before the shift, and goes out low byte first: 1100 bytes
      // are 8800 bits, 0x2260, stored as 0x60, 0x22 and six zeros.
      padded.push_back(static_cast<uint8_t>(uint64_t{8} * length >> (8 * i)));
    }
    md5_accumulator reference;
    zeth_MD5_Init(&reference);
    md5_blocks_reference(&reference, padded.data(), padded.size() / 64);
    Digest expected{};
    const uint32_t words[] = {reference.chain_a, reference.chain_b, reference.chain_c,
                              reference.chain_d};
    for (int i = 0; i < 16; ++i) {
      expected[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
    }

    EXPECT_EQ(to_hex(digest_whole(std::vector<uint8_t>(message, message + length))),
              to_hex(expected))
        << length << " bytes";
  }
}

// The count of 2^32 bits (512 MiB) is reached by setting the low word near its limit.
TEST(Md5, BitCountCarriesIntoTheHighWordAndIsPaddedLittleEndian) {
  md5_accumulator acc;
  zeth_MD5_Init(&acc);
  // Adding 24 bits gives 0x100000008: the low word keeps 8 and the carry lifts the high word from
  // 6 to 7. pending_len stays 0 although this count is no whole number of blocks, so the three
  // bytes land at the start of the buffer, where the block built by hand has them.
  acc.bit_count_low = 0xfffffff0;  // two bytes short of 2^32 bits
  acc.bit_count_high = 6;
  zeth_MD5_Update(&acc, "xyz", 3);
  EXPECT_EQ(acc.bit_count_low, 8u);
  EXPECT_EQ(acc.bit_count_high, 7u);

  // The final block the RFC prescribes, built by hand: the 3 bytes, 0x80, zeros, the count.
  md5_accumulator by_hand;
  // The copy has to be taken before finish, which changes the chain of acc.
  memcpy(&by_hand, &acc, sizeof acc);
  uint8_t block[64] = {'x', 'y', 'z', 0x80};
  const uint8_t count[8] = {8, 0, 0, 0, 7, 0, 0, 0};
  memcpy(block + 56, count, 8);
  md5_block_data_order(&by_hand, block, 1);

  Digest digest{};
  zeth_MD5_Final(digest.data(), &acc);
  // Only the chains can be compared, since finish also clears the buffer and by_hand keeps its
  // own.
  EXPECT_EQ(acc.chain_a, by_hand.chain_a);
  EXPECT_EQ(acc.chain_b, by_hand.chain_b);
  EXPECT_EQ(acc.chain_c, by_hand.chain_c);
  EXPECT_EQ(acc.chain_d, by_hand.chain_d);
}

// One absorb of 2^29 bytes carries its length bits above bit 31 straight into the high word.
TEST(Md5Large, OneAbsorbOf512MiBCountsTwoTo32Bits) {
  constexpr size_t kLength = size_t{1} << 29;
  // An anonymous mapping reads as zeros, so no 512 MiB buffer has to be filled first.
  void* zeros =
      mmap(nullptr, kLength, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(zeros, MAP_FAILED);
  md5_accumulator acc;
  zeth_MD5_Init(&acc);
  zeth_MD5_Update(&acc, zeros, kLength);
  // 2^29 bytes times 8 is 2^32 bits, so the low word is 0 and the high word 1. A length multiplied
  // in 32 bits alone would lose the whole count.
  EXPECT_EQ(acc.bit_count_low, 0u);
  EXPECT_EQ(acc.bit_count_high, 1u);
  Digest digest{};
  zeth_MD5_Final(digest.data(), &acc);
  munmap(zeros, kLength);
  EXPECT_EQ(to_hex(digest), "aa559b4e3523a6c931f08f4df52d58f2");  // md5sum of 512 MiB of zeros
}

}  // namespace
}  // namespace digest_test
