/* Convex hull, maximum inscribed circle and minimum zone circle: documented cases, OpenCV's hull,
 * and brute-force references over triples and pairs of small point sets. */
#include <QdkVisionLib/Fitting/FitCircle.h>
#include <QdkVisionLib/Fitting/FitInscribed.h>
#include <QdkVisionLib/Fitting/FitZone.h>
#include <QdkVisionLib/Fitting/FitCircumscribed.h>

#include <Qo/QoException.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Qvl::Point2d;
typedef std::vector<kPoint64f> Points;

const double kNull = -DBL_MAX;

kPoint64f P(double x, double y) { return {x, y}; }
Point2d<double> Q(double x, double y) { return {x, y}; }

double Dist(const kPoint64f& a, const kPoint64f& b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool Contains(const Points& list, const kPoint64f& p)
{
    for (const kPoint64f& q : list)
        if (q.x == p.x && q.y == p.y) return true;
    return false;
}

Points RandomPoints(size_t n, std::mt19937& rng, double size)
{
    std::uniform_real_distribution<double> u(0.0, size);
    Points pts(n);
    for (auto& p : pts) p = P(u(rng), u(rng));
    return pts;
}

/* Points near a circle, as a roundness measurement gives them. */
Points NoisyCircle(size_t n, std::mt19937& rng, double r, double noise)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Points pts(n);
    for (size_t i = 0; i < n; ++i)
    {
        const double a = 2 * M_PI * (i + 0.3 * u(rng)) / n;
        const double rr = r + noise * u(rng);
        pts[i] = P(3 + rr * std::cos(a), -2 + rr * std::sin(a));
    }
    return pts;
}

bool Circumcircle(const kPoint64f& a, const kPoint64f& b, const kPoint64f& c, kPoint64f* centre, double* r)
{
    const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    if (std::fabs(d) < 1e-12) return false;
    const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
    centre->x = (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d;
    centre->y = (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d;
    *r = Dist(*centre, a);
    return true;
}

/* Inside the convex hull of pts: on the inner side of every line through two points that has all
 * points on one side. */
bool InsideHullBrute(const Points& pts, const kPoint64f& c, double tol)
{
    for (size_t i = 0; i < pts.size(); ++i)
        for (size_t j = 0; j < pts.size(); ++j)
        {
            if (i == j || (pts[i].x == pts[j].x && pts[i].y == pts[j].y)) continue;
            const kPoint64f& a = pts[i];
            const kPoint64f& b = pts[j];
            const double len = Dist(a, b);
            bool allLeft = true;
            for (const kPoint64f& p : pts)
                if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < -1e-12 * len) allLeft = false;
            if (allLeft && (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) < -tol * len) return false;
        }
    return true;
}

/* The largest empty circle centred inside the hull, over the circumcircles of all triples. */
double MicBrute(const Points& pts)
{
    double best = -1;
    for (size_t i = 0; i < pts.size(); ++i)
        for (size_t j = i + 1; j < pts.size(); ++j)
            for (size_t k = j + 1; k < pts.size(); ++k)
            {
                kPoint64f c;
                double r;
                if (!Circumcircle(pts[i], pts[j], pts[k], &c, &r)) continue;
                bool empty = true;
                for (const kPoint64f& p : pts)
                    if (Dist(p, c) < r - 1e-9) empty = false;
                if (empty && InsideHullBrute(pts, c, 1e-9)) best = std::max(best, r);
            }
    return best;
}

double ZoneWidth(const Points& pts, const kPoint64f& c)
{
    double lo = DBL_MAX, hi = 0;
    for (const kPoint64f& p : pts)
    {
        lo = std::min(lo, Dist(p, c));
        hi = std::max(hi, Dist(p, c));
    }
    return hi - lo;
}

/* The narrowest zone: its centre is the circumcentre of three points (3 + 1 contacts) or where
 * the bisectors of two disjoint pairs cross (2 + 2 contacts). */
double MzcBrute(const Points& pts)
{
    double best = DBL_MAX;
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k)
            {
                kPoint64f c;
                double r;
                if (Circumcircle(pts[i], pts[j], pts[k], &c, &r)) best = std::min(best, ZoneWidth(pts, c));
            }
    for (size_t a = 0; a < n; ++a)
        for (size_t b = a + 1; b < n; ++b)
            for (size_t c = 0; c < n; ++c)
                for (size_t d = c + 1; d < n; ++d)
                {
                    if (c == a || c == b || d == a || d == b) continue;
                    // Bisector of (p, q): 2 (q - p) . X = |q|^2 - |p|^2.
                    const double a1 = 2 * (pts[b].x - pts[a].x), b1 = 2 * (pts[b].y - pts[a].y);
                    const double c1 = pts[b].x * pts[b].x + pts[b].y * pts[b].y - pts[a].x * pts[a].x - pts[a].y * pts[a].y;
                    const double a2 = 2 * (pts[d].x - pts[c].x), b2 = 2 * (pts[d].y - pts[c].y);
                    const double c2 = pts[d].x * pts[d].x + pts[d].y * pts[d].y - pts[c].x * pts[c].x - pts[c].y * pts[c].y;
                    const double det = a1 * b2 - a2 * b1;
                    if (std::fabs(det) < 1e-12) continue;
                    const kPoint64f x = P((c1 * b2 - c2 * b1) / det, (a1 * c2 - a2 * c1) / det);
                    best = std::min(best, ZoneWidth(pts, x));
                }
    return best;
}

struct Mic
{
    kPoint64f centre;
    double radius, outer, inner;
    Points outerPts, innerPts, defining;
    void Run(const Points& pts) { Run(pts.data(), (unsigned)pts.size()); }
    void Run(const kPoint64f* pts, unsigned n)
    {
        // Stale content shows that every list is emptied first.
        outerPts = innerPts = defining = {P(99, 99)};
        Qvl::FitCircle_MIC(pts, n, &centre, &radius, &outer, &inner, &outerPts, &innerPts, &defining);
    }
};

struct Mzc
{
    kPoint64f centre;
    double inner, outer;
    Points outerPts, innerPts;
    void Run(const Points& pts)
    {
        outerPts = innerPts = {P(99, 99)};
        Qvl::FitCircle_MZC(pts.data(), (unsigned)pts.size(), &centre, &inner, &outer, &outerPts, &innerPts);
    }
};

std::vector<std::pair<double, double>> XY(const std::vector<Point2d<double>>& v)
{
    std::vector<std::pair<double, double>> out;
    for (const auto& p : v) out.push_back({p.x, p.y});
    return out;
}
}

/* ---- convex hull ------------------------------------------------------------------------------ */

TEST(ConvexHull, DocumentedCases)
{
    typedef std::vector<std::pair<double, double>> V;
    struct Case
    {
        std::vector<Point2d<double>> in;
        V out;
    };
    const Case cases[] = {
        {{}, {}},
        {{Q(5, 5)}, {{5, 5}}},
        // Up to three points come back as given, even clockwise or collinear.
        {{Q(0, 0), Q(0, 1), Q(1, 0)}, {{0, 0}, {0, 1}, {1, 0}}},
        {{Q(2, 0), Q(1, 0), Q(0, 0)}, {{2, 0}, {1, 0}, {0, 0}}},
        {{Q(0, 0), Q(1, -2), Q(3, -1), Q(4, 1), Q(2, 3), Q(2.5, 0.5)}, {{0, 0}, {1, -2}, {3, -1}, {4, 1}, {2, 3}}},
        {{Q(3, 0), Q(0, 0), Q(2, 0), Q(1, 0)}, {{0, 0}, {3, 0}}},
        // Ties on x: ordered by y, so (0, 0) is not lost and the hull starts there.
        {{Q(0, 2), Q(0, 0), Q(0, 1), Q(2, 1)}, {{0, 0}, {2, 1}, {0, 2}}},
        {{Q(1, 1), Q(0, 1), Q(1, 0), Q(0, 0), Q(0.5, 0.5)}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XY(Qvl::ConvexHull(c.in.empty() ? nullptr : c.in.data(), (unsigned)c.in.size())), c.out);
    EXPECT_TRUE(Qvl::ConvexHull<Point2d<double>>(nullptr, 5).empty());

    // A coordinate that is not a number has no place in the order: that point is left out.
    const std::vector<Point2d<double>> withNan = {Q(0, 0), Q(NAN, 1), Q(2, 0), Q(1, NAN), Q(1, 2), Q(1, 1)};
    EXPECT_EQ(XY(Qvl::ConvexHull(withNan.data(), (unsigned)withNan.size())), (V{{0, 0}, {2, 0}, {1, 2}}));
}

TEST(ConvexHull, AgreesWithOpenCvOnGridPoints)
{
    std::mt19937 rng(7);
    for (int trial = 0; trial < 3000; ++trial)
    {
        // Small ranges give many ties on x and many collinear points.
        const int range = trial % 3 == 0 ? 4 : trial % 3 == 1 ? 10 : 1000;
        std::uniform_int_distribution<int> u(0, range);
        const int n = 4 + trial % 40;
        std::vector<Point2d<double>> pts(n);
        std::vector<cv::Point> cvPts(n);
        for (int i = 0; i < n; ++i)
        {
            cvPts[i] = cv::Point(u(rng), u(rng));
            pts[i] = Q(cvPts[i].x, cvPts[i].y);
        }
        std::vector<cv::Point> cvHull;
        cv::convexHull(cvPts, cvHull);
        std::set<std::pair<double, double>> expected;
        for (const cv::Point& p : cvHull) expected.insert({(double)p.x, (double)p.y});

        const std::vector<Point2d<double>> hull = Qvl::ConvexHull(pts.data(), (unsigned)n);
        const auto got = XY(hull);
        if (expected.size() < 3)
        {
            // All on one line: the two end points.
            ASSERT_EQ(got.size(), 2u) << "trial " << trial;
            continue;
        }
        const std::set<std::pair<double, double>> gotSet(got.begin(), got.end());
        ASSERT_EQ(gotSet, expected) << "trial " << trial;
        ASSERT_EQ(got.size(), expected.size()) << "trial " << trial;
        // Starts at the smallest x (smallest y among those) and turns strictly left throughout.
        EXPECT_EQ(got.front(), *std::min_element(got.begin(), got.end())) << "trial " << trial;
        for (size_t i = 0; i < hull.size(); ++i)
        {
            const auto& a = hull[i];
            const auto& b = hull[(i + 1) % hull.size()];
            const auto& c = hull[(i + 2) % hull.size()];
            EXPECT_GT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0) << "trial " << trial;
        }
    }
}

/* ---- maximum inscribed circle ----------------------------------------------------------------- */

TEST(FitCircleMIC, TwoAndThreePoints)
{
    Mic m;
    Points two = {P(0, 0), P(2, 0)};
    m.Run(two);
    EXPECT_EQ(m.centre.x, 1);
    EXPECT_EQ(m.centre.y, 0);
    EXPECT_EQ(m.radius, 1);
    EXPECT_EQ(m.outer, 1);
    EXPECT_EQ(m.inner, 1);
    for (const Points* list : {&m.outerPts, &m.innerPts, &m.defining})
    {
        ASSERT_EQ(list->size(), 2u);
        EXPECT_TRUE(Contains(*list, two[0]) && Contains(*list, two[1]));
    }

    Points three = {P(2, 1), P(1, 2), P(0, 1)};
    m.Run(three);
    EXPECT_NEAR(m.centre.x, 1, 1e-12);
    EXPECT_NEAR(m.centre.y, 1, 1e-12);
    EXPECT_NEAR(m.radius, 1, 1e-12);
    EXPECT_EQ(m.outer, m.radius);
    EXPECT_EQ(m.inner, m.radius);
    EXPECT_EQ(m.defining.size(), 3u);

    Points collinear = {P(0, 0), P(1, 1), P(3, 3)};
    m.Run(collinear);
    EXPECT_EQ(m.centre.x, kNull);
    EXPECT_EQ(m.centre.y, kNull);
    EXPECT_EQ(m.radius, kNull);
    EXPECT_EQ(m.outer, kNull);
    EXPECT_EQ(m.inner, kNull);
    for (const Points* list : {&m.outerPts, &m.innerPts, &m.defining}) EXPECT_EQ(list->size(), 3u);
}

TEST(FitCircleMIC, NothingToFitLeavesNullOutputs)
{
    const Points one = {P(1, 1)};
    const Points line = {P(0, 0), P(1, 0), P(5, 0), P(2, 0), P(3, 0)};
    const Points diagonal = {P(0, 0), P(1, 2), P(2, 4), P(3, 6)};
    struct Case
    {
        const kPoint64f* pts;
        unsigned n;
    };
    const Case cases[] = {{nullptr, 0}, {nullptr, 5}, {one.data(), 1}, {line.data(), 5}, {diagonal.data(), 4}};
    for (const Case& c : cases)
    {
        Mic m;
        m.Run(c.pts, c.n);
        EXPECT_EQ(m.centre.x, kNull);
        EXPECT_EQ(m.centre.y, kNull);
        EXPECT_EQ(m.radius, kNull);
        EXPECT_EQ(m.outer, kNull);
        EXPECT_EQ(m.inner, kNull);
        EXPECT_TRUE(m.outerPts.empty() && m.innerPts.empty() && m.defining.empty());
    }
    // Every output may be null.
    Qvl::FitCircle_MIC(line.data(), 5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(FitCircleMIC, AgreesWithBruteForceOnSmallSets)
{
    std::mt19937 rng(11);
    int outside = 0;
    for (int trial = 0; trial < 200; ++trial)
    {
        Points pts = trial % 2 ? RandomPoints(4 + trial % 9, rng, 10.0) : NoisyCircle(5 + trial % 8, rng, 4.0, 0.3);
        const double expected = MicBrute(pts);
        Mic m;
        m.Run(pts);
        if (expected < 0)
        {
            // Every empty circle is centred outside the hull (an obtuse set): nothing is fitted.
            ASSERT_EQ(m.radius, kNull) << "trial " << trial;
            ASSERT_EQ(m.centre.x, kNull) << "trial " << trial;
            ++outside;
            continue;
        }
        ASSERT_NEAR(m.radius, expected, 1e-9) << "trial " << trial;

        // The circle is empty, touches its three sites, and the radii are the nearest and farthest.
        double lo = DBL_MAX, hi = 0;
        for (const kPoint64f& p : pts)
        {
            lo = std::min(lo, Dist(p, m.centre));
            hi = std::max(hi, Dist(p, m.centre));
        }
        EXPECT_NEAR(m.inner, lo, 1e-12);
        EXPECT_NEAR(m.inner, m.radius, 1e-9);
        EXPECT_NEAR(m.outer, hi, 1e-12);
        ASSERT_EQ(m.outerPts.size(), 1u);
        EXPECT_NEAR(Dist(m.outerPts[0], m.centre), hi, 1e-12);
        ASSERT_EQ(m.innerPts.size(), 3u);
        EXPECT_EQ(m.defining.size(), 3u);
        for (const kPoint64f& s : m.innerPts)
        {
            EXPECT_TRUE(Contains(pts, s));
            EXPECT_NEAR(Dist(s, m.centre), m.radius, 1e-9);
        }
    }
    EXPECT_LT(outside, 20);
}

TEST(FitCircleMIC, CentreLevelWithAHullVertexIsInside)
{
    // The best vertex (0, 0) lies on the horizontal through the hull vertices (6, 0) and (-6, 0).
    Points pts = {P(0, 5), P(4, -3), P(-4, -3), P(6, 0), P(-6, 0)};
    const double expected = MicBrute(pts);
    Mic m;
    m.Run(pts);
    EXPECT_NEAR(expected, 5, 1e-12);
    EXPECT_NEAR(m.centre.x, 0, 1e-9);
    EXPECT_NEAR(m.centre.y, 0, 1e-9);
    EXPECT_NEAR(m.radius, 5, 1e-9);
    EXPECT_NEAR(m.outer, 6, 1e-9);
}

TEST(FitCircleMIC, FourCoCircularSitesThrowOnlyWhenTheSitesAreAsked)
{
    const Points square = {P(0, 0), P(2, 0), P(2, 2), P(0, 2)};
    kPoint64f centre;
    double radius;
    Qvl::FitCircle_MIC(square.data(), 4, &centre, &radius, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(centre.x, 1, 1e-12);
    EXPECT_NEAR(centre.y, 1, 1e-12);
    EXPECT_NEAR(radius, std::sqrt(2.0), 1e-12);

    Points defining;
    try
    {
        Qvl::FitCircle_MIC(square.data(), 4, &centre, &radius, nullptr, nullptr, nullptr, nullptr, &defining);
        FAIL() << "no exception";
    }
    catch (const Qo::Exception& e)
    {
        EXPECT_EQ(e.Status(), -988);
        EXPECT_STREQ(e.File(), "QdkVisionLib/Fitting/Fit");
        EXPECT_STREQ(e.Function(), "FitCircle_MIC");
    }
    EXPECT_EQ(centre.x, kNull);
    EXPECT_EQ(radius, kNull);
}

TEST(FitCircleMIC, DuplicatePointsAreHarmless)
{
    Points pts = {P(0, 0), P(4, 0), P(0, 0), P(1, 3), P(4, 0), P(3, 3.5)};
    Points unique = {P(0, 0), P(4, 0), P(1, 3), P(3, 3.5)};
    Mic m;
    m.Run(pts);
    EXPECT_NEAR(m.radius, MicBrute(unique), 1e-9);
    EXPECT_EQ(m.innerPts.size(), 3u);
}

/* ---- minimum zone: the steps ------------------------------------------------------------------ */

TEST(FitCircleMZC, CheckFourPoints)
{
    // Outer pair on x = 0's bisector (a vertical line), inner pair on y = x: centre (0, 0).
    const Points four = {P(-2, 0), P(2, 0), P(0, 1), P(1, 0)};
    kPoint64f c = P(7, 7);
    double ri = 7, ro = 7, w = 7;
    EXPECT_TRUE(Qvl::CheckFourPointsMZC({P(1.5, 0), P(0, -1), P(0, 2)}, four, &c, &ri, &ro, &w));
    EXPECT_NEAR(c.x, 0, 1e-12);
    EXPECT_NEAR(c.y, 0, 1e-12);
    EXPECT_NEAR(ro, 2, 1e-12);
    EXPECT_NEAR(ri, 1, 1e-12);
    EXPECT_NEAR(w, 1, 1e-12);
    EXPECT_TRUE(Qvl::CheckFourPointsMZC({P(2 + 1e-8, 0), P(1 - 1e-8, 0)}, four, nullptr, nullptr, nullptr, nullptr));

    struct Case
    {
        Points contain;
        Points four;
    };
    const Case refused[] = {
        {{P(3, 0)}, four},                                     // outside the outer circle
        {{P(0.5, 0)}, four},                                   // inside the inner circle
        {{P(1.5, 0)}, {P(-2, 0), P(2, 0), P(0, 1)}},           // not four points
        {{P(1.5, 0)}, {P(-2, 0), P(2, 0), P(-1, 1), P(1, 1)}}, // parallel bisectors
        {{P(1.5, 0)}, {P(-2, 0), P(-2, 0), P(0, 1), P(1, 0)}}, // no bisector of equal points
    };
    for (const Case& r : refused)
    {
        c = P(7, 7);
        ri = ro = w = 7;
        EXPECT_FALSE(Qvl::CheckFourPointsMZC(r.contain, r.four, &c, &ri, &ro, &w));
        EXPECT_EQ(c.x, 7);
        EXPECT_EQ(ri, 7);
        EXPECT_EQ(ro, 7);
        EXPECT_EQ(w, 7);
    }
}

TEST(FitCircleMZC, CheckAndUpdateAddsTheWorstPointOnEachSide)
{
    const Points pts = {P(1.5, 0), P(0.8, 0), P(0.5, 0), P(2.5, 0), P(0, 3), P(0, -1 - 1e-8), P(0.6, 0)};
    Points outer = {P(9, 9)}, inner;
    EXPECT_TRUE(Qvl::CheckAndUpdateFourPointsMZC(pts.data(), (unsigned)pts.size(), outer, inner, P(0, 0), 1, 2));
    ASSERT_EQ(outer.size(), 2u);
    EXPECT_EQ(outer[1].x, 0);
    EXPECT_EQ(outer[1].y, 3);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].x, 0.5);

    // Within FLT_EPSILON of the circles counts as inside the zone.
    const Points fine = {P(1.5, 0), P(0, 2 + 1e-8), P(1 - 1e-8, 0)};
    outer.clear();
    inner.clear();
    EXPECT_FALSE(Qvl::CheckAndUpdateFourPointsMZC(fine.data(), 3, outer, inner, P(0, 0), 1, 2));
    EXPECT_FALSE(Qvl::CheckAndUpdateFourPointsMZC(fine.data(), 0, outer, inner, P(0, 0), 1, 2));
    EXPECT_TRUE(outer.empty() && inner.empty());
}

TEST(FitCircleMZC, SelectFourPoints)
{
    // Only sizes 3/3, 3/2 and 2/3 select.
    Points outer = {P(-2, 0), P(2, 0)}, inner = {P(0, 1), P(1, 0)}, four;
    kPoint64f c = P(7, 7);
    double ri = 7, ro = 7, w = 7;
    EXPECT_FALSE(Qvl::SelectFourPointsMZC(outer, inner, four, &c, &ri, &ro, &w));
    EXPECT_EQ(outer.size(), 2u);
    EXPECT_EQ(c.x, 7);

    // Dropping (0, 1.9) and (0, -1.2) leaves the zone about (0, 0) of radii 1 and 2, which holds
    // both: at least that combination passes.
    outer = {P(-2, 0), P(0, 1.9), P(2, 0)};
    inner = {P(0, 1), P(0, -1.2), P(1, 0)};
    EXPECT_TRUE(Qvl::SelectFourPointsMZC(outer, inner, four, &c, &ri, &ro, &w));
    EXPECT_EQ(outer.size(), 2u);
    EXPECT_EQ(inner.size(), 2u);
    ASSERT_EQ(four.size(), 4u);
    // Whatever was chosen: the lists hold its four points, and its zone holds the dropped ones.
    kPoint64f c2;
    double ri2, ro2, w2;
    const Points kept = {outer[0], outer[1], inner[0], inner[1]};
    EXPECT_TRUE(Qvl::CheckFourPointsMZC({}, kept, &c2, &ri2, &ro2, &w2));
    EXPECT_EQ(c2.x, c.x);
    EXPECT_EQ(c2.y, c.y);
    EXPECT_EQ(w2, w);
    EXPECT_EQ(ro - ri, w);
    EXPECT_LE(w, 1 + 1e-12);
    for (const kPoint64f& p : {P(-2, 0), P(0, 1.9), P(2, 0), P(0, 1), P(0, -1.2), P(1, 0)})
        if (!Contains(kept, p))
        {
            const double d = Dist(p, c);
            EXPECT_LE(ri - d, FLT_EPSILON);
            EXPECT_LE(d - ro, FLT_EPSILON);
        }

    // Equal points give no bisector: nothing passes and nothing changes.
    outer = {P(1, 1), P(1, 1), P(1, 1)};
    inner = {P(0, 0), P(0, 0)};
    c = P(7, 7);
    EXPECT_FALSE(Qvl::SelectFourPointsMZC(outer, inner, four, &c, nullptr, nullptr, nullptr));
    EXPECT_EQ(outer.size(), 3u);
    EXPECT_EQ(inner.size(), 2u);
    EXPECT_EQ(c.x, 7);
}

/* ---- minimum zone: the fit -------------------------------------------------------------------- */

TEST(FitCircleMZC, TooFewOrCollinearPointsGiveNullOutputs)
{
    const Points cases[] = {{}, {P(1, 1)}, {P(0, 0), P(2, 0)}, {P(0, 0), P(1, 0), P(2, 0), P(3, 0)}};
    for (const Points& pts : cases)
    {
        Mzc z;
        z.Run(pts);
        EXPECT_EQ(z.centre.x, kNull);
        EXPECT_EQ(z.centre.y, kNull);
        EXPECT_EQ(z.inner, kNull);
        EXPECT_EQ(z.outer, kNull);
        EXPECT_TRUE(z.outerPts.empty() && z.innerPts.empty());
    }
}

TEST(FitCircleMZC, ThreePointsGiveAZoneOfWidthZero)
{
    Mzc z;
    z.Run({P(1, 0), P(0, 1), P(-1, 0)});
    EXPECT_NEAR(z.centre.x, 0, 1e-12);
    EXPECT_NEAR(z.centre.y, 0, 1e-12);
    EXPECT_NEAR(z.inner, 1, 1e-12);
    EXPECT_NEAR(z.outer, 1, 1e-12);
}

/* Sets whose inscribed circle touches four or more sites: the inscribed fit refuses to name its
 * contacts, and the zone comes from the search. Rectangles and regular polygons lie on one
 * circle (width 0); two regular polygons, one turned by half a step, give alternating contacts. */
TEST(FitCircleMZC, CoCircularInscribedSitesGetTheirZone)
{
    struct Case
    {
        std::string what;
        Points pts;
        kPoint64f centre;
        double inner, outer;
    };
    std::vector<Case> cases = {
        {"rectangle", {P(0, 0), P(4, 0), P(4, 2), P(0, 2)}, P(2, 1), std::sqrt(5.0), std::sqrt(5.0)},
        {"square", {P(-3, 5), P(-1, 5), P(-1, 7), P(-3, 7)}, P(-2, 6), std::sqrt(2.0), std::sqrt(2.0)},
    };
    {
        // A turned rectangle, corners in no particular order.
        const double t = 0.5, a = 3, b = 1.2;
        const kPoint64f c = P(10, -4);
        Points pts;
        for (const auto& s : {std::make_pair(1, 1), std::make_pair(-1, -1), std::make_pair(1, -1), std::make_pair(-1, 1)})
            pts.push_back(P(c.x + s.first * a * std::cos(t) - s.second * b * std::sin(t),
                            c.y + s.first * a * std::sin(t) + s.second * b * std::cos(t)));
        cases.push_back({"turned rectangle", pts, c, std::hypot(a, b), std::hypot(a, b)});
    }
    for (int n : {5, 6, 8, 12})
    {
        Points pts;
        for (int k = 0; k < n; ++k)
            pts.push_back(P(1 + 7 * std::cos(0.3 + 2 * M_PI * k / n), 2 + 7 * std::sin(0.3 + 2 * M_PI * k / n)));
        cases.push_back({std::to_string(n) + "-gon", pts, P(1, 2), 7, 7});
    }
    // Lattice points: exactly on one circle, and exactly alternating.
    cases.push_back({"12 nodes on radius 5",
                     {P(5, 0), P(4, 3), P(3, 4), P(0, 5), P(-3, 4), P(-4, 3), P(-5, 0), P(-4, -3), P(-3, -4), P(0, -5),
                      P(3, -4), P(4, -3)},
                     P(0, 0), 5, 5});
    cases.push_back({"lattice star",
                     {P(3, 0), P(1.5, 1.5), P(0, 3), P(-1.5, 1.5), P(-3, 0), P(-1.5, -1.5), P(0, -3), P(1.5, -1.5)},
                     P(0, 0), 1.5 * std::sqrt(2.0), 3});
    for (int n : {4, 6})
    {
        Points pts;
        for (int k = 0; k < n; ++k)
        {
            pts.push_back(P(-1 + 3 * std::cos(2 * M_PI * k / n), 1 + 3 * std::sin(2 * M_PI * k / n)));
            pts.push_back(P(-1 + 2.5 * std::cos(2 * M_PI * (k + 0.5) / n), 1 + 2.5 * std::sin(2 * M_PI * (k + 0.5) / n)));
        }
        cases.push_back({std::to_string(n) + "-star", pts, P(-1, 1), 2.5, 3});
    }
    int refused = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Exact sets make the inscribed fit itself refuse to name the contacts; rounding splits
        // the centre of the others into close vertices of three sites each.
        Mic m;
        try
        {
            m.Run(c.pts);
        }
        catch (const Qo::Exception& e)
        {
            EXPECT_EQ(e.Status(), -988);
            ++refused;
        }
        EXPECT_NEAR(MzcBrute(c.pts), c.outer - c.inner, 1e-12);

        Mzc z;
        ASSERT_NO_THROW(z.Run(c.pts));
        EXPECT_NEAR(z.centre.x, c.centre.x, 1e-9);
        EXPECT_NEAR(z.centre.y, c.centre.y, 1e-9);
        EXPECT_NEAR(z.inner, c.inner, 1e-9);
        EXPECT_NEAR(z.outer, c.outer, 1e-9);
        EXPECT_FALSE(z.outerPts.empty());
        EXPECT_FALSE(z.innerPts.empty());
        for (const kPoint64f& p : z.outerPts)
        {
            EXPECT_TRUE(Contains(c.pts, p));
            EXPECT_NEAR(Dist(p, z.centre), c.outer, 1e-9);
        }
        for (const kPoint64f& p : z.innerPts)
        {
            EXPECT_TRUE(Contains(c.pts, p));
            EXPECT_NEAR(Dist(p, z.centre), c.inner, 1e-9);
        }

        // The circle dispatcher's minimum-zone type gives the same zone.
        kPoint64f centre;
        double inner, outer;
        Qvl::FitCircle(c.pts.data(), (unsigned)c.pts.size(), 0, Qvl::CIRCLE_TYPE_MINIMUM_ZONE, &centre, &inner, &outer,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(centre.x, z.centre.x);
        EXPECT_EQ(centre.y, z.centre.y);
        EXPECT_EQ(inner, z.inner);
        EXPECT_EQ(outer, z.outer);
    }
    EXPECT_GE(refused, 5);
}

TEST(FitCircleMZC, AlternatingContactsGiveTheirZone)
{
    // Three points on a circle of radius 2 and three between them on radius 1.5, about (1, -1).
    Points pts;
    for (int k = 0; k < 3; ++k)
    {
        const double a = k * 2 * M_PI / 3;
        pts.push_back(P(1 + 2 * std::cos(a), -1 + 2 * std::sin(a)));
        pts.push_back(P(1 + 1.5 * std::cos(a + M_PI / 3), -1 + 1.5 * std::sin(a + M_PI / 3)));
    }
    Mzc z;
    z.Run(pts);
    EXPECT_NEAR(MzcBrute(pts), 0.5, 1e-9);
    EXPECT_NEAR(z.centre.x, 1, 1e-9);
    EXPECT_NEAR(z.centre.y, -1, 1e-9);
    EXPECT_NEAR(z.inner, 1.5, 1e-9);
    EXPECT_NEAR(z.outer, 2, 1e-9);
    for (const kPoint64f& p : z.outerPts) EXPECT_NEAR(Dist(p, z.centre), 2, 1e-9);
    for (const kPoint64f& p : z.innerPts) EXPECT_NEAR(Dist(p, z.centre), 1.5, 1e-9);
}

TEST(FitCircleMZC, HoldsEveryPointAndImprovesOnItsStartingZones)
{
    std::mt19937 rng(5);
    int roundTrials = 0, roundExact = 0;
    for (int trial = 0; trial < 150; ++trial)
    {
        const bool round = trial % 3 != 0;
        Points pts = round ? NoisyCircle(5 + trial % 8, rng, 5.0, 0.2) : RandomPoints(4 + trial % 9, rng, 10.0);
        Mzc z;
        z.Run(pts);
        // A zone is found even where no inscribed circle lies inside the hull.
        const bool inscribed = MicBrute(pts) >= 0;
        ASSERT_TRUE(inscribed || !round) << "trial " << trial;
        ASSERT_NE(z.centre.x, kNull) << "trial " << trial;

        // The reported zone holds every point and lies on its contacts.
        for (const kPoint64f& p : pts)
        {
            const double d = Dist(p, z.centre);
            ASSERT_LE(z.inner - d, 1e-6) << "trial " << trial;
            ASSERT_LE(d - z.outer, 1e-6) << "trial " << trial;
        }
        ASSERT_FALSE(z.outerPts.empty());
        ASSERT_FALSE(z.innerPts.empty());
        for (const kPoint64f& p : z.outerPts) EXPECT_NEAR(Dist(p, z.centre), z.outer, 1e-6) << "trial " << trial;
        for (const kPoint64f& p : z.innerPts) EXPECT_NEAR(Dist(p, z.centre), z.inner, 1e-6) << "trial " << trial;

        // Never narrower than possible, never wider than the zones of the inscribed and the
        // circumscribed circle (each measured from its own centre).
        const double width = z.outer - z.inner;
        const double best = MzcBrute(pts);
        ASSERT_GE(width, best - 1e-9) << "trial " << trial;
        if (inscribed)
        {
            Mic m;
            m.Run(pts);
            EXPECT_LE(width, ZoneWidth(pts, m.centre) + 1e-9) << "trial " << trial;
        }
        kPoint64f mcc;
        double mccRadius;
        Qvl::FitCircle_MCC(pts.data(), (unsigned)pts.size(), &mcc, &mccRadius, nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(mcc.x, kNull);
        EXPECT_LE(width, ZoneWidth(pts, mcc) + 1e-6) << "trial " << trial;

        if (round)
        {
            ++roundTrials;
            if (width <= best + 1e-9) ++roundExact;
        }
    }
    EXPECT_EQ(roundExact, roundTrials);
}

/* ---- minimum zone: against the brute force on many sets ---------------------------------------- */

namespace
{
double Diameter(const Points& pts)
{
    double d = 0;
    for (const kPoint64f& a : pts)
        for (const kPoint64f& b : pts) d = std::max(d, Dist(a, b));
    return d;
}

/* Points on an arc of `degrees` about (cx, cy), radial noise up to `noise`. */
Points NoisyArc(size_t n, std::mt19937& rng, double degrees, double r, double noise)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double start = M_PI * u(rng);
    Points pts(n);
    for (size_t i = 0; i < n; ++i)
    {
        const double a = start + degrees * M_PI / 180 * (i + 0.3 * u(rng)) / (n - 1);
        const double rr = r + noise * u(rng);
        pts[i] = P(-7 + rr * std::cos(a), 4 + rr * std::sin(a));
    }
    return pts;
}

/* Distinct random nodes of a small integer lattice, scaled. */
Points GridPoints(size_t n, std::mt19937& rng, int side, double step)
{
    std::uniform_int_distribution<int> u(0, side - 1);
    std::set<std::pair<int, int>> taken;
    Points pts;
    while (pts.size() < n)
    {
        const int i = u(rng), j = u(rng);
        if (taken.insert({i, j}).second) pts.push_back(P(1 + i * step, -3 + j * step));
    }
    return pts;
}

bool Collinear(const Points& pts)
{
    for (size_t i = 0; i < pts.size(); ++i)
        for (size_t j = 0; j < pts.size(); ++j)
            for (size_t k = 0; k < pts.size(); ++k)
            {
                const kPoint64f &a = pts[i], &b = pts[j], &c = pts[k];
                if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) != 0) return false;
            }
    return true;
}
}

namespace
{
/* Set `trial` of a mix: noisy circles, arcs under and over 180 degrees, lattice nodes, repeated
 * points and random points. */
Points MixedSet(int trial, std::mt19937& rng, const char** kind)
{
    Points pts;
    switch (trial % 6)
    {
    case 0: *kind = "circle"; return NoisyCircle(8 + trial % 17, rng, 5.0, 0.05 + 0.3 * (trial % 4));
    case 1: *kind = "short arc"; return NoisyArc(5 + trial % 12, rng, 20 + trial % 150, 6.0, 0.01 + 0.1 * (trial % 3));
    case 2: *kind = "long arc"; return NoisyArc(6 + trial % 12, rng, 180 + trial % 170, 3.0, 0.2);
    case 3: *kind = "grid"; return GridPoints(4 + trial % 10, rng, 3 + trial % 4, 0.5);
    case 4:
    {
        // Each point comes up one to three times.
        *kind = "repeated";
        const Points base = NoisyCircle(4 + trial % 8, rng, 2.0, 0.3);
        for (size_t k = 0; k < base.size(); ++k)
            for (size_t c = 0; c < 1 + (k % 3); ++c) pts.push_back(base[k]);
        std::shuffle(pts.begin(), pts.end(), rng);
        return pts;
    }
    default: *kind = "random"; return RandomPoints(4 + trial % 14, rng, 10.0);
    }
}

/* The narrowest straight band that holds the points: one of its lines runs through two points. */
double BandWidth(const Points& pts)
{
    double best = DBL_MAX;
    for (const kPoint64f& a : pts)
        for (const kPoint64f& b : pts)
        {
            const double len = Dist(a, b);
            if (len == 0) continue;
            double lo = 0, hi = 0;
            for (const kPoint64f& p : pts)
            {
                const double d = ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / len;
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
            if (lo >= -1e-12) best = std::min(best, hi);
        }
    return best;
}

/* The zone holds every point and its contacts are points of the set on its circles. It is as
 * narrow as the brute force's, unless no circle beats the narrowest straight band: then zones
 * grow narrower without end as the centre goes away, and no circle is the narrowest. Returns
 * false for such a set. */
bool ExpectNarrowest(const Points& pts, const kPoint64f& centre, double inner, double outer, const Points& outerPts,
                     const Points& innerPts, const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_NE(centre.x, kNull);
    if (centre.x == kNull) return true;
    const double diam = Diameter(pts);
    const double width = outer - inner;
    const double best = MzcBrute(pts);
    const bool round = best < BandWidth(pts) - 1e-9 * diam;
    if (round)
    {
        EXPECT_NEAR(width, best, 1e-9 * diam);
    }
    EXPECT_NEAR(ZoneWidth(pts, centre), width, 1e-6);
    EXPECT_FALSE(outerPts.empty());
    EXPECT_FALSE(innerPts.empty());
    for (const kPoint64f& p : outerPts)
    {
        EXPECT_TRUE(Contains(pts, p));
        EXPECT_NEAR(Dist(p, centre), outer, 1e-6);
    }
    for (const kPoint64f& p : innerPts)
    {
        EXPECT_TRUE(Contains(pts, p));
        EXPECT_NEAR(Dist(p, centre), inner, 1e-6);
    }
    return round;
}
}

TEST(FitCircleMZC, NarrowestOnEveryKindOfSet)
{
    std::mt19937 rng(2024);
    int fitted = 0, refused = 0, bands = 0;
    for (int trial = 0; trial < 900; ++trial)
    {
        const char* kind;
        const Points pts = MixedSet(trial, rng, &kind);
        if (Collinear(pts)) continue;
        // Four or more co-circular inscribed sites: the inscribed fit refuses them, the zone
        // fit does not.
        Mic m;
        try
        {
            m.Run(pts);
        }
        catch (const Qo::Exception& e)
        {
            ASSERT_EQ(e.Status(), -988) << kind << " trial " << trial;
            ++refused;
        }
        Mzc z;
        ASSERT_NO_THROW(z.Run(pts)) << kind << " trial " << trial;
        ++fitted;
        if (!ExpectNarrowest(pts, z.centre, z.inner, z.outer, z.outerPts, z.innerPts,
                             std::string(kind) + " trial " + std::to_string(trial)))
            ++bands;
    }
    EXPECT_GT(refused, 0);
    EXPECT_LT(bands, fitted / 50);
}

/* Whole lattices and lattices with nodes taken out: many nodes on one circle about a cell's
 * centre or a node. */
TEST(FitCircleMZC, LatticesAgreeWithBruteForce)
{
    std::vector<std::pair<std::string, Points>> sets;
    for (int rows = 2; rows <= 5; ++rows)
        for (int cols = 2; cols <= 5; ++cols)
        {
            Points full;
            for (int i = 0; i < cols; ++i)
                for (int j = 0; j < rows; ++j) full.push_back(P(-4 + 0.5 * i, 2 + 0.5 * j));
            const std::string name = std::to_string(cols) + "x" + std::to_string(rows);
            sets.push_back({name, full});
            // Without its first corner, and without an inner node or an edge node.
            sets.push_back({name + " less a corner", Points(full.begin() + 1, full.end())});
            Points less = full;
            less.erase(less.begin() + full.size() / 2);
            sets.push_back({name + " less the middle node", less});
        }
    std::mt19937 rng(404);
    for (int trial = 0; trial < 120; ++trial)
    {
        const int side = 3 + trial % 4;
        sets.push_back({"random nodes " + std::to_string(trial),
                        GridPoints(std::min(4 + trial % 11, side * side), rng, side, 0.25)});
    }
    int refused = 0;
    for (const auto& set : sets)
    {
        const Points& pts = set.second;
        if (Collinear(pts)) continue;
        Mic m;
        try
        {
            m.Run(pts);
        }
        catch (const Qo::Exception&)
        {
            ++refused;
        }
        Mzc z;
        ASSERT_NO_THROW(z.Run(pts)) << set.first;
        ExpectNarrowest(pts, z.centre, z.inner, z.outer, z.outerPts, z.innerPts, set.first);
    }
    EXPECT_GT(refused, 10);
}

/* Sets that no circle fits more narrowly than a straight band: zones keep narrowing as the centre
 * moves away and there is no narrowest one. The fit gives the narrowest of the diagrams'
 * candidates: a zone that really holds the points at the width given, finite, never narrower
 * than the band and never wider than the circumscribed circle's zone. */
TEST(FitCircleMZC, NoNarrowestCircleGivesAMeasuredFiniteZone)
{
    std::vector<Points> sets = {{P(1, -2), P(1, -1.5), P(2, -3), P(1.5, -2.5), P(2, -2.5)}};
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 3000 && sets.size() < 12; ++trial)
    {
        const int side = 3 + trial % 4;
        const Points pts = GridPoints(std::min(4 + trial % 10, side * side), rng, side, 0.5);
        if (!Collinear(pts) && MzcBrute(pts) >= BandWidth(pts) - 1e-9 * Diameter(pts)) sets.push_back(pts);
    }
    ASSERT_GE(sets.size(), 6u);
    for (size_t k = 0; k < sets.size(); ++k)
    {
        SCOPED_TRACE("set " + std::to_string(k));
        const Points& pts = sets[k];
        const double diam = Diameter(pts), band = BandWidth(pts);
        ASSERT_GE(MzcBrute(pts), band - 1e-9 * diam);
        Mzc z;
        ASSERT_NO_THROW(z.Run(pts));
        ASSERT_TRUE(std::isfinite(z.centre.x) && std::isfinite(z.centre.y) && z.centre.x != kNull);
        ASSERT_TRUE(std::isfinite(z.inner) && std::isfinite(z.outer));
        EXPECT_GE(z.inner, 0);
        const double width = z.outer - z.inner;
        EXPECT_NEAR(ZoneWidth(pts, z.centre), width, 1e-12 * diam);
        EXPECT_GE(width, band - 1e-9 * diam);
        kPoint64f mcc;
        double mccRadius;
        Qvl::FitCircle_MCC(pts.data(), (unsigned)pts.size(), &mcc, &mccRadius, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_LE(width, ZoneWidth(pts, mcc) + 1e-9 * diam);
        for (const kPoint64f& p : z.outerPts) EXPECT_NEAR(Dist(p, z.centre), z.outer, 1e-9 * diam);
        for (const kPoint64f& p : z.innerPts) EXPECT_NEAR(Dist(p, z.centre), z.inner, 1e-9 * diam);
    }
}

TEST(FitCircleMZC, NarrowestSearchAloneAgreesWithBruteForce)
{
    std::mt19937 rng(77);
    int fitted = 0, bands = 0;
    for (int trial = 0; trial < 900; ++trial)
    {
        const char* kind;
        const Points pts = MixedSet(trial, rng, &kind);
        if (Collinear(pts)) continue;
        kPoint64f centre = P(kNull, kNull);
        double inner = kNull, outer = kNull;
        Points outerPts, innerPts;
        ASSERT_TRUE(Qvl::FitCircle_MZCNarrowest(pts.data(), (unsigned)pts.size(), &centre, &inner, &outer, &outerPts,
                                                &innerPts))
            << kind << " trial " << trial;
        ++fitted;
        if (!ExpectNarrowest(pts, centre, inner, outer, outerPts, innerPts,
                             std::string(kind) + " trial " + std::to_string(trial)))
            ++bands;
    }
    EXPECT_LT(bands, fitted / 50);
}

TEST(FitCircleMZC, NarrowestOnFortyPoints)
{
    std::mt19937 rng(31);
    const Points sets[] = {NoisyCircle(40, rng, 5.0, 0.2), NoisyArc(40, rng, 120, 4.0, 0.1), NoisyArc(40, rng, 250, 4.0, 0.3),
                           RandomPoints(40, rng, 10.0), GridPoints(40, rng, 8, 0.25)};
    for (size_t k = 0; k < sizeof(sets) / sizeof(sets[0]); ++k)
    {
        kPoint64f centre;
        double inner, outer;
        Points outerPts, innerPts;
        ASSERT_TRUE(Qvl::FitCircle_MZCNarrowest(sets[k].data(), 40, &centre, &inner, &outer, &outerPts, &innerPts));
        EXPECT_TRUE(ExpectNarrowest(sets[k], centre, inner, outer, outerPts, innerPts, "set " + std::to_string(k)));
    }
}

/* Thousands of points: the brute force runs over the bisectors of the points nearest to the
 * two circles of the least-squares centre (a contact is among them when the noise is small
 * against the radius), measuring every point. The zone found can only be as narrow or narrower. */
TEST(FitCircleMZC, NoWiderThanTheContactsNearTheCirclesOnThousandsOfPoints)
{
    std::mt19937 rng(8);
    struct Case { size_t n; double degrees; };
    const Case cases[] = {{2000, 360}, {3000, 360}, {2500, 270}, {2000, 100}};
    for (const Case& c : cases)
    {
        const Points pts = c.degrees == 360 ? NoisyCircle(c.n, rng, 25.0, 0.02) : NoisyArc(c.n, rng, c.degrees, 25.0, 0.02);
        kPoint64f centre;
        double inner, outer;
        Points outerPts, innerPts;
        Qvl::FitCircle_MZC(pts.data(), (unsigned)pts.size(), &centre, &inner, &outer, &outerPts, &innerPts);
        ASSERT_NE(centre.x, kNull);
        const double width = outer - inner;
        EXPECT_NEAR(ZoneWidth(pts, centre), width, 1e-6);

        // The least-squares centre of the points, then the 10 farthest and the 10 nearest.
        cv::Mat a((int)pts.size(), 3, CV_64F), b((int)pts.size(), 1, CV_64F), s;
        for (size_t i = 0; i < pts.size(); ++i)
        {
            a.at<double>((int)i, 0) = pts[i].x;
            a.at<double>((int)i, 1) = pts[i].y;
            a.at<double>((int)i, 2) = 1;
            b.at<double>((int)i, 0) = pts[i].x * pts[i].x + pts[i].y * pts[i].y;
        }
        cv::solve(a, b, s, cv::DECOMP_SVD);
        const kPoint64f lsq = P(s.at<double>(0) / 2, s.at<double>(1) / 2);
        Points sorted = pts;
        std::sort(sorted.begin(), sorted.end(),
                  [&](const kPoint64f& l, const kPoint64f& r) { return Dist(l, lsq) < Dist(r, lsq); });
        const Points near(sorted.begin(), sorted.begin() + 10), far(sorted.end() - 10, sorted.end());
        double best = DBL_MAX;
        auto bisectors = [&](const kPoint64f& p, const kPoint64f& q, const kPoint64f& r, const kPoint64f& t) {
            const double a1 = q.x - p.x, b1 = q.y - p.y, c1 = a1 * (p.x + q.x) / 2 + b1 * (p.y + q.y) / 2;
            const double a2 = t.x - r.x, b2 = t.y - r.y, c2 = a2 * (r.x + t.x) / 2 + b2 * (r.y + t.y) / 2;
            const double det = a1 * b2 - a2 * b1;
            if (std::fabs(det) < 1e-12) return;
            best = std::min(best, ZoneWidth(pts, P((c1 * b2 - c2 * b1) / det, (a1 * c2 - a2 * c1) / det)));
        };
        for (size_t i = 0; i < 10; ++i)
            for (size_t j = i + 1; j < 10; ++j)
                for (size_t k = 0; k < 10; ++k)
                    for (size_t l = k + 1; l < 10; ++l) bisectors(far[i], far[j], near[k], near[l]);
        EXPECT_LE(width, best + 1e-9 * Diameter(pts)) << c.n << " points over " << c.degrees << " degrees";
        EXPECT_GE(width, 0.0);
    }
}

TEST(FitCircleMZC, ClosedFormZones)
{
    struct Case
    {
        const char* what;
        Points pts;
        kPoint64f centre;
        double inner, outer;
    };
    Points arc;
    // Seven points over 90 degrees about (2, 1), alternately on radius 3.1 and 2.9: the inscribed
    // circle's centre lies outside the hull, and the zone is the two circles.
    for (int k = 0; k <= 6; ++k)
        arc.push_back(P(2 + (k % 2 ? 2.9 : 3.1) * std::cos(k * M_PI / 12), 1 + (k % 2 ? 2.9 : 3.1) * std::sin(k * M_PI / 12)));
    const Case cases[] = {
        {"quarter arc", arc, P(2, 1), 2.9, 3.1},
        // Three distinct points, repeated: the circle through them.
        {"repeated triangle", {P(0, 0), P(4, 0), P(0, 0), P(0, 3), P(4, 0)}, P(2, 1.5), 2.5, 2.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(MzcBrute(c.pts), c.outer - c.inner, 1e-12);
        Mzc z;
        z.Run(c.pts);
        EXPECT_NEAR(z.centre.x, c.centre.x, 1e-9);
        EXPECT_NEAR(z.centre.y, c.centre.y, 1e-9);
        EXPECT_NEAR(z.inner, c.inner, 1e-9);
        EXPECT_NEAR(z.outer, c.outer, 1e-9);
        for (const kPoint64f& p : z.outerPts) EXPECT_NEAR(Dist(p, z.centre), c.outer, 1e-9);
        for (const kPoint64f& p : z.innerPts) EXPECT_NEAR(Dist(p, z.centre), c.inner, 1e-9);
    }
}

TEST(FitCircleMZC, NarrowestSearchRefusesWhatHasNoZone)
{
    const double inf = std::numeric_limits<double>::infinity();
    const Points cases[] = {{},
                            {P(0, 0), P(1, 0), P(0, 1)},
                            {P(0, 0), P(1, 1), P(2, 2), P(3, 3), P(1, 1)},
                            {P(0, 0), P(4, 0), P(0, 3), P(NAN, 1)},
                            {P(0, 0), P(4, 0), P(0, 3), P(1, inf)},
                            // Squared distances would overflow.
                            {P(0, 0), P(4e200, 0), P(4e200, 2e200), P(0, 2e200), P(1e200, 5e199)}};
    for (const Points& pts : cases)
    {
        kPoint64f centre = P(7, 7);
        double inner = 7, outer = 7;
        Points outerPts = {P(9, 9)}, innerPts = {P(9, 9)};
        EXPECT_FALSE(Qvl::FitCircle_MZCNarrowest(pts.data(), (unsigned)pts.size(), &centre, &inner, &outer, &outerPts,
                                                 &innerPts));
        EXPECT_EQ(centre.x, 7);
        EXPECT_EQ(inner, 7);
        EXPECT_EQ(outer, 7);
        EXPECT_EQ(outerPts.size(), 1u);
        EXPECT_EQ(innerPts.size(), 1u);
    }
    EXPECT_FALSE(Qvl::FitCircle_MZCNarrowest(nullptr, 5, nullptr, nullptr, nullptr, nullptr, nullptr));
}

/* The zone scales with the set, from tiny coordinates to ones whose squares come near the
 * largest double. */
TEST(FitCircleMZC, ScalesWithTheSet)
{
    // A rectangle's corners (refused by the inscribed fit) and a point inside.
    const Points unit = {P(0, 0), P(4, 0), P(4, 2), P(0, 2), P(1, 0.5)};
    const double width = MzcBrute(unit);
    for (double s : {1e-150, 1e-20, 1.0, 1e20, 1e100, 1e150})
    {
        SCOPED_TRACE(s);
        Points pts;
        for (const kPoint64f& p : unit) pts.push_back(P(p.x * s, p.y * s));
        Mzc z;
        ASSERT_NO_THROW(z.Run(pts));
        ASSERT_TRUE(std::isfinite(z.inner) && std::isfinite(z.outer));
        EXPECT_NEAR((z.outer - z.inner) / s, width, 1e-9);
        EXPECT_NEAR(ZoneWidth(unit, P(z.centre.x / s, z.centre.y / s)), width, 1e-9);
    }
}
