/* The least-squares and circumscribed circles beside their peers on noisy rings and discs of n
 * points, one thread. Each iteration runs ours and the peer in turn (ours / peer); the "Before"
 * rows do the same with the plain step-by-step forms (tests/QdkVisionLib/fits/CirclePlain.h, how
 * the fits ran before their fast paths: before / peer). Ours and before run in rows of their own
 * so that neither's allocations disturb the other's. */
#include <QdkVisionLib/Fitting/FitCircle.h>
#include <QdkVisionLib/Fitting/FitCircumscribed.h>

#include <tests/QdkVisionLib/fits/CirclePlain.h>

#include <kApi/kArray2.h>
#include <kApi/kMath.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
typedef std::vector<kPoint64f> Points;
typedef std::chrono::steady_clock Clock;

/* A noisy ring (disc = false) or points filling a disc, centre (12, -7), radius 40. */
Points Shape(size_t n, bool disc, unsigned seed)
{
    // A fixed seed gives the same points on each call, so the ours and before rows fit identical
    // data.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> a(0, 6.283185307179586), u(0, 1);
    std::normal_distribution<double> noise(0, 0.05);
    Points pts(n);
    for (kPoint64f& p : pts)
    {
        // The square root spreads the points evenly over the disc's area: a quarter of them fall
        // within radius 20, since 40 * sqrt(0.25) is 20.
        const double t = a(rng), r = disc ? 40 * std::sqrt(u(rng)) : 40 + noise(rng);
        p = {12 + r * std::cos(t), -7 + r * std::sin(t)};
    }
    return pts;
}

/* The peer of the least-squares fit: the same algebraic circle by 3 x 3 normal equations. */
void NormalEquationCircle(const Points& pts, double* cx, double* cy, double* r)
{
    // One pass gathers the sums that the normal equations need, so no n-row matrix is stored.
    double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0, sz = 0, sxz = 0, syz = 0;
    for (const kPoint64f& p : pts)
    {
        const double z = p.x * p.x + p.y * p.y;
        sx += p.x;
        sy += p.y;
        sxx += p.x * p.x;
        sxy += p.x * p.y;
        syy += p.y * p.y;
        sz += z;
        sxz += p.x * z;
        syz += p.y * z;
    }
    const double n = (double)pts.size();
    // (2x, 2y, 1) s = z: normal matrix and right side, solved by Cramer's rule.
    const double m[3][3] = {{4 * sxx, 4 * sxy, 2 * sx}, {4 * sxy, 4 * syy, 2 * sy}, {2 * sx, 2 * sy, n}};
    // The circle equation rewritten as 2x * cx + 2y * cy + (r^2 - cx^2 - cy^2) = x^2 + y^2 is
    // linear in its three unknowns, and z is the right side.
    const double v[3] = {2 * sxz, 2 * syz, sz};
    auto det = [](const double a[3][3]) {
        // Expansion along the first row.
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    double s[3];
    for (int c = 0; c < 3; ++c)
    {
        // Cramer's rule: column c of the matrix is replaced by the right side.
        double t[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) t[i][j] = j == c ? v[i] : m[i][j];
        // The third unknown is r^2 - cx^2 - cy^2, so the radius needs the centre added back. For
        // centre (12, -7) and radius 40 it is 1407, and 144 + 49 + 1407 = 1600. Points on one line
        // make d zero in exact arithmetic.
        s[c] = det(t) / d;
    }
    *cx = s[0];
    *cy = s[1];
    *r = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2]);
}

/* The least-squares circle as it ran before: item-by-item writes, the plain QR. */
void BeforeLsc(const Points& pts, double* cx, double* cy, double* r)
{
    const kSize n = pts.size();
    kArray2 A = nullptr, b = nullptr;
    // Allocation, filling and release all happen inside this function, so they count toward the
    // measured time of the before form.
    kArray2_Construct(&A, kTypeOf(k64f), n, 3, nullptr);
    kArray2_Construct(&b, kTypeOf(k64f), n, 1, nullptr);
    for (kSize i = 0; i < n; ++i)
    {
        const double x = pts[i].x, y = pts[i].y;
        const double row[3] = {2 * x, 2 * y, 1}, rhs = x * x + y * y;
        kArray2_SetItem(A, i, 0, &row[0]);
        kArray2_SetItem(A, i, 1, &row[1]);
        kArray2_SetItem(A, i, 2, &row[2]);
        kArray2_SetItem(b, i, 0, &rhs);
    }
    const double* a = (const double*)kArray2_Data(A);
    const double* bb = (const double*)kArray2_Data(b);
    std::vector<double> s;
    // The solver gets copies of both arrays, read as contiguous rows: 3 * n values for A and n for
    // b.
    plain::SolveQr(std::vector<double>(a, a + 3 * n), std::vector<double>(bb, bb + n), n, 3, &s);
    *cx = s[0];
    *cy = s[1];
    *r = std::sqrt((s[1] * s[1] + s[0] * s[0]) + s[2]);
    kObject_Destroy(A);
    kObject_Destroy(b);
}

// Runs f once and returns its wall time on the steady clock.
template <typename F>
double Seconds(F f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Chooses which fit is timed against the peer. The same benchmark body serves both, so the loop
// and the peer call are alike in either row.
enum Form
{
    kOurs,
    kBefore
};

// Argument 0 is the number of points, argument 1 the shape: 0 for a ring, anything else for a
// disc.
void BM_LeastSquaresCircle(benchmark::State& state, Form form)
{
    // Made before the loop, so generating points is not timed.
    const Points pts = Shape((size_t)state.range(0), state.range(1) != 0, 5);
    double mine = 0, peer = 0;
    for (auto _ : state)
    {
        kPoint64f c;
        double r = 0, px, py, pr, bx, by;
        const double t = Seconds([&] {
            if (form == kOurs)
                Qvl::FitCircle_LSC(pts.data(), (unsigned)pts.size(), 0, &c, &r, nullptr, nullptr);
            else
                BeforeLsc(pts, &bx, &by, &r);
        });
        // The peer's time goes only into the ratio, not into the reported iteration time.
        peer += Seconds([&] { NormalEquationCircle(pts, &px, &py, &pr); });
        mine += t;
        // Uses both radii so that the compiler cannot drop the fits as dead code.
        benchmark::DoNotOptimize(r + pr);
        state.SetIterationTime(t);
    }
    // A ratio of total times over all iterations: 0.5 means half the peer's time.
    state.counters[form == kOurs ? "ours/peer" : "before/peer"] = mine / peer;
    state.SetLabel(state.range(1) ? "disc" : "ring");
}

void BM_CircumscribedCircle(benchmark::State& state, Form form)
{
    // Keeps OpenCV on one thread. The setting is global to the process and is not restored here.
    cv::setNumThreads(1);
    const Points pts = Shape((size_t)state.range(0), state.range(1) != 0, 9);
    // cv::minEnclosingCircle does not take double points, so a float copy is made outside the
    // timed part. The peer therefore works from rounded coordinates.
    std::vector<cv::Point2f> fl;
    for (const kPoint64f& p : pts) fl.emplace_back((float)p.x, (float)p.y);
    double mine = 0, peer = 0;
    for (auto _ : state)
    {
        kPoint64f c;
        double r = 0;
        cv::Point2f pc;
        float pr;
        const double t = Seconds([&] {
            if (form == kOurs)
                Qvl::FitCircle_MCC(pts.data(), (unsigned)pts.size(), &c, &r, nullptr, nullptr, nullptr, nullptr, nullptr);
            else
                r = plain::Mcc(pts.data(), (unsigned)pts.size()).radius;
        });
        peer += Seconds([&] { cv::minEnclosingCircle(fl, pc, pr); });
        mine += t;
        benchmark::DoNotOptimize(r + pr);
        state.SetIterationTime(t);
    }
    state.counters[form == kOurs ? "ours/peer" : "before/peer"] = mine / peer;
    state.SetLabel(state.range(1) ? "disc" : "ring");
}

/* How the circumscribed circle's time grows from 1,000 to 100,000 points, ours and before. */
void BM_CircumscribedGrowth(benchmark::State& state)
{
    // The only argument is the shape, because both point counts are fixed.
    const bool disc = state.range(0) != 0;
    const Points small = Shape(1000, disc, 9), large = Shape(100000, disc, 9);
    double ours1 = 0, ours100 = 0, before1 = 0, before100 = 0;
    for (auto _ : state)
    {
        kPoint64f c;
        double r;
        double t = 0;
        // The small fit is repeated ten times to steady its short time. t holds the sum of the
        // ten, and a tenth of it goes into the mean.
        for (int k = 0; k < 10; ++k)
            t += Seconds([&] {
                Qvl::FitCircle_MCC(small.data(), 1000, &c, &r, nullptr, nullptr, nullptr, nullptr, nullptr);
            });
        ours1 += t / 10;
        const double t100 = Seconds([&] {
            Qvl::FitCircle_MCC(large.data(), 100000, &c, &r, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
        ours100 += t100;
        // Each run is divided by 10 as it is added, which matches the averaging of ours.
        for (int k = 0; k < 10; ++k) before1 += Seconds([&] { benchmark::DoNotOptimize(plain::Mcc(small.data(), 1000)); }) / 10;
        before100 += Seconds([&] { benchmark::DoNotOptimize(plain::Mcc(large.data(), 100000)); });
        // Covers ten small fits and one large fit of ours. The before runs show up only in their
        // counter.
        state.SetIterationTime(t + t100);
    }
    // For 100 times the points, linear growth gives about 100 and n log n growth about 167.
    state.counters["ours t100k/t1k"] = ours100 / ours1;
    state.counters["before t100k/t1k"] = before100 / before1;
    state.SetLabel(disc ? "disc" : "ring");
}
}

// Three point counts by two shapes make six rows. UseManualTime makes the benchmark report the
// times set in the loop, which leave out the peer.
BENCHMARK_CAPTURE(BM_LeastSquaresCircle, Ours, kOurs)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->UseManualTime()->Unit(benchmark::kMicrosecond);
// Takes the same arguments as the Ours rows, so the two can be compared row by row.
BENCHMARK_CAPTURE(BM_LeastSquaresCircle, Before, kBefore)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CircumscribedCircle, Ours, kOurs)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CircumscribedCircle, Before, kBefore)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->UseManualTime()->Unit(benchmark::kMicrosecond);
// Argument 0 runs the ring and 1 the disc.
BENCHMARK(BM_CircumscribedGrowth)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
