#include <QdkVisionLib/ImageProcessing/Inpaint.h>

#include "InpaintTestUtils.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <string>

using namespace InpaintTest;

namespace
{
const char* const kSizeText = "All the input and output images must have the same size";
const char* const kTypeText =
    "8-bit, 16-bit unsigned or 32-bit float 1-channel and 8-bit 3-channel input/output images are supported";
const char* const kMaskText = "The mask must be 8-bit 1-channel image";
const char* const kFlagsText = "The flags argument must be one of CV_INPAINT_TELEA or CV_INPAINT_NS";

/* Runs the call and returns the OpenCV error it raises (code 0 when none). */
cv::Exception Raised(cv::Mat src, cv::Mat mask, cv::Mat& dst, double range, int flags)
{
    try
    {
        Qvl::Inpaint(src, mask, dst, range, flags);
    }
    catch (const cv::Exception& e)
    {
        return e;
    }
    cv::Exception none;
    none.code = 0;
    return none;
}

void ExpectError(const cv::Exception& e, int code, const char* text)
{
    EXPECT_EQ(e.code, code);
    EXPECT_EQ(e.err, std::string(text));
    EXPECT_EQ(e.func, std::string("icvInpaint"));
    EXPECT_EQ(e.file, std::string("QdkVisionLib/ImageProcessing/Inpaint"));
}

cv::Mat Fill(cv::Mat src, cv::Mat mask, double range, int flags)
{
    cv::Mat dst;
    Qvl::Inpaint(src, mask, dst, range, flags);
    return dst;
}
}

TEST(InpaintEntry, ErrorsThroughOpenCV)
{
    cv::Mat img(6, 7, CV_8UC1, cv::Scalar(9));
    cv::Mat mask = cv::Mat::zeros(6, 7, CV_8UC1);
    mask.at<uchar>(2, 3) = 1;
    cv::Mat dst;

    ExpectError(Raised(img, cv::Mat::zeros(6, 8, CV_8UC1), dst, 3, kTelea), cv::Error::StsUnmatchedSizes, kSizeText);
    ExpectError(Raised(img, cv::Mat::zeros(5, 7, CV_8UC1), dst, 3, kNS), cv::Error::StsUnmatchedSizes, kSizeText);

    const int refused[] = {CV_16UC3, CV_32FC3, CV_8SC1, CV_32SC1, CV_64FC1, CV_16FC1, CV_8UC2, CV_8UC4};
    for (int type : refused)
    {
        cv::Mat src(6, 7, type, cv::Scalar::all(0));
        ExpectError(Raised(src, mask, dst, 3, kTelea), cv::Error::StsUnsupportedFormat, kTypeText);
    }
    const int badMasks[] = {CV_8UC3, CV_16UC1, CV_16SC1, CV_32FC1, CV_8SC1, CV_16FC1};
    for (int type : badMasks)
    {
        cv::Mat m(6, 7, type, cv::Scalar::all(1));
        ExpectError(Raised(img, m, dst, 3, kNS), cv::Error::StsUnsupportedFormat, kMaskText);
    }
    // The size check comes first.
    ExpectError(Raised(cv::Mat(6, 7, CV_64FC1), cv::Mat::zeros(2, 2, CV_16UC1), dst, 3, kNS),
                cv::Error::StsUnmatchedSizes, kSizeText);

    // The flags are checked after the copy: dst then holds src.
    cv::Mat ramp(6, 7, CV_8UC1);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 7; ++c) ramp.at<uchar>(r, c) = (uchar)(r * 7 + c);
    cv::Mat out;
    ExpectError(Raised(ramp, mask, out, 3, 2), cv::Error::StsBadArg, kFlagsText);
    EXPECT_TRUE(Identical(out, ramp));
    ExpectError(Raised(ramp, mask, out, 3, -1), cv::Error::StsBadArg, kFlagsText);
}

TEST(InpaintEntry, EmptyAndFullMasksLeaveACopy)
{
    cv::RNG rng(5);
    const int types[] = {CV_8UC1, CV_8UC3, CV_16UC1, CV_16SC1, CV_32FC1};
    for (int type : types)
    {
        const cv::Mat src = RandomImage(rng, 9, 11, type);
        const cv::Mat empty = cv::Mat::zeros(9, 11, CV_8UC1);
        const cv::Mat full(9, 11, CV_8UC1, cv::Scalar(1));
        for (int flags : {kNS, kTelea})
        {
            EXPECT_TRUE(Identical(Fill(src, empty, 3, flags), src)) << type;
            EXPECT_TRUE(Identical(Fill(src, full, 3, flags), src)) << type;
        }
        // An empty mask ends the call before the flags are looked at.
        cv::Mat dst;
        EXPECT_EQ(Raised(src, empty, dst, 3, 7).code, 0);
        EXPECT_TRUE(Identical(dst, src));
    }
}

TEST(InpaintEntry, DestinationIsMadeLikeTheSource)
{
    cv::RNG rng(8);
    const cv::Mat src = RandomImage(rng, 10, 12, CV_8UC3);
    const cv::Mat mask = RandomMask(rng, 10, 12);
    const cv::Mat expected = Fill(src, mask, 2, kTelea);

    cv::Mat wrong(3, 4, CV_32FC1, cv::Scalar(1));
    cv::Mat s = src.clone(), m = mask.clone();
    Qvl::Inpaint(s, m, wrong, 2, kTelea);
    EXPECT_TRUE(Identical(wrong, expected));

    // A destination already of the right shape is written in place; dst may be src itself.
    cv::Mat same(10, 12, CV_8UC3, cv::Scalar::all(0));
    const uchar* data = same.data;
    Qvl::Inpaint(s, m, same, 2, kTelea);
    EXPECT_EQ(same.data, data);
    EXPECT_TRUE(Identical(same, expected));
    cv::Mat inPlace = src.clone();
    Qvl::Inpaint(inPlace, m, inPlace, 2, kTelea);
    EXPECT_TRUE(Identical(inPlace, expected));

    // Views into larger images (rows not contiguous) give the same result.
    cv::Mat bigSrc = RandomImage(rng, 14, 17, CV_8UC3), bigMask = cv::Mat::zeros(14, 17, CV_8UC1);
    cv::Mat bigDst = cv::Mat::zeros(14, 17, CV_8UC3);
    src.copyTo(bigSrc(cv::Rect(3, 2, 12, 10)));
    mask.copyTo(bigMask(cv::Rect(1, 4, 12, 10)));
    cv::Mat vs = bigSrc(cv::Rect(3, 2, 12, 10)), vm = bigMask(cv::Rect(1, 4, 12, 10));
    cv::Mat vd = bigDst(cv::Rect(5, 1, 12, 10));
    Qvl::Inpaint(vs, vm, vd, 2, kTelea);
    EXPECT_EQ(vd.data, bigDst.ptr(1) + 5 * 3);
    EXPECT_TRUE(Identical(vd, expected));
    cv::Mat rest = bigDst.clone();
    rest(cv::Rect(5, 1, 12, 10)).setTo(cv::Scalar::all(0));
    EXPECT_EQ(cv::countNonZero(rest.reshape(1)), 0);   // nothing written outside the view
}

TEST(InpaintEntry, RangeRoundsHalfToEvenAndClamps)
{
    cv::RNG rng(21);
    const cv::Mat src = RandomImage(rng, 14, 15, CV_32FC1);
    cv::Mat mask = cv::Mat::zeros(14, 15, CV_8UC1);
    mask(cv::Rect(4, 3, 6, 7)).setTo(1);
    for (int flags : {kNS, kTelea})
    {
        const cv::Mat r1 = Fill(src, mask, 1, flags), r2 = Fill(src, mask, 2, flags);
        const cv::Mat r3 = Fill(src, mask, 3, flags), r4 = Fill(src, mask, 4, flags);
        ASSERT_FALSE(Identical(r1, r2));
        ASSERT_FALSE(Identical(r2, r3));
        ASSERT_FALSE(Identical(r3, r4));
        EXPECT_TRUE(Identical(Fill(src, mask, 0, flags), r1));
        EXPECT_TRUE(Identical(Fill(src, mask, -3, flags), r1));
        EXPECT_TRUE(Identical(Fill(src, mask, 0.4, flags), r1));
        EXPECT_TRUE(Identical(Fill(src, mask, 1.5, flags), r2));
        EXPECT_TRUE(Identical(Fill(src, mask, 2.5, flags), r2));
        EXPECT_TRUE(Identical(Fill(src, mask, 3.5, flags), r4));
        EXPECT_TRUE(Identical(Fill(src, mask, 2.51, flags), r3));
    }

    // The upper limit: huge values 100 and more pixels away from the hole reach it only when the
    // radius is 100 and no more.
    cv::Mat wide(4, 220, CV_32FC1, cv::Scalar(0.0f));
    wide.colRange(0, 9).setTo(1.0e20f);
    wide.colRange(211, 220).setTo(1.0e20f);
    cv::Mat band = cv::Mat::zeros(4, 220, CV_8UC1);
    band(cv::Rect(108, 0, 3, 4)).setTo(1);
    const cv::Mat r99 = Fill(wide, band, 99, kTelea), r100 = Fill(wide, band, 100, kTelea);
    EXPECT_LT(cv::norm(r99.colRange(108, 111), cv::NORM_INF), 3.0);
    EXPECT_GT(cv::norm(r100.colRange(108, 111), cv::NORM_INF), 1.0e6);
    EXPECT_TRUE(Identical(Fill(wide, band, 100.4, kTelea), r100));
    EXPECT_TRUE(Identical(Fill(wide, band, 1000, kTelea), r100));
    EXPECT_TRUE(Identical(Fill(wide, band, 1.0e300, kTelea), r100));
}

TEST(InpaintEntry, ConstantImages)
{
    cv::RNG rng(3);
    const cv::Mat mask = RandomMask(rng, 12, 13);
    // Masked pixels far enough apart that no fill sees another one, not even in a gradient.
    cv::Mat isolated = cv::Mat::zeros(12, 13, CV_8UC1);
    for (cv::Point p : {cv::Point(2, 2), cv::Point(8, 2), cv::Point(2, 8), cv::Point(8, 9), cv::Point(12, 5), cv::Point(5, 0)})
        isolated.at<uchar>(p) = 1;
    struct Case
    {
        int type;
        double value;
    };
    const Case cases[] = {{CV_8UC1, 77}, {CV_8UC3, 200}, {CV_16UC1, 40001}, {CV_16SC1, -1234}, {CV_32FC1, 12.25}};
    for (const Case& k : cases)
    {
        const cv::Mat src(12, 13, k.type, cv::Scalar::all(k.value));
        // Navier-Stokes: the constant, whatever the mask; exactly on integer images (and on float
        // ones when the constant is a power of two), within rounding of the float sums otherwise.
        if (k.type != CV_32FC1)
        {
            EXPECT_TRUE(Identical(Fill(src, mask, 3, kNS), src)) << k.type;
            EXPECT_TRUE(Identical(Fill(src, isolated, 2, kNS), src)) << k.type;
        }
        else
        {
            EXPECT_LE(cv::norm(Fill(src, mask, 3, kNS), src, cv::NORM_INF), 1e-5);
            const cv::Mat sixteen(12, 13, CV_32FC1, cv::Scalar(16.0f));
            EXPECT_TRUE(Identical(Fill(sixteen, mask, 3, kNS), sixteen));
        }
        // Telea: the constant plus 0.5 before conversion. (Once a filled pixel differs from the
        // constant, later fills see a gradient, so only isolated pixels show this.)
        cv::Mat t64;
        Fill(src, isolated, 2, kTelea).reshape(1).convertTo(t64, CV_64F);
        const int channels = CV_MAT_CN(k.type);
        for (int r = 0; r < t64.rows; ++r)
            for (int c = 0; c < t64.cols; ++c)
            {
                const double v = t64.at<double>(r, c);
                if (!isolated.at<uchar>(r, c / channels)) EXPECT_EQ(v, k.value);
                else if (k.type == CV_32FC1) EXPECT_NEAR(v, k.value + 0.5, 4e-6) << r << "," << c;
                else EXPECT_TRUE(v == k.value || v == k.value + 1) << k.type << " " << r << "," << c << " " << v;
            }
    }
}

TEST(InpaintEntry, TeleaHalvesRoundToEven)
{
    // Only (0, 0) is known: (1, 0) and (0, 1) each see one source, whose value (read one row
    // below and one column right of the corner) is the constant; the value is then exactly c + 0.5.
    cv::Mat mask(3, 3, CV_8UC1, cv::Scalar(1));
    mask.at<uchar>(0, 0) = 0;
    const cv::Mat seven = Fill(cv::Mat(3, 3, CV_8UC1, cv::Scalar(7)), mask, 1, kTelea);
    EXPECT_EQ(seven.at<uchar>(1, 0), 8);
    EXPECT_EQ(seven.at<uchar>(0, 1), 8);
    const cv::Mat six = Fill(cv::Mat(3, 3, CV_16SC1, cv::Scalar(6)), mask, 1, kTelea);
    EXPECT_EQ(six.at<short>(1, 0), 6);
    EXPECT_EQ(six.at<short>(0, 1), 6);
    const cv::Mat neg = Fill(cv::Mat(3, 3, CV_16SC1, cv::Scalar(-3)), mask, 1, kTelea);
    EXPECT_EQ(neg.at<short>(1, 0), -2);   // -2.5
    const cv::Mat f = Fill(cv::Mat(3, 3, CV_32FC1, cv::Scalar(7)), mask, 1, kTelea);
    EXPECT_EQ(f.at<float>(1, 0), 7.5f);
}

TEST(InpaintEntry, RangeOneUsesTheEdgeNeighboursOnly)
{
    // The diagonal pixels lie outside a disc of radius 1.
    cv::Mat src(5, 5, CV_8UC1, cv::Scalar(10));
    for (cv::Point p : {cv::Point(1, 1), cv::Point(3, 1), cv::Point(1, 3), cv::Point(3, 3)}) src.at<uchar>(p) = 255;
    cv::Mat mask = cv::Mat::zeros(5, 5, CV_8UC1);
    mask.at<uchar>(2, 2) = 1;
    EXPECT_EQ(Fill(src, mask, 1, kNS).at<uchar>(2, 2), 10);
    EXPECT_EQ(Fill(src, mask, 1, kTelea).at<uchar>(2, 2), 10);   // 10.5, ties to even
    EXPECT_GT(Fill(src, mask, 2, kNS).at<uchar>(2, 2), 10);
}

TEST(InpaintEntry, FirstRowSourcesReadTheRowBelow)
{
    // Range 1: the sources of (0, 1) are (0, 0), (0, 2) and (1, 1), and the sources in the first
    // row are read from the row below. Row 0 thus never reaches the result.
    cv::Mat src(3, 3, CV_8UC1, cv::Scalar(100));
    src.at<uchar>(0, 0) = 0;
    src.at<uchar>(0, 1) = 50;
    src.at<uchar>(0, 2) = 0;
    cv::Mat mask = cv::Mat::zeros(3, 3, CV_8UC1);
    mask.at<uchar>(0, 1) = 1;
    EXPECT_EQ(Fill(src, mask, 1, kNS).at<uchar>(0, 1), 100);
    // The same on the first column.
    cv::Mat srcT = src.t(), maskT = mask.t();
    EXPECT_EQ(Fill(srcT, maskT, 1, kNS).at<uchar>(1, 0), 100);
}

TEST(InpaintEntry, RampIsFilledCloseToTheRamp)
{
    // Horizontal and diagonal ramps with holes away from the edge.
    cv::Mat horizontal(20, 24, CV_32FC1), diagonal(20, 24, CV_32FC1);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 24; ++c)
        {
            horizontal.at<float>(r, c) = 3.0f * (float)c;
            diagonal.at<float>(r, c) = 2.0f * (float)r + 1.0f * (float)c;
        }
    cv::Mat mask = cv::Mat::zeros(20, 24, CV_8UC1);
    mask(cv::Rect(9, 7, 5, 5)).setTo(1);
    mask.at<uchar>(3, 4) = 1;
    for (const cv::Mat* img : {&horizontal, &diagonal})
        for (int flags : {kNS, kTelea})
        {
            const cv::Mat out = Fill(*img, mask, 4, flags);
            double worst = 0;
            for (int r = 0; r < 20; ++r)
                for (int c = 0; c < 24; ++c)
                    if (mask.at<uchar>(r, c)) worst = std::max(worst, (double)std::fabs(out.at<float>(r, c) - img->at<float>(r, c)));
            // The ramp rises 3 per pixel; Telea adds 0.5 plus a unit-length gradient term.
            EXPECT_LT(worst, flags == kNS ? 3.0 : 4.5) << flags;
        }
}

TEST(InpaintEntry, SixteenBitSignedKeepsSignAndClamps)
{
    cv::Mat src(8, 8, CV_16SC1, cv::Scalar(-30000));
    src.colRange(5, 8).setTo(32767);
    cv::Mat mask = cv::Mat::zeros(8, 8, CV_8UC1);
    mask(cv::Rect(1, 2, 2, 3)).setTo(1);
    for (int flags : {kNS, kTelea})
    {
        const cv::Mat out = Fill(src, mask, 2, flags);
        for (int r = 2; r < 5; ++r)
            for (int c = 1; c < 3; ++c) EXPECT_LT(out.at<short>(r, c), -29000) << flags;
    }
    // Values at the top of the range stay within it.
    cv::Mat top(8, 8, CV_16SC1, cv::Scalar(32767));
    const cv::Mat t = Fill(top, mask, 2, kTelea);
    EXPECT_TRUE(Identical(t, top));
    cv::Mat white(8, 8, CV_8UC1, cv::Scalar(255));
    EXPECT_TRUE(Identical(Fill(white, mask, 2, kTelea), white));
}

TEST(InpaintEntry, OnePixelHighOrWideImages)
{
    // Reads that would fall outside such images stay inside.
    for (int flags : {kNS, kTelea})
        for (bool row : {true, false})
        {
            cv::Mat src(row ? 1 : 9, row ? 9 : 1, CV_32FC1, cv::Scalar(4.0f));
            cv::Mat mask = cv::Mat::zeros(src.size(), CV_8UC1);
            mask.at<uchar>(row ? 0 : 8, row ? 8 : 0) = 1;
            mask.at<uchar>(0, 0) = 1;
            const cv::Mat out = Fill(src, mask, 3, flags);
            for (int n = 0; n < 9; ++n)
            {
                const float v = row ? out.at<float>(0, n) : out.at<float>(n, 0);
                const bool masked = row ? mask.at<uchar>(0, n) : mask.at<uchar>(n, 0);
                EXPECT_NEAR(v, masked && flags == kTelea ? 4.5f : 4.0f, 1e-5) << flags << row << n;
            }
            cv::Mat single(1, 1, CV_8UC1, cv::Scalar(3)), one(1, 1, CV_8UC1, cv::Scalar(1));
            EXPECT_TRUE(Identical(Fill(single, one, 3, flags), single));
        }
}

TEST(InpaintEntry, EmptyImageIsAnOpenCVError)
{
    cv::Mat empty, mask, dst;
    EXPECT_THROW(Qvl::Inpaint(empty, mask, dst, 3, kTelea), cv::Exception);
}
