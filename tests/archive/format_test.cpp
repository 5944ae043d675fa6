/*
 * Pins down the byte layout of the archive and entry headers and the rules by which a reader
 * accepts, ends or rejects an archive. The tests run in memory: they build bytes with the encoders
 * or ArchiveBuilder, sometimes damage them, and feed them through a MemoryStream. Later tests
 * follow the order of a read: archive header, entry header, the running total that decides where
 * the archive stops, and the walk over the whole. A stream keeps its position between reads, so
 * each attempt gets a new one.
 */
#include <gtest/gtest.h>

#include <pressor/archive/archive_walk.h>
#include <pressor/archive/exceptions.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/stream.h>
#include "support/archive_builder.h"

namespace pressor::test {
namespace {

TEST(EntryHeader, DecodesEveryFieldAndEncodesBack) {
  // Multi-byte fields are little-endian: 36 B4 04 00 is 0x0004B436, or 308278. The widths are 2,
  // 4, 2, 4, 4, 1, 4 and 4 bytes, 25 together.
  const Bytes bytes =
      FromHex("09 00 00 00 C9 24 20 00 36 B4 04 00 61 82 02 00 02 D4 D3 AA 02 00 00 00 00");
  ASSERT_EQ(bytes.size(), kEntryHeaderSize);
  const EntryHeader e = DecodeEntryHeader(bytes.data());
  EXPECT_EQ(e.NameLength, 9);
  EXPECT_EQ(e.FileTime, 0x24C90000u);  // 9 June 1998 00:00:00
  EXPECT_EQ(e.Attributes, 0x20);
  EXPECT_EQ(e.ExpandedSize, 308278);
  EXPECT_EQ(e.CompressedSize, 164449);
  EXPECT_EQ(e.Method, kMethodLzh);
  EXPECT_EQ(e.Checksum, 44749780u);  // the bytes D4 D3 AA 02
  EXPECT_EQ(e.Lock, 0);
  const auto again = EncodeEntryHeader(e);
  EXPECT_EQ(Bytes(again.begin(), again.end()), bytes);
}

// Only a positive key sets Lock, to 2; zero and negative keys leave it 0. The 13 bytes compared
// first are the same for every key, so Lock must lie behind them. They hold the magic, the method
// id, the total (8E 1C 25 00 is 2432142) and the type.
TEST(ArchiveHeader, RoundTripsAndFillsLockFromKey) {
  for (int32_t key : {0, 5, -5}) {
    TPressor c;
    c.Key = key;
    ArchiveHeader h;
    c.InitArchiveHeader(h, "LZH", caMulti, 2432142);
    const auto bytes = EncodeArchiveHeader(h);
    EXPECT_EQ(ToHex(Bytes(bytes.begin(), bytes.begin() + 13)),
              "4B 57 4F 42 1A 4C 5A 48 8E 1C 25 00 01");
    EXPECT_EQ(DecodeArchiveHeader(bytes.data()).Lock, key > 0 ? 2 : 0) << key;
  }
}

// A path is cut to 255 characters, then gets a closing backslash if it is not empty, lacks one and
// has room. So 254 characters grow to 255, while 255 stay without a separator.
TEST(TargetPath, SetterRules) {
  struct Case {
    std::string value, expected;
  } cases[] = {
      {"", ""},
      {"c:\\temp", "c:\\temp\\"},
      {"c:\\temp\\", "c:\\temp\\"},
      {std::string(255, 'a'), std::string(255, 'a')},
      {std::string(254, 'a'), std::string(254, 'a') + "\\"},
      {std::string(300, 'a'), std::string(255, 'a')},
  };
  TPressor c;
  EXPECT_EQ(c.TargetPath(), "");
  EXPECT_FALSE(c.MakeDirectories || c.ExceptionOnFileError || c.CheckSpaceBeforeExpand);
  EXPECT_EQ(c.Key, 0);
  for (const Case& k : cases) {
    c.SetTargetPath(k.value);
    EXPECT_EQ(c.TargetPath(), k.expected) << k.value.size();
  }
}

TEST(MethodIndex, TableAndRecognize) {
  TPressor c;
  for (size_t i = 0; i < MethodIdTable.size(); ++i)
    EXPECT_EQ(c.MethodIndex(std::string(MethodIdTable[i])), i);
  EXPECT_THROW(c.MethodIndex("lzh"), EUnrecognizedCompressionMethod);
  // EXPECT_THROW sees only the class, so the text is checked here. This block would pass if
  // nothing were thrown; the line above rules that out.
  try {
    c.MethodIndex("lzh");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unrecognized compression method: \"lzh\" in header");
  }
  c.OnRecognize = [](const std::string&, bool&) {};  // leaves it false
  EXPECT_THROW(c.MethodIndex("lzh"), EUnrecognizedCompressionMethod);
  // An id outside the table is offered to the handler, and one it accepts maps to kMethodCustom,
  // not to a table position.
  c.OnRecognize = [](const std::string& id, bool& ok) { ok = id == "lzh"; };
  EXPECT_EQ(c.MethodIndex("lzh"), kMethodCustom);
}

// The archive header's validation, as a table of byte streams and outcomes.
struct HeaderCase {
  const char* name;
  Bytes bytes;
  const char* error;  // nullptr: accepted
  // Compared only when error is nullptr.
  int32_t totalSize;
};

// No entries are added, so the result is the archive header alone.
Bytes ValidHeader(const std::string& id = "LZH", uint8_t type = 1) {
  ArchiveBuilder b(id);
  return b.Build(0, type);
}

// Takes its own copy, so the caller's bytes stay intact; at must be below the size, as nothing
// checks it.
Bytes WithByte(Bytes b, size_t at, uint8_t value) {
  b[at] = value;
  return b;
}

class ArchiveHeaderCases : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ArchiveHeaderCases, Validate) {
  const HeaderCase& k = GetParam();
  TPressor c;
  MemoryStream stream(k.bytes);
  ArchiveHeader header;
  std::string id;
  if (k.error) {
    try {
      c.ReadArchiveHeader(stream, header, id);
      // Without this, a header wrongly accepted would pass the test.
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), k.error);
    }
  } else {
    c.ReadArchiveHeader(stream, header, id);
    EXPECT_EQ(header.TotalSize, k.totalSize);
  }
}

// Twenty bytes are one short of a header: they count as an empty archive with total 0, even though
// 0xFF would fail the magic test. Case names become test names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Format, ArchiveHeaderCases,
    ::testing::Values(HeaderCase{"Valid", ValidHeader(), nullptr, 0},
                      HeaderCase{"TwentyBytesIsEmpty", Bytes(20, 0xFF), nullptr, 0},
                      HeaderCase{"TwentyOneValidBytes", ValidHeader("LH5"), nullptr, 0},
                      HeaderCase{"BadMagic", WithByte(ValidHeader(), 0, 'k'),
                                 "Can't recognize compressed file header", 0},
                      HeaderCase{"MagicWithout1A", WithByte(ValidHeader(), 4, 0x1B),
                                 "Can't recognize compressed file header", 0},
                      HeaderCase{"TypeNotOne", ValidHeader("LZH", 2),
                                 "Archive type must be caMulti", 0},
                      HeaderCase{"LowerCaseId", ValidHeader("lzh"),
                                 "Unrecognized compression method: \"lzh\" in header", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The reader has three outcomes: true for an entry, false for an archive that ends here, and
// EInvalidHeader for impossible fields. A length of 256 throws although all 256 name bytes are
// present. The largest sizes pass with no data behind them, since only the header and name are
// read.
TEST(EntryHeaderRead, NameLengthAndSizeRules) {
  struct Case {
    const char* name;
    int16_t nameLength;
    size_t nameBytes;
    bool ok;
    bool throws;
    int32_t expandedSize = 0, compressedSize = 0;
  } cases[] = {
      {"Empty name", 0, 0, true, false},
      {"Full name", 5, 5, true, false},
      {"Short name ends archive", 5, 4, false, false},
      {"Negative length is damaged", -1, 0, false, true},
      {"256 is damaged", 256, 256, false, true},
      {"Largest sizes", 1, 1, true, false, INT32_MAX, INT32_MAX},
      {"Negative expanded size is damaged", 1, 1, false, true, -1, 0},
      {"Negative compressed size is damaged", 1, 1, false, true, 0, INT32_MIN},
  };
  for (const Case& k : cases) {
    EntryHeader h;
    h.NameLength = k.nameLength;
    h.ExpandedSize = k.expandedSize;
    h.CompressedSize = k.compressedSize;
    auto bytes = EncodeEntryHeader(h);
    Bytes data(bytes.begin(), bytes.end());
    data.insert(data.end(), k.nameBytes, 'n');
    MemoryStream stream(data);
    EntryHeader read;
    std::string name;
    if (k.throws) {
      EXPECT_THROW(TPressor::ReadEntryHeader(stream, read, name), EInvalidHeader) << k.name;
    } else {
      EXPECT_EQ(TPressor::ReadEntryHeader(stream, read, name), k.ok) << k.name;
    }
  }
  // One byte short of the 25 of an entry header.
  MemoryStream shortHeader(Bytes(24, 0));
  EntryHeader read;
  std::string name;
  EXPECT_FALSE(TPressor::ReadEntryHeader(shortHeader, read, name));
}

// At the end of a complete archive the reader still reads one more header,
// but the running total ends the archive before that header's fields are
// judged: whatever follows a complete archive is left alone. Before the end
// the same bytes are a damaged header.
TEST(EntryHeaderRead, TotalIsTestedBeforeTheFields) {
  EntryHeader junk;
  junk.NameLength = -1;
  junk.ExpandedSize = -5;
  const auto bytes = EncodeEntryHeader(junk);
  const Bytes data(bytes.begin(), bytes.end());
  EntryHeader read;
  std::string name;
  // These are running totals against an archive total of 10: reached exactly, and exceeded.
  for (const int32_t total : {10, 50}) {
    MemoryStream stream(data);
    EXPECT_FALSE(TPressor::ReadNextEntry(stream, 10, total, read, name)) << total;
  }
  MemoryStream stream(data);
  // At 9 of 10 the archive is not finished, so the same header is judged and throws.
  EXPECT_THROW(TPressor::ReadNextEntry(stream, 10, 9, read, name), EInvalidHeader);
}

// Bytes that form no entry count as trailing, even when the archive was cut: of 30 bytes the
// archive header takes 21, leaving 9 and no entry.
TEST(ArchiveWalk, CountsTheBytesBehindTheArchive) {
  ArchiveBuilder b;
  b.Add({"a.txt", Bytes(3, 'a')});
  const Bytes complete = b.Build();
  struct Case {
    const char* name;
    Bytes archive;
    int64_t trailing;
    size_t entries;
  } cases[] = {
      {"complete", complete, 0, 1},
      {"junk after it", Cat(complete, Bytes(30, 0xFF)), 30, 1},
      {"less junk than a header", Cat(complete, Bytes(7, 0xFF)), 7, 1},
      {"an entry header cut short", Bytes(complete.begin(), complete.begin() + 30), 9, 0},
  };
  for (const Case& k : cases) {
    TPressor c;
    MemoryStream stream(k.archive);
    size_t entries = 0;
    const ArchiveInfo info = WalkArchive(c, stream, [&](const ArchiveEntry&) { ++entries; });
    EXPECT_EQ(info.trailingBytes, k.trailing) << k.name;
    EXPECT_EQ(entries, k.entries) << k.name;
  }
}

// A sum that wrapped to a negative number would look smaller than the archive's total, and reading
// would go on past the end. INT32_MAX - 1 plus 1 still fits exactly; the last case is the one that
// is capped.
TEST(AddToRunningTotal, StopsAtTheLargestSizeInsteadOfWrapping) {
  EXPECT_EQ(AddToRunningTotal(5, 7), 12);
  EXPECT_EQ(AddToRunningTotal(INT32_MAX - 1, 1), INT32_MAX);
  EXPECT_EQ(AddToRunningTotal(INT32_MAX, INT32_MAX), INT32_MAX);
}

}  // namespace
}  // namespace pressor::test
