// The expansion driver: walks an archive entry by entry and writes each
// chosen entry as a file under TargetPath, with its date, time and
// attributes. What remains after each failure is fixed:
//  - wrong key: the entry's file is deleted;
//  - any other failure while expanding: the file is kept, closed, with the
//    entry's attributes but not its date and time;
//  - failures before the file is created leave no file.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/expansion_steps.h>
#include <pressor/archive/pressor.h>
#include <pressor/archive/safe_path.h>
#include <pressor/platform/stream.h>
#include "platform/dos_files.h"
#include "platform/target_folder.h"

namespace pressor {

namespace {

// Moves past an entry's data without reading it.
void PassOver(Stream& source, const EntryHeader& entry, int32_t& runningTotal) {
  source.SkipForward(entry.CompressedSize);
  runningTotal = AddToRunningTotal(runningTotal, entry.ExpandedSize);
}

// The stored name below the target that path names, when the path lies
// below it; nothing for a path the host chose elsewhere (an absolute name, an
// OnCheckFile redirect), which keeps the plain rules of the file services.
std::optional<std::string> BelowTarget(const std::string& target, const std::string& path) {
  if (path.compare(0, target.size(), target) != 0) return std::nullopt;
  std::string name = path.substr(target.size());
  // Below an empty target (the current folder) an absolute path is the
  // host's choice too.
  if (target.empty() && !name.empty() &&
      (name.front() == '\\' || name.front() == '/' || dos::DriveOf(name) != 0))
    return std::nullopt;
  return name;
}

// The target folder of one run, held open from the first entry below it;
// opened again when a handler changed TargetPath meanwhile.
struct RunTarget {
  std::string path;  // the TargetPath it was opened for
  std::unique_ptr<TargetFolder> folder;
};

// One entry's output: a file below the target (named only once it is
// written) or at a path the host chose.
struct Output {
  std::unique_ptr<TargetFile> below;
  std::unique_ptr<FileStream> file;
  std::string path;  // the DOS path, for the attributes of a path file
  // Where the entry's bytes go; null when no file could be made.
  Stream* stream() const {
    return below ? static_cast<Stream*>(below.get()) : static_cast<Stream*>(file.get());
  }
  int Descriptor() const { return below ? below->Descriptor() : file->Descriptor(); }
};

// A file that cannot be created ends the run or passes the entry over.
Output CannotCreate(const TPressor& c) {
  if (c.ExceptionOnFileError) throw;
  return {};
}

// Opens the unnamed file of a name below the target, reached through the
// target folder's descriptor: no link on the way is ever followed.
Output OpenBelowTarget(TPressor& c, RunTarget& target, const std::string& name) {
  Output output;
  try {
    if (c.MakeDirectories) MakeDirectoryPath(DirectoryPart(c.TargetPath()));
    if (!target.folder || target.path != c.TargetPath()) {
      target.folder.reset();
      target.folder = std::make_unique<TargetFolder>(
          c.TargetPath().empty() ? std::string(".") : dos::HostPath(c.TargetPath()));
      target.path = c.TargetPath();
    }
    TargetFolder::Place place = target.folder->Locate(NameComponents(name));
    output.below = target.folder->Create(place, 0666, c.MakeDirectories);
  } catch (const ETargetEscape& escape) {
    throw EUnsafePath(name, escape.Message());
  } catch (const EFOpenError&) {  // the target folder is missing
    return CannotCreate(c);
  } catch (const EFCreateError&) {
    return CannotCreate(c);
  } catch (const EInOutError&) {  // no mapping for the target's drive
    return CannotCreate(c);
  }
  return output;
}

// Creates the file at a path the host chose outside the target.
Output OpenAtPath(TPressor& c, const std::string& path) {
  Output output;
  if (c.MakeDirectories) MakeDirectoryPath(DirectoryPart(path));
  try {
    output.file = std::make_unique<FileStream>(dos::HostPath(path), FileStream::Mode::kCreate);
  } catch (const EFCreateError&) {
    return CannotCreate(c);
  } catch (const EInOutError&) {  // the path's drive has no mapping
    return CannotCreate(c);
  }
  output.path = path;
  return output;
}

// Names a file below the target, replacing what had the name. A file that
// cannot take the name (an immutable one there) is as one that could not be
// created: false, or the run ends.
bool Name(const TPressor& c, Output& output, const std::string& shown) {
  try {
    return output.below->Commit(TargetFile::Existing::kReplace);
  } catch (const ETargetEscape& escape) {
    throw EUnsafePath(shown, escape.Message());
  } catch (const EFCreateError&) {
    if (c.ExceptionOnFileError) throw;
    return false;
  }
}

// Expands the entry into its output; true when the file is complete and
// named. What remains after a failure is as the header of this file says.
bool WriteEntry(TPressor& c, Stream& source, const std::string& compressId,
                const EntryHeader& entry, Output& output, const std::string& shown) {
  try {
    const int64_t dataEnd = source.Position() + entry.CompressedSize;
    c.ExpandStream(*output.stream(), source, entry.CompressedSize, entry.ExpandedSize,
                   entry.Checksum, entry.Method, compressId, entry.Lock);
    // A method may stop before the end of its data (it reads in chunks):
    // the next header begins where this entry's data end.
    if (source.Position() < dataEnd) source.SkipForward(dataEnd - source.Position());
    dos::SetFileDate(output.Descriptor(), entry.FileTime);
  } catch (const EInvalidKey&) {
    if (output.file) {
      output.file.reset();
      dos::DeleteFile(output.path);
    }
    throw;  // a file below the target was never named
  } catch (...) {
    if (output.below) {
      dos::SetDescriptorAttributes(output.below->Descriptor(), entry.Attributes);
      Name(c, output, shown);
    } else {
      output.file.reset();
      dos::SetFileAttributes(output.path, entry.Attributes);
    }
    throw;
  }
  if (output.below) {
    dos::SetDescriptorAttributes(output.below->Descriptor(), entry.Attributes);
    return Name(c, output, shown);
  }
  output.file->Close();
  dos::SetFileAttributes(output.path, entry.Attributes);
  return true;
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
    // Only "X:" and "\" (now empty) are roots; a short relative folder
    // ("ex", "a") is made like any other.
    if (dir.empty() || (dir.size() == 2 && dos::DriveOf(dir) != 0)) break;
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
  RunTarget target;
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
    const std::optional<std::string> below = BelowTarget(TargetPath(), path);
    // The checks of the stored name again, on the name as it will be
    // written: OnCheckFile may have changed it (pressor converts it from the
    // archive's code page, and "KKaKKa" in IBM037 is "../../").
    if (below)
      if (auto reason = UnsafeNameReason(*below, false)) throw EUnsafePath(*below, *reason);
    if (SpaceAvailableFor(path) < entry.ExpandedSize) throw EInsufficientDiskSpace(path);
    Output output = below ? OpenBelowTarget(*this, target, *below) : OpenAtPath(*this, path);
    if (!output.stream()) {
      PassOver(source, entry, runningTotal);
      continue;
    }
    if (WriteEntry(*this, source, compressId, entry, output, below ? *below : path))
      written.push_back(path);
    runningTotal = AddToRunningTotal(runningTotal, entry.ExpandedSize);
  }
  if (list) *list = std::move(written);
}

}  // namespace pressor
