// Comparing an encoder's output with what it must be, so that a failure says
// where the bytes part: small outputs byte for byte, large ones by a digest
// of each block (a table of whole outputs would not fit in a test).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/coding.h"

namespace pressor::test {

// Equal bytes; otherwise the sizes, the first offset that differs and the
// bytes from there on both sides.
::testing::AssertionResult SameBytes(const Bytes& got, const Bytes& want);

// FNV-1a, 64 bits.
uint64_t Fnv1a(const uint8_t* data, size_t size);

// The bytes of a large output are pinned per block of this many bytes.
inline constexpr size_t kPinBlock = 32768;

// The digest of each kPinBlock bytes of data (the last block may be shorter).
std::vector<uint64_t> BlockDigests(const Bytes& data);

// got has the pinned size and block digests; otherwise the first block that
// differs, with its offsets.
::testing::AssertionResult MatchesPin(const Bytes& got, size_t size,
                                      const std::vector<uint64_t>& blockDigests);

}  // namespace pressor::test
