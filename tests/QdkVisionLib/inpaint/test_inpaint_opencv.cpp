/* Our fill against OpenCV's own inpainting (the photo module, used by this test only), so that
 * a misreading shared by our code and the plain reading in InpaintReference.h cannot pass. */
#include <QdkVisionLib/ImageProcessing/Inpaint.h>

#include "InpaintTestUtils.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <cmath>
#include <string>

using namespace InpaintTest;

namespace
{
cv::Mat Ours(const cv::Mat& src, const cv::Mat& mask, double range, int flags)
{
    cv::Mat s = src.clone(), m = mask.clone(), dst;
    Qvl::Inpaint(s, m, dst, range, flags);
    return dst;
}

cv::Mat Theirs(const cv::Mat& src, const cv::Mat& mask, double range, int flags)
{
    cv::Mat dst;
    cv::inpaint(src, mask, dst, range, flags == kTelea ? cv::INPAINT_TELEA : cv::INPAINT_NS);
    return dst;
}

/* Random noise, a smooth image and a blurred one, each with random holes and one large hole. */
struct Sample
{
    cv::Mat src, mask;
    std::string what;
};

std::vector<Sample> Samples(int type, cv::RNG& rng)
{
    std::vector<Sample> samples;
    for (int n = 0; n < 6; ++n)
    {
        const int rows = rng.uniform(3, 40), cols = rng.uniform(3, 40);
        cv::Mat src = RandomImage(rng, rows, cols, type);
        if (n % 3 == 1) cv::GaussianBlur(src, src, cv::Size(5, 5), 1.5);
        if (n % 3 == 2)
        {
            cv::Mat ramp(rows, cols, CV_32FC(CV_MAT_CN(type)));
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    for (int k = 0; k < CV_MAT_CN(type); ++k)
                        ramp.ptr<float>(r)[c * CV_MAT_CN(type) + k] = 120 + 100 * std::sin(r * 0.3f + c * 0.1f + k);
            ramp.convertTo(src, type);
        }
        cv::Mat mask = RandomMask(rng, rows, cols);
        if (n >= 3) mask(cv::Rect(cols / 4, rows / 4, cols / 2, rows / 2)).setTo(255);
        samples.push_back({src, mask, "sample " + std::to_string(n) + " " + std::to_string(rows) + "x" + std::to_string(cols)});
    }
    return samples;
}
}

TEST(InpaintOpenCV, NavierStokesIntegerImagesMatchBitForBit)
{
    cv::RNG rng(31);
    for (int type : {CV_8UC1, CV_8UC3, CV_16UC1})
        for (double range : {1.0, 2.5, 3.0, 7.0})
            for (const Sample& s : Samples(type, rng))
            {
                const cv::Mat ours = Ours(s.src, s.mask, range, kNS), theirs = Theirs(s.src, s.mask, range, kNS);
                EXPECT_TRUE(Identical(ours, theirs)) << "type " << type << " range " << range << " " << s.what
                                                     << " max difference " << cv::norm(ours, theirs, cv::NORM_INF);
            }
}

/* Telea's rule as this library fixes it agrees with OpenCV's on all but a few filled values:
 * measured over 6000 random images per type, 0.17 % (8UC1), 0.26 % (16UC1) and 0.18 % (8UC3) of
 * the filled values differ, by at most 3 units, from the last bit of a single-precision step.
 * A misread weight, gradient or source moves most filled values, so the bound is 1 % of them and
 * 3 units. */
TEST(InpaintOpenCV, TeleaIntegerImagesAgreeButForRounding)
{
    cv::RNG rng(33);
    for (int type : {CV_8UC1, CV_8UC3, CV_16UC1})
    {
        double filled = 0, differing = 0, worst = 0;
        for (double range : {1.0, 2.5, 3.0, 7.0})
            for (int round = 0; round < 5; ++round)
                for (const Sample& s : Samples(type, rng))
                {
                    const cv::Mat ours = Ours(s.src, s.mask, range, kTelea), theirs = Theirs(s.src, s.mask, range, kTelea);
                    ASSERT_EQ(ours.type(), theirs.type());
                    cv::Mat diff;
                    cv::absdiff(ours, theirs, diff);
                    diff = diff.reshape(1);
                    differing += cv::countNonZero(diff);
                    filled += (double)cv::countNonZero(s.mask) * s.src.channels();
                    worst = std::max(worst, cv::norm(diff, cv::NORM_INF));
                    EXPECT_EQ(cv::norm(ours, s.src, cv::NORM_INF, s.mask == 0), 0.0) << "a known pixel moved";
                }
        EXPECT_LE(worst, 3.0) << "type " << type;
        EXPECT_LE(differing, 0.01 * filled) << "type " << type << ": " << differing << " of " << filled;
    }
}

/* Float images differ from OpenCV's in the last bits of single-precision rounding; the largest
 * difference measured over these samples is below 2e-4 (values span -50..250), so 1e-3 bounds it
 * with a margin while any misread weight or neighbour shows as a difference of whole units. */
TEST(InpaintOpenCV, FloatImagesMatchWithinRounding)
{
    cv::RNG rng(32);
    double worst = 0;
    for (int flags : {kNS, kTelea})
        for (double range : {1.0, 3.0, 7.0})
            for (const Sample& s : Samples(CV_32FC1, rng))
            {
                const cv::Mat ours = Ours(s.src, s.mask, range, flags), theirs = Theirs(s.src, s.mask, range, flags);
                ASSERT_EQ(ours.type(), theirs.type());
                const double d = cv::norm(ours, theirs, cv::NORM_INF);
                worst = std::max(worst, d);
                EXPECT_LE(d, 1e-3) << "flags " << flags << " range " << range << " " << s.what;
                // Known pixels are the source's, exactly.
                EXPECT_EQ(cv::norm(ours, s.src, cv::NORM_INF, s.mask == 0), 0.0);
            }
    RecordProperty("worst", std::to_string(worst));
    std::printf("largest float difference from OpenCV: %.3g\n", worst);
}
