/*
 * Builds small archives in memory, expands them through one TPressor into a temporary directory
 * and compares the resulting files, lists and exceptions with what is expected. The fixture owns
 * the directory and the pressor; options, key and handlers set on the pressor last until the test
 * changes them, so later calls in a test run with the earlier settings. Tests that loop over cases
 * with fixed file names mostly empty the target first, so that an earlier round cannot satisfy a
 * later check. The helpers for name lists, folder parts and folder creation are also called
 * directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/expansion_steps.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/stream.h>
#include "platform/dos_files.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"

namespace pressor::test {
namespace {

namespace fs = std::filesystem;

std::string S(const Bytes& b) {
  return std::string(b.begin(), b.end());
}
Bytes B(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

class Expansion : public ::testing::Test {
 protected:
  // The drive mapping is an environment variable of the whole process. It is overwritten for each
  // test, because otherwise a later test would still point at the directory of an earlier one.
  void SetUp() override {
    target = dir.path() / "target";
    fs::create_directories(target);
    c.SetTargetPath(target.string());
    ::setenv("PRESSOR_DRIVE_C", (dir.path() / "drive_c").c_str(), 1);
    fs::create_directories(dir.path() / "drive_c");
  }
  // Without a list there is no filter. With one, the names in it choose the entries, and
  // afterwards it holds the paths of the expanded files instead.
  void Expand(const Bytes& archive, TStrings* list = nullptr) {
    MemoryStream stream(archive);
    c.ExpandArchiveStream(stream, list);
  }
  // Folders are listed as well as files, with paths relative to the target. The comparisons rely
  // on the sorted order.
  std::vector<std::string> Written() const { return ListTree(target); }

  // Declared first, so it is constructed before the target path and the pressor and destroyed
  // after them.
  TempDir dir;
  fs::path target;
  TPressor c;
};

TEST_F(Expansion, WritesEveryMethodWithDateAndAttributes) {
  ArchiveBuilder b;
  const Bytes text = SampleText(30000);
  b.Add({"stored.txt", text, kMethodStored});
  b.Add({"rle.txt", text, kMethodRle});
  // Attributes 0x21 combine the DOS read-only bit 0x01 with the archive bit 0x20. On the host,
  // read-only must show as a missing write permission for the owner.
  b.Add({"ro.txt", B("read only"), kMethodStored, 0x24C90000, 0x21});
  Expand(b.Build());
  EXPECT_EQ(Written(), (std::vector<std::string>{"rle.txt", "ro.txt", "stored.txt"}));
  EXPECT_EQ(ReadFile(target / "stored.txt"), S(text));
  EXPECT_EQ(ReadFile(target / "rle.txt"), S(text));
  struct stat st {};
  ASSERT_EQ(::stat((target / "ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(st.st_mtime, dos::UnpackDosDateTime(0x24C90000));
  // The mask ignores other attribute bits, but both 0x01 and 0x20 must be read back.
  EXPECT_EQ(dos::AttributesOfHostFile((target / "ro.txt").string()) & 0x21, 0x21);
}

// Data past the end of a coded stream, inside the entry's CompressedSize,
// are passed over: the next header is read where the entry's data end, not
// where the decoder stopped reading.
TEST_F(Expansion, TheNextEntryBeginsWhereTheDataEndNotWhereTheDecoderStopped) {
  const Bytes plain = SampleText(3000);
  const Coded coded = Encode(kMethodLh5, plain);
  const Bytes data = Cat(coded.data, Repeat(0x55, 9000));  // beyond one 8192-byte chunk
  EntryHeader h;
  // Must equal the length of "a.txt", since this header is written by hand rather than derived by
  // Add.
  h.NameLength = 5;
  h.FileTime = 0x24C90000;
  h.Attributes = 0x20;
  h.ExpandedSize = static_cast<int32_t>(plain.size());
  // Counts the 9000 filler bytes too, while ExpandedSize and Checksum describe the plain text
  // alone. The decoder can therefore succeed and still leave a tail that has to be passed over.
  h.CompressedSize = static_cast<int32_t>(data.size());
  h.Checksum = coded.checksum;
  h.Method = kMethodLh5;
  ArchiveBuilder b("LH5");
  b.AddRaw(h, "a.txt", data);
  b.Add({"b.txt", B("second")});
  Expand(b.Build());
  EXPECT_EQ(Written(), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(ReadBytes(target / "a.txt"), plain);
  EXPECT_EQ(ReadFile(target / "b.txt"), "second");
}

TEST_F(Expansion, EmptyArchivesExpandNothing) {
  // No bytes at all, 20 bytes that form no archive, and a well-formed archive without entries must
  // end alike: no exception, no files, and a list emptied of the name that matched nothing.
  for (const Bytes& archive : {Bytes{}, Bytes(20, 0x4B), ArchiveBuilder().Build()}) {
    TStrings list = {"x"};
    Expand(archive, &list);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(Written().empty());
  }
}

TEST_F(Expansion, BytesBehindTheLastEntryAreNeverExpanded) {
  ArchiveBuilder b;
  b.Add({"a.txt", B("aaa")});
  ArchiveBuilder trailing = b;
  trailing.Add({"b.txt", B("bbb")});  // a whole entry beyond TotalSize
  // The 3 equals the length of "aaa" alone, so the total is used up after a.txt and the entry for
  // b.txt lies behind it.
  Expand(trailing.Build(3));
  EXPECT_EQ(Written(), (std::vector<std::string>{"a.txt"}));
}

// Bytes after a complete archive that would be a damaged entry header (a
// NameLength of -1 here) end the archive instead of failing it.
TEST_F(Expansion, JunkAfterACompleteArchiveIsLeftAlone) {
  for (const size_t junk : {size_t{1}, size_t{24}, size_t{25}, size_t{1000}}) {
    // Without a fresh target, a.txt from the previous length would hide a round that wrote
    // nothing.
    fs::remove_all(target);
    fs::create_directories(target);
    ArchiveBuilder b;
    b.Add({"a.txt", B("aaa")});
    b.Append(Bytes(junk, 0xFF));
    Expand(b.Build());
    EXPECT_EQ(Written(), (std::vector<std::string>{"a.txt"})) << junk;
  }
}

TEST_F(Expansion, ListFiltersAndReceivesFullPaths) {
  ArchiveBuilder b;
  b.Add({"a.txt", B("a")});
  b.Add({"b.txt", B("b")});
  TStrings list = {"A.TXT"};
  Expand(b.Build(), &list);
  // The filter matched despite its capitals and was replaced by the path with the entry's own
  // spelling. Joining without a separator works because TargetPath() ends in one, though SetUp
  // passed none.
  EXPECT_EQ(list, (TStrings{c.TargetPath() + "a.txt"}));
  EXPECT_EQ(Written(), (std::vector<std::string>{"a.txt"}));

  // An empty list comes back empty: it does not collect the paths of expanded files.
  TStrings empty;
  Expand(b.Build(), &empty);
  EXPECT_TRUE(empty.empty());
}

TEST_F(Expansion, CheckFileSkipStopAndRedirect) {
  ArchiveBuilder b;
  for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"}) b.Add({name, B(name)});
  const Bytes archive = b.Build();
  const std::string elsewhere = (dir.path() / "elsewhere.txt").string();

  // The handler steers expansion through the path it gets by reference: left alone it is used,
  // emptied it skips this entry, "*" ends the run, and another path redirects the file. The last
  // field counts the paths left in the list, which can differ from the files in the target: the
  // redirected entry still counts, giving 4 listed but 3 written there.
  struct Case {
    const char* name;
    std::function<void(std::string&)> handler;
    std::vector<std::string> files;
    size_t listed;
  } cases[] = {
      {"unchanged", [](std::string&) {}, {"1.txt", "2.txt", "3.txt", "4.txt"}, 4},
      {"empty skips one",
       [](std::string& p) {
         // The handler receives the full target path, not the bare entry name, hence a search
         // instead of a comparison.
         if (p.find("2.txt") != std::string::npos) p.clear();
       },
       {"1.txt", "3.txt", "4.txt"},
       3},
      {"star stops",
       [](std::string& p) {
         // Stopping at the third entry also loses the fourth, so two files and two list entries
         // remain.
         if (p.find("3.txt") != std::string::npos) p = "*";
       },
       {"1.txt", "2.txt"},
       2},
      {"other path",
       [&](std::string& p) {
         if (p.find("4.txt") != std::string::npos) p = elsewhere;
       },
       {"1.txt", "2.txt", "3.txt"},
       4},
  };
  for (const Case& k : cases) {
    fs::remove_all(target);
    fs::create_directories(target);
    c.OnCheckFile = [&](std::string& path, TCProcessMode mode) {
      EXPECT_EQ(mode, pmExpand);
      k.handler(path);
    };
    TStrings list = {"1.txt", "2.txt", "3.txt", "4.txt"};
    Expand(archive, &list);
    EXPECT_EQ(Written(), k.files) << k.name;
    EXPECT_EQ(list.size(), k.listed) << k.name;
  }
  // Checked after the loop because the last case is the one that redirects. The file lies beside
  // the target, so emptying the target does not touch it.
  EXPECT_EQ(ReadFile(elsewhere), "4.txt");
}

TEST_F(Expansion, MakeDirectoriesParentFirst) {
  ArchiveBuilder b;
  b.Add({"a\\b\\c.txt", B("deep")});
  // With the folders missing and MakeDirectories off, the file cannot be created. This option
  // decides whether that raises an exception or the entry is silently passed over, as the next
  // calls show.
  c.ExceptionOnFileError = true;
  EXPECT_THROW(Expand(b.Build()), EFCreateError);
  c.ExceptionOnFileError = false;
  Expand(b.Build());  // passed over
  EXPECT_TRUE(Written().empty());
  c.MakeDirectories = true;
  Expand(b.Build());
  EXPECT_EQ(Written(), (std::vector<std::string>{"a", "a/b", "a/b/c.txt"}));
}

TEST_F(Expansion, DrivePathsGoThroughTheMapping) {
  // SetUp made the directory behind drive C but no temp folder in it, so MakeDirectories is needed
  // here. The list keeps the DOS path while the file lands in the mapped host directory.
  c.SetTargetPath("c:\\temp");
  c.MakeDirectories = true;
  ArchiveBuilder b;
  b.Add({"a.txt", B("on c")});
  TStrings list = {"a.txt"};
  Expand(b.Build(), &list);
  EXPECT_EQ(list, (TStrings{"c:\\temp\\a.txt"}));
  EXPECT_EQ(ReadFile(dir.path() / "drive_c" / "temp" / "a.txt"), "on c");
}

// What remains after each failure while expanding an entry.
TEST_F(Expansion, FailureTable) {
  const Bytes data = SampleText(5000);
  // Each row adds a faulty or locked x.txt, sets the pressor's key and names the exact message.
  // The last field tells whether x.txt is left behind: here it stays after wrong sums, sizes or
  // methods, but a key failure removes it.
  struct Case {
    const char* name;
    std::function<void(ArchiveBuilder&)> build;
    int32_t key;
    const char* message;
    bool fileRemains;
  } cases[] = {
      {"bad checksum keeps the file",
       [&](ArchiveBuilder& b) {
         // Add returns a reference to the header kept in the builder, so a change made afterwards
         // ends up in the built archive.
         b.Add({"x.txt", data, kMethodRle}).Checksum += 1;
       },
       0, "Bad checksum during expansion -- data may be invalid", true},
      {"wrong key deletes the file",
       [&](ArchiveBuilder& b) {
         b.Add({"x.txt", data, kMethodRle, 0x24C90000, 0x20, 1234});
       },
       999, "File locked -- valid key required", false},
      {"locked without key leaves no data but the empty file is deleted",
       [&](ArchiveBuilder& b) {
         b.Add({"x.txt", data, kMethodRle, 0x24C90000, 0x20, 1234});
       },
       0, "File locked -- valid key required", false},
      {"custom method without handler cannot be expanded",
       [&](ArchiveBuilder& b) {
         EntryHeader& h = b.Add({"x.txt", data, kMethodStored});
         h.Method = kMethodCustom;
       },
       0, "Unrecognized compression method: \"3\" in header", true},
      {"stored sizes that disagree fail before anything is copied",
       [&](ArchiveBuilder& b) {
         // The header now claims 5001 bytes for 5000 stored ones. For stored data the two sizes
         // must agree, which can be tested before copying.
         b.Add({"x.txt", data, kMethodStored}).ExpandedSize += 1;
       },
       0, "Bad checksum during expansion -- data may be invalid", true},
      {"coded data that end before the entry's size keep the file",
       [&](ArchiveBuilder& b) {
         b.Add({"x.txt", data, kMethodLh5}).ExpandedSize += 1;
       },
       0, "Bad checksum during expansion -- data may be invalid", true},
  };
  for (const Case& k : cases) {
    fs::remove_all(target);
    fs::create_directories(target);
    ArchiveBuilder b;
    // A good entry ahead of the failing one shows that files already finished survive the
    // exception.
    b.Add({"first.txt", B("fine")});
    k.build(b);
    // The pressor is shared by the rows, so the key must be set again even where it is 0.
    c.Key = k.key;
    try {
      Expand(b.Build());
      ADD_FAILURE() << k.name << ": no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), k.message) << k.name;
    }
    EXPECT_TRUE(fs::exists(target / "first.txt")) << k.name;
    EXPECT_EQ(fs::exists(target / "x.txt"), k.fileRemains) << k.name;
    if (k.fileRemains) {
      // Kept with the attributes but not the date and time.
      struct stat st {};
      ::stat((target / "x.txt").c_str(), &st);
      EXPECT_NE(st.st_mtime, dos::UnpackDosDateTime(0x24C90000)) << k.name;
    }
  }
}

TEST_F(Expansion, RightKeyOpensBothChecksumForms) {
  const Bytes data = SampleText(3000);
  for (bool plusKey : {false, true}) {
    ArchiveBuilder b;
    EntryHeader& h = b.Add({"x.txt", data, kMethodRle, 0x24C90000, 0x20, 1234});
    // A locked entry's header may hold the plain sum or the sum plus the key. For a sum s and key
    // 1234, both s and s + 1234 must be accepted.
    if (plusKey) h.Checksum += 1234;
    c.Key = 1234;
    Expand(b.Build());
    EXPECT_EQ(ReadFile(target / "x.txt"), S(data));
  }
}

TEST_F(Expansion, StoredEntryWithLockIsCopiedWithoutKey) {
  ArchiveBuilder b;
  EntryHeader& h = b.Add({"x.txt", B("plain")});
  // The key is still 0 here, so a stored entry must not ask for one even though its header carries
  // a lock value.
  h.Lock = 2;
  h.Checksum = 12345;  // never tested for a stored entry
  Expand(b.Build());
  EXPECT_EQ(ReadFile(target / "x.txt"), "plain");
}

// An entry whose method nothing can expand: only an empty file can be right.
// Its data are passed over, so the next entry is read.
TEST_F(Expansion, UnknownMethodOfSizeZeroIsSkippedSoTheNextEntryIsRead) {
  ArchiveBuilder b;
  EntryHeader& h = b.Add({"odd.bin", B("0123456789")});
  h.Method = 9;
  // With size 0 and sum 0 an empty file meets the header without any decoding. The ten data bytes
  // still have to be passed over to reach next.txt.
  h.ExpandedSize = 0;
  h.Checksum = 0;
  b.Add({"next.txt", B("next")});
  Expand(b.Build());
  EXPECT_EQ(ReadFile(target / "next.txt"), "next");
  EXPECT_EQ(ReadFile(target / "odd.bin"), "");
}

TEST_F(Expansion, UnknownMethodWithASizeFails) {
  // The custom method belongs in this list because no OnExpand handler is set, which makes it as
  // unknown as the unassigned numbers. ExpandedSize keeps the ten bytes set by Add, so an empty
  // file would be wrong.
  for (const uint8_t method : {uint8_t{kMethodCustom}, uint8_t{5}, uint8_t{7}, uint8_t{255}}) {
    ArchiveBuilder b;
    EntryHeader& h = b.Add({"odd.bin", B("0123456789")});
    h.Method = method;
    h.Checksum = 0;
    try {
      Expand(b.Build());
      ADD_FAILURE() << int{method} << ": no exception";
    } catch (const EUnrecognizedCompressionMethod& e) {
      EXPECT_EQ(e.Message(),
                "Unrecognized compression method: \"" + std::to_string(method) + "\" in header");
    }
  }
}

TEST_F(Expansion, CustomMethodCallsTheHost) {
  ArchiveBuilder b("XYZ");
  EntryHeader& h = b.Add({"c.txt", B("abc")});
  h.Method = kMethodCustom;
  b.Add({"after.txt", B("after")});
  // The identifier in the archive is not a built-in one, so the host is asked to accept it before
  // entries are handed to OnExpand.
  c.OnRecognize = [](const std::string& id, bool& ok) { ok = id == "XYZ"; };
  c.OnExpand = [](Stream& dest, Stream& source, int32_t sourceSize, int32_t destSize,
                  const std::string& id, int32_t& checksum) {
    EXPECT_EQ(id, "XYZ");
    EXPECT_EQ(destSize, 3);
    std::string data(static_cast<size_t>(sourceSize), '\0');
    // Reads the entry's coded bytes in full. The source stands at their start, and after.txt below
    // shows that reading goes on correctly behind them.
    source.ReadExact(data.data(), data.size());
    for (char& ch : data) ch = static_cast<char>(ch - 'a' + 'A');
    dest.Write(data.data(), data.size());
    // The sum covers the letters as stored, 97 + 98 + 99 = 294, not the capitals written, which
    // would give 198. The pressor takes the handler's value instead of adding up the output
    // itself.
    checksum = 'a' + 'b' + 'c';
  };
  Expand(b.Build());
  EXPECT_EQ(ReadFile(target / "c.txt"), "ABC");
  EXPECT_EQ(ReadFile(target / "after.txt"), "after");
}

TEST_F(Expansion, SpaceCheck) {
  c.CheckSpaceBeforeExpand = false;
  // The largest int32_t means that no limit is known. It is returned when the check is off and
  // also when the drive has no mapping.
  EXPECT_EQ(c.SpaceAvailableFor("x:\\a.txt"), 2147483647);
  c.CheckSpaceBeforeExpand = true;
  ::unsetenv("PRESSOR_DRIVE_X");
  EXPECT_EQ(c.SpaceAvailableFor("x:\\a.txt"), 2147483647);  // no such drive
  const std::string path = (target / "old.txt").string();
  const int64_t free = c.SpaceAvailableFor(path);
  WriteFile(path, std::string(600, 'o'));
  EXPECT_NEAR(static_cast<double>(c.SpaceAvailableFor(path)), static_cast<double>(free + 600),
              1e6);  // the free space of a live file system moves a little
  ArchiveBuilder b;
  EntryHeader& h = b.Add({"huge.bin", B("x")});
  // The claimed size alone must trigger the refusal, as the entry holds a single byte of data.
  h.ExpandedSize = 2147483647;
  // A disk with at least this much free space cannot provoke the error, so the refusal is tested
  // on smaller ones.
  if (free < 2147483647) {
    try {
      Expand(b.Build());
      ADD_FAILURE() << "no exception";
    } catch (const EInsufficientDiskSpace& e) {
      EXPECT_EQ(e.Message(), "Not enough disk space to expand " + c.TargetPath() + "huge.bin");
    }
    EXPECT_FALSE(fs::exists(target / "huge.bin"));
  }
}

// Names that would write outside the target: refused before anything is written.
TEST_F(Expansion, HostileNamesAreRefused) {
  // Makes target path and name together 256 characters, one more than 255. With a target path of
  // 40 characters the name gets 216.
  const std::string longName = std::string(255 - c.TargetPath().size() + 1, 'n');
  // The explicit length 3 keeps the zero byte inside the name; built from the bare literal, the
  // string would end after "a".
  const std::vector<std::string> names = {
      "..\\x",  "a\\..\\..\\x",         "\\etc\\x", "c:\\x", "c:x", "/x",
      "a\\\\b", std::string("a\0b", 3), longName,   "",      ".",   "a/../../x",
  };
  // Taken from the directory above the target, because a name that climbs out would leave its file
  // there and not in the target.
  const auto before = ListTree(dir.path());
  for (const std::string& name : names) {
    ArchiveBuilder b;
    b.Add({name, B("evil")});
    try {
      Expand(b.Build());
      ADD_FAILURE() << "accepted " << name;
    } catch (const EUnsafePath& e) {
      // The message shows a zero byte in escaped form, so the search uses just the part of the
      // name before it. A name without one is searched for whole.
      EXPECT_NE(e.Message().find(name.substr(0, name.find('\0'))), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(ListTree(dir.path()), before);
}

TEST_F(Expansion, AbsoluteNamesOnRequest) {
  const std::string absolute = (dir.path() / "abs.txt").string();
  std::string stored = absolute;
  // Archive names use backslashes, so the host path is converted before it is stored.
  for (char& ch : stored)
    if (ch == '/') ch = '\\';
  ArchiveBuilder b;
  b.Add({stored, B("abs")});
  EXPECT_THROW(Expand(b.Build()), EUnsafePath);
  c.AllowAbsolutePaths = true;
  Expand(b.Build());
  EXPECT_EQ(ReadFile(absolute), "abs");
  ArchiveBuilder climbing;
  // Allowing absolute names does not allow climbing: a ".." inside one is still refused with the
  // option on.
  climbing.Add({"\\tmp\\..\\x", B("no")});
  EXPECT_THROW(Expand(climbing.Build()), EUnsafePath);
}

// A link or a hard link in the file's place is replaced by the new file:
// what it led to keeps its bytes.
TEST_F(Expansion, LinksAtTheFilesPlaceAreReplacedNotWrittenThrough) {
  const fs::path outside = dir.path() / "outside.txt";
  WriteFile(outside, "keep");
  fs::create_symlink(outside, target / "link.txt");
  // A hard link shares its bytes with outside.txt, so opening it for writing would change that
  // file. Its directory entry has to be replaced, as with the symbolic link.
  fs::create_hard_link(outside, target / "hard.txt");
  // Otherwise an entry that could not be created would be passed over without an exception.
  c.ExceptionOnFileError = true;
  ArchiveBuilder b;
  b.Add({"link.txt", B("evil")});
  b.Add({"hard.txt", B("evil")});
  Expand(b.Build());
  EXPECT_EQ(ReadFile(outside), "keep");
  EXPECT_FALSE(fs::is_symlink(target / "link.txt"));
  EXPECT_EQ(ReadFile(target / "link.txt"), "evil");
  EXPECT_EQ(ReadFile(target / "hard.txt"), "evil");
}

TEST(NameInList, CaseFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(NameInList({"x", "A.TXT"}, "a.txt"));
  EXPECT_FALSE(NameInList({}, "a.txt"));
  EXPECT_FALSE(NameInList({"\x80.txt"}, "\x87.txt"));  // no folding outside A-Z
  EXPECT_FALSE(NameInList({"a.txt "}, "a.txt"));
}

// The part keeps its trailing separator, so that appending a file name gives a full path again. A
// drive needs a letter followed by ':' at the very start: "c:b.txt" gives "c:", while "1:x" gives
// nothing.
TEST(DirectoryPart, UpToTheLastSeparatorOrTheDrive) {
  const struct {
    const char* path;
    const char* part;
  } cases[] = {
      {"c:\\a\\b.txt", "c:\\a\\"},
      {"c:b.txt", "c:"},
      {"b.txt", ""},
      {"/tmp/x/a.txt", "/tmp/x/"},
      // A ':' after the second character is part of a name.
      {"ab:c", ""},
      {"a\\b:c\\d", "a\\b:c\\"},
      {"t\\ab:", "t\\"},
      {"1:x", ""},
  };
  for (const auto& k : cases) EXPECT_EQ(DirectoryPart(k.path), k.part) << k.path;
}

// Names with ':' inside are ordinary names here: their folders are made and
// the file lands where the name says.
TEST_F(Expansion, ColonsInsideNamesMakeOrdinaryFolders) {
  c.MakeDirectories = true;
  ArchiveBuilder b;
  b.Add({"ab:c", B("colon")});
  b.Add({"a\\b:c\\d", B("deep")});
  b.Add({"e:\\f", B("no drive")});  // "e:" is a drive only as the first two characters
  EXPECT_THROW(Expand(b.Build()), EUnsafePath);
  // Repeats the two harmless names without the drive path. "xy:\f" takes its place, where ':'
  // comes third and so belongs to a folder name.
  ArchiveBuilder ok;
  ok.Add({"ab:c", B("colon")});
  ok.Add({"a\\b:c\\d", B("deep")});
  ok.Add({"xy:\\f", B("after")});
  Expand(ok.Build());
  EXPECT_EQ(Written(), (std::vector<std::string>{"a", "a/b:c", "a/b:c/d", "ab:c", "xy:", "xy:/f"}));
  EXPECT_EQ(ReadFile(target / "a" / "b:c" / "d"), "deep");
}

TEST_F(Expansion, FolderPartThatDoesNotShrinkIsRefused) {
  // Dropping the last separator leaves "x\", whose folder part is "x\" again. Walking towards the
  // root would then make no progress, so this must end in an exception before a folder is created.
  const std::string doubled = c.TargetPath() + "x\\\\";
  try {
    MakeDirectoryPath(doubled);
    ADD_FAILURE() << "no exception";
  } catch (const EUnsafePath& e) {
    EXPECT_EQ(e.Message(), EUnsafePath(c.TargetPath() + "x\\",
                                       "its folder part does not get shorter towards the root")
                               .Message());
  }
  EXPECT_TRUE(Written().empty());
  // With single separators each step gets shorter, and the missing parent p is made along with q.
  MakeDirectoryPath(c.TargetPath() + "p\\q\\");
  EXPECT_EQ(Written(), (std::vector<std::string>{"p", "p/q"}));
}

// OnCheckFile may change the name (pressor converts it from the archive's
// code page): what comes back is checked again, as a name and as the host
// path it maps to, before anything is created.
TEST_F(Expansion, NamesChangedByTheHostAreCheckedAgain) {
  // Folder creation is on, so a missing folder cannot be what stops these names, and a folder made
  // too early would show in the final comparison.
  c.MakeDirectories = true;
  const auto before = ListTree(dir.path());
  for (const char* changed : {"..\\x", "../x", "a\\..\\..\\x", "a//x", "c:x", "/x"}) {
    c.OnCheckFile = [&](std::string& path, TCProcessMode) { path = c.TargetPath() + changed; };
    ArchiveBuilder b;
    // The stored name is harmless, so the exception must come from checking the path that the
    // handler returned.
    b.Add({"plain.txt", B("escape")});
    EXPECT_THROW(Expand(b.Build()), EUnsafePath) << changed;
  }
  EXPECT_EQ(ListTree(dir.path()), before);
}

}  // namespace
}  // namespace pressor::test
