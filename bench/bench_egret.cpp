/* egret's spike removal and the vision library's box mean beside OpenCV on the same 16-bit
 * heights (a tilted plane with a texture and spikes, no nulls), one thread each:
 *  - the egret frame against cv::blur + cv::subtract + cv::compare + a copy with setTo, the box
 *    5 x 5 or 199 x 199 (the first argument), the peer's arrays kept from frame to frame (second
 *    argument 0) or made new each frame (1) as the frame's arrays are;
 *  - Qvl::SmoothFullArray2 against cv::boxFilter on 16S;
 *  - the box means, and the whole egret frame, on one slice against 8 slices, 2000 and 4000 cells square (ratio > 1: the
 *    speed-up).
 * Every row reports ours_ms, peer_ms and ratio = ours / peer. */
#include "ToolBench.h"

#include <QdkVisionLib/Filter/Filter.h>

#include <kApi/kThreadPool.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <map>
#include <memory>

namespace
{
using namespace ToolBench;

const kPoint3d64f kScale = {0.1, 0.1, 0.001};
const kPoint3d64f kOffset = {-100.0, -100.0, 0.0};
const int kThreshold = 2000;   // raw units of the 2 mm setting

const std::vector<k16s>& Heights(kSize side)
{
    static std::map<kSize, std::vector<k16s>> made;
    std::vector<k16s>& h = made[side];
    if (h.empty())
    {
        h.resize(side * side);
        uint32_t x = 12345;
        for (kSize r = 0; r < side; ++r)
            for (kSize c = 0; c < side; ++c)
            {
                x = x * 1664525u + 1013904223u;
                int v = (int)(c * 8000 / side) + (int)(r * 4000 / side) - 6000 + (int)(x >> 28);
                if ((x >> 8) % 997 == 0) v += 9000;   // a spike
                h[r * side + c] = (k16s)v;
            }
    }
    return h;
}

const QdkHost::ToolType& EgretType()
{
    return LoadType({QDK_HERON_MODULE, QDK_EGRET_MODULE}, "SpikeNoiseRemoval");
}

std::unique_ptr<Tool> MakeEgret(kSize side, int kernel)
{
    const double mm = kernel * kScale.x;
    return std::unique_ptr<Tool>(new Tool(EgretType(), side, side, kScale, kOffset, Heights(side), [&](QdkParams p) {
        Check(QdkParam_SetFloat(QdkParams_Find(p, "SmoothX"), mm), "x");
        Check(QdkParam_SetFloat(QdkParams_Find(p, "SmoothY"), mm), "y");
        Check(QdkParam_SetFloat(QdkParams_Find(p, "HeightThresh"), kThreshold * kScale.z), "threshold");
    }));
}

void BM_EgretFrameVsOpenCv(benchmark::State& state)
{
    const int kernel = (int)state.range(0);
    const bool fresh = state.range(1) != 0;
    const kSize side = 2000;
    cv::setNumThreads(1);
    Slices one(1);
    std::unique_ptr<Tool> tool = MakeEgret(side, kernel);
    cv::Mat src((int)side, (int)side, CV_16S, const_cast<k16s*>(Heights(side).data()));
    cv::Mat mean, diff, mask, filtered;
    state.SetLabel(fresh ? "peer makes new arrays every frame, as the frame does" : "peer reuses its arrays");
    Interleave(
        state,
        [&] {
            if (tool->Frame() != 3) state.SkipWithError("the frame did not send its surfaces");
        },
        [&] {
            if (fresh)
            {
                mean.release();
                diff.release();
                mask.release();
                filtered.release();
            }
            cv::blur(src, mean, cv::Size(kernel, kernel), cv::Point(-1, -1), cv::BORDER_REFLECT);
            cv::subtract(src, mean, diff);
            cv::compare(diff, kThreshold, mask, cv::CMP_GT);
            src.copyTo(filtered);
            filtered.setTo(-32768, mask);
            benchmark::DoNotOptimize(filtered.data);
        });
    cv::setNumThreads(-1);
}

void BM_SmoothVsBoxFilter(benchmark::State& state)
{
    const int kernel = (int)state.range(0);
    const kSize side = 2000;
    cv::setNumThreads(1);
    Slices one(1);
    Qo::Object<void*> array;
    Check(kArray2_Construct(array.Ref(), kTypeOf(k16s), side, side, kNULL), "array");
    std::memcpy(kArray2_Data(array.Get()), Heights(side).data(), side * side * sizeof(k16s));
    cv::Mat src((int)side, (int)side, CV_16S, const_cast<k16s*>(Heights(side).data()));
    cv::Mat mean;
    Interleave(
        state,
        [&] {
            Qo::Object<void*> out = Qvl::SmoothFullArray2<short>(array, kernel, kernel, kNULL);
            benchmark::DoNotOptimize(out.Get());
        },
        [&] {
            cv::boxFilter(src, mean, CV_16S, cv::Size(kernel, kernel), cv::Point(-1, -1), true, cv::BORDER_REFLECT);
            benchmark::DoNotOptimize(mean.data);
        });
    cv::setNumThreads(-1);
}

/* ours = one slice, peer = 8 slices: the ratio is the speed-up. */
void BM_SmoothOneSliceVsEight(benchmark::State& state)
{
    const kSize side = (kSize)state.range(0);
    const int kernel = (int)state.range(1);
    Qo::Object<void*> array;
    Check(kArray2_Construct(array.Ref(), kTypeOf(k16s), side, side, kNULL), "array");
    std::memcpy(kArray2_Data(array.Get()), Heights(side).data(), side * side * sizeof(k16s));
    state.SetLabel(std::to_string(kThreadPool_Count(kThreadPool_Default())) + " workers in the pool");
    Interleave(
        state,
        [&] {
            Slices one(1);
            Qo::Object<void*> out = Qvl::SmoothFullArray2<short>(array, kernel, kernel, kNULL);
            benchmark::DoNotOptimize(out.Get());
        },
        [&] {
            Slices eight(8);
            Qo::Object<void*> out = Qvl::SmoothFullArray2<short>(array, kernel, kernel, kNULL);
            benchmark::DoNotOptimize(out.Get());
        });
}

/* The whole frame, which also makes and sends its three surfaces. */
void BM_EgretOneSliceVsEight(benchmark::State& state)
{
    const kSize side = (kSize)state.range(0);
    const int kernel = (int)state.range(1);
    std::unique_ptr<Tool> tool = MakeEgret(side, kernel);
    state.SetLabel(std::to_string(kThreadPool_Count(kThreadPool_Default())) + " workers in the pool");
    Interleave(
        state,
        [&] {
            Slices one(1);
            tool->Frame();
        },
        [&] {
            Slices eight(8);
            tool->Frame();
        });
}
}

BENCHMARK(BM_EgretFrameVsOpenCv)->Args({5, 0})->Args({199, 0})->Args({5, 1})->Args({199, 1})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SmoothVsBoxFilter)->Arg(5)->Arg(199)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SmoothOneSliceVsEight)
    ->Args({2000, 5})
    ->Args({2000, 199})
    ->Args({4000, 5})
    ->Args({4000, 199})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_EgretOneSliceVsEight)
    ->Args({2000, 5})
    ->Args({2000, 199})
    ->Args({4000, 5})
    ->Args({4000, 199})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

BENCHMARK_MAIN();
