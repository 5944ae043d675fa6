// The LH5 method (method byte 4): the -lh5- bitstream, LZ77 over an 8192-byte
// window with static Huffman blocks.
#pragma once

#include <cstdint>

namespace pressor {

class CodingFrame;

// Decodes until expectedSize bytes have been produced.
void Lh5Decode(CodingFrame& frame, int32_t expectedSize);
// Encodes the whole source.
void Lh5Encode(CodingFrame& frame);

}  // namespace pressor
