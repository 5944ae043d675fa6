// The unit tests' definition of the target folder service's fault point, in
// place of the library's empty one.
#include "fault/swap_hook.h"

namespace pressor {

namespace {
test::SwapHook& Current() {
  static test::SwapHook hook;
  return hook;
}
}  // namespace

void TargetFaultPoint(TargetStep step, int rootFd, const std::string& relative) {
  if (Current()) Current()(step, rootFd, relative);
}

namespace test {

ScopedSwapHook::ScopedSwapHook(SwapHook hook) {
  Current() = std::move(hook);
}

ScopedSwapHook::~ScopedSwapHook() {
  Current() = nullptr;
}

}  // namespace test
}  // namespace pressor
