// Fuzzes the archive reader through the public component (archive_target.h).
#include "archive_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pressor::fuzz::ArchiveTarget(data, size);
}
