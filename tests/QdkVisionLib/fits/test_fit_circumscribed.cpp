#include <QdkVisionLib/Fitting/Fit.h>
#include <QdkVisionLib/Fitting/FitCircumscribed.h>

#include "FitTestUtil.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

using namespace fittest;

namespace
{
struct Circle
{
    double x, y, r;
};

/* The smallest circle through two points as diameter or three points that holds every point,
 * by trying them all in long double. */
Circle BruteForceEnclosing(const std::vector<kPoint64f>& pts)
{
    Circle best = {0, 0, INFINITY};
    auto consider = [&](long double cx, long double cy, long double r) {
        if (!(r < best.r)) return;
        for (const kPoint64f& p : pts)
            if (std::hypot((double)(p.x - cx), (double)(p.y - cy)) > (double)r * (1 + 1e-12) + 1e-12) return;
        best = {(double)cx, (double)cy, (double)r};
    };
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
        {
            long double cx = ((long double)pts[i].x + pts[j].x) / 2, cy = ((long double)pts[i].y + pts[j].y) / 2;
            consider(cx, cy, std::hypot((double)(pts[i].x - cx), (double)(pts[i].y - cy)));
            for (size_t k = j + 1; k < n; ++k)
            {
                long double ax = pts[i].x, ay = pts[i].y, bx = pts[j].x, by = pts[j].y, qx = pts[k].x, qy = pts[k].y;
                long double d = 2 * (ax * (by - qy) + bx * (qy - ay) + qx * (ay - by));
                if (std::fabs((double)d) < 1e-12) continue;
                long double ux = ((ax * ax + ay * ay) * (by - qy) + (bx * bx + by * by) * (qy - ay) +
                                  (qx * qx + qy * qy) * (ay - by)) / d;
                long double uy = ((ax * ax + ay * ay) * (qx - bx) + (bx * bx + by * by) * (ax - qx) +
                                  (qx * qx + qy * qy) * (bx - ax)) / d;
                consider(ux, uy, std::hypot((double)(ax - ux), (double)(ay - uy)));
            }
        }
    return best;
}

struct Mcc
{
    kPoint64f centre;
    double radius, outer, inner;
    std::vector<kPoint64f> outerPts, innerPts, defining;
};

Mcc Fit(const std::vector<kPoint64f>& pts)
{
    Mcc m;
    m.outerPts = m.innerPts = m.defining = {K(9, 9)};   // replaced, never appended to
    Qvl::FitCircle_MCC(pts.empty() ? nullptr : pts.data(), (unsigned)pts.size(), &m.centre, &m.radius, &m.outer,
                       &m.inner, &m.outerPts, &m.innerPts, &m.defining);
    return m;
}

double Nearest(const std::vector<kPoint64f>& pts, kPoint64f c)
{
    double d = INFINITY;
    for (const kPoint64f& p : pts) d = std::min(d, std::hypot(p.x - c.x, p.y - c.y));
    return d;
}

/* A full fit against the brute-force circle: same circle, every point inside, the reported
 * points on it and the nearest point measured from the centre reported. */
void ExpectEnclosing(const std::vector<kPoint64f>& pts, const char* what)
{
    const Circle ref = BruteForceEnclosing(pts);
    const Mcc m = Fit(pts);
    const double tol = 1e-9 * std::max(1.0, ref.r);
    EXPECT_NEAR(ref.x, m.centre.x, tol) << what;
    EXPECT_NEAR(ref.y, m.centre.y, tol) << what;
    EXPECT_NEAR(ref.r, m.radius, tol) << what;
    EXPECT_EQ(m.radius, m.outer) << what;
    for (const kPoint64f& p : pts) EXPECT_LE(std::hypot(p.x - m.centre.x, p.y - m.centre.y), m.radius + tol) << what;
    EXPECT_GE(m.defining.size(), 2u) << what;
    EXPECT_LE(m.defining.size(), 3u) << what;
    ASSERT_EQ(m.defining.size(), m.outerPts.size()) << what;
    for (size_t i = 0; i < m.defining.size(); ++i)
    {
        EXPECT_EQ(m.defining[i].x, m.outerPts[i].x);
        EXPECT_EQ(m.defining[i].y, m.outerPts[i].y);
        EXPECT_NEAR(m.radius, std::hypot(m.defining[i].x - m.centre.x, m.defining[i].y - m.centre.y), 1e-6) << what;
    }
    EXPECT_NEAR(Nearest(pts, m.centre), m.inner, tol) << what;
    ASSERT_EQ(1u, m.innerPts.size()) << what;
    EXPECT_NEAR(m.inner, std::hypot(m.innerPts[0].x - m.centre.x, m.innerPts[0].y - m.centre.y), 1e-12) << what;
}
}

// ---- whole fit ---------------------------------------------------------------------------------

TEST(FitCircleMCC, RegularHexagon)
{
    std::vector<kPoint64f> hex;
    for (int i = 0; i < 6; ++i) hex.push_back(K(3 + 2 * std::cos(i * kPi / 3), -1 + 2 * std::sin(i * kPi / 3)));
    const Mcc m = Fit(hex);
    EXPECT_NEAR(3, m.centre.x, 1e-12);
    EXPECT_NEAR(-1, m.centre.y, 1e-12);
    EXPECT_NEAR(2, m.radius, 1e-12);
    EXPECT_NEAR(2, m.inner, 1e-12);
    EXPECT_EQ(3u, m.defining.size());
}

TEST(FitCircleMCC, SquareWithInnerPointShrinksAlongTheDiagonal)
{
    const std::vector<kPoint64f> pts = {K(0, 0), K(4, 0), K(4, 4), K(0, 4), K(1, 1)};
    const Mcc m = Fit(pts);
    EXPECT_NEAR(2, m.centre.x, 1e-12);
    EXPECT_NEAR(2, m.centre.y, 1e-12);
    EXPECT_NEAR(std::sqrt(8.0), m.radius, 1e-12);
    EXPECT_NEAR(std::sqrt(2.0), m.inner, 1e-12);
    ASSERT_EQ(1u, m.innerPts.size());
    EXPECT_EQ(1, m.innerPts[0].x);
    ASSERT_EQ(3u, m.defining.size());
    for (const kPoint64f& p : m.defining) EXPECT_TRUE((p.x == 0 || p.x == 4) && (p.y == 0 || p.y == 4));
}

TEST(FitCircleMCC, AxisParallelSearches)
{
    // Two contacts on a horizontal line bound the empty arc: the search runs up or down their
    // vertical bisector, and a point above must still stop it.
    struct Case { std::vector<kPoint64f> pts; double x, y, r, inner; };
    const Case cases[] = {
        // Nothing reaches the circle before the midpoint: the diameter circle.
        {{K(0, 0), K(10, 0), K(5, 1), K(5, 2)}, 5, 0, 5, 1},
        // (5, 7) reaches it at y = 12/7, long before the midpoint.
        {{K(0, 0), K(10, 0), K(5, 7), K(5, 3)}, 5, 12.0 / 7, 37.0 / 7, 9.0 / 7},
        // The same turned a quarter: a horizontal search.
        {{K(0, 0), K(0, 10), K(7, 5), K(3, 5)}, 12.0 / 7, 5, 37.0 / 7, 9.0 / 7},
        // The farthest point straight above the centroid: a vertical single-contact search.
        {{K(-1, 0), K(1, 0), K(0, 9), K(0, -1)}, 0, 4, 5, std::sqrt(17.0)},
    };
    for (const Case& c : cases)
    {
        const Mcc m = Fit(c.pts);
        EXPECT_NEAR(c.x, m.centre.x, 1e-12);
        EXPECT_NEAR(c.y, m.centre.y, 1e-12);
        EXPECT_NEAR(c.r, m.radius, 1e-12);
        EXPECT_NEAR(c.inner, m.inner, 1e-12);
        ExpectEnclosing(c.pts, "axis-parallel");
    }
}

TEST(FitCircleMCC, AgreesWithBruteForceSeeded)
{
    std::mt19937 rng(4113);
    std::uniform_real_distribution<double> u(-50, 50);
    for (int trial = 0; trial < 150; ++trial)
    {
        std::vector<kPoint64f> pts;
        const int n = 4 + trial % 12;
        for (int i = 0; i < n; ++i) pts.push_back(K(u(rng), u(rng)));
        ExpectEnclosing(pts, "random");
    }

    // Grid points share x and y all the time: vertical and horizontal bisectors everywhere.
    std::uniform_int_distribution<int> g(0, 5);
    for (int trial = 0; trial < 150; ++trial)
    {
        std::vector<kPoint64f> pts;
        const int n = 4 + trial % 9;
        while ((int)pts.size() < n)
        {
            const kPoint64f p = K(g(rng) * 0.5, g(rng) * 0.5);
            bool seen = false;
            for (const kPoint64f& q : pts) seen = seen || (q.x == p.x && q.y == p.y);
            if (!seen) pts.push_back(p);
        }
        ExpectEnclosing(pts, "grid");
    }
}

TEST(FitCircleMCC, SmallSetFarFromTheOrigin)
{
    // A 0.1 wide set 300 away: the same circle as the set at the origin, moved.
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> u(-0.05, 0.05);
    for (int trial = 0; trial < 30; ++trial)
    {
        std::vector<kPoint64f> near, far;
        for (int i = 0; i < 12; ++i)
        {
            near.push_back(K(u(rng), u(rng)));
            far.push_back(K(near.back().x + 300, near.back().y - 200));
        }
        const Circle ref = BruteForceEnclosing(near);
        const Mcc m = Fit(far);
        EXPECT_NEAR(ref.x + 300, m.centre.x, 1e-10);
        EXPECT_NEAR(ref.y - 200, m.centre.y, 1e-10);
        EXPECT_NEAR(ref.r, m.radius, 1e-10);
    }
}

TEST(FitCircleMCC, AgreesWithOpenCv)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> u(0, 20);
    for (int trial = 0; trial < 20; ++trial)
    {
        std::vector<kPoint64f> pts;
        std::vector<cv::Point2f> cvPts;
        for (int i = 0; i < 200; ++i)
        {
            // Integer-valued, so float holds them exactly.
            pts.push_back(K(std::round(u(rng)), std::round(u(rng) * 0.6)));
            cvPts.emplace_back((float)pts.back().x, (float)pts.back().y);
        }
        cv::Point2f c;
        float r;
        cv::minEnclosingCircle(cvPts, c, r);
        const Mcc m = Fit(pts);
        EXPECT_NEAR(c.x, m.centre.x, 1e-4);
        EXPECT_NEAR(c.y, m.centre.y, 1e-4);
        // OpenCV widens its float radius by about 1e-4 so that its own points test inside.
        EXPECT_NEAR(r, m.radius, 3e-4);
        EXPECT_LE(m.radius, r + 1e-6);
        for (const kPoint64f& p : pts) EXPECT_LE(std::hypot(p.x - m.centre.x, p.y - m.centre.y), m.radius + 1e-9);
    }
}

TEST(FitCircleMCC, RepeatedPoints)
{
    // A repeated farthest point or corner is one contact, not an arc between two copies.
    const std::vector<std::vector<kPoint64f>> sets = {
        {K(0, 0), K(4, 0), K(4, 4), K(4, 4), K(0, 4), K(1, 1)},
        {K(9, 1), K(0, 0), K(9, 1), K(1, 2), K(2, 0)},
        {K(0, 0), K(0, 0), K(10, 0), K(10, 0), K(5, 7), K(5, 7)},
        {K(0, 0), K(0, 0), K(0, 0), K(1, 0)},
    };
    for (const auto& pts : sets) ExpectEnclosing(pts, "repeated");
}

TEST(FitCircleMCC, FewPointsAndNullOutputs)
{
    // Three points: the circle through them, however obtuse; every list holds the three.
    const std::vector<kPoint64f> three = {K(0, 0), K(10, 0), K(5, 1)};
    Mcc m = Fit(three);
    EXPECT_NEAR(5, m.centre.x, 1e-12);
    EXPECT_NEAR(-12, m.centre.y, 1e-12);
    EXPECT_NEAR(13, m.radius, 1e-12);
    EXPECT_EQ(m.radius, m.outer);
    EXPECT_EQ(m.radius, m.inner);
    for (const auto* list : {&m.outerPts, &m.innerPts, &m.defining})
    {
        ASSERT_EQ(3u, list->size());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(three[i].x, (*list)[i].x);
    }

    // Collinear three, two, one, none and a null array: null values, empty lists.
    const std::vector<std::vector<kPoint64f>> sets = {{K(0, 0), K(1, 1), K(2, 2)}, {K(0, 0), K(3, 0)}, {K(1, 1)}, {}};
    for (const auto& pts : sets)
    {
        m = Fit(pts);
        EXPECT_EQ(kNull, m.centre.x);
        EXPECT_EQ(kNull, m.centre.y);
        EXPECT_EQ(kNull, m.radius);
        EXPECT_EQ(kNull, m.outer);
        EXPECT_EQ(kNull, m.inner);
        if (pts.size() < 3)
        {
            EXPECT_TRUE(m.outerPts.empty());
            EXPECT_TRUE(m.innerPts.empty());
            EXPECT_TRUE(m.defining.empty());
        }
    }
    std::vector<kPoint64f> list = {K(1, 1)};
    double r = 3;
    Qvl::FitCircle_MCC(nullptr, 5, nullptr, &r, nullptr, nullptr, &list, nullptr, nullptr);
    EXPECT_EQ(kNull, r);
    EXPECT_TRUE(list.empty());

    // Every output may be left out.
    const std::vector<kPoint64f> pts = {K(0, 0), K(4, 0), K(4, 4), K(0, 4), K(1, 1)};
    Qvl::FitCircle_MCC(pts.data(), 5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    double inner = 0;
    Qvl::FitCircle_MCC(pts.data(), 5, nullptr, nullptr, nullptr, &inner, nullptr, nullptr, nullptr);
    EXPECT_NEAR(std::sqrt(2.0), inner, 1e-12);
}

TEST(FitCircleMCC, NoContactsThrow)
{
    // All points equal: one contact that no shrink can pair.
    const std::vector<kPoint64f> same(5, K(2, 3));
    kPoint64f c = K(1, 1);
    ExpectThrow([&] { Qvl::FitCircle_MCC(same.data(), 5, &c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
                -988, "FitCircle_MCC");
    EXPECT_EQ(kNull, c.x);
}

// ---- steps -------------------------------------------------------------------------------------

TEST(FitCircleMCCSteps, PointExclusion)
{
    const std::vector<kPoint3d64f> list = {K3(1, 1, 5), K3(-2, 4, 0)};
    const double e = FLT_EPSILON;
    struct Case { kPoint64f p; bool expected; };
    const Case cases[] = {
        {K(1, 1), false},
        {K(1 + e, 1 - e), false},          // inclusive
        {K(1 + 2 * e, 1), true},
        {K(1, 1 - 2 * e), true},
        {K(-2, 4 + e * 0.5), false},
        {K(0, 0), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Qvl::CheckPointExclusion(c.p, list)) << c.p.x << " " << c.p.y;
    EXPECT_TRUE(Qvl::CheckPointExclusion(K(1, 1), {}));
}

TEST(FitCircleMCCSteps, LargePointFreeInterval)
{
    struct Case { std::vector<kPoint3d64f> contacts; bool ok; kPoint64f a, b; };
    const Case cases[] = {
        // Angles 0, 90, 180: no arc above 180 (the one from 180 back to 0 is exactly 180).
        {{K3(1, 0, 0), K3(-1, 0, 0), K3(0, 1, 0)}, true, {}, {}},
        // Angles -90, 0, 90: the arcs are 90, 90 and exactly 180.
        {{K3(0, 1, 0), K3(0, -1, 0), K3(1, 0, 0)}, true, {}, {}},
        // Angles -90, 0, 45: the arc from 45 round to 270 is empty, 225 degrees.
        {{K3(1, 1, 0), K3(0, -1, 0), K3(1, 0, 0)}, false, K(0, -1), K(1, 1)},
        // Angles -150 and 150: the arc between them through 0 is 300 degrees.
        {{K3(std::cos(5 * kPi / 6), std::sin(5 * kPi / 6), 0), K3(std::cos(-5 * kPi / 6), std::sin(-5 * kPi / 6), 0)},
         false, K(std::cos(-5 * kPi / 6), std::sin(-5 * kPi / 6)), K(std::cos(5 * kPi / 6), std::sin(5 * kPi / 6))},
        // One contact: its pair is itself.
        {{K3(0, 2, 0)}, false, K(0, 2), K(0, 2)},
    };
    for (const Case& c : cases)
    {
        std::vector<kPoint3d64f> contacts = c.contacts;
        std::vector<kPoint64f> pair = {K(7, 7), K(7, 7), K(7, 7)};
        EXPECT_EQ(c.ok, Qvl::CheckLargePointFreeInterval(contacts, K(0, 0), pair));
        for (size_t i = 1; i < contacts.size(); ++i) EXPECT_LE(contacts[i - 1].z, contacts[i].z);
        for (const kPoint3d64f& p : contacts) EXPECT_NEAR(std::atan2(p.y, p.x) * 180 / kPi, p.z, 1e-12);
        if (c.ok)
        {
            EXPECT_TRUE(pair.empty());
            continue;
        }
        ASSERT_EQ(2u, pair.size());
        EXPECT_NEAR(c.a.x, pair[0].x, 1e-15);
        EXPECT_NEAR(c.a.y, pair[0].y, 1e-15);
        EXPECT_NEAR(c.b.x, pair[1].x, 1e-15);
        EXPECT_NEAR(c.b.y, pair[1].y, 1e-15);
    }
}

TEST(FitCircleMCCSteps, ShrinkAcceptsFirstPointReachedOrFallsBack)
{
    // The square's single contact (4, 4), searched from the centroid (1.8, 1.8).
    const std::vector<kPoint64f> pts = {K(0, 0), K(4, 0), K(4, 4), K(0, 4), K(1, 1)};
    const kPoint64f c = K(1.8, 1.8);
    std::vector<kPoint3d64f> working;
    for (const kPoint64f& p : pts) working.push_back(K3(p.x, p.y, std::hypot(p.x - c.x, p.y - c.y)));
    std::vector<kPoint3d64f> contacts = {working[2]};
    std::vector<kPoint64f> pair = {K(4, 4)};
    const double s = std::sqrt(0.5);
    kPoint64f nc;
    double nr;
    Qvl::ShrinkCircle(pts.data(), 5, working, contacts, pair, {4, 4, s, s}, c, K(4, 4), &nc, &nr);
    EXPECT_NEAR(2, nc.x, 1e-12);
    EXPECT_NEAR(2, nc.y, 1e-12);
    EXPECT_NEAR(std::sqrt(8.0), nr, 1e-12);
    EXPECT_EQ(4u, contacts.size());
    EXPECT_NEAR(std::sqrt(2.0), working[4].z, 1e-12);

    // Nothing reaches the circle before the midpoint: the diameter circle on the pair.
    const std::vector<kPoint64f> flat = {K(0, 0), K(10, 0), K(5, 1), K(5, 2)};
    working.clear();
    for (const kPoint64f& p : flat) working.push_back(K3(p.x, p.y, std::hypot(p.x - 5, p.y - 0.75)));
    contacts = {working[0], working[1]};
    pair = {K(0, 0), K(10, 0)};
    Qvl::ShrinkCircle(flat.data(), 4, working, contacts, pair, Qvl::LinePerpendicularBisector2d(K(0, 0), K(10, 0)),
                      K(5, 0.75), K(5, 0), &nc, &nr);
    EXPECT_EQ(5, nc.x);
    EXPECT_EQ(0, nc.y);
    EXPECT_EQ(5, nr);
    ASSERT_EQ(2u, contacts.size());
    EXPECT_EQ(0, contacts[0].z);
    EXPECT_EQ(10, contacts[1].x);

    // A single pair point and no other point to reach: there is no second point to take a
    // diameter from, so the circle stays.
    const std::vector<kPoint64f> same(4, K(1, 1));
    working.assign(4, K3(1, 1, std::sqrt(2.0)));
    contacts = {K3(1, 1, 0)};
    pair = {K(1, 1)};
    Qvl::ShrinkCircle(same.data(), 4, working, contacts, pair, {1, 1, s, s}, K(0, 0), K(1, 1), &nc, &nr);
    EXPECT_EQ(0, nc.x);
    EXPECT_EQ(0, nc.y);
    EXPECT_DOUBLE_EQ(std::sqrt(2.0), nr);
    ASSERT_EQ(1u, contacts.size());
    EXPECT_EQ(1, contacts[0].x);
}
