// The one-call Encode / Decode of a buffer: what it encodes decodes back,
// a wrong sum, size or key is refused, and data that do not shrink are
// refused unless allowed.
#include <pressor/archive/buffer_coding.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/format.h>
#include "sample_manual.h"

namespace pressor {
namespace {

// The text in what becomes the suffix of the generated test's name, so it must be unique and made
// of letters, digits or underscores. A key of 0 stands for unmasked data and decides which
// exception the test expects.
struct CodingCase {
  const char* what;
  uint8_t method;
  int32_t key;
};

class BufferCoding : public testing::TestWithParam<CodingCase> {};

TEST_P(BufferCoding, DecodesWhatItEncoded) {
  const std::vector<uint8_t> plain = Bytes(Manual());
  const Encoded coded = Encode(plain, {.method = GetParam().method, .key = GetParam().key});
  EXPECT_LT(coded.data.size(), plain.size());
  const DecodeOptions options{.method = GetParam().method,
                              .key = GetParam().key,
                              .size = static_cast<int32_t>(plain.size()),
                              .checksum = coded.checksum};
  EXPECT_EQ(Decode(coded.data, options), plain);
  // Masked data that do not come out right were masked with another key.
  const auto expectRefused = [&](const DecodeOptions& wrong) {
    if (GetParam().key != 0)
      EXPECT_THROW(Decode(coded.data, wrong), EInvalidKey);
    else
      EXPECT_THROW(Decode(coded.data, wrong), EBadChecksum);
  };
  DecodeOptions wrongSum = options;
  // Flipping the lowest bit moves the sum by exactly one, up or down, so it cannot stay equal to
  // the right one.
  wrongSum.checksum ^= 1;
  expectRefused(wrongSum);
  DecodeOptions shorter = options;
  // The stream still codes the full plain text, so asking for one byte less must fail rather than
  // return a cut result.
  shorter.size -= 1;
  expectRefused(shorter);
  DecodeOptions otherKey = options;
  // Flips a single bit: 0x1234ABCD becomes 0x1234AACD. For the unkeyed cases this would turn 0
  // into 0x100, which the condition below leaves untried.
  otherKey.key ^= 0x100;
  if (GetParam().key != 0) {
    EXPECT_THROW(Decode(coded.data, otherKey), EInvalidKey);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, BufferCoding,
                         testing::Values(CodingCase{"Rle", kMethodRle, 0},
                                         CodingCase{"Lzh", kMethodLzh, 0},
                                         CodingCase{"Lh5", kMethodLh5, 0},
                                         CodingCase{"Lh5Keyed", kMethodLh5, 0x1234ABCD}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(BufferCoding, DataThatDoNotShrinkAreRefusedUnlessAllowed) {
  std::vector<uint8_t> noise(4096);
  // The shifts and xors below would keep a state of zero at zero, so the seed must not be 0. Being
  // fixed, it gives the same noise on each run.
  uint32_t state = 12345;
  for (uint8_t& b : noise) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<uint8_t>(state >> 24);
  }
  EXPECT_THROW(Encode(noise, {.method = kMethodLh5}), EUnableToCompress);
  // The same noise is now coded although the result exceeds 4096 bytes, and it must still decode
  // to the original.
  const Encoded coded = Encode(noise, {.method = kMethodLh5, .mustShrink = false});
  EXPECT_GT(coded.data.size(), noise.size());
  EXPECT_EQ(Decode(coded.data, {.method = kMethodLh5,
                                .size = static_cast<int32_t>(noise.size()),
                                .checksum = coded.checksum}),
            noise);
}

}  // namespace
}  // namespace pressor
