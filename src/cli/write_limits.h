// Limits on what a command writes, against archives that expand to far more
// than they hold: --max-size for one entry and --max-total for the whole
// run, both with a default a user can lift (0 or "none": no limit). Bytes
// are counted as they are written, through a stream that stands between the
// decoder and the file, so no header can talk past them.
#pragma once

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdint>
#include <string>

#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>

namespace pressor::cli {

inline constexpr const char* kDefaultMaxSize = "1G";
inline constexpr const char* kDefaultMaxTotal = "4G";

struct WriteLimitTexts {
  std::string maxSize = kDefaultMaxSize;
  std::string maxTotal = kDefaultMaxTotal;
};

// Adds --max-size and --max-total; their help speaks of decoding rather
// than writing for a command that writes nothing (test).
void AddWriteLimitOptions(CLI::App& command, WriteLimitTexts& texts, bool writes = true);

// Raised when a limit would be passed; the message names the option and
// how to lift it.
class ELimitReached : public Exception {
 public:
  ELimitReached(const std::string& message, bool wholeRun)
      : Exception(message), wholeRun_(wholeRun) {}
  // --max-total: nothing more may be written in this run.
  bool wholeRun() const { return wholeRun_; }

 private:
  bool wholeRun_;
};

// The bytes a run has written, against the limits. Entries on several
// threads may share one budget.
class WriteBudget {
 public:
  // UsageError for a text that is no size.
  explicit WriteBudget(const WriteLimitTexts& texts);

  // The per-entry limit, -1 for none, and the text it was given as.
  int64_t maxSize() const { return maxSize_; }
  const std::string& maxSizeText() const { return maxSizeText_; }
  // " (raise it with --max-size SIZE, or --max-size none for no limit)"
  static std::string HowToLift(const char* option);

  // ELimitReached when an entry of this many bytes would pass a limit,
  // before anything of it is written.
  void CheckEntry(int64_t bytes) const;
  // Whether an entry of this many bytes passes both limits even after ahead
  // bytes more than the run has written so far.
  bool Allows(int64_t bytes, int64_t ahead) const;
  int64_t written() const { return written_.load(); }

  // A stream that writes through to dest and counts one entry's bytes
  // against both limits; ELimitReached before a write that would pass one.
  class EntryStream final : public Stream {
   public:
    EntryStream(WriteBudget& budget, Stream& dest) : budget_(budget), dest_(dest) {}
    size_t Read(void* buffer, size_t n) override { return dest_.Read(buffer, n); }
    void Write(const void* buffer, size_t n) override;
    int64_t Position() const override { return dest_.Position(); }
    int64_t Size() const override { return dest_.Size(); }
    void Seek(int64_t position) override { dest_.Seek(position); }

   private:
    WriteBudget& budget_;
    Stream& dest_;
    int64_t entryBytes_ = 0;
  };

 private:
  [[noreturn]] void Refuse(bool perEntry) const;
  // Counts bytes more against --max-total, or refuses them.
  void Take(int64_t bytes);

  std::string maxSizeText_, maxTotalText_;
  int64_t maxSize_;   // -1: none
  int64_t maxTotal_;  // -1: none
  std::atomic<int64_t> written_{0};
};

}  // namespace pressor::cli
