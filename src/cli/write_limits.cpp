/*
 * Parses the two limit options and enforces them while entries are written. CheckEntry and Allows
 * test a size known beforehand and reserve nothing; the binding count is made in
 * EntryStream::Write, first against the entry's own tally, then against the atomic total shared by
 * the whole run.
 */
#include "cli/write_limits.h"

#include "cli/byte_counts.h"
#include "cli/digit_grouping.h"

namespace pressor::cli {

namespace {

int64_t ParseLimit(const std::string& text) {
  // "0" has to be caught here, or it would become a limit of zero bytes; the checks treat a
  // negative limit as none.
  if (text == "none" || text == "0") return -1;
  return ParseByteCount(text);
}

}  // namespace

void AddWriteLimitOptions(CLI::App& command, WriteLimitTexts& texts, bool writes) {
  const std::string sizes =
      std::string("(k, M, G: KiB, MiB, GiB; 0 or none: no limit; default ") + kDefaultMaxSize + ")";
  command
      .add_option("--max-size", texts.maxSize,
                  writes ? "Write no entry larger than SIZE " + sizes
                         : "Fail each entry larger than SIZE without decoding it " + sizes)
      ->option_text("SIZE");
  command
      .add_option("--max-total", texts.maxTotal,
                  std::string(writes ? "Write" : "Decode") +
                      " no more than SIZE in the whole run " + "(default " + kDefaultMaxTotal + ")")
      ->option_text("SIZE");
}

WriteBudget::WriteBudget(const WriteLimitTexts& texts)
    : maxSizeText_(texts.maxSize),
      maxTotalText_(texts.maxTotal),
      maxSize_(ParseLimit(texts.maxSize)),
      maxTotal_(ParseLimit(texts.maxTotal)) {}

std::string WriteBudget::HowToLift(const char* option) {
  return std::string(" (raise it with ") + option + " SIZE, or " + option + " none for no limit)";
}

void WriteBudget::CheckEntry(int64_t bytes) const {
  if (maxSize_ >= 0 && bytes > maxSize_) Refuse(true);
  if (maxTotal_ >= 0 && written_.load() + bytes > maxTotal_) Refuse(false);
}

bool WriteBudget::Allows(int64_t bytes, int64_t ahead) const {
  if (maxSize_ >= 0 && bytes > maxSize_) return false;
  // With a total limit of 100, 60 written and 30 ahead, an entry of 10 bytes is allowed and one of
  // 11 is not.
  return maxTotal_ < 0 || written_.load() + ahead + bytes <= maxTotal_;
}

void WriteBudget::Refuse(bool perEntry) const {
  if (perEntry)
    throw ELimitReached("the entry is larger than --max-size " + maxSizeText_ + ", " +
                            GroupDigits(maxSize_) + " bytes" + HowToLift("--max-size"),
                        false);
  throw ELimitReached("the run would write more than --max-total " + maxTotalText_ + ", " +
                          GroupDigits(maxTotal_) + " bytes" + HowToLift("--max-total"),
                      true);
}

void WriteBudget::Take(int64_t bytes) {
  int64_t now = written_.load();
  do {
    // A failed exchange reloads now, so the limit is tested again with the bytes other threads
    // have added meanwhile. Refused bytes are never added.
    if (maxTotal_ >= 0 && now + bytes > maxTotal_) Refuse(false);
  } while (!written_.compare_exchange_weak(now, now + bytes));
}

void WriteBudget::EntryStream::Write(const void* buffer, size_t n) {
  const auto bytes = static_cast<int64_t>(n);
  // The entry limit comes first so that an entry refused for its size takes nothing from the run's
  // total.
  if (budget_.maxSize_ >= 0 && entryBytes_ + bytes > budget_.maxSize_) budget_.Refuse(true);
  budget_.Take(bytes);
  entryBytes_ += bytes;
  dest_.Write(buffer, n);
}

}  // namespace pressor::cli
