// Constants of the -lh5- bitstream, shared by the decoder and the encoder.
// Constants only: no state, no functions that touch data.
#pragma once

#include <cstdint>

namespace pressor::lh5 {

// LZ77 window: 13 bits of distance, distances 1..8192.
inline constexpr int kDictBits = 13;
inline constexpr int kDictSize = 1 << kDictBits;  // 8192
inline constexpr int kDictMask = kDictSize - 1;

// Match lengths 3..256. A match symbol is length + kMatchSymbolBias.
inline constexpr int kMinMatch = 3;
inline constexpr int kMaxMatch = 256;
inline constexpr int kMatchSymbolBias = 253;  // symbol 256 is a 3-byte match

// Symbol alphabet: 256 literals and 254 match lengths.
inline constexpr int kLiteralCount = 256;
inline constexpr int kSymbolCount = kLiteralCount + kMaxMatch - kMinMatch + 1;  // 510
// Length codes that send the symbol code lengths: 0 = one zero, 1 = 3..18
// zeros (4 extra bits), 2 = 20..531 zeros (9 extra bits), c >= 3 = length c-2.
inline constexpr int kLengthCodeCount = 19;
inline constexpr int kZeroRunShortCode = 1;
inline constexpr int kZeroRunShortBits = 4;
inline constexpr int kZeroRunShortBase = 3;
inline constexpr int kZeroRunLongCode = 2;
inline constexpr int kZeroRunLongBits = 9;
inline constexpr int kZeroRunLongBase = 20;
inline constexpr int kLengthCodeBias = 2;  // length code c >= 3 is code length c - 2
// Position classes 0..13: class 0 is distance 1, class c >= 1 covers
// distances 2^(c-1)+1 .. 2^c with c-1 extra bits (class 1 has none).
inline constexpr int kPositionCount = kDictBits + 1;  // 14

inline constexpr int kMaxCodeLength = 16;

// Field widths of a block header.
inline constexpr int kBlockSizeBits = 16;
inline constexpr int kLengthCodeCountBits = 5;
inline constexpr int kSymbolCountBits = 9;
inline constexpr int kPositionCountBits = 4;
// After the third length-code length comes a 2-bit count of zero lengths.
inline constexpr int kLengthCodeSkipPoint = 3;
inline constexpr int kLengthCodeSkipBits = 2;
// A small length field: 0..6 in 3 bits, 7+ as unary one-bits and a zero-bit.
inline constexpr int kSmallLengthBits = 3;
inline constexpr int kSmallLengthEscape = 7;

// Direct lookup widths of the decoder.
inline constexpr int kSymbolTableBits = 12;
inline constexpr int kSmallTableBits = 8;

// The window starts filled with spaces: a match that reaches before the first
// output byte copies them.
inline constexpr uint8_t kWindowFill = 0x20;

// Largest small alphabet (the length codes) and tree node bounds: inner nodes
// are numbered from the alphabet's size upward, a 510-symbol code has at most
// 509 inner nodes.
inline constexpr int kMaxSmallCount = kLengthCodeCount;
inline constexpr int kTreeNodeLimit = 2 * kSymbolCount;  // 1020 entries, highest 1018

static_assert(kSymbolCount == 510);
static_assert(kPositionCount == 14);
static_assert(kMaxMatch + kMatchSymbolBias == kSymbolCount - 1);
static_assert(kMinMatch + kMatchSymbolBias == kLiteralCount);
static_assert((1 << kSymbolCountBits) > kSymbolCount);
static_assert((1 << kPositionCountBits) > kPositionCount);
static_assert((1 << kLengthCodeCountBits) > kLengthCodeCount);
static_assert(kMaxCodeLength + kLengthCodeBias < kLengthCodeCount);

}  // namespace pressor::lh5
