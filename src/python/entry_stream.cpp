// The held and the streamed reading of one entry.
#include "python/entry_stream.h"

#include <algorithm>
#include <cstring>

namespace pressor::python {

namespace {

// What the decoding thread may run ahead of the reader.
constexpr size_t kPipeBytes = size_t{1} << 20;

}  // namespace

// If decode throws, construction fails and no HeldEntry exists to read from.
HeldEntry::HeldEntry(const EntryDecode& decode) : held_(kEntryHoldLimit, "") {
  decode(held_);
}

size_t HeldEntry::Read(void* buffer, size_t n) {
  const size_t got = held_.ReadAt(position_, buffer, n);
  position_ += static_cast<int64_t>(got);
  return got;
}

// The decoder's side of the pipe.
class StreamedEntry::Pipe final : public Stream {
 public:
  explicit Pipe(StreamedEntry& owner) : owner_(owner) {}
  size_t Read(void*, size_t) override { return 0; }
  void Write(const void* buffer, size_t n) override {
    owner_.Put(static_cast<const uint8_t*>(buffer), n);
    written_ += static_cast<int64_t>(n);
  }
  // Position and size are the same count, since bytes are only ever appended.
  int64_t Position() const override { return written_; }
  int64_t Size() const override { return written_; }
  void Seek(int64_t) override { throw EReadError("Stream seek error: a pipe is append-only"); }

 private:
  StreamedEntry& owner_;
  int64_t written_ = 0;
};

StreamedEntry::StreamedEntry(EntryDecode decode, std::function<void()> onEnd) : ring_(kPipeBytes) {
  thread_ = std::thread([this, decode = std::move(decode), onEnd = std::move(onEnd)] {
    std::exception_ptr failure;
    try {
      Pipe pipe(*this);
      decode(pipe);
    } catch (const Cancelled&) {
      // closed by the reader: nobody waits for the rest
    } catch (...) {
      failure = std::current_exception();
    }
    // Runs before finished_ is set and without the mutex, so a reader that sees the end knows
    // onEnd is already done.
    onEnd();
    std::lock_guard lock(mutex_);
    failure_ = failure;
    finished_ = true;
    changed_.notify_all();
  });
}

StreamedEntry::~StreamedEntry() {
  {
    // Wakes a Put that waits on a full ring, which then throws Cancelled. The lock must be
    // released before the join, because the thread takes it to finish.
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
  }
  thread_.join();
}

void StreamedEntry::Put(const uint8_t* bytes, size_t n) {
  std::unique_lock lock(mutex_);
  while (n > 0) {
    changed_.wait(lock, [&] { return cancelled_ || count_ < ring_.size(); });
    if (cancelled_) throw Cancelled{};
    const size_t tail = (head_ + count_) % ring_.size();
    // Limited by the input, the free space and the run up to the ring's end. With head_ 1048000
    // and count_ 300, tail is 1048300: of 1000 bytes, 276 go there and the next round puts 724 at
    // index 0.
    const size_t take = std::min({n, ring_.size() - count_, ring_.size() - tail});
    std::memcpy(ring_.data() + tail, bytes, take);
    count_ += take;
    bytes += take;
    n -= take;
    changed_.notify_all();
  }
}

size_t StreamedEntry::Read(void* buffer, size_t n) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return count_ > 0 || finished_; });
  // The failure waits until the ring is empty, so the bytes decoded before it are delivered first.
  if (count_ == 0) {
    if (failure_) std::rethrow_exception(failure_);
    return 0;
  }
  size_t got = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  // Takes what is there without waiting for more, so a read may give fewer than n bytes before the
  // end.
  while (got < n && count_ > 0) {
    const size_t take = std::min({n - got, count_, ring_.size() - head_});
    std::memcpy(out + got, ring_.data() + head_, take);
    head_ = (head_ + take) % ring_.size();
    count_ -= take;
    got += take;
  }
  // Room was made: a Put waiting on a full ring can go on.
  changed_.notify_all();
  return got;
}

}  // namespace pressor::python
