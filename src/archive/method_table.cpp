// The table of the built-in methods: the method byte beside its decoder and
// encoder, as the methods' entry headers declare them.
#include "archive/method_table.h"

#include <pressor/archive/format.h>
#include "methods/lh5/lh5.h"
#include "methods/rle_lzh/lzh.h"
#include "methods/rle_lzh/rle.h"

namespace pressor {

namespace {

void RleDecodeAnySize(CodingFrame& frame, int32_t) {
  RleDecode(frame);
}

constexpr MethodCoders kMethodCoders[] = {
    {kMethodRle, RleDecodeAnySize, RleEncode},
    {kMethodLzh, LzhDecode, LzhEncode},
    {kMethodLh5, Lh5Decode, Lh5Encode},
};

}  // namespace

const MethodCoders* FindMethodCoders(uint8_t method) {
  for (const MethodCoders& coders : kMethodCoders)
    if (coders.method == method) return &coders;
  return nullptr;
}

}  // namespace pressor
