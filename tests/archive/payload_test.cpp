/*
 * Checks that ReadPayload finds the eight texts and the archive inside a launcher file, and that
 * PayloadTrailer and WritePayloadTexts write bytes it can read back. The file is laid out as an
 * image of N bytes, one separator byte, the texts, each behind a length byte, the archive, and a
 * four-byte trailer that encodes N. The reading tests build such files in memory with Launcher,
 * store them through TempFile and compare the offsets returned, while damaged files must give no
 * payload. The writing tests compare exact bytes and then run both halves together.
 */
#include <pressor/archive/payload.h>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "support/coding.h"
#include "support/launcher_files.h"

namespace pressor::test {
namespace {

namespace fs = std::filesystem;

using Texts = std::array<std::string, kPayloadTextCount>;

// The texts pressor sfx writes by default: 336 bytes with their length bytes.
const Texts kDefaultTexts = DefaultTexts();

// Lays out the texts without WritePayloadTexts, so the reading tests don't depend on the writer.
// The cast keeps only the low byte of the size, so a text may have at most 255 bytes: one of 256
// would get the length 0.
Bytes TextBytes(const Texts& texts) {
  Bytes out;
  for (const auto& t : texts) {
    out.push_back(static_cast<uint8_t>(t.size()));
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

// A launcher file: image of n bytes, separator, texts, archive, trailer.
Bytes Launcher(size_t n, uint8_t separator, const Bytes& texts, const Bytes& archive,
               const Bytes& trailer) {
  // The image fills offsets 0 to n - 1, which puts the separator at offset n, the number the
  // trailer has to encode.
  Bytes file = RandomBytes(n, static_cast<uint32_t>(n) + 1);
  file.push_back(separator);
  file.insert(file.end(), texts.begin(), texts.end());
  file.insert(file.end(), archive.begin(), archive.end());
  file.insert(file.end(), trailer.begin(), trailer.end());
  return file;
}

// Owns a file of unique name in the temporary folder and removes it on destruction, also when a
// failed ASSERT leaves the test early.
class TempFile {
 public:
  TempFile() {
    // mkstemp replaces the six X in place, so the pattern must be a writable string; afterwards it
    // holds the real path.
    std::string pattern = (fs::temp_directory_path() / "pressor-payload-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    path_ = pattern;
  }
  // Once the delegated constructor has finished, the destructor runs even if Write throws, so the
  // file is still removed.
  explicit TempFile(const Bytes& content) : TempFile() { Write(content); }
  ~TempFile() { ::unlink(path_.c_str()); }
  void Write(const Bytes& content) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// --- Reading ------------------------------------------------------------

struct ReadCase {
  const char* name;
  size_t n;  // offset of the separator
  uint8_t separator;
  Texts texts;
  size_t archiveSize;
  // Given by hand, not taken from PayloadTrailer, so cases can use forms the writer doesn't
  // produce, such as 01 00 0F 4C: 1 * 10 + 15 = 25.
  Bytes trailer;
};

class PayloadReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PayloadReads, TextsAndArchiveSpan) {
  const auto& c = GetParam();
  const Bytes archive = RandomBytes(c.archiveSize, 7);
  const Bytes file = Launcher(c.n, c.separator, TextBytes(c.texts), archive, c.trailer);
  TempFile launcher(file);

  const std::optional<Payload> payload = ReadPayload(launcher.Path());
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->PayloadTexts, c.texts);
  EXPECT_EQ(payload->ExeSize, static_cast<int32_t>(file.size()));
  // ArchiveEnd is exclusive and stops at the four trailer bytes; with an empty archive it equals
  // ArchiveStart.
  EXPECT_EQ(payload->ArchiveEnd, static_cast<int32_t>(file.size() - 4));
  EXPECT_EQ(payload->ArchiveStart, static_cast<int32_t>(c.n + 1 + TextBytes(c.texts).size()));
  EXPECT_EQ(payload->ArchiveEnd - payload->ArchiveStart, static_cast<int32_t>(c.archiveSize));
  EXPECT_EQ(Bytes(file.begin() + payload->ArchiveStart, file.begin() + payload->ArchiveEnd),
            archive);
}

// 255 is the longest text a single length byte can describe.
const std::string k255(255, 'x');
// Bytes above 0x7F, which are negative where char is signed, must come back unchanged.
const std::string k255b(255, '\xE9');

INSTANTIATE_TEST_SUITE_P(
    Payload, PayloadReads,
    ::testing::Values(
        // N = (0xC6 + 0x48 * 256) * 10 + 0 = 186,300; the texts end at 186,636.
        ReadCase{"ImageOf186300Bytes", 186300, 0, kDefaultTexts, 1000, FromHex("C6 48 00 4C")},
        ReadCase{"RemainderAboveNineIsAdded", 25, 0, kDefaultTexts, 10, FromHex("01 00 0F 4C")},
        ReadCase{"RemainderOfAWriter", 187, 0, kDefaultTexts, 10, FromHex("12 00 07 4C")},
        ReadCase{"PayloadAtTheStart", 0, 0, kDefaultTexts, 10, FromHex("00 00 00 4C")},
        ReadCase{"AnySeparator", 30, 0xFF, kDefaultTexts, 10, FromHex("03 00 00 4C")},
        ReadCase{"AllTextsEmpty", 40, 0, Texts{}, 10, FromHex("04 00 00 4C")},
        ReadCase{"SomeTextsEmpty", 40, 0, Texts{"", "a", "", "", "bc", "", "", ""}, 10,
                 FromHex("04 00 00 4C")},
        ReadCase{"Texts255Whole", 50, 0, Texts{k255, k255b, k255, k255b, k255, k255b, k255, k255b},
                 10, FromHex("05 00 00 4C")},
        ReadCase{"EmptyArchiveSpan", 50, 0, kDefaultTexts, 0, FromHex("05 00 00 4C")},
        ReadCase{"EmptyTextsAndArchive", 50, 0, Texts{}, 0, FromHex("05 00 00 4C")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Payload, ArchiveStartsBehindTheTexts) {
  const Bytes file =
      Launcher(186300, 0, TextBytes(kDefaultTexts), Bytes(5, 0), FromHex("C6 48 00 4C"));
  TempFile launcher(file);
  const auto payload = ReadPayload(launcher.Path());
  ASSERT_TRUE(payload);
  // A literal instead of a sum from the helpers: 186300 + 1 separator + 336 bytes of texts =
  // 186637.
  EXPECT_EQ(payload->ArchiveStart, 186637);
}

struct DamagedCase {
  const char* name;
  Bytes file;
};

class PayloadDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(PayloadDamaged, ReadsAsNoPayload) {
  TempFile launcher(GetParam().file);
  EXPECT_EQ(ReadPayload(launcher.Path()), std::nullopt);
}

// Eight empty texts after the separator at 10.
Bytes EmptyTextsAt10(const Bytes& trailer) {
  // The file has 10 + 1 + 8 + 4 = 23 bytes and is well formed up to its trailer, so the trailer
  // alone decides whether it is refused.
  return Launcher(10, 0, Bytes(8, 0), {}, trailer);
}

// Several cases sit right at a limit. Trailer 01 00 01 gives N = 11, the first trailer byte
// itself. In TextRunsIntoTheTrailer the last text claims 5 bytes from offset 20 and would end at
// 25, the end of the file, but the trailer starts at 22: texts must end before the trailer, not
// just within the file. FF FF 09, taken as a signed 16-bit quotient, gives -1 * 10 + 9 = -1, an
// offset before the file.
INSTANTIATE_TEST_SUITE_P(
    Payload, PayloadDamaged,
    ::testing::Values(
        DamagedCase{"LowerCaseMark", EmptyTextsAt10(FromHex("01 00 00 6C"))},
        DamagedCase{"NoMark", EmptyTextsAt10(FromHex("01 00 00 00"))}, DamagedCase{"Empty", {}},
        DamagedCase{"OneByte", FromHex("4C")}, DamagedCase{"ThreeBytes", FromHex("00 00 4C")},
        DamagedCase{"OnlyATrailer", FromHex("00 00 00 4C")},
        DamagedCase{"NBeyondTheEnd", EmptyTextsAt10(FromHex("E8 03 00 4C"))},
        DamagedCase{"SeparatorRightBeforeTrailer", Launcher(10, 0, {}, {}, FromHex("01 00 00 4C"))},
        DamagedCase{"NAtTheTrailer", Launcher(10, 0, {}, {}, FromHex("01 00 01 4C"))},
        DamagedCase{"FewerThanEightTexts",
                    Launcher(10, 0, Bytes(7, 0), {}, FromHex("01 00 00 4C"))},
        DamagedCase{
            "TextRunsIntoTheTrailer",
            Launcher(10, 0, FromHex("00 00 00 00 00 00 00 05 41 42"), {}, FromHex("01 00 00 4C"))},
        DamagedCase{"LongTextRunsPastTheEnd",
                    Launcher(10, 0, FromHex("FF 41 42 43"), Bytes(20, 0), FromHex("01 00 00 4C"))},
        DamagedCase{"HighByteNegative", EmptyTextsAt10(FromHex("01 80 00 4C"))},
        DamagedCase{"HighByteFF", EmptyTextsAt10(FromHex("FF FF 09 4C"))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Payload, UnreadableFilesReadAsNoPayload) {
  EXPECT_EQ(ReadPayload("/nonexistent/pressor/launcher"), std::nullopt);
  EXPECT_EQ(ReadPayload(fs::temp_directory_path().string()), std::nullopt);  // a directory
  EXPECT_EQ(ReadPayload(""), std::nullopt);
}

// --- Writing ------------------------------------------------------------

TEST(PayloadTrailer, EncodesQuotientAndRemainder) {
  // The quotient N / 10 is stored low byte first, then the remainder: 2569 gives 256 and 9, so 00
  // 01 09. The greatest offset is 32767 * 10 + 9 = 327679.
  struct Case {
    int32_t n;
    const char* bytes;
  } cases[] = {{186300, "C6 48 00 4C"}, {0, "00 00 00 4C"},    {9, "00 00 09 4C"},
               {25, "02 00 05 4C"},     {2569, "00 01 09 4C"}, {327679, "FF 7F 09 4C"},
               {327670, "FF 7F 00 4C"}};
  for (const auto& c : cases) EXPECT_EQ(ToHex(PayloadTrailer(c.n)), ToHex(FromHex(c.bytes))) << c.n;
}

TEST(PayloadTrailer, RefusesOffsetsOutOfReach) {
  // 327680 is the first offset whose quotient, 32768, no longer fits a positive signed 16-bit
  // number.
  for (int32_t n : {-1, -10, 327680, 1000000, INT32_MAX, INT32_MIN})
    EXPECT_THROW(PayloadTrailer(n), Exception) << n;
}

TEST(PayloadTexts, WritesLengthAndBytes) {
  MemoryStream out;
  WritePayloadTexts(out, Texts{"ab", "", "c", "", "", "", "", k255});
  Bytes expected = FromHex("02 61 62 00 01 63 00 00 00 00 FF");
  expected.insert(expected.end(), k255.begin(), k255.end());
  EXPECT_EQ(ToHex(out.Data()), ToHex(expected));
}

TEST(PayloadTexts, RefusesTextsOver255BytesBeforeWriting) {
  MemoryStream out;
  // The text that is too long comes last, behind seven good ones, so an empty stream shows that
  // all lengths are checked before the first byte is written.
  EXPECT_THROW(
      WritePayloadTexts(out, Texts{"a", "b", "c", "d", "e", "f", "g", std::string(256, 'x')}),
      Exception);
  EXPECT_TRUE(out.Data().empty());
}

TEST(PayloadWriter, OutputReadsBack) {
  // 9 and 10 lie on both sides of a quotient step, 0 leaves no image at all, and 327679 is the
  // greatest offset the trailer accepts.
  for (int32_t n : {0, 1, 9, 10, 12345, 327679}) {
    TempFile launcher;
    {
      // The inner block ends the stream's life before ReadPayload opens the same path.
      FileStream out(launcher.Path(), FileStream::Mode::kCreate);
      const Bytes image = RandomBytes(static_cast<size_t>(n), 3);
      out.Write(image.data(), image.size());
      const uint8_t separator = 0;
      out.Write(&separator, 1);
      WritePayloadTexts(out, kDefaultTexts);
      const Bytes archive = SampleText(500);
      out.Write(archive.data(), archive.size());
      const Bytes trailer = PayloadTrailer(n);
      out.Write(trailer.data(), trailer.size());
    }
    const auto payload = ReadPayload(launcher.Path());
    ASSERT_TRUE(payload) << n;
    EXPECT_EQ(payload->PayloadTexts, kDefaultTexts) << n;
    EXPECT_EQ(payload->ArchiveStart, n + 1 + 336) << n;
    EXPECT_EQ(payload->ArchiveEnd - payload->ArchiveStart, 500) << n;
  }
}

}  // namespace
}  // namespace pressor::test
