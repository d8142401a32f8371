/* The height threshold on a box and mask, and on a region's own mask. */
#include "RoiTestUtils.h"

#include <QdkVisionLib/Filter/Filter.h>

#include <opencv2/core.hpp>

#include <cfloat>
#include <random>

using namespace roitest;

namespace
{
const double kNull = -DBL_MAX;

/* Heights from `values` (row-major), scale.z and offset.z as given. */
Qvl::Surface HeightSurface(int rows, int columns, const std::vector<k16s>& values, double scaleZ = 1.0,
                           double offsetZ = 0.0)
{
    Qvl::Surface s = MakeSurface(rows, columns, kOrigin, 0);
    s.scale.z = scaleZ;
    s.offset.z = offsetZ;
    k16s* h = (k16s*)kArray2_Data(s.layers[0].Get());
    for (size_t i = 0; i < values.size(); ++i) h[i] = values[i];
    return s;
}

Qo::Object<void*> Ones(int rows, int columns, k8u value = 1)
{
    return MakeArray<k8u>(kTypeOf(k8u), rows, columns, value);
}

std::vector<uint8_t> Cells(void* mask)
{
    return CopyMask(mask).cells;
}

/* One row of raw heights -6..6 with a null at the end, thresholded with the given limits. */
std::vector<uint8_t> Band(double minZ, double maxZ, double scaleZ = 1.0, double offsetZ = 0.0)
{
    std::vector<k16s> values;
    for (int h = -6; h <= 6; ++h) values.push_back((k16s)h);
    values.push_back(-32768);
    Qvl::Surface s = HeightSurface(1, (int)values.size(), values, scaleZ, offsetZ);
    Qo::Object<void*> mask = Ones(1, (int)values.size());
    Qvl::ThresholdHeight(s, minZ, maxZ, Qvl::Rect2d<int>{0, 0, (int)values.size(), 1}, mask);
    return Cells(mask.Get());
}

/* The cells of Band() that stay for raw limits [lo, hi]. */
std::vector<uint8_t> Kept(int lo, int hi)
{
    std::vector<uint8_t> out;
    for (int h = -6; h <= 6; ++h) out.push_back(h >= lo && h <= hi ? 1 : 0);
    out.push_back(0);
    return out;
}
}

TEST(ThresholdHeight, LimitsAreInclusiveAndRoundedAwayFromZero)
{
    EXPECT_EQ(Band(-2.0, 3.0), Kept(-2, 3));
    EXPECT_EQ(Band(2.5, 6.0), Kept(3, 6));      // 2.5 rounds to 3
    EXPECT_EQ(Band(-2.5, 6.0), Kept(-3, 6));    // -2.5 rounds to -3
    EXPECT_EQ(Band(-2.49, 2.49), Kept(-2, 2));
    EXPECT_EQ(Band(1.0, 1.0), Kept(1, 1));      // equal limits keep one raw value
    EXPECT_EQ(Band(1.4, 0.6), Kept(1, 1));
    EXPECT_EQ(Band(3.0, -3.0), Kept(1, 0));     // an inverted band keeps nothing
    // With a scale and an offset: z = 10 + 0.05 h, so [9.9, 10.15] is raw [-2, 3].
    EXPECT_EQ(Band(9.9, 10.15, 0.05, 10.0), Kept(-2, 3));
    EXPECT_EQ(Band(9.8874, 10.1626, 0.05, 10.0), Kept(-2, 3));
}

TEST(ThresholdHeight, ANullLimitRemovesOnlyNullHeights)
{
    const std::vector<uint8_t> all = Kept(-6, 6);
    EXPECT_EQ(Band(kNull, 0.0), all);
    EXPECT_EQ(Band(0.0, kNull), all);
    EXPECT_EQ(Band(kNull, kNull), all);
    EXPECT_EQ(Band(kNull, -1e300), all);
}

TEST(ThresholdHeight, FarLimitsAreClampedNotWrapped)
{
    const std::vector<uint8_t> all = Kept(-6, 6);
    EXPECT_EQ(Band(-1e300, 1e300), all);
    EXPECT_EQ(Band(-1e10, 1e10), all);          // beyond the int range
    EXPECT_EQ(Band(-40000.0, 40000.0), all);    // beyond the 16-bit range
    EXPECT_EQ(Band(-1e300, 2.0), Kept(-6, 2));
    EXPECT_EQ(Band(-3.0, 1e300), Kept(-3, 6));
    EXPECT_EQ(Band(1e300, 1e300), Kept(1, 0));
    EXPECT_EQ(Band(-1e300, -1e300), Kept(1, 0));
    EXPECT_EQ(Band(-1e10, -1e10 + 1), Kept(1, 0));

    // At the ends of the 16-bit range: -32768 is null and always goes, 32767 stays.
    Qvl::Surface s = HeightSurface(1, 4, {-32768, -32767, 32766, 32767});
    Qo::Object<void*> mask = Ones(1, 4);
    Qvl::ThresholdHeight(s, -32768.4, 32767.6, Qvl::Rect2d<int>{0, 0, 4, 1}, mask);
    EXPECT_EQ(Cells(mask.Get()), (std::vector<uint8_t>{0, 1, 1, 1}));
    mask = Ones(1, 4);
    Qvl::ThresholdHeight(s, 32767.0, 1e9, Qvl::Rect2d<int>{0, 0, 4, 1}, mask);
    EXPECT_EQ(Cells(mask.Get()), (std::vector<uint8_t>{0, 0, 0, 1}));
}

TEST(ThresholdHeight, OnlyEverClearsCells)
{
    Qvl::Surface s = HeightSurface(2, 3, {0, 5, -32768, 9, 1, 2});
    Qo::Object<void*> mask = MakeArray<k8u>(kTypeOf(k8u), 2, 3, 255);
    SetCell<k8u>(mask.Get(), 1, 1, 0);
    Qvl::ThresholdHeight(s, 0.0, 5.0, Qvl::Rect2d<int>{0, 0, 3, 2}, mask);
    EXPECT_EQ(Cells(mask.Get()), (std::vector<uint8_t>{255, 255, 0, 0, 0, 255}));
}

TEST(ThresholdHeight, BoxAddressesTheLayerAndMaskMayBeWider)
{
    // 4 x 5 heights h = 10 r + c; box {1, 2, 3, 2} covers rows 2..3, columns 1..3.
    std::vector<k16s> values;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) values.push_back((k16s)(10 * r + c));
    Qvl::Surface s = HeightSurface(4, 5, values);
    Qo::Object<void*> mask = Ones(2, 4);   // one column more than the box
    Qvl::ThresholdHeight(s, 22.0, 32.0, Qvl::Rect2d<int>{1, 2, 3, 2}, mask);
    // Row 2: 21 22 23 -> 0 1 1; row 3: 31 32 33 -> 1 1 0; the extra column is left alone.
    EXPECT_EQ(Cells(mask.Get()), (std::vector<uint8_t>{0, 1, 1, 1, 1, 1, 0, 1}));
}

TEST(ThresholdHeight, UnusableInputLeavesTheMaskAlone)
{
    Qvl::Surface s = HeightSurface(4, 5, std::vector<k16s>(20, -32768));
    const std::vector<uint8_t> ones(6, 1);
    struct Case { Qvl::Rect2d<int> box; int maskRows, maskColumns; };
    const Case cases[] = {
        {{3, 0, 3, 2}, 2, 3},    // past the last column
        {{0, 3, 3, 2}, 2, 3},    // past the last row
        {{-1, 0, 3, 2}, 2, 3},   // left of the layer
        {{0, -1, 3, 2}, 2, 3},   // above it
        {{0, 0, 3, 2}, 1, 6},    // mask with fewer rows than the box
        {{0, 0, 3, 2}, 3, 2},    // mask with fewer columns
        {{0, 0, 3, 0}, 2, 3},    // box without rows
        {{0, 0, 0, 2}, 2, 3},    // box without columns
    };
    for (const Case& c : cases)
    {
        Qo::Object<void*> mask = Ones(c.maskRows, c.maskColumns);
        Qvl::ThresholdHeight(s, kNull, kNull, c.box, mask);
        EXPECT_EQ(Cells(mask.Get()), ones) << c.box.x << "," << c.box.y << " " << c.box.width << "x" << c.box.height;
    }

    Qo::Object<void*> mask = Ones(2, 3);
    Qvl::Surface none;
    Qvl::ThresholdHeight(none, kNull, kNull, Qvl::Rect2d<int>{0, 0, 3, 2}, mask);
    Qvl::Surface nullLayer = HeightSurface(4, 5, std::vector<k16s>(20, -32768));
    nullLayer.layers[0].Reset();
    Qvl::ThresholdHeight(nullLayer, kNull, kNull, Qvl::Rect2d<int>{0, 0, 3, 2}, mask);
    EXPECT_EQ(Cells(mask.Get()), ones);
    Qvl::ThresholdHeight(s, kNull, kNull, Qvl::Rect2d<int>{0, 0, 3, 2}, Qo::Object<void*>());

    // An 8-bit layer 0 is not read as heights.
    Qvl::Surface bytes = MakeSurface(4, 5, kOrigin, 0);
    bytes.layers[0] = MakeArray<k8u>(kTypeOf(k8u), 4, 5, 0);
    Qvl::ThresholdHeight(bytes, 1.0, 2.0, Qvl::Rect2d<int>{0, 0, 3, 2}, mask);
    EXPECT_EQ(Cells(mask.Get()), ones);
}

TEST(ThresholdHeight, MatchesInRangeOnRandomData)
{
    std::mt19937 rng(42);
    for (int n = 0; n < 60; ++n)
    {
        const int rows = 20 + (int)(rng() % 60), columns = 20 + (int)(rng() % 60);
        std::vector<k16s> values((size_t)rows * columns);
        for (k16s& h : values) h = rng() % 10 == 0 ? (k16s)-32768 : (k16s)((int)(rng() % 2001) - 1000);
        const double scaleZ = 0.01 + (rng() % 100) * 0.001, offsetZ = (double)(rng() % 200) - 100.0;
        Qvl::Surface s = HeightSurface(rows, columns, values, scaleZ, offsetZ);

        Qvl::Rect2d<int> box;
        box.x = (int)(rng() % (columns / 2));
        box.y = (int)(rng() % (rows / 2));
        box.width = 1 + (int)(rng() % (columns - box.x));
        box.height = 1 + (int)(rng() % (rows - box.y));
        Qo::Object<void*> mask = Ones(box.height, box.width);
        k8u* m = (k8u*)kArray2_Data(mask.Get());
        for (int i = 0; i < box.width * box.height; ++i) m[i] = rng() % 4 == 0 ? 0 : 1;

        const double minZ = n % 7 == 0 ? kNull : offsetZ + scaleZ * ((int)(rng() % 1600) - 900) + scaleZ * 0.3;
        const double maxZ = offsetZ + scaleZ * ((int)(rng() % 1600) - 600) - scaleZ * 0.2;

        // Reference: the mask AND the valid heights AND, with both limits, inRange of the raw band.
        cv::Mat heights(rows, columns, CV_16S, values.data());
        cv::Mat boxHeights = heights(cv::Rect(box.x, box.y, box.width, box.height));
        cv::Mat valid = boxHeights != -32768;
        cv::Mat keep = valid;
        if (minZ != kNull)
        {
            const double qMin = (minZ - offsetZ) / scaleZ, qMax = (maxZ - offsetZ) / scaleZ;
            const int lo = (int)(qMin > 0 ? qMin + 0.5 : qMin - 0.5), hi = (int)(qMax > 0 ? qMax + 0.5 : qMax - 0.5);
            cv::Mat band;
            cv::inRange(boxHeights, cv::Scalar(lo), cv::Scalar(hi), band);
            cv::bitwise_and(valid, band, keep);
        }
        cv::Mat before(box.height, box.width, CV_8U, m);
        cv::Mat reference = cv::Mat::zeros(box.height, box.width, CV_8U);
        before.copyTo(reference, keep);

        Qvl::ThresholdHeight(s, minZ, maxZ, box, mask);
        EXPECT_EQ(std::memcmp(kArray2_Data(mask.Get()), reference.data, (size_t)box.width * box.height), 0)
            << "case " << n;
    }
}

TEST(ThresholdHeight, RegionFormEditsTheRegionsOwnMask)
{
    // Frame of 100 x 100 heights h = c - r; the square {1, 1, 1, 1} covers columns and rows 10..20.
    std::vector<k16s> values;
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c) values.push_back((k16s)(c - r));
    values[15 * 100 + 12] = -32768;
    Qvl::Surface s = HeightSurface(100, 100, values, 0.5, 0.0);

    Qvl::RectangleROI roi(0, 0, 1, 1, 0, kFrame, kFrame, kScale, Pt(-1, -1), nullptr);
    EXPECT_EQ(roi.GetMaskValidity(), 0);
    Qvl::ThresholdHeight(s, -1.0, 1.0, roi);   // raw -2..2
    EXPECT_EQ(roi.GetMaskValidity(), 1);
    void* handle = roi.GetMask().Get();
    Mask m = GetMask(roi);
    size_t expected = 0;
    for (int r = 0; r < 11; ++r)
        for (int c = 0; c < 11; ++c)
        {
            const bool keep = std::abs(c - r) <= 2 && !(r == 5 && c == 2);
            expected += keep;
            EXPECT_EQ(m.At(r, c), keep ? 1 : 0) << c << "," << r;
        }
    EXPECT_EQ(m.Count(), expected);
    EXPECT_EQ(roi.GetMask().Get(), handle);   // the edit stays with the built mask

    // A composed region built now takes the thinned mask.
    auto member = std::make_shared<Qvl::RectangleROI>(0, 0, 1, 1, 0, kFrame, kFrame, kScale, Pt(-1, -1), nullptr);
    Qvl::ThresholdHeight(s, -1.0, 1.0, *member);
    Qvl::ComposedROI c(nullptr);
    c.Add(member);
    EXPECT_EQ(GetMask(c).Count(), expected);

    // A rebuild brings the removed cells back.
    roi.SetFrame(kFrame, kFrame);
    EXPECT_EQ(GetMask(roi).Count(), 121u);
}

TEST(ThresholdHeight, RegionFormWithoutHeightsOrBoxDoesNothing)
{
    Qvl::Surface none;
    Qvl::RectangleROI roi(0, 0, 1, 1, 0, kFrame, kFrame, kScale, kOrigin, nullptr);
    Qvl::ThresholdHeight(none, kNull, kNull, roi);
    EXPECT_EQ(roi.GetMaskValidity(), 0);   // not even built

    Qvl::Surface s = HeightSurface(100, 100, std::vector<k16s>(10000, -32768));
    Qvl::RectangleROI outside(50, 50, 1, 1, 0, kFrame, kFrame, kScale, kOrigin, nullptr);
    Qvl::ThresholdHeight(s, kNull, kNull, outside);
    EXPECT_TRUE(outside.GetMask().IsNull());

    // Exceptions of the region pass through.
    Qvl::PolygonROI nullFrame(nullptr);
    ExpectQoThrow([&] { Qvl::ThresholdHeight(s, kNull, kNull, nullFrame); }, kERROR_PARAMETER,
                  "_CalculateBoundingBox");
}

TEST(ThresholdHeight, LargeBoxesGiveTheSameMaskOnEverySlicing)
{
    // Boxes of more than 65536 cells go to the executor; odd shapes leave some slices empty or
    // one row long. Each cell is checked against the plain rule: kept if selected, not null and,
    // with both limits, within the rounded raw band.
    struct Case { int layerRows, layerColumns; Qvl::Rect2d<int> box; int maskColumns; double minZ, maxZ; };
    const double scaleZ = 0.01, offsetZ = 2.0;
    const Case cases[] = {
        {257, 263, {0, 0, 263, 257}, 263, 1.0, 3.5},
        {300, 311, {7, 5, 290, 281}, 297, -1.0, 4.0},       // box inside the layer, wider mask
        {1, 70001, {0, 0, 70001, 1}, 70001, 0.0, 2.5},      // one row: every slice but one is empty
        {70001, 1, {0, 0, 1, 70001}, 1, 2.0, 9.0},          // one column
        {257, 263, {0, 0, 263, 257}, 263, kNull, 3.0},      // a null limit: only nulls go
        {257, 263, {0, 0, 263, 257}, 263, 3.0, 1.0},        // an inverted band keeps nothing
    };
    std::mt19937 rng(5);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.box.width) + "x" + std::to_string(c.box.height));
        std::vector<k16s> values((size_t)c.layerRows * c.layerColumns);
        for (k16s& h : values) h = rng() % 9 == 0 ? (k16s)-32768 : (k16s)((int)(rng() % 1201) - 600);
        const Qvl::Surface s = HeightSurface(c.layerRows, c.layerColumns, values, scaleZ, offsetZ);
        std::vector<k8u> selected((size_t)c.box.height * c.maskColumns);
        for (k8u& m : selected) m = (k8u)(rng() % 5 == 0 ? 0 : 1 + rng() % 200);

        const bool band = c.minZ != kNull && c.maxZ != kNull;
        const double qLo = (c.minZ - offsetZ) / scaleZ, qHi = (c.maxZ - offsetZ) / scaleZ;
        const long lo = std::lround(qLo), hi = std::lround(qHi);   // halves away from zero
        std::vector<k8u> expected = selected;
        for (int r = 0; r < c.box.height; ++r)
            for (int col = 0; col < c.box.width; ++col)
            {
                const k16s h = values[(size_t)(c.box.y + r) * c.layerColumns + c.box.x + col];
                const bool keep = h != -32768 && (!band || (h >= lo && h <= hi));
                if (!keep) expected[(size_t)r * c.maskColumns + col] = 0;
            }

        for (kSize slices : {1, 2, 3, 8, 64, 0})
        {
            SCOPED_TRACE("slices " + std::to_string(slices));
            SliceCount scope(slices);
            Qo::Object<void*> mask = MakeArray<k8u>(kTypeOf(k8u), c.box.height, c.maskColumns, 0);
            std::memcpy(kArray2_Data(mask.Get()), selected.data(), selected.size());
            Qvl::ThresholdHeight(s, c.minZ, c.maxZ, c.box, mask);
            ASSERT_EQ(std::memcmp(kArray2_Data(mask.Get()), expected.data(), expected.size()), 0);
        }

        // A failing executor leaves the work to the calling thread, with the same outcome.
        kFault_Reset();
        kFault_Arm("kParallel_Execute", 1, kERROR_BUSY);
        Qo::Object<void*> mask = MakeArray<k8u>(kTypeOf(k8u), c.box.height, c.maskColumns, 0);
        std::memcpy(kArray2_Data(mask.Get()), selected.data(), selected.size());
        Qvl::ThresholdHeight(s, c.minZ, c.maxZ, c.box, mask);
        kFault_Reset();
        ASSERT_EQ(std::memcmp(kArray2_Data(mask.Get()), expected.data(), expected.size()), 0);
    }
}
