/* Profile points inside a region, inside any of several regions, and inside turned regions. */
#include "ExtractRig.h"

#include <cfloat>
#include <cmath>
#include <random>

using extracttest::Counting;
using extracttest::FaultGuard;
using extracttest::kPi;
using extracttest::Items;
using extracttest::Profile;
using extracttest::Surface;
using extracttest::Tool;

namespace
{
/* 40 uniform points at x = 10 + 0.25 i with raw heights 4 i - 60 (z = -9.5 + 0.5 i); every ninth
 * from i = 4 is null. */
const kPoint3d64f kScale = {0.25, 1, 0.125};
const kPoint3d64f kOffset = {10, 0, -2};

std::vector<k16s> UniformHeights()
{
    std::vector<k16s> heights;
    // The nulls fall at i = 4, 13, 22 and 31, which leaves 36 valid points. The first height, -60,
    // gives z = -2 - 60 * 0.125 = -9.5.
    for (int i = 0; i < 40; ++i) heights.push_back(i % 9 == 4 ? k16S_NULL : static_cast<k16s>(4 * i - 60));
    return heights;
}

/* 60 raw points out of order; every eighth from i = 3 is null in both coordinates. */
const kPoint3d64f kRawScale = {0.5, 1, 0.25};
const kPoint3d64f kRawOffset = {1, 0, 3};

std::vector<kPoint16s> RawPoints()
{
    std::vector<kPoint16s> points;
    for (int i = 0; i < 60; ++i)
    {
        // The remainders scatter the points so that neither coordinate is sorted. For i = 1 the
        // raw pair is (-3, -9), which lies at x = -0.5 and z = 0.75.
        if (i % 8 == 3) points.push_back({k16S_NULL, k16S_NULL});
        else points.push_back({static_cast<k16s>((i * 7) % 50 - 10), static_cast<k16s>((i * 11) % 40 - 20)});
    }
    return points;
}

// A reference point in world units. Nulls stay in the sequence with valid false, and their z has
// no meaning.
struct XZ
{
    k64f x, z;
    bool valid;
};

std::vector<XZ> UniformWorld()
{
    std::vector<XZ> out;
    std::vector<k16s> h = UniformHeights();
    // The index alone gives x, so a null height still takes up its place and the points after it
    // do not shift.
    for (kSize i = 0; i < h.size(); ++i) out.push_back({kOffset.x + i * kScale.x, kOffset.z + h[i] * kScale.z, h[i] != k16S_NULL});
    return out;
}

std::vector<XZ> RawWorld()
{
    std::vector<XZ> out;
    // The second coordinate of a raw point carries the height. Testing it alone is enough because
    // RawPoints sets both coordinates to null together.
    for (const kPoint16s& p : RawPoints())
        out.push_back({kRawOffset.x + p.x * kRawScale.x, kRawOffset.z + p.y * kRawScale.z, p.y != k16S_NULL});
    return out;
}

bool Contains(const QdkProfileRegion64f& g, const XZ& p)
{
    // The region's x and z are its lower corner, and points on any of the four edges are inside.
    return p.valid && p.x >= g.x && p.x <= g.x + g.width && p.z >= g.z && p.z <= g.z + g.height;
}

// Compares count, order and exact values. The list's points carry z in their y member. Exact
// equality holds for these profiles because their scales are powers of two, so no rounding enters.
// A wrong count ends this helper but not the calling test.
void ExpectPoints(kArrayList list, const std::vector<XZ>& expected)
{
    std::vector<kPoint64f> got = Items<kPoint64f>(list);
    ASSERT_EQ(got.size(), expected.size());
    for (kSize i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ(got[i].x, expected[i].x) << i;
        EXPECT_EQ(got[i].y, expected[i].z) << i;
    }
}
}

/* ---- one region of a uniform profile ---------------------------------------------------------- */

TEST(GetPointsFromRegionXZ, TakesThePointsInsideTheRegionWithInclusiveBounds)
{
    // The capacity is the number of profile columns the region's x range covers, counted before
    // heights are looked at, so it can exceed the number of points returned.
    struct Case { const char* name; QdkProfileRegion64f region; kSize capacity; };
    // Regions are x, z, width, height. The first covers nine columns but returns eight points,
    // since i = 13 is null. The second covers i = 0..4, the third all 40 columns although its band
    // from 0 to 2 holds just i = 19, 20, 21 and 23, and the fourth i = 32..39.
    const Case cases[] = {
        // x 12..14 is i = 8..16 and z -6..-1 is i = 7..17, both ends on points
        {"bounds on points", {12, -6, 2, 5}, 9},
        {"starting left of the profile", {9, -20, 2, 40}, 5},
        {"a narrow height band", {10, 0, 20, 2}, 40},
        {"running past the end", {18, -20, 10, 40}, 8},
    };
    Counting counting;
    // The tool brings the allocator with it: the resulting list must come from there, which the
    // kObject_Alloc check below confirms.
    Tool tool(counting.alloc);
    Profile profile(UniformHeights(), kScale, kOffset);

    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        std::vector<XZ> expected;
        for (const XZ& p : UniformWorld())
            if (Contains(k.region, p)) expected.push_back(p);
        // Keeps a case from passing merely because nothing was expected.
        ASSERT_FALSE(expected.empty());

        kArrayList points = kNULL;
        ASSERT_EQ(QhlGetPointsFromRegionXZ(tool.tool, profile.item, &k.region, &points), kOK);
        ASSERT_NE(points, nullptr);
        EXPECT_EQ(kArrayList_ItemType(points), kTypeOf(kPoint64f));
        EXPECT_EQ(kArrayList_Capacity(points), k.capacity);
        EXPECT_EQ(kObject_Alloc(points), counting.alloc);
        ExpectPoints(points, expected);
        // Must happen within the test, since the list's memory belongs to the counting allocator,
        // which expects no blocks at its end.
        kObject_Destroy(points);
    }
}

TEST(GetPointsFromRegionXZ, ReleasesTheListItHeldAndLeavesNoneForAnEmptyRange)
{
    Counting counting;
    // Made without the counting allocator, so the old list is the sole user of that allocator and
    // a count of 0 proves its release.
    Tool tool;
    Profile profile(UniformHeights(), kScale, kOffset);

    kArrayList points = kNULL;
    ASSERT_EQ(kArrayList_Construct(&points, kTypeOf(kPoint64f), 16, counting.alloc), kOK);
    const QdkProfileRegion64f inside = {12, -6, 2, 5};
    ASSERT_EQ(QhlGetPointsFromRegionXZ(tool.tool, profile.item, &inside, &points), kOK);
    EXPECT_NE(points, nullptr);
    EXPECT_EQ(counting.Blocks(), 0) << "the old list went back to its allocator";

    // Entirely right of the profile: 1 and no list, and the previous one is gone too.
    kArrayList old = points;
    // The last point lies at x = 10 + 39 * 0.25 = 19.75, so a region from 25 on covers no column.
    // The call still succeeds.
    const QdkProfileRegion64f right = {25, -20, 5, 40};
    EXPECT_EQ(QhlGetPointsFromRegionXZ(tool.tool, profile.item, &right, &points), kOK);
    EXPECT_EQ(points, nullptr);
    // The saved handle is stale by now. It may be asked whether it is live, but not used as a
    // list.
    EXPECT_FALSE(kObject_IsLive(old));
}

TEST(GetPointsFromRegionXZ, RefusesOtherInputs)
{
    Tool tool;
    Profile raw(RawPoints(), kRawScale, kRawOffset);
    Surface surface(4, 4, {1, 1, 1}, {0, 0, 0}, [](kSize, kSize) { return k16s(1); });
    const QdkProfileRegion64f region = {12, -6, 2, 5};
    kArrayList points = kNULL;
    // This call takes uniform profiles; raw points are refused here, though the calls for several
    // regions accept them.
    EXPECT_EQ(QhlGetPointsFromRegionXZ(tool.tool, raw.item, &region, &points), kERROR_PARAMETER);
    EXPECT_EQ(QhlGetPointsFromRegionXZ(tool.tool, surface.item, &region, &points), kERROR_PARAMETER);
    EXPECT_EQ(QhlGetPointsFromRegionXZ(tool.tool, kNULL, &region, &points), kERROR_PARAMETER);
    EXPECT_EQ(QhlGetPointsFromRegionXZ(tool.tool, raw.item, kNULL, &points), kERROR_PARAMETER);
    // A refused call must not leave a list behind, whichever argument was at fault.
    EXPECT_EQ(points, nullptr);
}

/* ---- several regions -------------------------------------------------------------------------- */

TEST(GetProfilePointsFromRegions, AddsEachPointOnceWhenAnyRegionHoldsIt)
{
    struct Case
    {
        const char* name;
        bool raw;
        std::vector<QdkProfileRegion64f> regions;
    };
    // In the first case the regions span x 11..14 and 13..16. Each holds 11 valid points, and the
    // four at i = 12, 14, 15 and 16 lie in both, so 18 are expected rather than 22.
    const Case cases[] = {
        {"overlapping regions", false, {{11, -10, 3, 20}, {13, -10, 3, 20}}},
        // Reaching down to -DBL_MAX: a null height there must still not count.
        {"a region down to the null value", false, {{0, -DBL_MAX, 100, DBL_MAX}}},
        {"raw points, three regions", true, {{-3, -2, 6, 4}, {0, 0, 10, 10}, {5, -100, 1, 200}}},
        {"raw points, one region over all", true, {{-1000, -1000, 2000, 2000}}},
        {"no region", true, {}},
    };
    Counting counting;
    Profile uniform(UniformHeights(), kScale, kOffset);
    Profile raw(RawPoints(), kRawScale, kRawOffset);

    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        std::vector<XZ> expected;
        for (const XZ& p : k.raw ? RawWorld() : UniformWorld())
        {
            // Regions are tested per point and not the other way round, so a point is added once
            // and the result keeps the profile's order.
            bool any = false;
            for (const QdkProfileRegion64f& g : k.regions) any = any || Contains(g, p);
            if (any) expected.push_back(p);
        }

        kArrayList points = kNULL;
        ASSERT_EQ(QhlGetProfilePointsFromRegions(k.raw ? raw.item : uniform.item, k.regions.data(),
                                                 static_cast<int>(k.regions.size()), &points, counting.alloc),
                  kOK);
        // Holds for the case without regions too: the call succeeds and gives an empty list, not a
        // null one.
        ASSERT_NE(points, nullptr);
        EXPECT_EQ(kObject_Alloc(points), counting.alloc);
        ExpectPoints(points, expected);

        // A list that is there is appended to.
        const kSize before = kArrayList_Count(points);
        // The same regions again must double the count. A point counts once per call, but is not
        // compared with what the list already holds.
        ASSERT_EQ(QhlGetProfilePointsFromRegions(k.raw ? raw.item : uniform.item, k.regions.data(),
                                                 static_cast<int>(k.regions.size()), &points, counting.alloc),
                  kOK);
        EXPECT_EQ(kArrayList_Count(points), 2 * before);
        kObject_Destroy(points);
    }
}

TEST(GetProfilePointsFromRegions, RefusesOtherSourcesAndCleansUpOnFailure)
{
    Counting counting;
    Profile uniform(UniformHeights(), kScale, kOffset);
    Surface surface(4, 4, {1, 1, 1}, {0, 0, 0}, [](kSize, kSize) { return k16s(1); });
    const QdkProfileRegion64f regions[] = {{11, -10, 3, 20}};
    const k64f angles[] = {0};

    kArrayList points = kNULL;
    EXPECT_EQ(QhlGetProfilePointsFromRegions(surface.item, regions, 1, &points, kNULL), kERROR_PARAMETER);
    EXPECT_EQ(QhlGetProfilePointsFromRegionsWithAngle(surface.item, regions, angles, 1, &points, kNULL), kERROR_PARAMETER);
    // The count of 1 promises one region, so a null array is a wrong argument here and not an
    // empty set.
    EXPECT_EQ(QhlGetProfilePointsFromRegions(uniform.item, kNULL, 1, &points, kNULL), kERROR_PARAMETER);
    EXPECT_EQ(QhlGetProfilePointsFromRegionsWithAngle(uniform.item, regions, kNULL, 1, &points, kNULL), kERROR_PARAMETER);
    EXPECT_EQ(QhlGetProfilePointsFromRegions(uniform.item, regions, 1, kNULL, kNULL), kERROR_PARAMETER);
    EXPECT_EQ(points, nullptr);

    // The list fails to grow: a list made here goes, the caller's list keeps its items.
    {
        FaultGuard fault("kArrayList_AddCount", 1, kERROR_MEMORY);
        EXPECT_EQ(QhlGetProfilePointsFromRegions(uniform.item, regions, 1, &points, counting.alloc), kERROR_MEMORY);
        EXPECT_EQ(points, nullptr);
    }
    // Shows that the list made inside the failed call was freed, and not just that the caller's
    // pointer stayed null.
    EXPECT_EQ(counting.Blocks(), 0);
    ASSERT_EQ(QhlGetProfilePointsFromRegions(uniform.item, regions, 1, &points, counting.alloc), kOK);
    const kSize kept = kArrayList_Count(points);
    // With no points in the list, the checks that a failed call keeps them would prove nothing.
    ASSERT_GT(kept, 0u);
    {
        FaultGuard fault("kArrayList_AddCount", 1, kERROR_MEMORY);
        EXPECT_EQ(QhlGetProfilePointsFromRegions(uniform.item, regions, 1, &points, counting.alloc), kERROR_MEMORY);
        // The failure comes while points are being appended, so an unchanged count means that no
        // partial result stays in the caller's list.
        EXPECT_EQ(kArrayList_Count(points), kept);
    }
    // A failing turn: the same clean-up.
    {
        FaultGuard fault("kW3dTransform2d_Rotate", 1, kERROR);
        EXPECT_EQ(QhlGetProfilePointsFromRegionsWithAngle(uniform.item, regions, angles, 1, &points, counting.alloc), kERROR);
        EXPECT_EQ(kArrayList_Count(points), kept);
        kArrayList made = kNULL;
        // Still inside the guard's scope: the fault fires on the first call alone, so the same
        // request now goes through and yields a list.
        EXPECT_EQ(QhlGetProfilePointsFromRegionsWithAngle(uniform.item, regions, angles, 1, &made, counting.alloc), kOK)
            << "the fault was used once";
        kObject_Destroy(made);
    }
    {
        // A separate guard for the other transform step. It starts from a null list, so this time
        // a list made by the call must be gone afterwards.
        FaultGuard fault("kW3dTransform2d_Translate", 1, kERROR);
        kArrayList made = kNULL;
        EXPECT_EQ(QhlGetProfilePointsFromRegionsWithAngle(uniform.item, regions, angles, 1, &made, counting.alloc), kERROR);
        EXPECT_EQ(made, nullptr);
    }
    kObject_Destroy(points);
}

/* ---- turned regions --------------------------------------------------------------------------- */

TEST(GetProfilePointsFromRegionsWithAngle, AQuarterTurnSwapsTheRegionsExtents)
{
    // Raw points around the centre (1, 2) at 0.01 mm per raw unit.
    const k64f offsets[] = {-6, -4.99, -1.5, -0.99, 0, 0.99, 1.5, 4.99, 6};
    std::vector<kPoint16s> raw;
    std::vector<std::pair<k64f, k64f>> steps;
    for (k64f dx : offsets)
    {
        for (k64f dz : offsets)
        {
            // Rounding is needed because a product such as 5.99 * 100 may come out just under 599,
            // and a plain cast would cut it to 598.
            raw.push_back({static_cast<k16s>(std::lround((1 + dx) * 100)), static_cast<k16s>(std::lround((2 + dz) * 100))});
            steps.push_back({dx, dz});
        }
    }
    Profile profile(raw, {0.01, 1, 0.01}, {0, 0, 0});
    const QdkProfileRegion64f region = {1 - 5, 2 - 1, 10, 2};   // 10 wide, 2 high, centred on (1, 2)

    struct Case { k64f angle; k64f halfX, halfZ; };
    // At 90 and -90 degrees the half sizes 5 and 1 trade places. Three dx values and seven dz
    // values then fit, so 21 of the 81 points are inside. At 0 and 180 the region covers its
    // unturned area.
    for (const Case& k : {Case{90, 1, 5}, Case{0, 5, 1}, Case{-90, 1, 5}, Case{180, 5, 1}})
    {
        SCOPED_TRACE(k.angle);
        kArrayList points = kNULL;
        ASSERT_EQ(QhlGetProfilePointsFromRegionsWithAngle(profile.item, &region, &k.angle, 1, &points, kNULL), kOK);
        std::vector<kPoint64f> got = Items<kPoint64f>(points);
        // Walks the result in step with the input, which also checks that the order is kept.
        kSize next = 0;
        for (kSize i = 0; i < raw.size(); ++i)
        {
            const bool inside = std::fabs(steps[i].first) <= k.halfX && std::fabs(steps[i].second) <= k.halfZ;
            if (!inside) continue;
            // Stops before reading past the end when the result is too short; the comparison after
            // the loop catches one that is too long.
            ASSERT_LT(next, got.size());
            // The points come back at their own place in the profile: the turn decides membership
            // and does not move them.
            EXPECT_EQ(got[next].x, raw[i].x * 0.01);
            EXPECT_EQ(got[next].y, raw[i].y * 0.01);
            ++next;
        }
        EXPECT_EQ(next, got.size());
        kObject_Destroy(points);
    }
}

TEST(GetProfilePointsFromRegionsWithAngle, MatchesAnIndependentTurnAndTheUnturnedForm)
{
    // The seed is fixed so that runs repeat. The distribution's algorithm is left to the standard
    // library, so another library may draw other points, which the margin check below allows for.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> coordinate(-2000, 2000);
    std::vector<kPoint16s> raw;
    for (int i = 0; i < 3000; ++i)
        raw.push_back(i % 97 == 5 ? kPoint16s{k16S_NULL, k16S_NULL}
                                  : kPoint16s{static_cast<k16s>(coordinate(random)), static_cast<k16s>(coordinate(random))});
    const kPoint3d64f scale = {0.013, 1, 0.0071};
    const kPoint3d64f offset = {0.37, 0, -1.13};
    Profile profile(raw, scale, offset);

    const QdkProfileRegion64f regions[] = {{-9.3, -5.1, 7.7, 3.1}, {1.1, 2.3, 13.3, 4.9}, {-20.1, -11.3, 5.3, 9.7}};
    const k64f angles[] = {17.3, -61.7, 123.4};

    // Reference: the point's offset from each centre turned back by the angle, inside the half sizes.
    std::vector<kPoint64f> expected;
    // The smallest gap between a point and any line that decides membership.
    k64f closest = DBL_MAX;
    for (const kPoint16s& p : raw)
    {
        if (p.y == k16S_NULL) continue;
        const k64f x = offset.x + p.x * scale.x, z = offset.z + p.y * scale.z;
        bool any = false;
        for (int j = 0; j < 3; ++j)
        {
            const QdkProfileRegion64f& g = regions[j];
            // The angle is negated because the point is turned back into the region's own frame,
            // not the region forward. At 90 degrees, an offset of (0, 5) becomes u = 5, v = 0, on
            // the region's x axis.
            const k64f a = -angles[j] * kPi / 180;
            const k64f dx = x - (g.x + g.width / 2), dz = z - (g.z + g.height / 2);
            const k64f u = std::cos(a) * dx - std::sin(a) * dz, v = std::sin(a) * dx + std::cos(a) * dz;
            // The last four terms measure the unturned edges as well, since the end of the test
            // compares the two forms on the same points without a turn.
            closest = std::min({closest, std::fabs(std::fabs(u) - g.width / 2), std::fabs(std::fabs(v) - g.height / 2),
                                std::fabs(x - g.x), std::fabs(x - g.x - g.width), std::fabs(z - g.z),
                                std::fabs(z - g.z - g.height)});
            any = any || (std::fabs(u) <= g.width / 2 && std::fabs(v) <= g.height / 2);
        }
        if (any) expected.push_back({x, z});
    }
    // Reference and function may round differently by tiny amounts. With no point this near an
    // edge, both must agree on membership.
    ASSERT_GT(closest, 1e-9) << "a point sits on a region's edge; choose other numbers";
    ASSERT_GT(expected.size(), 100u);

    kArrayList points = kNULL;
    ASSERT_EQ(QhlGetProfilePointsFromRegionsWithAngle(profile.item, regions, angles, 3, &points, kNULL), kOK);
    std::vector<kPoint64f> got = Items<kPoint64f>(points);
    ASSERT_EQ(got.size(), expected.size());
    for (kSize i = 0; i < got.size(); ++i)
    {
        // Exact despite the turn, since the result holds the scaled coordinates and not values
        // carried through the rotation.
        EXPECT_EQ(got[i].x, expected[i].x) << i;
        EXPECT_EQ(got[i].y, expected[i].y) << i;
    }
    kObject_Destroy(points);

    // Unturned, the turned form gives what the plain form gives.
    const k64f zero[] = {0, 0, 0};
    kArrayList turned = kNULL, plain = kNULL;
    ASSERT_EQ(QhlGetProfilePointsFromRegionsWithAngle(profile.item, regions, zero, 3, &turned, kNULL), kOK);
    ASSERT_EQ(QhlGetProfilePointsFromRegions(profile.item, regions, 3, &plain, kNULL), kOK);
    std::vector<kPoint64f> a = Items<kPoint64f>(turned), b = Items<kPoint64f>(plain);
    ASSERT_EQ(a.size(), b.size());
    for (kSize i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i].x == b[i].x && a[i].y == b[i].y) << i;
    kObject_Destroy(turned);
    kObject_Destroy(plain);
}
