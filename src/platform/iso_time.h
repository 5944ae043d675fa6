// Host times as ISO 8601 text with the zone's offset, for listings that
// scripts read.
#pragma once

#include <ctime>
#include <string>

namespace pressor {

// "1998-06-09T14:30:00+02:00": t in the local zone (TZ), with that zone's
// offset at that moment; "Z" is never used, "+00:00" stands for UTC.
std::string FormatIsoLocalTime(std::time_t t);

}  // namespace pressor
