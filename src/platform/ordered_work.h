// Items 0..n-1 worked on by a few threads and taken by one caller in order:
// the shape of `create` (entries coded ahead, written in archive order) and
// of `test` (entries checked ahead, reported in archive order).
//
// Results wait in a ring of `window` slots, item i in slot i % window (an
// item starts only once the one `window` places before it was taken), so
// the memory follows the window, not the number of items. Items may also
// weigh something (what their results hold, say): then the items made and
// not yet taken weigh at most `budget` together, except that the next one
// to be taken may always start. A wide window with a budget lets the
// threads work past one slow item while many light ones wait behind it.
//
// The threads start in Start and are stopped and joined by the destructor on
// every path, so a failure of the caller while they run (or while they are
// being started) can never leave a thread running or abort the process. A
// work function reports its failure in its result; it must not throw.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pressor {

template <class Result>
class OrderedWork {
 public:
  // work(i, worker) makes item i on worker thread `worker` (0..threads-1);
  // at most `window` items are made ahead of the next one taken.
  using Work = std::function<Result(size_t item, size_t worker)>;
  // What item i weighs against the budget; called under the lock.
  using Weight = std::function<size_t(size_t item)>;

  OrderedWork(size_t items, size_t threads, size_t window, Work work, Weight weight = nullptr,
              size_t budget = 0)
      : work_(std::move(work)),
        weight_(std::move(weight)),
        threads_(std::max<size_t>(threads, 1)),
        window_(std::max<size_t>(window, 1)),
        items_(items),
        budget_(budget),
        slots_(std::min(items, window_)) {}

  // Stops the starting first, then cancels: an item that ends early on the
  // cancel must find no next item to start.
  ~OrderedWork() {
    StopStarting();
    cancelled_ = true;
    for (std::thread& t : running_) t.join();
  }
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // Starts the threads; when one cannot be started, the ones that were are
  // stopped and joined and the error is raised.
  void Start() {
    try {
      for (size_t w = 0; w < threads_ && w < items_; ++w)
        running_.emplace_back([this, w] { Run(w); });
    } catch (...) {
      StopStarting();
      cancelled_ = true;
      for (std::thread& t : running_) t.join();
      running_.clear();
      throw;
    }
  }

  // No item starts after this; those under way finish.
  void StopStarting() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    workAvailable_.notify_all();
  }
  // True once the work is being torn down: an item under way may end early,
  // since nobody will take it.
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

  // Waits for item i and takes it over, calling tick about ten times a
  // second meanwhile. Items must be taken in order. Nothing when the item was
  // never started (StopStarting came first).
  std::optional<Result> Take(size_t i, const std::function<void()>& tick = nullptr) {
    std::unique_lock lock(mutex_);
    std::optional<Result>& slot = slots_[i % window_];
    for (;;) {
      if (slot) break;
      if (stopped_ && i >= next_) return std::nullopt;
      if (tick) {
        lock.unlock();
        tick();
        lock.lock();
        if (slot) break;
      }
      itemDone_.wait_for(lock, std::chrono::milliseconds(100));
    }
    std::optional<Result> result = std::move(slot);
    slot.reset();
    taken_ = i + 1;
    const size_t weighed = inFlight_;
    if (weight_) inFlight_ -= weight_(i);
    // Threads wait only when the window is full (or its budget spent); they
    // are woken once half of it is free again, not once per item, which for
    // small items would have every thread wake for each one the caller takes.
    // (A thread held by the budget waits for more than half of it to be
    // free only for an item that weighs more than half: that one starts
    // once it is next, when the whole window is free.)
    const bool wake = taken_ + window_ - std::min(next_, taken_ + window_) >= (window_ + 1) / 2 ||
                      (weighed > budget_ / 2 && inFlight_ <= budget_ / 2);
    lock.unlock();
    if (wake) workAvailable_.notify_all();
    return result;
  }

 private:
  void Run(size_t worker) {
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(mutex_);
        workAvailable_.wait(lock, [&] { return stopped_ || next_ >= items_ || CanStart(); });
        if (stopped_ || next_ >= items_) {
          itemDone_.notify_all();
          return;
        }
        i = next_++;
        if (weight_) inFlight_ += weight_(i);
      }
      Result result = work_(i, worker);
      bool awaited;  // the caller waits for this item (or may soon)
      {
        std::lock_guard lock(mutex_);
        slots_[i % window_] = std::move(result);
        awaited = i == taken_;
      }
      if (awaited) itemDone_.notify_all();
    }
  }

  // Whether item next_ may start now; under the lock.
  bool CanStart() const {
    if (next_ >= taken_ + window_) return false;
    return !weight_ || next_ == taken_ || inFlight_ + weight_(next_) <= budget_;
  }

  const Work work_;
  const Weight weight_;
  const size_t threads_;
  const size_t window_;
  const size_t items_;
  const size_t budget_;
  std::mutex mutex_;
  std::condition_variable workAvailable_;  // the window moved, or the run ends
  std::condition_variable itemDone_;
  std::vector<std::optional<Result>> slots_;
  size_t next_ = 0;      // the next item a thread starts
  size_t taken_ = 0;     // items the caller has taken
  size_t inFlight_ = 0;  // the weight of the items started and not taken
  bool stopped_ = false;
  std::atomic<bool> cancelled_{false};
  std::vector<std::thread> running_;
};

}  // namespace pressor
