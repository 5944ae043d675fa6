// Placeholder until the LH5 method lands.
#include "archive/exceptions.h"
#include "methods/lh5/lh5.h"

namespace pressor {
void Lh5Decode(CodingFrame&, int32_t) { throw Exception("LH5 is not built yet"); }
void Lh5Encode(CodingFrame&) { throw Exception("LH5 is not built yet"); }
}  // namespace pressor
