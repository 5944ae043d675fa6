#include "cli/window_text_fit.h"

#include <array>
#include <vector>

namespace pressor::cli {

namespace {

// Pixels per character from ' ' to '~'; other bytes (accented letters among
// them) count as the widest lower-case letters.
constexpr std::array<int, 95> kWidths = {
    // space ! " # $ % & ' ( ) * + , - . /
    4, 3, 5, 8, 7, 10, 9, 3, 4, 4, 6, 8, 4, 5, 4, 5,
    // 0-9
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    // : ; < = > ? @
    4, 4, 8, 8, 8, 7, 12,
    // A-Z
    9, 8, 9, 9, 8, 7, 9, 9, 4, 6, 8, 7, 10, 9, 9, 8, 9, 9, 8, 8, 9, 8, 12, 8, 8, 8,
    // [ \ ] ^ _ `
    4, 5, 4, 6, 7, 4,
    // a-z
    7, 7, 6, 7, 7, 4, 7, 7, 3, 3, 6, 3, 9, 7, 7, 7, 7, 5, 6, 4, 7, 7, 9, 6, 7, 6,
    // { | } ~
    5, 3, 5, 8};
constexpr int kOtherWidth = 8;

// The window's places, in design pixels.
constexpr int kLabelWidth = 278, kLabelLines = 2;  // 28 pixels high, 13-pixel lines
constexpr int kButtonTextWidth = 89 - 10;          // the button less its frame
constexpr int kTitleWidth = 317 - 70;              // the title bar less icon and close box

int CharWidth(unsigned char c) {
  return c >= 0x20 && c <= 0x7E ? kWidths[c - 0x20] : kOtherWidth;
}

std::string Shown(const std::string& text) {
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

}  // namespace

int TextWidth(const std::string& text) {
  int width = 0;
  for (unsigned char c : Shown(text)) width += CharWidth(c);
  return width;
}

int WrappedLines(const std::string& text, int width) {
  const std::string shown = Shown(text);
  int lines = 0, used = 0;
  const int space = CharWidth(' ');
  size_t i = 0;
  while (i < shown.size()) {
    while (i < shown.size() && shown[i] == ' ') ++i;
    size_t end = i;
    int word = 0;
    while (end < shown.size() && shown[end] != ' ') word += CharWidth(shown[end++]);
    if (end == i) break;
    i = end;
    if (lines > 0 && used + space + word <= width) {
      used += space + word;
      continue;
    }
    // A new line; a word wider than a line is broken over several.
    lines += word > width ? (word + width - 1) / width : 1;
    used = word > width ? word % width : word;
  }
  return lines;
}

std::optional<std::string> TextMisfit(int index, const std::string& text) {
  auto oneLine = [&](const char* place, int width) -> std::optional<std::string> {
    const int needed = TextWidth(text);
    if (needed <= width) return std::nullopt;
    return std::string(place) + " shows about " + std::to_string(width) +
           " pixels; this text needs " + std::to_string(needed) + ", so its end would be cut";
  };
  switch (index) {
    case 0:
      return oneLine("the cancel button", kButtonTextWidth);
    case 1:
    case 5: {
      const int lines = WrappedLines(text, kLabelWidth);
      if (lines <= kLabelLines) return std::nullopt;
      return "the window's status text shows " + std::to_string(kLabelLines) +
             " lines; this text needs " + std::to_string(lines) + ", so the rest would not show";
    }
    case 7:
      return oneLine("the window's title", kTitleWidth);
    default:
      return std::nullopt;
  }
}

}  // namespace pressor::cli
