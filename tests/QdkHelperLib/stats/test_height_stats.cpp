/* Heights of point lists above a plane: average, percentile and the two percentile filters. */
#include "StatsTestUtils.h"

#include <QdkHelperLib/QhlStatsUtils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

using namespace statstest;

namespace
{
/* A tilted plane with a normal of length 3, so heights are three times the distance. */
const kPlane3d64f kPlane = {{1.0, -2.0, 0.5}, {1.0, 2.0, 2.0}};
// Outputs start from this value, so finding it unchanged afterwards shows that the function wrote
// nothing.
const kPoint3d64f kSentinel = {11, 22, 33};

enum class Kind { Points, Generalized };

// Generalized records are numbered by their position in the input, which lets a test rebuild a
// surviving record from that position.
std::unique_ptr<List> MakeList(Kind kind, const std::vector<kPoint3d64f>& points)
{
    if (kind == Kind::Points) return std::unique_ptr<List>(NewPointList(points));
    std::vector<QhlSurfaceGeneralized3dPoint> g;
    for (size_t i = 0; i < points.size(); ++i) g.push_back(Generalized(points[i], (int)i));
    return std::unique_ptr<List>(NewGeneralizedList(g));
}

/* Points whose heights above kPlane are the given values, and whose x tags them. */
std::vector<kPoint3d64f> PointsAtHeights(const std::vector<double>& heights)
{
    std::vector<kPoint3d64f> points;
    for (size_t i = 0; i < heights.size(); ++i)
    {
        // x equals the index, so it names the source point even when heights tie, and y cycles
        // through 0, 0.5 and 1. Example for index 0 and height 4: the x part is -1 and the y part
        // is 4, so z = 0.5 + (4 + 1 - 4) / 2 = 1.
        double x = (double)i, y = 0.5 * (double)(i % 3);
        /* Solve n.(p - p0) = h for z. */
        double z = kPlane.point.z + (heights[i] - (x - kPlane.point.x) * kPlane.normal.x - (y - kPlane.point.y) * kPlane.normal.y) / kPlane.normal.z;
        // The null marker is stored as it is. Run through the formula it would be halved by the
        // normal's z of 2 and no longer compare equal to kNull.
        points.push_back(kPoint3d64f{x, y, heights[i] == kNull ? kNull : z});
    }
    return points;
}

// The fixed seed gives the same order in every run of one build, so a failure can be repeated.
std::vector<double> Shuffled(std::vector<double> v, unsigned seed)
{
    std::mt19937 rng(seed);
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

// Each TEST_P below runs once per item layout, and both layouts must give the same results.
class HeightStats : public testing::TestWithParam<Kind>
{
};
}

TEST_P(HeightStats, AverageWithTiesAndNulls)
{
    /* Heights 4 and -1 occur twice: the later point of each pair wins. */
    std::vector<double> heights = {4, kNull, -1, 2, 4, -1, kNull, 0.5};
    std::vector<kPoint3d64f> points = PointsAtHeights(heights);
    auto list = MakeList(GetParam(), points);

    double average = 0;
    kPoint3d64f minPoint = kSentinel, maxPoint = kSentinel;
    EXPECT_EQ(QhlComputeAverageHeightFromPlane(&kPlane, list->get(), &average, &minPoint, &maxPoint), kOK);
    // The divisor is the six valid heights, not the eight items: 8.5 / 6.
    EXPECT_NEAR(average, (4 - 1 + 2 + 4 - 1 + 0.5) / 6, 1e-12);
    // Index 2 has the same height as index 5, and only the differing x shows which of the two was
    // returned.
    EXPECT_TRUE(SamePoint(minPoint, points[5])) << "last of the lowest, input z kept";
    EXPECT_TRUE(SamePoint(maxPoint, points[4])) << "last of the highest";
    // The point comes back with its own z, so its height can be computed again. The percentile
    // functions differ: they put the height into z.
    EXPECT_NEAR(ReferenceHeight(kPlane, minPoint.x, minPoint.y, minPoint.z), -1, 1e-12);
}

// With nothing to average the call still returns kOK and overwrites all three outputs with the
// null marker, so the caller has to test for that value.
TEST_P(HeightStats, AverageWithoutValidPointsIsNull)
{
    for (const auto& points : {std::vector<kPoint3d64f>{}, PointsAtHeights({kNull, kNull})})
    {
        auto list = MakeList(GetParam(), points);
        double average = 5;
        kPoint3d64f minPoint = kSentinel, maxPoint = kSentinel;
        EXPECT_EQ(QhlComputeAverageHeightFromPlane(&kPlane, list->get(), &average, &minPoint, &maxPoint), kOK);
        EXPECT_EQ(average, kNull);
        EXPECT_TRUE(SamePoint(minPoint, {kNull, kNull, kNull}));
        EXPECT_TRUE(SamePoint(maxPoint, {kNull, kNull, kNull}));
    }
}

// The index is (valid - 1) * percentile / 100, rounded half up, with the percentile limited to
// 0..100. Three points at 25 give 0.5 and so index 1. Ten points at 4.999 give 0.45 and index 0,
// and at 5.6 they give 0.504 and index 1.
TEST_P(HeightStats, PercentileIndexRule)
{
    struct Case
    {
        int valid;
        double percentile;
        int index;   /* among the sorted valid heights */
    };
    const Case cases[] = {
        {11, 50, 5}, {3, 25, 1}, {11, 0, 0}, {11, 100, 10}, {4, 50, 2},   /* 1.5 rounds up */
        {11, -30, 0}, {11, 250, 10}, {1, 75, 0}, {10, 4.999, 0}, {10, 5.6, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.valid << " points, percentile " << c.percentile);
        std::vector<double> heights;
        // Steps of 1.5 keep the heights distinct, so each index belongs to exactly one point.
        for (int i = 0; i < c.valid; ++i) heights.push_back(i * 1.5 - 4);
        std::vector<double> sortedHeights = heights;
        heights = Shuffled(heights, c.valid);
        // The null adds an item but not a valid height; counting it would shift the index.
        heights.insert(heights.begin() + heights.size() / 2, kNull);
        std::vector<kPoint3d64f> points = PointsAtHeights(heights);
        auto list = MakeList(GetParam(), points);

        kPoint3d64f result = kSentinel;
        EXPECT_EQ(QhlComputePercentileHeightFromPlane(&kPlane, list->get(), c.percentile, &result), kOK);
        double want = sortedHeights[c.index];
        EXPECT_NEAR(result.z, want, 1e-12) << "the height, not z";
        // Comparing doubles with == works here because want is a copy of one of these heights, not
        // a recomputed value.
        size_t source = std::find(heights.begin(), heights.end(), want) - heights.begin();
        EXPECT_EQ(result.x, points[source].x);
        EXPECT_EQ(result.y, points[source].y);
    }
}

// Random points are checked against a selection done by the standard library. Every 13th point is
// null, which leaves 717 of 777, so percentile 12.5 falls on 89.5 and tests the rounding to 90.
TEST_P(HeightStats, PercentileMatchesSelection)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> u(-50, 50);
    std::vector<kPoint3d64f> points;
    // Values inside braces are evaluated from left to right, so the random numbers go to x, y and
    // z in a fixed order.
    for (int i = 0; i < 777; ++i) points.push_back(i % 13 == 0 ? kPoint3d64f{u(rng), u(rng), kNull} : kPoint3d64f{u(rng), u(rng), u(rng)});
    auto list = MakeList(GetParam(), points);

    std::vector<kPoint3d64f> valid;
    for (const auto& p : points)
        if (p.z != kNull) valid.push_back(p);
    for (double percentile : {0.0, 1.0, 12.5, 33.3, 50.0, 62.5, 87.0, 99.9, 100.0})
    {
        // nth_element reorders its input, so each percentile starts from a fresh copy.
        std::vector<kPoint3d64f> ref = valid;
        long index = RoundHalfUp((ref.size() - 1) * percentile / 100);
        auto byHeight = [](const kPoint3d64f& a, const kPoint3d64f& b) {
            return ReferenceHeight(kPlane, a.x, a.y, a.z) < ReferenceHeight(kPlane, b.x, b.y, b.z);
        };
        // Only the element at index has to be in its sorted place, so a full sort is not needed.
        std::nth_element(ref.begin(), ref.begin() + index, ref.end(), byHeight);
        const kPoint3d64f& want = ref[index];

        kPoint3d64f result = kSentinel;
        EXPECT_EQ(QhlComputePercentileHeightFromPlane(&kPlane, list->get(), percentile, &result), kOK);
        // x and y are copied and must match exactly. The height may differ in its last bits,
        // because the reference adds its terms in another order.
        EXPECT_EQ(result.x, want.x) << percentile;
        EXPECT_EQ(result.y, want.y) << percentile;
        EXPECT_NEAR(result.z, ReferenceHeight(kPlane, want.x, want.y, want.z), 1e-12);
    }
}

// Unlike the average, this leaves the output alone and returns kOK, so a caller has to preset the
// result to notice that there was none.
TEST_P(HeightStats, PercentileWithoutValidPointsWritesNothing)
{
    for (const auto& points : {std::vector<kPoint3d64f>{}, PointsAtHeights({kNull, kNull, kNull})})
    {
        auto list = MakeList(GetParam(), points);
        kPoint3d64f result = kSentinel;
        EXPECT_EQ(QhlComputePercentileHeightFromPlane(&kPlane, list->get(), 50, &result), kOK);
        EXPECT_TRUE(SamePoint(result, kSentinel));
    }
}

namespace
{
/* What the in-place filter must leave, worked out from the sorted valid heights. */
struct FilterCase
{
    // The two percentiles may come in either order; the smaller one sets lo.
    double percentileA, percentileB;
    // Both ends belong to the band. With 21 heights there are 20 steps, so 42.5 gives 8.5 and
    // index 9, while 2.5 and 97.5 give 0.5 and 19.5, hence 1 and 20.
    int lo, hi;   /* indices into the sorted valid heights */
};
}

TEST_P(HeightStats, InPlaceFilterKeepsTheBandInOrder)
{
    /* 21 distinct valid heights 0..20 (in a shuffled order) and three nulls. */
    std::vector<double> sortedHeights;
    for (int i = 0; i <= 20; ++i) sortedHeights.push_back(i);
    std::vector<double> heights = Shuffled(sortedHeights, 5);
    // Nulls are placed inside the list and at its very end, so removal is tested in both places.
    heights.insert(heights.begin() + 3, kNull);
    heights.insert(heights.begin() + 10, kNull);
    heights.push_back(kNull);
    const std::vector<kPoint3d64f> points = PointsAtHeights(heights);

    const FilterCase cases[] = {
        {0, 100, 0, 20}, {10, 90, 2, 18}, {90, 10, 2, 18}, {-20, 50, 0, 10}, {42.5, 42.5, 9, 9}, {2.5, 97.5, 1, 20},
    };
    for (const FilterCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.percentileA << ", " << c.percentileB);
        // The filter shortens the list it is given, so each case needs a new one.
        auto list = MakeList(GetParam(), points);
        double average = 0;
        kPoint3d64f low = kSentinel, high = kSentinel;
        EXPECT_EQ(QhlComputeFilterPercentileHeightFromPlane(&kPlane, list->get(), c.percentileA, c.percentileB, &average, &low, &high), kOK);

        // The heights are whole numbers without gaps, so the mean is halfway between the ends: 2
        // to 18 gives 10.
        EXPECT_NEAR(average, (c.lo + c.hi) / 2.0, 1e-12);
        EXPECT_NEAR(low.z, c.lo, 1e-12);
        EXPECT_NEAR(high.z, c.hi, 1e-12);
        size_t lowSource = std::find(heights.begin(), heights.end(), (double)c.lo) - heights.begin();
        EXPECT_EQ(low.x, points[lowSource].x);

        // Survivors are gathered in input order, because the filter must close the gaps without
        // sorting.
        std::vector<size_t> kept;
        for (size_t i = 0; i < heights.size(); ++i)
            if (heights[i] != kNull && heights[i] >= c.lo && heights[i] <= c.hi) kept.push_back(i);
        ASSERT_EQ(list->count(), kept.size());
        if (GetParam() == Kind::Points)
        {
            auto items = list->items<kPoint3d64f>();
            // Points left in the list keep their original z, while low.z and high.z hold heights.
            for (size_t k = 0; k < kept.size(); ++k) EXPECT_TRUE(SamePoint(items[k], points[kept[k]]));
        }
        else
        {
            auto items = list->items<QhlSurfaceGeneralized3dPoint>();
            for (size_t k = 0; k < kept.size(); ++k)
            {
                QhlSurfaceGeneralized3dPoint want = Generalized(points[kept[k]], (int)kept[k]);
                // Bytes after the first 36 are left out of this compare, since any padding there
                // has no defined value. Intensity is checked by name instead.
                EXPECT_EQ(std::memcmp(&items[k], &want, 36), 0) << "whole record, in order";
                EXPECT_EQ(items[k].intensity, want.intensity);
            }
        }
    }
}

TEST_P(HeightStats, InPlaceFilterKeepsHeightsEqualToTheLimits)
{
    std::vector<double> heights = {3, 1, 3, 2, 1, 3, 5, 1};
    auto list = MakeList(GetParam(), PointsAtHeights(heights));
    double average = 0;
    kPoint3d64f low = kSentinel, high = kSentinel;
    /* Sorted 1 1 1 2 3 3 3 5: indices 1 and 5 are heights 1 and 3. */
    EXPECT_EQ(QhlComputeFilterPercentileHeightFromPlane(&kPlane, list->get(), 100.0 / 7, 500.0 / 7, &average, &low, &high), kOK);
    // The average goes by rank and the removal by value. Ranks 1 to 5 are 1, 1, 2, 3, 3 with mean
    // 2, but the other 1 and the other 3 also lie within the limits, so seven points stay although
    // five were averaged.
    EXPECT_NEAR(average, (1 + 1 + 2 + 3 + 3) / 5.0, 1e-12);
    EXPECT_EQ(list->count(), 7u) << "only the 5 goes";
}

// A percentile above 100 is not brought back to the last height here, as it is for the single
// percentile. Four valid heights at 150 give 3 * 1.5 = 4.5, rounded to 5, which is past index 3.
// The call then returns kOK, leaves the outputs as they were and drops just the null points.
TEST_P(HeightStats, InPlaceFilterPastTheLastEntryRemovesOnlyNulls)
{
    /* The stale outputs would remove every point if they were used as limits. */
    std::vector<double> heights = {7, kNull, 1, 4, kNull, 9};
    auto list = MakeList(GetParam(), PointsAtHeights(heights));
    double average = 123;
    kPoint3d64f low = {0, 0, 1000}, high = {0, 0, -1000};
    EXPECT_EQ(QhlComputeFilterPercentileHeightFromPlane(&kPlane, list->get(), 50, 150, &average, &low, &high), kOK);
    EXPECT_EQ(average, 123);
    EXPECT_EQ(low.z, 1000);
    EXPECT_EQ(high.z, -1000);
    ASSERT_EQ(list->count(), 4u);
    // x is the original index, so this list shows both which points survived and that their order
    // is unchanged.
    auto xs = [&] {
        std::vector<double> v;
        if (GetParam() == Kind::Points)
            for (const auto& p : list->items<kPoint3d64f>()) v.push_back(p.x);
        else
            for (const auto& p : list->items<QhlSurfaceGeneralized3dPoint>()) v.push_back(p.x);
        return v;
    }();
    EXPECT_EQ(xs, (std::vector<double>{0, 2, 3, 5}));
}

TEST_P(HeightStats, InPlaceFilterOnEmptyOrAllNullLists)
{
    auto empty = MakeList(GetParam(), {});
    double average = 123;
    kPoint3d64f low = kSentinel, high = kSentinel;
    EXPECT_EQ(QhlComputeFilterPercentileHeightFromPlane(&kPlane, empty->get(), 0, 100, &average, &low, &high), kOK);
    EXPECT_EQ(average, 123);

    auto nulls = MakeList(GetParam(), PointsAtHeights({kNull, kNull}));
    EXPECT_EQ(QhlComputeFilterPercentileHeightFromPlane(&kPlane, nulls->get(), 0, 100, &average, &low, &high), kOK);
    // The nulls are removed even though no limits could be worked out, so the list changes while
    // the outputs do not.
    EXPECT_EQ(nulls->count(), 0u);
    EXPECT_EQ(average, 123);
    EXPECT_TRUE(SamePoint(low, kSentinel));
    EXPECT_TRUE(SamePoint(high, kSentinel));
}

// Test names may hold only letters, digits and underscores, so each kind is given such a name.
INSTANTIATE_TEST_SUITE_P(ItemKinds, HeightStats, testing::Values(Kind::Points, Kind::Generalized),
                         [](const testing::TestParamInfo<Kind>& info) { return info.param == Kind::Points ? "Point3d64f" : "Generalized40"; });

// A list of another item type is not an error: the status is kOK, and only the untouched outputs
// show that nothing was computed.
TEST(HeightStatsDispatch, OtherItemTypesWriteNothing)
{
    std::unique_ptr<List> values(NewValueList({1, 2, 3}));
    double average = 123;
    kPoint3d64f a = kSentinel, b = kSentinel;
    kArrayList points = nullptr;
    EXPECT_EQ(QhlComputeAverageHeightFromPlane(&kPlane, values->get(), &average, &a, &b), kOK);
    EXPECT_EQ(QhlComputePercentileHeightFromPlane(&kPlane, values->get(), 50, &a), kOK);
    EXPECT_EQ(QhlComputeFilterPercentileHeightFromPlane(&kPlane, values->get(), 0, 100, &average, &a, &b), kOK);
    EXPECT_EQ(QhlFilterPercentileHeightPointsFromPlane(&kPlane, values->get(), 0, 100, &average, &a, &b, &points), kOK);
    EXPECT_EQ(average, 123);
    EXPECT_TRUE(SamePoint(a, kSentinel));
    EXPECT_TRUE(SamePoint(b, kSentinel));
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(values->count(), 3u);

    /* The returning filter takes only kPoint3d64f lists. */
    std::unique_ptr<List> g(NewGeneralizedList({Generalized({0, 0, 1}, 0), Generalized({0, 0, 2}, 1)}));
    EXPECT_EQ(QhlFilterPercentileHeightPointsFromPlane(&kPlane, g->get(), 0, 100, &average, &a, &b, &points), kOK);
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(average, 123);
}

TEST(HeightStatsPoints, ReturnsTheBandAndLeavesTheList)
{
    std::vector<double> heights = {5, kNull, 0, 9, 2, 7, 1, 8, 3, 6, 4};
    std::vector<kPoint3d64f> input = PointsAtHeights(heights);
    std::unique_ptr<List> list(NewPointList(input));
    // Taken after the input list exists, so a later difference comes from what the filter creates.
    kSize liveBefore = kObject_LiveCount();

    double average = 0;
    kPoint3d64f low = kSentinel, high = kSentinel;
    kArrayList band = nullptr;
    /* Ten valid heights 0..9: indices round(0.9) = 1 and round(7.2) = 7. */
    EXPECT_EQ(QhlFilterPercentileHeightPointsFromPlane(&kPlane, list->get(), 80, 10, &average, &low, &high, &band), kOK);
    // The percentiles are passed as 80 and 10, the larger first, and the band is still heights 1
    // to 7 with mean 4.
    EXPECT_NEAR(average, 4, 1e-12);
    EXPECT_NEAR(low.z, 1, 1e-12);
    EXPECT_NEAR(high.z, 7, 1e-12);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(kArrayList_ItemType(band), kTypeOf(kPoint3d64f));
    ASSERT_EQ(kArrayList_Count(band), 7u);
    for (kSize i = 0; i < 7; ++i)
    {
        const kPoint3d64f* p = static_cast<const kPoint3d64f*>(kArrayList_At(band, i));
        // The returned points are sorted by height and carry that height in z, unlike the in-place
        // filter, which keeps input order and z. x still leads back to the source point.
        EXPECT_NEAR(p->z, (double)(i + 1), 1e-12);
        size_t source = std::find(heights.begin(), heights.end(), (double)(i + 1)) - heights.begin();
        EXPECT_EQ(p->x, input[source].x);
    }
    auto after = list->items<kPoint3d64f>();
    EXPECT_TRUE(std::equal(after.begin(), after.end(), input.begin(), SamePoint)) << "the caller's list is untouched";
    // One more live object means that the band is all that remains of the call. It belongs to the
    // caller, who destroys it below.
    EXPECT_EQ(kObject_LiveCount(), liveBefore + 1);
    kObject_Destroy(band);

    /* An index past the end: nothing written. */
    band = nullptr;
    average = 123;
    // Nine steps at 120 percent give 10.8, rounded to 11, beyond the last index 9. The live count
    // checked below shows that no list is left behind in that case.
    EXPECT_EQ(QhlFilterPercentileHeightPointsFromPlane(&kPlane, list->get(), 0, 120, &average, &low, &high, &band), kOK);
    EXPECT_EQ(band, nullptr);
    EXPECT_EQ(average, 123);
    EXPECT_EQ(kObject_LiveCount(), liveBefore);

    std::unique_ptr<List> empty(NewPointList({}));
    EXPECT_EQ(QhlFilterPercentileHeightPointsFromPlane(&kPlane, empty->get(), 0, 100, &average, &low, &high, &band), kOK);
    EXPECT_EQ(band, nullptr);
}

TEST(HeightStatsFailure, TemporaryAllocationFailureIsReported)
{
    std::unique_ptr<List> list(NewPointList(PointsAtHeights({1, 2, 3})));
    kPoint3d64f result = kSentinel;
    kFault_Reset();
    // Armed only after the list has been built, so the failure hits the function's own temporary
    // memory and not the test's setup.
    kFault_Arm("kMemAlloc", 1, kERROR_MEMORY);
    EXPECT_EQ(QhlComputePercentileHeightFromPlane(&kPlane, list->get(), 50, &result), kERROR_MEMORY);
    kFault_Reset();
    EXPECT_TRUE(SamePoint(result, kSentinel));
}
