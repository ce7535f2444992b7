#pragma once

// The benchmarks' one way to time and report: run a step N times, summarise the
// wall-clock samples (minimum, median, 99th percentile, maximum, mean; the thread's
// processor time beside them when taken) and print them in one uniform line.
//
// Tiny mode (--tiny on the command line, or TALLYO_BENCH_TINY=1) runs each step once
// on a tiny data size: CTest runs every benchmark that way, so that a broken benchmark
// is noticed within seconds; its figures mean nothing.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace Timing {

namespace detail {
    inline bool& tinyFlag()
    {
        static bool tiny = [] {
            const char* v = std::getenv("TALLYO_BENCH_TINY");
            return v && *v && std::strcmp(v, "0") != 0;
        }();
        return tiny;
    }
} // namespace detail

// Takes --tiny out of the arguments (so that a benchmark's own positional arguments
// keep their places) and switches tiny mode on when it was there.
inline void init(int& argc, char** argv)
{
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tiny") == 0)
            detail::tinyFlag() = true;
        else
            argv[out++] = argv[i];
    }
    argc = out;
    argv[argc] = nullptr;
}

inline bool tiny()
{
    return detail::tinyFlag();
}
// How many times to run a step: `full`, or once in tiny mode.
inline int runs(int full)
{
    return tiny() ? 1 : full;
}
// A data size: `full`, or `tinySize` in tiny mode.
inline int size(int full, int tinySize)
{
    return tiny() ? tinySize : full;
}

// Nearest rank: the sample at position floor(p/100 * n) of the sorted samples (the
// largest for p = 100); 0 without samples.
inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p / 100.0 * v.size()));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
    return v[i];
}

inline double median(std::vector<double> v)
{
    return percentile(std::move(v), 50);
}

struct Summary {
    std::size_t n = 0;
    double min = 0, median = 0, p99 = 0, max = 0, mean = 0;
    double cpuMean = -1; // processor time of the timing thread per run; -1 when not taken
};

inline Summary summarize(std::vector<double> v, double cpuTotal = -1)
{
    Summary s;
    s.n = v.size();
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    s.min = v.front();
    s.max = v.back();
    s.median = v[v.size() / 2];
    s.p99 = v[std::min(v.size() - 1, static_cast<std::size_t>(0.99 * v.size()))];
    s.mean = sum / v.size();
    if (cpuTotal >= 0)
        s.cpuMean = cpuTotal / v.size();
    return s;
}

// Processor time of the calling thread: what other programs on a busy machine do not
// inflate.
inline double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Milliseconds of wall-clock time since `from`.
inline double msSince(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

// Samples in milliseconds.
struct Samples {
    std::vector<double> ms;
    double cpuMs = -1;
    void add(double v) { ms.push_back(v); }
    Summary summary() const { return summarize(ms, cpuMs); }
};

// Runs f(i) for i = 0 .. n-1 and times each call (wall clock), with the thread's
// processor time over all of them.
template <typename F> Samples each(int n, F&& f)
{
    Samples out;
    out.ms.reserve(static_cast<std::size_t>(std::max(0, n)));
    const double cpuStart = threadCpuMs();
    for (int i = 0; i < n; ++i) {
        const auto t = std::chrono::steady_clock::now();
        f(i);
        out.ms.push_back(msSince(t));
    }
    out.cpuMs = threadCpuMs() - cpuStart;
    return out;
}

// Times one call of f; milliseconds.
template <typename F> double once(F&& f)
{
    const auto t = std::chrono::steady_clock::now();
    f();
    return msSince(t);
}

enum class Unit { Ms, Us };

// One line: what, count, min, median, p99, max, mean, and the processor time per run
// when it was taken.
inline void print(const char* what, const Summary& s, Unit unit = Unit::Ms)
{
    const double k = unit == Unit::Us ? 1000.0 : 1.0;
    const char* u = unit == Unit::Us ? "us" : "ms";
    std::string cpu;
    if (s.cpuMean >= 0) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "  cpu mean %9.3f %s", s.cpuMean * k, u);
        cpu = buf;
    }
    std::printf("%-52s n %5zu  min %9.3f  median %9.3f  p99 %9.3f  max %9.3f  mean %9.3f %s%s\n", what, s.n, s.min * k,
        s.median * k, s.p99 * k, s.max * k, s.mean * k, u, cpu.c_str());
    std::fflush(stdout);
}

inline void print(const char* what, const Samples& s, Unit unit = Unit::Ms)
{
    print(what, s.summary(), unit);
}

} // namespace Timing
