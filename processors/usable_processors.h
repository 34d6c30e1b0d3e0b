// How many processors this process may run on: the thread counts that the tools choose are sized
// from it, so that under taskset, a container's cpuset or a CI runner they take what they are given
// rather than the whole machine.
#pragma once

// The processors in the calling thread's affinity mask, at least 1; the online processors where
// the mask cannot be read.
int usable_processor_count();
