/* Line fits in the plane. */
#ifndef K_VS_LINE2D_H
#define K_VS_LINE2D_H

#include <kApi/kApiDef.h>

kBeginHeader

/* Ordinary least squares of y on x: y = slope * x + intercept. Fewer than 2 points, or x values
 * without spread, give -997 and leave the outputs unchanged. */
kFx(kStatus) kVsLine2d_FitPoint64f(const kPoint64f* points, kSize count, k64f* slope, k64f* intercept);

kEndHeader

#endif
