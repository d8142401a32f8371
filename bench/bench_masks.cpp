/* Region masks and the height threshold on a 2000 x 2000 frame beside OpenCV doing the same
 * drawing, ours and OpenCV interleaved on one thread, and each mask on one slice against 8
 * slices at 2000 and 4000 cells square. Only the ratio counters carry on a shared machine. */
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
// Millimetres per cell, so a frame of kSide cells spans 200 mm. With a zero offset, cell i lies at
// i * 0.1 mm.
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
    // Even vertices take r0 and odd ones r1, so n has to be even for the radii to keep alternating
    // across the closing edge. turn is in radians.
    std::vector<Qvl::Point2d<double>> v;
    for (int i = 0; i < n; ++i)
    {
        const double a = turn + 2.0 * kPi * i / n;
        const double r = i % 2 ? r1 : r0;
        v.push_back(V(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    // Repeats the first vertex to close the outline, so n = 12 returns 13 points. ToPixels relies
    // on this repeat.
    v.push_back(v.front());
    return v;
}

// Converts mm to the nearest cell, for example 10.04 mm to 100. The last point is skipped because
// it repeats the first and fillPoly closes a contour itself. Testing i + 1 < size() also copes
// with an empty outline, where size() - 1 would wrap around.
std::vector<cv::Point> ToPixels(const std::vector<Qvl::Point2d<double>>& v)
{
    std::vector<cv::Point> p;
    for (size_t i = 0; i + 1 < v.size(); ++i)
        p.emplace_back((int)std::lround((v[i].x - kOffset.x) / kScale.x), (int)std::lround((v[i].y - kOffset.y) / kScale.y));
    return p;
}

const kSize kWorkers = 8;

// Sets the slice count for a scope. The destructor sets 0 and does not bring back the earlier
// count, so a nested Slices would also end the setting of the outer one.
class Slices
{
public:
    explicit Slices(kSize count) { kParallel_SetSliceCount(count); }
    explicit Slices(const benchmark::State& state) : Slices((kSize)state.range(0)) {}
    ~Slices() { kParallel_SetSliceCount(0); }
};

// Takes the callable by reference, so the same object runs in each iteration and no copy of it
// falls into the timing. A temporary lambda does not bind here; pass a named one.
template <typename F>
double Seconds(F& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Label(benchmark::State& state)
{
    // The argument 1 stands for one slice; the other registered argument, 0, is labelled with the
    // size of the default pool.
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
    // NoSlice ignores its arguments, so null pointers will do. The returned status goes to
    // DoNotOptimize so that the call counts as used.
    for (auto _ : state) benchmark::DoNotOptimize(kParallel_Execute(NoSlice, nullptr, nullptr));
    Label(state);
}

/* ---- ours beside the peer, interleaved ------------------------------------------------------
 * Each iteration runs both, in alternating order, on one slice (OpenCV on one thread). The
 * iteration time is ours; the counters carry both means and their ratio. */

template <typename Ours, typename Peer>
void Compare(benchmark::State& state, Ours ours, Peer peer)
{
    Slices slices(1);
    double oursSeconds = 0.0, peerSeconds = 0.0;
    k64s n = 0;
    for (auto _ : state)
    {
        // Even iterations run ours first, odd ones the peer first, so neither side keeps the
        // advantage or the cost of following the other.
        const bool peerFirst = (n & 1) != 0;
        if (peerFirst) peerSeconds += Seconds(peer);
        const double t = Seconds(ours);
        if (!peerFirst) peerSeconds += Seconds(peer);
        oursSeconds += t;
        state.SetIterationTime(t);
        ++n;
    }
    // n stays 0 if the loop body did not run; leaving here avoids dividing by zero in the
    // counters.
    if (n == 0) return;
    // Seconds summed over n iterations become a mean in microseconds: 0.02 s over 100 iterations
    // is 200. A ratio below 1 means ours was faster.
    state.counters["ours_us"] = 1e6 * oursSeconds / n;
    state.counters["peer_us"] = 1e6 * peerSeconds / n;
    state.counters["ratio"] = oursSeconds / peerSeconds;
}

/* The same mask on one slice and on `kWorkers` slices, interleaved: the speed-up of the pool. */
template <typename Build>
void Scaling(benchmark::State& state, Build build)
{
    double oneSeconds = 0.0, manySeconds = 0.0;
    k64s n = 0;
    for (auto _ : state)
    {
        const bool manyFirst = (n & 1) != 0;
        // The order flips with each iteration. With n = 1 the first run has 8 slices and the
        // second has 1, so first is added to manySeconds and second to oneSeconds.
        kParallel_SetSliceCount(manyFirst ? kWorkers : 1);
        const double first = Seconds(build);
        kParallel_SetSliceCount(manyFirst ? 1 : kWorkers);
        const double second = Seconds(build);
        const double many = manyFirst ? first : second;
        oneSeconds += manyFirst ? second : first;
        manySeconds += many;
        state.SetIterationTime(many);
        ++n;
    }
    // The loop ends with either 1 or 8 set, depending on the parity of n. The reset comes before
    // the early return so that the next benchmark does not inherit that count.
    kParallel_SetSliceCount(0);
    if (n == 0) return;
    state.counters["one_us"] = 1e6 * oneSeconds / n;
    state.counters["many_us"] = 1e6 * manySeconds / n;
    state.counters["speedup"] = oneSeconds / manySeconds;
    state.SetLabel(std::to_string(kWorkers) + " slices, pool of " +
                   std::to_string(kThreadPool_Count(kThreadPool_Default())));
}

/* The cost of slicing itself, apart from the pool: the mask built inside a worker's slice, where
 * an execution runs all its slices one after the other on that worker, with 1, 8 and 64 slices.
 * The counters are the work of 8 and 64 slices over the work of one. */
template <typename Build>
void SliceWork(benchmark::State& state, Build build)
{
    // Carries the input and the result through the void* receiver: the slice function has to be a
    // plain function pointer, so its lambda cannot capture anything.
    struct Run
    {
        Build* build;
        kSize slices;
        double seconds;
    };
    auto inline_ = [&build](kSize slices) {
        Run run = {&build, slices, 0.0};
        // Count for the outer execution: slice 0 does the build and slice 1 returns at once.
        kParallel_SetSliceCount(2);
        kParallel_Execute(
            [](void* receiver, void*, kParallelArgs* args) -> kStatus {
                if (kParallelArgs_SliceIndex(args) != 0) return kOK;
                Run* r = (Run*)receiver;
                // Applies to the executions that the build starts from inside this slice. Setting
                // it before the outer kParallel_Execute would split the outer execution instead.
                kParallel_SetSliceCount(r->slices);
                r->seconds = Seconds(*r->build);
                return kOK;
            },
            &run, nullptr);
        kParallel_SetSliceCount(0);
        // run lives on this stack frame and is read right after kParallel_Execute, so this depends
        // on the execution having finished all its slices when it returns.
        return run.seconds;
    };
    double one = 0.0, eight = 0.0, many = 0.0;
    k64s n = 0;
    for (auto _ : state)
    {
        // The declarators are evaluated from left to right, so the order is 1, 8, 64 slices in
        // each iteration; unlike Compare and Scaling, it does not alternate.
        const double t1 = inline_(1), t8 = inline_(kWorkers), t64 = inline_(64);
        one += t1;
        eight += t8;
        many += t64;
        state.SetIterationTime(t8);
        ++n;
    }
    if (n == 0) return;
    state.counters["one_us"] = 1e6 * one / n;
    // A value of 1.0 means slicing added no work. If one slice takes 2.0 ms and eight take 2.1 ms
    // in total, the counter shows 1.05.
    state.counters["work8_over_1"] = eight / one;
    state.counters["work64_over_1"] = many / one;
}

/* ---- the shapes, on a square frame of `side` cells of 0.1 mm -------------------------------- */

void RectangleMask(unsigned int side)
{
    // For side 2000, mm - 0.1 is 199.9 mm, the position of cell 1999, which is the same last cell
    // that RectangleOpenCV uses. The ROI is built anew in each call, so no mask is carried over
    // from an earlier one.
    const double mm = side * kScale.x;
    Qvl::RectangleROI roi(0.0, 0.0, mm - 0.1, mm - 0.1, 0.0, side, side, kScale, kOffset, nullptr);
    benchmark::DoNotOptimize(roi.GetMask().Get());
}

void RectangleOpenCV(unsigned int side)
{
    // fillPoly also paints the boundary, so corners at 0 and side - 1 cover the whole frame.
    const int last = (int)side - 1;
    const std::vector<std::vector<cv::Point>> outline = {{{0, 0}, {last, 0}, {last, last}, {0, last}}};
    // Allocating and clearing the mask is part of the timed work here and in the other OpenCV
    // shapes, since our side also has to produce a whole mask per call.
    cv::Mat mask = cv::Mat::zeros((int)side, (int)side, CV_8U);
    cv::fillPoly(mask, outline, cv::Scalar(1));
    benchmark::DoNotOptimize(mask.data);
}

std::vector<Qvl::Point2d<double>> Polygon12(unsigned int side)
{
    // For side 2000 half is 100 mm, so the radii are 99 and 70 mm and the star stays inside the
    // frame. The turn of 0.1 radian keeps the vertices off the horizontal and vertical axes
    // through the centre.
    const double half = side * kScale.x / 2.0;
    return Star(12, half, half, 0.99 * half, 0.7 * half, 0.1);
}

void PolygonMask(const std::vector<Qvl::Point2d<double>>& outline, unsigned int side)
{
    // The outline comes ready from the caller, so the timing covers building the ROI and its mask
    // but not the trigonometry in Star.
    Qvl::PolygonROI roi(outline, side, side, kScale, kOffset, nullptr);
    benchmark::DoNotOptimize(roi.GetMask().Get());
}

void PolygonOpenCV(const std::vector<std::vector<cv::Point>>& outline, unsigned int side)
{
    cv::Mat mask = cv::Mat::zeros((int)side, (int)side, CV_8U);
    cv::fillPoly(mask, outline, cv::Scalar(1));
    benchmark::DoNotOptimize(mask.data);
}

/* Outer 0.95 x 0.65 of the frame, inner half of that, 240 degrees from 30, turned by 20. */
void EllipseSectorMask(unsigned int side)
{
    const double mm = side * kScale.x;
    // The sizes are full axes, inner pair first: for a 200 mm frame 65 x 95 and 130 x 190 mm. The
    // sector is given as start and sweep, 30 and 240 degrees.
    Qvl::EllipseROI roi(mm / 2, mm / 2, 0.325 * mm, 0.475 * mm, 0.65 * mm, 0.95 * mm, 30.0, 240.0, 20.0, side,
                        side, kScale, kOffset, nullptr);
    benchmark::DoNotOptimize(roi.GetMask().Get());
}

void EllipseSectorOpenCV(unsigned int side)
{
    const int s = (int)side;
    cv::Mat mask = cv::Mat::zeros(s, s, CV_8U);
    const cv::Point centre(s / 2, s / 2);
    // cv::ellipse takes half axes and an end angle, so the outer 190 x 130 mm becomes 950 x 650
    // cells and the sweep becomes 30 + 240 = 270 degrees.
    cv::ellipse(mask, centre, cv::Size(s * 475 / 1000, s * 325 / 1000), 20.0, 30.0, 270.0, cv::Scalar(1),
                cv::FILLED);
    // Clears the inner ellipse, 475 x 325 cells in half axes. It has to follow the outer drawing,
    // which would otherwise paint over the hole.
    cv::ellipse(mask, centre, cv::Size(s * 475 / 2000, s * 325 / 2000), 20.0, 0.0, 360.0, cv::Scalar(0),
                cv::FILLED);
    benchmark::DoNotOptimize(mask.data);
}

/* Radii 0.2 and 0.475 of the frame, 240 degrees from 30. */
void RingSectorMask(unsigned int side)
{
    const double mm = side * kScale.x;
    // Here the sizes are radii, 40 and 95 mm in a 200 mm frame, again with start and sweep angles.
    Qvl::CircleROI roi(mm / 2, mm / 2, 0.2 * mm, 0.475 * mm, 30.0, 240.0, side, side, kScale, kOffset, nullptr);
    benchmark::DoNotOptimize(roi.GetMask().Get());
}

void RingSectorOpenCV(unsigned int side)
{
    const int s = (int)side;
    cv::Mat mask = cv::Mat::zeros(s, s, CV_8U);
    const cv::Point centre(s / 2, s / 2);
    cv::ellipse(mask, centre, cv::Size(s * 475 / 1000, s * 475 / 1000), 0.0, 30.0, 270.0, cv::Scalar(1),
                cv::FILLED);
    // s / 5 is 400 cells for side 2000, the inner radius of 40 mm. Drawn last so that it cuts the
    // hole out of the filled sector.
    cv::circle(mask, centre, s / 5, cv::Scalar(0), cv::FILLED);
    benchmark::DoNotOptimize(mask.data);
}

/* 16 twelve-pointed stars on a 4 x 4 grid, each reaching a little into its neighbours. */
std::vector<std::vector<Qvl::Point2d<double>>> Members(unsigned int side)
{
    // The grid pitch is 50 mm for side 2000. Star 6 sits in column 6 % 4 = 2 and row 6 / 4 = 1,
    // centred at (125, 75) mm. Tips reach 30 mm from a centre that is 25 mm from the border, so
    // star 0 extends to x = -5 mm and the drawing has to be clipped.
    const double cell = side * kScale.x / 4.0;
    std::vector<std::vector<Qvl::Point2d<double>>> members;
    for (int i = 0; i < 16; ++i)
        members.push_back(Star(12, cell * (0.5 + i % 4), cell * (0.5 + i / 4), 0.6 * cell, 0.36 * cell, 0.2 * i));
    return members;
}

void ComposedMask(const std::vector<std::vector<Qvl::Point2d<double>>>& members, unsigned int side)
{
    Qvl::ComposedROI roi(nullptr);
    // The sixteen member ROIs are created inside the timed call, so their allocation counts and no
    // member mask survives into the next iteration.
    for (const auto& m : members) roi.Add(std::make_shared<Qvl::PolygonROI>(m, side, side, kScale, kOffset, nullptr));
    benchmark::DoNotOptimize(roi.GetMask().Get());
}

void ComposedOpenCV(const std::vector<std::vector<std::vector<cv::Point>>>& outlines, unsigned int side)
{
    cv::Mat mask = cv::Mat::zeros((int)side, (int)side, CV_8U);
    // One call per star gives a union, because writing 1 twice leaves 1. Passing all the contours
    // to a single fillPoly would apply the even-odd rule and turn overlaps into holes.
    for (const auto& o : outlines) cv::fillPoly(mask, o, cv::Scalar(1));
    benchmark::DoNotOptimize(mask.data);
}

/* ---- the rows: ours / peer on 2000 x 2000, one slice ---------------------------------------- */

void BM_Rectangle_vs_FillPoly(benchmark::State& state)
{
    Compare(state, [] { RectangleMask(kSide); }, [] { RectangleOpenCV(kSide); });
}

void BM_Polygon12_vs_FillPoly(benchmark::State& state)
{
    const auto outline = Polygon12(kSide);
    // Converted once before the loop, so the peer is not charged for ToPixels.
    const std::vector<std::vector<cv::Point>> pixels = {ToPixels(outline)};
    Compare(state, [&] { PolygonMask(outline, kSide); }, [&] { PolygonOpenCV(pixels, kSide); });
}

void BM_EllipseSector_vs_Ellipse(benchmark::State& state)
{
    Compare(state, [] { EllipseSectorMask(kSide); }, [] { EllipseSectorOpenCV(kSide); });
}

void BM_RingSector_vs_EllipseCircle(benchmark::State& state)
{
    Compare(state, [] { RingSectorMask(kSide); }, [] { RingSectorOpenCV(kSide); });
}

void BM_Composed16_vs_16FillPolys(benchmark::State& state)
{
    const auto members = Members(kSide);
    std::vector<std::vector<std::vector<cv::Point>>> outlines;
    // Wraps each star as a list with a single contour, which is what makes ComposedOpenCV issue a
    // separate fillPoly for it.
    for (const auto& m : members) outlines.push_back({ToPixels(m)});
    Compare(state, [&] { ComposedMask(members, kSide); }, [&] { ComposedOpenCV(outlines, kSide); });
}

/* ---- the rows: one slice / kWorkers slices, argument the frame side ------------------------- */

void BM_RectangleScaling(benchmark::State& state)
{
    const unsigned int side = (unsigned int)state.range(0);
    Scaling(state, [side] { RectangleMask(side); });
}

void BM_Polygon12Scaling(benchmark::State& state)
{
    const unsigned int side = (unsigned int)state.range(0);
    // Made before Scaling starts and captured by reference; it has to outlive the loop, which it
    // does as a local of this function.
    const auto outline = Polygon12(side);
    Scaling(state, [&] { PolygonMask(outline, side); });
}

void BM_EllipseSectorScaling(benchmark::State& state)
{
    const unsigned int side = (unsigned int)state.range(0);
    Scaling(state, [side] { EllipseSectorMask(side); });
}

void BM_RingSectorScaling(benchmark::State& state)
{
    const unsigned int side = (unsigned int)state.range(0);
    Scaling(state, [side] { RingSectorMask(side); });
}

void BM_Composed16Scaling(benchmark::State& state)
{
    const unsigned int side = (unsigned int)state.range(0);
    const auto members = Members(side);
    Scaling(state, [&] { ComposedMask(members, side); });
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
        // One height unit is 0.001 mm, so with the zero offset a stored 5000 means 5 mm.
        surface.scale.z = 0.001;
        surface.offset.x = surface.offset.y = surface.offset.z = 0.0;
        surface.layers.emplace_back();
        kArray2_Construct(surface.layers.back().Ref(), kTypeOf(k16s), kSide, kSide, nullptr);
        k16s* h = (k16s*)kArray2_Data(surface.layers.back().Get());
        // The fixed seed yields the same heights on each run, which keeps results comparable
        // between runs.
        std::mt19937 rng(1);
        // About one cell in 20 gets -32768, the lowest k16s. The others lie between -10000 and
        // 9999, that is -10 to 9.999 mm, so a band of -5 to 5 mm keeps roughly half of them.
        for (size_t i = 0; i < (size_t)kSide * kSide; ++i)
            h[i] = rng() % 20 == 0 ? (k16s)-32768 : (k16s)((int)(rng() % 20000) - 10000);
        kArray2_Construct(mask.Ref(), kTypeOf(k8u), kSide, kSide, nullptr);
        std::memset(kArray2_Data(mask.Get()), 1, (size_t)kSide * kSide);
    }
};

HeightFrame& Frame()
{
    // Built on the first call and then shared, so when the library calls the benchmark function
    // again, it finds the mask as the previous call left it.
    static HeightFrame f;
    return f;
}

// The threshold only clears cells and touches every cell the same way, so repeating it on the
// same mask repeats the same work.
void BM_ThresholdHeight_vs_InRange(benchmark::State& state)
{
    HeightFrame& f = Frame();
    // These Mat headers wrap the kArray2 memory without copying it, so both sides read the same
    // heights and update the same mask. The frame has to outlive them, which its static storage
    // ensures.
    cv::Mat heights(kSide, kSide, CV_16S, kArray2_Data(f.surface.layers[0].Get()));
    cv::Mat mask(kSide, kSide, CV_8U, kArray2_Data(f.mask.Get()));
    // The first inRange allocates it and later iterations reuse it, so the peer pays for this
    // buffer once per call of the benchmark.
    cv::Mat band;
    Compare(
        state,
        [&] {
            Qvl::ThresholdHeight(f.surface, -5.0, 5.0, f.box, f.mask);
            benchmark::ClobberMemory();
        },
        [&] {
            // The same band in stored units: -5 mm / 0.001 = -5000. The value -32768 falls outside
            // it as well.
            cv::inRange(heights, cv::Scalar(-5000), cv::Scalar(5000), band);
            // inRange writes 255 inside the band and 0 outside, and 1 & 255 is 1, so the mask
            // keeps to the values 0 and 1.
            cv::bitwise_and(mask, band, mask);
            benchmark::ClobberMemory();
        });
}

void BM_RectangleSliceWork(benchmark::State& state)
{
    const unsigned int side = (unsigned int)state.range(0);
    SliceWork(state, [side] { RectangleMask(side); });
}

void BM_Polygon12SliceWork(benchmark::State& state)
{
    const unsigned int side = (unsigned int)state.range(0);
    // Prepared outside the timed build, so the work ratios reflect the mask alone.
    const auto outline = Polygon12(side);
    SliceWork(state, [&] { PolygonMask(outline, side); });
}

void BM_EllipseSectorSliceWork(benchmark::State& state)
{
    const unsigned int side = (unsigned int)state.range(0);
    SliceWork(state, [side] { EllipseSectorMask(side); });
}

void BM_RingSectorSliceWork(benchmark::State& state)
{
    const unsigned int side = (unsigned int)state.range(0);
    SliceWork(state, [side] { RingSectorMask(side); });
}

void BM_Composed16SliceWork(benchmark::State& state)
{
    const unsigned int side = (unsigned int)state.range(0);
    const auto members = Members(side);
    SliceWork(state, [&] { ComposedMask(members, side); });
}
}

// Real time is used because the slices may run on pool workers, whose work the CPU time of the
// calling thread would miss.
BENCHMARK(BM_ExecutorOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
// Manual time makes the library use the value from SetIterationTime; otherwise the reported time
// would include the peer as well.
BENCHMARK(BM_Rectangle_vs_FillPoly)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Polygon12_vs_FillPoly)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_EllipseSector_vs_Ellipse)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_RingSector_vs_EllipseCircle)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Composed16_vs_16FillPolys)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_ThresholdHeight_vs_InRange)->Unit(benchmark::kMicrosecond)->UseManualTime();
// Going from 2000 to 4000 quadruples the cells, which shows how the speed-up changes as fixed
// costs weigh less.
BENCHMARK(BM_RectangleScaling)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Polygon12Scaling)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_EllipseSectorScaling)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_RingSectorScaling)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Composed16Scaling)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_RectangleSliceWork)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Polygon12SliceWork)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_EllipseSectorSliceWork)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_RingSectorSliceWork)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Composed16SliceWork)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseManualTime();

int main(int argc, char** argv)
{
    // Holds OpenCV to one thread, to match the single slice that Compare sets for ours. It is done
    // before any benchmark runs.
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv; anything left over ends the program with 1
    // before a benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
