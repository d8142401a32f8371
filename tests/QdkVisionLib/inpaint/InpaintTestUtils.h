/*
 * Supplies the inpainting tests with random images, random masks and a bitwise comparison. Both
 * generators draw from the caller's cv::RNG, so a fixed seed repeats the data only while the order
 * of calls stays the same.
 */
#ifndef QDK_TESTS_INPAINT_UTILS_H
#define QDK_TESTS_INPAINT_UTILS_H

#include <opencv2/core.hpp>

#include <cstring>

namespace InpaintTest
{
const int kNS = 0;
const int kTelea = 1;

/* Random values over the type's useful range (floats in [-50, 250)). */
inline cv::Mat RandomImage(cv::RNG& rng, int rows, int cols, int type)
{
    cv::Mat m(rows, cols, type);
    switch (CV_MAT_DEPTH(type))
    {
    /* The upper bound is exclusive, so 255 can still occur. */
    case CV_8U: rng.fill(m, cv::RNG::UNIFORM, 0, 256); break;
    case CV_16U: rng.fill(m, cv::RNG::UNIFORM, 0, 65536); break;
    case CV_16S: rng.fill(m, cv::RNG::UNIFORM, -32768, 32768); break;
    default: rng.fill(m, cv::RNG::UNIFORM, -50.0, 250.0); break;
    }
    return m;
}

/* A few blobs (filled rectangles and lone pixels) of nonzero values, some of them touching the
 * image edge. */
inline cv::Mat RandomMask(cv::RNG& rng, int rows, int cols)
{
    cv::Mat m = cv::Mat::zeros(rows, cols, CV_8UC1);
    for (int n = 0; n < 4; ++n)
    {
        const int h = rng.uniform(1, 5), w = rng.uniform(1, 6);
        /* A start at -1 is clipped by the intersection below; a box one pixel high at row -1
           vanishes and marks nothing. */
        const int r = rng.uniform(-1, rows - h + 1), c = rng.uniform(-1, cols - w + 1);
        cv::Rect box = cv::Rect(c, r, w, h) & cv::Rect(0, 0, cols, rows);
        m(box).setTo(rng.uniform(1, 256));
    }
    for (int n = 0; n < 3; ++n) m.at<uchar>(rng.uniform(0, rows), rng.uniform(0, cols)) = 1;
    return m;
}

/* Compares row by row, since views have gaps between rows. Being bitwise, it tells 0.0 from -0.0. */
inline bool Identical(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type()) return false;
    for (int r = 0; r < a.rows; ++r)
        if (std::memcmp(a.ptr(r), b.ptr(r), a.cols * a.elemSize()) != 0) return false;
    return true;
}
}

#endif
