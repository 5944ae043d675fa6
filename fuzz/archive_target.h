// The archive target, run by the fuzzer and by the mutation test. It drives
// the archive reader through the public component: a listing with
// WalkArchive, then ExpandArchiveStream with its events, once without a key
// and, when some entry is locked, once with the key the seed archives use.
// OnCheckFile sends every file into a private folder and passes over entries
// that claim more than kMaxFuzzSize bytes (the bomb tests cover those), and
// every file written must stay within what its entry claims.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <pressor/archive/archive_walk.h>
#include "fuzz_support.h"

namespace pressor::fuzz {
namespace archive_target {

// The key of the locked entries in the seed archives.
constexpr int32_t kSeedKey = 0x1234567;

struct Output {
  std::string path;
  uint8_t method;
  int64_t bound;
};

inline void Expand(const Bytes& archive, int32_t key, const TStrings* filter,
                   const FuzzFolder& folder) {
  TPressor c;
  c.Key = key;
  c.AllowAbsolutePaths = true;  // so that "\"-rooted names reach OnCheckFile too
  c.OnRecognize = [](const std::string& id, bool& recognized) { recognized = id == "ZZZ"; };
  c.OnShowProgress = [](int32_t&) {};
  c.OnExpand = [](Stream& dest, Stream& source, int32_t sourceSize, int32_t, const std::string&,
                  int32_t& checksum) {
    // A host's custom method: copies its data as they are.
    uint8_t buffer[4096];
    int64_t left = sourceSize > 0 ? sourceSize : 0;
    uint32_t sum = 0;
    while (left > 0) {
      const size_t got = source.Read(buffer, static_cast<size_t>(std::min<int64_t>(left, 4096)));
      if (got == 0) break;
      for (size_t i = 0; i < got; ++i) sum += buffer[i];
      dest.Write(buffer, got);
      left -= static_cast<int64_t>(got);
    }
    checksum = static_cast<int32_t>(sum);
  };

  MemoryStream stream(archive);
  std::vector<Output> outputs;
  c.OnCheckFile = [&](std::string& path, TCProcessMode) {
    // The target path is empty, so the path is the stored name, and the
    // entry header lies right in front of it.
    const int64_t headerAt = stream.Position() - static_cast<int64_t>(path.size()) -
                             static_cast<int64_t>(kEntryHeaderSize);
    FUZZ_CHECK(headerAt >= static_cast<int64_t>(kArchiveHeaderSize));
    const EntryHeader entry = DecodeEntryHeader(archive.data() + headerAt);
    if (entry.ExpandedSize > kMaxFuzzSize ||
        (entry.Method == kMethodStored && entry.CompressedSize > kMaxFuzzSize)) {
      path.clear();
      return;
    }
    path = folder.path() + "/out" + std::to_string(outputs.size());
    const int64_t bound = entry.Method == kMethodCustom
                              ? std::max<int32_t>(entry.CompressedSize, 0)
                              : OutputBound(entry.Method, entry.ExpandedSize, entry.CompressedSize);
    outputs.push_back({path, entry.Method, bound});
  };
  TStrings list = filter ? *filter : TStrings{};
  try {
    c.ExpandArchiveStream(stream, filter ? &list : nullptr);
  } catch (const Exception&) {
  }
  for (const Output& out : outputs) {
    struct stat st {};
    if (::stat(out.path.c_str(), &st) != 0) continue;
    FUZZ_CHECK(st.st_size <= out.bound);
    ::chmod(out.path.c_str(), 0600);
    ::unlink(out.path.c_str());
  }
}

}  // namespace archive_target
}  // namespace pressor::fuzz

namespace pressor::fuzz {

inline int ArchiveTarget(const uint8_t* data, size_t size) {
  static FuzzFolder folder;
  const Bytes archive(data, data + size);

  bool locked = false;
  TStrings firstName;
  try {
    TPressor c;
    MemoryStream stream(archive);
    WalkArchive(c, stream, [&](const ArchiveEntry& e) {
      FUZZ_CHECK(e.dataOffset <= static_cast<int64_t>(size));
      locked = locked || e.header.Lock > 0;
      if (firstName.empty()) firstName.push_back(e.name);
    });
  } catch (const Exception&) {
  }
  // Odd-sized inputs also run with a list that selects the first entry.
  const TStrings* filter = size % 2 == 1 && !firstName.empty() ? &firstName : nullptr;
  archive_target::Expand(archive, 0, filter, folder);
  if (locked) archive_target::Expand(archive, archive_target::kSeedKey, filter, folder);
  return 0;
}

}  // namespace pressor::fuzz
