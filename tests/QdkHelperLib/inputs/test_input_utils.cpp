/* Input records, full regions, region-to-pixel boxes, pixel sampling, reference correction,
 * region outlines, anchor shifts, regions of messages, kernel sizes and the region-count file. */
#include "InputsTestUtils.h"

#include <QdkHelperLib/QhlInputUtils.h>
#include <Qdk/QdkDriver.h>
#include <Qv/QvProfileMsg.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArrayList.h>
#include <kApi/kObject.h>
#include <kW3d/kW3dTransform3d.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

using inputstest::GridData;
using inputstest::ScratchRoots;
using inputstest::SurfaceRig;

namespace
{
const k64f kNull = -DBL_MAX;
// Fields run x, y, z, width, length, height, zAngle. The fraction in 20.7 shows where a height is
// truncated and where it is passed on whole.
const QdkRegion3d64f kRange = {-20, -10, -10, 40, 20, 20.7, 0};

// The height spells out its pixel: 304 is row 3, column 4. The largest grid filled this way, 100
// by 50, reaches 4999, well inside 16 bits.
k16s HeightOf(kSize c, kSize r)
{
    return static_cast<k16s>(100 * r + c);
}

// Same idea with ten columns: 34 is row 3, column 4. On larger grids the cast keeps the low eight
// bits and values repeat.
k8u IntensityOf(kSize c, kSize r)
{
    return static_cast<k8u>(10 * r + c);
}

void ExpectRect(const QhlRect3d32s& expected, const QhlRect3d32s& actual)
{
    EXPECT_EQ(expected.x, actual.x);
    EXPECT_EQ(expected.y, actual.y);
    EXPECT_EQ(expected.z, actual.z);
    EXPECT_EQ(expected.width, actual.width);
    EXPECT_EQ(expected.length, actual.length);
    EXPECT_EQ(expected.height, actual.height);
}
}

/* ---- input records and full regions ------------------------------------------------------ */

TEST(InputData, FillsEveryFieldFromTheInputItem)
{
    SurfaceRig rig(100, 50, {0.1, 0.1, 0.01}, {5, -3, 2}, kRange, HeightOf, IntensityOf);
    QhlInputData data = rig.Data();

    EXPECT_EQ(data.columns, 100u);
    EXPECT_EQ(data.rows, 50u);
    EXPECT_EQ(data.regionZ, -10);
    EXPECT_EQ(data.regionHeight, 20u);   // 20.7 truncated
    EXPECT_EQ(data.offsetX, 5);
    EXPECT_EQ(data.offsetY, -3);
    EXPECT_EQ(data.offsetZ, 2);
    EXPECT_EQ(data.scaleX, 0.1);
    EXPECT_EQ(data.scaleY, 0.1);
    EXPECT_EQ(data.scaleZ, 0.01);
    EXPECT_EQ(data.hasIntensity, kTRUE);
    EXPECT_EQ(data.input, rig.item);

    SurfaceRig plain(4, 3, {1, 1, 1}, {0, 0, 0}, kRange, HeightOf);
    EXPECT_EQ(plain.Data().hasIntensity, kFALSE);
}

TEST(InputData, FullRegionIsOneStepLongerThanTheSamples)
{
    SurfaceRig rig(100, 50, {0.1, 0.1, 0.01}, {5, -3, 2}, kRange, HeightOf);
    // The angle starts at 33 to show that the call resets it to 0.
    QdkRegion3d64f region = {0, 0, 0, 0, 0, 0, 33};
    EXPECT_EQ(QhlGetFullRegion(rig.item, &region), kOK);
    EXPECT_EQ(region.x, 5);
    EXPECT_EQ(region.y, -3);
    // 100 samples at 0.1 give 10 although the last sample lies just 9.9 from the first: each
    // sample accounts for one step.
    EXPECT_DOUBLE_EQ(region.width, 10);
    EXPECT_DOUBLE_EQ(region.length, 5);
    // Height limits come from the data source and not from the message, and here 20.7 is kept
    // whole.
    EXPECT_EQ(region.z, kRange.z);
    EXPECT_EQ(region.height, kRange.height);
    EXPECT_EQ(region.zAngle, 0);
}

TEST(InputData, ProfileFullRegion)
{
    kObject message = kNULL;
    ASSERT_EQ(QvProfileMsg_Construct(&message, kTypeOf(k16s), 40, nullptr), kOK);
    kPoint3d64f scale = {0.25, 1, 0.02}, offset = {1.5, 0, -1};
    QvProfileMsg_SetScale(message, &scale);
    QvProfileMsg_SetOffset(message, &offset);
    QdkSensorInfo sensor = kNULL;
    QdkDataInfo info = kNULL;
    QdkToolInput input = kNULL;
    QdkInputItem item = kNULL;
    ASSERT_EQ(QdkSensorInfo_Construct(&sensor, nullptr), kOK);
    ASSERT_EQ(QdkSensorInfo_AddDataSource(sensor, 0, QDK_DATA_TYPE_UNIFORM_PROFILE, &scale, &kRange, &info), kOK);
    ASSERT_EQ(QdkToolInput_Construct(&input, kNULL, nullptr), kOK);
    ASSERT_EQ(QdkToolInput_AddItem(input, 0, 0, message, kNULL, info, &item), kOK);

    QdkProfileRegion64f region = {};
    EXPECT_EQ(QhlGetProfileFullRegion(item, &region), kOK);
    EXPECT_EQ(region.x, 1.5);
    EXPECT_EQ(region.width, 10);
    EXPECT_EQ(region.z, kRange.z);
    EXPECT_EQ(region.height, kRange.height);

    kObject_Destroy(input);
    kObject_Destroy(sensor);
    kObject_Destroy(message);
}

/* ---- region to pixels ---------------------------------------------------------------------- */

namespace
{
// One row of the table: a region in millimetres on a grid and the pixel box it should give.
struct PixelCase
{
    const char* name;
    kPoint3d64f offset;
    kPoint3d64f scale;
    QdkRegion3d64f region;
    // Whether the x and y ranges are cut to the grid's columns and rows.
    kBool clip;
    bool eps;
    // First index per axis in x, y, z and the number of indices in width, length, height; a first
    // index is still checked when its count is 0.
    QhlRect3d32s expected;
};

/* Grid of 100 columns by 50 rows. On the half-millimetre grid index i lies at x = -2 + 0.5 i,
 * y = 1 + 0.5 i and z = -4 + 0.25 i; eps (0.0005, 0.0005, 0.00005) is 0.001, 0.001 and 0.0002 of
 * an index there. */
const kPoint3d64f kHalfOffset = {-2, 1, -4};
const kPoint3d64f kHalfScale = {0.5, 0.5, 0.25};

// With u = (start - offset) / scale and v = (start + size - offset) / scale, the plain form takes
// the indices from u rounded up to v rounded down. For "inside on samples" x gives u = 4 and v =
// 10, so 7 indices; y gives 2 and 4.5, so 3; z gives 4 and 6.4, so 3. Clipping cuts x in "negative
// starts" from -10 to 10 down to 0 to 10, which is 11. A tolerance of tp indices takes those
// strictly between u - tp and v + tp.
const PixelCase kPixelCases[] = {
    // 0.30000000000000004 / 0.1 lies just above 3 and (x + 0.3) / 0.1 just above 6; y ends at
    // 0.3 / 0.1 = 2.9999999999999996.
    {"worked case, plain", {0, 0, 0}, {0.1, 0.1, 0.01}, {0.30000000000000004, 0, 0, 0.3, 0.3, 0, 0}, kTRUE, false,
     {4, 0, 0, 3, 3, 1}},
    {"worked case, eps", {0, 0, 0}, {0.1, 0.1, 0.01}, {0.30000000000000004, 0, 0, 0.3, 0.3, 0, 0}, kTRUE, true,
     {3, 0, 0, 4, 4, 1}},
    {"inside on samples", kHalfOffset, kHalfScale, {0, 2, -3, 3, 1.25, 0.6, 0}, kTRUE, false, {4, 2, 4, 7, 3, 3}},
    {"inside on samples, eps", kHalfOffset, kHalfScale, {0, 2, -3, 3, 1.25, 0.6, 0}, kTRUE, true, {4, 2, 4, 7, 3, 3}},
    // x from index -10 over 21 indices, y from -4 over 7, z from -24 over 5.
    {"negative starts, clip", kHalfOffset, kHalfScale, {-7, -1, -10, 10, 3, 1, 0}, kTRUE, false, {0, 0, -24, 11, 3, 5}},
    {"negative starts, no clip", kHalfOffset, kHalfScale, {-7, -1, -10, 10, 3, 1, 0}, kFALSE, false,
     {-10, -4, -24, 21, 7, 5}},
    {"negative starts, clip, eps", kHalfOffset, kHalfScale, {-7, -1, -10, 10, 3, 1, 0}, kTRUE, true,
     {0, 0, -24, 11, 3, 5}},
    {"wholly left of the grid", kHalfOffset, kHalfScale, {-20, 2, -3, 2, 1.25, 0.6, 0}, kTRUE, false,
     {0, 2, 4, 0, 3, 3}},
    // First column at the column count: both counts 0, the rest kept.
    {"start at the column count", kHalfOffset, kHalfScale, {48, 2, -3, 1, 1.25, 0.6, 0}, kTRUE, false,
     {100, 2, 4, 0, 0, 3}},
    {"start at the row count", kHalfOffset, kHalfScale, {0, 26, -3, 3, 1.25, 0.6, 0}, kTRUE, false,
     {4, 50, 4, 0, 0, 3}},
    // Clipping ends there: the negative y stays.
    {"start at the column count, y negative", kHalfOffset, kHalfScale, {48, -1, -3, 1, 3, 0.6, 0}, kTRUE, false,
     {100, -4, 4, 0, 0, 3}},
    {"start past the grid, no clip", kHalfOffset, kHalfScale, {48, 26, -3, 1, 1.25, 0.6, 0}, kFALSE, false,
     {100, 50, 4, 3, 3, 3}},
    {"overhang right and bottom", kHalfOffset, kHalfScale, {47, 24.5, -3, 2, 2, 0.6, 0}, kTRUE, false,
     {98, 47, 4, 2, 3, 3}},
    {"overhang, no clip", kHalfOffset, kHalfScale, {47, 24.5, -3, 2, 2, 0.6, 0}, kFALSE, false, {98, 47, 4, 5, 5, 3}},
    // x between samples 4 and 5: empty, and y and z keep their counts.
    {"empty axis keeps the others", kHalfOffset, kHalfScale, {0.1, 2, -3, 0.2, 1.25, 0.6, 0}, kTRUE, false,
     {5, 2, 4, 0, 3, 3}},
    // u = -2.9995, v = -1.0005: the tolerance takes -3 and -1.
    {"tolerance at negative indices, plain", kHalfOffset, kHalfScale, {-3.49975, 1, -4, 0.9995, 0, 0, 0}, kFALSE,
     false, {-2, 0, 0, 1, 1, 1}},
    {"tolerance at negative indices, eps", kHalfOffset, kHalfScale, {-3.49975, 1, -4, 0.9995, 0, 0, 0}, kFALSE, true,
     {-3, 0, 0, 3, 1, 1}},
    // x: u = 7.0004, v = 12.9996; y: u = -0.0004, v = 3.9996; z: u = 2.0001, v = 5.0001.
    {"tolerance per axis, plain", kHalfOffset, kHalfScale, {1.5002, 0.9998, -3.499975, 2.9996, 2, 0.75, 0}, kTRUE,
     false, {8, 0, 3, 5, 4, 3}},
    {"tolerance per axis, eps", kHalfOffset, kHalfScale, {1.5002, 0.9998, -3.499975, 2.9996, 2, 0.75, 0}, kTRUE, true,
     {7, 0, 2, 7, 5, 4}},
    // z is never clipped.
    {"z outside the raw range", kHalfOffset, kHalfScale, {0, 2, 10000, 3, 1.25, 1, 0}, kTRUE, false,
     {4, 2, 40016, 7, 3, 5}},
};
}

TEST(RegionPixel, Table)
{
    // In the worked case the x tolerance is 0.0005 / 0.1 = 0.005 of an index, enough to take index
    // 3 for a start just above it.
    const kPoint3d64f eps = {0.0005, 0.0005, 0.00005};
    for (const PixelCase& c : kPixelCases)
    {
        SCOPED_TRACE(c.name);
        QhlInputData data = GridData(100, 50, c.offset, c.scale);
        // No expected field is -1, so a field the call leaves unwritten fails the comparison.
        QhlRect3d32s rect = {-1, -1, -1, -1, -1, -1};
        if (c.eps) EXPECT_EQ(QhlGetRegionPixelWithEPS(&data, c.clip, &c.region, &rect, &eps), kOK);
        else EXPECT_EQ(QhlGetRegionPixel(&data, c.clip, &c.region, &rect), kOK);
        ExpectRect(c.expected, rect);
    }
}

TEST(RegionPixel, ToleranceBoundsAreExclusive)
{
    // On the half-millimetre grid with eps 0.125 mm (a quarter index): u = 3.25 and v = 5.75 put
    // u - tp and v + tp exactly on indices 3 and 6, which the rule does not take.
    QhlInputData data = GridData(100, 50, {0, 0, 0}, {0.5, 0.5, 0.5});
    const kPoint3d64f eps = {0.125, 0.125, 0.125};
    // Sums of powers of two keep the divisions exact: 1.625 / 0.5 = 3.25 and 2.875 / 0.5 = 5.75,
    // so the bounds land on 3 and 6 without rounding. Indices 4 and 5 remain.
    const QdkRegion3d64f region = {1.625, 1.625, 1.625, 1.25, 1.25, 1.25, 0};
    QhlRect3d32s rect;
    EXPECT_EQ(QhlGetRegionPixelWithEPS(&data, kTRUE, &region, &rect, &eps), kOK);
    ExpectRect({4, 4, 4, 2, 2, 2}, rect);
    // A hair further out they are taken.
    const kPoint3d64f wider = {0.125 + 1e-9, 0.125 + 1e-9, 0.125 + 1e-9};
    EXPECT_EQ(QhlGetRegionPixelWithEPS(&data, kTRUE, &region, &rect, &wider), kOK);
    // The bounds now lie just below 3 and just above 6, so 3 to 6 are taken, four indices.
    ExpectRect({3, 3, 3, 4, 4, 4}, rect);
}

/* Each end is the first (last) index whose sample lies past s - eps (before s + n + eps), checked
 * in long double on random grids, skipping draws that fall within 1e-9 index of a boundary. */
TEST(RegionPixel, EndsBoundTheSamplesInsideTheRegion)
{
    // The fixed seed repeats the draws, and trial is printed on failure to identify one.
    std::mt19937_64 random(1121);
    std::uniform_real_distribution<double> unit(0, 1);
    int checked = 0;
    for (int trial = 0; trial < 4000; ++trial)
    {
        // At least 0.01, so the step cannot be zero or negative.
        const double scale = 0.01 + 2 * unit(random);
        const double offset = -50 + 100 * unit(random);
        const double start = offset - 40 + 140 * unit(random);
        const double size = 60 * unit(random);
        const bool withEps = trial % 2 == 1;
        // Less than one step, so the tolerance can add at most one index at each end.
        const double eps = withEps ? 0.9 * scale * unit(random) : 0;

        // The tested axis is x alone; clipping is off because a cut end would no longer follow
        // from the region.
        QhlInputData data = GridData(100, 50, {offset, 0, 0}, {scale, 1, 1});
        QdkRegion3d64f region = {start, 0, 0, size, 0, 0, 0};
        QhlRect3d32s rect;
        const kPoint3d64f tolerance = {eps, 0, 0};
        if (withEps) QhlGetRegionPixelWithEPS(&data, kFALSE, &region, &rect, &tolerance);
        else QhlGetRegionPixel(&data, kFALSE, &region, &rect);

        const long double margin = 1e-9L * scale;
        const long double lowBound = static_cast<long double>(start) - eps;
        const long double highBound = static_cast<long double>(start) + size + eps;
        auto at = [&](long double i) { return static_cast<long double>(offset) + i * scale; };
        // When the box is empty, last is first - 1, and the four checks below still hold: the
        // sample before the region and the one after it are neighbours.
        const long double first = rect.x, last = static_cast<long double>(rect.x) + rect.width - 1;
        auto near = [&](long double position, long double bound) { return std::fabs(position - bound) < margin; };
        // That close to a bound, rounding in double may put the index on either side, so the draw
        // proves nothing.
        if (near(at(first), lowBound) || near(at(first - 1), lowBound) || near(at(last), highBound) ||
            near(at(last + 1), highBound))
            continue;
        ++checked;
        if (withEps)
        {
            // With a tolerance the bounds are exclusive: the first sample lies strictly above the
            // low one and the sample before it at or below. Without a tolerance they are
            // inclusive, so the equal signs change sides.
            EXPECT_GT(at(first), lowBound) << trial;
            EXPECT_LE(at(first - 1), lowBound) << trial;
            EXPECT_LT(at(last), highBound) << trial;
            EXPECT_GE(at(last + 1), highBound) << trial;
        }
        else
        {
            EXPECT_GE(at(first), lowBound) << trial;
            EXPECT_LT(at(first - 1), lowBound) << trial;
            EXPECT_LE(at(last), highBound) << trial;
            EXPECT_GT(at(last + 1), highBound) << trial;
        }
    }
    // At least 3901 of the 4000 draws must count, so the skipping above cannot quietly empty the
    // test.
    EXPECT_GT(checked, 3900);
}

TEST(RegionPixel, HugeRegionsSaturateInsteadOfWrapping)
{
    // 1e6 / 1e-6 is 1e12 indices, far past the 32-bit limit of about 2.1e9.
    QhlInputData data = GridData(100, 50, {0, 0, 0}, {1e-6, 1e-6, 1e-6});
    QdkRegion3d64f region = {-1e6, -1e6, -1e6, 2e6, 2e6, 2e6, 0};
    QhlRect3d32s rect;
    EXPECT_EQ(QhlGetRegionPixel(&data, kFALSE, &region, &rect), kOK);
    EXPECT_EQ(rect.x, INT32_MIN);
    EXPECT_EQ(rect.width, INT32_MAX);
    EXPECT_EQ(QhlGetRegionPixel(&data, kTRUE, &region, &rect), kOK);
    // Clipping has to work on the unsaturated ends. In the saturated box INT32_MIN + INT32_MAX is
    // -1, so it would end left of column 0 and come out empty.
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.width, 100);
    EXPECT_EQ(rect.length, 50);
    EXPECT_EQ(rect.z, INT32_MIN);
}

/* ---- pixel sampling ------------------------------------------------------------------------ */

namespace
{
/* 10 columns by 8 rows at (0.5, 0.25, 0.01) mm from (1, 2, 3); heights 100 r + c, one null pixel. */
struct SampleRig : SurfaceRig
{
    // Row 6, column 7 is the null pixel. With intensity false the rig gets no intensity array.
    SampleRig(bool intensity = true)
        : SurfaceRig(10, 8, {0.5, 0.25, 0.01}, {1, 2, 3}, kRange,
                     [](kSize c, kSize r) { return c == 7 && r == 6 ? k16S_NULL : HeightOf(c, r); },
                     intensity ? std::function<k8u(kSize, kSize)>(IntensityOf) : nullptr)
    {
    }
};

kW3dTransform3d Translation(k64f x, k64f y)
{
    kW3dTransform3d identity, out;
    kW3dTransform3d_Identity(&identity);
    kW3dTransform3d_Translate(&identity, x, y, 0, &out);
    return out;
}
}

TEST(PixelPoint, WithoutTransformSamplesThePixelItself)
{
    SampleRig rig;
    QhlInputData data = rig.Data();
    kPoint3d64f point;
    k16s range = 0;
    k8u intensity = 0;
    // The row comes before the column. Row 3, column 4 gives x = 3, y = 2.75 and z = 3 + 3.04 =
    // 6.04.
    EXPECT_EQ(QhlGetTransformedPointFromPixel(&data, kNULL, 3, 4, &point, &range, &intensity), kTRUE);
    EXPECT_DOUBLE_EQ(point.x, 1 + 4 * 0.5);
    EXPECT_DOUBLE_EQ(point.y, 2 + 3 * 0.25);
    EXPECT_DOUBLE_EQ(point.z, 3 + 304 * 0.01);
    EXPECT_EQ(range, 304);
    EXPECT_EQ(intensity, 34);

    // A null height inside the grid: null z, the pixel still counts as sampled.
    EXPECT_EQ(QhlGetTransformedPointFromPixel(&data, kNULL, 6, 7, &point, &range, &intensity), kTRUE);
    EXPECT_EQ(point.z, kNull);
    EXPECT_EQ(range, k16S_NULL);

    // Every output may be left out.
    EXPECT_EQ(QhlGetTransformedPointFromPixel(&data, kNULL, 3, 4, kNULL, kNULL, nullptr), kTRUE);
    // Row 9 is outside the 8 rows, so the result is false even with no output to fill.
    EXPECT_EQ(QhlGetTransformedPointFromPixelNoValidation(&data, kNULL, 9, 4, kNULL, kNULL, nullptr), kFALSE);

    SampleRig dark(false);
    QhlInputData darkData = dark.Data();
    // A preset of 99 shows that the call writes 0 when the surface has no intensity.
    intensity = 99;
    EXPECT_EQ(QhlGetTransformedPointFromPixel(&darkData, kNULL, 3, 4, &point, &range, &intensity), kTRUE);
    EXPECT_EQ(intensity, 0);
}

TEST(PixelPoint, TransformedPositionSamplesTheNearestPixel)
{
    SampleRig rig;
    QhlInputData data = rig.Data();

    // +1 mm in x is 2 columns, +0.5 mm in y is 2 rows.
    kW3dTransform3d shift = Translation(1.0, 0.5);
    kPoint3d64f point;
    k16s range = 0;
    k8u intensity = 0;
    // Row 3, column 4 lands on row 5, column 6, hence height 506 and intensity 56.
    EXPECT_EQ(QhlGetTransformedPointFromPixel(&data, &shift, 3, 4, &point, &range, &intensity), kTRUE);
    EXPECT_DOUBLE_EQ(point.x, 1 + 4 * 0.5 + 1.0);
    EXPECT_DOUBLE_EQ(point.y, 2 + 3 * 0.25 + 0.5);
    EXPECT_EQ(range, 506);
    EXPECT_EQ(intensity, 56);
    // z comes from the height sampled at the new position, not from the 304 of the starting pixel.
    EXPECT_DOUBLE_EQ(point.z, 3 + 506 * 0.01);

    // A quarter turn about the centre of pixel (row 4, column 5), closed form: (dx, dy) -> (-dy, dx).
    kW3dTransform3d identity, a, b, turn;
    kW3dTransform3d_Identity(&identity);
    const k64f cx = 1 + 5 * 0.5, cy = 2 + 4 * 0.25;
    // Move the centre to the origin, turn, move back. Each step applies after the one before, so
    // another order would turn about a different point.
    kW3dTransform3d_Translate(&identity, -cx, -cy, 0, &a);
    kW3dTransform3d_Rotate(&a, 0, 0, 1, 90, &b);
    kW3dTransform3d_Translate(&b, cx, cy, 0, &turn);
    // Pixel (row 6, column 5) lies 0.5 mm below the centre and lands 0.5 mm left of it: column 4.
    EXPECT_EQ(QhlGetTransformedPointFromPixel(&data, &turn, 6, 5, &point, &range, &intensity), kTRUE);
    // A 90-degree turn through sine and cosine may leave a tiny residue, so these positions get a
    // tolerance while the sampled pixel is compared exactly.
    EXPECT_NEAR(point.x, cx - 0.5, 1e-12);
    EXPECT_NEAR(point.y, cy, 1e-12);
    EXPECT_EQ(range, 404);
    // Pixel (row 4, column 7) lies 1 mm right and lands 1 mm (4 rows) below: row 8, outside.
    EXPECT_EQ(QhlGetTransformedPointFromPixel(&data, &turn, 4, 7, &point, &range, &intensity), kFALSE);
}

TEST(PixelPoint, JustOutsideTheGrid)
{
    SampleRig rig;
    QhlInputData data = rig.Data();
    struct Case
    {
        const char* name;
        k64f dx, dy;
        int row, column;
        bool inside;
    };
    // Half a column is rounded away from zero; 0.4 column toward column 0.
    const Case cases[] = {
        {"-0.5 column", -0.25, 0, 3, 0, false},
        {"-0.4 column", -0.2, 0, 3, 0, true},
        {"past the last column", 0.3, 0, 3, 9, false},
        {"-0.5 row", 0, -0.125, 0, 4, false},
        {"past the last row", 0, 0.125, 7, 4, false},
    };
    // As indices the shifted positions are column -0.5, rounded to -1; column -0.4, rounded to 0;
    // column 9.6, rounded to 10; row -0.5, rounded to -1; and row 7.5, rounded to 8. With 10
    // columns and 8 rows just the second is inside.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kW3dTransform3d shift = Translation(c.dx, c.dy);
        const k64f x = 1 + c.column * 0.5 + c.dx, y = 2 + c.row * 0.25 + c.dy;
        // Sevens in the outputs show that a miss overwrites them.
        kPoint3d64f point = {7, 7, 7};
        k16s range = 7;
        k8u intensity = 7;
        kBool inside = QhlGetTransformedPointFromPixel(&data, &shift, c.row, c.column, &point, &range, &intensity);
        EXPECT_EQ(inside, c.inside ? kTRUE : kFALSE);
        if (c.inside)
        {
            // The one inside case ends in column 0 of its own row, so 300 is read.
            EXPECT_EQ(range, HeightOf(0, c.row));
            continue;
        }
        EXPECT_EQ(point.x, kNull);
        EXPECT_EQ(point.y, kNull);
        EXPECT_EQ(point.z, kNull);
        EXPECT_EQ(range, k16S_NULL);
        EXPECT_EQ(intensity, 0);

        point = {7, 7, 7};
        range = 7;
        intensity = 7;
        EXPECT_EQ(QhlGetTransformedPointFromPixelNoValidation(&data, &shift, c.row, c.column, &point, &range, &intensity),
                  kFALSE);
        // This form keeps the transformed x and y outside the grid and gives empty values for the
        // sampled parts alone.
        EXPECT_DOUBLE_EQ(point.x, x);
        EXPECT_DOUBLE_EQ(point.y, y);
        EXPECT_EQ(point.z, kNull);
        EXPECT_EQ(range, k16S_NULL);
        EXPECT_EQ(intensity, 0);
    }

    // Without a transform the no-validation form reports the pixel's own position.
    kPoint3d64f point;
    EXPECT_EQ(QhlGetTransformedPointFromPixelNoValidation(&data, kNULL, -1, 12, &point, kNULL, nullptr), kFALSE);
    // Column 12 and row -1 give x = 7 and y = 1.75, extrapolated along the grid.
    EXPECT_DOUBLE_EQ(point.x, 1 + 12 * 0.5);
    EXPECT_DOUBLE_EQ(point.y, 2 - 0.25);
}

/* ---- reference correction ------------------------------------------------------------------ */

TEST(RefCorrect, HeightFromThePlaneAlongItsNormalAsGiven)
{
    QhlInputData data = GridData(10, 8, {0, 0, 3}, {1, 1, 0.5});
    struct Case
    {
        const char* name;
        kPlane3d64f plane;
        k64f z;
        k64f expectedZ;
        k32s expectedRaw;
    };
    // The new z is the dot product of the normal with the vector from the plane's point to the
    // sample. For the unit normal that is 6 - 1 = 5, with raw height (5 - 3) / 0.5 = 4; with
    // length 2 it is 10 and raw 14. "far below" reaches exactly -32768, which is the null value,
    // so -32767 is expected.
    const Case cases[] = {
        {"unit normal", {{0, 0, 1}, {0, 0, 1}}, 6, 5, 4},
        // The normal is not normalised: twice the distance.
        {"normal of length 2", {{0, 0, 1}, {0, 0, 2}}, 6, 10, 14},
        // (1.75 - 3) / 0.5 = -2.5 rounds away from zero to -3; (4.25 - 3) / 0.5 = 2.5 to 3.
        {"half below", {{0, 0, 0}, {0, 0, 1}}, 1.75, 1.75, -3},
        {"half above", {{0, 0, 0}, {0, 0, 1}}, 4.25, 4.25, 3},
        // Saturated, not wrapped: a wrapped value could even read as null.
        {"far above", {{0, 0, 0}, {0, 0, 1}}, 3 + 0.5 * 70000, 3 + 0.5 * 70000, 32767},
        {"far below", {{0, 0, 0}, {0, 0, 1}}, 3 - 0.5 * 32768, 3 - 0.5 * 32768, -32767},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QhlSurfaceGeneralized3dPoint point = {2, 3, c.z, 2, 3, 0, 9};
        EXPECT_EQ(QhlRefCorrectPoint(&data, c.plane, &point), kOK);
        EXPECT_DOUBLE_EQ(point.z, c.expectedZ);
        EXPECT_EQ(point.rawHeight, c.expectedRaw);
        EXPECT_EQ(point.intensity, 9);
    }

    // A tilted plane through the origin: z = x, normal (-1, 0, 1) / sqrt(2).
    const k64f s = std::sqrt(0.5);
    QhlSurfaceGeneralized3dPoint point = {2, 3, 6, 2, 3, 0, 0};
    EXPECT_EQ(QhlRefCorrectPoint(&data, {{0, 0, 0}, {-s, 0, s}}, &point), kOK);
    // The dot product of (2, 3, 6) and (-s, 0, s) is 4 s, about 2.828; y plays no part.
    EXPECT_NEAR(point.z, (6 - 2) * s, 1e-12);

    // A null height stays null.
    QhlSurfaceGeneralized3dPoint null = {2, 3, kNull, 2, 3, 123, 0};
    // The raw height of 123 must be replaced as well, so both fields agree that the point is null.
    EXPECT_EQ(QhlRefCorrectPoint(&data, {{0, 0, 1}, {0, 0, 1}}, &null), kOK);
    EXPECT_EQ(null.z, kNull);
    EXPECT_EQ(null.rawHeight, k16S_NULL);
}

TEST(RefCorrect, RegionPointSamplesThenCorrects)
{
    SampleRig rig;
    QhlInputData data = rig.Data();
    const kPlane3d64f plane = {{0, 0, 4}, {0, 0, 1}};

    // The fields are x, y, column, row. x and y are carried over as given and do not choose the
    // pixel: column 4, row 3 does, with height 304.
    QhlRegionPoint in = {9.5, 8.5, 4, 3};
    QhlSurfaceGeneralized3dPoint out = {};
    EXPECT_EQ(QhlRefRegionCorrectPoint(&data, plane, &in, &out), kOK);
    EXPECT_EQ(out.x, 9.5);
    EXPECT_EQ(out.y, 8.5);
    EXPECT_EQ(out.column, 4);
    EXPECT_EQ(out.row, 3);
    EXPECT_DOUBLE_EQ(out.z, 3 + 304 * 0.01 - 4);
    // z is 6.04 - 4 = 2.04, so the raw height is (2.04 - 3) / 0.01 = -96, again relative to the
    // grid's offset.
    EXPECT_EQ(out.rawHeight, static_cast<k32s>(std::lround((out.z - 3) / 0.01)));
    EXPECT_EQ(out.intensity, 34);

    // The null pixel: null z, the plane not applied.
    in = {0.5, 0.5, 7, 6};
    out = {};
    // Preset to show that a null pixel sets the intensity to 0.
    out.intensity = 77;
    EXPECT_EQ(QhlRefRegionCorrectPoint(&data, plane, &in, &out), kOK);
    EXPECT_EQ(out.z, kNull);
    EXPECT_EQ(out.rawHeight, k16S_NULL);
    EXPECT_EQ(out.intensity, 0);
    EXPECT_EQ(out.column, 7);

    // A pixel outside the grid reads as null instead of past the rows.
    in = {0, 0, 10, 8};
    // Both indices are one past the end of the 10 by 8 grid.
    EXPECT_EQ(QhlRefRegionCorrectPoint(&data, plane, &in, &out), kOK);
    EXPECT_EQ(out.z, kNull);
    EXPECT_EQ(out.rawHeight, k16S_NULL);
}

/* ---- region outline ------------------------------------------------------------------------ */

TEST(RegionContour, SixteenPointsOverTheTwelveEdges)
{
    // Counts the live blocks, which lets the test see that the outline comes from the tool's
    // allocator and that nothing is left over.
    kAlloc counting = kNULL;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, nullptr), kOK);
    // Any platform object stands for the tool; its allocator makes the list.
    kArrayList tool = kNULL;
    ASSERT_EQ(kArrayList_Construct(&tool, kTypeOf(k8u), 1, counting), kOK);

    kArrayList old = kNULL;
    ASSERT_EQ(kArrayList_Construct(&old, kTypeOf(k32s), 4, counting), kOK);
    const k64s blocksWithOld = kCountingAlloc_Blocks(counting);

    kW3dTransform3d identity;
    kW3dTransform3d_Identity(&identity);
    const QdkRegion3d64f region = {1, 2, 3, 10, 20, 5, 45};
    // The call takes over the list it finds here: it releases it and stores a new one, so old must
    // not be used as a list afterwards.
    kArrayList contour = old;
    EXPECT_EQ(QhlGetRegionContour(tool, region, &identity, &contour), kOK);
    ASSERT_NE(contour, nullptr);
    EXPECT_NE(contour, old);
    EXPECT_EQ(kObject_Alloc(contour), counting);
    EXPECT_EQ(kArrayList_ItemType(contour), kTypeOf(kPoint3d64f));
    ASSERT_EQ(kArrayList_Count(contour), 16u);

    // Corners c0..c7 as named by the path, zAngle ignored.
    const kPoint3d64f corners[8] = {{1, 2, 3}, {11, 2, 3}, {11, 22, 3}, {1, 22, 3},
                                    {1, 2, 8}, {11, 2, 8}, {11, 22, 8}, {1, 22, 8}};
    // Fifteen segments cover the twelve edges, so three are drawn twice: 2-3, 4-7 and 5-6. The
    // path closes the lower face, climbs from 0 to 4, closes the upper face and then picks up the
    // three remaining uprights.
    const int path[16] = {0, 1, 2, 3, 0, 4, 5, 6, 7, 4, 7, 3, 2, 6, 5, 1};
    const kPoint3d64f* points = static_cast<const kPoint3d64f*>(kArrayList_Data(contour));
    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i].x, corners[path[i]].x);
        EXPECT_EQ(points[i].y, corners[path[i]].y);
        EXPECT_EQ(points[i].z, corners[path[i]].z);
    }
    EXPECT_EQ(points[0].x, points[4].x);

    // Every edge of the box is on the path.
    int edges = 0;
    // Two corners share an edge when exactly one coordinate differs. Segments may run either way,
    // so both directions are tried.
    for (int a = 0; a < 8; ++a)
        for (int b = a + 1; b < 8; ++b)
        {
            int differing = (corners[a].x != corners[b].x) + (corners[a].y != corners[b].y) + (corners[a].z != corners[b].z);
            if (differing != 1) continue;
            bool found = false;
            for (int i = 0; i + 1 < 16; ++i)
                found = found || (path[i] == a && path[i + 1] == b) || (path[i] == b && path[i + 1] == a);
            EXPECT_TRUE(found) << a << "-" << b;
            ++edges;
        }
    // Confirms that the loop looked at a whole box and did not pass for want of edges.
    EXPECT_EQ(edges, 12);

    // The old list went; only the new one is held.
    EXPECT_LT(kCountingAlloc_Blocks(counting), blocksWithOld + 1);

    // Through a transform.
    kW3dTransform3d shift;
    kW3dTransform3d_Translate(&identity, 100, -50, 1, &shift);
    EXPECT_EQ(QhlGetRegionContour(tool, region, &shift, &contour), kOK);
    // The second call replaced the list, so the data pointer has to be fetched again; the earlier
    // one belongs to the released list.
    points = static_cast<const kPoint3d64f*>(kArrayList_Data(contour));
    EXPECT_EQ(points[2].x, 111);
    EXPECT_EQ(points[2].y, -28);
    EXPECT_EQ(points[2].z, 4);

    kObject_Destroy(contour);
    kObject_Destroy(tool);
    // Zero is reached once the outline and the tool are gone, so the two replaced lists were
    // released too. The allocator goes last, as the lists came from it.
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}

/* ---- anchors ------------------------------------------------------------------------------- */

TEST(Anchor, AddsThePositionOrReportsAMissingAnchor)
{
    QdkToolInput input = kNULL;
    ASSERT_EQ(QdkToolInput_Construct(&input, kNULL, nullptr), kOK);

    // Anchoring not enabled: nothing to add.
    kPoint3d64f point = {1, 2, 3};
    EXPECT_EQ(QhlHandleAnchor(input, &point), kOK);
    EXPECT_EQ(point.x, 1);
    EXPECT_EQ(point.z, 3);

    // The two flags say that the axis is anchored and that it has a value.
    QdkToolInput_SetAnchor(input, QDK_ANCHOR_X, kTRUE, kTRUE, 10);
    QdkToolInput_SetAnchor(input, QDK_ANCHOR_Y, kTRUE, kTRUE, 20);
    QdkToolInput_SetAnchor(input, QDK_ANCHOR_Z, kTRUE, kTRUE, 30);
    EXPECT_EQ(QhlHandleAnchor(input, &point), kOK);
    EXPECT_EQ(point.x, 11);
    EXPECT_EQ(point.y, 22);
    EXPECT_EQ(point.z, 33);

    // The first three fields of a region move, the rest stay.
    QdkRegion3d64f region = {1, 1, 1, 5, 6, 7, 8};
    // The cast relies on the region beginning with x, y and z laid out like a kPoint3d64f.
    EXPECT_EQ(QhlHandleAnchor(input, reinterpret_cast<kPoint3d64f*>(&region)), kOK);
    EXPECT_EQ(region.x, 11);
    EXPECT_EQ(region.z, 31);
    EXPECT_EQ(region.width, 5);

    // A profile point's y is its height, so it moves by the z anchor: 2 + 30 = 32.
    kPoint64f profilePoint = {1, 2};
    EXPECT_EQ(QhlHandleAnchorProfile(input, &profilePoint), kOK);
    EXPECT_EQ(profilePoint.x, 11);
    EXPECT_EQ(profilePoint.y, 32);

    // y configured without a value: the surface form refuses; the profile form reads x and z only.
    QdkToolInput_SetAnchor(input, QDK_ANCHOR_Y, kTRUE, kFALSE, 0);
    point = {1, 2, 3};
    // x and z have values, yet nothing may be added: the required axes are checked before the
    // point changes.
    EXPECT_EQ(QhlHandleAnchor(input, &point), kERROR_ANCHOR);
    EXPECT_EQ(point.x, 1);
    EXPECT_EQ(point.y, 2);
    EXPECT_EQ(point.z, 3);
    profilePoint = {1, 2};
    EXPECT_EQ(QhlHandleAnchorProfile(input, &profilePoint), kOK);
    EXPECT_EQ(profilePoint.x, 11);

    // No x anchor value: both refuse.
    QdkToolInput_SetAnchor(input, QDK_ANCHOR_X, kTRUE, kFALSE, 0);
    profilePoint = {1, 2};
    // The same rule for profiles: z has a value, but y must not move when x is missing.
    EXPECT_EQ(QhlHandleAnchorProfile(input, &profilePoint), kERROR_ANCHOR);
    EXPECT_EQ(profilePoint.x, 1);
    EXPECT_EQ(profilePoint.y, 2);
    kObject_Destroy(input);
}

/* ---- regions of messages ------------------------------------------------------------------- */

TEST(MessageRegion, SurfaceCoversItsGridAndTheWholeHeightRange)
{
    kObject message = kNULL;
    ASSERT_EQ(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), 30, 20, nullptr), kOK);
    kPoint3d64f scale = {0.2, 0.1, 0.004}, offset = {1, 2, 3}, reference = {0.5, 0.25, 1};
    QvSurfaceMsg_SetScale(message, &scale);
    QvSurfaceMsg_SetOffset(message, &offset);
    // The reference offset is added to the message offset: x is 1 + 0.5, y is 2 + 0.25 and z
    // starts from 3 + 1.
    QvSurfaceMsg_SetRefOffset(message, 0, &reference);

    QdkRegion3d64f region = {0, 0, 0, 0, 0, 0, 17};
    EXPECT_EQ(QhlGetRegionFromMsg(kNULL, message, &region), kOK);
    EXPECT_DOUBLE_EQ(region.x, 1.5);
    EXPECT_DOUBLE_EQ(region.y, 2.25);
    EXPECT_DOUBLE_EQ(region.width, 6);
    EXPECT_DOUBLE_EQ(region.length, 2);
    // The range runs over the whole k16s scale, from -32768: 4 - 131.072 = -127.072. Its height is
    // 65535 steps, 262.14, and so ends at raw 32767.
    EXPECT_DOUBLE_EQ(region.z, 4 - 32768 * 0.004);
    EXPECT_DOUBLE_EQ(region.height, 65535 * 0.004);
    // The angle is left as the caller had it, unlike in QhlGetFullRegion, which sets it to 0.
    EXPECT_EQ(region.zAngle, 17);

    QdkRegion3d64f untouched = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(QhlGetRegionFromMsg(kNULL, kNULL, &untouched), kERROR_PARAMETER);
    EXPECT_EQ(untouched.x, 9);
    EXPECT_EQ(untouched.width, 9);
    kObject_Destroy(message);
}

TEST(MessageRegion, ProfileAcceptsUniformProfilesOnly)
{
    kObject uniform = kNULL, raw = kNULL;
    ASSERT_EQ(QvProfileMsg_Construct(&uniform, kTypeOf(k16s), 50, nullptr), kOK);
    // Points of kPoint16s carry their own x, so this profile has no even spacing from which a
    // width could follow.
    ASSERT_EQ(QvProfileMsg_Construct(&raw, kTypeOf(kPoint16s), 50, nullptr), kOK);
    kPoint3d64f scale = {0.05, 1, 0.002}, offset = {-1, 0, 2};
    QvProfileMsg_SetScale(uniform, &scale);
    QvProfileMsg_SetOffset(uniform, &offset);
    QvProfileMsg_SetScale(raw, &scale);
    QvProfileMsg_SetOffset(raw, &offset);

    QdkProfileRegion64f region = {};
    EXPECT_EQ(QhlGetRegionFromProfileMsg(kNULL, uniform, &region), kOK);
    EXPECT_DOUBLE_EQ(region.x, -1);
    EXPECT_DOUBLE_EQ(region.width, 2.5);
    EXPECT_DOUBLE_EQ(region.z, 2 - 32768 * 0.002);
    EXPECT_DOUBLE_EQ(region.height, 65535 * 0.002);

    QdkProfileRegion64f untouched = {9, 9, 9, 9};
    EXPECT_EQ(QhlGetRegionFromProfileMsg(kNULL, raw, &untouched), kERROR_PARAMETER);
    EXPECT_EQ(QhlGetRegionFromProfileMsg(kNULL, kNULL, &untouched), kERROR_PARAMETER);
    EXPECT_EQ(untouched.x, 9);
    EXPECT_EQ(untouched.width, 9);
    kObject_Destroy(uniform);
    kObject_Destroy(raw);
}

/* ---- kernel sizes -------------------------------------------------------------------------- */

TEST(KernelSize, OddCountsOfAtLeastOne)
{
    struct Case
    {
        k64f mm;
        k64f scale;
        k32s pixels;
    };
    const Case cases[] = {
        {1.0, 0.1, 9},    // 10 is even
        {1.1, 0.1, 11},
        {0.25, 0.1, 3},   // 2.5 rounds away from zero
        {0.04, 0.1, 1},   // 0 becomes -1, then 1
        {0.0, 0.1, 1},
        {-0.7, 0.1, 1},   // negative sizes too
        {3.0, 1.0, 3},
        {1e12, 1e-6, INT32_MAX},   // saturated, still odd
    };
    // The size is mm / scale rounded to the nearest count, an even count loses one, and the result
    // is at least 1. Saturation gives 2147483647, which is odd already.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mm);
        k32s width = 0, height = 0;
        // The z scale of 99 must have no influence.
        kPoint3d64f scale = {c.scale, c.scale, 99};
        EXPECT_EQ(QhlConvertKernelSizeMmToPixel(c.mm, c.mm, &scale, &width, &height), kOK);
        EXPECT_EQ(width, c.pixels);
        EXPECT_EQ(height, c.pixels);
    }

    // The axes are independent: 1.0 / 0.1 = 10 -> 9, 0.5 / 0.25 = 2 -> 1.
    k32s width = 0, height = 0;
    kPoint3d64f scale = {0.1, 0.25, 0};
    EXPECT_EQ(QhlConvertKernelSizeMmToPixel(1.0, 0.5, &scale, &width, &height), kOK);
    EXPECT_EQ(width, 9);
    EXPECT_EQ(height, 1);
}

TEST(KernelSize, RefusesAScaleThatGivesNoCount)
{
    // Zero, negative, NAN and infinite scales, each in one of the two axes used. The outputs keep
    // their 5 on refusal, so a good axis is not written either.
    const kPoint3d64f bad[] = {{0, 0.1, 1}, {0.1, 0, 1}, {-0.1, 0.1, 1}, {0.1, NAN, 1}, {INFINITY, 0.1, 1}};
    for (const kPoint3d64f& scale : bad)
    {
        k32s width = 5, height = 5;
        EXPECT_EQ(QhlConvertKernelSizeMmToPixel(1.0, 1.0, &scale, &width, &height), kERROR_PARAMETER);
        EXPECT_EQ(width, 5);
        EXPECT_EQ(height, 5);
    }
    k32s width = 5, height = 5;
    EXPECT_EQ(QhlConvertKernelSizeMmToPixel(1.0, 1.0, kNULL, &width, &height), kERROR_PARAMETER);
}

/* ---- region-count import ------------------------------------------------------------------- */

TEST(MaxRegionCount, ReadsTheToolsCountOrZero)
{
    // Has to exist before the files are written, since it creates the directories and points the
    // platform's paths at them.
    ScratchRoots roots;
    const char* good =
        "<Limits>\n"
        "  <SurfacePlaneAdvanced><MaxRegionCount value=\"24\"/></SurfacePlaneAdvanced>\n"
        "  <OtherTool><MaxRegionCount value=\"3\"/></OtherTool>\n"
        "  <NoCount><Something value=\"5\"/></NoCount>\n"
        "  <NotANumber><MaxRegionCount value=\"many\"/></NotANumber>\n"
        "  <Negative><MaxRegionCount value=\"-2\"/></Negative>\n"
        "  <TooLarge><MaxRegionCount value=\"4294967296\"/></TooLarge>\n"
        "  <Largest><MaxRegionCount value=\"4294967295\"/></Largest>\n"
        "  <NoValue><MaxRegionCount/></NoValue>\n"
        "</Limits>\n";
    // The same file name in both roots carries different counts, 24 and 7, so a result tells which
    // directory was read. A path beginning with /user/ selects the user directory.
    roots.Write(true, "regions.xml", good);
    roots.Write(false, "regions.xml", "<Root><SurfacePlaneAdvanced><MaxRegionCount value=\"7\"/></SurfacePlaneAdvanced></Root>");
    // The closing tag is cut short, so the file yields 0 even though the count comes before the
    // damage.
    roots.Write(true, "broken.xml", "<Limits><SurfacePlaneAdvanced><MaxRegionCount value=\"4\"/></Limits");

    struct Case
    {
        const char* tool;
        const char* path;
        kSize count;
    };
    const Case cases[] = {
        {"SurfacePlaneAdvanced", "", 0},   // the plane tool's call
        {"SurfacePlaneAdvanced", "/user/regions.xml", 24},
        {"OtherTool", "/user/regions.xml", 3},
        {"MissingTool", "/user/regions.xml", 0},
        {"NoCount", "/user/regions.xml", 0},
        {"NotANumber", "/user/regions.xml", 0},
        {"Negative", "/user/regions.xml", 0},
        {"TooLarge", "/user/regions.xml", 0},
        {"Largest", "/user/regions.xml", 4294967295u},
        {"NoValue", "/user/regions.xml", 0},
        {"SurfacePlaneAdvanced", "regions.xml", 7},   // the platform directory
        {"SurfacePlaneAdvanced", "/user/missing.xml", 0},
        {"SurfacePlaneAdvanced", "/user/broken.xml", 0},
        {"SurfacePlaneAdvanced", "/user/../regions.xml", 0},   // refused: leaves the user directory
    };
    // The platform makes some objects of its own on first use; count from after that.
    QhlImportMaxRegionCount("SurfacePlaneAdvanced", "/user/regions.xml");
    const kSize liveBefore = kObject_LiveCount();
    // 4294967295, the largest unsigned 32-bit number, is accepted and one more is refused.
    // Unusable text, negative numbers and missing entries share the result 0, so a caller cannot
    // tell them apart.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.tool) + " in '" + c.path + "'");
        EXPECT_EQ(QhlImportMaxRegionCount(c.tool, c.path), c.count);
    }
    // A null name or path is refused in the same way, and the live count below covers these calls
    // too.
    EXPECT_EQ(QhlImportMaxRegionCount(kNULL, "/user/regions.xml"), 0u);
    EXPECT_EQ(QhlImportMaxRegionCount("OtherTool", nullptr), 0u);
    // The document is destroyed on every path.
    EXPECT_EQ(kObject_LiveCount(), liveBefore);
}
