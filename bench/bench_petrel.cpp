/* petrel's planar transform, 17 degrees about a centre between cells, beside cv::warpAffine on
 * the same 16-bit heights into a grid of the same size, one thread each: nearest (first argument
 * 0) against INTER_NEAREST, bilinear (1) against INTER_LINEAR; the peer's grid kept from frame to
 * frame (second argument 0) or made new each frame (1) as the frame's grid is. Then the frame on one slice against
 * 8 slices, 2000 and 4000 cells square (ratio > 1: the speed-up). Every row reports ours_ms,
 * peer_ms and ratio = ours / peer. */
#include "ToolBench.h"

#include <kApi/kThreadPool.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <map>
#include <memory>

namespace
{
using namespace ToolBench;

const kPoint3d64f kScale = {0.1, 0.1, 0.001};
const kPoint3d64f kOffset = {-100.0, -100.0, 0.0};
const double kAngle = 17.0;
const double kCentreX = 3.33, kCentreY = -7.77;   // mm, between cells

const std::vector<k16s>& Heights(kSize side)
{
    static std::map<kSize, std::vector<k16s>> made;
    std::vector<k16s>& h = made[side];
    if (h.empty())
    {
        h.resize(side * side);
        uint32_t x = 777;
        for (kSize r = 0; r < side; ++r)
            for (kSize c = 0; c < side; ++c)
            {
                x = x * 1664525u + 1013904223u;
                h[r * side + c] = (k16s)((int)(c * 8000 / side) + (int)(r * 4000 / side) - 6000 + (int)(x >> 27));
            }
    }
    return h;
}

std::unique_ptr<Tool> MakePetrel(kSize side, int method)
{
    const QdkHost::ToolType& type = LoadType({QDK_HERON_MODULE, QDK_PETREL_MODULE}, "SurfacePlanarTransform");
    return std::unique_ptr<Tool>(new Tool(type, side, side, kScale, kOffset, Heights(side), [&](QdkParams p) {
        Check(QdkParam_SetInt(QdkParams_Find(p, "RotationCenterSource"), 2), "centre source");
        Check(QdkParam_SetInt(QdkParams_Find(p, "AngleSource"), 2), "angle source");
        Check(QdkParam_SetInt(QdkParams_Find(p, "TranslationSource"), 2), "translation source");
        Check(QdkParam_SetFloat(QdkParams_Find(p, "CenterX"), kCentreX), "x");
        Check(QdkParam_SetFloat(QdkParams_Find(p, "CenterY"), kCentreY), "y");
        Check(QdkParam_SetFloat(QdkParams_Find(p, "ZAngle"), kAngle), "angle");
        Check(QdkParam_SetInt(QdkParams_Find(p, "InterpolationMethod"), method), "method");
    }));
}

void BM_PetrelFrameVsWarpAffine(benchmark::State& state)
{
    const int method = (int)state.range(0);
    const bool fresh = state.range(1) != 0;
    const kSize side = 2000;
    cv::setNumThreads(1);
    Slices one(1);
    std::unique_ptr<Tool> tool = MakePetrel(side, method);
    cv::Mat src((int)side, (int)side, CV_16S, const_cast<k16s*>(Heights(side).data()));
    // The output grid of the turned square, and the map from output cells to input cells.
    const double th = kAngle / 180.0 * 3.141592653589793, c = std::cos(th), s = std::sin(th);
    const int out = (int)std::floor(side * (c + s));
    // Output cell (x, y) reads the input at the turn of (x, y) - o about the middle, o the
    // output's middle: every output cell of the turned square finds its input cell.
    const double mid = side / 2.0 + 0.37, o = out / 2.0;
    cv::Mat map = (cv::Mat_<double>(2, 3) << c, s, mid - c * o - s * o, -s, c, mid + s * o - c * o);
    cv::Mat dst;
    const int flags = (method == 0 ? cv::INTER_NEAREST : cv::INTER_LINEAR) | cv::WARP_INVERSE_MAP;
    state.SetLabel(std::string(method == 0 ? "nearest" : "bilinear") +
                   (fresh ? ", peer makes a new grid every frame, as the frame does" : ", peer reuses its grid"));
    Interleave(
        state,
        [&] {
            const kSize sent = tool->Frame();
            if (sent != 1) state.SkipWithError(("the frame sent " + std::to_string(sent) + " surfaces").c_str());
        },
        [&] {
            if (fresh) dst.release();
            cv::warpAffine(src, dst, map, cv::Size(out, out), flags, cv::BORDER_CONSTANT, cv::Scalar(-32768));
            benchmark::DoNotOptimize(dst.data);
        });
    cv::setNumThreads(-1);
}

/* ours = one slice, peer = 8 slices: the ratio is the speed-up. */
void BM_PetrelOneSliceVsEight(benchmark::State& state)
{
    const kSize side = (kSize)state.range(0);
    std::unique_ptr<Tool> tool = MakePetrel(side, (int)state.range(1));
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

BENCHMARK(BM_PetrelFrameVsWarpAffine)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PetrelOneSliceVsEight)
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({4000, 0})
    ->Args({4000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

BENCHMARK_MAIN();
