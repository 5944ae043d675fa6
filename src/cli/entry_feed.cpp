// How many threads a feed of entries runs on.
#include "cli/entry_feed.h"

#include <thread>

namespace pressor::cli {

unsigned FeedJobs(unsigned jobs, size_t entries) {
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(entries, 1)));
}

}  // namespace pressor::cli
