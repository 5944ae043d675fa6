// The process's environment variables, read here so that the rest of the
// code does not reach into the C library for them.
#pragma once

#include <optional>
#include <string>

namespace pressor {

// The value of the variable of that name; nullopt when it is not set (a
// variable set to nothing gives an empty string).
std::optional<std::string> EnvironmentVariable(const std::string& name);

}  // namespace pressor
