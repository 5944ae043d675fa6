// Finding archives inside other bytes: what each kind of damage gives, and
// that the block-wise search finds every magic once wherever the blocks cut.
#include <pressor/archive/archive_scan.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <pressor/archive/archive_writer.h>
#include <pressor/archive/format.h>
#include <pressor/platform/stream.h>

namespace pressor {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Manual() {
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "Line " + std::to_string(i) + ": the same words again and again.\n";
  return text;
}

ArchiveSource Source(std::string name, std::string text) {
  ArchiveSource source;
  source.Name = std::move(name);
  source.Size = static_cast<int64_t>(text.size());
  source.Open = [text] { return std::make_unique<MemoryStream>(Bytes(text.begin(), text.end())); };
  return source;
}

// readme.txt (stored: too short to shrink), manual.txt and notes.txt (coded).
Bytes Archive(const std::string& id = "LH5", int32_t key = 0) {
  MemoryStream out;
  ArchiveWriteOptions options;
  options.CompressID = id;
  options.Key = key;
  WriteArchive(out,
               {Source("readme.txt", "hello\n"), Source("manual.txt", Manual()),
                Source("notes.txt", Manual() + Manual())},
               options);
  return out.Data();
}

Bytes Noise(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<ScanHit> ScanAll(Bytes bytes, size_t blockSize = size_t{1} << 20, int32_t key = 0) {
  MemoryStream stream(std::move(bytes));
  std::vector<ScanHit> hits;
  ScanOptions options;
  options.blockSize = blockSize;
  options.key = key;
  ScanForArchives(stream, options, [&](const ScanHit& hit) { hits.push_back(hit); });
  return hits;
}

struct DamageCase {
  const char* what;
  std::function<void(Bytes&)> damage;  // applied to the archive before it is embedded
  ScanResult result;
  const char* problem;  // a part of the problem text
};

class ScanDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(ScanDamage, IsReportedWithItsReason) {
  Bytes archive = Archive();
  GetParam().damage(archive);
  const std::vector<ScanHit> hits = ScanAll(Join({Noise(3000, 1), archive, Noise(500, 2)}));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].offset, 3000);
  EXPECT_EQ(hits[0].result, GetParam().result) << hits[0].problem;
  EXPECT_NE(hits[0].problem.find(GetParam().problem), std::string::npos) << hits[0].problem;
}

// The second entry's coded data begin after the header, readme.txt
// (25 + 10 + 6 bytes) and manual.txt's own header and name.
constexpr size_t kManualData = kArchiveHeaderSize + 25 + 10 + 6 + 25 + 10;

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanDamage,
    testing::Values(DamageCase{"Intact", [](Bytes&) {}, ScanResult::kGood, ""},
                    DamageCase{"CodedByteChanged", [](Bytes& a) { a[kManualData + 30] ^= 0x5A; },
                               ScanResult::kDamaged, "\"manual.txt\""},
                    DamageCase{"ArchiveTypeNotMulti", [](Bytes& a) { a[12] = 2; },
                               ScanResult::kBadHeader, "Archive type must be caMulti"},
                    DamageCase{"UnknownMethodId", [](Bytes& a) { a[5] = 'X'; },
                               ScanResult::kBadHeader, "Unrecognized compression method"},
                    DamageCase{"NegativeTotal", [](Bytes& a) { a[11] = 0x80; },
                               ScanResult::kBadHeader, "is negative"},
                    DamageCase{"NameLengthOutOfRange",
                               [](Bytes& a) {
                                 a[kArchiveHeaderSize + 25 + 10 + 6] = 0x00;
                                 a[kArchiveHeaderSize + 25 + 10 + 6 + 1] = 0x7F;
                               },
                               ScanResult::kDamaged, "entry 2 at 3062"},
                    DamageCase{"TotalLargerThanEntries", [](Bytes& a) { a[10] = 0x40; },
                               ScanResult::kDamaged, ""},
                    DamageCase{"HeaderOnly",
                               [](Bytes& a) {
                                 a.resize(kArchiveHeaderSize);
                                 a[8] = a[9] = a[10] = a[11] = 0;
                               },
                               ScanResult::kEmpty, "no entries"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Scan, ArchiveCutShortAtTheEndOfTheFile) {
  Bytes archive = Archive();
  archive.resize(archive.size() - 100);
  const std::vector<ScanHit> hits = ScanAll(Join({Noise(777, 3), archive}));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].result, ScanResult::kDamaged);
  EXPECT_EQ(hits[0].entries.size(), 3u);
  EXPECT_NE(hits[0].problem.find("100 bytes past the end"), std::string::npos) << hits[0].problem;
  EXPECT_EQ(hits[0].length, static_cast<int64_t>(archive.size()));
}

TEST(Scan, LockedEntriesNeedTheKey) {
  const Bytes archive = Join({Noise(100, 4), Archive("LZH", 4242)});
  EXPECT_EQ(ScanAll(archive).at(0).result, ScanResult::kDamaged);
  EXPECT_NE(ScanAll(archive).at(0).problem.find("File locked"), std::string::npos);
  EXPECT_EQ(ScanAll(archive, 1 << 20, 4242).at(0).result, ScanResult::kGood);
}

// Three archives and a damaged one in noise, glued and apart, searched with
// blocks of every size from the smallest (the magic itself) up, so that the
// cuts fall before, inside and after each magic.
TEST(Scan, FindsEveryArchiveOnceWhereverTheBlocksCut) {
  const Bytes a = Archive("LH5"), b = Archive("LZH"), c = Archive("RLE");
  Bytes damaged = Archive("LH5");
  damaged[kManualData + 7] ^= 0xFF;
  const Bytes file = Join({Noise(1001, 5), a, b, Noise(333, 6), damaged, Noise(64, 7), c});
  const std::vector<int64_t> offsets = {
      1001, static_cast<int64_t>(1001 + a.size()),
      static_cast<int64_t>(1001 + a.size() + b.size() + 333),
      static_cast<int64_t>(1001 + a.size() + b.size() + 333 + damaged.size() + 64)};
  for (size_t block :
       {size_t{5}, size_t{6}, size_t{7}, size_t{64}, size_t{4099}, size_t{1} << 20}) {
    SCOPED_TRACE("block " + std::to_string(block));
    const std::vector<ScanHit> hits = ScanAll(file, block);
    ASSERT_EQ(hits.size(), 4u);
    for (size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i].offset, offsets[i]);
    EXPECT_EQ(hits[0].result, ScanResult::kGood);
    EXPECT_EQ(hits[1].result, ScanResult::kGood);
    EXPECT_EQ(hits[2].result, ScanResult::kDamaged);
    EXPECT_EQ(hits[3].result, ScanResult::kGood);
    EXPECT_EQ(hits[0].length, static_cast<int64_t>(a.size()));
    EXPECT_EQ(hits[3].length, static_cast<int64_t>(c.size()));
    EXPECT_EQ(hits[3].entries.size(), 3u);
  }
}

TEST(Scan, MagicAtTheVeryEndIsACutHeader) {
  const Bytes file = Join({Noise(50, 8), Bytes(kArchiveMagic.begin(), kArchiveMagic.end())});
  const std::vector<ScanHit> hits = ScanAll(file, 8);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].result, ScanResult::kBadHeader);
  EXPECT_NE(hits[0].problem.find("cut short after 5 of 21"), std::string::npos);
}

// A file of nothing but the magic, and the magic before an archive: a place
// whose archive type is wrong is judged from the bytes the search read,
// the others from the stream, and either way a hit says what CheckArchiveAt
// says at that offset, wherever the blocks cut.
TEST(Scan, EveryPlaceSaysWhatCheckArchiveAtSays) {
  Bytes magic;
  for (int i = 0; i < 40; ++i)
    magic.insert(magic.end(), kArchiveMagic.begin(), kArchiveMagic.end());
  const Bytes file = Join({magic, Archive("LH5"), magic});
  for (size_t block : {size_t{5}, size_t{23}, size_t{64}, size_t{1} << 20}) {
    SCOPED_TRACE("block " + std::to_string(block));
    const std::vector<ScanHit> hits = ScanAll(file, block);
    ASSERT_EQ(hits.size(), 81u);
    MemoryStream stream(file);
    for (const ScanHit& hit : hits) {
      const ScanHit alone = CheckArchiveAt(stream, hit.offset);
      EXPECT_EQ(hit.result, alone.result) << hit.offset;
      EXPECT_EQ(hit.problem, alone.problem) << hit.offset;
      EXPECT_EQ(hit.length, alone.length) << hit.offset;
      EXPECT_EQ(hit.info.compressId, alone.info.compressId) << hit.offset;
      EXPECT_EQ(hit.info.header.TotalSize, alone.info.header.TotalSize) << hit.offset;
      EXPECT_EQ(hit.entries.size(), alone.entries.size()) << hit.offset;
    }
    EXPECT_EQ(hits[0].problem, "Archive type must be caMulti");
    EXPECT_EQ(hits[40].result, ScanResult::kGood);
    EXPECT_EQ(hits[80].problem, "the header is cut short after 5 of 21 bytes");
  }
}

// An archive stored whole as an entry of another is an archive too.
TEST(Scan, ReportsAnArchiveStoredInsideAnother) {
  const Bytes inner = Archive("LH5");
  MemoryStream outer;
  ArchiveWriteOptions options;
  options.CompressID = "NON";
  WriteArchive(outer, {Source("inner.kwb", std::string(inner.begin(), inner.end()))}, options);
  const std::vector<ScanHit> hits = ScanAll(outer.Data());
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].offset, 0);
  EXPECT_EQ(hits[0].result, ScanResult::kGood);
  EXPECT_EQ(hits[1].offset, static_cast<int64_t>(kArchiveHeaderSize + 25 + 9));
  EXPECT_EQ(hits[1].result, ScanResult::kGood);
}

// found may read the stream elsewhere (scan --extract does): the search
// goes on from where it was, wherever the blocks cut.
TEST(Scan, AFoundThatMovesTheStreamChangesNoHit) {
  const Bytes a = Archive("LH5"), c = Archive("RLE");
  const Bytes file = Join({Noise(4100, 9), a, Noise(4096, 10), c, a});
  const std::vector<ScanHit> plain = ScanAll(file);
  ASSERT_EQ(plain.size(), 3u);
  for (size_t block : {size_t{5}, size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE("block " + std::to_string(block));
    MemoryStream stream(file);
    std::vector<int64_t> offsets;
    ScanOptions options;
    options.blockSize = block;
    ScanForArchives(stream, options, [&](const ScanHit& hit) {
      offsets.push_back(hit.offset);
      uint8_t byte = 0;
      stream.Seek(1);
      stream.ReadExact(&byte, 1);
    });
    EXPECT_EQ(offsets, (std::vector<int64_t>{plain[0].offset, plain[1].offset, plain[2].offset}));
  }
}

}  // namespace
}  // namespace pressor
