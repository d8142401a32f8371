/* Affine transforms of the plane: the rows of a 2 x 3 matrix [R | t]; a point p maps to R*p + t.
 * Same rules as kW3dTransform3d: each building step is applied after the given transform, angles
 * in degrees, positive counter-clockwise, outputs may alias inputs. */
#ifndef K_W3D_TRANSFORM2D_H
#define K_W3D_TRANSFORM2D_H

#include <kApi/kApiDef.h>

kBeginHeader

typedef struct kW3dTransform2d
{
    k64f xx, xy, xt;
    k64f yx, yy, yt;
} kW3dTransform2d;

kFx(kStatus) kW3dTransform2d_Identity(kW3dTransform2d* transform);
kFx(kStatus) kW3dTransform2d_Translate(const kW3dTransform2d* transform, k64f x, k64f y, kW3dTransform2d* out);
kFx(kStatus) kW3dTransform2d_Rotate(const kW3dTransform2d* transform, k64f angle, kW3dTransform2d* out);
/* out = a followed by b. */
kFx(kStatus) kW3dTransform2d_Mul(const kW3dTransform2d* a, const kW3dTransform2d* b, kW3dTransform2d* out);
kFx(kStatus) kW3dTransform2d_Apply(const kW3dTransform2d* transform, k64f x, k64f y, k64f* xOut, k64f* yOut);

kEndHeader

#endif
