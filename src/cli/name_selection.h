// Which entries the NAME arguments of list, test and extract choose. A NAME
// is an exact stored name, a folder (everything below it), or a wildcard
// pattern: "*" any run of characters (separators too), "?" one character,
// "[...]" one of a set ("[!...]" or "[^...]" none of it, "a-z" ranges).
// "/" and "\" are the same separator; A-Z match in either case, as the
// archive's names do.
#pragma once

#include <string>
#include <vector>

namespace pressor::cli {

class NameSelection {
 public:
  // names as the user typed them (UTF-8), converted to the archive's code
  // page; Exception for a name that has no form there.
  NameSelection(const std::vector<std::string>& names, const std::string& encoding);

  // True when the stored name is chosen (every name is when no NAME was
  // given); the NAMEs it matches count as found.
  bool Matches(const std::string& stored);
  // The NAMEs that matched nothing so far, as typed.
  std::vector<std::string> Unmatched() const;

 private:
  std::vector<std::string> typed_;
  std::vector<std::string> patterns_;  // stored code page, "\" separators, A-Z folded
  std::vector<bool> found_;
};

// The name with a-z folded to A-Z and "/" made "\": equal for two names that
// the archive's world takes as one.
std::string FoldedName(const std::string& stored);

// True when the folded pattern matches all of the folded name.
bool WildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace pressor::cli
