// The JSON documents of list --json, test --json and payload --json: one
// document on standard output, with field names that stay as they are (the
// man page lists them). Names and texts come as their stored bytes in hex
// and as decoded text; offsets are byte positions.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include <pressor/archive/archive_scan.h>
#include <pressor/archive/payload.h>
#include <pressor/archive/reader.h>

namespace pressor::cli {

// The version of the documents' layout: raised when a field changes meaning
// or goes away (new fields do not raise it).
inline constexpr int kJsonFormatVersion = 1;

// Fields in the order they are written.
using Json = nlohmann::ordered_json;

// The document's head: {"format_version": 1, "time_zone": "local"} ("utc"
// with --utc); the entries' ISO dates read DOS times in that zone.
Json DocumentJson(bool utc);

// The launcher's part: its size, where its archive lies, the eight texts.
Json LauncherJson(const Payload& payload);

// The archive object: path, kind ("launcher" or "archive"), start and end in
// the file, the header's fields, what follows the entries, the launcher.
Json ArchiveJson(const std::string& path, const Reader& reader);

// One entry; archiveStart is where the archive begins in the file, utc as
// in DocumentJson.
Json EntryJson(const ReaderEntry& entry, size_t index, int64_t archiveStart, bool utc);

// One hit of scan: where it lies, its header, its result and each entry
// read with what came of its data; names through nameEncoding, utc as in
// DocumentJson.
Json ScanHitJson(const ScanHit& hit, const std::string& nameEncoding, bool utc);

// Prints the document on standard output, ending with a newline.
void PrintJson(const Json& document);

}  // namespace pressor::cli
