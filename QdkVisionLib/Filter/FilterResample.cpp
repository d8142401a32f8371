#define QO_SOURCE_PATH "QdkVisionLib/Filter/Filter"

#include <QdkVisionLib/Filter/Filter.h>

#include <kApi/kArray1.h>
#include <kApi/kArray2.h>
#include <Qo/QoException.h>

#include <cmath>
#include <cstring>

namespace Qvl
{
namespace
{
bool IsArrayOf(void* a, kType type)
{
    return a && kObject_Is(a, kTypeOf(kArray2)) && kArray2_ItemType(a) == type;
}

bool SameSize(void* a, void* b)
{
    return kArray2_Length(a, 0) == kArray2_Length(b, 0) && kArray2_Length(a, 1) == kArray2_Length(b, 1);
}

/* Index of the first source cell at or after position p, limited to 0 .. n. */
k64s ClampIndex(double p, k64s n)
{
    if (!(p > 0.0)) return 0;
    if (p >= (double)n) return n;
    return (k64s)p;
}
}

void CropSurfaceFromROI(const Surface& input, Rect2d<int> rect, Qo::Object<void*> mask, Surface& output, void* allocator)
{
    void* cells = mask.Get();
    if (!cells || !kObject_Is(cells, kTypeOf(kArray2)) || kArray2_ItemSize(cells) != sizeof(k8u)) QoThrow(kERROR_PARAMETER);
    if (kArray2_Length(cells, 0) != (kSize)(k64s)rect.height || kArray2_Length(cells, 1) != (kSize)(k64s)rect.width)
        QoThrow(kERROR_PARAMETER);
    if (input.layers.empty() || input.layers[0].IsNull()) QoThrow(kERROR_PARAMETER);

    // Held here, so that an output that is the input itself still has its source.
    Qo::Object<void*> heights = input.layers[0];
    Qo::Object<void*> intensity = input.layers.size() > 1 ? input.layers[1] : Qo::Object<void*>();
    const kPoint3d64f scale = input.scale;
    const kPoint3d64f offset = input.offset;

    output.scale = scale;
    output.offset = offset;
    output.offset.x += (double)rect.x * scale.x;
    output.offset.y += (double)rect.y * scale.y;
    for (Qo::Object<void*>& layer : output.layers) layer.Reset();
    output.layers.clear();

    if (rect.width < 1 || rect.height < 1) QoThrow(kERROR_PARAMETER);
    if (!IsArrayOf(heights.Get(), kTypeOf(k16s))) QoThrow(kERROR_UNSUPPORTED);

    // Only a rectangle inside the heights, and only intensities that match them.
    const k64s rows = (k64s)kArray2_Length(heights.Get(), 0);
    const k64s columns = (k64s)kArray2_Length(heights.Get(), 1);
    if (rect.x < 0 || rect.y < 0 || (k64s)rect.x + rect.width > columns || (k64s)rect.y + rect.height > rows)
        QoThrow(kERROR_PARAMETER);
    const bool withIntensity = IsArrayOf(intensity.Get(), kTypeOf(k8u));
    if (withIntensity && !SameSize(heights.Get(), intensity.Get())) QoThrow(kERROR_PARAMETER);

    const kSize width = (kSize)rect.width;
    const kSize height = (kSize)rect.height;
    Qo::Object<void*> cut;
    QoTest(kArray2_Construct(cut.Ref(), kTypeOf(k16s), height, width, allocator));
    {
        const short null = GetNull<short>();
        const k8u* m = (const k8u*)kArray2_Data(cells);
        const short* in = (const short*)kArray2_Data(heights.Get());
        short* out = (short*)kArray2_Data(cut.Get());
        for (kSize r = 0; r < height; ++r)
        {
            const short* src = in + ((kSize)rect.y + r) * (kSize)columns + (kSize)rect.x;
            const k8u* sel = m + r * width;
            short* dst = out + r * width;
            for (kSize c = 0; c < width; ++c) dst[c] = sel[c] ? src[c] : null;
        }
    }
    output.layers.push_back(cut);

    if (withIntensity)
    {
        Qo::Object<void*> shades;
        QoTest(kArray2_Construct(shades.Ref(), kTypeOf(k8u), height, width, allocator));
        const k8u* in = (const k8u*)kArray2_Data(intensity.Get());
        k8u* out = (k8u*)kArray2_Data(shades.Get());
        for (kSize r = 0; r < height; ++r)
        {
            QoTest(kMemCopy(out + r * width, in + ((kSize)rect.y + r) * (kSize)columns + (kSize)rect.x, width));
        }
        output.layers.push_back(shades);
    }
}

Surface SurfaceDecimate(const Surface& input, Point2d<unsigned int> size, Point2d<double> factor, void* allocator)
{
    const bool sizeSet = size.x > 0 && size.y > 0;
    const bool factorSet = factor.x > 0.0 && factor.y > 0.0;
    if (!sizeSet && !factorSet) QoThrow(kERROR_PARAMETER);

    Surface result;
    if (input.layers.empty()) return result;

    void* heights = input.layers[0].Get();
    void* intensity = input.layers.size() > 1 ? input.layers[1].Get() : nullptr;
    if (!IsArrayOf(heights, kTypeOf(k16s))) QoThrow(kERROR_PARAMETER);
    if (intensity && (!IsArrayOf(intensity, kTypeOf(k8u)) || !SameSize(heights, intensity))) QoThrow(kERROR_PARAMETER);
    const k64s rows = (k64s)kArray2_Length(heights, 0);
    const k64s columns = (k64s)kArray2_Length(heights, 1);
    if (rows == 0 || columns == 0) QoThrow(kERROR_PARAMETER);

    k64s tx = 0;
    k64s ty = 0;
    double fx = factor.x;
    double fy = factor.y;
    if (sizeSet && factorSet)
    {
        tx = size.x;
        ty = size.y;
    }
    else if (sizeSet)
    {
        tx = (k64s)size.x < columns ? (k64s)size.x : columns;
        ty = (k64s)size.y < rows ? (k64s)size.y : rows;
        fx = (double)tx / (double)columns;
        fy = (double)ty / (double)rows;
    }
    else
    {
        if (fx > 1.0) fx = 1.0;
        if (fy > 1.0) fy = 1.0;
        tx = (k64s)((double)columns * fx + 0.5);
        ty = (k64s)((double)rows * fy + 0.5);
        if (tx == 0 || ty == 0) QoThrow(kERROR_PARAMETER);
    }

    const double dx = 1.0 / fx;
    const double dy = 1.0 / fy;
    Surface local;
    local.scale = kPoint3d64f{input.scale.x * dx, input.scale.y * dy, input.scale.z};
    local.offset = kPoint3d64f{input.offset.x + (dx - 1.0) * 0.5 * input.scale.x,
                               input.offset.y + (dy - 1.0) * 0.5 * input.scale.y, input.offset.z};

    Qo::Object<void*> outHeights;
    Qo::Object<void*> outShades;
    QoTest(kArray2_Construct(outHeights.Ref(), kTypeOf(k16s), (kSize)ty, (kSize)tx, allocator));
    local.layers.push_back(outHeights);
    if (intensity)
    {
        QoTest(kArray2_Construct(outShades.Ref(), kTypeOf(k8u), (kSize)ty, (kSize)tx, allocator));
        local.layers.push_back(outShades);
    }

    Qo::Object<void*> heightSums;
    Qo::Object<void*> shadeSums;
    Qo::Object<void*> weightSums;
    QoTest(kArray1_Construct(heightSums.Ref(), kTypeOf(k64f), (kSize)tx, allocator));
    QoTest(kArray1_Construct(shadeSums.Ref(), kTypeOf(k64f), (kSize)tx, allocator));
    QoTest(kArray1_Construct(weightSums.Ref(), kTypeOf(k64f), (kSize)tx, allocator));
    double* hs = (double*)kArray1_Data(heightSums.Get());
    double* is = (double*)kArray1_Data(shadeSums.Get());
    double* ws = (double*)kArray1_Data(weightSums.Get());

    const short null = GetNull<short>();
    const short* in = (const short*)kArray2_Data(heights);
    const k8u* shades = intensity ? (const k8u*)kArray2_Data(intensity) : nullptr;
    short* out = (short*)kArray2_Data(outHeights.Get());
    k8u* outI = intensity ? (k8u*)kArray2_Data(outShades.Get()) : nullptr;

    double y0 = 0.0;
    double y1 = dy;
    for (k64s j = 0; j < ty; ++j, y0 += dy, y1 += dy)
    {
        QoTest(kArray1_Zero(heightSums.Get()));
        QoTest(kArray1_Zero(shadeSums.Get()));
        QoTest(kArray1_Zero(weightSums.Get()));

        const double firstRow = std::floor(y0);
        const double lastRow = std::ceil(y1) - 1.0;
        const k64s iBegin = ClampIndex(firstRow, rows);
        const k64s iEnd = ClampIndex(lastRow + 1.0, rows);
        for (k64s i = iBegin; i < iEnd; ++i)
        {
            const double di = (double)i;
            const double wy = di == firstRow ? 1.0 - (y0 - di) : (di == lastRow ? y1 - di : 1.0);
            const short* row = in + i * columns;
            const k8u* shadeRow = shades ? shades + i * columns : nullptr;

            double x0 = 0.0;
            double x1 = dx;
            for (k64s t = 0; t < tx; ++t, x0 += dx, x1 += dx)
            {
                const double firstColumn = std::floor(x0);
                const double lastColumn = std::ceil(x1) - 1.0;
                const k64s kBegin = ClampIndex(firstColumn, columns);
                const k64s kEnd = ClampIndex(lastColumn + 1.0, columns);
                for (k64s k = kBegin; k < kEnd; ++k)
                {
                    if (row[k] == null) continue;
                    const double dk = (double)k;
                    const double wx = dk == firstColumn ? 1.0 - (x0 - dk) : (dk == lastColumn ? x1 - dk : 1.0);
                    // h * wx * wy in that order: the grouping moves results at .5 ties.
                    hs[t] += (double)row[k] * wx * wy;
                    if (shadeRow) is[t] += (double)shadeRow[k] * wx * wy;
                    ws[t] += wx * wy;
                }
            }
        }

        short* o = out + j * tx;
        k8u* oi = outI ? outI + j * tx : nullptr;
        for (k64s t = 0; t < tx; ++t)
        {
            if (ws[t] == 0.0)
            {
                o[t] = null;
                if (oi) oi[t] = 0;
                continue;
            }
            const double h = hs[t] / ws[t];
            o[t] = (short)(h >= 0.0 ? std::floor(h + 0.5) : std::ceil(h - 0.5));
            if (oi) oi[t] = (k8u)(is[t] / ws[t] + 0.5);
        }
    }

    result = local;
    return result;
}
}
