/* Geometry of the vision library: conversions between the 2-D and 3-D shape records,
 * point-in-shape tests, rectangle corner polygons and ray crossings of polygons.
 * Lengths in mm, angles in degrees, counter-clockwise from +x. No state is kept. */
#ifndef QVL_GEOMETRY_H
#define QVL_GEOMETRY_H

#include <kApi/kApiDef.h>
#include <QdkVisionLib/Alignment/Anchor.h>

#include <vector>

namespace Qvl
{
/* ---- shape conversions -------------------------------------------------------------------
 * 3-D to 2-D drops the height fields; 2-D to 3-D sets them to 0. A null destination throws -997. */
void Rect3dTo2d(const Region3d<double>& in, Region2d<double>* out);
void Rect2dTo3d(const Region2d<double>& in, Region3d<double>* out);
void AnnularSector3dTo2d(const AnnularSector3d<double>& in, AnnularSector2d<double>* out);
void AnnularSector2dTo3d(const AnnularSector2d<double>& in, AnnularSector3d<double>* out);
void EllipticalSector3dTo2d(const EllipticalSector3d<double>& in, EllipticalSector2d<double>* out);
void EllipticalSector2dTo3d(const EllipticalSector2d<double>& in, EllipticalSector3d<double>* out);
/* The destination is emptied first. */
void Polygon3dTo2d(const std::vector<Point3d<double>>& in, std::vector<Point2d<double>>* out);
void Polygon2dTo3d(const std::vector<Point2d<double>>& in, std::vector<Point3d<double>>* out);

/* ---- point-in-shape tests ----------------------------------------------------------------
 * Every boundary is inside: both radii or ellipses, both sector edges. |angleRange| >= 360 is a
 * full ring; a negative range runs clockwise from startAngle. With innerRadius 0 the centre is
 * inside. The 3-D forms with checkZ nonzero first require z <= point.z <= z + depth. */
bool CheckPointInAnnularSector(const AnnularSector2d<double>& sector, const kPoint64f& point);
bool CheckPointInAnnularSector(const AnnularSector3d<double>& sector, const kPoint3d64f& point, int checkZ);
/* The angles are measured in the sector's own frame, turned by `rotation`. An outer ellipse with
 * a zero axis is the segment (or point) it degenerates to. */
bool CheckPointInEllipticalSector(const EllipticalSector2d<double>& sector, const kPoint64f& point);
bool CheckPointInEllipticalSector(const EllipticalSector3d<double>& sector, const kPoint3d64f& point, int checkZ);

/* ---- polygons ----------------------------------------------------------------------------
 * Polygons are stored closed: the last vertex repeats the first; no closing edge is implied. */

/* The five closed corners (x, y), (x + w, y), (x + w, y + h), (x, y + h), (x, y), turned about
 * the centre by zAngle unless |zAngle| < 2^-23. A null polygon throws -997. */
void ExtractPolygonFromRect(const Region2d<double>& rect, std::vector<Point2d<double>>* polygon);

/* The x positions, more than 2^-23 mm right of `point`, where the ray from `point` towards +x
 * crosses the edges vertices[i] -> vertices[i + 1]. An edge counts when its ends lie on
 * different sides of the ray's line, an end on the line counting as below it: a vertex the
 * boundary passes through gives one crossing, an extremum none or two, a horizontal edge none.
 * Sorted ascending when `sort` is nonzero, else in edge order. The list's storage is kept.
 * Instantiated for Point2d<double>. */
template <typename TPoint>
void RayPolygonIntersect(const TPoint& point, const std::vector<TPoint>& vertices, std::vector<double>& crossings, int sort);

/* ---- slice bounds and rotated bounding boxes --------------------------------------------- */
}

#endif
