// The search compares 32 places a turn: the magic's first byte at each
// place and its last byte four places on, with the compiler's vector
// types (SSE2 or NEON, no host header). Only where both match are the five
// bytes compared. Random bytes give such a pair once in 65,536 places and
// text hardly ever (the last byte is a control code), so the loop runs at
// the speed of the memory; memchr for the first byte alone stops every 256
// bytes of random data.
#include "archive/magic_search.h"

#include <cstring>

namespace pressor {

namespace {

using Lanes = unsigned char __attribute__((vector_size(16)));
constexpr size_t kLanes = sizeof(Lanes);
constexpr size_t kStep = 2 * kLanes;  // places per turn of the loop

Lanes Load(const uint8_t* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

Lanes Splat(uint8_t byte) {
  return Lanes{} + static_cast<unsigned char>(byte);
}

template <typename Mask>
bool Any(const Mask& mask) {
  uint64_t words[sizeof mask / sizeof(uint64_t)];
  std::memcpy(words, &mask, sizeof mask);
  uint64_t any = 0;
  for (uint64_t w : words) any |= w;
  return any != 0;
}

}  // namespace

size_t FindMagic(const uint8_t* data, size_t from, size_t length,
                 const std::array<uint8_t, 5>& magic) {
  constexpr size_t kTail = 4;  // from the magic's first byte to its last
  if (length < magic.size()) return length;
  const auto matches = [&](size_t at) {
    return data[at] == magic[0] && std::memcmp(data + at, magic.data(), magic.size()) == 0;
  };
  size_t at = from;
  const Lanes first = Splat(magic[0]), last = Splat(magic[kTail]);
  const auto pairs = [&](size_t p) {
    return (Load(data + p) == first) & (Load(data + p + kTail) == last);
  };
  // Whole turns of places whose magic would fit: at + kStep - 1 + kTail < length.
  while (at + kStep + kTail <= length) {
    if (Any(pairs(at) | pairs(at + kLanes)))
      for (size_t i = at; i < at + kStep; ++i)
        if (matches(i)) return i;
    at += kStep;
  }
  for (; at + kTail < length; ++at)
    if (matches(at)) return at;
  return length;
}

}  // namespace pressor
