/* The plane fit's sums on slices of rows against the same sums on one slice: every bit of the
 * centroid and of the scatter matrix, on random heights, sparse and dense masks and odd sizes. */
#include <QdkVisionLib/Fitting/Fit.h>

#include <kApi/kArray2.h>
#include <kApi/kParallel.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
struct Case
{
    const char* name;
    int columns, rows;
    Qvl::Rect2d<int> rect;
    double density;   // share of selected mask cells
    int spread;       // raw heights in [-spread, spread]; the null height now and then
};

struct Sums
{
    int result;
    kPoint3d64f centroid;
    double A[9];
};

Sums Accumulate(const Qvl::Surface& surface, const Qvl::Rect2d<int>& rect, void* mask, kSize slices)
{
    kParallel_SetSliceCount(slices);
    Sums s{};
    s.centroid = kPoint3d64f{1.5, 2.5, 3.5};
    s.result = Qvl::FitPlane_AccumulateSums(surface, rect, mask, &s.centroid, s.A);
    kParallel_SetSliceCount(0);
    return s;
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST(FitPlaneSlices, EverySliceCountGivesTheSameBits)
{
    const Case cases[] = {
        {"dense", 300, 250, {0, 0, 300, 250}, 1.0, 3000},
        {"offsetBox", 331, 260, {7, 3, 301, 251}, 0.9, 30000},
        {"sparse", 1000, 90, {0, 0, 1000, 90}, 0.01, 500},       // batches across many rows
        {"veryFew", 500, 200, {0, 0, 500, 200}, 0.0, 100},        // three cells, set below
        {"tallNarrow", 17, 5001, {0, 0, 17, 5001}, 0.7, 32767},
        {"manyGroups", 1500, 1000, {0, 0, 1500, 1000}, 0.95, 2000},   // more than 8192 batches
        {"halfEmptyRows", 640, 130, {0, 0, 640, 130}, -1.0, 200},   // every other row empty
    };
    std::mt19937 random(11);
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Qvl::Surface surface;
        surface.scale = kPoint3d64f{0.02, 0.03, 0.001};
        surface.offset = kPoint3d64f{-3.0, 1.0, 0.5};
        void* layer = nullptr;
        ASSERT_EQ(kArray2_Construct(&layer, kTypeOf(k16s), (kSize)k.rows, (kSize)k.columns, kNULL), kOK);
        surface.layers.emplace_back(layer);
        k16s* h = (k16s*)kArray2_Data(layer);
        std::uniform_int_distribution<int> height(-k.spread, k.spread);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int i = 0; i < k.columns * k.rows; ++i) h[i] = unit(random) < 0.01 ? (k16s)-32768 : (k16s)height(random);

        void* mask = nullptr;
        ASSERT_EQ(kArray2_Construct(&mask, kTypeOf(k8u), (kSize)k.rect.height, (kSize)k.rect.width, kNULL), kOK);
        Qo::Object<void*> maskHolder(mask);
        k8u* m = (k8u*)kArray2_Data(mask);
        for (int r = 0; r < k.rect.height; ++r)
            for (int c = 0; c < k.rect.width; ++c)
                m[(size_t)r * k.rect.width + c] =
                    k.density < 0 ? (k8u)(r % 2 == 0 && unit(random) < 0.8) : (k8u)(unit(random) < k.density ? 1 + (r + c) % 200 : 0);

        if (std::string(k.name) == "veryFew") m[5] = m[70000] = m[99999] = 1;   // fewer than 4 cells

        const Sums plain = Accumulate(surface, k.rect, mask, 1);
        for (kSize slices : {2, 3, 8, 64})
        {
            SCOPED_TRACE(std::to_string(slices) + " slices");
            const Sums sliced = Accumulate(surface, k.rect, mask, slices);
            ASSERT_EQ(sliced.result, plain.result);
            EXPECT_TRUE(SameBits(sliced.centroid.x, plain.centroid.x));
            EXPECT_TRUE(SameBits(sliced.centroid.y, plain.centroid.y));
            EXPECT_TRUE(SameBits(sliced.centroid.z, plain.centroid.z));
            for (int i = 0; i < 9; ++i) EXPECT_TRUE(SameBits(sliced.A[i], plain.A[i])) << i;
        }
        if (std::string(k.name) == "veryFew") EXPECT_EQ(plain.result, 0);
        else EXPECT_EQ(plain.result, 1);
    }
}
}
