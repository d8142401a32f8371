/* The farthest-point Voronoi diagram of a convex polygon: a triangle in closed form, and random
 * polygons against the brute force over all triples of vertices. */
#include <QdkVisionLib/Geometry/FarthestVoronoi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace
{
// Checks Qvl::FarthestPointVoronoi against results worked out without it. Polygons go in as
// counter-clockwise vertex lists, and the sites in the diagram are indices into that list.
// RandomConvex supplies the inputs from a fixed seed, Circumcentre gives the expected vertex
// positions, and Farthest measures which sites tie for the largest distance at a point on an edge.
// The tests check counts first, since later steps index into the diagram's arrays.
typedef std::vector<kPoint64f> Polygon;

double Dist(const kPoint64f& a, const kPoint64f& b) { return std::hypot(a.x - b.x, a.y - b.y); }

/* A strictly convex polygon: points at sorted random angles on an ellipse, turned and moved. */
Polygon RandomConvex(int n, std::mt19937& rng)
{
    // Sorting the angles gives counter-clockwise order, and positive axes plus a rotation keep it.
    // The ray check in the random test relies on that order.
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> angles(n);
    for (double& a : angles) a = 2 * M_PI * u(rng);
    std::sort(angles.begin(), angles.end());
    const double ax = 1 + 9 * u(rng), ay = 1 + 9 * u(rng), turn = 2 * M_PI * u(rng);
    const double cx = 20 * u(rng) - 10, cy = 20 * u(rng) - 10;
    Polygon p;
    for (double a : angles)
    {
        const double x = ax * std::cos(a), y = ay * std::sin(a);
        p.push_back({cx + x * std::cos(turn) - y * std::sin(turn), cy + x * std::sin(turn) + y * std::cos(turn)});
    }
    return p;
}

// Solves for the point equidistant from a, b and c; returns false and leaves o alone when they are
// exactly collinear. For (0,0), (4,0), (0,3): d = 24, x = 16*3/24 = 2, y = 9*4/24 = 1.5.
bool Circumcentre(const kPoint64f& a, const kPoint64f& b, const kPoint64f& c, kPoint64f* o)
{
    const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    if (d == 0) return false;
    const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
    o->x = (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d;
    o->y = (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d;
    return true;
}

/* The sites farthest from x, within tol of the farthest distance. */
std::set<int> Farthest(const Polygon& p, const kPoint64f& x, double tol)
{
    double far = 0;
    for (const kPoint64f& q : p) far = std::max(far, Dist(q, x));
    std::set<int> s;
    for (int k = 0; k < (int)p.size(); ++k)
        if (Dist(p[k], x) >= far - tol) s.insert(k);
    return s;
}
}

TEST(FarthestVoronoi, TriangleHasOneVertexAndThreeRays)
{
    const Polygon tri = {{0, 0}, {4, 0}, {0, 3}};
    Qvl::FarthestVoronoi d;
    ASSERT_TRUE(Qvl::FarthestPointVoronoi(tri, d));
    ASSERT_EQ(d.vertices.size(), 1u);
    EXPECT_NEAR(d.vertices[0].position.x, 2, 1e-12);
    EXPECT_NEAR(d.vertices[0].position.y, 1.5, 1e-12);
    ASSERT_EQ(d.edges.size(), 3u);
    // Far along the inward normal of each side its two ends are the farthest points.
    struct Ray { int a, b; double dx, dy; };
    // Directions are the sides turned left: side 1-2 runs (-4,3), which gives (-3,-4).
    const Ray expected[] = {{0, 1, 0, 1}, {1, 2, -3, -4}, {2, 0, 1, 0}};
    for (const Ray& r : expected)
    {
        bool found = false;
        for (const auto& e : d.edges)
        {
            // Compared as sets, so the order in which an edge names its sites does not matter
            // here.
            if (std::set<int>{e.sites[0], e.sites[1]} != std::set<int>{r.a, r.b}) continue;
            found = true;
            EXPECT_EQ(e.to, -1);
            EXPECT_EQ(e.from, 0);
            const double len = std::hypot(e.direction.x, e.direction.y);
            EXPECT_NEAR(e.direction.x / len, r.dx / std::hypot(r.dx, r.dy), 1e-12);
            EXPECT_NEAR(e.direction.y / len, r.dy / std::hypot(r.dx, r.dy), 1e-12);
        }
        EXPECT_TRUE(found) << r.a << " " << r.b;
    }
}

TEST(FarthestVoronoi, TooFewOrNotFiniteGiveNothing)
{
    const double inf = std::numeric_limits<double>::infinity();
    const Polygon cases[] = {{}, {{0, 0}, {1, 0}}, {{0, 0}, {1, 0}, {0, inf}}, {{0, 0}, {NAN, 0}, {0, 1}}};
    for (const Polygon& p : cases)
    {
        Qvl::FarthestVoronoi d;
        // A stale vertex is planted to show that a refused call also clears the result.
        d.vertices.push_back({{1, 1}, {0, 1, 2}});
        EXPECT_FALSE(Qvl::FarthestPointVoronoi(p, d));
        EXPECT_TRUE(d.vertices.empty() && d.edges.empty());
    }
}

TEST(FarthestVoronoi, RandomPolygonsAgreeWithTheTriplesWhoseCircleHoldsAll)
{
    std::mt19937 rng(9);
    for (int trial = 0; trial < 300; ++trial)
    {
        // Sizes run from 3 to 30, each used at least ten times.
        const int n = 3 + trial % 28;
        const Polygon p = RandomConvex(n, rng);
        Qvl::FarthestVoronoi d;
        ASSERT_TRUE(Qvl::FarthestPointVoronoi(p, d));
        // The diagram is dual to a triangulation of the polygon: n - 2 triangles, n sides and n -
        // 3 diagonals. For n = 5 that is 3 vertices and 7 edges.
        ASSERT_EQ((int)d.vertices.size(), n - 2) << "trial " << trial;
        ASSERT_EQ((int)d.edges.size(), 2 * n - 3) << "trial " << trial;

        // Brute force: the triples whose circumcircle holds every vertex.
        std::set<std::set<int>> brute;
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b)
                for (int c = b + 1; c < n; ++c)
                {
                    kPoint64f o;
                    if (!Circumcentre(p[a], p[b], p[c], &o)) continue;
                    const double r = Dist(o, p[a]);
                    bool holds = true;
                    // The slack keeps the three defining vertices, which lie on the circle itself,
                    // from failing through rounding.
                    for (const kPoint64f& q : p) holds = holds && Dist(q, o) <= r * (1 + 1e-9);
                    if (holds) brute.insert({a, b, c});
                }
        std::set<std::set<int>> ours;
        for (const auto& v : d.vertices)
        {
            ours.insert({v.sites[0], v.sites[1], v.sites[2]});
            kPoint64f o;
            ASSERT_TRUE(Circumcentre(p[v.sites[0]], p[v.sites[1]], p[v.sites[2]], &o));
            // The tolerance grows with the centre's distance, because nearly flat triples put it
            // far away.
            EXPECT_NEAR(v.position.x, o.x, 1e-9 * (1 + Dist(o, p[0])));
            EXPECT_NEAR(v.position.y, o.y, 1e-9 * (1 + Dist(o, p[0])));
        }
        EXPECT_EQ(ours, brute) << "trial " << trial;

        // Along every edge its two sites are the farthest, and nothing else is.
        int rays = 0;
        for (const auto& e : d.edges)
        {
            const kPoint64f a = d.vertices[e.from].position;
            kPoint64f x;
            if (e.to >= 0)
            {
                const kPoint64f b = d.vertices[e.to].position;
                x = {(a.x + b.x) / 2, (a.y + b.y) / 2};
            }
            else
            {
                ++rays;
                // A ray belongs to two neighbouring polygon vertices in input order; with n = 5
                // the pair (4, 0) passes.
                EXPECT_EQ((e.sites[0] + 1) % n, e.sites[1]);
                const double len = std::hypot(e.direction.x, e.direction.y);
                x = {a.x + 50 * e.direction.x / len, a.y + 50 * e.direction.y / len};
            }
            // x lies inside the edge, away from its end vertices, where a third site would tie.
            EXPECT_EQ(Farthest(p, x, 1e-9), (std::set<int>{e.sites[0], e.sites[1]})) << "trial " << trial;
        }
        EXPECT_EQ(rays, n);
    }
}
