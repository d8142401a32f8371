/* Filters on surface data that thin out the selection mask of a region before its cells are
 * used. They change the mask in place and only ever clear cells. */
#ifndef QVL_FILTER_H
#define QVL_FILTER_H

#include <kApi/kApiDef.h>
#include <Qo/QoObject.h>
#include <QdkVisionLib/Common/Common.h>
#include <QdkVisionLib/Utils/Utils.h>
#include <QdkVisionLib/Common/MaskUniformSurface.h>

namespace Qvl
{
/* Clears every selected cell of `mask` whose height (layer 0, row rect.y + r, column rect.x + c)
 * is null and, when neither limit is null (-DBL_MAX), every one outside [minZ, maxZ] mm, both
 * limits inclusive after rounding to raw heights. Nothing happens for a null mask, a surface
 * without a height layer, an empty box, a box not inside the height layer or a mask smaller
 * than the box. */
void ThresholdHeight(const Surface& surface, double minZ, double maxZ, Rect2d<int> rect, Qo::Object<void*> mask);

/* The same on a region's own box and mask (built first when needed); the cleared cells stay
 * cleared until the region rebuilds its mask. */
void ThresholdHeight(const Surface& surface, double minZ, double maxZ, ROI& roi);
}

#endif
