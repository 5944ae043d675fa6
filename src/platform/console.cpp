// The standard streams, the terminal test and the key prompt, over the
// POSIX descriptors 0 to 2.
#include "platform/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/terminal_mode.h"

namespace pressor {

namespace {

int Descriptor(StandardStream stream) {
  switch (stream) {
    case StandardStream::kInput:
      return STDIN_FILENO;
    case StandardStream::kOutput:
      return STDOUT_FILENO;
    case StandardStream::kError:
      break;
  }
  return STDERR_FILENO;
}

}  // namespace

void KeepStandardStreamsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    // open takes the lowest free number: fd itself, the ones below being open.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

std::optional<std::string> FlushStandardOutput() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return std::nullopt;
  // A failure of an earlier, implicit flush leaves only the error flag.
  return errno != 0 ? "write error: " + std::string(std::strerror(errno))
                    : std::string("write error");
}

bool IsTerminal(StandardStream stream) {
  return ::isatty(Descriptor(stream)) != 0;
}

std::optional<int> TerminalColumns(StandardStream stream) {
  struct winsize size {};
  if (::ioctl(Descriptor(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return static_cast<int>(size.ws_col);
}

std::unique_ptr<FileStream> OpenStandardStream(StandardStream stream) {
  const char* name = stream == StandardStream::kInput    ? "stdin"
                     : stream == StandardStream::kOutput ? "stdout"
                                                         : "stderr";
  return std::make_unique<FileStream>(Descriptor(stream), name);
}

std::optional<std::string> ReadLineWithoutEcho(const std::string& prompt) {
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  (void)!::write(fd, prompt.data(), prompt.size());
  std::string line;
  {
    // Lives only for this block, so it is destroyed while fd is still open and before the closing
    // newline is written. End of input or a read error also ends the line, which may then be
    // empty.
    TerminalMode quiet(fd, TerminalMode::Input::kHiddenLine);
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  }
  (void)!::write(fd, "\n", 1);
  return line;
}

}  // namespace pressor
