/* The executor: what an execution without work costs, and the height threshold over a whole
 * frame on one worker against eight. Each iteration times ours and its peer back to back, so a
 * busy machine slows both alike; the counters carry the ratios.
 *
 * The pool has 8 workers unless QDK_THREADS says otherwise. */
#include <QdkVisionLib/Filter/Filter.h>

#include <kApi/kArray2.h>
#include <kApi/kParallel.h>
#include <kApi/kThreadPool.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

kStatus NoSlice(void*, void*, kParallelArgs*)
{
    return kOK;
}

/* Times of two rivals summed over the iterations; the benchmark's own time is ours. */
struct Pair
{
    double ours = 0.0;
    double peer = 0.0;

    void Report(benchmark::State& state, const char* oursName, const char* peerName)
    {
        const double n = (double)state.iterations();
        if (n == 0) return;
        state.counters[std::string(oursName) + "_us"] = 1e6 * ours / n;
        state.counters[std::string(peerName) + "_us"] = 1e6 * peer / n;
        state.counters["ratio"] = peer > 0.0 ? ours / peer : 0.0;
    }
};

/* ---- an execution without work --------------------------------------------------------------- */

/* One slice per worker, back to back: the workers are awake. The peer is OpenCV's parallel loop
 * over as many empty stripes. */
void BM_EmptyRun(benchmark::State& state)
{
    const int workers = (int)kThreadPool_Count(kThreadPool_Default());
    kParallel_SetSliceCount(0);
    Pair t;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(kParallel_Execute(NoSlice, nullptr, nullptr));
        const double ours = Seconds(t0);
        t0 = Clock::now();
        cv::parallel_for_(cv::Range(0, workers), [](const cv::Range&) {});
        t.peer += Seconds(t0);
        t.ours += ours;
        state.SetIterationTime(ours);
    }
    t.Report(state, "ours", "opencv");
    state.SetLabel(std::to_string(workers) + " workers");
}

/* The same after a pause that lets every worker fall asleep: the cost of waking them. */
void BM_EmptyRunFromSleep(benchmark::State& state)
{
    const int workers = (int)kThreadPool_Count(kThreadPool_Default());
    kParallel_SetSliceCount(0);
    Pair t;
    for (auto _ : state)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(kParallel_Execute(NoSlice, nullptr, nullptr));
        const double ours = Seconds(t0);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        t0 = Clock::now();
        cv::parallel_for_(cv::Range(0, workers), [](const cv::Range&) {});
        t.peer += Seconds(t0);
        t.ours += ours;
        state.SetIterationTime(ours);
    }
    t.Report(state, "ours", "opencv");
    state.SetLabel(std::to_string(workers) + " workers");
}

/* ---- the height threshold over a whole frame ------------------------------------------------- */

struct HeightFrame
{
    Qvl::Surface surface;
    Qo::Object<void*> mask;
    Qvl::Rect2d<int> box;

    explicit HeightFrame(int side)
    {
        box = {0, 0, side, side};
        surface.scale.x = surface.scale.y = 0.1;
        surface.scale.z = 0.001;
        surface.offset.x = surface.offset.y = surface.offset.z = 0.0;
        surface.layers.emplace_back();
        kArray2_Construct(surface.layers.back().Ref(), kTypeOf(k16s), (kSize)side, (kSize)side, nullptr);
        k16s* h = (k16s*)kArray2_Data(surface.layers.back().Get());
        std::mt19937 rng(1);
        for (size_t i = 0; i < (size_t)side * side; ++i)
            h[i] = rng() % 20 == 0 ? (k16s)-32768 : (k16s)((int)(rng() % 20000) - 10000);
        kArray2_Construct(mask.Ref(), kTypeOf(k8u), (kSize)side, (kSize)side, nullptr);
        std::memset(kArray2_Data(mask.Get()), 1, (size_t)side * side);
    }
};

double TimeThreshold(HeightFrame& f, kSize slices)
{
    kParallel_SetSliceCount(slices);
    const auto t0 = Clock::now();
    Qvl::ThresholdHeight(f.surface, -5.0, 5.0, f.box, f.mask);
    benchmark::ClobberMemory();
    return Seconds(t0);
}

/* One slice against eight on the same frame and mask; the threshold only clears cells and does
 * the same work every time. The ratio is the speed-up of eight workers. */
void BM_ThresholdHeight(benchmark::State& state)
{
    HeightFrame f((int)state.range(0));
    Pair t;   // ours: eight slices; peer: one
    for (auto _ : state)
    {
        const double one = TimeThreshold(f, 1);
        const double eight = TimeThreshold(f, 8);
        t.peer += one;
        t.ours += eight;
        state.SetIterationTime(eight);
    }
    kParallel_SetSliceCount(0);
    const double n = (double)state.iterations();
    if (n > 0)
    {
        state.counters["one_us"] = 1e6 * t.peer / n;
        state.counters["eight_us"] = 1e6 * t.ours / n;
        state.counters["speedup"] = t.ours > 0.0 ? t.peer / t.ours : 0.0;
    }
    state.SetLabel(std::to_string(kThreadPool_Count(kThreadPool_Default())) + " workers, 8 slices");
}

/* Eight slices against OpenCV's band test and mask update on the same data (its own threads). */
void BM_ThresholdHeightVsOpenCV(benchmark::State& state)
{
    const int side = (int)state.range(0);
    HeightFrame f(side);
    cv::Mat heights(side, side, CV_16S, kArray2_Data(f.surface.layers[0].Get()));
    cv::Mat mask(side, side, CV_8U, kArray2_Data(f.mask.Get()));
    cv::Mat band;
    Pair t;
    for (auto _ : state)
    {
        const double ours = TimeThreshold(f, 8);
        const auto t0 = Clock::now();
        cv::inRange(heights, cv::Scalar(-5000), cv::Scalar(5000), band);
        cv::bitwise_and(mask, band, mask);
        benchmark::ClobberMemory();
        t.peer += Seconds(t0);
        t.ours += ours;
        state.SetIterationTime(ours);
    }
    kParallel_SetSliceCount(0);
    t.Report(state, "ours", "opencv");
}
}

BENCHMARK(BM_EmptyRun)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_EmptyRunFromSleep)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_ThresholdHeight)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_ThresholdHeightVsOpenCV)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseManualTime();

int main(int argc, char** argv)
{
    const char* threads = std::getenv("QDK_THREADS");
    if (!threads || !*threads) kThreadPool_SetDefaultCount(8);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
