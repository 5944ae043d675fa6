// The points inside the target folder service (target_folder.h) where a test
// changes the folders on disk, to show that a link swapped in at that very
// moment cannot carry a write out of the target. The library's own
// TargetFaultPoint (target_fault_point.cpp) does nothing; a test program
// links its own definition in its place.
#pragma once

#include <cstdint>
#include <string>

namespace pressor {

enum class TargetStep : uint8_t {
  kLookedUp,     // the place was looked up; nothing opened yet
  kFolderMade,   // a missing folder was made, not yet opened
  kFolderOpen,   // the file's folder is open, the file not yet made
  kFileMade,     // the unnamed file exists in its folder
  kBeforeNaming  // the file is complete, about to get its name
};

// Called at each step with the target folder's descriptor and the path below
// it that the step is about ("d/f.txt", "d").
void TargetFaultPoint(TargetStep step, int rootFd, const std::string& relative);

}  // namespace pressor
