/* Surface opening: the search for one round opening (a hole) of a nominal radius in a surface's
 * height map, with the reference surface around it taken from reference rectangles or a ring.
 *
 * How the search works (this platform's own search; the fields of the parameter block are read
 * as listed there):
 * 1. The search region (block offsets 0 to 40) becomes a rectangle of cells of the height map
 *    (cells whose centre lies inside it). A cell is measured when its height is not null and its
 *    z lies inside the region's z band; every other cell counts as missing.
 * 2. The reference surface is a plane z = level + slopeX * x + slopeY * y. With automatic tilt it
 *    is fitted by least squares; with custom tilt its slopes come from the X and Y angles
 *    (slopeY = tan X, slopeX = tan Y / cos X) and only its level is fitted. The first plane starts
 *    at the median height (over the custom tilt, if any) of the measured cells on the border ring
 *    of the search region (of the whole region when the ring has none), and is then fitted four
 *    times on the measured cells of the search region that do not lie below it by the edge drop.
 *    A hole that takes less than half of the ring, however much of the region it covers, is thus
 *    left out of the plane.
 * 3. A cell is inside the opening when it is missing or lies below the reference plane by at
 *    least the edge drop: the depth limit (offset 180) when it is above 0, else offset 144. The
 *    first centre is the centroid of the inside cells of the search region.
 * 4. Each round (at most the iteration count, offset 204): the plane is fitted again on the
 *    measured cells of the reference rectangles placed at the current centre (without rectangles,
 *    on the ring R + T to R + T + R / 2 around it); from the centre, rays at evenly spread angles
 *    (the ray count, offset 208) walk outward in steps of a quarter cell up to
 *    R + T + reach * R / 2 (reach: offset 188 in percent) and stop at the search region's border.
 *    A ray's edge point is its first step from an inside cell onto a cell that is not inside,
 *    placed between the two steps where the drop is crossed. A least-squares circle through the
 *    edge points follows; points farther from it than the residual limit (offset 196, percent of
 *    R, at least one cell) are dropped and the circle fitted again. The round ends the search when
 *    the centre moved by less than a hundredth of a cell.
 * 5. The opening is found when at least 3 edge points remain, their share of the rays (in
 *    percent) reaches the match threshold (offset 172), the radius lies within R +- T and, without
 *    partial detection (offset 124 = 0), the whole circle lies inside the search region.
 *
 * The sample list holds one kPoint64f per ray of the last round: the edge point in mm, or x and y
 * null when the ray gave none or its point was dropped. */
#ifndef QV_SURFACE_OPENING_H
#define QV_SURFACE_OPENING_H

#include <kApi/kApiDef.h>
#include <kApi/kObject.h>

kBeginHeader

typedef kObject QvSurfaceOpening;

/* The parameter block: 224 bytes, f64 fields on 4-byte boundaries. The rectangle array is
 * pointer-sized here (handles are 64-bit), which moves the trailing zero bytes to 220. */
#pragma pack(push, 4)
typedef struct SurfaceOpeningParams
{
    k64f regionX, regionY, regionZ;             /* 0: search region, mm */
    k64f regionWidth, regionLength, regionHeight;
    k32s kind;                                  /* 48: 1, an opening below the surface (the only kind) */
    k64f scaleX, scaleY, scaleZ;                /* 52: mm per column, row and height unit */
    k64f nominalRadius;                         /* 76: R, mm, above 0 */
    k64f radiusTolerance;                       /* 84: T, mm, 0 or more */
    kByte reserved0[32];                        /* 92 */
    k32s partialDetection;                      /* 124: 1 lets the circle reach past the search region */
    kByte reserved1[16];                        /* 128 */
    k64f edgeDrop;                              /* 144: mm below the reference surface that count as inside */
    k64f xAngle;                                /* 152: custom tilt, degrees */
    k64f yAngle;                                /* 160 */
    k32s autoTilt;                              /* 168: 1 fits the tilt, 0 takes the angles */
    k64f matchThreshold;                        /* 172: percent of the rays that must find an edge */
    k64f depthLimit;                            /* 180: mm; above 0 it replaces the edge drop */
    k64f rayReach;                              /* 188: percent of R / 2 that rays reach past R + T */
    k64f residualLimit;                         /* 196: percent of R an edge point may lie off the circle */
    k32s iterationCount;                        /* 204: rounds at most, 1 to 100 */
    k32s rayCount;                              /* 208: rays, 3 to 3600 */
    kArray1 referenceRects;                     /* 212: kArray1 of kRect64f relative to the centre, or null */
    kByte reserved2[4];                         /* 220 */
} SurfaceOpeningParams;
#pragma pack(pop)

/* A search from the block, which is copied, together with its reference rectangles (corner x, y
 * relative to the opening's centre, width, height). `context` is not read; a null allocator is
 * the default one. A null argument, a rectangle array of another item type or a block field
 * outside its range (kind other than 1, scales not above 0, R not above 0, T below 0, a negative
 * edge drop, depth limit or reach, residual limit not above 0, counts outside their ranges,
 * non-finite values) gives kERROR_PARAMETER. */
kFx(kStatus) QvSurfaceOpening_Construct(QvSurfaceOpening* opening, const SurfaceOpeningParams* params, kObject context,
                                        kAlloc alloc);

/* Searches the k16s height array (rows x columns) whose cell (0, 0) lies at *offset. Every output
 * pointer may be null. Found: *centre the opening's centre (z the reference surface there),
 * *radius its radius, *bottom the centre with z the mean height of the measured cells within half
 * the radius (z null when there are none), *depth centre z minus bottom z (or null), *deviation
 * the root mean square distance of the edge points from the circle, plane[6] = {X angle, Y angle
 * (degrees), slope x, slope y, edge points, rays}. Not found: every output null (plane[4] and
 * plane[5] still the counts); the status is 1 all the same. `anchor` and the reserved arguments
 * are not read: the caller places the search region. A null search, array or offset, or an array
 * of another item type gives kERROR_PARAMETER; a custom tilt of 90 degrees gives kERROR_PARAMETER. */
kFx(kStatus) QvSurfaceOpening_Apply(QvSurfaceOpening opening, kArray2 ranges, const kPoint3d64f* offset,
                                    const kPoint3d64f* anchor, kObject reserved, kPoint3d64f* centre, kPoint3d64f* bottom,
                                    k64f* depth, k64f* deviation, k64f* radius, k64f* plane, void* reserved1,
                                    void* reserved2, void* reserved3, void* reserved4);

/* The sample list of the last Apply (kArrayList of kPoint64f), owned by the search; empty before. */
kFx(kArrayList) QvSurfaceOpening_Samples(QvSurfaceOpening opening);

/* The search's copy of its parameter block, or null. */
kFx(const SurfaceOpeningParams*) QvSurfaceOpening_Params(QvSurfaceOpening opening);

/* The result of the last Apply: centre and radius (null when not found). */
kFx(kPoint3d64f) QvSurfaceOpening_Centre(QvSurfaceOpening opening);
kFx(k64f) QvSurfaceOpening_Radius(QvSurfaceOpening opening);

/* For test programs: a process-wide observer called at the end of every Apply with the search,
 * before the outputs are written, so that it can read the block and the rectangles (still the
 * caller's) and replace the result (SetResult) or the samples. Null removes it. Not locked. */
typedef void (*QvSurfaceOpeningObserverFx)(void* context, QvSurfaceOpening opening);
kFx(void) QvSurfaceOpening_SetObserver(QvSurfaceOpeningObserverFx observer, void* context);
/* Replaces the centre and radius that Apply reports; the other outputs follow: the bottom point
 * takes the centre with a null z, depth and deviation become null. */
kFx(kStatus) QvSurfaceOpening_SetResult(QvSurfaceOpening opening, const kPoint3d64f* centre, k64f radius);

kEndHeader

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(SurfaceOpeningParams) == 224, "the parameter block is 224 bytes");
static_assert(offsetof(SurfaceOpeningParams, kind) == 48, "block layout");
static_assert(offsetof(SurfaceOpeningParams, scaleX) == 52, "block layout");
static_assert(offsetof(SurfaceOpeningParams, nominalRadius) == 76, "block layout");
static_assert(offsetof(SurfaceOpeningParams, radiusTolerance) == 84, "block layout");
static_assert(offsetof(SurfaceOpeningParams, reserved0) == 92, "block layout");
static_assert(offsetof(SurfaceOpeningParams, partialDetection) == 124, "block layout");
static_assert(offsetof(SurfaceOpeningParams, reserved1) == 128, "block layout");
static_assert(offsetof(SurfaceOpeningParams, edgeDrop) == 144, "block layout");
static_assert(offsetof(SurfaceOpeningParams, xAngle) == 152, "block layout");
static_assert(offsetof(SurfaceOpeningParams, yAngle) == 160, "block layout");
static_assert(offsetof(SurfaceOpeningParams, autoTilt) == 168, "block layout");
static_assert(offsetof(SurfaceOpeningParams, matchThreshold) == 172, "block layout");
static_assert(offsetof(SurfaceOpeningParams, depthLimit) == 180, "block layout");
static_assert(offsetof(SurfaceOpeningParams, rayReach) == 188, "block layout");
static_assert(offsetof(SurfaceOpeningParams, residualLimit) == 196, "block layout");
static_assert(offsetof(SurfaceOpeningParams, iterationCount) == 204, "block layout");
static_assert(offsetof(SurfaceOpeningParams, rayCount) == 208, "block layout");
static_assert(offsetof(SurfaceOpeningParams, referenceRects) == 212, "block layout");
static_assert(offsetof(SurfaceOpeningParams, reserved2) == 220, "block layout");
#endif

#endif
