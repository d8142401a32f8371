/* heron's surface dimension tool and plover's plane tool on a 2000 x 2000 frame (full-frame
 * rectangle regions), and the plane fit over the full frame, each beside the plain loop a user
 * would write for the same result, timed in turns in one run, all on one thread. Counters: ours
 * and peer in ms per frame, and their ratio. The Threads rows run the same frame on one slice
 * (ours) and on 8 slices of the pool (peer): their ratio is the speed-up.
 *   A: per region, one pass that skips nulls and heights outside the band and sums column, row
 *      and height in int64, then the average point.
 *   B: loop A, the int64 sums of products of the reference cells, cv::eigen, one pass of signed
 *      distances in double and std::nth_element for the median.
 *   C: one pass summing n, columns, rows, heights and their six products in int64, cv::eigen. */
#include <QdkHost.h>
#include <QdkVisionLib/Fitting/Fit.h>

#include <Qdk/QdkDriver.h>
#include <Qdk/QdkToolCfg.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray2.h>
#include <kApi/kParallel.h>
#include <kApi/kThreadPool.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const kSize kSide = 2000;
const kPoint3d64f kScale = {0.1, 0.1, 0.001};
const kPoint3d64f kOffset = {-100.0, -100.0, 0.0};

void Check(kStatus status, const char* what)
{
    if (status != kOK) throw std::runtime_error(std::string(what) + " failed");
}

/* A tilted plane of raw heights 8c + 4r - 20000. */
const std::vector<k16s>& Heights()
{
    static const std::vector<k16s> heights = [] {
        std::vector<k16s> h(kSide * kSide);
        for (kSize r = 0; r < kSide; ++r)
            for (kSize c = 0; c < kSide; ++c) h[r * kSide + c] = (k16s)(8 * (int)c + 4 * (int)r - 20000);
        return h;
    }();
    return heights;
}

QdkHost::ModuleSet& Modules()
{
    static QdkHost::ModuleSet* modules = [] {
        auto* set = new QdkHost::ModuleSet();
        set->LoadFiles({QDK_HERON_MODULE, QDK_PLOVER_MODULE});
        return set;
    }();
    return *modules;
}

enum class Kind
{
    HeronAverage,
    HeronPlane,
    Plover
};

/* Both regions (plover: its one region) cover the whole frame with a band around every height. */
const QdkRegion3d64f kFull{kOffset.x - 0.05, kOffset.y - 0.05, -30.0, kSide * kScale.x, kSide * kScale.y, 60.0, 0.0};

/* One configured, started tool with its frame's input message. */
struct Tool
{
    QdkToolInfo info = kNULL;
    QdkSensorInfo sensor = kNULL;
    QdkTool tool = kNULL;
    QdkToolCfg config = kNULL;
    kObject message = kNULL;
    kSize expected = 0;

    explicit Tool(Kind kind)
    {
        const QdkHost::ToolType type =
            Modules().FindToolType(kind == Kind::Plover ? "SurfacePlaneAdvanced" : "SurfaceDimensionAdvanced");
        Check(QdkDriver_Describe(type.type, &info, kNULL), "describe");
        Check(QdkSensorInfo_Construct(&sensor, kNULL), "sensor");
        const QdkRegion3d64f range{kOffset.x, kOffset.y, -32.767, kSide * kScale.x, kSide * kScale.y, 65.534, 0.0};
        Check(QdkSensorInfo_AddDataSource(sensor, 0, QDK_DATA_TYPE_UNIFORM_SURFACE, &kScale, &range, kNULL), "source");
        Check(QdkDriver_ConstructTool(&tool, type.type, info, sensor, kNULL), "tool");
        Check(QdkDriver_NewConfig(tool, &config, kNULL), "config");
        QdkParams params = QdkToolCfg_Parameters(config);
        if (kind == Kind::Plover)
        {
            Check(QdkParam_SetSurfaceRegion(QdkParams_Find(params, "RectangleRegion0"), &kFull), "region");
        }
        else
        {
            Check(QdkParam_SetBool(QdkParams_Find(params, "UseRefRegion"), kTRUE), "use");
            Check(QdkParam_SetBool(QdkParams_Find(params, "UseMeasureRegion"), kTRUE), "use");
            Check(QdkParam_SetSurfaceRegion(QdkParams_Find(params, "RefRegion"), &kFull), "region");
            Check(QdkParam_SetSurfaceRegion(QdkParams_Find(params, "MeasureRegion"), &kFull), "region");
            Check(QdkParam_SetInt(QdkParams_Find(params, "ExtractionMethodRef"), kind == Kind::HeronPlane ? 9 : 0), "method");
        }
        Check(QdkDriver_UpdateConfig(tool, config), "update");
        for (kSize i = 0; i < QdkToolCfg_MeasurementCount(config); ++i)
            Check(QdkMeasurementCfg_SetEnabled(QdkToolCfg_MeasurementAt(config, i), kTRUE), "enable");
        expected = QdkToolCfg_MeasurementCount(config);
        Check(QdkDriver_Start(tool), "start");

        Check(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), kSide, kSide, kNULL), "message");
        std::memcpy(kArray2_Data(QvSurfaceMsg_PointsArray(message)), Heights().data(), Heights().size() * sizeof(k16s));
        QvSurfaceMsg_SetScale(message, &kScale);
        QvSurfaceMsg_SetOffset(message, &kOffset);
    }

    ~Tool()
    {
        QdkDriver_Stop(tool);
        QdkDriver_DestroyTool(tool);
        kObject_Destroy(message);
        kObject_Destroy(config);
        kObject_Destroy(sensor);
        kObject_Destroy(info);
    }

    /* One frame; the number of measurement values it sent valid. */
    kSize Frame()
    {
        QdkToolInput input = kNULL;
        QdkToolOutput output = kNULL;
        Check(QdkToolInput_Construct(&input, config, kNULL), "input");
        Check(QdkToolInput_AddItem(input, 0, 0, message, kNULL, kNULL, kNULL), "item");
        Check(QdkToolOutput_Construct(&output, config, kNULL), "output");
        QdkDriver_Process(tool, input, output);
        const kSize results = QdkToolOutput_ResultCount(output);
        kObject_Destroy(output);
        kObject_Destroy(input);
        return results;
    }
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

/* One thread for the rows beside a plain loop: one slice of the pool, OpenCV on one thread. */
struct OneThread
{
    OneThread()
    {
        kParallel_SetSliceCount(1);
        cv::setNumThreads(1);
    }
    ~OneThread() { kParallel_SetSliceCount(0); }
};

/* Runs ours and the peer in turns (the first of the pair alternating) and reports both and
 * their ratio; the benchmark's own time is ours. */
template <typename Ours, typename Peer>
void Paired(benchmark::State& state, Ours&& ours, Peer&& peer)
{
    double tOurs = 0.0, tPeer = 0.0;
    bool oursFirst = true;
    for (auto _ : state)
    {
        double o = 0.0, p = 0.0;
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool runOurs = (turn == 0) == oursFirst;
            const Clock::time_point t0 = Clock::now();
            if (runOurs) ours();
            else peer();
            const double t = Seconds(t0, Clock::now());
            (runOurs ? o : p) = t;
        }
        oursFirst = !oursFirst;
        tOurs += o;
        tPeer += p;
        state.SetIterationTime(o);
    }
    const double n = (double)state.iterations();
    state.counters["ours_ms"] = 1e3 * tOurs / n;
    state.counters["peer_ms"] = 1e3 * tPeer / n;
    state.counters["ratio"] = tPeer > 0.0 ? tOurs / tPeer : 0.0;
}

/* ---- the plain loops ------------------------------------------------------------------------- */

struct Band
{
    int low, high;   // raw heights kept, both ends included
};

Band RawBand()
{
    return Band{(int)std::lround((kFull.z - kOffset.z) / kScale.z), (int)std::lround((kFull.z + kFull.height - kOffset.z) / kScale.z)};
}

/* Loop A for one rectangle (the whole frame): the average point. */
kPoint3d64f AveragePoint(const k16s* heights, Band band)
{
    int64_t n = 0, sc = 0, sr = 0, sh = 0;
    for (int r = 0; r < (int)kSide; ++r)
    {
        const k16s* row = heights + (size_t)r * kSide;
        for (int c = 0; c < (int)kSide; ++c)
        {
            const int h = row[c];
            if (h == -32768 || h < band.low || h > band.high) continue;
            ++n;
            sc += c;
            sr += r;
            sh += h;
        }
    }
    if (n == 0) return kPoint3d64f{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    return kPoint3d64f{kOffset.x + kScale.x * ((double)sc / n), kOffset.y + kScale.y * ((double)sr / n),
                       kOffset.z + kScale.z * ((double)sh / n)};
}

/* The moments of loop C (and of the reference side of loop B), their plane by cv::eigen. */
struct Moments
{
    int64_t n = 0, c = 0, r = 0, h = 0, cc = 0, cr = 0, ch = 0, rr = 0, rh = 0, hh = 0;
};

void PlaneOf(const Moments& m, double normal[3], double centre[3])
{
    const double n = (double)m.n;
    const double mc = m.c / n, mr = m.r / n, mh = m.h / n;
    const double sx = kScale.x, sy = kScale.y, sz = kScale.z;
    cv::Matx33d a;
    a(0, 0) = (m.cc / n - mc * mc) * sx * sx;
    a(0, 1) = a(1, 0) = (m.cr / n - mc * mr) * sx * sy;
    a(0, 2) = a(2, 0) = (m.ch / n - mc * mh) * sx * sz;
    a(1, 1) = (m.rr / n - mr * mr) * sy * sy;
    a(1, 2) = a(2, 1) = (m.rh / n - mr * mh) * sy * sz;
    a(2, 2) = (m.hh / n - mh * mh) * sz * sz;
    cv::Mat values, vectors;
    cv::eigen(cv::Mat(a), values, vectors);
    const double sign = vectors.at<double>(2, 2) > 0 ? 1.0 : -1.0;
    for (int k = 0; k < 3; ++k) normal[k] = sign * vectors.at<double>(2, k);
    centre[0] = kOffset.x + sx * mc;
    centre[1] = kOffset.y + sy * mr;
    centre[2] = kOffset.z + sz * mh;
}

/* Loop C over a mask of the frame. */
void PlainFit(const k16s* heights, const k8u* mask, double normal[3], double centre[3])
{
    Moments m;
    for (int r = 0; r < (int)kSide; ++r)
    {
        const k16s* row = heights + (size_t)r * kSide;
        const k8u* on = mask + (size_t)r * kSide;
        for (int c = 0; c < (int)kSide; ++c)
        {
            if (!on[c]) continue;
            const int64_t h = row[c];
            ++m.n;
            m.c += c;
            m.r += r;
            m.h += h;
            m.cc += (int64_t)c * c;
            m.cr += (int64_t)c * r;
            m.ch += c * h;
            m.rr += (int64_t)r * r;
            m.rh += r * h;
            m.hh += h * h;
        }
    }
    PlaneOf(m, normal, centre);
}

/* Loop B: the measure point by loop A, the reference plane from loop A's pass with the
 * products, the five statistics of the distances of the measure cells. */
void PlainPlaneMode(const k16s* heights, Band band, std::vector<double>& distances, double out[5])
{
    const kPoint3d64f measure = AveragePoint(heights, band);
    benchmark::DoNotOptimize(measure);
    Moments m;
    for (int r = 0; r < (int)kSide; ++r)
    {
        const k16s* row = heights + (size_t)r * kSide;
        for (int c = 0; c < (int)kSide; ++c)
        {
            const int64_t h = row[c];
            if (h == -32768 || h < band.low || h > band.high) continue;
            ++m.n;
            m.c += c;
            m.r += r;
            m.h += h;
            m.cc += (int64_t)c * c;
            m.cr += (int64_t)c * r;
            m.ch += c * h;
            m.rr += (int64_t)r * r;
            m.rh += r * h;
            m.hh += h * h;
        }
    }
    double normal[3], centre[3];
    PlaneOf(m, normal, centre);
    const double d0 = normal[0] * centre[0] + normal[1] * centre[1] + normal[2] * centre[2];

    distances.clear();
    double sum = 0, squares = 0, lowest = DBL_MAX, highest = -DBL_MAX;
    for (int r = 0; r < (int)kSide; ++r)
    {
        const k16s* row = heights + (size_t)r * kSide;
        const double y = kOffset.y + kScale.y * r;
        for (int c = 0; c < (int)kSide; ++c)
        {
            const int h = row[c];
            if (h == -32768 || h < band.low || h > band.high) continue;
            const double d = normal[0] * (kOffset.x + kScale.x * c) + normal[1] * y + normal[2] * (kOffset.z + kScale.z * h) - d0;
            distances.push_back(d);
            sum += d;
            squares += d * d;
            lowest = std::min(lowest, d);
            highest = std::max(highest, d);
        }
    }
    const size_t n = distances.size();
    std::nth_element(distances.begin(), distances.begin() + (long)(n / 2), distances.end());
    out[0] = sum / n;
    out[1] = distances[n / 2];
    out[2] = lowest;
    out[3] = highest;
    out[4] = std::sqrt(squares / n - out[0] * out[0]);
}

/* ---- rows ------------------------------------------------------------------------------------ */

void BM_HeronAverageVsLoopA(benchmark::State& state)
{
    OneThread one;
    Tool tool(Kind::HeronAverage);
    const Band band = RawBand();
    Paired(
        state, [&] { if (tool.Frame() != tool.expected) state.SkipWithError("a value was not sent"); },
        [&] {
            kPoint3d64f points[2] = {AveragePoint(Heights().data(), band), AveragePoint(Heights().data(), band)};
            benchmark::DoNotOptimize(points);
        });
}

void BM_HeronPlaneVsLoopB(benchmark::State& state)
{
    OneThread one;
    Tool tool(Kind::HeronPlane);
    const Band band = RawBand();
    std::vector<double> distances;
    distances.reserve(kSide * kSide);
    Paired(
        state, [&] { if (tool.Frame() != tool.expected) state.SkipWithError("a value was not sent"); },
        [&] {
            double out[5];
            PlainPlaneMode(Heights().data(), band, distances, out);
            benchmark::DoNotOptimize(out);
        });
}

void BM_FitPlaneVsLoopC(benchmark::State& state)
{
    OneThread one;
    Qvl::Surface surface;
    surface.scale = kScale;
    surface.offset = kOffset;
    void* layer = nullptr;
    Check(kArray2_Construct(&layer, kTypeOf(k16s), kSide, kSide, kNULL), "layer");
    std::memcpy(kArray2_Data(layer), Heights().data(), Heights().size() * sizeof(k16s));
    surface.layers.emplace_back(layer);
    void* mask = nullptr;
    Check(kArray2_Construct(&mask, kTypeOf(k8u), kSide, kSide, kNULL), "mask");
    std::memset(kArray2_Data(mask), 1, kSide * kSide);
    Qo::Object<void*> maskHolder(mask);
    const k16s* heights = (const k16s*)kArray2_Data(layer);
    const k8u* cells = (const k8u*)kArray2_Data(mask);

    Paired(
        state,
        [&] {
            kPlane3d64f plane;
            Qvl::FitPlane(surface, Qvl::Rect2d<int>{0, 0, (int)kSide, (int)kSide}, mask, &plane);
            benchmark::DoNotOptimize(plane);
        },
        [&] {
            double normal[3], centre[3];
            PlainFit(heights, cells, normal, centre);
            benchmark::DoNotOptimize(normal);
            benchmark::DoNotOptimize(centre);
        });
}

/* A whole frame on one slice beside the same frame on 8 slices of the pool: ratio > 1 is the
 * speed-up. */
void Threads(benchmark::State& state, Kind kind)
{
    Tool tool(kind);
    auto frame = [&](kSize slices) {
        kParallel_SetSliceCount(slices);
        if (tool.Frame() != tool.expected) state.SkipWithError("a value was not sent");
    };
    Paired(state, [&] { frame(1); }, [&] { frame(8); });
    kParallel_SetSliceCount(0);
    state.SetLabel(std::to_string(kThreadPool_Count(kThreadPool_Default())) + " workers in the pool");
}

void BM_ThreadsHeronAverage(benchmark::State& state)
{
    Threads(state, Kind::HeronAverage);
}

void BM_ThreadsHeronPlane(benchmark::State& state)
{
    Threads(state, Kind::HeronPlane);
}

void BM_ThreadsPlover(benchmark::State& state)
{
    Threads(state, Kind::Plover);
}

void BM_PloverFrame(benchmark::State& state)
{
    OneThread one;
    Tool tool(Kind::Plover);
    for (auto _ : state)
    {
        if (tool.Frame() != tool.expected) state.SkipWithError("a value was not sent");
    }
}
}

BENCHMARK(BM_HeronAverageVsLoopA)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HeronPlaneVsLoopB)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FitPlaneVsLoopC)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PloverFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreadsHeronAverage)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ThreadsHeronPlane)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ThreadsPlover)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
