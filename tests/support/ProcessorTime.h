#pragma once
// The processor time the process has taken so far, in seconds: what a
// bound on work measures, as a loaded machine stretches the wall clock and
// hardly this.

#include <time.h>

namespace testsupport {

inline double processorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The same for the calling thread alone.
inline double threadProcessorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace testsupport
