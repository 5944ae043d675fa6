// The run-length method "RLE" (method byte 1): 0x94 escapes a run count or a
// literal 0x94. No header, no end marker; both directions run until the
// frame reports the end of the source.
#pragma once

#include <cstdint>

namespace pressor {

class CodingFrame;

inline constexpr uint8_t RleEscape = 0x94;

void RleEncode(CodingFrame& frame);
void RleDecode(CodingFrame& frame);

}  // namespace pressor
