// The shortened list of names.
#include "cli/name_list.h"

#include <algorithm>

namespace pressor::cli {

std::string NameList(const std::vector<std::string>& names, bool all) {
  // With 25 names and all false this is 20, and the tail says "and 5 more"; with 20 names or fewer
  // no tail is added.
  const size_t shown = all ? names.size() : std::min(names.size(), kNamedFailures);
  std::string text;
  for (size_t i = 0; i < shown; ++i) text += (i == 0 ? "" : ", ") + names[i];
  if (shown < names.size())
    text += " and " + std::to_string(names.size() - shown) + " more (-v names all)";
  return text;
}

}  // namespace pressor::cli
