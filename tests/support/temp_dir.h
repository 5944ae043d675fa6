// Test helper: a fresh folder under the system's temporary folder, removed
// with everything in it at the end of the test.
#pragma once

#include <cstdint>
#include <filesystem>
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
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& data);

// Other programs used as black-box checkers.
bool HaveTool(const std::string& name);
// Runs a shell command in dir with stdout to dir/tool.out (read into *out
// when given) and stderr to dir/tool.err; returns the exit status, or -1.
int RunTool(const TempDir& dir, const std::string& command, std::vector<uint8_t>* out = nullptr);

}  // namespace pressor::test
