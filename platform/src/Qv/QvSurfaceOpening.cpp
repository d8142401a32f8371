/* The surface opening search (see Qv/QvSurfaceOpening.h for the steps). */
#include <Qv/QvSurfaceOpening.h>

#include <kApi/kApi.h>
#include "QvObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace
{
// Finds a round opening in a 16-bit height map: a plane is fitted to the surface around it, rays
// cast from an estimated centre look for the place where the surface rises back to that plane, and
// a circle is fitted to those edges. Construct checks and copies the parameters into the object's
// state. Apply builds a grid and a starting plane, lets a short-lived Search run its rounds, then
// stores the result in the state, from which the output arguments and the accessors read. The
// observer runs between storing and copying out, so it can still change the answer. A search that
// finds nothing is a normal outcome: Apply then returns kOK with null values.
const k64f kNull = -DBL_MAX;
const k64f kPi = 3.14159265358979323846;
// Stands for "no value". For the edge points of the rays x alone is tested against kNull, with ==,
// which is exact because the constant is stored and never computed.
const kPoint3d64f kNullPoint = {kNull, kNull, kNull};

// The state behind a handle. ReleaseHolder deletes it through the virtual destructor of Impl,
// which is what lets the sample list go with the object.
struct Opening : xobj::Impl
{
    ~Opening() override
    {
        // The list is still null when construction stopped before or at making it.
        if (samples) kObject_Destroy(samples);
    }
    SurfaceOpeningParams params{};
    std::vector<kRect64f> rects;
    // Kept apart from rects.empty(): an array that was given but has no items still selects the
    // rectangle mode, and the plane of the first fits then stays as it is.
    bool hasRects = false;
    kArrayList samples = nullptr;

    kPoint3d64f centre = kNullPoint;
    kPoint3d64f bottom = kNullPoint;
    k64f radius = kNull;
    k64f depth = kNull;
    k64f deviation = kNull;
    // In order: x and y angle in degrees, slopes gx and gy, number of edges found, number of rays
    // cast. The last two are counts, so they start at 0 and not at kNull.
    k64f plane[6] = {kNull, kNull, kNull, kNull, 0, 0};
};

kType OpeningType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QvSurfaceOpening"); });
}

// Null for a handle that is not an opening, so each entry point checks the result before using it.
Opening* Of(kObject object)
{
    return xobj::Get<Opening>(object, OpeningType());
}

// One observer serves all openings; setting another replaces it, and null turns the call off.
QvSurfaceOpeningObserverFx observerFx = nullptr;
void* observerContext = nullptr;

bool Finite(k64f v)
{
    return std::isfinite(v);
}

// Infinite and NaN values are refused first, so the comparisons below and the later arithmetic
// start from finite numbers. The region's extents may be negative; the code that uses them orders
// the two ends itself. The limits on iterationCount and rayCount bound the work, and three rays
// are the fewest that can fix a circle.
bool Valid(const SurfaceOpeningParams& p)
{
    const k64f values[] = {p.regionX, p.regionY,       p.regionZ,         p.regionWidth, p.regionLength,
                           p.regionHeight, p.scaleX,   p.scaleY,          p.scaleZ,      p.nominalRadius,
                           p.radiusTolerance, p.edgeDrop, p.xAngle,       p.yAngle,      p.matchThreshold,
                           p.depthLimit, p.rayReach,   p.residualLimit};
    for (k64f v : values)
        if (!Finite(v)) return false;
    return p.kind == 1 && p.scaleX > 0 && p.scaleY > 0 && p.scaleZ > 0 && p.nominalRadius > 0 &&
           p.radiusTolerance >= 0 && p.edgeDrop >= 0 && p.depthLimit >= 0 && p.rayReach >= 0 && p.residualLimit > 0 &&
           p.iterationCount >= 1 && p.iterationCount <= 100 && p.rayCount >= 3 && p.rayCount <= 3600;
}

/* z = level + gx (x - x0) + gy (y - y0). */
struct Plane
{
    k64f x0 = 0, y0 = 0;
    k64f level = 0, gx = 0, gy = 0;
    k64f At(k64f x, k64f y) const { return level + gx * (x - x0) + gy * (y - y0); }
};

/* Sums of a least-squares plane over (x - x0, y - y0, z). */
struct Sums
{
    k64f n = 0, x = 0, y = 0, z = 0, xx = 0, xy = 0, yy = 0, xz = 0, yz = 0;
    void Add(k64f dx, k64f dy, k64f h)
    {
        n += 1; x += dx; y += dy; z += h;
        xx += dx * dx; xy += dx * dy; yy += dy * dy; xz += dx * h; yz += dy * h;
    }
};

/* Fits the plane from the sums: all three terms with automatic tilt, the level alone otherwise.
 * Returns false (plane unchanged) when the sums do not fix it. */
bool Fit(const Sums& s, bool autoTilt, Plane* plane)
{
    if (autoTilt)
    {
        // Three cells are needed but not sufficient: cells in one row give cyy = 0, so the
        // determinant is 0 and the fit is refused below.
        if (s.n < 3) return false;
        // Centred normal equations of the two slopes.
        const k64f mx = s.x / s.n, my = s.y / s.n, mz = s.z / s.n;
        const k64f cxx = s.xx - s.n * mx * mx, cxy = s.xy - s.n * mx * my, cyy = s.yy - s.n * my * my;
        const k64f cxz = s.xz - s.n * mx * mz, cyz = s.yz - s.n * my * mz;
        const k64f det = cxx * cyy - cxy * cxy;
        // Written as a negated "greater than" so that a NaN determinant is refused too.
        if (!(std::fabs(det) > 1e-12 * std::max(1.0, cxx * cyy))) return false;
        plane->gx = (cxz * cyy - cyz * cxy) / det;
        plane->gy = (cyz * cxx - cxz * cxy) / det;
        // The slopes were solved about the mean; this moves the level back to the plane's origin
        // (x0, y0).
        plane->level = mz - plane->gx * mx - plane->gy * my;
        return true;
    }
    if (s.n < 1) return false;
    // With the slopes given, the best level is the mean of what they leave over. Heights 5 and 7
    // at dx = 0 and 1 with gx = 1 leave 5 and 6, so the level is 5.5.
    plane->level = (s.z - plane->gx * s.x - plane->gy * s.y) / s.n;
    return true;
}

// A view of the caller's height map, row after row, with the scales that turn indices into
// positions. It does not own the data. The default search rectangle is empty, which is how a map
// without data ends as "not found".
struct Grid
{
    const k16s* h = nullptr;
    long columns = 0, rows = 0;
    kPoint3d64f offset{0, 0, 0};
    k64f sx = 1, sy = 1, sz = 1;
    k64f zMin = 0, zMax = 0;
    long c0 = 0, c1 = -1, r0 = 0, r1 = -1;   // search rectangle, inclusive

    k64f X(long c) const { return offset.x + c * sx; }
    k64f Y(long r) const { return offset.y + r * sy; }
    bool Empty() const { return c1 < c0 || r1 < r0; }
    /* The cell's z when it is measured. */
    bool Measured(long c, long r, k64f* z) const
    {
        const k16s v = h[r * columns + c];
        if (v == k16S_NULL) return false;
        const k64f value = offset.z + v * sz;
        // A height outside the region's z range counts as unmeasured. The floor of a hole that
        // lies below the range is therefore treated like missing data, which Search::Inside takes
        // as part of the opening.
        if (value < zMin || value > zMax) return false;
        *z = value;
        return true;
    }
};

/* The first and last cell index whose centre lies in [a, b] on an axis, clipped to [0, count - 1]. */
void CellRange(k64f a, k64f b, k64f origin, k64f scale, long count, long* first, long* last)
{
    // Rounding inwards keeps only centres within the interval: with origin 0 and scale 1, [0.5,
    // 2.5] gives cells 1 to 2. Clipping is done in floating point, before the conversion to long,
    // so a far-off interval cannot overflow it.
    const k64f lo = std::ceil((a - origin) / scale);
    const k64f hi = std::floor((b - origin) / scale);
    const k64f top = static_cast<k64f>(count - 1);
    if (!(lo <= hi) || hi < 0 || lo > top)
    {
        *first = 0;
        *last = -1;
        // The pair 0, -1 makes an inclusive loop run zero times and makes Grid::Empty true.
        return;
    }
    *first = static_cast<long>(std::max(0.0, lo));
    *last = static_cast<long>(std::min(top, hi));
}

/* Calls f(c, r, x, y, z) for every measured cell whose centre lies in the box. */
template <typename F>
void ScanBox(const Grid& g, k64f xa, k64f xb, k64f ya, k64f yb, F&& f)
{
    long c0, c1, r0, r1;
    CellRange(xa, xb, g.offset.x, g.sx, g.columns, &c0, &c1);
    CellRange(ya, yb, g.offset.y, g.sy, g.rows, &r0, &r1);
    for (long r = r0; r <= r1; ++r)
    {
        const k64f y = g.Y(r);
        for (long c = c0; c <= c1; ++c)
        {
            k64f z;
            if (g.Measured(c, r, &z)) f(c, r, g.X(c), y, z);
        }
    }
}

struct Circle
{
    k64f cx = 0, cy = 0, r = 0;
};

/* Algebraic least-squares circle through the points (centred for conditioning). */
bool FitCircle(const std::vector<kPoint64f>& points, Circle* circle)
{
    k64f n = 0, mx = 0, my = 0;
    for (const kPoint64f& p : points)
    {
        if (p.x == kNull) continue;
        n += 1; mx += p.x; my += p.y;
    }
    if (n < 3) return false;
    mx /= n; my /= n;
    k64f suu = 0, suv = 0, svv = 0, suz = 0, svz = 0, sz = 0;
    for (const kPoint64f& p : points)
    {
        if (p.x == kNull) continue;
        const k64f u = p.x - mx, v = p.y - my, z = u * u + v * v;
        suu += u * u; suv += u * v; svv += v * v; suz += u * z; svz += v * z; sz += z;
    }
    const k64f det = suu * svv - suv * suv;
    if (!(std::fabs(det) > 1e-12 * std::max(1e-300, suu * svv))) return false;
    const k64f a = (suz * svv - svz * suv) / det / 2;
    const k64f b = (svz * suu - suz * suv) / det / 2;
    const k64f r2 = sz / n + a * a + b * b;
    if (!(r2 > 0)) return false;
    circle->cx = mx + a;
    circle->cy = my + b;
    circle->r = std::sqrt(r2);
    return true;
}

// One search over one grid. It holds references to the opening, its parameters and the grid, so
// these must outlive it. The plane and the edge points are carried from step to step and stay
// readable after Run, also when it fails.
class Search
{
public:
    Search(Opening& o, const Grid& g, const Plane& tilt) : _o(o), _p(o.params), _g(g), _plane(tilt)
    {
        _cell = std::min(g.sx, g.sy);
        // A positive depthLimit takes the place of edgeDrop as the depth at which a cell counts as
        // inside.
        _drop = _p.depthLimit > 0 ? _p.depthLimit : _p.edgeDrop;
        _autoTilt = _p.autoTilt != 0;
        // One slot per ray, null from the start, so that a run that ends early still reports a
        // full set of rays with no edges.
        _points.assign(static_cast<size_t>(_p.rayCount), kPoint64f{kNull, kNull});
    }

    const std::vector<kPoint64f>& Points() const { return _points; }
    const Plane& ReferencePlane() const { return _plane; }
    kSize EdgeCount() const
    {
        kSize n = 0;
        for (const kPoint64f& p : _points) n += p.x != kNull;
        return n;
    }

    /* Runs the rounds; true with the circle when an opening was found. */
    bool Run(Circle* found, k64f* rms)
    {
        if (_g.Empty()) return false;
        FirstPlane();

        k64f cx, cy;
        if (!FirstCentre(&cx, &cy)) return false;

        Circle circle;
        bool fitted = false;
        // Each round improves the centre used by the next: the plane is refitted around it, the
        // rays start from it, and the fitted circle gives the new one. The loop ends early once
        // the centre moves less than a hundredth of a cell.
        for (k32s round = 0; round < _p.iterationCount; ++round)
        {
            ReferenceFit(cx, cy);
            CastRays(cx, cy);
            if (!FitCircle(_points, &circle))
            {
                // A failure here also discards the circle of an earlier round, since the edge
                // points now belong to this one.
                fitted = false;
                break;
            }
            DropOutliers(&circle);
            fitted = true;
            const k64f moved = std::hypot(circle.cx - cx, circle.cy - cy);
            cx = circle.cx;
            cy = circle.cy;
            if (moved < 0.01 * _cell) break;
        }
        if (!fitted) return false;

        const kSize edges = EdgeCount();
        const k64f R = _p.nominalRadius, T = _p.radiusTolerance;
        // Counted again because outliers were removed after the fit.
        if (edges < 3) return false;
        // The share of rays with an edge, in percent: 270 edges of 360 rays are 75, which fails a
        // threshold of 80.
        if (100.0 * static_cast<k64f>(edges) / static_cast<k64f>(_p.rayCount) < _p.matchThreshold) return false;
        if (std::fabs(circle.r - R) > T) return false;
        // Unless partial openings are allowed, the whole circle must lie within the region, not
        // just its centre.
        if (!_p.partialDetection)
        {
            const k64f x0 = std::min(_p.regionX, _p.regionX + _p.regionWidth);
            const k64f x1 = std::max(_p.regionX, _p.regionX + _p.regionWidth);
            const k64f y0 = std::min(_p.regionY, _p.regionY + _p.regionLength);
            const k64f y1 = std::max(_p.regionY, _p.regionY + _p.regionLength);
            if (circle.cx - circle.r < x0 || circle.cx + circle.r > x1 || circle.cy - circle.r < y0 ||
                circle.cy + circle.r > y1)
                return false;
        }

        k64f sum = 0;
        for (const kPoint64f& p : _points)
        {
            if (p.x == kNull) continue;
            const k64f d = std::hypot(p.x - circle.cx, p.y - circle.cy) - circle.r;
            sum += d * d;
        }
        *rms = std::sqrt(sum / static_cast<k64f>(edges));
        *found = circle;
        return true;
    }

private:
    // Tells whether a cell belongs to the opening: unmeasured, or more than _drop below the plane.
    // A cell exactly _drop below is outside. The distance d is written only for a measured cell,
    // so callers must look at *measured before using it.
    bool Inside(long c, long r, k64f* d, bool* measured) const
    {
        k64f z;
        *measured = _g.Measured(c, r, &z);
        if (!*measured) return true;
        *d = z - _plane.At(_g.X(c), _g.Y(r));
        return *d < -_drop;
    }

    // Refits the plane to the measured cells of the search rectangle that keep accepts. When they
    // do not fix a plane, the previous one remains.
    template <typename Keep>
    void FitRegion(Keep&& keep)
    {
        Sums s;
        for (long r = _g.r0; r <= _g.r1; ++r)
        {
            const k64f y = _g.Y(r);
            for (long c = _g.c0; c <= _g.c1; ++c)
            {
                k64f z;
                if (!_g.Measured(c, r, &z)) continue;
                const k64f x = _g.X(c);
                if (keep(x, y, z)) s.Add(x - _plane.x0, y - _plane.y0, z);
            }
        }
        Fit(s, _autoTilt, &_plane);
    }

    void FirstPlane()
    {
        FitRegion([](k64f, k64f, k64f) { return true; });
        // Without the cells of the opening, which pull the surface down.
        for (int i = 0; i < 3; ++i)
        {
            const Plane current = _plane;
            const k64f drop = _drop;
            // Each pass drops cells lying more than _drop below the last plane. With a fixed tilt,
            // 90 cells at 0 and 10 at -10 first give a level of -1; with a drop of 2 the deep
            // cells then fall out and the level becomes 0.
            FitRegion([&](k64f x, k64f y, k64f z) { return z >= current.At(x, y) - drop; });
        }
    }

    // The mean column and row of the inside cells, turned into a position. Unmeasured cells count
    // in full, so gaps elsewhere in the region pull this first guess towards them; the rounds then
    // work on from it.
    bool FirstCentre(k64f* cx, k64f* cy) const
    {
        k64f n = 0, sc = 0, sr = 0;
        for (long r = _g.r0; r <= _g.r1; ++r)
        {
            for (long c = _g.c0; c <= _g.c1; ++c)
            {
                k64f d;
                bool measured;
                if (!Inside(c, r, &d, &measured)) continue;
                n += 1; sc += c; sr += r;
            }
        }
        if (n == 0) return false;
        *cx = _g.offset.x + sc / n * _g.sx;
        *cy = _g.offset.y + sr / n * _g.sy;
        return true;
    }

    void ReferenceFit(k64f cx, k64f cy)
    {
        Sums s;
        const Plane& p = _plane;
        auto add = [&](long, long, k64f x, k64f y, k64f z) { s.Add(x - p.x0, y - p.y0, z); };
        if (_o.hasRects)
        {
            for (const kRect64f& rect : _o.rects)
            {
                // The rectangles are relative to the current centre and move with it from round to
                // round. Cells where two of them overlap are counted twice.
                const k64f xa = cx + std::min(rect.x, rect.x + rect.width), xb = cx + std::max(rect.x, rect.x + rect.width);
                const k64f ya = cy + std::min(rect.y, rect.y + rect.height), yb = cy + std::max(rect.y, rect.y + rect.height);
                ScanBox(_g, xa, xb, ya, yb, add);
            }
        }
        else
        {
            // Without rectangles the reference is a ring that starts beyond the largest accepted
            // radius: a nominal radius of 10 and a tolerance of 1 give a ring from 11 to 16.
            const k64f inner = _p.nominalRadius + _p.radiusTolerance;
            const k64f outer = inner + _p.nominalRadius / 2;
            ScanBox(_g, cx - outer, cx + outer, cy - outer, cy + outer, [&](long c, long r, k64f x, k64f y, k64f z) {
                const k64f d = std::hypot(x - cx, y - cy);
                if (d >= inner && d <= outer) add(c, r, x, y, z);
            });
        }
        Fit(s, _autoTilt, &_plane);
    }

    void CastRays(k64f cx, k64f cy)
    {
        const k64f R = _p.nominalRadius;
        // rayReach is a percentage of half the nominal radius: radius 10, tolerance 1 and a reach
        // of 50 give 11 + 2.5 = 13.5.
        const k64f reach = R + _p.radiusTolerance + _p.rayReach / 100.0 * R / 2;
        const k64f dt = _cell / 4;
        // Quarter-cell steps, with the count capped before the conversion to long.
        const long steps = static_cast<long>(std::min(reach / dt, 1.0e7));
        for (k32s k = 0; k < _p.rayCount; ++k)
        {
            const k64f angle = 2 * kPi * k / _p.rayCount;
            const k64f ux = std::cos(angle), uy = std::sin(angle);
            kPoint64f edge{kNull, kNull};
            bool seenInside = false, prevMeasured = false;
            k64f prevD = 0;
            for (long i = 0; i <= steps; ++i)
            {
                const k64f t = i * dt;
                const k64f c = std::round((cx + t * ux - _g.offset.x) / _g.sx);
                const k64f r = std::round((cy + t * uy - _g.offset.y) / _g.sy);
                // Tested in floating point, before the indices are converted. A ray that leaves
                // the search rectangle before an edge is found stays null.
                if (!(c >= _g.c0 && c <= _g.c1 && r >= _g.r0 && r <= _g.r1)) break;
                k64f d = 0;
                bool measured;
                const bool inside = Inside(static_cast<long>(c), static_cast<long>(r), &d, &measured);
                if (inside)
                {
                    seenInside = true;
                    prevMeasured = measured;
                    prevD = d;
                    continue;
                }
                // A ray may start on a raised cell, for example when the centre guess is off; it
                // gets an edge only after it has been inside.
                if (!seenInside) continue;
                // Between the last inside step and this one, where the drop is crossed.
                k64f frac = 0.5;
                // Linear interpolation between the two steps: from -5 to 0 with a drop of 2 the
                // crossing lies at (-2 + 5) / 5 = 0.6 of the step. After an unmeasured cell there
                // is no depth to interpolate from, so the middle of the step is used.
                if (prevMeasured && d != prevD) frac = std::min(1.0, std::max(0.0, (-_drop - prevD) / (d - prevD)));
                const k64f te = t - dt + frac * dt;
                edge = kPoint64f{cx + te * ux, cy + te * uy};
                break;
            }
            // Overwrites the slot in every round, so a ray dropped as an outlier gets a new chance
            // in the next one.
            _points[static_cast<size_t>(k)] = edge;
        }
    }

    void DropOutliers(Circle* circle)
    {
        // Never tighter than one cell: 5 percent of a nominal radius of 10 is 0.5, but with cells
        // of size 1 the limit is 1.
        const k64f limit = std::max(_p.residualLimit / 100.0 * _p.nominalRadius, _cell);
        bool dropped = false;
        for (kPoint64f& p : _points)
        {
            if (p.x == kNull) continue;
            if (std::fabs(std::hypot(p.x - circle->cx, p.y - circle->cy) - circle->r) > limit)
            {
                p = kPoint64f{kNull, kNull};
                dropped = true;
            }
        }
        if (dropped)
        {
            Circle again;
            // Refits once, without testing the remaining points against the new circle. If too few
            // are left, the old circle stays and the checks at the end of Run decide.
            if (FitCircle(_points, &again)) *circle = again;
        }
    }

    Opening& _o;
    const SurfaceOpeningParams& _p;
    const Grid& _g;
    Plane _plane;
    k64f _cell = 1, _drop = 0;
    bool _autoTilt = true;
    std::vector<kPoint64f> _points;
};

// Leaves the two counts in plane[4] and plane[5] alone; Apply writes them whether or not an
// opening is found.
void ClearResult(Opening* o)
{
    o->centre = kNullPoint;
    o->bottom = kNullPoint;
    o->radius = kNull;
    o->depth = kNull;
    o->deviation = kNull;
    for (int i = 0; i < 4; ++i) o->plane[i] = kNull;
}
}

kFx(kStatus) QvSurfaceOpening_Construct(QvSurfaceOpening* opening, const SurfaceOpeningParams* params, kObject, kAlloc alloc)
{
    kFAULT_POINT("QvSurfaceOpening_Construct");
    if (!opening || !params || !Valid(*params)) return kERROR_PARAMETER;

    Opening* state = new (std::nothrow) Opening();
    if (!state) return kERROR_MEMORY;
    state->params = *params;
    kArray1 rects = params->referenceRects;
    if (rects)
    {
        if (!kObject_Is(rects, kTypeOf(kArray1)) || kArray1_ItemType(rects) != kTypeOf(kRect64f))
        {
            delete state;
            return kERROR_PARAMETER;
        }
        const kRect64f* items = static_cast<const kRect64f*>(kArray1_Data(rects));
        for (kSize i = 0; i < kArray1_Length(rects); ++i)
        {
            const kRect64f& r = items[i];
            if (!Finite(r.x) || !Finite(r.y) || !Finite(r.width) || !Finite(r.height))
            {
                delete state;
                return kERROR_PARAMETER;
            }
            // Copied, so that the search reads its own rectangles and not the caller's array.
            state->rects.push_back(r);
        }
        state->hasRects = true;
    }

    kStatus status = kArrayList_Construct(&state->samples, kTypeOf(kPoint64f), static_cast<kSize>(params->rayCount), alloc);
    if (status != kOK)
    {
        // The state is not yet tied to an object here, so it has to be deleted by hand.
        delete state;
        return status;
    }
    // Make takes the state over even when it fails, so it must not be deleted after this call.
    return xobj::Make(opening, OpeningType(), alloc, state);
}

kFx(kStatus) QvSurfaceOpening_Apply(QvSurfaceOpening opening, kArray2 ranges, const kPoint3d64f* offset, const kPoint3d64f*,
                                    kObject, kPoint3d64f* centre, kPoint3d64f* bottom, k64f* depth, k64f* deviation,
                                    k64f* radius, k64f* plane, void*, void*, void*, void*)
{
    kFAULT_POINT("QvSurfaceOpening_Apply");
    Opening* o = Of(opening);
    if (!o || !ranges || !offset || !kObject_Is(ranges, kTypeOf(kArray2)) || kArray2_ItemType(ranges) != kTypeOf(k16s))
        return kERROR_PARAMETER;
    if (!Finite(offset->x) || !Finite(offset->y) || !Finite(offset->z)) return kERROR_PARAMETER;
    const SurfaceOpeningParams& p = o->params;

    Plane tilt;
    if (!p.autoTilt)
    {
        const k64f ax = p.xAngle * kPi / 180, ay = p.yAngle * kPi / 180;
        // Near 90 degrees the slopes grow without bound.
        if (std::fabs(std::cos(ax)) < 1e-9 || std::fabs(std::cos(ay)) < 1e-9) return kERROR_PARAMETER;
        tilt.gy = std::tan(ax);
        // The division by cos(ax) is undone when the angles are reported. For 60 and 45 degrees gx
        // is 1 / 0.5 = 2, and atan(2 * 0.5) gives 45 again.
        tilt.gx = std::tan(ay) / std::cos(ax);
    }
    // With its origin at the middle of the region, the plane's level is the height there and the
    // sums are taken over small offsets.
    tilt.x0 = p.regionX + p.regionWidth / 2;
    tilt.y0 = p.regionY + p.regionLength / 2;

    Grid g;
    g.h = static_cast<const k16s*>(kArray2_Data(ranges));
    g.rows = static_cast<long>(kArray2_Length(ranges, 0));
    g.columns = static_cast<long>(kArray2_Length(ranges, 1));
    g.offset = *offset;
    g.sx = p.scaleX;
    g.sy = p.scaleY;
    g.sz = p.scaleZ;
    g.zMin = std::min(p.regionZ, p.regionZ + p.regionHeight);
    g.zMax = std::max(p.regionZ, p.regionZ + p.regionHeight);
    if (g.h && g.rows > 0 && g.columns > 0)
    {
        CellRange(std::min(p.regionX, p.regionX + p.regionWidth), std::max(p.regionX, p.regionX + p.regionWidth), g.offset.x,
                  g.sx, g.columns, &g.c0, &g.c1);
        CellRange(std::min(p.regionY, p.regionY + p.regionLength), std::max(p.regionY, p.regionY + p.regionLength),
                  g.offset.y, g.sy, g.rows, &g.r0, &g.r1);
    }

    // Comes after the parameter checks, so a call refused by them leaves the previous result in
    // place.
    ClearResult(o);
    Search search(*o, g, tilt);
    Circle circle;
    k64f rms = kNull;
    const bool found = search.Run(&circle, &rms);

    kStatus status = kArrayList_Clear(o->samples);
    // Rays without an edge are added as null points, so that entry k belongs to the angle 2 * pi *
    // k / rayCount.
    for (const kPoint64f& point : search.Points())
    {
        if (status == kOK) status = kArrayList_Add(o->samples, &point);
    }
    if (status != kOK) return status;

    o->plane[4] = static_cast<k64f>(search.EdgeCount());
    o->plane[5] = static_cast<k64f>(p.rayCount);
    if (found)
    {
        const Plane& ref = search.ReferencePlane();
        o->centre = kPoint3d64f{circle.cx, circle.cy, ref.At(circle.cx, circle.cy)};
        o->radius = circle.r;
        o->deviation = rms;

        k64f n = 0, sum = 0;
        // Only the inner half of the radius is averaged, which keeps the sloping wall near the
        // edge out of the bottom height.
        const k64f half = circle.r / 2;
        ScanBox(g, circle.cx - half, circle.cx + half, circle.cy - half, circle.cy + half,
                [&](long, long, k64f x, k64f y, k64f z) {
                    if (std::hypot(x - circle.cx, y - circle.cy) > half) return;
                    n += 1;
                    sum += z;
                });
        o->bottom = kPoint3d64f{circle.cx, circle.cy, n > 0 ? sum / n : kNull};
        // Positive when the bottom lies below the plane: a reference of 10 and a bottom of 4 give
        // 6. Without a measured cell in the inner disc both bottom z and depth are null.
        o->depth = n > 0 ? o->centre.z - o->bottom.z : kNull;

        const k64f xAngle = std::atan(ref.gy);
        o->plane[0] = xAngle * 180 / kPi;
        o->plane[1] = std::atan(ref.gx * std::cos(xAngle)) * 180 / kPi;
        o->plane[2] = ref.gx;
        o->plane[3] = ref.gy;
    }

    // Called whether or not an opening was found, after the state is complete and before the
    // outputs are copied. A SetResult from within the observer therefore reaches the caller of
    // Apply.
    if (observerFx) observerFx(observerContext, opening);

    if (centre) *centre = o->centre;
    if (bottom) *bottom = o->bottom;
    if (depth) *depth = o->depth;
    if (deviation) *deviation = o->deviation;
    if (radius) *radius = o->radius;
    if (plane)
        for (int i = 0; i < 6; ++i) plane[i] = o->plane[i];
    return kOK;
}

// The list still belongs to the opening: the next Apply refills it, and it is destroyed with the
// object.
kFx(kArrayList) QvSurfaceOpening_Samples(QvSurfaceOpening opening)
{
    Opening* o = Of(opening);
    return o ? o->samples : nullptr;
}

// Points into the object's state, so it is valid only as long as the object lives.
kFx(const SurfaceOpeningParams*) QvSurfaceOpening_Params(QvSurfaceOpening opening)
{
    Opening* o = Of(opening);
    return o ? &o->params : nullptr;
}

kFx(kPoint3d64f) QvSurfaceOpening_Centre(QvSurfaceOpening opening)
{
    Opening* o = Of(opening);
    return o ? o->centre : kNullPoint;
}

kFx(k64f) QvSurfaceOpening_Radius(QvSurfaceOpening opening)
{
    Opening* o = Of(opening);
    return o ? o->radius : kNull;
}

kFx(void) QvSurfaceOpening_SetObserver(QvSurfaceOpeningObserverFx observer, void* context)
{
    observerFx = observer;
    observerContext = context;
}

// Replaces centre and radius and nulls what was measured for the old ones: bottom height, depth
// and deviation. The plane values and samples of the last Apply stay.
kFx(kStatus) QvSurfaceOpening_SetResult(QvSurfaceOpening opening, const kPoint3d64f* centre, k64f radius)
{
    Opening* o = Of(opening);
    if (!o || !centre) return kERROR_PARAMETER;
    o->centre = *centre;
    o->radius = radius;
    o->bottom = kPoint3d64f{centre->x, centre->y, kNull};
    o->depth = kNull;
    o->deviation = kNull;
    return kOK;
}
