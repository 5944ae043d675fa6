// Test fixtures for the launcher: stored-method archives built by hand,
// launcher files with a payload around them, a fresh drive C:, a setup script
// that records its runs, and child processes with pipes.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/payload.h"

namespace pressor::testing {

struct ArchiveFile {
  std::string name;
  std::string content;
};

// A multi-file archive whose entries are all stored (method 0).
std::vector<uint8_t> StoredArchive(const std::vector<ArchiveFile>& files);

// The texts of the example distribution.
std::array<std::string, kPayloadTextCount> ExampleTexts();

// stub + separator 0 + eight texts + archive + trailer.
std::vector<uint8_t> LauncherFile(const std::vector<uint8_t>& stub,
                                  const std::array<std::string, kPayloadTextCount>& texts,
                                  const std::vector<uint8_t>& archive);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes,
                    unsigned mode = 0644);
void WriteFileText(const std::string& path, const std::string& text, unsigned mode = 0644);
bool PathExists(const std::string& path);

// A fresh folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets an environment variable for the scope (unset when value is null).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Restores the current directory at the end of the scope.
class ScopedCwd {
 public:
  ScopedCwd();
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string saved_;
};

// A "#!/bin/sh" setup program that appends one line per run to recordPath:
// "ran <file name> <argument count> [<arguments>] <working directory>", then sleeps for
// sleepSeconds and appends "ended".
std::string SetupScript(const std::string& recordPath, int sleepSeconds = 0);

// A child process with its standard input and output on pipes (standard
// error goes to the output too).
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
        const std::string& cwd = "");
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Write(const std::string& text);
  void CloseInput();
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

// The stripped launcher stub of the build.
std::vector<uint8_t> LauncherStub();

}  // namespace pressor::testing
