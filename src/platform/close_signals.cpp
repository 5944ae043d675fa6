#include "platform/close_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace pressor {

namespace {

sigset_t CloseSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

struct CloseSignals::Saved {
  sigset_t mask;
};

CloseSignals::CloseSignals() {
  const sigset_t set = CloseSet();
  sigset_t old;
  if (::sigprocmask(SIG_BLOCK, &set, &old) != 0) return;
  fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  // With a standard stream closed the new descriptor would take its number
  // and be read as the keyboard (or written as the output): move it above.
  if (fd_ >= 0 && fd_ <= 2) {
    const int moved = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    ::close(fd_);
    fd_ = moved;
  }
  if (fd_ < 0) {
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    return;
  }
  saved_ = std::make_unique<Saved>(Saved{old});
}

CloseSignals::~CloseSignals() {
  if (!saved_) return;
  while (Take() != 0) {
  }
  ::close(fd_);
  ::sigprocmask(SIG_SETMASK, &saved_->mask, nullptr);
}

int CloseSignals::Take() {
  if (fd_ < 0) return 0;
  signalfd_siginfo info{};
  const ssize_t n = ::read(fd_, &info, sizeof info);
  return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

}  // namespace pressor
