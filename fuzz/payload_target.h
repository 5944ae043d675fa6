// The payload target, run by the fuzzer and by the mutation test. The input
// is written as a launcher file and read back; when a payload is found, its
// spans must lie inside the file and the archive span is listed with
// WalkArchive.
#pragma once

#include <fstream>

#include <pressor/archive/archive_walk.h>
#include <pressor/archive/payload.h>
#include "fuzz_support.h"

namespace pressor::fuzz {

inline int PayloadTarget(const uint8_t* data, size_t size) {
  static FuzzFolder folder;
  const std::string path = folder.path() + "/launcher.exe";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::optional<Payload> payload = ReadPayload(path);
  if (!payload) return 0;
  FUZZ_CHECK(payload->ExeSize == static_cast<int32_t>(size));
  FUZZ_CHECK(payload->ArchiveEnd == payload->ExeSize - static_cast<int32_t>(kPayloadTrailerSize));
  FUZZ_CHECK(payload->ArchiveStart >= 1 && payload->ArchiveStart <= payload->ArchiveEnd);
  try {
    FileStream file(path, FileStream::Mode::kRead);
    SpanStream span(file, payload->ArchiveStart, payload->ArchiveEnd);
    TPressor c;
    WalkArchive(c, span, [&](const ArchiveEntry& e) {
      FUZZ_CHECK(e.dataOffset <= payload->ArchiveEnd - payload->ArchiveStart);
    });
  } catch (const Exception&) {
  }
  return 0;
}

}  // namespace pressor::fuzz
