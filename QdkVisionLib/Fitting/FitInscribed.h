/* Maximum inscribed circle of a 2-D point set and the convex hull it is bounded by. */
#ifndef QVL_FIT_INSCRIBED_H
#define QVL_FIT_INSCRIBED_H

#include <kApi/kApiDef.h>
#include <QdkVisionLib/Alignment/Anchor.h>
#include <QdkVisionLib/Fitting/FitLine.h>

#include <vector>

namespace Qvl
{
/* The largest circle free of points whose centre is a Voronoi vertex of the points inside their
 * convex hull; its radius is the vertex's distance from its sites. outerRadius is the distance of
 * the farthest point (the last of equals, put in outerPoints), innerRadius that of the nearest
 * (the first of equals). innerPoints is replaced by, and definingPoints appended with, the three
 * sites touching the circle. Every output may be null.
 * Fewer than 2 points or a null array: everything null, lists empty. 2 points: the circle on them
 * as diameter; 3 points: the circle through them (null when collinear); in both cases both radii
 * equal the radius and every list receives all the points. No vertex inside the hull (collinear
 * points): null outputs, empty lists. Throws -988 when the inner or defining points are asked for
 * and the best vertex does not have exactly three distinct sites (four or more co-circular
 * points), -997 for more than INT_MAX / 2 points, or the platform's out-of-memory status when the
 * diagram cannot be built. */
void FitCircle_MIC(const kPoint64f* points, unsigned count, kPoint64f* centre, double* radius, double* outerRadius,
                   double* innerRadius, std::vector<kPoint64f>* outerPoints, std::vector<kPoint64f>* innerPoints,
                   std::vector<kPoint64f>* definingPoints);

/* The convex hull by the monotone chain: its vertices counter-clockwise from the point of smallest
 * x (smallest y among those), the first not repeated, collinear points dropped; points with a
 * coordinate that is not a number are left out. A null array gives an empty hull; 1 to 3 points
 * are returned as given, in input order. Instantiated for Point2d<double>. */
template <typename TPoint>
std::vector<TPoint> ConvexHull(const TPoint* points, unsigned count);
}

#endif
