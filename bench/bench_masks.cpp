/* Region masks and the height threshold on a 2000 x 2000 frame, beside OpenCV doing the same
 * drawing. The second argument of each mask row is the slice count: 1, or 0 for the default
 * pool (one slice per worker). */
#include <QdkVisionLib/Common/MaskUniformSurface.h>
#include <QdkVisionLib/Filter/Filter.h>

#include <kApi/kArray2.h>
#include <kApi/kParallel.h>
#include <kApi/kThreadPool.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
const unsigned int kSide = 2000;
const kPoint64f kScale = {0.1, 0.1};
const kPoint64f kOffset = {0.0, 0.0};
const double kPi = 3.14159265358979323846;

Qvl::Point2d<double> V(double x, double y)
{
    Qvl::Point2d<double> p;
    p.x = x;
    p.y = y;
    return p;
}

/* A closed outline of n vertices around (cx, cy), alternating between two radii (mm). */
std::vector<Qvl::Point2d<double>> Star(int n, double cx, double cy, double r0, double r1, double turn = 0.0)
{
    std::vector<Qvl::Point2d<double>> v;
    for (int i = 0; i < n; ++i)
    {
        const double a = turn + 2.0 * kPi * i / n;
        const double r = i % 2 ? r1 : r0;
        v.push_back(V(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    v.push_back(v.front());
    return v;
}

std::vector<cv::Point> ToPixels(const std::vector<Qvl::Point2d<double>>& v)
{
    std::vector<cv::Point> p;
    for (size_t i = 0; i + 1 < v.size(); ++i)
        p.emplace_back((int)std::lround((v[i].x - kOffset.x) / kScale.x), (int)std::lround((v[i].y - kOffset.y) / kScale.y));
    return p;
}

class Slices
{
public:
    explicit Slices(const benchmark::State& state) { kParallel_SetSliceCount((kSize)state.range(0)); }
    ~Slices() { kParallel_SetSliceCount(0); }
};

void Label(benchmark::State& state)
{
    state.SetLabel(state.range(0) == 1 ? "1 slice"
                                       : std::to_string(kThreadPool_Count(kThreadPool_Default())) + " workers");
}

/* ---- the executor alone: what one execution costs before any cell is written ---------------- */

kStatus NoSlice(void*, void*, kParallelArgs*)
{
    return kOK;
}

void BM_ExecutorOnly(benchmark::State& state)
{
    Slices slices(state);
    for (auto _ : state) benchmark::DoNotOptimize(kParallel_Execute(NoSlice, nullptr, nullptr));
    Label(state);
}

/* Times `build` inside one slice of an outer execution, where the inner executions run inline
 * on that worker: the mask work without the executor's hand-over. */
template <typename Build>
void TimeInline(benchmark::State& state, Build build)
{
    struct Run
    {
        Build* build;
        double seconds;
    } run = {&build, 0.0};
    kParallel_SetSliceCount(1);
    for (auto _ : state)
    {
        kParallel_Execute(
            [](void* receiver, void*, kParallelArgs*) -> kStatus {
                Run* r = (Run*)receiver;
                const auto t0 = std::chrono::steady_clock::now();
                (*r->build)();
                r->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                return kOK;
            },
            &run, nullptr);
        state.SetIterationTime(run.seconds);
    }
    kParallel_SetSliceCount(0);
    state.SetLabel("inline, 1 slice");
}

/* ---- full-frame rectangle ------------------------------------------------------------------ */

void BM_RectangleMask(benchmark::State& state)
{
    Slices slices(state);
    for (auto _ : state)
    {
        Qvl::RectangleROI roi(0.0, 0.0, 199.9, 199.9, 0.0, kSide, kSide, kScale, kOffset, nullptr);
        benchmark::DoNotOptimize(roi.GetMask().Get());
    }
    Label(state);
}

void BM_RectangleMaskInline(benchmark::State& state)
{
    TimeInline(state, [] {
        Qvl::RectangleROI roi(0.0, 0.0, 199.9, 199.9, 0.0, kSide, kSide, kScale, kOffset, nullptr);
        benchmark::DoNotOptimize(roi.GetMask().Get());
    });
}

void BM_RectangleFillPolyOpenCV(benchmark::State& state)
{
    const std::vector<cv::Point> outline = {{0, 0}, {1999, 0}, {1999, 1999}, {0, 1999}};
    for (auto _ : state)
    {
        cv::Mat mask = cv::Mat::zeros(kSide, kSide, CV_8U);
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(1));
        benchmark::DoNotOptimize(mask.data);
    }
}

/* ---- 12-vertex polygon --------------------------------------------------------------------- */

const std::vector<Qvl::Point2d<double>>& Polygon12()
{
    static const std::vector<Qvl::Point2d<double>> v = Star(12, 100.0, 100.0, 99.0, 70.0, 0.1);
    return v;
}

void BM_PolygonMask(benchmark::State& state)
{
    Slices slices(state);
    for (auto _ : state)
    {
        Qvl::PolygonROI roi(Polygon12(), kSide, kSide, kScale, kOffset, nullptr);
        benchmark::DoNotOptimize(roi.GetMask().Get());
    }
    Label(state);
}

void BM_PolygonMaskInline(benchmark::State& state)
{
    TimeInline(state, [] {
        Qvl::PolygonROI roi(Polygon12(), kSide, kSide, kScale, kOffset, nullptr);
        benchmark::DoNotOptimize(roi.GetMask().Get());
    });
}

void BM_PolygonFillPolyOpenCV(benchmark::State& state)
{
    const std::vector<std::vector<cv::Point>> outline = {ToPixels(Polygon12())};
    for (auto _ : state)
    {
        cv::Mat mask = cv::Mat::zeros(kSide, kSide, CV_8U);
        cv::fillPoly(mask, outline, cv::Scalar(1));
        benchmark::DoNotOptimize(mask.data);
    }
}

/* ---- elliptical ring sector ---------------------------------------------------------------- */

void BM_EllipseSectorMask(benchmark::State& state)
{
    Slices slices(state);
    for (auto _ : state)
    {
        // Outer 190 x 130 mm, inner 95 x 65 mm, 240 degrees from 30, turned by 20.
        Qvl::EllipseROI roi(100.0, 100.0, 65.0, 95.0, 130.0, 190.0, 30.0, 240.0, 20.0, kSide, kSide, kScale,
                            kOffset, nullptr);
        benchmark::DoNotOptimize(roi.GetMask().Get());
    }
    Label(state);
}

void BM_EllipseSectorOpenCV(benchmark::State& state)
{
    for (auto _ : state)
    {
        cv::Mat mask = cv::Mat::zeros(kSide, kSide, CV_8U);
        cv::ellipse(mask, cv::Point(1000, 1000), cv::Size(950, 650), 20.0, 30.0, 270.0, cv::Scalar(1), cv::FILLED);
        cv::ellipse(mask, cv::Point(1000, 1000), cv::Size(475, 325), 20.0, 0.0, 360.0, cv::Scalar(0), cv::FILLED);
        benchmark::DoNotOptimize(mask.data);
    }
}

/* ---- ring sector ----------------------------------------------------------------------------- */

void BM_RingSectorMask(benchmark::State& state)
{
    Slices slices(state);
    for (auto _ : state)
    {
        // Radii 40 to 95 mm, 240 degrees from 30.
        Qvl::CircleROI roi(100.0, 100.0, 40.0, 95.0, 30.0, 240.0, kSide, kSide, kScale, kOffset, nullptr);
        benchmark::DoNotOptimize(roi.GetMask().Get());
    }
    Label(state);
}

void BM_RingSectorOpenCV(benchmark::State& state)
{
    for (auto _ : state)
    {
        cv::Mat mask = cv::Mat::zeros(kSide, kSide, CV_8U);
        cv::ellipse(mask, cv::Point(1000, 1000), cv::Size(950, 950), 0.0, 30.0, 270.0, cv::Scalar(1), cv::FILLED);
        cv::circle(mask, cv::Point(1000, 1000), 400, cv::Scalar(0), cv::FILLED);
        benchmark::DoNotOptimize(mask.data);
    }
}

/* ---- 16-member composed region ------------------------------------------------------------- */

std::vector<std::vector<Qvl::Point2d<double>>> Members()
{
    std::vector<std::vector<Qvl::Point2d<double>>> members;
    for (int i = 0; i < 16; ++i)
        members.push_back(Star(12, 25.0 + 50.0 * (i % 4), 25.0 + 50.0 * (i / 4), 30.0, 18.0, 0.2 * i));
    return members;
}

void BM_ComposedMask(benchmark::State& state)
{
    Slices slices(state);
    const auto members = Members();
    for (auto _ : state)
    {
        Qvl::ComposedROI roi(nullptr);
        for (const auto& m : members)
            roi.Add(std::make_shared<Qvl::PolygonROI>(m, kSide, kSide, kScale, kOffset, nullptr));
        benchmark::DoNotOptimize(roi.GetMask().Get());
    }
    Label(state);
}

void BM_ComposedMaskInline(benchmark::State& state)
{
    const auto members = Members();
    TimeInline(state, [&members] {
        Qvl::ComposedROI roi(nullptr);
        for (const auto& m : members)
            roi.Add(std::make_shared<Qvl::PolygonROI>(m, kSide, kSide, kScale, kOffset, nullptr));
        benchmark::DoNotOptimize(roi.GetMask().Get());
    });
}

void BM_ComposedFillPolyOpenCV(benchmark::State& state)
{
    std::vector<std::vector<std::vector<cv::Point>>> outlines;
    for (const auto& m : Members()) outlines.push_back({ToPixels(m)});
    for (auto _ : state)
    {
        cv::Mat mask = cv::Mat::zeros(kSide, kSide, CV_8U);
        for (const auto& o : outlines) cv::fillPoly(mask, o, cv::Scalar(1));
        benchmark::DoNotOptimize(mask.data);
    }
}

/* ---- height threshold over the whole frame ------------------------------------------------- */

struct HeightFrame
{
    Qvl::Surface surface;
    Qo::Object<void*> mask;
    Qvl::Rect2d<int> box = {0, 0, (int)kSide, (int)kSide};

    HeightFrame()
    {
        surface.scale.x = surface.scale.y = 0.1;
        surface.scale.z = 0.001;
        surface.offset.x = surface.offset.y = surface.offset.z = 0.0;
        surface.layers.emplace_back();
        kArray2_Construct(surface.layers.back().Ref(), kTypeOf(k16s), kSide, kSide, nullptr);
        k16s* h = (k16s*)kArray2_Data(surface.layers.back().Get());
        std::mt19937 rng(1);
        for (size_t i = 0; i < (size_t)kSide * kSide; ++i)
            h[i] = rng() % 20 == 0 ? (k16s)-32768 : (k16s)((int)(rng() % 20000) - 10000);
        kArray2_Construct(mask.Ref(), kTypeOf(k8u), kSide, kSide, nullptr);
        std::memset(kArray2_Data(mask.Get()), 1, (size_t)kSide * kSide);
    }
};

HeightFrame& Frame()
{
    static HeightFrame f;
    return f;
}

// The threshold only clears cells and touches every cell the same way, so repeating it on the
// same mask repeats the same work.
void BM_ThresholdHeight(benchmark::State& state)
{
    HeightFrame& f = Frame();
    for (auto _ : state)
    {
        Qvl::ThresholdHeight(f.surface, -5.0, 5.0, f.box, f.mask);
        benchmark::ClobberMemory();
    }
}

void BM_ThresholdInRangeOpenCV(benchmark::State& state)
{
    HeightFrame& f = Frame();
    cv::Mat heights(kSide, kSide, CV_16S, kArray2_Data(f.surface.layers[0].Get()));
    cv::Mat mask(kSide, kSide, CV_8U, kArray2_Data(f.mask.Get()));
    cv::Mat band;
    for (auto _ : state)
    {
        cv::inRange(heights, cv::Scalar(-5000), cv::Scalar(5000), band);
        cv::bitwise_and(mask, band, mask);
        benchmark::ClobberMemory();
    }
}

void BM_ThresholdMemcpyOfTheBox(benchmark::State& state)
{
    HeightFrame& f = Frame();
    std::vector<k16s> copy((size_t)kSide * kSide);
    const void* source = kArray2_Data(f.surface.layers[0].Get());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), source, copy.size() * sizeof(k16s));
        benchmark::ClobberMemory();
    }
}
}

BENCHMARK(BM_ExecutorOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RectangleMask)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RectangleMaskInline)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_RectangleFillPolyOpenCV)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PolygonMask)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PolygonMaskInline)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_PolygonFillPolyOpenCV)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EllipseSectorMask)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EllipseSectorOpenCV)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RingSectorMask)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RingSectorOpenCV)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ComposedMask)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ComposedMaskInline)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_ComposedFillPolyOpenCV)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ThresholdHeight)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ThresholdInRangeOpenCV)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ThresholdMemcpyOfTheBox)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
