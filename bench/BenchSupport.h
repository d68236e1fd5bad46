// Helpers shared by the benchmark programs: the process's peak memory and a
// blocking read for the programs that drive a plain socket themselves.
#pragma once

#include <sys/resource.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace korvo::bench {

// The process's peak resident memory so far, in MB (ru_maxrss is in KB on Linux).
inline double PeakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Reads exactly count bytes from a blocking socket; false on error or when the peer closes first.
inline bool ReadAll(int fd, uint8_t* buffer, size_t count) {
    while (count > 0) {
        const ssize_t got = recv(fd, buffer, count, 0);
        if (got <= 0) return false;
        buffer += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

} // namespace korvo::bench
