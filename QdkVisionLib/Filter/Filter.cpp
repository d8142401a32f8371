#define QO_SOURCE_PATH "QdkVisionLib/Filter/Filter"

#include <QdkVisionLib/Filter/Filter.h>

#include <QdkVisionLib/Fitting/Fit.h>

#include <kApi/kArray2.h>
#include <kApi/kParallel.h>
#include <Qo/QoException.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace Qvl
{
namespace
{
/* A limit in raw height units, rounded half away from zero. The quotient is held just outside
 * the 16-bit range first, so any limit converts safely and keeps its meaning. */
int RawLimit(double z, double offset, double scale)
{
    double q = (z - offset) / scale;
    if (!(q > -32769.0)) q = -32769.0;
    if (q > 32768.0) q = 32768.0;
    return (int)(q > 0.0 ? q + 0.5 : q - 0.5);
}

/* Keeps the selected cells whose height lies in [low, high]; low is above the null height. The
 * fixed blocks let the compiler keep 16 cells in one register. */
inline void ThresholdRow(const k16s* __restrict heights, k8u* __restrict mask, int width, k16s low, k16s high)
{
    int c = 0;
    for (; c + 16 <= width; c += 16)
    {
        for (int i = 0; i < 16; ++i)
        {
            const k16s h = heights[c + i];
            mask[c + i] = (k8u)(mask[c + i] & (k8u)(0 - (k8u)((h >= low) & (h <= high))));
        }
    }
    for (; c < width; ++c)
    {
        const k16s h = heights[c];
        mask[c] = (k8u)(mask[c] & (k8u)(0 - (k8u)((h >= low) & (h <= high))));
    }
}

/* The rows of one threshold, for the executor's slices. */
struct ThresholdRows
{
    const k16s* heights;    // the box's first cell
    kSize heightPitch;
    k8u* mask;
    kSize maskPitch;
    int width;
    int rows;
    int low;
    int high;

    void Run(kSize begin, kSize end) const
    {
        for (kSize r = begin; r < end; ++r)
        {
            k8u* m = mask + r * maskPitch;
            if (low > high)
            {
                std::memset(m, 0, (size_t)width);   // an empty band keeps nothing
                continue;
            }
            ThresholdRow(heights + r * heightPitch, m, width, (k16s)low, (k16s)high);
        }
    }
};

kStatus ThresholdSlice(void* receiver, void*, kParallelArgs* args)
{
    const ThresholdRows& job = *(const ThresholdRows*)receiver;
    job.Run(kParallelArgs_Begin(args, 0, (kSize)job.rows), kParallelArgs_End(args, 0, (kSize)job.rows));
    return kOK;
}

// Below this many cells a box is thresholded on the calling thread: a hand-over costs more.
const k64s kParallelThresholdCells = 1 << 16;
}

void ThresholdHeight(const Surface& surface, double minZ, double maxZ, Rect2d<int> rect, Qo::Object<void*> mask)
{
    if (mask.IsNull() || surface.layers.empty() || surface.layers[0].IsNull() || rect.height == 0) return;

    void* heights = surface.layers[0].Get();
    void* cells = mask.Get();
    if (kArray2_ItemSize(heights) != sizeof(k16s) || kArray2_ItemSize(cells) != sizeof(k8u)) return;

    // Only a box inside the height layer, on a mask that covers it.
    const k64s rows = (k64s)kArray2_Length(heights, 0);
    const k64s columns = (k64s)kArray2_Length(heights, 1);
    if (rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0) return;
    if ((k64s)rect.x + rect.width > columns || (k64s)rect.y + rect.height > rows) return;
    if ((k64s)kArray2_Length(cells, 0) < rect.height || (k64s)kArray2_Length(cells, 1) < rect.width) return;
    if (rect.width == 0) return;

    int low = -32767;   // null heights always go
    int high = 32767;
    const double null = GetNull<double>();
    if (minZ != null && maxZ != null)
    {
        low = std::max(low, RawLimit(minZ, surface.offset.z, surface.scale.z));
        high = std::min(high, RawLimit(maxZ, surface.offset.z, surface.scale.z));
    }

    ThresholdRows job;
    job.heights = (const k16s*)kArray2_Data(heights) + (kSize)rect.y * (kSize)columns + (kSize)rect.x;
    job.heightPitch = (kSize)columns;
    job.mask = (k8u*)kArray2_Data(cells);
    job.maskPitch = kArray2_Length(cells, 1);
    job.width = rect.width;
    job.rows = rect.height;
    job.low = low;
    job.high = high;

    // Each cell's outcome depends on that cell alone, so any slicing gives the same mask. Should
    // the executor fail, the rows are done here: doing a row twice changes nothing.
    if ((k64s)rect.width * rect.height < kParallelThresholdCells || kParallel_Execute(ThresholdSlice, &job, kNULL) != kOK)
    {
        job.Run(0, (kSize)job.rows);
    }
}

void ThresholdHeight(const Surface& surface, double minZ, double maxZ, ROI& roi)
{
    if (surface.layers.empty() || surface.layers[0].IsNull()) return;

    const Rect2d<int> box = roi.GetBoundingBox();
    Qo::Object<void*> mask = roi.GetMask();
    if (mask.IsNull()) return;

    ThresholdHeight(surface, minZ, maxZ, box, mask);
}

namespace
{
/* One selected cell of the percentile threshold: its place in the box and its ranked value. */
template <typename T>
struct PercentileEntry
{
    k32s column;
    k32s row;
    T value;
};

/* The layer of `index` when it holds items of `itemSize` bytes and the box lies inside it. */
void* BoxLayer(const Surface& surface, size_t index, kSize itemSize, const Rect2d<int>& rect)
{
    if (surface.layers.size() <= index || surface.layers[index].IsNull()) return nullptr;
    void* layer = surface.layers[index].Get();
    if (kArray2_ItemSize(layer) != itemSize) return nullptr;
    if (rect.x < 0 || rect.y < 0) return nullptr;
    if ((k64s)rect.x + rect.width > (k64s)kArray2_Length(layer, 1)) return nullptr;
    if ((k64s)rect.y + rect.height > (k64s)kArray2_Length(layer, 0)) return nullptr;
    return layer;
}

kSize CountSelected(const k8u* mask, const Rect2d<int>& rect)
{
    kSize n = 0;
    const kSize count = (kSize)rect.width * (kSize)rect.height;
    for (kSize i = 0; i < count; ++i) n += mask[i] != 0;
    return n;
}

/* Copies the selected cells of a layer of T items (intensities or raw heights) into `out`. */
template <typename T>
void LayerEntries(void* layer, const k8u* mask, const Rect2d<int>& rect, PercentileEntry<T>* out)
{
    const T* data = (const T*)kArray2_Data(layer);
    const kSize pitch = kArray2_Length(layer, 1);
    for (int r = 0; r < rect.height; ++r)
    {
        const k8u* m = mask + (kSize)r * (kSize)rect.width;
        const T* v = data + ((kSize)rect.y + (kSize)r) * pitch + (kSize)rect.x;
        for (int c = 0; c < rect.width; ++c)
        {
            if (m[c] == 0) continue;
            out->column = c;
            out->row = r;
            out->value = v[c];
            ++out;
        }
    }
}

/* The distances must come out the same in every build, so no multiply-add is fused here. */
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")

/* Signed plane distances of the selected cells, (n . p) - (n . p0) with p from the absolute
 * column, row and raw height. False when a distance is not a number, which no ranking can order. */
bool PlaneEntries(const Surface& surface, void* layer, const kPlane3d64f& plane, const k8u* mask,
                  const Rect2d<int>& rect, PercentileEntry<double>* out)
{
    const double nx = plane.normal.x, ny = plane.normal.y, nz = plane.normal.z;
    const double d0 = nx * plane.point.x + ny * plane.point.y + nz * plane.point.z;
    const k16s* data = (const k16s*)kArray2_Data(layer);
    const kSize pitch = kArray2_Length(layer, 1);
    bool ordered = true;

    for (int r = 0; r < rect.height; ++r)
    {
        const k8u* m = mask + (kSize)r * (kSize)rect.width;
        const k16s* h = data + ((kSize)rect.y + (kSize)r) * pitch + (kSize)rect.x;
        const double y = surface.offset.y + (double)(rect.y + r) * surface.scale.y;
        const double yTerm = ny * y;
        for (int c = 0; c < rect.width; ++c)
        {
            if (m[c] == 0) continue;
            const double x = surface.offset.x + (double)(rect.x + c) * surface.scale.x;
            const double z = surface.offset.z + (double)h[c] * surface.scale.z;
            const double d = (nx * x + yTerm + nz * z) - d0;
            ordered &= (d == d);
            out->column = c;
            out->row = r;
            out->value = d;
            ++out;
        }
    }
    return ordered;
}

#pragma GCC pop_options

/* What each instance ranks. Prepare finds the layer (and, for distances, fits the plane) and
 * Fill writes the entries; either returning false leaves the mask as it is. */
template <typename T>
struct PercentileValues;

template <>
struct PercentileValues<unsigned char>
{
    void* layer = nullptr;

    bool Prepare(const Surface& surface, const Rect2d<int>& rect, void*)
    {
        layer = BoxLayer(surface, 1, sizeof(k8u), rect);
        return layer != nullptr;
    }
    bool Fill(const Surface&, const k8u* mask, const Rect2d<int>& rect, PercentileEntry<unsigned char>* out)
    {
        LayerEntries<unsigned char>(layer, mask, rect, out);
        return true;
    }
};

template <>
struct PercentileValues<short>
{
    void* layer = nullptr;

    bool Prepare(const Surface& surface, const Rect2d<int>& rect, void*)
    {
        layer = BoxLayer(surface, 0, sizeof(k16s), rect);
        return layer != nullptr;
    }
    bool Fill(const Surface&, const k8u* mask, const Rect2d<int>& rect, PercentileEntry<short>* out)
    {
        LayerEntries<short>(layer, mask, rect, out);
        return true;
    }
};

template <>
struct PercentileValues<double>
{
    void* layer = nullptr;
    kPlane3d64f plane;

    bool Prepare(const Surface& surface, const Rect2d<int>& rect, void* mask)
    {
        layer = BoxLayer(surface, 0, sizeof(k16s), rect);
        if (!layer) return false;
        FitPlane(surface, rect, mask, &plane);
        return plane.normal.x != GetNull<double>();
    }
    bool Fill(const Surface& surface, const k8u* mask, const Rect2d<int>& rect, PercentileEntry<double>* out)
    {
        return PlaneEntries(surface, layer, plane, mask, rect, out);
    }
};

/* A non-negative rank rounded half away from zero, within 0 .. n - 1. */
kSize RankIndex(double rank, kSize n)
{
    const double rounded = rank > 0.0 ? rank + 0.5 : rank - 0.5;
    if (!(rounded > 0.0)) return 0;
    const kSize k = (kSize)rounded;
    return k < n ? k : n - 1;
}
}

template <typename T>
void ThresholdPercentile(const Surface& surface, double lowPercent, double highPercent, const Rect2d<int>& rect, Qo::Object<void*> mask)
{
    if (mask.IsNull() || rect.width < 1 || rect.height < 1) return;

    void* cells = mask.Get();
    if (kArray2_ItemSize(cells) != sizeof(k8u)) return;
    if (kArray2_Length(cells, 0) != (kSize)rect.height || kArray2_Length(cells, 1) != (kSize)rect.width) return;
    if (!(lowPercent >= 0.0 && lowPercent <= 100.0) || !(highPercent >= 0.0 && highPercent <= 100.0)) return;
    if (highPercent < lowPercent) return;

    const k8u* maskData = (const k8u*)kArray2_Data(cells);
    const kSize n = CountSelected(maskData, rect);
    if (n == 0) return;

    PercentileValues<T> values;
    if (!values.Prepare(surface, rect, cells)) return;

    std::unique_ptr<PercentileEntry<T>[]> entries(new (std::nothrow) PercentileEntry<T>[n]);
    if (!entries) QoThrow(kERROR_MEMORY);
    PercentileEntry<T>* first = entries.get();
    PercentileEntry<T>* last = first + n;
    if (!values.Fill(surface, maskData, rect, first)) return;

    const auto byValue = [](const PercentileEntry<T>& a, const PercentileEntry<T>& b) { return a.value < b.value; };
    const kSize kLow = RankIndex(lowPercent / 100.0 * (double)(n - 1), n);
    const kSize kHigh = RankIndex((double)(n - 1) * (highPercent / 100.0), n);

    // Two selections on the same array, the second on the order the first left behind.
    std::nth_element(first, first + kLow, last, byValue);
    const T vLow = first[kLow].value;
    std::nth_element(first, first + kHigh, last, byValue);
    const T vHigh = first[kHigh].value;

    const k8u zero = 0;
    for (PercentileEntry<T>* e = first; e != last; ++e)
    {
        if (e->value < vLow || e->value > vHigh)
            QoTest(kArray2_SetItem(cells, (kSize)e->row, (kSize)e->column, &zero));
    }
}

template void ThresholdPercentile<unsigned char>(const Surface&, double, double, const Rect2d<int>&, Qo::Object<void*>);
template void ThresholdPercentile<short>(const Surface&, double, double, const Rect2d<int>&, Qo::Object<void*>);
template void ThresholdPercentile<double>(const Surface&, double, double, const Rect2d<int>&, Qo::Object<void*>);
}
