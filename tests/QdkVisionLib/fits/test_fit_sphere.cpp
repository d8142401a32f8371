/*
 * Checks Qvl::FitSphere in its two forms, on an array of points and on the masked cells of a
 * height surface, against results worked out here with OpenCV. ReferenceSphere gives the expected
 * sphere, and ReplayRejection calls it again and again to predict which points are rejected and in
 * what order. The surface tests build a Dome and a mask, turn the selected cells into world points
 * with the dome's own formula, and expect the same sums as the array form. Output lists and
 * spheres are often filled with marker values first, so that a call which should clear, overwrite
 * or leave them shows it. Random data comes from fixed seeds, so the order of the draws decides
 * the points.
 */
#include <QdkVisionLib/Fitting/Fit.h>
#include <QdkVisionLib/Fitting/FitSphere.h>

#include "FitTestUtil.h"

#include <kApi/kArray2.h>
#include <kApi/kMath.h>
#include <kApi/kObject.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <random>
#include <set>
#include <vector>

using namespace fittest;

namespace
{
typedef std::vector<kPoint3d64f> Points;

struct Sphere
{
    double cx, cy, cz, r;
};

/* The algebraic model x^2 + y^2 + z^2 = a x + b y + c z + d by SVD least squares. */
Sphere ReferenceSphere(const Points& pts)
{
    // One row per point and four unknowns, so at least four points in general position are needed
    // for a unique answer.
    cv::Mat A((int)pts.size(), 4, CV_64F), b((int)pts.size(), 1, CV_64F), s;
    for (int i = 0; i < (int)pts.size(); ++i)
    {
        A.at<double>(i, 0) = pts[i].x;
        A.at<double>(i, 1) = pts[i].y;
        A.at<double>(i, 2) = pts[i].z;
        A.at<double>(i, 3) = 1;
        b.at<double>(i, 0) = pts[i].x * pts[i].x + pts[i].y * pts[i].y + pts[i].z * pts[i].z;
    }
    EXPECT_TRUE(cv::solve(A, b, s, cv::DECOMP_SVD));
    // Expanding the sphere equation gives a = 2 cx, b = 2 cy, c = 2 cz and d = r^2 - |centre|^2,
    // hence the halving here and the square root below. For the unit sphere at (1, 2, 3) the
    // solution is 2, 4, 6 and -13, and r = sqrt(-13 + 14) = 1.
    Sphere out = {s.at<double>(0) / 2, s.at<double>(1) / 2, s.at<double>(2) / 2, 0};
    out.r = std::sqrt(s.at<double>(3) + out.cx * out.cx + out.cy * out.cy + out.cz * out.cz);
    return out;
}

/* The normal matrix [x y z 1]^T [x y z 1] of the points, built here on its own. */
cv::Mat NormalMatrix(const Points& pts)
{
    // Starts from zeros because the loop only adds to the cells.
    cv::Mat M = cv::Mat::zeros(4, 4, CV_64F);
    for (const kPoint3d64f& p : pts)
    {
        const double t[4] = {p.x, p.y, p.z, 1};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) M.at<double>(r, c) += t[r] * t[c];
    }
    return M;
}

// Distance of a point from the sphere's surface along the radius. The absolute value makes a point
// 0.3 inside rank the same as one 0.3 outside.
double Deviation(const kPoint3d64f& p, const Sphere& s)
{
    return std::fabs(std::sqrt((p.x - s.cx) * (p.x - s.cx) + (p.y - s.cy) * (p.y - s.cy) + (p.z - s.cz) * (p.z - s.cz)) - s.r);
}

// Scales a vector of three normal draws to length one, which gives directions spread evenly over
// the sphere, and then puts the point at radius r plus noise. The noise is purely radial. The
// generator is passed by reference, so a call moves it on and changes what later calls produce.
Points NoisySphere(std::mt19937& rng, double cx, double cy, double cz, double r, int n, double sigma)
{
    std::normal_distribution<double> g(0, 1), noise(0, sigma);
    Points pts;
    for (int i = 0; i < n; ++i)
    {
        double x = g(rng), y = g(rng), z = g(rng);
        const double len = std::sqrt(x * x + y * y + z * z), rr = r + noise(rng);
        pts.push_back(K3(cx + rr * x / len, cy + rr * y / len, cz + rr * z / len));
    }
    return pts;
}

// Compares order as well as values, and without tolerance: the fit is expected to hand back the
// input coordinates bit for bit in value, not recomputed ones. The size check is fatal to this
// helper and keeps the loop from reading past the shorter list.
void ExpectSamePoints(const Points& expected, const Points& actual)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(expected[i].x, actual[i].x) << i;
        EXPECT_EQ(expected[i].y, actual[i].y) << i;
        EXPECT_EQ(expected[i].z, actual[i].z) << i;
    }
}

// The centre and the radius are expected to turn null together; a half-written result fails.
void ExpectNullSphere(const kPoint3d64f& c, double r)
{
    EXPECT_EQ(kNull, c.x);
    EXPECT_EQ(kNull, c.y);
    EXPECT_EQ(kNull, c.z);
    EXPECT_EQ(kNull, r);
}

/* An independent replay of the stepwise rejection: step sizes from the rule (1 when steps >= k,
 * else k / steps + 1; steps 0 as one step), each step refitting from scratch. Returns the
 * rejected indices in the order the fit reports them. */
std::vector<unsigned> ReplayRejection(const Points& pts, double percent, unsigned steps)
{
    const unsigned n = (unsigned)pts.size();
    // The count is truncated, not rounded: 25 % of 40 points is 10, while 4.99 % of 20 is 0.998
    // and gives 0.
    unsigned k = percent > 0 ? (unsigned)(n * (percent / 100)) : 0;
    // At least four points must stay for the next fit, so 100 % of 12 points becomes 8. The
    // subtraction is unsigned and would wrap round for fewer than four points, so callers must
    // pass four or more.
    k = std::min(k, n - 4);
    const unsigned s = steps == 0 ? 1 : steps;
    // With k = 10 and 3 steps the size is 10 / 3 + 1 = 4, which gives steps of 4, 4 and 2. With k
    // = 6 and a single step it is 7, and the minimum taken in the loop brings that down to 6.
    const unsigned size = s >= k ? 1 : k / s + 1;
    std::vector<bool> present(n, true);
    std::vector<unsigned> out;
    while (k > 0)
    {
        Points kept;
        std::vector<unsigned> index;
        for (unsigned i = 0; i < n; ++i)
            if (present[i])
            {
                // The kept points are renumbered from 0, so their indices in the full list are
                // carried alongside; the ranking and the result use those.
                kept.push_back(pts[i]);
                index.push_back(i);
            }
        // The sphere is fitted once per step, and all points removed in that step are ranked
        // against it. Refitting after each single point could choose others.
        const Sphere sphere = ReferenceSphere(kept);
        const unsigned m = std::min(size, k);
        std::vector<unsigned> order(index);
        std::sort(order.begin(), order.end(), [&](unsigned a, unsigned b) { return Deviation(pts[a], sphere) > Deviation(pts[b], sphere); });
        std::vector<unsigned> chosen(order.begin(), order.begin() + m);
        // Sorting through reverse iterators leaves the indices in descending order. Within a step
        // the report goes by index and not by deviation.
        std::sort(chosen.rbegin(), chosen.rend());
        for (unsigned i : chosen)
        {
            out.push_back(i);
            present[i] = false;
        }
        // m is at most k, so the unsigned count ends at exactly zero.
        k -= m;
    }
    return out;
}
}

// ---- point arrays ------------------------------------------------------------------------------

TEST(FitSphere, FourPointsOnUnitSphere)
{
    // Offsets of +x, +y, +z and -x from the centre (1, 2, 3). The 4 x 4 matrix of rows [x y z 1]
    // has a determinant of size 2, and the normal matrix has its square, 4.
    Points pts = {K3(2, 2, 3), K3(1, 3, 3), K3(1, 2, 4), K3(0, 2, 3)};
    EXPECT_NEAR(4.0, cv::determinant(NormalMatrix(pts)), 1e-9);

    kPoint3d64f centre;
    double r;
    // The stray outlier must be gone after the call, even though nothing is rejected.
    Points inliers, outliers = {K3(9, 9, 9)};
    Qvl::FitSphere(pts.data(), 4, &centre, &r, nullptr, 0, &inliers, &outliers, 1);
    EXPECT_NEAR(1, centre.x, 1e-12);
    EXPECT_NEAR(2, centre.y, 1e-12);
    EXPECT_NEAR(3, centre.z, 1e-12);
    EXPECT_NEAR(1, r, 1e-12);
    ExpectSamePoints(pts, inliers);
    EXPECT_TRUE(outliers.empty());

    // With four points nothing can be rejected, whatever the percentage.
    Qvl::FitSphere(pts.data(), 4, &centre, &r, nullptr, 90, &inliers, &outliers, 3);
    EXPECT_EQ(4u, inliers.size());
    EXPECT_TRUE(outliers.empty());
}

TEST(FitSphere, AgreesWithSvdSeeded)
{
    std::mt19937 rng(1120);
    for (int trial = 0; trial < 20; ++trial)
    {
        // Trials 0, 4, 8, 12 and 16 have no noise, so there the fit can also be held to the sphere
        // the points were made from. With noise only the least squares reference is a fair
        // measure.
        const double sigma = trial % 4 == 0 ? 0.0 : 0.05;
        Points pts = NoisySphere(rng, trial - 10.0, 2.5 * trial, -3.0, 2 + trial, 60, sigma);
        const Sphere ref = ReferenceSphere(pts);
        kPoint3d64f centre;
        double r;
        Points inliers;
        // Zero steps and a null outlier list are both accepted when nothing is to be rejected.
        Qvl::FitSphere(pts.data(), 60, &centre, &r, nullptr, 0, &inliers, nullptr, 0);
        EXPECT_NEAR(ref.cx, centre.x, 1e-9);
        EXPECT_NEAR(ref.cy, centre.y, 1e-9);
        EXPECT_NEAR(ref.cz, centre.z, 1e-9);
        EXPECT_NEAR(ref.r, r, 1e-9);
        if (sigma == 0)
        {
            EXPECT_NEAR(2 + trial, r, 1e-9);
            EXPECT_NEAR(trial - 10.0, centre.x, 1e-9);
        }
        ExpectSamePoints(pts, inliers);
    }
}

TEST(FitSphere, StepwiseRejectionMatchesReplaySeeded)
{
    std::mt19937 rng(41120);
    struct Case { unsigned n; double percent; unsigned steps; };
    const Case cases[] = {
        {20, 25, 2},     // k = 5 in steps of 3 and 2
        {40, 25, 3},     // k = 10 in steps of 4, 4 and 2
        {40, 25, 10},    // steps >= k: one at a time
        {40, 25, 50},
        {30, 20, 0},     // no steps asked for: all 6 at once
        {12, 100, 1},    // at most n - 4
        {20, 4.99, 2},   // 0.998 truncates to none
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.n << " points, " << c.percent << " %, " << c.steps << " steps");
        Points pts = NoisySphere(rng, 1, -2, 5, 10, (int)c.n, 0.3);
        const std::vector<unsigned> expected = ReplayRejection(pts, c.percent, c.steps);

        // Set up right before the fit and checked right after it, so that the balance covers the
        // fit alone.
        LiveObjects live;
        kPoint3d64f centre;
        double r;
        Points inliers = {K3(9, 9, 9)}, outliers = {K3(9, 9, 9)};
        Qvl::FitSphere(pts.data(), c.n, &centre, &r, nullptr, c.percent, &inliers, &outliers, c.steps);
        live.ExpectBalanced();

        Points expectedOut, expectedIn;
        // The set is only for lookup. The expected outliers follow the order of rejection, the
        // expected inliers the order of the input.
        std::set<unsigned> gone(expected.begin(), expected.end());
        for (unsigned i : expected) expectedOut.push_back(pts[i]);
        for (unsigned i = 0; i < c.n; ++i)
            if (!gone.count(i)) expectedIn.push_back(pts[i]);
        ExpectSamePoints(expectedOut, outliers);
        ExpectSamePoints(expectedIn, inliers);

        // The reported sphere must be the fit of the points that remain at the end, not the one
        // the last step was ranked against.
        const Sphere ref = ReferenceSphere(expectedIn);
        EXPECT_NEAR(ref.cx, centre.x, 1e-9);
        EXPECT_NEAR(ref.cy, centre.y, 1e-9);
        EXPECT_NEAR(ref.cz, centre.z, 1e-9);
        EXPECT_NEAR(ref.r, r, 1e-9);
    }

    // The documented order on gross outliers: 20 points, 25 %, 2 steps rejects 3 and then 2,
    // each step's in descending index order.
    Points pts = NoisySphere(rng, 0, 0, 0, 5, 20, 0.0);
    const unsigned bad[] = {2, 5, 9, 14, 17};
    const double push[] = {1.0, 0.9, -0.8, 0.3, -0.25};   // radial; the last two stand out once the first are gone
    for (int j = 0; j < 5; ++j)
    {
        kPoint3d64f& p = pts[bad[j]];
        // The sphere is centred on the origin with radius 5, so the factor moves a point along its
        // radius by push: 1.0 gives a factor of 1.2 and radius 6, -0.8 gives 0.84 and radius 4.2.
        const double f = 1 + push[j] / 5;
        p = K3(p.x * f, p.y * f, p.z * f);
    }
    Points outliers;
    kPoint3d64f centre;
    double r;
    Qvl::FitSphere(pts.data(), 20, &centre, &r, nullptr, 25, nullptr, &outliers, 2);
    // k = 5 in 2 steps gives a size of 3. The first step takes the pushes 1.0, 0.9 and -0.8 at
    // indices 2, 5 and 9, the second those at 14 and 17. The 15 points left lie on the sphere,
    // which is why the radius comes back as 5.
    ExpectSamePoints({pts[9], pts[5], pts[2], pts[17], pts[14]}, outliers);
    EXPECT_NEAR(5, r, 1e-9);
}

TEST(FitSphere, TooFewPoints)
{
    Points three = {K3(1, 0, 0), K3(0, 1, 0), K3(0, 0, 1)};
    // Three points are below the minimum but are still returned as inliers. A null array counts as
    // no points even with a count of 8.
    struct Case { const kPoint3d64f* pts; unsigned count; size_t inliers; };
    const Case cases[] = {{three.data(), 3, 3}, {three.data(), 0, 0}, {nullptr, 0, 0}, {nullptr, 8, 0}};
    for (const Case& c : cases)
    {
        kPoint3d64f centre = K3(1, 1, 1);
        double r = 1;
        Points inliers = {K3(9, 9, 9)}, outliers = {K3(9, 9, 9)};
        Qvl::FitSphere(c.pts, c.count, &centre, &r, nullptr, 50, &inliers, &outliers, 1);
        ExpectNullSphere(centre, r);
        EXPECT_EQ(c.inliers, inliers.size());
        EXPECT_TRUE(outliers.empty());
    }
    // All outputs may be null at once; the test passes if the call simply returns.
    Qvl::FitSphere(three.data(), 3, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0);
}

TEST(FitSphere, SingularSystems)
{
    kPoint3d64f centre;
    double r;
    // Coplanar points: -996 when the inversion succeeds with a tiny determinant, else its status.
    const Points coplanar[] = {
        {K3(0, 0, 0), K3(1, 0, 0), K3(0, 1, 0), K3(1, 1, 0)},
        {K3(0, 0, 0), K3(1, 0, 1), K3(0, 1, 1), K3(1, 1, 2), K3(0.3, 0.7, 1)},
        {K3(2, 1, 0), K3(1, 2, 0), K3(0, 1, 0), K3(1, 0, 0)},
    };
    for (const Points& pts : coplanar)
    {
        // Whether rounding lets a singular matrix be inverted depends on the numbers, so the same
        // matrix is inverted here first and its status decides which error the fit must throw.
        cv::Mat M = NormalMatrix(pts);
        kArray2 m = nullptr, inv = nullptr;
        ASSERT_EQ(kOK, kArray2_Construct(&m, kTypeOf(k64f), 4, 4, nullptr));
        ASSERT_EQ(kOK, kArray2_Construct(&inv, kTypeOf(k64f), 4, 4, nullptr));
        std::copy((const double*)M.data, (const double*)M.data + 16, (double*)kArray2_Data(m));
        k64f det = 0;
        const kStatus status = kMatrix_Invert(m, inv, &det);
        kObject_Destroy(m);
        kObject_Destroy(inv);

        ExpectThrow([&] { Qvl::FitSphere(pts.data(), (unsigned)pts.size(), &centre, &r, nullptr, 0, nullptr, nullptr, 0); },
                    status == kOK ? kERROR_UNSUPPORTED : status, "FitSphere");
        // The nulls must be in place although the call left by an exception.
        ExpectNullSphere(centre, r);
    }

    // The determinant test is absolute: four points on a sphere of radius 0.05 give det 6.25e-8.
    Points small = {K3(2, 2, 3), K3(1, 3, 3), K3(1, 2, 4), K3(0, 2, 3)};
    // Shrinking by 0.05 about the centre scales the normal matrix's determinant by 0.05^6 =
    // 1.5625e-8, and 4 times that is 6.25e-8. The shape is as good as in the first test; only the
    // size makes the fit refuse.
    for (kPoint3d64f& p : small) p = K3(1 + (p.x - 1) * 0.05, 2 + (p.y - 2) * 0.05, 3 + (p.z - 3) * 0.05);
    EXPECT_NEAR(6.25e-8, cv::determinant(NormalMatrix(small)), 1e-12);
    ExpectThrow([&] { Qvl::FitSphere(small.data(), 4, &centre, &r, nullptr, 0, nullptr, nullptr, 0); },
                kERROR_UNSUPPORTED, "FitSphere");
}

TEST(FitSphere, PlatformFailuresAndAllocator)
{
    std::mt19937 rng(9);
    Points pts = NoisySphere(rng, 0, 0, 0, 3, 30, 0.1);
    kAlloc counting = nullptr;
    ASSERT_EQ(kOK, kCountingAlloc_Construct(&counting, nullptr));

    struct Fault { const char* call; k64u nth; };
    // Each entry makes the nth call of one platform function fail. 20 % of 30 points in 3 steps
    // means 6 points, removed 3 and 3, so there are fits before, between and after the removals
    // and the third inversion is reached.
    const Fault faults[] = {{"kArray2_Construct", 1}, {"kArray2_Construct", 4}, {"kArray2_Zero", 2},
                            {"kMatrix_Invert", 1}, {"kMatrix_Invert", 3}, {"kMatrix_Mul64f", 1}, {"kMatrix_Mul64f", 2}};
    for (const Fault& f : faults)
    {
        SCOPED_TRACE(f.call);
        LiveObjects live;
        kFault_Reset();
        kFault_Arm(f.call, f.nth, kERROR_MEMORY);
        kPoint3d64f centre;
        double r;
        Points inliers = {K3(9, 9, 9)};
        ExpectThrow([&] { Qvl::FitSphere(pts.data(), 30, &centre, &r, counting, 20, &inliers, nullptr, 3); },
                    kERROR_MEMORY, "FitSphere");
        // Disarms before the checks, so that a leftover fault cannot hit later platform calls.
        kFault_Reset();
        ExpectNullSphere(centre, r);
        EXPECT_EQ(1u, inliers.size());   // untouched
        live.ExpectBalanced();
        EXPECT_EQ(0, kCountingAlloc_Blocks(counting));
    }

    // A successful fit gives back every block of the allocator it was handed.
    kPoint3d64f centre;
    double r;
    Qvl::FitSphere(pts.data(), 30, &centre, &r, counting, 20, nullptr, nullptr, 3);
    EXPECT_NEAR(3, r, 0.1);
    EXPECT_EQ(0, kCountingAlloc_Blocks(counting));
    // The allocator goes last, once its block count has been seen to be zero.
    kObject_Destroy(counting);
}

// ---- surface cells -----------------------------------------------------------------------------

namespace
{
/* A dome of raw heights: the upper cap of a sphere of radius R around (cx, cy, cz) in mm. */
struct Dome
{
    // The array belongs to the holder placed in surface.layers; heights is a plain second pointer
    // to it for quick access. That is why the tests destroy their masks but not this array.
    Qvl::Surface surface;
    kArray2 heights = nullptr;

    Dome(int columns, int rows, double cx, double cy, double cz, double R)
    {
        surface.scale = {0.1, 0.2, 0.001};
        surface.offset = {-1.0, 2.0, 5.0};
        EXPECT_EQ(kOK, kArray2_Construct(&heights, kTypeOf(k16s), rows, columns, nullptr));
        k16s* h = (k16s*)kArray2_Data(heights);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
            {
                const double x = surface.offset.x + c * surface.scale.x, y = surface.offset.y + r * surface.scale.y;
                // Outside the sphere's outline the root would be of a negative number, so those
                // cells lie flat at cz. A test that expects the radius R must keep its rectangle
                // inside the outline.
                const double d2 = R * R - (x - cx) * (x - cx) - (y - cy) * (y - cy);
                const double z = d2 > 0 ? cz + std::sqrt(d2) : cz;
                // Raw units are 0.001 above an offset of 5, so z = 7 is stored as 2000 and z = 4
                // as -1000. Heights must stay within about 32.7 of the offset to fit 16 bits.
                h[r * columns + c] = (k16s)std::lround((z - surface.offset.z) / surface.scale.z);
            }
        surface.layers.push_back(Qo::Object<void*>(heights));
    }

    // Returns a reference, so a test can change a cell in place; World reads through it and sees
    // the change.
    k16s& At(int r, int c) { return ((k16s*)kArray2_Data(heights))[r * (int)kArray2_Length(heights, 1) + c]; }

    kPoint3d64f World(int r, int c)
    {
        // Exact comparisons with the fit's points rest on this arithmetic, so even a rearrangement
        // that is equal on paper could break them by a last bit.
        return K3(surface.offset.x + c * surface.scale.x, surface.offset.y + r * surface.scale.y,
                  surface.offset.z + At(r, c) * surface.scale.z);
    }
};

// Selects the cells whose running index is a multiple of every, and marks them with 1 or 7 so that
// a test for the value 1 alone would be caught. With every = 2 the first cells are 7, 0, 1, 0, 1,
// 0, 7. The caller destroys the mask.
kArray2 NewMask(int rows, int columns, int every = 1)
{
    kArray2 mask = nullptr;
    EXPECT_EQ(kOK, kArray2_Construct(&mask, kTypeOf(k8u), rows, columns, nullptr));
    k8u* m = (k8u*)kArray2_Data(mask);
    for (int i = 0; i < rows * columns; ++i) m[i] = (k8u)(i % every == 0 ? (i % 3 ? 1 : 7) : 0);
    return mask;
}
}

TEST(FitSphereSurface, CellsOfTheMaskedRectangle)
{
    Dome dome(40, 30, 1.0, 5.0, 4.0, 3.0);
    // Column 12, row 8, width 16, height 14. The mask has the size of the rectangle and is indexed
    // from its corner: mask cell (0, 0) stands for surface cell (8, 12).
    const Qvl::Rect2d<int> rect = {12, 8, 16, 14};
    kArray2 mask = NewMask(rect.height, rect.width, 2);

    // The world points of the selected cells, in row order, by the surface's own formula.
    Points expected;
    const k8u* m = (const k8u*)kArray2_Data(mask);
    for (int r = 0; r < rect.height; ++r)
        for (int c = 0; c < rect.width; ++c)
            if (m[r * rect.width + c]) expected.push_back(dome.World(rect.y + r, rect.x + c));

    LiveObjects live;
    kPoint3d64f centre;
    double radius;
    Points points, inliers, outliers = {K3(9, 9, 9)};
    Qvl::FitSphere(dome.surface, rect, mask, &centre, &radius, points, nullptr, 0, &inliers, &outliers, 1);
    live.ExpectBalanced();
    ExpectSamePoints(expected, points);
    ExpectSamePoints(expected, inliers);
    EXPECT_TRUE(outliers.empty());

    const Sphere ref = ReferenceSphere(expected);
    EXPECT_NEAR(ref.cx, centre.x, 1e-9);
    EXPECT_NEAR(ref.cy, centre.y, 1e-9);
    EXPECT_NEAR(ref.cz, centre.z, 1e-9);
    EXPECT_NEAR(ref.r, radius, 1e-9);
    EXPECT_NEAR(3.0, radius, 0.01);   // heights quantised to 1 um

    // The same as the point-array fit of those points, rejection included.
    kPoint3d64f c2;
    double r2;
    Points in2, out2, in1, out1;
    // Half of the 224 cells are selected, so 10 % of 112 gives 11 rejections, in steps of 4, 4 and
    // 3. Both forms get the same points in the same order, hence the exact comparisons.
    Qvl::FitSphere(expected.data(), (unsigned)expected.size(), &c2, &r2, nullptr, 10, &in2, &out2, 3);
    Qvl::FitSphere(dome.surface, rect, mask, &centre, &radius, points, nullptr, 10, &in1, &out1, 3);
    EXPECT_EQ(c2.x, centre.x);
    EXPECT_EQ(c2.z, centre.z);
    EXPECT_EQ(r2, radius);
    ExpectSamePoints(in2, in1);
    ExpectSamePoints(out2, out1);
    kObject_Destroy(mask);
}

TEST(FitSphereSurface, SpikesAreRejected)
{
    Dome dome(30, 30, 0.5, 5.0, 4.0, 4.0);
    const Qvl::Rect2d<int> rect = {5, 5, 20, 20};
    kArray2 mask = NewMask(20, 20);
    const int spikes[][2] = {{7, 9}, {12, 20}, {18, 6}};
    // 900 raw units lift a cell by 0.9. Rows and columns here are those of the surface, and all
    // three cells lie inside the rectangle.
    for (const auto& s : spikes) dome.At(s[0], s[1]) += 900;
    kPoint3d64f centre;
    double radius;
    Points points, outliers;
    Qvl::FitSphere(dome.surface, rect, mask, &centre, &radius, points, nullptr, 1, nullptr, &outliers, 1);   // 400 * 1 % = 4
    ASSERT_EQ(4u, outliers.size());
    for (const auto& s : spikes)
    {
        const kPoint3d64f p = dome.World(s[0], s[1]);
        // Four points go but only three are spikes, so the fourth is an ordinary cell that is not
        // predicted; the spikes are therefore looked up anywhere in the list.
        EXPECT_TRUE(std::any_of(outliers.begin(), outliers.end(), [&](const kPoint3d64f& q) { return q.x == p.x && q.y == p.y && q.z == p.z; }));
    }
    EXPECT_NEAR(4.0, radius, 0.01);
    kObject_Destroy(mask);
}

TEST(FitSphereSurface, PrefilledPointListDoesNotEnterTheFit)
{
    // Entries already in the list are dropped: otherwise they would be counted and rejected
    // against sums they never entered.
    Dome dome(24, 24, 0.2, 4.0, 4.5, 2.5);
    const Qvl::Rect2d<int> rect = {4, 3, 15, 16};
    kArray2 mask = NewMask(16, 15);
    kPoint3d64f clean, dirty;
    double rClean, rDirty;
    // The 50 stale points lie far from the dome. Counted in, they would raise 10 % of 240 cells
    // from 24 rejections to 29.
    Points fresh, used(50, K3(100, -100, 1e3)), outClean, outDirty, inClean, inDirty;
    Qvl::FitSphere(dome.surface, rect, mask, &clean, &rClean, fresh, nullptr, 10, &inClean, &outClean, 2);
    Qvl::FitSphere(dome.surface, rect, mask, &dirty, &rDirty, used, nullptr, 10, &inDirty, &outDirty, 2);
    EXPECT_EQ(clean.x, dirty.x);
    EXPECT_EQ(clean.y, dirty.y);
    EXPECT_EQ(clean.z, dirty.z);
    EXPECT_EQ(rClean, rDirty);
    ExpectSamePoints(fresh, used);
    ExpectSamePoints(outClean, outDirty);
    ExpectSamePoints(inClean, inDirty);
    kObject_Destroy(mask);
}

TEST(FitSphereSurface, TooFewCellsAndRefusedArguments)
{
    Dome dome(10, 8, 0, 3, 4, 2);
    kArray2 mask = NewMask(4, 5, 1);
    k8u* m = (k8u*)kArray2_Data(mask);
    std::fill(m, m + 20, (k8u)0);
    // In a mask 5 wide, index 7 is row 1, column 2. With the rectangle's corner at column 2, row 1
    // that is surface cell (2, 4); 1 and 19 become (1, 3) and (4, 6).
    m[1] = m[7] = m[19] = 1;

    // Three selected cells: null outputs, the inliers are the three world points.
    kPoint3d64f centre;
    double radius;
    Points points, inliers, outliers = {K3(9, 9, 9)};
    Qvl::FitSphere(dome.surface, {2, 1, 5, 4}, mask, &centre, &radius, points, nullptr, 0, &inliers, &outliers, 1);
    ExpectNullSphere(centre, radius);
    ExpectSamePoints({dome.World(1, 3), dome.World(2, 4), dome.World(4, 6)}, inliers);
    ExpectSamePoints(inliers, points);
    EXPECT_TRUE(outliers.empty());

    // Refused: nothing but the nulls changes.
    Qvl::Surface empty;
    // The bad surfaces start as copies and only their layer entry is replaced, because
    // dome.surface itself serves the later cases.
    Qvl::Surface nullLayer = dome.surface;
    nullLayer.layers[0] = Qo::Object<void*>();
    kArray2 bytes = nullptr;
    ASSERT_EQ(kOK, kArray2_Construct(&bytes, kTypeOf(k8u), 8, 10, nullptr));
    Qvl::Surface byteLayer = dome.surface;
    byteLayer.layers[0] = Qo::Object<void*>(bytes);
    kArray2 wide = NewMask(4, 5, 1);
    kArray2 words = nullptr;
    ASSERT_EQ(kOK, kArray2_Construct(&words, kTypeOf(k16s), 4, 5, nullptr));

    struct Case { const char* name; const Qvl::Surface* surface; Qvl::Rect2d<int> rect; kArray2 mask; };
    // The mask called wide has all 20 cells set, so too few points cannot be the cause of the
    // nulls. The limits are just crossed: columns 6 + 5 = 11 of 10, rows 5 + 4 = 9 of 8.
    const Case cases[] = {
        {"no layer", &empty, {2, 1, 5, 4}, wide},
        {"null layer", &nullLayer, {2, 1, 5, 4}, wide},
        {"8-bit heights", &byteLayer, {2, 1, 5, 4}, wide},
        {"no mask", &dome.surface, {2, 1, 5, 4}, nullptr},
        {"16-bit mask", &dome.surface, {2, 1, 5, 4}, words},
        {"mask rows differ", &dome.surface, {2, 1, 5, 3}, wide},
        {"mask columns differ", &dome.surface, {2, 1, 4, 4}, wide},
        {"right of the surface", &dome.surface, {6, 1, 5, 4}, wide},
        {"below the surface", &dome.surface, {2, 5, 5, 4}, wide},
        {"left of the surface", &dome.surface, {-1, 1, 5, 4}, wide},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kPoint3d64f cc = K3(1, 1, 1);
        double rr = 1;
        Points pts = {K3(5, 5, 5)}, in = {K3(6, 6, 6)}, out = {K3(7, 7, 7)};
        Qvl::FitSphere(*c.surface, c.rect, c.mask, &cc, &rr, pts, nullptr, 10, &in, &out, 1);
        ExpectNullSphere(cc, rr);
        // Unlike the case of too few cells, a refusal does not clear or fill the lists, and it is
        // reported by the nulls without an exception.
        EXPECT_EQ(1u, pts.size());
        EXPECT_EQ(1u, in.size());
        EXPECT_EQ(1u, out.size());
    }
    // The array bytes is missing here because the holder in byteLayer has it.
    for (kArray2 a : {mask, wide, words}) kObject_Destroy(a);
}
