#include "cli/sfx_checks.h"

#include "archive/exceptions.h"
#include "archive/installer_files.h"
#include "archive/pressor.h"
#include "archive/safe_path.h"
#include "cli/common.h"
#include "cli/window_text_fit.h"

namespace pressor::cli {

namespace {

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
  TPressor c;
  c.Key = 0;  // the launcher's
  ArchiveInfo info;
  const std::vector<ArchiveEntry> entries = ScanEntries(c, archive, &info);

  bool hasSetup = false;
  std::string leftBehind;
  for (const ArchiveEntry& e : entries) {
    const std::string name = "\"" + DisplayName(e.name, "cp437") + "\"";
    if (e.name.find_first_of("\\/") != std::string::npos) {
      findings.problems.push_back("entry " + name +
                                  " is in a folder: the installer makes no folders in C:\\temp, "
                                  "so it would not be expanded");
      continue;
    }
    if (auto reason = UnsafeNameReason(e.name, false)) {
      findings.problems.push_back("entry " + name + " has a name the installer refuses (" +
                                  *reason + "): its expansion would fail (text 5)");
      continue;
    }
    if (SameName(e.name, "qor.dat")) {
      findings.problems.push_back("entry " + name +
                                  " would overwrite the installer's copy of its archive "
                                  "(C:\\temp\\qor.dat) while it is expanded");
      continue;
    }
    if (SameName(e.name, kSetup32Name) || SameName(e.name, kSetup16Name)) hasSetup = true;
    if (e.header.Lock != 0) {
      findings.problems.push_back("entry " + name +
                                  " is locked with a key: the installer expands without one, so "
                                  "the expansion would fail (text 5)");
      continue;
    }
    if (const auto failure = EntryFailure(c, archive, e, info.compressId))
      findings.problems.push_back("entry " + name + " fails its test (" + *failure +
                                  "): the installer's expansion would fail (text 5)");
    if (!InTempFileList(e.name)) leftBehind += (leftBehind.empty() ? "" : ", ") + name;
  }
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
  for (int i = 0; i < static_cast<int>(texts.size()); ++i)
    if (auto misfit = TextMisfit(i, texts[i]))
      findings.warnings.push_back("text " + std::to_string(i + 1) + " does not fit: " + *misfit);
  return findings;
}

}  // namespace pressor::cli
