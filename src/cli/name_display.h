// Stored names as people see them: decoded through the DOS code page that
// --name-encoding names (cp437 by default) into the locale's character set
// (characters it cannot hold as "?"), with control characters shown
// as \xNN so that a hostile name cannot move the cursor or hide text.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace pressor::cli {

// Adds --name-encoding (the DOS code page of stored names, default cp437).
CLI::Option* AddNameEncodingOption(CLI::App& command, std::string& encoding);

// A stored name for people: in the locale's character set, control
// characters escaped.
std::string DisplayName(const std::string& stored, const std::string& encoding);
// Text with control characters shown as \xNN, for messages that quote names.
std::string EscapeControls(const std::string& text);

}  // namespace pressor::cli
