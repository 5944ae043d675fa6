// Fuzzes the RLE decoder on raw streams (layout in fuzz_support.h).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pressor::fuzz::DecodeTarget(pressor::kMethodRle, data, size);
}
