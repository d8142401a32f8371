/* Point-list conversions, a sortedness test, circles through three points and fitted to many,
 * point-to-line distances, robust line fits, points of 3-D lines and the mean of a point list.
 *
 * Lines in the plane are y = slope * x + intercept. A coordinate equal to -DBL_MAX (or -32768 in
 * a kPoint16s) is null. New lists take the allocator of the platform object passed first (the
 * calling tool; null means the default) and belong to the caller. */
#ifndef QHL_POINT_UTILS_H
#define QHL_POINT_UTILS_H

#include <kApi/kApiDef.h>
#include <kApi/kObject.h>
#include <QdkHelperLib/QhlTypes.h>

/* Stride rule of the conversions, with a limit N: up to N items are all taken; above, every
 * floor(n / N)-th from the first, which leaves N to 2N - 1 items. */

/* x, y, z of a list of QhlSurfaceGeneralized3dPoint as a new kPoint3d64f list (N = maxCount; 0
 * takes nothing). Returns 0 for a null list (out untouched), else 1. */
kStatus QhlConvertSurfaceGeneralized3dPointsToPoints64f(kObject tool, kArrayList points, k32u maxCount,
                                                        kArrayList* out);
/* A new kPoint3d32f list (N = 10000, points with a null coordinate left out); null for a null or
 * empty list. */
kArrayList QhlConvertPoints64ToPoints32(kObject tool, kArrayList points);
/* New kPoint64f lists of (x, y) of every point, of the points without a null coordinate, and of
 * (y, x) of every point; null for a null list. */
kArrayList QhlConvert3dPoints64To2dPoints64(kObject tool, kArrayList points);
kArrayList QhlConvert3dPoints64To2dPoints64RemoveNull(kObject tool, kArrayList points);
kArrayList QhlConvert3dPoints64To2dPoints64Flip(kObject tool, kArrayList points);
/* The point in f32; values beyond the f32 range saturate, so a null stays null (-FLT_MAX). */
void QhlConvert3dPoint64to3dPoint32(kPoint3d32f* out, kPoint3d64f point);

/* 1 when the valid points (neither coordinate -32768) are in order: mode 0 x not decreasing,
 * 1 x not increasing, 2 y not decreasing, 3 y not increasing, any other mode any order. */
kBool QhlIsSortedPoints(const kPoint16s* points, int count, int mode);

/* The circle through the first three points of a kPoint3d64f list in the X-Y plane (X-Z when
 * useXZ is nonzero); the remaining centre coordinate is the mean of the three. 0 with a null
 * centre and radius for fewer than three points or collinear ones. */
kBool QhlGetCircleGiven3Points(kArrayList points, int useXZ, kPoint3d64f* centre, k64f* radius);

/* Geometric circle fit in the X-Y plane (at most 256 fixed-point passes, step tolerance 1e-6);
 * centre z is the mean z. Returns 1 when converged, else 0 with the last pass's result; an empty
 * list returns 0 and writes nothing. The reserved words are not read. */
kBool QhlCircleFit(kPointer reserved0, kPointer reserved1, kPointer reserved2, kArrayList points, kPointer reserved3,
                   kPoint3d64f* centre, k64f* radius);

/* (y - slope * x - intercept) / sqrt(1 + slope^2), positive above the line; `foot` (may be null)
 * gets the foot of the perpendicular. */
k64f QhlPointToLineSignedDistance(kPoint64f point, k64f slope, k64f intercept, kPoint64f* foot);

/* RANSAC line fit with samples of max(3, fraction * count) points drawn with replacement
 * (kRandom32u); the largest set of points closer than `threshold` to a sample's line is refitted
 * into slope and intercept. Samples and sets that define no line are passed over. Returns 1.0;
 * 0.0 for null points, too few points or no consensus set (outputs untouched); a failing list
 * construction as its status in f64. */
k64f QhlFitLine64fRansac(const kPoint64f* points, k32u count, k64f fraction, int iterations, k64f threshold,
                         k64f* slope, k64f* intercept);

/* Least-squares fit that drops the point farthest from the previous fit each round, until
 * round(count * keepFraction) (at least 2) points remain. Returns the status of the last fit;
 * kERROR_PARAMETER, with slope and intercept untouched, for fewer than two points or more points
 * to keep than given (keepFraction above 1). */
kStatus QhlFitLine64fIterative(kObject tool, const kPoint64f* points, k32u count, k64f keepFraction, k64f* slope,
                               k64f* intercept);

/* The point of the line at the given x (or y); the direction must have that component. */
void QhlLineSolveForX(kPoint3d64f* out, QhlLine3d line, k64f x);
void QhlLineSolveForY(kPoint3d64f* out, QhlLine3d line, k64f y);

/* The mean of the points without a null coordinate: (0, 0, 0) for an empty list, null when
 * every point has a null coordinate. Returns 1. */
kStatus QhlAveragePoint3d64f(kArrayList points, kPoint3d64f* mean);

#endif
