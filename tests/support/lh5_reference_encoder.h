// A second -lh5- encoder for tests: the plain form of the encoder's rules,
// with one array per table at its natural size, byte-by-byte comparisons and
// a byte-at-a-time bit writer. The product encoder packs its tables and
// compares words at a time; both must give the same bytes for every input.
// Slow and simple on purpose.
#pragma once

#include "support/coding.h"

namespace pressor::test {

// The whole -lh5- stream for input, without any output limit.
Bytes ReferenceLh5Encode(const Bytes& input);

}  // namespace pressor::test
