// One entry's bytes for a Python file object, two ways:
//
// HeldEntry decodes the whole entry first, as extract -O does, into a
// SpillBuffer (kEntryHoldLimit in memory, the rest in an unnamed scratch
// file), so that not one byte of an entry that fails its checks is given.
//
// StreamedEntry decodes on a thread of its own into a bounded pipe and gives
// the bytes as they come; the failure of a damaged entry is raised by the
// read that reaches it. Closing it early stops the decoding thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <pressor/platform/stream.h>
#include "platform/spill_buffer.h"

namespace pressor::python {

// Decodes an entry into the stream it is given; raises what the library raises.
using EntryDecode = std::function<void(Stream& out)>;

class HeldEntry {
 public:
  // Runs decode to the end before returning (the caller releases the GIL).
  explicit HeldEntry(const EntryDecode& decode);
  // Up to n bytes from the current position; 0 at the end.
  size_t Read(void* buffer, size_t n);
  int64_t Size() const { return held_.Size(); }

 private:
  SpillBuffer held_;
  int64_t position_ = 0;
};

class StreamedEntry {
 public:
  // Starts decode on a thread; onEnd runs on that thread once decode has
  // returned or failed (the caller's lock on the reader is given back
  // there).
  StreamedEntry(EntryDecode decode, std::function<void()> onEnd);
  // Stops the thread if it still runs, and waits for it.
  ~StreamedEntry();
  StreamedEntry(const StreamedEntry&) = delete;
  StreamedEntry& operator=(const StreamedEntry&) = delete;

  // Waits for bytes; 0 at the end of a good entry. Rethrows the decoder's
  // failure once every byte before it has been read.
  size_t Read(void* buffer, size_t n);

 private:
  class Pipe;
  struct Cancelled {};

  void Put(const uint8_t* bytes, size_t n);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint8_t> ring_;
  size_t head_ = 0, count_ = 0;
  bool finished_ = false, cancelled_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace pressor::python
