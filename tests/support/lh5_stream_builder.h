// Test-only builders for raw -lh5- streams, bit by bit. Tests use them to
// make streams the encoder never writes (single-symbol forms of every table,
// explicit zero runs, damaged tables) and to check the decoder against other
// LHA tools on the same bytes.
//
// Nothing here is optimised or clever: codes are flat (near-equal lengths
// over the symbols that occur), which keeps a fixture's bits easy to follow.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "support/coding.h"

namespace pressor::test {

// Writes bits most significant first; Finish pads the last byte with zeros.
class Lh5BitBuilder {
 public:
  // The low n bits of v, n 0..32.
  void Put(int n, uint32_t v);
  // A small length field: 0..6 in 3 bits, 7+ as len-4 one-bits and a zero.
  void PutSmallLength(int len);
  size_t BitCount() const { return bits_; }
  Bytes Finish() const { return bytes_; }

 private:
  Bytes bytes_;
  size_t bits_ = 0;
};

// A canonical code: codes are handed out from 0 upward by length, then by
// symbol; code[s] holds the code of s in its low len[s] bits.
struct CanonicalCode {
  std::vector<uint8_t> len;
  std::vector<uint32_t> code;
  void Put(Lh5BitBuilder& w, int symbol) const;
};
CanonicalCode MakeCanonical(const std::vector<uint8_t>& lengths);

// Lengths of a complete code over the given symbols of an alphabet (all
// others 0): with m symbols, 2^k - m of them get k-1 bits and the rest k,
// k = ceil(log2 m). For one symbol the result is its length 0 (no code).
std::vector<uint8_t> FlatLengths(int alphabet, const std::vector<int>& symbols);

// One code of a block: a literal (0..255) or a match (256..509) with its
// distance 1..8192.
struct Lh5Code {
  int symbol;
  int distance = 0;
};
inline Lh5Code Literal(uint8_t b) {
  return {b, 0};
}
inline Lh5Code Match(int length, int distance) {
  return {length + 253, distance};
}
std::vector<Lh5Code> Literals(const Bytes& bytes);

// Position class and extra bits of a distance.
int PositionClass(int distance);

// Table writers with the layout the decoder reads. lens.size() is the count
// field (trailing zeros included if the caller wants them counted); after the
// entry at skipPoint comes the 2-bit count of the zero lengths that follow
// (up to entry 6), as the encoder sends it.
void WriteSmallLengths(Lh5BitBuilder& w, const std::vector<uint8_t>& lens, int countBits,
                       int skipPoint);
// Symbol lengths, trailing zeros trimmed, zero runs packed with length codes
// 0, 1 and 2 (a run of 19 as 0 then 1 with 15). Sends the length codes with
// lengthCodes.
void WriteSymbolLengths(Lh5BitBuilder& w, const std::vector<uint8_t>& symbolLens,
                        const CanonicalCode& lengthCodes);
// The length codes (0..18) that WriteSymbolLengths sends for symbolLens.
std::vector<int> LengthCodesUsed(const std::vector<uint8_t>& symbolLens);

// A whole block with flat codes derived from its codes, or with the given
// symbol or position lengths when those are not empty. sizeField, when not
// negative, replaces the 16-bit block size (0 means 65536 codes).
struct Lh5Block {
  Lh5Block(std::vector<Lh5Code> c = {}) : codes(std::move(c)) {}  // NOLINT: implicit on purpose
  std::vector<Lh5Code> codes;
  std::vector<uint8_t> symbolLens;      // 510 entries, or empty
  std::vector<uint8_t> positionLens;    // 14 entries, or empty
  std::vector<uint8_t> lengthCodeLens;  // 19 entries, or empty
  int sizeField = -1;
};
void WriteBlock(Lh5BitBuilder& w, const Lh5Block& block);
Bytes Lh5Stream(const std::vector<Lh5Block>& blocks);

// A block whose three codes are complete with lengths up to 16 (symbols),
// 13 (positions) and 16 (length codes), so that every lookup also walks its
// tree: 8192 literals of 'a'..'n', then matches of lengths 3, 47 and 256 in
// every position class. No match reaches before the first byte.
Lh5Block DeepTablesBlock();
std::vector<uint8_t> DeepSymbolLens();

// What the codes expand to (the window starts with spaces).
Bytes ExpandCodes(const std::vector<Lh5Code>& codes);

// Greedy LZ77 parse (longest match, nearest on ties, brute force): slow, for
// fixtures of a few kilobytes.
std::vector<Lh5Code> GreedyCodes(const Bytes& data);

}  // namespace pressor::test
