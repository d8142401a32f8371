/* Minimum circumscribed circle of a 2-D point set and the steps it is built from. */
#ifndef QVL_FIT_CIRCUMSCRIBED_H
#define QVL_FIT_CIRCUMSCRIBED_H

#include <kApi/kApiDef.h>
#include <QdkVisionLib/Fitting/FitLine.h>

#include <vector>

namespace Qvl
{
/* The smallest circle containing all points: starts from the circle about the centroid through
 * the farthest point and shrinks it while its contacts leave a point-free arc above 180 degrees.
 * Points within FLT_EPSILON of the circle are contacts; a repeated point counts once. outerRadius
 * equals radius; innerRadius is the distance of the nearest point from the centre reported (the
 * first of equals), which innerPoints receives; both stay null and empty when the centre is null.
 * outerPoints and definingPoints receive the first three contacts in angle order. Every output
 * may be null. Fewer than 3 points (or a null array) leave everything null and the lists empty;
 * 3 points give the circle through them, however obtuse. Collinear first contacts leave centre
 * and radius null. Throws -988 when fewer than two contacts remain (all points equal). */
void FitCircle_MCC(const kPoint64f* points, unsigned count, kPoint64f* centre, double* radius, double* outerRadius,
                   double* innerRadius, std::vector<kPoint64f>* outerPoints, std::vector<kPoint64f>* innerPoints,
                   std::vector<kPoint64f>* definingPoints);

/* Stores each contact's angle about centre (degrees) in its z and sorts the contacts by it.
 * Returns true when no point-free arc exceeds 180 degrees; otherwise false with the two contacts
 * bounding the first such arc in pair (one contact gives it twice). contacts must not be empty. */
bool CheckLargePointFreeInterval(std::vector<kPoint3d64f>& contacts, kPoint64f centre, std::vector<kPoint64f>& pair);

/* Moves the centre along searchLine from startCentre towards endPoint (strictly between them)
 * until a further point reaches the circle through the pair points (the first point in input
 * order whose circle holds every point within FLT_EPSILON); rewrites the working distances and
 * replaces the contacts. Without such a point the result is the circle on the two pair points as
 * diameter, or the unchanged circle when the pair holds one point. */
void ShrinkCircle(const kPoint64f* points, unsigned count, std::vector<kPoint3d64f>& working,
                  std::vector<kPoint3d64f>& contacts, std::vector<kPoint64f>& pair, const Line2d<kPoint64f>& searchLine,
                  kPoint64f startCentre, kPoint64f endPoint, kPoint64f* newCentre, double* newRadius);

/* For test programs: true keeps the fit to its baseline code where the processor offers wider
 * instructions (the results are the same either way); false returns to the choice by processor. */
void FitCircle_MCC_UseBaseline(bool baseline);

/* false when an entry of list lies within FLT_EPSILON of point in both x and y. */
bool CheckPointExclusion(kPoint64f point, const std::vector<kPoint3d64f>& list);
}

#endif
