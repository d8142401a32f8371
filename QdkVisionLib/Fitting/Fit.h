/* Fits of the vision library over the cells of a surface region. */
#ifndef QVL_FIT_H
#define QVL_FIT_H

#include <kApi/kApiDef.h>
#include <QdkVisionLib/Common/Common.h>
#include <QdkVisionLib/Utils/Utils.h>

namespace Qvl
{
/* Least-squares plane through the cells of `rect` (pixel columns and rows of the surface) that
 * `mask` selects: mask, a kArray2 of k8u with rect.height rows and rect.width columns, selects
 * cell (rect.x + c, rect.y + r) when cell (r, c) is not 0. The result is the centroid of the
 * selected cells and the unit normal, turned towards +z. Heights are taken as stored, nulls
 * included: callers clear null cells from the mask first.
 *
 * The moments are exact 64-bit integer sums over pixel indices and raw heights, centred on the
 * mean before they are scaled to mm, so every build gives the same plane bit for bit. Above 8192
 * selected cells the count and the first sums are halved until they are at most 8192, which
 * moves the centroid slightly off the exact mean; that is part of the result.
 *
 * Every failure gives the null plane (all six values -DBL_MAX): fewer than 4 selected cells, a
 * surface without a 16-bit height layer, a null mask or one that is not 8-bit or not of the
 * rectangle's size, a rectangle not inside the height layer. A null plane pointer does nothing. */
void FitPlane(const Surface& surface, const Rect2d<int>& rect, void* mask, kPlane3d64f* plane);

/* The accumulation behind FitPlane: writes the centroid and A, the 3 x 3 row-major scatter
 * matrix of the selected cells in mm (x, y, z order) times the effective count, and returns 1.
 * Returns 0 with A zeroed and the centroid untouched when fewer than 4 cells are selected, the
 * rectangle has no rows, or the inputs are unusable as FitPlane describes. */
int FitPlane_AccumulateSums(const Surface& surface, const Rect2d<int>& rect, void* mask, kPoint3d64f* centroid, double* A);
}

#include <QdkVisionLib/Fitting/FitLine.h>
#include <QdkVisionLib/Fitting/FitCircle.h>
#include <QdkVisionLib/Fitting/FitSphere.h>
#include <QdkVisionLib/Fitting/FitCircumscribed.h>
#include <QdkVisionLib/Fitting/FitInscribed.h>
#include <QdkVisionLib/Fitting/FitZone.h>

#endif
