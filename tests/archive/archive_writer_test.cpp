/*
 * Checks the archive writer by writing sources to memory, to special streams and to files, then
 * reading most results back through the archive walk. Sources are mostly byte vectors behind an
 * Open callback; a few tests use host files. One test fixes the exact bytes of a small archive.
 * Others demand that thread count, memory limit and kind of output leave the bytes unchanged, so
 * one plain run can serve as the reference for the rest. The remaining tests cover refused input,
 * failing outputs and sources that cannot be opened or change while being read, down to which
 * files are left on disk.
 */
#include <pressor/archive/archive_writer.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include <pressor/archive/archive_walk.h>
#include <pressor/archive/exceptions.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "platform/dos_files.h"
#include "support/coding.h"
#include "support/temp_dir.h"

namespace pressor::test {
namespace {

namespace fs = std::filesystem;

Bytes B(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Adds the bytes as unsigned values, wrapping modulo 2^32. This is the checksum the entry headers
// carry, computed apart from the writer so that a wrong sum there shows up.
uint32_t Sum(const Bytes& b) {
  uint32_t sum = 0;
  for (uint8_t x : b) sum += x;
  return sum;
}

// Size describes the bytes given here, but callers may overwrite it afterwards to make a source
// that claims another size than its stream delivers. The defaults are an arbitrary fixed time and
// attributes 0x20, so that archives from two runs can be compared byte for byte.
ArchiveSource MemorySource(std::string name, Bytes data, uint32_t time = 0x24C90000,
                           uint16_t attributes = 0x20) {
  ArchiveSource s;
  s.Name = std::move(name);
  s.FileTime = time;
  s.Attributes = attributes;
  // Must come before the move below, which leaves data without its bytes.
  s.Size = static_cast<int64_t>(data.size());
  // The callback holds the bytes through a shared pointer, so a source can be copied into a vector
  // and outlive this call, and each Open gives a new stream over the same bytes. Tests that write
  // one list of sources many times depend on that.
  auto shared = std::make_shared<const Bytes>(std::move(data));
  s.Open = [shared]() -> std::unique_ptr<Stream> {
    return std::make_unique<MemoryStream>(*shared);
  };
  return s;
}

Bytes Write(const std::vector<ArchiveSource>& sources, const ArchiveWriteOptions& options) {
  MemoryStream out;
  WriteArchive(out, sources, options);
  return out.Data();
}

// entries and plain run in parallel: plain[i] is the expanded data of entries[i], in archive
// order.
struct Read {
  ArchiveInfo info;
  std::vector<ArchiveEntry> entries;
  std::vector<Bytes> plain;  // each entry expanded with the key
};

// Expands inside the walk's callback, straight from the stream being walked. There is no Seek
// here, so this relies on the stream standing at the entry's data when the callback is called. The
// entry's own Lock goes along with the key; a key that does not fit makes ExpandStream throw, and
// the exception passes through the walk to the test.
Read ReadBack(const Bytes& archive, int32_t key) {
  Read r;
  TPressor c;
  c.Key = key;
  MemoryStream stream(archive);
  r.info = WalkArchive(c, stream, [&](const ArchiveEntry& e) {
    r.entries.push_back(e);
    MemoryStream plain;
    c.ExpandStream(plain, stream, e.header.CompressedSize, e.header.ExpandedSize, e.header.Checksum,
                   e.header.Method, "", e.header.Lock);
    r.plain.push_back(plain.Data());
  });
  return r;
}

// A small archive written field by field: one stored entry.
TEST(ArchiveWriter, FillsEveryFieldOfAStoredEntry) {
  // The other tests read archives with the same library that wrote them, so a mistake made alike
  // on both sides would pass there. Fixed bytes catch it. The checksum of "hello" is
  // 68+65+6C+6C+6F = 214 in hex, stored low byte first as 14 02 00 00.
  ArchiveWriteOptions o;
  o.CompressID = "NON";
  const Bytes archive = Write({MemorySource("a.txt", B("hello"), 0x24C90000, 0x21)}, o);
  // KWOB 1A, "NON", TotalSize 5, type 1, reserved, Lock 0; then NameLength 5,
  // FileTime, Attributes 0x21, sizes 5 and 5, method 0, byte sum, Lock 0.
  const std::string expected =
      "4B 57 4F 42 1A  4E 4F 4E  05 00 00 00  01  00 00 00 00  00 00 00 00 "
      "05 00  00 00 C9 24  21 00  05 00 00 00  05 00 00 00  00  14 02 00 00  00 00 00 00 "
      "61 2E 74 78 74  68 65 6C 6C 6F";
  EXPECT_EQ(ToHex(archive), ToHex(FromHex(expected)));
}

// The label becomes part of the test's name, so it has to be unique and made of letters and
// digits. compressId must be found in MethodIdTable, because the test searches the table without a
// bound.
struct MethodCase {
  const char* label;
  const char* compressId;
  int32_t key;
};

class WriterRoundTrip : public ::testing::TestWithParam<MethodCase> {};

TEST_P(WriterRoundTrip, ReadsBackWithEveryFieldFilled) {
  const MethodCase& p = GetParam();
  // One input for each way an entry can go: text, noise that cannot shrink, no data, long runs
  // that even a simple coder shrinks, and a single byte. The empty one stands in the middle, where
  // the writer keeps its place; at the end it would be moved forward and the indexes below would
  // no longer match.
  const std::vector<Bytes> data = {
      SampleText(50000, 1), RandomBytes(20000, 2), {}, Repeat('x', 70000), B("z")};
  const std::vector<std::string> names = {"docs\\text.txt", "noise.bin", "empty", "runs.dat",
                                          "one"};
  std::vector<ArchiveSource> sources;
  // Each entry gets its own time, and the second one other attributes, so that fields taken from a
  // neighbouring entry are noticed.
  for (size_t i = 0; i < data.size(); ++i)
    sources.push_back(MemorySource(names[i], data[i], 0x24C90000 + static_cast<uint32_t>(i),
                                   i == 1 ? 0x21 : 0x20));
  ArchiveWriteOptions o;
  o.CompressID = p.compressId;
  o.Key = p.key;
  o.Threads = 3;
  const Read r = ReadBack(Write(sources, o), p.key);

  EXPECT_EQ(r.info.compressId, p.compressId);
  EXPECT_EQ(r.info.header.ArchiveType, 1);
  // The total counts expanded sizes, whatever the entries take up in the archive.
  EXPECT_EQ(r.info.header.TotalSize, 50000 + 20000 + 70000 + 1);
  // The archive header and the entries treat the key differently: the header is marked for
  // positive keys, a coded entry for a key other than zero. With -5 the header has Lock 0 and its
  // coded entries have Lock 2; with 77 and "NON" the header has 2 and the stored entries have 0.
  EXPECT_EQ(r.info.header.Lock, p.key > 0 ? 2 : 0);
  ASSERT_EQ(r.entries.size(), data.size());
  const bool coding = std::string(p.compressId) != "NON";
  // A coded entry's Method is the index of its identifier in MethodIdTable, so the expected number
  // is looked up here instead of being written out per case.
  uint8_t method = 0;
  while (MethodIdTable[method] != p.compressId) ++method;
  for (size_t i = 0; i < data.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const EntryHeader& h = r.entries[i].header;
    EXPECT_EQ(r.entries[i].name, names[i]);
    EXPECT_EQ(h.NameLength, static_cast<int16_t>(names[i].size()));
    EXPECT_EQ(h.FileTime, 0x24C90000 + i);
    EXPECT_EQ(h.Attributes, i == 1 ? 0x21 : 0x20);
    EXPECT_EQ(h.ExpandedSize, static_cast<int32_t>(data[i].size()));
    EXPECT_EQ(h.Checksum, Sum(data[i]));
    EXPECT_EQ(r.plain[i], data[i]);
    // Noise and empty files never shrink, runs always do; whatever is not
    // coded smaller is stored whole and unlocked.
    if (!coding || i == 1 || i == 2) {
      EXPECT_EQ(h.Method, kMethodStored);
    }
    if (coding && i == 3) {
      EXPECT_EQ(h.Method, method);
    }
    // Whether the text and the single byte shrink depends on the method, so neither outcome is
    // demanded for them. Whichever was chosen, the method, sizes and lock have to agree with each
    // other.
    if (h.Method == kMethodStored) {
      EXPECT_EQ(h.CompressedSize, h.ExpandedSize);
      EXPECT_EQ(h.Lock, 0);
    } else {
      EXPECT_EQ(h.Method, method);
      EXPECT_LT(h.CompressedSize, h.ExpandedSize);
      EXPECT_EQ(h.Lock, p.key != 0 ? 2 : 0);
    }
  }
}

// The keyed stored case shows that a key alone does not lock an entry, and the negative key tells
// the test for the header's lock from the one for the entries'.
INSTANTIATE_TEST_SUITE_P(
    Methods, WriterRoundTrip,
    ::testing::Values(MethodCase{"Stored", "NON", 0}, MethodCase{"StoredKeyed", "NON", 77},
                      MethodCase{"Rle", "RLE", 0}, MethodCase{"RleKeyed", "RLE", 0x12345678},
                      MethodCase{"Lzh", "LZH", 0}, MethodCase{"LzhKeyed", "LZH", 99},
                      MethodCase{"LzhNegativeKey", "LZH", -5}, MethodCase{"Lh5", "LH5", 0},
                      MethodCase{"Lh5Keyed", "LH5", 4242}),
    [](const auto& info) { return std::string(info.param.label); });

// The text has to be long enough to shrink, since a stored entry carries no lock and would open
// with any key. Both a missing key and one that is off by one must be refused.
TEST(ArchiveWriter, LockedEntriesNeedTheKey) {
  ArchiveWriteOptions o;
  o.CompressID = "LZH";
  o.Key = 1234;
  const Bytes archive = Write({MemorySource("a", SampleText(10000))}, o);
  EXPECT_THROW(ReadBack(archive, 0), EInvalidKey);
  EXPECT_THROW(ReadBack(archive, 1235), EInvalidKey);
}

// Many entries of mixed sizes, some beyond the memory limit so that they
// wait in scratch files: every thread count gives the same bytes.
TEST(ArchiveWriter, SameBytesOnAnyNumberOfThreads) {
  std::vector<ArchiveSource> sources;
  for (int i = 0; i < 40; ++i) {
    // Sizes are spread over 0 to 59,999 without a pattern that follows the order: entry 1 has
    // 7,919 bytes, entry 8 has 63,352 - 60,000 = 3,352. Neighbours thus finish out of turn on
    // several threads. Only entry 0 is empty, so no entry is moved.
    const size_t size = static_cast<size_t>((i * 7919) % 60000);
    sources.push_back(MemorySource("f" + std::to_string(i),
                                   i % 5 == 0 ? RandomBytes(size, i) : SampleText(size, i)));
  }
  ArchiveWriteOptions o;
  o.Threads = 1;
  const Bytes one = Write(sources, o);
  // 64 threads are more than the 40 entries, so some have nothing to do. A limit of 1 MiB is above
  // the largest entry, while 1,000 bytes is below most of them, which covers both places where
  // finished entries wait.
  for (unsigned threads : {2u, 3u, 8u, 64u}) {
    for (size_t memory : {size_t{1} << 20, size_t{1000}}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", memory " + std::to_string(memory));
      o.Threads = threads;
      o.MemoryPerEntry = memory;
      EXPECT_EQ(Write(sources, o), one);
    }
  }
  const Read r = ReadBack(one, 0);
  ASSERT_EQ(r.plain.size(), sources.size());
}

// No sources at all is a valid archive with total 0, unlike a list that holds nothing but empty
// files, which is refused further down.
TEST(ArchiveWriter, EmptyListGivesAHeaderOnly) {
  const Bytes archive = Write({}, ArchiveWriteOptions{});
  ASSERT_EQ(archive.size(), kArchiveHeaderSize);
  EXPECT_EQ(ReadBack(archive, 0).entries.size(), 0u);
}

// Stored entries (the method, or data that does not shrink) are copied by
// the writing thread itself when the output can seek back; the progress
// then comes from that copy.
TEST(ArchiveWriter, ProgressEndsAtTheTotal) {
  // The sizes add up to 100,000 + 30,000 + 3,000,000 = 3,130,000, the total that each progress
  // call must name. The last source is noise and by far the largest, so most of the progress comes
  // from a stored entry under either method.
  std::vector<ArchiveSource> sources = {MemorySource("a", SampleText(100000)),
                                        MemorySource("b", SampleText(30000, 2)),
                                        MemorySource("c", RandomBytes(3000000, 3))};
  for (const char* method : {"LH5", "NON"}) {
    SCOPED_TRACE(method);
    ArchiveWriteOptions o;
    o.CompressID = method;
    o.Threads = 2;
    o.OutputRewritable = true;
    // Starting at -1 lets a first call with 0 done count as progress.
    int64_t last = -1, calls = 0;
    bool monotonic = true, totalSeen = true;
    // The callback folds its checks into two flags, which are tested once after the write. These
    // locals have no lock, so the test counts on calls that do not overlap, even with two threads.
    o.OnProgress = [&](int64_t done, int64_t total) {
      monotonic = monotonic && done >= last && done <= total;
      totalSeen = totalSeen && total == 3130000;
      last = done;
      ++calls;
    };
    std::vector<std::string> written;
    // Entries must be reported in list order, although the short second one may be coded before
    // the first.
    o.OnEntryWritten = [&](const ArchiveSource& s, const EntryHeader&) {
      written.push_back(s.Name);
    };
    Write(sources, o);
    EXPECT_TRUE(monotonic);
    EXPECT_TRUE(totalSeen);
    EXPECT_GT(calls, 2);
    EXPECT_EQ(last, 3130000);
    EXPECT_EQ(written, (std::vector<std::string>{"a", "b", "c"}));
  }
}

// Keeps what is written; Seek either fails, as on a pipe, or does nothing.
class OneWayStream final : public Stream {
 public:
  explicit OneWayStream(bool seekFails) : seekFails_(seekFails) {}
  size_t Read(void*, size_t) override { return 0; }
  // Appends wherever a caller believes it stands. A writer that went back to patch a header
  // without making sure that it got there would put the patch at the end, and the comparison of
  // the bytes would fail.
  void Write(const void* buffer, size_t n) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    data_.insert(data_.end(), p, p + n);
  }
  // When Seek does nothing, this keeps reporting the end of the data, which lets a caller find out
  // that the stream has not moved.
  int64_t Position() const override {
    if (seekFails_) throw EReadError("Stream seek error on \"pipe\"");
    return static_cast<int64_t>(data_.size());
  }
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  void Seek(int64_t) override {
    if (seekFails_) throw EReadError("Stream seek error on \"pipe\"");
  }
  const Bytes& Data() const { return data_; }

 private:
  bool seekFails_;
  Bytes data_;
};

// An output that cannot go back, or may not be rewritten, gets its stored
// entries through the workers' buffers instead: the same bytes either way.
TEST(ArchiveWriter, SameBytesWhenTheOutputCannotSeekBack) {
  std::vector<ArchiveSource> sources;
  for (int i = 0; i < 12; ++i) {
    const size_t size = static_cast<size_t>((i * 7919) % 70000);
    sources.push_back(MemorySource("f" + std::to_string(i),
                                   i % 3 == 0 ? RandomBytes(size, i) : SampleText(size, i)));
  }
  // inOrder is written before OutputRewritable is set and is the reference. Then the same sources
  // go to a stream that can seek, one that throws on Seek and one that ignores it.
  // OutputRewritable stays true for the last two, so the option alone must not be taken as proof
  // that going back works.
  for (const char* method : {"LH5", "NON"}) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(method) + ", threads " + std::to_string(threads));
      ArchiveWriteOptions o;
      o.CompressID = method;
      o.Threads = threads;
      o.MemoryPerEntry = 5000;
      const Bytes inOrder = Write(sources, o);
      o.OutputRewritable = true;
      const Bytes seekable = Write(sources, o);
      EXPECT_EQ(seekable, inOrder);
      for (bool seekFails : {true, false}) {
        OneWayStream out(seekFails);
        WriteArchive(out, sources, o);
        EXPECT_EQ(out.Data(), seekable) << (seekFails ? "seek fails" : "seek does nothing");
      }
      const Read r = ReadBack(seekable, 0);
      ASSERT_EQ(r.plain.size(), sources.size());
      // Comparing archives with each other would miss a checksum that is wrong on every path. The
      // sum lies in the header before the data, so the patched value is checked here against the
      // expanded bytes.
      for (size_t i = 0; i < sources.size(); ++i)
        EXPECT_EQ(r.entries[i].header.Checksum, Sum(r.plain[i])) << i;
    }
  }
}

// The writer gathers the archive into large writes and, on one thread,
// reads a stored entry straight into them, patching its checksum where it
// still is in memory or by going back. Entries about the size of what is
// gathered, many small ones between them, both methods and every kind of
// output give the same bytes on one thread and on several.
TEST(ArchiveWriter, SameBytesAroundTheOutputBuffer) {
  constexpr size_t kBuffer = size_t{1} << 20;
  // Each group is 150 small texts of 0 to 1,937 bytes, then one big entry. The small ones come to
  // 145,275 bytes plus headers, so the big ones begin at different fill levels of the buffer. seed
  // runs on across groups, which keeps names and data distinct: s0 to s149, then b150, then s150
  // and so on.
  const auto make = [](std::initializer_list<size_t> sizes) {
    std::vector<ArchiveSource> sources;
    int seed = 0;
    for (size_t size : sizes) {
      for (int small = 0; small < 150; ++small, ++seed)
        sources.push_back(MemorySource("s" + std::to_string(seed),
                                       SampleText(static_cast<size_t>(small * 13), seed)));
      // Random bytes: stored under either method.
      sources.push_back(MemorySource("b" + std::to_string(seed), RandomBytes(size, seed)));
    }
    return sources;
  };
  // LH5 codes each big entry before it stores it: fewer of them there.
  for (const char* method : {"NON", "LH5"}) {
    // Sizes just below, at and just above the buffer, and twice its size, sit on both sides of the
    // choices the writer has to make. The 0 is not last in the list, since empty entries at the
    // end would be reordered.
    const std::vector<ArchiveSource> sources =
        method == std::string("NON")
            ? make({kBuffer - 300, kBuffer - 200, kBuffer, kBuffer + 1, 0, 2 * kBuffer})
            : make({kBuffer - 300, kBuffer + 1});
    ArchiveWriteOptions o;
    o.CompressID = method;
    o.Threads = 1;
    const Bytes one = Write(sources, o);
    // The first round repeats the reference run with the same settings, so a result that differs
    // from run to run is noticed too.
    for (unsigned threads : {1u, 4u}) {
      for (bool rewritable : {false, true}) {
        SCOPED_TRACE(std::string(method) + ", threads " + std::to_string(threads) +
                     (rewritable ? ", rewritable" : ""));
        o.Threads = threads;
        o.OutputRewritable = rewritable;
        EXPECT_EQ(Write(sources, o), one);
        // Also run with rewritable set, where the writer is told that it may go back but the
        // stream refuses.
        OneWayStream pipe(true);
        WriteArchive(pipe, sources, o);
        EXPECT_EQ(pipe.Data(), one);
      }
    }
    const Read r = ReadBack(one, 0);
    ASSERT_EQ(r.plain.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
      EXPECT_EQ(r.entries[i].header.Checksum, Sum(r.plain[i])) << i;
  }
}

// size is what the source claims, not what it holds, so files of 2 GiB can be tried without any
// such data.
struct RefusalCase {
  const char* label;
  std::string name;
  int64_t size;
  std::string compressId;
  std::string message;  // a part of the message
};

class WriterRefuses : public ::testing::TestWithParam<RefusalCase> {};

// The faulty source comes second, after a good one. The output must still be empty, so the whole
// list has to be checked before the archive header or the first entry goes out.
TEST_P(WriterRefuses, BeforeWritingAnything) {
  const RefusalCase& p = GetParam();
  ArchiveSource s = MemorySource(p.name, B("data"));
  s.Size = p.size;
  std::vector<ArchiveSource> sources = {MemorySource("fine", B("ok")), s};
  ArchiveWriteOptions o;
  o.CompressID = p.compressId;
  MemoryStream out;
  try {
    WriteArchive(out, sources, o);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(p.message), std::string::npos) << e.Message();
  }
  EXPECT_EQ(out.Size(), 0);
}

// The limits are met exactly. A name of 256 bytes is one too long, and 2^31 bytes is one more than
// a signed 32-bit size can hold. In the total case the big file alone would fit with 2,147,483,646
// bytes, but the two bytes of the source before it bring the sum to 2,147,483,648. The last case
// shows that method identifiers are matched with regard to case.
INSTANTIATE_TEST_SUITE_P(
    Names, WriterRefuses,
    ::testing::Values(
        RefusalCase{"NameOf256Bytes", std::string(256, 'n'), 4, "LH5",
                    "the name is 256 bytes long; at most 255 fit"},
        RefusalCase{"AbsoluteName", "\\dos\\x", 4, "LH5", "the name is an absolute path"},
        RefusalCase{"ClimbingName", "a\\..\\..\\x", 4, "LH5", "climbs out of the target"},
        RefusalCase{"DriveName", "c:x", 4, "LH5", "the name carries a drive"},
        RefusalCase{"EmptyName", "", 4, "LH5", "the name is empty"},
        RefusalCase{"EmptyComponent", "a\\\\b", 4, "LH5", "empty component"},
        RefusalCase{"SizeOf2GiB", "big", int64_t{1} << 31, "LH5",
                    "is 2,147,483,648 bytes; an archive holds files below 2 GiB"},
        RefusalCase{"TotalBeyondTheLimit", "big", 2147483647 - 1, "LH5",
                    "The files add up to 2,147,483,648 bytes"},
        RefusalCase{"CustomMethod", "x", 4, "CUS", "no built-in coder"},
        RefusalCase{"UnknownMethod", "x", 4, "lh5", "Unrecognized compression method: \"lh5\""}),
    [](const auto& info) { return std::string(info.param.label); });

// A reader stops where the sizes reach the header's total: empty files at
// the end go before the last file with data, so that every one is read back,
// on one thread and on several alike.
TEST(ArchiveWriter, EmptyFilesAtTheEndAreWrittenWhereAReaderSeesThem) {
  struct Case {
    std::vector<std::pair<std::string, size_t>> files;  // name, size
    std::vector<std::string> written;                    // names, in archive order
  };
  // In the second case c is the last file with data. Written in list order, the sizes would reach
  // the total of 12 at c and a reader would never see y and z, so both go before it, in their own
  // order. b already stands before c and stays.
  const Case cases[] = {
      {{{"a", 5}, {"z", 0}}, {"z", "a"}},
      {{{"a", 5}, {"b", 0}, {"c", 7}, {"y", 0}, {"z", 0}}, {"a", "b", "y", "z", "c"}},
      {{{"e", 0}, {"a", 5}}, {"e", "a"}},
  };
  for (const Case& c : cases) {
    std::vector<ArchiveSource> sources;
    for (const auto& [name, size] : c.files) sources.push_back(MemorySource(name, SampleText(size)));
    Bytes first;
    for (int threads : {1, 4}) {
      ArchiveWriteOptions o;
      o.CompressID = "LH5";
      o.Threads = threads;
      const Bytes archive = Write(sources, o);
      const Read r = ReadBack(archive, 0);
      std::vector<std::string> names;
      for (const ArchiveEntry& e : r.entries) names.push_back(e.name);
      EXPECT_EQ(names, c.written) << c.files.size() << " files, " << threads << " threads";
      // Keeps the archive from the single thread, against which the one from four threads is
      // compared.
      if (first.empty()) first = archive;
      EXPECT_EQ(archive, first) << "threads " << threads;
    }
  }
}

// With a total of 0 a reader is done before the first entry, and there is no file with data to put
// the empty ones in front of. Refusing is the only way not to lose them silently.
TEST(ArchiveWriter, EmptyFilesAloneAreRefused) {
  EXPECT_THROW(Write({MemorySource("a", {}), MemorySource("b", {})}, ArchiveWriteOptions{}),
               Exception);
}

// The counterpart to the refusals: 255 bytes of name and 2^31 - 1 bytes of data still pass. Only
// the check is called, because this source claims a size that its stream does not deliver.
TEST(ArchiveWriter, AcceptsTheLargestSizes) {
  ArchiveSource s = MemorySource(std::string(255, 'n'), {});
  s.Size = 2147483647;
  EXPECT_NO_THROW(CheckArchiveSources({s}, ArchiveWriteOptions{}));
}

// Takes `budget` bytes, then fails like a full disk.
class FailingStream final : public Stream {
 public:
  explicit FailingStream(int64_t budget) : budget_(budget) {}
  size_t Read(void*, size_t) override { return 0; }
  void Write(const void*, size_t n) override {
    // A write is taken whole or not at all, and size_ stays as it was after a failure. Comparing
    // with what is left of the budget also lets a write through that fills it exactly.
    if (static_cast<int64_t>(n) > budget_ - size_)
      throw EWriteError("Stream write error: disk full");
    size_ += static_cast<int64_t>(n);
  }
  int64_t Position() const override { return size_; }
  int64_t Size() const override { return size_; }
  void Seek(int64_t) override {}

 private:
  int64_t budget_;
  int64_t size_ = 0;
};

TEST(ArchiveWriter, AWriteFailureEndsAllCoding) {
  std::vector<ArchiveSource> sources;
  for (int i = 0; i < 30; ++i)
    sources.push_back(MemorySource("f" + std::to_string(i), SampleText(40000, i)));
  for (const char* method : {"LH5", "NON"}) {
    // Budgets of 0 and 10 run out within the 21 bytes of the archive header; 100,000 lets the
    // header and some data through first. In each case the stream's own error must reach the
    // caller while four threads have work in hand, and the call has to return instead of waiting
    // for them forever.
    for (int64_t budget : {0, 10, 100000}) {
      SCOPED_TRACE(std::string(method) + ", budget " + std::to_string(budget));
      FailingStream out(budget);
      ArchiveWriteOptions o;
      o.CompressID = method;
      o.Threads = 4;
      EXPECT_THROW(WriteArchive(out, sources, o), EWriteError);
    }
  }
}

// A source whose Open throws, or gives no stream.
ArchiveSource Faulty(const std::string& name, int64_t claimed, Bytes actual, bool throwing) {
  // MemorySource only supplies the name, time and attributes here. Its Open is replaced on both
  // branches, so the actual bytes are never delivered.
  ArchiveSource s = MemorySource(name, actual);
  s.Size = claimed;
  if (throwing)
    s.Open = []() -> std::unique_ptr<Stream> { throw EFOpenError("Cannot open file \"gone\""); };
  else
    s.Open = []() -> std::unique_ptr<Stream> { return nullptr; };
  return s;
}

// A source that throws must have its own message passed on. One that returns no stream gives the
// writer nothing to pass on, so the expected text is built from the entry's name.
struct SourceFaultCase {
  const char* label;
  ArchiveSource source;
  std::string message;
};

class WriterSourceFault : public ::testing::TestWithParam<SourceFaultCase> {};

TEST_P(WriterSourceFault, LeavesTheOlderArchiveAndNoLeftovers) {
  const SourceFaultCase& p = GetParam();
  TempDir dir;
  const fs::path target = dir / "out.kwb";
  WriteFile(target, "older archive");
  std::vector<ArchiveSource> sources;
  for (int i = 0; i < 12; ++i)
    sources.push_back(MemorySource("f" + std::to_string(i), SampleText(30000, i)));
  // Placed sixth, so that entries before it may be written and later ones be in work when the
  // fault comes up.
  sources.insert(sources.begin() + 5, p.source);
  for (const char* method : {"LH5", "NON"}) {
    SCOPED_TRACE(method);
    ArchiveWriteOptions o;
    o.CompressID = method;
    o.Threads = 4;
    o.MemoryPerEntry = 5000;  // spill, to see that scratch files go too
    try {
      WriteArchiveFile(target.string(), sources, o);
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(p.message), std::string::npos) << e.Message();
    }
    // The new archive must not touch the target until it is complete. The second method runs
    // against the same file, which works only because the first failure left it as it was.
    EXPECT_EQ(ReadFile(target), "older archive");
    EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"out.kwb"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, WriterSourceFault,
    ::testing::Values(
        SourceFaultCase{"CannotOpen", Faulty("gone", 100, {}, true), "Cannot open file \"gone\""},
        SourceFaultCase{"OpensNothing", Faulty("null", 100, {}, false), "Cannot open \"null\""}),
    [](const auto& info) { return std::string(info.param.label); });

// Bytes from memory, from a file that says it changed since it was opened.
class MovedStream final : public Stream {
 public:
  explicit MovedStream(Bytes data) : data_(std::move(data)) {}
  size_t Read(void* buffer, size_t n) override { return data_.Read(buffer, n); }
  void Write(const void*, size_t) override {}
  int64_t Position() const override { return data_.Position(); }
  int64_t Size() const override { return data_.Size(); }
  void Seek(int64_t position) override { data_.Seek(position); }
  // The sizes agree with the listing, so this answer is the only hint that the content may have
  // changed.
  bool ChangedSinceOpened() const override { return true; }

 private:
  MemoryStream data_;
};

struct SourceChangeCase {
  const char* label;
  int64_t listed;  // the size the source was listed with
  size_t actual;   // the bytes its stream delivers
  bool moved;      // its stream says it changed
  std::string message;
};

class WriterSourceChange : public ::testing::TestWithParam<SourceChangeCase> {};

// A source that changes while it is read does not stop the archive: its
// entry holds exactly the listed size of what was read (zeros after a file
// that shrank), the change is told once, on the calling thread, and counted;
// the entries around it are whole. On every path an entry takes: coded by a
// worker, stored by a worker, stored straight into the output.
TEST_P(WriterSourceChange, IsStoredAsReadAndTold) {
  const SourceChangeCase& p = GetParam();
  // Text shrinks under LH5 and takes the coded path, while noise is stored even there. Together
  // with "NON", the thread counts and the rewritable flag this reaches the different ways an entry
  // gets into the output.
  for (bool noise : {false, true}) {
    const Bytes actual = noise ? RandomBytes(p.actual, 9) : SampleText(p.actual, 9);
    // Takes the bytes both sizes have in common, then pads with zeros up to the listed size.
    // Shrank gives 15,000 bytes read and 5,000 zeros; Grew gives the first 20,000 of 25,000;
    // GrewFromNothing gives an empty entry.
    Bytes expected(actual.begin(), actual.begin() + std::min<int64_t>(p.listed, p.actual));
    expected.resize(static_cast<size_t>(p.listed), 0);
    ArchiveSource changed = MemorySource("f.dat", actual);
    changed.Size = p.listed;
    if (p.moved)
      changed.Open = [actual]() -> std::unique_ptr<Stream> {
        return std::make_unique<MovedStream>(actual);
      };
    std::vector<ArchiveSource> sources;
    for (int i = 0; i < 6; ++i)
      sources.push_back(MemorySource("g" + std::to_string(i), SampleText(30000, i)));
    // The changing source stands fourth, with three whole ones on each side. An entry that took
    // more or fewer bytes than its header says would throw off the ones after it.
    sources.insert(sources.begin() + 3, changed);
    for (const char* method : {"LH5", "NON"}) {
      for (unsigned threads : {1u, 4u}) {
        for (bool rewritable : {false, true}) {
          SCOPED_TRACE(std::string(noise ? "noise, " : "text, ") + method + ", threads " +
                       std::to_string(threads) + (rewritable ? ", rewritable" : ""));
          ArchiveWriteOptions o;
          o.CompressID = method;
          o.Threads = threads;
          o.MemoryPerEntry = 5000;
          o.OutputRewritable = rewritable;
          std::vector<std::string> told;
          o.OnSourceChanged = [&](const ArchiveSource& s, const std::string& message) {
            told.push_back(s.Name + ": " + message);
          };
          MemoryStream out;
          const ArchiveWriteResult result = WriteArchive(out, sources, o);
          // The count and the list are checked separately: the count would not show a message told
          // twice, nor the list a change that was not counted.
          EXPECT_EQ(result.ChangedEntries, 1);
          EXPECT_EQ(told, std::vector<std::string>{"f.dat: " + p.message});
          const Read r = ReadBack(out.Data(), 0);
          ASSERT_EQ(r.plain.size(), sources.size());
          EXPECT_EQ(r.plain[3], expected);
          for (size_t i = 0; i < sources.size(); ++i) {
            if (i == 3) continue;
            // Past the inserted source the seeds lag one behind the index: plain[4] holds g3, made
            // with seed 3.
            EXPECT_EQ(r.plain[i], SampleText(30000, static_cast<uint32_t>(i < 3 ? i : i - 1)));
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, WriterSourceChange,
    ::testing::Values(
        SourceChangeCase{"Shrank", 20000, 15000, false,
                         "\"f.dat\" changed while it was being stored: it ended after 15,000 of "
                         "the 20,000 bytes it had; zeros stand for the rest"},
        SourceChangeCase{"ShrankToNothing", 20000, 0, false,
                         "\"f.dat\" changed while it was being stored: it ended after 0 of the "
                         "20,000 bytes it had; zeros stand for the rest"},
        SourceChangeCase{"Grew", 20000, 25000, false,
                         "\"f.dat\" changed while it was being stored: it grew past the 20,000 "
                         "bytes it had; only those are stored"},
        SourceChangeCase{"GrewFromNothing", 0, 300, false,
                         "\"f.dat\" changed while it was being stored: it grew past the 0 bytes "
                         "it had; only those are stored"},
        SourceChangeCase{"SameSizeButMoved", 20000, 20000, true,
                         "\"f.dat\" changed while it was being stored"}),
    [](const auto& info) { return std::string(info.param.label); });

// Overwrites the start of a host file in place (as dd conv=notrunc does)
// right after the first read from it, as a writer racing the archive would.
class RewriteAfterFirstRead final : public Stream {
 public:
  RewriteAfterFirstRead(std::unique_ptr<Stream> file, fs::path path)
      : file_(std::move(file)), path_(std::move(path)) {}
  // Reads first and overwrites afterwards, so the caller holds the old bytes while the file
  // already has new ones. The flag limits this to a single rewrite.
  size_t Read(void* buffer, size_t n) override {
    const size_t got = file_->Read(buffer, n);
    if (!rewritten_) {
      rewritten_ = true;
      // Opened without O_TRUNC and written at offset 0, so four bytes change and the length stays.
      // Only the file's times can give the rewrite away.
      const int fd = ::open(path_.c_str(), O_WRONLY);
      EXPECT_GE(fd, 0);
      EXPECT_EQ(::pwrite(fd, "torn", 4, 0), 4);
      ::close(fd);
    }
    return got;
  }
  void Write(const void*, size_t) override {}
  int64_t Position() const override { return file_->Position(); }
  int64_t Size() const override { return file_->Size(); }
  void Seek(int64_t position) override { file_->Seek(position); }
  // Passes the question on to the real file, so the test exercises the platform's detection and
  // not an answer made up here.
  bool ChangedSinceOpened() const override { return file_->ChangedSinceOpened(); }

 private:
  std::unique_ptr<Stream> file_;
  fs::path path_;
  bool rewritten_ = false;
};

// The file's own descriptor tells of a rewrite at the same size, which no
// count of bytes can see; an untouched file is not told.
TEST(ArchiveWriter, FileSourceTellsOfARewriteInPlace) {
  TempDir dir;
  const fs::path file = dir / "f.txt";
  WriteFile(file, std::string(300000, 'a'));
  // Far back, so that the rewrite shows however coarse the clock.
  const struct timespec longAgo[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), longAgo, 0), 0);
  for (const char* method : {"LH5", "NON"}) {
    for (bool rewrite : {false, true}) {
      SCOPED_TRACE(std::string(method) + (rewrite ? ", rewritten" : ", untouched"));
      // Content and time are restored in each round, since a rewrite in the round before changed
      // both. This happens before the source is listed and opened, so that the old time is the one
      // it starts from.
      WriteFile(file, std::string(300000, 'a'));
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), longAgo, 0), 0);
      ArchiveSource source = FileSource(file.string(), "f.txt");
      // The capture copies the original Open before the assignment replaces it, so the new
      // callback wraps the real file and does not call itself.
      if (rewrite)
        source.Open = [open = source.Open, file]() -> std::unique_ptr<Stream> {
          return std::make_unique<RewriteAfterFirstRead>(open(), file);
        };
      ArchiveWriteOptions o;
      o.CompressID = method;
      std::vector<std::string> told;
      o.OnSourceChanged = [&](const ArchiveSource&, const std::string& message) {
        told.push_back(message);
      };
      MemoryStream out;
      EXPECT_EQ(WriteArchive(out, {source}, o).ChangedEntries, rewrite ? 1 : 0);
      // The message names the host path and not the "f.txt" given as entry name, unlike the
      // sources from memory, which are told by their Name.
      EXPECT_EQ(told, rewrite ? std::vector<std::string>{"\"" + file.string() +
                                                         "\" changed while it was being stored"}
                              : std::vector<std::string>{});
      // Only the length is checked: the entry keeps its listed size even when the file was
      // rewritten while it was read.
      EXPECT_EQ(ReadBack(out.Data(), 0).plain[0].size(), 300000u);
    }
  }
}

// A file that becomes a FIFO between the listing and the reading is refused
// at the open, which does not wait for a writer.
TEST(ArchiveWriter, FileSourceNeverWaitsOnAFifo) {
  TempDir dir;
  const fs::path file = dir / "f.txt";
  WriteFile(file, "abc");
  // Listed while it is still a regular file, so FileSource has no reason to refuse it. The path is
  // opened again only when Open is called, after the swap.
  const ArchiveSource source = FileSource(file.string(), "f.txt");
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  try {
    // A plain blocking open of a FIFO for reading waits until someone opens it for writing. Nobody
    // does here, so a mistake would show as a test that hangs and not as a failed check.
    source.Open();
    FAIL() << "opened";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + file.string() + "\": not a regular file");
  }
}

TEST(ArchiveWriter, FileIsReplacedWholeWithItsPermissions) {
  TempDir dir;
  const fs::path target = dir / "out.kwb";
  WriteFile(target, "older archive");
  const std::vector<ArchiveSource> sources = {MemorySource("a", SampleText(3000000))};
  ArchiveWriteOptions o;
  // Far below the size of the entry, so its coded data has to spill on the way to the file; the
  // listing below also shows that nothing of it stays in the directory.
  o.MemoryPerEntry = 4096;
  const ArchiveWriteResult result = WriteArchiveFile(target.string(), sources, o, 0750);
  EXPECT_EQ(result.Entries, 1);
  EXPECT_EQ(result.ArchiveBytes, static_cast<int64_t>(fs::file_size(target)));
  EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"out.kwb"});
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The umask may take bits from the mode asked for. Here 0022 would remove write permission for
  // group and others, which 0750 does not grant, so the result is 0750 again.
  EXPECT_EQ(st.st_mode & 0777, 0750u & ~0022u & 0777);
  const std::string written = ReadFile(target);
  EXPECT_EQ(ReadBack(Bytes(written.begin(), written.end()), 0).plain[0], SampleText(3000000));
}

TEST(ArchiveWriter, FileSourceTakesSizeDateAndReadOnlyBit) {
  TempDir dir;
  const fs::path file = dir / "ro.txt";
  WriteFile(file, "read only");
  ::chmod(file.c_str(), 0444);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The nine bytes of "read only" give the size, and mode 0444 sets bit 0x01 in the attributes.
  // The time is compared after packing, because the DOS format is coarser than the host's.
  const ArchiveSource s = FileSource(file.string(), "ro.txt");
  EXPECT_EQ(s.Size, 9);
  EXPECT_EQ(s.Attributes & 0x01, 0x01);
  EXPECT_EQ(s.FileTime, dos::PackDosDateTime(st.st_mtime));
  // A directory and a missing file are refused when the source is made, before any archive is
  // begun, and not at its Open.
  EXPECT_THROW(FileSource(dir.str(), "dir"), EInOutError);
  EXPECT_THROW(FileSource((dir / "missing").string(), "missing"), EInOutError);
}

}  // namespace
}  // namespace pressor::test
