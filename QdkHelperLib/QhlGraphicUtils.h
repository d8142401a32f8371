/* Drawing helpers: point sets, line sets, planes and labels added to a tool framework graphic,
 * and builders of circle-arc point lists.
 *
 * Output id -1 means "not configured": nothing is drawn and the result is 1. Everything a function
 * creates comes from the allocator of its first argument (the calling tool); a null tool stands for
 * the default allocator. A set added to the graphic belongs to the graphic. Point lists handed in
 * hold kPoint3d64f, kPoint3d32f or QhlSurfaceGeneralized3dPoint items; lists are drawn with at most
 * 10000 points taken at a stride (n items above the limit N give ceil(n / floor(n / N)) points). */
#ifndef QHL_GRAPHIC_UTILS_H
#define QHL_GRAPHIC_UTILS_H

#include <kApi/kApiDef.h>
#include <Qdk/QdkDef.h>
#include <QdkHelperLib/QhlTypes.h>

#define QHL_GRAPHIC_PLANE_YZ (4)
#define QHL_GRAPHIC_PLANE_XZ (5)
#define QHL_GRAPHIC_PLANE_XY (6)

/* ---- point-list builders and conversions ------------------------------------------------------ */

/* A new list of kPoint3d32f on the circle of `radius` around `centre` in the plane given by its code
 * (6 XY, 5 XZ, 4 YZ), one point every 5 degrees from startAngle: trunc((end - start) / 5 + 1)
 * points (none when negative), so the last one may lie before endAngle; equal angles give the full
 * circle of 73 points whose last repeats the first; never more than 2^20 points. The caller owns
 * the list; null when it cannot be made or the plane code is unknown. */
kArrayList QhlCreateCircleLinesType(kObject tool, kPoint3d64f centre, k64f radius, k64f startAngle, k64f endAngle, int plane);
/* The same in the XY plane. */
kArrayList QhlCreateCircleLines(kObject tool, kPoint3d64f centre, k64f radius, k64f startAngle, k64f endAngle);

/* x, y, z of the items of a QhlSurfaceGeneralized3dPoint list, at most maxCount taken at the
 * stride, into a new kPoint3d32f list in *out (caller owns). Returns 1; 0 for a null list or one of
 * another item size, leaving *out untouched. A maxCount of 0 gives an empty list. */
kStatus QhlConvertSurfaceGeneralized3dPointsToPoints32f(kObject tool, kArrayList list, k32u maxCount, kArrayList* out);

/* rgb[0] = blue, rgb[1] = green, rgb[2] = red of an ARGB colour; returns 1 (-997 for null rgb). */
kStatus QhlColorToRgb(k32u colour, kByte rgb[3]);

/* ---- adders with caller-chosen style ---------------------------------------------------------- */

/* One point set (marker shape 2) of the point. A failing construction or add destroys the set and
 * returns the status. */
kStatus QhlGraphicAddPoint(kObject tool, QdkGraphic graphic, int id, k32f size, k32u colour, kPoint3d64f point);
/* One point set of the list's points: kPoint3d64f lists without their null points and at most 10000
 * of them, QhlSurfaceGeneralized3dPoint lists likewise (no null test), kPoint3d32f lists as they
 * are; other item types and a null list draw nothing. The caller keeps its list. */
kStatus QhlGraphicAddPoints(kObject tool, QdkGraphic graphic, int id, k32f size, k32u colour, kArrayList list);
/* One line set (a polyline through the points in order) of the list's points, as above. */
kStatus QhlGraphicAddLines(kObject tool, QdkGraphic graphic, int id, k32f width, k32u colour, kArrayList list);
/* One label (default allocator; `object` is not read). id -1 or a null position draws nothing.
 * Returns 1 whatever the platform reports. */
kStatus QhlGraphicAddLabel(kObject object, QdkGraphic graphic, int id, const kChar* text, const kPoint3d32f* position);
/* One plane with the plane's normal and distance normal . point. A null graphic gives -997; a plane
 * with a null value draws nothing. */
kStatus QhlGraphicAddPlane(kObject tool, QdkGraphic graphic, kPlane3d64f plane);
/* The closed outline of an annular sector, one line set: the inner arc forward, the outer arc back
 * and the first point again, at angles that are whole multiples of step from the multiple at or
 * below the start (a negative start turned once by 360). The third argument is not read. A null
 * sector, or a step that is not positive or gives more than 2^20 steps, returns -997. */
kStatus QhlGraphicAddAnnularSector(kObject tool, QdkGraphic graphic, int ignored, k32f width, k32u colour,
                                   const QhlAnnularSector* sector, k64f step);
/* The line y = slope * x + intercept at height z, cut at the x limits of the input item's
 * measurement range (at its y limits when steeper than 45 degrees). A slope of exactly 0 draws
 * nothing. Returns 1 once the point list is made. */
kStatus QhlGraphicAddLineBySlopeIntercept(kObject tool, QdkInputItem inputItem, QdkGraphic graphic, int id, k32f width,
                                          k32u colour, k64f slope, k64f intercept, k64f z);
/* The twelve edges of the region's box, turned by its zAngle about its centre, as one polyline of
 * 16 points (width 2.0). The point list comes from `allocator`. A null graphic (or region) gives
 * -997; a null field draws nothing; any other failure ends the drawing with result 1. */
kStatus QhlGraphicAddBBox(kObject tool, QdkGraphic graphic, k32u colour, const QdkRegion3d64f* region, kAlloc allocator);

/* ---- adders with fixed style (segments are line sets of two points) --------------------------- */

/* QhlGraphicAddPoints with id 0, size 1.0, 0xFF00FFFF. */
kStatus QhlGraphicAddFoundPoints(kObject tool, QdkGraphic graphic, kArrayList list);
/* QhlGraphicAddLines with id 0, width 1.0, 0xFF00FFFF. */
kStatus QhlGraphicAddContourLines(kObject tool, QdkGraphic graphic, kArrayList list);
/* The segment a to b, width 2.0, 0xFFFFFF00; returns 1. */
kStatus QhlGraphicAddFittedLine(kObject tool, QdkGraphic graphic, const kPoint3d64f* a, const kPoint3d64f* b);
/* z = slope * x + intercept (y = 0) across the x range of the input item's measurement range, or
 * between its lower and upper z when it leaves the height band (nothing when it is flat outside the
 * band); width 2.0, 0xFF00FFFF. A null slope or intercept draws nothing. Returns 1. */
kStatus QhlGraphicAddXZLineBySlopeIntercept(kObject tool, QdkInputItem inputItem, QdkGraphic graphic, k64f slope, k64f intercept);
/* Guide lines of a surface measurement of `type` (1 X, 2 Y, 6 angle) at the point across the region,
 * width 1.0, 0xFFFFFF00; a null angle draws no angle lines. Returns 1, or the status of a failing
 * angle arc. */
kStatus QhlGraphicAddMeasurementLines(kObject tool, QdkGraphic graphic, int type, const kPoint3d64f* point, k64f angle,
                                      const QdkRegion3d64f* region);
/* Guide lines of a profile measurement (1 X, 3 Z, 5 angle) at the point (x, z) in the XZ plane. */
kStatus QhlGraphicAddProfileMeasurementLines(kObject tool, QdkGraphic graphic, int type, const kPoint64f* point, k64f angle,
                                             const QdkRegion3d64f* region);
/* Distance line a to b (type 0, width 2.0) or one leg along x, y or z (types 1, 2, 3, width 1.0),
 * 0xFFFFFF00; returns 1. */
kStatus QhlGraphicAddDistanceLines(kObject tool, QdkGraphic graphic, int type, const kPoint3d64f* a, const kPoint3d64f* b);
/* The profile twin with points (x, z): type 0 direct, 1 the x leg, 3 the z leg; a failing set
 * returns its status. */
kStatus QhlGraphicAddProfileDistanceLines(kObject tool, QdkGraphic graphic, int type, const kPoint64f* a, const kPoint64f* b);

#endif
