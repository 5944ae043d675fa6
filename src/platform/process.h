// Facts about the running process that only the operating system knows.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pressor {

// Full path of the running program's executable as the system names it
// (/proc/self/exe), not a guess from argv[0]; EInOutError when it cannot be
// read.
std::string OwnExecutablePath();

// The process's file mode creation mask, read without changing it (setting
// it to learn it would let another thread create a file under a wrong mask).
unsigned ProcessUmask();

// Starts the program at the path argv[0] with argv, directly (never a
// shell), with this process's environment but for the "NAME=value" entries
// of setEnv, which are added or replace those of their names, and with the
// signal mask and handlers a program starts with, whatever this one blocked
// or took over. 0 with the child's pid, or the error number of the start.
int SpawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& setEnv,
                 pid_t& pid);

}  // namespace pressor
