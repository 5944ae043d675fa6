/*
 * Compares bytes and words the failure message. SameBytes looks for the first differing offset and
 * shows both sides from there; MatchesPin digests the output block by block and reports the first
 * block that disagrees with the pinned list. Both return an AssertionResult, so the message
 * appears in the test that used them.
 */
#include "support/byte_compare.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace pressor::test {

namespace {

// Up to 16 bytes from offset on, in hex ("(end)" past the last byte).
std::string BytesFrom(const Bytes& bytes, size_t offset) {
  if (offset >= bytes.size()) return "(end)";
  const size_t end = std::min(bytes.size(), offset + 16);
  return ToHex(Bytes(bytes.begin() + static_cast<long>(offset),
                     bytes.begin() + static_cast<long>(end))) +
         (end < bytes.size() ? " ..." : "");
}

std::string Hex64(uint64_t v) {
  // The text needs 19 bytes: 0x, 16 digits and the closing null.
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

::testing::AssertionResult SameBytes(const Bytes& got, const Bytes& want) {
  if (got == want) return ::testing::AssertionSuccess();
  // Given both ends, mismatch stops at the shorter input. If got is a prefix of want, at equals
  // got.size() and the got side prints as (end).
  const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  const size_t at = static_cast<size_t>(g - got.begin());
  return ::testing::AssertionFailure()
         << got.size() << " bytes, want " << want.size() << "; first difference at offset " << at
         << "\n   got: " << BytesFrom(got, at) << "\n  want: " << BytesFrom(want, at);
}

uint64_t Fnv1a(const uint8_t* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

std::vector<uint64_t> BlockDigests(const Bytes& data) {
  std::vector<uint64_t> digests;
  // 70000 bytes give three digests, over 32768, 32768 and 4464 bytes; empty data gives none.
  for (size_t at = 0; at < data.size(); at += kPinBlock)
    digests.push_back(Fnv1a(data.data() + at, std::min(kPinBlock, data.size() - at)));
  return digests;
}

::testing::AssertionResult MatchesPin(const Bytes& got, size_t size,
                                      const std::vector<uint64_t>& blockDigests) {
  const std::vector<uint64_t> digests = BlockDigests(got);
  // Runs to the longer of the two lists, so a block present on one side only counts as a
  // difference and prints as (none) on the other.
  for (size_t i = 0; i < std::max(digests.size(), blockDigests.size()); ++i) {
    if (i < digests.size() && i < blockDigests.size() && digests[i] == blockDigests[i]) continue;
    const size_t from = i * kPinBlock;
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    // The offsets are those of a full block, 32768 to 65535 for block 1, even if the data ends
    // sooner.
    failure << got.size() << " bytes, want " << size << "; block " << i << " (offsets " << from
            << " to " << from + kPinBlock - 1 << ") differs: digest "
            << (i < digests.size() ? Hex64(digests[i]) : "(none)") << ", want "
            << (i < blockDigests.size() ? Hex64(blockDigests[i]) : "(none)");
    return failure;
  }
  // Comes after the blocks so that a wrong length is normally reported with the place where the
  // data parts; here only the size itself is left to disagree.
  if (got.size() != size)
    return ::testing::AssertionFailure() << got.size() << " bytes, want " << size;
  return ::testing::AssertionSuccess();
}

}  // namespace pressor::test
