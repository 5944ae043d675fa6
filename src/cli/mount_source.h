// The bytes of a mounted archive's files: each entry decoded by the
// library's Reader with every check of extract (key, sizes, checksum) before
// any of it is given out, held by an EntryCache; an installer's texts and
// its archive span as stored. Reads on several threads each take a Reader
// of their own from a pool, so that different entries decode at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <pressor/archive/reader.h>
#include "cli/entry_cache.h"
#include "cli/mount_tree.h"
#include "cli/opened_archive.h"
#include "platform/fuse_mount.h"

namespace pressor::cli {

class ArchiveMountSource final : public MountSource {
 public:
  // entries: the archive's, in archive order (content i is entry i);
  // memoryBudget: --cache-size.
  ArchiveMountSource(const OpenedArchive& archive, std::vector<ReaderEntry> entries,
                     const MountContents& contents, const std::string& nameEncoding,
                     int64_t memoryBudget);

  uint64_t Open(uint64_t content) override;
  size_t Read(uint64_t handle, int64_t offset, char* buffer, size_t n) override;
  void Release(uint64_t handle) override;

 private:
  struct Handle {
    uint64_t content = 0;
    std::shared_ptr<const HeldBytes> held;  // once read
  };
  void Decode(size_t content, Stream& out);
  std::unique_ptr<Reader> TakeReader();
  void GiveBack(std::unique_ptr<Reader> reader);
  int64_t SizeOf(uint64_t content) const;
  std::string NameOf(uint64_t content) const;

  const OpenedArchive& archive_;
  const std::vector<ReaderEntry> entries_;
  const MountContents contents_;
  const std::string nameEncoding_;
  EntryCache cache_;
  std::mutex mutex_;  // guards what follows
  std::vector<std::unique_ptr<Reader>> idle_;
  std::unordered_map<uint64_t, Handle> handles_;
  uint64_t nextHandle_ = 1;
};

}  // namespace pressor::cli
