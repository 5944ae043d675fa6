// The search for the magic and the check of each place it is found.
//
// The search reads blocks and keeps the last kArchiveMagic.size() - 1 bytes
// of each in front of the next, so that a magic split between two reads is
// found once. A place is checked only where all five magic bytes match
// (magic_search.h finds them).
#include <pressor/archive/archive_scan.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/format.h>
#include <pressor/archive/pressor.h>
#include <pressor/archive/types.h>
#include <pressor/platform/stream.h>
#include "archive/archive_magic.h"
#include "archive/magic_search.h"

namespace pressor {

namespace {

std::string Count(int64_t n) {
  return std::to_string(n);
}

// The first failing entry and how many fail, for the hit's problem.
std::string EntryProblem(const std::vector<ScanEntry>& entries) {
  size_t failed = 0;
  const ScanEntry* first = nullptr;
  for (const ScanEntry& e : entries)
    if (e.failure) {
      ++failed;
      if (!first) first = &e;
    }
  if (!first) return {};
  return Count(static_cast<int64_t>(failed)) + " of " +
         Count(static_cast<int64_t>(entries.size())) + " entries fail; first \"" +
         first->entry.name + "\": " + *first->failure;
}

}  // namespace

const char* ScanResultText(ScanResult result) {
  switch (result) {
    case ScanResult::kGood:
      return "good";
    case ScanResult::kDamaged:
      return "damaged";
    case ScanResult::kEmpty:
      return "empty";
    case ScanResult::kBadHeader:
      break;
  }
  return "bad header";
}

namespace {

// CheckArchiveAt for a stream of streamSize bytes. head, when not null,
// holds the header's bytes as the search read them: a header whose archive
// type is wrong (every place of a file full of the magic, one per five
// bytes) is then judged from them, without a read or an exception.
ScanHit CheckAt(Stream& stream, int64_t offset, int64_t streamSize, const ScanOptions& options,
                const uint8_t* head) {
  ScanHit hit;
  hit.offset = offset;
  const int64_t size = std::max<int64_t>(streamSize - offset, 0);
  hit.length = std::min<int64_t>(size, kArchiveHeaderSize);
  if (size < static_cast<int64_t>(kArchiveHeaderSize)) {
    hit.problem = "the header is cut short after " + Count(size) + " of " +
                  Count(kArchiveHeaderSize) + " bytes";
    return hit;
  }
  if (head) {
    hit.info.header = DecodeArchiveHeader(head);
    if (hit.info.header.Magic == ArchiveMagic() && hit.info.header.ArchiveType != caMulti) {
      hit.problem = EInvalidHeaderArchiveType().Message();
      return hit;
    }
  }
  SpanStream span(stream, offset, streamSize);
  TPressor component;
  component.Key = options.key;
  try {
    component.ReadArchiveHeader(span, hit.info.header, hit.info.compressId);
  } catch (const Exception& error) {
    hit.info.compressId.clear();
    hit.problem = error.Message();
    return hit;
  }
  if (hit.info.header.TotalSize < 0) {
    hit.problem = "the header's total size " + Count(hit.info.header.TotalSize) + " is negative";
    return hit;
  }

  // The walk, entry by entry, so that what was read before a bad header
  // is kept.
  int32_t runningTotal = 0;
  int64_t expanded = 0;
  int64_t end = kArchiveHeaderSize;
  std::string walkProblem;
  span.Seek(kArchiveHeaderSize);
  for (;;) {
    ScanEntry scanned;
    ArchiveEntry& e = scanned.entry;
    const int64_t headerAt = span.Position();
    try {
      if (!TPressor::ReadNextEntry(span, hit.info.header.TotalSize, runningTotal, e.header, e.name))
        break;
    } catch (const Exception& error) {
      walkProblem = "entry " + Count(static_cast<int64_t>(hit.entries.size()) + 1) + " at " +
                    Count(offset + headerAt) + ": " + error.Message();
      end = std::max(end, std::min(size, headerAt + static_cast<int64_t>(kEntryHeaderSize)));
      break;
    }
    e.dataOffset = span.Position();
    const int64_t dataEnd = e.dataOffset + e.header.CompressedSize;
    end = std::max(end, std::min(size, dataEnd));
    if (dataEnd > size) {
      scanned.failure = "its data run " + Count(dataEnd - size) + " bytes past the end of the file";
    } else {
      NullStream sink;
      try {
        component.ExpandStream(sink, span, e.header.CompressedSize, e.header.ExpandedSize,
                               e.header.Checksum, e.header.Method, hit.info.compressId,
                               e.header.Lock);
        if (e.header.Method == kMethodStored && sink.Size() != e.header.ExpandedSize)
          scanned.failure = "stored data of " + Count(sink.Size()) + " bytes for a size of " +
                            Count(e.header.ExpandedSize);
      } catch (const Exception& error) {
        scanned.failure = error.Message();
      }
    }
    hit.entries.push_back(std::move(scanned));
    expanded += e.header.ExpandedSize;
    runningTotal = AddToRunningTotal(runningTotal, e.header.ExpandedSize);
    if (dataEnd > size) break;
    span.Seek(dataEnd);
  }
  hit.length = end;

  std::string problem = EntryProblem(hit.entries);
  auto add = [&problem](const std::string& more) {
    if (!more.empty()) problem += (problem.empty() ? "" : "; ") + more;
  };
  add(walkProblem);
  if (expanded < hit.info.header.TotalSize)
    add("entries end after " + Count(expanded) + " of " + Count(hit.info.header.TotalSize) +
        " data bytes: truncated");
  else if (expanded > hit.info.header.TotalSize)
    add("entries hold " + Count(expanded) + " data bytes, the header says " +
        Count(hit.info.header.TotalSize));
  if (!problem.empty()) {
    hit.result = ScanResult::kDamaged;
  } else if (hit.entries.empty()) {
    hit.result = ScanResult::kEmpty;
    problem = "it holds no entries";
  } else {
    hit.result = ScanResult::kGood;
  }
  hit.problem = std::move(problem);
  return hit;
}

}  // namespace

ScanHit CheckArchiveAt(Stream& stream, int64_t offset, const ScanOptions& options) {
  return CheckAt(stream, offset, stream.Size(), options, nullptr);
}

int64_t ScanForArchives(Stream& stream, const ScanOptions& options,
                        const std::function<void(const ScanHit&)>& found) {
  constexpr size_t kOverlap = kArchiveMagic.size() - 1;
  // Each read lands on a page boundary, with the bytes kept from the block
  // before just in front of it: the kernel's copy into a misaligned buffer
  // costs several times as much (0.76 s of system time against 0.14 s for
  // 2 GiB in 1 MiB reads).
  constexpr size_t kAlign = 4096;
  const size_t block = std::max(options.blockSize, kArchiveMagic.size());
  std::vector<uint8_t> buffer(kOverlap + kAlign + block);
  void* aligned = buffer.data() + kOverlap;
  size_t space = buffer.size() - kOverlap;
  uint8_t* const fresh = static_cast<uint8_t*>(std::align(kAlign, block, aligned, space));
  const std::array<uint8_t, 5> magic = ArchiveMagic();
  int64_t next = 0;   // stream position of fresh[0]
  size_t kept = 0;    // bytes carried over from the previous block, before fresh
  bool moved = true;  // whether the stream may be elsewhere than at next
  for (;;) {
    if (moved) stream.Seek(next);
    moved = false;
    size_t got = 0;
    while (got < block) {
      const size_t n = stream.Read(fresh + got, block - got);
      if (n == 0) break;
      got += n;
    }
    const uint8_t* data = fresh - kept;
    const size_t length = kept + got;
    const int64_t base = next - static_cast<int64_t>(kept);  // stream position of data[0]
    // Places where all five magic bytes lie in this block; a place that
    // runs past its end is searched again with the next block.
    std::optional<int64_t> size;  // the stream's size, asked when a block has a hit
    for (size_t at = FindMagic(data, 0, length, magic); at < length;
         at = FindMagic(data, at + 1, length, magic)) {
      if (!size) size = stream.Size();
      const bool headIn = at + kArchiveHeaderSize <= length;
      found(CheckAt(stream, base + static_cast<int64_t>(at), *size, options,
                    headIn ? data + at : nullptr));
      moved = true;
    }
    if (got < block) return base + static_cast<int64_t>(length);
    std::memmove(fresh - kOverlap, data + length - kOverlap, kOverlap);
    next += static_cast<int64_t>(got);
    kept = kOverlap;
  }
}

}  // namespace pressor
