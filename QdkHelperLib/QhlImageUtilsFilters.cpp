// Filters images: thresholds, masks, gradients, 3 x 3 and 5 x 5 minima and maxima, means and
// medians. The exported functions prepare the output and then, where several pixel types are
// handled, choose a typed template that walks the rows. Windows are read from the source while
// results are written, so source and output must be different images; only the mask function edits
// its image in place. The null values k16S_NULL and -DBL_MAX are the lowest numbers of their
// types, so minima spread them and maxima fill them. Repeated filters chain single passes and
// destroy the intermediate images.
#define QO_SOURCE_PATH "QdkHelperLib/QhlImageUtils"

#include <QdkHelperLib/QhlImageUtils.h>
#include <kApi/kImage.h>
#include <kApi/kObject.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

/* Thresholds, masks, gradients, morphology, smoothing, median and local-maximum filters. Every
 * filter reads whole windows straight from the source rows; row pointers are fetched once per row
 * and the column neighbours are clamped, so one-column and one-row images stay inside the image. */

namespace
{
// Folds the construction status into the handle: null means failure, anything else is an image the
// caller owns and must destroy.
kImage NewImage(kType type, kSize width, kSize height)
{
    kImage out = kNULL;
    if (kImage_Construct(&out, type, width, height, kNULL) != kOK) return kNULL;
    return out;
}

// Rows are fetched by index instead of by width arithmetic because an image may carry padding
// between them. The cast is unchecked, so T has to match the pixel type; callers establish that
// through KindOf or Dispatch, or by having created the image themselves.
template <typename T> const T* Row(kImage image, kSize r) { return static_cast<const T*>(kImage_RowAt(image, r)); }
template <typename T> T* RowOut(kImage image, kSize r) { return static_cast<T*>(kImage_RowAt(image, r)); }

/* The run-time choice of the vector builds; QDK_NO_AVX2 in the environment keeps the plain
 * build, so that both can be tested on one machine. */
bool HasAvx2()
{
    // Evaluated once per process, on the first call, so changing the environment later has no
    // effect. Only the presence of the variable counts: QDK_NO_AVX2=0 turns the vector build off
    // as well.
    static const bool has = __builtin_cpu_supports("avx2") && !std::getenv("QDK_NO_AVX2");
    return has;
}

enum class PixelKind { U8, S16, F32, F64, Other };

PixelKind KindOf(kImage image)
{
    const kType t = kImage_PixelType(image);
    if (t == kTypeOf(k8u)) return PixelKind::U8;
    if (t == kTypeOf(k16s)) return PixelKind::S16;
    if (t == kTypeOf(k32f)) return PixelKind::F32;
    if (t == kTypeOf(k64f)) return PixelKind::F64;
    return PixelKind::Other;
}

/* Calls f.template operator()<T>() for the four handled pixel types; false for another type. */
template <typename F>
bool Dispatch(kImage image, F&& f)
{
    switch (KindOf(image))
    {
    // The zero passed in carries no data; its type alone selects the instantiation, which the
    // callers recover with decltype(t).
    case PixelKind::U8: f(k8u()); return true;
    case PixelKind::S16: f(k16s()); return true;
    case PixelKind::F32: f(k32f()); return true;
    case PixelKind::F64: f(k64f()); return true;
    default: return false;
    }
}

/* ---- thresholds --------------------------------------------------------------------------------- */

template <typename T, typename Valid>
void Binary(kImage src, kImage dst, k8u valid, k8u empty, Valid isValid)
{
    const kSize w = kImage_Width(src), h = kImage_Height(src);
    for (kSize r = 0; r < h; ++r)
    {
        const T* in = Row<T>(src, r);
        k8u* out = RowOut<k8u>(dst, r);
        // The test is a template parameter, so it can be inlined into the loop instead of being
        // called through a pointer for each pixel.
        for (kSize c = 0; c < w; ++c) out[c] = isValid(in[c]) ? valid : empty;
    }
}

/* ---- 3 x 3 min / max ---------------------------------------------------------------------------- */

template <typename T, bool Max>
void MinMax3(kImage src, kImage dst)
{
    const kSize w = kImage_Width(src), h = kImage_Height(src);
    for (kSize r = 0; r < h; ++r)
    {
        // Clamping repeats the border row or column. A repeated cell cannot change a minimum or a
        // maximum, so the border result equals that of a window cut off at the image edge.
        const T* up = Row<T>(src, r > 0 ? r - 1 : r);
        const T* own = Row<T>(src, r);
        const T* down = Row<T>(src, r + 1 < h ? r + 1 : r);
        T* out = RowOut<T>(dst, r);
        for (kSize c = 0; c < w; ++c)
        {
            const kSize l = c > 0 ? c - 1 : c, rt = c + 1 < w ? c + 1 : c;
            const T cells[9] = {up[l], up[c], up[rt], own[l], own[c], own[rt], down[l], down[c], down[rt]};
            // Starting from a cell of the window avoids needing a type-specific start value. For
            // floats, a NaN in cells[0] stays, since comparisons with it are false, while a NaN in
            // a later cell is passed over.
            T v = cells[0];
            for (int i = 1; i < 9; ++i)
                if (Max ? cells[i] > v : cells[i] < v) v = cells[i];
            out[c] = v;
        }
    }
}

// Erosion that keeps single-pixel peaks. An interior 7 with eight zero neighbours stays 7, but a 7
// with one neighbour of 3 and seven zeros becomes 0, because it is no longer isolated and takes
// the window minimum.
void ErodeToPeak8u(kImage src, kImage dst)
{
    const kSize w = kImage_Width(src), h = kImage_Height(src);
    for (kSize r = 0; r < h; ++r)
    {
        const k8u* up = Row<k8u>(src, r > 0 ? r - 1 : r);
        const k8u* own = Row<k8u>(src, r);
        const k8u* down = Row<k8u>(src, r + 1 < h ? r + 1 : r);
        k8u* out = RowOut<k8u>(dst, r);
        for (kSize c = 0; c < w; ++c)
        {
            // Zero is already the smallest k8u value, so the window need not be read.
            if (own[c] == 0) { out[c] = 0; continue; }
            const kSize l = c > 0 ? c - 1 : c, rt = c + 1 < w ? c + 1 : c;
            // The centre is left out so that it cannot hide its own isolation. On the image border
            // clamping brings it back in as a neighbour, so isolated turns false there and a lone
            // border pixel is eroded to 0.
            const k8u around[8] = {up[l], up[c], up[rt], own[l], own[rt], down[l], down[c], down[rt]};
            k8u least = own[c];
            bool isolated = true;
            for (k8u v : around)
            {
                if (v != 0) isolated = false;
                if (v < least) least = v;
            }
            const bool edgeColumn = c == 0 || c + 1 == w;
            out[c] = (!edgeColumn && isolated) ? own[c] : least;
        }
    }
}

/* ---- copy-based filters ----------------------------------------------------------------------- */

kImage CopyBase(kImage image)
{
    // The 5 x 5, empty-erosion and blur filters write interior pixels only. Starting from a full
    // copy is what gives the border its source values, and it also makes the result a plain copy
    // when the image is too small for one window or its type is not handled.
    kImage out = QhlImageConstructFrom(image);
    if (!out) return kNULL;
    QhlImageFillMin(out);
    const kSize rowBytes = kImage_Width(image) * kImage_PixelSize(image), h = kImage_Height(image);
    // Copies only the pixel bytes of each row, because the strides of the two images need not
    // agree.
    for (kSize r = 0; r < h; ++r) std::memcpy(kImage_RowAt(out, r), kImage_RowAt(image, r), rowBytes);
    return out;
}

/* 3 x 3 erosion of empty pixels on rows and columns 1..n-2. */
template <typename T>
void EmptyErode3(kImage src, kImage dst, T empty)
{
    const kSize w = kImage_Width(src), h = kImage_Height(src);
    if (w < 3 || h < 3) return;
    for (kSize r = 1; r + 1 < h; ++r)
    {
        const T* rows[3] = {Row<T>(src, r - 1), Row<T>(src, r), Row<T>(src, r + 1)};
        T* out = RowOut<T>(dst, r);
        for (kSize c = 1; c + 1 < w; ++c)
        {
            // The test reads src and the mark goes to dst, so one pass grows an empty area by
            // exactly one pixel. Reading dst would let a fresh mark empty its neighbours too,
            // across the whole row.
            bool hit = false;
            for (const T* row : rows)
                if (row[c - 1] == empty || row[c] == empty || row[c + 1] == empty) hit = true;
            // Pixels without an empty neighbour are not written and keep the value that CopyBase
            // put there.
            if (hit) out[c] = empty;
        }
    }
}

/* 5 x 5 min or max on rows and columns 2..n-3. */
template <typename T, bool Max>
void MinMax5(kImage src, kImage dst)
{
    const kSize w = kImage_Width(src), h = kImage_Height(src);
    // Without a complete window the destination stays the copy it was on entry.
    if (w < 5 || h < 5) return;
    for (kSize r = 2; r + 2 < h; ++r)
    {
        const T* rows[5] = {Row<T>(src, r - 2), Row<T>(src, r - 1), Row<T>(src, r), Row<T>(src, r + 1),
                            Row<T>(src, r + 2)};
        T* out = RowOut<T>(dst, r);
        for (kSize c = 2; c + 2 < w; ++c)
        {
            // Any cell of the window would do as a start; the loops visit all 25, this one
            // included.
            T v = rows[0][c - 2];
            for (const T* row : rows)
                for (kSize k = c - 2; k <= c + 2; ++k)
                    if (Max ? row[k] > v : row[k] < v) v = row[k];
            out[c] = v;
        }
    }
}

/* Integer 3 x 3 mean of one row's columns 1 .. w - 2. The integer quotient equals the truncated
 * sum / 9.0: a sum that 9 does not divide lies at least 1/9 from every integer, far beyond the
 * rounding of the division. */
template <typename T>
__attribute__((always_inline)) inline void Blur3Row(const T* __restrict up, const T* __restrict own,
                                                    const T* __restrict down, k32s* __restrict column,
                                                    T* __restrict out, kSize w)
{
    // Each vertical sum serves the three windows that contain its column, which leaves two
    // additions per pixel in the second loop. Nine k16s values reach at most 9 * 32768 = 294912 in
    // magnitude, well inside k32s.
    for (kSize c = 0; c < w; ++c) column[c] = (k32s)up[c] + (k32s)own[c] + (k32s)down[c];
    // The division truncates toward zero, as the casts in BlurValue do: a sum of 10 gives 1 and a
    // sum of -10 gives -1.
    for (kSize c = 1; c + 1 < w; ++c) out[c] = (T)((column[c - 1] + column[c] + column[c + 1]) / 9);
}

template <typename T>
void Blur3Rows(const T* up, const T* own, const T* down, k32s* column, T* out, kSize w)
{
    Blur3Row<T>(up, own, down, column, out, w);
}

// The always-inline body is compiled again inside this function, under its AVX2 target, so both
// builds share one source and give the same integers. It may be called only when HasAvx2 is true;
// a processor without AVX2 would stop on an illegal instruction.
template <typename T>
__attribute__((target("avx2"))) void Blur3RowsAvx2(const T* up, const T* own, const T* down, k32s* column, T* out,
                                                   kSize w)
{
    Blur3Row<T>(up, own, down, column, out, w);
}

template <typename T>
bool Blur3Integer(kImage src, kImage dst)
{
    const kSize w = kImage_Width(src), h = kImage_Height(src);
    // One scratch row, refilled for each image row. The non-throwing new turns an allocation
    // failure into false, on which Blur3 runs its general loop instead.
    std::unique_ptr<k32s[]> column(new (std::nothrow) k32s[w]);
    if (!column) return false;
    const bool avx2 = HasAvx2();
    for (kSize r = 1; r + 1 < h; ++r)
    {
        const T* up = Row<T>(src, r - 1);
        const T* own = Row<T>(src, r);
        const T* down = Row<T>(src, r + 1);
        T* out = RowOut<T>(dst, r);
        if (avx2) Blur3RowsAvx2<T>(up, own, down, column.get(), out, w);
        else Blur3Rows<T>(up, own, down, column.get(), out, w);
    }
    return true;
}

// The accumulator type per pixel type: integer pixels add up exactly in k32s, floating-point
// pixels in their own precision.
template <typename T> struct BlurSum { typedef k32s type; };
template <> struct BlurSum<k32f> { typedef k32f type; };
template <> struct BlurSum<k64f> { typedef k64f type; };

template <typename T>
T BlurValue(typename BlurSum<T>::type sum)
{
    // The integer branches have to match the quotient of Blur3Row, since either path may produce
    // the image.
    if constexpr (std::is_same<T, k8u>::value) return static_cast<k8u>(static_cast<unsigned>(sum / 9.0));
    else if constexpr (std::is_same<T, k16s>::value) return static_cast<k16s>(static_cast<k32s>(sum / 9.0));
    else return static_cast<T>(sum / static_cast<T>(9));
}

template <typename T>
void Blur3(kImage src, kImage dst)
{
    typedef typename BlurSum<T>::type S;
    const kSize w = kImage_Width(src), h = kImage_Height(src);
    if (w < 3 || h < 3) return;
    if constexpr (std::is_same<T, k8u>::value || std::is_same<T, k16s>::value)
    {
        // Only a failed scratch allocation falls through to the loop below, which gives the same
        // values more slowly.
        if (Blur3Integer<T>(src, dst)) return;
    }
    for (kSize r = 1; r + 1 < h; ++r)
    {
        const T* rows[3] = {Row<T>(src, r - 1), Row<T>(src, r), Row<T>(src, r + 1)};
        T* out = RowOut<T>(dst, r);
        for (kSize c = 1; c + 1 < w; ++c)
        {
            // For k32f and k64f the order of additions affects the last bits of the sum, so
            // changing it, for example to shared column sums, can change the output slightly.
            S sum = 0;
            for (const T* row : rows)
            {
                sum += static_cast<S>(row[c - 1]);
                sum += static_cast<S>(row[c]);
                sum += static_cast<S>(row[c + 1]);
            }
            out[c] = BlurValue<T>(sum);
        }
    }
}

typedef kImage (*FilterFx)(kImage);

/* n applications, each intermediate result destroyed once the next exists. */
kImage Repeat(FilterFx filter, kImage image, k32s n)
{
    // The first pass runs whatever n is, so n of 0 or less acts like 1. It also keeps the caller's
    // image out of the loop, which destroys only images made here: n = 3 makes three images and
    // destroys two. A failing pass ends the loop and returns null, with its input already
    // released.
    kImage current = filter(image);
    for (k32s i = 1; i < n && current; ++i)
    {
        kImage next = filter(current);
        kObject_Destroy(current);
        current = next;
    }
    return current;
}

/* ---- medians ------------------------------------------------------------------------------------ */

/* Median of up to nine values, NaN above every number, an even count giving the mean of the two
 * middle values: the rule of the platform's median, kept in a stack array for speed. */
k64f SmallMedian(k64f* v, int n)
{
    // Insertion sort, in place, so the caller's window is reordered. The values 5, 1, NaN, 3
    // become 1, 3, 5, NaN, and the even count then gives (3 + 5) / 2 = 4.
    for (int i = 1; i < n; ++i)
    {
        const k64f x = v[i];
        int j = i - 1;
        /* x goes below v[j] when x is smaller, or when v[j] is NaN and x is not. */
        while (j >= 0 && ((x < v[j]) || (std::isnan(v[j]) && !std::isnan(x))))
        {
            v[j + 1] = v[j];
            --j;
        }
        v[j + 1] = x;
    }
    return (n % 2) ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

/* Window of column c: own column (above, own, below), then the left and right columns when they
 * exist. A one-column image repeats its own column so that the window still holds six values. */
template <typename T>
int Window(const T* up, const T* own, const T* down, kSize c, kSize w, k64f* v)
{
    // The count is 9 for an inner column and 6 for an edge column or a one-column image, so v
    // needs room for nine. Rows do not reduce it: callers pass the own row again for a missing
    // neighbour, which gives that row double weight at the top and bottom.
    int n = 0;
    v[n++] = static_cast<k64f>(up[c]);
    v[n++] = static_cast<k64f>(own[c]);
    v[n++] = static_cast<k64f>(down[c]);
    if (c > 0)
    {
        v[n++] = static_cast<k64f>(up[c - 1]);
        v[n++] = static_cast<k64f>(own[c - 1]);
        v[n++] = static_cast<k64f>(down[c - 1]);
    }
    if (c + 1 < w)
    {
        v[n++] = static_cast<k64f>(up[c + 1]);
        v[n++] = static_cast<k64f>(own[c + 1]);
        v[n++] = static_cast<k64f>(down[c + 1]);
    }
    if (n == 3)
        for (int i = 0; i < 3; ++i) v[n++] = v[i];
    return n;
}

/* Median of nine numbers (no NaN) by a fixed exchange network. */
inline k64f Median9Network(k64f* p)
{
    // Both results are computed before either is stored, because a and b are references into the
    // array. With a NaN both comparisons are false, so lo and hi would both be a and the value b
    // would be lost; hence the rule that no NaN may enter.
    auto sort2 = [](k64f& a, k64f& b) {
        const k64f lo = b < a ? b : a, hi = a < b ? b : a;   /* minsd / maxsd, no branch */
        a = lo;
        b = hi;
    };
    // The order of exchanges is fixed and matters. Only p[4] is certain to hold its rank at the
    // end; the other entries are not fully sorted.
    sort2(p[1], p[2]); sort2(p[4], p[5]); sort2(p[7], p[8]);
    sort2(p[0], p[1]); sort2(p[3], p[4]); sort2(p[6], p[7]);
    sort2(p[1], p[2]); sort2(p[4], p[5]); sort2(p[7], p[8]);
    sort2(p[0], p[3]); sort2(p[5], p[8]); sort2(p[4], p[7]);
    sort2(p[3], p[6]); sort2(p[1], p[4]); sort2(p[2], p[5]);
    sort2(p[4], p[7]); sort2(p[2], p[4]); sort2(p[4], p[6]);
    sort2(p[2], p[4]);
    return p[4];
}

template <typename T>
T MedianPixel(k64f* v, int n)
{
    k64f m;
    // Only the k32f path needs the NaN scan, as integer windows cannot hold one. A NaN sends the
    // window to SmallMedian, which sorts it above the numbers.
    if (std::is_same<T, k32f>::value)
    {
        bool nan = false;
        for (int i = 0; i < n; ++i) nan |= std::isnan(v[i]);
        m = (n == 9 && !nan) ? Median9Network(v) : SmallMedian(v, n);
    }
    else m = n == 9 ? Median9Network(v) : SmallMedian(v, n);
    // The mean of two middle values may end in .5, and the casts cut it off: 3 and 4 give 3.5,
    // stored as 3. A k32f median that is not finite becomes -FLT_MAX.
    if constexpr (std::is_same<T, k8u>::value) return static_cast<k8u>(static_cast<unsigned>(m));
    else if constexpr (std::is_same<T, k16s>::value) return static_cast<k16s>(static_cast<k32s>(m));
    else return std::isfinite(m) ? static_cast<k32f>(m) : -FLT_MAX;
}

/* Integer 3 x 3 median of the interior columns 1 .. w - 2 of one row: each column's three values
 * are sorted once into lo / mid / hi and shared by the three windows that hold it; the median of
 * nine is then med3(max of the lows, med3 of the mids, min of the highs), which is exact. */
template <typename T>
__attribute__((always_inline)) inline void Median3Row(const T* __restrict up, const T* __restrict own,
                                                      const T* __restrict down, T* __restrict lo, T* __restrict mid,
                                                      T* __restrict hi, T* __restrict out, kSize w)
{
    for (kSize c = 0; c < w; ++c)
    {
        // Three compare-and-select steps sort the column. Plain selects without branches let the
        // compiler turn the loop into vector instructions.
        const T a = up[c], b = own[c], d = down[c];
        const T t0 = a < b ? a : b, t1 = a < b ? b : a;
        const T t2 = t1 < d ? t1 : d;
        hi[c] = t1 < d ? d : t1;
        lo[c] = t0 < t2 ? t0 : t2;
        mid[c] = t0 < t2 ? t2 : t0;
    }
    for (kSize c = 1; c + 1 < w; ++c)
    {
        const T l0 = lo[c - 1], l1 = lo[c], l2 = lo[c + 1];
        const T h0 = hi[c - 1], h1 = hi[c], h2 = hi[c + 1];
        const T m0 = mid[c - 1], m1 = mid[c], m2 = mid[c + 1];
        // Example with the columns 1 2 3, 4 5 6 and 7 8 9: the largest low is 7, the median of the
        // mids is 5 and the smallest high is 3. The final step takes the median of 7, 5 and 3,
        // which is 5, the median of all nine.
        T l = l0 < l1 ? l1 : l0;
        l = l < l2 ? l2 : l;
        T u = h0 < h1 ? h0 : h1;
        u = u < h2 ? u : h2;
        const T mn = m0 < m1 ? m0 : m1, mx = m0 < m1 ? m1 : m0;
        const T mm = mx < m2 ? mx : m2;
        const T m = mn < mm ? mm : mn;
        /* med3(l, m, u) */
        const T a = l < m ? l : m, b = l < m ? m : l;
        const T bb = b < u ? b : u;
        out[c] = a < bb ? bb : a;
    }
}

template <typename T>
void Median3Rows(const T* up, const T* own, const T* down, T* lo, T* mid, T* hi, T* out, kSize w)
{
    Median3Row<T>(up, own, down, lo, mid, hi, out, w);
}

// Same arrangement as for the blur: the shared body compiled for AVX2, to be entered only after
// HasAvx2 has returned true.
template <typename T>
__attribute__((target("avx2"))) void Median3RowsAvx2(const T* up, const T* own, const T* down, T* lo, T* mid, T* hi,
                                                     T* out, kSize w)
{
    Median3Row<T>(up, own, down, lo, mid, hi, out, w);
}

/* k8u and k16s: interior columns by the shared column sort, the two edge columns (six values,
 * the even-count rule) by the general window. */
template <typename T>
bool Median3Integer(kImage src, kImage dst)
{
    const kSize w = kImage_Width(src), h = kImage_Height(src);
    // The row kernel fills columns 1 to w - 2 and the two edge columns are done separately, so
    // narrower images go to the general loop in Median3.
    if (w < 3) return false;
    // One block split into three rows of w values. They must not overlap, since the kernel
    // declares its pointers __restrict.
    std::unique_ptr<T[]> sorted(new (std::nothrow) T[3 * w]);
    if (!sorted) return false;
    T* lo = sorted.get();
    T* mid = lo + w;
    T* hi = mid + w;
    const bool avx2 = HasAvx2();
    for (kSize r = 0; r < h; ++r)
    {
        // Unlike the blur, the median covers the first and last rows too, with the own row
        // repeated in place of the missing one.
        const T* up = Row<T>(src, r > 0 ? r - 1 : r);
        const T* own = Row<T>(src, r);
        const T* down = Row<T>(src, r + 1 < h ? r + 1 : r);
        T* out = RowOut<T>(dst, r);
        if (avx2) Median3RowsAvx2<T>(up, own, down, lo, mid, hi, out, w);
        else Median3Rows<T>(up, own, down, lo, mid, hi, out, w);
        k64f v[9];
        // Window fills v before MedianPixel starts, because its count is an argument of that call;
        // the pointer passed beside it refers to the same array, so the evaluation order of the
        // arguments does not matter.
        out[0] = MedianPixel<T>(v, Window(up, own, down, 0, w, v));
        out[w - 1] = MedianPixel<T>(v, Window(up, own, down, w - 1, w, v));
    }
    return true;
}

template <typename T>
void Median3(kImage src, kImage dst)
{
    if constexpr (std::is_same<T, k8u>::value || std::is_same<T, k16s>::value)
    {
        // False means fewer than three columns or no scratch memory; the loop below handles both
        // with the same median rule.
        if (Median3Integer<T>(src, dst)) return;
    }
    const kSize w = kImage_Width(src), h = kImage_Height(src);
    for (kSize r = 0; r < h; ++r)
    {
        const T* up = Row<T>(src, r > 0 ? r - 1 : r);
        const T* own = Row<T>(src, r);
        const T* down = Row<T>(src, r + 1 < h ? r + 1 : r);
        T* out = RowOut<T>(dst, r);
        for (kSize c = 0; c < w; ++c)
        {
            k64f v[9];
            const int n = Window(up, own, down, c, w, v);
            out[c] = MedianPixel<T>(v, n);
        }
    }
}

/* k64f: the heap selections; checkNan turns a NaN or infinite median into the null, keepNull leaves
 * null source pixels null. */
void Median3f64(kImage src, kImage dst, bool checkNan, bool keepNull)
{
    const kSize w = kImage_Width(src), h = kImage_Height(src);
    for (kSize r = 0; r < h; ++r)
    {
        const k64f* up = Row<k64f>(src, r > 0 ? r - 1 : r);
        const k64f* own = Row<k64f>(src, r);
        const k64f* down = Row<k64f>(src, r + 1 < h ? r + 1 : r);
        k64f* out = RowOut<k64f>(dst, r);
        for (kSize c = 0; c < w; ++c)
        {
            // Without keepNull a null pixel is filtered like any other and can be filled from its
            // neighbours. With it, holes keep their exact shape, although null neighbours still
            // count as very low values in the windows of valid pixels.
            if (keepNull && own[c] == -DBL_MAX) { out[c] = -DBL_MAX; continue; }
            k64f v[9];
            const int n = Window(up, own, down, c, w, v);
            // Window yields only 9 or 6 values, so these two selections cover every case. For six
            // values the result is one of the two middle values, not their mean as in the other
            // pixel types.
            k64f m = n == 9 ? HeapMedian9(v) : HeapMedian6(v);
            // A median can be NaN when the first value of the window is NaN: it becomes the pivot,
            // and no comparison ever replaces it.
            if (checkNan && !std::isfinite(m)) m = -DBL_MAX;
            out[c] = m;
        }
    }
}

/* Gives the destination the source's type and size; false when it cannot. */
bool Reshape(kImage source, kImage destination)
{
    const kType t = kImage_PixelType(source);
    const kSize w = kImage_Width(source), h = kImage_Height(source);
    // A destination that already fits keeps its storage, which lets repeated passes reuse two
    // buffers without reallocating.
    if (kImage_PixelType(destination) == t && kImage_Width(destination) == w && kImage_Height(destination) == h)
        return true;
    return kImage_Allocate(destination, t, w, h) == kOK && kImage_PixelType(destination) == t &&
           kImage_Width(destination) == w && kImage_Height(destination) == h;
}

/* Selection of the median with a pivot and one bounded side (see HeapMedian6 / HeapMedian9). */
template <int N, int K>
k64f PivotMedian(const k64f* values)
{
    // Each side needs only K places, because filling stops as soon as one is full. With 6 values
    // and K = 2, or 9 and K = 4, there are enough values for one side to fill before the input
    // ends. Values equal to the pivot go to upper.
    k64f lower[K], upper[K];
    int nl = 0, nu = 0, i = 1;
    k64f pivot = values[0];
    for (; i < N && nl < K && nu < K; ++i)
    {
        if (values[i] < pivot) lower[nl++] = values[i];
        else upper[nu++] = values[i];
    }
    if (nl == K)
    {
        // From here lower holds the K smallest values seen and pivot the next one up, so the
        // result is the value of rank K + 1 from below. With K = 2, pivot 5 and lower 3, 1, a new
        // 2 moves 3 up to the pivot and takes its place.
        for (; i < N; ++i)
        {
            const k64f v = values[i];
            if (!(v < pivot)) continue;
            int top = 0;
            for (int k = 1; k < K; ++k)
                if (lower[k] > lower[top]) top = k;
            if (v >= lower[top]) pivot = v;
            else
            {
                pivot = lower[top];
                lower[top] = v;
            }
        }
    }
    else
    {
        // The mirror case: upper keeps the K largest values and pivot ends at rank K + 1 from
        // above. For nine values both cases meet at the fifth; for six they give the third or the
        // fourth smallest, so the input order decides: 3 1 2 6 5 4 gives 3, and 4 6 5 1 2 3 gives
        // 4.
        for (; i < N; ++i)
        {
            const k64f v = values[i];
            if (!(v > pivot)) continue;
            int least = 0;
            for (int k = 1; k < K; ++k)
                if (upper[k] < upper[least]) least = k;
            if (v <= upper[least]) pivot = v;
            else
            {
                pivot = upper[least];
                upper[least] = v;
            }
        }
    }
    return pivot;
}
}

/* ---- thresholds, masks and gradients ------------------------------------------------------------ */

kImage QhlImageComputeBinary(kImage image, k32s invert)
{
    if (!image) return kNULL;
    const kSize w = kImage_Width(image), h = kImage_Height(image);
    kImage out = NewImage(kTypeOf(k8u), w, h);
    if (!out) return kNULL;
    // The output uses 0 and 1, and a non-zero invert swaps them. What counts as valid depends on
    // the type: at least 50 for k8u, anything but the null for k16s and k64f.
    const k8u valid = invert ? 0 : 1, empty = invert ? 1 : 0;
    switch (KindOf(image))
    {
    case PixelKind::U8: Binary<k8u>(image, out, valid, empty, [](k8u v) { return v >= 50; }); break;
    case PixelKind::S16: Binary<k16s>(image, out, valid, empty, [](k16s v) { return v != k16S_NULL; }); break;
    case PixelKind::F64: Binary<k64f>(image, out, valid, empty, [](k64f v) { return v != -DBL_MAX; }); break;
    default: break;
    }
    return out;
}

kImage QhlImageThreshold(kImage image, k64f threshold)
{
    /* Only a k64f source can be read as 64-bit floats. */
    if (!image || KindOf(image) != PixelKind::F64) return kNULL;
    const kSize w = kImage_Width(image), h = kImage_Height(image);
    kImage out = NewImage(kTypeOf(k8u), w, h);
    if (!out) return kNULL;
    for (kSize r = 0; r < h; ++r)
    {
        const k64f* src = Row<k64f>(image, r);
        k8u* dst = RowOut<k8u>(out, r);
        // The threshold itself passes. A NaN pixel fails the comparison and gives 0.
        for (kSize c = 0; c < w; ++c) dst[c] = src[c] >= threshold ? 1 : 0;
    }
    return out;
}

kImage QhlImageClip(kImage image, k8u minimum)
{
    if (!image) return kNULL;
    const kSize w = kImage_Width(image), h = kImage_Height(image);
    kImage out = NewImage(kTypeOf(k8u), w, h);
    if (!out) return kNULL;
    for (kSize r = 0; r < h; ++r)
    {
        const k8u* src = Row<k8u>(image, r);
        k8u* dst = RowOut<k8u>(out, r);
        // Values that pass keep their grey level instead of becoming 1: with a minimum of 10, a 9
        // turns into 0 and a 10 stays 10.
        for (kSize c = 0; c < w; ++c) dst[c] = src[c] >= minimum ? src[c] : 0;
    }
    return out;
}

kImage QhlkImage16sToBinaryMask(kImage image)
{
    if (!image || KindOf(image) != PixelKind::S16) return kNULL;
    const kSize w = kImage_Width(image), h = kImage_Height(image);
    kImage out = NewImage(kTypeOf(k8u), w, h);
    if (!out) return kNULL;
    for (kSize r = 0; r < h; ++r)
    {
        const k16s* src = Row<k16s>(image, r);
        k8u* dst = RowOut<k8u>(out, r);
        // Valid pixels become 255 here, not 1 as in QhlImageComputeBinary. QhlImageApplyMask
        // accepts either form, since it only tests for 0.
        for (kSize c = 0; c < w; ++c) dst[c] = src[c] == k16S_NULL ? 0 : 255;
    }
    return out;
}

kStatus QhlImageApplyMask(kImage image, kImage mask)
{
    // Missing images and mismatched sizes leave the image untouched and still return kOK, so the
    // status does not tell whether the mask was applied.
    if (!image || !mask) return kOK;
    const kSize w = kImage_Width(image), h = kImage_Height(image);
    if (kImage_Width(mask) != w || kImage_Height(mask) != h) return kOK;
    /* A 16-bit image and a byte mask; anything else would be read or written past its rows. */
    if (kImage_PixelSize(image) != 2 || kImage_PixelSize(mask) != 1) return kOK;
    for (kSize r = 0; r < h; ++r)
    {
        k16s* dst = RowOut<k16s>(image, r);
        const k8u* m = Row<k8u>(mask, r);
        for (kSize c = 0; c < w; ++c)
            if (m[c] == 0) dst[c] = k16S_NULL;
    }
    return kOK;
}

kImage QhlImageComputeGradients(kImage image, kImage* gx, kImage* gy)
{
    // Cleared first, so that after any failure the caller finds null there and not an old handle.
    if (gx) *gx = kNULL;
    if (gy) *gy = kNULL;
    kImage grey = QhlImage8bitFromImage(image, 1);
    if (!grey) return kNULL;
    const kSize w = kImage_Width(grey), h = kImage_Height(grey);
    kImage hx = NewImage(kTypeOf(k32f), w, h), vy = NewImage(kTypeOf(k32f), w, h);
    kImage mag = NewImage(kTypeOf(k32f), w, h), out = NewImage(kTypeOf(k8u), w, h);
    if (!hx || !vy || !mag || !out)
    {
        kObject_Destroy(grey);
        kObject_Destroy(hx);
        kObject_Destroy(vy);
        kObject_Destroy(mag);
        kObject_Destroy(out);
        return kNULL;
    }
    // The extremes are collected while the magnitudes are computed, because the scaling needs both
    // before the first output byte can be written; hence the second pass over mag.
    k32f least = FLT_MAX, most = -FLT_MAX;
    for (kSize r = 0; r < h; ++r)
    {
        const k8u* up = Row<k8u>(grey, r > 0 ? r - 1 : r);
        const k8u* own = Row<k8u>(grey, r);
        const k8u* down = Row<k8u>(grey, r + 1 < h ? r + 1 : r);
        k32f* dx = RowOut<k32f>(hx, r);
        k32f* dy = RowOut<k32f>(vy, r);
        k32f* m = RowOut<k32f>(mag, r);
        for (kSize c = 0; c < w; ++c)
        {
            const kSize l = c > 0 ? c - 1 : c, rt = c + 1 < w ? c + 1 : c;
            // Sobel weights 1, 2, 1: x is positive where the image brightens to the right, y where
            // it brightens downward. With k8u input each stays within 4 * 255 = 1020 in magnitude,
            // which k32f holds exactly.
            const k32f x = (static_cast<k32f>(up[rt]) + 2.0f * own[rt] + down[rt]) -
                           (static_cast<k32f>(up[l]) + 2.0f * own[l] + down[l]);
            const k32f y = (static_cast<k32f>(down[l]) + 2.0f * down[c] + down[rt]) -
                           (static_cast<k32f>(up[l]) + 2.0f * up[c] + up[rt]);
            dx[c] = x;
            dy[c] = y;
            const k32f sum = y * y + x * x;
            m[c] = std::sqrt(sum);
            if (m[c] < least) least = m[c];
            if (m[c] > most) most = m[c];
        }
    }
    for (kSize r = 0; r < h; ++r)
    {
        const k32f* m = Row<k32f>(mag, r);
        k8u* dst = RowOut<k8u>(out, r);
        // The smallest magnitude maps to 10 and the largest to 255: with extremes 0 and 100, a
        // magnitude of 50 gives 10 + 0.5 * 245 = 132.5, stored as 132. An image of equal
        // magnitudes gives 0 throughout, which also avoids dividing by zero.
        for (kSize c = 0; c < w; ++c)
            dst[c] = most == least ? 0
                                   : static_cast<k8u>(static_cast<unsigned>(10.0f + (m[c] - least) / (most - least) * 245.0f));
    }
    kObject_Destroy(grey);
    kObject_Destroy(mag);
    // A requested gradient passes to the caller, who must destroy it; one that was not requested
    // is released here.
    if (gx) *gx = hx; else kObject_Destroy(hx);
    if (gy) *gy = vy; else kObject_Destroy(vy);
    return out;
}

/* ---- morphology and smoothing ------------------------------------------------------------------- */

kImage QhlImageErode(kImage image)
{
    // The copy supplies type and size, and is returned unfiltered when Dispatch does not handle
    // the type. For k16s and k64f, one null pixel makes its whole 3 x 3 neighbourhood null.
    kImage out = QhlImageCopy(image);
    if (!out) return kNULL;
    Dispatch(image, [&](auto t) { MinMax3<decltype(t), false>(image, out); });
    return out;
}

kImage QhlImageDilate(kImage image)
{
    kImage out = QhlImageCopy(image);
    if (!out) return kNULL;
    // A null pixel takes the largest value around it and stays null only if its whole window is
    // null.
    Dispatch(image, [&](auto t) { MinMax3<decltype(t), true>(image, out); });
    return out;
}

kImage QhlImageErodeToPeak(kImage image)
{
    // Keeping isolated peaks applies to k8u alone; other pixel types get the ordinary erosion.
    if (image && KindOf(image) != PixelKind::U8) return QhlImageErode(image);
    kImage out = QhlImageCopy(image);
    if (!out) return kNULL;
    ErodeToPeak8u(image, out);
    return out;
}

kImage QhlImageErode5(kImage image)
{
    kImage out = CopyBase(image);
    if (!out) return kNULL;
    switch (KindOf(image))
    {
    // The integer types are not reduced to a minimum: pixels touching an empty one are emptied and
    // the rest keep their values. Only the floating-point types take the 5 x 5 minimum.
    case PixelKind::U8: EmptyErode3<k8u>(image, out, 0); break;
    case PixelKind::S16: EmptyErode3<k16s>(image, out, k16S_NULL); break;
    case PixelKind::F32: MinMax5<k32f, false>(image, out); break;
    case PixelKind::F64: MinMax5<k64f, false>(image, out); break;
    default: break;
    }
    return out;
}

kImage QhlImageDilate5(kImage image)
{
    kImage out = CopyBase(image);
    if (!out) return kNULL;
    // Here all four types use the 5 x 5 window, so for k8u and k16s this does not mirror
    // QhlImageErode5, whose reach is one pixel.
    Dispatch(image, [&](auto t) { MinMax5<decltype(t), true>(image, out); });
    return out;
}

kImage QhlImageBlur(kImage image)
{
    kImage out = CopyBase(image);
    if (!out) return kNULL;
    Dispatch(image, [&](auto t) { Blur3<decltype(t)>(image, out); });
    return out;
}

kImage QhlImageErodeX(kImage image, k32s n) { return Repeat(QhlImageErode, image, n); }
kImage QhlImageDilateX(kImage image, k32s n) { return Repeat(QhlImageDilate, image, n); }
kImage QhlImageErodeToPeakX(kImage image, k32s n) { return Repeat(QhlImageErodeToPeak, image, n); }
kImage QhlImageBlurX(kImage image, k32s n) { return Repeat(QhlImageBlur, image, n); }

kImage QhlImageOpeningX(kImage image, k32s n)
{
    // Erosion must come first: it removes raised areas too narrow to survive, and the dilation
    // then restores the size of the others. With n = 2, a raised strip 4 pixels wide vanishes,
    // while one of 5 shrinks to 1 and grows back to 5.
    kImage eroded = QhlImageErodeX(image, n);
    if (!eroded) return kNULL;
    kImage dilated = QhlImageDilateX(eroded, n);
    kObject_Destroy(eroded);
    return dilated;
}

/* ---- median and local-maximum filters ------------------------------------------------------------ */

k64f HeapMedian6(const k64f* values)
{
    return PivotMedian<6, 2>(values);
}

k64f HeapMedian9(const k64f* values)
{
    return PivotMedian<9, 4>(values);
}

kImage QhlImageMedian(kImage image)
{
    kImage out = QhlImageConstructFrom(image);
    if (!out) return kNULL;
    switch (KindOf(image))
    {
    case PixelKind::U8: Median3<k8u>(image, out); break;
    case PixelKind::S16: Median3<k16s>(image, out); break;
    case PixelKind::F32: Median3<k32f>(image, out); break;
    // Non-finite medians become null here, and null pixels may be filled; QhlImageMedianToDest
    // makes the opposite choice on the first and leaves the second to its caller.
    case PixelKind::F64: Median3f64(image, out, true, false); break;
    default: break;
    }
    return out;
}

kImage QhlImageMedianToDest(kImage source, kImage destination, k32s keepNull)
{
    /* Writing into the image being read would feed filtered values into later windows. */
    if (!source || !destination || destination == source) return kNULL;
    // May change the type and size of the caller's destination, so row pointers taken from it
    // earlier must not be used afterwards.
    if (!Reshape(source, destination)) return kNULL;
    switch (KindOf(source))
    {
    case PixelKind::U8: Median3<k8u>(source, destination); break;
    case PixelKind::S16: Median3<k16s>(source, destination); break;
    case PixelKind::F32: Median3<k32f>(source, destination); break;
    // keepNull has an effect for k64f only; the other types filter null pixels along with the
    // rest.
    case PixelKind::F64: Median3f64(source, destination, false, keepNull != 0); break;
    default: break;
    }
    // This is the caller's own image and not a new one, so it must be destroyed only once.
    return destination;
}

kImage QhlImageMedianX(kImage image, k32s n, k32s keepNull)
{
    // Two buffers serve any number of passes, and the input image is only read. The first pass
    // runs even when n is below 1.
    kImage a = QhlImageConstructFrom(image), b = QhlImageConstructFrom(image);
    if (!a || !b || !QhlImageMedianToDest(image, a, keepNull))
    {
        kObject_Destroy(a);
        kObject_Destroy(b);
        return kNULL;
    }
    for (k32s i = 1; i < n; ++i)
    {
        if (!QhlImageMedianToDest(a, b, keepNull))
        {
            kObject_Destroy(a);
            kObject_Destroy(b);
            return kNULL;
        }
        // The swap keeps the newest result in a, whichever buffer holds it. For n = 3 the passes
        // are image to a, a to b, swap, a to b, swap; b is then the scratch image to destroy.
        kImage t = a;
        a = b;
        b = t;
    }
    kObject_Destroy(b);
    return a;
}

kImage QhlImageMaxOnlyToDest(kImage source, kImage destination)
{
    if (!source || !destination || destination == source) return kNULL;
    // Only k64f images get the local-maximum filter; the other types are median filtered instead.
    if (KindOf(source) != PixelKind::F64) return QhlImageMedianToDest(source, destination, 0);
    if (!Reshape(source, destination)) return kNULL;
    const kSize w = kImage_Width(source), h = kImage_Height(source);
    for (kSize r = 0; r < h; ++r)
    {
        /* Rows clipped without repetition: a missing neighbour row is the own row, which changes
         * no strict comparison. */
        const k64f* up = Row<k64f>(source, r > 0 ? r - 1 : r);
        const k64f* own = Row<k64f>(source, r);
        const k64f* down = Row<k64f>(source, r + 1 < h ? r + 1 : r);
        k64f* out = RowOut<k64f>(destination, r);
        for (kSize c = 0; c < w; ++c)
        {
            const kSize l = c > 0 ? c - 1 : c, rt = c + 1 < w ? c + 1 : c;
            const k64f v = own[c];
            // The comparison is strict, so a plateau survives whole: two neighbouring 3s
            // surrounded by 1s both stay, and the 1s touching them become null. A clamped column
            // compares the pixel with itself or repeats a neighbour, so borders need no special
            // case.
            const bool exceeded = up[l] > v || up[c] > v || up[rt] > v || own[l] > v || own[rt] > v || down[l] > v ||
                                  down[c] > v || down[rt] > v;
            out[c] = exceeded ? -DBL_MAX : v;
        }
    }
    return destination;
}
