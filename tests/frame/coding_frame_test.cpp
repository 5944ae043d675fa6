/*
 * Checks the buffered byte layer between a coding method and its streams: block reads and writes
 * of 8192 bytes, the checksums of both sides, key masking, progress calls and the output limit.
 * The tests put a CodingFrame between recording streams, drive it by bytes or runs, and compare
 * the logged request sizes and the bytes with worked values. Output still held by the frame goes
 * out through Finish, so a test calls it before checking the complete output.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/stream.h>
#include "frame/coding_frame.h"
#include "support/coding.h"

namespace pressor::test {
namespace {

// Records the size of every read and write so the block pattern can be seen.
class RecordingStream final : public Stream {
 public:
  // available_ is clamped with data_, not the moved-from parameter; this relies on data_ being
  // declared, and so initialised, first. A smaller available gives a source that reports its full
  // Size but runs dry early.
  explicit RecordingStream(Bytes data = {}, size_t available = SIZE_MAX)
      : data_(std::move(data)), available_(std::min(available, data_.size())) {}
  size_t Read(void* buffer, size_t n) override {
    // Logged before the clamp, so reads holds the sizes asked for, including requests that deliver
    // less or nothing.
    reads.push_back(n);
    n = std::min(n, available_ - position_);
    std::copy_n(data_.begin() + static_cast<long>(position_), n, static_cast<uint8_t*>(buffer));
    position_ += n;
    return n;
  }
  void Write(const void* buffer, size_t n) override {
    writes.push_back(n);
    const auto* p = static_cast<const uint8_t*>(buffer);
    written.insert(written.end(), p, p + n);
  }
  // Follows reads only: Write does not move it and Seek does nothing.
  int64_t Position() const override { return static_cast<int64_t>(position_); }
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  void Seek(int64_t) override {}

  std::vector<size_t> reads, writes;
  Bytes written;

 private:
  Bytes data_;
  size_t available_;
  size_t position_ = 0;
};

// Reads the whole source byte by byte and copies it, like a trivial method.
void CopyAll(CodingFrame& f) {
  for (;;) {
    // A 0 comes back both for a real zero byte and at the end, so the flag must be tested after
    // the call and before the store, or a stray 0 would be copied. Finish is left to the caller.
    uint8_t b = f.GetSourceByte();
    if (f.SourceExhausted()) return;
    f.PutDestByte(b);
  }
}

std::vector<int32_t> ProgressOf(int32_t size) {
  RecordingStream source(Bytes(static_cast<size_t>(size), 1)), dest;
  std::vector<int32_t> calls;
  CodingFrame f(dest, source, size, pmExpand, 0, false, [&](int32_t& p) { calls.push_back(p); });
  CopyAll(f);
  f.Finish();
  return calls;
}

TEST(CodingFrame, ProgressPerChunk) {
  // The chunks end at 8192, 16384 and 20000 bytes; 40.96 and 81.92 percent are cut, not rounded.
  EXPECT_EQ(ProgressOf(20000), (std::vector<int32_t>{40, 81, 100}));
  const auto quarterMillion = ProgressOf(250000);
  ASSERT_EQ(quarterMillion.size(), 31u);  // 250000 / 8192 rounded up
  EXPECT_EQ(quarterMillion.front(), 3);   // 8192 / 2500
  EXPECT_EQ(quarterMillion.back(), 100);
  EXPECT_TRUE(ProgressOf(0).empty());
}

TEST(CodingFrame, EmptySourceIsNotRead) {
  RecordingStream source(Bytes(10, 1)), dest;
  // The declared size of 0 decides, although the stream holds ten bytes.
  CodingFrame f(dest, source, 0, pmExpand, 0, false, {});
  EXPECT_EQ(f.GetSourceByte(), 0);
  EXPECT_TRUE(f.SourceExhausted());
  EXPECT_TRUE(source.reads.empty());
}

TEST(CodingFrame, ShortSourceIsRetriedOnEveryCall) {
  RecordingStream source(Bytes(100, 7), 10), dest;
  CodingFrame f(dest, source, 100, pmExpand, 0, false, {});
  for (int i = 0; i < 10; ++i) EXPECT_EQ(f.GetSourceByte(), 7);
  // Taking the last available byte does not raise the flag; only the next, failing call does.
  EXPECT_FALSE(f.SourceExhausted());
  EXPECT_EQ(f.GetSourceByte(), 0);
  EXPECT_TRUE(f.SourceExhausted());
  EXPECT_EQ(f.GetSourceByte(), 0);
  // The first request asks for all 100 bytes and gets 10. The missing 90 are asked for again on
  // each later call, as an empty read is not remembered as the end.
  EXPECT_EQ(source.reads, (std::vector<size_t>{100, 90, 90}));
}

TEST(CodingFrame, OutputLimitWhenCompressing) {
  for (int32_t n : {0, 1, 100, 8192, 8193, 20000}) {
    RecordingStream source, dest;
    // With no limit argument, compress mode takes the source size n as the output limit. The
    // source itself is never read here, so it can be empty.
    CodingFrame f(dest, source, n, pmCompress, 0, false, {});
    for (int32_t i = 0; i < n; ++i) f.PutDestByte(static_cast<uint8_t>(i));
    EXPECT_THROW(f.PutDestByte(0), EUnableToCompress) << n;
    // The refused byte leaves no trace: Finish still delivers exactly the n accepted ones.
    f.Finish();
    EXPECT_EQ(f.OutputCount(), n);
    EXPECT_EQ(dest.written.size(), static_cast<size_t>(n));
  }
}

TEST(CodingFrame, BlockWrites) {
  struct Case {
    int32_t bytes;
    // A full block waits in the frame until one more byte needs its place. So 8192 bytes cause no
    // write before Finish, while byte 8193 pushes out the first block and leaves 1 for Finish.
    std::vector<size_t> duringRun, atEnd;
  } cases[] = {
      {0, {}, {}},
      {1, {}, {1}},
      {8192, {}, {8192}},
      {8193, {8192}, {8192, 1}},
      {16385, {8192, 8192}, {8192, 8192, 1}},
  };
  for (const Case& k : cases) {
    RecordingStream source, dest;
    CodingFrame f(dest, source, 0, pmExpand, 0, false, {});
    for (int32_t i = 0; i < k.bytes; ++i) f.PutDestByte(1);
    EXPECT_EQ(dest.writes, k.duringRun) << k.bytes;
    f.Finish();
    EXPECT_EQ(dest.writes, k.atEnd) << k.bytes;
    EXPECT_EQ(f.OutputSum(), static_cast<uint32_t>(k.bytes));
  }
}

// PutDestBytes in runs of every size gives the writes, sums, count and
// limit failure of the same bytes stored one by one; so do stores into the
// room that DestRoom offers.
TEST(CodingFrame, BlockStoresAsByteStores) {
  const Bytes data = RandomBytes(30000, 5);
  struct Outcome {
    std::vector<size_t> writes;
    Bytes written;
    bool limitPassed = false;
    uint32_t sum = 0;
    int32_t count = 0;
    bool operator==(const Outcome&) const = default;
  };
  enum class Way { kBytes, kRuns, kRoom };
  // Stores all of data in pieces of runSize, the last one possibly shorter, and returns what the
  // stream and the frame show afterwards.
  auto run = [&](Way way, int32_t limit, size_t runSize, int32_t key) {
    Outcome o;
    RecordingStream source, dest;
    CodingFrame f(dest, source, limit, pmCompress, key, false, {});
    try {
      size_t i = 0;
      while (i < data.size()) {
        const size_t n = std::min(runSize, data.size() - i);
        if (way == Way::kBytes) {
          for (size_t j = 0; j < n; ++j) f.PutDestByte(data[i + j]);
        } else if (way == Way::kRuns) {
          f.PutDestBytes(data.data() + i, static_cast<int32_t>(n));
        } else {
          // Into the room where it holds the run, byte calls otherwise.
          if (static_cast<size_t>(f.DestRoom()) >= n) {
            for (size_t j = 0; j < n; ++j) f.PutDestByteInRoom(data[i + j]);
          } else {
            for (size_t j = 0; j < n; ++j) f.PutDestByte(data[i + j]);
          }
        }
        i += n;
      }
      f.Finish();
    } catch (const EUnableToCompress&) {
      // Finish was skipped, so writes holds only the blocks pushed out earlier: with limit 8193
      // that is one write of 8192, the last accepted byte still being in the frame.
      o.limitPassed = true;
    }
    o.writes = dest.writes;
    o.written = dest.written;
    o.sum = f.OutputSum();
    o.count = f.OutputCount();
    return o;
  };
  // Limits lie on and beside the block ends and the data size; 29999 is the largest that must
  // fail, 30000 just fits.
  for (int32_t limit : {0, 1, 8191, 8192, 8193, 16384, 20000, 29999, 30000, 40000})
    for (size_t runSize : {1, 7, 256, 8191, 8192, 8193, 30000})
      for (int32_t key : {0, 0x12345678}) {
        const Outcome bytes = run(Way::kBytes, limit, runSize, key);
        EXPECT_TRUE(run(Way::kRuns, limit, runSize, key) == bytes) << limit << " " << runSize;
        EXPECT_TRUE(run(Way::kRoom, limit, runSize, key) == bytes) << limit << " " << runSize;
      }
}

TEST(CodingFrame, KeyMaskPositionsAndSums) {
  const Bytes plain = RandomBytes(20000, 3);
  uint32_t plainSum = 0;
  for (uint8_t b : plain) plainSum += b;
  // The key bytes apply lowest first, 1, 2, 3, 4, and repeat: output byte 5 is XORed with 5 % 4 +
  // 1 = 2.
  const int32_t key = 0x04030201;
  // Compress mode masks the output; the checksum is the plain source sum.
  RecordingStream source(plain), dest;
  CodingFrame f(dest, source, static_cast<int32_t>(plain.size()), pmCompress, key, false, {},
                CodingFrame::kNoOutputLimit);
  CopyAll(f);
  f.Finish();
  ASSERT_EQ(dest.written.size(), plain.size());
  uint32_t maskedSum = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(dest.written[i], plain[i] ^ (i % 4 + 1)) << i;
    maskedSum += dest.written[i];
  }
  EXPECT_EQ(f.SourceSum(), plainSum);
  EXPECT_EQ(f.OutputSum(), maskedSum);

  // Expand mode with keyed input unmasks the same positions.
  RecordingStream masked(dest.written), back;
  CodingFrame g(back, masked, static_cast<int32_t>(plain.size()), pmExpand, key, true, {});
  CopyAll(g);
  g.Finish();
  EXPECT_EQ(back.written, plain);
  // The sums swap sides: SourceSum is taken before unmasking, OutputSum after it.
  EXPECT_EQ(g.OutputSum(), plainSum);
  EXPECT_EQ(g.SourceSum(), maskedSum);
}

TEST(CodingFrame, NoMaskWithoutKeyOrKeyedInput) {
  const Bytes plain = RandomBytes(100, 4);
  struct Case {
    TCProcessMode mode;
    int32_t key;
    // Matters in expand mode, where a nonzero key alone does not unmask, as the third case shows.
    bool keyed;
  } cases[] = {{pmCompress, 0, true}, {pmExpand, 0, true}, {pmExpand, 77, false}};
  for (const Case& k : cases) {
    RecordingStream source(plain), dest;
    CodingFrame f(dest, source, 100, k.mode, k.key, k.keyed, {}, CodingFrame::kNoOutputLimit);
    CopyAll(f);
    f.Finish();
    EXPECT_EQ(dest.written, plain);
  }
}

TEST(CodingFrame, CancelEndsInputButLeavesTheChunk) {
  RecordingStream source(Bytes(20000, 9)), dest;
  int calls = 0;
  CodingFrame f(dest, source, 20000, pmExpand, 0, false, [&](int32_t& p) {
    // The callback gets the percentage by reference; setting it to -1 asks for the cancel.
    if (++calls == 2) p = -1;
  });
  for (int i = 0; i < 8192; ++i) ASSERT_EQ(f.GetSourceByte(), 9);
  EXPECT_EQ(f.GetSourceByte(), 0);  // the second refill is cancelled
  EXPECT_TRUE(f.SourceExhausted());
  EXPECT_EQ(f.GetSourceByte(), 9);   // its chunk is still handed out...
  EXPECT_TRUE(f.SourceExhausted());  // ...with the flag still set
  // 8192 bytes of the first chunk and one of the second; the 0 returned at the cancel adds
  // nothing.
  EXPECT_EQ(f.SourceSum(), 8193u * 9);
}

TEST(CodingFrame, SourceSumCountsOnlyBytesHandedOut) {
  RecordingStream source(Bytes(100, 2)), dest;
  CodingFrame f(dest, source, 100, pmCompress, 0, false, {});
  for (int i = 0; i < 30; ++i) f.GetSourceByte();
  // 30 * 2; summing the whole chunk at the refill would give 200.
  EXPECT_EQ(f.SourceSum(), 60u);
}

TEST(PercentDone, Rule) {
  EXPECT_EQ(PercentDone(8192, 20000), 40);
  EXPECT_EQ(PercentDone(16384, 20000), 81);
  EXPECT_EQ(PercentDone(8192, 250000), 3);
  EXPECT_EQ(PercentDone(100000, 100000), 100);
  // Here 100 times the count does not fit in 32 bits, yet the result must still be 100.
  EXPECT_EQ(PercentDone(2147483647, 2147483647), 100);
}

}  // namespace
}  // namespace pressor::test
