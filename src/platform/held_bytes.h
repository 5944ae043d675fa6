// The plain bytes of one entry once decoded, held for reads at any offset
// from several threads: in memory, or in an unnamed scratch file that
// vanishes when the holder goes (for entries too large to keep in memory).
// Written once from the front, then only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pressor/platform/stream.h>
#include "platform/atomic_file.h"

namespace pressor {

class HeldBytes final : public Stream {
 public:
  // inMemory false: in a scratch file in folder ("": $TMPDIR or /tmp),
  // made at once (EFCreateError naming the folder when it cannot be);
  // expected: the bytes to come, reserved in memory at once.
  HeldBytes(bool inMemory, const std::string& folder = "", int64_t expected = 0);
  ~HeldBytes() override;
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;

  size_t Read(void*, size_t) override { return 0; }
  void Write(const void* buffer, size_t n) override;
  int64_t Position() const override { return size_; }
  int64_t Size() const override { return size_; }
  void Seek(int64_t) override;

  // Up to n bytes at offset (fewer only at the end); safe from any number
  // of threads once the writing is done. EReadError when the scratch file
  // cannot be read.
  size_t ReadAt(int64_t offset, void* buffer, size_t n) const;
  bool inMemory() const { return !file_; }

 private:
  std::vector<uint8_t> memory_;
  std::unique_ptr<ScratchFileStream> file_;
  int64_t size_ = 0;
};

}  // namespace pressor
