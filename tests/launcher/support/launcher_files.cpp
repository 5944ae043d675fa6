/*
 * Builds launcher programs as byte vectors, writes them to scratch folders and runs them as child
 * processes whose output can be inspected. StoredArchive makes the archive that LauncherFile sets
 * behind a stub and its texts, and WriteFileBytes puts the result on disk with the mode needed to
 * run it. Child starts a program over two pipes; ReadSome alone fills output_, so WaitForOutput
 * and Wait both drain the pipe through it. The scoped types undo their change in the destructor.
 */
#include "support/launcher_files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "archive/format.h"
#include "archive/types.h"
#include "platform/dos_files.h"
#include "platform/stream.h"

extern char** environ;

namespace pressor::testing {

std::vector<uint8_t> StoredArchive(const std::vector<ArchiveFile>& files) {
  ArchiveHeader header;
  header.Magic = kArchiveMagic;
  header.CompressID = {'N', 'O', 'N'};
  header.ArchiveType = caMulti;
  // The header is encoded before the entries, so the total is summed first. It counts content
  // only, not names or entry headers: files of 3 and 5 bytes add 8.
  for (const ArchiveFile& f : files) header.TotalSize += static_cast<int32_t>(f.content.size());
  std::vector<uint8_t> out;
  auto bytes = EncodeArchiveHeader(header);
  out.insert(out.end(), bytes.begin(), bytes.end());
  for (const ArchiveFile& f : files) {
    EntryHeader entry;
    entry.NameLength = static_cast<int16_t>(f.name.size());
    entry.FileTime = dos::PackDosDateTime(946684800);
    entry.Attributes = dos::faArchive;
    entry.ExpandedSize = static_cast<int32_t>(f.content.size());
    entry.CompressedSize = entry.ExpandedSize;
    entry.Method = kMethodStored;
    // A plain sum of byte values; the unsigned type makes a byte such as 0xE9 add 233 instead of a
    // negative number. The content AB adds 65 + 66 = 131.
    for (unsigned char ch : f.content) entry.Checksum += ch;
    auto e = EncodeEntryHeader(entry);
    out.insert(out.end(), e.begin(), e.end());
    out.insert(out.end(), f.name.begin(), f.name.end());
    out.insert(out.end(), f.content.begin(), f.content.end());
  }
  return out;
}

std::array<std::string, kPayloadTextCount> ExampleTexts() {
  return {"Can&cel",
          "ZuzAzuro will prepare the temporary files needed for installation.",
          "&Skip",
          "Starting Setup.",
          "Error while decompressing temporary files for installation. Drive C: full? Try to "
          "remove all files in C:\\temp!",
          "One moment please...",
          "This file is in use by another application or by the system and cannot be replaced "
          "automatically:",
          "ZuzAzuro"};
}

std::vector<uint8_t> LauncherFile(const std::vector<uint8_t>& stub,
                                  const std::array<std::string, kPayloadTextCount>& texts,
                                  const std::vector<uint8_t>& archive) {
  MemoryStream out;
  out.Write(stub.data(), stub.size());
  const uint8_t separator = 0;
  out.Write(&separator, 1);
  WritePayloadTexts(out, texts);
  out.Write(archive.data(), archive.size());
  // The stub's size is also the offset of the separator: with a stub of 1000 bytes the separator
  // is at 1000 and the texts start at 1001.
  std::vector<uint8_t> trailer = PayloadTrailer(static_cast<int32_t>(stub.size()));
  out.Write(trailer.data(), trailer.size());
  return out.Data();
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadFileText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, unsigned mode) {
  {
    // The inner block closes and flushes the stream before the mode changes, so the file is
    // complete, and no longer open for writing, when a caller runs it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  ::chmod(path.c_str(), mode);
}

void WriteFileText(const std::string& path, const std::string& text, unsigned mode) {
  WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()), mode);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat looks at a link itself, so a dangling symbolic link counts as present.
  return ::lstat(path.c_str(), &st) == 0;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pressor-launcher-XXXXXX");
  // mkdtemp fills in the X's of pattern in place, so the real name is known only after this call.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The old value is copied before the change, as setenv may invalidate the pointer; had_ keeps an
  // unset variable apart from an empty one.
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedCwd::ScopedCwd() : saved_(std::filesystem::current_path()) {}
ScopedCwd::~ScopedCwd() {
  std::error_code ignored;
  std::filesystem::current_path(saved_, ignored);
}

std::string SetupScript(const std::string& recordPath, int sleepSeconds) {
  std::string script =
      "#!/bin/sh\necho \"ran $(basename \"$0\") $# [$*] $(pwd)\" >> '" + recordPath + "'\n";
  if (sleepSeconds > 0)
    script += "sleep " + std::to_string(sleepSeconds) + "\necho ended >> '" + recordPath + "'\n";
  return script;
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
             const std::string& cwd) {
  int inPipe[2], outPipe[2];
  // The close-on-exec flag does not pass to the dup2 copies, so the child keeps only 0, 1 and 2.
  // If it also held the write end of its own input, CloseInput would never give it an end of file.
  if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(outPipe[1], 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    // putenv keeps the pointer, not a copy; the strings live in the forked child until execv.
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
  // Once Wait has reaped the child its pid may belong to another process, so no signal is sent
  // then.
  if (!exited_) {
    // Politely first: an X server removes its socket and lock file.
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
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
  const ssize_t n = ::write(in_, text.data(), text.size());
  (void)n;
}

void Child::CloseInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

bool Child::ReadSome(int timeoutMs) {
  if (out_ < 0) return false;
  pollfd p{out_, POLLIN, 0};
  // Nothing to read within the timeout still counts as true; false is kept for an output that has
  // ended and cannot grow.
  if (::poll(&p, 1, timeoutMs) <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::read(out_, buffer, sizeof buffer);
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
  while (output_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!ReadSome(50)) return output_.find(text) != std::string::npos;
  }
  return true;
}

int Child::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited_) {
    // Reading while waiting keeps a talkative child from blocking on a full pipe and never
    // exiting.
    ReadSome(20);
    int status = 0;
    const pid_t rc = ::waitpid(pid_, &status, WNOHANG);
    if (rc == pid_) {
      exited_ = true;
      // A death by signal is reported as a shell does: SIGTERM (15) gives 143.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
  }
  // Collects what the child wrote just before it exited. ReadSome is also true when nothing is
  // there, so the second poll ends the loop if a surviving grandchild holds the pipe open.
  while (ReadSome(0) && out_ >= 0) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
  }
  return status_;
}

std::vector<uint8_t> LauncherStub() {
  return ReadFileBytes(PRESSOR_LAUNCHER_STUB);
}

}  // namespace pressor::testing
