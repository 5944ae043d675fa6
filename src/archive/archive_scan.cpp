// The search for the magic and the check of each place it is found.
//
// The search reads blocks and keeps the last kArchiveMagic.size() - 1 bytes
// of each in front of the next, so that a magic split between two reads is
// found once. A place is checked only where all five magic bytes match;
// memchr finds the first of them, which is fast on any data.
#include <pressor/archive/archive_scan.h>

#include <algorithm>
#include <cstring>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/format.h>
#include <pressor/archive/pressor.h>
#include <pressor/archive/types.h>
#include <pressor/platform/stream.h>
#include "archive/archive_magic.h"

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
  const size_t block = std::max(options.blockSize, kArchiveMagic.size());
  std::vector<uint8_t> buffer(block + kOverlap);
  const std::array<uint8_t, 5> magic = ArchiveMagic();
  int64_t base = 0;  // stream position of buffer[0]
  size_t kept = 0;   // bytes carried over from the previous block
  for (;;) {
    stream.Seek(base + static_cast<int64_t>(kept));
    size_t length = kept;
    while (length < buffer.size()) {
      const size_t got = stream.Read(buffer.data() + length, buffer.size() - length);
      if (got == 0) break;
      length += got;
    }
    const bool atEnd = length < buffer.size();
    const int64_t size = stream.Size();
    // Places where all five magic bytes lie in this block; a place that
    // runs past its end is searched again with the next block.
    const uint8_t* data = buffer.data();
    if (length >= kArchiveMagic.size()) {
      const size_t last = length - kArchiveMagic.size();  // last place that fits
      size_t at = 0;
      while (at <= last) {
        const void* k = std::memchr(data + at, magic[0], last + 1 - at);
        if (!k) break;
        at = static_cast<size_t>(static_cast<const uint8_t*>(k) - data);
        if (std::memcmp(data + at, magic.data(), magic.size()) == 0) {
          const bool headIn = at + kArchiveHeaderSize <= length;
          found(CheckAt(stream, base + static_cast<int64_t>(at), size, options,
                        headIn ? data + at : nullptr));
        }
        ++at;
      }
    }
    if (atEnd) return base + static_cast<int64_t>(length);
    std::memmove(buffer.data(), buffer.data() + length - kOverlap, kOverlap);
    base += static_cast<int64_t>(length - kOverlap);
    kept = kOverlap;
  }
}

}  // namespace pressor
