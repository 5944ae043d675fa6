// LZH encoder: exact streams for small inputs (decoded back), round trips
// through the decoder over data of many shapes and sizes, output pinned by
// digests, the output limit of compress mode, and the window's reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/format.h>
#include "lzh_test_helpers.h"
#include "support/byte_compare.h"
#include "support/coding.h"

namespace pressor::test {
namespace {

Bytes Text(const char* s) {
  return Bytes(s, s + std::char_traits<char>::length(s));
}

uint32_t Sum(const Bytes& b) {
  uint32_t sum = 0;
  for (uint8_t x : b) sum += x;
  return sum;
}

// Records with counters, tags and a little noise, like tables in a program file.
Bytes BinaryLike(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(count + 16);
  for (uint32_t i = 0; out.size() < count; ++i) {
    const uint32_t v = i * 12 + (rng() % 4 == 0 ? rng() % 65536 : 0);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    const uint8_t tag[] = {0x4D, 0x5A, 0x00, 0x00, 0xFF, 0xFF, 0x01, static_cast<uint8_t>(rng())};
    out.insert(out.end(), tag, tag + 2 + rng() % 6);
  }
  out.resize(count);
  return out;
}

// A sorted word list, one word a line: the strings arrive in order, so the
// match trees grow long one-sided chains.
Bytes SortedWords(size_t count) {
  static const char* const kSyllables[] = {"ab", "ac", "al", "an", "ar", "be", "ca", "co",
                                           "de", "di", "el", "en", "er", "in", "is", "la",
                                           "le", "li", "ma", "me", "mo", "ne", "no", "on",
                                           "or", "ra", "re", "ri", "ro", "se", "st", "ta"};
  static const char* const kSuffixes[] = {"", "s", "ed"};
  std::string out;
  for (const char* a : kSyllables)
    for (const char* b : kSyllables)
      for (const char* c : kSyllables)
        for (const char* suffix : kSuffixes) {
          if (out.size() >= count) break;
          (out += a) += b;
          (out += c) += suffix;
          out += '\n';
        }
  out.resize(std::min(out.size(), count));
  return Bytes(out.begin(), out.end());
}

// Log lines: a clock, a few hosts and messages, numbers from a plain
// congruential generator.
Bytes LogLines(size_t count) {
  static const char* const kHosts[] = {"alpha", "beta", "gamma", "delta"};
  static const char* const kEvents[] = {"session opened", "session closed", "connection from",
                                        "accepted key for", "timeout on"};
  std::string out;
  uint32_t x = 12345;
  for (uint32_t n = 0; out.size() < count; ++n) {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    const uint32_t sec = n / 3;
    char line[128];
    std::snprintf(line, sizeof line, "Jan %2u %02u:%02u:%02u %s sshd[%u]: %s user%u port %u\n",
                  1 + sec / 86400 % 28, sec / 3600 % 24, sec / 60 % 60, sec % 60,
                  kHosts[(x >> 8) % 4], 1000 + (x >> 4) % 9000, kEvents[(x >> 12) % 5],
                  (x >> 16) % 50, 1024 + (x >> 3) % 60000);
    out += line;
  }
  out.resize(count);
  return Bytes(out.begin(), out.end());
}

// Bytes kept in the window so that a decoder of the published scheme sees
// the same thing as ours: expected output hex, coded hex.
struct LzhVector {
  const char* name;
  Bytes plain;
  const char* coded;
};

class LzhVectors : public ::testing::TestWithParam<LzhVector> {};

TEST_P(LzhVectors, EncodesToExactBytes) {
  const auto& v = GetParam();
  EXPECT_TRUE(SameBytes(EncodeUnbounded(kMethodLzh, v.plain), FromHex(v.coded)));
}

TEST_P(LzhVectors, DecodesBack) {
  const auto& v = GetParam();
  const Coded plain = Decode(kMethodLzh, FromHex(v.coded), static_cast<int32_t>(v.plain.size()));
  EXPECT_EQ(ToHex(plain.data), ToHex(v.plain));
  EXPECT_EQ(plain.checksum, Sum(v.plain));
}

INSTANTIATE_TEST_SUITE_P(
    Lzh, LzhVectors,
    ::testing::Values(LzhVector{"Empty", {}, ""}, LzhVector{"OneByte", {0x78}, "04"},
                      LzhVector{"TenSameBytes", Repeat(0x61, 10), "F6 C9 00 00"},
                      LzhVector{"MatchIntoInitialSpaces", Text("   hello"),
                                "8C 00 7D 3E 3F 8C 2F D8"},
                      LzhVector{"Zeros59", Repeat(0, 59), "C6 61 80 00"},
                      LzhVector{"Zeros60", Repeat(0, 60), "C6 62 00 00"},
                      LzhVector{"Zeros61", Repeat(0, 61), "C6 63 00 00"},
                      LzhVector{"Zeros100", Repeat(0, 100), "C6 63 00 16 00 00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lzh, OutputAsLargeAsTheInputIsAccepted) {
  EXPECT_EQ(ToHex(Encode(kMethodLzh, {0x78}).data), "04");
  EXPECT_EQ(ToHex(Encode(kMethodLzh, Text("   hello")).data), "8C 00 7D 3E 3F 8C 2F D8");
}

TEST(Lzh, IncompressibleDataCannotBeCompressed) {
  for (size_t size : {100u, 5000u, 20000u}) {
    try {
      Encode(kMethodLzh, RandomBytes(size, 7));
      ADD_FAILURE() << size << " random bytes were compressed";
    } catch (const EUnableToCompress& e) {
      EXPECT_STREQ(e.what(), "Could not compress data");
    }
  }
}

struct RoundTrip {
  const char* name;
  std::function<Bytes()> make;
};

class LzhRoundTrips : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(LzhRoundTrips, DecodesToTheInput) {
  const Bytes data = GetParam().make();
  const Bytes coded = EncodeUnbounded(kMethodLzh, data);
  const Coded plain = Decode(kMethodLzh, coded, static_cast<int32_t>(data.size()));
  ASSERT_EQ(plain.data.size(), data.size());
  EXPECT_TRUE(plain.data == data);
  EXPECT_EQ(plain.checksum, Sum(data));
  if (coded.size() <= data.size()) {
    // In compress mode the same bytes come out, with the plain sum.
    const Coded limited = Encode(kMethodLzh, data);
    EXPECT_TRUE(limited.data == coded);
    EXPECT_EQ(limited.checksum, Sum(data));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lzh, LzhRoundTrips,
    ::testing::Values(RoundTrip{"Text4035", [] { return SampleText(4035); }},
                      RoundTrip{"Text4036", [] { return SampleText(4036); }},
                      RoundTrip{"Text4037", [] { return SampleText(4037); }},
                      RoundTrip{"Text4096", [] { return SampleText(4096); }},
                      RoundTrip{"Text8192", [] { return SampleText(8192, 2); }},
                      RoundTrip{"Text3MB", [] { return SampleText(3 << 20, 3); }},
                      RoundTrip{"Binary4096", [] { return BinaryLike(4096, 1); }},
                      RoundTrip{"Binary8193", [] { return BinaryLike(8193, 2); }},
                      RoundTrip{"Binary2MB", [] { return BinaryLike(2 << 20, 3); }},
                      RoundTrip{"Runs8192", [] { return Runs(8192, 1); }},
                      RoundTrip{"Runs1MB", [] { return Runs(1 << 20, 2); }},
                      RoundTrip{"Zeros1MB", [] { return Repeat(0, 1 << 20); }},
                      RoundTrip{"Random4036", [] { return RandomBytes(4036, 1); }},
                      RoundTrip{"Random8192", [] { return RandomBytes(8192, 2); }},
                      // About ten rebuilds of the tree, the first at the 32,455th symbol.
                      RoundTrip{"RandomManyRebuilds", [] { return RandomBytes(330000, 3); }},
                      RoundTrip{"SkewedBytes", [] { return Skewed(400000, 4); }},
                      RoundTrip{"RepeatAtWindowEdge",
                                [] {
                                  const Bytes r = RandomBytes(4096, 5);
                                  return Cat(Cat(r, r), r);
                                }},
                      RoundTrip{"ShortTails",
                                [] {
                                  Bytes d;
                                  for (size_t n = 1; n < 130; ++n)
                                    d = Cat(d, SampleText(n, static_cast<uint32_t>(n)));
                                  return d;
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// Which of several equally long matches is sent depends on the exact shape of
// the match trees. These pins were taken from the plain byte-by-byte form of
// the match finder (the digest of each 32 KiB of output, so that a failure
// names the first block that differs): a faster one must give the same
// streams.
TEST(Lzh, EncoderOutputIsPinned) {
  struct Pinned {
    const char* name;
    Bytes data;
    size_t size;
    std::vector<uint64_t> blockDigests;
  };
  Bytes mixed = Cat(Cat(SampleText(300000, 24), RandomBytes(100000, 25)), Runs(300000, 26));
  const Pinned cases[] = {
      {"text",
       SampleText(1 << 20, 21),
       224367,
       {0x7bc69739b4086c78, 0x2625d2e876d6869f, 0x18beb2bb40cfab13, 0xbb3d87786dda3fdb,
        0xef4c45e23ed831d0, 0x40f4c79ebd0fa0c3, 0x3837d7ccfb4c077a}},
      {"random",
       RandomBytes(200000, 22),
       200244,
       {0x4fa5658c7bdcd949, 0x149bff353ed7678c, 0x80f2427d6c543420, 0x49e4c06312869cc3,
        0x268eb3253b03208a, 0xa2242fb874f6bde4, 0x780204f3b5cb0a4d}},
      {"runs", Runs(1 << 20, 23), 26926, {0x9a7debc7ae06cb17}},
      {"mixed",
       mixed,
       180323,
       {0x8eb02c3e838ad738, 0x14e377739007c1af, 0xeae10537fb9f5384, 0xc15b30b65733562a,
        0xf5e60a76a48fc8b1, 0xfd43c1b1d365724a}},
      {"sorted words",
       SortedWords(600000),
       172417,
       {0xa09f55d8a2a1b14f, 0x266c9e24ca5e81a2, 0x895d0a58027fc1de, 0x446e12dd21f0375f,
        0xedd6721497a14842, 0x4daee85f45715aea}},
      {"log lines",
       LogLines(600000),
       119772,
       {0xaf78f9d07dc1cc7a, 0xf5a2f492d7f16604, 0x2b94463ab129411a, 0x2c7002de1218c3db}},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(MatchesPin(EncodeUnbounded(kMethodLzh, c.data), c.size, c.blockDigests)) << c.name;
}

TEST(Lzh, ShortDataRoundTripsAtEverySize) {
  for (size_t n = 1; n <= 130; ++n) {
    for (const Bytes& data : {SampleText(n, 9), RandomBytes(n, 9), Runs(n, 9), Repeat(' ', n)}) {
      const Bytes coded = EncodeUnbounded(kMethodLzh, data);
      EXPECT_TRUE(Decode(kMethodLzh, coded, static_cast<int32_t>(n)).data == data) << n;
    }
  }
}

// A 60-byte repeat 4036 bytes back is one match; one 4037 bytes back has left
// the window and costs 60 literals.
TEST(Lzh, FarthestMatchIs4036Back) {
  for (const size_t distance : {4036u, 4037u}) {
    const Bytes head = RandomBytes(distance, 11);
    const Bytes data = Cat(head, Slice(head, 0, 60));
    const size_t extra =
        EncodeUnbounded(kMethodLzh, data).size() - EncodeUnbounded(kMethodLzh, head).size();
    if (distance == 4036)
      EXPECT_LE(extra, 4u);
    else
      EXPECT_GE(extra, 50u);
  }
}

}  // namespace
}  // namespace pressor::test
