#include "cli/json_writer.h"

#include <cstdio>

namespace pressor::cli {

namespace {

// A value as PrintJson writes it: bytes that are not UTF-8 become U+FFFD.
std::string Dumped(const Json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

JsonWriter::JsonWriter() {
  Open('{', '}');
}

void JsonWriter::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void JsonWriter::Next() {
  Level& level = levels_.back();
  Write(level.empty ? "\n" : ",\n");
  level.empty = false;
  Write(Indent(levels_.size()));
}

// The value's lines, all but the first moved in to this depth (a string in
// JSON holds no raw newline, so every newline is the layout's).
void JsonWriter::WriteValue(const Json& value) {
  const std::string text = Dumped(value);
  const std::string indent = Indent(levels_.size());
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  size_t from = 0;
  for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
    out.append(text, from, at + 1 - from);
    out += indent;
  }
  out.append(text, from);
  Write(out);
}

void JsonWriter::Open(char open, char close) {
  Write(std::string_view(&open, 1));
  levels_.push_back({close});
}

void JsonWriter::Member(std::string_view key, const Json& value) {
  Next();
  Write(Dumped(Json(std::string(key))));
  Write(": ");
  WriteValue(value);
}

void JsonWriter::Members(const Json& object) {
  for (const auto& [key, value] : object.items()) Member(key, value);
}

void JsonWriter::BeginObject(std::string_view key) {
  Next();
  Write(Dumped(Json(std::string(key))));
  Write(": ");
  Open('{', '}');
}

void JsonWriter::BeginArray(std::string_view key) {
  Next();
  Write(Dumped(Json(std::string(key))));
  Write(": ");
  Open('[', ']');
}

void JsonWriter::Element(const Json& value) {
  Next();
  WriteValue(value);
}

void JsonWriter::BeginObject() {
  Next();
  Open('{', '}');
}

void JsonWriter::End() {
  const Level level = levels_.back();
  levels_.pop_back();
  if (!level.empty) {
    Write("\n");
    Write(Indent(levels_.size()));
  }
  Write(std::string_view(&level.close, 1));
  if (levels_.empty()) {
    Write("\n");
    std::fflush(stdout);
  }
}

}  // namespace pressor::cli
