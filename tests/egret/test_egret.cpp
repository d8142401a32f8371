/* The spike noise removal tool through the host: its module and description, and frames whose
 * smoothed, difference and filtered surfaces are checked against a box mean computed here with
 * OpenCV over the mirrored border. */
#include "egret/ToolRig.h"

#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <kApi/kCoreLib.h>
#include <kApi/kParallel.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <malloc.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using namespace ToolTest;

// The lowest k16s marks a cell without data, so valid heights and differences run from -32767 to
// 32767.
const k16s kNull = -32768;
// Data output indices, in the order the description declares the surfaces. Measurements have their
// own numbering, so the processing time is result 0 while the smoothed surface is data output 0.
const k32s kSmoothed = 0, kDifference = 1, kFiltered = 2;

const QdkHost::ToolType& Type()
{
    return LoadType(QDK_TOOL_MODULE, "SpikeNoiseRemoval");
}

/* The mean of the non-null heights in the (2 (kx / 2) + 1) by (2 (ky / 2) + 1) box around each
 * non-null cell, the surface extended by its mirror image with the edge repeated; truncated
 * towards zero. Null cells stay null. */
std::vector<k16s> BoxMean(const Surface& s, int kx, int ky)
{
    // Integer halves make each box odd: 5 gives a half width of 2 and a box of 5, and 4 would give
    // the same. Callers therefore pass the size already lowered to odd.
    const int rows = (int)s.rows, cols = (int)s.columns, hx = kx / 2, hy = ky / 2;
    cv::Mat value(rows, cols, CV_64F), valid(rows, cols, CV_64F);
    for (int r = 0; r < rows; ++r)
    {
        for (int c = 0; c < cols; ++c)
        {
            const k16s h = s.At(c, r);
            // A null adds 0 to the sum and 0 to the count, so it drops out of the mean instead of
            // pulling it towards zero.
            value.at<double>(r, c) = h == kNull ? 0.0 : h;
            valid.at<double>(r, c) = h == kNull ? 0.0 : 1.0;
        }
    }
    cv::Mat paddedValue, paddedValid, sum, count;
    // BORDER_REFLECT repeats the edge cell: a row a b c padded by 2 becomes b a a b c c b. Near an
    // edge the same cell can therefore count more than once, and the valid mask has to be padded
    // in the same way.
    cv::copyMakeBorder(value, paddedValue, hy, hy, hx, hx, cv::BORDER_REFLECT);
    cv::copyMakeBorder(valid, paddedValid, hy, hy, hx, hx, cv::BORDER_REFLECT);
    cv::integral(paddedValue, sum, CV_64F);
    cv::integral(paddedValid, count, CV_64F);
    auto box = [&](const cv::Mat& m, int r, int c) {
        // The integral image has an extra leading row and column of zeros, and the padding shifts
        // each cell by hy and hx. A box around cell r thus starts at padded row r and ends before
        // r + 2 * hy + 1; with hy 1, row 0 uses padded rows 0 to 2 and r1 is 3.
        const int r1 = r + 2 * hy + 1, c1 = c + 2 * hx + 1;
        return m.at<double>(r1, c1) - m.at<double>(r, c1) - m.at<double>(r1, c) + m.at<double>(r, c);
    };
    std::vector<k16s> mean(s.heights.size(), kNull);
    for (int r = 0; r < rows; ++r)
    {
        for (int c = 0; c < cols; ++c)
        {
            // Skipping null centres also keeps n at 1 or more, because a valid centre always
            // counts itself.
            if (s.At(c, r) == kNull) continue;
            // The sums are whole numbers small enough for a double to hold exactly, so the casts
            // lose nothing. The integer division below then truncates: -7 over 2 gives -3.
            const int64_t total = (int64_t)box(sum, r, c);
            const int64_t n = (int64_t)box(count, r, c);
            mean[(size_t)r * cols + c] = (k16s)(total / n);
        }
    }
    return mean;
}

// One raw value per input cell in each vector, in the row-major order of Surface::heights, so they
// compare directly with what the tool sends.
struct Expected
{
    std::vector<k16s> smoothed, difference, filtered;
};

/* What the three surfaces must hold for the threshold in raw units. */
Expected Expect(const Surface& s, int kx, int ky, int threshold)
{
    Expected e;
    e.smoothed = BoxMean(s, kx, ky);
    e.difference.resize(s.heights.size());
    e.filtered.resize(s.heights.size());
    for (size_t i = 0; i < s.heights.size(); ++i)
    {
        const int h = s.heights[i];
        if (h == kNull)
        {
            e.difference[i] = e.filtered[i] = kNull;
            continue;
        }
        // Computed as int, since two k16s heights can lie up to 65534 apart.
        const int d = h - e.smoothed[i];
        // The comparison is strict and uses the unclamped difference. A cell exactly at the
        // threshold stays, and so does a pit of any depth while the threshold is not negative.
        e.filtered[i] = d > threshold ? kNull : (k16s)h;
        // Clamping at -32767 instead of -32768 keeps a large negative difference from reading as
        // null.
        e.difference[i] = (k16s)(d > 32767 ? 32767 : (d < -32767 ? -32767 : d));
    }
    return e;
}

/* A tool with every output enabled, the given parameters, started. */
struct EgretTool
{
    // Public so that tests can change outputs, restart the tool and run frames on it directly.
    Rig rig;

    EgretTool(const Surface& range, k64f smoothX, k64f smoothY, k64f threshold, kAlloc alloc = kNULL) : rig(Type(), range, alloc)
    {
        // Outputs and parameters are set before Start, so the first frame already runs with them.
        // The parameters are in millimetres; the tests work out the matching cells and raw units
        // by hand.
        rig.EnableAll();
        rig.SetFloat("SmoothX", smoothX);
        rig.SetFloat("SmoothY", smoothY);
        rig.SetFloat("HeightThresh", threshold);
        rig.Start();
    }
};

// Needs all three surfaces in the frame, as SurfaceAt records a failure for one that is absent.
// Scales and offsets are compared exactly, without a tolerance.
void ExpectSurfaces(const Frame& frame, const Surface& input, const Expected& e)
{
    const SentSurface smoothed = frame.SurfaceAt(kSmoothed);
    const SentSurface difference = frame.SurfaceAt(kDifference);
    const SentSurface filtered = frame.SurfaceAt(kFiltered);
    for (const SentSurface* s : {&smoothed, &difference, &filtered})
    {
        EXPECT_EQ(s->surface.columns, input.columns);
        EXPECT_EQ(s->surface.rows, input.rows);
        EXPECT_EQ(s->surface.scale.x, input.scale.x);
        EXPECT_EQ(s->surface.scale.y, input.scale.y);
        EXPECT_EQ(s->surface.scale.z, input.scale.z);
        EXPECT_EQ(s->surface.offset.x, input.offset.x);
        EXPECT_EQ(s->surface.offset.y, input.offset.y);
    }
    // Smoothed and filtered cells are heights in the input's own raw units, so they keep its z
    // offset.
    EXPECT_EQ(smoothed.surface.offset.z, input.offset.z);
    EXPECT_EQ(filtered.surface.offset.z, input.offset.z);
    // Differences read in millimetres as (h - s) * scale z.
    EXPECT_EQ(difference.surface.offset.z, 0.0);
    EXPECT_EQ(smoothed.surface.heights, e.smoothed);
    EXPECT_EQ(difference.surface.heights, e.difference);
    EXPECT_EQ(filtered.surface.heights, e.filtered);
}

/* A deterministic texture of small values. */
k16s Texture(kSize c, kSize r, int amplitude)
{
    // Unsigned arithmetic wraps by definition, so the same cell gives the same value on each run
    // and expected surfaces can be rebuilt.
    uint32_t x = (uint32_t)(c * 73856093u) ^ (uint32_t)(r * 19349663u);
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    // The remainder is shifted to lie between -amplitude and amplitude: for 3, x % 7 is 0 to 6 and
    // the result -3 to 3. The largest amplitude used here, 32000, still fits k16s and cannot
    // produce kNull.
    return (k16s)((int)(x % (uint32_t)(2 * amplitude + 1)) - amplitude);
}

TEST(EgretModule, AssemblyTypeAndDescription)
{
    const QdkHost::ToolType& type = Type();
    EXPECT_EQ(type.className, "QdkSpikeNoiseRemoval");
    EXPECT_EQ(type.name, "SpikeNoiseRemoval");

    const QdkHost::Module* egret = FindModule(QDK_TOOL_MODULE, "egret");
    // Fatal, because the lines below dereference the pointer.
    ASSERT_NE(egret, nullptr);
    EXPECT_EQ(egret->assemblyVersion, "0.0.0.8");
    EXPECT_EQ(egret->platformVersion, "6.1.32.12");
    EXPECT_STREQ(kAssembly_Name(egret->assembly), "XoAsm_QdkSpikeNoiseRemoval");
    ASSERT_EQ(kAssembly_DependencyCount(egret->assembly), 1u);
    EXPECT_STREQ(kAssembly_Name(kAssembly_DependencyAt(egret->assembly, 0)), "QdkLib");

    // The heights do not matter here; the surface only gives the Rig a scale and a region for its
    // source.
    const Surface range = MakeSurface(20, 20, {0.1, 0.1, 0.01}, {0, 0, 0}, [](kSize, kSize) { return (k16s)0; });
    Rig rig(type, range);
    QdkToolInfo info = rig.Info();
    EXPECT_STREQ(QdkToolInfo_Label(info), "Surface Spike Noise Removal");
    EXPECT_STREQ(QdkToolInfo_TypeName(info), "SpikeNoiseRemoval");
    EXPECT_TRUE(QdkToolInfo_MultiRefFrameCompatible(info));
    EXPECT_FALSE(QdkToolInfo_AutoVersionEnabled(info));
    EXPECT_STREQ(QdkToolInfo_Version(info), "1.0");
    EXPECT_EQ(QdkToolInfo_SourceType(info), QDK_DATA_TYPE_UNIFORM_SURFACE);
    ASSERT_EQ(QdkToolInfo_SourceOptionCount(info), 1u);
    EXPECT_EQ(QdkToolInfo_SourceOptionAt(info, 0), 0);
    for (k32s kind = QDK_ANCHOR_X; kind <= QDK_ANCHOR_Z_ANGLE; ++kind) EXPECT_FALSE(QdkToolInfo_AnchoringEnabled(info, kind));

    // Written in the format of ParamLine. HeightThresh has no minimum, unlike the two sizes, which
    // is what lets a later test set a negative threshold.
    const std::vector<std::string> params = {
        "SmoothX 1 \"Smooth X\" default 20 min 0 units \"mm\" optional",
        "SmoothY 1 \"Smooth Y\" default 20 min 0 units \"mm\" optional",
        "HeightThresh 1 \"Height Threshold\" default 20 units \"mm\" optional",
    };
    EXPECT_EQ(ParamLines(info), params);
    // The measurement comes first, then the surfaces in the order of kSmoothed, kDifference and
    // kFiltered. Only the difference is declared without intensity.
    const std::vector<std::string> outputs = {
        "10 ProcessingTime \"Processing Time\"",
        "5 SmoothedSurface \"Smoothed Surface\" intensity",
        "5 DifferenceSurface \"Difference Surface\"",
        "5 FilteredSurface \"Filtered Surface\" intensity",
    };
    EXPECT_EQ(OutputLines(info), outputs);
    EXPECT_EQ(QdkMeasurementInfo_ValueType(QdkToolInfo_MeasurementAt(info, 0)), QDK_VALUE_TYPE_OTHER);

    // A new configuration keeps the declared defaults, all shown.
    for (const char* key : {"SmoothX", "SmoothY", "HeightThresh"})
    {
        EXPECT_EQ(QdkParam_AsFloat(rig.Param(key)), 20.0) << key;
        EXPECT_TRUE(QdkParam_Used(rig.Param(key))) << key;
    }
}

// Compares whole surfaces with the computed model first, then checks chosen cells against plain
// expectations, so that an error shared by the model and the tool would still show.
TEST(EgretFrame, RemovesSpikesAndKeepsTheSurface)
{
    // 0.5 mm over 0.1 mm columns: 5; 0.8 mm over 0.2 mm rows: 4, lowered to 3. 0.25 mm over
    // 0.01 mm: 25 raw units.
    Surface s = MakeSurface(40, 30, {0.1, 0.2, 0.01}, {-3.0, 2.0, 1.5},
                            [](kSize c, kSize r) { return (k16s)(1000 + 7 * (int)c - 5 * (int)r + Texture(c, r, 3)); });
    // Takes an int so that sums such as At() + 500 need no cast at the call.
    auto set = [&](kSize c, kSize r, int h) { s.heights[r * s.columns + c] = (k16s)h; };
    set(10, 10, s.At(10, 10) + 500);   // a spike
    set(0, 0, s.At(0, 0) + 300);       // a spike in the corner
    set(25, 20, s.At(25, 20) - 800);   // a deep pit
    set(5, 25, kNull);                  // no data
    EgretTool tool(s, 0.5, 0.8, 0.25);
    auto frame = tool.rig.Run(&s);
    EXPECT_EQ(frame->status, kOK);

    const Expected e = Expect(s, 5, 3, 25);
    ExpectSurfaces(*frame, s, e);

    const SentSurface filtered = frame->SurfaceAt(kFiltered);
    const SentSurface difference = frame->SurfaceAt(kDifference);
    // The spike lifts its own 15-cell mean by about 500 / 15 = 33 and still stands some 467 above
    // it, far over 25.
    EXPECT_EQ(filtered.surface.At(10, 10), kNull);
    // With the edge repeated, the corner cell fills 4 of the 15 places in its box. The mean rises
    // by about 80 and the spike stands some 220 above it.
    EXPECT_EQ(filtered.surface.At(0, 0), kNull);
    EXPECT_EQ(filtered.surface.At(25, 20), s.At(25, 20));
    // The pit lowers its mean by only 800 / 15, about 53, so the difference stays near -747.
    EXPECT_LT(difference.surface.At(25, 20), -600);
    EXPECT_EQ(filtered.surface.At(5, 25), kNull);
    EXPECT_EQ(difference.surface.At(5, 25), kNull);
    EXPECT_EQ(frame->SurfaceAt(kSmoothed).surface.At(5, 25), kNull);
    // Away from the spikes the smooth surface passes unchanged.
    EXPECT_EQ(filtered.surface.At(35, 5), s.At(35, 5));

    // The tool attaches no intensity; what a surface declared with intensity carries then is the
    // platform's empty grid.
    EXPECT_FALSE(difference.hasIntensity);
    for (k32s index : {kSmoothed, kFiltered})
    {
        // Asks for zeros only in intensity that is present; an empty vector passes as well.
        for (k8u i : frame->SurfaceAt(index).surface.intensity) ASSERT_EQ(i, 0) << index;
    }
}

TEST(EgretFrame, EverySliceCountGivesTheSameSurfaces)
{
    // Rough heights over the whole raw range with scattered nulls, on odd grids; boxes small,
    // tall and wide. Every slice starts its own running sums.
    struct Case
    {
        // kx and ky are the sizes in cells that the millimetres must come to, for example 4.1 over
        // 0.1 is 41.
        kSize columns, rows;
        k64f smoothX, smoothY;   // mm over 0.1 mm cells
        int kx, ky;
    };
    // The large boxes nearly span the surface, 41 of 45 rows and 127 of 129 columns, so most of
    // their cells reach into the mirrored border.
    const Case cases[] = {{37, 23, 0.3, 0.3, 3, 3}, {61, 45, 0.5, 4.1, 5, 41}, {129, 71, 12.7, 0.7, 127, 7}};
    // The arrays are not zeroed when made: fresh blocks come filled with a pattern here, so a
    // cell left unwritten shows.
    struct Perturb
    {
        Perturb() { mallopt(M_PERTURB, 0x5A); }
        // Runs on an early return from a failed assertion too, so the fill pattern does not stay
        // on for later tests.
        ~Perturb() { mallopt(M_PERTURB, 0); }
    } perturb;
    for (const Case& k : cases)
    {
        Surface s = MakeSurface(k.columns, k.rows, {0.1, 0.1, 0.01}, {0, 0, 0}, [](kSize c, kSize r) {
            // Swapping column and row in the second call gives the nulls a pattern of their own,
            // separate from the heights.
            const k16s t = Texture(c, r, 32000);
            return (k16s)(Texture(r, c, 10) == 0 ? kNull : t);
        });
        EgretTool tool(s, k.smoothX, k.smoothY, 20.0);
        const Expected e = Expect(s, k.kx, k.ky, 2000);
        // 64 is more than the 23 and 45 rows of the first two cases, so there can be more slices
        // than rows.
        for (kSize slices : {1, 2, 3, 8, 64})
        {
            ASSERT_EQ(kParallel_SetSliceCount(slices), kOK);
            auto frame = tool.rig.Run(&s);
            // Set back right after the run, before the comparison, so a mismatch does not leave
            // the slice count changed.
            ASSERT_EQ(kParallel_SetSliceCount(0), kOK);
            SCOPED_TRACE(std::to_string(k.columns) + "x" + std::to_string(k.rows) + ", " + std::to_string(slices) + " slices");
            ExpectSurfaces(*frame, s, e);
        }
    }
}

TEST(EgretFrame, ASpikeAtTheThresholdStaysOneUnitMoreIsRemoved)
{
    const int threshold = 25;
    auto withSpike = [](int h) {
        Surface s = MakeSurface(15, 15, {0.1, 0.1, 0.01}, {0, 0, 0}, [](kSize, kSize) { return (k16s)100; });
        s.heights[7 * 15 + 7] = (k16s)h;
        return s;
    };
    // The spike heights whose difference from their own mean is exactly the threshold, and one more.
    int atThreshold = -1, above = -1;
    // The spike raises its own mean, and the mean is truncated, so the heights are searched for. A
    // spike of 100 + x has the mean 100 + x / 25 in whole units: 126 differs by 26 - 1 = 25 and
    // 127 by 26.
    for (int h = 100; h < 2000 && above < 0; ++h)
    {
        const Surface s = withSpike(h);
        const int d = h - BoxMean(s, 5, 5)[7 * 15 + 7];
        if (d == threshold && atThreshold < 0) atThreshold = h;
        if (d == threshold + 1) above = h;
    }
    ASSERT_GT(atThreshold, 0);
    ASSERT_GT(above, 0);

    for (int h : {atThreshold, above})
    {
        const Surface s = withSpike(h);
        EgretTool tool(s, 0.5, 0.5, 0.25);
        auto frame = tool.rig.Run(&s);
        ExpectSurfaces(*frame, s, Expect(s, 5, 5, threshold));
        EXPECT_EQ(frame->SurfaceAt(kFiltered).surface.At(7, 7), h == atThreshold ? (k16s)h : kNull) << h;
    }
}

TEST(EgretFrame, ThresholdIsTheNearestWholeRawUnit)
{
    // scale z 0.1 mm: 0.25 mm is 2.5 units, 3 after rounding away from zero; -0.25 mm is -3.
    const Surface s = MakeSurface(30, 24, {0.2, 0.1, 0.1}, {1, 1, 0},
                                  [](kSize c, kSize r) { return (k16s)(200 + 2 * Texture(c, r, 4)); });
    struct Case
    {
        k64f millimetres;
        int raw;
    };
    // With -3 a cell must lie at least 3 units below its mean to stay, so level cells are removed
    // as well.
    for (const Case& k : {Case{0.25, 3}, Case{-0.25, -3}})
    {
        // 0.6 mm over 0.2 mm columns is 3 cells and 0.5 mm over 0.1 mm rows is 5.
        const Expected e = Expect(s, 3, 5, k.raw);
        // The surface has cells on both sides of the threshold.
        int at = 0, past = 0;
        for (size_t i = 0; i < s.heights.size(); ++i)
        {
            // Cells at and just past the threshold make a rounding error visible: for 0.25 mm, a
            // threshold of 2 would remove those at 3, and one of 4 would keep those at 4.
            at += e.difference[i] == k.raw;
            past += e.difference[i] == k.raw + 1;
        }
        ASSERT_GT(at, 0);
        ASSERT_GT(past, 0);

        EgretTool tool(s, 0.6, 0.5, k.millimetres);
        auto frame = tool.rig.Run(&s);
        ExpectSurfaces(*frame, s, e);
    }
}

TEST(EgretFrame, DifferenceSaturatesInsteadOfWrapping)
{
    Surface s = MakeSurface(12, 12, {0.1, 0.1, 0.01}, {0, 0, 0}, [](kSize c, kSize) { return (k16s)(c < 6 ? -30000 : 30000); });
    // Its 3 by 3 box holds eight cells of -30000, so the mean is -210000 / 9 = -23333 and the
    // difference 53333, beyond k16s. The pit below mirrors this with -53333.
    s.heights[3 * 12 + 2] = 30000;    // far above its mean
    s.heights[8 * 12 + 9] = -30000;   // far below its mean
    EgretTool tool(s, 0.3, 0.3, 10.0);
    auto frame = tool.rig.Run(&s);
    const Expected e = Expect(s, 3, 3, 1000);
    ExpectSurfaces(*frame, s, e);
    const SentSurface difference = frame->SurfaceAt(kDifference);
    EXPECT_EQ(difference.surface.At(2, 3), 32767);
    EXPECT_EQ(difference.surface.At(9, 8), -32767);
}

TEST(EgretFrame, DefaultKernelIs199Cells)
{
    // 20 mm over 0.1 mm is 200 cells, lowered to the odd 199.
    const Surface s = MakeSurface(230, 210, {0.1, 0.1, 0.01}, {0, 0, 0}, [](kSize c, kSize r) {
        // About one cell in nine is null. The others lie between 500 and 596, so no difference
        // comes near the 2000 units of the default threshold and nothing is removed.
        return (k16s)(((c * 37 + r * 11) % 9 == 0) ? kNull : 500 + (int)(c * r % 97));
    });
    // A plain Rig is used because EgretTool would overwrite the default parameters.
    Rig rig(Type(), s);
    rig.EnableAll();
    rig.Start();
    auto frame = rig.Run(&s);
    ExpectSurfaces(*frame, s, Expect(s, 199, 199, 2000));
}

TEST(EgretFrame, AKernelBelowHalfACellEndsTheFrame)
{
    // 0.04 mm over 0.1 mm columns gives one cell, which the smoothing refuses.
    const Surface s = MakeSurface(20, 20, {0.1, 0.1, 0.01}, {0, 0, 0}, [](kSize, kSize) { return (k16s)10; });
    EgretTool tool(s, 0.04, 0.5, 1.0);
    auto frame = tool.rig.Run(&s);
    // The refusal is not reported as a failed frame: the status stays kOK and neither surfaces nor
    // the processing time are sent.
    EXPECT_EQ(frame->status, kOK);
    EXPECT_TRUE(frame->Surfaces().empty());
    EXPECT_TRUE(frame->Results().empty());
}

// Each reading is a million ticks after the last, so two consecutive readings differ by that
// amount wherever the counter stands.
k64u FakeTicks()
{
    static k64u ticks = 0;
    ticks += 1000000;
    return ticks;
}

TEST(EgretFrame, ProcessingTimeIsTheScaledReadingOverAThousand)
{
    const Surface s = MakeSurface(20, 20, {0.1, 0.1, 0.01}, {0, 0, 0}, [](kSize c, kSize) { return (k16s)c; });
    EgretTool tool(s, 0.5, 0.5, 1.0);

    // The timer globals are shared by the whole program, so they are saved here and restored
    // straight after the run, before any assertion can return early.
    const kTimerQueryFx query = xkCoreLib_timerQueryFx;
    const k64u multiplier = xkCoreLib_timerMultiplier, divider = xkCoreLib_timerDivider;
    xkCoreLib_timerQueryFx = FakeTicks;
    xkCoreLib_timerMultiplier = 3;
    xkCoreLib_timerDivider = 2;
    auto frame = tool.rig.Run(&s);
    xkCoreLib_timerQueryFx = query;
    xkCoreLib_timerMultiplier = multiplier;
    xkCoreLib_timerDivider = divider;

    // Two readings a million ticks apart: 1.5 million scaled units, 1500 reported.
    const std::vector<Result> results = frame->Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].index, 0);
    // The value also fixes the number of readings: one more between start and end would double it
    // to 3000.
    EXPECT_EQ(results[0].value, 1500.0);
    EXPECT_EQ(results[0].decision, 0);
    EXPECT_EQ(frame->Surfaces().size(), 3u);

    // Disabled, the time is not sent; the surfaces still are.
    tool.rig.EnableMeasurement(0, false);
    // The tool is already running, so this stops and starts it again after the change.
    tool.rig.Start();
    auto quiet = tool.rig.Run(&s);
    EXPECT_TRUE(quiet->Results().empty());
    EXPECT_EQ(quiet->Surfaces().size(), 3u);
}

TEST(EgretFrame, IntensityGoesWithEverySurfaceWhenTheInputHasIt)
{
    // Columns reach 15 and rows 13, so the intensity peaks at 253, fits a byte and differs in
    // every cell. A shifted or transposed copy would not match.
    const Surface s = MakeSurface(16, 14, {0.1, 0.1, 0.01}, {0, 0, 0}, [](kSize c, kSize r) { return (k16s)(c + r); },
                                  [](kSize c, kSize r) { return (k8u)(c * 16 + r); });
    EgretTool tool(s, 0.3, 0.3, 1.0);
    auto frame = tool.rig.Run(&s);
    for (k32s index : {kSmoothed, kDifference, kFiltered})
    {
        const SentSurface sent = frame->SurfaceAt(index);
        // Holds for the difference as well, although its output is declared without intensity.
        EXPECT_TRUE(sent.hasIntensity) << index;
        EXPECT_EQ(sent.surface.intensity, s.intensity) << index;
    }
}

TEST(EgretFrame, AFailingMessageLookupMeansNoIntensity)
{
    const Surface s = MakeSurface(16, 14, {0.1, 0.1, 0.01}, {0, 0, 0}, [](kSize c, kSize r) { return (k16s)(c + 2 * r); },
                                  [](kSize, kSize) { return (k8u)200; });
    EgretTool tool(s, 0.3, 0.3, 1.0);
    // Only the first pass of the lookup fails. The heights must still come out right, so the loss
    // is limited to intensity.
    auto frame = tool.rig.RunWithFault(&s, "QdkToolInput_InputDataAt", 1, kERROR_NOT_FOUND);
    EXPECT_EQ(frame->status, kOK);
    ExpectSurfaces(*frame, s, Expect(s, 3, 3, 100));
    EXPECT_FALSE(frame->SurfaceAt(kDifference).hasIntensity);
    // The input's intensity is 200 throughout, so any of it that got through would show against
    // the zeros.
    for (k8u i : frame->SurfaceAt(kFiltered).surface.intensity) ASSERT_EQ(i, 0);
}

TEST(EgretModule, AFailingDeclarationKeepsWhatCameBefore)
{
    const Surface range = MakeSurface(20, 20, {0.1, 0.1, 0.01}, {0, 0, 0}, [](kSize, kSize) { return (k16s)0; });
    QdkToolInfo info = kNULL;
    // The second float parameter fails, so SmoothX is declared and SmoothY is not. No outputs are
    // present either, as the check on the output count confirms.
    const kStatus status = DescribeWithFault(Type(), "QdkParamsInfo_AddFloat", 2, kERROR_MEMORY, &info);
    EXPECT_EQ(status, kERROR_MEMORY);   // a partial description is reported as the failure it is
    ASSERT_TRUE(info != kNULL);
    EXPECT_EQ(ParamLines(info), (std::vector<std::string>{"SmoothX 1 \"Smooth X\" default 20 min 0 units \"mm\" optional"}));
    EXPECT_EQ(QdkToolInfo_OutputCount(info), 0u);
    // The description is handed over even though the call failed, so it has to be destroyed here.
    kObject_Destroy(info);
}

TEST(EgretFrame, ADisabledOutputIsNotSent)
{
    const Surface s = MakeSurface(16, 14, {0.1, 0.1, 0.01}, {0, 0, 0}, [](kSize c, kSize r) { return (k16s)(c * r); });
    EgretTool tool(s, 0.3, 0.3, 1.0);
    tool.rig.EnableDataOutput(kDifference, false);
    tool.rig.Start();
    auto frame = tool.rig.Run(&s);
    std::vector<k32s> sent;
    for (const SentSurface& x : frame->Surfaces()) sent.push_back(x.index);
    // The remaining surfaces keep their indices: filtered is still 2 and does not move up into the
    // gap.
    EXPECT_EQ(sent, (std::vector<k32s>{kSmoothed, kFiltered}));
}

TEST(EgretFrame, WithoutAnInputNothingIsSent)
{
    const Surface s = MakeSurface(16, 14, {0.1, 0.1, 0.01}, {0, 0, 0}, [](kSize, kSize) { return (k16s)0; });
    EgretTool tool(s, 0.3, 0.3, 1.0);
    auto frame = tool.rig.Run(nullptr);
    EXPECT_EQ(frame->status, kOK);
    // Counts records of either kind, so the processing time must be absent too.
    EXPECT_EQ(QdkToolOutput_RecordCount(frame->Output()), 0u);
}

TEST(EgretFrame, AFailingStepReleasesEveryArray)
{
    kAlloc counting = kNULL;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, kNULL), kOK);
    {
        // The block ends the tool's life before the final count, and before the allocator it uses
        // is destroyed.
        const Surface s = MakeSurface(16, 14, {0.1, 0.1, 0.01}, {0, 0, 0}, [](kSize c, kSize r) { return (k16s)(c * r); },
                                      [](kSize c, kSize) { return (k8u)c; });
        EgretTool tool(s, 0.3, 0.3, 1.0, counting);
        // Taken after Start, so blocks the running tool keeps between frames are not mistaken for
        // leaks.
        const k64s baseline = kCountingAlloc_Blocks(counting);
        struct Fault
        {
            const char* call;
            k64u nth;
        };
        std::vector<Fault> faults;
        // Failing the nth call in turn moves the failure through the frame one construction at a
        // time, so each early exit meets a different set of arrays already made.
        for (k64u n = 1; n <= 12; ++n) faults.push_back({"kArray2_Construct", n});
        for (k64u n = 1; n <= 3; ++n) faults.push_back({"kArray2_Allocate", n});
        faults.push_back({"kParallel_Execute", 1});
        faults.push_back({"QdkToolOutput_InitSurfaceAt", 2});
        for (const Fault& f : faults)
        {
            {
                // The frame owns its input and output, so it has to go out of scope before the
                // blocks are counted.
                auto frame = tool.rig.RunWithFault(&s, f.call, f.nth, kERROR_MEMORY);
                EXPECT_EQ(frame->status, kOK) << f.call << " " << f.nth;
                // Only an upper bound, as the number of surfaces sent depends on the step that
                // fails.
                EXPECT_LE(frame->Surfaces().size(), 3u);
            }
            EXPECT_EQ(kCountingAlloc_Blocks(counting), baseline) << f.call << " " << f.nth;
        }
    }
    // With the tool gone, the blocks it held at the baseline must be returned as well.
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}
}
