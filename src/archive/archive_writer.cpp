#include <pressor/archive/archive_writer.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/pressor.h>
#include <pressor/archive/safe_path.h>
#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "archive/archive_magic.h"
#include "frame/byte_sum.h"
#include "platform/atomic_file.h"
#include "platform/dos_files.h"
#include "platform/file_status.h"
#include "platform/ordered_work.h"
#include "platform/spill_buffer.h"

namespace pressor {

namespace {

constexpr int64_t kLargestSize = 2147483647;  // sizes are signed 32-bit

std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return digits;
}

const std::string& Shown(const ArchiveSource& source) {
  return source.Origin.empty() ? source.Name : source.Origin;
}

uint8_t MethodToWrite(const std::string& compressId) {
  for (size_t i = 0; i < MethodIdTable.size(); ++i) {
    if (compressId != MethodIdTable[i]) continue;
    if (i == kMethodCustom)
      throw Exception("The custom method \"CUS\" has no built-in coder to write archives with");
    return static_cast<uint8_t>(i);
  }
  throw EUnrecognizedCompressionMethod(compressId);
}

// Raised from the progress handler to end a coding run early once the
// archive as a whole has failed.
struct Cancelled {};

// One reading of a source for its entry: exactly Size bytes whatever the
// file does meanwhile. A file that shrank is made up with zeros, one that grew
// is read no further than Size; Changed then tells, after the last read,
// whether the bytes may differ from the file as it stands. This is where
// every entry's data are read, by a worker or by the writing thread.
class SourceReader final : public Stream {
 public:
  explicit SourceReader(const ArchiveSource& source) : source_(source), stream_(source.Open()) {
    if (!stream_) throw EFOpenError("Cannot open \"" + Shown(source) + "\"");
  }

  size_t Read(void* buffer, size_t n) override {
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), source_.Size - count_));
    if (n == 0) return 0;
    size_t got = ended_ ? 0 : stream_->Read(buffer, n);
    if (got == 0) {
      ended_ = true;
      std::memset(buffer, 0, n);
      got = n;
    } else {
      delivered_ += static_cast<int64_t>(got);
    }
    count_ += static_cast<int64_t>(got);
    return got;
  }
  void Write(const void*, size_t) override {
    throw EWriteError("Stream write error: the source is read-only");
  }
  int64_t Position() const override { return count_; }
  int64_t Size() const override { return source_.Size; }
  void Seek(int64_t) override {
    throw EReadError("Stream seek error: the source is read in order");
  }

  // Once all Size bytes were read: nothing when the file stayed as it was
  // opened, otherwise the message that names it.
  std::optional<std::string> Changed() {
    // A coding run that stopped short would leave the entry unlike its header.
    if (count_ != source_.Size)
      throw EReadError("\"" + Shown(source_) + "\" was read to byte " + Grouped(count_) + " of " +
                       Grouped(source_.Size) + " only");
    const std::string changed = "\"" + Shown(source_) + "\" changed while it was being stored";
    if (ended_)
      return changed + ": it ended after " + Grouped(delivered_) + " of the " +
             Grouped(source_.Size) + " bytes it had; zeros stand for the rest";
    uint8_t extra;
    if (stream_->Read(&extra, 1) != 0)
      return changed + ": it grew past the " + Grouped(source_.Size) +
             " bytes it had; only those are stored";
    if (stream_->ChangedSinceOpened()) return changed;
    return std::nullopt;
  }

 private:
  const ArchiveSource& source_;
  std::unique_ptr<Stream> stream_;
  int64_t count_ = 0;      // bytes handed out, zeros included
  int64_t delivered_ = 0;  // bytes the source gave
  bool ended_ = false;     // the source ended before Size
};

// Copies the source unchanged into out and returns its byte sum; changed
// is set when the file changed while it was read. Progress is reported per
// block, as the frame does per chunk. Blocks of 512 KiB, as
// Stream::CopyFrom uses.
uint32_t CopyStored(const ArchiveSource& source, Stream& out, const TShowProgressEvent& progress,
                    std::optional<std::string>& changed) {
  SourceReader reader(source);
  const auto size = static_cast<size_t>(std::min<int64_t>(source.Size, 512 << 10));
  const auto block = std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(size, 1));
  uint32_t sum = 0;
  int64_t left = source.Size;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(size)));
    const size_t got = reader.Read(block.get(), want);
    sum = static_cast<uint32_t>(sum + uint64_t{ByteSum(block.get(), got)});  // modulo 2^32
    out.Write(block.get(), got);
    left -= static_cast<int64_t>(got);
    if (progress) {
      int32_t percentage = static_cast<int32_t>((source.Size - left) * 100 / source.Size);
      progress(percentage);
    }
  }
  changed = reader.Changed();
  return sum;
}

// The archive's bytes on their way to the output: gathered into large
// writes, so that an archive of many small files costs a few system calls
// per megabyte rather than three per entry. Offsets are counted from where
// the buffer began. A header written earlier can be patched: in memory
// while it is still held, else by seeking the output back (which only an
// output that can go back allows).
class OutputBuffer final : public Stream {
 public:
  static constexpr size_t kCapacity = size_t{1} << 20;

  explicit OutputBuffer(Stream& out)
      : out_(out), data_(std::make_unique_for_overwrite<uint8_t[]>(kCapacity)) {}

  size_t Read(void*, size_t) override { return 0; }
  int64_t Position() const override { return Offset(); }
  int64_t Size() const override { return Offset(); }
  void Seek(int64_t) override {
    throw EReadError("Stream seek error: the archive is written in order");
  }
  void Write(const void* bytes, size_t n) override {
    if (n > kCapacity - used_) Flush();
    if (n >= kCapacity) {
      out_.Write(bytes, n);
      flushed_ += static_cast<int64_t>(n);
      return;
    }
    std::memcpy(data_.get() + used_, bytes, n);
    used_ += n;
  }
  // n contiguous bytes to fill (n at most kCapacity), flushing what is held
  // when they do not fit; Commit then says how many were filled.
  uint8_t* Reserve(size_t n) {
    if (n > kCapacity - used_) Flush();
    return data_.get() + used_;
  }
  void Commit(size_t n) { used_ += n; }
  int64_t Offset() const { return flushed_ + static_cast<int64_t>(used_); }
  // Overwrites n bytes written earlier at offset at.
  void Patch(int64_t at, const void* bytes, size_t n) {
    if (at >= flushed_) {
      std::memcpy(data_.get() + (at - flushed_), bytes, n);
      return;
    }
    Flush();
    const int64_t end = out_.Position();
    out_.Seek(end - flushed_ + at);
    out_.Write(bytes, n);
    out_.Seek(end);
  }
  // Marks everything written so far as whole entries.
  void EntryDone() { whole_ = Offset(); }
  void Flush() {
    if (used_ == 0) return;
    out_.Write(data_.get(), used_);
    flushed_ += static_cast<int64_t>(used_);
    used_ = 0;
  }
  // After a failure: what was whole goes out, as it would have unbuffered;
  // the entry under way is dropped where it was still held.
  void FlushWholeEntries() noexcept {
    try {
      if (whole_ > flushed_) out_.Write(data_.get(), static_cast<size_t>(whole_ - flushed_));
    } catch (...) {
      // The failure being reported says more than this one.
    }
    used_ = 0;
  }

 private:
  Stream& out_;
  std::unique_ptr<uint8_t[]> data_;
  size_t used_ = 0;
  int64_t flushed_ = 0;  // bytes handed to out
  int64_t whole_ = 0;    // the end of the last whole entry
};

// Whether an entry that ends up stored fits the output buffer whole, its
// header included, with a byte to spare for the read that finds its end:
// then its checksum is patched in memory and the output need not go back.
bool FitsBuffer(const ArchiveSource& source) {
  return source.Size < static_cast<int64_t>(OutputBuffer::kCapacity - kEntryHeaderSize - 256);
}

// Codes one entry into out and returns its header. An entry that ends up
// stored is copied into out too, unless storeLater: then out stays empty and
// the header's Checksum is left for the copy that writes the entry. changed
// tells of the reading whose bytes the entry holds.
EntryHeader CodeEntry(const ArchiveSource& source, uint8_t method, int32_t key,
                      const TShowProgressEvent& progress, SpillBuffer& out, bool storeLater,
                      std::optional<std::string>& changed) {
  EntryHeader h;
  h.NameLength = static_cast<int16_t>(source.Name.size());
  h.FileTime = source.FileTime;
  h.Attributes = source.Attributes;
  h.ExpandedSize = static_cast<int32_t>(source.Size);
  if (method != kMethodStored && source.Size > 0) {
    SourceReader reader(source);
    TPressor coder;
    coder.Key = key;
    coder.OnShowProgress = progress;
    uint32_t sum = 0;
    try {
      h.CompressedSize = coder.CodeStream(out, reader, h.ExpandedSize, h.ExpandedSize, method, sum,
                                          pmCompress, false);
      // A coded form no smaller than the file gains nothing over storing it.
      if (h.CompressedSize < h.ExpandedSize) {
        changed = reader.Changed();
        h.Method = method;
        h.Checksum = sum;
        h.Lock = key != 0 ? kLockMasked : 0;
        return h;
      }
    } catch (const EUnableToCompress&) {
      // The coded form would outgrow the file.
    }
    out.Clear();
  }
  // Stored data are never masked, so they carry no lock.
  h.Checksum = storeLater ? 0 : CopyStored(source, out, progress, changed);
  h.CompressedSize = h.ExpandedSize;
  h.Method = kMethodStored;
  h.Lock = 0;
  return h;
}

// Codes the entries and hands them to the calling thread in archive order.
// With more than one thread the entries are coded on worker threads, ahead
// of the one being written by up to kWindow entries whose coded data weigh
// at most kBudget (in memory, or as scratch files beyond the memory per
// entry): a wide window keeps the workers busy past a big entry while the
// small ones after it wait, and the budget bounds what waits. With one
// thread each entry is coded on the calling thread when it is taken, and
// an entry to be stored is read straight into the archive.
//
// Entries left to the calling thread (storeLater): with several threads,
// those that end up stored and would not fit the memory per entry, when the
// output can go back (they are not copied by the workers into a scratch
// file, to be read again); with one thread, every entry that ends up stored
// and whose header can be patched, in the output buffer or by going back.
class EntryPipeline {
 public:
  struct Coded {
    EntryHeader header;
    std::unique_ptr<SpillBuffer> data;
    bool storeLater = false;             // data empty: the source is to be copied
    std::optional<std::string> changed;  // the file changed while it was read
    int64_t reported = 0;                // bytes of the entry counted as coded so far
    std::exception_ptr error;
  };

  EntryPipeline(const std::vector<ArchiveSource>& sources, uint8_t method,
                const ArchiveWriteOptions& options, bool canGoBack)
      : sources_(sources),
        method_(method),
        options_(options),
        canGoBack_(canGoBack),
        inline_(Workers(options, sources) == 1),
        work_(
            inline_ ? 0 : sources.size(), Workers(options, sources), kWindow,
            [this](size_t i, size_t) { return Code(i); }, [this](size_t i) { return Weight(i); },
            kBudget) {}

  void Start() {
    if (!inline_) work_.Start();
  }

  int64_t BytesCoded() const { return bytesCoded_.load(std::memory_order_relaxed); }
  // Counts an entry as coded up to `now` of its bytes, of which `counted`
  // were counted before; false when that is no step forward.
  bool CountUpTo(int64_t now, int64_t& counted) {
    if (now <= counted) return false;
    bytesCoded_.fetch_add(now - counted, std::memory_order_relaxed);
    counted = now;
    return true;
  }

  // Waits for entry i, calling tick about ten times a second meanwhile, and
  // takes it over; rethrows the entry's failure.
  Coded Take(size_t i, const std::function<void()>& tick) {
    if (inline_) {
      Coded coded = Code(i);
      if (coded.error) std::rethrow_exception(coded.error);
      if (tick) tick();
      return coded;
    }
    std::optional<Coded> coded = work_.Take(i, tick);
    // Entries are only left unstarted after an earlier one failed, which
    // ended the writing before this one was asked for.
    if (!coded) throw std::logic_error("entry taken after the run stopped");
    if (coded->error) std::rethrow_exception(coded->error);
    return std::move(*coded);
  }

  // Gives back the data of an entry written, for the next one to use when
  // coding on this thread.
  void Recycle(std::unique_ptr<SpillBuffer> data) {
    if (inline_ && data) {
      data->Clear();
      spare_ = std::move(data);
    }
  }

 private:
  static constexpr size_t kWindow = 4096;
  static constexpr size_t kBudget = size_t{64} << 20;

  static size_t Workers(const ArchiveWriteOptions& options,
                        const std::vector<ArchiveSource>& sources) {
    return std::clamp<size_t>(options.Threads, 1, std::max<size_t>(sources.size(), 1));
  }

  // What a coded entry may hold while it waits: its data up to the memory
  // per entry, and an entry that may spill counts as at least a 64th of the
  // budget, so that no more than 64 scratch files are open at a time.
  size_t Weight(size_t i) const {
    constexpr size_t kBookkeeping = 256;
    const auto size = static_cast<size_t>(sources_[i].Size);
    if (size <= options_.MemoryPerEntry) return size + kBookkeeping;
    return std::max(options_.MemoryPerEntry, kBudget / 64) + kBookkeeping;
  }

  bool StoreLater(const ArchiveSource& source) const {
    if (inline_) return canGoBack_ || FitsBuffer(source);
    return canGoBack_ && source.Size > static_cast<int64_t>(options_.MemoryPerEntry);
  }

  Coded Code(size_t i) {
    Coded coded;
    const ArchiveSource& source = sources_[i];
    int64_t reported = 0;
    const TShowProgressEvent progress = [&](int32_t& percentage) {
      if (work_.Cancelled()) throw Cancelled();
      // A stored copy after a failed coding attempt counts from 0 again.
      CountUpTo(source.Size * std::clamp(percentage, 0, 100) / 100, reported);
    };
    try {
      const bool later = StoreLater(source);
      if (spare_)
        coded.data = std::move(spare_);
      else
        coded.data = std::make_unique<SpillBuffer>(options_.MemoryPerEntry, options_.ScratchFolder);
      coded.header =
          CodeEntry(source, method_, options_.Key, progress, *coded.data, later, coded.changed);
      coded.storeLater = later && coded.header.Method == kMethodStored;
    } catch (const Cancelled&) {
      coded.data.reset();  // nobody takes it
    } catch (const std::bad_alloc&) {
      coded.data.reset();
      coded.error = std::make_exception_ptr(EOutOfMemory());
    } catch (...) {
      coded.data.reset();
      coded.error = std::current_exception();
    }
    // Entries after a failed one are not started: the archive ends there.
    if (coded.error) work_.StopStarting();
    if (coded.storeLater) {
      coded.reported = reported;  // the rest is counted as the copy goes
    } else {
      CountUpTo(source.Size, reported);
    }
    return coded;
  }

  const std::vector<ArchiveSource>& sources_;
  const uint8_t method_;
  const ArchiveWriteOptions& options_;
  const bool canGoBack_;
  const bool inline_;
  std::unique_ptr<SpillBuffer> spare_;  // inline: the data of the entry before
  std::atomic<int64_t> bytesCoded_{0};
  OrderedWork<Coded> work_;  // last: its threads use the members above
};

// Whether out can go back to patch a header, tried on the byte just
// written: a file or memory can, a pipe cannot (asking for its position
// fails), and a stream whose Seek does nothing does not count.
bool CanGoBack(Stream& out) {
  try {
    const int64_t end = out.Position();
    if (end < 1) return false;
    out.Seek(end - 1);
    const bool moved = out.Position() == end - 1;
    out.Seek(end);
    return moved && out.Position() == end;
  } catch (const EReadError&) {
    return false;
  }
}

// Writes a stored entry whose data the pipeline left to this thread: the
// header first with a zero checksum, then the source, read once straight
// into the output buffer and summed on the way, and then the header again
// with the sum.
EntryHeader WriteStoredEntry(OutputBuffer& out, const ArchiveSource& source,
                             EntryPipeline& pipeline, EntryPipeline::Coded& coded,
                             const std::function<void()>& tick) {
  EntryHeader header = coded.header;
  if (FitsBuffer(source))
    out.Reserve(kEntryHeaderSize + source.Name.size() + static_cast<size_t>(source.Size) + 1);
  const int64_t at = out.Offset();
  const auto before = EncodeEntryHeader(header);
  out.Write(before.data(), before.size());
  out.Write(source.Name.data(), source.Name.size());
  int64_t counted = coded.reported;
  SourceReader reader(source);
  uint32_t sum = 0;
  int64_t left = source.Size;
  while (left > 0) {
    // Blocks of at most 512 KiB, as Stream::CopyFrom uses.
    const auto want = static_cast<size_t>(std::min<int64_t>(left, 512 << 10));
    uint8_t* block = out.Reserve(want);
    const size_t got = reader.Read(block, want);
    sum = static_cast<uint32_t>(sum + uint64_t{ByteSum(block, got)});  // modulo 2^32
    out.Commit(got);
    left -= static_cast<int64_t>(got);
    if (pipeline.CountUpTo(source.Size - left, counted) && tick) tick();
  }
  coded.changed = reader.Changed();
  header.Checksum = sum;
  pipeline.CountUpTo(source.Size, counted);
  const auto after = EncodeEntryHeader(header);
  out.Patch(at, after.data(), after.size());
  return header;
}

// Where each entry of an archive comes from: a Reader's entry to copy as it
// is stored, or sources[source] to code.
struct Slot {
  const Reader* from = nullptr;
  const ReaderEntry* entry = nullptr;
  size_t source = 0;
};

EntryHeader HeaderOf(const ReaderEntry& entry) {
  EntryHeader h;
  h.NameLength = static_cast<int16_t>(entry.storedName.size());
  h.FileTime = entry.fileTime;
  h.Attributes = entry.attributes;
  h.ExpandedSize = entry.size;
  h.CompressedSize = entry.packedSize;
  h.Method = entry.method;
  h.Checksum = entry.checksum;
  h.Lock = entry.lock;
  return h;
}

// Writes header (its TotalSize made the sum of the entries' sizes) and the
// entries in slot order: copies by this thread as their turn comes, sources
// coded ahead on the workers, which slots name in increasing order. Checked
// before.
ArchiveWriteResult WriteSlots(Stream& out, ArchiveHeader header,
                              const std::vector<ArchiveSource>& sources,
                              const std::vector<Slot>& slots, const ArchiveWriteOptions& options) {
  const uint8_t method = MethodToWrite(options.CompressID);
  ArchiveWriteResult result;
  for (const Slot& slot : slots)
    result.ExpandedBytes += slot.from ? std::max(slot.entry->size, 0) : sources[slot.source].Size;
  header.TotalSize = static_cast<int32_t>(result.ExpandedBytes);
  const auto headerBytes = EncodeArchiveHeader(header);
  OutputBuffer buffer(out);
  buffer.Write(headerBytes.data(), headerBytes.size());
  buffer.EntryDone();
  result.ArchiveBytes = static_cast<int64_t>(headerBytes.size());

  try {
    // Whether the output can go back is tried after the header.
    bool canGoBack = false;
    if (options.OutputRewritable) {
      buffer.Flush();
      canGoBack = CanGoBack(out);
    }
    EntryPipeline pipeline(sources, method, options, canGoBack);
    pipeline.Start();
    int64_t copied = 0;  // plain bytes of the entries copied so far
    std::function<void()> tick;
    if (options.OnProgress)
      tick = [&] { options.OnProgress(pipeline.BytesCoded() + copied, result.ExpandedBytes); };
    for (const Slot& slot : slots) {
      if (slot.from) {
        result.ArchiveBytes += slot.from->CopyStored(*slot.entry, buffer);
        buffer.EntryDone();
        copied += std::max(slot.entry->size, 0);
        ++result.Entries;
        if (options.OnEntryWritten) {
          ArchiveSource named;
          named.Name = slot.entry->storedName;
          named.FileTime = slot.entry->fileTime;
          named.Attributes = slot.entry->attributes;
          named.Size = slot.entry->size;
          options.OnEntryWritten(named, HeaderOf(*slot.entry));
        }
        if (tick) tick();
        continue;
      }
      const ArchiveSource& source = sources[slot.source];
      EntryPipeline::Coded coded = pipeline.Take(slot.source, tick);
      if (coded.storeLater) {
        coded.header = WriteStoredEntry(buffer, source, pipeline, coded, tick);
      } else {
        const auto entryBytes = EncodeEntryHeader(coded.header);
        buffer.Write(entryBytes.data(), entryBytes.size());
        buffer.Write(source.Name.data(), source.Name.size());
        coded.data->CopyTo(buffer);
      }
      buffer.EntryDone();
      pipeline.Recycle(std::move(coded.data));
      result.ArchiveBytes +=
          static_cast<int64_t>(kEntryHeaderSize + source.Name.size()) + coded.header.CompressedSize;
      ++result.Entries;
      if (options.OnEntryWritten) options.OnEntryWritten(source, coded.header);
      if (coded.changed) {
        ++result.ChangedEntries;
        if (options.OnSourceChanged) options.OnSourceChanged(source, *coded.changed);
      }
    }
    buffer.Flush();
  } catch (...) {
    buffer.FlushWholeEntries();
    throw;
  }
  if (options.OnProgress) options.OnProgress(result.ExpandedBytes, result.ExpandedBytes);
  return result;
}

// Scratch files beside the target, on its disk, unless options name a
// folder or the target is a device or pipe; the output may be rewritten
// (a new file, or a device written in place).
void PrepareFileOutput(const std::string& hostPath, ArchiveWriteOptions& options) {
  if (options.ScratchFolder.empty()) {
    const FileStatus st = StatusOf(hostPath);
    if (!st || st.kind == FileKind::kRegular) {
      const size_t slash = hostPath.rfind('/');
      options.ScratchFolder = slash == std::string::npos ? "."
                              : slash == 0               ? "/"
                                                         : hostPath.substr(0, slash);
    }
  }
  options.OutputRewritable = true;
}

// The order in which the entries are written so that a reader sees every
// one: it stops once the sizes reach the header's total, so entries of 0
// bytes after the last one with data would be read as none; they go just
// before it instead. Entries of 0 bytes alone cannot be shown at all.
std::vector<size_t> OrderShowingEveryEntry(size_t n, const std::function<int64_t(size_t)>& sizeOf) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  const auto last =
      std::find_if(order.rbegin(), order.rend(), [&](size_t i) { return sizeOf(i) > 0; });
  if (last == order.rend() && n != 0)
    throw Exception(
        "Entries of 0 bytes alone make no archive that shows them: its reader stops where the "
        "sizes reach the total, 0, before the first");
  if (last != order.rbegin()) std::rotate(last.base() - 1, last.base(), order.end());
  return order;
}

}  // namespace

ArchiveSource FileSource(const std::string& hostPath, std::string storedName,
                         dos::DosTimeZone zone) {
  const FileStatus st = StatusOf(hostPath);
  if (!st) throw EInOutError(SystemErrorText("Cannot examine \"" + hostPath + "\"", st.error));
  if (st.kind != FileKind::kRegular)
    throw EInOutError("\"" + hostPath + "\" is not a regular file");
  ArchiveSource source;
  source.Name = std::move(storedName);
  source.FileTime = dos::PackDosDateTime(st.modified, zone);
  source.Attributes = dos::AttributesOfFilePermissions(st.permissions);
  source.Size = st.size;
  source.Origin = hostPath;
  source.Open = [hostPath]() -> std::unique_ptr<Stream> {
    return std::make_unique<FileStream>(hostPath, FileStream::Mode::kReadRegular);
  };
  return source;
}

std::optional<std::string> UnstorableNameReason(std::string_view name) {
  if (name.size() > kMaxShortString)
    return "the name is " + std::to_string(name.size()) + " bytes long; at most 255 fit";
  return UnsafeNameReason(name, false);
}

void CheckArchiveSources(const std::vector<ArchiveSource>& sources,
                         const ArchiveWriteOptions& options) {
  MethodToWrite(options.CompressID);
  int64_t total = 0;
  for (const ArchiveSource& source : sources) {
    if (auto reason = UnstorableNameReason(source.Name))
      throw Exception("Cannot store \"" + source.Name + "\": " + *reason);
    if (source.Size < 0 || source.Size > kLargestSize)
      throw Exception("\"" + Shown(source) + "\" is " + Grouped(source.Size) +
                      " bytes; an archive holds files below 2 GiB (at most 2,147,483,647 bytes)");
    if (!source.Open) throw Exception("\"" + Shown(source) + "\" has nothing to read from");
    total += source.Size;
  }
  if (total > kLargestSize)
    throw Exception("The files add up to " + Grouped(total) +
                    " bytes; an archive holds at most 2,147,483,647 bytes in all");
}

ArchiveWriteResult WriteArchive(Stream& out, const std::vector<ArchiveSource>& sources,
                                const ArchiveWriteOptions& options) {
  CheckArchiveSources(sources, options);
  TPressor component;
  component.Key = options.Key;
  ArchiveHeader header;
  component.InitArchiveHeader(header, options.CompressID, caMulti, 0);
  std::vector<Slot> slots(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) slots[i].source = i;
  if (sources.empty() || sources.back().Size > 0)
    return WriteSlots(out, header, sources, slots, options);
  // Empty files at the end: moved before the last one with data.
  std::vector<ArchiveSource> ordered;
  ordered.reserve(sources.size());
  for (size_t i : OrderShowingEveryEntry(sources.size(), [&](size_t i) { return sources[i].Size; }))
    ordered.push_back(sources[i]);
  return WriteSlots(out, header, ordered, slots, options);
}

ArchiveMember ArchiveMember::CopyOf(const Reader& from, const ReaderEntry& entry) {
  ArchiveMember member;
  member.From = &from;
  member.Entry = entry;
  return member;
}

ArchiveMember ArchiveMember::Coded(ArchiveSource source) {
  ArchiveMember member;
  member.Source = std::move(source);
  return member;
}

ArchiveWriteResult WriteArchive(Stream& out, const ArchiveHeader& header,
                                const std::vector<ArchiveMember>& members,
                                const ArchiveWriteOptions& options) {
  const auto sizeOf = [](const ArchiveMember& member) {
    return member.From ? int64_t{member.Entry.size} : member.Source.Size;
  };
  const std::vector<size_t> order =
      OrderShowingEveryEntry(members.size(), [&](size_t i) { return sizeOf(members[i]); });

  std::vector<ArchiveSource> sources;
  std::vector<Slot> slots(members.size());
  int64_t total = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    const ArchiveMember& member = members[order[k]];
    total += std::max<int64_t>(sizeOf(member), 0);
    if (member.From) {
      slots[k].from = member.From;
      slots[k].entry = &member.Entry;
    } else {
      slots[k].source = sources.size();
      sources.push_back(member.Source);
    }
  }
  CheckArchiveSources(sources, options);
  if (total > kLargestSize)
    throw Exception("The entries add up to " + Grouped(total) +
                    " bytes; an archive holds at most 2,147,483,647 bytes in all");
  if (header.ArchiveType != caMulti) throw EInvalidHeaderArchiveType();
  if (!sources.empty()) {
    // The header's Lock says whether the archive was made with a key; new
    // entries that say otherwise would make it lie about them.
    if (header.Lock == 0 && options.Key > 0)
      throw Exception(
          "The archive is not locked (its header's Lock is 0): a key would lock its new entries "
          "alone");
    if (header.Lock != 0 && options.Key <= 0)
      throw Exception("The archive is locked (its header's Lock is " + std::to_string(header.Lock) +
                      "): its new entries need its key, or they would be the only ones without");
  }
  ArchiveHeader written = header;
  written.Magic = ArchiveMagic();
  return WriteSlots(out, written, sources, slots, options);
}

ArchiveWriteResult WriteArchiveFile(const std::string& hostPath,
                                    const std::vector<ArchiveSource>& sources,
                                    ArchiveWriteOptions options, unsigned permissions) {
  CheckArchiveSources(sources, options);
  PrepareFileOutput(hostPath, options);
  AtomicFileStream file(hostPath, permissions);
  ArchiveWriteResult result = WriteArchive(file, sources, options);
  file.Commit();
  return result;
}

ArchiveWriteResult WriteArchiveFile(const std::string& hostPath, const ArchiveHeader& header,
                                    const std::vector<ArchiveMember>& members,
                                    ArchiveWriteOptions options, unsigned permissions) {
  PrepareFileOutput(hostPath, options);
  AtomicFileStream file(hostPath, permissions);
  ArchiveWriteResult result = WriteArchive(file, header, members, options);
  file.Commit();
  return result;
}

}  // namespace pressor
