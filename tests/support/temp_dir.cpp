/*
 * Gives a test its own folder, whole-file access and shell commands run inside that folder. Text
 * goes through the byte functions, so line endings are kept as they are. RunTool leaves its output
 * files in the folder, and they are removed along with it.
 */
#include "support/temp_dir.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace pressor::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
  // holds the real name.
  std::string pattern = (fs::temp_directory_path() / "pressor-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files and folders must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A folder gets its rights before the increment tries to enter it. Links are not followed, so
    // targets outside the tree keep their mode.
    fs::permissions(it->path(), fs::perms::owner_all,
                    fs::perm_options::add | fs::perm_options::nofollow, ec);
  }
  fs::remove_all(path_, ec);
}

std::vector<std::string> ListTree(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec))
    out.push_back(fs::relative(it->path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadFile(const fs::path& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& data,
                std::optional<unsigned> mode) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  {
    // The inner block closes the file before its mode is set.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  // Replaces the whole mode, so the umask has no say: 0444 gives exactly that.
  if (mode) fs::permissions(path, static_cast<fs::perms>(*mode), fs::perm_options::replace);
}

void WriteFile(const fs::path& path, const std::string& content, std::optional<unsigned> mode) {
  WriteBytes(path, std::vector<uint8_t>(content.begin(), content.end()), mode);
}

bool PathExists(const fs::path& path) {
  std::error_code ec;
  // Looks at the link itself, not its target.
  return fs::exists(fs::symlink_status(path, ec));
}

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

int RunTool(const TempDir& dir, const std::string& command, std::vector<uint8_t>* out) {
  const std::string full =
      "cd '" + dir.str() + "' && " + command + " >tool.out 2>tool.err </dev/null";
  // Input comes from /dev/null, so a tool that prompts sees end of file instead of waiting.
  const int status = std::system(full.c_str());
  // Read whatever the status, so a failed run's output is available too.
  if (out) *out = ReadBytes(dir / "tool.out");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace pressor::test
