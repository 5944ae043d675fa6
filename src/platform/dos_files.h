// DOS file services on a POSIX host.
//
// DOS paths ("c:\temp\qor.dat", "\dos\a.txt", "a.txt") map to host paths:
//  - a drive letter maps to the host folder named by PRESSOR_DRIVE_<LETTER>;
//    drive C: defaults to ${XDG_DATA_HOME:-$HOME/.local/share}/pressor/drive_c
//    (created on first use, mode 0700). Other drives without a setting have no
//    mapping. "c:x" is taken relative to the drive's root, and ".." never
//    climbs above it ("c:\..\x" is "c:\x", as on DOS).
//  - a path without a drive is a host path: relative to the current
//    directory, or from the host root when it begins with a separator.
//  - "\" and "/" both separate components; empty and "." components drop out.
//  - existing components are found case-insensitively (A-Z), as on the DOS
//    file system, preferring an exact match (then the first of several in byte
//    order); new ones are created as written.
//
// Attributes: read-only (0x01) is the absence of the owner's write permission;
// directories report 0x10 and all other files 0x20 (archive). Hidden, system
// and volume bits have no place on the host and are dropped.
//
// Nothing here keeps state between calls beyond reading the environment, so
// the services may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <pressor/platform/dos_time_zone.h>

namespace pressor::dos {

// MS-DOS attribute bits.
inline constexpr uint16_t faReadOnly = 0x01;
inline constexpr uint16_t faHidden = 0x02;
inline constexpr uint16_t faSysFile = 0x04;
inline constexpr uint16_t faVolumeID = 0x08;
inline constexpr uint16_t faDirectory = 0x10;
inline constexpr uint16_t faArchive = 0x20;

// Drive number of a path: 1 for "A:", 2 for "B:", ...; 0 without a drive.
int DriveOf(std::string_view dosPath);

// Host folder of a drive (1 = A:), or nothing when the drive has no mapping
// (also for 0 and numbers beyond Z:). Creates the default folder of C: when
// it is missing; EInOutError when that fails.
std::optional<std::string> DriveRoot(int drive);

// pressor's folder of the user's data, ${XDG_DATA_HOME:-$HOME/.local/share}/
// pressor, where drive C:'s default folder and the wine prefix live (not
// made here); "" when there is no home.
std::string PressorDataFolder();

// Host path for a DOS path. Throws EInOutError when its drive has no mapping
// or the path holds a NUL byte.
std::string HostPath(std::string_view dosPath);

// Free bytes on a drive (0 = current) for an unprivileged user, or -1 when the
// drive has no mapping or its folder cannot be examined.
int64_t DiskFree(int drive);

// True when a file other than a directory exists at the path.
bool FileExists(std::string_view dosPath);
// Size of an existing file, opened for reading to learn it; EInOutError on failure.
int64_t FileSize(std::string_view dosPath);

// Searches for a directory entry; attr lists the extra kinds to include
// (faDirectory includes directories). Returns the entry's attributes. The last
// component is a name, not a pattern: wildcards have no meaning here.
std::optional<uint16_t> FindFirst(std::string_view dosPath, uint16_t attr);

// Creates one directory (mode 0777 less the umask, or exactly 0700 when
// private); EInOutError on failure.
void CreateDir(std::string_view dosPath, bool isPrivate = false);
// Why a folder that holds files about to be run is not safe to use: it is a
// symbolic link, belongs to another user, or others may write to it. Nothing
// when it is safe, missing, or not a folder (using it fails on its own).
std::optional<std::string> UnsafeFolderReason(std::string_view dosPath);
// True when the path names a symbolic link (the last component not followed).
bool IsSymbolicLink(std::string_view dosPath);
// Deletes a file; false when that fails.
bool DeleteFile(std::string_view dosPath);
// Gives a file a new name, replacing a file of that name in one step; false
// when that fails.
bool RenameFile(std::string_view dosFrom, std::string_view dosTo);
// Makes the folder the current directory; false when that fails.
bool ChangeDirectory(std::string_view dosPath);
// Sets a file's attribute word; false when that fails. Only the read-only bit
// reaches the host: set, it removes every write permission; clear, it gives
// the owner write permission. Directories keep their permissions.
bool SetFileAttributes(std::string_view dosPath, uint16_t attributes);
// The same through an open descriptor.
bool SetDescriptorAttributes(int fd, uint16_t attributes);
// The same for a file whose permission bits are known to be mode: no look
// at the file, and no call at all when the attributes leave them as they are.
bool SetDescriptorAttributes(int fd, uint16_t attributes, unsigned mode);
// Sets a file's modification time from an MS-DOS packed date and time,
// through its open descriptor (the access time is left alone); false when
// that fails.
bool SetFileDate(int fd, uint32_t dosDateTime);

// Packed date and time <-> host time, in local time.
// Packing: dates before 1980 pack as 1 January 1980 00:00:00, dates after 2107
// as 31 December 2107 23:59:58; seconds are rounded down to even.
// Unpacking: fields out of their calendar range are normalised the way
// mktime does it, by carrying into the next larger field: month 0 is December
// of the year before, month 13 January of the year after, day 0 the last day
// of the month before, hour 24 the next day's 0 o'clock, second 60 (field 30)
// the next minute. Every packed value gives a time; none fails.
uint32_t PackDosDateTime(std::time_t t);
std::time_t UnpackDosDateTime(uint32_t dosDateTime);
// Packs t read in UTC, clamped the same way, so that a build's fixed time
// (SOURCE_DATE_EPOCH) gives the same bytes in every time zone.
uint32_t PackUtcDosDateTime(std::time_t t);

// The functions above in either zone (kLocal: PackDosDateTime and
// UnpackDosDateTime; kUtc: PackUtcDosDateTime and its inverse).
uint32_t PackDosDateTime(std::time_t t, DosTimeZone zone);
std::time_t UnpackDosDateTime(uint32_t dosDateTime, DosTimeZone zone);
bool SetFileDate(int fd, uint32_t dosDateTime, DosTimeZone zone);
// UnpackDosDateTime for many files: the C library looks at the zone's file
// again for every local time it converts, so a run of files of the same hour
// is converted once and counted on by the minute and second, where the
// hour's offset is one throughout. Thread-safe; the results are
// UnpackDosDateTime's.
class DosClock {
 public:
  std::time_t Unpack(uint32_t dosDateTime, DosTimeZone zone);
  // Sets a file's modification time as SetFileDate does.
  bool SetFileDate(int fd, uint32_t dosDateTime, DosTimeZone zone);

 private:
  struct Hour {
    uint32_t key = ~0u;     // the packed value's date and hour; ~0: none yet
    std::time_t start = 0;  // that hour's 0:00, when the hour is even
    bool even = false;      // one offset from 0:00 to 59:58
  };
  // The hours last met, by the hour's number: files of a few hours, taken
  // in turns by several threads, each convert once.
  std::mutex mutex_;
  std::array<Hour, 64> hours_{};
};

// The zone's offset east of UTC, in seconds, at that packed date and time
// (0 for kUtc).
int32_t UtcOffsetAt(uint32_t dosDateTime, DosTimeZone zone);

// Attribute word of a host file; EInOutError when it cannot be examined.
uint16_t AttributesOfHostFile(const std::string& hostPath);
// The same for a file that is no folder, from the permission bits of its
// mode (07777), for a walk that has examined it already.
uint16_t AttributesOfFilePermissions(uint32_t permissions);

}  // namespace pressor::dos
