/*
 * Checks the 2-D circle fits and the variant on a 3-D point list against answers worked out
 * separately: an SVD solution of the same linear system, brute-force distance searches and replays
 * of the removal sequence. Random points come from fixed seeds, and expectations are computed from
 * the points actually drawn. Outputs are filled with junk before many calls, which shows whether a
 * fit resets, replaces or leaves them alone. Failure tests arm a platform call to fail and then
 * compare the count of live platform objects with a baseline taken beforehand.
 */
#include <QdkVisionLib/Fitting/Fit.h>
#include <QdkVisionLib/Fitting/FitCircle.h>
#include <QdkVisionLib/Fitting/FitZone.h>

#include "FitTestUtil.h"

#include <kApi/kArrayList.h>
#include <kApi/kObject.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

using namespace fittest;

namespace
{
typedef std::vector<kPoint64f> Points;

struct Circle
{
    double cx, cy, r;
};

/* The algebraic circle fit solved independently: SVD least squares of the same system. */
Circle ReferenceCircle(const Points& pts)
{
    cv::Mat A((int)pts.size(), 3, CV_64F), b((int)pts.size(), 1, CV_64F), s;
    for (int i = 0; i < (int)pts.size(); ++i)
    {
        // Expanding (x - cx)^2 + (y - cy)^2 = r^2 gives 2x cx + 2y cy + t = x^2 + y^2 with t = r^2
        // - cx^2 - cy^2, which is linear in cx, cy and t. For radius 1 about (1, 0), t is 0 and
        // the point (2, 0) gives 4 = 4.
        A.at<double>(i, 0) = 2 * pts[i].x;
        A.at<double>(i, 1) = 2 * pts[i].y;
        A.at<double>(i, 2) = 1;
        b.at<double>(i, 0) = pts[i].x * pts[i].x + pts[i].y * pts[i].y;
    }
    EXPECT_TRUE(cv::solve(A, b, s, cv::DECOMP_SVD));
    const double cx = s.at<double>(0), cy = s.at<double>(1);
    // Undoes the substitution: the third unknown is r^2 - cx^2 - cy^2, so the centre terms are
    // added back before the root.
    return {cx, cy, std::sqrt(cx * cx + cy * cy + s.at<double>(2))};
}

// The step is a full turn divided by n, so the last point stops one step short of the first and no
// point is repeated.
Points OnCircle(double cx, double cy, double r, int n, double start = 0.1)
{
    Points pts;
    for (int i = 0; i < n; ++i)
    {
        const double t = start + 2 * kPi * i / n;
        pts.push_back(K(cx + r * std::cos(t), cy + r * std::sin(t)));
    }
    return pts;
}

// The noise moves points along the radius only. The generator is passed by reference, so
// successive calls draw different points. The standard fixes the output of mt19937 but not that of
// the distributions, so exact coordinates may vary between standard libraries.
Points NoisyCircle(std::mt19937& rng, double cx, double cy, double r, int n, double sigma)
{
    std::uniform_real_distribution<double> ang(0, 2 * kPi);
    std::normal_distribution<double> noise(0, sigma);
    Points pts;
    for (int i = 0; i < n; ++i)
    {
        const double t = ang(rng), rr = r + noise(rng);
        pts.push_back(K(cx + rr * std::cos(t), cy + rr * std::sin(t)));
    }
    return pts;
}

// Compares exactly and in order, because the fits must hand back input points unchanged. A size
// mismatch ends this helper before it indexes past the shorter list, but the calling test carries
// on.
void ExpectSamePoints(const Points& expected, const Points& actual)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(expected[i].x, actual[i].x) << i;
        EXPECT_EQ(expected[i].y, actual[i].y) << i;
    }
}

// A missing result is marked by -DBL_MAX in each coordinate, not by NaN, so plain equality works.
void ExpectNullPoint(const kPoint64f& p)
{
    EXPECT_EQ(kNull, p.x);
    EXPECT_EQ(kNull, p.y);
}

bool Contains(const Points& pts, const kPoint64f& p)
{
    return std::any_of(pts.begin(), pts.end(), [&](const kPoint64f& q) { return q.x == p.x && q.y == p.y; });
}
}

// ---- least squares ---------------------------------------------------------------------------

TEST(FitCircleLSC, PerfectAndNoisyCircles)
{
    struct Case { double cx, cy, r; int n; };
    // The first case has just three points, the fewest that determine a circle. The last is a tiny
    // circle far from the origin, where x^2 + y^2 is near 2e6 while r^2 is only 1e-4.
    const Case exact[] = {{0, 0, 1, 3}, {3, -4, 2.5, 8}, {-120.5, 33.25, 40, 50}, {1e3, 1e3, 0.01, 12}};
    for (const Case& c : exact)
    {
        kPoint64f centre;
        double r;
        // The stale point in removed must be gone afterwards: a successful fit without removals
        // empties the list.
        Points inliers, removed = {K(9, 9)};
        Points pts = OnCircle(c.cx, c.cy, c.r, c.n);
        Qvl::FitCircle_LSC(pts.data(), (unsigned)pts.size(), 0, &centre, &r, &inliers, &removed);
        EXPECT_NEAR(c.cx, centre.x, 1e-9 * std::max(1.0, std::fabs(c.cx)));
        EXPECT_NEAR(c.cy, centre.y, 1e-9 * std::max(1.0, std::fabs(c.cy)));
        // The tolerance scales with the centre, not the radius. At a centre of 1000 it is 1e-6,
        // since large coordinates leave fewer digits for a radius of 0.01.
        EXPECT_NEAR(c.r, r, 1e-9 * std::max(1.0, std::fabs(c.cx)));
        ExpectSamePoints(pts, inliers);
        EXPECT_TRUE(removed.empty());
    }

    std::mt19937 rng(1101);
    for (int trial = 0; trial < 20; ++trial)
    {
        // The centre moves from (-20, 7) to (37, -12) and the radius grows from 5 to 24 over the
        // trials, while the noise stays at 0.2.
        Points pts = NoisyCircle(rng, trial * 3.0 - 20, 7 - trial, 5 + trial, 40, 0.2);
        Circle ref = ReferenceCircle(pts);
        kPoint64f centre;
        double r;
        Qvl::FitCircle_LSC(pts.data(), (unsigned)pts.size(), 0, &centre, &r, nullptr, nullptr);
        EXPECT_NEAR(ref.cx, centre.x, 1e-9);
        EXPECT_NEAR(ref.cy, centre.y, 1e-9);
        EXPECT_NEAR(ref.r, r, 1e-9);
    }
}

TEST(FitCircleLSC, RemovalCountsAndOrder)
{
    std::mt19937 rng(11);
    Points pts = NoisyCircle(rng, 2, 3, 10, 10, 0.3);
    struct Case { double percent; size_t removed; };
    // The count is the percentage of 10 points rounded down, so 25 % gives 2 and 9.9 % gives 0. It
    // stops at 7 so that three points remain for a circle. Negative and NaN percentages remove
    // nothing.
    const Case cases[] = {{50, 5}, {100, 7}, {1000, 7}, {25, 2}, {9.9, 0}, {0, 0}, {-5, 0}, {NAN, 0}};
    for (const Case& c : cases)
    {
        LiveObjects live;
        kPoint64f centre;
        double r;
        Points inliers, removed;
        Qvl::FitCircle_LSC(pts.data(), 10, c.percent, &centre, &r, &inliers, &removed);
        EXPECT_EQ(c.removed, removed.size()) << c.percent;
        EXPECT_EQ(10 - c.removed, inliers.size());

        // Independent replay: each removed point is the worst of the circle fitted before it, the
        // kept points stay in input order and the result is the fit of the kept points.
        Points current = pts;
        for (const kPoint64f& gone : removed)
        {
            // The reference is refitted in every round, because each removal shifts the circle and
            // with it which point lies farthest from it.
            Circle ref = ReferenceCircle(current);
            auto worst = std::max_element(current.begin(), current.end(), [&](const kPoint64f& a, const kPoint64f& b) {
                return std::fabs(std::hypot(a.x - ref.cx, a.y - ref.cy) - ref.r) <
                       std::fabs(std::hypot(b.x - ref.cx, b.y - ref.cy) - ref.r);
            });
            EXPECT_EQ(worst->x, gone.x);
            EXPECT_EQ(worst->y, gone.y);
            // Erasing keeps the remaining points in input order, which the comparison with inliers
            // relies on.
            current.erase(worst);
        }
        ExpectSamePoints(current, inliers);
        Circle ref = ReferenceCircle(current);
        EXPECT_NEAR(ref.cx, centre.x, 1e-9);
        EXPECT_NEAR(ref.cy, centre.y, 1e-9);
        EXPECT_NEAR(ref.r, r, 1e-9);
        live.ExpectBalanced();
    }
}

TEST(FitCircleLSC, GrossOutliersAreRemoved)
{
    Points pts = OnCircle(-5, 8, 12, 20);
    const int bad[] = {3, 11, 17};
    // The other 17 points stay exactly on the circle, so the 1e-9 checks below pass only if all
    // three moved points are dropped. Point 17 lies about 0.56 from the centre, so its error is
    // inward and the removal has to judge by absolute distance from the circle.
    pts[3].x += 9;
    pts[11].y -= 14;
    pts[17] = K(-5.5, 8.25);    // near the centre
    kPoint64f centre;
    double r;
    Points inliers, removed;
    Qvl::FitCircle_LSC(pts.data(), 20, 15, &centre, &r, &inliers, &removed);   // 20 * 0.15 = 3
    EXPECT_NEAR(-5, centre.x, 1e-9);
    EXPECT_NEAR(8, centre.y, 1e-9);
    EXPECT_NEAR(12, r, 1e-9);
    ASSERT_EQ(3u, removed.size());
    // Only membership is checked here; the order of removal is covered by the replay in the
    // previous test.
    for (int i : bad) EXPECT_TRUE(Contains(removed, pts[i])) << i;
}

TEST(FitCircleLSC, TooFewPoints)
{
    Points two = {K(0, 0), K(2, 0)};
    struct Case { const kPoint64f* pts; unsigned count; size_t inliers; };
    // The last entry pairs a null pointer with a count of 5: it must be treated as no points and
    // leave the inlier list empty.
    const Case cases[] = {{two.data(), 2, 2}, {two.data(), 1, 1}, {two.data(), 0, 0}, {nullptr, 0, 0}, {nullptr, 5, 0}};
    for (const Case& c : cases)
    {
        kPoint64f centre = K(1, 1);
        double r = 1;
        // Three stale inliers are more than any case expects, so a fit that appended instead of
        // replacing would fail the size check.
        Points inliers = {K(7, 7), K(7, 7), K(7, 7)}, removed = {K(8, 8)};
        Qvl::FitCircle_LSC(c.pts, c.count, 50, &centre, &r, &inliers, &removed);
        ExpectNullPoint(centre);
        EXPECT_EQ(kNull, r);
        ASSERT_EQ(c.inliers, inliers.size());
        // The guard is needed for the case with a null pointer and count 5, where two.begin() + 5
        // would run past the end of the two points.
        if (c.inliers)
        {
            ExpectSamePoints(Points(two.begin(), two.begin() + c.count), inliers);
        }
        ASSERT_EQ(1u, removed.size());   // left alone
        EXPECT_EQ(8, removed[0].x);
    }
}

TEST(FitCircleLSC, Failures)
{
    // Collinear points: the solver refuses the rank-deficient system.
    Points line = {K(0, 0), K(1, 1), K(2, 2), K(3, 3)};
    kPoint64f centre = K(1, 1);
    double r = 1;
    // On the line y = x the columns 2x and 2y are equal, so the matrix has rank 2 instead of 3.
    // The outputs must already hold the null values when the exception leaves, not the 1s set
    // above.
    ExpectThrow([&] { Qvl::FitCircle_LSC(line.data(), 4, 0, &centre, &r, nullptr, nullptr); }, kERROR_PARAMETER,
                "FitCircle_LSC");
    ExpectNullPoint(centre);
    EXPECT_EQ(kNull, r);

    // A circle whose r^2 would reach FLT_MAX, or a NaN coordinate: the solver already refuses
    // such systems as rank-deficient, before any removal is tried.
    Points huge = OnCircle(0, 0, 1e20, 6);
    // The coordinate columns are around 1e20 beside a column of ones, a ratio far below what a
    // double resolves, so the ones count as zero next to them.
    ExpectThrow([&] { Qvl::FitCircle_LSC(huge.data(), 6, 0, &centre, &r, nullptr, nullptr); }, kERROR_PARAMETER,
                "FitCircle_LSC");
    Points nan = OnCircle(0, 0, 3, 8);
    nan[2].x = NAN;
    Points inliers = {K(5, 5)};
    ExpectThrow([&] { Qvl::FitCircle_LSC(nan.data(), 8, 50, &centre, &r, &inliers, nullptr); }, kERROR_PARAMETER,
                "FitCircle_LSC");
    // The list still holds its one stale point: a fit that throws does not touch the inliers.
    EXPECT_EQ(1u, inliers.size());

    // Matrix operations fail with their status; nothing is leaked.
    Points pts = OnCircle(1, 2, 3, 10);
    struct Fault { const char* call; k64u nth; };
    // The system is written through the array's data: its first and second constructions of A
    // and the first read of the solution stand where the item writes of each system stood.
    const Fault faults[] = {{"kArray2_Construct", 1}, {"kArray2_Construct", 3}, {"kArray2_Construct", 5},
                            {"kArray2_Construct", 2}, {"kArray2_Item", 1}, {"kArray2_Construct", 4},
                            {"kArray2_Item", 3}, {"kMatrix_SolveSystem", 1}, {"kMatrix_SolveSystem", 2}};
    for (const Fault& f : faults)
    {
        LiveObjects live;
        kFault_Reset();
        // Removing 20 % of 10 points takes two refits, so a fault with a later nth, such as the
        // second kMatrix_SolveSystem, hits after the first system has already been solved.
        // Whatever was built up to then must be released.
        kFault_Arm(f.call, f.nth, kERROR_MEMORY);
        ExpectThrow([&] { Qvl::FitCircle_LSC(pts.data(), 10, 20, &centre, &r, nullptr, nullptr); }, kERROR_MEMORY,
                    "FitCircle_LSC");
        kFault_Reset();
        live.ExpectBalanced();
    }
}

// ---- dispatcher -----------------------------------------------------------------------------

TEST(FitCircle, LeastSquaresReportsNearestAndFarthest)
{
    std::mt19937 rng(110);
    Points pts = NoisyCircle(rng, 4, -2, 6, 25, 0.4);
    kPoint64f centre;
    double rA, rB, farthest, nearest;
    Points outer = {K(9, 9)}, inner, used, removed = {K(9, 9)};
    Qvl::FitCircle(pts.data(), 25, 0, Qvl::CIRCLE_TYPE_LEAST_SQUARES, &centre, &rA, &rB, &farthest, &nearest, &outer,
                   &inner, &used, &removed);

    Circle ref = ReferenceCircle(pts);
    EXPECT_NEAR(ref.cx, centre.x, 1e-9);
    EXPECT_NEAR(ref.cy, centre.y, 1e-9);
    EXPECT_NEAR(ref.r, rA, 1e-9);
    // The two radii are the same value here; they differ only for the minimum zone, where they
    // bound a ring.
    EXPECT_EQ(rA, rB);
    ExpectSamePoints(pts, used);
    EXPECT_TRUE(removed.empty());

    // Brute force from the fitted centre.
    size_t iNear = 0, iFar = 0;
    // The strict comparisons keep the first of equal distances, the same tie rule the dispatcher
    // is held to.
    for (size_t i = 0; i < pts.size(); ++i)
    {
        const double d = std::hypot(pts[i].x - centre.x, pts[i].y - centre.y);
        if (d < std::hypot(pts[iNear].x - centre.x, pts[iNear].y - centre.y)) iNear = i;
        if (d > std::hypot(pts[iFar].x - centre.x, pts[iFar].y - centre.y)) iFar = i;
    }
    // The fit may compute its distances with another formula than hypot, so the last digits can
    // differ. The points reported in the lists must still match exactly.
    EXPECT_NEAR(std::hypot(pts[iNear].x - centre.x, pts[iNear].y - centre.y), nearest, 1e-12);
    EXPECT_NEAR(std::hypot(pts[iFar].x - centre.x, pts[iFar].y - centre.y), farthest, 1e-12);
    ExpectSamePoints({pts[iNear]}, inner);
    ExpectSamePoints({pts[iFar]}, outer);

    // The first of equal distances wins: a perfect square.
    Points square = {K(1, 1), K(-1, 1), K(-1, -1), K(1, -1)};
    // All four corners lie sqrt(2) from the fitted centre, so the first one has to appear as both
    // the nearest and the farthest point.
    Qvl::FitCircle(square.data(), 4, 0, Qvl::CIRCLE_TYPE_LEAST_SQUARES, &centre, &rA, &rB, &farthest, &nearest,
                   &outer, &inner, &used, &removed);
    EXPECT_NEAR(std::sqrt(2.0), rA, 1e-12);
    ExpectSamePoints({K(1, 1)}, outer);
    ExpectSamePoints({K(1, 1)}, inner);
}

TEST(FitCircle, OutputRulesTable)
{
    std::mt19937 rng(4110);
    const Points pts = NoisyCircle(rng, -3, 5, 8, 12, 0.5);
    Points withOutlier = pts;
    // Half a unit from the centre of a circle of radius 8, this point has by far the largest error
    // and has to be among those removed.
    withOutlier[4] = K(-3, 5.5);

    struct Case
    {
        const char* name;
        Points input;
        double percent;
        int type;
        bool circle;           // a least-squares circle results
        bool distances;        // nearest and farthest reported
        size_t removed;
    };
    // For these types, a removal leaves its least-squares circle as the result whatever the type,
    // but no distances are then reported. Without a removal only type 0 yields a circle. The
    // counts round down: 25 % of 12 is 3, and 10 % is 1.2, so 1.
    const Case cases[] = {
        {"type 0, no removal", pts, 0, 0, true, true, 0},
        {"type 0, 25 %", withOutlier, 25, 0, true, false, 3},
        {"type 2, no removal", pts, 0, 2, false, false, 0},
        {"type 2, 25 %", withOutlier, 25, 2, true, false, 3},
        {"type -1, 10 %", pts, 10, -1, true, false, 1},
        {"type 7, no removal", pts, 0, 7, false, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kPoint64f centre = K(1, 1);
        double rA = 1, rB = 1, farthest = 1, nearest = 1;
        Points outer = {K(9, 9)}, inner = {K(9, 9)}, used, removed = {K(9, 9)};
        Qvl::FitCircle(c.input.data(), (unsigned)c.input.size(), c.percent, (Qvl::CircleType)c.type, &centre, &rA,
                       &rB, &farthest, &nearest, &outer, &inner, &used, &removed);

        // The same removal by the least-squares fit itself.
        kPoint64f lscCentre;
        double lscRadius;
        Points lscKept, lscRemoved;
        // Exact equality is expected below, since the dispatcher should return this very fit and
        // not a recomputed approximation.
        Qvl::FitCircle_LSC(c.input.data(), (unsigned)c.input.size(), c.percent, &lscCentre, &lscRadius, &lscKept,
                           &lscRemoved);
        if (c.circle)
        {
            EXPECT_EQ(lscCentre.x, centre.x);
            EXPECT_EQ(lscCentre.y, centre.y);
            EXPECT_EQ(lscRadius, rA);
            EXPECT_EQ(lscRadius, rB);
            ExpectSamePoints(lscKept, used);
        }
        else
        {
            ExpectNullPoint(centre);
            EXPECT_EQ(kNull, rA);
            EXPECT_EQ(kNull, rB);
            // Even when no circle results, the used list still reports the whole input.
            ExpectSamePoints(c.input, used);
        }
        EXPECT_EQ(c.removed, removed.size());
        if (c.removed)
        {
            ExpectSamePoints(lscRemoved, removed);
        }
        // The rows at 25 % are the ones that use the input with the outlier.
        if (c.percent >= 25)
        {
            EXPECT_TRUE(Contains(removed, K(-3, 5.5)));
        }
        if (c.distances)
        {
            EXPECT_NE(kNull, farthest);
            EXPECT_EQ(1u, outer.size());
            EXPECT_EQ(1u, inner.size());
        }
        else
        {
            EXPECT_EQ(kNull, farthest);
            EXPECT_EQ(kNull, nearest);
            EXPECT_TRUE(outer.empty());
            EXPECT_TRUE(inner.empty());
        }
    }
}

TEST(FitCircle, MinimumZoneRunsOnThePointsUsed)
{
    std::mt19937 rng(1141);
    Points pts = NoisyCircle(rng, 6, -1, 9, 30, 0.3);
    pts[7] = K(6.5, -1.5);    // far inside: the least-squares removal takes it first

    // At 0 the zone is fitted to all 30 points; at 10 % the least-squares fit first discards
    // three, and the zone sees only the 27 it keeps.
    for (double percent : {0.0, 10.0})
    {
        SCOPED_TRACE(percent);
        kPoint64f centre = K(1, 1);
        double rA = 1, rB = 1, farthest = 1, nearest = 1;
        Points outer, inner, used, removed = {K(9, 9)};
        Qvl::FitCircle(pts.data(), (unsigned)pts.size(), percent, Qvl::CIRCLE_TYPE_MINIMUM_ZONE, &centre, &rA, &rB,
                       &farthest, &nearest, &outer, &inner, &used, &removed);

        // The points the zone is fitted to: all of them, or those the least-squares fit kept.
        Points expectUsed = pts, expectRemoved;
        if (percent > 0)
        {
            // Only the two lists matter here, so the centre and radius are left out.
            Qvl::FitCircle_LSC(pts.data(), (unsigned)pts.size(), percent, nullptr, nullptr, &expectUsed,
                               &expectRemoved);
            EXPECT_EQ(3u, expectRemoved.size());
            EXPECT_TRUE(Contains(expectRemoved, K(6.5, -1.5)));
        }
        ExpectSamePoints(expectUsed, used);
        ExpectSamePoints(expectRemoved, removed);

        kPoint64f zc;
        double zi, zo;
        Points zOuter, zInner;
        // The zone is fitted directly to the expected points, so exact agreement shows that the
        // dispatcher passed on the same points in the same order.
        Qvl::FitCircle_MZC(expectUsed.data(), (unsigned)expectUsed.size(), &zc, &zi, &zo, &zOuter, &zInner);
        ASSERT_NE(kNull, zc.x);
        EXPECT_EQ(zc.x, centre.x);
        EXPECT_EQ(zc.y, centre.y);
        // For a zone, rA carries the inner radius and rB the outer one.
        EXPECT_EQ(zi, rA);
        EXPECT_EQ(zo, rB);
        EXPECT_LT(rA, rB);
        ExpectSamePoints(zOuter, outer);
        ExpectSamePoints(zInner, inner);
        // Distances stay null for this type even without a removal; the outer and inner lists hold
        // the zone's own contact points instead.
        EXPECT_EQ(kNull, farthest);
        EXPECT_EQ(kNull, nearest);
    }

    // Too few points: no zone, and only the used list is filled.
    kPoint64f centre = K(1, 1);
    double rA = 1, rB = 1;
    Points outer = {K(9, 9)}, used;
    // Two points cannot bound a zone. The stale outer point must be cleared, while the used list
    // still receives both points.
    Qvl::FitCircle(pts.data(), 2, 0, Qvl::CIRCLE_TYPE_MINIMUM_ZONE, &centre, &rA, &rB, nullptr, nullptr, &outer,
                   nullptr, &used, nullptr);
    ExpectNullPoint(centre);
    EXPECT_EQ(kNull, rA);
    EXPECT_EQ(kNull, rB);
    EXPECT_TRUE(outer.empty());
    EXPECT_EQ(2u, used.size());
}

TEST(FitCircle, EmptyAndTinyInputs)
{
    // No points: the sentinels, and one null point in each of the outer and inner lists.
    const kPoint64f one = K(1, 1);
    // A null pointer and a valid pointer with a count of 0 must behave alike. The cast gives both
    // list elements one type, without which the loop's type could not be deduced.
    for (const kPoint64f* input : {(const kPoint64f*)nullptr, &one})
    {
        kPoint64f centre = K(1, 1);
        double rA = 1, rB = 1, farthest = 1, nearest = 1;
        Points outer, inner, used = {K(9, 9)}, removed = {K(9, 9)};
        Qvl::FitCircle(input, 0, 0, Qvl::CIRCLE_TYPE_LEAST_SQUARES, &centre, &rA, &rB, &farthest, &nearest, &outer,
                       &inner, &used, &removed);
        ExpectNullPoint(centre);
        EXPECT_EQ(kNull, rA);
        EXPECT_EQ(kNull, rB);
        // With no points, the two distances keep the opposite extremes from which a search for the
        // maximum and the minimum would start. The nearest is therefore +DBL_MAX here and not the
        // usual null value.
        EXPECT_EQ(-DBL_MAX, farthest);
        EXPECT_EQ(DBL_MAX, nearest);
        ASSERT_EQ(1u, outer.size());
        ASSERT_EQ(1u, inner.size());
        ExpectNullPoint(outer[0]);
        ExpectNullPoint(inner[0]);
        EXPECT_TRUE(used.empty());
        EXPECT_TRUE(removed.empty());
    }

    // One or two points give no circle: no distances are measured from the null centre.
    const Points few = {K(3, 4), K(-1, 2)};
    for (unsigned count : {1u, 2u})
    {
        kPoint64f centre = K(1, 1);
        double rA = 1, rB = 1, farthest = 1, nearest = 1;
        Points outer = {K(9, 9)}, inner = {K(9, 9)}, used, removed;
        Qvl::FitCircle(few.data(), count, 0, Qvl::CIRCLE_TYPE_LEAST_SQUARES, &centre, &rA, &rB, &farthest, &nearest,
                       &outer, &inner, &used, &removed);
        ExpectNullPoint(centre);
        EXPECT_EQ(kNull, rA);
        EXPECT_EQ(kNull, farthest);
        EXPECT_EQ(kNull, nearest);
        // Unlike the case without points, the lists are empty here instead of holding one null
        // point, and both distances are the null value.
        EXPECT_TRUE(outer.empty());
        EXPECT_TRUE(inner.empty());
        ExpectSamePoints(Points(few.begin(), few.begin() + count), used);
    }

    // Every output may be left out.
    Points pts = OnCircle(0, 0, 2, 6);
    Qvl::FitCircle(pts.data(), 6, 0, Qvl::CIRCLE_TYPE_LEAST_SQUARES, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr);
    // 30 % of 6 points rounds down to one removal, so the path through the removal also runs with
    // every output missing.
    Qvl::FitCircle(pts.data(), 6, 30, Qvl::CIRCLE_TYPE_LEAST_SQUARES, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr);

    // Exceptions of the fit reach the caller.
    Points line = {K(0, 0), K(1, 1), K(2, 2)};
    // The exception names FitCircle_LSC, not FitCircle: the dispatcher lets it pass without
    // wrapping it.
    ExpectThrow([&] {
        Qvl::FitCircle(line.data(), 3, 0, Qvl::CIRCLE_TYPE_LEAST_SQUARES, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr);
    }, kERROR_PARAMETER, "FitCircle_LSC");
}

// ---- fit on a 3-D point list ----------------------------------------------------------------

namespace
{
// The caller owns the list and releases it with kObject_Destroy. The checks are EXPECT because
// gtest's ASSERT macros can only be used in functions that return void.
void* NewList(const std::vector<kPoint3d64f>& pts)
{
    kArrayList list = nullptr;
    EXPECT_EQ(kOK, kArrayList_Construct(&list, kTypeOf(kPoint3d64f), pts.size(), nullptr));
    for (const kPoint3d64f& p : pts) EXPECT_EQ(kOK, kArrayList_Add(list, &p));
    return list;
}

// Copies the items out, so the result stays valid after the list is changed or destroyed.
std::vector<kPoint3d64f> Items(void* list)
{
    const kPoint3d64f* p = (const kPoint3d64f*)kArrayList_Data(list);
    return std::vector<kPoint3d64f>(p, p + kArrayList_Count(list));
}
}

TEST(FitCircleDeprecated, PlanesRemovalAndMean)
{
    std::mt19937 rng(1100);
    std::normal_distribution<double> noise(0, 0.2);
    std::uniform_real_distribution<double> third(-3, 3);
    // Plane 0 fits x and y; 1 and 5 must both fit x and z, so 5 stands for a value other than the
    // usual two.
    for (int plane : {0, 1, 5})
    {
        SCOPED_TRACE(plane);
        const bool xy = plane == 0;
        Points flat = OnCircle(6, -2, 4, 10);
        std::vector<kPoint3d64f> pts;
        for (kPoint64f& p : flat)
        {
            p.x += noise(rng);
            p.y += noise(rng);
            const double t = third(rng);
            pts.push_back(xy ? K3(p.x, p.y, t) : K3(p.x, t, p.y));
        }
        // The 40 lies far outside the -3 to 3 range of the other points' third coordinate. If this
        // point still counted in the mean of the eight kept ones, it would shift the result by
        // about 5.
        pts[7] = xy ? K3(6.5, -2.5, 40) : K3(6.5, 40, -2.5);   // far inside: removed first
        flat[7] = K(6.5, -2.5);

        LiveObjects live;
        void* list = NewList(pts);
        kPoint3d64f centre;
        double r;
        // The removals are made in the caller's list itself, so reading it back afterwards gives
        // the kept points.
        Qvl::FitCircle_Deprecated(list, plane, 20, &centre, &r);
        std::vector<kPoint3d64f> kept = Items(list);
        ASSERT_EQ(8u, kept.size());   // 10 points, 20 %

        // The same circle and the same removals as the 2-D least-squares fit of the fitted coordinates.
        kPoint64f c2;
        double r2;
        Points inliers, removed;
        Qvl::FitCircle_LSC(flat.data(), 10, 20, &c2, &r2, &inliers, &removed);
        ASSERT_EQ(8u, inliers.size());
        EXPECT_TRUE(Contains(removed, K(6.5, -2.5)));
        double mean = 0;
        for (size_t i = 0; i < kept.size(); ++i)
        {
            // The index pairs up only because both fits remove the same points and keep the rest
            // in input order.
            EXPECT_EQ(inliers[i].x, kept[i].x);
            EXPECT_EQ(inliers[i].y, xy ? kept[i].y : kept[i].z);
            // The third coordinate of the centre is the mean over the eight kept points, not over
            // the original ten.
            mean += xy ? kept[i].z : kept[i].y;
        }
        mean /= 8;
        EXPECT_NEAR(c2.x, centre.x, 1e-12);
        EXPECT_NEAR(c2.y, xy ? centre.y : centre.z, 1e-12);
        EXPECT_NEAR(mean, xy ? centre.z : centre.y, 1e-12);
        EXPECT_NEAR(r2, r, 1e-12);

        // The baseline was taken before the list was made, so the list has to go before the counts
        // are compared.
        kObject_Destroy(list);
        live.ExpectBalanced();
    }
}

TEST(FitCircleDeprecated, EdgeCasesAndFailures)
{
    kPoint3d64f centre = K3(1, 1, 1);
    double r = 1;

    // At most two points: null outputs, list unchanged.
    void* two = NewList({K3(0, 0, 1), K3(2, 0, 3)});
    // The 50 % has no effect: with no circle to measure against, nothing is removed.
    Qvl::FitCircle_Deprecated(two, 0, 50, &centre, &r);
    EXPECT_EQ(kNull, centre.x);
    EXPECT_EQ(kNull, centre.y);
    EXPECT_EQ(kNull, centre.z);
    EXPECT_EQ(kNull, r);
    EXPECT_EQ(2u, kArrayList_Count(two));

    // Wrong item type, no list, missing outputs: -997.
    kArrayList flat = nullptr;
    ASSERT_EQ(kOK, kArrayList_Construct(&flat, kTypeOf(kPoint64f), 4, nullptr));
    ExpectThrow([&] { Qvl::FitCircle_Deprecated(flat, 0, 0, &centre, &r); }, kERROR_PARAMETER, "FitCircle_Deprecated");
    ExpectThrow([&] { Qvl::FitCircle_Deprecated(nullptr, 0, 0, &centre, &r); }, kERROR_PARAMETER, "FitCircle_Deprecated");
    // The list holds only two points, so these refusals also show that the outputs are checked
    // before the early return for small lists.
    ExpectThrow([&] { Qvl::FitCircle_Deprecated(two, 0, 0, nullptr, &r); }, kERROR_PARAMETER, "FitCircle_Deprecated");
    ExpectThrow([&] { Qvl::FitCircle_Deprecated(two, 0, 0, &centre, nullptr); }, kERROR_PARAMETER, "FitCircle_Deprecated");

    // A circle too large for the solver: its status, with the outputs null and the list whole.
    std::vector<kPoint3d64f> big;
    for (const kPoint64f& p : OnCircle(0, 0, 1e20, 6)) big.push_back(K3(p.x, p.y, 5));
    void* huge = NewList(big);
    centre = K3(1, 1, 1);
    // Half of the six points are asked to go, but the first fit already fails, so the list must
    // still have all six.
    ExpectThrow([&] { Qvl::FitCircle_Deprecated(huge, 0, 50, &centre, &r); }, kERROR_PARAMETER, "FitCircle_Deprecated");
    EXPECT_EQ(kNull, centre.x);
    EXPECT_EQ(kNull, centre.z);
    EXPECT_EQ(kNull, r);
    EXPECT_EQ(6u, kArrayList_Count(huge));

    // Collinear points in the fitted plane: the solver's status.
    void* line = NewList({K3(0, 5, 0), K3(1, -3, 1), K3(2, 7, 2), K3(3, 0, 3)});
    // In plane 1 the fitted pairs are (0, 0) to (3, 3) on a line, while the y values are
    // scattered. A fit that wrongly used x and y would not be refused. The exception carries this
    // function's name, unlike the one from the dispatcher.
    ExpectThrow([&] { Qvl::FitCircle_Deprecated(line, 1, 0, &centre, &r); }, kERROR_PARAMETER, "FitCircle_Deprecated");

    // A failing removal passes its status through.
    std::vector<kPoint3d64f> ring;
    for (const kPoint64f& p : OnCircle(0, 0, 3, 8)) ring.push_back(K3(p.x, p.y, 0));
    // Moving one point outward gives the removal a clear candidate. 30 % of 8 rounds down to 2, so
    // a removal is attempted and the armed fault is reached.
    ring[0].x += 1;
    void* list = NewList(ring);
    // Taken after the list exists, so the balance covers only what the failing call itself
    // creates.
    LiveObjects live;
    kFault_Reset();
    kFault_Arm("kArrayList_Remove", 1, kERROR_FULL);
    ExpectThrow([&] { Qvl::FitCircle_Deprecated(list, 0, 30, &centre, &r); }, kERROR_FULL, "FitCircle_Deprecated");
    kFault_Reset();
    live.ExpectBalanced();

    // The test still owns all five lists after the refused and failed calls, so it destroys them
    // here.
    for (void* o : {two, (void*)flat, huge, line, list}) kObject_Destroy(o);
}
