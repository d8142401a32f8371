/* The minimum-zone circle on noisy circles, arcs and discs of a few hundred to a few thousand
 * points, timed against OpenCV's enclosing circle on the same points (the ratio is the counter). */
#include <QdkVisionLib/Fitting/FitZone.h>

#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
/* shape 0: a full noisy circle, 1: a noisy quarter arc, 2: a noisy disc. */
std::vector<kPoint64f> Points(int n, int shape, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<kPoint64f> pts(n);
    const double span = shape == 1 ? M_PI / 2 : 2 * M_PI;
    for (int i = 0; i < n; ++i)
    {
        const double a = span * (i + 0.3 * u(rng)) / n;
        const double r = shape == 2 ? 25 * std::sqrt(0.5 + 0.5 * u(rng)) : 25 + 0.02 * u(rng);
        pts[i] = {r * std::cos(a), r * std::sin(a)};
    }
    return pts;
}

void ZoneAgainstEnclosingCircle(benchmark::State& state)
{
    const int n = (int)state.range(0);
    const std::vector<kPoint64f> pts = Points(n, (int)state.range(1), 11);
    std::vector<cv::Point2f> cvPts;
    for (const kPoint64f& p : pts)
        cvPts.emplace_back((float)p.x, (float)p.y);
    double ours = 0, peer = 0;
    for (auto _ : state)
    {
        // Interleaved, so that both see the same load on a shared machine.
        auto t0 = std::chrono::steady_clock::now();
        kPoint64f centre;
        double inner, outer;
        Qvl::FitCircle_MZC(pts.data(), (unsigned)n, &centre, &inner, &outer, nullptr, nullptr);
        benchmark::DoNotOptimize(inner);
        auto t1 = std::chrono::steady_clock::now();
        cv::Point2f c;
        float r;
        cv::minEnclosingCircle(cvPts, c, r);
        benchmark::DoNotOptimize(r);
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        peer += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ours_ms"] = 1e3 * ours / state.iterations();
    state.counters["ratio"] = ours / peer;
}
}

BENCHMARK(ZoneAgainstEnclosingCircle)
    ->ArgsProduct({{200, 1000, 3000}, {0, 1, 2}})
    ->ArgNames({"points", "shape"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
