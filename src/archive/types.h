// Small types shared by the component, the frame and the methods.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pressor {

class Stream;

// The direction of a coding run.
enum TCProcessMode : uint8_t { pmCompress = 0, pmExpand = 1 };

// What an expanding coding run makes of its Destsize. dsExact: the output
// is exactly Destsize bytes or the run fails (an archive entry). dsPrefix:
// the output is cut at Destsize bytes, as when they are the start of a
// longer stream, and may end earlier when the input ends (a raw stream).
enum TDestsizeRule : uint8_t { dsExact = 0, dsPrefix = 1 };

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
// PercentageDone of the current coding run (0-100); set it to -1 to cancel
// the run, which then ends as if its input had ended.
using TShowProgressEvent = std::function<void(int32_t& PercentageDone)>;

}  // namespace pressor
