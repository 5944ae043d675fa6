// One JSON document written to standard output piece by piece, laid out
// exactly as PrintJson lays out a whole one (two spaces a level), so that a
// listing of a million entries holds one entry's object at a time instead
// of the document.
//
//   JsonWriter out;                       // "{"
//   out.Member("archive", ArchiveJson(...));
//   out.BeginArray("entries");
//   for (...) out.Element(EntryJson(...));
//   out.End();                            // the array
//   out.End();                            // the document, with its newline
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/json_listing.h"

namespace pressor::cli {

class JsonWriter {
 public:
  // Writes the document's opening brace.
  JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  // A member of the innermost object, its value whole.
  void Member(std::string_view key, const Json& value);
  // Every member of a whole object, in its order.
  void Members(const Json& object);
  // An object or array opened as a member of the innermost object.
  void BeginObject(std::string_view key);
  void BeginArray(std::string_view key);
  // An element of the innermost array, whole, or an object opened there.
  void Element(const Json& value);
  void BeginObject();
  // Closes the innermost object or array; closing the document ends it with
  // a newline and flushes standard output.
  void End();

 private:
  struct Level {
    char close;
    bool empty = true;
  };
  // The separator and indentation before the next member or element.
  void Next();
  void Open(char open, char close);
  void WriteValue(const Json& value);
  void Write(std::string_view text);
  std::string Indent(size_t depth) const { return std::string(2 * depth, ' '); }

  std::vector<Level> levels_;
};

}  // namespace pressor::cli
