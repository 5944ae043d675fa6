// The decode-once rule of the mount's reads, and the memory budget: the
// lock is held only to look at and update the slots, never while decoding.
#include "cli/entry_cache.h"

#include <new>

namespace pressor::cli {

EntryCache::EntryCache(int64_t memoryBudget, Decoder decode, FailureReport failed,
                       std::string scratchFolder)
    : memoryBudget_(memoryBudget),
      decode_(std::move(decode)),
      failed_(std::move(failed)),
      scratchFolder_(std::move(scratchFolder)) {}

std::shared_ptr<const HeldBytes> EntryCache::Get(size_t item, int64_t size) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Looked up afresh after each wait: that decode may have failed, or its bytes may already be
    // dropped, and then this thread decodes again.
    Slot& slot = slots_[item];
    if (slot.failure) throw EEntryUnreadable(*slot.failure);
    if (auto held = slot.held.lock()) {
      // Bytes in a scratch file are not in recent_. The splice keeps the iterator in inRecent_
      // valid.
      if (auto recent = inRecent_.find(item); recent != inRecent_.end())
        recent_.splice(recent_.begin(), recent_, recent->second);
      return held;
    }
    if (!slot.decoding) {
      slot.decoding = true;
      break;
    }
    decoded_.wait(lock);
  }
  lock.unlock();

  std::shared_ptr<HeldBytes> held;
  std::optional<std::string> failure;
  try {
    held = std::make_shared<HeldBytes>(size <= memoryBudget_, scratchFolder_, size);
    decode_(item, *held);
  } catch (const Exception& error) {
    failure = error.Message();
  } catch (const std::bad_alloc&) {
    failure = "Out of memory";
  } catch (const std::exception& error) {
    failure = error.what();
  }

  lock.lock();
  Slot& slot = slots_[item];
  // Cleared on failure too, or readers waiting for this item would go on waiting.
  slot.decoding = false;
  if (failure) {
    slot.failure = failure;
  } else {
    // A weak reference: once recent_ and the readers let go, the next Get decodes anew.
    slot.held = held;
    if (held->inMemory()) KeepInMemory(item, held);
  }
  lock.unlock();
  // One condition serves every item, so all waiters wake and recheck their own slot.
  decoded_.notify_all();
  if (failure) {
    failed_(item, *failure);
    throw EEntryUnreadable(*failure);
  }
  return held;
}

// Needs mutex_ held and an item not yet in recent_. With a budget of 100, adding 50 to a held 60
// makes 110, so the 60 is dropped.
void EntryCache::KeepInMemory(size_t item, std::shared_ptr<const HeldBytes> held) {
  memoryHeld_ += held->Size();
  recent_.emplace_front(item, std::move(held));
  inRecent_[item] = recent_.begin();
  // The newest stays even alone over the budget: its readers hold it anyway.
  while (memoryHeld_ > memoryBudget_ && recent_.size() > 1) {
    memoryHeld_ -= recent_.back().second->Size();
    inRecent_.erase(recent_.back().first);
    recent_.pop_back();
  }
}

int64_t EntryCache::memoryHeld() const {
  std::lock_guard lock(mutex_);
  return memoryHeld_;
}

}  // namespace pressor::cli
