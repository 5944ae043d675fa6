// Host names, which are written in the locale's character set, to and from
// the stored names' code page (--name-encoding) and the UTF-8 texts the
// reader gives. When the locale is UTF-8 (or C/POSIX) a host name is the
// UTF-8 text itself, and nothing is converted.
#pragma once

#include <optional>
#include <string>

namespace pressor::cli {

// The stored bytes (in codepage) of a host name; nothing, with *reason
// set, when the name is not valid in the locale's character set or has a
// character that codepage cannot hold.
std::optional<std::string> StoredNameOfHost(const std::string& host, const std::string& codepage,
                                            std::string* reason);

// A name as UTF-8 text -> the host's bytes for it; nothing when the
// locale's character set cannot hold one of its characters.
std::optional<std::string> HostNameOfText(const std::string& utf8);

// The same, for a file about to be written: Exception when the locale's
// character set cannot hold the name.
std::string HostNameForFile(const std::string& utf8);

// Why text meant to be in the locale's character set is not: "is not valid
// UTF-8 (the locale's character set) at byte \xE9", to follow a subject;
// nothing when it is valid.
std::optional<std::string> InvalidHostTextReason(const std::string& host);

// A host name for messages: control characters, and bytes that are not
// valid in the locale's character set, shown as \xNN.
std::string ShownHostName(const std::string& host);

// "UTF-8 (the locale's character set)" and the like, for messages.
std::string LocaleCharsetPhrase();

}  // namespace pressor::cli
