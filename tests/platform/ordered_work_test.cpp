// The thread pool behind create and test: items come out in order, a stop
// leaves later items unstarted, and tearing it down mid-run joins every thread.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ordered_work.h"

namespace pressor {
namespace {

TEST(OrderedWork, ItemsComeOutInOrderWhateverFinishesFirst) {
  OrderedWork<std::string> work(50, 4, 8, [](size_t i, size_t) {
    // Later items finish sooner.
    std::this_thread::sleep_for(std::chrono::microseconds((50 - i) * 20));
    return std::to_string(i);
  });
  work.Start();
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(work.Take(i).value(), std::to_string(i));
}

// Results wait in a ring of window slots: with many more items than the
// window each slot is used again and again, and whatever finishes first an
// item comes out as itself; no item runs more than the window ahead of the
// last one taken.
TEST(OrderedWork, ManyMoreItemsThanTheWindowComeOutInOrder) {
  constexpr size_t kItems = 2000, kWindow = 3;
  std::atomic<size_t> taken{0};
  std::atomic<bool> tooFarAhead{false};
  OrderedWork<std::string> work(kItems, 4, kWindow, [&](size_t i, size_t) {
    // Item i starts only once item i - kWindow was taken (so taken, which
    // the caller raises right after each Take, may lag by one).
    if (i >= taken.load() + kWindow + 1) tooFarAhead = true;
    if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    return std::to_string(i);
  });
  work.Start();
  for (size_t i = 0; i < kItems; ++i) {
    ASSERT_EQ(work.Take(i).value(), std::to_string(i));
    taken = i + 1;
  }
  EXPECT_FALSE(tooFarAhead.load());
}

TEST(OrderedWork, NoItemStartsAfterAStop) {
  std::atomic<size_t> started{0};
  size_t firstMissing = 0;
  {
    OrderedWork<int> work(100, 2, 2, [&](size_t i, size_t) {
      ++started;
      return static_cast<int>(i);
    });
    work.Start();
    EXPECT_EQ(work.Take(0).value(), 0);
    work.StopStarting();
    // Items under way finish and can be taken; none after them starts.
    for (firstMissing = 1; firstMissing < 100; ++firstMissing) {
      std::optional<int> item = work.Take(firstMissing);
      if (!item) break;
      EXPECT_EQ(*item, static_cast<int>(firstMissing));
    }
  }
  EXPECT_LE(firstMissing, 3u);  // at most the window ahead of what was taken
  EXPECT_EQ(started.load(), firstMissing);
}

TEST(OrderedWork, TearingDownMidRunCancelsAndJoins) {
  std::atomic<int> cancelledSeen{0}, running{0};
  {
    OrderedWork<int>* self = nullptr;
    OrderedWork<int> work(8, 4, 8, [&](size_t, size_t) {
      ++running;
      while (!self->Cancelled()) std::this_thread::yield();
      ++cancelledSeen;
      return 0;
    });
    self = &work;
    work.Start();
    while (running < 4) std::this_thread::yield();
  }  // the caller failed before taking anything
  EXPECT_EQ(cancelledSeen.load(), 4);
}

// With weights, the items made and not taken stay within the budget, the
// window being wide: behind a slow first item only as many light ones start
// as the budget holds; an item heavier than the whole budget still runs
// once it is next; and the rest come out in order.
TEST(OrderedWork, AWeightBudgetHoldsTheWorkBehindASlowItem) {
  constexpr size_t kItems = 40, kBudget = 35;
  const auto weight = [](size_t i) -> size_t { return i == 20 ? 100 : 10; };
  std::atomic<bool> firstDone{false}, startedTooSoon{false};
  std::atomic<size_t> startedBeforeFirstDone{0};
  OrderedWork<size_t> work(
      kItems, 4, 1000,
      [&](size_t i, size_t) {
        if (i == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          firstDone = true;
        } else if (!firstDone) {
          ++startedBeforeFirstDone;
          // 0, 1 and 2 weigh 30: a fourth would pass 35 before 0 is taken.
          if (i >= 3) startedTooSoon = true;
        }
        return i;
      },
      weight, kBudget);
  work.Start();
  for (size_t i = 0; i < kItems; ++i) ASSERT_EQ(work.Take(i).value(), i);
  EXPECT_FALSE(startedTooSoon.load());
  EXPECT_LE(startedBeforeFirstDone.load(), 2u);
}

}  // namespace
}  // namespace pressor
