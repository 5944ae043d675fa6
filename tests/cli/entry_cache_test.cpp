// The decoded entries of a mount: decoded once however many threads ask,
// different entries at once, failures remembered and reported once, the
// memory budget, and the scratch file beyond it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/entry_cache.h"

namespace pressor::test {
namespace {

using cli::EEntryUnreadable;
using cli::EntryCache;

// Item i holds size bytes of i + k at offset k.
std::string Bytes(size_t item, int64_t size) {
  std::string bytes(static_cast<size_t>(size), '\0');
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(item + k);
  return bytes;
}

std::string ReadAll(const HeldBytes& held) {
  std::string bytes(static_cast<size_t>(held.Size()), '\0');
  EXPECT_EQ(held.ReadAt(0, bytes.data(), bytes.size()), bytes.size());
  return bytes;
}

struct Counting {
  int64_t size;
  std::atomic<int> decodes{0};
  std::vector<std::string> failures;  // "item: reason"
  EntryCache cache;
  explicit Counting(int64_t budget, int64_t itemSize = 40, int failing = -1)
      : size(itemSize),
        cache(
            budget,
            [this, failing](size_t item, Stream& out) {
              ++decodes;
              if (static_cast<int>(item) == failing) throw Exception("Bad checksum");
              const std::string bytes = Bytes(item, size);
              out.Write(bytes.data(), bytes.size());
            },
            [this](size_t item, const std::string& why) {
              failures.push_back(std::to_string(item) + ": " + why);
            }) {}
};

TEST(EntryCache, ManyReadersOfOneEntryDecodeItOnce) {
  Counting c(1 << 20, 100000);
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      if (ReadAll(*c.cache.Get(3, c.size)) == Bytes(3, c.size)) ++good;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(c.decodes, 1);
  EXPECT_EQ(good, 8);
}

// Entry 0's decode waits until entry 1's has begun: they must overlap.
TEST(EntryCache, DifferentEntriesDecodeAtOnce) {
  std::mutex m;
  std::condition_variable cv;
  bool secondStarted = false;
  bool overlapped = false;
  EntryCache cache(
      1 << 20,
      [&](size_t item, Stream& out) {
        std::unique_lock lock(m);
        if (item == 0) {
          overlapped = cv.wait_for(lock, std::chrono::seconds(10), [&] { return secondStarted; });
        } else {
          secondStarted = true;
          cv.notify_all();
        }
        out.Write("x", 1);
      },
      [](size_t, const std::string&) {});
  std::thread first([&] { cache.Get(0, 1); });
  std::thread second([&] { cache.Get(1, 1); });
  first.join();
  second.join();
  EXPECT_TRUE(overlapped);
}

TEST(EntryCache, AFailureFailsEveryReadAndIsReportedOnce) {
  Counting c(1 << 20, 40, 2);
  for (int pass = 0; pass < 3; ++pass) {
    try {
      c.cache.Get(2, c.size);
      ADD_FAILURE() << "pass " << pass << " gave bytes";
    } catch (const EEntryUnreadable& error) {
      EXPECT_EQ(error.Message(), "Bad checksum");
    }
  }
  EXPECT_EQ(c.decodes, 1);
  EXPECT_EQ(c.failures, std::vector<std::string>{"2: Bad checksum"});
  EXPECT_EQ(ReadAll(*c.cache.Get(1, c.size)), Bytes(1, c.size));  // the others read
}

TEST(EntryCache, MemoryHoldsTheMostRecentEntriesWithinTheBudget) {
  Counting c(100);  // two entries of 40 bytes
  c.cache.Get(0, c.size);
  c.cache.Get(1, c.size);
  c.cache.Get(0, c.size);  // now the most recent
  c.cache.Get(2, c.size);  // 1 goes
  EXPECT_EQ(c.cache.memoryHeld(), 80);
  EXPECT_EQ(c.decodes, 3);
  c.cache.Get(0, c.size);
  EXPECT_EQ(c.decodes, 3);
  c.cache.Get(1, c.size);
  EXPECT_EQ(c.decodes, 4);
  // An entry a reader still holds is not decoded again, evicted or not.
  const auto held = c.cache.Get(3, c.size);
  c.cache.Get(4, c.size);
  c.cache.Get(5, c.size);
  EXPECT_EQ(c.cache.Get(3, c.size), held);
  EXPECT_EQ(c.decodes, 7);
}

TEST(EntryCache, AnEntryOverTheBudgetIsHeldInAScratchFile) {
  Counting c(1000, 300000);
  const auto held = c.cache.Get(7, c.size);
  EXPECT_FALSE(held->inMemory());
  EXPECT_EQ(c.cache.memoryHeld(), 0);
  const std::string want = Bytes(7, c.size);
  struct Span {
    int64_t offset;
    size_t size;
    size_t got;
  };
  for (const Span& s : {Span{0, 10, 10}, Span{123457, 65536, 65536}, Span{299990, 100, 10},
                        Span{300000, 5, 0}, Span{400000, 5, 0}}) {
    std::string got(s.size, '\0');
    ASSERT_EQ(held->ReadAt(s.offset, got.data(), s.size), s.got) << s.offset;
    if (s.got > 0) {
      EXPECT_EQ(got.substr(0, s.got), want.substr(static_cast<size_t>(s.offset), s.got))
          << s.offset;
    }
  }
  EXPECT_EQ(c.cache.Get(7, c.size), held);  // held by its reader: not decoded again
  EXPECT_EQ(c.decodes, 1);
}

}  // namespace
}  // namespace pressor::test
