// Whether a payload text fits its place in the launcher's window at its
// normal size, measured with a fixed table of character widths: those of an
// 8-point sans-serif at 96 dpi, each rounded up, so that the measure errs on
// the side of "does not fit". No window system is asked.
#pragma once

#include <optional>
#include <string>

namespace pressor::cli {

// Width in pixels of a cp1252 text as one line, accelerator "&" removed.
int TextWidth(const std::string& text);

// Lines the text takes when wrapped at blanks into lines of width pixels.
int WrappedLines(const std::string& text, int width);

// For the text of the given index (0..7): why it does not fit where the
// window shows it, or nothing when it fits or is not shown in the window
// (message box texts wrap to any length).
std::optional<std::string> TextMisfit(int index, const std::string& text);

}  // namespace pressor::cli
