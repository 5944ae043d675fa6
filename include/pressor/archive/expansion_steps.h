// Steps of the expansion that have names of their own; exposed for tests and
// for hosts that mirror the expansion's rules.
#pragma once

#include <string>

#include <pressor/archive/pressor.h>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

// True when some item equals name, A-Z compared case-insensitively.
bool NameInList(const TStrings& list, const std::string& name);
// Everything up to and including the last "\" or "/"; without one, the
// drive of a drive-relative path ("C:" of "C:x"); else empty. A ':' after
// the second character is part of a name.
std::string DirectoryPart(const std::string& path);
// True when the path names an existing directory.
bool DirectoryPresent(const std::string& dir);
// Creates a directory and every missing one above it, parent first. A path
// whose folder part does not get shorter (such as one ending in two
// separators) raises EUnsafePath.
void MakeDirectoryPath(std::string dir);

}  // namespace pressor

#pragma GCC visibility pop
