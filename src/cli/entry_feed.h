// The chosen entries handed to threads in batches, for the commands that
// work on entries ahead and take them in archive order (test, extract): one
// walk of the archive fills the batches through a ring, each thread works
// on a batch in place, and the caller takes the batches in order
// (OrderedWork).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <pressor/archive/reader.h>
#include <pressor/platform/exception.h>
#include "cli/entry_selection.h"

namespace pressor::cli {

// Batch k is walked into slot k % slots of a ring, by whichever thread asks
// for it first (the walk runs under a lock, and reads ahead the batches
// before k that nobody asked for yet); the thread works on it in place and
// the caller reads it there. A slot is filled again only once the caller is
// done with it (the ring holds twice the batches the work runs ahead), and
// its storage is reused, so the threads allocate nothing after the first
// round.
template <class Item>
class EntryFeed {
 public:
  // Sets an item of a batch for a chosen entry and its index in the
  // archive, under the feed's lock and in archive order.
  using Put = std::function<void(Item&, const ReaderEntry&, size_t index)>;

  EntryFeed(const Reader& reader, EntrySelection& selection, size_t batchSize, size_t slots,
            Put put)
      : walk_(reader.Walk()),
        selection_(selection),
        batchSize_(batchSize),
        put_(std::move(put)),
        ring_(slots) {}

  // Batch k, walked now unless it was before: chosen entries k * batchSize
  // on (the last batch may be short). Exception when the archive ends
  // before it.
  std::vector<Item>& Fill(size_t k) {
    std::lock_guard lock(mutex_);
    while (read_ <= k) {
      Slot& slot = ring_[read_++ % ring_.size()];
      slot.items.resize(batchSize_);
      slot.count = 0;
      while (slot.count < batchSize_ && !ended_) {
        const ReaderEntry* e = walk_.Next();
        if (!e)
          ended_ = true;
        else if (selection_.Chooses(*e))
          put_(slot.items[slot.count++], *e, walk_.index());
      }
      slot.items.resize(slot.count);
    }
    std::vector<Item>& batch = Batch(k);
    if (batch.empty()) throw Exception("the archive ends before the entries it held when opened");
    return batch;
  }
  // Batch k as Fill left it (and its worker after it).
  std::vector<Item>& Batch(size_t k) { return ring_[k % ring_.size()].items; }

  // The lock Fill holds while it walks and puts: for the caller's own work
  // on what put shares with it.
  std::mutex& mutex() { return mutex_; }

 private:
  struct Slot {
    std::vector<Item> items;
    size_t count = 0;
  };
  std::mutex mutex_;
  ReaderWalk walk_;
  EntrySelection& selection_;
  const size_t batchSize_;
  const Put put_;
  size_t read_ = 0;  // batches walked so far
  bool ended_ = false;
  std::vector<Slot> ring_;
};

// Entries per batch: one for large entries, where each is work enough for
// a thread; for many small ones up to 16, so that the hand-over costs
// little beside the work, while every thread still gets many batches.
inline size_t FeedBatchSize(size_t count, int64_t total, unsigned jobs) {
  if (count == 0 || total / static_cast<int64_t>(count) >= 16 * 1024) return 1;
  return std::clamp<size_t>(count / (size_t{256} * jobs), 1, 16);
}

// The threads for jobs (0: one per core), never more than entries.
unsigned FeedJobs(unsigned jobs, size_t entries);

}  // namespace pressor::cli
