// The hits' folders and the writing of their entries.
#include "cli/hit_extraction.h"

#include <algorithm>
#include <cstdio>

#include <pressor/archive/exceptions.h>
#include "cli/host_names.h"
#include "cli/name_display.h"
#include "platform/codepage.h"
#include "platform/target_folder.h"

namespace pressor::cli {

namespace {

// The folder of one hit under DIR: the file's name and the offset.
std::string HitFolder(const std::string& root, const std::string& file, int64_t offset) {
  // A bare name has no slash and is used whole. For example, "dumps/disk.img" with a hit at 4096
  // and the root "out" gives "out/disk.img@4096".
  const size_t slash = file.rfind('/');
  std::string base = file == "-"                  ? std::string("stdin")
                     : slash == std::string::npos ? file
                                                  : file.substr(slash + 1);
  // A path that ends in "/" leaves nothing after the slash, so a fixed word stands before the "@".
  if (base.empty() || base == "." || base == "..") base = "file";
  std::replace(base.begin(), base.end(), '\\', '_');  // one folder, not two
  // What follows the root holds no "/", and WriteEntry relies on that when it cuts the hit's
  // folder name back out of the path.
  return (root.empty() || root.back() == '/' ? root : root + "/") + base + "@" +
         std::to_string(offset);
}

}  // namespace

// All three arguments are kept as references, so they must outlive this object.
HitExtraction::HitExtraction(const HitExtractionSettings& settings, TPressor& component,
                             WriteBudget& budget)
    : settings_(settings), component_(component), budget_(budget) {}

Json HitExtraction::Extract(Stream& stream, const std::string& file, const ScanHit& hit) {
  const std::string folder = HitFolder(settings_.root, file, hit.offset);
  Json shown = {{"extracted_to", folder}};
  if (!OpenRoot(hit, shown)) return shown;
  int files = 0;
  for (const ScanEntry& s : hit.entries) {
    try {
      WriteEntry(stream, hit, s.entry, folder);
      ++files;
    } catch (const Exception& failure) {
      ++failures_;
      std::fprintf(stderr, "pressor: %s: %s: %s\n", folder.c_str(),
                   DisplayName(s.entry.name, settings_.nameEncoding).c_str(),
                   EscapeControls(failure.Message()).c_str());
    }
  }
  shown["extracted"] = files;
  if (settings_.sayCount)
    std::printf("  %d of %zu entries extracted into %s\n", files, hit.entries.size(),
                folder.c_str());
  return shown;
}

bool HitExtraction::OpenRoot(const ScanHit& hit, Json& shown) {
  // Later hits share the target opened by the first. After a failure target_ stays null, so the
  // next hit tries again.
  if (target_) return true;
  try {
    MakeFolderPath(settings_.root);
    target_ = std::make_unique<EntryTarget>(settings_.root);
    return true;
  } catch (const Exception& error) {
    std::fprintf(stderr, "pressor: %s\n", EscapeControls(error.Message()).c_str());
    // None of the hit's entries is tried, so each counts as failed: a hit with 5 entries adds 5.
    failures_ += static_cast<int>(hit.entries.size());
    shown["extract_error"] = error.Message();
    return false;
  }
}

void HitExtraction::WriteEntry(Stream& stream, const ScanHit& hit, const ArchiveEntry& e,
                               const std::string& folder) {
  const std::string hitName = folder.substr(folder.rfind('/') + 1);  // folder has one
  const std::string shownName = DisplayName(e.name, settings_.nameEncoding);
  // The path handed over is relative to DIR, with the hit's folder as its first part, such as
  // "disk.img@4096/" before the entry's name. A name the locale cannot hold throws here, before a
  // file is created.
  EntryPlace place = target_->Locate(
      e.name, hitName + "/" + HostNameForFile(CodepageToUtf8(e.name, settings_.nameEncoding)),
      shownName);
  if (place.earlier) throw Exception("same name as an earlier entry");
  if (place.exists) throw Exception("exists in " + folder + ", not replaced");
  // A negative size in the header counts as 0 for the limit and the space check. Both come before
  // Create, so an entry refused by them leaves no file begun.
  const int64_t bytes = std::max(e.header.ExpandedSize, 0);
  budget_.CheckEntry(bytes);
  if (!target_->Fits(place, bytes)) throw EInsufficientDiskSpace(place.path);
  std::unique_ptr<EntryFile> file = target_->Create(place, shownName);
  {
    // Data offsets count from the archive's start, not the file's: with the hit at 4096 and
    // dataOffset 100, reading begins at byte 4196 of the stream. The span ends where the hit does.
    SpanStream source(stream, hit.offset, hit.offset + hit.length);
    source.Seek(e.dataOffset);
    WriteBudget::EntryStream counted(budget_, *file);
    component_.ExpandStream(counted, source, e.header.CompressedSize, e.header.ExpandedSize,
                            e.header.Checksum, e.header.Method, hit.info.compressId, e.header.Lock);
  }
  file->SetDate(e.header.FileTime, settings_.utc);
  file->SetAttributes(e.header.Attributes);
  // Nothing was there when Locate looked, but a file may have come since. Commit(false) then
  // returns false, and Extract reports the entry as failed.
  if (!file->Commit(false)) throw Exception("appeared in " + folder + " meanwhile, not replaced");
}

}  // namespace pressor::cli
