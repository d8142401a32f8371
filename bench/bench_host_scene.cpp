/* The host's scene builder on 2000 x 2000 cells, beside the plain cell-by-cell builder and a
 * memcpy of the same heights, interleaved in each iteration. The iteration time is ours; the
 * counters give the ratios. */
#include <QdkHostFrames.h>
#include <QdkHostParse.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace
{
// Runs f once and returns the elapsed seconds; steady_clock cannot jump backwards, so a difference
// is never negative.
template <typename F>
double Seconds(F f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Scene(benchmark::State& state, const char* text)
{
    const QdkHost::SceneSpec scene = QdkHost::ParseScene(text);
    const QdkHost::GridOptions grid;
    const std::vector<k16s> source(2000 * 2000, 1);
    // Filling the vector here touches its memory before timing starts, so memcpyTime covers the
    // copy of 4,000,000 heights, not the first use of fresh pages.
    std::vector<k16s> copy(source.size());
    double ours = 0, plain = 0, memcpyTime = 0;
    for (auto _ : state)
    {
        // The scene is a temporary that dies at the end of the statement inside the lambda, so
        // freeing it is timed as well, here and for the plain builder.
        const double t = Seconds([&] { benchmark::DoNotOptimize(QdkHost::MakeScene(scene, grid).heights.data()); });
        plain += Seconds([&] { benchmark::DoNotOptimize(QdkHost::Plain::MakeScene(scene, grid).heights.data()); });
        memcpyTime += Seconds([&] {
            std::memcpy(copy.data(), source.data(), source.size() * sizeof(k16s));
            // Makes the compiler assume the copy is read; without it the memcpy could be dropped
            // as a dead store.
            benchmark::ClobberMemory();
        });
        ours += t;
        state.SetIterationTime(t);
    }
    // Both sums cover the same iterations, so their ratio equals that of the means: 12 ms over 24
    // ms gives 0.5.
    state.counters["ours/plain"] = ours / plain;
    state.counters["ours/memcpy"] = ours / memcpyTime;
}
}

BENCHMARK_CAPTURE(BM_Scene, plane, "plane:width=200,length=200,tiltx=1,tilty=2")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, step, "step:width=200,length=200,height=1.5")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, hole, "hole:width=200,length=200,radius=50,null=1")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, spikes, "spikes:width=200,length=200,count=1000")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
