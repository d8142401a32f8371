/*
 * Feeds the plane fit and the line fit with points whose answer is known beforehand, and checks
 * the status code along with the numbers. Plane cases are built backwards: a chosen centre and
 * normal give two in-plane directions, these give a grid, and the fit has to return the centre and
 * normal. Line cases recompute slope and intercept from centred sums. The degenerate tests fill
 * the outputs with marker values first, so a refused call that still writes is caught.
 */
#include <kS3d/kS3dPlane3d.h>
#include <kVs/kVsLine2d.h>
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace
{
kPoint3d64f Add(kPoint3d64f a, kPoint3d64f b, double s = 1) { return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z}; }
double Dot(kPoint3d64f a, kPoint3d64f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
kPoint3d64f Unit(kPoint3d64f a)
{
    double n = std::sqrt(Dot(a, a));
    return {a.x / n, a.y / n, a.z / n};
}

/* A 4 x 4 grid on the plane through `centre` spanned by u, v, moved off the plane along n by +-d
 * in a checkerboard: the offsets cancel in every cross term, so the orthogonal fit is the plane. */
std::vector<kPoint3d64f> Grid(kPoint3d64f centre, kPoint3d64f u, kPoint3d64f v, kPoint3d64f n, double d)
{
    std::vector<kPoint3d64f> pts;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            // The steps are -1.5, -0.5, 0.5 and 1.5, which sum to zero along both directions, so
            // the mean of the 16 points is `centre`.
            kPoint3d64f p = Add(Add(centre, u, i - 1.5), v, j - 1.5);
            pts.push_back(Add(p, n, ((i + j) % 2 ? d : -d)));
        }
    return pts;
}

TEST(PlaneFit, RecoversOrthogonalPlane)
{
    struct Case { const char* name; kPoint3d64f centre, normal; double offset; };
    const Case cases[] = {
        {"tilted", {1, 2, 3}, {-0.5, 0.25, 1}, 0.0},
        {"steep, with scatter", {0, 0, 0}, {1, 0, 0.05}, 0.1},
        {"far from origin", {1e6, -2e6, 5e5}, {0.3, -0.2, 1}, 0.01},
        {"normal pointing down is flipped", {0, 0, 1}, {0.2, 0.1, -1}, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        kPoint3d64f n = Unit(c.normal);
        /* Two in-plane directions orthogonal to n. */
        kPoint3d64f helper = std::fabs(n.x) < 0.9 ? kPoint3d64f{1, 0, 0} : kPoint3d64f{0, 1, 0};
        // Taking away the part of helper along n leaves a vector in the plane. The 0.9 limit keeps
        // it long enough to normalise: {1, 0, 0.05} has n.x near 0.999, where the x axis would
        // leave almost nothing, so the y axis is used.
        kPoint3d64f u = Unit(Add(helper, n, -Dot(helper, n)));
        kPoint3d64f v{n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
        auto pts = Grid(c.centre, u, v, n, c.offset);
        kPlane3d64f plane{};
        ASSERT_EQ(kS3dPlane3d_FitPoint64f(pts.data(), pts.size(), &plane), kOK);
        // n and -n describe the same plane, and the fit is expected to return the one with z not
        // negative: {0.2, 0.1, -1} comes back as the unit vector along {-0.2, -0.1, 1}.
        kPoint3d64f expected = n.z < 0 ? kPoint3d64f{-n.x, -n.y, -n.z} : n;
        // Rounding grows with the size of the coordinates, so the bound on the point does too:
        // about 3.5e-6 for the far case and 1e-12 at the origin.
        double scale = std::fabs(c.centre.x) + std::fabs(c.centre.y) + std::fabs(c.centre.z) + 1;
        EXPECT_NEAR(plane.point.x, c.centre.x, 1e-12 * scale);
        EXPECT_NEAR(plane.point.y, c.centre.y, 1e-12 * scale);
        EXPECT_NEAR(plane.point.z, c.centre.z, 1e-12 * scale);
        EXPECT_NEAR(plane.normal.x, expected.x, 1e-9);
        EXPECT_NEAR(plane.normal.y, expected.y, 1e-9);
        EXPECT_NEAR(plane.normal.z, expected.z, 1e-9);
        EXPECT_NEAR(Dot(plane.normal, plane.normal), 1.0, 1e-12);
    }
}

TEST(PlaneFit, DegenerateInputsFail)
{
    const kPoint3d64f line[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    const kPoint3d64f same[] = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
    const kPoint3d64f two[] = {{0, 0, 0}, {1, 0, 0}};
    struct Case { const char* name; const kPoint3d64f* pts; kSize n; };
    const Case cases[] = {
        {"collinear", line, 4}, {"coincident", same, 3}, {"two points", two, 2}, {"none", two, 0}, {"null points", nullptr, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        kPlane3d64f plane{{7, 7, 7}, {7, 7, 7}};
        EXPECT_EQ(kS3dPlane3d_FitPoint64f(c.pts, c.n, &plane), kERROR_PARAMETER);
        EXPECT_EQ(plane.point.x, 7);   /* untouched */
        EXPECT_EQ(plane.normal.z, 7);
    }
    EXPECT_EQ(kS3dPlane3d_FitPoint64f(line, 4, nullptr), kERROR_PARAMETER);

    const kPoint3d64f triangle[] = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}};
    kPlane3d64f plane{};
    ASSERT_EQ(kS3dPlane3d_FitPoint64f(triangle, 3, &plane), kOK);
    EXPECT_NEAR(plane.normal.z, 1.0, 1e-15);
    EXPECT_NEAR(plane.point.z, 5.0, 1e-15);
}

TEST(LineFit, OrdinaryLeastSquaresOfYOnX)
{
    struct Case { const char* name; std::vector<kPoint64f> pts; };
    const Case cases[] = {
        {"exact line", {{0, 1}, {1, 3}, {2, 5}, {3, 7}}},
        {"scatter", {{0, 0}, {1, 2}, {2, 1}, {3, 3}}},
        {"steep scatter", {{0, 0}, {0.1, 5}, {0.2, 1}, {0.3, 9}, {0.35, 2}}},
        {"two points", {{-1, 4}, {3, -4}}},
        {"far offset", {{1e6, 1}, {1e6 + 1, 2.5}, {1e6 + 2, 3.7}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        /* Closed form from centred sums. */
        double n = (double)c.pts.size(), mx = 0, my = 0;
        for (auto p : c.pts) { mx += p.x; my += p.y; }
        mx /= n;
        my /= n;
        double sxx = 0, sxy = 0;
        for (auto p : c.pts) { sxx += (p.x - mx) * (p.x - mx); sxy += (p.x - mx) * (p.y - my); }
        // For the scatter case both means are 1.5, sxx is 5 and sxy is 4, giving b = 0.8 and a =
        // 1.5 - 0.8 * 1.5 = 0.3. An orthogonal fit would give slope 1, since x and y spread
        // equally.
        double b = sxy / sxx, a = my - b * mx;
        double slope = 0, intercept = 0;
        ASSERT_EQ(kVsLine2d_FitPoint64f(c.pts.data(), c.pts.size(), &slope, &intercept), kOK);
        EXPECT_NEAR(slope, b, 1e-9 * (1 + std::fabs(b)));
        // An error in the slope reaches the intercept multiplied by the mean of x, about a million
        // in the far offset case, hence the wider bound than for the slope.
        EXPECT_NEAR(intercept, a, 1e-6 * (1 + std::fabs(a)));
    }
    /* Not the orthogonal fit: (0,0),(1,2),(2,1),(3,3) gives 0.8 by least squares of y on x. */
    const kPoint64f s[] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}};
    double slope, intercept;
    ASSERT_EQ(kVsLine2d_FitPoint64f(s, 4, &slope, &intercept), kOK);
    EXPECT_NEAR(slope, 0.8, 1e-15);
    EXPECT_NEAR(intercept, 0.3, 1e-15);
}

TEST(LineFit, DegenerateInputsFail)
{
    const kPoint64f vertical[] = {{2, 0}, {2, 1}, {2, 5}};
    // Here the sum of squared x deviations comes out tiny rather than 0, so a fit that only
    // compared it with exact zero would accept a vertical line.
    const kPoint64f rounded[] = {{0.1, 0}, {0.1, 1}, {0.1, 2}};   /* the mean of x is not exactly 0.1 */
    const kPoint64f one[] = {{1, 1}};
    struct Case { const char* name; const kPoint64f* pts; kSize n; };
    const Case cases[] = {{"vertical", vertical, 3}, {"vertical at 0.1", rounded, 3}, {"one point", one, 1}, {"null", nullptr, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        double slope = 42, intercept = 43;
        EXPECT_EQ(kVsLine2d_FitPoint64f(c.pts, c.n, &slope, &intercept), kERROR_PARAMETER);
        EXPECT_EQ(slope, 42);
        EXPECT_EQ(intercept, 43);
    }
    double slope;
    EXPECT_EQ(kVsLine2d_FitPoint64f(vertical, 3, &slope, nullptr), kERROR_PARAMETER);
}
}
