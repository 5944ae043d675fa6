// Placeholder until the LH5 decoder lands.
#include "archive/exceptions.h"
#include "methods/lh5/lh5.h"

namespace pressor {
void Lh5Decode(CodingFrame&, int32_t) { throw Exception("LH5 decoding is not built yet"); }
}  // namespace pressor
