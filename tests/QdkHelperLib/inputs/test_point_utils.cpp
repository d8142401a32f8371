/* Point-list conversions, sortedness, circles, distances to lines, robust line fits, 3-D line
 * points and means, against closed forms on exact and seeded noisy points. */
#include <QdkHelperLib/QhlPointUtils.h>
#include <QdkHelperLib/QhlInputUtils.h>

#include <kApi/kArrayList.h>
#include <kApi/kObject.h>
#include <kApi/kRandom.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// The 64-bit null is compared by exact equality in these tests, so a null coordinate has to pass
// through a conversion unchanged to still count as one.
const k64f kNull = -DBL_MAX;
const double kPi = 3.14159265358979323846;

// Items are added by address, so T must have the same size and layout as one item of the given
// type. The caller owns the returned list. Failures use EXPECT because gtest's ASSERT macros need
// a function that returns void.
template <typename T>
kArrayList MakeList(const std::vector<T>& items, kType type, kAlloc alloc = kNULL)
{
    kArrayList list = kNULL;
    EXPECT_EQ(kArrayList_Construct(&list, type, items.size(), alloc), kOK);
    for (const T& item : items) EXPECT_EQ(kArrayList_Add(list, &item), kOK);
    return list;
}

kArrayList Points3d(const std::vector<kPoint3d64f>& points)
{
    return MakeList(points, kTypeOf(kPoint3d64f));
}

// The cast is unchecked, so T must match the list's item type. The pointer belongs to the list and
// is dead once the list is destroyed.
template <typename T>
const T* Items(kArrayList list)
{
    return static_cast<const T*>(kArrayList_Data(list));
}

/* Ordinary least squares of y on x, centred. */
void LeastSquares(const std::vector<kPoint64f>& points, double* slope, double* intercept)
{
    // The means come first because both sums below use deviations from them. The wider
    // accumulators keep rounding in the reference below the tolerances of the tests.
    long double mx = 0, my = 0;
    for (const kPoint64f& p : points)
    {
        mx += p.x;
        my += p.y;
    }
    mx /= points.size();
    my /= points.size();
    // The slope is sxy / sxx, so the points need at least two different x values. With a single x
    // value sxx is zero and the division has no meaning.
    long double sxy = 0, sxx = 0;
    for (const kPoint64f& p : points)
    {
        sxy += (p.x - mx) * (p.y - my);
        sxx += (p.x - mx) * (p.x - mx);
    }
    *slope = static_cast<double>(sxy / sxx);
    *intercept = static_cast<double>(my - sxy / sxx * mx);
}

/* Geometric circle fit by Gauss-Newton on |p - c| - R from the algebraic (Kasa) fit. */
void GeometricCircle(const std::vector<kPoint3d64f>& points, double* a, double* b, double* r)
{
    // Kasa: x^2 + y^2 + D x + E y + F = 0 by normal equations.
    double m[3][4] = {};
    for (const kPoint3d64f& p : points)
    {
        // One row of the augmented system: the three coefficients of D, E and F, then the
        // right-hand side. Summing row[i] * row[j] builds the normal equations in place, with
        // column 3 as their right-hand side.
        const double row[4] = {p.x, p.y, 1, -(p.x * p.x + p.y * p.y)};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) m[i][j] += row[i] * row[j];
    }
    // Forward elimination without row exchanges. The diagonal entries must stay nonzero, which
    // holds for points that are not all on one line.
    for (int i = 0; i < 3; ++i)
        for (int k = i + 1; k < 3; ++k)
        {
            double f = m[k][i] / m[i][i];
            for (int j = i; j < 4; ++j) m[k][j] -= f * m[i][j];
        }
    double sol[3];
    // Back substitution runs from the last row up, since each row needs the unknowns to its right.
    // Completing the square then gives the centre (-D / 2, -E / 2) and R^2 = a^2 + b^2 - F.
    for (int i = 2; i >= 0; --i)
    {
        double v = m[i][3];
        for (int j = i + 1; j < 3; ++j) v -= m[i][j] * sol[j];
        sol[i] = v / m[i][i];
    }
    *a = -sol[0] / 2;
    *b = -sol[1] / 2;
    *r = std::sqrt(*a * *a + *b * *b - sol[2]);

    // Each pass solves the linearised problem for a step in a, b and R together. The loop reports
    // no failure: after 100 passes the last values simply stand.
    for (int iteration = 0; iteration < 100; ++iteration)
    {
        double jtj[3][3] = {}, jtr[3] = {};
        for (const kPoint3d64f& p : points)
        {
            // The direction from the centre is divided by d, so no point may coincide with the
            // current centre.
            double dx = p.x - *a, dy = p.y - *b, d = std::hypot(dx, dy);
            // Derivatives of the residual d - R with respect to a, b and R. Moving the centre
            // towards a point shortens its distance, hence the minus signs.
            const double j[3] = {-dx / d, -dy / d, -1};
            const double res = d - *r;
            for (int u = 0; u < 3; ++u)
            {
                jtr[u] += j[u] * res;
                for (int v = 0; v < 3; ++v) jtj[u][v] += j[u] * j[v];
            }
        }
        // Solve jtj * step = -jtr (Cramer).
        auto det3 = [](const double q[3][3]) {
            return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) - q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                   q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
        };
        double det = det3(jtj), step[3];
        for (int c = 0; c < 3; ++c)
        {
            double q[3][3];
            // For unknown c, column c of the matrix is replaced by the right-hand side -jtr. The
            // ratio of the two determinants is that component of the step.
            for (int u = 0; u < 3; ++u)
                for (int v = 0; v < 3; ++v) q[u][v] = v == c ? -jtr[u] : jtj[u][v];
            step[c] = det3(q) / det;
        }
        *a += step[0];
        *b += step[1];
        *r += step[2];
        if (std::fabs(step[0]) + std::fabs(step[1]) + std::fabs(step[2]) < 1e-15) break;
    }
}

// The end angle is left out: 36 points over a full turn lie 10 degrees apart and the first is not
// repeated. z cycles through z, z + 1 and z + 2, so its mean is not simply z. The noise is the
// standard deviation in x and y, and the seed makes each set repeatable.
std::vector<kPoint3d64f> Arc(double cx, double cy, double radius, double from, double to, int count, double z = 0,
                             double noise = 0, unsigned seed = 1)
{
    std::mt19937 random(seed);
    // A normal distribution needs a positive deviation, so 1 stands in when the noise is 0.
    // Nothing is drawn from it in that case.
    std::normal_distribution<double> jitter(0, noise > 0 ? noise : 1);
    std::vector<kPoint3d64f> points;
    for (int i = 0; i < count; ++i)
    {
        double t = from + (to - from) * i / count;
        double dx = noise > 0 ? jitter(random) : 0, dy = noise > 0 ? jitter(random) : 0;
        points.push_back({cx + radius * std::cos(t) + dx, cy + radius * std::sin(t) + dy, z + i % 3});
    }
    return points;
}
}

/* ---- conversions --------------------------------------------------------------------------- */

TEST(PointConversions, GeneralizedPointsFollowTheStrideRule)
{
    // A marker that is neither null nor a real list: a failed call on null input must leave the
    // output pointer exactly as it was. The test compares it and does not dereference it.
    kArrayList out = reinterpret_cast<kArrayList>(0x1);
    EXPECT_EQ(QhlConvertSurfaceGeneralized3dPointsToPoints64f(kNULL, kNULL, 100, &out), kFALSE);
    EXPECT_EQ(out, reinterpret_cast<kArrayList>(0x1));

    kAlloc counting = kNULL;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, nullptr), kOK);
    // The content of this list does not matter. It is passed as the object whose allocator the
    // output list must use, and the counting allocator makes that choice visible.
    kArrayList tool = kNULL;
    ASSERT_EQ(kArrayList_Construct(&tool, kTypeOf(k8u), 1, counting), kOK);

    struct Case
    {
        kSize n;
        k32u max;
        // With a nonzero limit this is n / stride rounded up: 25 items at stride 2 give indexes 0,
        // 2, ... 24, which is 13, and 39 at stride 3 also give 13. The result may therefore exceed
        // the limit. A limit of 0 takes nothing.
        kSize taken;
        kSize stride;
    };
    // Up to N all; above, floor(n / N) as stride: N to 2N - 1 items.
    const Case cases[] = {{5, 10, 5, 1}, {10, 10, 10, 1}, {19, 10, 19, 1}, {20, 10, 10, 2},
                          {25, 10, 13, 2}, {39, 10, 13, 3}, {0, 10, 0, 1}, {7, 0, 0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.n << " with limit " << c.max);
        std::vector<QhlSurfaceGeneralized3dPoint> items;
        for (kSize i = 0; i < c.n; ++i)
            items.push_back({1.0 * i, 2.0 * i, -1.0 * i, static_cast<k32s>(i), 0, static_cast<k32s>(i), 5});
        // The list holds raw 40-byte records rather than a named point type, and the conversion
        // recognises its input by that. The struct has to be exactly this size for the copy by
        // address to be right.
        kArrayList list = MakeList(items, kBytes_GetType(40));
        out = kNULL;
        // Empty results count as success too: for no items or a limit of 0 the call returns kTRUE
        // and a list with no items.
        EXPECT_EQ(QhlConvertSurfaceGeneralized3dPointsToPoints64f(tool, list, c.max, &out), kTRUE);
        ASSERT_NE(out, nullptr);
        // The input list was built without the counting allocator, so this tells apart an output
        // that follows the tool from one that follows the input.
        EXPECT_EQ(kObject_Alloc(out), counting);
        EXPECT_EQ(kArrayList_ItemType(out), kTypeOf(kPoint3d64f));
        ASSERT_EQ(kArrayList_Count(out), c.taken);
        for (kSize i = 0; i < c.taken; ++i)
        {
            const kPoint3d64f& p = Items<kPoint3d64f>(out)[i];
            // The coordinates encode the source index, so each value shows which item was taken:
            // output i must be source item i * stride.
            EXPECT_EQ(p.x, 1.0 * i * c.stride);
            EXPECT_EQ(p.y, 2.0 * i * c.stride);
            EXPECT_EQ(p.z, -1.0 * i * c.stride);
        }
        kObject_Destroy(out);
        kObject_Destroy(list);
    }

    // A list whose items are not the 40-byte points reads as no list.
    kArrayList wrong = Points3d({{1, 2, 3}});
    out = kNULL;
    EXPECT_EQ(QhlConvertSurfaceGeneralized3dPointsToPoints64f(tool, wrong, 10, &out), kFALSE);
    EXPECT_EQ(out, nullptr);
    kObject_Destroy(wrong);

    kObject_Destroy(tool);
    // Checked after the tool and the outputs are destroyed but before the allocator itself goes,
    // so any list left behind by a conversion shows up as a block.
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}

TEST(PointConversions, To32BitsStridesThenDropsNulls)
{
    // Null and empty input both give a null list here, unlike the 2-D conversion below, which
    // answers an empty list with an empty list.
    EXPECT_EQ(QhlConvertPoints64ToPoints32(kNULL, kNULL), nullptr);
    kArrayList empty = Points3d({});
    EXPECT_EQ(QhlConvertPoints64ToPoints32(kNULL, empty), nullptr);
    kObject_Destroy(empty);

    struct Case
    {
        kSize n;
        // The cases follow floor(n / 10000): 19999 still keeps every point, while 25000 takes
        // every second one.
        kSize stride;
    };
    for (Case c : {Case{25000, 2}, Case{19999, 1}, Case{30000, 3}, Case{10000, 1}})
    {
        SCOPED_TRACE(c.n);
        std::vector<kPoint3d64f> points;
        for (kSize i = 0; i < c.n; ++i)
        {
            // Thirds have no exact binary form, so x also checks the rounding to 32 bits.
            kPoint3d64f p = {i / 3.0, -1.0 * i, 0.5 * i};
            // The nulls fall on multiples of 7 and 11, out of step with the strides. Removing
            // nulls before striding would shift the later picks and fail the comparison.
            if (i % 7 == 0) p.y = kNull;
            if (i % 11 == 0) p.z = kNull;
            points.push_back(p);
        }
        std::vector<kPoint3d32f> expected;
        // The reference picks by stride first and then drops nulls. At stride 2, index 0 is picked
        // and dropped, 2 to 12 are kept and 14 is dropped; no neighbour replaces a dropped point.
        for (kSize i = 0; i < c.n; i += c.stride)
        {
            const kPoint3d64f& p = points[i];
            if (p.x != kNull && p.y != kNull && p.z != kNull)
                expected.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
        }
        kArrayList list = Points3d(points);
        kArrayList out = QhlConvertPoints64ToPoints32(kNULL, list);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(kArrayList_ItemType(out), kTypeOf(kPoint3d32f));
        // A fatal check, because the loop below reads as many items as are expected.
        ASSERT_EQ(kArrayList_Count(out), expected.size());
        const kPoint3d32f* items = Items<kPoint3d32f>(out);
        for (kSize i = 0; i < expected.size(); ++i)
        {
            ASSERT_EQ(items[i].x, expected[i].x) << i;
            ASSERT_EQ(items[i].y, expected[i].y) << i;
            ASSERT_EQ(items[i].z, expected[i].z) << i;
        }
        kObject_Destroy(out);
        kObject_Destroy(list);
    }
}

TEST(PointConversions, TwoDimensionalVariants)
{
    EXPECT_EQ(QhlConvert3dPoints64To2dPoints64(kNULL, kNULL), nullptr);
    EXPECT_EQ(QhlConvert3dPoints64To2dPoints64RemoveNull(kNULL, kNULL), nullptr);
    EXPECT_EQ(QhlConvert3dPoints64To2dPoints64Flip(kNULL, kNULL), nullptr);

    // The second point is null in x, which the 2-D result contains, and the third in z, which it
    // does not. The two cases separate the plain conversion from the one that removes nulls.
    kArrayList list = Points3d({{1, 2, 3}, {kNull, 5, 6}, {7, 8, kNull}, {9, 10, 11}});
    kArrayList all = QhlConvert3dPoints64To2dPoints64(kNULL, list);
    kArrayList valid = QhlConvert3dPoints64To2dPoints64RemoveNull(kNULL, list);
    kArrayList flipped = QhlConvert3dPoints64To2dPoints64Flip(kNULL, list);

    ASSERT_EQ(kArrayList_Count(all), 4u);
    EXPECT_EQ(Items<kPoint64f>(all)[1].x, kNull);
    EXPECT_EQ(Items<kPoint64f>(all)[2].y, 8);
    // Validity is judged on all three coordinates, so (7, 8) goes because of its null z. What
    // remains is (1, 2) and (9, 10).
    ASSERT_EQ(kArrayList_Count(valid), 2u);
    EXPECT_EQ(Items<kPoint64f>(valid)[0].x, 1);
    EXPECT_EQ(Items<kPoint64f>(valid)[1].y, 10);
    // Flipping swaps x and y and keeps the null points, so the indexes still match the input.
    ASSERT_EQ(kArrayList_Count(flipped), 4u);
    EXPECT_EQ(Items<kPoint64f>(flipped)[0].x, 2);
    EXPECT_EQ(Items<kPoint64f>(flipped)[0].y, 1);
    EXPECT_EQ(Items<kPoint64f>(flipped)[3].x, 10);
    for (kArrayList l : {all, valid, flipped}) EXPECT_EQ(kArrayList_ItemType(l), kTypeOf(kPoint64f));

    kArrayList empty = Points3d({});
    kArrayList none = QhlConvert3dPoints64To2dPoints64(kNULL, empty);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(kArrayList_Count(none), 0u);

    for (kArrayList l : {all, valid, flipped, none, empty, list}) kObject_Destroy(l);
}

TEST(PointConversions, SinglePointTo32Bits)
{
    kPoint3d32f out;
    QhlConvert3dPoint64to3dPoint32(&out, {1.0 / 3, -2.5, 1e10});
    EXPECT_EQ(out.x, static_cast<float>(1.0 / 3));
    EXPECT_EQ(out.y, -2.5f);
    EXPECT_EQ(out.z, 1e10f);
    // Beyond the f32 range: saturated, so a null stays a null.
    QhlConvert3dPoint64to3dPoint32(&out, {kNull, DBL_MAX, 1e300});
    // The 32-bit null is thus -FLT_MAX. The limits are finite, where an unclamped narrowing could
    // yield infinity and lose the marker.
    EXPECT_EQ(out.x, -FLT_MAX);
    EXPECT_EQ(out.y, FLT_MAX);
    EXPECT_EQ(out.z, FLT_MAX);
}

/* ---- sortedness ---------------------------------------------------------------------------- */

TEST(SortedPoints, NullsSkippedEqualsAccepted)
{
    const kPoint16s points[] = {{1, 5}, {-32768, 0}, {3, 2}, {3, 9}};
    struct Case
    {
        // Modes 0 and 1 are met by x that rises or falls, mode 3 by y that falls. The values
        // outside 0 to 3 expect kTRUE here.
        int mode;
        kBool sorted;
    };
    // x: 1, 3, 3; y: 5, 2, 9.
    for (Case c : {Case{0, kTRUE}, Case{1, kFALSE}, Case{2, kFALSE}, Case{3, kFALSE}, Case{4, kTRUE}, Case{-1, kTRUE}})
    {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(QhlIsSortedPoints(points, 4, c.mode), c.sorted);
    }
    // The third point is null in y alone, yet it must be skipped for x as well: 9, 9, 4 falls,
    // while 9, 9, 0, 4 would not.
    const kPoint16s falling[] = {{9, 1}, {9, 0}, {0, -32768}, {4, -3}};
    EXPECT_EQ(QhlIsSortedPoints(falling, 4, 1), kTRUE);
    EXPECT_EQ(QhlIsSortedPoints(falling, 4, 3), kTRUE);
    EXPECT_EQ(QhlIsSortedPoints(falling, 4, 0), kFALSE);
    // With one valid point, or a count of 0, there is no pair to compare, and the answer is
    // sorted.
    const kPoint16s lonely[] = {{5, 5}, {-32768, -32768}};
    EXPECT_EQ(QhlIsSortedPoints(lonely, 2, 0), kTRUE);
    EXPECT_EQ(QhlIsSortedPoints(lonely, 0, 0), kTRUE);
}

/* ---- circles ------------------------------------------------------------------------------- */

TEST(CircleThrough3Points, ClosedForms)
{
    kPoint3d64f centre;
    k64f radius;
    // A right angle at the origin puts the centre midway between the other two points, at (1, 1),
    // with radius sqrt(2). The z of the centre is the mean (1 + 2 + 3) / 3 = 2.
    kArrayList list = Points3d({{0, 0, 1}, {2, 0, 2}, {0, 2, 3}});
    EXPECT_EQ(QhlGetCircleGiven3Points(list, 0, &centre, &radius), kTRUE);
    EXPECT_NEAR(centre.x, 1, 1e-15);
    EXPECT_NEAR(centre.y, 1, 1e-15);
    EXPECT_NEAR(centre.z, 2, 1e-15);
    EXPECT_NEAR(radius, std::sqrt(2.0), 1e-15);
    kObject_Destroy(list);

    // X-Z: the second coordinate is z, the centre's y the mean of y.
    list = Points3d({{0, 1, 0}, {2, 2, 0}, {0, 6, 2}});
    // The same triangle as before, now laid in x and z. The remaining coordinate is again
    // averaged: (1 + 2 + 6) / 3 = 3.
    EXPECT_EQ(QhlGetCircleGiven3Points(list, 1, &centre, &radius), kTRUE);
    EXPECT_NEAR(centre.x, 1, 1e-15);
    EXPECT_NEAR(centre.y, 3, 1e-15);
    EXPECT_NEAR(centre.z, 1, 1e-15);
    kObject_Destroy(list);

    std::mt19937 random(109);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int trial = 0; trial < 200; ++trial)
    {
        SCOPED_TRACE(trial);
        const double cx = -20 + 40 * unit(random), cy = -20 + 40 * unit(random), r = 1 + 50 * unit(random);
        // Consecutive angles differ by 0.5 to 2.5, so the three span at most 5 radians, less than
        // a full turn. The points stay well apart and the circle well determined.
        const double t0 = 2 * kPi * unit(random), t1 = t0 + 0.5 + 2 * unit(random), t2 = t1 + 0.5 + 2 * unit(random);
        list = Points3d({{cx + r * std::cos(t0), cy + r * std::sin(t0), 1},
                         {cx + r * std::cos(t1), cy + r * std::sin(t1), 2},
                         {cx + r * std::cos(t2), cy + r * std::sin(t2), 6}});
        ASSERT_EQ(QhlGetCircleGiven3Points(list, 0, &centre, &radius), kTRUE);
        // Rounding errors grow with the size of the coordinates, so the tolerance does too.
        const double scale = std::fabs(cx) + std::fabs(cy) + r;
        EXPECT_NEAR(centre.x, cx, 1e-9 * scale);
        EXPECT_NEAR(centre.y, cy, 1e-9 * scale);
        EXPECT_NEAR(centre.z, 3, 1e-12);
        EXPECT_NEAR(radius, r, 1e-9 * scale);
        kObject_Destroy(list);
    }
}

TEST(CircleThrough3Points, NoCircle)
{
    // Preset to ordinary values, so the nulls expected below must have been written by the failing
    // call.
    kPoint3d64f centre = {1, 1, 1};
    k64f radius = 1;
    // The points lie on one line in x and y but not in space, since z goes 0, 5, 0. The projection
    // onto the chosen plane decides.
    kArrayList collinear = Points3d({{0, 0, 0}, {1, 1, 5}, {3, 3, 0}});
    EXPECT_EQ(QhlGetCircleGiven3Points(collinear, 0, &centre, &radius), kFALSE);
    EXPECT_EQ(centre.x, kNull);
    EXPECT_EQ(centre.y, kNull);
    EXPECT_EQ(centre.z, kNull);
    EXPECT_EQ(radius, kNull);

    kArrayList two = Points3d({{0, 0, 0}, {1, 0, 0}});
    centre = {1, 1, 1};
    EXPECT_EQ(QhlGetCircleGiven3Points(two, 0, &centre, &radius), kFALSE);
    EXPECT_EQ(centre.x, kNull);
    EXPECT_EQ(QhlGetCircleGiven3Points(kNULL, 0, &centre, &radius), kFALSE);
    kObject_Destroy(collinear);
    kObject_Destroy(two);
}

TEST(CircleFit, ExactAndNoisyTurnsAgainstTheGeometricFit)
{
    struct Case
    {
        const char* name;
        double from, to;
        int count;
        double noise;
    };
    const Case cases[] = {
        {"exact full turn", 0, 2 * kPi, 36, 0},
        {"exact half turn", 0.3, 0.3 + kPi, 40, 0},
        {"noisy full turn", 0, 2 * kPi, 200, 0.01},
        {"noisy three quarters", 1, 1 + 1.5 * kPi, 150, 0.02},
        {"noisy half turn", -1, -1 + kPi, 120, 0.005},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<kPoint3d64f> points = Arc(10, 20, 5, c.from, c.to, c.count, 4, c.noise, 7);
        // Without noise the generating circle is the answer. With noise the best fit moves away
        // from it, so the reference is computed from the same points.
        double a = 10, b = 20, r = 5;
        if (c.noise > 0) GeometricCircle(points, &a, &b, &r);
        double meanZ = 0;
        for (const kPoint3d64f& p : points) meanZ += p.z;
        meanZ /= points.size();

        kArrayList list = Points3d(points);
        kPoint3d64f centre;
        k64f radius;
        EXPECT_EQ(QhlCircleFit(kNULL, kNULL, kNULL, list, kNULL, &centre, &radius), kTRUE);
        // The tolerance is looser than for z because x, y and R come from an iteration that stops
        // at a step tolerance, whereas z is a plain mean.
        EXPECT_NEAR(centre.x, a, 1e-5);
        EXPECT_NEAR(centre.y, b, 1e-5);
        EXPECT_NEAR(centre.z, meanZ, 1e-12);
        EXPECT_NEAR(radius, r, 1e-5);
        kObject_Destroy(list);
    }
}

TEST(CircleFit, PointOnTheCentreIsSkippedButCounted)
{
    // A symmetric full turn plus its centre: the centre never moves, and R = 36 * 5 / 37.
    std::vector<kPoint3d64f> points = Arc(10, 20, 5, 0, 2 * kPi, 36);
    // This point has distance 0 and therefore no direction from the centre. It adds nothing to the
    // sum of distances but still counts in the divisor, giving 180 / 37, about 4.865, instead of
    // 5.
    points.push_back({10, 20, 0});
    kArrayList list = Points3d(points);
    kPoint3d64f centre;
    k64f radius;
    EXPECT_EQ(QhlCircleFit(kNULL, kNULL, kNULL, list, kNULL, &centre, &radius), kTRUE);
    EXPECT_NEAR(centre.x, 10, 1e-9);
    EXPECT_NEAR(centre.y, 20, 1e-9);
    EXPECT_NEAR(radius, 36 * 5.0 / 37, 1e-9);
    kObject_Destroy(list);
}

TEST(CircleFit, ShortArcDoesNotConverge)
{
    // One radian of an exact circle: 256 passes end without meeting the step tolerance.
    kArrayList list = Points3d(Arc(10, 20, 5, 0.2, 1.2, 50));
    kPoint3d64f centre = {};
    k64f radius = 0;
    EXPECT_EQ(QhlCircleFit(kNULL, kNULL, kNULL, list, kNULL, &centre, &radius), kFALSE);
    EXPECT_TRUE(std::isfinite(centre.x));
    EXPECT_TRUE(std::isfinite(radius));
    kObject_Destroy(list);

    kArrayList empty = Points3d({});
    // For an empty list the outputs keep their old values. This differs from the three-point
    // circle, which writes nulls when it fails.
    centre = {7, 7, 7};
    radius = 7;
    EXPECT_EQ(QhlCircleFit(kNULL, kNULL, kNULL, empty, kNULL, &centre, &radius), kFALSE);
    EXPECT_EQ(centre.x, 7);
    EXPECT_EQ(radius, 7);
    kObject_Destroy(empty);
}

/* ---- distances and line fits --------------------------------------------------------------- */

TEST(LineDistance, SignedDistanceAndFoot)
{
    kPoint64f foot;
    // The line is given as slope and intercept, and points above it have a positive distance.
    EXPECT_EQ(QhlPointToLineSignedDistance({0, 1}, 0, 0, &foot), 1);
    EXPECT_EQ(foot.x, 0);
    EXPECT_EQ(foot.y, 0);
    EXPECT_EQ(QhlPointToLineSignedDistance({0, -1}, 0, 0, &foot), -1);

    std::mt19937 random(1090);
    std::uniform_real_distribution<double> unit(-10, 10);
    for (int trial = 0; trial < 100; ++trial)
    {
        const double m = unit(random), c = unit(random), x = unit(random), y = unit(random);
        // Unit normal (-m, 1) / |.| from the point (0, c) on the line.
        const double norm = std::hypot(m, 1.0), nx = -m / norm, ny = 1 / norm;
        // The projection of the offset from (0, c) onto the unit normal. The y part of the normal
        // is positive for every slope, which fixes the sign of the distance.
        const double d = nx * x + ny * (y - c);
        EXPECT_NEAR(QhlPointToLineSignedDistance({x, y}, m, c, &foot), d, 1e-12);
        EXPECT_NEAR(foot.x, x - d * nx, 1e-11);
        EXPECT_NEAR(foot.y, y - d * ny, 1e-11);
        // The foot must also satisfy the line equation. An error in foot.x is multiplied by a
        // slope of up to 10 here, hence the wider tolerance.
        EXPECT_NEAR(foot.y, m * foot.x + c, 1e-10);
    }
}

namespace
{
/* Draws used by one call of n from the generator, seeded: the value after them. */
k32u ValueAfterDraws(k64u seed, int draws)
{
    // Seeding restarts the generator, so the same seed replays the same sequence. If the next
    // value matches, the fit consumed exactly this many draws.
    kRandom_Seed(seed);
    for (int i = 0; i < draws; ++i) kRandom32u();
    return kRandom32u();
}
}

TEST(RansacLine, SampleSizes)
{
    std::vector<kPoint64f> points;
    for (int i = 0; i < 100; ++i) points.push_back({1.0 * i, 2.0 * i + 1});
    struct Case
    {
        k32u count;
        double fraction;
        // The product of count and fraction is cut to a whole number and held between 3 and count:
        // 100 * 0.259 gives 25, 10 * 2.0 gives 10 and 10 * -1.0 gives 3.
        int sample;
    };
    // Below 3 points: 3; above 1: clamped to all (drawn with replacement).
    for (Case c : {Case{100, 0.01, 3}, Case{100, 0.5, 50}, Case{10, 2.0, 10}, Case{10, -1.0, 3}, Case{100, 0.259, 25}})
    {
        SCOPED_TRACE(::testing::Message() << c.count << " points, fraction " << c.fraction);
        k64f slope = 0, intercept = 0;
        kRandom_Seed(42);
        // A single iteration, so the number of draws equals the sample size. All points lie
        // exactly on y = 2x + 1, so any sample with two different points finds the line.
        EXPECT_EQ(QhlFitLine64fRansac(points.data(), c.count, c.fraction, 1, 0.5, &slope, &intercept), 1.0);
        // Must be read before ValueAfterDraws, which reseeds the shared generator.
        const k32u next = kRandom32u();
        EXPECT_EQ(next, ValueAfterDraws(42, c.sample));
        EXPECT_NEAR(slope, 2, 1e-12);
        EXPECT_NEAR(intercept, 1, 1e-10);
    }

    // Two points or a null array give 0.0, and the preset 9s show that the outputs were not
    // touched.
    k64f slope = 9, intercept = 9;
    EXPECT_EQ(QhlFitLine64fRansac(points.data(), 2, 0.5, 10, 0.5, &slope, &intercept), 0.0);
    EXPECT_EQ(QhlFitLine64fRansac(kNULL, 100, 0.5, 10, 0.5, &slope, &intercept), 0.0);
    EXPECT_EQ(slope, 9);
    EXPECT_EQ(intercept, 9);
}

TEST(RansacLine, RefitsTheInliersAmongGrossOutliers)
{
    std::mt19937 random(303);
    std::uniform_real_distribution<double> noise(-0.01, 0.01), gross(5, 50), sign(0, 1);
    std::vector<kPoint64f> points, inliers;
    for (int i = 0; i < 100; ++i)
    {
        const double x = 0.7 * i;
        // Three of every ten points are moved by at least 5, the rest by at most 0.01. The
        // threshold of 0.2 used below lies clearly between the two groups.
        if (i % 10 < 3)
            points.push_back({x, 0.5 * x + 2 + (sign(random) < 0.5 ? -1 : 1) * gross(random)});
        else
        {
            points.push_back({x, 0.5 * x + 2 + noise(random)});
            inliers.push_back(points.back());
        }
    }
    // The reference uses the inliers alone. Matching it to 1e-9 shows that the final line is
    // refitted to all inliers and is not just the line of the best three-point sample.
    double expectedSlope, expectedIntercept;
    LeastSquares(inliers, &expectedSlope, &expectedIntercept);

    kRandom_Seed(2024);
    k64f slope = 0, intercept = 0;
    // 0.03 of 100 gives samples of 3. About 0.7^3, or 34 percent, contain inliers alone, so 300
    // iterations offer many good ones.
    EXPECT_EQ(QhlFitLine64fRansac(points.data(), 100, 0.03, 300, 0.2, &slope, &intercept), 1.0);
    EXPECT_NEAR(slope, expectedSlope, 1e-9);
    EXPECT_NEAR(intercept, expectedIntercept, 1e-9);
}

TEST(RansacLine, DegenerateSamplesAreSkipped)
{
    // Four points of y = x: a sample of three drawn with replacement is one point 1 time in 16.
    const std::vector<kPoint64f> points = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    const k64u seed = 77;
    kRandom_Seed(seed);
    int degenerate = 0;
    for (int iteration = 0; iteration < 200; ++iteration)
    {
        k64u index[3];
        // Scales a 32-bit draw to an index from 0 to 3 without a modulo: a draw of 2^31 gives 2.
        // The widening must come before the multiplication, or the upper bits would be lost.
        for (k64u& i : index) i = (static_cast<k64u>(kRandom32u()) * 4) >> 32;
        degenerate += index[0] == index[1] && index[1] == index[2];
    }
    // Confirms that this seed yields samples of one repeated point. Otherwise the fit below could
    // pass without meeting one.
    ASSERT_GT(degenerate, 0);

    // Seeded again because the count above used up the draws, and the fit must start from the same
    // sequence.
    kRandom_Seed(seed);
    k64f slope = 0, intercept = 5;
    EXPECT_EQ(QhlFitLine64fRansac(points.data(), 4, 0.5, 200, 0.1, &slope, &intercept), 1.0);
    EXPECT_NEAR(slope, 1, 1e-12);
    EXPECT_NEAR(intercept, 0, 1e-12);
}

TEST(RansacLine, NoConsensusIsNoFit)
{
    std::vector<kPoint64f> points;
    for (int i = 0; i < 20; ++i) points.push_back({1.0 * i, 3.0 - i});
    k64f slope = 9, intercept = 9;
    // With no iterations there is no candidate line, so the result is 0.0 and the outputs stay as
    // they were.
    EXPECT_EQ(QhlFitLine64fRansac(points.data(), 20, 0.2, 0, 0.5, &slope, &intercept), 0.0);
    EXPECT_EQ(slope, 9);
    // A threshold no distance is below.
    EXPECT_EQ(QhlFitLine64fRansac(points.data(), 20, 0.2, 10, 0.0, &slope, &intercept), 0.0);
    // The comparison is strict: even points exactly on the line, at distance 0, are not below a
    // threshold of 0.
    EXPECT_EQ(slope, 9);
    EXPECT_EQ(intercept, 9);

    // A failing list construction is returned as its status.
    kFault_Reset();
    // The resets on both sides keep an armed fault from leaking into this call or into later
    // tests.
    kFault_Arm("kArrayList_Construct", 1, kERROR_MEMORY);
    // The status shares the return value with the fit result, so a nonzero return alone does not
    // mean success; the fits in these tests report 1.0.
    EXPECT_EQ(QhlFitLine64fRansac(points.data(), 20, 0.2, 10, 0.5, &slope, &intercept), static_cast<k64f>(kERROR_MEMORY));
    kFault_Reset();
}

TEST(IterativeLine, DropsTheWorstPointPerRound)
{
    std::vector<kPoint64f> points;
    for (int i = 0; i < 10; ++i) points.push_back({1.0 * i, 2.0 * i + 1 + (i % 2 ? 0.1 : -0.1)});

    // keepFraction 1: the plain fit of all points.
    double slope0, intercept0;
    LeastSquares(points, &slope0, &intercept0);
    k64f slope = 0, intercept = 0;
    EXPECT_EQ(QhlFitLine64fIterative(kNULL, points.data(), 10, 1.0, &slope, &intercept), kOK);
    EXPECT_NEAR(slope, slope0, 1e-12);
    EXPECT_NEAR(intercept, intercept0, 1e-12);

    // Two gross outliers, the larger first: 0.8 of 10 keeps the 8 points of the line.
    std::vector<kPoint64f> outliers;
    for (int i = 0; i < 10; ++i) outliers.push_back({1.0 * i, 2.0 * i + 1});
    // The first fit misses this point by 90 and the one at x = 7 by about 47, measured in y, so
    // this one goes first. The second round refits the nine left and drops the other.
    outliers[3].y += 100;
    outliers[7].y -= 50;
    EXPECT_EQ(QhlFitLine64fIterative(kNULL, outliers.data(), 10, 0.8, &slope, &intercept), kOK);
    EXPECT_NEAR(slope, 2, 1e-12);
    EXPECT_NEAR(intercept, 1, 1e-12);
    // 0.75 of 10 keeps 8 as well (7.5 rounds up); 0.7 keeps 7: a third point goes, the line stays.
    EXPECT_EQ(QhlFitLine64fIterative(kNULL, outliers.data(), 10, 0.7, &slope, &intercept), kOK);
    EXPECT_NEAR(slope, 2, 1e-12);

    // A tie for the worst point drops the first one: (1, -6) and (1, 6) are 6 from y = 0.
    const std::vector<kPoint64f> tied = {{0, 0}, {1, -6}, {2, 0}, {1, 6}, {3, 0}, {4, 0}, {5, 0}};
    // Both tied points have x = 1 and their y values cancel, so the first fit is exactly y = 0.
    // The expected line keeps (1, 6); keeping (1, -6) instead would reverse the sign of the slope.
    double tiedSlope, tiedIntercept;
    LeastSquares({{0, 0}, {2, 0}, {1, 6}, {3, 0}, {4, 0}, {5, 0}}, &tiedSlope, &tiedIntercept);
    EXPECT_EQ(QhlFitLine64fIterative(kNULL, tied.data(), 7, 6.0 / 7, &slope, &intercept), kOK);
    EXPECT_NEAR(slope, tiedSlope, 1e-12);
    EXPECT_NEAR(intercept, tiedIntercept, 1e-12);

    // More than all, or too few points: nothing fitted, a parameter error, the line untouched.
    struct Refused { k32u count; double keep; };
    // The kept count is rounded before it is compared: 1.06 of 10 gives 11, more than there are,
    // and is refused. 1e300 and infinity have no integer count at all, and one point or none
    // cannot define a line.
    const Refused refused[] = {{10, 1.2}, {10, 1.06}, {10, 1e300}, {10, INFINITY}, {1, 1.0}, {1, 0.5}, {0, 1.0}};
    for (const Refused& r : refused)
    {
        slope = 9;
        intercept = 9;
        EXPECT_EQ(QhlFitLine64fIterative(kNULL, points.data(), r.count, r.keep, &slope, &intercept), kERROR_PARAMETER)
            << r.count << " " << r.keep;
        EXPECT_EQ(slope, 9);
        EXPECT_EQ(intercept, 9);
    }
    // 1.04 of 10 rounds to 10 kept: that is all of them, and a fit.
    EXPECT_EQ(QhlFitLine64fIterative(kNULL, points.data(), 10, 1.04, &slope, &intercept), kOK);
    EXPECT_NEAR(slope, slope0, 1e-12);

    // A fit that fails is the result.
    std::vector<kPoint64f> vertical = {{1, 0}, {1, 1}, {1, 2}, {1, 5}};
    // All x are equal, so the slope is undefined and the status of the inner fit comes back to the
    // caller.
    EXPECT_EQ(QhlFitLine64fIterative(kNULL, vertical.data(), 4, 1.0, &slope, &intercept), kERROR_PARAMETER);
}

/* ---- line points and means ----------------------------------------------------------------- */

TEST(LineSolve, PointsAtGivenXAndY)
{
    // A point followed by a direction. For x = 5 the parameter is (5 - 1) / 2 = 2, which gives y =
    // 2 - 2 = 0 and z = 3 + 1 = 4.
    const QhlLine3d line = {{1, 2, 3}, {2, -1, 0.5}};
    kPoint3d64f out;
    QhlLineSolveForX(&out, line, 5);
    EXPECT_EQ(out.x, 5);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, 4);
    QhlLineSolveForY(&out, line, 0);
    EXPECT_EQ(out.x, 5);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, 4);
    // The parameter may be negative: (4 - 2) / -1 = -2 leads to x = 1 - 4 = -3 and z = 3 - 1 = 2.
    QhlLineSolveForY(&out, line, 4);
    EXPECT_EQ(out.x, -3);
    EXPECT_EQ(out.z, 2);
}

TEST(AveragePoint, MeanOfTheValidPoints)
{
    kPoint3d64f mean;
    // One null coordinate removes the whole point. The three left give 9 / 3, 6 / 3 and 6 / 3;
    // counting the x of (5, 6, null) would make the first mean 3.5.
    kArrayList list = Points3d({{1, 2, 3}, {3, 4, 5}, {kNull, 100, 100}, {5, 6, kNull}, {5, 0, -2}});
    EXPECT_EQ(QhlAveragePoint3d64f(list, &mean), kOK);
    EXPECT_DOUBLE_EQ(mean.x, 3);
    EXPECT_DOUBLE_EQ(mean.y, 2);
    EXPECT_DOUBLE_EQ(mean.z, 2);
    kObject_Destroy(list);

    kArrayList empty = Points3d({});
    mean = {7, 7, 7};
    // An empty list gives a mean of zero, while a list of nulls gives a null mean. Both return
    // kOK, so the status does not tell a caller which one it got.
    EXPECT_EQ(QhlAveragePoint3d64f(empty, &mean), kOK);
    EXPECT_EQ(mean.x, 0);
    EXPECT_EQ(mean.y, 0);
    EXPECT_EQ(mean.z, 0);
    kObject_Destroy(empty);

    kArrayList nulls = Points3d({{kNull, 1, 1}, {1, kNull, 1}});
    EXPECT_EQ(QhlAveragePoint3d64f(nulls, &mean), kOK);
    EXPECT_EQ(mean.x, kNull);
    EXPECT_EQ(mean.y, kNull);
    EXPECT_EQ(mean.z, kNull);
    kObject_Destroy(nulls);
}
