#define QO_SOURCE_PATH "QdkVisionLib/Filter/Filter"

#include <QdkVisionLib/Filter/Filter.h>

#include <kApi/kArray2.h>
#include <Qo/QoException.h>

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

    // Running sums of the vertical pass, one per column, so that both passes walk rows.
    std::unique_ptr<k64s[]> columnSum(new (std::nothrow) k64s[(size_t)columns + 1]);
    std::unique_ptr<k64s[]> columnCount(new (std::nothrow) k64s[(size_t)columns + 1]);
    if (!columnSum || !columnCount) QoThrow(kERROR_MEMORY);

    const short null = GetNull<short>();
    const short* in = (const short*)kArray2_Data(source);
    short* mid = (short*)kArray2_Data(horizontal.Get());
    short* out = (short*)kArray2_Data(m.output.Get());

    const k64s hx = (k64s)(wx / 2);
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
