// Small types shared by the component, the frame and the methods.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pressor {

class Stream;

// The direction of a coding run.
enum TCProcessMode : uint8_t { pmCompress = 0, pmExpand = 1 };

// The only archive type the reader accepts.
inline constexpr uint8_t caMulti = 1;

// Paths, names, identifiers and texts hold at most this many 8-bit characters.
inline constexpr size_t kMaxShortString = 255;

// Event handlers. Parameters the handler may change are references.
using TFilenameCheckEvent = std::function<void(std::string& filepath, TCProcessMode mode)>;
using TPressorEvent = std::function<void(Stream& dest, Stream& source, std::string& CompressID,
                                         int32_t& Outputsize, int32_t& checksum)>;
using TExpandEvent =
    std::function<void(Stream& dest, Stream& source, int32_t Sourcesize, int32_t Destsize,
                       const std::string& CompressID, int32_t& checksum)>;
using TRecognizeEvent = std::function<void(const std::string& CompressID, bool& recognized)>;
using TShowProgressEvent = std::function<void(int32_t& PercentageDone)>;

}  // namespace pressor
