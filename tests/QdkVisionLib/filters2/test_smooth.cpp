/* Mirrored border extension and the null-aware box mean. References: OpenCV's reflected border
 * (which repeats the edge sample) and unnormalised box filters over values and validity. */
#include "Filters2TestUtils.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <kApi/kParallel.h>

#include <algorithm>

namespace
{
using namespace filters2;

class SmoothTest : public FilterTest
{
};

// The platform type and the OpenCV type both have to describe T, since the same values are handed
// to both sides as raw items.
template <typename T>
void ExpectPadMatchesOpenCv(kType type, int cvType, int rows, int columns, int padX, int padY, uint64_t seed)
{
    Lcg g(seed);
    std::vector<T> values((size_t)rows * (size_t)columns);
    // For unsigned char the negative numbers wrap into 156 to 255, so high byte values are covered
    // as well.
    for (T& v : values) v = (T)g.Range(-100, 100);
    Qo::Object<void*> a = Array<T>(type, rows, columns, values);

    Qo::Object<void*> padded = Qvl::PadArray2<T>(a, padX, padY, kNULL);
    // Fatal assertions, because the element loop below indexes got with the expected shape and a
    // smaller result would be read past its end.
    ASSERT_EQ(kArray2_Length(padded.Get(), 0), (kSize)(rows + 2 * padY));
    ASSERT_EQ(kArray2_Length(padded.Get(), 1), (kSize)(columns + 2 * padX));
    EXPECT_EQ(kArray2_ItemType(padded.Get()), type);

    // The matrix borrows the vector's memory without copying, so values has to outlive it.
    cv::Mat source(rows, columns, cvType, values.data());
    cv::Mat expected;
    // OpenCV takes top, bottom, left, right, so the vertical padding comes first, unlike in
    // PadArray2.
    cv::copyMakeBorder(source, expected, padY, padY, padX, padX, cv::BORDER_REFLECT);
    const std::vector<T> got = Values<T>(padded.Get());
    for (int r = 0; r < expected.rows; ++r)
        for (int c = 0; c < expected.cols; ++c)
            ASSERT_EQ(got[(size_t)r * (size_t)expected.cols + (size_t)c], expected.at<T>(r, c))
                << rows << "x" << columns << " pad " << padX << "," << padY << " at " << r << "," << c;
}

TEST_F(SmoothTest, PadMatchesReflectedBorderForEveryItemWidth)
{
    struct Case { int rows, columns, padX, padY; };
    // Paddings run up to the full length of a dimension, the largest that one reflection can fill:
    // 3 by 3 padded by 3, and a single row of 6 padded by 6 on each side.
    const Case cases[] = {{3, 3, 3, 3}, {3, 3, 1, 1}, {5, 7, 2, 4}, {1, 6, 6, 1}, {8, 2, 1, 8}, {4, 9, 9, 3}};
    uint64_t seed = 1;
    for (const Case& c : cases)
    {
        ExpectPadMatchesOpenCv<short>(kTypeOf(k16s), CV_16S, c.rows, c.columns, c.padX, c.padY, seed++);
        ExpectPadMatchesOpenCv<int>(kTypeOf(k32s), CV_32S, c.rows, c.columns, c.padX, c.padY, seed++);
        ExpectPadMatchesOpenCv<unsigned char>(kTypeOf(k8u), CV_8U, c.rows, c.columns, c.padX, c.padY, seed++);
    }
}

TEST_F(SmoothTest, PadMirrorsTheRowStartWithTheEdgeRepeated)
{
    // A row a, b, c is preceded by c, b, a.
    Qo::Object<void*> a = Heights(1, 3, {1, 2, 3});
    Qo::Object<void*> padded = Qvl::PadArray2<short>(a, 3, 1, kNULL);
    const std::vector<short> row = {3, 2, 1, 1, 2, 3, 3, 2, 1};
    // One source row with a vertical padding of 1 gives three rows, and all of them equal the
    // padded row because the only row is its own mirror image.
    const std::vector<short> v = HeightValues(padded);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(std::vector<short>(v.begin() + r * 9, v.begin() + (r + 1) * 9), row) << "row " << r;
}

TEST_F(SmoothTest, PadRefusesBadArguments)
{
    Qo::Object<void*> a = Heights(3, 4, std::vector<short>(12, 5));
    Qo::Object<void*> none;
    Qo::Object<void*> list;
    // A list of 16-bit items has the right item type but is not a two-dimensional array.
    ASSERT_EQ(kArrayList_Construct(list.Ref(), kTypeOf(k16s), 4, kNULL), kOK);
    // With wide set, the 16-bit array is requested as int, which tests the item type check.
    struct Case { const Qo::Object<void*>* array; int padX, padY; bool wide; };
    // The array has 3 rows and 4 columns, so padX 5 and padY 4 are each one more than a single
    // reflection can supply. Zero and negative paddings are refused too.
    const Case cases[] = {
        {&none, 1, 1, false}, {&a, 0, 1, false}, {&a, 1, 0, false}, {&a, -1, 1, false}, {&a, 5, 1, false},
        {&a, 1, 4, false},    {&a, 1, 1, true},  {&list, 1, 1, false},
    };
    for (const Case& c : cases)
    {
        const Thrown t = Catch([&] {
            if (c.wide)
                Qvl::PadArray2<int>(*c.array, c.padX, c.padY, kNULL);
            else
                Qvl::PadArray2<short>(*c.array, c.padX, c.padY, kNULL);
        });
        EXPECT_EQ(t.status, kERROR_PARAMETER) << c.padX << "," << c.padY;
        EXPECT_EQ(t.function, "PadArray2");
        EXPECT_EQ(t.file, "QdkVisionLib/Filter/Filter");
    }
}

/* The box mean through OpenCV: unnormalised box sums of the values (nulls as 0) and of the
 * validity, with the reflected border, then a truncating division. */
std::vector<short> BoxReference(const std::vector<short>& values, int rows, int columns, int winX, int winY)
{
    // Values and validity are summed separately, so that nulls add nothing to either sum. Both
    // hold whole numbers small enough for a double to keep exactly.
    cv::Mat v(rows, columns, CV_64F), ok(rows, columns, CV_64F);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            const short h = values[(size_t)r * (size_t)columns + (size_t)c];
            v.at<double>(r, c) = h == N ? 0.0 : (double)h;
            ok.at<double>(r, c) = h == N ? 0.0 : 1.0;
        }
    // The radius is half the window, rounded down, so 4 and 5 both give 5 cells.
    const cv::Size k(2 * (winX / 2) + 1, 2 * (winY / 2) + 1);
    cv::Mat sum, count;
    // The false switches off OpenCV's own division by the box area, which would count the nulls as
    // well.
    cv::boxFilter(v, sum, CV_64F, k, cv::Point(-1, -1), false, cv::BORDER_REFLECT);
    cv::boxFilter(ok, count, CV_64F, k, cv::Point(-1, -1), false, cv::BORDER_REFLECT);
    std::vector<short> out(values.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            const size_t i = (size_t)r * (size_t)columns + (size_t)c;
            // The null test also guards the division: a valid cell lies in its own box, so its
            // count is at least 1. Integer division truncates towards zero.
            out[i] = values[i] == N ? N : (short)((long long)sum.at<double>(r, c) / (long long)count.at<double>(r, c));
        }
    return out;
}

TEST_F(SmoothTest, SmoothMatchesOpenCvBoxSums)
{
    struct Case { int rows, columns, winX, winY, nullPercent; };
    // Includes windows just below the array size, such as 39 on 40 columns and 29 on 30 rows, and
    // a 95 percent null array where many boxes hold little more than their centre.
    const Case cases[] = {
        {6, 7, 3, 3, 0},   {6, 7, 3, 3, 30}, {9, 12, 5, 3, 0},  {9, 12, 4, 6, 20}, {20, 16, 7, 9, 10},
        {20, 16, 15, 19, 50}, {5, 40, 39, 2, 5}, {30, 3, 2, 29, 0}, {12, 12, 11, 11, 95},
    };
    uint64_t seed = 100;
    for (const Case& c : cases)
    {
        Lcg g(seed++);
        const std::vector<short> values = RandomHeights(g, (size_t)c.rows * (size_t)c.columns, -32767, 32767, c.nullPercent);
        Qo::Object<void*> a = Heights(c.rows, c.columns, values);
        Qo::Object<void*> smooth = Qvl::SmoothFullArray2<short>(a, c.winX, c.winY, kNULL);
        ASSERT_EQ(kArray2_ItemType(smooth.Get()), kTypeOf(k16s));
        ASSERT_EQ(kArray2_Length(smooth.Get(), 0), (kSize)c.rows);
        ASSERT_EQ(kArray2_Length(smooth.Get(), 1), (kSize)c.columns);
        EXPECT_EQ(HeightValues(smooth), BoxReference(values, c.rows, c.columns, c.winX, c.winY))
            << c.rows << "x" << c.columns << " window " << c.winX << "x" << c.winY;
        EXPECT_EQ(HeightValues(a), values) << "the input must not change";
    }
}

TEST_F(SmoothTest, SmoothEdgeCases)
{
    // 4 x 4, value 10 r + c: a 3 x 3 box.
    std::vector<short> grid(16);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) grid[(size_t)(r * 4 + c)] = (short)(10 * r + c);
    {
        const std::vector<short> out = HeightValues(Qvl::SmoothFullArray2<short>(Heights(4, 4, grid), 3, 3, kNULL));
        // Inner cell (1, 1): the mean of its 9 neighbours is exactly its own value 11.
        EXPECT_EQ(out[5], 11);
        // Corner (0, 0): itself 4 times, (0, 1) and (1, 0) twice, (1, 1) once: (0 + 2 + 20 + 11) / 9.
        EXPECT_EQ(out[0], 33 / 9);
        // Corner (3, 3): 33 * 4 + 32 * 2 + 23 * 2 + 22, over 9.
        EXPECT_EQ(out[15], (33 * 4 + 32 * 2 + 23 * 2 + 22) / 9);
    }
    {
        // Nulls do not count, and a null stays null whatever its neighbours.
        std::vector<short> v(16, N);
        v[5] = 9;
        v[6] = 20;
        v[10] = 1;
        // Indices 5, 6 and 10 are cells (1, 1), (1, 2) and (2, 2), which all lie in the box around
        // (1, 1).
        const std::vector<short> out = HeightValues(Qvl::SmoothFullArray2<short>(Heights(4, 4, v), 3, 3, kNULL));
        EXPECT_EQ(out[5], (9 + 20 + 1) / 3);
        EXPECT_EQ(out[0], N);
        // Cell (2, 1) has all three valid cells in its box and still stays null, unlike a profile
        // filter run with keepNulls 0.
        EXPECT_EQ(out[9], N);
    }
    {
        // Means truncate towards zero: -1 and -2 give -1.
        std::vector<short> v(16, N);
        v[5] = -1;
        v[6] = -2;
        const std::vector<short> out = HeightValues(Qvl::SmoothFullArray2<short>(Heights(4, 4, v), 3, 3, kNULL));
        // The sum -3 over 2 cells is -1.5; rounding down or away from zero would give -2.
        EXPECT_EQ(out[5], -1);
        EXPECT_EQ(out[6], -1);
    }
    {
        // An even window acts as the next odd one.
        Lcg g(7);
        const std::vector<short> v = RandomHeights(g, 8 * 9, -500, 500, 10);
        Qo::Object<void*> a = Heights(8, 9, v);
        // 4 / 2 and 5 / 2 are both a radius of 2, so the boxes are identical.
        EXPECT_EQ(HeightValues(Qvl::SmoothFullArray2<short>(a, 4, 3, kNULL)),
                  HeightValues(Qvl::SmoothFullArray2<short>(a, 5, 3, kNULL)));
    }
}

TEST_F(SmoothTest, SmoothRefusals)
{
    Qo::Object<void*> a = Heights(6, 8, std::vector<short>(48, 3));
    Qo::Object<void*> bytes = Bytes(6, 8, std::vector<k8u>(48, 3));
    Qo::Object<void*> none;
    struct Case { const Qo::Object<void*>* array; int winX, winY; const char* function; };
    // The function name tells which check refuses. A window of 1 passes the smoothing's own check
    // but has radius 0, which the padding rejects. A window as long as its dimension, 8 columns or
    // 6 rows, is stopped earlier.
    const Case cases[] = {
        {&a, 1, 3, "PadArray2"},          {&a, 3, 1, "PadArray2"},          {&a, 3, 6, "SmoothFullArray2"},
        {&a, 8, 3, "SmoothFullArray2"},   {&a, 0, 3, "SmoothFullArray2"},   {&a, 3, -2, "SmoothFullArray2"},
        {&none, 3, 3, "SmoothFullArray2"}, {&bytes, 3, 3, "SmoothFullArray2"},
    };
    for (const Case& c : cases)
    {
        const Thrown t = Catch([&] { Qvl::SmoothFullArray2<short>(*c.array, c.winX, c.winY, kNULL); });
        EXPECT_EQ(t.status, kERROR_PARAMETER) << c.winX << "x" << c.winY;
        EXPECT_EQ(t.function, c.function) << c.winX << "x" << c.winY;
    }
}

TEST_F(SmoothTest, FailingPlatformCallsReleaseEverything)
{
    Lcg g(3);
    const std::vector<short> v = RandomHeights(g, 6 * 7, -50, 50, 10);
    Qo::Object<void*> a = Heights(6, 7, v);
    // The result, then the run over its rows.
    struct Case { const char* call; k64u nth; };
    const Case cases[] = {{"kArray2_Construct", 1}, {"kParallel_Execute", 1}};
    for (const Case& c : cases)
    {
        kFault_Reset();
        kFault_Arm(c.call, c.nth, kERROR_MEMORY);
        // Counted after the input exists, so an equal count after the throw means that the failed
        // call left no object behind.
        const kSize live = kObject_LiveCount();
        const Thrown t = Catch([&] { Qvl::SmoothFullArray2<short>(a, 3, 3, kNULL); });
        // Disarmed before the checks, so that reading the input back cannot run into the fault.
        kFault_Reset();
        EXPECT_EQ(t.status, kERROR_MEMORY) << c.call << " " << c.nth;
        EXPECT_EQ(kObject_LiveCount(), live) << c.call << " " << c.nth;
        EXPECT_EQ(HeightValues(a), v);
    }
}
}

namespace
{
using namespace filters2;

class SmoothSumsTest : public FilterTest
{
};

/* The padded index rule written out: reflect at the nearest edge, the edge sample repeated. */
int Mirror(int k, int n)
{
    // With the edge repeated, -1 maps to 0 and -2 to 1; for n = 4, index 4 maps to 3 and 5 to 2.
    // One reflection suffices for -n <= k < 2n, which holds since the boxes reach less than n past
    // an edge.
    if (k < 0) return -1 - k;
    if (k >= n) return 2 * n - 1 - k;
    return k;
}


TEST_F(SmoothSumsTest, BoxSumsBeyond32BitsStayExact)
{
    // A 299 by 299 box of 30000 sums to about 2.7e9, past the 32-bit range.
    const int n = 300, w = 299, h = w / 2;
    std::vector<short> v((size_t)n * (size_t)n, 30000);
    v[(size_t)n * 150 + 150] = -30000;   // one low cell, seen by some boxes once or more
    Qo::Object<void*> a = Heights(n, n, v);
    const std::vector<short> out = HeightValues(Qvl::SmoothFullArray2<short>(a, w, w, kNULL));
    const long long cells = (long long)w * w;
    // Counts how often index 150 occurs in one dimension of the mirrored box. Centre 0 covers -149
    // to 149, which mirrors to 0 to 148 and misses it; centre 1 reaches it once.
    auto seen = [&](int centre) {
        long long k = 0;
        for (int i = centre - h; i <= centre + h; ++i) k += Mirror(i, n) == 150;
        return k;
    };
    for (int r : {0, 1, 150, 151, 298, 299})
        for (int c : {0, 150, 299})
        {
            // Rows and columns mirror independently, so the low cell's occurrences in the box are
            // the product of the two counts.
            const long long low = seen(r) * seen(c);
            // Each occurrence replaces 30000 by -30000 and lowers the sum by 60000. One occurrence
            // gives a mean of about 29999.3, truncated to 29999, so even a single miscounted cell
            // is noticed.
            const short expected = (short)((cells * 30000LL - low * 60000LL) / cells);
            EXPECT_EQ(out[(size_t)(r * n + c)], expected) << r << "," << c;
        }
}

TEST_F(SmoothSumsTest, ResultComesFromTheGivenAllocatorAndTemporariesAreFreed)
{
    kAlloc counting = nullptr;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, kAlloc_App()), kOK);
    {
        Lcg g(17);
        Qo::Object<void*> a = Heights(20, 30, RandomHeights(g, 600, -1000, 1000, 10));
        // Taken after the input is built, so the later differences come from the smoothing and the
        // padding alone.
        const k64s before = kCountingAlloc_Blocks(counting);
        Qo::Object<void*> smooth = Qvl::SmoothFullArray2<short>(a, 5, 7, counting);
        // Only the result is left; the padded copy and both integral images are gone.
        EXPECT_GT(kCountingAlloc_Blocks(counting), before);
        const k64s held = kCountingAlloc_Blocks(counting);
        smooth.Reset();
        EXPECT_LT(kCountingAlloc_Blocks(counting), held);
        // Returning exactly to the starting count shows that the result was the last thing held
        // and that no temporary outlived the call.
        EXPECT_EQ(kCountingAlloc_Blocks(counting), before);

        Qo::Object<void*> padded = Qvl::PadArray2<short>(a, 2, 3, counting);
        EXPECT_GT(kCountingAlloc_Blocks(counting), before);
        padded.Reset();
        EXPECT_EQ(kCountingAlloc_Blocks(counting), before);
    }
    kObject_Destroy(counting);
}

TEST_F(SmoothSumsTest, SmoothMatchesAWindowLoopOverTheMirroredArray)
{
    struct Case { int rows, columns, winX, winY; };
    // Small arrays with windows close to their size, so a large share of the boxes crosses an
    // edge. Windows of 2 act as 3, and 8 on 9 rows acts as 9.
    const Case cases[] = {{3, 3, 2, 2}, {4, 3, 2, 3}, {5, 8, 7, 3}, {9, 4, 3, 8}};
    uint64_t seed = 900;
    for (const Case& c : cases)
    {
        Lcg g(seed++);
        const std::vector<short> v = RandomHeights(g, (size_t)(c.rows * c.columns), -32767, 32767, 25);
        const std::vector<short> out = HeightValues(Qvl::SmoothFullArray2<short>(Heights(c.rows, c.columns, v), c.winX, c.winY, kNULL));
        const int hx = c.winX / 2, hy = c.winY / 2;
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.columns; ++col)
            {
                const short self = v[(size_t)(r * c.columns + col)];
                long long sum = 0, count = 0;
                for (int i = r - hy; i <= r + hy; ++i)
                    for (int j = col - hx; j <= col + hx; ++j)
                    {
                        // Mirrors both indices on the fly instead of building a padded copy, which
                        // makes this check independent of PadArray2.
                        const short h = v[(size_t)(Mirror(i, c.rows) * c.columns + Mirror(j, c.columns))];
                        if (h == N) continue;
                        sum += h;
                        ++count;
                    }
                // A valid cell is found in its own box, so count is at least 1 whenever the
                // division runs.
                const short want = self == N ? N : (short)(sum / count);
                ASSERT_EQ(out[(size_t)(r * c.columns + col)], want) << c.rows << "x" << c.columns << " at " << r << "," << col;
            }
    }
}
}

namespace
{
using namespace filters2;

class SmoothSlicesTest : public FilterTest
{
};

/* Box means from 2-D prefix sums over the mirrored extension, in 64 bits: a method of its own. */
std::vector<short> PrefixSumMeans(const std::vector<short>& v, int rows, int columns, int winX, int winY)
{
    // Size of the mirrored extension: half a window is added on each side.
    const int hx = winX / 2, hy = winY / 2, pr = rows + 2 * hy, pc = columns + 2 * hx;
    // One extra row and column of zeros stands in front, so the recurrence and the box differences
    // need no special case at the first row or column.
    std::vector<long long> sum((size_t)(pr + 1) * (size_t)(pc + 1), 0), count(sum.size(), 0);
    auto at = [pc](int i, int j) { return (size_t)i * (size_t)(pc + 1) + (size_t)j; };
    for (int i = 0; i < pr; ++i)
        for (int j = 0; j < pc; ++j)
        {
            const short h = v[(size_t)Mirror(i - hy, rows) * (size_t)columns + (size_t)Mirror(j - hx, columns)];
            // Adds the sums above and to the left and subtracts their shared corner, which would
            // otherwise be counted twice. The row-major order guarantees that all three are ready.
            sum[at(i + 1, j + 1)] = sum[at(i, j + 1)] + sum[at(i + 1, j)] - sum[at(i, j)] + (h == N ? 0 : h);
            count[at(i + 1, j + 1)] = count[at(i, j + 1)] + count[at(i + 1, j)] - count[at(i, j)] + (h == N ? 0 : 1);
        }
    std::vector<short> out(v.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            const size_t k = (size_t)r * (size_t)columns + (size_t)c;
            if (v[k] == N)
            {
                out[k] = N;
                continue;
            }
            // Cell r sits at padded row r + hy, so its box spans padded rows r to r + 2hy; r1 is
            // the exclusive end. With hy = 1 and r = 0 that is rows 0 to 2 and r1 = 3.
            const int r1 = r + 2 * hy + 1, c1 = c + 2 * hx + 1;
            // The sum of the box from its four corners: everything up to the end, less the parts
            // above and to the left, plus the corner removed twice.
            const long long s = sum[at(r1, c1)] - sum[at(r, c1)] - sum[at(r1, c)] + sum[at(r, c)];
            const long long n = count[at(r1, c1)] - count[at(r, c1)] - count[at(r1, c)] + count[at(r, c)];
            out[k] = (short)(s / n);
        }
    return out;
}

struct SliceCase { int rows, columns, winX, winY, nullPercent; };

TEST_F(SmoothSlicesTest, EverySliceCountAndStartRowGivesTheWholeArraysMeans)
{
    // Odd sizes, boxes from 3 cells to nearly the array, 32-bit and 64-bit box sums (over 65535
    // cells), no nulls, some and nearly all.
    const SliceCase cases[] = {{3, 3, 2, 2, 0},       {7, 5, 3, 3, 30},      {31, 17, 5, 5, 10},
                               {64, 65, 63, 9, 0},    {101, 33, 11, 99, 97}, {263, 271, 261, 259, 5},
                               {290, 300, 299, 3, 20}};
    uint64_t seed = 4100;
    for (const SliceCase& c : cases)
    {
        Lcg g(seed++);
        const std::vector<short> v = RandomHeights(g, (size_t)c.rows * (size_t)c.columns, -32767, 32767, c.nullPercent);
        const std::vector<short> want = PrefixSumMeans(v, c.rows, c.columns, c.winX, c.winY);
        Qo::Object<void*> a = Heights(c.rows, c.columns, v);
        // Runs from a single slice to 64, more than some arrays have rows, against one reference:
        // where the rows are divided must not affect the result.
        for (kSize slices : {1, 2, 3, 8, 64})
        {
            ASSERT_EQ(kParallel_SetSliceCount(slices), kOK);
            const std::vector<short> got = HeightValues(Qvl::SmoothFullArray2<short>(a, c.winX, c.winY, kNULL));
            // The override is lifted before the comparison, since a failing ASSERT leaves the test
            // at once and would otherwise carry the slice count into later tests.
            ASSERT_EQ(kParallel_SetSliceCount(0), kOK);
            ASSERT_EQ(got, want) << c.rows << "x" << c.columns << " box " << c.winX << "x" << c.winY << ", " << slices << " slices";
        }
        // A stream started at any row continues exactly.
        for (int first : {0, 1, c.rows / 2, c.rows - 1})
        {
            // Starting at row first has to build the same box state that a stream from row 0 would
            // have reached there, and the rows that follow check that it also moves on correctly.
            Qvl::SmoothRows stream(v.data(), (kSize)c.rows, (kSize)c.columns, c.winX, c.winY, (kSize)first);
            std::vector<short> row((size_t)c.columns);
            for (int r = first; r < c.rows; ++r)
            {
                stream.Next(row.data());
                ASSERT_TRUE(std::equal(row.begin(), row.end(), want.begin() + (ptrdiff_t)r * c.columns))
                    << c.rows << "x" << c.columns << " from row " << first << " at row " << r;
            }
            // After the last row the stream throws instead of producing rows beyond the array.
            EXPECT_THROW(stream.Next(row.data()), Qo::Exception);
        }
    }
}

TEST_F(SmoothSlicesTest, RowStreamRefusesWhatTheSmoothingRefuses)
{
    const std::vector<short> v(6 * 8, 3);
    struct Case { const short* heights; int winX, winY; kSize first; };
    // On 6 rows and 8 columns the windows 8 and 6 are as long as their dimension and are refused.
    // The last case starts at row 6, one past the final row.
    const Case cases[] = {{nullptr, 3, 3, 0}, {v.data(), 1, 3, 0}, {v.data(), 3, 1, 0}, {v.data(), 8, 3, 0},
                          {v.data(), 3, 6, 0}, {v.data(), 0, 3, 0}, {v.data(), 3, -1, 0}, {v.data(), 3, 3, 6}};
    for (const Case& c : cases)
    {
        const Thrown t = Catch([&] { Qvl::SmoothRows stream(c.heights, 6, 8, c.winX, c.winY, c.first); });
        EXPECT_EQ(t.status, kERROR_PARAMETER) << c.winX << "x" << c.winY << " from " << c.first;
    }
}
}
