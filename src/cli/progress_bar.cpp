// The bar's drawing: label, bar, percentage, rate and time left, redrawn in
// place with "\r" and cleared before any other line is printed.
#include "cli/progress_bar.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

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
  constexpr int kWidth = 30;
  const int filled = static_cast<int>(done * kWidth / total_);
  const double seconds = static_cast<double>(now - startMs_) / 1000.0;
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  char eta[32] = "--:--";
  if (rate > 0) {
    const auto left = static_cast<long>(static_cast<double>(total_ - done) / rate);
    std::snprintf(eta, sizeof eta, "%02ld:%02ld", left / 60, left % 60);
  }
  std::fprintf(stderr, "\r%-12.12s [%.*s%*s] %3d%% %7.1f MB/s %s left ", label_.c_str(), filled,
               "##############################", kWidth - filled, "",
               static_cast<int>(done * 100 / total_), rate / 1e6, eta);
  std::fflush(stderr);
}

void ProgressBar::Done() {
  if (!enabled_ || !shown_) return;
  std::fprintf(stderr, "\r%*s\r", 80, "");
  std::fflush(stderr);
  shown_ = false;  // the next Update draws again, but not sooner than the limit
}

}  // namespace pressor::cli
