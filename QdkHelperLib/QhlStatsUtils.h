/* Default regions inside a data source's measurement range, plane equations, sorts, and height
 * statistics of point lists. */
#ifndef QHL_STATS_UTILS_H
#define QHL_STATS_UTILS_H

#include <kApi/kApiDef.h>
#include <Qdk/QdkDef.h>

/* The plane a*x + b*y + c*z + d = 0; (a, b, c) is the normal as given, not normalised. */
typedef struct QhlPlane
{
    k64f a, b, c, d;
} QhlPlane;

/* Clears the record and stores the six values; zAngle is 0. */
void QhlRegionInit(QdkRegion3d64f* out, k64f x, k64f y, k64f z, k64f width, k64f length, k64f height);

/* The default region inside the measurement range of a data source (QdkDataInfo).
 * Without a grid (a count below 1): a square of half the smaller extent, centred on the origin.
 * With a countX by countY grid: region (indexX mod countX, indexY mod countY) of squares of two
 * cells with one cell of gap, the block centred in the range; a negative index centres the
 * square on the origin. z and height are the range's; zAngle is 0. */
void QhlDefaultRegionInit(void* dataInfo, QdkRegion3d64f* out, int countX, int countY, int indexX, int indexY);
/* The same in the X-Z plane. */
void QhlDefaultProfileRegionInit(void* dataInfo, QdkProfileRegion64f* out, int countX, int countZ, int indexX, int indexZ);

/* a, b, c = the normal; d = -(normal . point). */
void QhlToPlane3d(QhlPlane* out, kPlane3d64f plane);
/* a*x + b*y + c*z + d: the distance itself only for a unit normal. */
k64f QhlSignedDistance(QhlPlane plane, kPoint3d64f point);

/* Adds the plane's height above (x, y) to z, so a point at z = 0 lands on the plane. A vertical
 * plane (normal z 0) leaves the point alone. The 32-bit form subtracts in f32. */
void QhlPlaneVerticalIntersect32(kPlane3d64f plane, kPoint3d32f* point);
void QhlPlaneVerticalIntersect64(kPlane3d64f plane, kPoint3d64f* point);

/* ---- sorts ----------------------------------------------------------------------------------
 * All ascending; point arrays are ordered by z and moved as whole records. The arguments are
 * trusted. */

/* Quicksort of the inclusive index range [lo, hi] with the first element as pivot; lo >= hi does
 * nothing. Not stable. The stack depth stays logarithmic, but equal values still cost n^2 time. */
void QhlQuicksort8u(k8u* values, int lo, int hi);
void QhlQuicksort64f(k64f* values, int lo, int hi);
void QhlQuicksort(kPoint3d64f* points, int lo, int hi);

/* Quicksort of n elements on an explicit stack of 100000 levels (the right part first). Returns 1,
 * or -994 (kERROR_FULL) when a segment must be split with the stack full; the array is then only
 * partly sorted. Sorted or equal input needs one level per element, so 100001 of them fail. */
kStatus QhlQuicksortIterations8u(k8u* values, int n);
kStatus QhlQuicksortIterations(kPoint3d64f* points, int n);

/* Stable bubble sort of n elements with early exit. */
void QhlBubbleSort8u(k8u* values, int n);
void QhlBubbleSort64f(k64f* values, int n);
void QhlBubbleSort(kPoint3d64f* points, int n);

/* ---- height statistics ------------------------------------------------------------------------
 * Lists hold kPoint3d64f or 40-byte QhlSurfaceGeneralized3dPoint items (only x, y, z are read).
 * A value is null at -DBL_MAX; a point is null when its z is. The height of p above the plane is
 * n.(p - p0), a distance only for a unit normal. The dispatchers pick the member by the list's
 * item type and return 1 without writing anything for any other type; the members trust the
 * type. Percentile index of n sorted values: round((n - 1) * p / 100), half away from zero. These
 * never fail (1) but for a failed temporary allocation, whose status is returned. */

/* Mean height of the non-null points, and the points of least and greatest height (on ties the
 * last one). Without a non-null point all three are null. */
kStatus QhlComputeAverageHeightFromPlane(const kPlane3d64f* plane, kArrayList list, k64f* average, kPoint3d64f* minPoint, kPoint3d64f* maxPoint);
kStatus QhlComputeAverageHeightFromPlane64f(const kPlane3d64f* plane, kArrayList list, k64f* average, kPoint3d64f* minPoint, kPoint3d64f* maxPoint);
kStatus QhlComputeAverageHeightFromPlaneSurfaceGeneralized3dPoint(const kPlane3d64f* plane, kArrayList list, k64f* average, kPoint3d64f* minPoint, kPoint3d64f* maxPoint);

/* (x, y, height) of the non-null point at the percentile of heights, the index limited to the
 * entries. Nothing is written when no point is non-null. */
kStatus QhlComputePercentileHeightFromPlane(const kPlane3d64f* plane, kArrayList list, k64f percentile, kPoint3d64f* result);
kStatus QhlComputePercentileHeightFromPlane64f(const kPlane3d64f* plane, kArrayList list, k64f percentile, kPoint3d64f* result);
kStatus QhlComputePercentileHeightFromPlaneeSurfaceGeneralized3dPoint(const kPlane3d64f* plane, kArrayList list, k64f percentile, kPoint3d64f* result);

/* Mean height of the sorted non-null entries between the two percentile indices (negative ones
 * taken as 0), with the entries at both ends as (x, y, height); then removes from the list, in
 * place and in order, the null points and those whose height lies outside [low, high]. An index
 * past the last entry leaves the outputs unwritten, and then only the null points are removed. */
kStatus QhlComputeFilterPercentileHeightFromPlane(const kPlane3d64f* plane, kArrayList list, k64f percentileA, k64f percentileB, k64f* average, kPoint3d64f* lowPoint, kPoint3d64f* highPoint);
kStatus QhlComputeFilterPercentileHeightFromPlane64f(const kPlane3d64f* plane, kArrayList list, k64f percentileA, k64f percentileB, k64f* average, kPoint3d64f* lowPoint, kPoint3d64f* highPoint);
kStatus QhlComputeFilterPercentileHeightFromPlaneSurfaceGeneralized3dPoint(const kPlane3d64f* plane, kArrayList list, k64f percentileA, k64f percentileB, k64f* average, kPoint3d64f* lowPoint, kPoint3d64f* highPoint);

/* The same statistics on a kPoint3d64f list (another item type writes nothing), without touching
 * the list; the entries between the indices go into a new kPoint3d64f list in *points, which the
 * caller owns. */
kStatus QhlFilterPercentileHeightPointsFromPlane(const kPlane3d64f* plane, kArrayList list, k64f percentileA, k64f percentileB, k64f* average, kPoint3d64f* lowPoint, kPoint3d64f* highPoint, kArrayList* points);

/* Mean point of the non-null kPoint3d64f points between two z percentiles (clamped to [0, 100]);
 * null unless highPercentile > lowPercentile and two points are non-null. */
kStatus QhlFilterPercentileHeightFromZ(kArrayList list, k64f lowPercentile, k64f highPercentile, kPoint3d64f* mean);

/* Percentile values found by selection (clamped to [0, 100]; above 50 the rank is counted from
 * the largest), and the mean of the list's values between them, limits inclusive (0 when none).
 * The outputs stay null (-DBL_MAX, 255 for bytes) unless highPercentile > lowPercentile and two
 * values are there. Heights are the z of kPoint3d64f points and distances f64 values, nulls left
 * out; bytes have no null, and their mean is truncated. */
kStatus QhlFilterPercentileHeightUnsorted(kArrayList list, k64f lowPercentile, k64f highPercentile, k64f* average, k64f* lowValue, k64f* highValue);
kStatus QhlFilterPercentileDistanceUnsorted(kArrayList list, k64f lowPercentile, k64f highPercentile, k64f* average, k64f* lowValue, k64f* highValue);
kStatus QhlFilterPercentileIntensityUnsorted(kArrayList list, k64f lowPercentile, k64f highPercentile, k8u* average, k8u* lowValue, k8u* highValue);

#endif
