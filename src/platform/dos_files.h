// DOS file services on a POSIX host.
//
// DOS paths ("c:\temp\qor.dat", "\dos\a.txt", "a.txt") map to host paths:
//  - a drive letter maps to the host folder named by PRESSOR_DRIVE_<LETTER>;
//    drive C: defaults to ${XDG_DATA_HOME:-$HOME/.local/share}/pressor/drive_c
//    (created on first use, mode 0700). Other drives without a setting have no
//    mapping. "c:x" is taken relative to the drive's root.
//  - a path without a drive is a host path: relative to the current
//    directory, or from the host root when it begins with a separator.
//  - "\" and "/" both separate components.
//  - existing components are found case-insensitively (A-Z), as on the DOS
//    file system, preferring an exact match; new ones are created as written.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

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

// Host folder of a drive (1 = A:), or nothing when the drive has no mapping.
std::optional<std::string> DriveRoot(int drive);

// Host path for a DOS path. Throws EInOutError when its drive has no mapping.
std::string HostPath(std::string_view dosPath);

// Free bytes on a drive (0 = current), or -1 when the drive has no mapping.
int64_t DiskFree(int drive);

bool FileExists(std::string_view dosPath);
// Size of an existing file, opened for reading to learn it; EInOutError on failure.
int64_t FileSize(std::string_view dosPath);

// Searches for a directory entry; attr lists the extra kinds to include
// (faDirectory includes directories). Returns the entry's attributes.
std::optional<uint16_t> FindFirst(std::string_view dosPath, uint16_t attr);

// Creates one directory; EInOutError on failure.
void CreateDir(std::string_view dosPath);
// Deletes a file; false when that fails.
bool DeleteFile(std::string_view dosPath);
// Sets a file's attribute word; false when that fails.
bool SetFileAttributes(std::string_view dosPath, uint16_t attributes);
// Sets a file's modification time from an MS-DOS packed date and time,
// through its open descriptor; false when that fails.
bool SetFileDate(int fd, uint32_t dosDateTime);

// Packed date and time <-> host time, in local time. Dates before 1980 pack as
// 1 January 1980; seconds are rounded down to even.
uint32_t PackDosDateTime(std::time_t t);
std::time_t UnpackDosDateTime(uint32_t dosDateTime);

// Attribute word of a host file (read-only when the owner cannot write).
uint16_t AttributesOfHostFile(const std::string& hostPath);

}  // namespace pressor::dos
