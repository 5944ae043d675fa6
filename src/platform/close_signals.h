// The signals that ask a program to close (SIGINT from Ctrl-C, SIGHUP when
// the terminal goes away, SIGTERM), taken as events for the life of an
// object instead of ending the process: they are blocked and read through a
// descriptor that can be polled along with the input. Programs started
// meanwhile get them back as usual (see WinExec). Signals that arrived and
// were not taken are dropped when the object ends, so that unblocking them
// does not end the process after all.
#pragma once

#include <memory>

namespace pressor {

class CloseSignals {
 public:
  CloseSignals();
  ~CloseSignals();
  CloseSignals(const CloseSignals&) = delete;
  CloseSignals& operator=(const CloseSignals&) = delete;

  // A descriptor that polls readable while a close signal waits; -1 when the
  // signals could not be taken over (they then act as they always do).
  int Fd() const { return fd_; }
  // The number of a waiting close signal, taken; 0 when none waits.
  int Take();

 private:
  struct Saved;  // the signal mask before, put back at the end
  int fd_ = -1;
  std::unique_ptr<Saved> saved_;
};

}  // namespace pressor
