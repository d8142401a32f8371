/*
 * Checks the 2D geometry helpers, the least-squares, iterative and random-sample line fits, and
 * the polynomial fit against closed forms, long double sums or OpenCV. The random data comes from
 * seeded generators, and the sampling fit draws from a kRandom state that a test reseeds where it
 * needs the sequence to start again. Outputs are usually preloaded with values such as 7, 9 or 42,
 * so a written null can be told from an output left alone. Tests that touch kApi lists open a
 * LiveObjects scope before the call and check the balance after the returned flag list is
 * destroyed. Injected list failures are reset after use, so they don't reach the next call.
 */
#include <QdkVisionLib/Fitting/Fit.h>
#include <QdkVisionLib/Fitting/FitLine.h>

#include "FitTestUtil.h"

#include <kApi/kArrayList.h>
#include <kApi/kObject.h>
#include <kApi/kRandom.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

using namespace fittest;

namespace
{
/* Ordinary least squares in long double: y on x, or x on y (turned into y = a x + b) when y
 * spreads more than x. */
struct RefLine
{
    // Slope and intercept of y = a x + b, whichever way the regression ran. They stay in long
    // double until a comparison narrows them.
    long double a, b;
};

// Builds the reference from plain sums, with no skipping of flagged or null points, so callers
// must pass just the points that count. For (0,1), (1,3), (2,5) the spreads are 105 - 81 = 24 in y
// and 15 - 9 = 6 in x, so x is fitted on y: ai = 12 / 24 = 0.5, bi = -0.5, which turns into a = 2,
// b = 1.
RefLine ReferenceLine(const std::vector<kPoint64f>& pts)
{
    long double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    for (const kPoint64f& p : pts)
    {
        long double x = p.x, y = p.y;
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    // Both sides are n squared times a variance, so comparing them needs no division. A tie goes
    // to x on y. The choice matters on noisy data, where the two regressions give different lines.
    const bool xOnY = n * syy - sy * sy >= n * sxx - sx * sx;
    if (!xOnY)
    {
        long double a = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        return {a, (sy - a * sx) / n};
    }
    long double ai = (n * sxy - sx * sy) / (n * syy - sy * sy);   // x = ai y + bi
    long double bi = (sx - ai * sy) / n;
    // Solving x = ai y + bi for y. Data on one x gives ai = 0 here, so this reference suits only
    // sets with a finite slope.
    return {1 / ai, -bi / ai};
}

// The tolerance is absolute while the expected value is below 1 in size and relative above it:
// 1e-8 allows 2e-6 at 200, yet still 1e-8 at 0.001, where a purely relative bound would be too
// tight.
void ExpectRelative(long double expected, double actual, double tolerance)
{
    EXPECT_NEAR((double)expected, actual, tolerance * std::max(1.0, std::fabs((double)expected)));
}

// Copies the flags out, so the vector stays usable after the list is destroyed. The list must hold
// kBool items, since the data pointer is cast without a check, and it remains the caller's to
// destroy.
std::vector<int> Flags(void* list)
{
    std::vector<int> out;
    const kBool* f = (const kBool*)kArrayList_Data(list);
    for (kSize i = 0; i < kArrayList_Count(list); ++i) out.push_back(f[i]);
    return out;
}

int CountSet(const std::vector<int>& flags)
{
    int n = 0;
    // Counts anything non-zero as set, so the count doesn't depend on which value stands for true.
    for (int f : flags) n += f != 0;
    return n;
}
}

// ---- distances and constructions -----------------------------------------------------------

TEST(FitGeometry, PointDistancesAgainstClosedForm)
{
    // d2 leaves z out and d3 includes it: (3, 4, 12) from the origin is 5 in the plane and 13 in
    // space. The row near 1e6 has offsets of 6 and 8, so precision lost on large coordinates would
    // show against 10.
    struct Case { kPoint3d64f p, q; double d2, d3; };
    const Case cases[] = {
        {K3(0, 0, 0), K3(3, 4, 12), 5, 13},
        {K3(1, 1, 1), K3(1, 1, 1), 0, 0},
        {K3(-2, 5, 1), K3(1, 1, -1), 5, std::sqrt(29.0)},
        {K3(1e6, -1e6, 0), K3(1e6 + 6, -1e6 + 8, 0), 10, 10},
    };
    for (const Case& c : cases)
    {
        kPoint64f p = K(c.p.x, c.p.y), q = K(c.q.x, c.q.y);
        EXPECT_DOUBLE_EQ(c.d2, Qvl::PointPointDistance2d(p, q));
        EXPECT_DOUBLE_EQ(c.d2, Qvl::PointPointDistance2d(q, p));
        EXPECT_NEAR(c.d3, Qvl::PointPointDistance3d(c.p, c.q), 1e-12);
    }
}

TEST(FitGeometry, PointLineDistanceAndFoot)
{
    // The line is y = x + 1, passed as slope and intercept. From the origin its foot is (-0.5,
    // 0.5), at distance sqrt(0.25 + 0.25) = 1 / sqrt(2).
    double fx = 7, fy = 7;
    EXPECT_NEAR(1 / std::sqrt(2.0), Qvl::Point2LineDistance(K(0, 0), 1, 1, &fx, &fy), 1e-15);
    EXPECT_DOUBLE_EQ(-0.5, fx);
    EXPECT_DOUBLE_EQ(0.5, fy);

    // Below and above the line give the same positive distance; one foot pointer writes nothing.
    fx = fy = 7;
    // With one foot pointer null, the other must stay untouched too: fx and fy are still 7 after
    // both calls, although a foot at y = 2 was there to be written.
    EXPECT_DOUBLE_EQ(2.0, Qvl::Point2LineDistance(K(3, 0), 0, 2, &fx, nullptr));
    EXPECT_DOUBLE_EQ(2.0, Qvl::Point2LineDistance(K(3, 4), 0, 2, nullptr, &fy));
    EXPECT_EQ(7, fx);
    EXPECT_EQ(7, fy);

    // Seeded: the foot lies on the line, p - foot is perpendicular to it and as long as the distance.
    std::mt19937 rng(109);
    std::uniform_real_distribution<double> u(-50, 50);
    for (int i = 0; i < 200; ++i)
    {
        const double a = u(rng) / 10, b = u(rng);
        const kPoint64f p = K(u(rng), u(rng));
        const double d = Qvl::Point2LineDistance(p, a, b, &fx, &fy);
        EXPECT_NEAR(a * fx + b, fy, 1e-10);
        // Dot product of p - foot with the line direction (1, a); zero means a right angle.
        // Together with the check that the foot is on the line, this fixes the foot uniquely.
        EXPECT_NEAR(0.0, (p.x - fx) + a * (p.y - fy), 1e-10);
        EXPECT_NEAR(std::hypot(p.x - fx, p.y - fy), d, 1e-10);
        EXPECT_NEAR(std::fabs(a * p.x + b - p.y) / std::sqrt(1 + a * a), d, 1e-10);
    }
}

// The direction is the first point minus the second, turned a quarter counterclockwise and scaled
// to length 1. For (4,1) and (0,1) the difference (4, 0) becomes (0, 1); swapping the arguments
// would flip the sign. The anchor is the midpoint.
TEST(FitGeometry, PerpendicularBisector)
{
    Qvl::Line2d<kPoint64f> l = Qvl::LinePerpendicularBisector2d(K(4, 1), K(0, 1));
    EXPECT_DOUBLE_EQ(2, l.x);
    EXPECT_DOUBLE_EQ(1, l.y);
    EXPECT_EQ(0, l.dx);
    EXPECT_DOUBLE_EQ(1, l.dy);

    l = Qvl::LinePerpendicularBisector2d(K(0, 0), K(3, 4));
    EXPECT_DOUBLE_EQ(1.5, l.x);
    EXPECT_DOUBLE_EQ(2, l.y);
    EXPECT_DOUBLE_EQ(0.8, l.dx);    // (-dy, dx) / len with (dx, dy) = (-3, -4)
    EXPECT_DOUBLE_EQ(-0.6, l.dy);

    // Equal points have a difference of length 0, so the scaling is 0 / 0 and both direction
    // components are NaN. The intersection test further down relies on this.
    l = Qvl::LinePerpendicularBisector2d(K(2, 2), K(2, 2));
    EXPECT_TRUE(std::isnan(l.dx));
    EXPECT_TRUE(std::isnan(l.dy));
}

TEST(FitGeometry, LineIntersectionTable)
{
    // A line is an anchor x, y followed by a direction dx, dy. In the near-vertical row the exact
    // crossing would be at x = 3 - 5e-9; the expected 3 holds because such a line is taken as x =
    // 3.
    struct Case { Qvl::Line2d<kPoint64f> l1, l2; double x, y; };
    const Case cases[] = {
        {{0, 0, 1, 1}, {0, 2, 1, -1}, 1, 1},           // y = x and y = -x + 2
        {{0, 0, 2, 2}, {5, 0, -3, 3}, 2.5, 2.5},       // directions need not be unit
        {{0, 0, 1, 1}, {0, 1, 1, 1}, kNull, kNull},    // parallel
        {{0, 0, 1, 1}, {5, 5, -2, -2}, kNull, kNull},  // the same line
        {{3, 5, 0, 1}, {0, 0, 1, 1}, 3, 3},            // vertical x = 3 meets y = x
        {{0, 0, 1, 2}, {-1, 9, 0, -1}, -1, -2},        // vertical second line
        {{3, 5, 0, 1}, {7, 0, 0, -1}, kNull, kNull},   // two verticals
        {{3, 5, 1e-9, 1}, {0, 0, 1, 0}, 3, 0},         // |dx| below FLT_EPSILON counts as vertical
    };
    for (const Case& c : cases)
    {
        kPoint64f p = Qvl::LineLineIntersect2d(c.l1, c.l2);
        EXPECT_DOUBLE_EQ(c.x, p.x);
        EXPECT_DOUBLE_EQ(c.y, p.y);
    }

    // Bisectors of a right triangle with a horizontal and a vertical leg meet in its circumcentre.
    kPoint64f c = Qvl::LineLineIntersect2d(Qvl::LinePerpendicularBisector2d(K(0, 0), K(4, 0)),
                                           Qvl::LinePerpendicularBisector2d(K(0, 0), K(0, 6)));
    EXPECT_DOUBLE_EQ(2, c.x);
    EXPECT_DOUBLE_EQ(3, c.y);

    // A bisector of equal points (NaN direction) meets nothing.
    c = Qvl::LineLineIntersect2d(Qvl::LinePerpendicularBisector2d(K(1, 1), K(1, 1)), {0, 0, 0, 1});
    // The result must be kNull, not a NaN carried through: a NaN would compare unequal to it.
    EXPECT_EQ(kNull, c.x);
    EXPECT_EQ(kNull, c.y);
}

TEST(FitGeometry, LineIntersectionLiesOnBothLinesSeeded)
{
    std::mt19937 rng(4109);
    std::uniform_real_distribution<double> u(-20, 20);
    for (int i = 0; i < 300; ++i)
    {
        Qvl::Line2d<kPoint64f> l1 = {u(rng), u(rng), u(rng), u(rng)};
        Qvl::Line2d<kPoint64f> l2 = {u(rng), u(rng), u(rng), u(rng)};
        // Random directions would practically never be exactly vertical, so the special case is
        // forced.
        if (i % 3 == 0) l2.dx = 0;    // every third pair has a vertical line
        const double cross = l1.dx * l2.dy - l1.dy * l2.dx;
        if (std::fabs(cross) < 1.0) continue;   // keep well-conditioned crossings
        const kPoint64f p = Qvl::LineLineIntersect2d(l1, l2);
        const double scale1 = std::hypot(l1.dx, l1.dy), scale2 = std::hypot(l2.dx, l2.dy);
        // The cross product of p - anchor with the direction, divided by the direction's length,
        // is the perpendicular distance to the line. Without the division the bound would vary
        // with the random length of the direction.
        EXPECT_NEAR(0.0, ((p.x - l1.x) * l1.dy - (p.y - l1.y) * l1.dx) / scale1, 1e-8);
        EXPECT_NEAR(0.0, ((p.x - l2.x) * l2.dy - (p.y - l2.y) * l2.dx) / scale2, 1e-8);
    }
}

TEST(FitGeometry, CircleThroughThreePoints)
{
    // The collinearity limit sits between two rows. The small circle at (100, -50) has a cross
    // product of 0.02 * 0.01 = 2e-4 and must still give a circle, while legs of 1e-4 give 1e-8 and
    // must give null. The preloaded 7s show that null is really written to both outputs.
    struct Case { kPoint64f p1, p2, p3; double cx, cy, r; };
    const Case cases[] = {
        {K(1, 0), K(0, 1), K(-1, 0), 0, 0, 1},
        {K(2, 1), K(1, 2), K(0, 1), 1, 1, 1},
        {K(0, 0), K(4, 0), K(0, 6), 2, 3, std::sqrt(13.0)},
        {K(100.01, -50), K(100, -49.99), K(99.99, -50), 100, -50, 0.01},   // small, far from the origin
        {K(0, 0), K(1, 1), K(2, 2), kNull, kNull, kNull},          // collinear
        {K(0, 0), K(1e-4, 0), K(0, 1e-4), kNull, kNull, kNull},    // |D| = 1e-8 counts as collinear
        {K(5, 5), K(5, 5), K(1, 2), kNull, kNull, kNull},          // two equal points
    };
    for (const Case& c : cases)
    {
        kPoint64f centre = K(7, 7);
        double r = 7;
        Qvl::FitCircle_3Points(c.p1, c.p2, c.p3, &centre, &r);
        EXPECT_NEAR(c.cx, centre.x, 1e-12);
        EXPECT_NEAR(c.cy, centre.y, 1e-12);
        EXPECT_NEAR(c.r, r, 1e-12);
    }

    // Either output alone.
    double r = 0;
    Qvl::FitCircle_3Points(K(1, 0), K(0, 1), K(-1, 0), nullptr, &r);
    EXPECT_DOUBLE_EQ(1, r);
    kPoint64f centre = K(9, 9);
    Qvl::FitCircle_3Points(K(2, 1), K(1, 2), K(0, 1), &centre, nullptr);
    EXPECT_DOUBLE_EQ(1, centre.x);
    EXPECT_DOUBLE_EQ(1, centre.y);
}

TEST(FitGeometry, CircleThroughThreePointsSeeded)
{
    // Three points are placed on a known circle, then the fit is compared with a circumcentre
    // worked out from the rounded points and with the radius they were made from.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-100, 100), ang(0, 2 * kPi), rad(0.5, 80);
    for (int i = 0; i < 200; ++i)
    {
        const double cx = u(rng), cy = u(rng), r = rad(rng);
        kPoint64f p[3];
        for (kPoint64f& q : p)
        {
            const double t = ang(rng);
            q = K(cx + r * std::cos(t), cy + r * std::sin(t));
        }
        // Independent circumcentre in long double.
        long double ax = p[0].x, ay = p[0].y, bx = p[1].x, by = p[1].y, qx = p[2].x, qy = p[2].y;
        long double d = 2 * (ax * (by - qy) + bx * (qy - ay) + qx * (ay - by));
        // Angles that fall close together leave a thin triangle whose centre is very sensitive to
        // rounding, so such draws are skipped.
        if (std::fabs((double)d) < 1.0) continue;
        long double ux = ((ax * ax + ay * ay) * (by - qy) + (bx * bx + by * by) * (qy - ay) + (qx * qx + qy * qy) * (ay - by)) / d;
        long double uy = ((ax * ax + ay * ay) * (qx - bx) + (bx * bx + by * by) * (ax - qx) + (qx * qx + qy * qy) * (bx - ax)) / d;
        long double ur = std::sqrt((double)((ax - ux) * (ax - ux) + (ay - uy) * (ay - uy)));

        kPoint64f centre;
        double radius;
        Qvl::FitCircle_3Points(p[0], p[1], p[2], &centre, &radius);
        ExpectRelative(ux, centre.x, 1e-8);
        ExpectRelative(uy, centre.y, 1e-8);
        ExpectRelative(ur, radius, 1e-8);
        // Looser than the checks above because the points were rounded to double when placed, so
        // the circle through them isn't exactly the one drawn.
        ExpectRelative(r, radius, 1e-6);
    }
}

// ---- least-squares line ----------------------------------------------------------------------

TEST(FitLine, EdgeCases)
{
    // Slope 2 gives y more spread than x, so even this simple exact line goes through the steep
    // branch.
    double a = 0, b = 0;
    std::vector<kPoint64f> line = {K(0, 1), K(1, 3), K(2, 5)};
    Qvl::FitLine(line.data(), nullptr, 3, &a, &b);
    EXPECT_DOUBLE_EQ(2, a);
    EXPECT_DOUBLE_EQ(1, b);

    // All x equal: the steep branch divides by Cxy = 0.
    std::vector<kPoint64f> vertical = {K(1, 0), K(1, 1), K(1, 2)};
    Qvl::FitLine(vertical.data(), nullptr, 3, &a, &b);
    EXPECT_TRUE(std::isinf(a));
    EXPECT_TRUE(std::isinf(b));

    // No usable spread: null.
    struct Case { std::vector<kPoint64f> pts; std::vector<int> excluded; };
    // Each row leaves fewer than two distinct usable points. In the last one the null drops the
    // second point and the flag the third, so just (0, 1) is left. A vertical set isn't among
    // them: it has spread in y and gives an infinite slope instead of null.
    const Case degenerate[] = {
        {{}, {}},
        {{K(3, 4)}, {}},
        {{K(3, 4), K(3, 4), K(3, 4)}, {}},
        {{K(0, 1), K(1, 3)}, {1, 1}},
        {{K(kNull, 1), K(1, kNull), K(2, 5)}, {}},
        {{K(0, 1), K(kNull, 3), K(2, 5)}, {0, 0, 1}},
    };
    for (const Case& c : degenerate)
    {
        a = b = 7;
        Qvl::FitLine(c.pts.data(), c.excluded.empty() ? nullptr : c.excluded.data(), (unsigned)c.pts.size(), &a, &b);
        EXPECT_EQ(kNull, a);
        EXPECT_EQ(kNull, b);
    }

    // Skipped points do not count: flags and null coordinates.
    std::vector<kPoint64f> mixed = {K(0, 1), K(50, -7), K(1, 3), K(kNull, 0), K(2, 5), K(9, kNull)};
    std::vector<int> flags = {0, 1, 0, 0, 0, 0};
    Qvl::FitLine(mixed.data(), flags.data(), 6, &a, &b);
    EXPECT_DOUBLE_EQ(2, a);
    EXPECT_DOUBLE_EQ(1, b);
}

TEST(FitLine, AgreesWithLongDoubleLeastSquaresSeeded)
{
    std::mt19937 rng(1090);
    std::normal_distribution<double> noise(0, 0.3);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int trial = 0; trial < 40; ++trial)
    {
        // Slopes well away from 1, where the regression turns.
        const bool steep = trial % 2 == 1;
        // Steep slopes run from 3 to 13 and gentle ones from -0.5 to 0.5, so with noise of 0.3 the
        // fit and the reference pick the same regression direction. Near slope 1 a rounding
        // difference could send them different ways.
        const double slope = steep ? 3 + std::fabs(u(rng)) : u(rng) / 20, intercept = u(rng);
        std::vector<kPoint64f> pts;
        std::vector<int> excluded;
        std::vector<kPoint64f> kept;
        for (int i = 0; i < 60; ++i)
        {
            const double x = u(rng);
            kPoint64f p = K(x, slope * x + intercept + noise(rng));
            pts.push_back(p);
            // Flags indices 3, 10, ... 59, nine of the 60 points; kept collects the other 51 so
            // the reference needs no notion of flags.
            excluded.push_back(i % 7 == 3);
            if (i % 7 != 3) kept.push_back(p);
        }
        RefLine all = ReferenceLine(pts), some = ReferenceLine(kept);

        double a, b;
        Qvl::FitLine(pts.data(), nullptr, (unsigned)pts.size(), &a, &b);
        ExpectRelative(all.a, a, 1e-12);
        ExpectRelative(all.b, b, 1e-12);
        Qvl::FitLine(pts.data(), excluded.data(), (unsigned)pts.size(), &a, &b);
        ExpectRelative(some.a, a, 1e-12);
        ExpectRelative(some.b, b, 1e-12);
    }

    // On noise-free data the line agrees with OpenCV's (orthogonal) fit as well.
    std::vector<cv::Point2f> cvPts;
    std::vector<kPoint64f> pts;
    for (int i = 0; i < 20; ++i)
    {
        pts.push_back(K(i * 0.5, 0.75 * i * 0.5 - 2));
        cvPts.emplace_back((float)pts.back().x, (float)pts.back().y);
    }
    cv::Vec4f cvLine;
    // This fit minimises distance at right angles to the line, so it matches an ordinary
    // regression only where there are no residuals. It returns a unit direction followed by a
    // point on the line, hence slope [1] / [0] and the intercept from [2] and [3].
    cv::fitLine(cvPts, cvLine, cv::DIST_L2, 0, 0.01, 0.01);
    double a, b;
    Qvl::FitLine(pts.data(), nullptr, 20, &a, &b);
    EXPECT_NEAR(cvLine[1] / cvLine[0], a, 1e-5);
    EXPECT_NEAR(cvLine[3] - cvLine[1] / cvLine[0] * cvLine[2], b, 1e-5);
}

// ---- iterative line fit ----------------------------------------------------------------------

TEST(FitLineIterative, RemovalCounts)
{
    std::mt19937 rng(77);
    std::normal_distribution<double> noise(0, 0.5);
    std::vector<kPoint64f> pts;
    for (int i = 0; i < 10; ++i) pts.push_back(K(i, 0.3 * i - 1 + noise(rng)));

    struct Case { double percent; int removed; };
    // The count is 10 * percent / 100 rounded down, so 33.3 gives 3 and 9.99 gives 0. It is capped
    // at 8, which leaves the two points a line needs, and negative or NaN percentages remove
    // nothing.
    const Case cases[] = {{50, 5}, {100, 8}, {250, 8}, {33.3, 3}, {9.99, 0}, {0, 0}, {-20, 0}, {NAN, 0}};
    for (const Case& c : cases)
    {
        LiveObjects live;
        void* flags = nullptr;
        double a = 0, b = 0;
        Qvl::FitLineIterative(pts.data(), 10, c.percent, &a, &b, &flags, nullptr);
        ASSERT_NE(nullptr, flags);
        EXPECT_TRUE(kObject_Is(flags, kTypeOf(kArrayList)));
        EXPECT_EQ(kTypeOf(kBool), kArrayList_ItemType(flags));
        std::vector<int> f = Flags(flags);
        EXPECT_EQ(10u, f.size());
        EXPECT_EQ(c.removed, CountSet(f)) << c.percent;

        // The result is the plain fit over the points that stayed.
        std::vector<kPoint64f> kept;
        for (int i = 0; i < 10; ++i)
            if (!f[i]) kept.push_back(pts[i]);
        // Ties the outputs together: a and b must belong to the same set of points that the flags
        // describe, not to a fit made before the last removal.
        RefLine ref = ReferenceLine(kept);
        ExpectRelative(ref.a, a, 1e-12);
        ExpectRelative(ref.b, b, 1e-12);
        kObject_Destroy(flags);
        live.ExpectBalanced();
    }
}

TEST(FitLineIterative, RemovesGrossOutliersFirst)
{
    std::vector<kPoint64f> pts;
    for (int i = 0; i < 20; ++i) pts.push_back(K(i * 5, 0.25 * i * 5 + 4));
    // Index 19 is the end of the line at x = 95, where a shifted point tilts the fit most. The
    // budget equals the four outliers, so a good point flagged by mistake would leave an outlier
    // in.
    const int outliers[] = {2, 7, 13, 19};
    const double jumps[] = {20, -25, 30, -22};
    for (int j = 0; j < 4; ++j) pts[outliers[j]].y += jumps[j];

    LiveObjects live;
    void* flags = nullptr;
    double a, b;
    Qvl::FitLineIterative(pts.data(), 20, 20, &a, &b, &flags, nullptr);   // 20 * 0.2 = 4
    std::vector<int> f = Flags(flags);
    for (int i = 0; i < 20; ++i)
    {
        const bool isOutlier = i == 2 || i == 7 || i == 13 || i == 19;
        EXPECT_EQ(isOutlier ? 1 : 0, f[i]) << i;
    }
    EXPECT_NEAR(0.25, a, 1e-9);
    EXPECT_NEAR(4, b, 1e-9);
    kObject_Destroy(flags);

    // Without an output the flag list is destroyed inside.
    Qvl::FitLineIterative(pts.data(), 20, 20, &a, &b, nullptr, nullptr);
    // live was opened before the first call, so the balance check after this covers both the list
    // returned and the one kept inside.
    EXPECT_NEAR(0.25, a, 1e-9);
    live.ExpectBalanced();
}

// Three sets where points or lines have no usable value. The flag list is still handed back in
// each, so it has to be destroyed even when nothing was flagged.
TEST(FitLineIterative, NullPointsTakeRemovalsAndDegenerateLines)
{
    // A point with a null x is not fitted but is the farthest from the line; it uses up the removal.
    std::vector<kPoint64f> pts = {K(0, 1), K(1, 3), K(kNull, 0), K(2, 5), K(3, 7), K(4, 9.5)};
    void* flags = nullptr;
    double a, b;
    // 6 * 0.2 = 1.2 rounds down to one removal. The null point takes it, so (4, 9.5) stays in the
    // fit although it is off the line through the others.
    Qvl::FitLineIterative(pts.data(), 6, 20, &a, &b, &flags, nullptr);   // k = 1
    std::vector<int> f = Flags(flags);
    EXPECT_EQ((std::vector<int>{0, 0, 1, 0, 0, 0}), f);
    RefLine ref = ReferenceLine({K(0, 1), K(1, 3), K(2, 5), K(3, 7), K(4, 9.5)});
    ExpectRelative(ref.a, a, 1e-12);
    kObject_Destroy(flags);

    // Data on one x: infinite slope, every distance is NaN, nothing is flagged.
    std::vector<kPoint64f> vertical = {K(2, 0), K(2, 1), K(2, 5), K(2, 9)};
    flags = nullptr;
    // Half of four points allows two removals, yet none is made, because no comparison with a NaN
    // distance can pick a farthest point.
    Qvl::FitLineIterative(vertical.data(), 4, 50, &a, &b, &flags, nullptr);
    EXPECT_TRUE(std::isinf(a));
    EXPECT_EQ(0, CountSet(Flags(flags)));
    kObject_Destroy(flags);

    // All points equal: null line, finished at once.
    std::vector<kPoint64f> same = {K(1, 1), K(1, 1), K(1, 1)};
    flags = nullptr;
    a = b = 0;
    Qvl::FitLineIterative(same.data(), 3, 50, &a, &b, &flags, nullptr);
    EXPECT_EQ(kNull, a);
    EXPECT_EQ(kNull, b);
    EXPECT_EQ(0, CountSet(Flags(flags)));
    kObject_Destroy(flags);
}

// A count below two and a null array are both parameter errors. The outputs are set to null before
// the throw, so a caller that catches it doesn't see its old 5s.
TEST(FitLineIterative, Failures)
{
    std::vector<kPoint64f> pts = {K(0, 0), K(1, 1), K(2, 2), K(3, 3)};
    double a = 5, b = 5;
    ExpectThrow([&] { Qvl::FitLineIterative(pts.data(), 1, 50, &a, &b, nullptr, nullptr); }, kERROR_PARAMETER,
                "FitLineIterative");
    EXPECT_EQ(kNull, a);
    EXPECT_EQ(kNull, b);
    ExpectThrow([&] { Qvl::FitLineIterative(nullptr, 4, 50, &a, &b, nullptr, nullptr); }, kERROR_PARAMETER,
                "FitLineIterative");

    // A failing list operation passes its status through and leaves nothing behind.
    struct Fault { const char* call; k64u nth; };
    // Each row makes the nth call of the named list function fail, so the fit is stopped at
    // different stages with different lists already built. flags must stay null in each case: the
    // list is handed out only on success.
    const Fault faults[] = {{"kArrayList_Construct", 1}, {"kArrayList_Construct", 2}, {"kArrayList_Add", 1},
                            {"kArrayList_Add", 4}, {"kArrayList_AddCount", 1}};
    for (const Fault& f : faults)
    {
        LiveObjects live;
        kFault_Reset();
        kFault_Arm(f.call, f.nth, kERROR_MEMORY);
        void* flags = nullptr;
        ExpectThrow([&] { Qvl::FitLineIterative(pts.data(), 4, 50, &a, &b, &flags, nullptr); }, kERROR_MEMORY,
                    "FitLineIterative");
        kFault_Reset();
        EXPECT_EQ(nullptr, flags);
        live.ExpectBalanced();
    }
}

// ---- random sample consensus -----------------------------------------------------------------

TEST(FitLineRansac, RecoversLineAmongOutliersSeeded)
{
    std::vector<kPoint64f> pts;
    for (int i = 0; i < 30; ++i) pts.push_back(K(i, 0.5 * i + 2));
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> jump(20, 50);
    // Outliers sit alternately above and below by 20 to 50, at least 20 / sqrt(1.25) = 17.9 away
    // at right angles, far beyond the 0.01 inlier limit.
    for (int i = 0; i < 10; ++i) pts.push_back(K(i * 3 + 0.5, 0.5 * (i * 3 + 0.5) + 2 + (i % 2 ? jump(rng) : -jump(rng))));

    for (k64u seed : {1ull, 2ull, 12345ull})
    {
        LiveObjects live;
        kRandom_Seed(seed);
        double a = 0, b = 0;
        // A sample of 4 from 40 points, 30 of them good, is free of outliers with a chance of
        // about 0.3, so 300 rounds give roughly 90 good samples. That is why the result can be
        // demanded for every seed.
        Qvl::FitLineRansac(pts.data(), (unsigned)pts.size(), 0.1, 300, 0.01, &a, &b);   // samples of 4
        EXPECT_NEAR(0.5, a, 1e-9);
        EXPECT_NEAR(2, b, 1e-9);
        live.ExpectBalanced();
    }

    // The same seed gives the same result.
    double a1, b1, a2, b2;
    std::vector<kPoint64f> noisy = pts;
    // A repeatable ripple of at most 0.05, below the inlier limit of 0.08, so that different
    // samples give slightly different lines and equal results actually depend on the draws.
    for (kPoint64f& p : noisy) p.y += std::sin(p.x * 12.9898) * 0.05;
    kRandom_Seed(99);
    Qvl::FitLineRansac(noisy.data(), (unsigned)noisy.size(), 0.2, 50, 0.08, &a1, &b1);
    // The generator is shared state that the first run has advanced; without seeding again the
    // second run would draw other samples and exact equality couldn't be expected.
    kRandom_Seed(99);
    Qvl::FitLineRansac(noisy.data(), (unsigned)noisy.size(), 0.2, 50, 0.08, &a2, &b2);
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(b1, b2);
    EXPECT_NEAR(0.5, a1, 0.01);
}

TEST(FitLineRansac, EdgeCasesAndFailures)
{
    std::vector<kPoint64f> pts = {K(0, 0), K(1, 1), K(2, 2), K(3, 3), K(4, 4)};
    double a = 42, b = 43;

    // No iterations: the caller's values stay.
    Qvl::FitLineRansac(pts.data(), 5, 0.5, 0, 0.1, &a, &b);
    EXPECT_EQ(42, a);
    EXPECT_EQ(43, b);

    // Sample size 3 (the floor), or the whole set with a fraction of 1 or more.
    ExpectThrow([&] { Qvl::FitLineRansac(pts.data(), 2, 0.5, 10, 0.1, &a, &b); }, kERROR, "FitLineRansac");
    ExpectThrow([&] { Qvl::FitLineRansac(nullptr, 5, 0.5, 10, 0.1, &a, &b); }, kERROR, "FitLineRansac");
    for (double fraction : {-1.0, 0.0, (double)NAN, 0.7, 1.0, 3.0})
    {
        kRandom_Seed(7);
        a = b = 0;
        Qvl::FitLineRansac(pts.data(), 5, fraction, 20, 0.1, &a, &b);
        EXPECT_NEAR(1, a, 1e-12) << fraction;
        EXPECT_NEAR(0, b, 1e-12) << fraction;
    }

    // A list failure passes through without leaks.
    LiveObjects live;
    kFault_Reset();
    kFault_Arm("kArrayList_Construct", 2, kERROR_MEMORY);
    ExpectThrow([&] { Qvl::FitLineRansac(pts.data(), 5, 0.5, 10, 0.1, &a, &b); }, kERROR_MEMORY, "FitLineRansac");
    kFault_Reset();
    // A different status from the one before shows that the list's own code is passed on, not
    // replaced by a general one. live spans both failures.
    kFault_Arm("kArrayList_Add", 5, kERROR_FULL);
    ExpectThrow([&] { Qvl::FitLineRansac(pts.data(), 5, 0.5, 10, 0.1, &a, &b); }, kERROR_FULL, "FitLineRansac");
    kFault_Reset();
    live.ExpectBalanced();
}

TEST(FitLineRansac, SampleWithoutLineIsSkipped)
{
    // Every sample of equal points fits no line. Counting "inliers" of that null line would
    // admit points near x in [-1, 0] and then write a null line; it must leave a and b alone.
    std::vector<kPoint64f> same(6, K(-0.5, 0.25));
    double a = 42, b = 43;
    kRandom_Seed(3);
    Qvl::FitLineRansac(same.data(), 6, 0.5, 25, 0.1, &a, &b);
    EXPECT_EQ(42, a);
    EXPECT_EQ(43, b);

    // Data on one x gives infinite sample lines: skipped too.
    std::vector<kPoint64f> vertical = {K(2, 0), K(2, 1), K(2, 5), K(2, 9)};
    // 4 * 0.5 = 2 is raised to a sample of 3. Whichever points are drawn, all lie on x = 2, so no
    // seed is needed, and 42 and 43 must survive this call as well.
    Qvl::FitLineRansac(vertical.data(), 4, 0.5, 25, 0.1, &a, &b);
    EXPECT_EQ(42, a);
    EXPECT_EQ(43, b);
}

// ---- polynomial --------------------------------------------------------------------------------

TEST(FitPolynomial, EdgeCases)
{
    std::vector<kPoint64f> line = {K(0, 1), K(1, 3), K(2, 5), K(3, 7)};
    // Coefficients are stored constant term first, and order + 1 of them are written. The 9 left
    // in c[2] shows that an order 1 fit stops after two.
    double c[5] = {9, 9, 9, 9, 9};
    ASSERT_EQ(0, Qvl::FitPolynomial(line.data(), 4, 1, c));
    EXPECT_NEAR(1, c[0], 1e-12);
    EXPECT_NEAR(2, c[1], 1e-12);
    EXPECT_EQ(9, c[2]);

    // Order not below the count, a zero pivot (all x equal), null arguments: -1, nothing written.
    struct Case { std::vector<kPoint64f> pts; unsigned order; };
    // With every x equal to 0 the sums of x and x squared are exactly 0, so the pivot is exactly
    // zero. Failure is a return value here, not a throw, and the coefficients must be left as they
    // were.
    const Case failing[] = {
        {{K(0, 1), K(1, 2), K(2, 0)}, 3},
        {{K(0, 1), K(1, 2), K(2, 0)}, 5},
        {{}, 0},
        {{K(0, 1), K(0, 2), K(0, 3)}, 1},
    };
    for (const Case& f : failing)
    {
        double d[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(-1, Qvl::FitPolynomial(f.pts.data(), (unsigned)f.pts.size(), f.order, d));
        for (double v : d) EXPECT_EQ(9, v);
    }
    EXPECT_EQ(-1, Qvl::FitPolynomial(nullptr, 4, 1, c));
    EXPECT_EQ(-1, Qvl::FitPolynomial(line.data(), 4, 1, nullptr));

    // Order 0 is the mean; order count - 1 interpolates.
    std::vector<kPoint64f> three = {K(-1, 4), K(0, 1), K(2, 7)};
    // (4 + 1 + 7) / 3 = 4. With order 2 the three points fix the curve: at x = 2 it gives 8 - 2 +
    // 1 = 7.
    ASSERT_EQ(0, Qvl::FitPolynomial(three.data(), 3, 0, c));
    EXPECT_NEAR(4, c[0], 1e-12);
    ASSERT_EQ(0, Qvl::FitPolynomial(three.data(), 3, 2, c));   // y = 2x^2 - x + 1
    EXPECT_NEAR(1, c[0], 1e-11);
    EXPECT_NEAR(-1, c[1], 1e-11);
    EXPECT_NEAR(2, c[2], 1e-11);
}

TEST(FitPolynomial, AgreesWithSvdOnVandermondeSeeded)
{
    // The reference solves the tall system of powers directly by SVD, a separate route to the same
    // least-squares answer.
    std::mt19937 rng(1092);
    std::uniform_real_distribution<double> u(-10, 10), coef(-3, 3);
    std::normal_distribution<double> noise(0, 0.5);
    for (unsigned order = 1; order <= 4; ++order)
    {
        for (int trial = 0; trial < 5; ++trial)
        {
            std::vector<double> truth(order + 1);
            for (double& t : truth) t = coef(rng);
            std::vector<kPoint64f> pts;
            cv::Mat V(50, (int)order + 1, CV_64F), y(50, 1, CV_64F);
            for (int i = 0; i < 50; ++i)
            {
                const double x = u(rng);
                double value = 0, power = 1;
                // The power is multiplied up after each column, so column j holds x to the j and
                // column 0 is 1 whatever x is, matching the constant-first order of the
                // coefficients.
                for (unsigned j = 0; j <= order; ++j, power *= x)
                {
                    value += truth[j] * power;
                    V.at<double>(i, (int)j) = power;
                }
                // Trial 0 has no noise, so the fit must return the coefficients the points were
                // made from. With noise, only agreement with the reference can be asked for.
                pts.push_back(K(x, value + (trial ? noise(rng) : 0.0)));
                y.at<double>(i, 0) = pts.back().y;
            }
            cv::Mat ref;
            ASSERT_TRUE(cv::solve(V, y, ref, cv::DECOMP_SVD));

            std::vector<double> c(order + 1);
            ASSERT_EQ(0, Qvl::FitPolynomial(pts.data(), 50, order, c.data()));
            for (unsigned j = 0; j <= order; ++j)
            {
                EXPECT_NEAR(ref.at<double>((int)j, 0), c[j], 1e-9 * std::max(1.0, std::fabs(ref.at<double>((int)j, 0))))
                    << "order " << order << " coefficient " << j;
                if (trial == 0)
                {
                    EXPECT_NEAR(truth[j], c[j], 1e-9 * std::max(1.0, std::fabs(truth[j])));
                }
            }
        }
    }
}

TEST(FitPolynomial, EvaluationByHorner)
{
    // The order decides how many of the four coefficients are read: order 2 at -2 gives 1.5 + 4 +
    // 1 = 6.5 and ignores the 3. Order 3 at 0.5 nests as ((3 * 0.5 + 0.25) * 0.5 - 2) * 0.5 + 1.5
    // = 0.9375.
    const double c[] = {1.5, -2, 0.25, 3};
    struct Case { unsigned order; double x, expected; };
    const Case cases[] = {
        {0, 123.0, 1.5},
        {1, 2.0, 1.5 - 4},
        {2, -2.0, 1.5 + 4 + 1},
        {3, 0.5, 1.5 - 1 + 0.0625 + 0.375},
        {3, 0.0, 1.5},
        {3, -3.0, 1.5 + 6 + 2.25 - 81},
    };
    for (const Case& k : cases) EXPECT_DOUBLE_EQ(k.expected, Qvl::CalculatePolynomialValue(c, k.order, k.x));

    // A fit and its evaluation reproduce an exact cubic.
    std::vector<kPoint64f> pts;
    for (int i = -5; i <= 5; ++i)
    {
        const double x = i * 0.7;
        pts.push_back(K(x, Qvl::CalculatePolynomialValue(c, 3, x)));
    }
    double fit[4];
    ASSERT_EQ(0, Qvl::FitPolynomial(pts.data(), (unsigned)pts.size(), 3, fit));
    // Compares values at points that weren't fitted; -4 even lies outside the sampled range of
    // -3.5 to 3.5, where errors in the high coefficients grow fastest.
    for (double x : {-4.0, 0.3, 2.9}) EXPECT_NEAR(Qvl::CalculatePolynomialValue(c, 3, x), Qvl::CalculatePolynomialValue(fit, 3, x), 1e-9);
}
