// The LH5 decoder against other LHA tools, used as black boxes:
//  - archives that jlha writes (an independent -lh5- encoder): our decoder
//    must give back the original bytes;
//  - our hand-built streams: our decoder must read them as the bytes we
//    expect, and, wrapped in LHA archives, so must lhasa, 7-Zip and bsdtar
//    where they can read the stream's form (support/lha_tools.h). This also
//    checks the test stream builder against real decoders.
// A missing tool skips its tests with the reason.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include <pressor/archive/format.h>
#include "support/byte_compare.h"
#include "support/coding.h"
#include "support/lh5_stream_builder.h"
#include "support/lha_container.h"
#include "support/lha_tools.h"
#include "support/temp_dir.h"

namespace pressor::test {
namespace {

// ---------------------------------------------------------------------------
// jlha writes, we read.

struct JlhaInput {
  const char* name;
  // A function rather than the bytes themselves, so the data is made when the test body runs and
  // not when the suite is registered.
  std::function<Bytes()> data;
};

// GoogleTest finds this overload by argument type and prints the name on failure; without it the
// parameter would be dumped as raw object bytes.
void PrintTo(const JlhaInput& p, std::ostream* os) {
  *os << p.name;
}

class Lh5FromJlha : public ::testing::TestWithParam<JlhaInput> {};

// The header fields are checked before the payload is decoded, so a failure shows whether the
// archive was read wrongly or the LH5 data was. The file names written and read here must match
// those in the command line.
TEST_P(Lh5FromJlha, DecodesToTheOriginal) {
  if (!HaveTool("jlha")) GTEST_SKIP() << "jlha (package jlha-utils) is not installed";
  const Bytes plain = GetParam().data();
  TempDir dir;
  WriteBytes(dir / "in.bin", plain);
  ASSERT_EQ(RunTool(dir, "jlha ao5 arc.lzh in.bin"), 0) << "jlha failed";
  const auto members = ReadLhaArchive(ReadBytes(dir / "arc.lzh"));
  // Must stop the test on failure, because the next line takes a reference to the first member.
  ASSERT_EQ(members.size(), 1u);
  const LhaMember& m = members[0];
  // LHA archivers store data that does not shrink under another method, and such a payload is no
  // LH5 stream. Inputs added to this suite therefore have to be compressible.
  ASSERT_EQ(m.method, "-lh5-") << "jlha did not compress this input";
  // An LH5 stream has no end marker, so the decoder is told how many bytes to produce; this
  // confirms that the archive agrees with the count passed below.
  ASSERT_EQ(m.originalSize, plain.size());
  EXPECT_EQ(m.crc, LhaCrc16(plain));
  const Bytes out = Decode(kMethodLh5, m.packed, static_cast<int32_t>(plain.size())).data;
  EXPECT_TRUE(SameBytes(out, plain));
}

// Returns exactly n bytes built from a seed that starts at 1 on each call. Every round adds up to
// 1200 bytes of multiplied counters, then a block in three copies, then a run whose length and
// value follow the seed. Counter 1, for instance, gives the bytes B1 79 37 9E.
Bytes MixedBinary(size_t n) {
  Bytes d;
  uint32_t seed = 1;
  while (d.size() < n) {
    // Little-endian counters, short random strings that repeat, runs.
    for (uint32_t i = 0; i < 300 && d.size() < n; ++i)
      for (int k = 0; k < 4; ++k) d.push_back(static_cast<uint8_t>((i * 2654435761u) >> (8 * k)));
    const Bytes r = RandomBytes(64 + seed % 200, seed % 7);
    // Back-to-back copies give an encoder something to match: the second and third can be coded as
    // references to the one before.
    for (int rep = 0; rep < 3; ++rep) d.insert(d.end(), r.begin(), r.end());
    d.insert(d.end(), seed % 300, static_cast<uint8_t>(seed));
    ++seed;
  }
  // Only the counter loop watches n; the copies and the run may overshoot it, so the excess is cut
  // here.
  d.resize(n);
  return d;
}

// The 8192 and 8193 byte texts lie on either side of the LH5 window size, and the longer inputs
// make the window wrap.
INSTANTIATE_TEST_SUITE_P(
    Lh5, Lh5FromJlha,
    ::testing::Values(JlhaInput{"Text2K", [] { return SampleText(2000, 31); }},
                      JlhaInput{"Text8192", [] { return SampleText(8192, 32); }},
                      JlhaInput{"Text8193", [] { return SampleText(8193, 33); }},
                      JlhaInput{"Text300K", [] { return SampleText(300000, 34); }},
                      JlhaInput{"Binary100K", [] { return MixedBinary(100000); }},
                      JlhaInput{"OneByteRun70K", [] { return Repeat('q', 70000); }},
                      JlhaInput{"AllByteValues",
                                [] {
                                  Bytes d;
                                  // Each pass emits all 256 values once, in an order permuted by
                                  // the XOR: pass 0 starts 0 1 2 3, pass 1 starts 1 0 3 2. The 64
                                  // passes make 16384 bytes, twice the window.
                                  for (int rep = 0; rep < 64; ++rep)
                                    for (int b = 0; b < 256; ++b)
                                      d.push_back(static_cast<uint8_t>(b ^ rep));
                                  return d;
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// We write (by hand), other decoders read.

struct Fixture {
  const char* name;
  // Deferred because some fixtures hold 65536 codes and the list of fixtures is built for more
  // than one suite.
  std::function<std::vector<Lh5Block>()> blocks;
  StreamForms forms = {};  // what of it some tools cannot read
};

// Joins the codes of all blocks into one sequence, since the window carries on across block
// borders and a match may copy bytes that an earlier block produced.
std::vector<Lh5Code> AllCodes(const std::vector<Lh5Block>& blocks) {
  std::vector<Lh5Code> codes;
  for (const auto& b : blocks) {
    // A size field of 0 means 65536 codes of a single-symbol block.
    if (b.sizeField == 0 && b.codes.size() == 1) {
      // Block {A} with size field 0 thus stands for 65536 literals. A block that already lists its
      // 65536 codes goes through the other branch and is not multiplied again.
      codes.insert(codes.end(), 65536, b.codes[0]);
    } else {
      codes.insert(codes.end(), b.codes.begin(), b.codes.end());
    }
  }
  return codes;
}

std::vector<Lh5Block> One(std::vector<Lh5Code> codes) {
  return {Lh5Block(std::move(codes))};
}

// Uses just two literals, so the symbols between them have code length 0. With gap 19 they are 65
// and 85, which leaves 66 to 84, a run of 19 zeros in the length table.
std::vector<Lh5Code> ZeroGapCodes(int gap) {
  const auto other = static_cast<uint8_t>('A' + gap + 1);
  auto codes = Literals({'A', other, other, 'A', other});
  // Make it longer than a trivial file so every tool compresses nothing away.
  for (int i = 0; i < 50; ++i) codes.push_back(Literal(i % 3 ? 'A' : other));
  return codes;
}

// The names become test names, so they must be unique and made of letters, digits and underscores.
// Order matters too: header levels are dealt out by position, so a fixture inserted in the middle
// can change the levels of those after it.
std::vector<Fixture> Fixtures() {
  std::vector<Fixture> v;
  // With one distinct symbol the block names that symbol in its table header and spends no bits
  // per code.
  v.push_back({"SingleByte", [] { return One(Literals({'A'})); }, {.singleSymbolBlock = true}});
  v.push_back({"GreedyText", [] { return One(GreedyCodes(SampleText(20000, 4))); }});
  v.push_back({"GreedyBinary", [] { return One(GreedyCodes(MixedBinary(30000))); }});
  v.push_back({"ThreeBlocks", [] {
                 return std::vector<Lh5Block>{Lh5Block(GreedyCodes(SampleText(3000, 40))),
                                              Lh5Block(GreedyCodes(MixedBinary(3000))),
                                              Lh5Block(GreedyCodes(SampleText(5000, 41)))};
               }});
  v.push_back({"Distance8192", [] {
                 Bytes lead(8192);
                 // Neighbouring bytes always differ in this pattern, so a distance that is off by
                 // one copies visibly wrong data.
                 for (size_t i = 0; i < lead.size(); ++i)
                   lead[i] = static_cast<uint8_t>((i * 7) ^ (i >> 8));
                 auto codes = Literals(lead);
                 // The lead fills the window exactly, so this copies bytes 0 to 255 from its
                 // farthest corner. The next match takes 256 to 258, the literal passes over 259,
                 // and the last match starts at 260.
                 codes.push_back(Match(256, 8192));
                 codes.push_back(Match(3, 8192));
                 codes.push_back(Literal('z'));
                 codes.push_back(Match(100, 8192));
                 return One(codes);
               }});
  v.push_back(
      {"Distance1Length256", [] {
         // Source and target overlap, so the copy must go byte by byte: one r grows to 513, and
         // after the s a distance of 2 yields r s r. A block copy of the old contents would fail.
         return One({Literal('r'), Match(256, 1), Match(256, 1), Literal('s'), Match(3, 2)});
       }});
  v.push_back({"MatchReachesBeforeFirstByte",
               [] {
                 // At position 1 a distance of 5 starts four bytes before the output, so the copy
                 // takes four bytes of the window's initial fill, then the a, then repeats what it
                 // has just written. The second match, at position 12, lies wholly in the initial
                 // fill.
                 return One({Literal('a'), Match(10, 5), Literal('b'), Match(20, 8192)});
               },
               {.reachesBeforeStart = true}});
  v.push_back({"BlockSizeZeroSingleSymbol",
               [] {
                 Lh5Block big(Literals({'A'}));
                 // The block keeps its single code while the header claims 65536. The block after
                 // it shows whether the decoder stopped at the right count: the whole output is
                 // 65538 bytes.
                 big.sizeField = 0;
                 return std::vector<Lh5Block>{big, Lh5Block(Literals({'B', 'C'}))};
               },
               {.singleSymbolBlock = true, .blockSizeZero = true}});
  v.push_back({"BlockSizeZeroWithCodeBits",
               [] {
                 std::vector<Lh5Code> codes;
                 // Two symbols, so each of the 65536 codes takes a real bit, unlike in the fixture
                 // above. The count does not fit 16 bits, hence the size field of 0.
                 for (int i = 0; i < 65536; ++i) codes.push_back(Literal(i % 3 ? 'a' : 'b'));
                 Lh5Block big(codes);
                 big.sizeField = 0;
                 return std::vector<Lh5Block>{big, Lh5Block(Literals({'C', 'D'}))};
               },
               {.blockSizeZero = true}});
  // The length table has a 4-bit count for runs of 3 to 18 zeros and a 9-bit count for runs from
  // 20 up. A run of 19 fits neither and has to be split, for example into 1 and 18.
  v.push_back({"ZeroRunOf3", [] { return One(ZeroGapCodes(3)); }});
  v.push_back({"ZeroRunOf18", [] { return One(ZeroGapCodes(18)); }});
  v.push_back({"ZeroRunOf19", [] { return One(ZeroGapCodes(19)); }});
  v.push_back({"ZeroRunOf20", [] { return One(ZeroGapCodes(20)); }});
  v.push_back({"ZeroRunOf190", [] { return One(ZeroGapCodes(190)); }});
  v.push_back({"LongCodesInAllThreeTables", [] {
                 return std::vector<Lh5Block>{DeepTablesBlock(), DeepTablesBlock()};
               }});
  v.push_back({"OnePositionClass", [] {
                 auto codes = Literals(SampleText(40, 5));
                 // Positions are coded as distance minus 1, here 16 to 31, which all have five
                 // significant bits. They share one class and differ only in four extra bits, so
                 // the position table holds a single symbol while the literal table stays
                 // ordinary.
                 for (int d = 17; d <= 32; ++d) {
                   codes.push_back(Match(3 + d % 5, d));
                   codes.push_back(Literal(static_cast<uint8_t>('A' + d % 26)));
                 }
                 return One(codes);
               }});
  v.push_back({"SingleSymbolMatchBlock",
               [] {
                 std::vector<Lh5Code> m;
                 // All matches have length 3, hence one symbol, and distance minus 1 runs from 8
                 // to 15, hence one position class. Only three extra bits per match remain in the
                 // stream. The 16 literals before them are needed for distance 16 to stay inside
                 // the output.
                 for (int d = 9; d <= 16; ++d) m.push_back(Match(3, d));
                 return std::vector<Lh5Block>{
                     Lh5Block(Literals(FromHex("30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66"))),
                     Lh5Block(m)};
               },
               {.singleSymbolBlock = true}});
  return v;
}

void PrintTo(const Fixture& f, std::ostream* os) {
  *os << f.name;
}

class Lh5HandBuiltStream : public ::testing::TestWithParam<Fixture> {};

TEST_P(Lh5HandBuiltStream, OurDecoderReadsIt) {
  const auto blocks = GetParam().blocks();
  // The expected bytes come from expanding the code list directly, not from the coded stream, so
  // the decoder is not compared with itself.
  const Bytes plain = ExpandCodes(AllCodes(blocks));
  const Bytes coded = Lh5Stream(blocks);
  EXPECT_TRUE(SameBytes(Decode(kMethodLh5, coded, static_cast<int32_t>(plain.size())).data, plain));
}

INSTANTIATE_TEST_SUITE_P(Lh5, Lh5HandBuiltStream, ::testing::ValuesIn(Fixtures()),
                         [](const auto& info) { return std::string(info.param.name); });

struct FixtureAndTool {
  // Fixture and tool are held by value, because the list they are copied from is gone once the
  // parameters have been built.
  Fixture fixture;
  LhaTool tool;
  int level;
};

// Every fixture with every tool that can read it; the header levels take
// turns over all pairs, those left out included, so that each pair keeps
// its level when a tool learns a form.
std::vector<FixtureAndTool> FixturesAndTools() {
  std::vector<FixtureAndTool> v;
  int level = 0;
  for (const auto& f : Fixtures())
    for (const auto& t : kLhaTools) {
      // The counter advances before the check for readability, so skipped pairs use up a level as
      // well: successive pairs get 0, 1, 2, 0 and so on.
      const int pairLevel = level++ % 3;
      if (t.CanRead(f.forms)) v.push_back({f, t, pairLevel});
    }
  return v;
}

void PrintTo(const FixtureAndTool& p, std::ostream* os) {
  *os << p.fixture.name << " with " << p.tool.name << ", header level " << p.level;
}

class Lh5ToOtherDecoders : public ::testing::TestWithParam<FixtureAndTool> {};

TEST_P(Lh5ToOtherDecoders, AgreeOnTheBytes) {
  const auto& [fixture, tool, level] = GetParam();
  if (!HaveTool(tool.name)) GTEST_SKIP() << tool.name << " is not installed";
  const auto blocks = fixture.blocks();
  const Bytes plain = ExpandCodes(AllCodes(blocks));
  const Bytes coded = Lh5Stream(blocks);

  TempDir dir;
  // The archive name has to be the one that the tool's command line opens.
  WriteBytes(dir / "arc.lzh", WrapLh5(coded, plain, level));
  Bytes theirs;
  const int status = RunTool(dir, tool.command, &theirs);
  // Not fatal, so the byte comparison below still runs and both the tool's error text and the
  // difference are reported.
  EXPECT_EQ(status, 0) << tool.name << " failed (header level " << level
                       << "): " << ReadFile(dir / "tool.err");
  EXPECT_TRUE(SameBytes(theirs, plain)) << tool.name;
}

INSTANTIATE_TEST_SUITE_P(Lh5, Lh5ToOtherDecoders, ::testing::ValuesIn(FixturesAndTools()),
                         [](const auto& info) {
                           // The fixture name alone would repeat for every tool, and GoogleTest
                           // needs unique names.
                           return std::string(info.param.fixture.name) + "_" + info.param.tool.name;
                         });

// The container itself: lhasa's test command checks the CRC we store, at
// every header level.
TEST(LhaContainer, LhasaAcceptsEveryHeaderLevel) {
  if (!HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  const Bytes plain = SampleText(5000, 50);
  const Bytes coded = Lh5Stream(One(GreedyCodes(plain)));
  for (int level : {0, 1, 2}) {
    TempDir dir;
    WriteBytes(dir / "arc.lzh", WrapLh5(coded, plain, level));
    Bytes out;
    // The exit status is not relied on alone; the printed text is searched as well for the success
    // word and for a CRC complaint.
    EXPECT_EQ(RunTool(dir, "lhasa t arc.lzh", &out), 0) << "level " << level;
    const std::string text(out.begin(), out.end());
    EXPECT_NE(text.find("Tested"), std::string::npos) << "level " << level << ": " << text;
    EXPECT_EQ(text.find("CRC error"), std::string::npos) << "level " << level << ": " << text;
    // Reading the archive back ties the test's own reader to its writer, so the level, payload and
    // member name must survive the round trip at each header level.
    const auto back = ReadLhaArchive(ReadBytes(dir / "arc.lzh"));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].level, level);
    EXPECT_EQ(back[0].packed, coded);
    EXPECT_EQ(back[0].name, "data.bin");
  }
}

}  // namespace
}  // namespace pressor::test
