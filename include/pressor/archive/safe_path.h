// The rules that keep an extracted name inside the target folder.
//
// A stored name is refused when it is absolute (begins with "\" or "/"),
// carries a drive ("X:"), has a "." or ".." component, an empty component or
// a NUL byte. Components are separated by "\" and by the host's "/". A
// "\"-rooted name may be allowed on request; ".." never is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

// Why the name is unsafe, or nothing when it may be written.
std::optional<std::string> UnsafeNameReason(std::string_view name, bool allowAbsolute);

// The components of a name, split at "\" and "/" (empty ones dropped): the
// folders on its way, then the file's own name.
std::vector<std::string> NameComponents(std::string_view name);

}  // namespace pressor

#pragma GCC visibility pop
