/*
 * Compares the validity, threshold, clip, mask and gradient calls with hand-written pixels or with
 * matching OpenCV operations. Small images place values right at the limits that separate empty
 * from valid, and random matrices then try the rules on many pixels. The gradient tests take three
 * images from one call, the returned one and two through pointers, and check their sizes, values
 * and scaling.
 */
#include "ImagesTestUtils.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <cmath>

using namespace imagestest;

TEST(ImageBinary, ValidityPerType)
{
    // For bytes the limit lies between 49 and 50, so low non-zero values count as empty too. A
    // second argument of 1 swaps the two results.
    Held bytes(MakeImage<k8u>(4, 1, [](kSize c, kSize) -> k8u { const k8u v[4] = {0, 49, 50, 255}; return v[c]; }));
    Held b(QhlImageComputeBinary(bytes, 0)), inv(QhlImageComputeBinary(bytes, 1));
    const k8u expect[4] = {0, 0, 1, 1};
    for (kSize c = 0; c < 4; ++c)
    {
        EXPECT_EQ(Px<k8u>(b, c, 0), expect[c]) << c;
        EXPECT_EQ(Px<k8u>(inv, c, 0), 1 - expect[c]) << c;
    }

    Held s(MakeImage<k16s>(3, 1, [](kSize c, kSize) -> k16s { const k16s v[3] = {-32768, -32767, 0}; return v[c]; }));
    Held sb(QhlImageComputeBinary(s, 0));
    EXPECT_EQ(Px<k8u>(sb, 0, 0), 0);
    EXPECT_EQ(Px<k8u>(sb, 1, 0), 1);
    EXPECT_EQ(Px<k8u>(sb, 2, 0), 1);

    // -DBL_MAX is the null of 64-bit images, while -FLT_MAX is an ordinary value. This call is the
    // inverted form, so the null reads 1.
    Held d(MakeImage<k64f>(3, 1, [](kSize c, kSize) { return c == 0 ? -DBL_MAX : (c == 1 ? -FLT_MAX : 0.0); }));
    Held db(QhlImageComputeBinary(d, 1));
    EXPECT_EQ(Px<k8u>(db, 0, 0), 1);
    EXPECT_EQ(Px<k8u>(db, 1, 0), 0);
    EXPECT_EQ(Px<k8u>(db, 2, 0), 0);

    /* Random bytes against OpenCV's comparison. */
    cv::Mat src = RandomMat(13, 17, CV_8U, 11, 0, 255);
    Held img(FromMat(src));
    cv::Mat expected = (src >= 50) / 255;
    EXPECT_TRUE(SameImage(Held(QhlImageComputeBinary(img, 0)).get(), expected));
}

TEST(ImageThreshold, Float64Only)
{
    // The limit itself passes, and NAN gives 0 because an ordered comparison with it is false.
    Held d(MakeImage<k64f>(4, 1, [](kSize c, kSize) { const k64f v[4] = {2.5, 2.4999, NAN, 1e300}; return v[c]; }));
    Held t(QhlImageThreshold(d, 2.5));
    const k8u expect[4] = {1, 0, 0, 1};
    for (kSize c = 0; c < 4; ++c) EXPECT_EQ(Px<k8u>(t, c, 0), expect[c]) << c;

    cv::Mat src = RandomMat(9, 11, CV_64F, 12, -10, 10);
    Held img(FromMat(src));
    cv::Mat expected;
    cv::compare(src, 1.25, expected, cv::CMP_GE);
    EXPECT_TRUE(SameImage(Held(QhlImageThreshold(img, 1.25)).get(), expected / 255));

    /* A smaller pixel type would be read past its end as 64-bit floats. */
    Held bytes(ConstImage<k8u>(8, 8, 3));
    EXPECT_EQ(QhlImageThreshold(bytes, 1.0), nullptr);
}

TEST(ImageClipAndMasks, ClipBinaryMaskApplyMask)
{
    cv::Mat src = RandomMat(10, 12, CV_8U, 13, 0, 255);
    Held img(FromMat(src));
    EXPECT_TRUE(SameImage(Held(QhlImageClip(img, 0)).get(), src));
    cv::Mat expected;
    cv::threshold(src, expected, 99, 0, cv::THRESH_TOZERO);   /* keeps > 99, i.e. >= 100 */
    EXPECT_TRUE(SameImage(Held(QhlImageClip(img, 100)).get(), expected));

    cv::Mat heights = RandomMat(6, 7, CV_16S, 14, -3, 3);
    heights.setTo(-32768, heights < 0);
    Held h(FromMat(heights));
    // This mask uses 255 for valid pixels, as the matrix comparison does. Heights of 0 remain
    // valid after the negative ones were set to null.
    cv::Mat maskExpected = (heights != -32768);
    EXPECT_TRUE(SameImage(Held(QhlkImage16sToBinaryMask(h)).get(), maskExpected));

    /* Apply: mask 0 clears; a mismatched or missing mask changes nothing. */
    cv::Mat mask = RandomMat(6, 7, CV_8U, 15, 0, 1);
    Held m(FromMat(mask));
    cv::Mat narrow = cv::Mat::zeros(6, 6, CV_8U);
    Held n(FromMat(narrow));
    // The calls expected to change nothing come first, because the mask is applied in place and h
    // could no longer be compared with heights afterwards.
    EXPECT_EQ(QhlImageApplyMask(h, n), kOK);
    EXPECT_TRUE(SameImage(h, heights));
    EXPECT_EQ(QhlImageApplyMask(h, kNULL), kOK);
    EXPECT_EQ(QhlImageApplyMask(kNULL, m), kOK);
    EXPECT_EQ(QhlImageApplyMask(h, m), kOK);
    cv::Mat applied = heights.clone();
    applied.setTo(-32768, mask == 0);
    EXPECT_TRUE(SameImage(h, applied));
}

TEST(ImageGradients, SizesAndFlatImage)
{
    Held flat(ConstImage<k16s>(10, 10, 321));
    kImage gx = kNULL, gy = kNULL;
    Held result(QhlImageComputeGradients(flat, &gx, &gy));
    Held hx(gx), hy(gy);
    ASSERT_NE(result.get(), nullptr);
    ASSERT_NE(gx, nullptr);
    ASSERT_NE(gy, nullptr);
    EXPECT_EQ(kImage_PixelType(gx), kTypeOf(k32f));
    // A 10 x 10 image yields 16 x 16 outputs, so the padding must be zero as well.
    EXPECT_TRUE(SameImage(gx, cv::Mat::zeros(16, 16, CV_32F)));
    EXPECT_TRUE(SameImage(gy, cv::Mat::zeros(16, 16, CV_32F)));
    EXPECT_TRUE(SameImage(result, cv::Mat::zeros(16, 16, CV_8U)));
}

TEST(ImageGradients, VerticalStep)
{
    Held step(MakeImage<k16s>(16, 16, [](kSize c, kSize) { return static_cast<k16s>(c < 8 ? -40 : 900); }));
    kImage gx = kNULL, gy = kNULL;
    Held result(QhlImageComputeGradients(step, &gx, &gy));
    Held hx(gx), hy(gy);
    cv::Mat ex = cv::Mat::zeros(16, 16, CV_32F), ey = cv::Mat::zeros(16, 16, CV_32F);
    // 1020 is 4 x 255: the step covers the full 8-bit range and the Sobel weights 1, 2 and 1 add
    // up to 4. A three-column window crosses the step at columns 7 and 8.
    ex.col(7).setTo(1020.0f);
    ex.col(8).setTo(1020.0f);
    cv::Mat er(16, 16, CV_8U, cv::Scalar(10));
    er.col(7).setTo(255);
    er.col(8).setTo(255);
    EXPECT_TRUE(SameImage(gx, ex));
    EXPECT_TRUE(SameImage(gy, ey));
    EXPECT_TRUE(SameImage(result, er));
}

TEST(ImageGradients, MatchOpenCvSobel)
{
    cv::Mat src = RandomMat(21, 13, CV_64F, 16, -50, 50);
    Held img(FromMat(src));
    // Gradients are taken from the 8-bit version of the image, so OpenCV has to start from the
    // same grey pixels and not from the doubles.
    Held grey(QhlImage8bitFromImage(img, 1));
    cv::Mat g = AsMat(grey), sx, sy, mag;
    cv::Sobel(g, sx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(g, sy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::magnitude(sx, sy, mag);
    double lo, hi;
    cv::minMaxLoc(mag, &lo, &hi);

    kImage gx = kNULL, gy = kNULL;
    Held result(QhlImageComputeGradients(img, &gx, &gy));
    Held hx(gx), hy(gy);
    EXPECT_TRUE(SameImage(gx, sx));
    EXPECT_TRUE(SameImage(gy, sy));
    ASSERT_EQ(kImage_Width(result), 16u);
    ASSERT_EQ(kImage_Height(result), 24u);
    for (int r = 0; r < mag.rows; ++r)
        for (int c = 0; c < mag.cols; ++c)
        {
            // The smallest magnitude maps to 10 and the largest to 255, so one halfway gives
            // 132.5; the tolerance of 1 admits either rounding or truncation.
            const double expected = 10.0 + (mag.at<float>(r, c) - lo) / (hi - lo) * 245.0;
            EXPECT_NEAR(Px<k8u>(result, c, r), expected, 1.0) << c << "," << r;
        }
}
