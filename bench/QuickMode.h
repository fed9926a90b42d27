#pragma once
// The benchmarks' quick mode (`make bench BENCH_QUICK=1`, or BENCH_QUICK=1 in
// a benchmark's environment): each benchmark runs a small scene for a short
// time and prints every one of its lines with the same labels, so that a
// test can check what `make bench` prints; the figures then mean nothing.
#include <cstdlib>
#include <cstring>

namespace orvbench {

// True when BENCH_QUICK is set to anything but "" or "0".
inline bool quickMode()
{
    static const bool quick = [] {
        const char* value = std::getenv("BENCH_QUICK");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return quick;
}

// `full` as the benchmark measures it, or `quick` in quick mode.
template <class T> T quickOr(T full, T quick) { return quickMode() ? quick : full; }

} // namespace orvbench
