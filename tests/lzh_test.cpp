/*
 * Checks LZH against fixed vectors in two independent tests: one encodes the plain bytes, the
 * other decodes the written code. Since decoding starts from the written code and not from the
 * encoder's output, a mistake shared by encoder and decoder still fails.
 */
#include <gtest/gtest.h>

#include "archive/format.h"
#include "support/coding.h"

namespace pressor::test {
namespace {

struct LzhVector {
  const char* name;
  Bytes plain;
  const char* coded;
};

class LzhVectors : public ::testing::TestWithParam<LzhVector> {};

TEST_P(LzhVectors, EncodesToExactBytes) {
  const auto& v = GetParam();
  // The expected text goes through FromHex and back, so its spaces do not affect the comparison.
  EXPECT_EQ(ToHex(EncodeUnbounded(kMethodLzh, v.plain)), ToHex(FromHex(v.coded)));
}

TEST_P(LzhVectors, DecodesBack) {
  const auto& v = GetParam();
  // The plain size is passed in as the expected size: 60 for the four coded bytes of Zeros60.
  const Coded plain = Decode(kMethodLzh, FromHex(v.coded), static_cast<int32_t>(v.plain.size()));
  EXPECT_EQ(ToHex(plain.data), ToHex(v.plain));
}

INSTANTIATE_TEST_SUITE_P(
    Lzh, LzhVectors,
    ::testing::Values(LzhVector{"Empty", {}, ""}, LzhVector{"OneByte", {0x78}, "04"},
                      LzhVector{"TenSameBytes", Repeat(0x61, 10), "F6 C9 00 00"},
                      LzhVector{"MatchIntoInitialSpaces",
                                {0x20, 0x20, 0x20, 0x68, 0x65, 0x6C, 0x6C, 0x6F},
                                "8C 00 7D 3E 3F 8C 2F D8"},
                      LzhVector{"Zeros59", Repeat(0, 59), "C6 61 80 00"},
                      LzhVector{"Zeros60", Repeat(0, 60), "C6 62 00 00"},
                      LzhVector{"Zeros61", Repeat(0, 61), "C6 63 00 00"},
                      LzhVector{"Zeros100", Repeat(0, 100), "C6 63 00 16 00 00"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pressor::test
