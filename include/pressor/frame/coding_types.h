// The types a coding run is set up with: its direction and its progress
// event. The frame and the component's CodeStream take them alike.
#pragma once

#include <cstdint>
#include <functional>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

// The direction of a coding run.
enum TCProcessMode : uint8_t { pmCompress = 0, pmExpand = 1 };

// What an expanding coding run makes of its Destsize. dsExact: the output
// is exactly Destsize bytes or the run fails (an archive entry). dsPrefix:
// the output is cut at Destsize bytes, as when they are the start of a
// longer stream, and may end earlier when the input ends (a raw stream).
enum TDestsizeRule : uint8_t { dsExact = 0, dsPrefix = 1 };

// PercentageDone of the current coding run (0-100); set it to -1 to cancel
// the run, which then ends as if its input had ended.
using TShowProgressEvent = std::function<void(int32_t& PercentageDone)>;

}  // namespace pressor

#pragma GCC visibility pop
