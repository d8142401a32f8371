/* The least-squares and circumscribed circles against their plain step-by-step forms. */
#include <QdkVisionLib/Fitting/FitCircle.h>
#include <QdkVisionLib/Fitting/FitCircumscribed.h>

#include "CirclePlain.h"
#include "FitTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <cmath>
#include <random>
#include <vector>

using namespace fittest;

namespace
{
// Builds synthetic point sets and checks the library's two circle fits against reference
// implementations from the plain namespace. The least-squares tests compare within a relative
// tolerance, or, for badly conditioned sets, by which result lies closer to a long double
// solution. The enclosing-circle tests demand exactly equal doubles, and they run once for each
// setting of a code-path switch that the fixture sets before a test and resets after it. Each test
// seeds its own generator and draws its cases from it in sequence, so adding or reordering cases
// changes the points of later ones.
typedef std::vector<kPoint64f> Points;

/* n points on an arc of `span` radians from `start`, radial noise sigma. */
Points Arc(std::mt19937& rng, double cx, double cy, double r, int n, double start, double span, double sigma)
{
    std::uniform_real_distribution<double> t(0, 1);
    // The standard requires a positive deviation, so a sigma of 0 builds the distribution with 1;
    // it is then not drawn from, and the points lie on the circle up to rounding.
    std::normal_distribution<double> noise(0, sigma > 0 ? sigma : 1);
    Points pts;
    for (int i = 0; i < n; ++i)
    {
        // The angle is drawn before the noise, and at random rather than in even steps, so the
        // points come unordered along the arc.
        const double a = start + span * t(rng), rr = r + (sigma > 0 ? noise(rng) : 0);
        pts.push_back(K(cx + rr * std::cos(a), cy + rr * std::sin(a)));
    }
    return pts;
}

struct LdCircle
{
    long double cx, cy, r;
};

/* The algebraic circle in long double: Householder QR of the system about the mean. */
LdCircle LongDoubleCircle(const Points& pts)
{
    // There is no rank check here: callers must pass at least three points that do not lie on one
    // line, otherwise the divisions by vv or diag break down.
    const size_t n = pts.size();
    // Working about the mean keeps a far-off centre from making the coordinate columns almost
    // parallel to the column of ones, which would cost most of the digits.
    long double mx = 0, my = 0;
    for (const kPoint64f& p : pts)
    {
        mx += p.x;
        my += p.y;
    }
    mx /= n;
    my /= n;
    std::vector<long double> a(4 * n);
    for (size_t i = 0; i < n; ++i)
    {
        // Each row states 2ax + 2by + c = x² + y², with c = r² - a² - b². For centre (1, 2) and
        // radius 5, c is 20, and the point (6, 2) gives 12a + 4b + c = 40, which holds: 12 + 8 +
        // 20.
        const long double x = pts[i].x - mx, y = pts[i].y - my;
        a[4 * i] = 2 * x;
        a[4 * i + 1] = 2 * y;
        a[4 * i + 2] = 1;
        a[4 * i + 3] = x * x + y * y;
    }
    long double diag[3];
    for (size_t j = 0; j < 3; ++j)
    {
        long double norm = 0;
        for (size_t i = j; i < n; ++i) norm += a[4 * i + j] * a[4 * i + j];
        norm = std::sqrt(norm);
        // The norm takes the sign opposite to the pivot, so the subtraction for v0 adds two
        // magnitudes and nothing cancels.
        if (a[4 * j + j] > 0) norm = -norm;
        const long double v0 = a[4 * j + j] - norm;
        // Column j now holds the reflection vector from row j down. The diagonal entry of the
        // triangular factor no longer fits there and goes to diag instead.
        a[4 * j + j] = v0;
        // This is the squared length of the reflection vector: norm² - p² + (p - norm)² reduces to
        // -2 * norm * (p - norm) for pivot p.
        const long double vv = -2 * norm * v0;
        // Running to column 3 also reflects the right-hand side, so the orthogonal factor need not
        // be stored.
        for (size_t c = j + 1; c < 4; ++c)
        {
            long double s = 0;
            // The whole dot product must be finished before the next loop changes column c.
            for (size_t i = j; i < n; ++i) s += a[4 * i + j] * a[4 * i + c];
            for (size_t i = j; i < n; ++i) a[4 * i + c] -= 2 * s / vv * a[4 * i + j];
        }
        diag[j] = norm;
    }
    long double s[3];
    // Back substitution visits 2, 1, 0; testing before decrementing lets the unsigned index stop
    // without wrapping.
    for (size_t jj = 3; jj-- > 0;)
    {
        long double t = a[4 * jj + 3];
        for (size_t i = jj + 1; i < 3; ++i) t -= a[4 * jj + i] * s[i];
        s[jj] = t / diag[jj];
    }
    // Only the centre needs the mean added back, since a shift leaves the radius alone. The radius
    // undoes c: with a = 1, b = 2, c = 20 it is sqrt(1 + 4 + 20) = 5.
    return {s[0] + mx, s[1] + my, std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2])};
}

void Fit(const Points& pts, double percent, kPoint64f* c, double* r, Points* removed = nullptr)
{
    // The percentage goes straight to the library, whereas plain::Lsc takes a number of points, so
    // a caller that removes outliers has to convert it for the reference.
    Qvl::FitCircle_LSC(pts.data(), (unsigned)pts.size(), percent, c, r, nullptr, removed);
}
}

// ---- least squares ---------------------------------------------------------------------------

TEST(FitCircleLSCPaths, WellConditionedRingsMatchThePlainSolve)
{
    // Rings and arcs over half a turn, odd sizes around the solver's blocks, near the origin.
    struct Case { int n; double cx, cy, r, span, sigma; };
    const Case cases[] = {{3, 0.5, -1, 2, 6.2, 0},     {4, 0, 0, 1, 6.2, 0.01},    {127, 3, 4, 10, 6.28, 0.1},
                          {129, -2, 1, 5, 4, 0.05},    {1000, 10, -20, 50, 6.28, 0.5}, {4097, 0, 0, 3, 3.5, 0.02},
                          {100001, 1, 1, 30, 6.28, 0.3}};
    std::mt19937 rng(42);
    for (const Case& c : cases)
    {
        const Points pts = Arc(rng, c.cx, c.cy, c.r, c.n, 0.3, c.span, c.sigma);
        const plain::Circle ref = plain::Lsc(pts, 0);
        kPoint64f centre;
        double r;
        Fit(pts, 0, &centre, &r);
        // The tolerance follows the largest magnitude involved, because rounding in the centre
        // grows with the coordinates. A result of size 50 is allowed an error of 5e-11.
        const double scale = std::max({std::fabs(ref.cx), std::fabs(ref.cy), ref.r});
        EXPECT_NEAR(ref.cx, centre.x, 1e-12 * scale) << c.n;
        EXPECT_NEAR(ref.cy, centre.y, 1e-12 * scale) << c.n;
        EXPECT_NEAR(ref.r, r, 1e-12 * scale) << c.n;
    }
}

TEST(FitCircleLSCPaths, IllConditionedSetsAreAtLeastAsCloseToLongDouble)
{
    // Short arcs and rings far from the origin: the error of the centre and the radius from a
    // long-double solve may not grow.
    struct Case { int n; double cx, cy, r, span, sigma; };
    const Case cases[] = {{50, 1e4, -2e4, 5, 6.28, 1e-3},   {200, 3e5, 3e5, 20, 6.28, 0.01}, {1000, 0, 0, 100, 0.2, 0.01},
                          {1000, 50, 80, 100, 0.05, 1e-4},  {300, -7e3, 2e3, 40, 0.5, 0.01}, {5000, 2e6, -1e6, 1, 6.28, 1e-5},
                          {64, 1e3, 1e3, 0.01, 6.28, 0},    {2000, 1e5, 0, 500, 0.1, 0.001}};
    std::mt19937 rng(4242);
    for (const Case& c : cases)
    {
        const Points pts = Arc(rng, c.cx, c.cy, c.r, c.n, 1.1, c.span, c.sigma);
        // The yardstick is the exact least-squares answer for these points, not the circle they
        // were generated from, because noise moves the best fit away from that circle.
        const LdCircle ld = LongDoubleCircle(pts);
        plain::Circle old;
        bool oldSolved = true;
        try
        {
            old = plain::Lsc(pts, 0);
        }
        catch (const std::exception&)
        {
            oldSolved = false;   // refused as rank-deficient before: anything solved is closer
        }
        kPoint64f centre;
        double r;
        Fit(pts, 0, &centre, &r);
        const long double newCentre = std::hypot(centre.x - ld.cx, centre.y - ld.cy), newRadius = std::fabs(r - ld.r);
        // This bound applies even when the plain solve threw, so a bad result cannot pass for lack
        // of a rival. It scales with the radius: 2e-5 for radius 20, 1e-8 for radius 0.01.
        EXPECT_LT(newCentre, 1e-6 * c.r) << c.n << " " << c.cx;
        if (!oldSolved)
            continue;
        const long double oldCentre = std::hypot(old.cx - ld.cx, old.cy - ld.cy), oldRadius = std::fabs(old.r - ld.r);
        // Equality is accepted, so a fit that rounds exactly like the plain one still passes.
        EXPECT_LE(newCentre, oldCentre) << c.n << " " << c.cx << " " << c.span;
        EXPECT_LE(newRadius, oldRadius) << c.n << " " << c.cx << " " << c.span;
    }
}

// Removing one point changes the fit that judges the next, so a single different choice can alter
// the rest of the sequence. Sizes run from 10 to 283 points, on arcs of 3 or 6.2 radians.
TEST(FitCircleLSCPaths, OutlierRemovalTakesTheSamePoints)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 40; ++trial)
    {
        const int n = 10 + trial * 7;
        Points pts = Arc(rng, 20 * u(rng), 20 * u(rng), 5 + trial, n, u(rng), 3 + 3.2 * (trial % 2), 0.05);
        // The index k * 5 stays below n because k is below n / 8, so each shifted point is a
        // different one.
        for (int k = 0; k < n / 8; ++k) pts[(size_t)(k * 5 % n)].x += 3 * u(rng);   // gross outliers
        const double percent = 5 + trial % 30;
        // The fraction is cut off, not rounded: 45 points at 10 percent give 4.5 and so 4
        // removals. The cap leaves three points for a circle, though at 34 percent or less and 10
        // or more points it is not reached.
        const unsigned removals = std::min<unsigned>((unsigned)(n * (percent / 100)), n - 3);
        const plain::Circle ref = plain::Lsc(pts, removals);
        kPoint64f centre;
        double r;
        Points removed;
        Fit(pts, percent, &centre, &r, &removed);
        // A size mismatch has to end the test here, since the loop indexes both lists by the
        // length of one.
        ASSERT_EQ(ref.removed.size(), removed.size()) << trial;
        for (size_t i = 0; i < removed.size(); ++i)
        {
            // Comparing index by index makes the order of removal part of the check, not just the
            // set of points.
            EXPECT_EQ(ref.removed[i].x, removed[i].x) << trial << " " << i;
            EXPECT_EQ(ref.removed[i].y, removed[i].y) << trial << " " << i;
        }
        EXPECT_NEAR(ref.r, r, 1e-12 * std::max({ref.r, std::fabs(ref.cx), std::fabs(ref.cy)})) << trial;
    }
}

// ---- circumscribed ---------------------------------------------------------------------------

namespace
{
// Both implementations must agree on failure as well as on success: either both throw, or neither
// does and the outputs match. A fatal assertion leaves only this function, so the caller's loop
// goes on to the next set, and the label tells which set failed.
void ExpectSameEnclosing(const Points& pts, const std::string& label)
{
    plain::Enclosing ref;
    bool refThrew = false;
    try
    {
        // The exception is only noted here, because whether it is right depends on what the
        // library does with the same points.
        ref = plain::Mcc(pts.data(), (unsigned)pts.size());
    }
    catch (const std::exception&)
    {
        refThrew = true;
    }
    kPoint64f c;
    double r, outer, inner;
    Points outerPts, innerPts, defining;
    try
    {
        Qvl::FitCircle_MCC(pts.data(), (unsigned)pts.size(), &c, &r, &outer, &inner, &outerPts, &innerPts, &defining);
    }
    catch (const Qo::Exception& e)
    {
        EXPECT_TRUE(refThrew) << label;
        EXPECT_EQ(-988, e.Status()) << label;
        // The outputs hold nothing to compare after a throw.
        return;
    }
    ASSERT_FALSE(refThrew) << label;
    // EXPECT_EQ on doubles allows no rounding difference, unlike EXPECT_DOUBLE_EQ. Reordering
    // arithmetic in either implementation can therefore fail these checks.
    EXPECT_EQ(ref.centre.x, c.x) << label;
    EXPECT_EQ(ref.centre.y, c.y) << label;
    EXPECT_EQ(ref.radius, r) << label;
    // The outer radius is held to the same reference value as the fitted radius, as the outermost
    // points lie on the enclosing circle itself.
    EXPECT_EQ(ref.radius, outer) << label;
    EXPECT_EQ(ref.inner, inner) << label;
    ASSERT_EQ(ref.defining.size(), defining.size()) << label;
    for (size_t i = 0; i < defining.size(); ++i)
    {
        EXPECT_EQ(ref.defining[i].x, defining[i].x) << label << " " << i;
        EXPECT_EQ(ref.defining[i].y, defining[i].y) << label << " " << i;
    }
    ASSERT_EQ(ref.innerPoints.size(), innerPts.size()) << label;
    // Beyond the count, only the first inner point is compared, and an empty list has no first
    // element to read.
    if (!innerPts.empty())
    {
        EXPECT_EQ(ref.innerPoints[0].x, innerPts[0].x) << label;
        EXPECT_EQ(ref.innerPoints[0].y, innerPts[0].y) << label;
    }
}
}

/* Both the baseline code and, where the processor has it, the wide one. */
class FitCircleMCCPaths : public testing::TestWithParam<bool>
{
protected:
    // The switch is state outside the fixture that outlasts a call, so it has to be set before any
    // fit in the test body.
    void SetUp() override { Qvl::FitCircle_MCC_UseBaseline(GetParam()); }
    // GoogleTest runs this after a failed assertion too, so the baseline choice does not leak into
    // later tests.
    void TearDown() override { Qvl::FitCircle_MCC_UseBaseline(false); }
};

INSTANTIATE_TEST_SUITE_P(Code, FitCircleMCCPaths, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Baseline" : "Chosen"; });

TEST_P(FitCircleMCCPaths, BitIdenticalToTheFullCheckOnRandomSets)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> u(-1, 1);
    std::uniform_int_distribution<int> cell(-6, 6);
    for (int trial = 0; trial < 300; ++trial)
    {
        // Sizes range from 4 to 503, and since 37 and 500 share no factor, no size repeats within
        // the 300 trials. Trial 14 gives 518 % 500 + 4 = 22 points.
        const int n = 4 + (trial * 37) % 500;
        // The periods 5 and 7 share no factor with the 6 shapes, so every shape meets the near and
        // the far offsets.
        const double ox = trial % 5 == 0 ? 1e5 * u(rng) : 10 * u(rng), oy = trial % 7 == 0 ? -3e4 : u(rng);
        Points pts;
        switch (trial % 6)
        {
        case 0:   // noisy ring
            pts = Arc(rng, ox, oy, 20, n, 0, 6.283185307179586, 0.05);
            break;
        case 1:   // filled disc
            for (int i = 0; i < n; ++i)
            {
                // The square root spreads the points evenly by area; without it they would crowd
                // around the centre.
                const double a = 3.14159 * u(rng), rr = 15 * std::sqrt(std::fabs(u(rng)));
                pts.push_back(K(ox + rr * std::cos(a), oy + rr * std::sin(a)));
            }
            break;
        case 2:   // a grid: equal x and y everywhere, vertical and horizontal bisectors
            // There are only 13 x 13 = 169 cells, so larger sets are bound to contain exact
            // duplicates.
            for (int i = 0; i < n; ++i) pts.push_back(K(ox + cell(rng), oy + 0.5 * cell(rng)));
            break;
        case 3:   // a short arc, and a wide flat set
            pts = Arc(rng, ox, oy, 50, n, u(rng), 0.4 + std::fabs(u(rng)), 0.01);
            break;
        case 4:   // repeats: a few points many times over
        {
            Points base = Arc(rng, ox, oy, 3, 5, 0, 6.283185307179586, 0.2);
            // Stepping by 7 through five points reaches all of them in any five successive turns,
            // and the trial number shifts which comes first.
            for (int i = 0; i < n; ++i) pts.push_back(base[(size_t)(i * 7 + trial) % base.size()]);
            break;
        }
        default:   // a regular polygon with points on its circle and inside
            for (int i = 0; i < n; ++i)
            {
                // Eight of the twelve directions lie on the circle of radius 10; those at
                // multiples of 90 degrees fall at random radii. Past twelve points the rim
                // repeats, which gives many ties over which points define the circle.
                const double a = 2 * 3.141592653589793 * (i % 12) / 12, rr = i % 3 ? 10 : 10 * std::fabs(u(rng));
                pts.push_back(K(ox + rr * std::cos(a), oy + rr * std::sin(a)));
            }
            break;
        }
        ExpectSameEnclosing(pts, "trial " + std::to_string(trial));
    }
}

TEST_P(FitCircleMCCPaths, BitIdenticalOnTheDocumentedAndDegenerateSets)
{
    // The second set is settled by two points: the circle on (0, 0) and (10, 0) has radius 5 and
    // covers the rest. In the third, (5, 7) lies outside that circle, so three points are needed.
    // In the last, squared coordinates are near 1e16, where doubles are 2 apart, so unit
    // differences drown in careless arithmetic.
    const std::vector<Points> sets = {
        {K(0, 0), K(4, 0), K(4, 4), K(0, 4), K(1, 1)},
        {K(0, 0), K(10, 0), K(5, 1), K(5, 2)},
        {K(0, 0), K(10, 0), K(5, 7), K(5, 3)},
        {K(1, 0), K(0.5, 0.8660254037844386), K(-0.5, 0.8660254037844386), K(-1, 0), K(-0.5, -0.8660254037844386),
         K(0.5, -0.8660254037844386)},
        {K(0, 0), K(1, 1), K(2, 2), K(3, 3), K(4, 4)},                       // collinear
        {K(2, 3), K(2, 3), K(2, 3), K(2, 3)},                                // all equal
        {K(0, 0), K(0, 0), K(5, 0), K(5, 0), K(2.5, 1e-9)},
        {K(1e8, 1e8), K(1e8 + 1, 1e8), K(1e8, 1e8 + 1), K(1e8 + 0.5, 1e8 + 0.5)},
    };
    for (size_t i = 0; i < sets.size(); ++i) ExpectSameEnclosing(sets[i], "set " + std::to_string(i));

    std::mt19937 rng(5);
    const Points large = Arc(rng, 3, -2, 40, 20001, 0, 6.283185307179586, 0.05);
    ExpectSameEnclosing(large, "20001 on a ring");
}

/* Sets where the decisions sit at the FLT_EPSILON margin or the construction is badly conditioned:
 * rings whose radii differ by about FLT_EPSILON, far from or near the origin, tiny and huge,
 * nearly collinear, rotated so that bisectors and search lines come near vertical, and copies of
 * points a FLT_EPSILON apart. Every output must match the full check. */
TEST_P(FitCircleMCCPaths, BitIdenticalAtTheMarginAndOnIllConditionedSets)
{
    struct Family
    {
        const char* name;
        double offset;   // distance of the centre from the origin
        double radius;
        double sigma;    // radial noise
        double arc;      // angle covered
        double squeeze;  // y scale: below 1 the set is nearly collinear
    };
    const double fe = FLT_EPSILON;
    const Family families[] = {
        {"ring, noise at the margin", 3, 40, fe, 6.283185307179586, 1},
        {"few points at the margin", 0.5, 1, fe, 6.283185307179586, 1},
        {"ring, noise below the margin", 1, 5, 0.3 * fe, 6.283185307179586, 1},
        {"ring far away, noise at the margin", 1e6, 40, fe, 6.283185307179586, 1},
        {"ring very far away", 1e8, 40, 0.05, 6.283185307179586, 1},
        {"huge ring", 0, 1e9, 1, 6.283185307179586, 1},
        {"tiny ring, within the margin", 0.5, 1e-7, 1e-9, 6.283185307179586, 1},
        {"small ring, a few margins wide", 2, 1e-5, 1e-7, 6.283185307179586, 1},
        {"short arc at the margin", 0, 100, fe, 0.05, 1},
        {"nearly collinear", 10, 30, 0.01, 6.283185307179586, 1e-9},
        {"flat at the margin", -4, 30, 0.01, 6.283185307179586, fe},
    };
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(-1, 1);
    for (const Family& f : families)
    {
        // Radius 1 picks out the single family of small sets, 4 to 15 points each, which gets many
        // more trials. Giving another family that radius would change its sizes and trial count as
        // well.
        for (int trial = 0; trial < (f.radius == 1 ? 3000 : 120); ++trial)
        {
            const int n = f.radius == 1 ? 4 + trial % 12 : 5 + (trial * 53) % 300;
            const double turn = 3.141592653589793 * u(rng);
            // Some trials turn the set to a quarter turn within 1e-9 or FLT_EPSILON: vertical lines.
            const double angle = trial % 4 == 1 ? 1.5707963267948966 + 1e-9 * u(rng)
                                 : trial % 4 == 2 ? fe * u(rng)
                                                  : turn;
            const double ca = std::cos(angle), sa = std::sin(angle);
            const double ox = f.offset * std::cos(turn), oy = f.offset * std::sin(turn);
            // The set is built around the origin so that the squeeze and the turn below act about
            // its own centre; the offset is added last.
            Points pts = Arc(rng, 0, 0, f.radius, n, u(rng), f.arc, f.sigma);
            for (kPoint64f& p : pts)
            {
                // Both old coordinates are copied first because each new one needs both. Squeezing
                // before turning makes the thin direction rotate with the set.
                const double x = p.x, y = p.y * f.squeeze;
                p = K(ox + ca * x - sa * y, oy + sa * x + ca * y);
            }
            // Near copies: a point moved by about FLT_EPSILON in each coordinate.
            if (trial % 3 == 0)
            {
                for (int k = 0; k < n / 10; ++k)
                {
                    // k * 7 stays below the original n, so copies are made of original points and
                    // not of earlier copies.
                    const kPoint64f p = pts[(size_t)k * 7 % pts.size()];
                    // The step grows with |x| so that it stays well above the spacing of doubles
                    // far from the origin: at x = 1e6 the move can reach about 0.12.
                    const double s = std::max(1.0, std::fabs(p.x));
                    pts.push_back(K(p.x + fe * s * u(rng), p.y + fe * s * u(rng)));
                }
            }
            ExpectSameEnclosing(pts, std::string(f.name) + ", trial " + std::to_string(trial));
        }
    }
}
