// pressor extract run as a user runs it: what lands on disk, what is left
// after a failed entry or a killed run, and where names may go.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <pressor/archive/format.h>
#include "support/archive_builder.h"
#include "support/launcher_files.h"
#include "support/temp_dir.h"

namespace pressor::test {
namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out, err;
};

Result Extract(const TempDir& dir, const std::string& args) {
  const std::string command = "cd '" + dir.str() + "' && " + PRESSOR_BINARY_DIR +
                              "/pressor extract " + args + " >stdout 2>stderr";
  const int status = std::system(command.c_str());
  Result r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(dir / "stdout");
  r.err = ReadFile(dir / "stderr");
  return r;
}

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

void WriteArchive(const fs::path& path, const ArchiveBuilder& b) {
  WriteBytes(path, b.Build());
}

// A bad checksum on the middle entry of three.
ArchiveBuilder ThreeWithBadMiddle() {
  ArchiveBuilder b("LH5");
  b.Add({"one.txt", Text(std::string(3000, 'a')), kMethodLh5});
  b.Add({"two.txt", Text(std::string(3000, 'b')), kMethodLh5}).Checksum ^= 1;
  b.Add({"three.txt", Text(std::string(3000, 'c')), kMethodLh5});
  return b;
}

TEST(ExtractCommand, AFailedEntryLeavesNothingAndTheOthersGoOn) {
  TempDir dir;
  WriteArchive(dir / "a.kwb", ThreeWithBadMiddle());
  const Result r = Extract(dir, "-C out a.kwb");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ListTree(dir / "out"), (std::vector<std::string>{"one.txt", "three.txt"}));
  EXPECT_EQ(ReadFile(dir / "out/three.txt"), std::string(3000, 'c'));
  EXPECT_NE(r.err.find("two.txt: Bad checksum during expansion -- data may be invalid"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1 entry failed: two.txt"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "2 files, 6,000 bytes extracted, 1 failed\n");
}

// Stored entries are copied in blocks of 512 KiB: sizes around a block and
// across several come out whole, from an archive and from the archive inside
// a launcher (at an odd offset of the file).
TEST(ExtractCommand, StoredEntriesComeOutWholeAtAnySize) {
  constexpr size_t kBlock = 512 << 10;
  struct Case {
    const char* label;
    size_t size;
    bool inLauncher;
  };
  const Case cases[] = {
      {"one byte", 1, false},
      {"a block less one", kBlock - 1, false},
      {"a block", kBlock, false},
      {"a block and one", kBlock + 1, false},
      {"several blocks", 3 * kBlock + 12345, false},
      {"several blocks in a launcher", 3 * kBlock + 12345, true},
  };
  uint32_t seed = 1;
  for (const Case& t : cases) {
    TempDir dir;
    const Bytes data = RandomBytes(t.size, seed++);
    ArchiveBuilder b;
    b.Add({"DATA.BIN", data, kMethodStored});
    b.Add({"NEXT.TXT", Text("after"), kMethodStored});
    Bytes file = b.Build();
    if (t.inLauncher) file = LauncherFile(Bytes(1001, 'S'), DefaultTexts(), file);
    WriteBytes(dir / "a.kwb", file);
    const Result r = Extract(dir, "-q -C out a.kwb");
    EXPECT_EQ(r.status, 0) << t.label << ": " << r.err;
    EXPECT_EQ(ReadBytes(dir / "out/DATA.BIN"), data) << t.label;
    EXPECT_EQ(ReadFile(dir / "out/NEXT.TXT"), "after") << t.label;
  }
}

// A stored entry that the end of the file cuts short fails and leaves no
// file; --keep-broken keeps what was written of it: its first bytes, nothing
// past what the file holds.
TEST(ExtractCommand, AStoredEntryCutShortKeepsWhatTheFileHolds) {
  TempDir dir;
  const Bytes data = RandomBytes((1 << 20) + 4321, 7);
  ArchiveBuilder b;
  b.Add({"DATA.BIN", data, kMethodStored});
  Bytes file = b.Build();
  file.resize(file.size() - 1000);
  WriteBytes(dir / "a.kwb", file);
  Result r = Extract(dir, "-C out a.kwb");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir / "out/DATA.BIN"));
  r = Extract(dir, "--keep-broken -C kept a.kwb");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("DATA.BIN: "), std::string::npos) << r.err;
  const Bytes kept = ReadBytes(dir / "kept/DATA.BIN");
  ASSERT_LE(kept.size(), data.size() - 1000);
  EXPECT_EQ(kept, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(kept.size())));
}

TEST(ExtractCommand, KeepBrokenKeepsTheFailedEntryUnderItsName) {
  TempDir dir;
  WriteArchive(dir / "a.kwb", ThreeWithBadMiddle());
  const Result r = Extract(dir, "--keep-broken -C out a.kwb");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ListTree(dir / "out"), (std::vector<std::string>{"one.txt", "three.txt", "two.txt"}));
  EXPECT_EQ(ReadFile(dir / "out/two.txt"), std::string(3000, 'b'));
}

// An existing file is never written into: a failed entry leaves it as it
// was, and --overwrite gives its name to a new file.
TEST(ExtractCommand, OverwriteOfAFailedEntryKeepsTheOldFile) {
  TempDir dir;
  WriteArchive(dir / "a.kwb", ThreeWithBadMiddle());
  fs::create_directories(dir / "out");
  WriteFile(dir / "out/two.txt", "old");
  const Result r = Extract(dir, "--overwrite -C out a.kwb");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(dir / "out/two.txt"), "old");
}

TEST(ExtractCommand, OverwriteFailsWhenTheFileCannotBeReplaced) {
  TempDir dir;
  ArchiveBuilder b;
  b.Add({"x.txt", Text("new")});
  WriteArchive(dir / "a.kwb", b);
  fs::create_directories(dir / "out/x.txt/inside");  // a folder in the file's place
  const Result r = Extract(dir, "--overwrite -C out a.kwb");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("x.txt: "), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_directory(dir / "out/x.txt/inside"));
}

// A name that is harmless as stored bytes but becomes "../../escaped.txt"
// in the code page it is read in.
TEST(ExtractCommand, NamesAreCheckedAsTheyWillBeWritten) {
  TempDir dir;
  const std::string ebcdic = "\x4b\x4b\x61\x4b\x4b\x61\x85\xa2\x83\x81\x97\x85\x84\x4b\xa3\xa7\xa3";
  ArchiveBuilder b;
  b.Add({ebcdic, Text("escaped")});
  WriteArchive(dir / "a.kwb", b);
  fs::create_directories(dir / "deep/down");
  const Result r = Extract(dir, "--name-encoding IBM037 -C deep/down/out a.kwb");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Unsafe name \"../../escaped.txt\" in archive: the name climbs out"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ListTree(dir.path()), (std::vector<std::string>{"a.kwb", "deep", "deep/down",
                                                            "deep/down/out", "stderr", "stdout"}));
}

// -C names a host folder, whatever DOS would make of it.
TEST(ExtractCommand, TheTargetIsAHostPath) {
  TempDir dir;
  ArchiveBuilder b;
  b.Add({"x.txt", Text("x")});
  WriteArchive(dir / "a.kwb", b);
  for (const std::string target : {"c:foo", "back\\slash"}) {
    const Result r = Extract(dir, "-C '" + target + "' a.kwb");
    EXPECT_EQ(r.status, 0) << target << ": " << r.err;
    EXPECT_EQ(ReadFile(dir / target / "x.txt"), "x") << target;
  }
}

TEST(ExtractCommand, NamesWithColonsAreWrittenAsTheyAre) {
  TempDir dir;
  ArchiveBuilder b;
  b.Add({"ab:c", Text("1")});
  b.Add({"a\\b:c\\d", Text("2")});
  WriteArchive(dir / "a.kwb", b);
  const Result r = Extract(dir, "-C out a.kwb");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "out/ab:c"), "1");
  EXPECT_EQ(ReadFile(dir / "out/a/b:c/d"), "2");
}

TEST(ExtractCommand, ANulInANameShowsEscaped) {
  TempDir dir;
  ArchiveBuilder b;
  b.Add({std::string("a\0b", 3), Text("x")});
  WriteArchive(dir / "a.kwb", b);
  const Result r = Extract(dir, "-C out a.kwb");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Unsafe name \"a\\x00b\" in archive: the name contains a NUL byte"),
            std::string::npos)
      << r.err;
}

// True when the process holds a file open below folder.
bool WritesBelow(pid_t pid, const fs::path& folder) {
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = fs::read_symlink(fd.path(), error).string();
    if (target.rfind(folder.string() + "/", 0) == 0) return true;
  }
  return false;
}

// A run killed in the middle of an entry leaves no file under the entry's
// name: the file has none until it is whole.
TEST(ExtractCommand, AKilledRunLeavesNoPartialFile) {
  TempDir dir;
  ArchiveBuilder b;
  b.Add({"big.bin", Bytes(128u << 20, 'x')});
  WriteArchive(dir / "a.kwb", b);
  fs::create_directories(dir / "out");
  const fs::path out = fs::canonical(dir / "out");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(dir.str().c_str()) != 0) ::_exit(126);
    const std::string pressor = std::string(PRESSOR_BINARY_DIR) + "/pressor";
    ::execl(pressor.c_str(), pressor.c_str(), "-q", "extract", "-C", "out", "a.kwb", nullptr);
    ::_exit(127);
  }
  // Killed once its file is open in the target.
  while (::waitpid(pid, nullptr, WNOHANG) == 0 && !WritesBelow(pid, out)) {
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) GTEST_SKIP() << "the run ended before it could be killed";
  EXPECT_EQ(ListTree(out), std::vector<std::string>{});
}

// Two stored names that differ only in case are one file where the archive
// is extracted: the second fails, the first is kept, whatever --overwrite.
TEST(ExtractCommand, ASecondEntryOfTheSameNameFails) {
  for (const std::string options : {"", "--overwrite "}) {
    TempDir dir;
    ArchiveBuilder b("LH5");
    b.Add({"src\\Index.html", Text("upper"), kMethodStored});
    b.Add({"src\\index.html", Text("lower"), kMethodStored});
    b.Add({"other.txt", Text("other"), kMethodStored});
    WriteArchive(dir / "a.kwb", b);
    const Result r = Extract(dir, options + "-C out a.kwb");
    EXPECT_EQ(r.status, 1) << options;
    EXPECT_NE(r.err.find("src\\index.html: same name as an earlier entry"), std::string::npos)
        << r.err;
    EXPECT_EQ(ListTree(dir / "out"),
              (std::vector<std::string>{"other.txt", "src", "src/Index.html"}));
    EXPECT_EQ(ReadFile(dir / "out" / "src" / "Index.html"), "upper");
  }
}

// -O: the selected entries' bytes alone on standard output, in archive order.
TEST(ExtractCommand, ToStdoutWritesTheEntriesInArchiveOrder) {
  TempDir dir;
  ArchiveBuilder b("LH5");
  const std::string first(500, '1'), second(700, '2');
  b.Add({"b.txt", Text(first), kMethodLh5});
  b.Add({"dir\\a.txt", Text(second), kMethodLzh});
  b.Add({"c.bin", Text("third"), kMethodStored});
  WriteArchive(dir / "a.kwb", b);
  Result r = Extract(dir, "-O a.kwb '*.txt' c.bin");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, first + second + "third");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ListTree(dir / "."), (std::vector<std::string>{"a.kwb", "stderr", "stdout"}));
  r = Extract(dir, "-O a.kwb DIR");
  EXPECT_EQ(r.out, second);
}

// An archive where the order of the entries matters: names met twice (the
// first of them damaged in one case), case twins, a file that a later name
// needs as a folder, a damaged and a locked entry, read-only files and
// dates of every hour, over the three methods and several folders.
ArchiveBuilder OrderedAndFaulty() {
  ArchiveBuilder b("LH5");
  const uint8_t methods[] = {kMethodStored, kMethodLh5, kMethodLzh};
  for (int i = 0; i < 240; ++i) {
    const std::string name = "d" + std::to_string(i % 5) + "\\f" + std::to_string(i) + ".txt";
    TestEntry e{name, Text(std::string(100 + i * 37 % 3000, static_cast<char>('a' + i % 26))),
                methods[i % 3]};
    e.fileTime =
        0x4A210000u + (static_cast<uint32_t>(i % 24) << 11) + static_cast<uint32_t>(i % 30);
    if (i % 7 == 0) e.attributes = 0x21;  // read-only
    b.Add(e);
    if (i == 40) b.Add({"d1\\F40.TXT", Text("twin"), kMethodStored});
    if (i == 60) b.Add({"d0\\f60.txt", Text(std::string(500, 'g')), kMethodLh5});
    if (i == 80) b.Add({"d2\\broken.txt", Text(std::string(2000, 'x')), kMethodLh5}).Checksum ^= 1;
    if (i == 81) b.Add({"d2\\broken.txt", Text("after the broken one"), kMethodStored});
    if (i == 100)
      b.Add({"d3\\locked.txt", Text(std::string(900, 'k')), kMethodLh5, 0x24C90000, 0x20, 77});
    if (i == 120) b.Add({"plain", Text("a file"), kMethodStored});
    if (i == 121) b.Add({"plain\\below.txt", Text("needs a folder"), kMethodStored});
  }
  return b;
}

// Every file below root with its bytes, permissions and modification time.
std::string TreeState(const fs::path& root) {
  std::ostringstream state;
  for (const std::string& path : ListTree(root)) {
    struct stat st {};
    ::lstat((root / path).c_str(), &st);
    // A folder's time is that of its last change, and a damaged entry kept
    // with --keep-broken that of its writing: not the archive's.
    state << path << " " << std::oct << (st.st_mode & 07777) << std::dec;
    const bool keptBroken = path == "d2/broken.txt" && ReadFile(root / path).size() == 2000;
    if (S_ISREG(st.st_mode))
      state << " " << (keptBroken ? "-" : std::to_string(st.st_mtime)) << " "
            << ReadFile(root / path);
    state << "\n";
  }
  return state.str();
}

// Decoded on threads, the entries come out as one job makes them: the same
// files, dates and permissions, the same messages in the same order, the
// same summary and status, with and without the options whose outcome
// depends on the order (--max-total stops the run part way).
TEST(ExtractCommand, ThreadsExtractWhatOneJobDoes) {
  const char* const variants[] = {"-v", "--keep-broken", "--overwrite", "--max-total 150k"};
  for (const char* options : variants) {
    SCOPED_TRACE(options);
    std::string expected[3];
    for (const char* jobs : {"1", "4"}) {
      TempDir dir;
      WriteArchive(dir / "a.kwb", OrderedAndFaulty());
      if (std::string(options) == "--overwrite") {
        WriteFile(dir / "out" / "d0" / "f60.txt", "old");
        WriteFile(dir / "out" / "d4" / "F4.TXT", "old");
      }
      const Result r = Extract(dir, std::string("-j ") + jobs + " " + options + " -C out a.kwb");
      const std::string state[3] = {std::to_string(r.status) + "\n" + r.out, r.err,
                                    TreeState(dir / "out")};
      if (std::string(jobs) == "1") {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("same name as an earlier entry"), std::string::npos) << r.err;
        std::copy(std::begin(state), std::end(state), std::begin(expected));
        continue;
      }
      EXPECT_EQ(state[0], expected[0]) << "status and summary";
      EXPECT_EQ(state[1], expected[1]) << "messages";
      EXPECT_EQ(state[2], expected[2]) << "the files";
    }
  }
}

}  // namespace
}  // namespace pressor::test
