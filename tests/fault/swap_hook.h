// The target folder service's fault point in the unit tests: a test sets a
// function that runs at every step, for as long as the ScopedSwapHook lives.
#pragma once

#include <functional>
#include <string>

#include "platform/target_fault_point.h"

namespace pressor::test {

using SwapHook = std::function<void(TargetStep, int rootFd, const std::string& relative)>;

class ScopedSwapHook {
 public:
  explicit ScopedSwapHook(SwapHook hook);
  ~ScopedSwapHook();
  ScopedSwapHook(const ScopedSwapHook&) = delete;
  ScopedSwapHook& operator=(const ScopedSwapHook&) = delete;
};

}  // namespace pressor::test
