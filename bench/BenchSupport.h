// Helpers shared by the benchmark programs.
#pragma once

#include <sys/resource.h>

namespace korvo::bench {

// The process's peak resident memory so far, in MB (ru_maxrss is in KB on Linux).
inline double PeakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace korvo::bench
