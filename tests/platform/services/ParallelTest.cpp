/*
 * Runs small callbacks through kParallel_Execute and checks afterwards what they recorded: which
 * rows were covered, on which worker index and thread, and what status came back. The callbacks
 * report through the object passed as receiver, and the code that started the execution reads it
 * once the call has returned. The slice count is a setting shared by the whole process, so the
 * tests set it before executing and the fixture puts it back afterwards. Further tests cover
 * nesting, several callers at once, the size of the pool and null arguments.
 */
#include <kApi/kApi.h>
#include <Qo/QoException.h>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
struct Coverage
{
    std::vector<std::atomic<int>> hits;
    std::atomic<int> badWorker{0};
    std::atomic<int> badContext{0};
    std::atomic<int> calls{0};
    // Has to be set before the execution: while it is 0, CountRows counts every worker index as
    // bad.
    kSize workers = 0;
    explicit Coverage(kSize rows) : hits(rows) {}
};

kStatus CountRows(void* receiver, void* context, kParallelArgs* args)
{
    Coverage* c = static_cast<Coverage*>(receiver);
    c->calls++;
    if (kParallelArgs_WorkerIndex(args) >= c->workers) c->badWorker++;
    // The context must arrive unchanged by both routes, as the parameter and through args, and be
    // the address of this object's own hits.
    if (kParallelArgs_Context(args) != context || context != &c->hits) c->badContext++;
    kSize n = c->hits.size();
    // The range is half open. A slice without rows has Begin equal to End, so it adds to calls but
    // touches no hit.
    for (kSize r = kParallelArgs_Begin(args, 0, n); r < kParallelArgs_End(args, 0, n); ++r) c->hits[r]++;
    return kOK;
}

class ParallelTest : public ::testing::Test
{
protected:
    // Also runs after a failed ASSERT, so a test that stops halfway does not leave its slice count
    // to the next one; 0 means one slice per worker.
    void TearDown() override { kParallel_SetSliceCount(0); }
};

struct SliceCase { const char* name; kSize rows; kSize slices; /* 0: one per worker */ };

TEST_F(ParallelTest, EveryRowExactlyOnce)
{
    kSize workers = kThreadPool_Count(kThreadPool_Default());
    ASSERT_GE(workers, 1u);
    const SliceCase cases[] = {
        {"one slice", 1000, 1},
        {"one per worker", 1000, 0},
        {"more slices than workers", 1003, 7 * workers + 3},
        {"more slices than rows", 5, 17},
        {"rows equal slices", 8, 8},
        {"no rows", 0, 4},
        {"one row", 1, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kParallel_SetSliceCount(c.slices), kOK);
        Coverage cov(c.rows);
        cov.workers = workers;
        ASSERT_EQ(kParallel_Execute(CountRows, &cov, &cov.hits), kOK);
        // Empty slices are still called: 5 rows in 17 slices give 17 calls, at least 12 of them
        // without rows, and 0 rows in 4 slices give 4.
        kSize expectedCalls = c.slices ? c.slices : workers;
        EXPECT_EQ((kSize)cov.calls.load(), expectedCalls);
        EXPECT_EQ(cov.badWorker.load(), 0);
        EXPECT_EQ(cov.badContext.load(), 0);
        for (kSize r = 0; r < c.rows; ++r) ASSERT_EQ(cov.hits[r].load(), 1) << "row " << r;
    }
}

TEST_F(ParallelTest, SlicesAreConsecutiveAndOrdered)
{
    /* Slice i covers the rows just after slice i - 1, so gathering in slice order keeps row order. */
    const kSize rows = 10, slices = 4;
    kParallel_SetSliceCount(slices);
    struct Ranges { std::mutex m; std::vector<std::pair<kSize, kSize>> bySlice = std::vector<std::pair<kSize, kSize>>(4); } ranges;
    auto fx = [](void* receiver, void*, kParallelArgs* args) -> kStatus {
        Ranges* r = static_cast<Ranges*>(receiver);
        std::lock_guard<std::mutex> lock(r->m);
        r->bySlice[kParallelArgs_SliceIndex(args)] = {kParallelArgs_Begin(args, 0, 10), kParallelArgs_End(args, 0, 10)};
        return kParallelArgs_SliceCount(args) == 4 ? kOK : kERROR;
    };
    ASSERT_EQ(kParallel_Execute(fx, &ranges, nullptr), kOK);
    kSize next = 0;
    // Each range must begin where the one before ended, from 0 up to 10, which rules out gaps and
    // overlaps. The sizes may differ: 0-2, 2-5, 5-7, 7-10 passes, as the limit is 10 / 4 + 1 = 3
    // rows.
    for (const auto& range : ranges.bySlice)
    {
        EXPECT_EQ(range.first, next);
        EXPECT_GE(range.second, range.first);
        EXPECT_LE(range.second - range.first, rows / slices + 1);
        next = range.second;
    }
    EXPECT_EQ(next, rows);
}

TEST_F(ParallelTest, FirstErrorIsReturned)
{
    kParallel_SetSliceCount(6);
    auto failing = [](void*, void*, kParallelArgs* args) -> kStatus {
        return kParallelArgs_SliceIndex(args) == 2 ? kERROR_UNSUPPORTED : kOK;
    };
    EXPECT_EQ(kParallel_Execute(failing, nullptr, nullptr), kERROR_UNSUPPORTED);

    // A Qo::Exception is turned into the status it carries; an exception of another type, as in
    // the next lambda, becomes plain kERROR.
    auto throwing = [](void*, void*, kParallelArgs* args) -> kStatus {
        if (kParallelArgs_SliceIndex(args) == 0) throw Qo::Exception(__LINE__, "test", kERROR_MISMATCH, "throwing");
        return kOK;
    };
    EXPECT_EQ(kParallel_Execute(throwing, nullptr, nullptr), kERROR_MISMATCH);

    auto foreign = [](void*, void*, kParallelArgs*) -> kStatus { throw std::runtime_error("x"); };
    EXPECT_EQ(kParallel_Execute(foreign, nullptr, nullptr), kERROR);

    EXPECT_EQ(kParallel_Execute(nullptr, nullptr, nullptr), kERROR_PARAMETER);
}

kStatus FillEight(void* receiver, void*, kParallelArgs* args)
{
    auto* hits = static_cast<std::vector<std::atomic<int>>*>(receiver);
    for (kSize r = kParallelArgs_Begin(args, 0, 8); r < kParallelArgs_End(args, 0, 8); ++r) (*hits)[r]++;
    return kOK;
}

kStatus FillThroughNested(void* receiver, void*, kParallelArgs* args)
{
    /* Each outer slice owns 8 rows and fills them through a nested execution. */
    auto* hits = static_cast<std::vector<std::atomic<int>>*>(receiver);
    kSize s = kParallelArgs_SliceIndex(args);
    std::vector<std::atomic<int>> local(8);
    // The slice count of 8 set by the test holds here too. The local counters live on this stack
    // frame, so the nested execution has to be finished when it returns.
    kStatus status = kParallel_Execute(FillEight, &local, nullptr);
    // Outer slice 3 adds to rows 24 to 31. Adding rather than assigning makes an outer slice that
    // ran twice show up as 2.
    for (kSize r = 0; r < 8; ++r) (*hits)[s * 8 + r] += local[r].load();
    return status;
}

TEST_F(ParallelTest, NestedExecuteRunsInline)
{
    std::vector<std::atomic<int>> hits(64);
    kParallel_SetSliceCount(8);
    ASSERT_EQ(kParallel_Execute(FillThroughNested, &hits, nullptr), kOK);
    for (auto& h : hits) EXPECT_EQ(h.load(), 1);
}

TEST_F(ParallelTest, ConcurrentCallersEachGetTheirRows)
{
    kParallel_SetSliceCount(0);
    kSize workers = kThreadPool_Count(kThreadPool_Default());
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    // 4 callers share the pool; 24 are more than it takes at once, and the rest run inline.
    for (int t = 0; t < 4 + 24; ++t)
    {
        if (t == 4)
        {
            // The first four must be done before the 24 start, so that the two loads are tested
            // apart.
            for (auto& c : callers) c.join();
            callers.clear();
        }
        callers.emplace_back([&failures, workers] {
            for (int round = 0; round < 50; ++round)
            {
                Coverage cov(97);
                cov.workers = workers;
                if (kParallel_Execute(CountRows, &cov, &cov.hits) != kOK) failures++;
                for (auto& h : cov.hits)
                    if (h.load() != 1) failures++;
                if (cov.badWorker.load()) failures++;
            }
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(failures.load(), 0);
}

/* Rows of pseudo-random numbers; each slice writes a per-row digest and adds its rows into the
 * partial sum of its worker index, as callers that keep one accumulator per worker do. A worker
 * index taken twice at once would show as a clash. */
struct Digest
{
    static const kSize kRows = 1001, kColumns = 37;
    std::vector<std::uint32_t> values = std::vector<std::uint32_t>(kRows * kColumns);
    std::vector<std::uint64_t> rowDigest = std::vector<std::uint64_t>(kRows);
    // Plain integers, not atomics: adding to them is correct only while no two running slices
    // share a worker index.
    std::vector<std::uint64_t> partial;
    std::vector<std::atomic<int>> busy;
    std::atomic<int> clashes{0};
    std::atomic<int> badWorker{0};

    explicit Digest(kSize workers) : partial(workers), busy(workers)
    {
        std::uint32_t x = 12345;
        // Unsigned arithmetic wraps, and the seed is fixed, so every Digest starts with the same
        // values and results from separate objects can be compared.
        for (auto& v : values) v = x = x * 1664525u + 1013904223u;
    }
};

kStatus DigestRows(void* receiver, void*, kParallelArgs* args)
{
    Digest& d = *static_cast<Digest*>(receiver);
    const kSize w = kParallelArgs_WorkerIndex(args);
    // Checked before the index is used, since it would otherwise reach past the end of busy and
    // partial. The status stays kOK and the counter reports it.
    if (w >= d.partial.size())
    {
        d.badWorker++;
        return kOK;
    }
    // exchange returns the old value: 1 means that another slice is still between here and the
    // store(0) below under the same index.
    if (d.busy[w].exchange(1) != 0) d.clashes++;
    for (kSize r = kParallelArgs_Begin(args, 0, Digest::kRows); r < kParallelArgs_End(args, 0, Digest::kRows); ++r)
    {
        std::uint64_t h = 1469598103934665603ull;
        for (kSize c = 0; c < Digest::kColumns; ++c) h = (h ^ d.values[r * Digest::kColumns + c]) * 1099511628211ull;
        d.rowDigest[r] = h;
        // The sum may wrap past 64 bits, but unsigned addition gives the same total in any order
        // and grouping, so the partial sums can be compared with plainTotal.
        d.partial[w] += h >> 8;
    }
    d.busy[w].store(0);
    return kOK;
}

TEST_F(ParallelTest, ResultsDoNotDependOnTheSliceCount)
{
    const kSize workers = kThreadPool_Count(kThreadPool_Default());
    // The same digests, computed plainly.
    Digest plain(1);
    std::uint64_t plainTotal = 0;
    for (kSize r = 0; r < Digest::kRows; ++r)
    {
        std::uint64_t h = 1469598103934665603ull;
        for (kSize c = 0; c < Digest::kColumns; ++c) h = (h ^ plain.values[r * Digest::kColumns + c]) * 1099511628211ull;
        plain.rowDigest[r] = h;
        plainTotal += h >> 8;
    }
    for (kSize slices : {1, 2, 3, 8, 64, 0})
    {
        SCOPED_TRACE("slices " + std::to_string(slices));
        ASSERT_EQ(kParallel_SetSliceCount(slices), kOK);
        for (int round = 0; round < 20; ++round)
        {
            Digest d(workers);
            ASSERT_EQ(kParallel_Execute(DigestRows, &d, nullptr), kOK);
            EXPECT_EQ(d.badWorker.load(), 0);
            EXPECT_EQ(d.clashes.load(), 0);
            ASSERT_EQ(d.rowDigest, plain.rowDigest);
            std::uint64_t total = 0;
            for (std::uint64_t p : d.partial) total += p;
            ASSERT_EQ(total, plainTotal);
        }
    }
}

/* Which thread ran each slice, under which index. Slices off the calling thread hold on until the
 * caller has run one, so the caller is sure to take part; there is always a slice left for it,
 * having one slice more than the pool has threads of its own. */
struct Placement
{
    // Taken at construction, so a Placement has to be created on the thread that then calls
    // kParallel_Execute.
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> callerRan{false};
    std::atomic<int> callerSlices{0};
    std::atomic<int> callerBadIndex{0};
    std::atomic<int> otherBadIndex{0};
    std::atomic<int> timeouts{0};
    kSize workers = 0;
};

kStatus Place(void* receiver, void*, kParallelArgs* args)
{
    Placement& p = *static_cast<Placement*>(receiver);
    const kSize w = kParallelArgs_WorkerIndex(args);
    if (std::this_thread::get_id() == p.caller)
    {
        p.callerSlices++;
        // The caller owns the last index and the other threads those below it: with 4 workers the
        // caller is 3 and the others 0 to 2.
        if (w != p.workers - 1) p.callerBadIndex++;
        p.callerRan = true;
        return kOK;
    }
    if (w >= p.workers - 1) p.otherBadIndex++;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline turns a caller that never gets a slice into a counted timeout instead of a test
    // that hangs.
    while (!p.callerRan.load())
    {
        if (std::chrono::steady_clock::now() > until)
        {
            p.timeouts++;
            break;
        }
        std::this_thread::yield();
    }
    return kOK;
}

TEST_F(ParallelTest, TheCallerRunsSlicesUnderItsOwnIndex)
{
    const kSize workers = kThreadPool_Count(kThreadPool_Default());
    // With 4 workers there are 5 slices, and at most three can be held up on the other indexes, so
    // the waiting slices cannot use up all of them.
    for (kSize slices : {workers + 1, (kSize)1})
    {
        SCOPED_TRACE("slices " + std::to_string(slices));
        ASSERT_EQ(kParallel_SetSliceCount(slices), kOK);
        for (int round = 0; round < 10; ++round)
        {
            Placement p;
            p.workers = workers;
            ASSERT_EQ(kParallel_Execute(Place, &p, nullptr), kOK);
            EXPECT_GE(p.callerSlices.load(), 1);
            if (slices == 1) { EXPECT_EQ(p.callerSlices.load(), 1); }   // a single slice stays on the caller
            EXPECT_EQ(p.callerBadIndex.load(), 0);
            EXPECT_EQ(p.otherBadIndex.load(), 0);
            EXPECT_EQ(p.timeouts.load(), 0);
        }
    }
}

TEST_F(ParallelTest, NestedSlicesKeepTheOuterIndexAndStopAtAFailure)
{
    struct Nested
    {
        std::atomic<int> mismatches{0};
        std::atomic<int> innerCalls{0};
        std::atomic<int> innerStatus{kOK};
    } n;
    struct Inner
    {
        Nested* n;
        kSize worker;
        std::thread::id thread;
    };
    kParallel_SetSliceCount(8);
    auto outer = [](void* receiver, void*, kParallelArgs* args) -> kStatus {
        Nested* n = static_cast<Nested*>(receiver);
        Inner inner{n, kParallelArgs_WorkerIndex(args), std::this_thread::get_id()};
        auto check = [](void* receiver, void*, kParallelArgs* args) -> kStatus {
            Inner* i = static_cast<Inner*>(receiver);
            if (kParallelArgs_WorkerIndex(args) != i->worker || std::this_thread::get_id() != i->thread) i->n->mismatches++;
            return kOK;
        };
        if (kParallel_Execute(check, &inner, nullptr) != kOK) n->mismatches++;
        // Only outer slice 0 goes on, so innerCalls comes from one nested run and must be exactly
        // 3; eight outer slices would mix their counts.
        if (kParallelArgs_SliceIndex(args) != 0) return kOK;
        // Inline, the slices run in order: the third fails and the rest never start.
        auto failThird = [](void* receiver, void*, kParallelArgs* args) -> kStatus {
            static_cast<Inner*>(receiver)->n->innerCalls++;
            return kParallelArgs_SliceIndex(args) == 2 ? kERROR_UNSUPPORTED : kOK;
        };
        const kStatus s = kParallel_Execute(failThird, &inner, nullptr);
        n->innerStatus = s;
        return s;
    };
    EXPECT_EQ(kParallel_Execute(outer, &n, nullptr), kERROR_UNSUPPORTED);
    EXPECT_EQ(n.mismatches.load(), 0);
    EXPECT_EQ(n.innerCalls.load(), 3);
    EXPECT_EQ(n.innerStatus.load(), kERROR_UNSUPPORTED);
}

TEST(ThreadPool, SizeIsSetBeforeTheStartOnly)
{
    EXPECT_EQ(kThreadPool_SetDefaultCount(0), kERROR_PARAMETER);
    EXPECT_EQ(kThreadPool_SetDefaultCount(1025), kERROR_PARAMETER);
    // From here on the pool is known to exist, so its size is fixed: setting the same count is
    // accepted, a different one gives kERROR_STATE.
    const kSize count = kThreadPool_Count(kThreadPool_Default());
    ASSERT_GE(count, 1u);
    EXPECT_EQ(kThreadPool_SetDefaultCount(count), kOK);
    EXPECT_EQ(kThreadPool_SetDefaultCount(count + 1), kERROR_STATE);
    EXPECT_EQ(kThreadPool_Count(kThreadPool_Default()), count);
}

TEST(ParallelArgs, NullArgsGiveZero)
{
    // Begin and End both 0 make an empty range, so a row loop over null args does nothing.
    EXPECT_EQ(kParallelArgs_Begin(nullptr, 0, 10), 0u);
    EXPECT_EQ(kParallelArgs_End(nullptr, 0, 10), 0u);
    EXPECT_EQ(kParallelArgs_Context(nullptr), nullptr);
    EXPECT_EQ(kParallelArgs_WorkerIndex(nullptr), 0u);
    EXPECT_EQ(kThreadPool_Count(nullptr), 0u);
}
}
