#define QO_SOURCE_PATH "QdkVisionLib/Filter/Filter"

#include <QdkVisionLib/Filter/Filter.h>

#include <kApi/kArray2.h>
#include <Qo/QoException.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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

    const k16s* hData = (const k16s*)kArray2_Data(heights);
    k8u* mData = (k8u*)kArray2_Data(cells);
    const kSize mPitch = kArray2_Length(cells, 1);

    for (int r = 0; r < rect.height; ++r)
    {
        k8u* m = mData + (kSize)r * mPitch;
        if (low > high)
        {
            std::memset(m, 0, (size_t)rect.width);   // an empty band keeps nothing
            continue;
        }
        const k16s* h = hData + ((kSize)rect.y + (kSize)r) * (kSize)columns + (kSize)rect.x;
        ThresholdRow(h, m, rect.width, (k16s)low, (k16s)high);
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
}
