// The walk over entry headers. A header and its name are 25 to 280 bytes;
// reading them straight from a file costs a seek and two reads per entry,
// which for an archive of small files is most of the walk. So the headers
// are read through a buffer that this walk alone owns and fills with one
// read: a run of small entries comes from one fill, and the fill shrinks
// again when the entries are large and the headers far apart.
#include <pressor/archive/archive_walk.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <pressor/archive/pressor.h>
#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>

namespace pressor {

namespace {

// A read-only view of another stream through a buffer: Seek only moves the
// view's position, and a read outside the buffer refills it from there
// (seeking the other stream first, so that whatever moved it meanwhile does
// not matter).
class BufferedView final : public Stream {
 public:
  explicit BufferedView(Stream& base) : base_(base) {}

  size_t Read(void* buffer, size_t n) override {
    if (position_ < start_ || position_ >= start_ + static_cast<int64_t>(length_)) Fill();
    const int64_t offset = position_ - start_;
    if (offset < 0 || offset >= static_cast<int64_t>(length_)) return 0;
    n = std::min(n, length_ - static_cast<size_t>(offset));
    std::memcpy(buffer, buffer_.data() + offset, n);
    position_ += static_cast<int64_t>(n);
    return n;
  }
  void Write(const void*, size_t) override {
    throw EWriteError("Stream write error: the stream is read-only");
  }
  int64_t Position() const override { return position_; }
  int64_t Size() const override { return base_.Size(); }
  void Seek(int64_t position) override {
    if (position < 0) throw EReadError("Stream seek error: negative position");
    position_ = position;
  }

 private:
  static constexpr size_t kSmallest = 1024, kLargest = 64 * 1024;

  void Fill() {
    // Dense headers ran off the end of the last fill: read more at once.
    // A jump far past it means large entries: a header needs little.
    const int64_t end = start_ + static_cast<int64_t>(length_);
    if (length_ > 0 && position_ >= end && position_ - end < static_cast<int64_t>(fill_))
      fill_ = std::min(fill_ * 2, kLargest);
    else if (position_ - end >= static_cast<int64_t>(kLargest) || position_ < start_)
      fill_ = kSmallest;
    buffer_.resize(fill_);
    start_ = position_;
    length_ = 0;
    base_.Seek(position_);
    while (length_ < fill_) {
      const size_t got = base_.Read(buffer_.data() + length_, fill_ - length_);
      if (got == 0) break;
      length_ += got;
    }
  }

  Stream& base_;
  std::vector<uint8_t> buffer_;
  size_t fill_ = kSmallest;  // bytes the next fill asks for
  int64_t start_ = 0;        // stream position of buffer_[0]
  size_t length_ = 0;        // bytes of buffer_ that hold data
  int64_t position_ = 0;
};

}  // namespace

struct ArchiveWalker::State {
  explicit State(Stream& stream) : stream(stream), view(stream) {}
  Stream& stream;
  BufferedView view;
  ArchiveInfo info;
  int32_t runningTotal = 0;
  int64_t next = 0;  // where the next entry header lies
  int64_t end = 0;   // where the archive read so far ends
  bool done = false;
};

ArchiveWalker::ArchiveWalker(const TPressor& component, Stream& stream)
    : state_(std::make_unique<State>(stream)) {
  component.ReadArchiveHeader(stream, state_->info.header, state_->info.compressId);
  state_->next = state_->end = stream.Position();
}

ArchiveWalker::ArchiveWalker(Stream& stream, const ArchiveInfo& info, int64_t firstHeader)
    : state_(std::make_unique<State>(stream)) {
  state_->info = info;
  state_->info.trailingBytes = 0;
  state_->next = state_->end = firstHeader;
}

ArchiveWalker::~ArchiveWalker() = default;
ArchiveWalker::ArchiveWalker(ArchiveWalker&&) noexcept = default;
ArchiveWalker& ArchiveWalker::operator=(ArchiveWalker&&) noexcept = default;

bool ArchiveWalker::Next(ArchiveEntry& entry) {
  State& s = *state_;
  if (s.done) return false;
  s.view.Seek(s.next);
  if (!TPressor::ReadNextEntry(s.view, s.info.header.TotalSize, s.runningTotal, entry.header,
                               entry.name)) {
    s.done = true;
    s.info.trailingBytes = std::max<int64_t>(s.stream.Size() - s.end, 0);
    return false;
  }
  entry.dataOffset = s.view.Position();
  s.next = s.end = entry.dataOffset + std::max<int32_t>(entry.header.CompressedSize, 0);
  s.runningTotal = AddToRunningTotal(s.runningTotal, entry.header.ExpandedSize);
  return true;
}

const ArchiveInfo& ArchiveWalker::info() const {
  return state_->info;
}

ArchiveInfo WalkArchive(const TPressor& component, Stream& stream,
                        const std::function<void(const ArchiveEntry&)>& visit) {
  ArchiveWalker walk(component, stream);
  ArchiveEntry entry;
  while (walk.Next(entry)) {
    stream.Seek(entry.dataOffset);
    visit(entry);
  }
  return walk.info();
}

}  // namespace pressor
