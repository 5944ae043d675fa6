// What a host needs of the DOS file layer beside the component: where a
// path that the component passes to OnCheckFile lands on this host, whether
// a file is already there, and the attribute bits of entry headers. The
// drive mapping and the DOS file services themselves stay private.
//
//   c.OnCheckFile = [](std::string& path, pressor::TCProcessMode) {
//     if (pressor::TargetFileExists(path)) path.clear();  // keep it: skip the entry
//   };
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

// MS-DOS attribute bits of EntryHeader::Attributes and ReaderEntry::attributes.
inline constexpr uint16_t kAttributeReadOnly = 0x01;
inline constexpr uint16_t kAttributeHidden = 0x02;
inline constexpr uint16_t kAttributeSystem = 0x04;
inline constexpr uint16_t kAttributeVolumeId = 0x08;
inline constexpr uint16_t kAttributeDirectory = 0x10;
inline constexpr uint16_t kAttributeArchive = 0x20;

// The host path of a DOS path such as "out\docs\a.txt" (a path without a
// drive letter is a host path already). EInOutError when its drive has no
// mapping or the path holds a NUL byte.
std::string TargetHostPath(std::string_view dosPath);

// True when a file other than a folder exists at the DOS path.
bool TargetFileExists(std::string_view dosPath);

}  // namespace pressor

#pragma GCC visibility pop
