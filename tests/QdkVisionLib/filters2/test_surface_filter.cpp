/* The separable surface average. References: OpenCV box sums along rows, then along columns, with
 * a truncation after each pass (null-free data), and a brute-force two-pass loop with nulls. */
#include "Filters2TestUtils.h"

#include <opencv2/imgproc.hpp>

namespace
{
using namespace filters2;
using Window = Qvl::Point2d<unsigned int>;

// Adds nothing to FilterTest; the derived name only gathers the tests below into one suite.
class SurfaceFilterTest : public FilterTest
{
};

// x is the extent along a row, counted in columns, and y the extent down a column, counted in
// rows. Brute and the OpenCV reference read the pair the same way.
Window W(unsigned int x, unsigned int y)
{
    Window w;
    w.x = x;
    w.y = y;
    return w;
}

// Runs all the windows in turn on one filter, so each Average after the first continues from the
// previous result. The output starts filled with 99, so a cell the filter failed to write would
// show as a mismatch.
std::vector<short> Smooth(const std::vector<short>& in, int rows, int columns, std::vector<Window> windows, int keepNulls)
{
    Qo::Object<void*> a = Heights(rows, columns, in);
    Qo::Object<void*> out = Heights(rows, columns, std::vector<short>((size_t)rows * (size_t)columns, 99));
    {
        // The filter lives only in this block and is destroyed before the output is read back.
        Qvl::SurfaceFilter f(a, out, kNULL);
        for (const Window& w : windows) f.Average(w, keepNulls);
    }
    return HeightValues(out);
}

/* One truncating pass of clipped box sums through OpenCV (borders of 0 for sums and counts). */
cv::Mat TruncatedBoxPass(const cv::Mat& in, cv::Size k)
{
    cv::Mat sum, count;
    // With normalisation off, boxFilter returns plain sums, and the zero border adds nothing. The
    // same filter over ones counts the cells inside the image: for a width of 3 at column 0, both
    // sum and count cover two cells.
    cv::boxFilter(in, sum, CV_64F, k, cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    cv::boxFilter(cv::Mat::ones(in.size(), CV_64F), count, CV_64F, k, cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    cv::Mat out(in.size(), CV_64F);
    for (int r = 0; r < in.rows; ++r)
        for (int c = 0; c < in.cols; ++c)
            out.at<double>(r, c) = (double)((long long)sum.at<double>(r, c) / (long long)count.at<double>(r, c));
    return out;
}

TEST_F(SurfaceFilterTest, MatchesOpenCvBoxPassesWithoutNulls)
{
    struct Case { int rows, columns; unsigned int wx, wy; };
    // The table includes a window larger than its surface (11 by 11 over 5 by 5) and windows of
    // width or height 1, where one of the two passes leaves the values as they are.
    const Case cases[] = {{7, 9, 3, 3}, {10, 6, 5, 3}, {12, 15, 9, 7}, {5, 5, 11, 11}, {20, 3, 1, 5}, {3, 20, 7, 1}};
    uint64_t seed = 500;
    for (const Case& c : cases)
    {
        Lcg g(seed++);
        // The final 0 is the null percentage. The OpenCV reference counts every cell in the
        // window, so it is valid only for data without nulls.
        const std::vector<short> in = RandomHeights(g, (size_t)c.rows * (size_t)c.columns, -32767, 32767, 0);
        cv::Mat m(c.rows, c.columns, CV_64F);
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.columns; ++col) m.at<double>(r, col) = in[(size_t)(r * c.columns + col)];
        // cv::Size takes width before height, so the inner call averages along rows. The order
        // matters because each pass truncates: for rows 3 1 and 0 0 under a 3 by 3 window, rows
        // first gives 2 and 0, then 1, while columns first gives 1 and 0, then 0.
        const cv::Mat ref = TruncatedBoxPass(TruncatedBoxPass(m, cv::Size((int)c.wx, 1)), cv::Size(1, (int)c.wy));
        const std::vector<short> got = Smooth(in, c.rows, c.columns, {W(c.wx, c.wy)}, 0);
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.columns; ++col)
                ASSERT_EQ(got[(size_t)(r * c.columns + col)], (short)ref.at<double>(r, col))
                    << c.wx << "x" << c.wy << " at " << r << "," << col;
    }
}

/* Two passes over the valid cells of each clipped window. */
std::vector<short> Brute(const std::vector<short>& in, int rows, int columns, unsigned int wx, unsigned int wy, int keep)
{
    // An even size grows by one, so 4 becomes 5 with a reach of 2 on each side, and 0 becomes 1
    // with a reach of 0.
    wx += wx % 2 == 0;
    wy += wy % 2 == 0;
    const int hx = (int)wx / 2, hy = (int)wy / 2;
    std::vector<short> mid(in.size()), out(in.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            long long s = 0, n = 0;
            for (int k = c - hx; k <= c + hx; ++k)
                if (k >= 0 && k < columns && in[(size_t)(r * columns + k)] != N) { s += in[(size_t)(r * columns + k)]; ++n; }
            // Testing n == 0 first keeps the division below from running on an empty window.
            // Without keep, a null cell with any valid neighbour in reach is filled by their mean.
            const bool null = n == 0 || (keep && in[(size_t)(r * columns + c)] == N);
            mid[(size_t)(r * columns + c)] = null ? N : (short)(s / n);
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            long long s = 0, n = 0;
            for (int k = r - hy; k <= r + hy; ++k)
                if (k >= 0 && k < rows && mid[(size_t)(k * columns + c)] != N) { s += mid[(size_t)(k * columns + c)]; ++n; }
            // With keep, mid is null exactly where the input was, since a valid cell counts itself
            // and so has n of at least 1. Testing mid therefore still preserves the input's nulls.
            const bool null = n == 0 || (keep && mid[(size_t)(r * columns + c)] == N);
            out[(size_t)(r * columns + c)] = null ? N : (short)(s / n);
        }
    return out;
}

TEST_F(SurfaceFilterTest, MatchesBruteForceWithNulls)
{
    uint64_t seed = 600;
    for (int nullPercent : {10, 50, 90})
    {
        for (Window w : {W(3, 3), W(4, 6), W(0, 3), W(7, 0), W(13, 9)})
        {
            Lcg g(seed++);
            const int rows = 11, columns = 14;
            const std::vector<short> in = RandomHeights(g, (size_t)(rows * columns), -32767, 32767, nullPercent);
            // Both keep settings run on the same heights, so they differ only in how nulls are
            // treated.
            for (int keep : {0, 1})
                EXPECT_EQ(Smooth(in, rows, columns, {w}, keep), Brute(in, rows, columns, w.x, w.y, keep))
                    << w.x << "x" << w.y << " nulls " << nullPercent << "% keep " << keep;
        }
    }
}

TEST_F(SurfaceFilterTest, EverySizeAndWindowMatchesBruteForce)
{
    // One-row, one-column, odd and wide surfaces; windows wider than the surface, up to the
    // widest row window summed tap by tap (31) and beyond it (33); tall windows of extreme values.
    struct Shape { int rows, columns; } shapes[] = {{1, 1}, {1, 40}, {40, 1}, {2, 3}, {5, 67}, {13, 35}, {45, 9}};
    const Window windows[] = {W(3, 3), W(5, 5), W(7, 1), W(1, 7), W(9, 3), W(31, 5), W(33, 3), W(5, 41)};
    // Forty-one heights near 32767 sum to about 1.34 million, far beyond 16 bits. The range -3 to
    // 3 exposes the rounding direction, as -5 / 3 must give -1, and 95 % nulls leaves many windows
    // with no valid cell.
    struct Values { int low, high, nullPercent; } values[] = {{-32767, 32767, 0}, {32700, 32767, 20}, {-32767, -32700, 20},
                                                              {-3, 3, 40}, {-100, 100, 95}};
    uint64_t seed = 6100;
    for (const Shape& z : shapes)
        for (const Window& w : windows)
            for (const Values& v : values)
            {
                Lcg g(seed++);
                const std::vector<short> in = RandomHeights(g, (size_t)(z.rows * z.columns), v.low, v.high, v.nullPercent);
                for (int keep : {0, 1})
                    EXPECT_EQ(Smooth(in, z.rows, z.columns, {w}, keep), Brute(in, z.rows, z.columns, w.x, w.y, keep))
                        << z.rows << "x" << z.columns << " window " << w.x << "x" << w.y << " from " << v.low << " keep " << keep;
            }
}

TEST_F(SurfaceFilterTest, EdgeCases)
{
    Lcg g(700);
    const int rows = 9, columns = 10;
    const std::vector<short> in = RandomHeights(g, (size_t)(rows * columns), -1000, 1000, 20);

    // Even sizes act as the next odd ones; (0, 3) smooths along columns only.
    EXPECT_EQ(Smooth(in, rows, columns, {W(4, 4)}, 0), Smooth(in, rows, columns, {W(5, 5)}, 0));
    EXPECT_EQ(Smooth(in, rows, columns, {W(0, 3)}, 0), Smooth(in, rows, columns, {W(1, 3)}, 0));
    EXPECT_EQ(Smooth(in, rows, columns, {W(0, 3)}, 0), Brute(in, rows, columns, 1, 3, 0));

    // (1, 1) and (0, 0) on a fresh filter copy the input.
    EXPECT_EQ(Smooth(in, rows, columns, {W(1, 1)}, 0), in);
    // A window of one cell holds only its centre, so nulls stay null with either keepNulls
    // setting.
    EXPECT_EQ(Smooth(in, rows, columns, {W(0, 0)}, 1), in);

    // Three nulls around a cell in a row: its row mean is null, and the column pass uses the
    // other rows only.
    {
        std::vector<short> v = {1, 2, 3, 4, 5,   //
                                6, N, N, N, 10,  //
                                11, 12, 13, 14, 15};
        const std::vector<short> out = Smooth(v, 3, 5, {W(3, 3)}, 0);
        // Row means over columns 1 .. 3: 3 above, null here, 13 below.
        EXPECT_EQ(out[7], (3 + 13) / 2) << "rows 0 and 2 only";
    }

    // keepNulls: exactly the input's nulls are null.
    {
        std::vector<short> v = RandomHeights(g, (size_t)(rows * columns), -1000, 1000, 60);
        const std::vector<short> out = Smooth(v, rows, columns, {W(3, 5)}, 1);
        for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(out[i] == N, v[i] == N) << i;
    }

    // Two applications: the second smooths the first's result.
    {
        const std::vector<short> once = Brute(in, rows, columns, 3, 3, 0);
        // The expected value feeds the already truncated first result into the second pass pair,
        // so smoothing the original input again would not match.
        EXPECT_EQ(Smooth(in, rows, columns, {W(3, 3), W(5, 1)}, 0), Brute(once, rows, columns, 5, 1, 0));
        // A 1 by 1 after a real application changes nothing.
        EXPECT_EQ(Smooth(in, rows, columns, {W(3, 3), W(1, 1)}, 0), once);
    }
}

// Working in place, the filter must not read a cell it has already overwritten as if it were still
// input. The chained second call must also start from the first call's result.
TEST_F(SurfaceFilterTest, InputAndOutputTheSameArray)
{
    Lcg g(800);
    const int rows = 8, columns = 12;
    const std::vector<short> in = RandomHeights(g, (size_t)(rows * columns), -1000, 1000, 15);
    Qo::Object<void*> a = Heights(rows, columns, in);
    {
        Qvl::SurfaceFilter f(a, a, kNULL);
        f.Average(W(3, 3), 0).Average(W(3, 3), 0);
    }
    EXPECT_EQ(HeightValues(a), Brute(Brute(in, rows, columns, 3, 3, 0), rows, columns, 3, 3, 0));
}

TEST_F(SurfaceFilterTest, Refusals)
{
    Qo::Object<void*> a = Heights(4, 5, std::vector<short>(20, 1));
    Qo::Object<void*> taller = Heights(5, 5, std::vector<short>(25, 1));
    Qo::Object<void*> wider = Heights(4, 6, std::vector<short>(24, 1));
    Qo::Object<void*> bytes = Bytes(4, 5, std::vector<k8u>(20, 1));
    Qo::Object<void*> none;
    // Each pair breaks one condition: an empty handle, byte items instead of heights, one row too
    // many or one column too many. All must be refused in the constructor, before any Average.
    const std::pair<const Qo::Object<void*>*, const Qo::Object<void*>*> cases[] = {
        {&none, &a}, {&a, &none}, {&bytes, &a}, {&a, &bytes}, {&a, &taller}, {&wider, &a},
    };
    for (const auto& c : cases)
    {
        const Thrown t = Catch([&] { Qvl::SurfaceFilter f(*c.first, *c.second, kNULL); });
        EXPECT_EQ(t.status, kERROR_PARAMETER);
        EXPECT_EQ(t.function, "SurfaceFilter");
    }
}

TEST_F(SurfaceFilterTest, FailingPlatformCalls)
{
    const std::vector<short> in = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // When second is set, a successful Average runs before the fault, so the failing call has to
    // take over an earlier result as its input.
    struct Case { const char* call; bool second; Window w; const char* function; };
    const Case cases[] = {
        {"kMemCopy", false, W(1, 1), "CheckConditions"},
        {"kArray2_Construct", false, W(3, 3), "Average"},
        {"xkObject_CloneImpl", true, W(3, 3), "CloneAndUpdateInSurface"},
    };
    for (const Case& c : cases)
    {
        kFault_Reset();
        Qo::Object<void*> a = Heights(3, 4, in);
        Qo::Object<void*> out = Heights(3, 4, std::vector<short>(12, 0));
        Qvl::SurfaceFilter f(a, out, kNULL);
        if (c.second) f.Average(W(3, 1), 0);
        // Armed only after the arrays, the filter and any first pass exist, so the fault can
        // strike only in the Average under test.
        kFault_Arm(c.call, 1, kERROR_MEMORY);
        const Thrown t = Catch([&] { f.Average(c.w, 0); });
        kFault_Reset();
        EXPECT_EQ(t.status, kERROR_MEMORY) << c.call;
        EXPECT_EQ(t.function, c.function) << c.call;
        // Still usable afterwards.
        f.Average(W(1, 3), 0);
    }
}
}
