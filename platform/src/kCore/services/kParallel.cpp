/* The worker pool and the sliced executor.
 *
 * A pool of size n has n - 1 threads of its own (worker indices 0 .. n - 2); a caller of
 * kParallel_Execute takes part under index n - 1. A call publishes its job in one of a few slots,
 * bumps a generation word and wakes every sleeping worker with one futex call; every thread then
 * claims slices from the job's shared counter until none is left. Idle workers spin briefly
 * before they sleep, so that the executions of one frame find them awake. */
#include <kApi/kParallel.h>
#include <kApi/kCoreLib.h>
#include <kApi/kObject.h>
#include <Qo/QoException.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

struct kParallelArgs
{
    void* context;
    kSize workerIndex;
    kSize sliceIndex;
    kSize sliceCount;
};

namespace xk
{
namespace
{
constexpr kSize kMaxPoolSize = 1024;
constexpr kSize kSlotCount = 16;                            /* concurrent callers beyond run inline */
/* Spins before a sleep: long enough to span the gaps between the executions of one frame, short
 * enough not to hold cores that a busy machine needs. */
constexpr std::chrono::microseconds kIdleSpin{100};     /* a worker's, once no job is open */
constexpr std::chrono::microseconds kCallerSpin{100};   /* a caller's, for the last slices */

inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

inline void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected)
{
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "futex word");
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

inline void FutexWake(std::atomic<std::uint32_t>& word, int count)
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

inline void FutexWakeAll(std::atomic<std::uint32_t>& word)
{
    FutexWake(word, INT_MAX);
}

/* Spins until stop() holds or the time is up; true if stop() held. The spin yields between
 * rounds: on a machine with more runnable threads than cores, the thread it waits for may be the
 * one waiting for this core. */
template <typename Stop>
bool SpinUntil(Stop stop, std::chrono::microseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        for (int i = 0; i < 64; ++i)
        {
            if (stop()) return true;
            Pause();
        }
        if (std::chrono::steady_clock::now() >= until) return stop();
        std::this_thread::yield();
    }
}

/* One execution's shared state. A worker enters a slot by counting itself among its users and
 * reads the job only if the slot was open as it entered; a caller takes a slot only when nobody
 * owns it or is inside, so a job never changes under a worker that works on it, and the caller
 * closing a slot never waits for a worker that is still on its way out. */
constexpr std::uint64_t kTaken = 1;     /* owned by a caller */
constexpr std::uint64_t kOpen = 2;      /* open to workers */
constexpr std::uint64_t kUser = 4;      /* one worker inside */

struct alignas(64) Job
{
    kParallelFx fx = nullptr;
    void* receiver = nullptr;
    void* context = nullptr;
    kSize sliceCount = 0;
    std::atomic<std::uint64_t> state{0};

    alignas(64) std::atomic<kSize> next{0};
    alignas(64) std::atomic<kSize> done{0};
    std::atomic<kStatus> status{kOK};
    std::atomic<std::uint32_t> finished{0};   /* 0 running, 1 finished, 2 finished awaited by a sleeper */
};

std::atomic<kSize> sliceSetting{0};

thread_local bool inSlice = false;       /* a nested execution runs inline */
thread_local kSize sliceWorker = 0;      /* the worker index of the running slice */

kStatus RunSlice(Job& job, kSize slice, kSize worker)
{
    kParallelArgs args{job.context, worker, slice, job.sliceCount};
    const bool outerInSlice = inSlice;
    const kSize outerWorker = sliceWorker;
    inSlice = true;
    sliceWorker = worker;
    kStatus status;
    try
    {
        status = job.fx(job.receiver, job.context, &args);
    }
    catch (const Qo::Exception& e)
    {
        status = e.Status();
    }
    catch (...)
    {
        status = kERROR;
    }
    inSlice = outerInSlice;
    sliceWorker = outerWorker;
    return status;
}

/* Claims and runs slices until none is left; once a slice has failed, the rest are skipped.
 * True if it claimed any. */
bool Work(Job& job, kSize worker)
{
    for (bool claimed = false;; claimed = true)
    {
        const kSize slice = job.next.fetch_add(1, std::memory_order_relaxed);
        if (slice >= job.sliceCount) return claimed;
        if (job.status.load(std::memory_order_relaxed) == kOK)
        {
            const kStatus s = RunSlice(job, slice, worker);
            if (s != kOK)
            {
                kStatus expected = kOK;
                job.status.compare_exchange_strong(expected, s);
            }
        }
        if (job.done.fetch_add(1, std::memory_order_acq_rel) + 1 == job.sliceCount)
        {
            if (job.finished.exchange(1, std::memory_order_acq_rel) == 2) FutexWakeAll(job.finished);
        }
    }
}

/* The size a new default pool takes: the one set, else QDK_THREADS, else the machine's cores. */
kSize DefaultPoolSize(kSize requested)
{
    if (requested) return requested;
    const unsigned cores = std::thread::hardware_concurrency();
    kSize size = cores == 0 ? 1 : (cores > kMaxPoolSize ? kMaxPoolSize : cores);
    const char* text = std::getenv("QDK_THREADS");
    if (text && *text)
    {
        kSize n = 0;
        bool good = true;
        for (const char* c = text; *c && good; ++c)
        {
            if (*c < '0' || *c > '9') good = false;
            else n = n * 10 + (kSize)(*c - '0');
            if (n > kMaxPoolSize) good = false;
        }
        if (good && n >= 1) size = n;
        else kLogf("QDK_THREADS must be a count from 1 to %u, not \"%s\"; using %u threads",
                   (unsigned)kMaxPoolSize, text, (unsigned)size);
    }
    return size;
}
}
}

struct xkThreadPoolStruct
{
    /* Starts the workers. The pool is created once and never destroyed, so that workers never
     * touch torn-down state while the process exits. A worker that cannot be started leaves a
     * smaller pool. */
    explicit xkThreadPoolStruct(kSize size)
    {
        kSize started = 0;
        for (kSize i = 0; i + 1 < size; ++i)
        {
            try
            {
                std::thread(&xkThreadPoolStruct::Loop, this, i).detach();
                ++started;
            }
            catch (const std::system_error&)
            {
                break;
            }
        }
        count = started + 1;
    }

    /* A worker's life: work while any job has slices left, spin a little, then sleep until the
     * generation moves. */
    void Loop(kSize index)
    {
        for (;;)
        {
            const std::uint32_t seen = generation.load(std::memory_order_seq_cst);
            if (WorkAny(index)) continue;
            if (xk::SpinUntil([&] { return generation.load(std::memory_order_relaxed) != seen; }, xk::kIdleSpin)) continue;
            sleepers.fetch_add(1, std::memory_order_seq_cst);
            if (generation.load(std::memory_order_seq_cst) == seen) xk::FutexWait(generation, seen);
            sleepers.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    /* Works on every open job once; true if it ran any slice. A job whose slices are all taken
     * stays open until its caller closes it, and is not entered again before the generation moves. */
    bool WorkAny(kSize index)
    {
        bool any = false;
        for (xk::Job& job : jobs)
        {
            if (!(job.state.load(std::memory_order_relaxed) & xk::kOpen)) continue;
            const std::uint64_t entered = job.state.fetch_add(xk::kUser, std::memory_order_acquire);
            if ((entered & xk::kOpen) && xk::Work(job, index)) any = true;
            job.state.fetch_sub(xk::kUser, std::memory_order_release);
        }
        return any;
    }

    /* A slot nobody owns or is inside, now the caller's; null if there is none. */
    xk::Job* Take()
    {
        for (xk::Job& job : jobs)
        {
            std::uint64_t expected = 0;
            if (job.state.load(std::memory_order_relaxed) == 0 &&
                job.state.compare_exchange_strong(expected, xk::kTaken, std::memory_order_acquire))
            {
                return &job;
            }
        }
        return nullptr;
    }

    kStatus Execute(xk::Job& job)
    {
        job.next.store(0, std::memory_order_relaxed);
        job.done.store(0, std::memory_order_relaxed);
        job.status.store(kOK, std::memory_order_relaxed);
        job.finished.store(0, std::memory_order_relaxed);
        job.state.fetch_or(xk::kOpen, std::memory_order_release);
        generation.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers.load(std::memory_order_seq_cst) != 0) xk::FutexWakeAll(generation);

        xk::Work(job, count - 1);

        if (!xk::SpinUntil([&] { return job.finished.load(std::memory_order_acquire) != 0; }, xk::kCallerSpin))
        {
            std::uint32_t expected = 0;
            if (job.finished.compare_exchange_strong(expected, 2, std::memory_order_acq_rel))
            {
                while (job.finished.load(std::memory_order_acquire) == 2) xk::FutexWait(job.finished, 2);
            }
        }
        const kStatus status = job.status.load(std::memory_order_acquire);

        /* Close the slot and give it up; a worker still inside only fails its last claim, and the
         * slot is free again once it has left. */
        job.state.fetch_and(~(xk::kTaken | xk::kOpen), std::memory_order_acq_rel);
        return status;
    }

    kSize count = 1;
    alignas(64) std::atomic<std::uint32_t> generation{0};
    alignas(64) std::atomic<int> sleepers{0};
    xk::Job jobs[xk::kSlotCount];
};

namespace
{
std::mutex poolMutex;                               /* guards the start of the pool */
kSize requestedSize = 0;
std::atomic<xkThreadPoolStruct*> defaultPool{nullptr};
}

kFx(kThreadPool) kThreadPool_Default(void)
{
    xkThreadPoolStruct* pool = defaultPool.load(std::memory_order_acquire);
    if (pool) return pool;
    std::lock_guard<std::mutex> lock(poolMutex);
    pool = defaultPool.load(std::memory_order_relaxed);
    if (!pool)
    {
        pool = new xkThreadPoolStruct(xk::DefaultPoolSize(requestedSize));
        defaultPool.store(pool, std::memory_order_release);
    }
    return pool;
}

kFx(kStatus) kThreadPool_SetDefaultCount(kSize count)
{
    if (count == 0 || count > xk::kMaxPoolSize) return kERROR_PARAMETER;
    std::lock_guard<std::mutex> lock(poolMutex);
    if (xkThreadPoolStruct* pool = defaultPool.load(std::memory_order_relaxed)) return pool->count == count ? kOK : kERROR_STATE;
    requestedSize = count;
    return kOK;
}

kFx(kSize) kThreadPool_Count(kThreadPool pool)
{
    return pool ? pool->count : 0;
}

kFx(kStatus) kParallel_SetSliceCount(kSize count)
{
    kFAULT_POINT("kParallel_SetSliceCount");
    xk::sliceSetting.store(count);
    return kOK;
}

kFx(kSize) kParallel_SliceCount(void)
{
    return xk::sliceSetting.load();
}

kFx(kStatus) kParallel_Execute(kParallelFx fx, void* receiver, void* context)
{
    kFAULT_POINT("kParallel_Execute");
    if (!fx) return kERROR_PARAMETER;
    kThreadPool pool = kThreadPool_Default();
    kSize slices = xk::sliceSetting.load();
    if (slices == 0) slices = pool->count;

    /* Nested executions, single slices, a pool without workers and callers beyond the slots run
     * here, on the caller's own worker index. */
    xk::Job* job = nullptr;
    if (!xk::inSlice && slices > 1 && pool->count > 1) job = pool->Take();
    if (!job)
    {
        xk::Job local;
        local.fx = fx;
        local.receiver = receiver;
        local.context = context;
        local.sliceCount = slices;
        xk::Work(local, xk::inSlice ? xk::sliceWorker : pool->count - 1);
        return local.status.load();
    }
    job->fx = fx;
    job->receiver = receiver;
    job->context = context;
    job->sliceCount = slices;
    return pool->Execute(*job);
}

namespace
{
/* Slice i of n rows over s slices: the first n % s slices get one row more. */
kSize SliceStart(kSize i, kSize n, kSize s)
{
    kSize base = n / s, extra = n % s;
    return i * base + (i < extra ? i : extra);
}
}

kFx(kSize) kParallelArgs_Begin(const kParallelArgs* args, kSize dimension, kSize count)
{
    if (!args || dimension != 0) return 0;
    return SliceStart(args->sliceIndex, count, args->sliceCount);
}

kFx(kSize) kParallelArgs_End(const kParallelArgs* args, kSize dimension, kSize count)
{
    if (!args) return 0;
    if (dimension != 0) return count;
    return SliceStart(args->sliceIndex + 1, count, args->sliceCount);
}

kFx(void*) kParallelArgs_Context(const kParallelArgs* args) { return args ? args->context : nullptr; }
kFx(kSize) kParallelArgs_WorkerIndex(const kParallelArgs* args) { return args ? args->workerIndex : 0; }
kFx(kSize) kParallelArgs_SliceIndex(const kParallelArgs* args) { return args ? args->sliceIndex : 0; }
kFx(kSize) kParallelArgs_SliceCount(const kParallelArgs* args) { return args ? args->sliceCount : 0; }
