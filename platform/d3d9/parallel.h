// Work split over the processor cores this process may run on: ParallelFor runs fn(first, end)
// on contiguous parts of [0, nCount) on up to that many threads, the caller's included, and
// returns once every part is done. The threads live only for the call. Parts must be independent;
// the result does not depend on how many threads ran.
#pragma once

#include <sched.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace Parallel {

// Cores in this process's affinity mask (at least 1).
inline unsigned UsableCores() {
    static const unsigned s_nCores = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) return 1u;
        return std::max(1u, static_cast<unsigned>(CPU_COUNT(&set)));
    }();
    return s_nCores;
}

// nMinPerThread: the least work worth a thread of its own, in items.
template <typename Fn>
void ParallelFor(size_t nCount, size_t nMinPerThread, Fn fn) {
    const size_t nThreads =
        std::min<size_t>({UsableCores(), 8, std::max<size_t>(1, nCount / std::max<size_t>(1, nMinPerThread))});
    if (nThreads <= 1) {
        if (nCount != 0) fn(size_t{0}, nCount);
        return;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(nThreads - 1);
    const size_t nPart = (nCount + nThreads - 1) / nThreads;
    for (size_t t = 1; t < nThreads; ++t) {
        const size_t nFirst = std::min(nCount, t * nPart), nEnd = std::min(nCount, nFirst + nPart);
        if (nFirst < nEnd) helpers.emplace_back([&fn, nFirst, nEnd] { fn(nFirst, nEnd); });
    }
    fn(size_t{0}, std::min(nCount, nPart));
    for (std::thread& t : helpers) t.join();
}

}  // namespace Parallel
