// Fuzzes the expansion into a real target folder (extract_target.h).
#include "extract_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pressor::fuzz::ExtractTarget(data, size);
}
