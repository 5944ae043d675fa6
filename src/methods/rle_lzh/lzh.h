// The LZH method (method byte 2): LZ77 over a 4096-byte window with adaptive
// Huffman coding of literals and lengths and a static code for positions.
#pragma once

#include <cstdint>

namespace pressor {

class CodingFrame;

// Decodes until destSize bytes have been produced.
void LzhDecode(CodingFrame& frame, int32_t destSize);
// Encodes the whole source.
void LzhEncode(CodingFrame& frame);

}  // namespace pressor
