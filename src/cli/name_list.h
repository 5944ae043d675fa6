// Long lists of names in messages (failed entries, files not replaced):
// the first kNamedFailures, then "and N more", so that a run that fails on
// thousands of entries says so in a few lines; -v names them all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pressor::cli {

inline constexpr size_t kNamedFailures = 20;

// "a, b, c", or "a, b, ... and 7322 more (-v names all)" past
// kNamedFailures names unless all.
std::string NameList(const std::vector<std::string>& names, bool all);

}  // namespace pressor::cli
