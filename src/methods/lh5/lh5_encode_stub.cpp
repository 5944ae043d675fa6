// Placeholder until the LH5 encoder lands.
#include "archive/exceptions.h"
#include "methods/lh5/lh5.h"

namespace pressor {
void Lh5Encode(CodingFrame&) { throw Exception("LH5 encoding is not built yet"); }
}  // namespace pressor
