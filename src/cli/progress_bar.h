// The one-line progress bar of the long commands (test, extract): drawn
// on standard error only when that is a terminal, so that logs and pipes
// get no control characters, and at most ten times a second. The line fits
// the terminal's width, so that it redraws in place instead of wrapping.
#pragma once

#include <cstdint>
#include <string>

namespace pressor::cli {

// A one-line progress bar on stderr, drawn only when stderr is a terminal.
class ProgressBar {
 public:
  ProgressBar(bool wanted, int64_t total, std::string label);
  ~ProgressBar();
  void Update(int64_t done);
  // Clears the line.
  void Done();

 private:
  bool enabled_;
  int64_t total_;
  std::string label_;
  int64_t lastDrawMs_ = -1;
  bool shown_ = false;  // a bar is on the line
  int drawn_ = 0;       // columns of the line drawn last
  int64_t startMs_;
};

}  // namespace pressor::cli
