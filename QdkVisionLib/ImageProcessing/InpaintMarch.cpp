/* Marching loops of the inpainting: Telea's rule and the Navier-Stokes based rule. The weights,
 * factors (2, not 0.5, in the image gradient; +0.5 for every type) and the single or double
 * precision of each step are deliberate: do not turn them into the textbook forms. */
#include <QdkVisionLib/ImageProcessing/Inpaint.h>

#include <algorithm>
#include <cmath>

namespace Qvl
{
namespace
{
// Within these loops only equality with 2 is tested, so band and known pixels count alike: a
// freshly filled pixel already feeds its neighbours before it is popped.
const unsigned char kInside = 2;
const unsigned char kKnown = 0;
const unsigned char kBand = 1;

// Up, left, down, right. The order affects the result: a neighbour filled at q = 0 is no longer
// inside when q = 1 is computed, so it can serve as a source there.
const int kRowStep[4] = {-1, 0, 1, 0};
const int kColStep[4] = {0, -1, 0, 1};

// Steps are in bytes, so in both accessors the row offset is added before any cast to the element
// type.
inline unsigned char& At8(CvMat* m, int r, int c) { return m->data.ptr[(size_t)r * m->step + c]; }
inline float& At32f(CvMat* m, int r, int c) { return ((float*)(m->data.ptr + (size_t)r * m->step))[c]; }

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

/* Pixel differences: exact integers first, then single precision. */
template <typename T>
inline float Diff(T a, T b) { return (float)((int)a - (int)b); }
template <>
inline float Diff<float>(float a, float b) { return a - b; }

template <typename T>
inline float AbsDiff(T a, T b) { return (float)std::abs((int)a - (int)b); }
template <>
inline float AbsDiff<float>(float a, float b) { return std::fabs(a - b); }

// The sum is formed in int; the largest, 2 * 65535 = 131070 for 16-bit pixels, still converts to
// float exactly.
template <typename T>
inline float AbsDiffSum(T a, T b, T c) { return (float)(std::abs((int)a - (int)b) + std::abs((int)b - (int)c)); }
template <>
inline float AbsDiffSum<float>(float a, float b, float c) { return std::fabs(a - b) + std::fabs(b - c); }

/* Nearest integer, ties to even (the default rounding mode), then the type's range; NaN gives
 * the low bound rather than an undefined conversion. */
template <typename T>
inline T Saturate(double v, double lo, double hi)
{
    // 2.5 becomes 2 and 3.5 becomes 4. The range tests come before the casts because converting an
    // out-of-range double to an integer is undefined; NaN fails both tests and falls through to
    // lo.
    const double r = std::nearbyint(v);
    if (r >= hi) return (T)hi;
    if (r > lo) return (T)r;
    return (T)lo;
}

// There is no general body, so a new pixel type needs its own specialization. Integer types are
// rounded and saturated; float is stored as computed.
template <typename T> inline T StoreTelea(float v);
template <> inline unsigned char StoreTelea<unsigned char>(float v) { return Saturate<unsigned char>(v, 0.0, 255.0); }
template <> inline unsigned short StoreTelea<unsigned short>(float v) { return Saturate<unsigned short>(v, 0.0, 65535.0); }
template <> inline short StoreTelea<short>(float v) { return Saturate<short>(v, -32768.0, 32767.0); }
template <> inline float StoreTelea<float>(float v) { return v; }

// Takes double because NSValue returns a double quotient; for float images it is narrowed once,
// here.
template <typename T> inline T StoreNS(double v);
template <> inline unsigned char StoreNS<unsigned char>(double v) { return Saturate<unsigned char>(v, 0.0, 255.0); }
template <> inline unsigned short StoreNS<unsigned short>(double v) { return Saturate<unsigned short>(v, 0.0, 65535.0); }
template <> inline short StoreNS<short>(double v) { return Saturate<short>(v, -32768.0, 32767.0); }
template <> inline float StoreNS<float>(double v) { return (float)v; }

/* Reads of the image around an extended source position (k, l). The first image row and column
 * are shifted one inwards and at the last the "next" pixel is the source itself; every index is
 * kept inside the image, which only matters for images one pixel high or wide. */
struct SourceRows
{
    int c, cm, b, bp;   /* rowC, rowC - 1, rowB, rowB + 1 */
    // Extended row k is image row k - 1. For a 10-row image (lastE 10, last 9), k = 5 gives c 4,
    // cm 3, b 4, bp 5; k = 1 gives c 1, cm 0, b 0, bp 1; k = 10 gives c 9, cm 8, b 8, bp 9.
    SourceRows(int k, int lastE, int last)
    {
        const int rowC = k == 1 ? 1 : k - 1;
        const int rowB = k == lastE ? k - 2 : k - 1;
        c = Clamp(rowC, 0, last);
        // Derived from the unclamped rowC: in a one-row image rowC is 1, and both c and cm end at
        // 0.
        cm = Clamp(rowC - 1, 0, last);
        b = Clamp(rowB, 0, last);
        bp = Clamp(rowB + 1, 0, last);
    }
};

/* Element (r, c) of channel `ch` of the image. */
template <typename T>
struct Image
{
    unsigned char* data;
    size_t step;
    int channels;
    // Set by March before each value is computed, so a value function sees one channel at a time.
    int ch;
    T* Row(int r) const { return (T*)(data + (size_t)r * step); }
    T At(const T* row, int c) const { return row[c * channels + ch]; }
};

/* The smallest arrival distance at (i, j) over its four pairs of neighbours. */
float Arrival(int i, int j, CvMat* state, CvMat* dist)
{
    // Each call pairs one vertical with one horizontal neighbour: up/left, down/left, up/right,
    // down/right.
    float d = FastMarching_solve(i - 1, j, i, j - 1, state, dist);
    d = std::min(d, FastMarching_solve(i + 1, j, i, j - 1, state, dist));
    d = std::min(d, FastMarching_solve(i - 1, j, i, j + 1, state, dist));
    d = std::min(d, FastMarching_solve(i + 1, j, i, j + 1, state, dist));
    return d;
}

// Weighted mean of the known pixels in the disc plus a small gradient term. Needs the distance at
// (i, j) already stored and the state there still inside, which keeps the pixel itself out of its
// own sources.
template <typename T>
float TeleaValue(int i, int j, CvMat* state, CvMat* dist, const Image<T>& img, int range)
{
    const int rowsE = state->rows, colsE = state->cols;
    // The image is two rows and columns smaller than state: 8 extended rows mean 6 image rows, the
    // last being 5.
    const int lastRow = rowsE - 3, lastCol = colsE - 3;
    const bool wide = img.channels == 3;

    const float tij = At32f(dist, i, j);
    float gx = 0.0f, gy = 0.0f;
    {
        // Gradient of the arrival distance, using neighbours whose distance is already set:
        // central with two of them, one-sided with one, 0 with none. Distances 3 on the right and
        // 1 on the left give (3 - 1) * 0.5 = 1.
        const bool right = At8(state, i, j + 1) != kInside, left = At8(state, i, j - 1) != kInside;
        if (right && left) gx = (At32f(dist, i, j + 1) - At32f(dist, i, j - 1)) * 0.5f;
        else if (right) gx = At32f(dist, i, j + 1) - tij;
        else if (left) gx = tij - At32f(dist, i, j - 1);
        const bool down = At8(state, i + 1, j) != kInside, up = At8(state, i - 1, j) != kInside;
        if (down && up) gy = (At32f(dist, i + 1, j) - At32f(dist, i - 1, j)) * 0.5f;
        else if (down) gy = At32f(dist, i + 1, j) - tij;
        else if (up) gy = tij - At32f(dist, i - 1, j);
    }

    // The tiny start value of sumW keeps the final division defined when no pixel contributes, and
    // is far too small to shift a real mean.
    float sumV = 0.0f, sumX = 0.0f, sumY = 0.0f, sumW = 1.0e-20f;
    const int range2 = range * range;
    // Clipping to the image part of the extended matrices also keeps the reads at k - 1, k + 1, l
    // - 1 and l + 1 below within state.
    const int k0 = std::max(i - range, 1), k1 = std::min(i + range, rowsE - 2);
    const int l0 = std::max(j - range, 1), l1 = std::min(j + range, colsE - 2);
    for (int k = k0; k <= k1; ++k)
    {
        const SourceRows rows(k, rowsE - 2, lastRow);
        const T* rowC = img.Row(rows.c);
        const T* rowCm = img.Row(rows.cm);
        const T* rowB = img.Row(rows.b);
        const T* rowBp = img.Row(rows.bp);
        const unsigned char* st = state->data.ptr + (size_t)k * state->step;
        const unsigned char* stUp = st - state->step;
        const unsigned char* stDown = st + state->step;
        const float* tk = (const float*)(dist->data.ptr + (size_t)k * dist->step);
        for (int l = l0; l <= l1; ++l)
        {
            if (st[l] == kInside) continue;
            // A disc, not a square: with range 1 the diagonal neighbours (squared distance 2) drop
            // out and the four direct ones remain.
            if ((k - i) * (k - i) + (l - j) * (l - j) > range2) continue;

            // Same shifts as SourceRows, applied to columns.
            const int colC0 = l == 1 ? 1 : l - 1;
            const int colB0 = l == colsE - 2 ? l - 2 : l - 1;
            const int colC = Clamp(colC0, 0, lastCol), colCm = Clamp(colC0 - 1, 0, lastCol);
            const int colB = Clamp(colB0, 0, lastCol), colBp = Clamp(colB0 + 1, 0, lastCol);

            const float rx = (float)(j - l), ry = (float)(i - k);
            const float len2 = rx * rx + ry * ry;
            float wDist;
            // One over the cubed distance: an offset of (3, 4) has len2 25 and weight 1 / (25 * 5)
            // = 0.008. len2 cannot be 0, since the pixel being filled is still inside and was
            // skipped above.
            if (wide) wDist = (float)(1.0 / (len2 * std::sqrt((double)len2)));
            else wDist = 1.0f / (len2 * std::sqrt(len2));
            const float dT = tk[l] - tij;
            // Favours sources at a similar arrival distance: a difference of 3 gives a weight of
            // 0.25.
            const float wLev = (float)(1.0 / (1.0 + std::fabs((double)dT)));
            float wDir = rx * gx + ry * gy;
            // An offset at right angles to the distance gradient would weigh nothing; the small
            // value keeps such a pixel as a weak source, so the weight sum does not vanish when
            // there are no others.
            if (std::fabs((double)wDir) <= 0.01) wDir = 1.0e-6f;
            const float w = std::fabs(wDist * wLev * wDir);

            float ix = 0.0f, iy = 0.0f;
            const bool right = st[l + 1] != kInside, left = st[l - 1] != kInside;
            // Whether a neighbour may be read is decided on the extended state, while the pixels
            // come from the shifted image columns; the two index sets differ by one.
            if (right && left) ix = Diff(img.At(rowC, colBp), img.At(rowC, colCm)) * 2.0f;
            else if (right) ix = Diff(img.At(rowC, colBp), img.At(rowC, colC));
            else if (left) ix = Diff(img.At(rowC, colB), img.At(rowC, colCm));
            const bool down = stDown[l] != kInside, up = stUp[l] != kInside;
            if (down && up) iy = Diff(img.At(rowBp, colC), img.At(rowCm, colC)) * 2.0f;
            else if (down) iy = Diff(img.At(rowBp, colC), img.At(rowC, colC));
            else if (up) iy = Diff(img.At(rowB, colC), img.At(rowCm, colC));

            sumV += w * (float)img.At(rowC, colC);
            sumX -= w * (ix * rx);
            sumY -= w * (iy * ry);
            sumW += w;
        }
    }
    // The middle term divides a sum by the length of its own vector, so it moves the mean by at
    // most about 1.41 whatever the contrast: sums of 3 and 4 give 7 / 5 = 1.4. For integer types
    // the result, 0.5 included, is then rounded half to even.
    return sumV / sumW + (sumX + sumY) / (std::sqrt(sumX * sumX + sumY * sumY) + 1.0e-20f) + 0.5f;
}

// Weighted mean only, with no gradient term and no use of the distance matrix. The pixel must
// still be inside here too: its own weight would otherwise be finite, and its old value would leak
// into the mean.
template <typename T>
double NSValue(int i, int j, CvMat* state, const Image<T>& img, int range)
{
    const int rowsE = state->rows, colsE = state->cols;
    const int lastRow = rowsE - 3, lastCol = colsE - 3;

    float sumV = 0.0f, sumW = 1.0e-20f;
    const int range2 = range * range;
    const int k0 = std::max(i - range, 1), k1 = std::min(i + range, rowsE - 2);
    const int l0 = std::max(j - range, 1), l1 = std::min(j + range, colsE - 2);
    for (int k = k0; k <= k1; ++k)
    {
        const SourceRows rows(k, rowsE - 2, lastRow);
        const T* rowC = img.Row(rows.c);
        const T* rowCm = img.Row(rows.cm);
        const T* rowB = img.Row(rows.b);
        const T* rowBp = img.Row(rows.bp);
        const unsigned char* st = state->data.ptr + (size_t)k * state->step;
        const unsigned char* stUp = st - state->step;
        const unsigned char* stDown = st + state->step;
        for (int l = l0; l <= l1; ++l)
        {
            if (st[l] == kInside) continue;
            if ((k - i) * (k - i) + (l - j) * (l - j) > range2) continue;

            const int colC0 = l == 1 ? 1 : l - 1;
            const int colB0 = l == colsE - 2 ? l - 2 : l - 1;
            const int colC = Clamp(colC0, 0, lastCol), colCm = Clamp(colC0 - 1, 0, lastCol);
            const int colBp = Clamp(colB0 + 1, 0, lastCol);

            const float rx = (float)(j - l), ry = (float)(i - k);
            const float len2 = rx * rx + ry * ry;
            // Adding 1 bounds the weight and makes it fall fast: 0.5 at distance 1, 1 / 17 at
            // distance 2.
            const float wDist = 1.0f / (len2 * len2 + 1.0f);

            // Absolute variation down the column and along the row. With one usable neighbour the
            // single difference is doubled, to be on the scale of the two-sided sum.
            float varCol = 0.0f, varRow = 0.0f;
            const bool down = stDown[l] != kInside, up = stUp[l] != kInside;
            if (down && up) varCol = AbsDiffSum(img.At(rowBp, colC), img.At(rowB, colC), img.At(rowCm, colC));
            else if (down) varCol = 2.0f * AbsDiff(img.At(rowBp, colC), img.At(rowB, colC));
            else if (up) varCol = 2.0f * AbsDiff(img.At(rowB, colC), img.At(rowCm, colC));
            const bool right = st[l + 1] != kInside, left = st[l - 1] != kInside;
            if (right && left) varRow = AbsDiffSum(img.At(rowC, colBp), img.At(rowC, colC), img.At(rowC, colCm));
            else if (right) varRow = 2.0f * AbsDiff(img.At(rowC, colBp), img.At(rowC, colC));
            else if (left) varRow = 2.0f * AbsDiff(img.At(rowC, colC), img.At(rowC, colCm));

            float wDir = ry * varRow - rx * varCol;
            // The test must precede the division: in a flat area both variations are 0 and so is
            // the root. Otherwise the quotient is the absolute cosine between the offset and
            // (-varCol, varRow), from 0 to 1. For rx = 1, ry = 0, varCol = 10, varRow = 0 it is 10
            // / 10 = 1.
            if (std::fabs((double)wDir) <= 0.01) wDir = 1.0e-6f;
            else wDir = std::fabs(wDir / std::sqrt(len2 * (varCol * varCol + varRow * varRow)));
            const float w = wDist * wDir;
            sumV += w * (float)img.At(rowC, colC);
            sumW += w;
        }
    }
    return (double)sumV / (double)sumW;
}

// Fills the image in place, so pixels written early become sources for later ones. The rule is
// chosen at compile time.
template <typename T, bool telea>
void March(CvMat* state, CvMat* dist, CvMat* out, int range, CvPriorityQueueFloat* queue)
{
    const int rowsE = state->rows, colsE = state->cols;
    Image<T> img{out->data.ptr, (size_t)out->step, CV_MAT_CN(out->type), 0};
    int pi = 0, pj = 0;
    while (queue->Pop(&pi, &pj))
    {
        At8(state, pi, pj) = kKnown;
        for (int q = 0; q < 4; ++q)
        {
            const int i = pi + kRowStep[q], j = pj + kColStep[q];
            // Row 0 and column 0 belong to the border. The state test below also relies on the
            // border never being marked inside, as Arrival reads one pixel further out and the
            // image has no pixel there.
            if (i < 1 || i > rowsE - 1 || j < 1 || j > colsE - 1) continue;
            if (At8(state, i, j) != kInside) continue;

            const float d = Arrival(i, j, state, dist);
            // Stored before the value is computed, because TeleaValue reads it back as tij.
            At32f(dist, i, j) = d;
            // Extended (3, 5) is image (2, 4); with three channels its first element is number 12
            // of the row.
            T* target = img.Row(i - 1) + (size_t)(j - 1) * img.channels;
            for (int ch = 0; ch < img.channels; ++ch)
            {
                img.ch = ch;
                if constexpr (telea) target[ch] = StoreTelea<T>(TeleaValue(i, j, state, dist, img, range));
                else target[ch] = StoreNS<T>(NSValue(i, j, state, img, range));
            }
            // Changed only after every channel is done, since the value functions leave out a
            // pixel by its inside state. From here on the inside test rejects it, so it is pushed
            // once at most.
            At8(state, i, j) = kBand;
            // The queue must have been reserved with room for this node; a refused push would end
            // the front at this pixel.
            queue->Push(i, j, d);
        }
    }
}
}

template <typename T>
void icvTeleaInpaintFMM(CvMat* state, CvMat* dist, CvMat* out, int range, CvPriorityQueueFloat* queue)
{
    March<T, true>(state, dist, out, range, queue);
}

template <typename T>
void icvNSInpaintFMM(CvMat* state, CvMat* dist, CvMat* out, int range, CvPriorityQueueFloat* queue)
{
    March<T, false>(state, dist, out, range, queue);
}

// The header declares these instantiations extern, so their code has to come from here; a further
// pixel type needs a line in both places.
template void icvTeleaInpaintFMM<unsigned char>(CvMat*, CvMat*, CvMat*, int, CvPriorityQueueFloat*);
template void icvTeleaInpaintFMM<unsigned short>(CvMat*, CvMat*, CvMat*, int, CvPriorityQueueFloat*);
template void icvTeleaInpaintFMM<short>(CvMat*, CvMat*, CvMat*, int, CvPriorityQueueFloat*);
template void icvTeleaInpaintFMM<float>(CvMat*, CvMat*, CvMat*, int, CvPriorityQueueFloat*);
template void icvNSInpaintFMM<unsigned char>(CvMat*, CvMat*, CvMat*, int, CvPriorityQueueFloat*);
template void icvNSInpaintFMM<unsigned short>(CvMat*, CvMat*, CvMat*, int, CvPriorityQueueFloat*);
template void icvNSInpaintFMM<short>(CvMat*, CvMat*, CvMat*, int, CvPriorityQueueFloat*);
template void icvNSInpaintFMM<float>(CvMat*, CvMat*, CvMat*, int, CvPriorityQueueFloat*);
}
