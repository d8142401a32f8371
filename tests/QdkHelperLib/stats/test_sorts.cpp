/* The three sort families against the standard library, and their stack use. */
#include <QdkHelperLib/QhlStatsUtils.h>
#include <kApi/kObject.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <random>
#include <tuple>
#include <vector>

namespace
{
// Looks at z alone, so std::stable_sort with it leaves records of equal z in input order.
bool ByZ(const kPoint3d64f& a, const kPoint3d64f& b) { return a.z < b.z; }
// Orders by x, then y, then z, so two arrays holding the same records end up in the same sequence
// however their z ties were arranged.
bool Lexical(const kPoint3d64f& a, const kPoint3d64f& b) { return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z); }
// Exact comparison on purpose: sorting moves values and computes nothing. A NaN member would make
// a record differ from itself.
bool Same(const kPoint3d64f& a, const kPoint3d64f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

/* Points with z from few distinct values (many ties) and x, y that tag the record. */
std::vector<kPoint3d64f> RandomPoints(unsigned seed, int n, int distinct)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> z(0, distinct - 1);
    std::vector<kPoint3d64f> points(n);
    // x is the index and therefore unique, which lets a lost or doubled record show up. z moves in
    // quarter steps from -3, so distinct = 2 gives -3 and -2.75, both exact in binary.
    for (int i = 0; i < n; ++i) points[i] = kPoint3d64f{(double)i, (double)(rng() % 1000), z(rng) * 0.25 - 3};
    return points;
}

std::vector<k8u> RandomBytes(unsigned seed, int n, int distinct)
{
    std::mt19937 rng(seed);
    std::vector<k8u> v(n);
    // distinct has to lie in 1..256: zero would divide by zero, and a larger value would be cut
    // down by the cast. Callers clamp it with std::min.
    for (auto& b : v) b = (k8u)(rng() % distinct);
    return v;
}

std::vector<double> RandomDoubles(unsigned seed, int n, int distinct)
{
    std::mt19937 rng(seed);
    std::vector<double> v(n);
    // Steps of 1.5 from -100 are exact doubles, for instance -100, -98.5 and -97 for distinct = 3,
    // so results can be compared with ==.
    for (auto& d : v) d = (double)(rng() % distinct) * 1.5 - 100;
    return v;
}

// Checks two things apart: the z values come out in ascending order, and the records are a
// permutation of the input. The order among equal z is left open, because a quicksort is not
// stable.
void ExpectSortedLikeStd(const std::vector<kPoint3d64f>& input, const std::vector<kPoint3d64f>& sorted)
{
    // Guards the three-iterator std::equal below, which reads as many elements of b as a has. A
    // failure leaves this helper but not the test that called it.
    ASSERT_EQ(input.size(), sorted.size());
    std::vector<double> want, got;
    for (const auto& p : input) want.push_back(p.z);
    for (const auto& p : sorted) got.push_back(p.z);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "z sequence";

    std::vector<kPoint3d64f> a = input, b = sorted;
    std::sort(a.begin(), a.end(), Lexical);
    std::sort(b.begin(), b.end(), Lexical);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), Same)) << "the same records";
}

struct RandomCase
{
    unsigned seed;
    int n;
    // Upper bound on the number of different values, not a promise that they all occur.
    int distinct;
};

// Sizes run from 2 to 3001 and ties from almost none (100000 possible values for 1000 records) to
// nothing but ties (distinct = 1 for 2048 records).
const RandomCase kRandomCases[] = {
    {1, 2, 2}, {2, 3, 3}, {3, 17, 2}, {4, 64, 1000}, {5, 500, 5}, {6, 1000, 100000}, {7, 3001, 40}, {8, 2048, 1},
};
}

// The quicksorts take inclusive bounds, so 0 and 3 cover four elements.
TEST(StatsSorts, SmallArraysWithTies)
{
    std::vector<k8u> b = {3, 1, 2, 3};
    QhlQuicksort8u(b.data(), 0, 3);
    EXPECT_EQ(b, (std::vector<k8u>{1, 2, 3, 3}));

    std::vector<double> d = {3, 1, 2, 3};
    QhlQuicksort64f(d.data(), 0, 3);
    EXPECT_EQ(d, (std::vector<double>{1, 2, 3, 3}));

    std::vector<kPoint3d64f> p = {{0, 0, 3}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}};
    QhlQuicksort(p.data(), 0, 3);
    EXPECT_EQ(p[0].z, 1);
    EXPECT_EQ(p[1].z, 2);
    EXPECT_EQ(p[2].z, 3);
    EXPECT_EQ(p[3].z, 3);
    // The records with z 1 and 2 started with x 1 and 2. A sort that moved z without the rest of
    // the record would leave x 0 and 1 here, with the sum 1.
    EXPECT_EQ(p[0].x + p[1].x, 3) << "records move whole";
}

TEST(StatsSorts, EmptyRangeOrSubrange)
{
    struct Case
    {
        // Inclusive bounds. With lo >= hi nothing may move, and hi = -1 is what n - 1 gives for an
        // empty array. The pair 1, 3 sorts 4 3 2 in place and must leave the 5 and the 1 outside
        // it alone.
        int lo, hi;
        std::vector<double> expect;
    };
    const std::vector<double> input = {5, 4, 3, 2, 1};
    const Case cases[] = {
        {2, 2, {5, 4, 3, 2, 1}},
        {3, 1, {5, 4, 3, 2, 1}},
        {0, -1, {5, 4, 3, 2, 1}},
        {1, 3, {5, 2, 3, 4, 1}},
        {0, 4, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases)
    {
        std::vector<double> d = input;
        QhlQuicksort64f(d.data(), c.lo, c.hi);
        EXPECT_EQ(d, c.expect) << c.lo << ".." << c.hi;

        std::vector<k8u> b(input.begin(), input.end());
        QhlQuicksort8u(b.data(), c.lo, c.hi);
        EXPECT_EQ(std::vector<double>(b.begin(), b.end()), c.expect) << c.lo << ".." << c.hi;
    }

    k8u one = 9;
    // The iterative and bubble sorts take an element count instead of a last index. With count 0
    // the null pointer must not be read.
    EXPECT_EQ(QhlQuicksortIterations8u(&one, 1), kOK);
    EXPECT_EQ(QhlQuicksortIterations8u(nullptr, 0), kOK);
    EXPECT_EQ(one, 9);
    QhlBubbleSort8u(&one, 1);
    QhlBubbleSort64f(nullptr, 0);
    QhlBubbleSort(nullptr, 0);
    EXPECT_EQ(one, 9);
}

TEST(StatsSorts, QuicksortsMatchStdSort)
{
    for (const RandomCase& c : kRandomCases)
    {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " n " << c.n << " distinct " << c.distinct);

        std::vector<kPoint3d64f> points = RandomPoints(c.seed, c.n, c.distinct);
        std::vector<kPoint3d64f> recursive = points, iterative = points;
        // The same array is described as 0 .. n - 1 to the recursive sort and as n elements to the
        // iterative one. Passing n as the last index would read one past the end.
        QhlQuicksort(recursive.data(), 0, c.n - 1);
        ExpectSortedLikeStd(points, recursive);
        EXPECT_EQ(QhlQuicksortIterations(iterative.data(), c.n), kOK);
        ExpectSortedLikeStd(points, iterative);

        // A byte has 256 values, so the larger distinct counts of the table are capped here. The
        // doubles below use them uncapped.
        std::vector<k8u> bytes = RandomBytes(c.seed, c.n, std::min(c.distinct, 256));
        std::vector<k8u> want = bytes, rb = bytes, ib = bytes;
        std::sort(want.begin(), want.end());
        QhlQuicksort8u(rb.data(), 0, c.n - 1);
        EXPECT_EQ(rb, want);
        EXPECT_EQ(QhlQuicksortIterations8u(ib.data(), c.n), kOK);
        EXPECT_EQ(ib, want);

        std::vector<double> doubles = RandomDoubles(c.seed, c.n, c.distinct);
        std::vector<double> wantD = doubles;
        std::sort(wantD.begin(), wantD.end());
        QhlQuicksort64f(doubles.data(), 0, c.n - 1);
        EXPECT_EQ(doubles, wantD);
    }
}

namespace
{
/* The partition written out as plainly as it reads, recursing left and looping right, to show
 * that the smaller-part-first order gives the very same record order. */
void PlainQuicksort(kPoint3d64f* a, int lo, int hi)
{
    // The left part goes to a recursive call and the right part to the next pass. Equal values go
    // left, so 2048 equal records nest one call per record.
    while (lo < hi)
    {
        // Has to be a copy, since a[lo] is overwritten before the pivot is put in its final place.
        // While a[lo] holds the pivot it also stops the j scan, because a value is not greater
        // than itself.
        kPoint3d64f pivot = a[lo];
        int i = lo, j = hi;
        while (true)
        {
            while (a[i].z <= pivot.z && i < hi) i++;
            while (a[j].z > pivot.z) j--;
            // While i < j, a[i] is greater than the pivot and a[j] is not, so the swap puts both
            // on their proper side. Once the scans meet or cross, j is the pivot's final place.
            if (i < j) std::swap(a[i], a[j]);
            else break;
        }
        // a[j] is not greater than the pivot, so it may move to the front. For z 3 1 2 3, i and j
        // both stop at index 3; the last record goes first, the pivot goes last, and 0..2 remains.
        a[lo] = a[j];
        a[j] = pivot;
        PlainQuicksort(a, lo, j - 1);
        // Index j is finished and belongs to neither part, so both ranges shrink and the loop
        // ends.
        lo = j + 1;
    }
}
}

TEST(StatsSorts, RecursiveQuicksortKeepsThePlainRecordOrder)
{
    for (const RandomCase& c : kRandomCases)
    {
        std::vector<kPoint3d64f> points = RandomPoints(c.seed + 100, c.n, c.distinct);
        std::vector<kPoint3d64f> plain = points, ours = points;
        PlainQuicksort(plain.data(), 0, c.n - 1);
        QhlQuicksort(ours.data(), 0, c.n - 1);
        // Compares position by position, ties included. A change to the partition that still sorts
        // correctly but arranges equal z differently fails here.
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), ours.begin(), Same)) << "seed " << c.seed;
    }
}

// Comparisons with NaN are false, so no sorted order exists to compare with. What is checked is
// that the sorts return and that the output is still a permutation of the input.
TEST(StatsSorts, UnorderedValuesEndWithoutLosingRecords)
{
    const std::vector<std::vector<double>> inputs = {
        {NAN, NAN, 1, NAN},
        {NAN, 3, NAN, 1, NAN, NAN, 2, NAN},
        {2, NAN, 1, NAN, 3, NAN, 0},
        {NAN, NAN},
    };
    for (const auto& zs : inputs)
    {
        std::vector<kPoint3d64f> p;
        for (size_t i = 0; i < zs.size(); ++i) p.push_back(kPoint3d64f{(double)i, 0, zs[i]});
        std::vector<kPoint3d64f> recursive = p, iterative = p, bubble = p;
        QhlQuicksort(recursive.data(), 0, (int)p.size() - 1);
        EXPECT_EQ(QhlQuicksortIterations(iterative.data(), (int)p.size()), kOK);
        QhlBubbleSort(bubble.data(), (int)p.size());
        for (auto* sorted : {&recursive, &iterative, &bubble})
        {
            // The x tags were 0, 1, 2 and so on. Once sorted, tag i must sit at index i, and a
            // record lost or doubled would shift one of them.
            std::vector<double> xs;
            for (const auto& q : *sorted) xs.push_back(q.x);
            std::sort(xs.begin(), xs.end());
            for (size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(xs[i], (double)i) << "every record once";
        }

        std::vector<double> d = zs;
        QhlQuicksort64f(d.data(), 0, (int)d.size() - 1);
        // Plain doubles carry no tag, and comparing the vectors would fail because NaN differs
        // from NaN. The number of NaN values is compared instead.
        EXPECT_EQ(std::count_if(d.begin(), d.end(), [](double v) { return std::isnan(v); }),
                  std::count_if(zs.begin(), zs.end(), [](double v) { return std::isnan(v); }));
    }
}

TEST(StatsSorts, BubbleSortsAreStableAndMatchStd)
{
    for (const RandomCase& c : kRandomCases)
    {
        // Bubble sort takes quadratic time, so the cases with 3001 and 2048 records are left out.
        if (c.n > 1100) continue;
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " n " << c.n);
        std::vector<kPoint3d64f> points = RandomPoints(c.seed + 200, c.n, c.distinct);
        std::vector<kPoint3d64f> want = points, got = points;
        // A stable sort has exactly one valid result, so an element by element comparison with
        // this one proves stability as well as order.
        std::stable_sort(want.begin(), want.end(), ByZ);
        QhlBubbleSort(got.data(), c.n);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin(), Same));

        std::vector<k8u> bytes = RandomBytes(c.seed, c.n, std::min(c.distinct, 256));
        std::vector<k8u> wantB = bytes;
        std::sort(wantB.begin(), wantB.end());
        QhlBubbleSort8u(bytes.data(), c.n);
        EXPECT_EQ(bytes, wantB);

        std::vector<double> doubles = RandomDoubles(c.seed, c.n, c.distinct);
        std::vector<double> wantD = doubles;
        std::sort(wantD.begin(), wantD.end());
        QhlBubbleSort64f(doubles.data(), c.n);
        EXPECT_EQ(doubles, wantD);
    }

    std::vector<kPoint3d64f> ties = {{0, 0, 2}, {1, 0, 1}, {2, 0, 2}, {3, 0, 1}, {4, 0, 2}};
    QhlBubbleSort(ties.data(), 5);
    std::vector<double> order;
    for (const auto& p : ties) order.push_back(p.x);
    // z 1 belongs to x 1 and 3, z 2 to x 0, 2 and 4, and both groups keep their input order.
    EXPECT_EQ(order, (std::vector<double>{1, 3, 0, 2, 4}));
}

namespace
{
/* Runs the job on a thread with a 256 KiB stack; an overflow there ends the whole program. */
void RunOnSmallStack(std::function<void()> job)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    // pthread_create wants a plain function pointer, which a lambda without captures converts to.
    // The job itself travels through the void pointer.
    auto entry = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, entry, &job), 0);
    // The thread uses job, which lives in this call's frame, so the join has to come before the
    // return. It also makes the sorted arrays ready for the caller to read.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
}
}

TEST(StatsSorts, RecursiveQuicksortsStayShallow)
{
    // 256 KiB shared by 20000 nested calls is about 13 bytes a call, so a recursion as deep as the
    // array is long would overflow. Equal and descending input are the shapes that drive a
    // first-element pivot to that depth.
    const int n = 20000;
    std::vector<k8u> equalBytes(n, 7), descBytes(n);
    std::vector<double> equalDoubles(n, 1.25), descDoubles(n);
    std::vector<kPoint3d64f> equalPoints(n), descPoints(n);
    for (int i = 0; i < n; ++i)
    {
        // Falls from 255 at i = 0 to 0 at i = 19999, in runs of about 78 equal bytes, so this
        // input is both descending and full of ties.
        descBytes[i] = (k8u)(255 - (i * 256) / n);
        descDoubles[i] = n - i;
        equalPoints[i] = kPoint3d64f{(double)i, 0, 4.5};
        descPoints[i] = kPoint3d64f{(double)i, 0, (double)(n - i)};
    }
    // The sorts work in place, so the inputs are copied first to build the expected results from.
    std::vector<k8u> equalBytesIn = equalBytes, descBytesIn = descBytes;
    std::vector<double> descDoublesIn = descDoubles;
    std::vector<kPoint3d64f> equalPointsIn = equalPoints, descPointsIn = descPoints;

    RunOnSmallStack([&] {
        QhlQuicksort8u(equalBytes.data(), 0, n - 1);
        QhlQuicksort8u(descBytes.data(), 0, n - 1);
        QhlQuicksort64f(equalDoubles.data(), 0, n - 1);
        QhlQuicksort64f(descDoubles.data(), 0, n - 1);
        QhlQuicksort(equalPoints.data(), 0, n - 1);
        QhlQuicksort(descPoints.data(), 0, n - 1);
    });

    std::sort(descBytesIn.begin(), descBytesIn.end());
    std::sort(descDoublesIn.begin(), descDoublesIn.end());
    EXPECT_EQ(equalBytes, equalBytesIn);
    EXPECT_EQ(descBytes, descBytesIn);
    EXPECT_EQ(equalDoubles, std::vector<double>(n, 1.25));
    EXPECT_EQ(descDoubles, descDoublesIn);
    ExpectSortedLikeStd(equalPointsIn, equalPoints);
    ExpectSortedLikeStd(descPointsIn, descPoints);
}

// Sorted input makes a first-element pivot split off one element at a time, which leaves the most
// work pending. The pair 100001 and 100000 fixes the exact size at which the iterative sorts give
// up.
TEST(StatsSorts, ExplicitStackIsFullAt100001SortedValues)
{
    const int n = 100001;
    std::vector<k8u> bytes(n);
    std::vector<kPoint3d64f> points(n);
    for (int i = 0; i < n; ++i)
    {
        bytes[i] = (k8u)((i * 256LL) / n);
        points[i] = kPoint3d64f{0, (double)i, i * 0.001};
    }
    std::vector<k8u> bytesIn = bytes;
    std::vector<kPoint3d64f> pointsIn = points;

    EXPECT_EQ(QhlQuicksortIterations8u(bytes.data(), n), kERROR_FULL);
    EXPECT_EQ(QhlQuicksortIterations(points.data(), n), kERROR_FULL);
    // The input was already in order, so even a sort that stops early has to leave it as it was.
    EXPECT_EQ(bytes, bytesIn) << "nothing lost";
    EXPECT_TRUE(std::equal(points.begin(), points.end(), pointsIn.begin(), Same));

    /* One element less fits: the last level holds a single element. */
    EXPECT_EQ(QhlQuicksortIterations(points.data(), n - 1), kOK);
    EXPECT_TRUE(std::equal(points.begin(), points.end(), pointsIn.begin(), Same));
}

// Same length, different outcome: equal values fill the stack, while random ones split evenly
// enough to finish. The limit therefore depends on the order of the data and not on the count
// alone.
TEST(StatsSorts, ExplicitStackOnEqualAndRandomLargeArrays)
{
    const int n = 100001;
    std::vector<k8u> equal(n, 42);
    EXPECT_EQ(QhlQuicksortIterations8u(equal.data(), n), kERROR_FULL);
    EXPECT_EQ(equal, std::vector<k8u>(n, 42));

    // With 2^30 possible values ties are rare, and z stays exact because a quarter of such an
    // integer fits a double.
    std::vector<kPoint3d64f> points = RandomPoints(9, n, 1 << 30);
    std::vector<kPoint3d64f> sorted = points;
    EXPECT_EQ(QhlQuicksortIterations(sorted.data(), n), kOK);
    ExpectSortedLikeStd(points, sorted);

    std::vector<k8u> bytes = RandomBytes(10, n, 256);
    std::vector<k8u> want = bytes;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(QhlQuicksortIterations8u(bytes.data(), n), kOK);
    EXPECT_EQ(bytes, want);
}

TEST(StatsSorts, ExplicitStackReportsAFailedAllocation)
{
    // Filled before the fault is armed and deliberately out of order, so the last check can tell
    // an untouched array from a partly sorted one.
    std::vector<k8u> bytes = {3, 2, 1};
    kFault_Reset();
    kFault_Arm("kMemAlloc", 1, kERROR_MEMORY);
    EXPECT_EQ(QhlQuicksortIterations8u(bytes.data(), 3), kERROR_MEMORY);
    kFault_Reset();
    EXPECT_EQ(bytes, (std::vector<k8u>{3, 2, 1}));
}
