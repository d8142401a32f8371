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

/* Keeps the selected cells of `mask` (rect.height rows, rect.width columns) whose value lies
 * between the lowPercent and highPercent percentiles of the values of all selected cells;
 * cells tied with either bound stay selected. Over the n selected cells the bounds are the values
 * of rank round(lowPercent / 100 * (n - 1)) and round((n - 1) * (highPercent / 100)) from the
 * smallest, halves rounded up. T chooses the value ranked per cell:
 *   unsigned char  the intensity (layer 1),
 *   short          the raw height as stored (layer 0; a null height ranks as -32768),
 *   double         the signed distance of the cell's world point from the plane that FitPlane
 *                  fits to the same rectangle and mask.
 * Nothing happens for a null mask, an empty box, a box not inside the layer, a mask of another
 * size, percents outside [0, 100] or low above high, a missing layer, no selected cell, or (for
 * double) a failed plane fit or distances that are not numbers. A failing cell store throws
 * Qo::Exception with its status, and a failed allocation of the n working entries with
 * kERROR_MEMORY; cells cleared before either stay cleared. Instances exist for the three types
 * above. */
template <typename T>
void ThresholdPercentile(const Surface& surface, double lowPercent, double highPercent, const Rect2d<int>& rect, Qo::Object<void*> mask);

extern template void ThresholdPercentile<unsigned char>(const Surface&, double, double, const Rect2d<int>&, Qo::Object<void*>);
extern template void ThresholdPercentile<short>(const Surface&, double, double, const Rect2d<int>&, Qo::Object<void*>);
extern template void ThresholdPercentile<double>(const Surface&, double, double, const Rect2d<int>&, Qo::Object<void*>);
}

#endif
