// Test helpers for files: a fresh folder under the system's temporary
// folder, removed with everything in it at the end of the test, whole-file
// reads and writes, and other programs run as black-box checkers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pressor::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Every file and folder below root, as sorted relative paths.
std::vector<std::string> ListTree(const std::filesystem::path& root);

// A whole file; std::runtime_error when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
// Creates the missing folders above path and writes the file, then gives it
// the permission bits mode when one is given; std::runtime_error on failure.
void WriteFile(const std::filesystem::path& path, const std::string& content,
               std::optional<unsigned> mode = std::nullopt);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& data,
                std::optional<unsigned> mode = std::nullopt);
// True when something is at path, a broken link included.
bool PathExists(const std::filesystem::path& path);

// Other programs used as black-box checkers.
bool HaveTool(const std::string& name);
// Runs a shell command in dir with stdout to dir/tool.out (read into *out
// when given) and stderr to dir/tool.err; returns the exit status, or -1.
int RunTool(const TempDir& dir, const std::string& command, std::vector<uint8_t>* out = nullptr);

}  // namespace pressor::test
