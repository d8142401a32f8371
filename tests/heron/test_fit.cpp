/* The plane fit against an orthogonal least-squares plane formed independently: long-double sums
 * of the world coordinates, centred, and the eigenvector of the smallest eigenvalue by OpenCV.
 * Also the point-list fit that heron exports. */
#include <QdkVisionLib/Fitting/Fit.h>
#include <heron/heron.h>

#include <kApi/kArray2.h>
#include <kApi/kArrayList.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

namespace
{
// Checks Qvl::FitPlane by fitting generated height grids and comparing the result with values
// worked out separately from the same Grid. ToSurface copies a Grid into the library's surface
// type, while Fit and HalvedCentroid read the Grid directly, so both sides share nothing but the
// input. Masks are laid out over the fitted rectangle, not over the whole grid, and the helpers
// and the library must agree on that. Up to 8192 selected cells the expected point is the plain
// mean from Fit; above that it is the mean of repeatedly halved sums from HalvedCentroid. A fit
// that cannot be made is recognised by IsNullPlane.
struct Grid
{
    int columns = 0;
    int rows = 0;
    std::vector<k16s> heights;   /* row by row */
    // A world coordinate is offset + scale * raw value: the column for x, the row for y, the
    // stored height for z. A height of 1234 at scale 0.001 and offset 3 is 4.234.
    kPoint3d64f scale{0.1, 0.1, 0.001};
    kPoint3d64f offset{0.0, 0.0, 0.0};
};

/* The grid as a vision-library surface (its own copy of the heights). */
Qvl::Surface ToSurface(const Grid& grid)
{
    Qvl::Surface surface;
    surface.scale = grid.scale;
    surface.offset = grid.offset;
    void* layer = nullptr;
    // Rows come before columns, so the array's layout matches the row-by-row order of heights and
    // one flat copy fills it. EXPECT is used because ASSERT only compiles in functions that return
    // void.
    EXPECT_EQ(kArray2_Construct(&layer, kTypeOf(k16s), (kSize)grid.rows, (kSize)grid.columns, kNULL), kOK);
    std::copy(grid.heights.begin(), grid.heights.end(), (k16s*)kArray2_Data(layer));
    surface.layers.emplace_back(layer);
    return surface;
}

Qo::Object<void*> MakeMask(int rows, int columns, const std::vector<k8u>& cells)
{
    void* mask = nullptr;
    EXPECT_EQ(kArray2_Construct(&mask, kTypeOf(k8u), (kSize)rows, (kSize)columns, kNULL), kOK);
    // The copy is bounded by cells alone, so cells must not hold more than rows * columns values.
    if (!cells.empty()) std::copy(cells.begin(), cells.end(), (k8u*)kArray2_Data(mask));
    return Qo::Object<void*>(mask);
}

Qo::Object<void*> FullMask(int rows, int columns)
{
    return MakeMask(rows, columns, std::vector<k8u>((size_t)rows * columns, 1));
}

struct Reference
{
    // The count is a long double so that the divisions by it stay in extended precision.
    long double n = 0;
    kPoint3d64f centroid{0, 0, 0};
    kPoint3d64f normal{0, 0, 0};
    double scatter[9] = {};   /* sum of centred products, mm^2 */
};

/* Orthogonal least squares over the selected cells, in long double. */
Reference Fit(const Grid& g, const Qvl::Rect2d<int>& rect, const std::vector<k8u>& mask)
{
    Reference ref;
    long double sx = 0, sy = 0, sz = 0;
    auto world = [&](int c, int r, long double* x, long double* y, long double* z) {
        *x = (long double)g.offset.x + (long double)c * g.scale.x;
        *y = (long double)g.offset.y + (long double)r * g.scale.y;
        *z = (long double)g.offset.z + (long double)g.heights[(size_t)r * g.columns + c] * g.scale.z;
    };
    for (int r = 0; r < rect.height; ++r)
        for (int c = 0; c < rect.width; ++c)
        {
            // The mask index is relative to the rectangle, while world takes grid positions. With
            // a rectangle at (150, 70) and width 120, c = 2 and r = 1 read mask cell 122 and grid
            // column 152, row 71.
            if (!mask[(size_t)r * rect.width + c]) continue;
            long double x, y, z;
            world(rect.x + c, rect.y + r, &x, &y, &z);
            ref.n += 1;
            sx += x;
            sy += y;
            sz += z;
        }
    // The means must be complete before any product is formed, hence the second pass. Centring
    // first keeps large coordinates from swamping the small spread around them. At least one cell
    // must be selected, as the count is the divisor.
    const long double mx = sx / ref.n, my = sy / ref.n, mz = sz / ref.n;
    long double s[9] = {};
    for (int r = 0; r < rect.height; ++r)
        for (int c = 0; c < rect.width; ++c)
        {
            if (!mask[(size_t)r * rect.width + c]) continue;
            long double x, y, z;
            world(rect.x + c, rect.y + r, &x, &y, &z);
            const long double d[3] = {x - mx, y - my, z - mz};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) s[i * 3 + j] += d[i] * d[j];
        }
    ref.centroid = {(double)mx, (double)my, (double)mz};
    cv::Mat cov(3, 3, CV_64F);
    for (int k = 0; k < 9; ++k)
    {
        ref.scatter[k] = (double)s[k];
        // Dividing by n scales the eigenvalues but leaves the eigenvectors alone, so the normal is
        // the same as from the undivided scatter.
        cov.at<double>(k / 3, k % 3) = (double)(s[k] / ref.n);
    }
    cv::Mat values, vectors;
    cv::eigen(cov, values, vectors);   // descending, vectors as rows
    // Row 2 belongs to the smallest eigenvalue, the direction in which the points spread least. An
    // eigenvector's sign is arbitrary, so it is turned towards +z to be comparable with the fitted
    // normal.
    double sign = vectors.at<double>(2, 2) > 0 ? 1.0 : -1.0;
    ref.normal = {sign * vectors.at<double>(2, 0), sign * vectors.at<double>(2, 1), sign * vectors.at<double>(2, 2)};
    return ref;
}

// The angle comes from atan2 of the cross product's length and the dot product, and the inputs
// need not be unit vectors. An arc cosine could not resolve the 1e-9 limits used here: cos(1e-9)
// is 1 - 5e-19, which rounds to 1 in a double.
double Angle(const kPoint3d64f& a, const kPoint3d64f& b)
{
    const double dot = a.x * b.x + a.y * b.y + a.z * b.z;
    const double cx = a.y * b.z - a.z * b.y, cy = a.z * b.x - a.x * b.z, cz = a.x * b.y - a.y * b.x;
    return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot);
}

bool IsNullPlane(const kPlane3d64f& p)
{
    return p.point.x == -DBL_MAX && p.point.y == -DBL_MAX && p.point.z == -DBL_MAX && p.normal.x == -DBL_MAX &&
           p.normal.y == -DBL_MAX && p.normal.z == -DBL_MAX;
}

/* A plane h = a*c + b*r + base with optional uniform noise, nulls sprinkled in when asked. */
Grid Tilted(int columns, int rows, double a, double b, double base, int noise, unsigned seed, int nulls = 0)
{
    Grid g;
    g.columns = columns;
    g.rows = rows;
    g.heights.resize((size_t)columns * rows);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> jitter(-noise, noise);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            // With noise 0 nothing is drawn from the generator, and whole-number a, b and base
            // then give heights with no rounding at all.
            const double h = a * c + b * r + base + (noise ? jitter(random) : 0);
            // The rounded height must fit 16 bits. The steepest large grid here, 8 * c + 4 * r -
            // 20000 over 2000 by 2000 cells, runs from -20000 to 3988.
            g.heights[(size_t)r * columns + c] = (k16s)std::lround(h);
        }
    std::uniform_int_distribution<size_t> cell(0, g.heights.size() - 1);
    // Cells are drawn with repetition, so nulls is an upper bound on how many cells end up as
    // -32768.
    for (int k = 0; k < nulls; ++k) g.heights[cell(random)] = -32768;
    return g;
}

struct FitCase
{
    const char* name;
    int columns, rows;
    // Position and size in grid cells; the mask of the case gets the same width and height.
    Qvl::Rect2d<int> rect;
    kPoint3d64f scale, offset;
    double a, b, base;
    int noise;
    double density;   /* share of cells the mask selects */
    int nulls;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of FitCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.name;
}

class FitPlaneAgainstLeastSquares : public ::testing::TestWithParam<FitCase>
{
};

TEST_P(FitPlaneAgainstLeastSquares, CentroidAndNormalWithin1e9)
{
    const FitCase& k = GetParam();
    Grid g = Tilted(k.columns, k.rows, k.a, k.b, k.base, k.noise, 7, k.nulls);
    g.scale = k.scale;
    g.offset = k.offset;

    std::mt19937 random(11);
    std::bernoulli_distribution pick(k.density);
    std::vector<k8u> cells((size_t)k.rect.width * k.rect.height);
    for (k8u& cell : cells) cell = k.density >= 1.0 ? 1 : (pick(random) ? 7 : 0);   // any non-zero selects
    const Reference ref = Fit(g, k.rect, cells);
    // The limits keep the case where the plain mean is the right expectation: above 8192 cells the
    // sums are halved, and below 4 the result is the null plane.
    ASSERT_LE(ref.n, 8192);
    ASSERT_GE(ref.n, 4);

    Qvl::Surface surface = ToSurface(g);
    Qo::Object<void*> mask = MakeMask(k.rect.height, k.rect.width, cells);
    kPlane3d64f plane;
    Qvl::FitPlane(surface, k.rect, mask, &plane);

    EXPECT_NEAR(plane.point.x, ref.centroid.x, 1e-9);
    EXPECT_NEAR(plane.point.y, ref.centroid.y, 1e-9);
    EXPECT_NEAR(plane.point.z, ref.centroid.z, 1e-9);
    EXPECT_LT(Angle(plane.normal, ref.normal), 1e-9);
    EXPECT_NEAR(plane.normal.x * plane.normal.x + plane.normal.y * plane.normal.y + plane.normal.z * plane.normal.z, 1.0, 1e-12);
    EXPECT_GT(plane.normal.z, 0.0);
}

// The sizes stay within the 8192 limit: FarFromOrigin has 90 * 91 = 8190 cells, and
// NoisyMaskedInside has 12000 of which a density of 0.6 selects about 7200. In NullCellsAsRaw both
// sides take -32768 as an ordinary height, so nulls are left out only if the mask does it.
INSTANTIATE_TEST_SUITE_P(
    Planes, FitPlaneAgainstLeastSquares,
    ::testing::Values(
        FitCase{"FourCells", 2, 2, {0, 0, 2, 2}, {0.1, 0.1, 0.001}, {0, 0, 0}, 30, -20, 100, 0, 1.0, 0},
        FitCase{"ExactSmall", 13, 17, {0, 0, 13, 17}, {0.1, 0.1, 0.001}, {-5, 2, 0}, 7, 3, -500, 0, 1.0, 0},
        FitCase{"Exact8192", 64, 128, {0, 0, 64, 128}, {0.1, 0.1, 0.001}, {0, 0, 0}, 11, -5, 2000, 0, 1.0, 0},
        FitCase{"Noisy8192", 128, 64, {0, 0, 128, 64}, {0.1, 0.1, 0.001}, {0, 0, 0}, 3, 9, -1000, 200, 1.0, 0},
        FitCase{"NoisyMaskedInside", 300, 200, {150, 70, 120, 100}, {0.05, 0.2, 0.0005}, {100, -50, 3}, -20, 15, 1000, 150, 0.6, 0},
        FitCase{"FarFromOrigin", 2000, 1500, {1900, 1400, 90, 91}, {0.1, 0.1, 0.001}, {0, 0, 0}, 0, 0, 20000, 40, 1.0, 0},
        FitCase{"NullCellsAsRaw", 40, 40, {0, 0, 40, 40}, {0.1, 0.1, 0.001}, {0, 0, 0}, 10, 10, -100, 0, 1.0, 5}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

/* The centroid by the halving rule, from plain sums over the selected cells. */
kPoint3d64f HalvedCentroid(const Grid& g, const Qvl::Rect2d<int>& rect, kPoint3d64f* exact)
{
    // The halving works on whole numbers, so the sums are integers. The columns of a full 2000 by
    // 2000 frame add up to 3998000000, too much for a signed 32-bit integer.
    int64_t n = 0, sc = 0, sr = 0, sz = 0;
    for (int r = rect.y; r < rect.y + rect.height; ++r)
        for (int c = rect.x; c < rect.x + rect.width; ++c)
        {
            ++n;
            sc += c;
            sr += r;
            sz += g.heights[(size_t)r * g.columns + c];
        }
    if (exact)
    {
        *exact = {g.offset.x + g.scale.x * ((double)sc / (double)n), g.offset.y + g.scale.y * ((double)sr / (double)n),
                  g.offset.z + g.scale.z * ((double)sz / (double)n)};
    }
    // Each pass drops the lowest bit of the count and of every sum separately, so an odd count
    // shifts the mean. A frame of 4000000 cells takes nine passes and ends at 7812.
    while (n > 8192)
    {
        n >>= 1;
        sc >>= 1;
        sr >>= 1;
        sz >>= 1;
    }
    // The callers compare with EXPECT_EQ, so the reciprocal and the order of the multiplications
    // matter: dividing by n instead could change the last bit.
    const double M = 1.0 / (double)n;
    return {g.offset.x + ((double)sc * M) * g.scale.x, g.offset.y + ((double)sr * M) * g.scale.y,
            g.offset.z + g.scale.z * ((double)sz * M)};
}

TEST(FitPlane, AboveMaxCellsTheCentroidIsTheMeanOfTheHalvedSums)
{
    // Flat cells far from the origin at a large height: the halving moves the point.
    Grid g = Tilted(6000, 3, 0, 0, 20000, 0, 1);
    g.scale = {0.1, 0.1, 0.01};
    // The first box has 2731 * 3 = 8193 cells, halved once to 4096. Its height sum 163860000
    // becomes 81930000, giving a mean of about 20002.44 instead of 20000, which at scale 0.01
    // moves the point by about 0.024. The second has 15003 cells, halved to 7501, and moves by
    // about 0.013.
    for (Qvl::Rect2d<int> rect : {Qvl::Rect2d<int>{1000, 0, 2731, 3}, Qvl::Rect2d<int>{10, 0, 5001, 3}})
    {
        kPoint3d64f exact;
        const kPoint3d64f halved = HalvedCentroid(g, rect, &exact);
        Qvl::Surface surface = ToSurface(g);
        Qo::Object<void*> mask = FullMask(rect.height, rect.width);

        kPlane3d64f plane;
        Qvl::FitPlane(surface, rect, mask, &plane);
        EXPECT_EQ(plane.point.x, halved.x);
        EXPECT_EQ(plane.point.y, halved.y);
        EXPECT_EQ(plane.point.z, halved.z);
        EXPECT_GT(std::fabs(plane.point.z - exact.z), 1e-3);   // odd sums lose their halves
        EXPECT_GT(plane.normal.z, 0.999999);
    }
}

TEST(FitPlane, FullFrameTiltedPlaneNormalWithin1e6Rad)
{
    const int side = 2000;
    Grid g = Tilted(side, side, 8, 4, -20000, 0, 1);
    g.scale = {0.1, 0.1, 0.001};
    g.offset = {-100, -100, 5};
    Qvl::Surface surface = ToSurface(g);
    Qo::Object<void*> mask = FullMask(side, side);

    kPlane3d64f plane;
    Qvl::FitPlane(surface, Qvl::Rect2d<int>{0, 0, side, side}, mask, &plane);

    // A plane z = p * x + q * y + d has the normal (-p, -q, 1). Here the slopes in world units are
    // 0.08 and 0.04, since a raw step of 8 is 0.008 high over a column 0.1 wide.
    kPoint3d64f exact{-g.scale.z * 8 / g.scale.x, -g.scale.z * 4 / g.scale.y, 1.0};
    const double length = std::sqrt(exact.x * exact.x + exact.y * exact.y + exact.z * exact.z);
    exact = {exact.x / length, exact.y / length, exact.z / length};
    EXPECT_LT(Angle(plane.normal, exact), 1e-6);

    // The centroid is the one of the halved sums.
    const kPoint3d64f halved = HalvedCentroid(g, Qvl::Rect2d<int>{0, 0, side, side}, nullptr);
    EXPECT_EQ(plane.point.x, halved.x);
    EXPECT_EQ(plane.point.y, halved.y);
    EXPECT_EQ(plane.point.z, halved.z);
}

TEST(FitPlane, FlatRegionGivesTheVerticalNormal)
{
    Grid g = Tilted(30, 20, 0, 0, 1234, 0, 1);
    g.offset = {1, 2, 3};
    Qvl::Surface surface = ToSurface(g);
    Qo::Object<void*> mask = FullMask(20, 30);
    kPlane3d64f plane;
    Qvl::FitPlane(surface, Qvl::Rect2d<int>{0, 0, 30, 20}, mask, &plane);
    EXPECT_EQ(plane.normal.x, 0.0);
    EXPECT_EQ(plane.normal.y, 0.0);
    EXPECT_EQ(plane.normal.z, 1.0);
    EXPECT_DOUBLE_EQ(plane.point.z, 3 + 1234 * 0.001);
    // The mean of columns 0 to 29 is 14.5 and of rows 0 to 19 is 9.5. The 600 cells are below the
    // halving limit, so these are plain means.
    EXPECT_DOUBLE_EQ(plane.point.x, 1 + 14.5 * 0.1);
    EXPECT_DOUBLE_EQ(plane.point.y, 2 + 9.5 * 0.1);
}

TEST(FitPlane, HeightsRisingWithTheColumnTiltTheNormalBackwards)
{
    Grid g = Tilted(20, 20, 50, 0, 0, 0, 1);
    Qvl::Surface surface = ToSurface(g);
    Qo::Object<void*> mask = FullMask(20, 20);
    kPlane3d64f plane;
    Qvl::FitPlane(surface, Qvl::Rect2d<int>{0, 0, 20, 20}, mask, &plane);
    EXPECT_LT(plane.normal.x, 0.0);
    EXPECT_GT(plane.normal.z, 0.0);
    EXPECT_NEAR(plane.normal.y, 0.0, 1e-12);
    // The surface climbs 0.05 per 0.1 of x, a slope of 0.5, so x over z of the normal is -0.5.
    EXPECT_NEAR(plane.normal.x / plane.normal.z, -50 * 0.001 / 0.1, 1e-12);
}

TEST(FitPlane, ThreeCellsAndBadInputsGiveTheNullPlane)
{
    Grid g = Tilted(10, 10, 1, 2, 0, 0, 1);
    Qvl::Surface surface = ToSurface(g);
    kPlane3d64f plane;

    std::vector<k8u> three(100, 0);
    // These are the column and row pairs (0, 0), (1, 1) and (5, 2). They do not lie on one line,
    // so it is the count of three that refuses the fit, not their placement.
    three[0] = three[11] = three[25] = 1;
    Qo::Object<void*> threeMask = MakeMask(10, 10, three);
    Qvl::FitPlane(surface, Qvl::Rect2d<int>{0, 0, 10, 10}, threeMask, &plane);
    EXPECT_TRUE(IsNullPlane(plane));

    three[99] = 1;   // four, not collinear: a plane through their centroid
    Qo::Object<void*> fourMask = MakeMask(10, 10, three);
    Qvl::FitPlane(surface, Qvl::Rect2d<int>{0, 0, 10, 10}, fourMask, &plane);
    ASSERT_FALSE(IsNullPlane(plane));
    // The added cell 99 is column 9, row 9. The column mean is 15 / 4 = 3.75 and the row mean 12 /
    // 4 = 3, so the point is at x 0.375 and y 0.3.
    EXPECT_DOUBLE_EQ(plane.point.x, 0.1 * (0 + 1 + 5 + 9) / 4.0);
    EXPECT_DOUBLE_EQ(plane.point.y, 0.1 * (0 + 1 + 2 + 9) / 4.0);

    Qo::Object<void*> full = FullMask(10, 10);
    Qo::Object<void*> shortMask = FullMask(9, 10);
    struct Bad
    {
        const char* what;
        Qvl::Rect2d<int> rect;
        void* mask;
    };
    // The three boxes outside the surface keep the 10 by 10 size that the mask has, so only their
    // position can be the cause of the refusal.
    const Bad bad[] = {
        {"mask one row short", {0, 0, 10, 10}, shortMask.Get()},
        {"null mask", {0, 0, 10, 10}, nullptr},
        {"box left of the surface", {-1, 0, 10, 10}, full.Get()},
        {"box past the right edge", {1, 0, 10, 10}, full.Get()},
        {"box past the bottom", {0, 1, 10, 10}, full.Get()},
        {"no rows", {0, 0, 10, 0}, full.Get()},
    };
    for (const Bad& b : bad)
    {
        // The plane is filled with other values before each call, so a null plane left from the
        // previous one cannot pass for a fresh result.
        plane = kPlane3d64f{{1, 2, 3}, {4, 5, 6}};
        Qvl::FitPlane(surface, b.rect, b.mask, &plane);
        EXPECT_TRUE(IsNullPlane(plane)) << b.what;
    }

    Qvl::Surface empty;
    plane = kPlane3d64f{{1, 2, 3}, {4, 5, 6}};
    Qvl::FitPlane(empty, Qvl::Rect2d<int>{0, 0, 10, 10}, full, &plane);
    EXPECT_TRUE(IsNullPlane(plane));

    Qvl::FitPlane(surface, Qvl::Rect2d<int>{0, 0, 10, 10}, full, nullptr);   // does nothing

    double A[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    kPoint3d64f centroid{7, 8, 9};
    // With too few cells the call returns 0, clears the matrix and leaves the centroid as it was.
    // Both are preset to non-zero values to make that visible.
    EXPECT_EQ(Qvl::FitPlane_AccumulateSums(surface, Qvl::Rect2d<int>{0, 0, 10, 10}, threeMask, &centroid, A), 0);
    for (double a : A) EXPECT_EQ(a, 0.0);
    EXPECT_EQ(centroid.x, 7);
}

/* The scatter matrix at the batch boundaries: a lost or doubled flush would show as a missing or
 * doubled cell's share. */
TEST(FitPlane, ScatterMatrixAcrossTheFlushBoundaries)
{
    Grid g = Tilted(50, 10, 13, -7, 300, 90, 5);
    g.scale = {0.1, 0.2, 0.001};
    Qvl::Surface surface = ToSurface(g);
    // The counts sit on and around multiples of 128, with 385 being 3 * 128 + 1, next to the
    // smallest accepted count and the whole grid of 500.
    for (int count : {4, 127, 128, 129, 130, 256, 257, 258, 385, 500})
    {
        std::vector<k8u> cells(500, 0);
        // Cells are selected in row order. Four cells then lie in a single row, which is enough
        // here because only the sums are checked and no normal is taken.
        for (int i = 0; i < count; ++i) cells[i] = 1;
        Qo::Object<void*> mask = MakeMask(10, 50, cells);
        const Reference ref = Fit(g, Qvl::Rect2d<int>{0, 0, 50, 10}, cells);

        double A[9];
        kPoint3d64f centroid;
        ASSERT_EQ(Qvl::FitPlane_AccumulateSums(surface, Qvl::Rect2d<int>{0, 0, 50, 10}, mask, &centroid, A), 1) << count;
        for (int k = 0; k < 9; ++k)
        {
            // A is n times the sum of centred products.
            const double expected = (double)ref.n * ref.scatter[k];
            // The tolerance scales with the sum of the diagonal, which bounds every entry. An
            // off-diagonal entry can be close to zero, and a limit relative to itself would then
            // be too tight.
            const double size = (double)ref.n * (std::fabs(ref.scatter[0]) + std::fabs(ref.scatter[4]) + std::fabs(ref.scatter[8]));
            EXPECT_NEAR(A[k], expected, 1e-12 * size)
                << "cells " << count << " entry " << k;
        }
        // Mirrored entries must be equal to the bit, not just within the tolerance.
        EXPECT_EQ(A[1], A[3]);
        EXPECT_EQ(A[2], A[6]);
        EXPECT_EQ(A[5], A[7]);
    }
}
}

namespace
{
/* The exported point-list fit that the tool itself never calls. */
TEST(ComputePlaneFromPoints, FitsThePlatformPlaneThroughAList)
{
    kArrayList points = kNULL;
    ASSERT_EQ(kArrayList_Construct(&points, kTypeOf(kPoint3d64f), 4, kNULL), kOK);
    // z = x: the normal is (-1, 0, 1) / sqrt(2), turned towards +z.
    for (kPoint3d64f p : {kPoint3d64f{0, 0, 0}, kPoint3d64f{1, 0, 1}, kPoint3d64f{0, 1, 0}, kPoint3d64f{1, 1, 1}})
        ASSERT_EQ(kArrayList_Add(points, &p), kOK);
    kPlane3d64f plane{};
    ASSERT_EQ(QdkSurfaceDimension_ComputePlaneFromPoints(points, &plane), kOK);
    EXPECT_NEAR(plane.normal.x, -std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(plane.normal.y, 0.0, 1e-12);
    EXPECT_NEAR(plane.normal.z, std::sqrt(0.5), 1e-12);
    // The four points lie exactly on the plane, and their x values 0, 1, 0 and 1 average to 0.5.
    EXPECT_NEAR(plane.point.x, 0.5, 1e-12);

    // A list whose elements are plain numbers instead of points is refused with the same status as
    // a null list.
    kArrayList wrong = kNULL;
    ASSERT_EQ(kArrayList_Construct(&wrong, kTypeOf(k64f), 4, kNULL), kOK);
    EXPECT_EQ(QdkSurfaceDimension_ComputePlaneFromPoints(wrong, &plane), kERROR_PARAMETER);
    EXPECT_EQ(QdkSurfaceDimension_ComputePlaneFromPoints(kNULL, &plane), kERROR_PARAMETER);
    kObject_Destroy(wrong);
    kObject_Destroy(points);
}
}
