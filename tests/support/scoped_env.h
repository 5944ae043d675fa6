// Test helpers that change the process for one scope and put it back: an
// environment variable, the current directory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace pressor::test {

// Sets an environment variable for the life of the object, or unsets it
// when value is empty; TZ also takes effect at once (and again at the end).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ScopedEnv(const char* name, std::nullptr_t) = delete;  // unset with std::nullopt
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Restores the current directory at the end of the scope.
class ScopedCwd {
 public:
  ScopedCwd();
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path saved_;
};

}  // namespace pressor::test
