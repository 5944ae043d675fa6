// Facts about the running process that only the operating system knows.
#pragma once

#include <string>

namespace pressor {

// Full path of the running program's executable as the system names it
// (/proc/self/exe), not a guess from argv[0]; EInOutError when it cannot be
// read.
std::string OwnExecutablePath();

// The process's file mode creation mask, read without changing it (setting
// it to learn it would let another thread create a file under a wrong mask).
unsigned ProcessUmask();

}  // namespace pressor
