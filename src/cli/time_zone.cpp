/*
 * Turns the --utc flag into a zone choice and prints packed MS-DOS times with that zone's offset
 * appended; the stored fields themselves are never converted.
 */
#include "cli/time_zone.h"

#include <cstdio>
#include <cstdlib>

#include <pressor/archive/format.h>

namespace pressor::cli {

CLI::Option* AddUtcOption(CLI::App& command, bool& utc) {
  return command.add_flag("--utc", utc,
                          "Entry times are UTC (default: local time, in the zone TZ names)");
}

dos::DosTimeZone TimeZoneOf(bool utc) {
  return utc ? dos::DosTimeZone::kUtc : dos::DosTimeZone::kLocal;
}

std::string DosDateTimeWithZone(uint32_t packed, dos::DosTimeZone zone) {
  const int32_t offset = dos::UtcOffsetAt(packed, zone);
  const int32_t minutes = std::abs(offset) / 60;
  char text[8];
  // The sign comes from offset, since minutes is already absolute: -12600 seconds gives 210
  // minutes and "-03:30". Hours modulo 100 keep the text within its buffer.
  std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60 % 100,
                minutes % 60);
  return FormatDosDateTime(packed) + text;
}

std::string DosDateTimeIso(uint32_t packed, dos::DosTimeZone zone) {
  std::string text = DosDateTimeWithZone(packed, zone);
  if (const size_t space = text.find(' '); space != std::string::npos) text[space] = 'T';
  return text;
}

}  // namespace pressor::cli
