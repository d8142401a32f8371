/* Plain geometric records of the vision library, and anchoring: carrying a taught shape to the
 * part's current position, p' = Rz(zAngle) * p + (x, y, z), turned about the data's origin.
 * Lengths in mm, angles in degrees, counter-clockwise positive. A field equal to
 * GetNull<double>() is unset. */
#ifndef QVL_ANCHOR_H
#define QVL_ANCHOR_H

#include <QdkVisionLib/Common/Common.h>

#include <vector>

namespace Qvl
{
/* An upstream tool's displacement of the part; a field is null when that anchor is not set.
 * No default: whoever declares one fills all four fields. */
struct Anchor
{
    double x;
    double y;
    double z;
    double zAngle;
};

template <typename T>
struct Point2d
{
    T x = GetNull<T>();
    T y = GetNull<T>();
};

/* Same layout as kPoint3d64f for T = double. */
template <typename T>
struct Point3d
{
    T x = GetNull<T>();
    T y = GetNull<T>();
    T z = GetNull<T>();
};

/* A rectangle: (x, y) is the corner with the smallest coordinates before rotation; zAngle turns
 * it about its own centre (x + width / 2, y + height / 2). */
template <typename T>
struct Region2d
{
    T x = GetNull<T>();
    T y = GetNull<T>();
    T width = 0;
    T height = 0;
    T zAngle = 0;
};

/* A box: a Region2d and the height band [z, z + depth]. */
template <typename T>
struct Region3d
{
    T x = GetNull<T>();
    T y = GetNull<T>();
    T width = 0;
    T height = 0;
    T zAngle = 0;
    T z = GetNull<T>();
    T depth = 0;
};

/* A ring sector from startAngle over angleRange (negative: clockwise; |range| >= 360: full ring). */
template <typename T>
struct AnnularSector2d
{
    T innerRadius = 0;
    T outerRadius = 0;
    T startAngle = 0;
    T angleRange = 0;
    T centerX = GetNull<T>();
    T centerY = GetNull<T>();
};

template <typename T>
struct AnnularSector3d
{
    T innerRadius = 0;
    T outerRadius = 0;
    T startAngle = 0;
    T angleRange = 0;
    T z = GetNull<T>();
    T depth = 0;
    T centerX = GetNull<T>();
    T centerY = GetNull<T>();
    T centerZ = GetNull<T>();
};

/* A sector of an elliptical ring. Lengths are full axis lengths along the sector's own y and x
 * axes; the angles are measured in that frame, which `rotation` turns about the centre. */
template <typename T>
struct EllipticalSector2d
{
    T innerLengthY = 0;
    T innerLengthX = 0;
    T outerLengthY = 0;
    T outerLengthX = 0;
    T startAngle = 0;
    T angleRange = 0;
    T rotation = 0;
    T centerX = GetNull<T>();
    T centerY = GetNull<T>();
};

template <typename T>
struct EllipticalSector3d
{
    T innerLengthY = 0;
    T innerLengthX = 0;
    T outerLengthY = 0;
    T outerLengthX = 0;
    T startAngle = 0;
    T angleRange = 0;
    T rotation = 0;
    T z = GetNull<T>();
    T depth = 0;
    T centerX = GetNull<T>();
    T centerY = GetNull<T>();
    T centerZ = GetNull<T>();
};

/* (outX, outY) = Rz(angle) * (x, y) + (tx, ty). */
void RotateZTranslateXY(double x, double y, double angle, double tx, double ty, double* outX, double* outY);

/* Regions: with the anchor's x, y and zAngle all set the centre turns about the origin and moves;
 * otherwise each set x or y offset is added without a turn. A set anchor zAngle is added to a
 * non-null region zAngle, never wrapped. A null region position stays null.
 * Input and output may be the same object. */
void ApplyAnchorToRegion2d(const Anchor& anchor, const Region2d<double>* in, Region2d<double>* out);
/* As the 2-D rule; z moves by a set anchor z; depth stays. */
void ApplyAnchorToRegion3d(const Anchor& anchor, const Region3d<double>* in, Region3d<double>* out);
void AnchorRectangle(const Anchor& anchor, const Region2d<double>& in, Region2d<double>* out);
void AnchorRectangle(const Anchor& anchor, const Region3d<double>& in, Region3d<double>* out);
void AnchorSurfaceRegion(const Anchor& anchor, const Region3d<double>* in, Region3d<double>* out);

/* The centre follows the region rule, rotation grows by the anchor's angle; lengths, startAngle,
 * angleRange and the height band stay. */
void AnchorEllipticalSector(const Anchor& anchor, const EllipticalSector2d<double>& in, EllipticalSector2d<double>* out);
void AnchorEllipticalSector(const Anchor& anchor, const EllipticalSector3d<double>& in, EllipticalSector3d<double>* out);
/* The centre follows the region rule, startAngle turns with a set anchor angle; radii, angleRange
 * and the height band stay. */
void AnchorAnnularSector(const Anchor& anchor, const AnnularSector2d<double>& in, AnnularSector2d<double>* out);
void AnchorAnnularSector(const Anchor& anchor, const AnnularSector3d<double>& in, AnnularSector3d<double>* out);

/* Point sets: all four fields null copies; otherwise a null field counts as 0 and every point
 * moves by p' = Rz(zAngle) * p + (x, y, z). in and out may be the same array. */
void AnchorPointSetRegion(Anchor anchor, const kPoint3d64f* in, unsigned int count, kPoint3d64f* out);
void AnchorPointSetRegion(Anchor anchor, const Point3d<double>* in, unsigned int count, Point3d<double>* out);
/* `in` and `out` point at kArrayList handles of kPoint3d64f; a null *out is constructed from
 * `allocator` when there is something to write. The two lists must differ. Throws -997 for a null
 * or unusable argument, else the failing list call's status. */
void AnchorPointSetRegion(const Anchor& anchor, void* const* in, void** out, void* allocator);

/* Polygons by the point-set rule. An empty input leaves `out` as it was; a null `out` throws -997. */
void AnchorPolygon(const Anchor& anchor, const std::vector<Point2d<double>>& in, std::vector<Point2d<double>>* out);
void AnchorPolygon(const Anchor& anchor, const std::vector<Point3d<double>>& in, std::vector<Point3d<double>>* out);
}

#endif
