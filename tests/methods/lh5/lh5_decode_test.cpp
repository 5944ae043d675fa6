// LH5 decoder: hand-made streams for every table form and edge of the
// bitstream, every kind of bad table, the end of the source and a cancel,
// and a garbage loop. Streams from other LHA encoders are checked in
// lh5_interop_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/format.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/stream.h>
#include "support/coding.h"
#include "support/lh5_stream_builder.h"

namespace pressor::test {
namespace {

Bytes DecodeLh5(const Bytes& coded, int32_t size) {
  return Decode(kMethodLh5, coded, size).data;
}

Bytes Spaces(size_t n) {
  return Bytes(n, 0x20);
}

// A length-code table that gives all 19 length codes a code (13 of 4 bits,
// 6 of 5 bits), so that any symbol lengths can be sent with it.
const std::vector<uint8_t> kAllLengthCodes = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                              4, 4, 4, 5, 5, 5, 5, 5, 5};

// ---------------------------------------------------------------------------
// Streams that decode.

struct DecodeCase {
  const char* name;
  std::function<Bytes()> coded;
  std::function<Bytes()> plain;
  int32_t expectedSize = -1;  // -1: the plain size, decoded exactly; else a prefix
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class Lh5DecodeVectors : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Lh5DecodeVectors, Decodes) {
  const auto& c = GetParam();
  const Bytes plain = c.plain();
  const int32_t size = c.expectedSize >= 0 ? c.expectedSize : static_cast<int32_t>(plain.size());
  const Coded out =
      Decode(kMethodLh5, c.coded(), size, 0, false, c.expectedSize >= 0 ? dsPrefix : dsExact);
  ASSERT_EQ(out.data.size(), plain.size());
  EXPECT_TRUE(out.data == plain)
      << "first bytes: "
      << ToHex(Bytes(out.data.begin(), out.data.begin() + std::min<size_t>(32, out.data.size())));
  uint32_t sum = 0;
  for (uint8_t b : plain) sum += b;
  EXPECT_EQ(out.checksum, sum);
}

// A block of codes with flat tables, as one stream.
DecodeCase Codes(const char* name, std::function<std::vector<Lh5Code>()> codes) {
  return {name, [codes] { return Lh5Stream({{codes()}}); },
          [codes] { return ExpandCodes(codes()); }};
}

// Symbols 'A' and a second one gap + 1 above it, so that gap zero lengths lie
// between them and 'A' zero lengths before (a run of 65: length code 2).
DecodeCase ZeroGap(const char* name, int gap) {
  auto codes = [gap] {
    const auto other = static_cast<uint8_t>('A' + gap + 1);
    return Literals({'A', other, other, 'A', other});
  };
  return Codes(name, codes);
}

// A block with one raw length-code table written by hand (count 3, so the
// 2-bit zero count follows the third length), then symbols in single form.
Bytes CountThreeStream(uint32_t skipField) {
  Lh5BitBuilder w;
  w.Put(16, 5);
  w.Put(5, 3);
  w.PutSmallLength(1);
  w.PutSmallLength(2);
  w.PutSmallLength(2);
  w.Put(2, skipField);
  w.Put(9, 0);
  w.Put(9, 'Q');
  w.Put(4, 0);
  w.Put(4, 0);
  return w.Finish();
}

// Literal codes of 8 bits each, so that the stream length is set to the byte:
// the header takes 43 bits and each literal 8 more.
Bytes EightBitLiterals(size_t n) {
  Bytes plain(n);
  for (size_t i = 0; i < n; ++i) plain[i] = static_cast<uint8_t>(i * 31 + i / 256);
  return plain;
}
Bytes EightBitStream(const Bytes& plain) {
  std::vector<int> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = i;
  Lh5Block b{Literals(plain)};
  b.symbolLens = FlatLengths(510, all);
  return Lh5Stream({b});
}

// 8192 varied bytes, then matches that reach back exactly 8192 bytes.
std::vector<Lh5Code> Distance8192Codes() {
  Bytes lead(8192);
  for (size_t i = 0; i < lead.size(); ++i) lead[i] = static_cast<uint8_t>((i * 7) ^ (i >> 8));
  auto codes = Literals(lead);
  codes.push_back(Match(256, 8192));
  codes.push_back(Match(3, 8192));
  codes.push_back(Literal('z'));
  codes.push_back(Match(100, 8192));
  return codes;
}

std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> v;
  v.push_back(
      {"SingleByte", [] { return FromHex("00 01 00 00 04 10 00"); }, [] { return Bytes{'A'}; }});
  v.push_back(Codes("Literals", [] { return Literals(SampleText(3000, 3)); }));
  v.push_back(Codes("GreedyText", [] { return GreedyCodes(SampleText(20000, 4)); }));
  v.push_back(Codes("GreedyBinary", [] {
    Bytes d;
    for (uint32_t s = 0; s < 40; ++s) {
      const Bytes r = RandomBytes(50 + s * 13, s % 5);  // repeats of a few random strings
      d.insert(d.end(), r.begin(), r.end());
    }
    return GreedyCodes(d);
  }));
  v.push_back(Codes("SingleSymbolLiteralBlock", [] { return Literals(Repeat('Z', 1000)); }));
  // Length 256 at distance 1 before any output: every code copies spaces.
  v.push_back(Codes("SingleSymbolMatchBlockCopiesSpaces",
                    [] { return std::vector<Lh5Code>(10, Match(256, 1)); }));
  v.push_back({"SingleSymbolBlocksInARow",
               [] {
                 return Lh5Stream({{Literals(Repeat('x', 7))},
                                   {std::vector<Lh5Code>(3, Match(10, 2))},
                                   {Literals(Repeat('y', 1))}});
               },
               [] { return Cat(Cat(Repeat('x', 7), Repeat('x', 30)), {'y'}); }});
  // Symbols and positions both in single form: the only bits are the extra
  // bits of class 4 (3 bits each).
  v.push_back({"SingleSymbolMatchesOfOneClass",
               [] {
                 std::vector<Lh5Code> m;
                 for (int d = 9; d <= 16; ++d) m.push_back(Match(3, d));
                 return Lh5Stream(
                     {{Literals(FromHex("30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66"))}, {m}});
               },
               [] {
                 std::vector<Lh5Code> codes =
                     Literals(FromHex("30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66"));
                 for (int d = 9; d <= 16; ++d) codes.push_back(Match(3, d));
                 return ExpandCodes(codes);
               }});
  v.push_back(Codes("OnePositionClassWithExtraBits", [] {
    auto codes = Literals(SampleText(40, 5));
    for (int d = 17; d <= 32; ++d) {
      codes.push_back(Match(3 + d % 5, d));
      codes.push_back(Literal(static_cast<uint8_t>('A' + d % 26)));
    }
    return codes;
  }));
  v.push_back(Codes("PositionClassOneHasNoExtraBits", [] {
    return Cat(Literals({'a', 'b'}), {Match(5, 2), Match(3, 1), Match(4, 2)});
  }));
  v.push_back({"LengthCodeCountThreeReadsZeroCount", [] { return CountThreeStream(3); },
               [] { return Repeat('Q', 5); }});
  v.push_back({"LengthCodeCountThreeZeroCountOfZero", [] { return CountThreeStream(0); },
               [] { return Repeat('Q', 5); }});
  v.push_back(ZeroGap("ZeroRunOf2", 2));
  v.push_back(ZeroGap("ZeroRunOf3", 3));
  v.push_back(ZeroGap("ZeroRunOf18", 18));
  v.push_back(ZeroGap("ZeroRunOf19", 19));
  v.push_back(ZeroGap("ZeroRunOf20", 20));
  v.push_back(ZeroGap("ZeroRunOf21", 21));
  v.push_back(ZeroGap("ZeroRunOf190", 190));
  v.push_back({"BlockSizeZeroIs65536Codes",
               [] {
                 Lh5Block big{Literals({'A'})};
                 big.sizeField = 0;
                 return Lh5Stream({big, {Literals({'B'})}});
               },
               [] { return Cat(Repeat('A', 65536), {'B'}); }});
  v.push_back({"BlockSizeZeroWithCodeBits",
               [] {
                 Lh5Block big{Literals(Bytes(65536, 0))};
                 for (size_t i = 0; i < big.codes.size(); ++i)
                   big.codes[i].symbol = i % 3 ? 'a' : 'b';
                 big.sizeField = 0;
                 return Lh5Stream({big, {Literals({'C', 'D'})}});
               },
               [] {
                 Bytes p(65536);
                 for (size_t i = 0; i < p.size(); ++i) p[i] = i % 3 ? 'a' : 'b';
                 return Cat(p, {'C', 'D'});
               }});
  v.push_back(Codes("Distance8192", Distance8192Codes));
  v.push_back(Codes("Distance1Length256", [] {
    return std::vector<Lh5Code>{Literal('r'), Match(256, 1), Match(256, 1), Literal('s')};
  }));
  v.push_back(Codes("MatchReachesBeforeFirstByte", [] {
    return std::vector<Lh5Code>{Literal('a'), Match(10, 5), Literal('b'), Match(20, 8192)};
  }));
  v.push_back(Codes("PlainOf8192Bytes", [] { return GreedyCodes(SampleText(8192, 6)); }));
  v.push_back(Codes("PlainOf8193Bytes", [] { return GreedyCodes(SampleText(8193, 6)); }));
  v.push_back(Codes("PlainOf3Windows", [] { return GreedyCodes(SampleText(3 * 8192 + 100, 7)); }));
  v.push_back({"CodedSourceOf8192Bytes", [] { return EightBitStream(EightBitLiterals(8186)); },
               [] { return EightBitLiterals(8186); }});
  v.push_back({"LongCodesWalkTheTrees",
               [] {
                 return Lh5Stream({DeepTablesBlock(), DeepTablesBlock()});
               },
               [] { return ExpandCodes(Cat(DeepTablesBlock().codes, DeepTablesBlock().codes)); }});
  v.push_back({"ManyBlocksWithOwnTables",
               [] {
                 std::vector<Lh5Block> blocks;
                 for (uint32_t s = 0; s < 6; ++s)
                   blocks.push_back({GreedyCodes(SampleText(1500, 10 + s))});
                 return Lh5Stream(blocks);
               },
               [] {
                 std::vector<Lh5Code> codes;
                 for (uint32_t s = 0; s < 6; ++s)
                   codes = Cat(codes, GreedyCodes(SampleText(1500, 10 + s)));
                 return ExpandCodes(codes);
               }});
  // The last match runs past the expected size: a prefix is cut there (an
  // entry fails, see Lh5Decode.LastMatchMayNotRunPastTheExpectedSize).
  v.push_back({"LastMatchRunsPastExpectedSize",
               [] {
                 return Lh5Stream({{{Literal('k'), Match(256, 1), Literal('!')}}});
               },
               [] { return Repeat('k', 2); }, 2});
  // Lengths read for classes or length codes beyond the alphabet stay
  // outside the table, whatever their value.
  v.push_back({"PositionLengthBeyondAlphabetIgnored",
               [] {
                 Lh5BitBuilder w;
                 w.Put(16, 3);
                 w.Put(5, 0), w.Put(5, 0), w.Put(9, 0), w.Put(9, 300);  // matches of 47
                 w.Put(4, 15);
                 w.PutSmallLength(1);
                 w.PutSmallLength(1);
                 for (int i = 2; i < 14; ++i) w.PutSmallLength(0);
                 w.PutSmallLength(20);                   // class 14
                 w.Put(1, 0), w.Put(1, 1), w.Put(1, 0);  // classes 0, 1, 0
                 return w.Finish();
               },
               [] { return Spaces(141); }});
  v.push_back({"LengthCodeLengthsBeyondAlphabetIgnored",
               [] {
                 Lh5BitBuilder w;
                 w.Put(16, 2);
                 w.Put(5, 31);
                 for (int i = 0; i < 31; ++i) {
                   // Length codes 3 and 4 (symbol lengths 1 and 2) get one bit
                   // each; entries 19..30 get lengths of 17..20.
                   w.PutSmallLength(i == 3 || i == 4 ? 1 : i >= 19 ? 17 + i % 4 : 0);
                   if (i == 2) w.Put(2, 0);
                 }
                 w.Put(9, 3);
                 w.Put(1, 0), w.Put(1, 1), w.Put(1, 1);  // lengths 1, 2, 2 for symbols 0, 1, 2
                 w.Put(4, 0), w.Put(4, 0);
                 w.Put(2, 0b11), w.Put(1, 0);  // symbols 2, 0
                 return w.Finish();
               },
               [] {
                 return Bytes{2, 0};
               }});
  // A 9-bit count of 511 sets one entry past the last symbol; a zero run may
  // end exactly there.
  v.push_back({"ZeroRunEndingAtEntry511",
               [] {
                 const CanonicalCode lc = MakeCanonical(kAllLengthCodes);
                 Lh5BitBuilder w;
                 w.Put(16, 3);
                 std::vector<uint8_t> lens = kAllLengthCodes;
                 WriteSmallLengths(w, lens, 5, 3);
                 w.Put(9, 511);
                 lc.Put(w, 2), w.Put(9, 480);  // entries 0..499
                 lc.Put(w, 3), lc.Put(w, 3);   // 500 and 501 get length 1
                 lc.Put(w, 1), w.Put(4, 6);    // 502..510
                 w.Put(4, 0), w.Put(4, 0);
                 w.Put(1, 1), w.Put(1, 0), w.Put(1, 1);  // 501, 500, 501: lengths 248, 247, 248
                 return w.Finish();
               },
               [] { return Spaces(248 + 247 + 248); }});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Lh5, Lh5DecodeVectors, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Bad tables: each raises ELZHBadDecodeTable with its message.

struct BadCase {
  const char* name;
  std::function<void(Lh5BitBuilder&)> write;
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class Lh5BadTables : public ::testing::TestWithParam<BadCase> {};

TEST_P(Lh5BadTables, RaisesBadDecodeTable) {
  Lh5BitBuilder w;
  GetParam().write(w);
  const Bytes coded = w.Finish();
  try {
    DecodeLh5(coded, 100000);
    FAIL() << "no exception";
  } catch (const ELZHBadDecodeTable& e) {
    EXPECT_STREQ(e.what(), "Bad decode table in archive!");
  }
  // The same stream followed by anything: still the same failure.
  EXPECT_THROW(DecodeLh5(Cat(coded, RandomBytes(64, 1)), 100000), ELZHBadDecodeTable);
}

void SmallLens(Lh5BitBuilder& w, std::vector<uint8_t> lens, int countBits, int skipPoint) {
  WriteSmallLengths(w, lens, countBits, skipPoint);
}

// A block header up to the position table, with good tables before it.
void GoodUpToPositions(Lh5BitBuilder& w) {
  w.Put(16, 10);
  SmallLens(w, kAllLengthCodes, 5, 3);
  std::vector<uint8_t> symbolLens(510, 0);
  symbolLens['a'] = symbolLens['b'] = symbolLens[256] = symbolLens[257] = 2;
  WriteSymbolLengths(w, symbolLens, MakeCanonical(kAllLengthCodes));
}

// A good length-code table, then the symbol lengths given.
void SymbolTable(Lh5BitBuilder& w, const std::vector<uint8_t>& symbolLens) {
  w.Put(16, 10);
  SmallLens(w, kAllLengthCodes, 5, 3);
  WriteSymbolLengths(w, symbolLens, MakeCanonical(kAllLengthCodes));
}

std::vector<uint8_t> SymbolLens(std::initializer_list<std::pair<int, int>> set) {
  std::vector<uint8_t> lens(510, 0);
  for (auto [s, l] : set) lens[static_cast<size_t>(s)] = static_cast<uint8_t>(l);
  return lens;
}

std::vector<BadCase> BadCases() {
  std::vector<BadCase> v;
  // Length-code table.
  v.push_back({"LengthCodesIncomplete", [](auto& w) { w.Put(16, 1), SmallLens(w, {1, 2}, 5, 3); }});
  v.push_back({"LengthCodesAllZero", [](auto& w) { w.Put(16, 1), SmallLens(w, {0, 0, 0}, 5, 3); }});
  v.push_back({"LengthCodesOverfull", [](auto& w) {
                 w.Put(16, 1), SmallLens(w, {1, 1, 1}, 5, 3);
               }});
  v.push_back({"LengthCodeLength17", [](auto& w) { w.Put(16, 1), SmallLens(w, {1, 17}, 5, 3); }});
  // The other lengths alone make a complete code: only the long one is wrong.
  v.push_back({"LengthCodeLength17BesideCompleteCode", [](auto& w) {
                 w.Put(16, 1), SmallLens(w, {1, 1, 17}, 5, 3);
               }});
  v.push_back({"LengthCodeLength20", [](auto& w) {
                 // The unary form sees only 16 bits: thirteen more ones give 20.
                 w.Put(16, 1), w.Put(5, 1), w.Put(16, 0xFFFF);
               }});
  v.push_back({"LengthCodeSingleForm19", [](auto& w) { w.Put(16, 1), w.Put(5, 0), w.Put(5, 19); }});
  v.push_back({"LengthCodeSingleForm31", [](auto& w) { w.Put(16, 1), w.Put(5, 0), w.Put(5, 31); }});
  // Symbol table.
  v.push_back({"SymbolsIncomplete", [](auto& w) {
                 SymbolTable(w, SymbolLens({{'A', 1}, {'B', 2}}));
               }});
  v.push_back({"SymbolsOverfull", [](auto& w) {
                 SymbolTable(w, SymbolLens({{'A', 1}, {'B', 1}, {'C', 1}}));
               }});
  v.push_back({"SymbolsLongCodesOverfull", [](auto& w) {
                 auto lens = DeepSymbolLens();
                 lens['z'] = 16;
                 SymbolTable(w, lens);
               }});
  v.push_back({"SymbolsLongCodesIncomplete", [](auto& w) {
                 auto lens = DeepSymbolLens();
                 lens['a'] = 0;
                 SymbolTable(w, lens);
               }});
  v.push_back({"SymbolsAllZero", [](auto& w) {
                 w.Put(16, 1), SmallLens(w, kAllLengthCodes, 5, 3);
                 const CanonicalCode lc = MakeCanonical(kAllLengthCodes);
                 w.Put(9, 30), lc.Put(w, 2), w.Put(9, 10);
               }});
  v.push_back({"SymbolSingleForm510", [](auto& w) {
                 w.Put(16, 1), w.Put(5, 0), w.Put(5, 0), w.Put(9, 0), w.Put(9, 510);
               }});
  v.push_back({"SymbolSingleForm511", [](auto& w) {
                 w.Put(16, 1), w.Put(5, 0), w.Put(5, 0), w.Put(9, 0), w.Put(9, 511);
               }});
  v.push_back({"ZeroRunOf531PastEnd", [](auto& w) {
                 w.Put(16, 1), SmallLens(w, kAllLengthCodes, 5, 3);
                 const CanonicalCode lc = MakeCanonical(kAllLengthCodes);
                 w.Put(9, 100), lc.Put(w, 2), w.Put(9, 511);
               }});
  v.push_back({"ShortZeroRunPastEntry511", [](auto& w) {
                 w.Put(16, 1), SmallLens(w, kAllLengthCodes, 5, 3);
                 const CanonicalCode lc = MakeCanonical(kAllLengthCodes);
                 w.Put(9, 511), lc.Put(w, 2), w.Put(9, 480);  // entries 0..499
                 lc.Put(w, 3), lc.Put(w, 3);                  // 500, 501
                 lc.Put(w, 1), w.Put(4, 7);                   // 502..511: one too many
               }});
  v.push_back({"ZeroRunThroughSingleFormLengthCodes", [](auto& w) {
                 // Every length code is 2 (no bits): 9-bit counts of 40 zeros.
                 w.Put(16, 1), w.Put(5, 0), w.Put(5, 2);
                 w.Put(9, 500);
                 for (int i = 0; i < 13; ++i) w.Put(9, 20);
               }});
  // Position table.
  v.push_back({"PositionsIncomplete", [](auto& w) {
                 GoodUpToPositions(w), SmallLens(w, {1, 2}, 4, -1);
               }});
  v.push_back({"PositionsAllZero", [](auto& w) {
                 GoodUpToPositions(w), SmallLens(w, {0, 0, 0, 0}, 4, -1);
               }});
  v.push_back({"PositionsOverfull", [](auto& w) {
                 GoodUpToPositions(w), SmallLens(w, {1, 1, 1}, 4, -1);
               }});
  v.push_back({"PositionLength17", [](auto& w) {
                 GoodUpToPositions(w), SmallLens(w, {1, 2, 17}, 4, -1);
               }});
  v.push_back({"PositionLength20BesideCompleteCode", [](auto& w) {
                 GoodUpToPositions(w), SmallLens(w, {1, 20, 1}, 4, -1);
               }});
  v.push_back(
      {"PositionSingleForm14", [](auto& w) { GoodUpToPositions(w), w.Put(4, 0), w.Put(4, 14); }});
  v.push_back(
      {"PositionSingleForm15", [](auto& w) { GoodUpToPositions(w), w.Put(4, 0), w.Put(4, 15); }});
  // A good block, then a bad table in the next one.
  v.push_back({"BadTableInSecondBlock", [](auto& w) {
                 WriteBlock(w, {GreedyCodes(SampleText(500, 2))});
                 w.Put(16, 1), SmallLens(w, {1, 1, 1}, 5, 3);
               }});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Lh5, Lh5BadTables, ::testing::ValuesIn(BadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// In a locked entry a bad table means a wrong key.
TEST(Lh5Decode, BadTableInLockedEntryIsInvalidKey) {
  Lh5BitBuilder w;
  w.Put(16, 1), w.Put(5, 0), w.Put(5, 31);
  const Bytes bad = w.Finish();
  TPressor c;
  c.Key = 0x11223344;
  // Lock 2 masks the coded bytes with the key, least significant byte first.
  Bytes masked = bad;
  for (size_t i = 0; i < masked.size(); ++i)
    masked[i] ^= static_cast<uint8_t>(static_cast<uint32_t>(c.Key) >> (8 * (i % 4)));
  for (int32_t lock : {1, 2}) {
    MemoryStream source(lock == 2 ? masked : bad), dest;
    EXPECT_THROW(c.ExpandStream(dest, source, static_cast<int32_t>(source.Size()), 10, 0,
                                kMethodLh5, "LH5", lock),
                 EInvalidKey)
        << "lock " << lock;
  }
  MemoryStream source(bad), dest;
  EXPECT_THROW(c.ExpandStream(dest, source, static_cast<int32_t>(source.Size()), 10, 0, kMethodLh5,
                              "LH5", 0),
               ELZHBadDecodeTable);
}

// ---------------------------------------------------------------------------
// The end of the source, reads and cancels.

struct ProgressRun {
  Bytes out;
  int calls = 0;
  bool failed = false;  // EBadChecksum: the input ended too early
};

// Decodes through the frame with a progress handler; cancels (-1) at the
// given call (1-based) when cancelAt is not 0.
ProgressRun DecodeCounting(const Bytes& coded, int32_t size, int cancelAt = 0) {
  ProgressRun run;
  TPressor c;
  c.OnShowProgress = [&](int32_t& percent) {
    if (++run.calls == cancelAt) percent = -1;
  };
  MemoryStream source(coded), dest;
  uint32_t sum = 0;
  try {
    c.CodeStream(dest, source, static_cast<int32_t>(coded.size()), size, kMethodLh5, sum, pmExpand,
                 false);
  } catch (const EBadChecksum&) {
    run.failed = true;
  }
  run.out = dest.Data();
  return run;
}

TEST(Lh5Decode, ExpectedSizeZeroReadsNothing) {
  const ProgressRun run = DecodeCounting(RandomBytes(100, 3), 0);
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(run.calls, 0);
}

TEST(Lh5Decode, NegativeExpectedSizeReadsTheFirstBitsOnly) {
  // Garbage that would be a bad table: never looked at.
  const ProgressRun run = DecodeCounting(Cat(FromHex("00 01 07 FF"), RandomBytes(20000, 3)), -5);
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(run.calls, 1);
}

// After C bits consumed the decoder has fetched exactly ceil((C + 16) / 8)
// bytes. With 8-bit literals after a 43-bit header, n literals leave it at
// n + 8 bytes: 8184 literals stay within the first chunk, 8185 need a second.
TEST(Lh5Decode, FetchesOnlyTheBytesItNeeds) {
  for (size_t n : {8184u, 8185u}) {
    const Bytes plain = EightBitLiterals(n);
    const Bytes coded = Cat(EightBitStream(plain), RandomBytes(10000, 9));
    const ProgressRun run = DecodeCounting(coded, static_cast<int32_t>(n));
    EXPECT_EQ(run.out, plain) << n;
    EXPECT_EQ(run.calls, n == 8184 ? 1 : 2) << n << " literals";
  }
}

// The output, or "bad table", or "past end".
Bytes Outcome(const Bytes& coded, int32_t size) {
  try {
    return DecodeLh5(coded, size);
  } catch (const ELZHBadDecodeTable&) {
    return {'b', 'a', 'd'};
  } catch (const EBadChecksum&) {
    return {'e', 'n', 'd'};
  }
}

TEST(Lh5Decode, LastMatchMayNotRunPastTheExpectedSize) {
  const Bytes coded = Lh5Stream({{{Literal('k'), Match(256, 1), Literal('!')}}});
  EXPECT_EQ(DecodeLh5(coded, 258), Cat(Repeat('k', 257), {'!'}));
  EXPECT_THROW(DecodeLh5(coded, 2), EBadChecksum);
  EXPECT_THROW(DecodeLh5(coded, 256), EBadChecksum);
}

// Zero bits past the end of the stream are not data: a stream cut short
// fails (or meets a bad table on the way), and so does one asked for more
// bytes than it holds. The bits of the last byte that pad it are data.
TEST(Lh5Decode, TruncatedStreamFails) {
  const Bytes plain = SampleText(30000, 8);
  const Bytes full = Lh5Stream({{GreedyCodes(plain)}});
  EXPECT_EQ(DecodeLh5(full, 30000), plain);
  const Bytes failed[] = {{'b', 'a', 'd'}, {'e', 'n', 'd'}};
  for (size_t cut = 0; cut < full.size(); cut += cut < 64 ? 1 : 997) {
    const Bytes part(full.begin(), full.begin() + static_cast<ptrdiff_t>(cut));
    const Bytes outcome = Outcome(part, 30000);
    EXPECT_TRUE(outcome == failed[0] || outcome == failed[1]) << "cut at " << cut;
  }
  EXPECT_EQ(Outcome(Bytes(full.begin(), full.end() - 1), 30000), failed[1]);
  EXPECT_EQ(Outcome(full, 30001), failed[1]);
  // All zero bits would be blocks of 65536 literal 0 bytes.
  EXPECT_EQ(Outcome({}, 70000), failed[1]);
  EXPECT_EQ(Outcome(Bytes(6, 0), 70000), failed[1]);
}

// A cancel in the progress handler ends the input where it happens, even
// though the refilled chunk is still in the frame's buffer: no further
// chunk is read, and the run fails once it needs a bit past the end.
TEST(Lh5Decode, CancelEndsTheInputAtTheChunk) {
  const Bytes plain = SampleText(120000, 12);
  const Bytes coded = Lh5Stream({{GreedyCodes(plain)}});
  ASSERT_GT(coded.size(), 2u * 8192);
  const auto size = static_cast<int32_t>(plain.size());
  EXPECT_EQ(DecodeCounting(coded, size).out, plain);

  for (const int cancelAt : {1, 2}) {
    const ProgressRun cancelled = DecodeCounting(coded, size, cancelAt);
    EXPECT_TRUE(cancelled.failed) << cancelAt;
    EXPECT_EQ(cancelled.calls, cancelAt);  // no further reads after the cancel
  }
}

// A stream from another encoder (jlha, "ao5", header level 2): the raw
// -lh5- data of SampleText(1200, 21), 393 bytes.
constexpr const char* kJlhaSampleHex =
    "01275B936D3710E77E019E2C6042824041425D75F3936DB6E6C5C96C03B58D26FAD495B49A7E8F194B5E3AB0EDB4A9"
    "9C"
    "B9AD3C567D74190D865BCEDA53295870DA609F3101248012F73F4D7A408B4F7E6951AFB967A9458A726C3E78C749D5"
    "78"
    "C8CC124C0BAC06B8E9AFD30A8EE68174631DBF49AAD451A4B01ACBA9DBCF32C6994D7E3B2E39130F24D489E1954E56"
    "7F"
    "7CA3C7A4440A423149F1A38AE030CE38687C9AE15ED09CA425949BB8F633781446E1EECF166C8538FC2F4F7569ACB3"
    "57"
    "E39A28F4AF8AFD7162E964705C1EF57D170DEAF58BBA542A8E054A454E7BEA73E5534F88D00F833052B0292CA97385"
    "67"
    "CD330477C17A8EDE909DD803B466D64F8573825F130988A3F47070742D1B16D1564A532D02B9FEB5E32A7ABE25395D"
    "D1"
    "2F7056240952D70286B55649D1D5E516227A90454C44B13F2B338D9ACBFED2AA221AF1895154586488EE806E3651C4"
    "57"
    "F6B126D745356D3C5936A151B6ED8129679FD2156B8E37C8A5DF26ED4E14AD0868C30941D7862A436079917CC06BF4"
    "03"
    "7F228176A8C9FF6F40";

TEST(Lh5Decode, ReadsAStreamFromAnotherEncoder) {
  const Bytes plain = SampleText(1200, 21);
  const Bytes coded = FromHex(kJlhaSampleHex);
  EXPECT_EQ(DecodeLh5(coded, static_cast<int32_t>(plain.size())), plain);
}

// ---------------------------------------------------------------------------
// Garbage never crashes or hangs: random bytes, and valid streams with bits
// flipped. A real fuzzer comes later; this loop only keeps the obvious out.
TEST(Lh5Decode, GarbageNeverCrashes) {
  std::mt19937 rng(77);
  const Bytes valid = Lh5Stream({{GreedyCodes(SampleText(4000, 13))}, DeepTablesBlock()});
  int badTables = 0, sizeFailures = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    Bytes coded;
    if (iter % 2 == 0) {
      coded = RandomBytes(rng() % 600, static_cast<uint32_t>(iter));
      // Small counts make whole tables more likely to pass.
      if (!coded.empty() && iter % 4 == 0) coded[0] = 0;
    } else {
      coded = valid;
      for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips)
        coded[rng() % coded.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    const auto size = static_cast<int32_t>(rng() % (iter % 2 ? 12000 : 70000));
    try {
      ASSERT_EQ(DecodeLh5(coded, size).size(), static_cast<size_t>(size));
    } catch (const ELZHBadDecodeTable&) {
      ++badTables;
    } catch (const EBadChecksum&) {
      ++sizeFailures;
    }
  }
  EXPECT_GT(badTables, 100);
  EXPECT_GT(sizeFailures, 100);
}

}  // namespace
}  // namespace pressor::test
