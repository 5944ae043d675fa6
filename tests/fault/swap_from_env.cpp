// The target folder service's fault point for the test builds of pressor and
// of the terminal launcher (pressor-swap, pressor-launcher-swap-stub).
//
//   PRESSOR_TEST_SWAP="STEP FOLDER OUTSIDE"
//
// The first time STEP (looked-up, folder-made, folder-open, file-made,
// before-naming) is reached for FOLDER or a path below it while FOLDER
// exists, FOLDER (a path below the target) is moved aside to FOLDER.moved
// and a symbolic link to OUTSIDE takes its place: what an attacker racing
// the extraction does, at a moment chosen exactly; stderr then says
// "swapped FOLDER for a link at STEP of PATH", PATH being what the step was
// about. A step reached before the run made FOLDER (looked-up of its first
// entry) waits for the next entry, so that a swap after earlier files were
// named is shown too. Nothing happens without the variable. These programs
// are never installed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "platform/target_fault_point.h"

namespace pressor {

namespace {

const char* StepName(TargetStep step) {
  switch (step) {
    case TargetStep::kLookedUp:
      return "looked-up";
    case TargetStep::kFolderMade:
      return "folder-made";
    case TargetStep::kFolderOpen:
      return "folder-open";
    case TargetStep::kFileMade:
      return "file-made";
    case TargetStep::kBeforeNaming:
      return "before-naming";
  }
  return "?";
}

}  // namespace

void TargetFaultPoint(TargetStep step, int rootFd, const std::string& relative) {
  // Reached on several threads at once by extract -j.
  static std::mutex swapping;
  static bool done = false;
  std::lock_guard lock(swapping);
  const char* setting = std::getenv("PRESSOR_TEST_SWAP");
  if (done || setting == nullptr) return;
  std::istringstream words(setting);
  std::string when, folder, outside;
  if (!(words >> when >> folder >> outside) || when != StepName(step)) return;
  if (relative != folder && relative.compare(0, folder.size() + 1, folder + "/") != 0) return;
  struct stat st {};
  if (::fstatat(rootFd, folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return;
  done = true;
  const std::string moved = folder + ".moved";
  if (::renameat(rootFd, folder.c_str(), rootFd, moved.c_str()) != 0 ||
      ::symlinkat(outside.c_str(), rootFd, folder.c_str()) != 0)
    std::perror("PRESSOR_TEST_SWAP");
  else
    std::fprintf(stderr, "swapped %s for a link at %s of %s\n", folder.c_str(), StepName(step),
                 relative.c_str());
}

}  // namespace pressor
