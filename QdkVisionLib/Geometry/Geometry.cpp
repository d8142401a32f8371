#define QO_SOURCE_PATH "QdkVisionLib/Geometry/Geometry"

#include <QdkVisionLib/Geometry/Geometry.h>
#include <QdkVisionLib/Alignment/RefFrame.h>

#include <Qo/QoException.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Qvl
{
namespace
{
const double kEpsilon = FLT_EPSILON;   // 2^-23
const double kPi = 3.14159265358979323846;

/* The angular condition of both sector kinds for the point at (dx, dy) from the centre. */
bool InAngularRange(double dx, double dy, double startAngle, double angleRange)
{
    if (angleRange >= 360.0 || angleRange <= -360.0) return true;

    double theta = std::atan2(dy, dx) * 180.0 / kPi;
    if (theta < 0.0) theta += 360.0;

    if (angleRange < 0.0)
    {
        startAngle += angleRange;
        angleRange = -angleRange;
    }

    double s = std::fmod(startAngle, 360.0);
    if (s < 0.0) s += 360.0;
    const double e = s + angleRange;

    if (e <= 360.0) return s <= theta && theta <= e;
    return theta >= s || theta <= e - 360.0;
}

/* A term of the outer ellipse. A zero semi-axis leaves the segment along the other axis: its own
 * points (coordinate 0 on the vanished axis) give 0 instead of 0 / 0. */
inline double OuterTerm(double coordinate, double semiAxis)
{
    if (coordinate == 0.0 && semiAxis == 0.0) return 0.0;
    return coordinate * coordinate / (semiAxis * semiAxis);
}
}

/* ---- shape conversions ------------------------------------------------------------------- */

void Rect3dTo2d(const Region3d<double>& in, Region2d<double>* out)
{
    if (!out) QoThrow(kERROR_PARAMETER);
    out->x = in.x;
    out->y = in.y;
    out->width = in.width;
    out->height = in.height;
    out->zAngle = in.zAngle;
}

void Rect2dTo3d(const Region2d<double>& in, Region3d<double>* out)
{
    if (!out) QoThrow(kERROR_PARAMETER);
    out->x = in.x;
    out->y = in.y;
    out->width = in.width;
    out->height = in.height;
    out->zAngle = in.zAngle;
    out->z = 0.0;
    out->depth = 0.0;
}

void AnnularSector3dTo2d(const AnnularSector3d<double>& in, AnnularSector2d<double>* out)
{
    if (!out) QoThrow(kERROR_PARAMETER);
    out->innerRadius = in.innerRadius;
    out->outerRadius = in.outerRadius;
    out->startAngle = in.startAngle;
    out->angleRange = in.angleRange;
    out->centerX = in.centerX;
    out->centerY = in.centerY;
}

void AnnularSector2dTo3d(const AnnularSector2d<double>& in, AnnularSector3d<double>* out)
{
    if (!out) QoThrow(kERROR_PARAMETER);
    out->innerRadius = in.innerRadius;
    out->outerRadius = in.outerRadius;
    out->startAngle = in.startAngle;
    out->angleRange = in.angleRange;
    out->z = 0.0;
    out->depth = 0.0;
    out->centerX = in.centerX;
    out->centerY = in.centerY;
    out->centerZ = 0.0;
}

void EllipticalSector3dTo2d(const EllipticalSector3d<double>& in, EllipticalSector2d<double>* out)
{
    if (!out) QoThrow(kERROR_PARAMETER);
    out->innerLengthY = in.innerLengthY;
    out->innerLengthX = in.innerLengthX;
    out->outerLengthY = in.outerLengthY;
    out->outerLengthX = in.outerLengthX;
    out->startAngle = in.startAngle;
    out->angleRange = in.angleRange;
    out->rotation = in.rotation;
    out->centerX = in.centerX;
    out->centerY = in.centerY;
}

void EllipticalSector2dTo3d(const EllipticalSector2d<double>& in, EllipticalSector3d<double>* out)
{
    if (!out) QoThrow(kERROR_PARAMETER);
    out->innerLengthY = in.innerLengthY;
    out->innerLengthX = in.innerLengthX;
    out->outerLengthY = in.outerLengthY;
    out->outerLengthX = in.outerLengthX;
    out->startAngle = in.startAngle;
    out->angleRange = in.angleRange;
    out->rotation = in.rotation;
    out->z = 0.0;
    out->depth = 0.0;
    out->centerX = in.centerX;
    out->centerY = in.centerY;
    out->centerZ = 0.0;
}

void Polygon3dTo2d(const std::vector<Point3d<double>>& in, std::vector<Point2d<double>>* out)
{
    if (!out) QoThrow(kERROR_PARAMETER);
    out->clear();
    out->reserve(in.size());
    for (const Point3d<double>& p : in)
    {
        Point2d<double> q;
        q.x = p.x;
        q.y = p.y;
        out->push_back(q);
    }
}

void Polygon2dTo3d(const std::vector<Point2d<double>>& in, std::vector<Point3d<double>>* out)
{
    if (!out) QoThrow(kERROR_PARAMETER);
    out->clear();
    out->reserve(in.size());
    for (const Point2d<double>& p : in)
    {
        Point3d<double> q;
        q.x = p.x;
        q.y = p.y;
        q.z = 0.0;
        out->push_back(q);
    }
}

/* ---- point-in-shape tests ---------------------------------------------------------------- */

bool CheckPointInAnnularSector(const AnnularSector2d<double>& sector, const kPoint64f& point)
{
    const double dx = point.x - sector.centerX;
    const double dy = point.y - sector.centerY;
    const double d2 = dx * dx + dy * dy;

    // Division form on purpose: 0 / 0 at the centre fails both tests, so innerRadius 0 keeps it.
    if (d2 / (sector.innerRadius * sector.innerRadius) < 1.0) return false;
    if (d2 / (sector.outerRadius * sector.outerRadius) > 1.0) return false;

    return InAngularRange(dx, dy, sector.startAngle, sector.angleRange);
}

bool CheckPointInAnnularSector(const AnnularSector3d<double>& sector, const kPoint3d64f& point, int checkZ)
{
    if (checkZ && (point.z < sector.z || point.z > sector.z + sector.depth)) return false;

    AnnularSector2d<double> flat;
    AnnularSector3dTo2d(sector, &flat);
    const kPoint64f p = {point.x, point.y};
    return CheckPointInAnnularSector(flat, p);
}

bool CheckPointInEllipticalSector(const EllipticalSector2d<double>& sector, const kPoint64f& point)
{
    const double t = sector.rotation * kPi / 180.0;
    const double cr = std::cos(t);
    const double sr = std::sin(t);
    const double dx = point.x - sector.centerX;
    const double dy = point.y - sector.centerY;
    const double u = cr * dx + sr * dy;
    const double v = -sr * dx + cr * dy;

    const double innerX = sector.innerLengthX / 2.0;
    const double innerY = sector.innerLengthY / 2.0;
    if (u * u / (innerX * innerX) + v * v / (innerY * innerY) < 1.0) return false;

    const double outer = OuterTerm(u, sector.outerLengthX / 2.0) + OuterTerm(v, sector.outerLengthY / 2.0);
    if (!(outer <= 1.0)) return false;

    return InAngularRange(u, v, sector.startAngle, sector.angleRange);
}

bool CheckPointInEllipticalSector(const EllipticalSector3d<double>& sector, const kPoint3d64f& point, int checkZ)
{
    if (checkZ && (point.z < sector.z || point.z > sector.z + sector.depth)) return false;

    EllipticalSector2d<double> flat;
    EllipticalSector3dTo2d(sector, &flat);
    const kPoint64f p = {point.x, point.y};
    return CheckPointInEllipticalSector(flat, p);
}

/* ---- polygons ---------------------------------------------------------------------------- */

void ExtractPolygonFromRect(const Region2d<double>& rect, std::vector<Point2d<double>>* polygon)
{
    if (!polygon) QoThrow(kERROR_PARAMETER);

    kPoint3d64f corners[5] = {
        {rect.x, rect.y, 0.0},
        {rect.x + rect.width, rect.y, 0.0},
        {rect.x + rect.width, rect.y + rect.height, 0.0},
        {rect.x, rect.y + rect.height, 0.0},
        {rect.x, rect.y, 0.0},
    };

    if (!(std::fabs(rect.zAngle) < kEpsilon))
    {
        Region3d<double> box;
        Rect2dTo3d(rect, &box);
        RefFrame frame;
        frame.SetIdentity();
        frame.Rotate(box);
        frame.ApplyN(corners, 5, corners);
    }

    polygon->clear();
    for (const kPoint3d64f& c : corners)
    {
        Point2d<double> p;
        p.x = c.x;
        p.y = c.y;
        polygon->push_back(p);
    }
}

template <typename TPoint>
void RayPolygonIntersect(const TPoint& point, const std::vector<TPoint>& vertices, std::vector<double>& crossings, int sort)
{
    crossings.clear();
    if (vertices.size() < 2) return;

    const double y = point.y;
    for (size_t i = 0; i + 1 < vertices.size(); ++i)
    {
        const TPoint& a = vertices[i];
        const TPoint& b = vertices[i + 1];

        // Half-open in y: an end on the ray's line counts as below it, so a vertex the boundary
        // passes through is met once, and horizontal edges never.
        if ((a.y > y) == (b.y > y)) continue;

        const double x = a.x + (a.x - b.x) / (a.y - b.y) * (y - a.y);
        if (x - point.x > kEpsilon) crossings.push_back(x);
    }

    if (sort) std::sort(crossings.begin(), crossings.end());
}

template void RayPolygonIntersect<Point2d<double>>(const Point2d<double>&, const std::vector<Point2d<double>>&,
                                                   std::vector<double>&, int);
}
