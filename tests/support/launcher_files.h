// Test fixtures for launchers: stored-method archives built by hand, the
// eight payload texts that pressor sfx writes by default, launcher files
// with a payload around an archive, and a setup script that records its
// runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <pressor/archive/payload.h>
#include "support/temp_dir.h"

namespace pressor::test {

struct ArchiveFile {
  std::string name;
  std::string content;
};

// A multi-file archive whose entries are all stored (method 0).
std::vector<uint8_t> StoredArchive(const std::vector<ArchiveFile>& files);

// The eight texts of a typical installer, the ones pressor sfx writes when
// it is given none: 336 bytes with their length bytes.
std::array<std::string, kPayloadTextCount> DefaultTexts();

// stub + separator 0 + eight texts + archive + trailer.
std::vector<uint8_t> LauncherFile(const std::vector<uint8_t>& stub,
                                  const std::array<std::string, kPayloadTextCount>& texts,
                                  const std::vector<uint8_t>& archive);

// A "#!/bin/sh" setup program that appends one line per run to recordPath:
// "ran <file name> <argument count> [<arguments>] <working directory>", then sleeps for
// sleepSeconds and appends "ended".
std::string SetupScript(const std::string& recordPath, int sleepSeconds = 0);

#ifdef PRESSOR_LAUNCHER_STUB
// The stripped launcher stub of the build (in the launcher tests).
inline std::vector<uint8_t> LauncherStub() {
  return ReadBytes(PRESSOR_LAUNCHER_STUB);
}
#endif

}  // namespace pressor::test
