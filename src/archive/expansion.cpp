// The expansion driver: walks an archive entry by entry and writes each
// chosen entry as a file under TargetPath, with its date, time and
// attributes. What remains after each failure is fixed:
//  - wrong key: the entry's file is deleted;
//  - any other failure while expanding: the file is kept, closed, with the
//    entry's attributes but not its date and time;
//  - failures before the file is created leave no file.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "archive/exceptions.h"
#include "archive/expansion_steps.h"
#include "archive/pressor.h"
#include "archive/safe_path.h"
#include "platform/dos_files.h"
#include "platform/stream.h"

namespace pressor {

namespace {

// Moves past an entry's data without reading it.
void PassOver(Stream& source, const EntryHeader& entry, int32_t& runningTotal) {
  source.SkipForward(entry.CompressedSize);
  runningTotal = AddToRunningTotal(runningTotal, entry.ExpandedSize);
}

// Why writing to path would leave the target, or nothing. The checks of the
// stored name are made again on the name as it will be written, since
// OnCheckFile may have changed it (pressor converts it from the archive's
// code page, and "KKaKKa" in IBM037 is "../../"), and then on the host path
// it maps to: that must lie below the target's, and no folder between the
// two may be a symbolic link (one planted in the target before the
// expansion would carry the write elsewhere; the file itself is opened
// without following a link). Paths outside the target (absolute names, a
// host's OnCheckFile redirect) are the host's own choice.
std::optional<std::string> LeavesTheTarget(const std::string& target, const std::string& path) {
  if (path.compare(0, target.size(), target) != 0) return std::nullopt;
  const std::string_view name = std::string_view(path).substr(target.size());
  // Below an empty target (the current folder) an absolute path is the
  // host's choice too.
  if (target.empty() && !name.empty() &&
      (name.front() == '\\' || name.front() == '/' || dos::DriveOf(name) != 0))
    return std::nullopt;
  if (auto reason = UnsafeNameReason(name, false)) return reason;
  std::string host, root;
  try {
    host = dos::HostPath(path);
    root = target.empty() ? std::string() : dos::HostPath(target);
  } catch (const EInOutError&) {
    return std::nullopt;  // no mapping: creating the file reports it
  }
  const bool below = root.empty()
                         ? host.front() != '/'
                         : host.size() > root.size() && host.compare(0, root.size(), root) == 0 &&
                               (root.back() == '/' || host[root.size()] == '/');
  if (!below) return "its host path \"" + host + "\" is not below the target";
  const size_t from = root.size() + (root.empty() || root.back() == '/' ? 0 : 1);
  for (size_t slash = host.find('/', from); slash != std::string::npos;
       slash = host.find('/', slash + 1)) {
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(host.substr(0, slash), error)))
      return "the folder \"" + host.substr(from, slash - from) + "\" on its way is a symbolic link";
  }
  return std::nullopt;
}

}  // namespace

bool NameInList(const TStrings& list, const std::string& name) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (const std::string& item : list) {
    if (item.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < item.size(); ++i) same = fold(item[i]) == fold(name[i]);
    if (same) return true;
  }
  return false;
}

std::string DirectoryPart(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  if (cut != std::string::npos) return path.substr(0, cut + 1);
  // A ':' is a drive only as the second character ("C:x"); elsewhere it is
  // part of a name, as on the host.
  return dos::DriveOf(path) != 0 ? path.substr(0, 2) : std::string();
}

bool DirectoryPresent(const std::string& dir) {
  const auto attributes = dos::FindFirst(dir, dos::faDirectory);
  return attributes && (*attributes & dos::faDirectory) != 0;
}

void MakeDirectoryPath(std::string dir) {
  // Up from dir to the first folder that exists, then the missing ones
  // down again, parent first. Each step must get shorter: one that does not
  // (a doubled separator) would climb forever.
  std::vector<std::string> missing;
  for (;;) {
    if (dir.empty()) break;
    if (dir.back() == '\\' || dir.back() == '/') dir.pop_back();
    if (dir.size() < 3) break;  // "C:" and "\" count as existing roots
    if (DirectoryPresent(dir)) break;
    std::string parent = DirectoryPart(dir);
    if (parent.size() >= dir.size())
      throw EUnsafePath(dir, "its folder part does not get shorter towards the root");
    missing.push_back(std::move(dir));
    dir = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) dos::CreateDir(*it);
}

int64_t TPressor::SpaceAvailableFor(const std::string& path) const {
  constexpr int64_t kUnlimited = 2147483647;
  if (!CheckSpaceBeforeExpand) return kUnlimited;
  const int64_t free = dos::DiskFree(dos::DriveOf(path));
  if (free < 0) return kUnlimited;
  return dos::FileExists(path) ? free + dos::FileSize(path) : free;
}

void TPressor::ExpandArchive(const std::string& fileName, TStrings* list) {
  FileStream source(dos::HostPath(fileName), FileStream::Mode::kReadExclusive);
  ExpandArchiveStream(source, list);
}

void TPressor::ExpandArchiveStream(Stream& source, TStrings* list) {
  TStrings written;
  ArchiveHeader header;
  std::string compressId;
  ReadArchiveHeader(source, header, compressId);
  int32_t runningTotal = 0;
  for (;;) {
    EntryHeader entry;
    std::string name;
    if (!ReadNextEntry(source, header.TotalSize, runningTotal, entry, name)) break;
    if (list && !NameInList(*list, name)) {
      PassOver(source, entry, runningTotal);
      continue;
    }

    if (auto reason = UnsafeNameReason(name, AllowAbsolutePaths)) throw EUnsafePath(name, *reason);
    std::string path = name[0] == '\\' ? name : TargetPath() + name;
    if (path.size() > kMaxShortString)
      throw EUnsafePath(name, "the path would be longer than 255 characters");

    if (OnCheckFile) {
      OnCheckFile(path, pmExpand);
      if (path.empty()) {
        PassOver(source, entry, runningTotal);
        continue;
      }
      if (path == "*") break;
    }
    if (auto reason = LeavesTheTarget(TargetPath(), path))
      throw EUnsafePath(path.substr(std::min(TargetPath().size(), path.size())), *reason);
    if (SpaceAvailableFor(path) < entry.ExpandedSize) throw EInsufficientDiskSpace(path);
    if (MakeDirectories) MakeDirectoryPath(DirectoryPart(path));

    std::unique_ptr<FileStream> output;
    try {
      output = std::make_unique<FileStream>(dos::HostPath(path), FileStream::Mode::kCreate);
    } catch (const EFCreateError&) {
      if (ExceptionOnFileError) throw;
    } catch (const EInOutError&) {  // the path's drive has no mapping
      if (ExceptionOnFileError) throw;
    }
    if (!output) {
      PassOver(source, entry, runningTotal);
      continue;
    }

    try {
      const int64_t dataEnd = source.Position() + entry.CompressedSize;
      ExpandStream(*output, source, entry.CompressedSize, entry.ExpandedSize, entry.Checksum,
                   entry.Method, compressId, entry.Lock);
      // A method may stop before the end of its data (it reads in chunks):
      // the next header begins where this entry's data end.
      if (source.Position() < dataEnd) source.SkipForward(dataEnd - source.Position());
      dos::SetFileDate(output->Descriptor(), entry.FileTime);
      written.push_back(path);
    } catch (const EInvalidKey&) {
      output.reset();
      dos::DeleteFile(path);
      throw;
    } catch (...) {
      output.reset();
      dos::SetFileAttributes(path, entry.Attributes);
      throw;
    }
    output->Close();
    dos::SetFileAttributes(path, entry.Attributes);
    runningTotal = AddToRunningTotal(runningTotal, entry.ExpandedSize);
  }
  if (list) *list = std::move(written);
}

}  // namespace pressor
