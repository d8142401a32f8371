/* The point-in-annular-sector test and the surface points inside a sector. */
#include "ExtractRig.h"

#include <cfloat>
#include <cmath>

using extracttest::FaultGuard;
using extracttest::kPi;
using extracttest::Items;
using extracttest::Surface;

namespace
{
/* Reference: the atan2 polar angle against the arc from the sector's start, a negative range
 * running clockwise and 360 or more in magnitude being a full ring. */
bool ReferenceInside(const QhlAnnularSector& s, k64f x, k64f y)
{
    const k64f dx = x - s.centerX, dy = y - s.centerY, d = std::hypot(dx, dy);
    // Both radii count as inside, while the centre is excluded even when the inner radius is 0,
    // since it has no polar angle.
    if (d == 0 || d < s.innerRadius || d > s.outerRadius) return false;
    if (std::fabs(s.angleRange) >= 360) return true;
    // A negative range is turned into a positive arc from its lower end: start 10 with range -20
    // becomes the arc from -10 to 10.
    const k64f start = s.angleRange < 0 ? s.startAngle + s.angleRange : s.startAngle;
    const k64f theta = std::atan2(dy, dx) * 180 / kPi;
    // fmod keeps the sign of its first argument, so a negative remainder is lifted by one turn.
    // With start 350 and theta 5, -345 becomes 15, which is within a range of 20.
    k64f along = std::fmod(theta - start, 360.0);
    if (along < 0) along += 360;
    return along <= std::fabs(s.angleRange);
}

kPoint3d64f AtPolar(const QhlAnnularSector& s, k64f radius, k64f degrees)
{
    const k64f a = degrees * kPi / 180;
    return {s.centerX + radius * std::cos(a), s.centerY + radius * std::sin(a), 0};
}
}

TEST(CheckPointInAnnularSector, MatchesAPolarReferenceForEveryKindOfSector)
{
    // Both are in degrees. The list mixes starts beyond one turn, arcs across 0, clockwise ranges
    // and ranges of a full turn or more. For example, 1085 with -45 is the arc from -40 to 5.
    struct Case { k64f start, range; };
    const Case cases[] = {
        {350, 20}, {-10, 20}, {10, -20}, {0, 90}, {45, 270}, {720, 30}, {-370, 30}, {1085, -45},
        {100, -400}, {30, 360}, {-30, -360}, {200, -90}, {359, 2}, {0, 0.5}, {180, 180},
    };
    for (const Case& k : cases)
    {
        // The third value is 9 while the tested points have z 0, so the answer must not depend on
        // height.
        const QhlAnnularSector sector = {1.25, -0.75, 9, 2.5, 4.5, k.start, k.range};
        int inside = 0;
        // With radii 2.5 to 4.5, the first value falls in the hole, the next two in the ring and
        // the last outside.
        for (k64f radius : {2.0, 3.5, 4.4, 5.0})
        {
            for (int step = 0; step < 360; ++step)
            {
                // A quarter degree off every whole degree, where the sectors' bounds lie.
                const k64f degrees = step + 0.25;
                const kPoint3d64f p = AtPolar(sector, radius, degrees);
                const bool expected = ReferenceInside(sector, p.x, p.y);
                inside += expected;
                EXPECT_EQ(QhlCheckPointInAnnularSector(kNULL, kNULL, &sector, p), expected ? kTRUE : kFALSE)
                    << "start " << k.start << " range " << k.range << " radius " << radius << " at " << degrees;
            }
        }
        // Two of the four radii lie in the ring.
        const k64f turn = std::min(std::fabs(k.range), 360.0);
        // Checks the count apart from the reference, which could otherwise be wrong in the same
        // way as the function. Range 90 gives 90 steps on two radii, so 180; range -400 is capped
        // at 360 and gives 720. The tolerance covers arcs that are not whole degrees: range 0.5
        // expects 1 but catches the step at 0.25 on both radii, so 2.
        EXPECT_NEAR(inside, 2 * turn, 2.0) << "start " << k.start << " range " << k.range;
    }
}

TEST(CheckPointInAnnularSector, WrapsThroughZeroAndTreatsANegativeStartAsItsTurn)
{
    const k64f polar[] = {355, 5, 20};
    const kBool expected[] = {kTRUE, kTRUE, kFALSE};
    // Both starts describe the arc from 350 through 0 to 10, so 355 and 5 are inside and 20 is
    // not.
    for (k64f start : {350.0, -10.0})
    {
        const QhlAnnularSector sector = {0, 0, 0, 1, 10, start, 20};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(QhlCheckPointInAnnularSector(kNULL, kNULL, &sector, AtPolar(sector, 5, polar[i])), expected[i])
                << start << " " << polar[i];
    }
}

TEST(CheckPointInAnnularSector, RadiiAreInclusiveAndTheCentreIsNeverInside)
{
    const kPoint3d64f p = {3, 4, 0};   // distance exactly 5, polar angle 53.13 degrees
    struct Case { k64f inner, outer; kBool inside; };
    // The third case is a ring of no thickness, which still holds a point at exactly that radius.
    // The last two miss by a millionth.
    const Case cases[] = {{5, 6, kTRUE}, {4, 5, kTRUE}, {5, 5, kTRUE}, {5.000001, 6, kFALSE}, {4, 4.999999, kFALSE}};
    for (const Case& k : cases)
    {
        const QhlAnnularSector sector = {0, 0, 0, k.inner, k.outer, 0, 90};
        EXPECT_EQ(QhlCheckPointInAnnularSector(kNULL, kNULL, &sector, p), k.inside) << k.inner << " " << k.outer;
    }
    const QhlAnnularSector full = {2, 3, 0, 0, 10, 0, 360};
    // A full ring with inner radius 0 still leaves out its own centre, and the differing z of 7
    // changes nothing. A step of 0.001 in x is enough to be inside.
    EXPECT_EQ(QhlCheckPointInAnnularSector(kNULL, kNULL, &full, kPoint3d64f{2, 3, 7}), kFALSE);
    EXPECT_EQ(QhlCheckPointInAnnularSector(kNULL, kNULL, &full, kPoint3d64f{2.001, 3, 7}), kTRUE);
    // A null sector is answered with kFALSE.
    EXPECT_EQ(QhlCheckPointInAnnularSector(kNULL, kNULL, kNULL, p), kFALSE);
}

namespace
{
// On the 60 by 50 grid these put x between -2.5 and 3.4 and y between -3.1 and 2.78, which is what
// places the sectors below inside, at the border or far away.
const kPoint3d64f kScale = {0.1, 0.12, 0.05};
const kPoint3d64f kOffset = {-2.5, -3.1, 0.7};

k16s Height(kSize c, kSize r)
{
    // About one cell in eleven is null, beginning with cell (0, 0). The others run from -147 to
    // 413, so they fit k16s.
    return (c * 3 + r * 5) % 11 == 0 ? k16S_NULL : static_cast<k16s>(c * 7 - r * 3);
}
}

TEST(GetPointsInAnnularSector, EqualsTheSectorTestOverTheWholeGrid)
{
    Surface surface(60, 50, kScale, kOffset, Height);
    const QhlAnnularSector sectors[] = {
        {0.3, -0.2, 0, 0.5, 1.8, 20, 110},     // inside the grid
        {-2.4, -3.0, 0, 0, 2.2, -30, 150},     // about the first cell
        {3.2, 2.5, 0, 0.4, 1.5, 150, 100},     // centre beyond the last cell
        {0, 0, 0, 0, 100, 0, 360},             // every cell
        {1.0, 1.0, 0, 1.0, 2.0, 300, -120},    // negative range
        {0.05, 0.06, 0, 0, 0.3, 0, 45},        // a few cells
        {50, 50, 0, 0, 10, 0, 360},            // nowhere near
    };
    for (const QhlAnnularSector& sector : sectors)
    {
        SCOPED_TRACE(sector.startAngle);
        std::vector<kPoint3d64f> expected;
        for (kSize r = 0; r < 50; ++r)
        {
            for (kSize c = 0; c < 60; ++c)
            {
                const k16s h = Height(c, r);
                if (h == k16S_NULL) continue;
                // Positions are compared with == further down, so this keeps the form offset plus
                // index times scale; another grouping could round differently.
                const kPoint3d64f p = {kOffset.x + c * kScale.x, kOffset.y + r * kScale.y, kOffset.z + h * kScale.z};
                if (QhlCheckPointInAnnularSector(kNULL, kNULL, &sector, p)) expected.push_back(p);
            }
        }

        // The list that was there goes back to its allocator.
        extracttest::Counting counting;
        kArrayList points = kNULL;
        // The old list differs from the expected result in item type and allocator, so keeping or
        // reusing it would show up in the checks that follow.
        ASSERT_EQ(kArrayList_Construct(&points, kTypeOf(k32s), 4, counting.alloc), kOK);
        ASSERT_EQ(QhlGetPointsInAnnularSector(kNULL, surface.item, &sector, &points), kOK);
        EXPECT_EQ(counting.Blocks(), 0);
        // The sector far from the grid must also give a list, an empty one. That differs from the
        // profile region call, which leaves no list when its range is empty.
        ASSERT_NE(points, nullptr);
        EXPECT_EQ(kArrayList_ItemType(points), kTypeOf(kPoint3d64f));
        EXPECT_EQ(kObject_Alloc(points), kAlloc_App());
        // Small results show the starting capacity of 1000. The sector over every cell yields more
        // points than that, so its list has had to grow.
        if (expected.size() < 500)
        {
            EXPECT_EQ(kArrayList_Capacity(points), 1000u);
        }
        std::vector<kPoint3d64f> got = Items<kPoint3d64f>(points);
        ASSERT_EQ(got.size(), expected.size());
        // The order counts too: row by row, with the column running fastest.
        for (kSize i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i].x == expected[i].x && got[i].y == expected[i].y && got[i].z == expected[i].z) << i;
        kObject_Destroy(points);
    }
}

TEST(GetPointsInAnnularSector, RefusesOtherInputsAndLeavesNoListOnFailure)
{
    Surface surface(60, 50, kScale, kOffset, Height);
    Surface raw(6, 5, kScale, kOffset, Height, nullptr, true);
    const QhlAnnularSector sector = {0, 0, 0, 0, 100, 0, 360};
    kArrayList points = kNULL;
    EXPECT_EQ(QhlGetPointsInAnnularSector(kNULL, raw.item, &sector, &points), kERROR_PARAMETER);
    EXPECT_EQ(QhlGetPointsInAnnularSector(kNULL, surface.item, kNULL, &points), kERROR_PARAMETER);
    EXPECT_EQ(QhlGetPointsInAnnularSector(kNULL, surface.item, &sector, kNULL), kERROR_PARAMETER);
    EXPECT_EQ(points, nullptr);

    // Taken once the surfaces exist, so a later difference can come only from the failing calls.
    const kSize live = kObject_LiveCount();
    for (const char* call : {"kArrayList_Construct", "kArrayList_AddCount"})
    {
        SCOPED_TRACE(call);
        // Made anew in the loop body, so the fault is armed for the first matching call and
        // cleared before the next name is tried.
        FaultGuard fault(call, 1, kERROR_MEMORY);
        EXPECT_EQ(QhlGetPointsInAnnularSector(kNULL, surface.item, &sector, &points), kERROR_MEMORY);
        EXPECT_EQ(points, nullptr);
        // If AddCount fails, the list has already been constructed, so the function must destroy
        // it as well as leave the pointer null.
        EXPECT_EQ(kObject_LiveCount(), live);
    }
}
