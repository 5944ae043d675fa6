/*
 * Prints a time in the local zone with the offset from the same tm, so the two agree; a failed
 * conversion gives an empty string.
 */
#include "platform/iso_time.h"

#include <cstdio>

namespace pressor {

std::string FormatIsoLocalTime(std::time_t t) {
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return "";
  const long offset = local.tm_gmtoff;  // seconds east of UTC, under a day
  // The sign is printed apart: -12600 gives 210, shown as -03:30.
  const int minutes = static_cast<int>((offset < 0 ? -offset : offset) / 60 % (24 * 60));
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

}  // namespace pressor
