#include <kApi/kApi.h>
#include <Qo/QoException.h>
#include <gtest/gtest.h>
#include <atomic>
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
    kSize workers = 0;
    explicit Coverage(kSize rows) : hits(rows) {}
};

kStatus CountRows(void* receiver, void* context, kParallelArgs* args)
{
    Coverage* c = static_cast<Coverage*>(receiver);
    c->calls++;
    if (kParallelArgs_WorkerIndex(args) >= c->workers) c->badWorker++;
    if (kParallelArgs_Context(args) != context || context != &c->hits) c->badContext++;
    kSize n = c->hits.size();
    for (kSize r = kParallelArgs_Begin(args, 0, n); r < kParallelArgs_End(args, 0, n); ++r) c->hits[r]++;
    return kOK;
}

class ParallelTest : public ::testing::Test
{
protected:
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
    kStatus status = kParallel_Execute(FillEight, &local, nullptr);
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
    for (int t = 0; t < 4; ++t)
    {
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

TEST(ParallelArgs, NullArgsGiveZero)
{
    EXPECT_EQ(kParallelArgs_Begin(nullptr, 0, 10), 0u);
    EXPECT_EQ(kParallelArgs_End(nullptr, 0, 10), 0u);
    EXPECT_EQ(kParallelArgs_Context(nullptr), nullptr);
    EXPECT_EQ(kParallelArgs_WorkerIndex(nullptr), 0u);
    EXPECT_EQ(kThreadPool_Count(nullptr), 0u);
}
}
