/* Affine transforms of 3-D space. A transform holds the rows of a 3 x 4 matrix [R | t]; a point p
 * maps to R*p + t. Building functions return "the given transform followed by the new step", so a
 * chain of calls reads in the order the steps are applied. Angles are in degrees; rotations are
 * right-handed (a positive angle turns counter-clockwise when looking down the axis towards the
 * origin). Every output may be the same record as an input. */
#ifndef K_W3D_TRANSFORM3D_H
#define K_W3D_TRANSFORM3D_H

#include <kApi/kApiDef.h>

kBeginHeader

typedef struct kW3dTransform3d
{
    k64f xx, xy, xz, xt;
    k64f yx, yy, yz, yt;
    k64f zx, zy, zz, zt;
} kW3dTransform3d;

kFx(kStatus) kW3dTransform3d_Identity(kW3dTransform3d* transform);
/* out = translation(x, y, z) after transform */
kFx(kStatus) kW3dTransform3d_Translate(const kW3dTransform3d* transform, k64f x, k64f y, k64f z, kW3dTransform3d* out);
/* out = rotation by angle degrees about the axis (ax, ay, az) through the origin, after transform;
 * the axis need not be a unit vector but must not be zero (-997). */
kFx(kStatus) kW3dTransform3d_Rotate(const kW3dTransform3d* transform, k64f ax, k64f ay, k64f az, k64f angle, kW3dTransform3d* out);
/* out = a followed by b (the matrix product b * a). */
kFx(kStatus) kW3dTransform3d_Mul(const kW3dTransform3d* a, const kW3dTransform3d* b, kW3dTransform3d* out);
kFx(kStatus) kW3dTransform3d_Apply(const kW3dTransform3d* transform, k64f x, k64f y, k64f z, k64f* xOut, k64f* yOut, k64f* zOut);
/* Maps `count` points; `output` may be `input`. */
kFx(kStatus) kW3dTransform3d_ApplyNPoint3d64f(const kW3dTransform3d* transform, const kPoint3d64f* input, kSize count, kPoint3d64f* output);

kEndHeader

#endif
