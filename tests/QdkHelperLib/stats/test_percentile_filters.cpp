/* The mean point between two z percentiles and the unsorted percentile filters. */
#include "StatsTestUtils.h"

#include <QdkHelperLib/QhlStatsUtils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

using namespace statstest;

namespace
{
const kPoint3d64f kNullPoint = {kNull, kNull, kNull};

/* m points with z = 0..m-1 in a shuffled order, x = 10 z, y = -z, plus nulls among them. */
std::vector<kPoint3d64f> ShuffledColumn(int m, int nulls, unsigned seed)
{
    // x and y are multiples of z, so the expected mean of all three follows from z alone. The
    // nulls carry x = y = 5, which would pull the mean off if they were counted.
    std::vector<kPoint3d64f> points;
    for (int i = 0; i < m; ++i) points.push_back(kPoint3d64f{10.0 * i, -1.0 * i, (double)i});
    for (int i = 0; i < nulls; ++i) points.push_back(kPoint3d64f{5, 5, kNull});
    std::mt19937 rng(seed);
    std::shuffle(points.begin(), points.end(), rng);
    return points;
}
}

// Indices come from (valid - 1) * percentile / 100: nine points at 25 and 75 give 2 and 6. Whether
// the band is empty is decided before the limits are clamped: 150 to 200 still returns the top
// point, while 50 to 50 returns null. Fewer than two valid points also give null.
TEST(StatsFromZ, MeanBetweenPercentiles)
{
    struct Case
    {
        int m, nulls;
        double low, high;
        int iLow, iHigh;   /* -1: the mean stays null */
    };
    const Case cases[] = {
        {10, 2, 0, 100, 0, 9},
        {10, 2, -10, 200, 0, 9},      /* clamped */
        {9, 0, 25, 75, 2, 6},
        {9, 3, 6.25, 93.75, 1, 8},    /* 0.5 and 7.5 round away from zero */
        {6, 1, 150, 200, 5, 5},       /* both clamp to 100 */
        {2, 0, 12.5, 37.5, 0, 0},
        {10, 0, 50, 50, -1, -1},      /* an empty band of percentiles */
        {10, 0, 60, 40, -1, -1},
        {1, 4, 0, 100, -1, -1},       /* one valid point */
        {0, 0, 0, 100, -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m << " points, " << c.low << " to " << c.high);
        std::unique_ptr<List> list(NewPointList(ShuffledColumn(c.m, c.nulls, c.m)));
        // The start value is not null, so a null result proves that the output was written.
        kPoint3d64f mean = {1, 2, 3};
        EXPECT_EQ(QhlFilterPercentileHeightFromZ(list->get(), c.low, c.high, &mean), kOK);
        if (c.iLow < 0)
        {
            EXPECT_TRUE(SamePoint(mean, kNullPoint));
            continue;
        }
        // The band holds consecutive whole numbers, so its mean is the midpoint: indices 1 and 8
        // give z = 4.5, x = 45 and y = -4.5.
        double z = (c.iLow + c.iHigh) / 2.0;
        EXPECT_DOUBLE_EQ(mean.z, z);
        EXPECT_DOUBLE_EQ(mean.x, 10 * z);
        EXPECT_DOUBLE_EQ(mean.y, -z);
    }
}

TEST(StatsFromZ, MatchesSortedReference)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(-20, 20);
    std::vector<kPoint3d64f> points;
    // Thirty of the 501 points are null, which leaves 470 steps between valid ones. Percentile 5
    // then lands on 23.5 and takes index 24.
    for (int i = 0; i < 501; ++i) points.push_back(i % 17 == 3 ? kPoint3d64f{u(rng), u(rng), kNull} : kPoint3d64f{u(rng), u(rng), u(rng)});
    std::unique_ptr<List> list(NewPointList(points));

    std::vector<kPoint3d64f> valid;
    for (const auto& p : points)
        if (p.z != kNull) valid.push_back(p);
    std::sort(valid.begin(), valid.end(), [](const kPoint3d64f& a, const kPoint3d64f& b) { return a.z < b.z; });
    const double pairs[][2] = {{0, 100}, {5, 95}, {10, 20}, {33.3, 66.7}, {49, 51}, {90, 99.5}};
    for (const auto& pr : pairs)
    {
        long iLow = RoundHalfUp((valid.size() - 1) * (pr[0] / 100));
        long iHigh = RoundHalfUp((valid.size() - 1) * (pr[1] / 100));
        kPoint3d64f want = {0, 0, 0};
        for (long i = iLow; i <= iHigh; ++i)
        {
            want.x += valid[i].x;
            want.y += valid[i].y;
            want.z += valid[i].z;
        }
        // Both end points are summed, hence the + 1.
        double n = (double)(iHigh - iLow + 1);
        kPoint3d64f mean = kNullPoint;
        EXPECT_EQ(QhlFilterPercentileHeightFromZ(list->get(), pr[0], pr[1], &mean), kOK);
        EXPECT_NEAR(mean.x, want.x / n, 1e-9) << pr[0] << " " << pr[1];
        EXPECT_NEAR(mean.y, want.y / n, 1e-9);
        EXPECT_NEAR(mean.z, want.z / n, 1e-9);
    }
}

namespace
{
/* Rank rule of the unsorted filters: from the bottom up to 50, from the top above it. */
size_t ReferenceIndex(size_t m, double p)
{
    // Counting from the top changes which way a half goes. Five values at 62.5 give 4 * 0.375 =
    // 1.5, rounded to 2 from the top, so index 2; counted from the bottom, 2.5 would round to
    // index 3.
    p = std::min(100.0, std::max(0.0, p));
    if (p <= 50) return (size_t)RoundHalfUp((m - 1) * p / 100);
    return m - 1 - (size_t)RoundHalfUp((m - 1) * (1 - p / 100));
}

// The vector is taken by value because nth_element reorders it. It must not be empty, as m - 1
// would wrap around.
template <typename T>
T ReferenceSelect(std::vector<T> values, double p)
{
    size_t k = ReferenceIndex(values.size(), p);
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[k];
}

struct Outputs
{
    double average, low, high;
};

Outputs Distance(const std::vector<double>& values, double low, double high)
{
    std::unique_ptr<List> list(NewValueList(values));
    // None of these start values is the null marker, so null results show that all three outputs
    // were written.
    Outputs o = {1, 2, 3};
    EXPECT_EQ(QhlFilterPercentileDistanceUnsorted(list->get(), low, high, &o.average, &o.low, &o.high), kOK);
    EXPECT_EQ(list->items<double>(), values) << "the list is left alone";
    return o;
}

// The values go into z. y is null in every point, which shows that z alone decides whether a point
// is left out.
Outputs Height(const std::vector<double>& values, double low, double high)
{
    std::vector<kPoint3d64f> points;
    for (size_t i = 0; i < values.size(); ++i) points.push_back(kPoint3d64f{(double)i, kNull, values[i]});
    std::unique_ptr<List> list(NewPointList(points));
    Outputs o = {1, 2, 3};
    EXPECT_EQ(QhlFilterPercentileHeightUnsorted(list->get(), low, high, &o.average, &o.low, &o.high), kOK);
    return o;
}
}

// One table serves both functions, which have to agree on every row. Fewer than two valid values,
// or a low percentile not below the high one, sets all outputs to null.
TEST(StatsUnsorted, DistanceAndHeightCases)
{
    struct Case
    {
        std::vector<double> values;
        double low, high;
        double average, lowValue, highValue;
    };
    const Case cases[] = {
        {{10, 20, 30, 40}, 0, 100, 25, 10, 40},
        {{5, 2, 4, 1, 3}, 0, 62.5, 2, 1, 3},          /* rank 2 from the top, the third value */
        {{5, 1, 3}, 0, 75, 2, 1, 3},                  /* round(0.5) from the top: the middle */
        {{5, 1, 3}, 25, 100, 4, 3, 5},                /* round(0.5) from the bottom: the middle */
        {{9, 1, 7, 3, 5}, -40, 400, 5, 1, 9},         /* clamped */
        {{kNull, 4, kNull, 2}, 0, 100, 3, 2, 4},      /* nulls are left out */
        {{4, 4, 4, 1, 9}, 30, 70, 4, 4, 4},
        {{kNull, 3}, 0, 100, kNull, kNull, kNull},    /* one value */
        {{}, 0, 100, kNull, kNull, kNull},
        {{1, 2, 3}, 50, 50, kNull, kNull, kNull},
        {{1, 2, 3}, 80, 20, kNull, kNull, kNull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.values.size() << " values, " << c.low << " to " << c.high);
        for (auto run : {Distance, Height})
        {
            Outputs o = run(c.values, c.low, c.high);
            EXPECT_DOUBLE_EQ(o.average, c.average);
            EXPECT_EQ(o.low, c.lowValue);
            EXPECT_EQ(o.high, c.highValue);
        }
    }
}

// Half of the random values are drawn from 50 whole numbers so that ties are common; the others
// are sevenths and rarely repeat.
TEST(StatsUnsorted, MatchSelectionReference)
{
    std::mt19937 rng(123);
    const double pairs[][2] = {{0, 100}, {10, 90}, {25, 50}, {50, 62.5}, {37.5, 62.5}, {12.5, 87.5}, {60, 99}, {-5, 30}};
    for (int m : {2, 3, 4, 5, 8, 16, 101, 1000})
    {
        std::vector<double> values, valid;
        std::vector<k8u> bytes;
        for (int i = 0; i < m; ++i)
        {
            double v = (rng() % 2 == 0) ? (double)(rng() % 50) : (double)(rng() % 100000) / 7.0;
            values.push_back(v);
            valid.push_back(v);
            // Nulls go only into the list handed to the function. The reference works on valid, so
            // any null that was counted would show as a difference.
            if (i % 5 == 4) values.push_back(kNull);
            bytes.push_back((k8u)(rng() % 256));
        }
        for (const auto& pr : pairs)
        {
            SCOPED_TRACE(testing::Message() << m << " values, " << pr[0] << " to " << pr[1]);
            double lo = ReferenceSelect(valid, pr[0]), hi = ReferenceSelect(valid, pr[1]);
            double sum = 0;
            int n = 0;
            // The average here goes by value: everything equal to a limit is included, ties too.
            // The filters on plane heights average by rank instead.
            for (double v : valid)
                if (v >= lo && v <= hi) sum += v, ++n;
            for (auto run : {Distance, Height})
            {
                Outputs o = run(values, pr[0], pr[1]);
                EXPECT_EQ(o.low, lo);
                EXPECT_EQ(o.high, hi);
                EXPECT_NEAR(o.average, n ? sum / n : 0, 1e-9 * (1 + std::fabs(sum)));
            }

            k8u blo = ReferenceSelect(bytes, pr[0]), bhi = ReferenceSelect(bytes, pr[1]);
            // The sum needs a wide type, since a thousand bytes can add up to 255000.
            long bsum = 0, bn = 0;
            for (k8u v : bytes)
                if (v >= blo && v <= bhi) bsum += v, ++bn;
            std::unique_ptr<List> list(NewByteList(bytes));
            k8u average = 0, low = 0, high = 0;
            EXPECT_EQ(QhlFilterPercentileIntensityUnsorted(list->get(), pr[0], pr[1], &average, &low, &high), kOK);
            EXPECT_EQ(low, blo);
            EXPECT_EQ(high, bhi);
            // The byte average is an integer division that drops the fraction, so 1 and 2 average
            // to 1.
            EXPECT_EQ(average, bn ? bsum / bn : 0);
        }
    }
}

// For bytes the outputs are set to 255 when there is no band, yet 255 is also an ordinary input:
// 255, 255 and 0 average to 510 / 3 = 170. A result of 255 alone therefore does not tell the two
// apart.
TEST(StatsUnsorted, IntensityCases)
{
    struct Case
    {
        std::vector<k8u> values;
        double low, high;
        int average, lowValue, highValue;
    };
    const Case cases[] = {
        {{10, 20, 30, 40}, 0, 100, 25, 10, 40},
        {{1, 2}, 0, 100, 1, 1, 2},                    /* 1.5 truncated */
        {{255, 255, 0}, 0, 100, 170, 0, 255},         /* 255 is a value on input */
        {{5, 2, 4, 1, 3}, 0, 62.5, 2, 1, 3},
        {{7}, 0, 100, 255, 255, 255},
        {{}, 0, 100, 255, 255, 255},
        {{1, 2, 3}, 70, 30, 255, 255, 255},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.values.size() << " values, " << c.low << " to " << c.high);
        std::unique_ptr<List> list(NewByteList(c.values));
        k8u average = 9, low = 9, high = 9;
        EXPECT_EQ(QhlFilterPercentileIntensityUnsorted(list->get(), c.low, c.high, &average, &low, &high), kOK);
        EXPECT_EQ(average, c.average);
        EXPECT_EQ(low, c.lowValue);
        EXPECT_EQ(high, c.highValue);
    }
}
