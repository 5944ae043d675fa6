// The extraction target, run by the fuzzer and by the mutation test: the
// archive is expanded into a real target folder with MakeDirectories on and
// every stored name as it is, so that the name rules, the making of folders
// and the creation of files run on what the fuzzer makes (the archive target
// sends every file to a fixed name instead). The target folder lies in a
// private parent folder beside a file of its own. After each run the parent
// must hold nothing but the two, unchanged but for the target's contents;
// the files in the target must add up to no more than the entries claim; and
// the target is emptied for the next run. Entries that claim more than
// kMaxFuzzSize bytes are passed over, as in the archive target.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>

#include <pressor/archive/archive_walk.h>
#include "fuzz_support.h"

namespace pressor::fuzz {
namespace extract_target {

// The key of the locked entries in the seed archives.
constexpr int32_t kSeedKey = 0x1234567;

class Folders {
 public:
  Folders() : target_(parent_.path() + "/target"), beside_(parent_.path() + "/beside.txt") {
    std::ofstream(beside_) << kBesideText;
    std::filesystem::create_directory(target_);
  }
  const std::string& target() const { return target_; }

  // True when the parent holds exactly the target folder and the unchanged
  // file beside it.
  bool OnlyTheTargetChanged() const {
    namespace fs = std::filesystem;
    std::error_code error;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(parent_.path(), error)) {
      ++count;
      const std::string path = entry.path().string();
      if (path == target_) {
        if (!fs::is_directory(fs::symlink_status(entry.path(), error))) return false;
      } else if (path != beside_) {
        return false;
      }
    }
    std::ifstream in(beside_);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return count == 2 && text == kBesideText;
  }

  // Bytes in the files below the target.
  int64_t TargetBytes() const {
    namespace fs = std::filesystem;
    std::error_code error;
    int64_t bytes = 0;
    for (auto it = fs::recursive_directory_iterator(target_, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_regular_file(error)) bytes += static_cast<int64_t>(it->file_size(error));
    }
    return bytes;
  }

  void EmptyTheTarget() const {
    std::error_code error;
    std::filesystem::remove_all(target_, error);
    std::filesystem::create_directory(target_, error);
  }

 private:
  static constexpr const char* kBesideText = "beside the target\n";
  FuzzFolder parent_;
  std::string target_;
  std::string beside_;
};

}  // namespace extract_target

inline int ExtractTarget(const uint8_t* data, size_t size) {
  static const extract_target::Folders folders;
  const Bytes archive(data, data + size);

  bool locked = false;
  try {
    TPressor c;
    MemoryStream stream(archive);
    WalkArchive(c, stream, [&](const ArchiveEntry& e) { locked = locked || e.header.Lock > 0; });
  } catch (const Exception&) {
  }

  TPressor c;
  c.Key = locked ? extract_target::kSeedKey : 0;
  c.SetTargetPath(folders.target());
  c.MakeDirectories = true;
  c.ExceptionOnFileError = true;
  c.OnRecognize = [](const std::string& id, bool& recognized) { recognized = id == "ZZZ"; };
  MemoryStream stream(archive);
  int64_t claimed = 0;
  c.OnCheckFile = [&](std::string& path, TCProcessMode) {
    // The path is the target and the stored name; the entry header lies
    // right in front of the name.
    const auto nameSize = static_cast<int64_t>(path.size() - c.TargetPath().size());
    const int64_t headerAt = stream.Position() - nameSize - static_cast<int64_t>(kEntryHeaderSize);
    FUZZ_CHECK(headerAt >= static_cast<int64_t>(kArchiveHeaderSize));
    const EntryHeader entry = DecodeEntryHeader(archive.data() + headerAt);
    if (entry.ExpandedSize > kMaxFuzzSize) {
      path.clear();
      return;
    }
    claimed += OutputBound(entry.Method, entry.ExpandedSize, entry.CompressedSize);
  };
  try {
    c.ExpandArchiveStream(stream);
  } catch (const Exception&) {
  }
  FUZZ_CHECK(folders.OnlyTheTargetChanged());
  FUZZ_CHECK(folders.TargetBytes() <= claimed);
  folders.EmptyTheTarget();
  return 0;
}

}  // namespace pressor::fuzz
