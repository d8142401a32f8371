/*
 * Checks the 3 x 3 median filters, the small heap medians they are compared with, and the filter
 * that keeps only local maxima. WindowOf collects a pixel's neighbours, BruteMedian turns them
 * into an expected image with plain sorting, and ExpectedMedian6 covers the six-value case where
 * the order of the input matters. The filter results are compared with these, with OpenCV away
 * from the edges, and with the platform's own median where NaN and infinities occur. Random data
 * comes from fixed seeds, so a failing case can be run again.
 */
#include "ImagesTestUtils.h"

#include <kApi/kMath.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

using namespace imagestest;

namespace
{
/* The third smallest when the values below the first one reach two before those at or above it
 * do, else the fourth smallest. */
double ExpectedMedian6(const double* v)
{
    int below = 0, above = 0;
    // Three comparisons always bring one counter to two, so v[4] and v[5] cannot affect the
    // choice, only the sorted values. A value equal to v[0] counts as above. For 3, 1, 2, ... both
    // 1 and 2 are below, and the third smallest is taken.
    for (int i = 1; i < 6 && below < 2 && above < 2; ++i) (v[i] < v[0] ? below : above)++;
    std::vector<double> s(v, v + 6);
    std::sort(s.begin(), s.end());
    return below == 2 ? s[2] : s[3];
}

/* Window values of (c, r) in the filters' order: own column, left, right; rows clamped. */
std::vector<double> WindowOf(const cv::Mat& m, int c, int r)
{
    std::vector<double> v;
    // Rows are clamped, so on the first and last row the edge row is counted twice. Columns are
    // left out instead, so a window has nine values inside, six at the left or right edge and
    // three in a one-column image.
    const int rows[3] = {std::max(r - 1, 0), r, std::min(r + 1, m.rows - 1)};
    // The own column has to come first, because ExpectedMedian6 compares the others with v[0], the
    // pixel above the centre.
    for (int dc : {0, -1, 1})
    {
        const int cc = c + dc;
        if (cc < 0 || cc >= m.cols) continue;
        for (int rr : rows) v.push_back(m.at<double>(rr, cc));
    }
    return v;
}

/* Brute-force median image: integer types and k32f take the mean of the middle pair of six. */
cv::Mat BruteMedian(const cv::Mat& src)
{
    cv::Mat d;
    src.convertTo(d, CV_64F);
    cv::Mat out(src.size(), CV_64F);
    for (int r = 0; r < src.rows; ++r)
        for (int c = 0; c < src.cols; ++c)
        {
            std::vector<double> v = WindowOf(d, c, r);
            double m;
            // The comma expression first puts the fifth smallest value at index 4 and then reads
            // it. In the other branch six values are read, so a CV_64F source needs at least two
            // columns.
            if (src.depth() == CV_64F) m = v.size() == 9 ? (std::nth_element(v.begin(), v.begin() + 4, v.end()), v[4])
                                                         : ExpectedMedian6(v.data());
            else
            {
                // The work is done in double, so adding the middle pair cannot overflow the pixel
                // type.
                std::sort(v.begin(), v.end());
                /* A one-column image has three values: their middle one. */
                m = v.size() == 9 ? v[4] : v.size() == 3 ? v[1] : (v[2] + v[3]) / 2.0;
            }
            out.at<double>(r, c) = m;
        }
    cv::Mat typed(src.size(), src.type());
    for (int r = 0; r < src.rows; ++r)
        for (int c = 0; c < src.cols; ++c)
        {
            const double m = out.at<double>(r, c);
            // The casts cut towards zero, so a mean of 2.5 gives 2 and -2.5 gives -2. Converting
            // with cv::Mat::convertTo would round and give other values for such pairs.
            switch (src.depth())
            {
            case CV_8U: typed.at<k8u>(r, c) = static_cast<k8u>(m); break;
            case CV_16S: typed.at<k16s>(r, c) = static_cast<k16s>(m); break;
            case CV_32F: typed.at<float>(r, c) = static_cast<float>(m); break;
            default: typed.at<double>(r, c) = m; break;
            }
        }
    return typed;
}
}

TEST(HeapMedian, NineValues)
{
    // The values are 1 to 9, so the median is 5 whatever the order.
    std::vector<double> v(9);
    std::iota(v.begin(), v.end(), 1.0);
    std::mt19937 rng(40);
    for (int i = 0; i < 200; ++i)
    {
        std::shuffle(v.begin(), v.end(), rng);
        EXPECT_EQ(HeapMedian9(v.data()), 5.0);
    }
    const double down[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(HeapMedian9(down), 5.0);

    /* Random values with repeats against a selection. */
    std::uniform_int_distribution<int> pick(-3, 3);
    // Nine draws from only seven possible values mean at least one repeat in each round.
    for (int i = 0; i < 500; ++i)
    {
        double w[9];
        for (double& x : w) x = pick(rng);
        std::vector<double> s(w, w + 9);
        std::nth_element(s.begin(), s.begin() + 4, s.end());
        EXPECT_EQ(HeapMedian9(w), s[4]);
    }
}

TEST(HeapMedian, SixValuesDependOnOrder)
{
    // Both arrays hold 1 to 6 and differ only in order. In a, 1 and 2 are below the leading 3,
    // which gives 3; in b, 5 and 6 are above the leading 4, which gives 4.
    const double a[6] = {3, 1, 2, 4, 5, 6}, b[6] = {4, 5, 6, 1, 2, 3};
    EXPECT_EQ(HeapMedian6(a), 3.0);
    EXPECT_EQ(HeapMedian6(b), 4.0);
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> pick(-10, 10);
    for (int i = 0; i < 500; ++i)
    {
        double w[6];
        // Rounding to whole numbers produces ties, which test the comparison with the first value.
        for (double& x : w) x = std::round(pick(rng));
        EXPECT_EQ(HeapMedian6(w), ExpectedMedian6(w));
    }
}

TEST(ImageMedian, MatchesBruteForceAndOpenCvInside)
{
    struct Case { int type; double lo, hi; } cases[] = {
        {CV_8U, 0, 255}, {CV_16S, -32768, 32767}, {CV_32F, -100, 100}, {CV_64F, -1e3, 1e3}};
    unsigned seed = 42;
    for (const Case& t : cases)
    {
        cv::Mat src = RandomMat(13, 11, t.type, seed++, t.lo, t.hi);
        if (t.type == CV_64F) src.setTo(0.5, src > 500);   /* repeats */
        Held img(FromMat(src));
        Held med(QhlImageMedian(img));
        EXPECT_TRUE(SameImage(med, BruteMedian(src))) << t.type;
        // OpenCV's 3 x 3 medianBlur does not take CV_64F, so that type is only checked against
        // BruteMedian.
        if (t.type != CV_64F)
        {
            cv::Mat cvm;
            cv::medianBlur(src, cvm, 3);
            // One pixel is cut off on each side, because OpenCV repeats edge columns while this
            // filter leaves them out.
            cv::Rect inner(1, 1, src.cols - 2, src.rows - 2);
            EXPECT_TRUE(SameImage(Held(FromMat(AsMat(med)(inner).clone())).get(), cvm(inner))) << t.type;
        }
    }

    /* One column: the window is the column itself. */
    cv::Mat column = RandomMat(7, 1, CV_64F, 50, -5, 5);
    Held col(FromMat(column));
    Held colMed(QhlImageMedian(col));
    for (int r = 0; r < 7; ++r)
    {
        // At the ends the clamped row counts twice, so the first and last pixel keep their own
        // value: the middle of x0, x0, x1 is x0.
        double v[3] = {column.at<double>(std::max(r - 1, 0), 0), column.at<double>(r, 0),
                       column.at<double>(std::min(r + 1, 6), 0)};
        std::sort(v, v + 3);
        EXPECT_EQ(Px<k64f>(colMed, 0, r), v[1]) << r;
    }
}

TEST(ImageMedian, IntegerTypesAtEverySizeAndRange)
{
    /* Widths around the vector lengths, one-row and one-column images, the type's extremes and
     * narrow ranges full of ties; the result into a destination must match too. */
    struct Size { int rows, cols; } sizes[] = {{1, 1}, {1, 2}, {1, 70}, {2, 1}, {70, 1}, {2, 2}, {3, 3},
                                              {5, 67}, {4, 33}, {9, 130}, {17, 31}};
    struct Range { double lo, hi; } ranges8[] = {{0, 255}, {0, 2}, {254, 255}},
                                    ranges16[] = {{-32768, 32767}, {-1, 1}, {-32768, -32766}, {32765, 32767}};
    unsigned seed = 900;
    for (const Size& z : sizes)
        for (int type : {CV_8U, CV_16S})
        {
            const Range* ranges = type == CV_8U ? ranges8 : ranges16;
            // These counts must match the lengths of ranges8 and ranges16, since the pointer no
            // longer carries them.
            const int n = type == CV_8U ? 3 : 4;
            for (int k = 0; k < n; ++k)
            {
                cv::Mat src = RandomMat(z.rows, z.cols, type, seed++, ranges[k].lo, ranges[k].hi);
                const cv::Mat expected = BruteMedian(src);
                Held img(FromMat(src));
                EXPECT_TRUE(SameImage(Held(QhlImageMedian(img)).get(), expected)) << z.rows << "x" << z.cols << " " << type;
                // The destination starts as 1 x 1, so the call has to give it the source's size.
                // The last argument is 1, yet the plain median is expected: for these integer
                // types a source pixel at the minimum gets no special treatment.
                Held dest(FromMat(cv::Mat::zeros(1, 1, type)));
                ASSERT_EQ(QhlImageMedianToDest(img, dest, 1), dest.get());
                EXPECT_TRUE(SameImage(dest, expected)) << z.rows << "x" << z.cols << " " << type;
            }
        }
}

TEST(ImageMedian, FollowsThePlatformMedianWithNotANumber)
{
    /* k32f with NaN and infinities sprinkled in: each pixel is the platform's median of its window. */
    cv::Mat src = RandomMat(8, 9, CV_32F, 53, -4, 4);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 9; ++c)
        {
            float& v = src.at<float>(r, c);
            v = std::round(v);
            if ((r * 9 + c) % 7 == 0) v = NAN;
            // At index 0 both conditions hold and the infinity, written last, wins. The next
            // shared index, 77, lies beyond the 72 pixels.
            if ((r * 9 + c) % 11 == 0) v = INFINITY;
        }
    Held img(FromMat(src));
    Held med(QhlImageMedian(img));
    cv::Mat d;
    src.convertTo(d, CV_64F);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 9; ++c)
        {
            std::vector<double> v = WindowOf(d, c, r);
            double m = 0;
            ASSERT_EQ(kNullMath_Median64f(v.data(), v.size(), &m), kOK);
            // A median that is NaN or infinite is stored as the k32f null, -FLT_MAX.
            const float expected = std::isfinite(m) ? static_cast<float>(m) : -FLT_MAX;
            EXPECT_EQ(Px<k32f>(med, c, r), expected) << c << "," << r;
        }
}

TEST(ImageMedian, NotANumberAndInfinity)
{
    // A single infinity sorts to the end of each window it is in, so the zeros still decide.
    Held one(MakeImage<k64f>(6, 5, [](kSize c, kSize r) { return c == 2 && r == 2 ? INFINITY : 0.0; }));
    EXPECT_TRUE(SameImage(Held(QhlImageMedian(one)).get(), cv::Mat::zeros(5, 6, CV_64F)));
    // Even in the corner, where the clamped row counts the 1.0 twice, four of six values are
    // infinite. The median is infinite and becomes the null.
    Held most(MakeImage<k64f>(6, 5, [](kSize c, kSize r) { return c == 0 && r == 0 ? 1.0 : INFINITY; }));
    EXPECT_TRUE(SameImage(Held(QhlImageMedian(most)).get(), cv::Mat(5, 6, CV_64F, cv::Scalar(-DBL_MAX))));
    Held f(MakeImage<k32f>(4, 4, [](kSize, kSize) { return NAN; }));
    EXPECT_TRUE(SameImage(Held(QhlImageMedian(f)).get(), cv::Mat(4, 4, CV_32F, cv::Scalar(-FLT_MAX))));
}

TEST(ImageMedian, ToDestinationKeepsNulls)
{
    // The two nulls are too far apart to share a window, so the median is 3.0 at each pixel, and a
    // null in the result can only have been carried over from the source.
    Held src(MakeImage<k64f>(6, 5, [](kSize c, kSize r) { return (c == 5 && r == 1) || (c == 2 && r == 2) ? -DBL_MAX : 3.0; }));
    kImage dst = kNULL;
    // The destination has the wrong type and size on purpose. The call must reshape it and return
    // the same handle, so the holder stays valid.
    ASSERT_EQ(kImage_Construct(&dst, kTypeOf(k8u), 2, 2, kNULL), kOK);
    Held holdDst(dst);
    EXPECT_EQ(QhlImageMedianToDest(src, dst, 1), dst);
    ASSERT_EQ(kImage_PixelType(dst), kTypeOf(k64f));
    ASSERT_EQ(kImage_Width(dst), 6u);
    ASSERT_EQ(kImage_Height(dst), 5u);
    for (kSize r = 0; r < 5; ++r)
        for (kSize c = 0; c < 6; ++c)
            EXPECT_EQ(Px<k64f>(dst, c, r), Px<k64f>(src, c, r)) << c << "," << r;

    // With the flag off, the null pixels are replaced by the median of their windows.
    EXPECT_EQ(QhlImageMedianToDest(src, dst, 0), dst);
    EXPECT_EQ(Px<k64f>(dst, 2, 2), 3.0);
    EXPECT_EQ(Px<k64f>(dst, 5, 1), 3.0);

    EXPECT_EQ(QhlImageMedianToDest(src, kNULL, 0), nullptr);
    /* In place would read values it has already filtered. */
    EXPECT_EQ(QhlImageMedianToDest(src, src, 0), nullptr);
}

TEST(ImageMedian, RepeatedPasses)
{
    cv::Mat src = RandomMat(9, 10, CV_16S, 51, -1000, 1000);
    Held img(FromMat(src));
    Held once(QhlImageMedian(img));
    Held twice(QhlImageMedian(once));
    Held thrice(QhlImageMedian(twice));
    // A count of 0 still filters once, while 3 gives exactly three passes.
    EXPECT_TRUE(SameImage(Held(QhlImageMedianX(img, 0, 0)).get(), AsMat(once)));
    EXPECT_TRUE(SameImage(Held(QhlImageMedianX(img, 3, 1)).get(), AsMat(thrice)));
}

TEST(ImageMaxOnly, LocalMaxima)
{
    Held peak(MakeImage<k64f>(7, 6, [](kSize c, kSize r) { return c == 3 && r == 2 ? 4.0 : 0.0; }));
    kImage dst = kNULL;
    ASSERT_EQ(kImage_Construct(&dst, kTypeOf(k64f), 7, 6, kNULL), kOK);
    Held holdDst(dst);
    EXPECT_EQ(QhlImageMaxOnlyToDest(peak, dst), dst);
    for (kSize r = 0; r < 6; ++r)
        for (kSize c = 0; c < 7; ++c)
        {
            // The eight neighbours of the peak see a larger value and become null. Pixels further
            // away are zeros among zeros and keep their value, because only a strictly larger
            // neighbour removes a pixel.
            const bool near = c >= 2 && c <= 4 && r >= 1 && r <= 3;
            const k64f expected = (c == 3 && r == 2) ? 4.0 : (near ? -DBL_MAX : 0.0);
            EXPECT_EQ(Px<k64f>(dst, c, r), expected) << c << "," << r;
        }

    Held flat(ConstImage<k64f>(5, 4, 2.5));
    // The flat image is 5 x 4 and dst was 7 x 6, so the destination is resized here, as it is for
    // each shape below.
    EXPECT_EQ(QhlImageMaxOnlyToDest(flat, dst), dst);
    EXPECT_TRUE(SameImage(dst, AsMat(flat)));

    /* Random images with plateaus, one-row and one-column shapes against a dilation. */
    unsigned seed = 52;
    for (cv::Size size : {cv::Size(12, 9), cv::Size(9, 1), cv::Size(1, 8), cv::Size(2, 3)})
    {
        cv::Mat src = RandomMat(size.height, size.width, CV_64F, seed++, 0, 4);
        cv::Mat rounded(src.size(), CV_64F);
        // Rounding down leaves only a few different values, so neighbouring pixels often tie and
        // form plateaus.
        for (int r = 0; r < src.rows; ++r)
            for (int c = 0; c < src.cols; ++c) rounded.at<double>(r, c) = std::floor(src.at<double>(r, c));
        cv::Mat dil, expected = rounded.clone();
        // Dilation gives the largest value of each 3 x 3 window. The replicated border only
        // repeats pixels already in the window, so it cannot raise that maximum.
        cv::dilate(rounded, dil, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1), 1,
                   cv::BORDER_REPLICATE);
        // A pixel below its window's maximum has a larger neighbour and becomes null; one equal to
        // it stays, plateaus included.
        expected.setTo(-DBL_MAX, rounded < dil);
        Held img(FromMat(rounded));
        EXPECT_EQ(QhlImageMaxOnlyToDest(img, dst), dst);
        EXPECT_TRUE(SameImage(dst, expected)) << size;
    }
    EXPECT_EQ(QhlImageMaxOnlyToDest(peak, kNULL), nullptr);
}
