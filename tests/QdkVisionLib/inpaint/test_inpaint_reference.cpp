/*
 * Runs the library's fill and a plain reference fill over the same images and masks and expects
 * identical results from both methods. Inputs come from seeded generators, so the same draws
 * return on every run, and a failure message names the type, method, range and trial. The cases go
 * from small noise images through smooth ramps with large holes to a bigger colour image. The
 * signed 16-bit case also compares two runs of the library's own fill with each other, one on
 * heights shifted by 32768.
 */
#include <QdkVisionLib/ImageProcessing/Inpaint.h>

#include "InpaintReference.h"
#include "InpaintTestUtils.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>

using namespace InpaintTest;

namespace
{
cv::Mat Ours(const cv::Mat& src, const cv::Mat& mask, double range, int flags)
{
    // Copying a cv::Mat header shares its pixels, so both inputs are cloned: the caller's matrices
    // stay intact for the Reference call whatever the fill does with its arguments.
    cv::Mat s = src.clone(), m = mask.clone(), dst;
    Qvl::Inpaint(s, m, dst, range, flags);
    return dst;
}

cv::Mat Reference(const cv::Mat& src, const cv::Mat& mask, double range, int flags)
{
    // Only kTelea selects Telea here; another flag value means the Navier-Stokes reading.
    return InpaintReference::Inpaint(src, mask, range, flags == kTelea);
}

std::string Describe(int type, int flags, double range, int trial)
{
    return "type " + std::to_string(type) + (flags == kTelea ? " Telea" : " NS") + " range " +
           std::to_string(range) + " trial " + std::to_string(trial);
}
}

/* The fill rules are fixed down to the precision of every step, so the result equals the plain
 * reading of the method bit for bit, float images included. */
static bool Agrees(const cv::Mat& ours, const cv::Mat& ref, int)
{
    // The flags argument is ignored on purpose of the signature: both methods are held to the same
    // exact comparison, with no tolerance for float images.
    return Identical(ours, ref);
}

TEST(InpaintReference, MatchesThePlainReadingBitForBit)
{
    cv::RNG rng(20240607);
    const int types[] = {CV_8UC1, CV_8UC3, CV_16UC1, CV_16SC1, CV_32FC1};
    const double ranges[] = {1, 2, 3, 5};
    // Counts on through all the loops: 5 types, 2 methods, 4 ranges and 3 images give trials 0 to
    // 119.
    int trial = 0;
    for (int type : types)
        for (int flags : {kNS, kTelea})
            for (double range : ranges)
                for (int n = 0; n < 3; ++n, ++trial)
                {
                    // The upper bound is exclusive, so sides run from 3 to 25.
                    const int rows = rng.uniform(3, 26), cols = rng.uniform(3, 26);
                    const cv::Mat src = RandomImage(rng, rows, cols, type);
                    const cv::Mat mask = RandomMask(rng, rows, cols);
                    const cv::Mat ours = Ours(src, mask, range, flags);
                    const cv::Mat ref = Reference(src, mask, range, flags);
                    EXPECT_TRUE(Agrees(ours, ref, flags)) << Describe(type, flags, range, trial) << " max difference "
                                                      << cv::norm(ours, ref, cv::NORM_INF);
                }
}

TEST(InpaintReference, SmoothImagesAndLargeHoles)
{
    // Smooth content exercises the gradient terms far more than noise does.
    cv::RNG rng(77);
    for (int type : {CV_8UC1, CV_8UC3, CV_32FC1})
        for (int flags : {kNS, kTelea})
        {
            // The channels span 20 to 220, 0 to 190 and 55 to 200, so the conversion to 8 bits
            // never saturates and the slopes survive.
            cv::Mat base(30, 34, CV_32FC3);
            for (int r = 0; r < base.rows; ++r)
                for (int c = 0; c < base.cols; ++c)
                    base.at<cv::Vec3f>(r, c) = cv::Vec3f(120 + 100 * std::sin(r * 0.3f + c * 0.1f),
                                                         4.0f * (float)c + 2.0f * (float)r, 200 - 5.0f * (float)r);
            cv::Mat src;
            if (CV_MAT_CN(type) == 1) cv::extractChannel(base, src, 0);
            else src = base;
            src.convertTo(src, CV_MAT_DEPTH(type));
            cv::Mat mask = cv::Mat::zeros(30, 34, CV_8UC1);
            // One hole lies inside, one on the left and bottom edges and one in the top right
            // corner. Values 255 and 1 are mixed, so both fills must read them alike.
            mask(cv::Rect(8, 6, 12, 10)).setTo(255);
            mask(cv::Rect(0, 20, 5, 10)).setTo(1);
            mask(cv::Rect(28, 0, 6, 4)).setTo(1);
            const double range = rng.uniform(2, 7);
            EXPECT_TRUE(Agrees(Ours(src, mask, range, flags), Reference(src, mask, range, flags), flags))
                << Describe(type, flags, range, 0);
        }
}

/* Signed 16-bit heights fill as the unsigned ones moved by 32768, to within the rounding. */
TEST(InpaintReference, SixteenBitSignedFollowsTheShiftedUnsignedFill)
{
    cv::RNG rng(99);
    for (int flags : {kNS, kTelea})
        for (int n = 0; n < 4; ++n)
        {
            const cv::Mat u = RandomImage(rng, 15, 17, CV_16UC1);
            const cv::Mat mask = RandomMask(rng, 15, 17);
            cv::Mat s;
            // The shift goes through 32 bits: 0 becomes -32768 and 65535 becomes 32767, which then
            // fits 16 signed bits exactly.
            u.convertTo(s, CV_32S, 1.0, -32768.0);
            s.convertTo(s, CV_16S);
            const cv::Mat ours = Ours(s, mask, 3, flags);
            EXPECT_TRUE(Identical(ours, Reference(s, mask, 3, flags))) << flags << " " << n;
            cv::Mat ref32, ours32;
            Ours(u, mask, 3, flags).convertTo(ref32, CV_32S, 1.0, -32768.0);
            ours.convertTo(ours32, CV_32S);
            EXPECT_LE(cv::norm(ours32, ref32, cv::NORM_INF), 1.0) << flags << " " << n;
            // Known pixels are untouched.
            cv::Mat known = mask == 0;
            EXPECT_EQ(cv::norm(ours32, ref32, cv::NORM_INF, known), 0.0);
        }
}

TEST(InpaintReference, LargerColourImage)
{
    // Wider discs and larger holes, partly on the edge, on a smooth colour image.
    cv::RNG rng(4242);
    for (int flags : {kNS, kTelea})
    {
        cv::Mat src = RandomImage(rng, 48, 56, CV_8UC3);
        cv::GaussianBlur(src, src, cv::Size(5, 5), 1.5);
        cv::Mat mask = cv::Mat::zeros(48, 56, CV_8UC1);
        // A region outside the matrix would make mask() throw. Here x is at most 45 and y at most
        // 39, so a hole ends by column 55 and row 47.
        for (int n = 0; n < 6; ++n) mask(cv::Rect(rng.uniform(0, 46), rng.uniform(0, 40), 10, 8) & cv::Rect(0, 0, 56, 48)).setTo(1);
        EXPECT_TRUE(Identical(Ours(src, mask, 6, flags), Reference(src, mask, 6, flags))) << flags;
    }
}
