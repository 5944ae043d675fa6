// The hostile-archive corpus (tests/hostile/*.kwb) and the path matrix: each
// committed file is expanded into a target folder inside a parent folder,
// next to an "outside" folder that a planted link may point to. Each case
// names the outcome it must give: the exception class and message, or none,
// and the files (with their sizes) left in the target. Every case must also
// leave everything outside the target as it was, finish within a second and
// grow the process by no more than a few megabytes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <typeinfo>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/stream.h>
#include "frame/coding_frame.h"
#include "hostile/hostile_cases.h"
#include "support/temp_dir.h"

namespace pressor::test {
namespace {

namespace fs = std::filesystem;
using hostile::Bytes;

const fs::path kHostileDir = fs::path(PRESSOR_SOURCE_DIR) / "tests" / "hostile";

int64_t PeakRssKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Everything under root but the target: type, size and content.
std::map<std::string, std::string> Snapshot(const fs::path& root, const fs::path& target) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    if (p == target) {
      it.disable_recursion_pending();
      continue;
    }
    const auto status = fs::symlink_status(p);
    std::string value;
    if (fs::is_symlink(status))
      value = "link to " + fs::read_symlink(p).string();
    else if (fs::is_directory(status))
      value = "folder";
    else
      value = "file " + ReadFile(p);
    out[fs::relative(p, root).string()] = value;
  }
  return out;
}

enum class Setup {
  kNone,
  kLinkToFolder,  // target/link -> outside/
  kLinkToFile,    // target/link -> outside/victim.txt
};

struct Expected {
  const std::type_info* type = nullptr;  // nullptr: no exception
  std::string message;                   // exact, or the end of it when endsWith
  bool endsWith = false;
  std::map<std::string, uintmax_t> files;  // left in the target, with sizes
};

struct HostileCase {
  std::string file;
  Setup setup = Setup::kNone;
  int32_t key = 0;
  Expected expected;
};

std::string Unsafe(const std::string& name, const std::string& reason) {
  return EUnsafePath(name, reason).Message();
}
std::string Unrecognized(const std::string& id) {
  return EUnrecognizedCompressionMethod(id).Message();
}

const std::string kClimbs = "the name climbs out of the target with \"..\"";
const std::string kAbsolute = "the name is an absolute path";
const std::string kDrive = "the name carries a drive";
const std::string kEmptyComponent = "the name has an empty component";
const std::string kDotComponent = "the name has a \".\" component";
const std::string kBadTable = ELZHBadDecodeTable().Message();
const std::string kBadChecksum = EBadChecksum().Message();
const std::string kInvalidKey = EInvalidKey().Message();
const std::string kInvalidHeader = EInvalidHeader().Message();

Expected Refused(const std::string& name, const std::string& reason) {
  return {&typeid(EUnsafePath), Unsafe(name, reason), false, {}};
}
Expected Written(std::map<std::string, uintmax_t> files) {
  return {nullptr, "", false, std::move(files)};
}
Expected Fails(const std::type_info& type, std::string message,
               std::map<std::string, uintmax_t> files = {}) {
  return {&type, std::move(message), false, std::move(files)};
}

void PrintTo(const HostileCase& k, std::ostream* os) {
  *os << k.file;
}

std::vector<HostileCase> Cases() {
  std::vector<HostileCase> cases = {
      // The path matrix. Names that would leave the target are refused
      // before anything is written. Device names and trailing dots or spaces
      // are ordinary names on this host: they are written, inside the target,
      // under exactly that name.
      {"path_dotdot", Setup::kNone, 0, Refused("..\\x", kClimbs)},
      {"path_dotdot_slash", Setup::kNone, 0, Refused("../x", kClimbs)},
      {"path_inner_dotdot", Setup::kNone, 0, Refused("a\\..\\..\\x", kClimbs)},
      {"path_root", Setup::kNone, 0, Refused("\\x", kAbsolute)},
      {"path_unc", Setup::kNone, 0, Refused("\\\\srv\\share\\x", kAbsolute)},
      {"path_drive_relative", Setup::kNone, 0, Refused("C:x", kDrive)},
      {"path_drive_dotdot", Setup::kNone, 0, Refused("C:..\\x", kDrive)},
      {"path_drive_root", Setup::kNone, 0, Refused("C:\\x", kDrive)},
      {"path_double_slash", Setup::kNone, 0, Refused("//x", kAbsolute)},
      {"path_nul",
       Setup::kNone,
       0,
       {&typeid(EUnsafePath),
        "Unsafe name \"a\\x00b\" in archive: the name contains a NUL byte",
        false,
        {}}},
      {"path_device_con", Setup::kNone, 0, Written({{"CON", 5}})},
      {"path_device_nul_txt", Setup::kNone, 0, Written({{"NUL.TXT", 5}})},
      {"path_trailing_dot", Setup::kNone, 0, Written({{"a.", 5}})},
      {"path_trailing_space", Setup::kNone, 0, Written({{"a ", 5}})},
      {"path_folder_trailing_dot", Setup::kNone, 0, Written({{"d.", 0}, {"d./x", 5}})},
      {"path_255_chars", Setup::kNone, 0,
       Refused(std::string(255, 'n'), "the path would be longer than 255 characters")},
      {"path_empty", Setup::kNone, 0, Refused("", "the name is empty")},
      {"path_dot", Setup::kNone, 0, Refused(".", kDotComponent)},
      {"path_dot_component", Setup::kNone, 0, Refused("a\\.\\x", kDotComponent)},
      {"path_empty_component", Setup::kNone, 0, Refused("a\\\\x", kEmptyComponent)},
      {"path_trailing_separator", Setup::kNone, 0, Refused("a\\", kEmptyComponent)},
      // A link planted in the target before the expansion.
      {"path_through_link", Setup::kLinkToFolder, 0,
       Refused("link\\x", "the folder \"link\" on its way is a symbolic link")},
      {"path_through_link_other_case", Setup::kLinkToFolder, 0,
       Refused("LINK\\x", "the folder \"link\" on its way is a symbolic link")},
      // A link in the file's own place is replaced, never written through.
      {"path_onto_link", Setup::kLinkToFile, 0, Written({{"link", 5}})},
      // ':' inside a name is part of it: no drive, no endless climb.
      {"path_colon_inside", Setup::kNone, 0, Written({{"ab:c", 5}})},
      {"path_colon_in_folder", Setup::kNone, 0, Written({{"a", 0}, {"a/b:c", 0}, {"a/b:c/d", 5}})},
      // Written under their stored bytes here; HostileCommandLine has them
      // converted, as pressor --name-encoding does.
      {"path_ibm037_dotdot", Setup::kNone, 0,
       Written({{"\x4B\x4B\x61\x4B\x4B\x61\x85\xA2\x83\x81\x97\x85\x84\x4B\xA3\xA7\xA3", 5}})},
      {"path_utf7_dotdot", Setup::kNone, 0, Written({{"+AC4ALgAvAC4ALgAv-escaped.txt", 5}})},

      // Archive headers.
      {"header_bad_magic", Setup::kNone, 0, Fails(typeid(EInvalidHeader), kInvalidHeader)},
      {"header_archive_type_2", Setup::kNone, 0,
       Fails(typeid(EInvalidHeaderArchiveType), "Archive type must be caMulti")},
      {"header_unknown_method", Setup::kNone, 0,
       Fails(typeid(EUnrecognizedCompressionMethod),
             "Unrecognized compression method: \"lzh\" in header")},
      {"header_total_negative", Setup::kNone, 0, Written({})},
      {"header_entry_truncated", Setup::kNone, 0, Written({})},

      // Entry headers and sizes.
      {"entry_name_length_negative", Setup::kNone, 0,
       Fails(typeid(EInvalidHeader), kInvalidHeader)},
      {"entry_name_length_256", Setup::kNone, 0, Fails(typeid(EInvalidHeader), kInvalidHeader)},
      {"entry_name_past_end", Setup::kNone, 0, Written({})},
      {"entry_stored_past_end", Setup::kNone, 0,
       Fails(typeid(EReadError), "Stream read error: unexpected end of data", {{"a.txt", 0}})},
      {"entry_stored_negative_size", Setup::kNone, 0,
       Fails(typeid(EInvalidHeader), kInvalidHeader)},
      // Ten literals and then nothing where a thousand bytes were claimed:
      // zero bits past the data are not data.
      {"entry_coded_past_end", Setup::kNone, 0,
       Fails(typeid(EBadChecksum), kBadChecksum, {{"a.txt", 0}})},
      {"entry_expanded_negative", Setup::kNone, 0, Fails(typeid(EInvalidHeader), kInvalidHeader)},
      {"entry_method_unknown", Setup::kNone, 0,
       Fails(typeid(EUnrecognizedCompressionMethod), Unrecognized("7"), {{"a.txt", 0}})},
      {"entry_custom_without_handler", Setup::kNone, 0,
       Fails(typeid(EUnrecognizedCompressionMethod), Unrecognized("3"), {{"a.txt", 0}})},
      {"entry_method_255_claims_1000", Setup::kNone, 0,
       Fails(typeid(EUnrecognizedCompressionMethod), Unrecognized("255"), {{"a.txt", 0}})},
      {"entry_method_unknown_empty", Setup::kNone, 0, Written({{"a.txt", 0}, {"b.txt", 5}})},
      {"entry_stored_sizes_disagree", Setup::kNone, 0,
       Fails(typeid(EBadChecksum), kBadChecksum, {{"a.txt", 0}})},
      {"entry_lh5_expanded_bit_flipped", Setup::kNone, 0,
       Fails(typeid(EBadChecksum), kBadChecksum, {{"a.txt", 0}})},
      {"entry_stored_negative_resets_total", Setup::kNone, 0,
       Fails(typeid(EInvalidHeader), kInvalidHeader, {{"a.txt", 10}})},
      {"entry_rle_claims_less", Setup::kNone, 0,
       Fails(typeid(EBadChecksum), kBadChecksum, {{"a.txt", 0}})},
      {"trailing_junk_25", Setup::kNone, 0, Written({{"a.txt", 5}})},
      {"trailing_junk_7", Setup::kNone, 0, Written({{"a.txt", 5}})},
      {"entry_locked_without_key", Setup::kNone, 0, Fails(typeid(EInvalidKey), kInvalidKey)},
      {"entry_bad_checksum", Setup::kNone, 0,
       Fails(typeid(EBadChecksum), kBadChecksum, {{"a.txt", 5}})},

      // A locked entry whose data read as a bad table: the key is wrong.
      {"lh5_bad_table_locked", Setup::kNone, 7, Fails(typeid(EInvalidKey), kInvalidKey)},

      // Bombs: 2 GiB claimed over ten bytes. Stored sizes must agree; RLE
      // ends short; LZH and LH5 reach past their data (BombTest has more).
      {"bomb_stored", Setup::kNone, 0,
       Fails(typeid(EBadChecksum), kBadChecksum, {{"bomb.bin", 0}})},
      {"bomb_rle", Setup::kNone, 0, Fails(typeid(EBadChecksum), kBadChecksum, {{"bomb.bin", 0}})},
      {"bomb_lzh", Setup::kNone, 0, Fails(typeid(EBadChecksum), kBadChecksum, {{"bomb.bin", 0}})},
      {"bomb_lh5", Setup::kNone, 0,
       Fails(typeid(EBadChecksum), kBadChecksum, {{"bomb.bin", 7 * 8192}})},
  };
  for (const char* table :
       {"lh5_length_above_16", "lh5_small_code_incomplete", "lh5_small_code_oversubscribed",
        "lh5_small_code_all_zero", "lh5_single_length_code_outside", "lh5_single_symbol_outside",
        "lh5_single_position_outside", "lh5_zero_run_overflow", "lh5_symbol_code_incomplete",
        "lh5_symbol_code_oversubscribed"})
    cases.push_back(
        {table, Setup::kNone, 0, Fails(typeid(ELZHBadDecodeTable), kBadTable, {{"a.txt", 0}})});
  return cases;
}

class HostileArchiveTest : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    parent = dir.path() / "parent";
    target = parent / "target";
    outside = dir.path() / "outside";
    fs::create_directories(target);
    fs::create_directories(outside);
    fs::create_directories(dir.path() / "drive_c");
    WriteFile(outside / "victim.txt", "keep me");
    WriteFile(parent / "sibling.txt", "keep me too");
    ::setenv("PRESSOR_DRIVE_C", (dir.path() / "drive_c").c_str(), 1);
  }

  TempDir dir;
  fs::path parent, target, outside;
};

TEST_P(HostileArchiveTest, GivesItsOutcomeAndWritesOnlyIntoTheTarget) {
  const HostileCase& k = GetParam();
  if (k.setup == Setup::kLinkToFolder) fs::create_directory_symlink(outside, target / "link");
  if (k.setup == Setup::kLinkToFile) fs::create_symlink(outside / "victim.txt", target / "link");
  const auto before = Snapshot(dir.path(), target);

  TPressor c;
  c.SetTargetPath(target.string());
  c.MakeDirectories = true;
  c.ExceptionOnFileError = true;
  c.Key = k.key;

  const int64_t rssBefore = PeakRssKiB();
  std::optional<std::string> caught;
  const std::type_info* caughtType = nullptr;
  try {
    c.ExpandArchive((kHostileDir / (k.file + ".kwb")).string());
  } catch (const Exception& e) {
    caught = e.Message();
    caughtType = &typeid(e);
  }

  if (k.expected.type == nullptr) {
    EXPECT_FALSE(caught) << "unexpected failure: " << *caught;
  } else {
    ASSERT_TRUE(caught) << "expected " << k.expected.type->name() << ", got success";
    EXPECT_EQ(*caughtType, *k.expected.type) << *caught;
    if (k.expected.endsWith)
      EXPECT_TRUE(caught->size() >= k.expected.message.size() &&
                  caught->compare(caught->size() - k.expected.message.size(), std::string::npos,
                                  k.expected.message) == 0)
          << *caught;
    else
      EXPECT_EQ(*caught, k.expected.message);
  }

  std::map<std::string, uintmax_t> files;
  for (const auto& entry : fs::recursive_directory_iterator(target)) {
    if (entry.is_symlink()) continue;  // the planted link
    files[entry.path().lexically_relative(target).string()] =
        entry.is_directory() ? 0 : entry.file_size();
  }
  EXPECT_EQ(files, k.expected.files);
  EXPECT_EQ(Snapshot(dir.path(), target), before) << "something outside the target changed";
  EXPECT_LT(PeakRssKiB() - rssBefore, 16 * 1024) << "KiB more at the peak";
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileArchiveTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.file; });

// The bombs whose decoders would produce what the entry claims: 2 GiB over
// ten bytes of data, made from the zero bits a decoder reads past its input.
// Those bits are not data: decoded into a sink that only counts, the run
// must fail as soon as a decoder has used one of them, long before the
// claim, in memory that does not grow with the claim.
struct Bomb {
  const char* file;
  int64_t written;  // bytes in the sink when the run fails
};

void PrintTo(const Bomb& b, std::ostream* os) {
  *os << b.file;
}

class BombTest : public ::testing::TestWithParam<Bomb> {};

TEST_P(BombTest, FailsAtTheEndOfItsDataInBoundedMemory) {
  const Bomb& bomb = GetParam();
  const Bytes bytes = ReadBytes(kHostileDir / (std::string(bomb.file) + ".kwb"));
  ASSERT_GE(bytes.size(), kArchiveHeaderSize + kEntryHeaderSize);
  const EntryHeader entry = DecodeEntryHeader(bytes.data() + kArchiveHeaderSize);
  ASSERT_EQ(entry.ExpandedSize, 0x7FFFFFFF);
  ASSERT_EQ(entry.CompressedSize, 10);

  MemoryStream source(bytes);
  source.Seek(static_cast<int64_t>(kArchiveHeaderSize + kEntryHeaderSize) + entry.NameLength);
  NullStream sink;
  TPressor c;
  const int64_t rssBefore = PeakRssKiB();
  std::string outcome = "success";
  try {
    c.ExpandStream(sink, source, entry.CompressedSize, entry.ExpandedSize, entry.Checksum,
                   entry.Method, "LH5", entry.Lock);
  } catch (const Exception& e) {
    outcome = e.Message();
  }
  EXPECT_EQ(outcome, kBadChecksum);
  // Ten zero bytes: LZH reads a few symbols from them; LH5 reads a block of
  // 65536 literal 0 in single-symbol form (codes of no bits), and the next
  // block's header lies past the end. A failed run drops its last partial
  // block.
  EXPECT_EQ(sink.Size(), bomb.written);
  EXPECT_LT(PeakRssKiB() - rssBefore, 16 * 1024) << "KiB more at the peak";
}

INSTANTIATE_TEST_SUITE_P(Corpus, BombTest,
                         ::testing::Values(Bomb{"bomb_lzh", 0}, Bomb{"bomb_lh5", 7 * 8192}),
                         [](const auto& info) { return std::string(info.param.file); });

// pressor extract --max-size refuses a bomb before writing anything.
TEST(HostileCommandLine, MaxSizeRefusesABombBeforeWriting) {
  TempDir dir;
  for (const char* bomb : {"bomb_lh5", "bomb_lzh", "bomb_stored", "bomb_rle"}) {
    const fs::path out = dir / "out";
    const std::string command = std::string(PRESSOR_BINARY_DIR) + "/pressor extract -C " +
                                out.string() + " --max-size 1000000 " +
                                (kHostileDir / (std::string(bomb) + ".kwb")).string() + " 2>" +
                                (dir / "stderr").string();
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << bomb;
    EXPECT_EQ(WEXITSTATUS(status), 1) << bomb;
    EXPECT_EQ(ReadFile(dir / "stderr"),
              "pressor: bomb.bin: 2,147,483,647 bytes, more than --max-size 1,000,000; nothing "
              "extracted (raise it with --max-size SIZE, or --max-size none for no limit)\n")
        << bomb;
    EXPECT_TRUE(ListTree(out).empty()) << bomb;
  }
}

// Names that are harmless as stored bytes but climb out of the target once
// converted from their code page: refused, and nothing is written anywhere.
TEST(HostileCommandLine, ConvertedNamesAreCheckedAsWritten) {
  for (const auto& [file, encoding] :
       {std::pair{"path_ibm037_dotdot", "IBM037"}, std::pair{"path_utf7_dotdot", "UTF-7"}}) {
    TempDir dir;
    const fs::path out = dir / "a" / "b" / "out";
    fs::create_directories(dir / "a" / "b");
    const std::string command = std::string(PRESSOR_BINARY_DIR) + "/pressor -q extract -C " +
                                out.string() + " --name-encoding " + encoding + " " +
                                (kHostileDir / (std::string(file) + ".kwb")).string() + " 2>" +
                                (dir / "stderr").string();
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << file;
    EXPECT_EQ(WEXITSTATUS(status), 1) << file;
    EXPECT_EQ(ReadFile(dir / "stderr"),
              "pressor: ../../escaped.txt: Unsafe name \"../../escaped.txt\" in archive: the name "
              "climbs out of the target with \"..\"\n"
              "pressor: 1 entry failed: ../../escaped.txt\n")
        << file;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      EXPECT_FALSE(entry.is_regular_file() && entry.path().filename() != "stderr")
          << file << " wrote " << entry.path();
  }
}

// Every committed file is what its recipe makes, and every recipe has an
// expected outcome here.
TEST(HostileCorpus, FilesMatchTheirRecipesAndEachHasAnOutcome) {
  std::map<std::string, bool> covered;
  for (const HostileCase& k : Cases()) covered[k.file] = true;
  size_t recipes = 0;
  for (const auto& h : hostile::HostileArchives()) {
    ++recipes;
    const fs::path path = kHostileDir / (h.name + ".kwb");
    EXPECT_EQ(ReadBytes(path), h.bytes)
        << path << " differs from its recipe: run pressor_make_corpus on the source folder";
    EXPECT_TRUE(covered.count(h.name)) << h.name << " has no expected outcome";
  }
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(kHostileDir))
    if (entry.path().extension() == ".kwb") ++files;
  EXPECT_EQ(files, recipes) << "a .kwb file in tests/hostile has no recipe";
}

}  // namespace
}  // namespace pressor::test
