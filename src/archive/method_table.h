// The built-in coding methods by their method byte: which decoder and which
// encoder each one runs. The one list of them; the component's CodeStream,
// the fuzz targets and the tests all dispatch through it.
#pragma once

#include <cstdint>

namespace pressor {

class CodingFrame;

struct MethodCoders {
  uint8_t method;
  // Decodes until destSize bytes exist (RLE, which has no size of its own,
  // runs to the end of its input; the frame's output limit bounds it).
  void (*decode)(CodingFrame& frame, int32_t destSize);
  // Encodes the whole source.
  void (*encode)(CodingFrame& frame);
};

// The coders of a built-in method (RLE, LZH, LH5); nullptr for any other
// method byte (stored, custom, unknown).
const MethodCoders* FindMethodCoders(uint8_t method);

}  // namespace pressor
