/* Circle fits of 2-D point sets: the dispatcher and the least-squares fits. */
#ifndef QVL_FIT_CIRCLE_H
#define QVL_FIT_CIRCLE_H

#include <kApi/kApiDef.h>
#include <QdkVisionLib/Fitting/FitLine.h>

#include <vector>

namespace Qvl
{
/* The fit that FitCircle runs. */
enum CircleType
{
    CIRCLE_TYPE_LEAST_SQUARES = 0,
    CIRCLE_TYPE_MINIMUM_ZONE = 1
};

/* Least-squares circle (rows (2x, 2y, 1) against x^2 + y^2), then, for outlierPercent > 0,
 * count * outlierPercent / 100 removals (truncated, at most count - 3), one at a time of the
 * point farthest from the current circle, refitting after each. centre and radius are null until
 * a circle results; with fewer than 3 points (or a null array) inliers receives the given points
 * and removed is left alone. Otherwise inliers receives the points kept, removed those taken out
 * in order of removal. Every output may be null. Throws status 0 when r^2 is negative, not below
 * FLT_MAX or not a number, or a matrix operation's status (-997 for collinear points). */
void FitCircle_LSC(const kPoint64f* points, unsigned count, double outlierPercent, kPoint64f* centre, double* radius,
                   std::vector<kPoint64f>* inliers, std::vector<kPoint64f>* removed);

/* Fits a circle of `type`. outlierPercent > 0 first removes outliers by least squares, whatever
 * the type, and radiusA and radiusB both receive the least-squares radius; type 1 then fits the
 * minimum zone to the points kept. Without removal, type 0 fits by least squares and also reports
 * the nearest and farthest points (innerPoints, outerPoints) and their distances: when the points
 * give no circle these stay null and empty, while no points at all give nearest +DBL_MAX,
 * farthest -DBL_MAX and one null point in each list. Type 1 fits the minimum zone to all points.
 * The minimum zone gives radiusA the inner and radiusB the outer radius, and its points on the
 * outer and inner circles to outerPoints and innerPoints. Other types fit nothing. usedPoints
 * receives the points fitted, removedPoints the points taken out. Outputs may be null; values
 * not fitted are null. Exceptions of the fits pass through. */
void FitCircle(const kPoint64f* points, unsigned count, double outlierPercent, CircleType type, kPoint64f* centre,
               double* radiusA, double* radiusB, double* farthestDistance, double* nearestDistance,
               std::vector<kPoint64f>* outerPoints, std::vector<kPoint64f>* innerPoints,
               std::vector<kPoint64f>* usedPoints, std::vector<kPoint64f>* removedPoints);

/* Least-squares circle of a kArrayList of kPoint3d64f in the XY plane (plane 0) or the XZ plane
 * (any other value), the third coordinate of the centre being the mean of the points kept. The
 * removed outliers are taken out of the caller's list. Both outputs are required; they are null
 * for at most 2 points or an invalid r^2. Throws -997 for a list of another item type or a
 * missing output, else a matrix or list operation's status. */
void FitCircle_Deprecated(void* list, int plane, double outlierPercent, kPoint3d64f* centre, double* radius);
}

#endif
