// Converts region shapes between flat and 3-D forms, tests points against ring and ellipse
// sectors, finds ray crossings of polygons, and computes bounding boxes of masked surface slices.
// The box path starts in GetBoundingBox, which creates two hull chains and has GetOppositeBounds
// turn mask rows into spans on the first slice's cell grid. Those spans reach the chains through
// UpdateRowBound and AddConvex in ascending row order, which the hull step depends on.
// GetRotatedBounds then searches the chains for the smallest rectangle with integer projections.
// Bounds stay in cell indexes until the end, where the first slice's scale and offset turn them
// into positions.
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
// Serves two units: degrees in ExtractPolygonFromRect, where a smaller angle counts as unrotated,
// and coordinate units in RayPolygonIntersect, where a crossing must lie further right than this.
const double kEpsilon = FLT_EPSILON;   // 2^-23
const double kPi = 3.14159265358979323846;

/* The angular condition of both sector kinds for the point at (dx, dy) from the centre. */
bool InAngularRange(double dx, double dy, double startAngle, double angleRange)
{
    // A full turn in either sense accepts every direction, so the wrap-around logic below only has
    // to handle arcs shorter than 360 degrees.
    if (angleRange >= 360.0 || angleRange <= -360.0) return true;

    // atan2 answers in -180 to 180; negative angles are lifted by 360 to share the scale of s. The
    // centre itself has direction 0.
    double theta = std::atan2(dy, dx) * 180.0 / kPi;
    if (theta < 0.0) theta += 360.0;

    // A negative range sweeps clockwise and is rewritten as the same arc from its other end: start
    // 30 with range -60 becomes start -30 with range 60.
    if (angleRange < 0.0)
    {
        startAngle += angleRange;
        angleRange = -angleRange;
    }

    // fmod keeps the sign of its first argument, so -30 stays -30 and needs the added 360 to
    // become 330.
    double s = std::fmod(startAngle, 360.0);
    if (s < 0.0) s += 360.0;
    const double e = s + angleRange;

    // Both ends belong to the arc. With s = 330 and e = 390 the arc passes through 0, so the
    // second return accepts theta from 330 up or from 30 down.
    if (e <= 360.0) return s <= theta && theta <= e;
    return theta >= s || theta <= e - 360.0;
}

/* A term of the outer ellipse. A zero semi-axis leaves the segment along the other axis: its own
 * points (coordinate 0 on the vanished axis) give 0 instead of 0 / 0. */
inline double OuterTerm(double coordinate, double semiAxis)
{
    if (coordinate == 0.0 && semiAxis == 0.0) return 0.0;
    // A non-zero coordinate over a zero axis gives infinity here, which the caller's comparison
    // with 1 rejects.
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
    // A flat region carries no height, so the result lies at z 0 with no depth;
    // ExtractPolygonFromRect passes such a box to RefFrame.
    out->z = 0.0;
    out->depth = 0.0;
}

// Height is dropped here (z, depth and centerZ), so a caller that cares about it has to test it
// first, as the 3-D CheckPointInAnnularSector does.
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
    // Earlier contents of out are replaced, not extended, so an empty input gives an empty output.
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
    // Points on either circle belong to the sector, since a ratio of exactly 1 passes both tests.
    // With radii 2 and 5, squared distances 4 and 25 pass while 26 gives 1.04 and fails.
    if (d2 / (sector.outerRadius * sector.outerRadius) > 1.0) return false;

    return InAngularRange(dx, dy, sector.startAngle, sector.angleRange);
}

bool CheckPointInAnnularSector(const AnnularSector3d<double>& sector, const kPoint3d64f& point, int checkZ)
{
    // Here z is the lower end of the height range and depth extends upward from it, both ends
    // included. With checkZ 0 the point's height is ignored.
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
    // Turns the offset back by the rotation, into the ellipse's own axes. With rotation 90, a
    // point 3 above the centre gets u = 3 and v = 0.
    const double u = cr * dx + sr * dy;
    const double v = -sr * dx + cr * dy;

    // The lengths are full axes, while the ellipse equation needs semi-axes.
    const double innerX = sector.innerLengthX / 2.0;
    const double innerY = sector.innerLengthY / 2.0;
    // The inner ellipse needs no zero guard: a zero axis makes the sum infinite or NaN, neither is
    // below 1, and so nothing is cut out.
    if (u * u / (innerX * innerX) + v * v / (innerY * innerY) < 1.0) return false;

    const double outer = OuterTerm(u, sector.outerLengthX / 2.0) + OuterTerm(v, sector.outerLengthY / 2.0);
    // Written as a negated <= so that a NaN sum is rejected as well; a plain > would let it
    // through.
    if (!(outer <= 1.0)) return false;

    // The angle is taken from u and v, so startAngle counts from the ellipse's rotated x axis:
    // with rotation 30, a start of 0 points to 30 degrees in the outer frame.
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

    // The fifth corner repeats the first to close the ring, because RayPolygonIntersect joins only
    // consecutive vertices.
    kPoint3d64f corners[5] = {
        {rect.x, rect.y, 0.0},
        {rect.x + rect.width, rect.y, 0.0},
        {rect.x + rect.width, rect.y + rect.height, 0.0},
        {rect.x, rect.y + rect.height, 0.0},
        {rect.x, rect.y, 0.0},
    };

    // An upright rectangle skips the frame, so its corners keep the exact sums above instead of
    // picking up rounding from a rotation.
    if (!(std::fabs(rect.zAngle) < kEpsilon))
    {
        Region3d<double> box;
        Rect2dTo3d(rect, &box);
        RefFrame frame;
        frame.SetIdentity();
        frame.Rotate(box);
        frame.ApplyN(corners, 5, corners);
    }

    // Cleared only after the frame work, so an exception thrown there would leave the caller's
    // polygon as it was.
    polygon->clear();
    for (const kPoint3d64f& c : corners)
    {
        Point2d<double> p;
        p.x = c.x;
        p.y = c.y;
        polygon->push_back(p);
    }
}

// Collects the x of each edge crossed by the horizontal ray from point towards +x; an odd number
// means the point is inside. The ring must repeat its first vertex at the end, or the closing edge
// is missed. For the square from (0,0) to (4,4) and the point (1,2), the crossing at x = 4 is kept
// and the one at x = 0 lies behind, which leaves one.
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

        // The division cannot be by zero: the test above lets through only edges whose ends lie on
        // different sides of y. From (0,0) to (4,2) with y = 1 this gives x = 2.
        const double x = a.x + (a.x - b.x) / (a.y - b.y) * (y - a.y);
        // An edge running through the point itself, or closer than the tolerance on its right,
        // gives no crossing.
        if (x - point.x > kEpsilon) crossings.push_back(x);
    }

    // Crossings are found in ring order, not by x, so a caller that pairs them into intervals
    // needs the sort.
    if (sort) std::sort(crossings.begin(), crossings.end());
}

// The template body sits in a .cpp, so another point type used elsewhere needs its own
// instantiation here.
template void RayPolygonIntersect<Point2d<double>>(const Point2d<double>&, const std::vector<Point2d<double>>&,
                                                   std::vector<double>&, int);
}

/* ---- slice bounds and rotated bounding boxes --------------------------------------------- */

#include <kApi/kArray1.h>
#include <kApi/kArray2.h>
#include <kApi/kArrayList.h>

#include <climits>

namespace Qvl
{
namespace
{
// Table entry e stands for e / 10 degrees, and entry e + 900 for the direction perpendicular to
// it.
const int kDirections = 1800;     // 0.1 degree steps over half a turn
const k64s kFixedOne = 81920;     // 10 * 8192: projections in scale.x / 81920 mm

/* Half away from zero. */
double RoundAway(double v) { return v > 0.0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5); }

/* A cell shift between slices: truncated toward zero, kept far from the int range's ends. */
int CellShift(double q)
{
    // Only NaN differs from itself. It becomes no shift, because converting it to int would be
    // undefined.
    if (!(q == q)) return 0;
    q = std::min(std::max(q, -1.0e9), 1.0e9);
    return (int)q;
}

// Zero x and y scales are refused because the bounds code divides by them. A zero scale.z passes;
// GetOppositeBounds drops the non-finite heights it would cause.
bool UsableGrid(const Surface& s)
{
    return CheckValid(s.offset) && CheckValid(s.scale) && std::isfinite(s.scale.x) && std::isfinite(s.scale.y) &&
           s.scale.x != 0.0 && s.scale.y != 0.0;
}

/* Heights, grid, mask and rect all in order, and the rect inside the surface. */
bool UsableSlice(const SurfaceSlice& slice)
{
    const Surface& s = slice.surface;
    if (s.layers.empty() || s.layers[0].IsNull() || !UsableGrid(s)) return false;
    kArray2 heights = s.layers[0].Get();
    // The item type is settled here because GetOppositeBounds reads the array through a raw k16s
    // pointer.
    if (!kObject_Is(heights, kTypeOf(kArray2)) || kArray2_ItemType(heights) != kTypeOf(k16s)) return false;
    if (!slice.mask || !kObject_Is(slice.mask, kTypeOf(kArray2)) || kArray2_ItemSize(slice.mask) != 1) return false;
    const Rect2d<int>& r = slice.rect;
    if (r.width < 1 || r.height < 1 || r.x < 0 || r.y < 0) return false;
    // The mask has the size of the rect, not of the surface: mask cell (0, 0) belongs to surface
    // cell (r.x, r.y). GetOppositeBounds relies on this when it steps through mask rows by
    // r.width.
    if (kArray2_Length(slice.mask, 0) != (kSize)r.height || kArray2_Length(slice.mask, 1) != (kSize)r.width) return false;
    // Summed in 64 bits, so a large x plus width cannot wrap round and pass.
    return (k64s)r.x + r.width <= (k64s)kArray2_Length(heights, 1) && (k64s)r.y + r.height <= (k64s)kArray2_Length(heights, 0);
}

// The selected extent of one row in the first slice's cell grid; first and last are both
// inclusive.
struct RowSpan
{
    int row, first, last;
};

// Points holding INT_MIN, the null cell index, are passed over; as real coordinates they would
// stretch the box enormously. A null chain adds nothing.
void AppendPoints(const Qo::Object<void*>& chain, std::vector<kPoint32s>& points)
{
    if (chain.IsNull()) return;
    const kPoint32s* data = (const kPoint32s*)kArrayList_Data(chain.Get());
    for (kSize i = 0, n = kArrayList_Count(chain.Get()); i < n; ++i)
    {
        if (data[i].x == INT_MIN || data[i].y == INT_MIN) continue;
        points.push_back(data[i]);
    }
}

// Projects p on direction e and widens that direction's range. At entry 0 the factors are 81920
// and 0, so cell (3, 5) projects to 245760. Repeating a point changes nothing.
inline void Widen(k64s* mins, k64s* maxs, const k64s* tcos, const k64s* tsin, int e, const kPoint32s& p)
{
    const k64s v = (k64s)p.x * tcos[e] + (k64s)p.y * tsin[e];
    if (v < mins[e]) mins[e] = v;
    if (v > maxs[e]) maxs[e] = v;
}

/* The area measure of the rectangle at entries e and e + 900; false while either is unset. */
inline bool Area(const k64s* mins, const k64s* maxs, int e, unsigned __int128* area)
{
    // An entry no point has touched still holds LLONG_MAX as minimum and LLONG_MIN as maximum. A
    // single point gives equal ends and a valid area of 0.
    if (mins[e] > maxs[e] || mins[e + 900] > maxs[e + 900]) return false;
    *area = (unsigned __int128)(k64u)(maxs[e] - mins[e]) * (unsigned __int128)(k64u)(maxs[e + 900] - mins[e + 900]);
    return true;
}
}

// One null coordinate makes the whole point invalid. NaN compares unequal to everything and
// passes, which is why UsableGrid also tests the x and y scales with isfinite.
bool CheckValid(kPoint3d64f p)
{
    const double n = GetNull<double>();
    return p.x != n && p.y != n && p.z != n;
}

// Adds a point to a convex chain, first removing trailing points that the new one makes redundant.
// Points must arrive in ascending row order. As each point is removed at most once, building a
// chain takes linear time.
void AddConvex(Qo::Object<void*> chain, kPoint32s* point, int left)
{
    if (chain.IsNull() || !point) return;
    kArrayList list = chain.Get();
    for (kSize n = kArrayList_Count(list); n >= 2; --n)
    {
        const kPoint32s a = *(const kPoint32s*)kArrayList_At(list, n - 2);
        const kPoint32s b = *(const kPoint32s*)kArrayList_At(list, n - 1);
        // 64 bits: the products of cell coordinates can leave the int range.
        const k64s cross = ((k64s)b.x - a.x) * ((k64s)point->y - a.y) - ((k64s)b.y - a.y) * ((k64s)point->x - a.x);
        // Collinear points are removed too, as a zero cross product does not stop the loop. On the
        // left chain, (2,0), (5,1) and a new (2,2) give 6, so (5,1) goes; with (0,1) in the middle
        // the result is -4 and it stays.
        if (left ? cross < 0 : cross > 0) break;
        kArrayList_RemoveLast(list, nullptr);
    }
    QoTest(kArrayList_Add(list, point));
}

// The caller must preset the minima to INT_MAX and the maxima to INT_MIN and pass rows in
// ascending order. Either chain may be null.
void UpdateRowBound(int row, int first, int last, int* minX, int* maxX, int* minY, int* maxY,
                    Qo::Object<void*> leftChain, Qo::Object<void*> rightChain)
{
    kPoint32s p = {first, row};
    if (!leftChain.IsNull()) AddConvex(leftChain, &p, 1);
    kPoint32s q = {last, row};
    if (!rightChain.IsNull()) AddConvex(rightChain, &q, 0);

    if (last >= *maxX) *maxX = last;
    if (first < *minX) *minX = first;
    if (row < *minY) *minY = row;
    if (row >= *maxY) *maxY = row;
}

// Returns 1 when some masked cell was found. On 0 both points hold INT_MIN throughout. Results are
// inclusive cell indexes on the first slice's grid.
int GetOppositeBounds(const std::vector<SurfaceSlice>& slices, Qo::Object<void*> leftChain,
                      Qo::Object<void*> rightChain, kPoint3d32s* minPoint, kPoint3d32s* maxPoint)
{
    kPoint3d32s minLocal, maxLocal;
    if (!minPoint) minPoint = &minLocal;
    if (!maxPoint) maxPoint = &maxLocal;
    *minPoint = kPoint3d32s{INT_MIN, INT_MIN, INT_MIN};
    *maxPoint = kPoint3d32s{INT_MIN, INT_MIN, INT_MIN};
    // The first slice's grid is the reference for all shifts, so nothing can be computed without
    // it. Slices that fail UsableSlice later on are merely skipped.
    if (slices.empty() || !UsableGrid(slices[0].surface)) return 0;

    const Surface& ref = slices[0].surface;
    kSize totalRows = 0;
    for (const SurfaceSlice& slice : slices)
    {
        // A negative height cast to kSize would become huge and make the reserve below fail.
        if (slice.rect.height > 0) totalRows += (kSize)slice.rect.height;
    }
    std::vector<RowSpan> spans;
    spans.reserve(totalRows);

    k64s zMin = LLONG_MAX, zMax = LLONG_MIN;
    for (size_t i = 0; i < slices.size(); ++i)
    {
        const SurfaceSlice& slice = slices[i];
        if (!UsableSlice(slice)) continue;
        const Surface& s = slice.surface;
        // Only the offsets are reconciled; cells are then taken one for one, so slices need the
        // first one's x and y scale. Offsets 12 and 10 at scale 0.5 give a shift of 4 cells.
        const int offX = i == 0 ? 0 : CellShift((s.offset.x - ref.offset.x) / ref.scale.x);
        const int offY = i == 0 ? 0 : CellShift((s.offset.y - ref.offset.y) / ref.scale.y);
        // With equal z offset and scale the raw heights compare directly and skip the rounding.
        const bool sameZ = i == 0 || (s.offset.z == ref.offset.z && s.scale.z == ref.scale.z);

        kArray2 heights = s.layers[0].Get();
        const kSize columns = kArray2_Length(heights, 1);
        const k16s* h0 = (const k16s*)kArray2_Data(heights);
        const k8u* m0 = (const k8u*)kArray2_Data(slice.mask);
        const Rect2d<int>& r = slice.rect;

        for (int j = 0; j < r.height; ++j)
        {
            const k8u* m = m0 + (size_t)j * (size_t)r.width;
            const k16s* h = h0 + (size_t)(r.y + j) * columns + (size_t)r.x;
            int first = -1, last = -1;
            for (int c = 0; c < r.width; ++c)
            {
                if (!m[c]) continue;
                // Set before the null-height test, so a masked cell without a height still widens
                // the box sideways.
                if (first < 0) first = c;
                last = c;
                // Null heights have no place in the height range.
                if (h[c] == k16S_NULL) continue;
                k64s z = h[c];
                if (!sameZ)
                {
                    // Re-expresses the height in the reference's raw steps: offset 1, scale 0.01
                    // and raw 50 make 1.5, which is 75 steps at offset 0 and scale 0.02.
                    const double q = RoundAway((s.offset.z + h[c] * s.scale.z - ref.offset.z) / ref.scale.z);
                    if (!std::isfinite(q)) continue;
                    // The lower limit is one above INT_MIN, which stays reserved for an unknown
                    // height.
                    z = (k64s)std::min(std::max(q, -2147483647.0), 2147483647.0);
                }
                if (z < zMin) zMin = z;
                if (z > zMax) zMax = z;
            }
            if (first >= 0) spans.push_back(RowSpan{r.y + j + offY, r.x + first + offX, r.x + last + offX});
        }
    }
    if (spans.empty()) return 0;

    // The chains are built row by row, so the rows of all slices are put in order and merged.
    if (!std::is_sorted(spans.begin(), spans.end(), [](const RowSpan& a, const RowSpan& b) { return a.row < b.row; }))
    {
        // The sort need not be stable, since rows that compare equal are merged by minimum and
        // maximum.
        std::sort(spans.begin(), spans.end(), [](const RowSpan& a, const RowSpan& b) { return a.row < b.row; });
    }
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (size_t k = 0; k < spans.size();)
    {
        RowSpan merged = spans[k++];
        // Each row reaches the chains once, with its outermost cells: spans 2 to 5 and 9 to 12 on
        // one row become 2 to 12.
        while (k < spans.size() && spans[k].row == merged.row)
        {
            merged.first = std::min(merged.first, spans[k].first);
            merged.last = std::max(merged.last, spans[k].last);
            ++k;
        }
        UpdateRowBound(merged.row, merged.first, merged.last, &minX, &maxX, &minY, &maxY, leftChain, rightChain);
    }
    if (maxX < minX) return 0;

    // When the masked cells hold only null heights the range stays inverted. The x and y bounds
    // are still good, so z is marked INT_MIN and the call succeeds.
    const bool heightsKnown = zMin <= zMax;
    *minPoint = kPoint3d32s{minX, minY, heightsKnown ? (k32s)zMin : INT_MIN};
    *maxPoint = kPoint3d32s{maxX, maxY, heightsKnown ? (k32s)zMax : INT_MIN};
    return 1;
}

// Finds the smallest enclosing rectangle in two passes: whole degrees, then tenths around the best
// one. That costs 180 + 38 projections per point instead of 1800. With no points the outputs stay
// null.
void GetRotatedBounds(Qo::Object<void*> leftChain, Qo::Object<void*> rightChain, kPoint3d64f offset,
                      kPoint3d64f scale, kPoint64f* centre, kPoint64f* size, double* angle, void* allocator)
{
    const double null = GetNull<double>();
    kPoint64f centreLocal, sizeLocal;
    double angleLocal;
    if (!centre) centre = &centreLocal;
    if (!size) size = &sizeLocal;
    if (!angle) angle = &angleLocal;

    Qo::Object<void*> cosTable, sinTable, minTable, maxTable;
    QoTest(kArray1_Construct(cosTable.Ref(), kTypeOf(k64s), kDirections, allocator));
    QoTest(kArray1_Construct(sinTable.Ref(), kTypeOf(k64s), kDirections, allocator));
    QoTest(kArray1_Construct(minTable.Ref(), kTypeOf(k64s), kDirections, allocator));
    QoTest(kArray1_Construct(maxTable.Ref(), kTypeOf(k64s), kDirections, allocator));
    *centre = kPoint64f{null, null};
    *size = kPoint64f{null, null};
    *angle = null;

    k64s* tcos = (k64s*)kArray1_Data(cosTable.Get());
    k64s* tsin = (k64s*)kArray1_Data(sinTable.Get());
    k64s* mins = (k64s*)kArray1_Data(minTable.Get());
    k64s* maxs = (k64s*)kArray1_Data(maxTable.Get());
    // Folding the cell's aspect into the sine table keeps x and y projections in one unit. With
    // scale.y twice scale.x, the entry at 90 degrees is 163840.
    const double aspect = scale.y / scale.x;
    for (int i = 0; i < kDirections; ++i)
    {
        const double t = i * 0.1 * kPi / 180.0;
        tcos[i] = i == 0 ? kFixedOne : (k64s)RoundAway(std::cos(t) * (double)kFixedOne);
        tsin[i] = i == 0 ? 0 : (k64s)RoundAway(std::sin(t) * (double)kFixedOne * aspect);
        mins[i] = LLONG_MAX;
        maxs[i] = LLONG_MIN;
    }

    std::vector<kPoint32s> points;
    AppendPoints(leftChain, points);
    AppendPoints(rightChain, points);

    // Every whole degree first.
    for (const kPoint32s& p : points)
    {
        // All 180 directions are needed: the rectangle at d, below 90, takes its second side from
        // d + 90.
        for (int d = 0; d < 180; ++d) Widen(mins, maxs, tcos, tsin, 10 * d, p);
    }
    int coarse = -1;
    unsigned __int128 best = 0, area = 0;
    for (int d = 0; d < 90; ++d)
    {
        // The strict comparison keeps the smallest angle among equal areas.
        if (Area(mins, maxs, 10 * d, &area) && (coarse < 0 || area < best))
        {
            best = area;
            coarse = 10 * d;
        }
    }
    if (coarse < 0) return;

    // Then the tenths around it; a negative step is the same rectangle seen from its other side.
    for (const kPoint32s& p : points)
    {
        for (int k = coarse - 9; k <= coarse + 9; ++k)
        {
            // For coarse 0, step -3 becomes entry 897, the direction perpendicular to -0.3
            // degrees. The largest k is 899, so e + 900 stays inside the tables.
            const int e = k < 0 ? k + 900 : k;
            Widen(mins, maxs, tcos, tsin, e, p);
            Widen(mins, maxs, tcos, tsin, e + 900, p);
        }
    }
    int fine = -1;
    for (int k = coarse - 9; k <= coarse + 9; ++k)
    {
        const int e = k < 0 ? k + 900 : k;
        // The first candidate replaces the coarse result in best. As the coarse angle is itself
        // among the nineteen, the outcome is never worse than it.
        if (Area(mins, maxs, e, &area) && (fine < 0 || area < best))
        {
            best = area;
            fine = e;
        }
    }
    if (fine < 0) return;

    // Table units per unit of length. At scale.x 0.1 this is 819200, so an extent of 10 cells
    // along entry 0 becomes 1.0.
    const double F = (double)kFixedOne / scale.x;
    // The sides at entry e: the cell centres' extents, each grown by the chord of one cell.
    const auto sides = [&](int e, double* a, double* b) {
        *a = (double)(maxs[e] - mins[e]) / F;
        *b = (double)(maxs[e + 900] - mins[e + 900]) / F;
        // Handled apart because the chord formula below would divide by sin 0; an upright box
        // grows by exactly one cell.
        if (e == 0)
        {
            *a += scale.x;
            *b += scale.y;
            return;
        }
        // The chord is the longest run through a cell in the given direction, limited by whichever
        // pair of sides is met first. For a 1 by 1 cell at 30 degrees it is min(1.155, 2) = 1.155.
        const double t = e * 0.1 * kPi / 180.0, c = std::cos(t), s = std::sin(t);
        *a += std::min(scale.x / c, scale.y / s);
        *b += std::min(scale.x / s, scale.y / c);
    };
    double a, b;
    sides(fine, &a, &b);
    if (fine != 0)
    {
        // The search ranks the centres' extents, but an oblique chord is longer than a cell: the
        // grown box must not come out larger than the axis-aligned one.
        double a0, b0;
        sides(0, &a0, &b0);
        if (a0 * b0 < a * b)
        {
            // The entry itself is reset, not just the sides, because the angle and the midpoints
            // below are read from it.
            fine = 0;
            a = a0;
            b = b0;
        }
    }

    const double theta = fine * 0.1, phi = theta + 90.0;
    const double th = theta * kPi / 180.0, ph = phi * kPi / 180.0;
    const double ct = std::cos(th), st = std::sin(th), cp = std::cos(ph), sp = std::sin(ph);
    // Midpoints of the two extents. The growth in sides is even at both ends, so it does not move
    // them.
    const double ma = ((double)maxs[fine] + (double)mins[fine]) / (2.0 * F);
    const double mb = ((double)maxs[fine + 900] + (double)mins[fine + 900]) / (2.0 * F);

    // The angle is the direction of the longer side, which goes into size.y; the shorter goes into
    // size.x.
    if (b <= a)
    {
        *angle = theta;
        *size = kPoint64f{b, a};
    }
    else
    {
        *angle = phi;
        *size = kPoint64f{a, b};
    }

    // Solves x * ct + y * st = ma and x * cp + y * sp = mb; the directions are 90 degrees apart,
    // so the determinant is 1 up to rounding.
    const double cx = (ma * sp - mb * st) / (ct * sp - st * cp);
    // Divides by the larger sine. At theta 0, st is 0 and the second equation gives cy = mb.
    const double cy = std::fabs(st) > std::fabs(sp) ? (ma - cx * ct) / st : (mb - cx * cp) / sp;
    *centre = kPoint64f{offset.x + cx, offset.y + cy};
}

// Returns the default-constructed box when the first slice is unusable or no masked cell is found;
// callers must expect that result.
Region3d<double> GetBoundingBox(const std::vector<SurfaceSlice>& slices, int rotated, void* allocator)
{
    Region3d<double> box;
    if (slices.empty() || !UsableSlice(slices[0])) return box;

    kSize capacity = 0;
    for (const SurfaceSlice& slice : slices)
    {
        const Surface& s = slice.surface;
        // Enough room for the chains: a usable slice's rect fits its surface, and each merged row
        // adds at most one point per chain.
        if (!s.layers.empty() && !s.layers[0].IsNull()) capacity += kArray2_Length(s.layers[0].Get(), 0);
    }
    Qo::Object<void*> left, right;
    QoTest(kArrayList_Construct(left.Ref(), kTypeOf(kPoint32s), capacity, allocator));
    QoTest(kArrayList_Construct(right.Ref(), kTypeOf(kPoint32s), capacity, allocator));

    kPoint3d32s lo, hi;
    if (!GetOppositeBounds(slices, left, right, &lo, &hi)) return box;

    const kPoint3d64f& s = slices[0].surface.scale;
    const kPoint3d64f& o = slices[0].surface.offset;
    double z = GetNull<double>(), depth = 0.0;
    if (lo.z != INT_MIN)
    {
        // Both end steps count, hence the + 1, and the range starts half a step below lo.z. Steps
        // 10 to 19 at scale 0.1 and offset 0 give depth 1.0 and a middle z of 1.45.
        depth = ((double)hi.z - lo.z + 1.0) * s.z;
        z = o.z + s.z * (lo.z - 0.5) + depth / 2.0;
    }

    if (!rotated)
    {
        // Cell indexes mark cell centres, so the box reaches half a cell beyond each end. Columns
        // 2 to 5 at scale 0.5 and offset 0 give width 2.0 centred at 1.75.
        box.width = ((double)hi.x - lo.x + 1.0) * s.x;
        box.height = ((double)hi.y - lo.y + 1.0) * s.y;
        box.x = o.x + s.x * (lo.x - 0.5) + box.width / 2.0;
        box.y = o.y + s.y * (lo.y - 0.5) + box.height / 2.0;
        // zAngle is the direction in which height is measured, matching the angle GetRotatedBounds
        // reports for size.y; here that is the y axis.
        box.zAngle = 90.0;
        box.z = z;
        box.depth = depth;
        return box;
    }

    kPoint64f centre, size;
    double angle;
    GetRotatedBounds(left, right, o, s, &centre, &size, &angle, allocator);
    if (angle == GetNull<double>()) return box;
    while (angle < -90.0) angle += 180.0;
    while (angle >= 90.0) angle -= 180.0;
    // The angle now lies from -90 up to but not including 90: 135 became -45. A box whose height
    // runs along y therefore reports -90 here but 90 in the unrotated branch.
    box.x = centre.x;
    box.y = centre.y;
    box.width = size.x;
    box.height = size.y;
    box.zAngle = angle;
    box.z = z;
    box.depth = depth;
    return box;
}
}
