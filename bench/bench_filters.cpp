/* The library's filters on a 2000 x 2000 frame beside the OpenCV call that does the same job,
 * one thread. Each iteration runs ours and then the peer on the same data, so that both see the
 * same machine load; the counters give both times and their ratio (ours / peer). */
#include <QdkHelperLib/QhlImageUtils.h>
#include <QdkVisionLib/Filter/Filter.h>

#include <kApi/kApi.h>
#include <kApi/kArray2.h>
#include <kApi/kImage.h>
#include <kApi/kObject.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// Vectors copied into a kArray2 or kImage must hold kSide * kSide cells, 4,000,000 here, since
// those buffers are built at this size and filled by the vector's length.
const int kSide = 2000;
// The lowest short. Generated heights stay within 8000 + 200 = 8200 of zero, so noise never yields
// a null by accident.
const short kNull = -32768;

typedef std::chrono::steady_clock Clock;

/* Accumulates the two times of each iteration and reports them with their ratio. */
class Pair
{
public:
    // Takes the callables by value; lambdas that capture by reference still work on the caller's
    // buffers, which must live until this returns.
    template <typename Ours, typename Peer>
    void Run(benchmark::State& state, Ours ours, Peer peer)
    {
        // The framework's own time covers both calls, so its time column is about the sum of the
        // two; read the counters for either one alone.
        for (auto _ : state)
        {
            const auto t0 = Clock::now();
            ours();
            // One reading ends the first interval and starts the second. Whatever a callable
            // allocates and frees inside its body counts towards its time.
            const auto t1 = Clock::now();
            peer();
            const auto t2 = Clock::now();
            tOurs += std::chrono::duration<double>(t1 - t0).count();
            tPeer += std::chrono::duration<double>(t2 - t1).count();
        }
        // Read after the loop, when the iteration count is final. 0.5 s summed over 100 iterations
        // gives 1e3 * 0.5 / 100 = 5 ms.
        const double n = (double)state.iterations();
        state.counters["ours_ms"] = 1e3 * tOurs / n;
        state.counters["peer_ms"] = 1e3 * tPeer / n;
        // Below 1 ours is faster; 0 stands for a peer time of zero and avoids the division.
        state.counters["ratio"] = tPeer > 0.0 ? tOurs / tPeer : 0.0;
    }

private:
    double tOurs = 0.0;
    double tPeer = 0.0;
};

/* Smooth heights with noise and about one null in `nullEvery` cells (0: none). */
std::vector<short> Heights(int rows, int columns, int nullEvery, uint32_t seed)
{
    // A fixed seed repeats the same frame on every run, so timings compare like with like.
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> noise(-200, 200);
    std::vector<short> v((size_t)rows * columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            const int base = (int)(8000.0 * std::sin(r * 0.01) * std::cos(c * 0.013));
            short h = (short)(base + noise(g));
            // The extra draw happens only when nulls are wanted, so the same seed gives different
            // noise with and without them. With 50, about 80,000 of the 4,000,000 cells become
            // null.
            if (nullEvery > 0 && g() % (uint32_t)nullEvery == 0) h = kNull;
            v[(size_t)r * columns + c] = h;
        }
    return v;
}

// Copies the heights in one block, row after row, into an array owned by the returned holder; v
// must be a full kSide x kSide frame.
Qo::Object<void*> HeightArray(const std::vector<short>& v)
{
    Qo::Object<void*> a;
    kArray2_Construct(a.Ref(), kTypeOf(k16s), kSide, kSide, kNULL);
    std::memcpy(kArray2_Data(a.Get()), v.data(), v.size() * sizeof(short));
    return a;
}

// The global instance is constructed during static initialisation, so OpenCV is already limited to
// one thread when main starts the benchmarks.
struct OneThread
{
    OneThread() { cv::setNumThreads(1); }
} oneThread;

/* ---- decimation by 1/2 and 1/4 ------------------------------------------------------------- */

void BM_Decimate(benchmark::State& state)
{
    const double factor = 1.0 / (double)state.range(0);
    const std::vector<short> h = Heights(kSide, kSide, 50, 1);
    Qvl::Surface in;
    in.scale = {0.1, 0.1, 0.01};
    in.offset = {0.0, 0.0, 0.0};
    // Heights go in as the first layer; the optional intensities follow as the second.
    in.layers.push_back(HeightArray(h));
    // With intensities the peer resizes them too.
    const bool shades = state.range(1) != 0;
    std::vector<k8u> s((size_t)kSide * kSide);
    std::mt19937 g(11);
    for (k8u& x : s) x = (k8u)(g() & 0xff);
    if (shades)
    {
        Qo::Object<void*> a;
        kArray2_Construct(a.Ref(), kTypeOf(k8u), kSide, kSide, kNULL);
        std::memcpy(kArray2_Data(a.Get()), s.data(), s.size());
        in.layers.push_back(a);
    }
    // The Mat wraps the vector's memory without copying, so h must outlive it. The cast only
    // satisfies the void* parameter; the peer reads src and writes elsewhere.
    cv::Mat src(kSide, kSide, CV_16S, (void*)h.data());
    cv::Mat src8(kSide, kSide, CV_8U, s.data());
    Qvl::Point2d<unsigned int> size;
    size.x = 0;
    size.y = 0;
    Qvl::Point2d<double> f;
    f.x = factor;
    f.y = factor;
    Pair().Run(
        state,
        [&] {
            Qvl::Surface out = Qvl::SurfaceDecimate(in, size, f, kNULL);
            benchmark::DoNotOptimize(out.layers.data());
        },
        [&] {
            cv::Mat dst;
            // An empty Size makes OpenCV derive the output size from the factors: 2000 * 0.25 =
            // 500 per side, each pixel averaging a 4 x 4 block.
            cv::resize(src, dst, cv::Size(), factor, factor, cv::INTER_AREA);
            benchmark::DoNotOptimize(dst.data);
            if (shades)
            {
                cv::Mat dst8;
                cv::resize(src8, dst8, cv::Size(), factor, factor, cv::INTER_AREA);
                benchmark::DoNotOptimize(dst8.data);
            }
        });
    state.SetLabel("1/" + std::to_string(state.range(0)) + (shades ? " with intensities" : ""));
}
// Each pair is the denominator of the factor, then 0 or 1 for intensities.
BENCHMARK(BM_Decimate)->Args({2, 0})->Args({4, 0})->Args({2, 1})->Args({4, 1})->Unit(benchmark::kMillisecond);

/* ---- 3 x 3 image median -------------------------------------------------------------------- */

template <typename T>
kImage MakeImage(kType type, const std::vector<T>& v)
{
    // The image is sized by type but filled by sizeof(T), so the two must agree, as k8u with k8u.
    // The caller destroys the result.
    kImage image = kNULL;
    kImage_Construct(&image, type, kSide, kSide, kNULL);
    std::memcpy(kImage_Data(image), v.data(), v.size() * sizeof(T));
    return image;
}

void BM_ImageMedian8u(benchmark::State& state)
{
    std::mt19937 g(2);
    std::vector<k8u> v((size_t)kSide * kSide);
    for (k8u& x : v) x = (k8u)(g() & 0xff);
    kImage image = MakeImage(kTypeOf(k8u), v);
    cv::Mat src(kSide, kSide, CV_8U, v.data());
    Pair().Run(
        state,
        [&] {
            kImage out = QhlImageMedian(image);
            benchmark::DoNotOptimize(out);
            // Each call yields a new image; without this, every iteration would leave another
            // frame allocated. The release is part of our time, like that of dst for the peer.
            kObject_Destroy(out);
        },
        [&] {
            cv::Mat dst;
            cv::medianBlur(src, dst, 3);
            benchmark::DoNotOptimize(dst.data);
        });
    kObject_Destroy(image);
}
BENCHMARK(BM_ImageMedian8u)->Unit(benchmark::kMillisecond);

void BM_ImageMedian16s(benchmark::State& state)
{
    const std::vector<short> v = Heights(kSide, kSide, 50, 3);
    kImage image = MakeImage(kTypeOf(k16s), v);
    cv::Mat src(kSide, kSide, CV_16S, (void*)v.data());
    Pair().Run(
        state,
        [&] {
            kImage out = QhlImageMedian(image);
            benchmark::DoNotOptimize(out);
            kObject_Destroy(out);
        },
        [&] {
            cv::Mat dst;
            // OpenCV knows no nulls: -32768 enters the median as an ordinary, lowest value.
            cv::medianBlur(src, dst, 3);
            benchmark::DoNotOptimize(dst.data);
        });
    kObject_Destroy(image);
}
BENCHMARK(BM_ImageMedian16s)->Unit(benchmark::kMillisecond);

/* ---- profile filters, one profile per row -------------------------------------------------- */

void BM_ProfileGaussian7(benchmark::State& state)
{
    const std::vector<short> v = Heights(kSide, kSide, 500, 4);
    std::vector<short> out(v.size());
    cv::Mat src(kSide, kSide, CV_16S, (void*)v.data());
    Pair().Run(
        state,
        [&] {
            for (int r = 0; r < kSide; ++r)
            {
                // Each row is filtered as its own profile, with matching offsets in input and
                // output: row 3 starts at cell 6000.
                Qvl::ProfileFilter f(v.data() + (size_t)r * kSide, kSide, out.data() + (size_t)r * kSide, kNULL);
                f.Gaussian(7, 0.0, 0);
            }
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            cv::Mat dst;
            // A kernel 7 wide and 1 high blurs along the row only, as a profile filter does. Zero
            // sigmas let OpenCV derive the weights from the kernel size.
            cv::GaussianBlur(src, dst, cv::Size(7, 1), 0.0, 0.0, cv::BORDER_REPLICATE);
            benchmark::DoNotOptimize(dst.data);
        });
}
BENCHMARK(BM_ProfileGaussian7)->Unit(benchmark::kMillisecond);

/* The peer is a 2-D 5 x 5 median, the nearest OpenCV call: it reads five times our samples. */
void BM_ProfileMedian5(benchmark::State& state)
{
    const std::vector<short> v = Heights(kSide, kSide, 500, 5);
    std::vector<short> out(v.size());
    cv::Mat src(kSide, kSide, CV_16S, (void*)v.data());
    Pair().Run(
        state,
        [&] {
            for (int r = 0; r < kSide; ++r)
            {
                Qvl::ProfileFilter f(v.data() + (size_t)r * kSide, kSide, out.data() + (size_t)r * kSide, kNULL);
                f.Median(5, 0);
            }
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            cv::Mat dst;
            // medianBlur takes one odd aperture for both directions, so a 5 x 1 window cannot be
            // requested.
            cv::medianBlur(src, dst, 5);
            benchmark::DoNotOptimize(dst.data);
        });
}
BENCHMARK(BM_ProfileMedian5)->Unit(benchmark::kMillisecond);

/* ---- surface average, null-skipping -------------------------------------------------------- */

void BM_SurfaceAverage5(benchmark::State& state)
{
    const std::vector<short> v = Heights(kSide, kSide, 50, 6);
    Qo::Object<void*> in = HeightArray(v);
    // Starting as a copy of the heights gives the output the input's size and type. It is built
    // once, outside the timing.
    Qo::Object<void*> out = HeightArray(v);
    cv::Mat src(kSide, kSide, CV_16S, (void*)v.data());
    Qvl::Point2d<unsigned int> window;
    window.x = 5;
    window.y = 5;
    Pair().Run(
        state,
        [&] {
            Qvl::SurfaceFilter f(in, out, kNULL);
            f.Average(window, 0);
            benchmark::DoNotOptimize(kArray2_Data(out.Get()));
        },
        [&] {
            cv::Mat dst;
            // Depth -1 keeps 16-bit output. Nulls count as values here: one among 24 cells of 1000
            // gives (24000 - 32768) / 25, about -351.
            cv::boxFilter(src, dst, -1, cv::Size(5, 5));
            benchmark::DoNotOptimize(dst.data);
        });
}
BENCHMARK(BM_SurfaceAverage5)->Unit(benchmark::kMillisecond);

/* ---- 3 x 3 image mean ---------------------------------------------------------------------- */

void BM_ImageBlur16s(benchmark::State& state)
{
    // Passing 0 leaves the frame without nulls, so no -32768 enters either mean.
    const std::vector<short> v = Heights(kSide, kSide, 0, 7);
    kImage image = MakeImage(kTypeOf(k16s), v);
    cv::Mat src(kSide, kSide, CV_16S, (void*)v.data());
    Pair().Run(
        state,
        [&] {
            kImage out = QhlImageBlur(image);
            benchmark::DoNotOptimize(out);
            kObject_Destroy(out);
        },
        [&] {
            cv::Mat dst;
            cv::blur(src, dst, cv::Size(3, 3));
            benchmark::DoNotOptimize(dst.data);
        });
    kObject_Destroy(image);
}
BENCHMARK(BM_ImageBlur16s)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
