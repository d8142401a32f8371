// Converts regions given in mm into runs of grid indices, and reads a surface's offset, scale and
// layer handles into a plain record. The conversions share one path: ConvertAxis maps one axis to
// a 64-bit first index and count, the clip helpers cut that span to the grid, and ToInt narrows it
// to int at the end. The rectangle overloads go through ConvertRect for their two axes, the 3-D
// one adds the height axis, and the one taking surface data forwards to it. No state is kept
// between calls, and region and pixel pointers are dereferenced unchecked.
#define QO_SOURCE_PATH "QdkVisionLib/Utils/Utils"

#include <QdkVisionLib/Utils/Utils.h>
#include <QdkVisionLib/Common/Common.h>
#include <QdkVisionLib/Alignment/Anchor.h>

#include <kApi/kObject.h>
#include <kApi/kArray2.h>
#include <Qv/QvSurfaceMsg.h>
#include <Qo/QoException.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace Qvl
{
template <> kType GetkType<unsigned char>() { return kTypeOf(k8u); }
template <> kType GetkType<short>() { return kTypeOf(k16s); }
template <> kType GetkType<double>() { return kTypeOf(k64f); }
template <> kType GetkType<kPoint3d32s>() { return kTypeOf(kPoint3d32s); }
template <> kType GetkType<kPoint3d64f>() { return kTypeOf(kPoint3d64f); }

void RetrieveSurfaceInputData(const Surface& surface, SurfaceInputData* data)
{
    if (!data) QoThrow(kERROR_PARAMETER);

    data->offset = surface.offset;
    data->scale = surface.scale;
    // Cleared before the layers are looked at, so a surface without a usable layer 0 leaves a null
    // handle and a size of 0 by 0.
    data->heights = nullptr;
    data->intensity = nullptr;
    data->width = 0;
    data->height = 0;

    if (!surface.layers.empty() && !surface.layers[0].IsNull())
    {
        data->heights = surface.layers[0].Get();
        // Dimension 1 of the array counts columns and dimension 0 counts rows.
        data->width = (k32u)kArray2_Length(data->heights, 1);
        data->height = (k32u)kArray2_Length(data->heights, 0);
    }
    // Tested apart from layer 0: intensity can be set while width and height are still 0, since
    // those describe layer 0 alone.
    if (surface.layers.size() >= 2)
    {
        data->intensity = surface.layers[1].Get();
    }
}

kPoint3d64f GetSurfaceItemOffset(void* surfaceMsg, int index)
{
    if (!surfaceMsg) QoThrow(kERROR_PARAMETER);

    // An offset of -DBL_MAX on each axis is what the caller sees if the query succeeds without
    // writing one.
    kPoint3d64f offset = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    QoTest(QvSurfaceMsg_OffsetForRef(surfaceMsg, index, &offset));
    return offset;
}

namespace
{
/* Indices are worked out in 64 bits so that far-off regions neither overflow nor wrap; the
 * stored results saturate to the 32-bit range. Inside that range nothing differs. */
typedef long long Index;

// Covers the indices first to first + count - 1. The count may be 0 or negative, and first keeps
// its value even then.
struct Span
{
    Index first;
    Index count;
};

/* Beyond every 32-bit index, yet safe to truncate to 64 bits. */
const double kIndexLimit = 4294967296.0;

// Converting a double outside the range of a 64-bit integer is undefined, so the quotient is
// limited before any cast. NaN must be ruled out beforehand.
inline double ClampIndex(double q)
{
    return std::min(std::max(q, -kIndexLimit), kIndexLimit);
}

/* One axis: start s and size n in mm onto the grid offset o, scale c. */
Span ConvertAxis(double s, double n, double o, double c, const double* tolerance)
{
    if (c == 0.0 || !std::isfinite(c)) return {0, 0};

    // The two ends in index units. With offset 0, scale 0.5, start 1.2 and size 2, u is 2.4 and v
    // is 6.4.
    const double u = (s - o) / c;
    const double v = (s + n - o) / c;
    if (!std::isfinite(u) || !std::isfinite(v)) return {0, 0};

    // Wholly beyond the index range on one side: nothing to represent.
    if (u > kIndexLimit && v > kIndexLimit) return {(Index)kIndexLimit, 0};
    // Keeps the side on which the region lies: the first index later saturates to the smallest
    // int, with a count of 0.
    if (u < -kIndexLimit && v < -kIndexLimit) return {-(Index)kIndexLimit, 0};

    // When just one end is far off, the span is kept and that end is pulled in to the limit.
    const double uc = ClampIndex(u);
    const double vc = ClampIndex(v);
    Index first;
    Index last;

    if (!tolerance)
    {
        // Rounds both ends inwards: 2.4 and 6.4 give indices 3 to 6, a count of 4.
        first = (Index)std::ceil(uc);
        last = (Index)std::floor(vc);
    }
    else
    {
        // The tolerance in index units, so that it compares directly with uc and vc.
        const double tp = *tolerance / c;

        // Each end moves by at most one index: the tolerance only absorbs rounding noise.
        Index k = (Index)uc;
        // The cast truncates toward zero, so for values at or below 0 one is subtracted to get an
        // index below the end: -2.3 truncates to -2 and gives -3.
        Index lower = (uc > 0.0) ? k : k - 1;
        // With uc 3.02 and tp 0.05, index 3 lies above 2.97 and is taken, where rounding up would
        // give 4.
        first = ((double)lower > uc - tp) ? lower : lower + 1;

        k = (Index)vc;
        lower = (vc > 0.0) ? k : k - 1;
        // The mirror case: with vc 6.98 and tp 0.05, index 7 lies below 7.03 and is taken, where
        // rounding down would give 6.
        last = ((double)(lower + 1) < vc + tp) ? lower + 1 : lower;
    }
    // A region between two samples comes out empty: ends 2.2 and 2.8 give first 3, last 2 and a
    // count of 0.
    return {first, last - first + 1};
}

/* Clipping steps 2 and 3: a start before the grid and an end past it. */
inline void ClipEnds(Span& span, Index size)
{
    // The start must be moved to 0 before the far end is tested. First -3, count 10 on 5 cells
    // becomes first 0, count 7, then count 5.
    if (span.first < 0)
    {
        span.count = std::max(span.first + span.count, (Index)0);
        span.first = 0;
    }
    if (span.first + span.count > size)
    {
        span.count = std::max(size - span.first, (Index)0);
    }
}

inline void ClipAxis(Span& span, Index size)
{
    // A start past the grid keeps its index and loses only its count.
    if (span.first >= size)
    {
        span.count = 0;
        return;
    }
    ClipEnds(span, size);
}

inline int ToInt(Index value)
{
    return (int)std::min(std::max(value, (Index)INT_MIN), (Index)INT_MAX);
}

/* The 2-D conversion in 64-bit spans; `xz` clips the second axis to the 16-bit index range. */
void ConvertRect(Index width, Index height, bool xz, double offsetX, double offsetY, double scaleX,
                 double scaleY, const double* toleranceX, const double* toleranceY, double x, double y,
                 double sizeX, double sizeY, int clip, Span& outX, Span& outY)
{
    outX = ConvertAxis(x, sizeX, offsetX, scaleX, toleranceX);
    outY = ConvertAxis(y, sizeY, offsetY, scaleY, toleranceY);

    if (clip)
    {
        if (!xz)
        {
            // One axis starting past its end empties the rectangle. Both first indices then stay
            // unclipped, so the other may still be negative.
            if (outX.first >= width || outY.first >= height)
            {
                outX.count = 0;
                outY.count = 0;
            }
            else
            {
                ClipEnds(outX, width);
                ClipEnds(outY, height);
            }
        }
        else
        {
            const Index kLow = -32768;
            // One past the last allowed index, as width is for the columns.
            const Index kHigh = 32768;
            if (outX.first >= width || outY.first >= kHigh)
            {
                outX.count = 0;
                outY.count = 0;
            }
            else
            {
                ClipEnds(outX, width);
                if (outY.first < kLow)
                {
                    // First -32770 with count 10 loses the two indices below the range and becomes
                    // first -32768, count 8.
                    outY.count = std::max(outY.first + outY.count - kLow, (Index)0);
                    outY.first = kLow;
                }
                if (outY.first + outY.count > kHigh)
                {
                    outY.count = std::max(kHigh - outY.first, (Index)0);
                }
            }
        }
    }

    // A negative count (a region of negative size) is left as it is.
    if (outX.count == 0 || outY.count == 0)
    {
        outX.count = 0;
        outY.count = 0;
    }
}

inline void StoreRect(const Span& sx, const Span& sy, Rect2d<int>* pixels)
{
    pixels->x = ToInt(sx.first);
    pixels->width = ToInt(sx.count);
    pixels->y = ToInt(sy.first);
    pixels->height = ToInt(sy.count);
}
}

void GetRegionPixel(unsigned int count, double offset, double scale, const RunLength<double>* region,
                    RunLength<int>* pixels, double* tolerance, int clip)
{
    Span span = ConvertAxis(region->start, region->length, offset, scale, tolerance);
    if (clip) ClipAxis(span, (Index)count);

    pixels->start = ToInt(span.first);
    pixels->length = ToInt(span.count);
}

void GetRegionPixel(unsigned int width, unsigned int height, const kPoint64f& offset, const kPoint64f& scale,
                    const Region2d<double>* region, Rect2d<int>* pixels, kPoint64f* tolerance, int clip)
{
    Span sx;
    Span sy;
    ConvertRect(width, height, false, offset.x, offset.y, scale.x, scale.y,
                tolerance ? &tolerance->x : nullptr, tolerance ? &tolerance->y : nullptr,
                region->x, region->y, region->width, region->height, clip, sx, sy);
    StoreRect(sx, sy, pixels);
}

void GetRegionXZPixel(unsigned int width, const kPoint64f& offset, const kPoint64f& scale,
                      const Region2d<double>* region, Rect2d<int>* pixels, kPoint64f* tolerance, int clip)
{
    Span sx;
    Span sy;
    // The height argument of 0 is a filler: the X-Z branch never reads it.
    ConvertRect(width, 0, true, offset.x, offset.y, scale.x, scale.y,
                tolerance ? &tolerance->x : nullptr, tolerance ? &tolerance->y : nullptr,
                region->x, region->y, region->width, region->height, clip, sx, sy);
    StoreRect(sx, sy, pixels);
}

void GetRegionPixel(unsigned int width, unsigned int height, const kPoint3d64f& offset, const kPoint3d64f& scale,
                    const Region3d<double>* region, Rect3d<int>* pixels, kPoint3d64f* tolerance, int clip)
{
    Span sx;
    Span sy;
    ConvertRect(width, height, false, offset.x, offset.y, scale.x, scale.y,
                tolerance ? &tolerance->x : nullptr, tolerance ? &tolerance->y : nullptr,
                region->x, region->y, region->width, region->height, clip, sx, sy);
    // Converted apart from x and y because clip does not apply to it. The emptiness test is
    // repeated below so that an empty height span also empties x and y.
    Span sz = ConvertAxis(region->z, region->depth, offset.z, scale.z, tolerance ? &tolerance->z : nullptr);

    if (sx.count == 0 || sy.count == 0 || sz.count == 0)
    {
        sx.count = 0;
        sy.count = 0;
        sz.count = 0;
    }

    pixels->x = ToInt(sx.first);
    pixels->width = ToInt(sx.count);
    pixels->y = ToInt(sy.first);
    pixels->height = ToInt(sy.count);
    pixels->z = ToInt(sz.first);
    pixels->depth = ToInt(sz.count);
}

void GetRegionPixel(const SurfaceInputData* data, const Region3d<double>* region, Rect3d<int>* pixels,
                    kPoint3d64f* tolerance, int clip)
{
    // Without layer 0 the width and height are 0, so a clipped conversion comes out empty while an
    // unclipped one still gives indices.
    GetRegionPixel(data->width, data->height, data->offset, data->scale, region, pixels, tolerance, clip);
}
}
