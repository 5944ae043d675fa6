// The process's environment, read in one place: only the platform layer asks
// the host for it.
#pragma once

#include <optional>
#include <string>

namespace pressor {

// The value of the environment variable `name` (possibly empty), or nothing
// when it is not set.
std::optional<std::string> EnvironmentVariable(const std::string& name);

}  // namespace pressor
