// How many processors this process may run on: the default number of jobs
// of the commands that work in parallel.
#pragma once

namespace pressor {

// The processors of the process's affinity mask (as taskset, cgroups' cpusets
// and nproc see them), at least 1; all the machine's when the mask cannot be
// read.
unsigned AvailableProcessors();

}  // namespace pressor
