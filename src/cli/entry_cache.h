// The decoded entries of a mount: an entry is decoded and checked whole the
// first time it is read, and its bytes are kept for the reads that follow,
// at any offset. Entries that fit go to memory, which holds the most
// recently read ones up to a budget; a larger one goes to an unnamed scratch
// file, kept while a reader holds it. A failure is remembered: the entry
// fails every later read the same way, and is reported once. Several
// threads may ask at once; different entries decode in parallel, and a
// second reader of an entry being decoded waits for that decode.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "platform/held_bytes.h"

namespace pressor::cli {

// An entry that cannot be read; the message says why.
class EEntryUnreadable : public Exception {
  using Exception::Exception;
};

class EntryCache {
 public:
  // Writes the item's bytes to out; Exception when it fails its checks.
  using Decoder = std::function<void(size_t item, Stream& out)>;
  // Told once of each item that failed, with the reason.
  using FailureReport = std::function<void(size_t item, const std::string& reason)>;

  // memoryBudget: bytes of decoded entries kept in memory; scratchFolder
  // as for HeldBytes.
  EntryCache(int64_t memoryBudget, Decoder decode, FailureReport failed,
             std::string scratchFolder = "");

  // The item's bytes; size is what its header promises, which decides where
  // they are held. EEntryUnreadable when the item failed, now or before.
  std::shared_ptr<const HeldBytes> Get(size_t item, int64_t size);

  // Bytes of entries held in memory by the cache itself.
  int64_t memoryHeld() const;

 private:
  struct Slot {
    bool decoding = false;
    std::weak_ptr<const HeldBytes> held;
    std::optional<std::string> failure;
  };
  using Recent = std::list<std::pair<size_t, std::shared_ptr<const HeldBytes>>>;

  void KeepInMemory(size_t item, std::shared_ptr<const HeldBytes> held);

  const int64_t memoryBudget_;
  const Decoder decode_;
  const FailureReport failed_;
  const std::string scratchFolder_;
  mutable std::mutex mutex_;
  std::condition_variable decoded_;
  std::unordered_map<size_t, Slot> slots_;
  Recent recent_;  // the most recently read first
  std::unordered_map<size_t, Recent::iterator> inRecent_;
  int64_t memoryHeld_ = 0;
};

}  // namespace pressor::cli
