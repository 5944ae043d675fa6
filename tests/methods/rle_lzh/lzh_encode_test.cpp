#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "archive/exceptions.h"
#include "archive/format.h"
#include "frame/coding_frame.h"
#include "methods/rle_lzh/lzh.h"
#include "methods/rle_lzh/lzh_match_tree.h"
#include "methods/rle_lzh/lzh_model.h"
#include "methods/rle_lzh/lzh_pos_code.h"
#include "platform/stream.h"
#include "support/byte_compare.h"
#include "support/coding.h"

namespace pressor::test {
namespace {

using namespace lzh;

Bytes Slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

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

// Runs of random bytes of random lengths, up to several windows long.
Bytes Runs(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < count) {
    const size_t n = rng() % 8 == 0 ? rng() % 9000 : 1 + rng() % 70;
    out.insert(out.end(), std::min(n, count - out.size()), static_cast<uint8_t>(rng()));
  }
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

// Pieces of a few long phrases, each behind one of four marks: a string
// met again behind another mark matches an older string in full while the
// position before it matches only a short one.
Bytes Echoes(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> phrases(12, Bytes(90));
  for (Bytes& p : phrases)
    for (auto& b : p) b = static_cast<uint8_t>('a' + rng() % 26);
  Bytes out;
  while (out.size() < count) {
    const Bytes& p = phrases[rng() % phrases.size()];
    out.push_back(static_cast<uint8_t>('W' + rng() % 4));
    out.insert(out.end(), p.begin(), p.begin() + static_cast<long>(4 + rng() % 86));
  }
  out.resize(count);
  return out;
}

// Bytes 0..23 drawn with halving probabilities.
Bytes Skewed(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(count);
  for (auto& b : out) {
    uint32_t x = rng() | 1u << 23;
    b = static_cast<uint8_t>(__builtin_ctz(x));
  }
  return out;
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

// A stream whose first item copies from the 60 window positions the encoder
// never writes first: the match farthest back (position 4095) reads slot
// 4036 onward, which starts as spaces as in every LZH decoder.
Bytes FirstItemMatch(int length, int position) {
  HuffModel model;
  InitHuffModel(model);
  std::vector<int> bits;
  std::vector<int> code;
  for (int k = model.HuffParent[kMatchSymbolBase + length + kTreeSize]; k != kRoot;
       k = model.HuffParent[k])
    code.insert(code.begin(), k & 1);
  bits = code;
  const int upper = position >> 6;
  for (int i = 0; i < PosCodeLen[upper]; ++i) bits.push_back((PosCode[upper] >> (7 - i)) & 1);
  for (int i = 5; i >= 0; --i) bits.push_back((position >> i) & 1);
  Bytes out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

TEST(Lzh, UnwrittenWindowSlotsStartAsSpaces) {
  struct Case {
    int length, position;
  } cases[] = {{60, 4095}, {3, 4095}, {60, 4066}, {60, 0}};
  for (const Case& c : cases) {
    const Coded plain =
        Decode(kMethodLzh, Cat(FirstItemMatch(c.length, c.position), Bytes(4, 0)), c.length);
    EXPECT_EQ(ToHex(plain.data), ToHex(Repeat(' ', static_cast<size_t>(c.length))))
        << c.length << " from " << c.position;
  }
}

// ---- The adaptive model ----

// Sibling order, sums, links, and every symbol at exactly one leaf.
void ExpectConsistent(const HuffModel& m) {
  for (int i = 0; i < kTreeSize; ++i) ASSERT_LE(m.HuffFreq[i], m.HuffFreq[i + 1]) << i;
  ASSERT_EQ(m.HuffFreq[kTreeSize], 0xFFFF);
  ASSERT_EQ(m.HuffParent[kRoot], 0);
  uint32_t leafSum = 0;
  for (int p = 0; p < kTreeSize; ++p) {
    const int a = m.HuffSon[p];
    if (a >= kTreeSize) {
      ASSERT_LT(a - kTreeSize, kSymbolCount);
      ASSERT_EQ(m.HuffParent[a], p);
      leafSum += m.HuffFreq[p];
    } else {
      ASSERT_EQ(a % 2, 0);
      ASSERT_LT(a + 1, p);
      ASSERT_EQ(m.HuffParent[a], p);
      ASSERT_EQ(m.HuffParent[a + 1], p);
      ASSERT_EQ(m.HuffFreq[p], m.HuffFreq[a] + m.HuffFreq[a + 1]) << p;
    }
  }
  ASSERT_EQ(leafSum, m.HuffFreq[kRoot]);
}

int Depth(const HuffModel& m, int symbol) {
  int depth = 0;
  for (int k = m.HuffParent[symbol + kTreeSize]; k != kRoot; k = m.HuffParent[k]) ++depth;
  return depth;
}

TEST(LzhModel, InitialCodesAreEightAndNineBits) {
  HuffModel m;
  InitHuffModel(m);
  ExpectConsistent(m);
  for (int s = 0; s < kSymbolCount; ++s) EXPECT_EQ(Depth(m, s), s < 116 ? 9 : 8) << s;
}

TEST(LzhModel, RebuildsAtThe32455thSymbol) {
  HuffModel m;
  InitHuffModel(m);
  std::mt19937 rng(1);
  for (int n = 1; n < 32455; ++n) UpdateHuffModel(m, static_cast<int>(rng() % kSymbolCount));
  EXPECT_EQ(m.HuffFreq[kRoot], 0x8000);
  uint32_t halved = 0;
  for (int p = 0; p < kTreeSize; ++p)
    if (m.HuffSon[p] >= kTreeSize) halved += (m.HuffFreq[p] + 1u) / 2;
  UpdateHuffModel(m, 0);
  EXPECT_EQ(m.HuffFreq[kRoot], halved + 1);
  ExpectConsistent(m);
}

TEST(LzhModel, StaysConsistentThroughManyRebuilds) {
  HuffModel m;
  InitHuffModel(m);
  std::mt19937 rng(2);
  for (int n = 0; n < 400000; ++n) {
    // Mostly a few symbols, sometimes any: exchanges at every level.
    const int s =
        rng() % 4 ? static_cast<int>(rng() % 8) * 40 : static_cast<int>(rng() % kSymbolCount);
    UpdateHuffModel(m, s);
    if (m.HuffFreq[kRoot] == 0x8000 || n % 50000 == 0) {
      ExpectConsistent(m);
      if (HasFatalFailure()) return;
    }
  }
}

// The decoder counts along the path its walk came down; the result must be
// the model that counting along the parent links gives, at every step and
// across rebuilds.
TEST(LzhModel, CountingAlongTheWalkedPathMatchesCountingByParents) {
  HuffModel byParents{}, alongPath{};
  InitHuffModel(byParents);
  InitHuffModel(alongPath);
  std::mt19937 rng(3);
  for (int n = 0; n < 100000; ++n) {
    const int s =
        rng() % 4 ? static_cast<int>(rng() % 8) * 40 : static_cast<int>(rng() % kSymbolCount);
    int16_t path[kTreeSize];
    int depth = 0;
    for (int k = alongPath.HuffParent[s + kTreeSize]; k != kRoot; k = alongPath.HuffParent[k])
      path[depth++] = static_cast<int16_t>(k);
    std::reverse(path, path + depth);
    UpdateHuffModel(byParents, s);
    UpdateHuffModelAlong(alongPath, s, path, depth);
    ASSERT_EQ(std::memcmp(&byParents, &alongPath, sizeof(HuffModel)), 0) << "symbol " << n;
  }
}

// The search for where a grown count moves to reads eight counts at a time;
// it must stop where a search over one at a time does, at every start and
// lane, on runs of equal counts and up to the sentinel.
TEST(LzhModel, SearchAlongTheOrderStopsAtTheFirstCountNotBelow) {
  HuffModel m{};
  InitHuffModel(m);
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    // Sorted counts with runs of equal ones, as the tree keeps them.
    uint16_t count = 1;
    for (int p = 0; p < kTreeSize; ++p) {
      if (rng() % 3 == 0) count = static_cast<uint16_t>(count + rng() % 40);
      m.HuffFreq[p] = std::min<uint16_t>(count, kFreqLimit);
    }
    for (int from = 0; from < kTreeSize; ++from) {
      for (const int step : {0, 1, 2, 41}) {
        const auto k = static_cast<uint16_t>(std::min(m.HuffFreq[from] + step, int{kFreqLimit}));
        int expected = from;
        while (k > m.HuffFreq[expected]) ++expected;
        ASSERT_EQ(FirstAtLeast(m.HuffFreq, from, k), expected) << "from " << from << " k " << k;
      }
    }
  }
}

// The encoder's kept codes must be the paths from the root at every step:
// checked for the symbol just counted at each step, and for every position
// at each rebuild and now and then. The counting itself must be the same as
// without codes.
void ExpectCodesArePaths(const HuffModel& m, const HuffCodes& codes, int position) {
  uint32_t bits = 0;
  int length = 0;
  for (int k = position; k != kRoot; k = m.HuffParent[k]) {
    bits = (bits >> 1) | (static_cast<uint32_t>(k & 1) << 31);
    ++length;
  }
  ASSERT_EQ(codes.Length[position], length) << "position " << position;
  ASSERT_EQ(codes.Bits[position], bits) << "position " << position;
}

TEST(LzhModel, KeptCodesAreThePathsFromTheRoot) {
  HuffModel plain{}, coded{};
  HuffCodes codes{};
  InitHuffModel(plain);
  InitHuffModel(coded);
  CodeAllPositions(coded, codes);
  std::mt19937 rng(4);
  for (int n = 0; n < 200000; ++n) {
    // Mostly a few symbols, sometimes any: moves of leaves and of subtrees.
    const int s =
        rng() % 4 ? static_cast<int>(rng() % 8) * 40 : static_cast<int>(rng() % kSymbolCount);
    const bool rebuilds = coded.HuffFreq[kRoot] == kFreqLimit;
    UpdateHuffModel(plain, s);
    UpdateHuffModel(coded, codes, s);
    ASSERT_EQ(std::memcmp(&plain, &coded, sizeof(HuffModel)), 0) << "symbol " << n;
    ExpectCodesArePaths(coded, codes, coded.HuffParent[s + kTreeSize]);
    if (rebuilds || n % 997 == 0)
      for (int p = 0; p < kTreeSize; ++p) ExpectCodesArePaths(coded, codes, p);
    if (HasFatalFailure()) return;
  }
}

// Nine symbols whose counts grow like Fibonacci numbers, each just above the
// weight of the subtree two steps below it, stack up one level each above the
// 305 symbols seen once.
TEST(LzhModel, SkewedCountsGiveCodesLongerThan16Bits) {
  HuffModel m;
  InitHuffModel(m);
  int weights[9] = {200};
  for (int k = 1, below2 = 305, below1 = 505; k < 9; ++k) {
    weights[k] = below2 + 1;
    below2 = below1;
    below1 += weights[k];
  }
  HuffCodes codes{};
  CodeAllPositions(m, codes);
  for (int step = 1; step < weights[8]; ++step)
    for (int k = 0; k < 9; ++k)
      if (step < weights[k]) UpdateHuffModel(m, codes, k);
  ASSERT_LT(m.HuffFreq[kRoot], kFreqLimit);
  int deepest = 0;
  for (int s = 0; s < kSymbolCount; ++s) deepest = std::max(deepest, Depth(m, s));
  ExpectConsistent(m);
  EXPECT_GT(deepest, 16);
  for (int p = 0; p < kTreeSize; ++p) ExpectCodesArePaths(m, codes, p);
}

// Builds a stream of literals the way any encoder of the scheme would: each
// code is the path from the root to the symbol's leaf, sent whole.
class LiteralStreamWriter {
 public:
  LiteralStreamWriter() { InitHuffModel(model_); }
  // Returns the length of the code sent.
  int Put(uint8_t literal) {
    std::vector<int> bits;
    for (int k = model_.HuffParent[literal + kTreeSize]; k != kRoot; k = model_.HuffParent[k])
      bits.push_back(k & 1);
    for (auto it = bits.rbegin(); it != bits.rend(); ++it) PutBit(*it);
    UpdateHuffModel(model_, literal);
    plain.push_back(literal);
    return static_cast<int>(bits.size());
  }
  Bytes Finish() {
    while (pending_ != 0) PutBit(0);
    return coded_;
  }
  const HuffModel& Model() const { return model_; }
  Bytes plain;

 private:
  void PutBit(int bit) {
    byte_ = static_cast<uint8_t>(byte_ << 1 | bit);
    if (++pending_ == 8) {
      coded_.push_back(byte_);
      pending_ = 0;
    }
  }
  HuffModel model_;
  Bytes coded_;
  uint8_t byte_ = 0;
  int pending_ = 0;
};

TEST(LzhDecode, CodesLongerThan16BitsDecodeLikeAnyOther) {
  LiteralStreamWriter w;
  int weights[9] = {200};  // as in SkewedCountsGiveCodesLongerThan16Bits
  for (int k = 1, below2 = 305, below1 = 505; k < 9; ++k) {
    weights[k] = below2 + 1;
    below2 = below1;
    below1 += weights[k];
  }
  for (int step = 1; step < weights[8]; ++step)
    for (int k = 0; k < 9; ++k)
      if (step < weights[k]) w.Put(static_cast<uint8_t>(k));
  int longest = 0;
  for (int literal = 255; literal >= 9; --literal) {
    if (Depth(w.Model(), literal) > 16)
      longest = std::max(longest, w.Put(static_cast<uint8_t>(literal)));
    w.Put(static_cast<uint8_t>(literal % 9));
  }
  ASSERT_GT(longest, 16);
  const Bytes coded = w.Finish();
  EXPECT_TRUE(Decode(kMethodLzh, coded, static_cast<int32_t>(w.plain.size())).data == w.plain);
}

// ---- The match tree ----

// Walks one bucket tree: search order, links and stored prefix lengths;
// appends its nodes to order in search order.
void CheckSubtree(const MatchTree& t, int node, int parent, std::vector<int>& order) {
  if (node == MatchTree::NoNode) return;
  ASSERT_EQ(t.MatchParent[node], parent);
  const uint8_t* s = t.RingBuf + node;
  int shared = 1;
  if (parent < kWindowSize) {
    const uint8_t* p = t.RingBuf + parent;
    shared = 0;
    while (shared < kMaxMatch && s[shared] == p[shared]) ++shared;
    ASSERT_LT(shared, kMaxMatch) << "two equal strings";
  }
  ASSERT_EQ(t.MatchPrefixLen[node], shared) << node;
  const int left = t.MatchLeft[node], right = t.MatchRight[node];
  if (left != MatchTree::NoNode) {
    ASSERT_LT(std::memcmp(t.RingBuf + left, s, kMaxMatch), 0);
  }
  if (right != MatchTree::NoNode) {
    ASSERT_GT(std::memcmp(t.RingBuf + right, s, kMaxMatch), 0);
  }
  CheckSubtree(t, left, node, order);
  order.push_back(node);
  CheckSubtree(t, right, node, order);
}

// Checks every bucket tree, and that each node's neighbours in the order
// are those of the search order. Returns the number of nodes.
int CheckTree(const MatchTree& t) {
  int count = 0;
  for (int root = MatchTree::kFirstRoot; root < MatchTree::kFirstRoot + MatchTree::kRootCount;
       ++root) {
    const int top = t.MatchRight[root];
    if (top != MatchTree::NoNode) {
      EXPECT_EQ(MatchTree::BucketRoot(t.RingBuf + top), root);
    }
    std::vector<int> order;
    CheckSubtree(t, top, root, order);
    for (size_t k = 0; k < order.size(); ++k) {
      const int prev = k == 0 ? MatchTree::NoNode : order[k - 1];
      const int next = k + 1 == order.size() ? MatchTree::NoNode : order[k + 1];
      EXPECT_EQ(t.MatchPrev[order[k]], prev) << order[k];
      EXPECT_EQ(t.MatchNext[order[k]], next) << order[k];
    }
    count += static_cast<int>(order.size());
  }
  return count;
}

// Longest string among positions [from, to) (mod 4096) that matches r's.
int LongestMatch(const MatchTree& t, int from, int to, int r) {
  int best = 0;
  for (int x = from; x != to; x = (x + 1) & kWindowMask) {
    int n = 0;
    while (n < kMaxMatch && t.RingBuf[x + n] == t.RingBuf[r + n]) ++n;
    best = std::max(best, n);
  }
  return best;
}

// Drives the tree as the encoder does (insert at r, replace and remove at s)
// over data with many long and equal strings, and checks it all along.
TEST(LzhMatchTree, StaysExactAndFindsTheLongestMatch) {
  auto tree = std::make_unique<MatchTree>();
  MatchTree& t = *tree;
  t.InitMatchTree();
  std::memset(t.RingBuf, ' ', kFirstWritePos);
  std::memset(t.RingBuf + kFirstWritePos, 0, sizeof t.RingBuf - kFirstWritePos);
  const Bytes data = Cat(Runs(6000, 3), Cat(SampleText(9000, 4), Skewed(9000, 5)));
  for (int i = 0; i < kMaxMatch; ++i) t.RingBuf[kFirstWritePos + i] = data[static_cast<size_t>(i)];
  int s = 0, r = kFirstWritePos;
  for (int i = 1; i <= kMaxMatch; ++i) t.InsertString(r - i);
  for (size_t next = kMaxMatch; next < data.size(); ++next) {
    t.InsertString(r);
    const int longest = LongestMatch(t, s, r, r);
    if (longest > 2) {
      ASSERT_EQ(t.MatchLength, longest) << next;
      const int from = (r - t.MatchPosition - 1) & kWindowMask;
      ASSERT_EQ(std::memcmp(t.RingBuf + from, t.RingBuf + r, static_cast<size_t>(longest)), 0);
    }
    if (next % 997 == 0) {
      const int count = CheckTree(t);
      if (HasFailure()) return;
      EXPECT_LE(count, kFirstWritePos + 1);
    }
    t.RemoveString(s);
    t.RingBuf[s] = data[next];
    if (s < kMaxMatch - 1) t.RingBuf[s + kWindowSize] = data[next];
    s = (s + 1) & kWindowMask;
    r = (r + 1) & kWindowMask;
  }
  CheckTree(t);
}

// The encoder inserts the positions inside a match without asking for a
// match, most of them starting from the string the match continues. The
// trees must be exactly those that a full search at every position builds:
// the same links and lengths, and so the same matches where they are asked for.
TEST(LzhMatchTree, InsertingInsideAMatchBuildsTheSameTree) {
  auto fullTree = std::make_unique<MatchTree>();
  auto fastTree = std::make_unique<MatchTree>();
  MatchTree& full = *fullTree;
  MatchTree& fast = *fastTree;
  const Bytes data =
      Cat(Cat(SampleText(12000, 6), Echoes(20000, 7)), Cat(Runs(5000, 8), Skewed(8000, 9)));
  for (MatchTree* t : {&full, &fast}) {
    t->InitMatchTree();
    std::memset(t->RingBuf, ' ', kFirstWritePos);
    std::memset(t->RingBuf + kFirstWritePos, 0, sizeof t->RingBuf - kFirstWritePos);
    for (int i = 0; i < kMaxMatch; ++i)
      t->RingBuf[kFirstWritePos + i] = data[static_cast<size_t>(i)];
  }
  int s = 0, r = kFirstWritePos;
  for (int i = 1; i <= kMaxMatch; ++i) {
    full.InsertString(r - i);
    fast.AddString(r - i);
  }
  int left = 0;  // positions still to insert inside the current match
  int from = 0;  // where the current match continues
  int nearCount = 0;
  for (size_t next = kMaxMatch; next < data.size(); ++next) {
    full.InsertString(r);
    if (left == 0) {
      fast.InsertString(r);
      ASSERT_EQ(fast.MatchLength, full.MatchLength) << next;
      if (full.MatchLength > kThreshold) {
        ASSERT_EQ(fast.MatchPosition, full.MatchPosition) << next;
        left = full.MatchLength - 1;
        from = (r - full.MatchPosition - 1) & kWindowMask;
      }
    } else {
      from = (from + 1) & kWindowMask;
      --left;
      // The rest of the match, left + 1 bytes, is shared with from's string.
      if (left + 1 >= 3 && fast.MatchParent[from] != MatchTree::NoNode) {
        fast.AddStringNear(r, from, left + 1);
        ++nearCount;
      } else {
        fast.AddString(r);
      }
    }
    if (next % 499 == 0) {
      ASSERT_EQ(CheckTree(fast), CheckTree(full));
      if (HasFailure()) return;
      for (int x = 0; x < kWindowSize; ++x) {
        ASSERT_EQ(fast.MatchParent[x], full.MatchParent[x]) << x;
        if (full.MatchParent[x] == MatchTree::NoNode) continue;
        ASSERT_EQ(fast.MatchLeft[x], full.MatchLeft[x]) << x;
        ASSERT_EQ(fast.MatchRight[x], full.MatchRight[x]) << x;
        ASSERT_EQ(fast.MatchPrefixLen[x], full.MatchPrefixLen[x]) << x;
      }
    }
    for (MatchTree* t : {&full, &fast}) {
      t->RemoveString(s);
      t->RingBuf[s] = data[next];
      if (s < kMaxMatch - 1) t->RingBuf[s + kWindowSize] = data[next];
    }
    s = (s + 1) & kWindowMask;
    r = (r + 1) & kWindowMask;
  }
  EXPECT_GT(nearCount, 10000);
}

// ---- Decoder behaviour at the edges of its input ----

class CountingStream final : public Stream {
 public:
  explicit CountingStream(Bytes data) : data_(std::move(data)) {}
  size_t Read(void* buffer, size_t n) override {
    ++reads;
    n = std::min(n, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return n;
  }
  void Write(const void*, size_t) override {}
  int64_t Position() const override { return static_cast<int64_t>(position_); }
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  void Seek(int64_t) override {}
  int reads = 0;

 private:
  Bytes data_;
  size_t position_ = 0;
};

TEST(LzhDecode, ExpectedSizeZeroReadsNothing) {
  CountingStream source(FromHex("F6 C9 00 00"));
  MemoryStream dest;
  CodingFrame frame(dest, source, 4, pmExpand, 0, false, {});
  LzhDecode(frame, 0);
  frame.Finish();
  EXPECT_EQ(source.reads, 0);
  EXPECT_TRUE(dest.Data().empty());
}

TEST(LzhDecode, LastMatchMayNotRunPastTheExpectedSize) {
  // A literal, then a match of 9: ten bytes. Asked for 2, an entry fails; a
  // prefix of the stream is cut there.
  const Bytes coded = FromHex("F6 C9 00 00");
  EXPECT_EQ(Decode(kMethodLzh, coded, 10).data, Repeat(0x61, 10));
  EXPECT_THROW(Decode(kMethodLzh, coded, 2), EBadChecksum);
  EXPECT_EQ(Decode(kMethodLzh, coded, 2, 0, false, dsPrefix).data, Repeat(0x61, 2));
}

// Zero bits past the end of the stream are not data: a stream cut short
// fails, however many bytes are asked for, and so does one asked for more
// than it holds.
TEST(LzhDecode, MissingInputFailsTheRun) {
  const Bytes data = SampleText(3000, 5);
  const Bytes coded = EncodeUnbounded(kMethodLzh, data);
  const auto n = static_cast<int32_t>(data.size());
  EXPECT_EQ(Decode(kMethodLzh, coded, n).data, data);
  for (const size_t cut : {size_t{0}, size_t{1}, coded.size() / 2, coded.size() - 1}) {
    const Bytes shortStream = Slice(coded, 0, cut);
    EXPECT_THROW(Decode(kMethodLzh, shortStream, n), EBadChecksum) << cut;
    EXPECT_THROW(Decode(kMethodLzh, shortStream, n, 0, false, dsPrefix), EBadChecksum) << cut;
  }
  EXPECT_THROW(Decode(kMethodLzh, coded, n + 1), EBadChecksum);
  EXPECT_EQ(Decode(kMethodLzh, coded, n - 100, 0, false, dsPrefix).data, Slice(data, 0, 2900));
}

TEST(LzhDecode, NoiseDecodesToExactlyTheExpectedSizeOrFails) {
  int decoded = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const Bytes noise = RandomBytes(seed * 37, seed);
    const auto n = static_cast<int32_t>(seed * 101);
    try {
      EXPECT_EQ(Decode(kMethodLzh, noise, n).data.size(), static_cast<size_t>(n));
      ++decoded;
    } catch (const EBadChecksum&) {
      // ran past n or past the end of the noise
    }
  }
  EXPECT_LT(decoded, 40);
}

// Decodes with a progress handler that cancels the refills it is asked to.
Bytes DecodeCancelled(const Bytes& coded, int32_t n, std::function<bool(int)> cancelCall,
                      int* calls) {
  MemoryStream source(coded), dest;
  CodingFrame frame(dest, source, static_cast<int32_t>(coded.size()), pmExpand, 0, false,
                    [&](int32_t& p) {
                      if (cancelCall(++*calls)) p = -1;
                    });
  LzhDecode(frame, n);
  frame.Finish();
  return dest.Data();
}

// A cancel ends the input where it happens: the bytes of the cancelled chunk
// that the frame still holds are not taken, no further chunk is read, and
// the run fails as soon as it needs a bit past the end.
TEST(LzhDecode, CancelEndsTheInputAndFailsTheRun) {
  const Bytes data = SampleText(200000, 6);
  const Bytes coded = EncodeUnbounded(kMethodLzh, data);
  ASSERT_GT(coded.size(), 2u * CodingFrame::kBufferSize);
  const auto n = static_cast<int32_t>(data.size());
  int calls = 0;
  EXPECT_EQ(DecodeCancelled(
                coded, n, [](int) { return false; }, &calls),
            data);
  for (const int cancelAt : {1, 2}) {
    calls = 0;
    EXPECT_THROW(DecodeCancelled(
                     coded, n, [&](int call) { return call == cancelAt; }, &calls),
                 EBadChecksum)
        << cancelAt;
    EXPECT_EQ(calls, cancelAt);
  }
}

}  // namespace
}  // namespace pressor::test
