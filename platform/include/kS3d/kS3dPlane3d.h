/* Plane fits. */
#ifndef K_S3D_PLANE3D_H
#define K_S3D_PLANE3D_H

#include <kApi/kApiDef.h>

kBeginHeader

/* Orthogonal least-squares plane through `count` points: plane->point is the centroid and
 * plane->normal the unit normal (the direction of least spread), oriented with z >= 0 (then y, then
 * x >= 0 when z is 0). Fewer than 3 points, or points that are all (nearly) on one line, give -997
 * and leave the plane unchanged. */
kFx(kStatus) kS3dPlane3d_FitPoint64f(const kPoint3d64f* points, kSize count, kPlane3d64f* plane);

kEndHeader

#endif
