/* Grid records, region-to-pixel conversion and surface input data of the vision library.
 * A grid axis samples position offset + i * scale for index i; lengths in mm. */
#ifndef QVL_UTILS_H
#define QVL_UTILS_H

#include <kApi/kApiDef.h>

namespace Qvl
{
template <typename T> struct Region2d;
template <typename T> struct Region3d;
class Surface;

/* double: start and size in mm; int: first index and number of indices. */
template <typename T>
struct RunLength
{
    T start;
    T length;
};

/* int: first column, first row, number of columns, number of rows (the first index may be
 * negative when unclipped). */
template <typename T>
struct Rect2d
{
    T x;
    T y;
    T width;
    T height;
};

/* Rect2d, then the first height index and the number of height indices. */
template <typename T>
struct Rect3d
{
    T x;
    T y;
    T width;
    T height;
    T z;
    T depth;
};

/* A surface in grid terms. Both handles are borrowed from the surface, which stays their owner. */
struct SurfaceInputData
{
    k32u width;               /* columns */
    k32u height;              /* rows */
    kPoint3d64f offset;       /* mm position of column 0, row 0, height index 0 */
    kPoint3d64f scale;        /* mm per step */
    void* heights;            /* layer 0 (kArray2), or null */
    void* intensity;          /* layer 1 (kArray2), or null */
};

/* The kCore type of items of T; only unsigned char, short, double, kPoint3d32s and kPoint3d64f. */
template <typename T> kType GetkType();
template <> kType GetkType<unsigned char>();
template <> kType GetkType<short>();
template <> kType GetkType<double>();
template <> kType GetkType<kPoint3d32s>();
template <> kType GetkType<kPoint3d64f>();

/* Offset, scale and layers 0 and 1 of `surface`. Throws -997 for a null `data`. */
void RetrieveSurfaceInputData(const Surface& surface, SurfaceInputData* data);

/* The offset a surface message reports for reference index `index`. Throws -997 for a null
 * message, else the query's status when it fails. */
kPoint3d64f GetSurfaceItemOffset(void* surfaceMsg, int index);

/* Region-to-pixel conversions: the indices whose sample positions lie inside the region, each
 * end widened by at most one index when it lies within `tolerance` (mm per axis; null: none),
 * limited to the grid when `clip` is nonzero. An empty result has a count of 0; a zero or
 * non-finite scale, or a non-finite position, gives count 0. Region angles are ignored. */
void GetRegionPixel(unsigned int count, double offset, double scale, const RunLength<double>* region,
                    RunLength<int>* pixels, double* tolerance, int clip);
/* Either count 0 makes both 0. */
void GetRegionPixel(unsigned int width, unsigned int height, const kPoint64f& offset, const kPoint64f& scale,
                    const Region2d<double>* region, Rect2d<int>* pixels, kPoint64f* tolerance, int clip);
/* The X-Z plane of a profile: x, width along X (clipped to `width`), y, height along Z, clipped
 * to the 16-bit index range -32768..32767. */
void GetRegionXZPixel(unsigned int width, const kPoint64f& offset, const kPoint64f& scale,
                      const Region2d<double>* region, Rect2d<int>* pixels, kPoint64f* tolerance, int clip);
/* The height axis is never clipped; any count 0 makes all three 0. */
void GetRegionPixel(unsigned int width, unsigned int height, const kPoint3d64f& offset, const kPoint3d64f& scale,
                    const Region3d<double>* region, Rect3d<int>* pixels, kPoint3d64f* tolerance, int clip);
void GetRegionPixel(const SurfaceInputData* data, const Region3d<double>* region, Rect3d<int>* pixels,
                    kPoint3d64f* tolerance, int clip);
}

#include <QdkVisionLib/Alignment/Anchor.h>

#endif
