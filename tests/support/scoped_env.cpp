/*
 * Changes process state in constructors and puts the saved state back in destructors, so nested
 * scopes unwind in reverse order.
 */
#include "support/scoped_env.h"

#include <cstdlib>
#include <ctime>

namespace pressor::test {

namespace {

void Set(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
  if (name == "TZ") ::tzset();
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  // Copied before Set changes the variable; if it was not set, old_ stays empty and the destructor
  // unsets it.
  if (const char* old = std::getenv(name)) old_ = old;
  Set(name_, value);
}

ScopedEnv::~ScopedEnv() {
  Set(name_, old_);
}

ScopedCwd::ScopedCwd() : saved_(std::filesystem::current_path()) {}

ScopedCwd::~ScopedCwd() {
  std::error_code ignored;
  std::filesystem::current_path(saved_, ignored);
}

}  // namespace pressor::test
