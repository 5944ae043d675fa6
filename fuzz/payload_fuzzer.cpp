// Fuzzes the payload reader (payload_target.h).
#include "payload_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pressor::fuzz::PayloadTarget(data, size);
}
