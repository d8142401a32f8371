/* Raw (unresampled) surfaces. */
#ifndef QHL_RAW_SURFACE_UTILS_H
#define QHL_RAW_SURFACE_UTILS_H

#include <kApi/kApiDef.h>
#include <Qdk/QdkDef.h>

/* The mean raw x step to the right neighbour and raw y step to the lower neighbour over pairs of
 * valid points (z not -32768), rounded half away from zero. A pair starts outside the last row
 * and column. Throws Qo::Exception -999 when no horizontal pair exists, or, with spacingX already
 * written, when no vertical pair exists. */
void QhlRawSurfaceAverageSpacingXAndY(QdkRawSurfaceInput input, int& spacingX, int& spacingY);

#endif
