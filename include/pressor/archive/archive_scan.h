// Finding archives inside any file: disk images, installers whose trailer is
// damaged, archives glued together. The stream is read front to back in
// blocks (never all at once) and searched for the archive magic; each place
// where it appears is then read as an archive and every entry is decoded
// with the component's checks, so that a hit counts only when its data are
// right.
//
//   pressor::FileStream file("disk.img", pressor::FileStream::Mode::kRead);
//   pressor::ScanForArchives(file, {}, [](const pressor::ScanHit& hit) {
//     std::printf("%lld %s\n", (long long)hit.offset, pressor::ScanResultText(hit.result));
//   });
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <pressor/archive/archive_walk.h>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

class Stream;

struct ScanOptions {
  int32_t key = 0;                     // for locked entries
  size_t blockSize = size_t{1} << 20;  // bytes searched per read
};

enum class ScanResult {
  kGood,       // a sane header and every entry decodes to its size and checksum
  kDamaged,    // a sane header, but entries fail, run past the end or do not add up
  kEmpty,      // a sane header of an archive that holds no entries
  kBadHeader,  // the magic, but no archive header behind it
};

// "good", "damaged", "empty", "bad header".
const char* ScanResultText(ScanResult result);

struct ScanEntry {
  ArchiveEntry entry;                  // dataOffset counts from the hit's offset
  std::optional<std::string> failure;  // why its data do not check out; nothing when they do
};

struct ScanHit {
  int64_t offset = 0;  // where the archive header begins in the stream
  // Bytes from offset to the end of the last entry read (the header alone
  // when there is none), within the stream.
  int64_t length = 0;
  ArchiveInfo info;                // the header; compressId empty for a bad header
  std::vector<ScanEntry> entries;  // every entry whose header was read, in order
  ScanResult result = ScanResult::kBadHeader;
  std::string problem;  // for any result but kGood: what is wrong, first fault first
};

// Reads the archive that begins at offset of stream and checks every entry.
// Never throws for what it finds there (that goes into the result); stream
// errors pass through.
ScanHit CheckArchiveAt(Stream& stream, int64_t offset, const ScanOptions& options = {});

// Calls found for each place, in stream order, where the magic begins an
// archive header, with the result of CheckArchiveAt. A hit inside another
// (an archive stored in an archive) is reported too. found may read the
// stream (to extract a hit); the search seeks back itself. Returns the
// number of bytes searched.
int64_t ScanForArchives(Stream& stream, const ScanOptions& options,
                        const std::function<void(const ScanHit&)>& found);

}  // namespace pressor

#pragma GCC visibility pop
