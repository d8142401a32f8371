/* Log handler, timer source and random numbers. */
#include <kApi/kCoreLib.h>
#include <kApi/kTimer.h>
#include <kApi/kRandom.h>
#include <kApi/kObject.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace xk
{
namespace
{
// Supplies log output, a scaled clock and random numbers. kLogf packs its arguments for kLogvf,
// which passes them to the current handler, by default DefaultLogf writing to stderr. The clock
// reads its query function and scale from globals, and the random functions draw on one atomic
// state.
std::mutex& LogMutex()
{
    static std::mutex* m = new std::mutex;   /* outlives static destruction: logs may come late */
    return *m;
}

kStatus DefaultLogf(const kChar* format, va_list args)
{
    if (!format) return kERROR_PARAMETER;
    char small[1024];
    va_list copy;
    // vsnprintf uses up its va_list, so the first pass gets a copy and args is left for the
    // second.
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n < 0) return kERROR_FORMAT;
    std::string big;
    const char* line = small;
    // n leaves out the terminator: 1023 characters fit in small, while 1024 need a buffer of 1025.
    if ((size_t)n >= sizeof(small))
    {
        big.resize((size_t)n + 1);
        vsnprintf(&big[0], big.size(), format, args);
        line = big.c_str();
    }
    std::lock_guard<std::mutex> lock(LogMutex());
    fputs(line, stderr);
    if (n == 0 || line[n - 1] != '\n') fputc('\n', stderr);
    fflush(stderr);
    return kOK;
}

k64u SteadyNanoseconds()
{
    return (k64u)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::atomic<k64u> randomState{0x853C49E6748FEA9Bull};

k64u Mix(k64u z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
}
}

kLogfFx xkCoreLib_logfFx = xk::DefaultLogf;
kTimerQueryFx xkCoreLib_timerQueryFx = xk::SteadyNanoseconds;
k64u xkCoreLib_timerMultiplier = 1;
k64u xkCoreLib_timerDivider = 1000;

kFx(kStatus) kCoreLib_SetLogfHandler(kLogfFx handler)
{
    kFAULT_POINT("kCoreLib_SetLogfHandler");
    // A null handler restores the default.
    xkCoreLib_logfFx = handler ? handler : xk::DefaultLogf;
    return kOK;
}

kFx(kStatus) kLogvf(const kChar* format, va_list args)
{
    kFAULT_POINT("kLogvf");
    if (!format) return kERROR_PARAMETER;
    kLogfFx handler = xkCoreLib_logfFx ? xkCoreLib_logfFx : xk::DefaultLogf;
    return handler(format, args);
}

kFx(kStatus) kLogf(const kChar* format, ...)
{
    kFAULT_POINT("kLogf");
    if (!format) return kERROR_PARAMETER;
    va_list args;
    va_start(args, format);
    kStatus status = kLogvf(format, args);
    va_end(args);
    return status;
}

kFx(k64u) kTimer_Now(void)
{
    kTimerQueryFx query = xkCoreLib_timerQueryFx;
    k64u divider = xkCoreLib_timerDivider;
    if (!query || divider == 0) return 0;
    // By default 5,000,000 ns become 5000 µs. Dividing last keeps the fraction until the end.
    return (query() * xkCoreLib_timerMultiplier) / divider;
}

kFx(void) kRandom_Seed(k64u seed)
{
    xk::randomState.store(seed, std::memory_order_relaxed);
}

// fetch_add returns the old state, so the step is added once more. Concurrent callers each get a
// different state without a lock.
kFx(k64u) kRandom64u(void)
{
    /* splitmix64: the state walks by a fixed odd step, the output is a mix of it. */
    k64u s = xk::randomState.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed) + 0x9E3779B97F4A7C15ull;
    return xk::Mix(s);
}

kFx(k32u) kRandom32u(void)
{
    return (k32u)(kRandom64u() >> 32);
}

kFx(kSize) kRandomSize(void)
{
    return (kSize)kRandom32u();
}
