/*
 * Turns the typed names into folded patterns once, then tests stored names against them. The
 * constructor converts each name to the archive's code page and folds it, and Matches folds the
 * stored name by the same function, so the matcher can compare plain bytes. The three vectors
 * share one index: a hit on a pattern marks its place in found_, and Unmatched returns the typed
 * spelling of the places still unmarked. Its answer therefore means something only after the
 * entries have gone through Matches.
 */
#include "cli/name_selection.h"

#include <pressor/platform/exception.h>
#include "cli/host_names.h"

namespace pressor::cli {

std::string FoldedName(const std::string& stored) {
  std::string out = stored;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  return out;
}

namespace {

// Matches a "[...]" set at pattern[p] (just after the "[") against c; moves
// p past the "]". A "[" without its "]" is an ordinary character.
bool SetMatches(const std::string& pattern, size_t& p, char c, bool& isSet) {
  size_t i = p;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negate = true;
    ++i;
  }
  bool matched = false;
  bool first = true;
  for (; i < pattern.size(); ++i) {
    // A "]" standing first, also after "!" or "^", is a member: "[]A]" matches "]" or "A".
    if (pattern[i] == ']' && !first) {
      isSet = true;
      p = i + 1;
      return matched != negate;
    }
    first = false;
    // Unsigned, so that code page bytes from 0x80 up rank above ASCII in a range even where char
    // is signed.
    const unsigned char low = static_cast<unsigned char>(pattern[i]);
    unsigned char high = low;
    // In "[A-]" no range end precedes the "]", so the "-" is a member itself.
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = static_cast<unsigned char>(pattern[i + 2]);
      i += 2;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u >= low && u <= high) matched = true;
  }
  isSet = false;
  return false;
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  // Iterative matching with one backtrack point for the last "*".
  size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        starP = ++p;
        starN = n;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++n;
        continue;
      }
      if (pc == '[') {
        size_t q = p + 1;
        bool isSet = false;
        const bool hit = SetMatches(pattern, q, name[n], isSet);
        if (isSet) {
          if (hit) {
            p = q;
            ++n;
            continue;
          }
        } else if (name[n] == '[') {
          ++p;
          ++n;
          continue;
        }
      } else if (pc == name[n]) {
        ++p;
        ++n;
        continue;
      }
    }
    if (starP == std::string::npos) return false;
    // On a mismatch the last "*" takes one more character and the pattern resumes after it. "*AB"
    // on "AAB" fails at the second A, restarts there and matches. Earlier stars need no retry,
    // since the last one can absorb whatever they could.
    p = starP;
    n = ++starN;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

NameSelection::NameSelection(const std::vector<std::string>& names, const std::string& encoding)
    : typed_(names), found_(names.size(), false) {
  for (const std::string& name : names) {
    std::string reason;
    const auto stored = StoredNameOfHost(name, encoding, &reason);
    if (!stored) {
      if (auto invalid = InvalidHostTextReason(name))
        throw Exception("Name \"" + ShownHostName(name) + "\" " + *invalid);
      throw Exception("Name \"" + name + "\" has no form in " + encoding);
    }
    // Without its trailing separators "docs/" becomes "DOCS", which can equal a folder prefix in
    // Matches; a lone "\" is kept.
    std::string folded = FoldedName(*stored);
    while (folded.size() > 1 && folded.back() == '\\') folded.pop_back();
    patterns_.push_back(folded);
  }
}

bool NameSelection::Matches(const std::string& stored) {
  if (patterns_.empty()) return true;
  const std::string name = FoldedName(stored);
  bool any = false;
  for (size_t i = 0; i < patterns_.size(); ++i) {
    // The whole name, or a folder it lies in.
    bool hit = WildcardMatch(patterns_[i], name);
    // For "SUB\DIR\X.TXT" this tries "SUB", then "SUB\DIR". A separator at position 0 gives no
    // prefix, so the empty string is never tried as a folder.
    for (size_t cut = name.find('\\'); !hit && cut != std::string::npos;
         cut = name.find('\\', cut + 1))
      hit = cut > 0 && WildcardMatch(patterns_[i], name.substr(0, cut));
    if (hit) {
      // The loop goes on after a hit, so that every pattern matching this name is marked; stopping
      // here would make Unmatched report the later ones.
      found_[i] = true;
      any = true;
    }
  }
  return any;
}

std::vector<std::string> NameSelection::Unmatched() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < typed_.size(); ++i)
    if (!found_[i]) out.push_back(typed_[i]);
  return out;
}

}  // namespace pressor::cli
