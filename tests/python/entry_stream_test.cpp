// The two ways the Python module gives an entry's bytes: held until the
// decode has passed (HeldEntry over a SpillBuffer, read back piece by piece
// from memory and from its scratch file) and streamed through the bounded
// pipe from a decoding thread (StreamedEntry: order, the failure after the
// good bytes, and an early close that stops the thread).
#include "python/entry_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <numeric>
#include <vector>

#include <pressor/archive/exceptions.h>

namespace pressor::python {
namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + i / 977);
  return bytes;
}

// Writes data in pieces of step bytes, then throws failure if it is set.
EntryDecode Writer(const std::vector<uint8_t>& data, size_t step, bool fail = false) {
  return [&data, step, fail](Stream& out) {
    for (size_t at = 0; at < data.size(); at += step)
      out.Write(data.data() + at, std::min(step, data.size() - at));
    if (fail) throw EBadChecksum();
  };
}

std::vector<uint8_t> ReadAll(auto& entry, size_t chunk) {
  std::vector<uint8_t> got, buffer(chunk);
  while (const size_t n = entry.Read(buffer.data(), buffer.size()))
    got.insert(got.end(), buffer.begin(), buffer.begin() + n);
  return got;
}

TEST(SpillBuffer, ReadsBackFromMemoryAndFromTheScratchFile) {
  const std::vector<uint8_t> data = Pattern(1000);
  for (const size_t limit : {size_t{4096}, size_t{100}}) {  // held in memory; spilled
    SpillBuffer held(limit, "");
    held.Write(data.data(), 600);
    held.Write(data.data() + 600, 400);
    std::vector<uint8_t> back(1000);
    size_t at = 0;
    while (const size_t n = held.ReadAt(static_cast<int64_t>(at), back.data() + at, 333)) at += n;
    EXPECT_EQ(at, 1000u) << "limit " << limit;
    EXPECT_EQ(back, data) << "limit " << limit;
    EXPECT_EQ(held.ReadAt(1000, back.data(), 1), 0u);
  }
}

TEST(HeldEntry, GivesNothingOfAFailedDecode) {
  const std::vector<uint8_t> data = Pattern(5000);
  EXPECT_THROW(HeldEntry entry(Writer(data, 700, true)), EBadChecksum);
  HeldEntry entry(Writer(data, 700));
  EXPECT_EQ(entry.Size(), 5000);
  EXPECT_EQ(ReadAll(entry, 999), data);
}

TEST(StreamedEntry, GivesTheBytesInOrderThroughTheBoundedPipe) {
  // Larger than the pipe, in writes and reads of sizes that do not divide it.
  const std::vector<uint8_t> data = Pattern(5 << 20);
  std::atomic<bool> ended = false;
  StreamedEntry entry(Writer(data, 3001), [&] { ended = true; });
  EXPECT_EQ(ReadAll(entry, 65521), data);
  EXPECT_TRUE(ended);
}

TEST(StreamedEntry, RaisesOnTheReadThatReachesTheFailure) {
  const std::vector<uint8_t> data = Pattern(300000);
  StreamedEntry entry(Writer(data, 4096, true), [] {});
  std::vector<uint8_t> got, buffer(10000);
  try {
    for (;;) {
      const size_t n = entry.Read(buffer.data(), buffer.size());
      ASSERT_NE(n, 0u) << "ended without the failure";
      got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    }
  } catch (const EBadChecksum&) {
  }
  EXPECT_EQ(got, data);  // every good byte first
  EXPECT_THROW(entry.Read(buffer.data(), buffer.size()), EBadChecksum);
}

TEST(StreamedEntry, ClosingEarlyStopsTheDecodingThread) {
  const std::vector<uint8_t> data = Pattern(8 << 20);
  std::atomic<bool> ended = false;
  {
    StreamedEntry entry(Writer(data, 8192), [&] { ended = true; });
    uint8_t first[10];
    ASSERT_EQ(entry.Read(first, sizeof first), sizeof first);
    EXPECT_EQ(std::memcmp(first, data.data(), sizeof first), 0);
  }  // the decoder was blocked on the full pipe: it must end here
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace pressor::python
