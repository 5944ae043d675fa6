// Reading a mounted archive: handles, the pool of Readers and the one line
// on standard error for each entry that cannot be read.
#include "cli/mount_source.h"

#include <algorithm>
#include <cstdio>

#include "cli/name_display.h"

namespace pressor::cli {

// Serves a mounted archive's bytes by content number: those below the entry count are entries, the
// others the payload's texts and archive span. Open only hands out a handle; the first Read
// through it gets the whole content from cache_, which is given Decode to produce it, and the
// handle then shares those bytes until Release. One mutex guards the handles and the idle Readers,
// but is not held while content is fetched, decoded or copied out, so slow entries do not block
// other threads. The cache's callbacks capture this, and archive_ is a reference that must outlive
// the source.
ArchiveMountSource::ArchiveMountSource(const OpenedArchive& archive,
                                       std::vector<ReaderEntry> entries,
                                       const MountContents& contents,
                                       const std::string& nameEncoding, int64_t memoryBudget)
    : archive_(archive),
      entries_(std::move(entries)),
      contents_(contents),
      nameEncoding_(nameEncoding),
      cache_(
          memoryBudget, [this](size_t content, Stream& out) { Decode(content, out); },
          [this](size_t content, const std::string& reason) {
            std::fprintf(stderr, "pressor: %s: %s\n", NameOf(content).c_str(), reason.c_str());
            std::fflush(stderr);
          }) {}

// Nothing is decoded here, so opening an unreadable entry succeeds and the failure shows at the
// first Read. Handle numbers count up from 1 and are not reused.
uint64_t ArchiveMountSource::Open(uint64_t content) {
  std::lock_guard lock(mutex_);
  const uint64_t handle = nextHandle_++;
  handles_.emplace(handle, Handle{content, nullptr});
  return handle;
}

size_t ArchiveMountSource::Read(uint64_t handle, int64_t offset, char* buffer, size_t n) {
  std::shared_ptr<const HeldBytes> held;
  uint64_t content = 0;
  {
    // Both fields are copied out because the reference h may not be used once the lock is gone.
    // at() throws for an unknown handle, so a handle must stay open until its reads return.
    std::lock_guard lock(mutex_);
    const Handle& h = handles_.at(handle);
    held = h.held;
    content = h.content;
  }
  // Two first reads on one handle may both get here; each asks the cache, and the later one's
  // pointer stays in the handle.
  if (!held) {
    held = cache_.Get(content, SizeOf(content));
    std::lock_guard lock(mutex_);
    handles_.at(handle).held = held;
  }
  return held->ReadAt(offset, buffer, n);
}

void ArchiveMountSource::Release(uint64_t handle) {
  // Locals are destroyed in reverse order, so being declared before the lock is what makes this
  // pointer outlast it.
  std::shared_ptr<const HeldBytes> last;  // let go outside the lock
  std::lock_guard lock(mutex_);
  if (auto found = handles_.find(handle); found != handles_.end()) {
    last = std::move(found->second.held);
    handles_.erase(found);
  }
}

void ArchiveMountSource::Decode(size_t content, Stream& out) {
  if (contents_.payload && content == contents_.Texts()) {
    const std::string texts = PayloadTextFile(*archive_.reader().payload());
    out.Write(texts.data(), texts.size());
    return;
  }
  if (contents_.payload && content == contents_.ArchiveSpan()) {
    const Payload& payload = *archive_.reader().payload();
    // A stream of its own, so that seeking does not move the position under another thread's read.
    std::unique_ptr<Stream> file = archive_.OpenAnotherStream();
    file->Seek(payload.ArchiveStart);
    out.CopyFrom(*file, payload.ArchiveEnd - payload.ArchiveStart);
    return;
  }
  const ReaderEntry& entry = entries_.at(content);
  std::unique_ptr<Reader> reader = TakeReader();
  try {
    reader->Extract(entry, out);
  } catch (const Exception& error) {
    // As extract says it: a cut rather than the decoder's complaint.
    std::string why = CutEntryText(*reader, entry).value_or(EscapeControls(error.Message()));
    // The reason is worked out first, since this call takes the reader away. A failed entry thus
    // still returns its Reader to the pool.
    GiveBack(std::move(reader));
    throw Exception(why);
  }
  GiveBack(std::move(reader));
  // Nothing but what the header promises is given out.
  if (out.Size() != std::max<int32_t>(entry.size, 0))
    throw Exception("decoded to " + std::to_string(out.Size()) + " bytes, not the " +
                    std::to_string(entry.size) + " its header gives");
}

std::unique_ptr<Reader> ArchiveMountSource::TakeReader() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Reader> reader = std::move(idle_.back());
      idle_.pop_back();
      return reader;
    }
  }
  // Opened with the lock released. The pool has no limit and is not trimmed, so it grows to the
  // largest number of decodes that ran at once.
  return std::make_unique<Reader>(archive_.OpenAnother());
}

void ArchiveMountSource::GiveBack(std::unique_ptr<Reader> reader) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(reader));
}

// Must agree with the node sizes of BuildArchiveTree and the check in Decode: a header size of -5
// counts as 0 in all three.
int64_t ArchiveMountSource::SizeOf(uint64_t content) const {
  if (content < entries_.size()) return std::max<int32_t>(entries_[content].size, 0);
  const Payload& payload = *archive_.reader().payload();
  if (content == contents_.Texts()) return static_cast<int64_t>(PayloadTextFile(payload).size());
  return payload.ArchiveEnd - payload.ArchiveStart;
}

std::string ArchiveMountSource::NameOf(uint64_t content) const {
  if (content < entries_.size()) return DisplayName(entries_[content].storedName, nameEncoding_);
  return content == contents_.Texts() ? ".payload/texts.txt" : ".payload/archive.kwb";
}

}  // namespace pressor::cli
