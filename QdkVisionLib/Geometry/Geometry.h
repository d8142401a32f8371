/* Geometry of the vision library: conversions between the 2-D and 3-D shape records,
 * point-in-shape tests, rectangle corner polygons and ray crossings of polygons.
 * Lengths in mm, angles in degrees, counter-clockwise from +x. No state is kept. */
#ifndef QVL_GEOMETRY_H
#define QVL_GEOMETRY_H

#include <kApi/kApiDef.h>
#include <QdkVisionLib/Alignment/Anchor.h>
#include <QdkVisionLib/Utils/Utils.h>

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

/* ---- slice bounds and rotated bounding boxes ---------------------------------------------
 * The extent of the masked cells of one or more surface slices. Slice 0's grid is the reference:
 * a later slice's cells are shifted by the difference of the offsets in slice 0's steps
 * (truncated toward zero) and its heights are brought into slice 0's z frame. */

/* A surface, the cells of it that the slice covers (columns x .. x + width - 1, rows y ..
 * y + height - 1) and a kArray2 of 8-bit values over those cells, rect.height rows by
 * rect.width columns, nonzero inside. The mask handle is borrowed. */
struct SurfaceSlice
{
    Surface surface;
    Rect2d<int> rect;
    kArray2 mask = nullptr;
};

/* True when none of x, y, z is null. */
bool CheckValid(kPoint3d64f p);

/* Appends `point` to a convex chain (a kArrayList of kPoint32s fed in increasing row order),
 * first dropping the last points it makes non-convex or collinear: the left chain (left
 * nonzero) keeps only left turns, the right chain only right turns. A null chain is skipped. */
void AddConvex(Qo::Object<void*> chain, kPoint32s* point, int left);

/* Records one masked row: (first, row) on the left chain, (last, row) on the right chain, and
 * widens the box [minX, maxX] x [minY, maxY]. */
void UpdateRowBound(int row, int first, int last, int* minX, int* maxX, int* minY, int* maxY,
                    Qo::Object<void*> leftChain, Qo::Object<void*> rightChain);

/* Scans the slices' masks: the chains receive each masked row's leftmost and rightmost cell, in
 * increasing row order with the rows of all slices merged; minPoint and maxPoint the cell box and
 * the raw height range (INT_MIN in z when every masked height is null). A slice whose heights,
 * grid, mask or rect are unusable, or whose rect leaves its surface, is skipped. Returns 1 when
 * a cell is masked, else 0. */
int GetOppositeBounds(const std::vector<SurfaceSlice>& slices, Qo::Object<void*> leftChain,
                      Qo::Object<void*> rightChain, kPoint3d32s* minPoint, kPoint3d32s* maxPoint);

/* The rectangle of smallest area around the chains' cells, searched over directions in steps of
 * 0.1 degree (every whole degree, then the 19 steps around the best) with fixed-point
 * projections, each extent grown by the chord of one cell. centre in mm (offset + cell position
 * times scale), size (width, height) with height the longer side, angle in [0, 180) degrees the
 * direction of the height side. All stay null when there is no point. */
void GetRotatedBounds(Qo::Object<void*> leftChain, Qo::Object<void*> rightChain, kPoint3d64f offset,
                      kPoint3d64f scale, kPoint64f* centre, kPoint64f* size, double* angle, void* allocator);

/* The box of the masked cells. Note the meaning of the fields: x, y and z are the CENTRE of the
 * box, width and height its sides in mm, zAngle the direction of the height side from +x (90
 * for the axis-aligned box, whose width is its x extent; in [-90, 90) for the rotated one, whose
 * height is never shorter than its width), z and depth the height range (z null and depth 0
 * when every masked height is null). rotated nonzero asks for the rectangle of smallest area.
 * {null, null, 0, 0, 0, null, 0} when nothing is masked or slice 0 is unusable. */
Region3d<double> GetBoundingBox(const std::vector<SurfaceSlice>& slices, int rotated, void* allocator);
}

#endif
