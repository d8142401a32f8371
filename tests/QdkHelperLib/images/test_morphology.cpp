/*
 * Runs the library's erosion, dilation, opening and blur calls on small images and compares the
 * results with expectations computed separately, by OpenCV or by plain loops. A test usually makes
 * a random matrix, converts it with FromMat, wraps the image in Held and hands result and
 * expectation to SameImage. Reference gives the OpenCV result for a square window, edges included,
 * and Framed restores the border pixels where the library call is expected to leave them as they
 * were.
 */
#include "ImagesTestUtils.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <utility>

using namespace imagestest;

namespace
{
struct TypeCase
{
    int cvType;
    double lo, hi;
};
const TypeCase kTypes[] = {{CV_8U, 0, 255}, {CV_16S, -32768, 32767}, {CV_32F, -1e3, 1e3}, {CV_64F, -1e6, 1e6}};

cv::Mat Reference(const cv::Mat& src, int op, int size)
{
    cv::Mat out;
    cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(size, size));
    // Replicated edge pixels are already in the window, so at the border the minimum or maximum is
    // taken over the pixels that exist. For size 3 at column 0 the window reads columns 0, 0 and
    // 1.
    cv::morphologyEx(src, out, op, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    return out;
}

/* `full` with the inner region [from, n - from) taken from `inner`. */
cv::Mat Framed(const cv::Mat& full, const cv::Mat& inner, int from)
{
    cv::Mat out = full.clone();
    // With no room inside the frame the rectangle would have a zero or negative side, so the input
    // comes back as it is. A 4 x 4 image with a frame of 2 fails the test 4 > 4.
    if (full.rows > 2 * from && full.cols > 2 * from)
    {
        cv::Rect roi(from, from, full.cols - 2 * from, full.rows - 2 * from);
        inner(roi).copyTo(out(roi));
    }
    return out;
}
}

TEST(ImageMorphology, ErodeDilateMatchOpenCv)
{
    unsigned seed = 20;
    for (const TypeCase& t : kTypes)
        for (cv::Size size : {cv::Size(17, 11), cv::Size(1, 6), cv::Size(5, 1), cv::Size(2, 2)})
        {
            // cv::Size holds the width first while RandomMat takes rows first. The thin and 2 x 2
            // sizes have no pixel with a complete 3 x 3 neighbourhood, so they exercise border
            // handling alone.
            cv::Mat src = RandomMat(size.height, size.width, t.cvType, seed++, t.lo, t.hi);
            Held img(FromMat(src));
            EXPECT_TRUE(SameImage(Held(QhlImageErode(img)).get(), Reference(src, cv::MORPH_ERODE, 3)))
                << "erode type " << t.cvType << " " << size;
            EXPECT_TRUE(SameImage(Held(QhlImageDilate(img)).get(), Reference(src, cv::MORPH_DILATE, 3)))
                << "dilate type " << t.cvType << " " << size;
        }
}

TEST(ImageMorphology, NullAreas)
{
    // -32768 is the smallest k16s, so a 3 x 3 minimum spreads it to the neighbours without a
    // special rule. The hole at (3, 3) therefore grows to columns and rows 2 to 4.
    Held img(MakeImage<k16s>(7, 7, [](kSize c, kSize r) { return static_cast<k16s>(c == 3 && r == 3 ? -32768 : 10 + c); }));
    Held eroded(QhlImageErode(img)), dilated(QhlImageDilate(img));
    for (kSize r = 0; r < 7; ++r)
        for (kSize c = 0; c < 7; ++c)
        {
            const bool block = r >= 2 && r <= 4 && c >= 2 && c <= 4;
            if (block) EXPECT_EQ(Px<k16s>(eroded, c, r), -32768) << c << "," << r;
            else EXPECT_NE(Px<k16s>(eroded, c, r), -32768) << c << "," << r;
        }
    // A maximum passes over the null: the neighbours hold 12, 13 and 14 by column, so the hole is
    // filled with 14.
    EXPECT_EQ(Px<k16s>(dilated, 3, 3), 14);
}

TEST(ImageMorphology, ErodeToPeakKeepsIsolatedPixels)
{
    auto single = [](kSize pc, kSize pr) {
        return MakeImage<k8u>(10, 10, [=](kSize c, kSize r) { return static_cast<k8u>(c == pc && r == pr ? 200 : 0); });
    };
    /* (column 5, row 5): isolated, kept. */
    Held middle(single(5, 5));
    // A plain 3 x 3 minimum would turn this pixel to 0, since its neighbours are 0.
    EXPECT_TRUE(SameImage(Held(QhlImageErodeToPeak(middle)).get(), AsMat(middle)));
    /* The first and last rows and columns: worn away. */
    for (auto at : {std::make_pair(5, 0), std::make_pair(0, 5), std::make_pair(9, 5), std::make_pair(5, 9)})
    {
        Held edge(single(at.first, at.second));
        EXPECT_TRUE(SameImage(Held(QhlImageErodeToPeak(edge)).get(), cv::Mat::zeros(10, 10, CV_8U)))
            << at.first << "," << at.second;
    }
    /* A pair is not isolated. */
    Held pair(MakeImage<k8u>(10, 10, [](kSize c, kSize r) { return static_cast<k8u>(r == 5 && (c == 4 || c == 5) ? 9 : 0); }));
    // Each of the two has a non-zero neighbour, so both must go in the same pass; clearing one
    // first would leave the other isolated and kept.
    EXPECT_TRUE(SameImage(Held(QhlImageErodeToPeak(pair)).get(), cv::Mat::zeros(10, 10, CV_8U)));

    /* A 5 x 5 block wears away to its centre pixel, which then stays. */
    Held block(MakeImage<k8u>(11, 11, [](kSize c, kSize r) { return static_cast<k8u>(c >= 3 && c <= 7 && r >= 3 && r <= 7 ? 50 : 0); }));
    // Columns and rows 3 to 7 shrink to 4 to 6 and then to 5, so two passes reach the peak and the
    // other two must leave it alone.
    Held worn(QhlImageErodeToPeakX(block, 4));
    cv::Mat expected = cv::Mat::zeros(11, 11, CV_8U);
    expected.at<k8u>(5, 5) = 50;
    EXPECT_TRUE(SameImage(worn, expected));

    /* Other types: the plain erosion. */
    cv::Mat src = RandomMat(8, 9, CV_32F, 30, -5, 5);
    Held f(FromMat(src));
    EXPECT_TRUE(SameImage(Held(QhlImageErodeToPeak(f)).get(), Reference(src, cv::MORPH_ERODE, 3)));
}

TEST(ImageMorphology, CopyBasedFiveByFive)
{
    /* k8u / k16s: a 3 x 3 erosion of empty pixels inside a frame of one pixel. */
    cv::Mat bytes = RandomMat(12, 14, CV_8U, 31, 0, 20);
    bytes.setTo(0, bytes < 4);
    Held b(FromMat(bytes));
    // The comparison gives 255 where a byte is empty, and dilating that marks pixels with an empty
    // one in their 3 x 3 neighbourhood. Unmarked pixels keep their own value: a 12 beside a 7
    // stays 12, where a minimum would give at most 7.
    cv::Mat zeroNear = Reference((bytes == 0), cv::MORPH_DILATE, 3);
    cv::Mat expected8 = bytes.clone();
    expected8.setTo(0, zeroNear);
    EXPECT_TRUE(SameImage(Held(QhlImageErode5(b)).get(), Framed(bytes, expected8, 1)));

    cv::Mat heights = RandomMat(9, 10, CV_16S, 32, -100, 100);
    heights.setTo(-32768, heights < -80);
    Held h(FromMat(heights));
    cv::Mat nullNear = Reference((heights == -32768), cv::MORPH_DILATE, 3);
    cv::Mat expected16 = heights.clone();
    expected16.setTo(-32768, nullNear);
    EXPECT_TRUE(SameImage(Held(QhlImageErode5(h)).get(), Framed(heights, expected16, 1)));

    /* k32f / k64f erosion and every type's dilation: the 5 x 5 window inside a frame of two. */
    for (const TypeCase& t : kTypes)
    {
        cv::Mat src = RandomMat(11, 13, t.cvType, 33 + t.cvType, t.lo, t.hi);
        Held img(FromMat(src));
        EXPECT_TRUE(SameImage(Held(QhlImageDilate5(img)).get(), Framed(src, Reference(src, cv::MORPH_DILATE, 5), 2)))
            << t.cvType;
        // The integer types are left out because their erosion follows the empty-pixel rule above,
        // not the window minimum.
        if (t.cvType == CV_32F || t.cvType == CV_64F)
        {
            EXPECT_TRUE(SameImage(Held(QhlImageErode5(img)).get(), Framed(src, Reference(src, cv::MORPH_ERODE, 5), 2)))
                << t.cvType;
        }
    }

    /* Too small to change anything. */
    cv::Mat small = RandomMat(4, 4, CV_32F, 34, -1, 1);
    Held s(FromMat(small));
    EXPECT_TRUE(SameImage(Held(QhlImageErode5(s)).get(), small));
    cv::Mat thin = RandomMat(2, 9, CV_8U, 35, 0, 255);
    Held th(FromMat(thin));
    EXPECT_TRUE(SameImage(Held(QhlImageErode5(th)).get(), thin));
    EXPECT_TRUE(SameImage(Held(QhlImageBlur(th)).get(), thin));
}

TEST(ImageSmoothing, BlurMeans)
{
    Held one(MakeImage<k8u>(3, 3, [](kSize c, kSize r) { return static_cast<k8u>(c == 0 && r == 2 ? 10 : 0); }));
    EXPECT_EQ(Px<k8u>(Held(QhlImageBlur(one)).get(), 1, 1), 1);
    // -10 / 9 is -1.11, and truncation toward zero gives -1 where rounding down would give -2.
    Held neg(MakeImage<k16s>(3, 3, [](kSize c, kSize r) { return static_cast<k16s>(c == 2 && r == 0 ? -10 : 0); }));
    EXPECT_EQ(Px<k16s>(Held(QhlImageBlur(neg)).get(), 1, 1), -1);

    /* Integer types against an unnormalised box filter divided by 9 with truncation. */
    for (int type : {CV_8U, CV_16S})
    {
        cv::Mat src = RandomMat(10, 12, type, 36, type == CV_8U ? 0 : -32768, type == CV_8U ? 255 : 32767);
        Held img(FromMat(src));
        cv::Mat sum, expected;
        cv::boxFilter(src, sum, CV_64F, cv::Size(3, 3), cv::Point(-1, -1), false);
        sum /= 9.0;
        // The quotient passes through int because convertTo from double rounds: a mean of 1.6 must
        // become 1, not 2. The later conversion from int to the pixel type cannot saturate, as a
        // mean lies between the smallest and largest pixel.
        cv::Mat truncated(sum.size(), CV_32S);
        for (int r = 0; r < sum.rows; ++r)
            for (int c = 0; c < sum.cols; ++c) truncated.at<int>(r, c) = static_cast<int>(sum.at<double>(r, c));
        truncated.convertTo(expected, type);
        EXPECT_TRUE(SameImage(Held(QhlImageBlur(img)).get(), Framed(src, expected, 1))) << type;
    }

    /* Floats: within rounding of the summation order. */
    cv::Mat f = RandomMat(8, 9, CV_32F, 37, -100, 100);
    Held fi(FromMat(f));
    Held blurred(QhlImageBlur(fi));
    cv::Mat box;
    cv::boxFilter(f, box, CV_32F, cv::Size(3, 3), cv::Point(-1, -1), true);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 9; ++c)
        {
            const bool inner = r >= 1 && r <= 6 && c >= 1 && c <= 7;
            // Nine floats added in another order may differ in their last bits, hence the
            // tolerance. Frame pixels are copied and must match exactly.
            if (inner) EXPECT_NEAR(Px<k32f>(blurred, c, r), box.at<float>(r, c), 1e-4) << c << "," << r;
            else EXPECT_EQ(Px<k32f>(blurred, c, r), f.at<float>(r, c));
        }
}

TEST(ImageSmoothing, IntegerBlurAtEverySizeAndRange)
{
    /* Each inner pixel is the truncated sum / 9.0 of its window, computed here in double, on
     * sizes around the vector lengths and at the extremes of each type. */
    struct Size { int rows, cols; } sizes[] = {{1, 5}, {5, 1}, {2, 9}, {3, 3}, {3, 4}, {4, 3}, {6, 67}, {5, 130}, {33, 17}};
    struct Range { int type; double lo, hi; } ranges[] = {
        {CV_8U, 0, 255}, {CV_8U, 250, 255}, {CV_16S, -32768, 32767}, {CV_16S, -32768, -32760}, {CV_16S, 32760, 32767},
        {CV_16S, -20, 20}};
    unsigned seed = 700;
    for (const Size& z : sizes)
        for (const Range& g : ranges)
        {
            cv::Mat src = RandomMat(z.rows, z.cols, g.type, seed++, g.lo, g.hi);
            cv::Mat d;
            src.convertTo(d, CV_64F);
            // Starting from a copy keeps the one-pixel frame. With fewer than three rows or
            // columns the loops below change nothing, so the input itself is expected.
            cv::Mat expected = src.clone();
            for (int r = 1; r + 1 < z.rows; ++r)
                for (int c = 1; c + 1 < z.cols; ++c)
                {
                    // Nine values of -32768 add up to -294912, far outside 16 bits, so the sum is
                    // held in double, where it is exact.
                    double sum = 0;
                    for (int rr = r - 1; rr <= r + 1; ++rr)
                        for (int cc = c - 1; cc <= c + 1; ++cc) sum += d.at<double>(rr, cc);
                    if (g.type == CV_8U) expected.at<k8u>(r, c) = static_cast<k8u>(static_cast<unsigned>(sum / 9.0));
                    else expected.at<k16s>(r, c) = static_cast<k16s>(static_cast<int>(sum / 9.0));
                }
            Held img(FromMat(src));
            EXPECT_TRUE(SameImage(Held(QhlImageBlur(img)).get(), expected)) << z.rows << "x" << z.cols << " " << g.lo;
        }
    /* Constant extremes: the quotient is exact. */
    Held low(ConstImage<k16s>(4, 4, -32768)), high(ConstImage<k16s>(4, 4, 32767));
    // The blur treats -32768 as a number and not as a null: -294912 / 9 gives it back.
    EXPECT_EQ(Px<k16s>(Held(QhlImageBlur(low)).get(), 1, 1), -32768);
    EXPECT_EQ(Px<k16s>(Held(QhlImageBlur(high)).get(), 2, 2), 32767);
}

TEST(ImageMorphology, RepeatedFormsAndOpening)
{
    cv::Mat src = RandomMat(15, 16, CV_16S, 38, -500, 500);
    Held img(FromMat(src));
    // A count of 0 still gives one erosion.
    EXPECT_TRUE(SameImage(Held(QhlImageErodeX(img, 0)).get(), AsMat(Held(QhlImageErode(img)).get()).clone()));

    cv::Mat twice = Reference(Reference(src, cv::MORPH_ERODE, 3), cv::MORPH_ERODE, 3);
    EXPECT_TRUE(SameImage(Held(QhlImageErodeX(img, 2)).get(), twice));
    // Opening by 2 is two erosions followed by two dilations; alternating them can give a
    // different image.
    cv::Mat opened = Reference(Reference(twice, cv::MORPH_DILATE, 3), cv::MORPH_DILATE, 3);
    EXPECT_TRUE(SameImage(Held(QhlImageOpeningX(img, 2)).get(), opened));
    EXPECT_TRUE(SameImage(Held(QhlImageDilateX(img, 3)).get(),
                          Reference(Reference(Reference(src, cv::MORPH_DILATE, 3), cv::MORPH_DILATE, 3), cv::MORPH_DILATE, 3)));

    // Truncation happens after each pass, so two passes are compared with two single blurs and not
    // with one wider mean.
    Held b1(QhlImageBlur(img));
    Held b2(QhlImageBlur(b1));
    EXPECT_TRUE(SameImage(Held(QhlImageBlurX(img, 2)).get(), AsMat(b2)));

    EXPECT_EQ(QhlImageErode(kNULL), nullptr);
    EXPECT_EQ(QhlImageOpeningX(kNULL, 2), nullptr);
}
