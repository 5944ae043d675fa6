// Round trip of the LH5 encoder and decoder, with and without a key (layout
// in fuzz_support.h).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pressor::fuzz::RoundTripTarget(pressor::kMethodLh5, data, size);
}
