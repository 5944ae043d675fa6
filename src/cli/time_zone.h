// --utc, shared by the commands that read or write entry times: the MS-DOS
// date and time of an entry is a wall-clock time without a zone. By default
// it is taken as local time in the zone TZ names (the system's when unset);
// --utc takes it as UTC, for archives made that way.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

#include "platform/dos_files.h"

namespace pressor::cli {

// Adds --utc.
CLI::Option* AddUtcOption(CLI::App& command, bool& utc);
dos::DosTimeZone TimeZoneOf(bool utc);

// "1998-06-09 00:00:00+02:00": the stored fields and the zone's offset at
// that time.
std::string DosDateTimeWithZone(uint32_t packed, dos::DosTimeZone zone);
// The same in ISO 8601: "1998-06-09T00:00:00+02:00".
std::string DosDateTimeIso(uint32_t packed, dos::DosTimeZone zone);

}  // namespace pressor::cli
