#include "cli/sfx_checks.h"

#include <cstdio>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/reader.h>
#include <pressor/archive/safe_path.h>
#include <pressor/platform/exception.h>
#include "archive/installer_files.h"
#include "cli/name_display.h"
#include "cli/opened_archive.h"
#include "cli/window_text_fit.h"

namespace pressor::cli {

namespace {

// Ignores case for A-Z only. The size check comes first, so that indexing other stays in range.
bool SameName(const std::string& a, const char* b) {
  const std::string_view other(b);
  if (a.size() != other.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(other[i])) return false;
  }
  return true;
}

}  // namespace

SfxFindings CheckInstaller(Stream& archive,
                           const std::array<std::string, kPayloadTextCount>& texts) {
  SfxFindings findings;
  ReaderOptions options;  // no key: the launcher has none
  options.archiveOnly = true;
  const Reader reader(archive, options);

  bool hasSetup = false;
  std::string leftBehind;
  // An entry that hits a "continue" is not expected to be expanded as it should, so it is never
  // listed as left behind. A setup program in a folder thus gives two problems: the folder, and no
  // setup program found.
  for (const ReaderEntry& e : reader) {
    const std::string name = "\"" + DisplayName(e.storedName, "cp437") + "\"";
    if (e.storedName.find_first_of("\\/") != std::string::npos) {
      findings.problems.push_back("entry " + name +
                                  " is in a folder: the installer makes no folders in C:\\temp, "
                                  "so it would not be expanded");
      continue;
    }
    if (auto reason = UnsafeNameReason(e.storedName, false)) {
      findings.problems.push_back("entry " + name + " has a name the installer refuses (" +
                                  *reason + "): its expansion would fail (text 5)");
      continue;
    }
    if (SameName(e.storedName, "qor.dat")) {
      findings.problems.push_back("entry " + name +
                                  " would overwrite the installer's copy of its archive "
                                  "(C:\\temp\\qor.dat) while it is expanded");
      continue;
    }
    // Noted before the lock check, so a locked setup program is reported as locked and not as
    // absent too.
    if (SameName(e.storedName, kSetup32Name) || SameName(e.storedName, kSetup16Name))
      hasSetup = true;
    if (e.lock != 0) {
      findings.problems.push_back("entry " + name +
                                  " is locked with a key: the installer expands without one, so "
                                  "the expansion would fail (text 5)");
      continue;
    }
    // Decodes the whole entry, so this check takes as long as a full test of the archive. There is
    // no "continue" after a failure: the name may still be listed as left behind.
    if (const auto failure = EntryFailure(reader, e))
      findings.problems.push_back("entry " + name + " fails its test (" + *failure +
                                  "): the installer's expansion would fail (text 5)");
    if (!InTempFileList(e.storedName)) leftBehind += (leftBehind.empty() ? "" : ", ") + name;
  }
  // The tests moved the stream; it goes back to the start for the caller.
  archive.Seek(0);
  if (!hasSetup)
    findings.problems.push_back(std::string("the archive holds neither ") + kSetup32Name + " nor " +
                                kSetup16Name +
                                ": the installer would start no setup program and show text 7 "
                                "with error 2");
  if (!leftBehind.empty())
    findings.warnings.push_back(
        "left in C:\\temp after setup (the launcher deletes only its fixed "
        "list of names): " +
        leftBehind);
  // TextMisfit counts texts from 0, the messages from 1.
  for (int i = 0; i < static_cast<int>(texts.size()); ++i)
    if (auto misfit = TextMisfit(i, texts[i]))
      findings.warnings.push_back("text " + std::to_string(i + 1) + " does not fit: " + *misfit);
  return findings;
}

void ReportInstallerFindings(const SfxFindings& findings, bool force, bool quiet,
                             const std::string& refusal, const std::string& forceDoes) {
  if (!quiet)
    for (const std::string& warning : findings.warnings)
      std::fprintf(stderr, "pressor: warning: %s\n", warning.c_str());
  for (const std::string& problem : findings.problems)
    if (!force || !quiet)
      std::fprintf(stderr, "pressor: %s%s\n", force ? "warning: " : "", problem.c_str());
  if (!findings.problems.empty() && !force) {
    const size_t n = findings.problems.size();
    throw Exception(refusal + ": " + std::to_string(n) + (n == 1 ? " problem" : " problems") +
                    " above (--force " + forceDoes + ")");
  }
}

}  // namespace pressor::cli
