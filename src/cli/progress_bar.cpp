// The bar's drawing: label, bar, percentage, rate and time left, redrawn in
// place with "\r" and cleared before any other line is printed.
#include "cli/progress_bar.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"

namespace pressor::cli {

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ProgressBar::ProgressBar(bool wanted, int64_t total, std::string label)
    : enabled_(wanted && IsTerminal(StandardStream::kError) && total > 0),
      total_(total),
      label_(std::move(label)),
      startMs_(NowMs()) {}

ProgressBar::~ProgressBar() {
  Done();
}

void ProgressBar::Update(int64_t done) {
  if (!enabled_) return;
  const int64_t now = NowMs();
  // At most ten redraws a second, the last one included: threads finishing
  // together must not flood the terminal.
  if (lastDrawMs_ >= 0 && now - lastDrawMs_ < 100) return;
  lastDrawMs_ = now;
  shown_ = true;
  done = std::min(done, total_);
  const double seconds = static_cast<double>(now - startMs_) / 1000.0;
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  char eta[32] = "--:--";
  if (rate > 0) {
    const auto left = static_cast<long>(static_cast<double>(total_ - done) / rate);
    std::snprintf(eta, sizeof eta, "%02ld:%02ld", left / 60, left % 60);
  }
  char label[16], figures[64];
  std::snprintf(label, sizeof label, "%-12.12s", label_.c_str());
  std::snprintf(figures, sizeof figures, "%3d%% %7.1f MB/s %s left",
                static_cast<int>(done * 100 / total_), rate / 1e6, eta);
  // One column is kept free: writing the last one wraps on some terminals.
  // The bar takes what the label and the figures leave, up to 30 columns,
  // and goes when fewer than 5 are left; then the line is cut.
  const int columns = std::max(TerminalColumns(StandardStream::kError).value_or(80), 2) - 1;
  std::string line = label;
  const int room = columns - static_cast<int>(line.size() + std::strlen(figures)) - 4;
  if (room >= 5) {
    const int width = std::min(room, 30);
    const auto filled = static_cast<size_t>(done * width / total_);
    line += " [" + std::string(filled, '#') +
            std::string(static_cast<size_t>(width) - filled, ' ') + "] ";
  } else {
    line += " ";
  }
  line += figures;
  if (static_cast<int>(line.size()) > columns) line.resize(static_cast<size_t>(columns));
  // Spaces over what a longer line drawn before left behind.
  const int pad = std::max(drawn_ - static_cast<int>(line.size()), 0);
  std::fprintf(stderr, "\r%s%*s", line.c_str(), pad, "");
  drawn_ = static_cast<int>(line.size()) + pad;
  std::fflush(stderr);
}

void ProgressBar::Done() {
  if (!enabled_ || !shown_) return;
  std::fprintf(stderr, "\r%*s\r", drawn_, "");
  drawn_ = 0;
  std::fflush(stderr);
  shown_ = false;  // the next Update draws again, but not sooner than the limit
}

}  // namespace pressor::cli
