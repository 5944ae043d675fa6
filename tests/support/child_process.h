// Test helper: a child process with its standard input and output on pipes
// (standard error goes to the output too), or on a pseudo-terminal whose
// controlling terminal it is, for programs driven like a user at a terminal
// would drive them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace pressor::test {

class Child {
 public:
  enum class Io { kPipes, kTerminal };

  // argv[0] is the program's path; extraEnv holds "NAME=value" settings and
  // bare "NAME"s, which unset the variable; cwd empty: the current folder.
  // On a terminal, the output is what the terminal shows (its echo of the
  // input included, lines ending in CR LF).
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
        const std::string& cwd = "", Io io = Io::kPipes);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Write(const std::string& text);
  void CloseInput();
  // Sends a signal to the child's process group (on a terminal, the group
  // that has the terminal: the child and the programs it started).
  void SignalGroup(int signal);
  // Reads until the output holds text; false on timeout or end of output.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  // Waits for the exit; the exit status, or -1 on timeout (the child runs on
  // until the destructor stops it).
  int Wait(std::chrono::milliseconds timeout);
  const std::string& Output() const { return output_; }
  pid_t Pid() const { return pid_; }

 private:
  bool ReadSome(int timeoutMs);
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string output_;
};

}  // namespace pressor::test
