#define QO_SOURCE_PATH "QdkVisionLib/Filter/Filter"

#include <QdkVisionLib/Filter/Filter.h>

#include <kApi/kArray2.h>
#include <Qo/QoException.h>

#include <cstdlib>
#include <memory>
#include <new>

namespace Qvl
{
namespace
{
bool IsHeightArray(void* a)
{
    return a && kObject_Is(a, kTypeOf(kArray2)) && kArray2_ItemType(a) == kTypeOf(k16s);
}

bool UseAvx2()
{
    static const bool use = __builtin_cpu_supports("avx2") && !std::getenv("QDK_NO_AVX2");
    return use;
}

/* Work rows of the fast average, one block: the valid values and flags of a row, and the window
 * sums and counts (along the row, or down the columns). */
struct AverageRows
{
    k32s* value;
    k32s* valid;
    k32s* sum;
    k32s* count;
};

/* sum / count truncated towards zero, null for an empty window or a kept null. The quotient of
 * the exact doubles truncates as the integer division does: a count that does not divide the sum
 * leaves it at least 1 / count from an integer, far beyond the rounding of the division. */
__attribute__((always_inline)) inline void AverageOut(const k32s* __restrict sum, const k32s* __restrict count,
                                                      const short* __restrict here, short* __restrict out, k64s n,
                                                      int keepNulls)
{
    const short null = GetNull<short>();
    const k32s keep = keepNulls ? -1 : 0;
    for (k64s c = 0; c < n; ++c)
    {
        const k32s m = count[c];
        const k32s q = (k32s)((double)sum[c] / (double)(m + (m == 0)));
        const k32s drop = -(k32s)(m == 0) | (keep & -(k32s)(here[c] == null));
        out[c] = (short)((q & ~drop) | ((k32s)null & drop));
    }
}

/* Window sums of the columns lo .. hi - 1 whose window lies inside the row, H fixed. */
template <int H>
__attribute__((always_inline)) inline void InnerSums(const k32s* __restrict value, const k32s* __restrict valid,
                                                     k32s* __restrict sum, k32s* __restrict count, k64s lo, k64s hi)
{
    for (k64s c = lo; c < hi; ++c)
    {
        k32s s = 0, m = 0;
        for (int k = -H; k <= H; ++k)
        {
            s += value[c + k];
            m += valid[c + k];
        }
        sum[c] = s;
        count[c] = m;
    }
}

/* One row's window sums over columns c - h .. c + h clipped to the row. */
__attribute__((always_inline)) inline void RowSums(const short* __restrict v, const AverageRows& w, k64s n, k64s h)
{
    const short null = GetNull<short>();
    k32s* __restrict value = w.value;
    k32s* __restrict valid = w.valid;
    k32s* __restrict sum = w.sum;
    k32s* __restrict count = w.count;
    for (k64s c = 0; c < n; ++c)
    {
        const k32s ok = v[c] != null;
        value[c] = ok ? (k32s)v[c] : 0;
        valid[c] = ok;
    }
    // Window sums straight from the taps inside the row, clipped ones at both ends.
    const k64s lo = h < n ? h : n;
    const k64s hi = n - h > lo ? n - h : lo;
    if (h == 1) InnerSums<1>(value, valid, sum, count, lo, hi);
    else if (h == 2) InnerSums<2>(value, valid, sum, count, lo, hi);
    else if (h == 3) InnerSums<3>(value, valid, sum, count, lo, hi);
    else
    {
        for (k64s c = lo; c < hi; ++c)
        {
            sum[c] = value[c - h];
            count[c] = valid[c - h];
        }
        for (k64s k = 1; k <= 2 * h; ++k)
            for (k64s c = lo; c < hi; ++c)
            {
                sum[c] += value[c - h + k];
                count[c] += valid[c - h + k];
            }
    }
    for (k64s c = 0; c < n; ++c)
    {
        if (c == lo) c = hi;
        if (c >= n) break;
        k32s s = 0, m = 0;
        const k64s first = c - h > 0 ? c - h : 0;
        const k64s last = c + h < n - 1 ? c + h : n - 1;
        for (k64s k = first; k <= last; ++k)
        {
            s += value[k];
            m += valid[k];
        }
        sum[c] = s;
        count[c] = m;
    }
}

/* Adds (sign 1) or removes (sign -1) one row of the horizontal result from the column sums. */
__attribute__((always_inline)) inline void ColumnUpdate(const short* __restrict v, k32s* __restrict sum,
                                                        k32s* __restrict count, k64s n, k32s sign)
{
    const short null = GetNull<short>();
    for (k64s c = 0; c < n; ++c)
    {
        const k32s ok = -(k32s)(v[c] != null);
        sum[c] += ((k32s)v[c] & ok) * sign;
        count[c] += ok & sign;
    }
}

/* The two passes of the average for windows whose sums fit 32 bits and whose row taps are few. */
__attribute__((always_inline)) inline void AverageFast(const short* in, short* mid, short* out, k64s rows,
                                                       k64s columns, k64s hx, k64s hy, int keepNulls,
                                                       const AverageRows& w)
{
    for (k64s r = 0; r < rows; ++r)
    {
        const short* v = in + r * columns;
        RowSums(v, w, columns, hx);
        AverageOut(w.sum, w.count, v, mid + r * columns, columns, keepNulls);
    }
    for (k64s c = 0; c < columns; ++c)
    {
        w.sum[c] = 0;
        w.count[c] = 0;
    }
    for (k64s j = 0; j < hy && j < rows; ++j) ColumnUpdate(mid + j * columns, w.sum, w.count, columns, 1);
    for (k64s r = 0; r < rows; ++r)
    {
        if (r - hy - 1 >= 0) ColumnUpdate(mid + (r - hy - 1) * columns, w.sum, w.count, columns, -1);
        if (r + hy < rows) ColumnUpdate(mid + (r + hy) * columns, w.sum, w.count, columns, 1);
        AverageOut(w.sum, w.count, mid + r * columns, out + r * columns, columns, keepNulls);
    }
}

void AverageFastPlain(const short* in, short* mid, short* out, k64s rows, k64s columns, k64s hx, k64s hy,
                      int keepNulls, const AverageRows& w)
{
    AverageFast(in, mid, out, rows, columns, hx, hy, keepNulls, w);
}

__attribute__((target("avx2"))) void AverageFastAvx2(const short* in, short* mid, short* out, k64s rows,
                                                     k64s columns, k64s hx, k64s hy, int keepNulls,
                                                     const AverageRows& w)
{
    AverageFast(in, mid, out, rows, columns, hx, hy, keepNulls, w);
}
}

class SurfaceFilter::Impl
{
public:
    Qo::Object<void*> input;
    Qo::Object<void*> output;
    void* allocator = nullptr;
    k32s applied = 0;
    Qo::Object<void*> temporary;

    /* False for a 1 by 1 window, which filters nothing; before any application it copies the
     * input's values into the output. */
    bool CheckConditions(unsigned int wx, unsigned int wy);
    /* A later application reads a copy of the current output. */
    void CloneAndUpdateInSurface();
};

bool SurfaceFilter::Impl::CheckConditions(unsigned int wx, unsigned int wy)
{
    if (wx != 1 || wy != 1) return true;
    if (!applied && input.Get() != output.Get())
    {
        QoTest(kMemCopy(kArray2_Data(output.Get()), kArray2_Data(input.Get()), kArray2_DataSize(input.Get())));
    }
    return false;
}

void SurfaceFilter::Impl::CloneAndUpdateInSurface()
{
    Qo::Object<void*> copy;
    QoTest(xkObject_CloneImpl(copy.Ref(), output.Get(), allocator, allocator));
    temporary = copy;
    input = temporary;
}

SurfaceFilter::SurfaceFilter(Qo::Object<void*> input, Qo::Object<void*> output, void* allocator) : impl(nullptr)
{
    if (!IsHeightArray(input.Get()) || !IsHeightArray(output.Get())) QoThrow(kERROR_PARAMETER);
    if (kArray2_Length(input.Get(), 0) != kArray2_Length(output.Get(), 0) ||
        kArray2_Length(input.Get(), 1) != kArray2_Length(output.Get(), 1))
        QoThrow(kERROR_PARAMETER);
    impl = new Impl;
    impl->input = input;
    impl->output = output;
    impl->allocator = allocator;
}

SurfaceFilter::~SurfaceFilter()
{
    if (!impl) return;
    impl->temporary.Reset();
    impl->output.Reset();
    impl->input.Reset();
    delete impl;
}

SurfaceFilter& SurfaceFilter::Average(Point2d<unsigned int> window, int keepNulls)
{
    Impl& m = *impl;
    const unsigned int wx = window.x % 2 == 0 ? window.x + 1 : window.x;
    const unsigned int wy = window.y % 2 == 0 ? window.y + 1 : window.y;
    if (!m.CheckConditions(wx, wy)) return *this;
    if (m.applied) m.CloneAndUpdateInSurface();

    void* source = m.input.Get();
    const k64s rows = (k64s)kArray2_Length(source, 0);
    const k64s columns = (k64s)kArray2_Length(source, 1);
    Qo::Object<void*> horizontal;
    QoTest(kArray2_Construct(horizontal.Ref(), kTypeOf(k16s), (kSize)rows, (kSize)columns, m.allocator));

    const short null = GetNull<short>();
    const short* in = (const short*)kArray2_Data(source);
    short* mid = (short*)kArray2_Data(horizontal.Get());
    short* out = (short*)kArray2_Data(m.output.Get());

    const k64s hx = (k64s)(wx / 2);
    // Taps along a row are summed one by one, so only narrow windows go the fast way; 32-bit
    // sums hold any window of up to 65535 rows.
    if (hx <= 15 && wy <= 65535)
    {
        std::unique_ptr<k32s[]> work(new (std::nothrow) k32s[4 * (size_t)columns]);
        if (!work) QoThrow(kERROR_MEMORY);
        const AverageRows w = {work.get(), work.get() + columns, work.get() + 2 * columns, work.get() + 3 * columns};
        (UseAvx2() ? AverageFastAvx2 : AverageFastPlain)(in, mid, out, rows, columns, hx, (k64s)(wy / 2), keepNulls, w);
        m.applied = 1;
        return *this;
    }

    // Running sums of the vertical pass, one per column, so that both passes walk rows.
    std::unique_ptr<k64s[]> columnSum(new (std::nothrow) k64s[(size_t)columns + 1]);
    std::unique_ptr<k64s[]> columnCount(new (std::nothrow) k64s[(size_t)columns + 1]);
    if (!columnSum || !columnCount) QoThrow(kERROR_MEMORY);

    for (k64s r = 0; r < rows; ++r)
    {
        const short* v = in + r * columns;
        short* o = mid + r * columns;
        k64s sum = 0;
        k64s count = 0;
        for (k64s j = 0; j < hx && j < columns; ++j)
        {
            if (v[j] != null) { sum += v[j]; ++count; }
        }
        for (k64s c = 0; c < columns; ++c)
        {
            const k64s outgoing = c - hx - 1;
            if (outgoing >= 0 && v[outgoing] != null) { sum -= v[outgoing]; --count; }
            const k64s incoming = c + hx;
            if (incoming < columns && v[incoming] != null) { sum += v[incoming]; ++count; }
            o[c] = (count == 0 || (keepNulls && v[c] == null)) ? null : (short)(sum / count);
        }
    }

    const k64s hy = (k64s)(wy / 2);
    k64s* s = columnSum.get();
    k64s* n = columnCount.get();
    for (k64s c = 0; c < columns; ++c) { s[c] = 0; n[c] = 0; }
    for (k64s j = 0; j < hy && j < rows; ++j)
    {
        const short* v = mid + j * columns;
        for (k64s c = 0; c < columns; ++c)
        {
            if (v[c] != null) { s[c] += v[c]; ++n[c]; }
        }
    }
    for (k64s r = 0; r < rows; ++r)
    {
        const k64s outgoing = r - hy - 1;
        if (outgoing >= 0)
        {
            const short* v = mid + outgoing * columns;
            for (k64s c = 0; c < columns; ++c)
            {
                if (v[c] != null) { s[c] -= v[c]; --n[c]; }
            }
        }
        const k64s incoming = r + hy;
        if (incoming < rows)
        {
            const short* v = mid + incoming * columns;
            for (k64s c = 0; c < columns; ++c)
            {
                if (v[c] != null) { s[c] += v[c]; ++n[c]; }
            }
        }
        const short* here = mid + r * columns;
        short* o = out + r * columns;
        for (k64s c = 0; c < columns; ++c)
        {
            o[c] = (n[c] == 0 || (keepNulls && here[c] == null)) ? null : (short)(s[c] / n[c]);
        }
    }

    m.applied = 1;
    return *this;
}
}
