// How many threads a feed of entries runs on.
#include "cli/entry_feed.h"

#include <algorithm>

#include "platform/processors.h"

namespace pressor::cli {

unsigned FeedJobs(unsigned jobs, size_t entries) {
  if (jobs == 0) jobs = AvailableProcessors();
  return static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(entries, 1)));
}

}  // namespace pressor::cli
