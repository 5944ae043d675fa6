// Fault injection: read errors, early ends and short reads of the archive at
// every kind of position (archive header, entry header, name, data, the last
// chunk of data), write errors in the first and in the final block, a full
// device (/dev/full) and a tiny tmpfs where this machine lets us mount one.
// Each failure must reach the caller as the right exception and leave
// exactly the files that the expansion's failure rules name: earlier entries
// complete, the current entry's file kept (closed, attributes set, date not
// set) unless the failure came before it was created. The sanitizer build
// runs these under LeakSanitizer.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <typeinfo>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/stream.h>
#include "platform/dos_files.h"
#include "support/archive_builder.h"
#include "support/faulty_stream.h"
#include "support/temp_dir.h"

namespace pressor::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFileTime = 0x24C90000;  // 9 June 1998 00:00:00

struct Layout {
  int64_t header;  // entry header
  int64_t name;
  int64_t data;
  int64_t coded;  // coded size
};

// Three entries: stored, LH5 over more than one 8192-byte chunk, LZH.
struct Sample {
  Bytes archive;
  std::vector<std::string> names;
  std::vector<Bytes> plain;
  std::vector<Layout> layout;
};

const Sample& TheSample() {
  static const Sample sample = [] {
    Sample s;
    s.names = {"one.txt", "two.txt", "three.txt"};
    s.plain = {SampleText(3000, 1), RandomBytes(9000, 2), SampleText(5000, 3)};
    const Bytes text = SampleText(40000, 4);  // so that LH5 shrinks it
    s.plain[1].insert(s.plain[1].end(), text.begin(), text.end());
    const uint8_t methods[] = {kMethodStored, kMethodLh5, kMethodLzh};
    ArchiveBuilder b;
    int64_t at = kArchiveHeaderSize;
    for (size_t i = 0; i < 3; ++i) {
      const EntryHeader& h = b.Add({s.names[i], s.plain[i], methods[i], kFileTime, 0x20});
      const int64_t name = at + kEntryHeaderSize;
      const int64_t data = name + static_cast<int64_t>(s.names[i].size());
      s.layout.push_back({at, name, data, h.CompressedSize});
      at = data + h.CompressedSize;
    }
    s.archive = b.Build();
    return s;
  }();
  return sample;
}

enum class Left { kNone, kComplete, kPartial };

struct FaultCase {
  const char* name;
  int64_t position;
  const std::type_info* error;  // nullptr: the expansion ends normally
  Left left[3];                 // what remains of each entry's file
};

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target = dir.path() / "target";
    fs::create_directories(target);
    c.SetTargetPath(target.string());
    c.ExceptionOnFileError = true;
  }

  // Runs the expansion; returns the class of what it raised, or nullptr.
  const std::type_info* Expand(Stream& source, std::string* message = nullptr) {
    try {
      c.ExpandArchiveStream(source);
    } catch (const Exception& e) {
      if (message) *message = e.Message();
      return &typeid(e);
    }
    return nullptr;
  }

  void ExpectLeft(const Left (&left)[3], const std::string& label) {
    const Sample& s = TheSample();
    std::vector<std::string> expected;
    for (size_t i = 0; i < 3; ++i) {
      const fs::path path = target / s.names[i];
      if (left[i] == Left::kNone) continue;
      expected.push_back(s.names[i]);
      if (!fs::exists(path)) continue;  // reported by the list comparison below
      const std::string content = ReadFile(path);
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      if (left[i] == Left::kComplete) {
        EXPECT_EQ(content, std::string(s.plain[i].begin(), s.plain[i].end()))
            << label << ": " << s.names[i];
        EXPECT_EQ(st.st_mtime, dos::UnpackDosDateTime(kFileTime)) << label << ": " << s.names[i];
      } else {
        EXPECT_LE(content.size(), s.plain[i].size() + 255) << label << ": " << s.names[i];
        EXPECT_NE(st.st_mtime, dos::UnpackDosDateTime(kFileTime))
            << label << ": a kept file gets no date";
      }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListTree(target), expected) << label;
  }

  TempDir dir;
  fs::path target;
  TPressor c;
};

std::vector<FaultCase> ReadErrorCases() {
  const auto& l = TheSample().layout;
  const auto C = Left::kComplete, P = Left::kPartial, N = Left::kNone;
  const auto* e = &typeid(EReadError);
  return {
      {"archive header", 5, e, {N, N, N}},
      {"first entry header", l[0].header + 3, e, {N, N, N}},
      {"first name", l[0].name + 1, e, {N, N, N}},
      {"stored data", l[0].data + 100, e, {P, N, N}},
      {"second entry header", l[1].header, e, {C, N, N}},
      {"second name", l[1].name + 2, e, {C, N, N}},
      {"first chunk of LH5 data", l[1].data, e, {C, P, N}},
      {"final chunk of LH5 data", l[1].data + l[1].coded - 1, e, {C, P, N}},
      {"LZH data", l[2].data + 10, e, {C, C, P}},
  };
}

TEST_F(FaultTest, ReadErrorsAtEveryKindOfPositionReachTheCaller) {
  ASSERT_GT(TheSample().layout[1].coded, 8192) << "the LH5 entry must span two chunks";
  for (const FaultCase& k : ReadErrorCases()) {
    fs::remove_all(target);
    fs::create_directories(target);
    MemoryStream base(TheSample().archive);
    StreamFaults faults;
    faults.readErrorAt = k.position;
    FaultyStream source(base, faults);
    const std::type_info* raised = Expand(source);
    ASSERT_NE(raised, nullptr) << k.name << ": the expansion reported success";
    EXPECT_EQ(*raised, *k.error) << k.name;
    EXPECT_EQ(source.readErrors(), 1) << k.name;
    ExpectLeft(k.left, k.name);
  }
}

// An archive that ends early: a short header or name ends the archive
// without an error, a short stored entry is a read error, and a short coded
// entry decodes as if zero bits followed, which the checksum reports.
TEST_F(FaultTest, EarlyEndsGiveTheFormatsOutcome) {
  const auto& l = TheSample().layout;
  const auto C = Left::kComplete, P = Left::kPartial, N = Left::kNone;
  const FaultCase cases[] = {
      {"inside the archive header", 10, &typeid(EReadError), {N, N, N}},
      {"inside the first entry header", l[0].header + 10, nullptr, {N, N, N}},
      {"inside the first name", l[0].name + 3, nullptr, {N, N, N}},
      {"inside stored data", l[0].data + 1000, &typeid(EReadError), {P, N, N}},
      {"inside the second entry header", l[1].header + 24, nullptr, {C, N, N}},
      {"before the last byte of LH5 data",
       l[1].data + l[1].coded - 1,
       &typeid(EBadChecksum),
       {C, P, N}},
      {"in the middle of LZH data", l[2].data + l[2].coded / 2, &typeid(EBadChecksum), {C, C, P}},
  };
  for (const FaultCase& k : cases) {
    fs::remove_all(target);
    fs::create_directories(target);
    MemoryStream base(TheSample().archive);
    StreamFaults faults;
    faults.endAt = k.position;
    FaultyStream source(base, faults);
    std::string message;
    const std::type_info* raised = Expand(source, &message);
    if (k.error == nullptr) {
      EXPECT_EQ(raised, nullptr) << k.name << ": " << message;
    } else {
      ASSERT_NE(raised, nullptr) << k.name << ": the expansion reported success";
      EXPECT_EQ(*raised, *k.error) << k.name << ": " << message;
    }
    ExpectLeft(k.left, k.name);
  }
}

TEST_F(FaultTest, ShortReadsChangeNothing) {
  for (size_t chunk : {1, 7, 8191}) {
    fs::remove_all(target);
    fs::create_directories(target);
    MemoryStream base(TheSample().archive);
    StreamFaults faults;
    faults.readChunk = chunk;
    FaultyStream source(base, faults);
    EXPECT_EQ(Expand(source), nullptr) << "chunks of " << chunk;
    ExpectLeft({Left::kComplete, Left::kComplete, Left::kComplete},
               "chunks of " + std::to_string(chunk));
  }
}

// Write errors in the destination of one entry: in a full block written
// during the run, and in the final partial block written at its end.
TEST(FaultWrite, WriteErrorsInEveryBlockReachTheCaller) {
  const Bytes plain = SampleText(20000, 5);  // two full blocks and a partial one
  for (uint8_t method : {kMethodStored, kMethodRle, kMethodLzh, kMethodLh5}) {
    const Bytes coded = method == kMethodStored ? plain : Encode(method, plain).data;
    uint32_t sum = 0;
    for (uint8_t b : plain) sum += b;
    for (const auto& [where, at] :
         {std::pair{"first block", int64_t{0}}, std::pair{"second block", int64_t{8192 + 17}},
          std::pair{"final block", int64_t{2 * 8192 + 100}}, std::pair{"nowhere", int64_t{-1}}}) {
      TPressor c;
      MemoryStream source(coded), sink;
      StreamFaults faults;
      faults.writeErrorAt = at;
      FaultyStream dest(sink, faults);
      const std::string label = std::string(MethodIdTable[method]) + ", " + where;
      try {
        c.ExpandStream(dest, source, static_cast<int32_t>(coded.size()),
                       static_cast<int32_t>(plain.size()), sum, method, "LZH", 0);
        EXPECT_LT(at, 0) << label << ": the write error was lost";
        EXPECT_EQ(sink.Data(), plain) << label;
      } catch (const EWriteError& e) {
        EXPECT_GE(at, 0) << label << ": " << e.what();
        EXPECT_EQ(dest.writeErrors(), 1) << label;
        EXPECT_LE(sink.Data().size(), static_cast<size_t>(at)) << label;
      }
    }
  }
}

TEST(FaultWrite, CompressingIntoAFullDeviceFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "this machine has no /dev/full";
  const Bytes plain = SampleText(3000, 6);
  for (uint8_t method : {kMethodRle, kMethodLzh, kMethodLh5}) {
    TPressor c;
    MemoryStream source(plain);
    FileStream full("/dev/full", FileStream::Mode::kCreate);
    uint32_t sum = 0;
    // The whole coded form fits one block: only the final write fails.
    EXPECT_THROW(c.CodeStream(full, source, static_cast<int32_t>(plain.size()), 0, method, sum,
                              pmCompress, false),
                 EWriteError)
        << MethodIdTable[method];
  }
}

// The second entry goes to /dev/full: the first file stays complete, nothing
// else is written. (The entries' attributes leave the device's mode alone.)
TEST_F(FaultTest, AFullDeviceStopsTheExpansion) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "this machine has no /dev/full";
  c.OnCheckFile = [](std::string& path, TCProcessMode) {
    if (path.find("two.txt") != std::string::npos) path = "/dev/full";
  };
  MemoryStream source(TheSample().archive);
  std::string message;
  const std::type_info* raised = Expand(source, &message);
  ASSERT_NE(raised, nullptr) << "the expansion reported success";
  EXPECT_EQ(*raised, typeid(EWriteError)) << message;
  EXPECT_NE(message.find("/dev/full"), std::string::npos) << message;
  ExpectLeft({Left::kComplete, Left::kNone, Left::kNone}, "/dev/full");
}

// A 64 KiB tmpfs as the target, seen as drive T: so that the space check
// asks that file system: the first file fits, the second does not.
class TinyDiskTest : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    if (::mount("tmpfs", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") !=
        0) {
      skipReason = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
      return;
    }
    mounted = true;
    ::setenv("PRESSOR_DRIVE_T", target.c_str(), 1);
    c.SetTargetPath("T:\\");
  }
  void TearDown() override {
    if (mounted) ::umount2(target.c_str(), MNT_DETACH);
  }
  Bytes Archive() const {
    ArchiveBuilder b;
    b.Add({"small.txt", SampleText(4000, 7), kMethodLzh, kFileTime});
    b.Add({"large.bin", RandomBytes(200000, 8), kMethodStored, kFileTime});
    b.Add({"after.txt", SampleText(100, 9), kMethodStored, kFileTime});
    return b.Build();
  }

  bool mounted = false;
  std::string skipReason;
};

TEST_F(TinyDiskTest, AFullDiskIsAWriteErrorAndKeepsThePartialFile) {
  if (!mounted) GTEST_SKIP() << skipReason;
  MemoryStream source(Archive());
  std::string message;
  const std::type_info* raised = Expand(source, &message);
  ASSERT_NE(raised, nullptr) << "the expansion reported success";
  EXPECT_EQ(*raised, typeid(EWriteError)) << message;
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  EXPECT_EQ(ListTree(target), (std::vector<std::string>{"large.bin", "small.txt"}));
  EXPECT_EQ(fs::file_size(target / "small.txt"), 4000u);
  EXPECT_LT(fs::file_size(target / "large.bin"), 200000u);
}

TEST_F(TinyDiskTest, TheSpaceCheckRefusesBeforeCreatingTheFile) {
  if (!mounted) GTEST_SKIP() << skipReason;
  c.CheckSpaceBeforeExpand = true;
  MemoryStream source(Archive());
  std::string message;
  const std::type_info* raised = Expand(source, &message);
  ASSERT_NE(raised, nullptr) << "the expansion reported success";
  EXPECT_EQ(*raised, typeid(EInsufficientDiskSpace)) << message;
  EXPECT_EQ(message, "Not enough disk space to expand T:\\large.bin");
  EXPECT_EQ(ListTree(target), (std::vector<std::string>{"small.txt"}));
}

// The command line never reports success for a failed extraction: the exit
// status is 1, stderr names the entry and the error, and the summary counts
// the entry as failed.
TEST(FaultCommandLine, AFailedExtractionPrintsNoSuccess) {
  TempDir dir;
  const Sample& s = TheSample();
  const struct {
    const char* name;
    int64_t keep;  // bytes of the archive kept
    const char* error;
  } cases[] = {
      // Said as the cut it is, not as what the decoder made of the bytes
      // that are there (a read error, a bad checksum).
      {"stored data cut short", s.layout[0].data + 1000,
       "one.txt: its coded data end after 1,000 of 3,000 bytes: truncated"},
      {"LH5 data cut short", s.layout[1].data + s.layout[1].coded - 1,
       "two.txt: its coded data end after "},
  };
  for (const auto& k : cases) {
    const fs::path archive = dir / "cut.kwb";
    const fs::path out = dir / "out";
    fs::remove_all(out);
    WriteFile(archive, std::string(s.archive.begin(), s.archive.begin() + k.keep));
    const std::string command = std::string(PRESSOR_BINARY_DIR) + "/pressor extract -C " +
                                out.string() + " " + archive.string() + " >" +
                                (dir / "stdout").string() + " 2>" + (dir / "stderr").string();
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << k.name;
    EXPECT_EQ(WEXITSTATUS(status), 1) << k.name;
    EXPECT_NE(ReadFile(dir / "stdout").find(", 1 failed\n"), std::string::npos)
        << k.name << ": " << ReadFile(dir / "stdout");
    EXPECT_NE(ReadFile(dir / "stderr").find(k.error), std::string::npos)
        << k.name << ": " << ReadFile(dir / "stderr");
  }
}

}  // namespace
}  // namespace pressor::test
