/*
 * Starts a program with fork and execv and keeps the parent's ends of its input and output in in_
 * and out_. Output reaches output_ only while WaitForOutput or Wait is running, both through
 * ReadSome, so a child that prints a lot may block until one of them is called. Wait sets exited_
 * once it has reaped the child; from then on SignalGroup and the destructor send nothing, as the
 * pid may belong to another process.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace pressor::test {

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
             const std::string& cwd, Io io) {
  // In each pair, index 0 is read from and index 1 written to. Close-on-exec on the parent's ends
  // keeps them out of programs started later; a stray copy of the input's write end would keep the
  // child from seeing end of file.
  int inPipe[2], outPipe[2];
  if (io == Io::kTerminal) {
    int controller = -1, terminal = -1;
    if (::openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    ::fcntl(controller, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    // The terminal and its controller are each held by two descriptors, so the code below can
    // close and store them just as it does pipe ends.
    inPipe[0] = terminal, outPipe[1] = ::dup(terminal);
    inPipe[1] = controller, outPipe[0] = ::fcntl(controller, F_DUPFD_CLOEXEC, 0);
  } else if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A session of its own: the terminal becomes its controlling terminal
    // and its process group the one that gets the terminal's signals.
    if (io == Io::kTerminal && (::setsid() < 0 || ::ioctl(inPipe[0], TIOCSCTTY, 0) != 0))
      ::_exit(125);
    // Makes the child's pid its group id as well, which the negative pid in SignalGroup relies on;
    // setsid does the same on a terminal.
    if (io == Io::kPipes) ::setpgid(0, 0);
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(outPipe[1], 2);
    // The exit codes 125, 126 and 127 tell a failed terminal setup, folder change and exec apart
    // in the result of Wait.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    // putenv keeps the pointer, not a copy; the strings live in this process until execv replaces
    // it.
    for (const std::string& setting : extraEnv) ::putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  ::signal(SIGPIPE, SIG_IGN);
}

Child::~Child() {
  if (!exited_) {
    // Politely first: an X server removes its socket and lock file.
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // waitpid returns 0 while the child still runs. After three seconds it is killed and then
    // waited for without a limit, so that no zombie remains.
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      ::usleep(10000);
    }
  }
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
}

void Child::Write(const std::string& text) {
  if (in_ < 0) return;
  // The constructor ignores SIGPIPE, so writing to a child that has gone returns an error, dropped
  // here, instead of ending the test program.
  const ssize_t n = ::write(in_, text.data(), text.size());
  (void)n;
}

void Child::SignalGroup(int signal) {
  if (!exited_) ::kill(-pid_, signal);
}

void Child::CloseInput() {
  // On pipes this gives the child end of file. A terminal stays up, since out_ is a second
  // descriptor of its controller.
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

bool Child::ReadSome(int timeoutMs) {
  if (out_ < 0) return false;
  pollfd p{out_, POLLIN, 0};
  // A timeout also returns true: false means that the output has ended, not that nothing came.
  if (::poll(&p, 1, timeoutMs) <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::read(out_, buffer, sizeof buffer);
  // On Linux, reading the controller fails with EIO once the terminal side is closed, so an error
  // counts as the end of output too.
  if (n <= 0) {
    ::close(out_);
    out_ = -1;
    return false;
  }
  output_.append(buffer, static_cast<size_t>(n));
  return true;
}

bool Child::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Searches all output since the start, so text that was printed earlier matches at once.
  while (output_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!ReadSome(50)) return output_.find(text) != std::string::npos;
  }
  return true;
}

int Child::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited_) {
    // Reading before each check empties the pipe, so a child blocked on a full one can go on and
    // exit.
    ReadSome(20);
    int status = 0;
    const pid_t rc = ::waitpid(pid_, &status, WNOHANG);
    if (rc == pid_) {
      exited_ = true;
      // Death by a signal is reported as a shell does: SIGTERM, 15, gives 143.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
  }
  // Fetches what the child left behind without waiting for end of file, which a surviving
  // grandchild holding the output open could delay.
  while (ReadSome(0) && out_ >= 0) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
  }
  return status_;
}

}  // namespace pressor::test
