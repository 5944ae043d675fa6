// Saves what an X window shows as a PNG file, through Xlib alone.
#pragma once

#include <string>

namespace pressor::test {

// Captures window (an X window id) on the display and writes an RGB PNG.
// An empty result means success; otherwise it says what failed.
std::string CaptureWindowPng(const std::string& display, unsigned long window,
                             const std::string& pngPath);

}  // namespace pressor::test
