/* heron's surface dimension tool on a 2000 x 2000 frame (full-frame rectangle regions, and plane
 * mode) beside a memcpy of the height array, and the plane fit over the full frame beside OpenCV
 * forming the same moments with cv::multiply and cv::sum. The argument of the tool rows is the
 * slice count: 1, or 0 for the default pool. */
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

const QdkHost::ToolType& DimensionType()
{
    static QdkHost::ModuleSet* modules = [] {
        auto* set = new QdkHost::ModuleSet();
        set->LoadFiles({QDK_HERON_MODULE});
        return set;
    }();
    static const QdkHost::ToolType type = modules->FindToolType("SurfaceDimensionAdvanced");
    return type;
}

/* One configured, started tool with its frame's input message. */
struct Tool
{
    QdkToolInfo info = kNULL;
    QdkSensorInfo sensor = kNULL;
    QdkTool tool = kNULL;
    QdkToolCfg config = kNULL;
    kObject message = kNULL;

    explicit Tool(bool planeMode)
    {
        Check(QdkDriver_Describe(DimensionType().type, &info, kNULL), "describe");
        Check(QdkSensorInfo_Construct(&sensor, kNULL), "sensor");
        const QdkRegion3d64f range{kOffset.x, kOffset.y, -32.767, kSide * kScale.x, kSide * kScale.y, 65.534, 0.0};
        Check(QdkSensorInfo_AddDataSource(sensor, 0, QDK_DATA_TYPE_UNIFORM_SURFACE, &kScale, &range, kNULL), "source");
        Check(QdkDriver_ConstructTool(&tool, DimensionType().type, info, sensor, kNULL), "tool");
        Check(QdkDriver_NewConfig(tool, &config, kNULL), "config");
        QdkParams params = QdkToolCfg_Parameters(config);
        // Both regions cover the whole frame with a band around every height.
        const QdkRegion3d64f full{kOffset.x - 0.05, kOffset.y - 0.05, -30.0, kSide * kScale.x, kSide * kScale.y, 60.0, 0.0};
        Check(QdkParam_SetBool(QdkParams_Find(params, "UseRefRegion"), kTRUE), "use");
        Check(QdkParam_SetBool(QdkParams_Find(params, "UseMeasureRegion"), kTRUE), "use");
        Check(QdkParam_SetSurfaceRegion(QdkParams_Find(params, "RefRegion"), &full), "region");
        Check(QdkParam_SetSurfaceRegion(QdkParams_Find(params, "MeasureRegion"), &full), "region");
        Check(QdkParam_SetInt(QdkParams_Find(params, "ExtractionMethodRef"), planeMode ? 9 : 0), "method");
        Check(QdkDriver_UpdateConfig(tool, config), "update");
        for (kSize i = 0; i < QdkToolCfg_MeasurementCount(config); ++i)
            Check(QdkMeasurementCfg_SetEnabled(QdkToolCfg_MeasurementAt(config, i), kTRUE), "enable");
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

struct Slices
{
    explicit Slices(benchmark::State& state)
    {
        kParallel_SetSliceCount((kSize)state.range(0));
        state.SetLabel(state.range(0) == 1 ? "one thread"
                                           : std::to_string(kThreadPool_Count(kThreadPool_Default())) + " workers");
    }
    ~Slices() { kParallel_SetSliceCount(0); }
};

void RunTool(benchmark::State& state, bool planeMode)
{
    Slices slices(state);
    Tool tool(planeMode);
    const kSize expected = planeMode ? 13 : 8;
    for (auto _ : state)
    {
        if (tool.Frame() != expected) state.SkipWithError("the frame did not send every measurement");
    }
}

void BM_ToolFrame(benchmark::State& state)
{
    RunTool(state, false);
}

void BM_ToolFramePlaneMode(benchmark::State& state)
{
    RunTool(state, true);
}

void BM_MemcpyHeights(benchmark::State& state)
{
    std::vector<k16s> copy(Heights().size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), Heights().data(), Heights().size() * sizeof(k16s));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

void BM_FitPlane(benchmark::State& state)
{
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

    kPlane3d64f plane;
    for (auto _ : state)
    {
        Qvl::FitPlane(surface, Qvl::Rect2d<int>{0, 0, (int)kSide, (int)kSide}, mask, &plane);
        benchmark::DoNotOptimize(plane);
    }
}

/* The first and second moments of the same cells: three images of world x, y and z, their six
 * products and nine sums. */
void BM_MomentsOpenCV(benchmark::State& state)
{
    cv::Mat x((int)kSide, (int)kSide, CV_64F), y((int)kSide, (int)kSide, CV_64F), z((int)kSide, (int)kSide, CV_64F);
    for (int r = 0; r < (int)kSide; ++r)
        for (int c = 0; c < (int)kSide; ++c)
        {
            x.at<double>(r, c) = kOffset.x + c * kScale.x;
            y.at<double>(r, c) = kOffset.y + r * kScale.y;
            z.at<double>(r, c) = kOffset.z + Heights()[(size_t)r * kSide + c] * kScale.z;
        }
    cv::Mat product;
    for (auto _ : state)
    {
        double moments[9];
        moments[0] = cv::sum(x)[0];
        moments[1] = cv::sum(y)[0];
        moments[2] = cv::sum(z)[0];
        const cv::Mat* pairs[6][2] = {{&x, &x}, {&x, &y}, {&x, &z}, {&y, &y}, {&y, &z}, {&z, &z}};
        for (int k = 0; k < 6; ++k)
        {
            cv::multiply(*pairs[k][0], *pairs[k][1], product);
            moments[3 + k] = cv::sum(product)[0];
        }
        benchmark::DoNotOptimize(moments);
    }
}
}

BENCHMARK(BM_ToolFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToolFramePlaneMode)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyHeights)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FitPlane)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MomentsOpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
