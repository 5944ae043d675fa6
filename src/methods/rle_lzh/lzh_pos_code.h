// The fixed prefix code of the LZH method for the upper 6 bits of a match
// position (its lower 6 bits follow as they are). Short codes go to the
// nearest positions. All four tables follow from the list of code lengths:
// codes are assigned in increasing order of u, left-aligned in 8 bits, and
// the decode tables map every 8-bit value to the u whose code prefixes it.
#pragma once

#include <array>
#include <cstdint>

namespace pressor::lzh {

inline constexpr int kPosCodeCount = 64;

namespace detail {

// How many of the 64 values get each code length, shortest first.
struct PosLengthGroup {
  uint8_t length;
  uint8_t count;
};
inline constexpr PosLengthGroup kPosLengthGroups[] = {{3, 1},  {4, 3},  {5, 8},
                                                      {6, 12}, {7, 24}, {8, 16}};

constexpr std::array<uint8_t, kPosCodeCount> MakePosCodeLen() {
  std::array<uint8_t, kPosCodeCount> len{};
  int u = 0;
  for (const auto& g : kPosLengthGroups)
    for (int i = 0; i < g.count; ++i) len[u++] = g.length;
  return len;
}

constexpr std::array<uint8_t, kPosCodeCount> MakePosCode(
    const std::array<uint8_t, kPosCodeCount>& len) {
  std::array<uint8_t, kPosCodeCount> code{};
  int next = 0;
  for (int u = 0; u < kPosCodeCount; ++u) {
    code[u] = static_cast<uint8_t>(next);
    next += 1 << (8 - len[u]);
  }
  return code;
}

// Span of 8-bit values that begin with the code of u.
constexpr int PosCodeSpan(const std::array<uint8_t, kPosCodeCount>& len, int u) {
  return 1 << (8 - len[u]);
}

constexpr std::array<uint8_t, 256> MakePosDecode(const std::array<uint8_t, kPosCodeCount>& len,
                                                 bool lengths) {
  std::array<uint8_t, 256> table{};
  int j = 0;
  for (int u = 0; u < kPosCodeCount; ++u)
    for (int i = 0; i < PosCodeSpan(len, u); ++i)
      table[j++] = static_cast<uint8_t>(lengths ? len[u] : u);
  return table;
}

}  // namespace detail

inline constexpr std::array<uint8_t, kPosCodeCount> PosCodeLen = detail::MakePosCodeLen();
inline constexpr std::array<uint8_t, kPosCodeCount> PosCode = detail::MakePosCode(PosCodeLen);
inline constexpr std::array<uint8_t, 256> PosDecode = detail::MakePosDecode(PosCodeLen, false);
inline constexpr std::array<uint8_t, 256> PosDecodeLen = detail::MakePosDecode(PosCodeLen, true);

namespace detail {

// The lengths form a complete prefix code: the codes fill all 256 values.
constexpr bool PosCodeIsComplete() {
  int total = 0;
  for (int u = 0; u < kPosCodeCount; ++u) total += PosCodeSpan(PosCodeLen, u);
  return total == 256;
}

// Every value decodes to the u whose code is its prefix, with that code's length.
constexpr bool PosDecodeMatchesCode() {
  for (int j = 0; j < 256; ++j) {
    const int u = PosDecode[j];
    if (PosDecodeLen[j] != PosCodeLen[u]) return false;
    if (j < PosCode[u] || j >= PosCode[u] + PosCodeSpan(PosCodeLen, u)) return false;
  }
  return true;
}

}  // namespace detail

static_assert(detail::PosCodeIsComplete());
static_assert(detail::PosDecodeMatchesCode());
static_assert(PosCode[0] == 0x00 && PosCode[1] == 0x20 && PosCode[2] == 0x30 &&
              PosCode[3] == 0x40 && PosCode[4] == 0x50 && PosCode[5] == 0x58 && PosCode[6] == 0x60);
static_assert(PosCode[61] == 0xFD && PosCode[62] == 0xFE && PosCode[63] == 0xFF);
static_assert(PosCodeLen[0] == 3 && PosCodeLen[3] == 4 && PosCodeLen[11] == 5 &&
              PosCodeLen[23] == 6 && PosCodeLen[47] == 7 && PosCodeLen[48] == 8);

}  // namespace pressor::lzh
