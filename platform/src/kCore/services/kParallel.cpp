/* The worker pool and the sliced executor. */
#include <kApi/kParallel.h>
#include <kApi/kObject.h>
#include <Qo/QoException.h>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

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
struct Job
{
    kParallelFx fx;
    void* receiver;
    void* context;
    kSize sliceCount;
    std::atomic<kSize> next{0};
    std::atomic<kSize> done{0};
    std::atomic<kStatus> status{kOK};
    kSize users = 0;                  /* workers holding the job; guarded by the pool mutex */
    std::condition_variable finished;
};

thread_local bool onWorker = false;
thread_local kSize workerIndex = 0;

std::atomic<kSize> sliceSetting{0};

kStatus RunSlice(Job& job, kSize slice, kSize worker)
{
    kParallelArgs args{job.context, worker, slice, job.sliceCount};
    try
    {
        return job.fx(job.receiver, job.context, &args);
    }
    catch (const Qo::Exception& e)
    {
        return e.Status();
    }
    catch (...)
    {
        return kERROR;
    }
}

/* Claims and runs slices until none is left. */
void Work(Job& job, kSize worker)
{
    for (;;)
    {
        kSize slice = job.next.fetch_add(1, std::memory_order_relaxed);
        if (slice >= job.sliceCount) return;
        if (job.status.load(std::memory_order_relaxed) == kOK)
        {
            kStatus s = RunSlice(job, slice, worker);
            if (s != kOK)
            {
                kStatus expected = kOK;
                job.status.compare_exchange_strong(expected, s);
            }
        }
        job.done.fetch_add(1, std::memory_order_acq_rel);
    }
}
}
}

struct xkThreadPoolStruct
{
    /* Starts the workers; the pool is created once and never destroyed, so that workers never
     * wait on a torn-down mutex while the process exits. */
    explicit xkThreadPoolStruct(kSize count)
    {
        for (kSize i = 0; i < count; ++i) threads.emplace_back([this, i] { Loop(i); });
        for (auto& t : threads) t.detach();
    }

    void Loop(kSize index)
    {
        xk::onWorker = true;
        xk::workerIndex = index;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            wake.wait(lock, [this] { return !queue.empty(); });
            xk::Job* job = queue.front();
            job->users++;
            lock.unlock();
            xk::Work(*job, index);
            lock.lock();
            /* Only the front job is ever worked on, so it is still at the front unless another
             * worker has already retired it. */
            if (!queue.empty() && queue.front() == job) queue.pop_front();
            if (--job->users == 0) job->finished.notify_all();
        }
    }

    kStatus Execute(xk::Job& job)
    {
        std::unique_lock<std::mutex> lock(mutex);
        queue.push_back(&job);
        /* Wake only as many workers as there are slices. */
        kSize wanted = job.sliceCount < threads.size() ? job.sliceCount : threads.size();
        for (kSize i = 0; i < wanted; ++i) wake.notify_one();
        job.finished.wait(lock, [&job] {
            return job.users == 0 && job.done.load(std::memory_order_acquire) == job.sliceCount;
        });
        return job.status.load();
    }

    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<xk::Job*> queue;
};

kFx(kThreadPool) kThreadPool_Default(void)
{
    static xkThreadPoolStruct* pool = [] {
        unsigned n = std::thread::hardware_concurrency();
        return new xkThreadPoolStruct(n == 0 ? 1 : n);
    }();
    return pool;
}

kFx(kSize) kThreadPool_Count(kThreadPool pool)
{
    return pool ? pool->threads.size() : 0;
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
    if (slices == 0) slices = kThreadPool_Count(pool);

    xk::Job job;
    job.fx = fx;
    job.receiver = receiver;
    job.context = context;
    job.sliceCount = slices;

    if (xk::onWorker || slices == 1)
    {
        /* Nested: the pool may be busy with the outer execution, so run here. A single slice
         * gains nothing from a hand-over to a worker. */
        xk::Work(job, xk::onWorker ? xk::workerIndex : 0);
        return job.status.load();
    }
    return pool->Execute(job);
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
