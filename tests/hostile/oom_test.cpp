// Allocation failure in a coding run. This program replaces the global
// operator new with one that fails on request, after a given number of
// allocations, and counts the blocks alive. For every method, direction and
// failure point, the run must either succeed or raise EOutOfMemory ("Out of
// memory"), never a bare std::bad_alloc, and must give back every block it
// took. A separate program, so that no other test runs under this allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/stream.h>
#include "support/coding.h"

namespace {

std::atomic<long> failAfter{-1};  // -1: never fail; n: fail once n more have been granted
std::atomic<long> liveBlocks{0};

void* Allocate(std::size_t n, std::size_t alignment) {
  long left = failAfter.load();
  while (left >= 0 && !failAfter.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) throw std::bad_alloc();
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(n ? n : 1);
  } else if (::posix_memalign(&p, alignment, n ? n : 1) != 0) {
    p = nullptr;
  }
  if (p == nullptr) throw std::bad_alloc();
  ++liveBlocks;
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  --liveBlocks;
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  return Allocate(n, 0);
}
void* operator new[](std::size_t n) {
  return Allocate(n, 0);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return Allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  Release(p);
}

namespace pressor::test {
namespace {

struct CodingRun {
  uint8_t method;
  TCProcessMode mode;
};

void PrintTo(const CodingRun& r, std::ostream* os) {
  *os << MethodIdTable[r.method] << (r.mode == pmExpand ? " expand" : " compress");
}

class OutOfMemoryTest : public ::testing::TestWithParam<CodingRun> {};

TEST_P(OutOfMemoryTest, EveryFailurePointGivesOutOfMemoryAndReleasesAll) {
  const CodingRun run = GetParam();
  const Bytes plain = SampleText(30000, 3);
  const Bytes coded = Encode(run.method, plain).data;
  const Bytes input = run.mode == pmCompress ? plain : coded;
  const Bytes expected = run.mode == pmExpand ? plain : coded;
  int failures = 0;
  for (long n = 0;; ++n) {
    ASSERT_LT(n, 100000) << "the run never succeeded";
    bool succeeded = false;
    {
      // The streams' own storage is taken before the failure point is set,
      // so that every failure falls inside the run.
      TPressor c;
      MemoryStream source(input), dest;
      dest.Data().reserve(2 * plain.size());
      uint32_t sum = 0;
      const long before = liveBlocks.load();
      failAfter = n;
      try {
        c.CodeStream(dest, source, static_cast<int32_t>(input.size()),
                     static_cast<int32_t>(plain.size()), run.method, sum, run.mode, false);
        succeeded = true;
      } catch (const EOutOfMemory& e) {
        EXPECT_STREQ(e.what(), "Out of memory");
        ++failures;
      } catch (const std::bad_alloc&) {
        failAfter = -1;
        FAIL() << "std::bad_alloc escaped after " << n << " allocations";
      }
      failAfter = -1;
      EXPECT_EQ(liveBlocks.load(), before) << "blocks not released after " << n << " allocations";
      if (succeeded) {
        EXPECT_EQ(dest.Data(), expected);
      }
    }
    if (succeeded) break;
  }
  EXPECT_GE(failures, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, OutOfMemoryTest,
    ::testing::Values(CodingRun{kMethodRle, pmExpand}, CodingRun{kMethodRle, pmCompress},
                      CodingRun{kMethodLzh, pmExpand}, CodingRun{kMethodLzh, pmCompress},
                      CodingRun{kMethodLh5, pmExpand}, CodingRun{kMethodLh5, pmCompress}),
    [](const auto& info) {
      return std::string(MethodIdTable[info.param.method]) +
             (info.param.mode == pmExpand ? "_expand" : "_compress");
    });

// Through ExpandStream too: a locked LH5 entry whose tables cannot be had
// is out of memory, not a wrong key.
TEST(OutOfMemory, LockedEntriesReportOutOfMemoryNotAWrongKey) {
  const Bytes plain = SampleText(5000, 4);
  const Coded coded = Encode(kMethodLh5, plain, 77);
  TPressor c;
  c.Key = 77;
  MemoryStream source(coded.data), dest;
  failAfter = 0;
  EXPECT_THROW(
      c.ExpandStream(dest, source, static_cast<int32_t>(coded.data.size()),
                     static_cast<int32_t>(plain.size()), coded.checksum, kMethodLh5, "LH5", 2),
      EOutOfMemory);
  failAfter = -1;
}

}  // namespace
}  // namespace pressor::test
