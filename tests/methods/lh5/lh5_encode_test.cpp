// LH5 encoder: exact output for small inputs (written field by field), the
// parse it chooses (read back from the stream by a small independent reader),
// agreement with the plain reference encoder,
// round trips through the decoder, the frame's output limit, and other LHA
// decoders (lhasa, 7-Zip, bsdtar) reading our streams as black boxes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/format.h>
#include <pressor/platform/stream.h>
#include "frame/coding_frame.h"
#include "methods/lh5/lh5.h"
#include "methods/lh5/lh5_huffman.h"
#include "support/byte_compare.h"
#include "support/coding.h"
#include "support/lh5_reference_encoder.h"
#include "support/lh5_stream_builder.h"
#include "support/lha_container.h"
#include "support/lha_tools.h"
#include "support/temp_dir.h"

namespace pressor::test {
namespace {

Bytes Lh5Of(const Bytes& input) {
  return EncodeUnbounded(kMethodLh5, input);
}

Bytes Str(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// ---------------------------------------------------------------------------
// A stream reader that keeps what the decoder throws away: the block layout
// and the codes. Independent of the product decoder; bits past the end are 0.

class BitReader {
 public:
  explicit BitReader(const Bytes& b) : bytes_(b) {}
  uint32_t Get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit_) {
      const size_t byte = bit_ / 8;
      const unsigned b = byte < bytes_.size() ? (bytes_[byte] >> (7 - bit_ % 8)) & 1 : 0;
      v = (v << 1) | b;
    }
    return v;
  }
  size_t BitPos() const { return bit_; }

 private:
  const Bytes& bytes_;
  size_t bit_ = 0;
};

// A code table read from a block: either a single symbol sent with no bits,
// or canonical codes from lengths.
struct Table {
  int single = -1;
  std::vector<uint8_t> lens;
  std::map<std::pair<int, uint32_t>, int> byCode;

  void Build() {
    const CanonicalCode c = MakeCanonical(lens);
    for (size_t s = 0; s < lens.size(); ++s)
      if (lens[s]) byCode[{lens[s], c.code[s]}] = static_cast<int>(s);
  }
  int Read(BitReader& r) const {
    if (single >= 0) return single;
    uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
      code = (code << 1) | r.Get(1);
      const auto it = byCode.find({len, code});
      if (it != byCode.end()) return it->second;
    }
    ADD_FAILURE() << "no code matches";
    return 0;
  }
};

struct ParsedBlock {
  uint32_t sizeField = 0;
  int lengthCodeCount = 0;  // the 5-bit count; 0 = single-symbol form
  int skipField = -1;       // the 2-bit zero count after the third length, if sent
  int symbolCount = 0;      // the 9-bit count; 0 = single-symbol form
  int positionCount = 0;    // the 4-bit count; 0 = single-symbol form
  Table symbols, positions;
  std::vector<Lh5Code> codes;
};

struct Parsed {
  std::vector<ParsedBlock> blocks;
  std::vector<Lh5Code> codes;  // of all blocks
  size_t bits = 0;             // bits read, without the padding
};

Table ReadSmallTable(BitReader& r, int alphabet, int countBits, int skipPoint, int* count,
                     int* skipField) {
  Table t;
  *count = static_cast<int>(r.Get(countBits));
  if (*count == 0) {
    t.single = static_cast<int>(r.Get(countBits));
    return t;
  }
  t.lens.assign(static_cast<size_t>(std::max(alphabet, *count + 3)), 0);
  int i = 0;
  while (i < *count) {
    int c = static_cast<int>(r.Get(3));
    if (c == 7)
      while (r.Get(1) == 1) ++c;
    t.lens[static_cast<size_t>(i++)] = static_cast<uint8_t>(c);
    if (i == skipPoint) {
      const int k = static_cast<int>(r.Get(2));
      if (skipField) *skipField = k;
      i += k;
    }
  }
  t.lens.resize(static_cast<size_t>(alphabet));
  t.Build();
  return t;
}

Parsed ParseLh5(const Bytes& stream, size_t plainSize) {
  Parsed p;
  BitReader r(stream);
  size_t produced = 0;
  while (produced < plainSize) {
    ParsedBlock b;
    b.sizeField = r.Get(16);
    const Table lengthCodes = ReadSmallTable(r, 19, 5, 3, &b.lengthCodeCount, &b.skipField);
    b.symbolCount = static_cast<int>(r.Get(9));
    if (b.symbolCount == 0) {
      b.symbols.single = static_cast<int>(r.Get(9));
    } else {
      b.symbols.lens.assign(510, 0);
      int i = 0;
      while (i < b.symbolCount) {
        const int c = lengthCodes.Read(r);
        if (c == 0)
          ++i;
        else if (c == 1)
          i += static_cast<int>(r.Get(4)) + 3;
        else if (c == 2)
          i += static_cast<int>(r.Get(9)) + 20;
        else
          b.symbols.lens.at(static_cast<size_t>(i++)) = static_cast<uint8_t>(c - 2);
      }
      b.symbols.Build();
    }
    b.positions = ReadSmallTable(r, 14, 4, -1, &b.positionCount, nullptr);
    const uint32_t count = b.sizeField == 0 ? 65536 : b.sizeField;
    for (uint32_t k = 0; k < count; ++k) {
      const int s = b.symbols.Read(r);
      Lh5Code code{s, 0};
      if (s >= 256) {
        const int c = b.positions.Read(r);
        code.distance = c == 0 ? 1 : (1 << (c - 1)) + static_cast<int>(r.Get(c - 1)) + 1;
        if (c == 1) code.distance = 2;
        produced += static_cast<size_t>(s - 253);
      } else {
        ++produced;
      }
      b.codes.push_back(code);
      p.codes.push_back(code);
    }
    p.blocks.push_back(std::move(b));
  }
  p.bits = r.BitPos();
  return p;
}

std::string Describe(const std::vector<Lh5Code>& codes) {
  std::string s;
  for (const auto& c : codes) {
    if (!s.empty()) s += ' ';
    if (c.symbol < 256) {
      s += (c.symbol >= 0x21 && c.symbol < 0x7F) ? std::string(1, static_cast<char>(c.symbol))
                                                 : "#" + std::to_string(c.symbol);
    } else {
      s += "M" + std::to_string(c.symbol - 253) + "/" + std::to_string(c.distance);
    }
  }
  return s;
}

// ---------------------------------------------------------------------------
// Exact output, field by field (bit count, value) as the stream carries them.

struct Field {
  int bits;
  uint32_t value;
};

struct ExactCase {
  const char* name;
  Bytes input;
  std::vector<Field> fields;  // the whole stream before the padding
};

Bytes FromFields(const std::vector<Field>& fields) {
  Lh5BitBuilder w;
  for (const auto& f : fields) w.Put(f.bits, f.value);
  return w.Finish();
}

std::vector<Field> Repeated(Field f, int n) {
  return std::vector<Field>(static_cast<size_t>(n), f);
}

std::vector<Field> Join(std::initializer_list<std::vector<Field>> parts) {
  std::vector<Field> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<Field> SixteenLiterals() {
  std::vector<Field> f;
  for (uint32_t i = 0; i < 16; ++i) f.push_back({4, i});
  return f;
}

class Lh5ExactOutput : public ::testing::TestWithParam<ExactCase> {};

TEST_P(Lh5ExactOutput, Bytes) {
  const auto& c = GetParam();
  EXPECT_TRUE(SameBytes(Lh5Of(c.input), FromFields(c.fields)));
}

// Derivations, for checking by hand. A block is: size 16; the length-code
// table (count 5, lengths, and after the third the 2-bit zero count); the
// symbol table (count 9, then length codes: 0 one zero, 1+4 bits 3..18 zeros,
// 2+9 bits 20.. zeros, c = length c-2); the position table (count 4, lengths);
// then the codes. Codes are canonical, shorter first, then by symbol.
INSTANTIATE_TEST_SUITE_P(
    Lh5, Lh5ExactOutput,
    ::testing::Values(
        ExactCase{"EmptyWritesNothing", {}, {}},
        // One block of one code; every table in single-symbol form; the one
        // code takes no bits; 52 bits padded to 7 bytes.
        ExactCase{"OneByte", {0x41}, {{16, 1}, {5, 0}, {5, 0}, {9, 0}, {9, 0x41}, {4, 0}, {4, 0}}},
        // Three literals of one symbol ("aa" and spaces is no match): still a
        // single-symbol block of 3 codes.
        ExactCase{"SingleSymbolBlock",
                  Str("aaa"),
                  {{16, 3}, {5, 0}, {5, 0}, {9, 0}, {9, 'a'}, {4, 0}, {4, 0}}},
        // 'a', then one match of 256 at distance 1. Symbols 97 and 509 get
        // 1 bit each; length codes 2 (run of 20+) and 3 (length 1) 1 bit each;
        // the zero runs are 97 (77 + 20) and 411 (391 + 20). One position
        // class (0): no position bits at all.
        ExactCase{"RunOfOneByteIsDistanceOneLength256",
                  Repeat('a', 257),
                  {{16, 2},
                   {5, 4},
                   {3, 0},
                   {3, 0},
                   {3, 1},
                   {2, 0},
                   {3, 1},
                   {9, 510},
                   {1, 0},
                   {9, 77},
                   {1, 1},
                   {1, 0},
                   {9, 391},
                   {1, 1},
                   {4, 0},
                   {4, 0},
                   {1, 0},
                   {1, 1}}},
        // No match: the position table is 4 zero bits and 4 zero bits.
        ExactCase{"BlockWithoutMatch",
                  Str("ab"),
                  {{16, 2},
                   {5, 4},
                   {3, 0},
                   {3, 0},
                   {3, 1},
                   {2, 0},
                   {3, 1},
                   {9, 99},
                   {1, 0},
                   {9, 77},
                   {1, 1},
                   {1, 1},
                   {4, 0},
                   {4, 0},
                   {1, 0},
                   {1, 1}}},
        // a b c, then a 3-byte match at distance 3 (class 2, one extra bit 0).
        // Length codes 2 and 4: the 2-bit field after the third length is 1.
        ExactCase{"OnePositionClass",
                  Str("abcabc"),
                  {{16, 4}, {5, 5},  {3, 0}, {3, 0}, {3, 1}, {2, 1}, {3, 1},   {9, 257},
                   {1, 0},  {9, 77}, {1, 1}, {1, 1}, {1, 1}, {1, 0}, {9, 136}, {1, 1},
                   {4, 0},  {4, 2},  {2, 0}, {2, 1}, {2, 2}, {2, 3}, {1, 0}}},
        // Sixteen symbols of length 4: length codes 3, 4 and 5 are unused, so
        // the field after the third length-code length carries 3.
        ExactCase{"ZeroCountFieldOfThree", Str("ABCDEFGHIJKLMNOP"),
                  Join({{{16, 16},
                         {5, 7},
                         {3, 0},
                         {3, 0},
                         {3, 1},
                         {2, 3},
                         {3, 1},
                         {9, 81},
                         {1, 0},
                         {9, 45}},
                        Repeated({1, 1}, 16),
                        {{4, 0}, {4, 0}},
                        SixteenLiterals()})},
        // 'A' and 'U': 19 zero lengths between them go out as length code 0
        // then length code 1 with 15. Length codes 0 (110), 1 (111), 2 (10),
        // 3 (0).
        ExactCase{"ZeroRunOf19",
                  Str("AU"),
                  {{16, 2},
                   {5, 4},
                   {3, 3},
                   {3, 3},
                   {3, 2},
                   {2, 0},
                   {3, 1},
                   {9, 86},
                   {2, 2},
                   {9, 45},
                   {1, 0},
                   {3, 6},
                   {3, 7},
                   {4, 15},
                   {1, 0},
                   {4, 0},
                   {4, 0},
                   {1, 0},
                   {1, 1}}},
        // 'A' and 'E': a run of 3 zeros is length code 1 with 0.
        ExactCase{"ZeroRunOf3",
                  Str("AE"),
                  {{16, 2},
                   {5, 4},
                   {3, 0},
                   {3, 2},
                   {3, 2},
                   {2, 0},
                   {3, 1},
                   {9, 70},
                   {2, 3},
                   {9, 45},
                   {1, 0},
                   {2, 2},
                   {4, 0},
                   {1, 0},
                   {4, 0},
                   {4, 0},
                   {1, 0},
                   {1, 1}}},
        // 'A' and 'D': a run of 2 zeros is length code 0 twice.
        ExactCase{"ZeroRunOf2",
                  Str("AD"),
                  {{16, 2},
                   {5, 4},
                   {3, 1},
                   {3, 0},
                   {3, 2},
                   {2, 0},
                   {3, 2},
                   {9, 69},
                   {2, 2},
                   {9, 45},
                   {2, 3},
                   {1, 0},
                   {1, 0},
                   {2, 3},
                   {4, 0},
                   {4, 0},
                   {1, 0},
                   {1, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The parse: which codes the match finder and the lazy rule choose.

struct ParseCase {
  const char* name;
  Bytes input;
  std::string codes;  // Describe() form: literals as characters, M<len>/<dist>
};

class Lh5Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Lh5Parse, Codes) {
  const auto& c = GetParam();
  const Bytes out = Lh5Of(c.input);
  const Parsed p = ParseLh5(out, c.input.size());
  EXPECT_EQ(Describe(p.codes), c.codes);
  EXPECT_EQ(ExpandCodes(p.codes), c.input);
  EXPECT_EQ(out.size(), (p.bits + 7) / 8) << "only the last byte is padded";
}

std::string RunCodes(int matches256, int lastLen) {
  std::string s = "a";
  for (int i = 0; i < matches256; ++i) s += " M256/1";
  if (lastLen) s += " M" + std::to_string(lastLen) + "/1";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Lh5, Lh5Parse,
    ::testing::Values(
        // At 'a' (second) the 3-byte match "abc" waits: the next position
        // has the 4-byte match "bcde", so 'a' goes out as a literal and
        // "bcde" is weighed against the match after it (none longer).
        ParseCase{"LazyRuleThreeThenFour", Str("abcXbcdeYabcde"), "a b c X b c d e Y a M4/6"},
        // Equal lengths: the match of the first position is taken ("abcd"
        // at 10 and "bcde" at 11 both match 4 bytes).
        ParseCase{"LazyRuleTakesEqualLength", Str("bcdeRabcdQabcde"), "b c d e R a M3/6 Q M4/5 e"},
        // Two bytes never make a match.
        ParseCase{"TwoBytesAreLiterals", Str("abXab"), "a b X a b"},
        // A match at the end is clamped to the input; fewer than 3 left go
        // out as literals.
        ParseCase{"MatchClampedAtEnd", Str("abcdefabcd"), "a b c d e f M4/6"},
        ParseCase{"ShortTailIsLiterals", Str("abcdefab"), "a b c d e f a b"},
        // Runs of one byte: distance 1, at most 256 per match.
        ParseCase{"RunOf600", Repeat('a', 600), "a M256/1 M256/1 M87/1"},
        ParseCase{"RunOf4", Repeat('a', 4), "a M3/1"},
        // 8192 bytes: the first slide (after 7936 positions) finds the source
        // used up; the run goes on across it.
        ParseCase{"RunOfExactly8192", Repeat('a', 8192), RunCodes(31, 255)},
        ParseCase{"RunOf8193", Repeat('a', 8193), RunCodes(32, 0)},
        ParseCase{"RunOf7937", Repeat('a', 7937), RunCodes(31, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// The farthest match is 8191 back: the string 8192 back leaves the tree just
// before the cursor's string goes in.
TEST(Lh5Parse, FarthestDistanceIs8191) {
  const Bytes noise = RandomBytes(8192, 7);
  struct Case {
    size_t period;
    bool matches;
  } cases[] = {{8191, true}, {8192, false}};
  for (const auto& c : cases) {
    const Bytes input = Cat(Bytes(noise.begin(), noise.begin() + static_cast<long>(c.period)),
                            Bytes(noise.begin(), noise.begin() + 40));
    const Parsed p = ParseLh5(Lh5Of(input), input.size());
    bool found = false;
    for (const auto& code : p.codes) {
      EXPECT_LE(code.distance, 8191);
      if (code.symbol == 40 + 253 && code.distance == static_cast<int>(c.period)) found = true;
    }
    EXPECT_EQ(found, c.matches) << "period " << c.period;
    EXPECT_EQ(ExpandCodes(p.codes), input);
  }
}

// Whole blocks: a block is sent once 16360 queue bytes are used, so a block of
// literals only holds 14544 codes, and a block whose codes are all the same
// match is in single-symbol form with a single position class.
TEST(Lh5Parse, BlockSizes) {
  // Literals only: each 2-byte value k once, high byte first, over 7 values
  // per step so that no 3 bytes repeat within the window.
  Bytes literals;
  for (uint32_t k = 0; literals.size() < 30000; ++k) {
    const uint32_t v = (k * 40503u) & 0xFFFF;
    literals.push_back(static_cast<uint8_t>(v >> 8));
    literals.push_back(static_cast<uint8_t>(v));
  }
  const Parsed lit = ParseLh5(Lh5Of(literals), literals.size());
  for (const auto& code : lit.codes) ASSERT_LT(code.symbol, 256) << "fixture has a match";
  ASSERT_EQ(lit.blocks.size(), 3u);
  EXPECT_EQ(lit.blocks[0].sizeField, 14544u);
  EXPECT_EQ(lit.blocks[1].sizeField, 14544u);
  EXPECT_EQ(lit.blocks[2].sizeField, 30000u - 2 * 14544u);

  // A long run: 8 matches take 25 queue bytes, so the first block holds
  // the literal and 5235 matches (16360 / 25 * 8 rounded to a group), the
  // second is matches of 256 only.
  const Bytes run = Repeat('z', 1 + 256 * 6000);
  const Parsed r = ParseLh5(Lh5Of(run), run.size());
  ASSERT_EQ(r.blocks.size(), 2u);
  const ParsedBlock& second = r.blocks[1];
  EXPECT_EQ(second.lengthCodeCount, 0);
  EXPECT_EQ(second.symbolCount, 0);
  EXPECT_EQ(second.symbols.single, 509);
  EXPECT_EQ(second.positionCount, 0);
  EXPECT_EQ(second.positions.single, 0);
  EXPECT_EQ(r.blocks[0].sizeField + second.sizeField, 6001u);
  EXPECT_EQ(r.blocks[0].sizeField % 8, 0u);
  EXPECT_EQ(ExpandCodes(r.codes), run);
}

// ---------------------------------------------------------------------------
// Agreement with the plain reference encoder, and round trips.

struct Corpus {
  const char* name;
  Bytes (*make)(size_t size, uint32_t seed);
};

Bytes MakeText(size_t n, uint32_t seed) {
  return SampleText(n, seed);
}
Bytes MakeRandom(size_t n, uint32_t seed) {
  return RandomBytes(n, seed);
}
// Binary-like: little-endian records with small counters, zero padding and
// a few repeated tags, as in executables and tables.
Bytes MakeBinary(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  uint32_t counter = 0;
  while (out.size() < n) {
    switch (rng() % 5) {
      case 0:
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(counter >> (8 * i)));
        counter += 1 + rng() % 16;
        break;
      case 1:
        out.insert(out.end(), rng() % 40, 0);
        break;
      case 2: {
        static const char* const kTags[] = {"CODE", "DATA", "\x55\x8B\xEC", "\xC3\x90\x90"};
        const char* t = kTags[rng() % 4];
        while (*t) out.push_back(static_cast<uint8_t>(*t++));
        break;
      }
      default:
        out.push_back(static_cast<uint8_t>(rng()));
        break;
    }
  }
  out.resize(n);
  return out;
}
// Copies from all distances, including right at the window's edge, with
// runs and few distinct bytes: the tree's replacement and removal paths.
Bytes MakeEdgy(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  const unsigned alphabet = 2 + seed % 5;
  while (out.size() < n) {
    switch (rng() % 4) {
      case 0:
        for (unsigned i = rng() % 300; i > 0; --i)
          out.push_back(static_cast<uint8_t>('a' + rng() % alphabet));
        break;
      case 1:
        if (!out.empty()) {
          const size_t d = 1 + rng() % std::min<size_t>(out.size(), 8300);
          for (size_t i = 0, len = 1 + rng() % 600; i < len; ++i)
            out.push_back(out[out.size() - d]);
        }
        break;
      case 2:
        out.insert(out.end(), rng() % 500, static_cast<uint8_t>('a' + rng() % alphabet));
        break;
      default: {
        const size_t d = 8191 + rng() % 3;
        if (out.size() > d)
          for (size_t i = 0, len = 1 + rng() % 300; i < len; ++i)
            out.push_back(out[out.size() - d]);
        break;
      }
    }
  }
  out.resize(n);
  return out;
}

const Corpus kCorpora[] = {
    {"Text", MakeText}, {"Binary", MakeBinary}, {"Random", MakeRandom}, {"Edgy", MakeEdgy}};

// Sizes around the first slide (7936 positions), the end of the first fill
// (8192) and later slides (every 8192).
const size_t kBoundarySizes[] = {1,     2,     3,     255,   256,   257,   7935, 7936,
                                 7937,  8191,  8192,  8193,  8447,  8448,  8449, 16128,
                                 16129, 16384, 24320, 24321, 65536, 100000};

class Lh5Corpus : public ::testing::TestWithParam<Corpus> {};

TEST_P(Lh5Corpus, SameBytesAsReferenceEncoder) {
  uint32_t seed = 1;
  for (size_t size : kBoundarySizes) {
    const Bytes input = GetParam().make(size, seed++);
    ASSERT_TRUE(SameBytes(Lh5Of(input), ReferenceLh5Encode(input))) << "size " << size;
  }
  const Bytes big = GetParam().make(3 << 20, 99);
  ASSERT_TRUE(SameBytes(Lh5Of(big), ReferenceLh5Encode(big))) << "3 MiB";
}

TEST_P(Lh5Corpus, RoundTrips) {
  uint32_t seed = 50;
  for (size_t size : {size_t{1}, size_t{8192}, size_t{100000}, size_t{12} << 20}) {
    const Bytes input = GetParam().make(size, seed++);
    const Coded plain = Decode(kMethodLh5, Lh5Of(input), static_cast<int32_t>(input.size()));
    ASSERT_EQ(plain.data.size(), input.size()) << "size " << size;
    ASSERT_TRUE(plain.data == input) << "size " << size;
  }
}

INSTANTIATE_TEST_SUITE_P(Lh5, Lh5Corpus, ::testing::ValuesIn(kCorpora),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Through the frame in compress mode.

TEST(Lh5Compress, ShrinkingDataGoesThroughTheFrame) {
  const Bytes input = SampleText(50000, 3);
  const Coded coded = Encode(kMethodLh5, input);
  EXPECT_TRUE(SameBytes(coded.data, Lh5Of(input)));
  uint32_t sum = 0;
  for (uint8_t b : input) sum += b;
  EXPECT_EQ(coded.checksum, sum);
  const Coded plain = Decode(kMethodLh5, coded.data, static_cast<int32_t>(input.size()));
  EXPECT_EQ(plain.data, input);
  EXPECT_EQ(plain.checksum, sum);
}

TEST(Lh5Compress, DataThatDoesNotShrinkCannotBeCompressed) {
  struct Case {
    const char* name;
    Bytes input;
  } cases[] = {{"OneByte", {0x41}},  // 7 bytes out
               {"EightDistinctBytes", Str("01234567")},
               {"Random", RandomBytes(100000, 4)}};
  for (const auto& c : cases) {
    try {
      Encode(kMethodLh5, c.input);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const EUnableToCompress& e) {
      EXPECT_STREQ(e.what(), "Could not compress data") << c.name;
    }
  }
}

TEST(Lh5Compress, KeyMasksTheCodedBytes) {
  const Bytes input = SampleText(20000, 8);
  const int32_t key = 0x12345678;
  const Coded masked = Encode(kMethodLh5, input, key);
  const Bytes plainCoded = Lh5Of(input);
  ASSERT_EQ(masked.data.size(), plainCoded.size());
  for (size_t i = 0; i < plainCoded.size(); ++i)
    ASSERT_EQ(masked.data[i], plainCoded[i] ^ static_cast<uint8_t>(key >> (8 * (i % 4))));
  EXPECT_EQ(Decode(kMethodLh5, masked.data, 20000, key, true).data, input);
}

// A cancel from the progress handler ends the input: the bytes handed out
// with the end flag set are not coded.
TEST(Lh5Compress, CancelledSourceEndsTheInput) {
  const Bytes input = SampleText(20000, 6);
  struct Case {
    int cancelAt;  // progress call that cancels
    size_t coded;  // plain bytes that the stream then holds
  } cases[] = {{1, 0}, {2, 8192}, {3, 16384}};
  for (const auto& c : cases) {
    MemoryStream source(input), dest;
    int calls = 0;
    CodingFrame frame(
        dest, source, static_cast<int32_t>(input.size()), pmCompress, 0, false,
        [&](int32_t& p) {
          if (++calls == c.cancelAt) p = -1;
        },
        CodingFrame::kNoOutputLimit);
    Lh5Encode(frame);
    frame.Finish();
    const Bytes expected(input.begin(), input.begin() + static_cast<long>(c.coded));
    EXPECT_TRUE(SameBytes(dest.Data(), Lh5Of(expected))) << "cancel at call " << c.cancelAt;
  }
}

// ---------------------------------------------------------------------------
// Other decoders read our streams, wrapped in LHA archives, where they can
// read the stream's form (support/lha_tools.h); the encoder never reaches
// before the first byte nor writes a block size of 0. A missing tool skips
// with the reason.

struct InteropCase {
  const char* name;
  Bytes input;
  StreamForms forms = {};
};

std::vector<InteropCase> InteropCases() {
  Bytes allValues;
  for (int rep = 0; rep < 64; ++rep)
    for (int b = 0; b < 256; ++b) allValues.push_back(static_cast<uint8_t>(b * 7 + rep));
  return {
      {"OneByte", {0x41}, {.singleSymbolBlock = true}},
      {"AbcAbc", Str("abcabc")},
      {"ZeroRunOf19", Str("AU")},
      {"SixteenSymbols", Str("ABCDEFGHIJKLMNOP")},
      {"Text8192", MakeText(8192, 11)},
      {"Text300K", MakeText(300000, 12)},
      {"Binary200K", MakeBinary(200000, 13)},
      {"Edgy200K", MakeEdgy(200000, 14)},
      {"Random30K", MakeRandom(30000, 15)},
      {"AllByteValues", allValues},
      {"RunOf70000", Repeat('q', 70000)},
      // The second block holds only matches of 256: single-symbol form.
      {"RunOf1.5M", Repeat('z', 1 + 256 * 6000), {.singleSymbolBlock = true}},
  };
}

class Lh5EncoderInterop : public ::testing::TestWithParam<LhaTool> {};

TEST_P(Lh5EncoderInterop, ReadsOurStreams) {
  const LhaTool& tool = GetParam();
  if (!HaveTool(tool.name)) GTEST_SKIP() << tool.name << " is not installed";
  int level = 0;
  for (const auto& c : InteropCases()) {
    if (!tool.CanRead(c.forms)) continue;
    TempDir dir;
    WriteBytes(dir / "arc.lzh", WrapLh5(Lh5Of(c.input), c.input, level++ % 3));
    Bytes out;
    const int status = RunTool(dir, tool.command, &out);
    EXPECT_EQ(status, 0) << c.name << ": " << ReadFile(dir / "tool.err");
    EXPECT_TRUE(SameBytes(out, c.input)) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Lh5, Lh5EncoderInterop, ::testing::ValuesIn(kLhaTools),
                         [](const auto& info) { return std::string(info.param.name); });

// lhasa's test command checks the CRC of what it decodes.
TEST(Lh5EncoderInterop, LhasaTestsOurArchives) {
  if (!HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  const Bytes input = MakeBinary(100000, 21);
  TempDir dir;
  WriteBytes(dir / "arc.lzh", WrapLh5(Lh5Of(input), input));
  Bytes out;
  EXPECT_EQ(RunTool(dir, "lhasa t arc.lzh", &out), 0);
  const std::string text(out.begin(), out.end());
  EXPECT_NE(text.find("Tested"), std::string::npos) << text;
  EXPECT_EQ(text.find("CRC error"), std::string::npos) << text;
}

}  // namespace
}  // namespace pressor::test
