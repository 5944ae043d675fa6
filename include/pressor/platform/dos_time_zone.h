// How packed MS-DOS dates and times are read and written. DOS kept the
// wall-clock time of wherever the machine stood: kLocal reads and writes them
// in the host's zone (TZ, else the system's), kUtc as UTC for archives made
// so.
#pragma once

namespace pressor::dos {

enum class DosTimeZone { kLocal, kUtc };

}  // namespace pressor::dos
