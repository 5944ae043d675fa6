/*
 * Places archive entries below a target folder, or below the root for absolute names, and writes
 * each as a file that gets its name only once its content is done. Locate checks a name and
 * resolves it to an EntryPlace, Fits weighs a size against the free space there, and Create opens
 * the EntryFile. After writing, Commit names and closes the file; Name and Close do the same in
 * two steps, and Withdraw takes a name back. Each EntryFile refers to its target's Impl and adds
 * its named bytes to the total Fits reads, so the EntryTarget must outlive its files.
 */
#include <pressor/archive/entry_target.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/safe_path.h>
#include "platform/dos_files.h"
#include "platform/target_folder.h"

namespace pressor {

namespace {

// The absolute flag is not carried over: callers pick the matching folder with For.
TargetFolder::Place PlatformPlace(const EntryPlace& place) {
  TargetFolder::Place p;
  p.folders = place.folders;
  p.present = place.present;
  p.name = place.name;
  p.exists = place.exists;
  p.ours = place.earlier;
  p.existingSize = place.existingSize;
  return p;
}

}  // namespace

struct EntryTarget::Impl {
  std::string folder;
  bool allowAbsolute;
  TargetFolder target;
  std::optional<TargetFolder> fromRoot;  // for absolute names, made when first needed
  // Lets concurrent first uses open the root once; if opening throws, the next call tries again.
  std::once_flag fromRootMade;
  // Free space by folder, as last counted, and the bytes the run had named
  // then: what is left now is the count less what was named since (the
  // folders may share a file system).
  struct Counted {
    int64_t free = 0, namedThen = 0;
  };
  // This map and key have no lock, unlike the atomic total, so Fits must run on one thread at a
  // time.
  std::unordered_map<std::string, Counted> free;
  std::atomic<int64_t> named{0};  // bytes of the files the run has named (any thread)
  std::string key;                // a folder's key, put together in place
  dos::DosClock clock;

  Impl(const std::string& f, bool absolute)
      : folder(f), allowAbsolute(absolute), target(f.empty() ? "." : f) {}

  TargetFolder& For(const EntryPlace& place) {
    if (!place.absolute) return target;
    std::call_once(fromRootMade, [this] { fromRoot.emplace("/"); });
    return *fromRoot;
  }
};

struct EntryFile::Impl {
  EntryTarget::Impl& target;
  std::unique_ptr<TargetFile> file;
  std::string shown;
  bool named = false;  // Name gave it its name
};

EntryTarget::EntryTarget(const std::string& folder, bool allowAbsolute)
    : impl_(std::make_unique<Impl>(folder, allowAbsolute)) {}

EntryTarget::~EntryTarget() = default;

EntryPlace EntryTarget::Locate(const std::string& stored, const std::string& text,
                               const std::string& shown) {
  // Both forms are checked because text may hold separators or ".." that the stored form does not
  // show.
  if (auto reason = UnsafeNameReason(stored, impl_->allowAbsolute))
    throw EUnsafePath(shown, *reason);
  if (auto reason = UnsafeNameReason(text, impl_->allowAbsolute)) throw EUnsafePath(shown, *reason);
  const std::vector<std::string> parts = NameComponents(text);
  if (parts.empty()) throw EUnsafePath(shown, "the name is empty");
  EntryPlace place;
  place.absolute = text[0] == '\\' || text[0] == '/';
  TargetFolder& target = impl_->For(place);
  TargetFolder::Place found;
  try {
    found = target.Locate(parts);
  } catch (const ETargetEscape& escape) {
    throw EUnsafePath(shown, escape.Message());
  }
  // HostPathOf needs found whole, so it runs before the moves below empty it.
  place.path = target.HostPathOf(found);
  place.folders = std::move(found.folders);
  place.present = found.present;
  place.name = std::move(found.name);
  place.exists = found.exists;
  place.earlier = found.ours;
  place.existingSize = found.existingSize;
  return place;
}

bool EntryTarget::Fits(const EntryPlace& place, int64_t bytes) {
  // The deepest folder that exists decides the file system.
  std::string& key = impl_->key;
  // Folders a, b, c with present 2 give the key "a/b/"; the leading "/" keeps absolute places
  // apart from relative ones.
  key.assign(place.absolute ? "/" : "");
  for (size_t i = 0; i < place.present; ++i) (key += place.folders[i]) += '/';
  auto counted = impl_->free.find(key);
  if (counted != impl_->free.end()) {
    const Impl::Counted& c = counted->second;
    // With 1000 free when 200 bytes were named, and 700 named now, 500 are left: 400 fits at once,
    // while 600 goes on to a fresh count. A negative count means the space is unknown and lets
    // everything pass.
    if (c.free < 0 || c.free - (impl_->named - c.namedThen) >= bytes) return true;
  }
  TargetFolder::Place p;
  p.folders.assign(place.folders.begin(), place.folders.begin() + place.present);
  p.present = place.present;
  const int64_t free = impl_->For(place).FreeBytes(p);
  // Stored with the current total, so bytes named before this count are not subtracted again.
  impl_->free[key] = {free, impl_->named};
  return free < 0 || free >= bytes;
}

std::unique_ptr<EntryFile> EntryTarget::Create(EntryPlace& place, const std::string& shown) {
  TargetFolder::Place p = PlatformPlace(place);
  std::unique_ptr<TargetFile> file;
  try {
    file = impl_->For(place).Create(p);
  } catch (const ETargetEscape& escape) {
    throw EUnsafePath(shown, escape.Message());
  }
  // Handed back so that a later Fits on this place keys on the folders that exist now.
  place.present = p.present;
  return std::unique_ptr<EntryFile>(new EntryFile(
      std::make_unique<EntryFile::Impl>(EntryFile::Impl{*impl_, std::move(file), shown, false})));
}

void EntryTarget::PlanFolders(EntryPlace& place) {
  TargetFolder::Place p = PlatformPlace(place);
  impl_->For(place).PlanFolders(p);
  place.present = p.present;
}

EntryFile::EntryFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EntryFile::~EntryFile() = default;

size_t EntryFile::Read(void* buffer, size_t n) {
  return impl_->file->Read(buffer, n);
}
void EntryFile::Write(const void* buffer, size_t n) {
  impl_->file->Write(buffer, n);
}
int64_t EntryFile::Position() const {
  return impl_->file->Position();
}
int64_t EntryFile::Size() const {
  return impl_->file->Size();
}
void EntryFile::Seek(int64_t position) {
  impl_->file->Seek(position);
}

// Works through the descriptor, so it can run before the file has a name but not after Close.
bool EntryFile::SetDate(uint32_t dosDateTime, bool utc) {
  return impl_->target.clock.SetFileDate(impl_->file->Descriptor(), dosDateTime,
                                         utc ? dos::DosTimeZone::kUtc : dos::DosTimeZone::kLocal);
}

bool EntryFile::SetAttributes(uint16_t attributes) {
  return dos::SetDescriptorAttributes(impl_->file->Descriptor(), attributes,
                                      impl_->file->CreatedMode());
}

// On false the file has no name and is still open, so the caller can still decide what to do with
// it.
bool EntryFile::Commit(bool replace) {
  if (!Name(replace)) return false;
  Close();
  return true;
}

bool EntryFile::Name(bool replace) {
  const int64_t bytes = impl_->file->Size();
  bool named = false;
  try {
    named =
        impl_->file->Name(replace ? TargetFile::Existing::kReplace : TargetFile::Existing::kKeep);
  } catch (const ETargetEscape& escape) {
    throw EUnsafePath(impl_->shown, escape.Message());
  }
  // Only a file that got its name counts against the free space; Withdraw subtracts the same size
  // again.
  if (named) impl_->target.named += bytes;
  impl_->named = named;
  return named;
}

void EntryFile::Close() {
  impl_->file->Close();
}

// Does nothing unless Name succeeded. The flag is cleared first, so a second call cannot subtract
// the size twice.
void EntryFile::Withdraw() noexcept {
  if (!impl_->named) return;
  impl_->named = false;
  impl_->target.named -= impl_->file->Size();
  impl_->file->Withdraw();
}

}  // namespace pressor
