/*
 * Pins down the byte format of the run-length method from both sides. One table of plain and coded
 * pairs is used twice, to demand the encoder's exact output and to decode it back; a second table
 * holds streams given to the decoder alone. A stream ending in a bare escape must throw, and
 * random data goes through encoder and decoder in turn.
 */
#include <gtest/gtest.h>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/format.h>
#include "support/byte_compare.h"
#include "support/coding.h"

namespace pressor::test {
namespace {

struct RleVector {
  const char* name;
  Bytes plain;
  const char* coded;
};

class RleVectors : public ::testing::TestWithParam<RleVector> {};

// A round trip alone is not enough: 41 94 02 also decodes to two bytes of 41, but the encoder must
// leave a pair plain.
TEST_P(RleVectors, EncodesToExactBytes) {
  const auto& v = GetParam();
  EXPECT_TRUE(SameBytes(EncodeUnbounded(kMethodRle, v.plain), FromHex(v.coded)));
}

TEST_P(RleVectors, DecodesBack) {
  const auto& v = GetParam();
  const Bytes coded = FromHex(v.coded);
  EXPECT_EQ(Decode(kMethodRle, coded, static_cast<int32_t>(v.plain.size())).data, v.plain);
}

// The count after the escape 94 covers the whole run, its first byte included, and 94 00 stands
// for a literal 94. A count is one byte, so a run of 257 becomes 41 94 FF for 255 bytes and two
// plain ones.
INSTANTIATE_TEST_SUITE_P(
    Rle, RleVectors,
    ::testing::Values(
        RleVector{"Empty", {}, ""}, RleVector{"ThreeZeros", Repeat(0, 3), "00 94 03"},
        RleVector{"OneEscape", {0x94}, "94 00"},
        RleVector{"ThreeEscapes", Repeat(0x94, 3), "94 00 94 00 94 00"},
        RleVector{"PairStaysPlain", {0x41, 0x41, 0x42}, "41 41 42"},
        RleVector{"RunOfThree", {0x41, 0x41, 0x41, 0x42}, "41 94 03 42"},
        RleVector{"Run255", Repeat(0x41, 255), "41 94 FF"},
        RleVector{"Run256", Repeat(0x41, 256), "41 94 FF 41"},
        RleVector{"Run257", Repeat(0x41, 257), "41 94 FF 41 41"},
        RleVector{"RunThenEscape", {0x94, 0x41, 0x41, 0x41, 0x41, 0x94}, "94 00 41 94 04 94 00"},
        RleVector{"TwoRuns", Cat(Repeat(0x41, 4), Repeat(0x42, 3)), "41 94 04 42 94 03"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DecodeOnly {
  const char* name;
  const char* coded;
  Bytes plain;
};

class RleDecodeOnly : public ::testing::TestWithParam<DecodeOnly> {};

TEST_P(RleDecodeOnly, Decodes) {
  // No bound: the stream alone says how much comes out.
  EXPECT_EQ(Decode(kMethodRle, FromHex(GetParam().coded), -1).data, GetParam().plain);
}

// A count n adds n - 1 copies of the previous byte, which counts as 0 at the start: 94 04 gives
// three zeros.
INSTANTIATE_TEST_SUITE_P(
    Rle, RleDecodeOnly,
    ::testing::Values(
        DecodeOnly{"CountOneIsNothing", "41 94 01", {0x41}},
        DecodeOnly{"CountTwoIsOneCopy", "41 94 02", {0x41, 0x41}},
        DecodeOnly{"RunAtStartRepeatsZero", "94 04", Repeat(0, 3)},
        DecodeOnly{"PairAfterPairRepeatsEscape", "41 94 03 94 03", {0x41, 0x41, 0x41, 0x94, 0x94}}),
    [](const auto& info) { return std::string(info.param.name); });

// An escape whose count would lie past the end of the stream: the 0 read
// there is not data, whatever size is asked for.
TEST(Rle, LoneEscapeAtEndFails) {
  // Size 1 is already met by the plain 41, yet the escape after it must still throw.
  for (int32_t size : {-1, 1, 2})
    EXPECT_THROW(Decode(kMethodRle, FromHex("41 94"), size), EBadChecksum) << size;
}

TEST(Rle, RoundTripsRandomDataWithRuns) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    Bytes data;
    Bytes noise = RandomBytes(5000, seed);
    for (size_t i = 0; i < noise.size(); ++i) {
      // Runs of every length up to 600, of ordinary bytes and of the escape.
      const uint8_t b = noise[i] % 7 == 0 ? 0x94 : noise[i];
      data.insert(data.end(), 1 + noise[(i + 1) % noise.size()] % (i % 3 == 0 ? 600 : 4), b);
    }
    const Coded coded = Encode(kMethodRle, data);
    const Coded plain = Decode(kMethodRle, coded.data, static_cast<int32_t>(data.size()));
    EXPECT_EQ(plain.data, data) << "seed " << seed;
    EXPECT_EQ(plain.checksum, coded.checksum);
  }
}

}  // namespace
}  // namespace pressor::test
