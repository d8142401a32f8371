/* Rigid transforms, the pixel runs of rotated surface regions and the sensor's alignment.
 *
 * Transforms follow the platform: a point p maps to R*p + t; angles are in degrees, positive
 * turning +x toward +y about the vertical axis. */
#ifndef QHL_TRANSFORM_UTILS_H
#define QHL_TRANSFORM_UTILS_H

#include <QdkHelperLib/QhlInputUtils.h>
#include <kW3d/kW3dTransform3d.h>

/* One row of a region: its first covered column and the number of covered columns (0: none).
 * Run lists are kArrayLists of kBytes_GetType(12) items, one per row of the region's box. */
#ifndef QHL_REGION_RUN_DEFINED
#define QHL_REGION_RUN_DEFINED
typedef struct QhlRegionRun
{
    k32s row;
    k32s firstColumn;
    k32s count;
} QhlRegionRun;
#ifdef __cplusplus
static_assert(sizeof(QhlRegionRun) == 12, "run items are 12 bytes");
#endif
#endif

/* out = Rx(rx) * Ry(-ry) * Rz(rz) * in and out = Rz(rz) * Ry(-ry) * Rx(rx) * in (translation
 * column included, so the turn acts after `in`); a positive ry turns +x toward +z. Return 1. */
kStatus QhlRotateXYZ(const kW3dTransform3d* in, k64f rx, k64f ry, k64f rz, kW3dTransform3d* out);
kStatus QhlRotateZYX(const kW3dTransform3d* in, k64f rx, k64f ry, k64f rz, kW3dTransform3d* out);

/* p maps to Rz(angle) * p + (x, y, z). */
kW3dTransform3d QdkVibrationCorrect_CreateTransformXYZ(k64f angle, k64f x, k64f y, k64f z);
kW3dTransform3d QhlCreateTransform(k64f angle, k64f x, k64f y, k64f z);
/* p maps to Rz(-angle) * (p - (x, y, z)): undoes QhlCreateTransform. */
kW3dTransform3d QhlCreateInverseTransform(k64f angle, k64f x, k64f y, k64f z);
/* q maps to p + Rz(angle) * (q - p). */
kW3dTransform3d QhlGetRotationAroundPoint(kPoint3d64f point, k64f angle);
/* A turn by the region's zAngle (reverse: by -zAngle) about the vertical axis through its centre
 * (x + width/2, y + length/2, z + height/2). Return 1. */
kStatus QhlGetRotationTransform(const QdkRegion3d64f* region, kW3dTransform3d* out);
kStatus QhlGetReverseRotationTransform(const QdkRegion3d64f* region, kW3dTransform3d* out);

/* The covered columns of one row of a pixel parallelogram c0..c3 (pixel units: x column, y row;
 * c0 the top corner, c1 the next one on the right, c2 opposite, c3 on the left) with s1 the
 * column change per row along c0-c3 and s2 along c3-c2 (-DBL_MAX: none), limited to `rect`.
 * Rows outside the box or the corners give first = rect.x, count 0; an axis-aligned region
 * covers the whole box row. Returns 1. */
kStatus QhlSurfaceRegionXatY(const QhlRect3d32s& rect, const kPoint64f (&corners)[4], k64f s1, k64f s2,
                             kBool axisAligned, int row, int* first, int* count);
/* The same with a corner array; a count other than 4 or null corners give first = rect.x, count 0. */
kStatus QhlSurfaceRegionXatY(const QhlRect3d32s* rect, const kPoint64f* corners, int cornerCount, k64f s1, k64f s2,
                             kBool axisAligned, int row, int* first, int* count);

/* The runs of a (possibly rotated) surface region, one per row of its clipped pixel box (the box
 * of the turned corners, within 0.0005 mm), and its raw-height index band [zStart, zEnd).
 * A region is axis-aligned when |zAngle| < 0.001 degree or an edge lies within 2^-23 pixel of a
 * row. A list in *runs is emptied (-980 when it has another item type); else a new one is made.
 * Returns the first failing status, or 1. `zStart`, `zEnd` and `runs` may be null. */
kStatus QhlAnchorSurfaceRegionRLE0(const QhlInputData* data, const QdkRegion3d64f* region, int* zStart, int* zEnd,
                                   kArrayList* runs);
/* The same after moving the region by the tool's anchor, unless `alreadyAnchored` is set. */
kStatus QhlAnchorSurfaceRegionRLE(kObject tool, const QhlInputData* data, const QdkRegion3d64f* region,
                                  kBool alreadyAnchored, int* zStart, int* zEnd, kArrayList* runs);
/* The runs of the parallelogram of four corners in mm, given in either turning sense. A null
 * `runs` does nothing; a list of another item type throws -980; failures throw their status
 * (Qo::Exception). A new list gets `allocator`. */
void QhlRLEGiven4Points(const QhlInputData* data, const kPoint64f* points, kArrayList* runs, kAlloc allocator);

/* The sensor's offsets (X, Y, Z) and angles (XAngle, YAngle, ZAngle) from the platform file
 * "_live.tfm"; all six null (-DBL_MAX) when the file or any value is missing. Either output may
 * be null. */
void QhlGetSensorAlignment(kAlloc allocator, kPoint3d64f* offsets, kPoint3d64f* angles);

#endif
