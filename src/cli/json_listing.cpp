/*
 * Turns what the reader and the scan found into ordered JSON values, and prints a finished
 * document on standard output. The builders only return values, so a caller can put them together
 * as it needs before PrintJson writes the whole at once. ArchiveJson takes in LauncherJson when
 * there is a payload, and ScanHitJson builds each entry with EntryJson and then adds the outcome
 * of its data. Stored names and launcher texts appear both decoded and as hex, since decoded text
 * alone may not give back the exact bytes.
 */
#include "cli/json_listing.h"

#include <cstdio>
#include <string_view>

#include "cli/attribute_letters.h"
#include "cli/time_zone.h"
#include "platform/codepage.h"
#include "platform/dos_files.h"

namespace pressor::cli {

namespace {

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // char may be signed, and a negative value would index outside the digits. As a uint8_t, 0xE9
    // splits into 14 and 9 and gives "e9".
    const auto b = static_cast<uint8_t>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

// Views the array's own memory without a copy, so the array must outlive the view. N is used as a
// byte count, which holds only for elements one byte wide; zero bytes are included.
template <size_t N, typename T>
std::string_view View(const std::array<T, N>& a) {
  return {reinterpret_cast<const char*>(a.data()), N};
}

}  // namespace

Json DocumentJson(bool utc) {
  return {{"format_version", kJsonFormatVersion}, {"time_zone", utc ? "utc" : "local"}};
}

Json LauncherJson(const Payload& payload) {
  // The two arrays run in parallel: the same index in both is the same text, decoded and in hex.
  Json texts = Json::array(), textsHex = Json::array();
  for (const std::string& text : payload.PayloadTexts) {
    texts.push_back(CodepageToUtf8(text, "CP1252"));
    textsHex.push_back(Hex(text));
  }
  return {{"file_size", payload.ExeSize},
          {"archive_start", payload.ArchiveStart},
          {"archive_end", payload.ArchiveEnd},
          {"texts", texts},
          {"texts_hex", textsHex}};
}

Json ArchiveJson(const std::string& path, const Reader& reader) {
  const ArchiveInfo& info = reader.info();
  const ArchiveHeader& h = info.header;
  const auto& payload = reader.payload();
  // Without a payload the archive begins at the file's first byte, so "start" is 0 and "end" is
  // the archive's size.
  const int64_t start = payload ? payload->ArchiveStart : 0;
  // Stays null unless the reader reports a truncation, so the field is present either way.
  Json truncated = nullptr;
  if (const auto& cut = reader.truncation())
    truncated = {{"entry_bytes", cut->entryBytes}, {"total_size", cut->totalSize}};
  return {
      {"path", path},
      {"kind", payload ? "launcher" : "archive"},
      {"start", start},
      {"end", start + reader.archiveSize()},
      {"header",
       {{"magic_hex", Hex(View(h.Magic))},
        {"compress_id", info.compressId},
        {"compress_id_hex", Hex(View(h.CompressID))},
        {"total_size", h.TotalSize},
        {"archive_type", h.ArchiveType},
        {"reserved_hex", Hex(View(h.Reserved))},
        {"lock", h.Lock}}},
      {"empty", reader.emptyFile()},
      {"truncated", truncated},
      {"trailing_bytes", info.trailingBytes},
      {"launcher", payload ? LauncherJson(*payload) : Json(nullptr)},
  };
}

Json EntryJson(const ReaderEntry& e, size_t index, int64_t archiveStart, bool utc) {
  // The packed time holds the date in its upper 16 bits and the time in the lower: 0x5A8F6000
  // gives dos_date 23183 and dos_time 24576. file_offset counts from the file's start, so data at
  // 100 in an archive that begins at 4096 lies at 4196.
  return {
      {"index", index},
      {"name", e.name},
      {"name_hex", Hex(e.storedName)},
      {"size", e.size},
      {"packed_size", e.packedSize},
      {"method", e.method},
      {"method_id", e.methodId},
      {"lock", e.lock},
      {"checksum", e.checksum},
      {"attributes", e.attributes},
      {"attribute_letters", FormatAttributes(e.attributes)},
      {"dos_date", e.fileTime >> 16},
      {"dos_time", e.fileTime & 0xFFFF},
      {"date", DosDateTimeIso(e.fileTime, TimeZoneOf(utc))},
      {"data_offset", e.dataOffset},
      {"file_offset", archiveStart + e.dataOffset},
  };
}

Json ScanHitJson(const ScanHit& hit, const std::string& nameEncoding, bool utc) {
  Json entries = Json::array();
  for (size_t i = 0; i < hit.entries.size(); ++i) {
    const ScanEntry& s = hit.entries[i];
    // The hit's offset serves as the archive's start, which makes file_offset a position in the
    // scanned input.
    Json entry = EntryJson(ReaderEntryOf(s.entry, nameEncoding), i, hit.offset, utc);
    // "result" and "error" both follow from s.failure, so "error" is null exactly when "result" is
    // "ok".
    entry["result"] = s.failure ? "failed" : "ok";
    entry["error"] = s.failure ? Json(*s.failure) : Json(nullptr);
    entries.push_back(std::move(entry));
  }
  return {
      {"offset", hit.offset},
      {"length", hit.length},
      {"compress_id", hit.info.compressId},
      {"total_size", hit.info.header.TotalSize},
      {"entry_count", hit.entries.size()},
      {"result", ScanResultText(hit.result)},
      {"problem", hit.problem.empty() ? Json(nullptr) : Json(hit.problem)},
      {"entries", std::move(entries)},
  };
}

void PrintJson(const Json& document) {
  // Decoded names are UTF-8; a byte that is not becomes U+FFFD rather than
  // failing the listing (name_hex keeps the bytes).
  const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  // The length is passed explicitly, and the newline is added here because dump ends without one.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace pressor::cli
