// Small types of the component and its events. The direction of a coding
// run and the progress event belong to the coding frame (frame/coding_types.h)
// and are offered here with the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <pressor/frame/coding_types.h>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

class Stream;

// The only archive type the reader accepts.
inline constexpr uint8_t caMulti = 1;

// Paths, names, identifiers and texts hold at most this many 8-bit characters.
inline constexpr size_t kMaxShortString = 255;

// Event handlers. Parameters the handler may change are references.
// filepath: the DOS path an entry is about to be written to; the handler may
// change it, empty it to skip the entry, or make it "*" to end the expansion.
using TFilenameCheckEvent = std::function<void(std::string& filepath, TCProcessMode mode)>;
// Kept for hosts that carry a custom compressor; nothing calls it.
using TPressorEvent = std::function<void(Stream& dest, Stream& source, std::string& CompressID,
                                         int32_t& Outputsize, int32_t& checksum)>;
// Decodes a custom entry: read Sourcesize bytes from source, write the
// Destsize plain bytes to dest, and set checksum to their byte sum.
using TExpandEvent =
    std::function<void(Stream& dest, Stream& source, int32_t Sourcesize, int32_t Destsize,
                       const std::string& CompressID, int32_t& checksum)>;
// Set recognized to accept an archive identifier that is not built in.
using TRecognizeEvent = std::function<void(const std::string& CompressID, bool& recognized)>;

}  // namespace pressor

#pragma GCC visibility pop
