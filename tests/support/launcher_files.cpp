/*
 * Builds launcher test data in memory: a stored archive, a launcher file and a setup script.
 * LauncherFile takes the archive as finished bytes, so StoredArchive's result can go in directly
 * or be changed first.
 */
#include "support/launcher_files.h"

#include <pressor/archive/format.h>
#include <pressor/archive/types.h>
#include <pressor/platform/stream.h>
#include "platform/dos_files.h"

namespace pressor::test {

std::vector<uint8_t> StoredArchive(const std::vector<ArchiveFile>& files) {
  ArchiveHeader header;
  header.Magic = kArchiveMagic;
  header.CompressID = {'N', 'O', 'N'};
  header.ArchiveType = caMulti;
  // Counts contents only, without headers and names: files of 10 and 20 bytes add 30.
  for (const ArchiveFile& f : files) header.TotalSize += static_cast<int32_t>(f.content.size());
  std::vector<uint8_t> out;
  auto bytes = EncodeArchiveHeader(header);
  out.insert(out.end(), bytes.begin(), bytes.end());
  for (const ArchiveFile& f : files) {
    EntryHeader entry;
    entry.NameLength = static_cast<int16_t>(f.name.size());
    entry.FileTime = dos::PackDosDateTime(946684800);
    entry.Attributes = dos::faArchive;
    entry.ExpandedSize = static_cast<int32_t>(f.content.size());
    entry.CompressedSize = entry.ExpandedSize;
    entry.Method = kMethodStored;
    // The unsigned type matters: bytes 0x01 and 0xFF add 1 + 255 = 256, where a signed char would
    // subtract for the second.
    for (unsigned char ch : f.content) entry.Checksum += ch;
    auto e = EncodeEntryHeader(entry);
    out.insert(out.end(), e.begin(), e.end());
    out.insert(out.end(), f.name.begin(), f.name.end());
    out.insert(out.end(), f.content.begin(), f.content.end());
  }
  return out;
}

std::array<std::string, kPayloadTextCount> DefaultTexts() {
  return {"Can&cel",
          "ZuzAzuro will prepare the temporary files needed for installation.",
          "&Skip",
          "Starting Setup.",
          "Error while decompressing temporary files for installation. Drive C: full? Try to "
          "remove all files in C:\\temp!",
          "One moment please...",
          "This file is in use by another application or by the system and cannot be replaced "
          "automatically:",
          "ZuzAzuro"};
}

std::vector<uint8_t> LauncherFile(const std::vector<uint8_t>& stub,
                                  const std::array<std::string, kPayloadTextCount>& texts,
                                  const std::vector<uint8_t>& archive) {
  MemoryStream out;
  out.Write(stub.data(), stub.size());
  const uint8_t separator = 0;
  out.Write(&separator, 1);
  WritePayloadTexts(out, texts);
  out.Write(archive.data(), archive.size());
  // The trailer gets the stub's size without the separator: for a stub of 1000 bytes it is given
  // 1000, while the texts start at 1001.
  std::vector<uint8_t> trailer = PayloadTrailer(static_cast<int32_t>(stub.size()));
  out.Write(trailer.data(), trailer.size());
  return out.Data();
}

std::string SetupScript(const std::string& recordPath, int sleepSeconds) {
  // recordPath lands between single quotes, so it must not contain one. Appending with >> keeps
  // the lines of earlier runs.
  std::string script =
      "#!/bin/sh\necho \"ran $(basename \"$0\") $# [$*] $(pwd)\" >> '" + recordPath + "'\n";
  // With sleepSeconds 0 the script writes no "ended" line either.
  if (sleepSeconds > 0)
    script += "sleep " + std::to_string(sleepSeconds) + "\necho ended >> '" + recordPath + "'\n";
  return script;
}

}  // namespace pressor::test
