/* A second, plain reading of the fast-marching fill, written apart from the library: a sorted
 * list for the queue, the solve, the outward pass for Telea's method and both pixel rules, each
 * step in the precision the method fixes for it (volatile keeps every float step a float step). */
#ifndef QDK_TESTS_INPAINT_REFERENCE_H
#define QDK_TESTS_INPAINT_REFERENCE_H

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace InpaintReference
{
// The hole is marked 2, so dilating the flags and subtracting them again leaves 2, that is
// kInside, in the ring around it. kOutside occurs only in the map of the outward pass.
const uchar kKnown = 0, kBand = 1, kInside = 2, kOutside = 3;

/* Ascending keys, first in first out among equal ones. */
struct Queue
{
    struct Entry
    {
        float key;
        int r, c;
    };
    std::vector<Entry> entries;
    // Steps back over larger keys only, so a new entry lands behind its equals: pushing 1 into 0,
    // 1, 1, 2 puts it at index 3. The order among ties decides which pixels are filled first, and
    // so the result.
    void Push(int r, int c, float key)
    {
        size_t p = entries.size();
        while (p > 0 && entries[p - 1].key > key) --p;
        entries.insert(entries.begin() + (std::ptrdiff_t)p, Entry{key, r, c});
    }
    bool Pop(int& r, int& c)
    {
        if (entries.empty()) return false;
        r = entries[0].r;
        c = entries[0].c;
        entries.erase(entries.begin());
        return true;
    }
};

// Both maps have a border of one cell on each side: image pixel (r, c) lives at (r + 1, c + 1).
struct State
{
    cv::Mat flags, T;
    int rowsE = 0, colsE = 0;
};

// Arrival time from one vertical and one horizontal neighbour; a neighbour marked kInside in f has
// no time yet and is left out. Two known zeros give sqrt(2) / 2 = 0.707, while 0 and 1 give 1 + 0
// = 1. The root is taken only for differences below 1, so its argument stays above 1.
inline float Solve(const State& s, const cv::Mat& f, int i1, int j1, int i2, int j2)
{
    const double a = s.T.at<float>(i1, j1), b = s.T.at<float>(i2, j2), m = std::min(a, b);
    const bool in1 = f.at<uchar>(i1, j1) == kInside, in2 = f.at<uchar>(i2, j2) == kInside;
    double d;
    if (!in1 && !in2) d = std::fabs(a - b) >= 1.0 ? 1 + m : (a + b + std::sqrt(2 - (a - b) * (a - b))) * 0.5;
    else if (in2 && !in1) d = 1 + a;
    else if (in1 && !in2) d = 1 + b;
    else d = 1 + m;
    return (float)d;
}

// Takes the smallest of the four vertical and horizontal pairs. Reads all four neighbours, so (i,
// j) must not lie on the border.
inline float Arrival(const State& s, const cv::Mat& f, int i, int j)
{
    float d = Solve(s, f, i - 1, j, i, j - 1);
    d = std::min(d, Solve(s, f, i + 1, j, i, j - 1));
    d = std::min(d, Solve(s, f, i - 1, j, i, j + 1));
    return std::min(d, Solve(s, f, i + 1, j, i, j + 1));
}

template <class P>
struct Channel
{
    // A reference to the image being filled, so pixels stored earlier in the march serve as
    // sources for later ones.
    const cv::Mat& m;
    int ch;
    double O(int r, int c) const { return (double)m.ptr<P>(r)[c * m.channels() + ch]; }
    // Integer types subtract exactly as long, float in float. Both branches compile for each P.
    float Diff(int r1, int c1, int r2, int c2) const
    {
        if (std::is_same<P, float>::value) return (float)((float)O(r1, c1) - (float)O(r2, c2));
        return (float)((long)O(r1, c1) - (long)O(r2, c2));
    }
};

// Weighted mean of the known pixels within range of (i, j), given in border coordinates. T at (i,
// j) must be set already, and its flag must still be kInside.
template <class P>
double Value(const State& s, bool telea, int i, int j, const Channel<P>& I, int range)
{
    auto known = [&](int r, int c) { return s.flags.at<uchar>(r, c) != kInside; };
    const cv::Mat& T = s.T;
    float gx = 0, gy = 0;
    const float tij = T.at<float>(i, j);
    if (telea)
    {
        if (known(i, j + 1) && known(i, j - 1)) gx = (T.at<float>(i, j + 1) - T.at<float>(i, j - 1)) * 0.5f;
        else if (known(i, j + 1)) gx = T.at<float>(i, j + 1) - tij;
        else if (known(i, j - 1)) gx = tij - T.at<float>(i, j - 1);
        if (known(i + 1, j) && known(i - 1, j)) gy = (T.at<float>(i + 1, j) - T.at<float>(i - 1, j)) * 0.5f;
        else if (known(i + 1, j)) gy = T.at<float>(i + 1, j) - tij;
        else if (known(i - 1, j)) gy = tij - T.at<float>(i - 1, j);
    }
    float sV = 0, sX = 0, sY = 0, sW = 1.0e-20f;
    for (int k = i - range; k <= i + range; k++)
        for (int l = j - range; l <= j + range; l++)
        {
            // Border cells carry the known flag but have no image pixel behind them.
            if (k < 1 || k > s.rowsE - 2 || l < 1 || l > s.colsE - 2) continue;
            if (!known(k, l)) continue;
            if ((k - i) * (k - i) + (l - j) * (l - j) > range * range) continue;
            // Image indices, shifted inwards at the edges so that differences stay inside. With 10
            // rows, k = 1 gives rowC 1 and rowB 0, k = 10 gives 9 and 8, and k = 5 gives 4 for
            // both.
            const int rowC = k == 1 ? 1 : k - 1, rowB = k == s.rowsE - 2 ? k - 2 : k - 1;
            const int colC = l == 1 ? 1 : l - 1, colB = l == s.colsE - 2 ? l - 2 : l - 1;
            const float rx = (float)(j - l), ry = (float)(i - k), len2 = rx * rx + ry * ry;
            if (telea)
            {
                volatile float wDist;
                // Three-channel images get this weight in double and single-channel ones in float
                // steps, so the last bits may differ.
                if (I.m.channels() == 3) wDist = (float)(1.0 / ((double)len2 * std::sqrt((double)len2)));
                else
                {
                    volatile float root = std::sqrt(len2);
                    volatile float product = len2 * root;
                    wDist = 1.0f / product;
                }
                volatile float dT = T.at<float>(k, l) - tij;
                // A source at the same distance level counts fully, one whose level differs by 1
                // counts half.
                const float wLev = (float)(1.0 / (1.0 + std::fabs((double)dT)));
                volatile float a1 = rx * gx, a2 = ry * gy;
                volatile float wDir = a1 + a2;
                // Keeps a small weight for sources lying across the gradient, and for all of them
                // when the gradient is zero.
                if (std::fabs((double)wDir) <= 0.01) wDir = 1.0e-6f;
                volatile float w1 = wDist * wLev;
                volatile float w = std::fabs(w1 * wDir);
                float Ix = 0, Iy = 0;
                if (known(k, l + 1) && known(k, l - 1)) Ix = I.Diff(rowC, colB + 1, rowC, colC - 1) * 2;
                else if (known(k, l + 1)) Ix = I.Diff(rowC, colB + 1, rowC, colC);
                else if (known(k, l - 1)) Ix = I.Diff(rowC, colB, rowC, colC - 1);
                if (known(k + 1, l) && known(k - 1, l)) Iy = I.Diff(rowB + 1, colC, rowC - 1, colC) * 2;
                else if (known(k + 1, l)) Iy = I.Diff(rowB + 1, colC, rowC, colC);
                else if (known(k - 1, l)) Iy = I.Diff(rowB, colC, rowC - 1, colC);
                volatile float t1 = w * (float)I.O(rowC, colC);
                sV += t1;
                volatile float t2 = Ix * rx;
                volatile float t3 = w * t2;
                sX -= t3;
                volatile float t4 = Iy * ry;
                volatile float t5 = w * t4;
                sY -= t5;
                sW += w;
            }
            else
            {
                // Falls with the fourth power of the distance: 1/2 at distance 1, 1/17 at distance
                // 2.
                volatile float l22 = len2 * len2;
                const float wDist = 1.0f / (l22 + 1.0f);
                float vc = 0, vr = 0;
                auto ad = [&](int r1, int c1, int r2, int c2) { return std::fabs(I.Diff(r1, c1, r2, c2)); };
                // One-sided differences are doubled to match the sum of two: away from the edges a
                // ramp of 3 per pixel gives 6 either way.
                if (known(k + 1, l) && known(k - 1, l)) vc = ad(rowB + 1, colC, rowB, colC) + ad(rowB, colC, rowC - 1, colC);
                else if (known(k + 1, l)) vc = 2 * ad(rowB + 1, colC, rowB, colC);
                else if (known(k - 1, l)) vc = 2 * ad(rowB, colC, rowC - 1, colC);
                if (known(k, l + 1) && known(k, l - 1)) vr = ad(rowC, colB + 1, rowC, colC) + ad(rowC, colC, rowC, colC - 1);
                else if (known(k, l + 1)) vr = 2 * ad(rowC, colB + 1, rowC, colC);
                else if (known(k, l - 1)) vr = 2 * ad(rowC, colC, rowC, colC - 1);
                volatile float b1 = ry * vr, b2 = rx * vc;
                volatile float wDir = b1 - b2;
                // On a flat area each source gets the same tiny factor, which cancels in the
                // division, so the constant comes back.
                if (std::fabs((double)wDir) <= 0.01) wDir = 1.0e-6f;
                else
                {
                    volatile float q1 = vc * vc, q2 = vr * vr;
                    volatile float q = q1 + q2;
                    volatile float q3 = len2 * q;
                    // The size of a cosine, between 0 and 1 up to rounding. The divisor is not
                    // zero, since wDir above 0.01 needs a nonzero vc or vr.
                    wDir = std::fabs(wDir / std::sqrt((float)q3));
                }
                volatile float w = wDist * wDir;
                volatile float t = w * (float)I.O(rowC, colC);
                sV += t;
                sW += w;
            }
        }
    if (telea)
    {
        // Adds to the mean a gradient term of at most about 1.41, then 0.5. On a flat image of 7
        // this gives 7.5; the 1.0e-20f avoids 0 / 0 there.
        volatile float q = sX * sX, q2 = sY * sY;
        volatile float a = sV / sW;
        volatile float b = (sX + sY) / (std::sqrt((float)(q + q2)) + 1.0e-20f);
        volatile float v = a + b;
        return (float)(v + 0.5f);
    }
    return (double)sV / (double)sW;
}

template <class P>
P Store(double v)
{
    if (std::is_same<P, float>::value) return (P)(float)v;
    // Rounds before clamping: 7.5 becomes 8, 6.5 becomes 6, and 255.5 becomes 256 and then 255 in
    // 8 bits.
    const double r = std::nearbyint(v);   // halves to even
    const double lo = (double)std::numeric_limits<P>::lowest(), hi = (double)std::numeric_limits<P>::max();
    return (P)std::min(hi, std::max(lo, r));
}

template <class P>
void Fill(const cv::Mat& src, const cv::Mat& mask, cv::Mat& dst, double range, bool telea)
{
    dst = src.clone();
    State s;
    s.rowsE = src.rows + 2;
    s.colsE = src.cols + 2;
    s.flags = cv::Mat::zeros(s.rowsE, s.colsE, CV_8U);
    s.T = cv::Mat(s.rowsE, s.colsE, CV_32F, cv::Scalar(1e6));
    for (int r = 0; r < src.rows; r++)
        for (int c = 0; c < src.cols; c++)
            if (mask.at<uchar>(r, c)) s.flags.at<uchar>(r + 1, c + 1) = kInside;
    cv::Mat band;
    cv::dilate(s.flags, band, cv::getStructuringElement(cv::MORPH_CROSS, {3, 3}), {-1, -1}, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    if (cv::countNonZero(band) == 0) return;
    band = band - s.flags;
    // The border must not seed the march. With a full mask nothing else is in the band, so the
    // queue stays empty and dst remains a copy.
    band.row(0) = 0;
    band.row(s.rowsE - 1) = 0;
    band.col(0) = 0;
    band.col(s.colsE - 1) = 0;
    Queue q;
    for (int r = 0; r < s.rowsE; r++)
        for (int c = 0; c < s.colsE; c++)
            if (band.at<uchar>(r, c)) q.Push(r, c, 0);
    s.T.setTo(0, band);
    // 0.4 becomes 1, 2.5 becomes 2, 3.5 becomes 4, and anything larger than 100 becomes 100.
    const int rg = (int)std::min(100.0, std::max(1.0, std::nearbyint(range)));
    const int di[4] = {-1, 0, 1, 0}, dj[4] = {0, -1, 0, 1};
    int pi, pj;
    if (telea)
    {
        // Distances marched outwards from the band, negated.
        cv::Mat out;
        // The square covers each pixel that the disc in Value can reach, so the sources there get
        // a distance.
        cv::dilate(s.flags, out, cv::getStructuringElement(cv::MORPH_RECT, {2 * rg + 1, 2 * rg + 1}), {-1, -1}, 1,
                   cv::BORDER_CONSTANT, cv::Scalar(0));
        out = out - s.flags;
        Queue q2;
        for (int r = 0; r < s.rowsE; r++)
            for (int c = 0; c < s.colsE; c++)
                if (band.at<uchar>(r, c)) q2.Push(r, c, 0);
        out = out - band;
        // The bounds test in the loop lets the last row and column through; a cleared border fails
        // the kInside test, so Arrival does not read beyond the map.
        out.row(0) = 0;
        out.row(s.rowsE - 1) = 0;
        out.col(0) = 0;
        out.col(s.colsE - 1) = 0;
        while (q2.Pop(pi, pj))
        {
            out.at<uchar>(pi, pj) = kOutside;
            for (int n = 0; n < 4; n++)
            {
                const int i = pi + di[n], j = pj + dj[n];
                if (i < 1 || i > s.rowsE - 1 || j < 1 || j > s.colsE - 1) continue;
                if (out.at<uchar>(i, j) != kInside) continue;
                const float d = Arrival(s, out, i, j);
                s.T.at<float>(i, j) = d;
                out.at<uchar>(i, j) = kBand;
                q2.Push(i, j, d);
            }
        }
        // Distances now rise steadily through the band, about -1, 0, 1, so differences taken
        // across it in Value keep their sign.
        for (int r = 0; r < s.rowsE; r++)
            for (int c = 0; c < s.colsE; c++)
                if (out.at<uchar>(r, c) == kOutside) s.T.at<float>(r, c) = -s.T.at<float>(r, c);
    }
    while (q.Pop(pi, pj))
    {
        s.flags.at<uchar>(pi, pj) = kKnown;
        for (int n = 0; n < 4; n++)
        {
            const int i = pi + di[n], j = pj + dj[n];
            if (i < 1 || i > s.rowsE - 1 || j < 1 || j > s.colsE - 1) continue;
            if (s.flags.at<uchar>(i, j) != kInside) continue;
            const float d = Arrival(s, s.flags, i, j);
            // Stored before the fill, because Value reads it as the level of this pixel.
            s.T.at<float>(i, j) = d;
            for (int ch = 0; ch < dst.channels(); ch++)
            {
                const Channel<P> I{dst, ch};
                dst.ptr<P>(i - 1)[(j - 1) * dst.channels() + ch] = Store<P>(Value<P>(s, telea, i, j, I, rg));
            }
            // Only after all channels are done: an earlier change would make the pixel its own
            // source at distance 0.
            s.flags.at<uchar>(i, j) = kBand;
            q.Push(i, j, d);
        }
    }
}

// Leaves src untouched. The mask must be 8-bit, single-channel and as large as src; depths without
// a case are read as float.
inline cv::Mat Inpaint(const cv::Mat& src, const cv::Mat& mask, double range, bool telea)
{
    cv::Mat dst;
    switch (src.depth())
    {
    case CV_8U: Fill<uchar>(src, mask, dst, range, telea); break;
    case CV_16U: Fill<ushort>(src, mask, dst, range, telea); break;
    case CV_16S: Fill<short>(src, mask, dst, range, telea); break;
    default: Fill<float>(src, mask, dst, range, telea); break;
    }
    return dst;
}
}

#endif
