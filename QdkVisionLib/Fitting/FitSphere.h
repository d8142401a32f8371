/* Algebraic least-squares sphere fits with stepwise outlier rejection. */
#ifndef QVL_FIT_SPHERE_H
#define QVL_FIT_SPHERE_H

#include <kApi/kApiDef.h>
#include <QdkVisionLib/Common/Common.h>
#include <QdkVisionLib/Utils/Utils.h>

#include <vector>

namespace Qvl
{
/* A point's distance from the sphere surface, with its index in the input. */
struct SphereDistElement
{
    double deviation;
    unsigned index;
};

/* Sphere x^2 + y^2 + z^2 = a x + b y + c z + d through the points by the 4 x 4 normal equations
 * (platform matrices made with `allocator`). With outlierPercent > 0, count * outlierPercent / 100
 * points (truncated, at most count - 4) are rejected in about `steps` steps (0 counts as 1),
 * each step taking out the points of largest |distance to the centre - radius| and refitting.
 * inliers receives the points kept in input order, outliers the rejected points in order of
 * rejection (each step's by descending index); either may be null. Fewer than 4 points (or a
 * null array) give null centre and radius, inliers the given points and an empty outlier list.
 * Throws a matrix operation's status, -996 when |det M| < FLT_EPSILON (an absolute test: small
 * spheres fail), and 0 when r^2 is negative or not finite. */
void FitSphere(const kPoint3d64f* points, unsigned count, kPoint3d64f* centre, double* radius, void* allocator,
               double outlierPercent, std::vector<kPoint3d64f>* inliers, std::vector<kPoint3d64f>* outliers,
               unsigned steps);

/* The same over the surface cells of `rect` that `mask` selects (a kArray2 of k8u, rect.height
 * rows by rect.width columns; cell (r, c) selects surface cell (rect.x + c, rect.y + r)). points
 * is replaced by the world points of the selected cells, in row order; heights are taken as
 * stored, nulls included. Returns with null outputs and nothing else changed when the surface has
 * no 16-bit height layer, the mask is missing, not 8-bit or not of the rectangle's size, or the
 * rectangle is not inside the height layer. */
void FitSphere(const Surface& surface, const Rect2d<int>& rect, void* mask, kPoint3d64f* centre, double* radius,
               std::vector<kPoint3d64f>& points, void* allocator, double outlierPercent,
               std::vector<kPoint3d64f>* inliers, std::vector<kPoint3d64f>* outliers, unsigned steps);
}

#endif
