/* The percentile threshold for intensities, raw heights and plane distances. Expected masks come
 * from a plain sort of the selected values with the rank rule round(p / 100 * (n - 1)). */
#include <QdkVisionLib/Filter/Filter.h>
#include <QdkVisionLib/Fitting/Fit.h>

#include <kApi/kArray2.h>
#include <kApi/kObject.h>
#include <Qo/QoException.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using Rect = Qvl::Rect2d<int>;

// The random heights below stop at -32767, so this value enters a random surface through the null
// share alone.
const k16s kNullHeight = -32768;

// Copies at most rows * columns values in row-major order. A longer list is cut, so 24 values
// given to a 3 x 4 array fill it with the first 12, and value 4 lands in row 1, column 0. The list
// should cover the array, as cells beyond its end are not written here.
template <typename T>
Qo::Object<void*> Array(kType type, int rows, int columns, const std::vector<T>& values)
{
    Qo::Object<void*> a;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_EQ(kArray2_Construct(a.Ref(), type, (kSize)rows, (kSize)columns, kNULL), kOK);
    T* data = (T*)kArray2_Data(a.Get());
    for (size_t i = 0; i < values.size() && i < (size_t)rows * (size_t)columns; ++i) data[i] = values[i];
    return a;
}

Qo::Object<void*> Mask(int rows, int columns, const std::vector<uint8_t>& cells)
{
    return Array<k8u>(kTypeOf(k8u), rows, columns, cells);
}

Qo::Object<void*> Ones(int rows, int columns, k8u value = 1)
{
    return Mask(rows, columns, std::vector<uint8_t>((size_t)rows * (size_t)columns, value));
}

// Returns a copy, so a snapshot taken before a run stays as it was when the run clears cells of
// the same array.
std::vector<uint8_t> Cells(void* mask)
{
    const uint8_t* data = (const uint8_t*)kArray2_Data(mask);
    return std::vector<uint8_t>(data, data + kArray2_Count(mask));
}

/* rows x columns heights (row-major), intensity when given; 0.1 mm cells, 0.01 mm raw steps. */
Qvl::Surface MakeSurface(int rows, int columns, const std::vector<k16s>& heights,
                         const std::vector<k8u>* intensity = nullptr)
{
    // With these numbers the raw height 100 in row 2, column 3 lies at x = -3.0 + 0.3 = -2.7, y =
    // 1.5 + 0.2 = 1.7 and z = 2.0 + 1.0 = 3.0.
    Qvl::Surface s;
    s.scale.x = 0.1;
    s.scale.y = 0.1;
    s.scale.z = 0.01;
    s.offset.x = -3.0;
    s.offset.y = 1.5;
    s.offset.z = 2.0;
    // The order of the two pushes matters: TestValue finds heights in layer 0 and intensities in
    // layer 1 by index.
    s.layers.push_back(Array<k16s>(kTypeOf(k16s), rows, columns, heights));
    if (intensity) s.layers.push_back(Array<k8u>(kTypeOf(k8u), rows, columns, *intensity));
    return s;
}

/* A one-row surface whose heights and intensities are both `values`. */
Qvl::Surface RowSurface(const std::vector<int>& values)
{
    // Values must lie in 0..255 for the two layers to agree, since the cast to k8u below wraps
    // larger or negative ones.
    std::vector<k16s> h(values.begin(), values.end());
    std::vector<k8u> i;
    for (int v : values) i.push_back((k8u)v);
    return MakeSurface(1, (int)values.size(), h, &i);
}

// A rank of 2.5 gives 3 here, where rounding halves to even would give 2. The hand-worked rows
// depend on this choice.
long RankIndex(double rank)
{
    return std::lround(rank);   // halves away from zero
}

/* The value of one selected cell as each instance ranks it, read by the test itself. */
template <typename T>
struct TestValue;

// Reads layer 1 by absolute row and column. Nothing has to be prepared, so Prepare reports success
// at once.
template <>
struct TestValue<unsigned char>
{
    static bool Prepare(const Qvl::Surface&, const Rect&, void*) { return true; }
    static unsigned char At(const Qvl::Surface& s, int row, int column)
    {
        return ((const k8u*)kArray2_Data(s.layers[1].Get()))[(size_t)row * kArray2_Length(s.layers[1].Get(), 1) + (size_t)column];
    }
};

template <>
struct TestValue<short>
{
    static bool Prepare(const Qvl::Surface&, const Rect&, void*) { return true; }
    static short At(const Qvl::Surface& s, int row, int column)
    {
        return ((const k16s*)kArray2_Data(s.layers[0].Get()))[(size_t)row * kArray2_Length(s.layers[0].Get(), 1) + (size_t)column];
    }
};

// Ranks a cell by its signed distance from the plane fitted to the selected cells. The plane is
// shared static state: Prepare must run for the same surface, box and mask before At is called, or
// At measures against the plane of an earlier case.
template <>
struct TestValue<double>
{
    static kPlane3d64f plane;

    static bool Prepare(const Qvl::Surface& s, const Rect& rect, void* mask)
    {
        Qvl::FitPlane(s, rect, mask, &plane);
        // A normal.x of -DBL_MAX is read as "no plane was fitted". Expected then hands back the
        // mask unchanged.
        return plane.normal.x != -DBL_MAX;
    }
    static double At(const Qvl::Surface& s, int row, int column)
    {
        const double x = s.offset.x + (double)column * s.scale.x;
        const double y = s.offset.y + (double)row * s.scale.y;
        const double z = s.offset.z + (double)TestValue<short>::At(s, row, column) * s.scale.z;
        const kPoint3d64f& n = plane.normal;
        const kPoint3d64f& p = plane.point;
        // The sign is kept, so cells on opposite sides of the plane end up at opposite ends of the
        // order. With absolute distances the low bound would cut the cells nearest the plane
        // instead. Masks are compared exactly, so a change in how this sum is rounded could swap
        // two nearly equal distances and with them the cell that is cleared.
        return (n.x * x + n.y * y + n.z * z) - (n.x * p.x + n.y * p.y + n.z * p.z);
    }
};
// A static member of a full specialization is defined without a template<> line of its own.
kPlane3d64f TestValue<double>::plane;

/* The mask that the threshold should leave: sort the selected values and clear those outside
 * [sorted[kLow], sorted[kHigh]]. */
template <typename T>
std::vector<uint8_t> Expected(const Qvl::Surface& s, double low, double high, const Rect& rect, void* mask)
{
    // Works on a copy and writes no cell of the mask itself, so a caller can pass the same mask to
    // the threshold afterwards.
    std::vector<uint8_t> cells = Cells(mask);
    if (!TestValue<T>::Prepare(s, rect, mask)) return cells;
    std::vector<T> values;
    // The mask is indexed relative to the box and the surface by absolute position. Mask cell (0,
    // 0) of a box at x 3, y 4 therefore belongs to surface row 4, column 3.
    for (int r = 0; r < rect.height; ++r)
        for (int c = 0; c < rect.width; ++c)
            if (cells[(size_t)r * rect.width + c]) values.push_back(TestValue<T>::At(s, rect.y + r, rect.x + c));
    // Without this return, n - 1 below would wrap around to a huge unsigned number and the ranks
    // would point outside the list.
    if (values.empty()) return cells;

    const size_t n = values.size();
    std::vector<T> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // For percentages in 0..100 the rank stays within 0..n-1. With n = 4 and low = 50 it is 0.5 *
    // 3 = 1.5, rounded to 2, which is the third smallest value.
    const T vLow = sorted[(size_t)RankIndex(low / 100 * (double)(n - 1))];
    const T vHigh = sorted[(size_t)RankIndex((double)(n - 1) * (high / 100))];

    for (int r = 0; r < rect.height; ++r)
        for (int c = 0; c < rect.width; ++c)
        {
            uint8_t& cell = cells[(size_t)r * rect.width + c];
            // Cells that are already 0 took no part in the ranking and are skipped. Selected cells
            // inside the bounds keep their own value, be it 1 or 255.
            if (!cell) continue;
            const T v = TestValue<T>::At(s, rect.y + r, rect.x + c);
            // Strict comparisons keep every value equal to a bound. For 3, 1, 3, 4 at 50/50 both
            // bounds are 3, so both threes stay while 1 and 4 go.
            if (v < vLow || v > vHigh) cell = 0;
        }
    return cells;
}

// The threshold clears cells in the array it is given, and the result is read back through the
// same handle. Pass a fresh mask for each run, because what one run clears would be missing from
// the ranking of the next.
template <typename T>
std::vector<uint8_t> Threshold(const Qvl::Surface& s, double low, double high, const Rect& rect, Qo::Object<void*> mask)
{
    Qvl::ThresholdPercentile<T>(s, low, high, rect, mask);
    return Cells(mask.Get());
}

/* Runs all three instances on a copy of the same mask of a one-row surface. */
struct RowResult
{
    std::vector<uint8_t> intensity, height;
};

// Runs the 8-bit and the 16-bit instance with the same percentages. Each gets its own mask built
// from the same cells, so the clears of the first cannot reach the second.
RowResult RunRow(const std::vector<int>& values, double low, double high, const std::vector<uint8_t>& mask)
{
    const Qvl::Surface s = RowSurface(values);
    const int n = (int)values.size();
    const Rect rect{0, 0, n, 1};
    RowResult out;
    out.intensity = Threshold<unsigned char>(s, low, high, rect, Mask(1, n, mask));
    out.height = Threshold<short>(s, low, high, rect, Mask(1, n, mask));
    return out;
}
}

/* Hand-worked cases on one row; the intensities equal the heights, so the 8-bit and 16-bit
 * instances must agree. */
TEST(ThresholdPercentile, RankRuleOnHandWorkedRows)
{
    struct Case
    {
        const char* name;
        std::vector<int> values;
        std::vector<uint8_t> mask;
        double low, high;
        std::vector<uint8_t> expected;
    };
    // Two rows differ just in how they round. For n = 5, 12.5 and 87.5 give 0.5 and 3.5, so ranks
    // 1 and 4: the bounds are 20 and 50 and the 10 goes. 12.49 and 87.49 give 0.4996 and 3.4996,
    // so ranks 0 and 3: the bounds are 10 and 40 and the 50 goes.
    const std::vector<Case> cases = {
        {"0 and 100 keep all", {5, 1, 9, 3}, {1, 1, 1, 1}, 0, 100, {1, 1, 1, 1}},
        {"n 4 at 50/50 keeps the third smallest", {4, 1, 3, 2}, {1, 1, 1, 1}, 50, 50, {0, 0, 1, 0}},
        {"ties with the bound survive", {3, 1, 3, 4}, {1, 1, 1, 1}, 50, 50, {1, 0, 1, 0}},
        {"one selected cell stays", {7, 8, 9}, {0, 1, 0}, 30, 40, {0, 1, 0}},
        {"n 5, 12.5 and 87.5 round away from zero", {50, 10, 40, 20, 30}, {1, 1, 1, 1, 1}, 12.5, 87.5,
         {1, 0, 1, 1, 1}},
        {"n 5, 37.5 gives rank 2 (1.5 rounds up)", {50, 10, 40, 20, 30}, {1, 1, 1, 1, 1}, 37.5, 62.5,
         {0, 0, 1, 0, 1}},
        {"n 3, 25 and 75 give ranks 1 and 2", {9, 5, 7}, {1, 1, 1}, 25, 75, {1, 0, 1}},
        {"just below half rounds down", {50, 10, 40, 20, 30}, {1, 1, 1, 1, 1}, 12.49, 87.49, {0, 1, 1, 1, 1}},
        {"unselected values take no part", {100, 1, 2, 3, 0}, {0, 1, 1, 1, 0}, 50, 50, {0, 0, 1, 0, 0}},
        {"cells of 255 count as selected and stay 255", {4, 1, 3, 2}, {255, 255, 255, 255}, 25, 75,
         {0, 0, 255, 255}},
        {"all equal: nothing goes", {6, 6, 6, 6, 6}, {1, 1, 1, 1, 1}, 40, 45, {1, 1, 1, 1, 1}},
        {"no selected cell", {1, 2, 3}, {0, 0, 0}, 10, 90, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const RowResult r = RunRow(c.values, c.low, c.high, c.mask);
        EXPECT_EQ(r.intensity, c.expected);
        EXPECT_EQ(r.height, c.expected);
    }
}

TEST(ThresholdPercentile, ValueTypesRankByTheirOwnOrder)
{
    // Intensities above 127 rank above the small ones (unsigned).
    const std::vector<k8u> intensity = {200, 10, 250, 100};
    const Qvl::Surface s = MakeSurface(1, 4, {0, 0, 0, 0}, &intensity);
    // Sorted as unsigned the values are 10, 100, 200, 250, and 50 percent gives rank 2, so 200 is
    // the low bound. Read as signed bytes, 200 and 250 would be -56 and -6, and the opposite two
    // cells would survive.
    EXPECT_EQ(Threshold<unsigned char>(s, 50, 100, Rect{0, 0, 4, 1}, Ones(1, 4)), (std::vector<uint8_t>{1, 0, 1, 0}));

    // Heights are signed, and a null height ranks as -32768, below every other.
    const Qvl::Surface h = MakeSurface(1, 5, {kNullHeight, 3, -5, 0, 32767});
    // The order is -32768, -5, 0, 3, 32767. 25 percent is rank 1, so the bound is -5 and just the
    // null height goes. In the next check 75 percent is rank 3, so the bound is 3 and just 32767
    // goes.
    EXPECT_EQ(Threshold<short>(h, 25, 100, Rect{0, 0, 5, 1}, Ones(1, 5)), (std::vector<uint8_t>{0, 1, 1, 1, 1}));
    EXPECT_EQ(Threshold<short>(h, 0, 75, Rect{0, 0, 5, 1}, Ones(1, 5)), (std::vector<uint8_t>{1, 1, 1, 1, 0}));
}

/* Arguments that end the call with the mask as it was. */
TEST(ThresholdPercentile, BadInputLeavesTheMaskUnchanged)
{
    std::vector<k16s> heights;
    std::vector<k8u> intensity;
    for (int i = 0; i < 24; ++i)
    {
        // Within the box used below, at column 1, row 1 and 4 x 3 cells, both formulas give twelve
        // different values. The smallest and the largest are thus unique, and a run at 10 to 90
        // percent (ranks 1 and 10 of 0..11) must clear both. The checks that expect a changed mask
        // rely on this.
        heights.push_back((k16s)(i * 37 % 23));
        intensity.push_back((k8u)(i * 11 % 17));
    }
    const Qvl::Surface s = MakeSurface(4, 6, heights, &intensity);
    const Qvl::Surface noIntensity = MakeSurface(4, 6, heights);
    Qvl::Surface nullIntensity = MakeSurface(4, 6, heights);
    // Adds an empty handle, so the surface has two layers by count but no array behind the second.
    nullIntensity.layers.emplace_back();
    const Qvl::Surface noLayers;
    Qvl::Surface wrongLayer0;
    wrongLayer0.scale = s.scale;
    wrongLayer0.offset = s.offset;
    wrongLayer0.layers.push_back(Array<k8u>(kTypeOf(k8u), 4, 6, intensity));
    Qvl::Surface smallIntensity = MakeSurface(4, 6, heights);
    // The box reaches row 3 and column 4, which a 3 x 4 layer does not have, while the 4 x 6
    // height layer does cover it.
    smallIntensity.layers.push_back(Array<k8u>(kTypeOf(k8u), 3, 4, intensity));
    Qvl::Surface nanOffset = MakeSurface(4, 6, heights, &intensity);
    nanOffset.offset.z = std::nan("");   // every plane distance is then not a number
    // The second layer gives the 8-bit instance a valid intensity layer. It is expected to run
    // here even though layer 0 has the wrong type for heights.
    wrongLayer0.layers.push_back(Array<k8u>(kTypeOf(k8u), 4, 6, intensity));

    struct Case
    {
        const char* name;
        const Qvl::Surface* surface;
        double low, high;
        Rect rect;
        int maskRows, maskColumns;
        // False means that the instance must change the mask, not that its result is ignored. A
        // missing intensity layer, for example, must not stop the height and distance instances.
        bool u8, s16, f64;   // which instances are meant to leave the mask unchanged
    };
    // The boxes out of range miss by one cell: column 3 plus width 4 is 7 on a surface of 6
    // columns, and row 2 plus height 3 is 5 on one of 4 rows. The mask matches the box in those
    // cases, so the position alone is at fault.
    const std::vector<Case> cases = {
        {"low above high", &s, 60, 40, {1, 1, 4, 3}, 3, 4, true, true, true},
        {"percent above 100", &s, 10, 101, {1, 1, 4, 3}, 3, 4, true, true, true},
        {"percent below 0", &s, -0.5, 50, {1, 1, 4, 3}, 3, 4, true, true, true},
        {"percent not a number", &s, std::nan(""), 50, {1, 1, 4, 3}, 3, 4, true, true, true},
        {"mask with a row more", &s, 10, 90, {1, 1, 4, 3}, 4, 4, true, true, true},
        {"mask with a column fewer", &s, 10, 90, {1, 1, 4, 3}, 3, 3, true, true, true},
        {"box past the last column", &s, 10, 90, {3, 1, 4, 3}, 3, 4, true, true, true},
        {"box past the last row", &s, 10, 90, {1, 2, 4, 3}, 3, 4, true, true, true},
        {"box before the first column", &s, 10, 90, {-1, 0, 4, 3}, 3, 4, true, true, true},
        {"box before the first row", &s, 10, 90, {0, -1, 4, 3}, 3, 4, true, true, true},
        {"no intensity layer", &noIntensity, 10, 90, {1, 1, 4, 3}, 3, 4, true, false, false},
        {"null intensity layer", &nullIntensity, 10, 90, {1, 1, 4, 3}, 3, 4, true, false, false},
        {"no layers", &noLayers, 10, 90, {1, 1, 4, 3}, 3, 4, true, true, true},
        {"height layer of another type", &wrongLayer0, 10, 90, {1, 1, 4, 3}, 3, 4, false, true, true},
        {"intensity layer smaller than the box", &smallIntensity, 10, 90, {1, 1, 4, 3}, 3, 4, true, false, false},
        {"distances not a number", &nanOffset, 10, 90, {1, 1, 4, 3}, 3, 4, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> before = Cells(Ones(c.maskRows, c.maskColumns).Get());
        const std::vector<uint8_t> u8 = Threshold<unsigned char>(*c.surface, c.low, c.high, c.rect, Ones(c.maskRows, c.maskColumns));
        const std::vector<uint8_t> s16 = Threshold<short>(*c.surface, c.low, c.high, c.rect, Ones(c.maskRows, c.maskColumns));
        const std::vector<uint8_t> f64 = Threshold<double>(*c.surface, c.low, c.high, c.rect, Ones(c.maskRows, c.maskColumns));
        if (c.u8) EXPECT_EQ(u8, before) << "8-bit";
        else EXPECT_NE(u8, before) << "8-bit should have run";
        if (c.s16) EXPECT_EQ(s16, before) << "16-bit";
        else EXPECT_NE(s16, before) << "16-bit should have run";
        if (c.f64) EXPECT_EQ(f64, before) << "64-bit";
        else EXPECT_NE(f64, before) << "64-bit should have run";
    }

    // A null handle and empty boxes are ignored.
    Qvl::ThresholdPercentile<short>(s, 10, 90, Rect{0, 0, 6, 4}, Qo::Object<void*>());
    // There is no mask to compare afterwards. The check is that the call returns, since an
    // exception would fail the test.
    Qvl::ThresholdPercentile<unsigned char>(s, 10, 90, Rect{0, 0, 6, 4}, Qo::Object<void*>());
    Qvl::ThresholdPercentile<double>(s, 10, 90, Rect{0, 0, 6, 4}, Qo::Object<void*>());
    // The 0 x 4 mask agrees with the box of height 0, so this exercises the empty box and not a
    // size mismatch.
    Qo::Object<void*> empty = Ones(0, 4);
    Qvl::ThresholdPercentile<short>(s, 10, 90, Rect{0, 0, 4, 0}, empty);
    Qvl::ThresholdPercentile<double>(s, 10, 90, Rect{0, 0, 4, 0}, empty);
    EXPECT_EQ(kArray2_Count(empty.Get()), 0u);
}

TEST(ThresholdPercentile, PlaneDistancesNeedFourCells)
{
    // h = 3c + 2r with one spike; four cells fit a plane, three do not.
    std::vector<k16s> heights;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) heights.push_back((k16s)(3 * c + 2 * r));
    // Index 4 is the centre cell, selected in both masks below. Without the spike the heights
    // would lie exactly on one plane and the distances would differ by rounding alone.
    heights[4] = 500;
    const Qvl::Surface s = MakeSurface(3, 3, heights);
    const Rect rect{0, 0, 3, 3};

    const std::vector<uint8_t> three = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // With three values, 40 and 60 percent are 0.8 and 1.2, both rank 1. A run would keep just the
    // middle distance and its ties, so an untouched mask shows that no ranking was applied.
    EXPECT_EQ(Threshold<double>(s, 40, 60, rect, Mask(3, 3, three)), three);

    // With four values the ranks are 1.2 and 1.8, rounded to 1 and 2, so the lowest and highest
    // distances fall outside the bounds.
    const std::vector<uint8_t> four = {1, 0, 1, 0, 1, 0, 0, 0, 1};
    const Qo::Object<void*> mask = Mask(3, 3, four);
    EXPECT_EQ(Threshold<double>(s, 40, 60, rect, Mask(3, 3, four)), Expected<double>(s, 40, 60, rect, mask.Get()));
    // Expected also returns the mask unchanged when no plane is fitted, and the comparison above
    // would then pass without any ranking. This check rules that out.
    EXPECT_NE(Threshold<double>(s, 40, 60, rect, Mask(3, 3, four)), four);
}

/* Spikes far off an exact tilted plane are the extreme distances, so 1 and 99 percent clear
 * exactly them (four below, four above among 400 cells: ranks 4 and 395 fall on plane cells).
 * The cells are 1 mm wide, so the 20 mm patch spreads far more in x and y than the 9 mm spikes
 * in z and the fitted plane stays close to the true one. */
TEST(ThresholdPercentile, PlaneDistancesDropSpikesOffATiltedPlane)
{
    const int rows = 20, columns = 20;
    std::vector<k16s> heights;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) heights.push_back((k16s)(1000 + 3 * c - 2 * r));
    const std::vector<std::pair<int, int>> up = {{2, 3}, {7, 15}, {12, 6}, {18, 18}};
    const std::vector<std::pair<int, int>> down = {{1, 17}, {9, 9}, {15, 2}, {19, 11}};
    // The pairs are row first, then column, the reverse of the x, y order in Rect.
    for (auto p : up) heights[(size_t)p.first * columns + p.second] += 900;
    for (auto p : down) heights[(size_t)p.first * columns + p.second] -= 900;
    Qvl::Surface s = MakeSurface(rows, columns, heights);
    s.scale.x = s.scale.y = 1.0;

    std::vector<uint8_t> expected((size_t)rows * columns, 1);
    for (auto p : up) expected[(size_t)p.first * columns + p.second] = 0;
    for (auto p : down) expected[(size_t)p.first * columns + p.second] = 0;
    EXPECT_EQ(Threshold<double>(s, 1, 99, Rect{0, 0, columns, rows}, Ones(rows, columns)), expected);

    // The same cells in a box of a larger surface, addressed by absolute column and row.
    std::vector<k16s> wide((size_t)(rows + 5) * (columns + 7), 7000);
    // The margins of 5 rows and 7 columns differ, so swapping x and y of the box would be noticed.
    // The fill of 7000 lies far above the patch and would upset the fit and the ranks if cells
    // outside the box were taken in.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) wide[(size_t)(r + 5) * (columns + 7) + (c + 7)] = heights[(size_t)r * columns + c];
    Qvl::Surface big = MakeSurface(rows + 5, columns + 7, wide);
    big.scale.x = big.scale.y = 1.0;
    EXPECT_EQ(Threshold<double>(big, 1, 99, Rect{7, 5, columns, rows}, Ones(rows, columns)), expected);
}

namespace
{
struct RandomCase
{
    int rows, columns;   // surface size
    Rect rect;
    double low, high;
    double density;      // share of selected mask cells
    int lowValue, highValue;   // range of the random heights or intensities
    double nullShare;    // heights only
    unsigned seed;
};

/* Random heights (and intensities) and mask for one case; the mask holds 1 or 255. */
Qvl::Surface RandomSurface(const RandomCase& c, std::mt19937& rng, bool tilted)
{
    // Surface and mask draw from one generator in a fixed order: for each cell the height, the
    // null draw and the intensity, then the mask. Adding, removing or moving a draw changes the
    // data of every case.
    std::uniform_int_distribution<int> value(c.lowValue, c.highValue);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<k16s> heights;
    std::vector<k8u> intensity;
    for (int r = 0; r < c.rows; ++r)
        for (int col = 0; col < c.columns; ++col)
        {
            int h = value(rng);
            // The tilt gives the fit a real slope to find. The clamp keeps the cast to k16s in
            // range and stops short of -32768, so a tilted height cannot turn into a null by
            // accident.
            if (tilted) h = std::max(-32767, std::min(32767, h + 5 * col - 3 * r));
            heights.push_back(unit(rng) < c.nullShare ? kNullHeight : (k16s)h);
            // A separate draw, so intensities are not copies of the heights. The clamp keeps the
            // cast from wrapping when a case uses a range meant for heights.
            intensity.push_back((k8u)std::max(0, std::min(255, value(rng))));
        }
    return MakeSurface(c.rows, c.columns, heights, &intensity);
}

Qo::Object<void*> RandomMask(const RandomCase& c, std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<uint8_t> cells;
    // One draw per box cell, not per surface cell. The draws lie in [0, 1), so a density of 1.0
    // selects the whole box.
    for (int i = 0; i < c.rect.width * c.rect.height; ++i)
        cells.push_back(unit(rng) < c.density ? (unit(rng) < 0.5 ? 1 : 255) : 0);
    return Mask(c.rect.height, c.rect.width, cells);
}

template <typename T>
void CheckRandomCases(const std::vector<RandomCase>& cases, bool tilted)
{
    for (const RandomCase& c : cases)
    {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", " + std::to_string(c.low) + " to " + std::to_string(c.high));
        // Seeding anew for each case keeps its data independent of the cases before it, so cases
        // can be added or reordered freely.
        std::mt19937 rng(c.seed);
        const Qvl::Surface s = RandomSurface(c, rng, tilted);
        Qo::Object<void*> mask = RandomMask(c, rng);
        const std::vector<uint8_t> before = Cells(mask.Get());
        // Must come before the threshold, which clears cells in this same mask. Computed
        // afterwards, the reference would rank just the survivors.
        const std::vector<uint8_t> expected = Expected<T>(s, c.low, c.high, c.rect, mask.Get());
        Qvl::ThresholdPercentile<T>(s, c.low, c.high, c.rect, mask);
        const std::vector<uint8_t> after = Cells(mask.Get());
        // A mismatch here is reported and the loop goes on, but the ASSERT below returns from the
        // function at the first bad cell, which skips the remaining cases.
        EXPECT_EQ(after, expected);
        // Only clears, and never writes anything but 0.
        for (size_t i = 0; i < after.size(); ++i)
            ASSERT_TRUE(after[i] == before[i] || after[i] == 0) << "cell " << i;
    }
}
}

TEST(ThresholdPercentile, IntensitiesMatchASortedReference)
{
    // Each row gives surface rows and columns, the box as x, y, width, height, then low, high,
    // density, value range, null share and seed. The first selects about 0.7 * 750 = 525 cells.
    // With both percentages at 0 or both at 100, just the cells equal to the minimum or the
    // maximum remain.
    const std::vector<RandomCase> cases = {
        {40, 50, {3, 4, 30, 25}, 10, 90, 0.7, 0, 255, 0, 1},
        {40, 50, {0, 0, 50, 40}, 5, 95, 1.0, 0, 255, 0, 2},
        {40, 50, {10, 5, 17, 13}, 25, 75, 0.5, 0, 5, 0, 3},      // many ties
        {40, 50, {10, 5, 17, 13}, 50, 50, 0.8, 0, 3, 0, 4},
        {40, 50, {1, 1, 48, 38}, 0, 100, 0.6, 0, 255, 0, 5},
        {40, 50, {2, 2, 9, 1}, 33.3, 66.6, 1.0, 120, 140, 0, 6},  // one row
        {200, 300, {20, 10, 250, 180}, 2, 98, 0.9, 0, 255, 0, 7},
        {40, 50, {5, 5, 30, 30}, 0, 0, 0.5, 0, 255, 0, 8},
        {40, 50, {5, 5, 30, 30}, 100, 100, 0.5, 0, 255, 0, 9},
        {40, 50, {5, 5, 30, 30}, 10, 90, 0.01, 0, 255, 0, 10},   // a handful of cells
    };
    CheckRandomCases<unsigned char>(cases, false);
}

TEST(ThresholdPercentile, HeightsMatchASortedReference)
{
    // Seed 12 spans the full signed range with nulls mixed in, which exercises both ends of the
    // 16-bit order. Seed 20 has a very narrow band: with about 270 selected cells, 70 and 70.5
    // percent are ranks 188 and 190.
    const std::vector<RandomCase> cases = {
        {40, 50, {3, 4, 30, 25}, 10, 90, 0.7, -2000, 2000, 0.0, 11},
        {40, 50, {0, 0, 50, 40}, 5, 95, 1.0, -32767, 32767, 0.05, 12},
        {40, 50, {10, 5, 17, 13}, 25, 75, 0.5, -3, 3, 0.1, 13},   // ties and nulls
        {40, 50, {10, 5, 17, 13}, 50, 50, 0.8, 0, 2, 0.0, 14},
        {40, 50, {1, 1, 48, 38}, 0, 100, 0.6, -100, 100, 0.2, 15},
        {40, 50, {7, 0, 1, 40}, 12.5, 87.5, 1.0, -50, 50, 0.0, 16}, // one column
        {300, 400, {0, 0, 400, 300}, 1, 99, 0.95, -20000, 20000, 0.01, 17},
        {40, 50, {5, 5, 30, 30}, 0, 0, 0.5, -100, 100, 0.0, 18},
        {40, 50, {5, 5, 30, 30}, 100, 100, 0.5, -100, 100, 0.0, 19},
        {40, 50, {5, 5, 30, 30}, 70, 70.5, 0.3, -100, 100, 0.0, 20},
    };
    CheckRandomCases<short>(cases, false);
}

TEST(ThresholdPercentile, PlaneDistancesMatchASortedReference)
{
    // Noisy tilted planes; no nulls, since the distances take heights as stored.
    const std::vector<RandomCase> cases = {
        {40, 50, {3, 4, 30, 25}, 10, 90, 0.7, -50, 50, 0.0, 21},
        {40, 50, {0, 0, 50, 40}, 2, 98, 1.0, -500, 500, 0.0, 22},
        {40, 50, {10, 5, 17, 13}, 25, 75, 0.5, -2, 2, 0.0, 23},
        {40, 50, {10, 5, 17, 13}, 50, 50, 0.8, -20, 20, 0.0, 24},
        {40, 50, {1, 1, 48, 38}, 0, 100, 0.6, -100, 100, 0.0, 25},
        {200, 300, {20, 10, 250, 180}, 5, 95, 0.9, -1000, 1000, 0.0, 26},   // above 8192 cells
        {40, 50, {5, 5, 30, 30}, 0, 0, 0.5, -100, 100, 0.0, 27},
        {40, 50, {5, 5, 30, 30}, 100, 100, 0.5, -100, 100, 0.0, 28},
        {40, 50, {5, 5, 30, 30}, 10, 90, 0.02, -100, 100, 0.0, 29},
    };
    // The tilt is switched on here alone. It adds 5 per column and takes off 3 per row, on top of
    // the noise from each case's value range.
    CheckRandomCases<double>(cases, true);
}

/* A failing cell store throws with its status from this unit; cells cleared before it stay
 * cleared and the rest are untouched. */
TEST(ThresholdPercentile, FailingCellStoreThrowsAndKeepsEarlierClears)
{
    std::vector<k16s> heights;
    std::vector<k8u> intensity;
    // Since 11 and 36 share no factor, the intensities are the numbers 0 to 35 once each. At 20
    // and 80 percent the ranks are 7 and 28, so the 8-bit run clears 7 cells at each end, 14 in
    // total.
    for (int i = 0; i < 36; ++i)
    {
        heights.push_back((k16s)((i * 7) % 36 * 3 + (i % 5)));
        intensity.push_back((k8u)((i * 11) % 36));
    }
    const Qvl::Surface s = MakeSurface(6, 6, heights, &intensity);
    const Rect rect{0, 0, 6, 6};

    struct Case
    {
        const char* name;
        std::function<void(Qo::Object<void*>)> run;
        std::function<std::vector<uint8_t>(void*)> expect;
    };
    const std::vector<Case> cases = {
        {"8-bit", [&](Qo::Object<void*> m) { Qvl::ThresholdPercentile<unsigned char>(s, 20, 80, rect, m); },
         [&](void* m) { return Expected<unsigned char>(s, 20, 80, rect, m); }},
        {"16-bit", [&](Qo::Object<void*> m) { Qvl::ThresholdPercentile<short>(s, 20, 80, rect, m); },
         [&](void* m) { return Expected<short>(s, 20, 80, rect, m); }},
        {"64-bit", [&](Qo::Object<void*> m) { Qvl::ThresholdPercentile<double>(s, 20, 80, rect, m); },
         [&](void* m) { return Expected<double>(s, 20, 80, rect, m); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Qo::Object<void*> probe = Ones(6, 6);
        const std::vector<uint8_t> full = c.expect(probe.Get());
        // The probe starts with all cells at 1, so each 0 in the reference is a cell that the run
        // has to clear.
        const size_t toClear = (size_t)std::count(full.begin(), full.end(), 0);
        // More than three clears are needed so that the third store exists and is not also the
        // last one tried below.
        ASSERT_GT(toClear, 3u);

        // Fails the first store, one in the middle and the last. The first must leave the mask
        // whole, the last must leave a single cell uncleared.
        for (size_t nth : {(size_t)1, (size_t)3, toClear})
        {
            SCOPED_TRACE("failing store " + std::to_string(nth));
            Qo::Object<void*> mask = Ones(6, 6);
            kFault_Reset();
            // Armed after the mask is built, directly before the run. The count relies on the
            // threshold making one kArray2_SetItem call per cleared cell and none for cells it
            // keeps.
            kFault_Arm("kArray2_SetItem", nth, kERROR_IO);
            bool thrown = false;
            try
            {
                c.run(mask);
            }
            catch (const Qo::Exception& e)
            {
                thrown = true;
                EXPECT_EQ(e.Status(), kERROR_IO);
                EXPECT_STREQ(e.File(), "QdkVisionLib/Filter/Filter");
                EXPECT_STREQ(e.Function(), "ThresholdPercentile");
            }
            // Disarms the fault before the checks, so it cannot carry over into the next round or
            // the unarmed run at the end.
            kFault_Reset();
            EXPECT_TRUE(thrown);

            // Exactly the stores before the failing one took effect, all of them on cells that
            // the full run clears.
            const std::vector<uint8_t> after = Cells(mask.Get());
            size_t cleared = 0;
            for (size_t i = 0; i < after.size(); ++i)
            {
                if (after[i] == 0)
                {
                    ++cleared;
                    EXPECT_EQ(full[i], 0) << "cell " << i;
                }
            }
            // The failing store itself must not take effect: when the third one fails, exactly two
            // cells are 0.
            EXPECT_EQ(cleared, nth - 1);
        }

        // With nothing armed the whole run goes through.
        Qo::Object<void*> mask = Ones(6, 6);
        // Uses a new mask, since those of the failing rounds are partly cleared and would be
        // ranked differently.
        c.run(mask);
        EXPECT_EQ(Cells(mask.Get()), full);
    }
}
