#include <pressor/archive/safe_path.h>

namespace pressor {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::optional<std::string> UnsafeNameReason(std::string_view name, bool allowAbsolute) {
  if (name.empty()) return "the name is empty";
  if (name.find('\0') != std::string_view::npos) return "the name contains a NUL byte";
  if (name.size() >= 2 && IsLetter(name[0]) && name[1] == ':') return "the name carries a drive";
  std::string_view rest = name;
  if (name[0] == '/') return "the name is an absolute path";
  if (name[0] == '\\') {
    if (!allowAbsolute) return "the name is an absolute path";
    // Only one leading backslash is dropped: "\a" goes on as "a", while "\" alone and "\\a" are
    // refused here.
    rest.remove_prefix(1);
    if (rest.empty() || IsSeparator(rest[0])) return "the name has an empty component";
  }
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string_view component = rest.substr(start, end - start);
    if (component.empty()) return "the name has an empty component";
    if (component == "..") return "the name climbs out of the target with \"..\"";
    if (component == ".") return "the name has a \".\" component";
    // The end is tested only after the component, so "a/" takes one more round with start equal to
    // the size and is refused as empty.
    if (end == rest.size()) return std::nullopt;
    start = end + 1;
  }
}

std::vector<std::string> NameComponents(std::string_view name) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (end > start) parts.emplace_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace pressor
