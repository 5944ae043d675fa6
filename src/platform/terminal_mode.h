// A changed way of terminal input for the life of an object: the settings
// are saved when it is made and put back when it ends, on every path. On a
// descriptor that is not a terminal nothing changes.
//
// This is the one place that uses termios: the terminal back end reads keys
// one by one, and the key prompt reads a line that is not echoed.
#pragma once

#include <memory>

namespace pressor {

class TerminalMode {
 public:
  enum class Input {
    kKeys,        // each key as it is typed, not echoed
    kHiddenLine,  // whole lines, not echoed; input typed before is dropped
  };

  TerminalMode(int fd, Input input);
  ~TerminalMode();
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

  // True when the terminal's settings were changed (and will be put back).
  bool Changed() const { return saved_ != nullptr; }

 private:
  struct Saved;
  int fd_;
  std::unique_ptr<Saved> saved_;
};

}  // namespace pressor
