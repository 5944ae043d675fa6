// The checks pressor sfx makes before it builds an installer (and add and
// delete before they change one): the archive is
// read as the launcher will expand it (into C:\temp, no folders, no key, the
// setup program by its fixed names), and the texts are measured against
// their places in the window.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <pressor/archive/payload.h>

namespace pressor {
class Stream;
}

namespace pressor::cli {

struct SfxFindings {
  std::vector<std::string> problems;  // the installer would not work
  std::vector<std::string> warnings;  // it works, with a flaw worth knowing
};

// Reads every entry of the archive (the whole stream); header faults raise
// the component's exceptions.
SfxFindings CheckInstaller(Stream& archive,
                           const std::array<std::string, kPayloadTextCount>& texts);

// Says what the checks found on stderr (warnings not when quiet); with
// problems, refuses with Exception "<refusal>: N problems above (--force
// <forceDoes>)" unless forced, when they are said as warnings.
void ReportInstallerFindings(const SfxFindings& findings, bool force, bool quiet,
                             const std::string& refusal, const std::string& forceDoes);

}  // namespace pressor::cli
