// The MS-DOS packed date and time, in local time (or in UTC when asked, and
// for fixed build times):
//   bits 31-25 year - 1980, 24-21 month, 20-16 day,
//   bits 15-11 hour, 10-5 minute, 4-0 seconds / 2.
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/dos_files.h"

namespace pressor::dos {
namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = kFirstYear + 127;  // seven bits of year

uint32_t Pack(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<uint32_t>(year - kFirstYear) << 25 | static_cast<uint32_t>(month) << 21 |
         static_cast<uint32_t>(day) << 16 | static_cast<uint32_t>(hour) << 11 |
         static_cast<uint32_t>(minute) << 5 | static_cast<uint32_t>(second / 2);
}

}  // namespace

uint32_t PackDosDateTime(std::time_t t) {
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return Pack(kFirstYear, 1, 1, 0, 0, 0);
  const int year = local.tm_year + 1900;
  if (year < kFirstYear) return Pack(kFirstYear, 1, 1, 0, 0, 0);
  if (year > kLastYear) return Pack(kLastYear, 12, 31, 23, 59, 58);
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  return Pack(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, second);
}

uint32_t PackUtcDosDateTime(std::time_t t) {
  std::tm utc{};
  if (::gmtime_r(&t, &utc) == nullptr) return Pack(kFirstYear, 1, 1, 0, 0, 0);
  const int year = utc.tm_year + 1900;
  if (year < kFirstYear) return Pack(kFirstYear, 1, 1, 0, 0, 0);
  if (year > kLastYear) return Pack(kLastYear, 12, 31, 23, 59, 58);
  const int second = utc.tm_sec > 59 ? 59 : utc.tm_sec;
  return Pack(year, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, second);
}

std::time_t UnpackDosDateTime(uint32_t dosDateTime) {
  return UnpackDosDateTime(dosDateTime, DosTimeZone::kLocal);
}

std::time_t UnpackDosDateTime(uint32_t dosDateTime, DosTimeZone zone) {
  std::tm fields{};
  fields.tm_year = static_cast<int>(dosDateTime >> 25) + kFirstYear - 1900;
  fields.tm_mon = static_cast<int>((dosDateTime >> 21) & 0x0F) - 1;
  fields.tm_mday = static_cast<int>((dosDateTime >> 16) & 0x1F);
  fields.tm_hour = static_cast<int>((dosDateTime >> 11) & 0x1F);
  fields.tm_min = static_cast<int>((dosDateTime >> 5) & 0x3F);
  fields.tm_sec = static_cast<int>(dosDateTime & 0x1F) * 2;
  // Every field is small and the year lies in 1979..2108, so neither call
  // can overflow a 64-bit time_t; both carry out-of-range fields into the next.
  if (zone == DosTimeZone::kUtc) return ::timegm(&fields);
  fields.tm_isdst = -1;  // let the zone's rules decide, as a DOS clock would have shown
  return std::mktime(&fields);
}

uint32_t PackDosDateTime(std::time_t t, DosTimeZone zone) {
  return zone == DosTimeZone::kUtc ? PackUtcDosDateTime(t) : PackDosDateTime(t);
}

bool SetFileDate(int fd, uint32_t dosDateTime) {
  return SetFileDate(fd, dosDateTime, DosTimeZone::kLocal);
}

bool SetFileDate(int fd, uint32_t dosDateTime, DosTimeZone zone) {
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = UnpackDosDateTime(dosDateTime, zone);
  times[1].tv_nsec = 0;
  return ::futimens(fd, times) == 0;
}

std::time_t DosClock::Unpack(uint32_t dosDateTime, DosTimeZone zone) {
  if (zone == DosTimeZone::kUtc) return UnpackDosDateTime(dosDateTime, zone);
  const uint32_t minute = (dosDateTime >> 5) & 0x3F, seconds = (dosDateTime & 0x1F) * 2;
  // Fields that carry into the next hour are left to the full conversion.
  if (minute > 59 || seconds > 59) return UnpackDosDateTime(dosDateTime, zone);
  const uint32_t hour = dosDateTime >> 11;
  Hour& slot = hours_[hour % hours_.size()];
  // The C library's conversions run under the lock too: they share the
  // zone's state, which it guards in ways a thread checker cannot see.
  std::lock_guard lock(mutex_);
  if (slot.key != hour) {
    slot.key = hour;
    slot.start = UnpackDosDateTime(hour << 11, zone);
    const std::time_t last = UnpackDosDateTime(hour << 11 | 59 << 5 | 29, zone);
    std::tm a{}, b{};
    slot.even = last - slot.start == 3598 && ::localtime_r(&slot.start, &a) &&
                ::localtime_r(&last, &b) && a.tm_gmtoff == b.tm_gmtoff;
  }
  if (!slot.even) return UnpackDosDateTime(dosDateTime, zone);
  return slot.start + static_cast<std::time_t>(minute * 60 + seconds);
}

bool DosClock::SetFileDate(int fd, uint32_t dosDateTime, DosTimeZone zone) {
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = Unpack(dosDateTime, zone);
  times[1].tv_nsec = 0;
  return ::futimens(fd, times) == 0;
}

int32_t UtcOffsetAt(uint32_t dosDateTime, DosTimeZone zone) {
  if (zone == DosTimeZone::kUtc) return 0;
  const std::time_t t = UnpackDosDateTime(dosDateTime, zone);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}

}  // namespace pressor::dos
