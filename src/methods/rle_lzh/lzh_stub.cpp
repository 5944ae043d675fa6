// Placeholder until the LZH method lands.
#include "archive/exceptions.h"
#include "methods/rle_lzh/lzh.h"

namespace pressor {
void LzhDecode(CodingFrame&, int32_t) { throw Exception("LZH is not built yet"); }
void LzhEncode(CodingFrame&) { throw Exception("LZH is not built yet"); }
}  // namespace pressor
