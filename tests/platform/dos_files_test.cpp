/*
 * Checks the layer that gives DOS paths, attributes and packed dates a meaning on a POSIX host.
 * Drive letters are mapped to host folders through environment variables, so the tests set those
 * first, then call with DOS names and look at the result through std::filesystem and stat. Path
 * lookup ignores case, attributes are carried by permission bits, and dates are converted in the
 * zone that TZ names at the time of the call. The environment, the umask and the current directory
 * belong to the whole process, so tests that change them depend on the order of their steps.
 */
#include "platform/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <pressor/platform/exception.h>
#include "archive/little_endian.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace pressor::dos {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;
using test::TempDir;

// Creates missing parent folders first, and cuts an existing file down to the given number of x
// bytes.
void Touch(const std::string& path, size_t size = 0) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// Keeps the permission bits and drops the file type. A failed stat is recorded without ending the
// test, and the zeroed struct then gives mode 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A fixture with drive C: mapped to a fresh folder and D: unmapped.
class DosFiles : public ::testing::Test {
 protected:
  // Must stay ahead of driveC_: members are initialised in the order of declaration, and driveC_
  // takes its value from this folder.
  TempDir root_;
  ScopedEnv driveC_{"PRESSOR_DRIVE_C", root_.str()};
  ScopedEnv driveD_{"PRESSOR_DRIVE_D", std::nullopt};

  // An empty name gives the folder itself without a trailing slash, which is the form HostPath
  // returns for a bare drive.
  std::string At(const std::string& relative) const {
    return relative.empty() ? root_.str() : root_.str() + "/" + relative;
  }
};

// --- Drives -------------------------------------------------------------

TEST(DosDrive, DriveOfReadsTheLetter) {
  // Drives count from 1 for A to 26 for Z, and 0 means the path names none. The character @ comes
  // just before A in ASCII, so it catches a range check that is off by one.
  struct Case {
    const char* path;
    int drive;
  } cases[] = {{"c:\\temp\\qor.dat", 3},
               {"C:", 3},
               {"a:x", 1},
               {"Z:\\", 26},
               {"\\dos\\a.txt", 0},
               {"a.txt", 0},
               {"1:x", 0},
               {"", 0},
               {"c", 0},
               {"@:x", 0}};
  for (const auto& c : cases) EXPECT_EQ(DriveOf(c.path), c.drive) << c.path;
}

TEST_F(DosFiles, MappedDriveUsesTheFolderFromTheEnvironment) {
  TempDir d;
  // Overrides the fixture's unmapped D: for this test.
  ScopedEnv driveD("PRESSOR_DRIVE_D", d.str());
  EXPECT_EQ(DriveRoot(4), d.str());
  EXPECT_EQ(HostPath("d:\\x.txt"), d.str() + "/x.txt");
  EXPECT_EQ(HostPath("c:\\x.txt"), At("x.txt"));
  // Free space depends on the host, so only its sign can be checked. Drive 0, which DriveOf gives
  // for a path without a letter, must have an answer too.
  EXPECT_GE(DiskFree(4), 0);
  EXPECT_GT(DiskFree(3), 0);
  EXPECT_GE(DiskFree(0), 0);
}

// Two ways of failing are fixed here: HostPath and CreateDir throw, while the queries and
// DeleteFile answer with nullopt, -1 or false.
TEST_F(DosFiles, UnmappedDriveHasNoSpaceAndNoPath) {
  EXPECT_EQ(DriveRoot(4), std::nullopt);
  EXPECT_EQ(DiskFree(4), -1);
  EXPECT_THROW(HostPath("d:\\x.txt"), EInOutError);
  EXPECT_FALSE(FileExists("d:\\x.txt"));
  EXPECT_FALSE(FindFirst("d:\\", faDirectory));
  EXPECT_FALSE(DeleteFile("d:\\x.txt"));
  EXPECT_THROW(CreateDir("d:\\x"), EInOutError);
  // One below the range, one past Z and one far outside. 0 is left out because DiskFree accepts
  // it.
  for (int drive : {-1, 27, 100}) {
    EXPECT_EQ(DriveRoot(drive), std::nullopt) << drive;
    EXPECT_EQ(DiskFree(drive), -1) << drive;
  }
}

TEST_F(DosFiles, MappedDriveWhoseFolderIsMissingHasNoSpace) {
  ScopedEnv driveD("PRESSOR_DRIVE_D", At("missing"));
  // The variable is set, so the drive is mapped, but there is no file system to ask; the answer is
  // the same -1 as for an unmapped drive.
  EXPECT_EQ(DiskFree(4), -1);
}

struct DefaultDriveCase {
  const char* name;
  // nullopt leaves the variable unset, while an empty string sets it to nothing; both must lead to
  // the folder under HOME.
  std::optional<std::string> xdg;  // relative to the temporary home
  // When true, the temporary home is put in front of xdg. When false, the text is passed as it
  // stands and so is a relative path.
  bool xdgAbsolute;
  const char* expected;  // relative to the temporary home
};

class DefaultDriveC : public ::testing::TestWithParam<DefaultDriveCase> {};

// DriveRoot itself creates the folder, so the test first makes sure that it is absent. Drive C:
// has to be unset, or its mapping would be used instead of the default.
TEST_P(DefaultDriveC, IsCreatedPrivateOnFirstUse) {
  const auto& c = GetParam();
  TempDir home;
  ScopedEnv driveC("PRESSOR_DRIVE_C", std::nullopt);
  ScopedEnv homeVar("HOME", home.str());
  std::optional<std::string> xdg;
  if (c.xdg) xdg = c.xdgAbsolute ? home.str() + "/" + *c.xdg : *c.xdg;
  ScopedEnv xdgVar("XDG_DATA_HOME", xdg);

  const std::string expected = home.str() + "/" + c.expected;
  ASSERT_FALSE(fs::exists(expected));
  EXPECT_EQ(DriveRoot(3), expected);
  ASSERT_TRUE(fs::is_directory(expected));
  EXPECT_EQ(ModeOf(expected), 0700u);
  // The folder above is created by the same call and must be just as private; a plain mkdir under
  // the common umask 022 would give 0755.
  EXPECT_EQ(ModeOf(fs::path(expected).parent_path().string()), 0700u);

  // Second use finds it again; files go inside it.
  EXPECT_EQ(HostPath("C:\\temp\\qor.dat"), expected + "/temp/qor.dat");
  CreateDir("c:\\temp");
  EXPECT_TRUE(fs::is_directory(expected + "/temp"));
}

INSTANTIATE_TEST_SUITE_P(
    DosDrive, DefaultDriveC,
    ::testing::Values(
        DefaultDriveCase{"UnderHome", std::nullopt, false, ".local/share/pressor/drive_c"},
        DefaultDriveCase{"EmptyXdgMeansHome", "", false, ".local/share/pressor/drive_c"},
        DefaultDriveCase{"UnderXdgDataHome", "xdg", true, "xdg/pressor/drive_c"},
        DefaultDriveCase{"RelativeXdgIsIgnored", "xdg", false, ".local/share/pressor/drive_c"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DosDrive, DefaultDriveCKeepsTheModeOfAnExistingFolder) {
  TempDir home;
  ScopedEnv driveC("PRESSOR_DRIVE_C", std::nullopt);
  ScopedEnv homeVar("HOME", home.str());
  ScopedEnv xdgVar("XDG_DATA_HOME", std::nullopt);
  const std::string folder = home.str() + "/.local/share/pressor/drive_c";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  // Mode 0700 is for folders the call creates. One that is already there keeps the mode its owner
  // chose.
  EXPECT_EQ(DriveRoot(3), folder);
  EXPECT_EQ(ModeOf(folder), 0755u);
}

TEST(DosDrive, DefaultDriveCThatCannotBeCreatedIsAnError) {
  TempDir home;
  Touch(home.str() + "/file");
  ScopedEnv driveC("PRESSOR_DRIVE_C", std::nullopt);
  // HOME names a regular file, so no folder can be made below it, whatever rights the test runs
  // with. DriveRoot then throws, unlike for an unmapped drive, where it returns nullopt.
  ScopedEnv homeVar("HOME", home.str() + "/file");
  ScopedEnv xdgVar("XDG_DATA_HOME", std::nullopt);
  EXPECT_THROW(DriveRoot(3), EInOutError);
  EXPECT_THROW(HostPath("c:\\x"), EInOutError);
  EXPECT_EQ(DiskFree(3), -1);
  EXPECT_FALSE(FileExists("c:\\x"));
}

// --- Path mapping -------------------------------------------------------

struct PathCase {
  const char* name;
  const char* dosPath;
  const char* host;  // relative to drive C:'s folder
};

class DosPathOnDriveC : public DosFiles, public ::testing::WithParamInterface<PathCase> {
 protected:
  // Ab, ab and aB differ only in case, so the host file system must tell case apart for these
  // tests to mean anything.
  void SetUp() override {
    Touch(At("Temp/QOR.DAT"));
    Touch(At("Temp/Sub Dir/Deep.txt"));
    Touch(At("Ab"));
    Touch(At("ab"));
    Touch(At("aB"));
    Touch(At("\xC4.txt"));  // Latin-1 capital A with diaeresis
  }
};

TEST_P(DosPathOnDriveC, MapsToTheHostName) {
  EXPECT_EQ(HostPath(GetParam().dosPath), At(GetParam().host));
}

// Each component is looked up by exact name first, then ignoring case. For AB there is no exact
// match, and Ab wins over aB and ab because A (0x41) sorts before a (0x61). E4 is the Latin-1
// small form of the existing C4, but only A to Z are folded, so it counts as a new name. From the
// first component without a match, names are kept as written.
INSTANTIATE_TEST_SUITE_P(
    DosPath, DosPathOnDriveC,
    ::testing::Values(
        PathCase{"ExistingFoundIgnoringCase", "c:\\TEMP\\qor.dat", "Temp/QOR.DAT"},
        PathCase{"ForwardSlashesSeparate", "c:/temp/Qor.Dat", "Temp/QOR.DAT"},
        PathCase{"MixedSeparators", "C:\\temp/qor.DAT", "Temp/QOR.DAT"},
        PathCase{"SpacesInNames", "c:\\temp\\SUB DIR\\deep.TXT", "Temp/Sub Dir/Deep.txt"},
        PathCase{"DriveRelativeFromTheRoot", "c:temp\\qor.dat", "Temp/QOR.DAT"},
        PathCase{"DoubleAndTrailingSeparatorsDropOut", "c:\\\\temp\\\\qor.dat\\", "Temp/QOR.DAT"},
        PathCase{"DotComponentsDropOut", "c:\\.\\temp\\.\\qor.dat", "Temp/QOR.DAT"},
        PathCase{"DotDotClimbs", "c:\\temp\\sub dir\\..\\qor.dat", "Temp/QOR.DAT"},
        PathCase{"DotDotStopsAtTheDriveRoot", "c:\\..\\..\\temp\\qor.dat", "Temp/QOR.DAT"},
        PathCase{"NewNameAsWritten", "c:\\temp\\New.TXT", "Temp/New.TXT"},
        PathCase{"BelowANewNameAsWritten", "c:\\NewDir\\Sub\\F.txt", "NewDir/Sub/F.txt"},
        PathCase{"ExactMatchPreferred", "c:\\aB", "aB"},
        PathCase{"ExactMatchPreferredLower", "c:\\ab", "ab"},
        PathCase{"FirstInByteOrderAmongSeveral", "c:\\AB", "Ab"},
        PathCase{"OnlyAToZFolded", "c:\\\xE4.txt", "\xE4.txt"},
        PathCase{"DriveRootItself", "c:\\", ""}, PathCase{"BareDrive", "c:", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosFiles, PathWithoutDriveIsAHostPath) {
  Touch(At("Temp/QOR.DAT"));
  // From the host root, written with either separator.
  std::string dosRoot = root_.str();
  // Turns the host path into its DOS spelling, so that the same folder is reached with either
  // separator.
  for (char& c : dosRoot)
    if (c == '/') c = '\\';
  EXPECT_EQ(HostPath(dosRoot + "\\TEMP\\qor.dat"), At("Temp/QOR.DAT"));
  EXPECT_EQ(HostPath(root_.str() + "/temp/new.txt"), At("Temp/new.txt"));

  // Relative to the current directory.
  const fs::path saved = fs::current_path();
  // Relative paths are resolved against the current directory of the whole process, which is why
  // the old one is put back at the end.
  fs::current_path(root_.str());
  EXPECT_EQ(HostPath("temp\\qor.dat"), "Temp/QOR.DAT");
  EXPECT_EQ(HostPath("a.txt"), "a.txt");
  EXPECT_EQ(HostPath(".\\TEMP"), "Temp");
  EXPECT_EQ(HostPath("..\\x"), "../x");  // left to the host
  EXPECT_EQ(HostPath(""), ".");
  fs::current_path(saved);
}

TEST_F(DosFiles, PathWithNulIsRefused) {
  // The explicit length keeps the NUL and the b after it. A host call would stop at the NUL and
  // act on c:\a, a different file.
  EXPECT_THROW(HostPath(std::string_view("c:\\a\0b", 6)), EInOutError);
  EXPECT_FALSE(FileExists(std::string_view("c:\\a\0b", 6)));
}

// --- Files and directories ----------------------------------------------

TEST_F(DosFiles, ExistenceSizeAndSearch) {
  Touch(At("Temp/QOR.DAT"), 1234);
  fs::create_directories(At("Dir"));

  EXPECT_TRUE(FileExists("c:\\temp\\qor.dat"));
  EXPECT_FALSE(FileExists("c:\\temp\\none.dat"));
  EXPECT_FALSE(FileExists("c:\\dir"));  // a directory is not a file
  EXPECT_EQ(FileSize("C:\\TEMP\\QOR.DAT"), 1234);
  EXPECT_THROW(FileSize("c:\\temp\\none.dat"), EInOutError);
  // FileExists answers false for a missing file and for a directory; FileSize has no such value to
  // return and throws for both.
  EXPECT_THROW(FileSize("c:\\dir"), EInOutError);

  EXPECT_EQ(FindFirst("c:\\DIR", faDirectory), std::optional<uint16_t>(faDirectory));
  EXPECT_EQ(FindFirst("c:\\dir\\", faDirectory), std::optional<uint16_t>(faDirectory));
  EXPECT_EQ(FindFirst("c:\\dir", 0), std::nullopt);  // directories only when asked for
  EXPECT_EQ(FindFirst("c:\\temp\\qor.dat", faDirectory), std::optional<uint16_t>(faArchive));
  // The mask only decides whether directories may match. An ordinary file is found with mask 0 as
  // well, and is reported with the archive bit.
  EXPECT_EQ(FindFirst("c:\\temp\\qor.dat", 0), std::optional<uint16_t>(faArchive));
  EXPECT_EQ(FindFirst("c:\\none", faDirectory), std::nullopt);
}

TEST_F(DosFiles, CreateDirMakesOneDirectoryAsWritten) {
  // Fixes the umask so that the expected mode does not depend on the caller's: 0777 without 022 is
  // 0755.
  const mode_t mask = ::umask(022);
  CreateDir("c:\\NewDir");
  EXPECT_TRUE(fs::is_directory(At("NewDir")));
  EXPECT_EQ(ModeOf(At("NewDir")), 0755u);
  CreateDir("c:\\newdir\\Sub");  // the parent found ignoring case
  EXPECT_TRUE(fs::is_directory(At("NewDir/Sub")));
  ::umask(mask);

  // NEWDIR is taken to be the existing NewDir, even though a host that tells case apart could hold
  // both.
  EXPECT_THROW(CreateDir("c:\\NEWDIR"), EInOutError);     // exists
  EXPECT_THROW(CreateDir("c:\\none\\sub"), EInOutError);  // parent missing
}

TEST_F(DosFiles, DeleteFileReportsItsResult) {
  Touch(At("Temp/QOR.DAT"));
  EXPECT_TRUE(DeleteFile("c:\\temp\\qor.dat"));
  EXPECT_FALSE(fs::exists(At("Temp/QOR.DAT")));
  EXPECT_FALSE(DeleteFile("c:\\temp\\qor.dat"));
  EXPECT_FALSE(DeleteFile("c:\\temp"));  // not a file
  EXPECT_TRUE(fs::is_directory(At("Temp")));
}

// --- Attributes ---------------------------------------------------------

struct AttributeCase {
  const char* name;
  uint16_t set;
  // What comes back can differ from what was set, since permission bits can hold only the
  // read-only attribute. The archive bit is reported for files in any case, so 0x00 reads back as
  // 0x20, and 0x27 loses its hidden and system bits and becomes 0x21.
  uint16_t readBack;
  bool writable;
};

class DosAttributes : public DosFiles, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(DosAttributes, RoundTrip) {
  const auto& c = GetParam();
  const std::string host = At("f.txt");
  Touch(host);
  ::chmod(host.c_str(), 0644);
  ASSERT_TRUE(SetFileAttributes("c:\\F.TXT", c.set));
  EXPECT_EQ(AttributesOfHostFile(host), c.readBack);
  EXPECT_EQ((ModeOf(host) & 0222) != 0, c.writable);
  // The mask leaves out the write bits, which are the ones the call may change, so 0644 and 0444
  // both give 0444 here.
  EXPECT_EQ(ModeOf(host) & 0555, 0444u);  // read permissions untouched
  // Setting again from the read-back value keeps it.
  ASSERT_TRUE(SetFileAttributes("c:\\f.txt", c.readBack));
  EXPECT_EQ(AttributesOfHostFile(host), c.readBack);
}

INSTANTIATE_TEST_SUITE_P(DosFiles, DosAttributes,
                         ::testing::Values(AttributeCase{"ReadOnlyArchive", 0x21, 0x21, false},
                                           AttributeCase{"Archive", 0x20, 0x20, true},
                                           AttributeCase{"NoneReadsAsArchive", 0x00, 0x20, true},
                                           AttributeCase{"ReadOnlyAlone", 0x01, 0x21, false},
                                           AttributeCase{"HiddenAndSystemDropped", 0x27, 0x21,
                                                         false},
                                           AttributeCase{"VolumeBitDropped", 0x28, 0x20, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosFiles, ReadOnlyRemovesEveryWriteBitAndClearingGivesTheOwnerOne) {
  const std::string host = At("f.txt");
  Touch(host);
  ::chmod(host.c_str(), 0666);
  ASSERT_TRUE(SetFileAttributes("c:\\f.txt", faReadOnly | faArchive));
  EXPECT_EQ(ModeOf(host), 0444u);
  ASSERT_TRUE(SetFileAttributes("c:\\f.txt", faArchive));
  // The trip is not symmetric: 0666 becomes 0444, and clearing read-only gives the write bit back
  // to the owner alone, hence 0644.
  EXPECT_EQ(ModeOf(host), 0644u);
}

TEST_F(DosFiles, DirectoryAttributes) {
  fs::create_directories(At("Dir"));
  ::chmod(At("Dir").c_str(), 0755);
  EXPECT_EQ(AttributesOfHostFile(At("Dir")), faDirectory);
  // The call reports success but leaves the mode alone. Removing write permission from a host
  // directory would stop files from being created or deleted in it.
  EXPECT_TRUE(SetFileAttributes("c:\\dir", faReadOnly | faDirectory));
  EXPECT_EQ(ModeOf(At("Dir")), 0755u);  // directories stay writable
  EXPECT_FALSE(SetFileAttributes("c:\\none", faArchive));
  EXPECT_THROW(AttributesOfHostFile(At("none")), EInOutError);
}

// --- Date and time ------------------------------------------------------

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  // The tm struct counts years from 1900 and months from 0.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Lets mktime work out from TZ whether summer time applies. With 0 here, a July time in the CET
  // zone would come out an hour off. TZ must therefore be set before this function is called.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Zones without tzdata: UTC and central Europe with its summer time.
const char* const kZones[] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"};

struct DateCase {
  const char* name;
  int year, month, day, hour, minute, second;
  // The date is in the upper half and the time in the lower. For 13:45:30 the lower half is 13 <<
  // 11 | 45 << 5 | 15, which is 0x6DAF.
  uint32_t packed;
};

class DosDateRoundTrip : public ::testing::TestWithParam<DateCase> {};

// The packed value holds local clock time and no zone, so the same number is expected in both
// zones although the time_t differs. The seconds in the table are even, because the field counts
// in steps of two and an odd one would not come back.
TEST_P(DosDateRoundTrip, PacksAndUnpacks) {
  const auto& c = GetParam();
  for (const char* zone : kZones) {
    ScopedEnv tz("TZ", zone);
    const std::time_t t = LocalTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(PackDosDateTime(t), c.packed) << zone;
    EXPECT_EQ(UnpackDosDateTime(c.packed), t) << zone;
  }
}

INSTANTIATE_TEST_SUITE_P(
    DosDate, DosDateRoundTrip,
    ::testing::Values(DateCase{"NinthJune1998", 1998, 6, 9, 0, 0, 0, 0x24C90000},
                      DateCase{"FirstDay", 1980, 1, 1, 0, 0, 0, 0x00210000},
                      DateCase{"LastDay", 2107, 12, 31, 23, 59, 58, 0xFF9FBF7D},
                      DateCase{"AllTimeFields", 2001, 2, 28, 13, 45, 30, 0x2A5C6DAF},
                      DateCase{"LeapDay", 2000, 2, 29, 12, 0, 0, 0x285D6000},
                      DateCase{"SummerTime", 2020, 7, 1, 12, 30, 10, 0x50E163C5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DosDate, FileTimeFieldReadsLittleEndian) {
  // The low byte comes first, so C9 24 at the end forms the date half 0x24C9: year 18 after 1980,
  // month 6, day 9.
  const uint8_t bytes[] = {0x00, 0x00, 0xC9, 0x24};
  const uint32_t packed = LoadLE32(bytes);
  EXPECT_EQ(packed, 0x24C90000u);
  ScopedEnv tz("TZ", "UTC0");
  EXPECT_EQ(UnpackDosDateTime(packed), LocalTime(1998, 6, 9, 0, 0, 0));
}

struct PackCase {
  const char* name;
  int year, month, day, hour, minute, second;
  uint32_t packed;
};

class DosDatePack : public ::testing::TestWithParam<PackCase> {};

TEST_P(DosDatePack, PacksTheNearestDosTime) {
  const auto& c = GetParam();
  ScopedEnv tz("TZ", "UTC0");
  EXPECT_EQ(PackDosDateTime(LocalTime(c.year, c.month, c.day, c.hour, c.minute, c.second)),
            c.packed);
}

// Second 59 is stored as 29 (0x1D) and would unpack as 58. Times outside the range are clamped:
// earlier ones to 1 January 1980, 0x00210000, and later ones to the last even second of 2107.
INSTANTIATE_TEST_SUITE_P(
    DosDate, DosDatePack,
    ::testing::Values(PackCase{"OddSecondRoundsDown", 1998, 6, 9, 0, 0, 59, 0x24C9001D},
                      PackCase{"Before1980", 1979, 12, 31, 23, 59, 59, 0x00210000},
                      PackCase{"Epoch", 1970, 1, 1, 0, 0, 0, 0x00210000},
                      PackCase{"After2107", 2108, 1, 1, 0, 0, 0, 0xFF9FBF7D}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnpackCase {
  const char* name;
  uint32_t packed;
  int year, month, day, hour, minute, second;  // after normalisation
};

// The bit fields can hold more than the calendar allows: months to 15, hours to 31, minutes to 63
// and seconds to 62. Such values must carry over instead of being refused.
class DosDateOutOfRange : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(DosDateOutOfRange, NormalisesIntoTheNextField) {
  const auto& c = GetParam();
  ScopedEnv tz("TZ", "UTC0");
  EXPECT_EQ(UnpackDosDateTime(c.packed),
            LocalTime(c.year, c.month, c.day, c.hour, c.minute, c.second));
}

// Packed as (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | sec / 2.
constexpr uint32_t P(int y, int mo, int d, int h, int mi, int s2) {
  // Nothing is checked against the field widths, so a value too large would spill into its
  // neighbour. The seconds are passed already halved.
  return static_cast<uint32_t>(y - 1980) << 25 | static_cast<uint32_t>(mo) << 21 |
         static_cast<uint32_t>(d) << 16 | static_cast<uint32_t>(h) << 11 |
         static_cast<uint32_t>(mi) << 5 | static_cast<uint32_t>(s2);
}

// All ones shows the carries together: month 15 of 2107 is March 2108, hour 31 on day 31 leads to
// 7:00 on 1 April, and minute 63 with second 62 makes it 8:04:02. With all zeros, month 0 of 1980
// is December 1979, and its day 0 is 30 November.
INSTANTIATE_TEST_SUITE_P(
    DosDate, DosDateOutOfRange,
    ::testing::Values(UnpackCase{"MonthZero", P(1998, 0, 9, 0, 0, 0), 1997, 12, 9, 0, 0, 0},
                      UnpackCase{"MonthThirteen", P(1998, 13, 9, 0, 0, 0), 1999, 1, 9, 0, 0, 0},
                      UnpackCase{"MonthFifteen", P(2107, 15, 1, 0, 0, 0), 2108, 3, 1, 0, 0, 0},
                      UnpackCase{"DayZero", P(1998, 3, 0, 0, 0, 0), 1998, 2, 28, 0, 0, 0},
                      UnpackCase{"ThirtyFirstOfApril", P(1998, 4, 31, 0, 0, 0), 1998, 5, 1, 0, 0,
                                 0},
                      UnpackCase{"Hour24", P(1998, 6, 9, 24, 0, 0), 1998, 6, 10, 0, 0, 0},
                      UnpackCase{"Hour31", P(1998, 6, 9, 31, 0, 0), 1998, 6, 10, 7, 0, 0},
                      UnpackCase{"Minute63", P(1998, 6, 9, 10, 63, 0), 1998, 6, 9, 11, 3, 0},
                      UnpackCase{"SecondField31", P(1998, 6, 9, 10, 0, 31), 1998, 6, 9, 10, 1, 2},
                      UnpackCase{"AllZero", 0, 1979, 11, 30, 0, 0, 0},
                      UnpackCase{"AllOnes", 0xFFFFFFFF, 2108, 4, 1, 8, 4, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosFiles, SetFileDateThroughTheDescriptor) {
  ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  const std::string host = At("f.txt");
  Touch(host);
  const int fd = ::open(host.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(SetFileDate(fd, 0x24C90000));
  ::close(fd);
  struct stat st {};
  ASSERT_EQ(::stat(host.c_str(), &st), 0);
  // Summer time is in force in this zone in June, so a conversion that ignored it would miss by an
  // hour.
  EXPECT_EQ(st.st_mtime, LocalTime(1998, 6, 9, 0, 0, 0));
  EXPECT_EQ(PackDosDateTime(st.st_mtime), 0x24C90000u);
  // A bad descriptor is reported by the result, not by an exception.
  EXPECT_FALSE(SetFileDate(-1, 0x24C90000));
}

}  // namespace
}  // namespace pressor::dos
