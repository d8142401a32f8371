#define QO_SOURCE_PATH "QdkVisionLib/Fitting/Fit"

#include <QdkVisionLib/Fitting/FitZone.h>
#include <QdkVisionLib/Fitting/FitCircumscribed.h>
#include <QdkVisionLib/Fitting/FitInscribed.h>
#include <QdkVisionLib/Geometry/FarthestVoronoi.h>
#include <QdkVisionLib/Geometry/Voronoi.h>

#include <Qo/QoException.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <vector>

namespace Qvl
{
namespace
{
const double kNull = GetNull<double>();

/* The exchange gives up after this many selections. */
const int kMaxSelections = 1002;

inline bool SamePoint(const kPoint64f& a, const kPoint64f& b)
{
    return a.x == b.x && a.y == b.y;
}

struct Zone
{
    kPoint64f centre = {kNull, kNull};
    double innerRadius = kNull;
    double outerRadius = kNull;
    double width = DBL_MAX;
    std::vector<kPoint64f> outerPoints;
    std::vector<kPoint64f> innerPoints;
};

/* ---- the narrowest zone, searched over the overlay of the two Voronoi diagrams ----------------
 * Where the farthest point i and the nearest point j stay the same, the width is
 * |c - p_i| - |c - p_j|, which has no minimum inside such a cell nor along a diagram edge inside
 * it (along a line it is concave wherever the outer distance is the larger). The narrowest zone
 * is thus centred on a vertex of the nearest-point diagram (3 inner + 1 outer contacts), of the
 * farthest-point diagram (1 + 3) or where an edge of one crosses an edge of the other (2 + 2). */

struct Reach
{
    double nearest = DBL_MAX;
    double farthest = -DBL_MAX;
    unsigned nearestIndex = 0;
    unsigned farthestIndex = 0;
};

/* Squared distances are compared and one root taken at the end: the root is monotone, so the
 * distances are those PointPointDistance2d gives. */
inline double Square(const kPoint64f& c, const kPoint64f& p)
{
    const double dx = c.x - p.x;
    const double dy = c.y - p.y;
    return dy * dy + dx * dx;
}

Reach Measure(const kPoint64f* points, unsigned count, const kPoint64f& c)
{
    double nearest = DBL_MAX, farthest = -1;
    Reach r;
    for (unsigned i = 0; i < count; ++i)
    {
        const double d = Square(c, points[i]);
        if (d < nearest)
        {
            nearest = d;
            r.nearestIndex = i;
        }
        if (d > farthest)
        {
            farthest = d;
            r.farthestIndex = i;
        }
    }
    r.nearest = std::sqrt(nearest);
    r.farthest = std::sqrt(farthest);
    return r;
}

enum CandidateKind
{
    kCrossing,          // sites: two outer, two inner
    kNearestVertex,     // sites: three inner
    kFarthestVertex     // sites: three outer
};

/* A possible centre with a lower bound of the width there: the distance to a point that is to be
 * outside minus the distance to one that is to be inside can only grow once the real farthest
 * and nearest points are used, and no width is below 0. */
struct Candidate
{
    double bound;
    kPoint64f centre;
    int kind;
    unsigned sites[4];
};

inline double Cross(const kPoint64f& a, const kPoint64f& b, const kPoint64f& p)
{
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

/* Indices of the hull's vertices, counter-clockwise, without repeats or collinear points. */
std::vector<unsigned> HullIndices(const kPoint64f* points, unsigned count)
{
    std::vector<unsigned> order(count);
    for (unsigned i = 0; i < count; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [points](unsigned a, unsigned b) {
        return points[a].x < points[b].x || (points[a].x == points[b].x && points[a].y < points[b].y);
    });
    std::vector<unsigned> hull;
    hull.reserve(2 * count);
    for (unsigned i : order)
    {
        while (hull.size() >= 2 && Cross(points[hull[hull.size() - 2]], points[hull.back()], points[i]) <= 0)
            hull.pop_back();
        hull.push_back(i);
    }
    const size_t lower = hull.size() + 1;
    for (size_t k = order.size() - 1; k-- > 0;)
    {
        const unsigned i = order[k];
        while (hull.size() >= lower && Cross(points[hull[hull.size() - 2]], points[hull.back()], points[i]) <= 0)
            hull.pop_back();
        hull.push_back(i);
    }
    hull.pop_back();
    return hull;
}

/* Where the bisector of (p, q) crosses that of (r, s), worked out relative to o. False when they
 * are parallel: a shared stretch of two edges ends at vertices, which are candidates of their
 * own. */
bool BisectorCrossing(const kPoint64f& p, const kPoint64f& q, const kPoint64f& r, const kPoint64f& s,
                      const kPoint64f& o, kPoint64f* x)
{
    const double a1 = q.x - p.x, b1 = q.y - p.y;
    const double a2 = s.x - r.x, b2 = s.y - r.y;
    const double c1 = a1 * ((p.x + q.x) / 2 - o.x) + b1 * ((p.y + q.y) / 2 - o.y);
    const double c2 = a2 * ((r.x + s.x) / 2 - o.x) + b2 * ((r.y + s.y) / 2 - o.y);
    const double det = a1 * b2 - a2 * b1;
    if (!(det * det > 1e-28 * ((a1 * a1 + b1 * b1) * (a2 * a2 + b2 * b2))))
        return false;
    x->x = o.x + (c1 * b2 - c2 * b1) / det;
    x->y = o.y + (a1 * c2 - a2 * c1) / det;
    return true;
}

bool ThreePointCentre(const kPoint64f& a, const kPoint64f& b, const kPoint64f& c, kPoint64f* x)
{
    const double bx = b.x - a.x, by = b.y - a.y;
    const double cx = c.x - a.x, cy = c.y - a.y;
    const double d = 2 * (bx * cy - by * cx);
    if (d == 0)
        return false;
    const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    x->x = a.x + (cy * b2 - by * c2) / d;
    x->y = a.y + (bx * c2 - cx * b2) / d;
    return std::isfinite(x->x) && std::isfinite(x->y);
}

struct Segment
{
    kPoint64f a;
    kPoint64f b;
    kPoint64f from;             // the part of a -> b that can hold a candidate worth measuring
    kPoint64f to;
    double xmin, xmax, ymin, ymax;
    unsigned sites[2];

    /* Cuts off the ends where g >= c. The set where g >= c is convex, so both ends there mean the
     * whole segment is; one end there leaves one piece, found by halving. False when nothing is
     * left. */
    template <typename G>
    bool Clip(const G& g, double c)
    {
        from = a;
        to = b;
        const bool inA = g(a) >= c, inB = g(b) >= c;
        if (inA && inB)
            return false;
        if (!inA && !inB)
            return true;
        // lo below c, hi at or above it.
        kPoint64f lo = inA ? b : a, hi = inA ? a : b;
        for (int k = 0; k < 60; ++k)
        {
            const kPoint64f mid = {lo.x + (hi.x - lo.x) / 2, lo.y + (hi.y - lo.y) / 2};
            if (g(mid) >= c)
                hi = mid;
            else
                lo = mid;
        }
        if (inA)
            from = hi;
        else
            to = hi;
        return true;
    }

    void Bound(double margin)
    {
        xmin = std::min(from.x, to.x) - margin;
        xmax = std::max(from.x, to.x) + margin;
        ymin = std::min(from.y, to.y) - margin;
        ymax = std::max(from.y, to.y) + margin;
    }

    /* x, which lies on the segment's line, is within a -> b give or take margin. */
    bool Holds(const kPoint64f& x, double margin) const
    {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len2 = dx * dx + dy * dy;
        const double t = ((x.x - a.x) * dx + (x.y - a.y) * dy);
        const double slack = margin * std::sqrt(len2) + 1e-12 * len2;
        return t >= -slack && t <= len2 + slack;
    }
};

struct DiagramGuard
{
    fsw_diagram diagram = {};
    ~DiagramGuard() { fsw_diagram_free(&diagram); }
};

/* The zone of the chosen candidate, measured over all points. */
bool Finish(const kPoint64f* points, unsigned count, const Candidate& chosen, const Reach& chosenReach, double best,
            double diam, Zone& zone)
{
    zone.centre = chosen.centre;
    zone.innerRadius = chosenReach.nearest;
    zone.outerRadius = chosenReach.farthest;
    zone.width = best;
    // Equally narrow candidates may share a centre under different contacts: a contact is kept
    // only when it lies on its circle.
    unsigned outerSites[3], innerSites[3];
    int outerCount = 0, innerCount = 0;
    switch (chosen.kind)
    {
    case kCrossing:
        outerSites[outerCount++] = chosen.sites[0];
        outerSites[outerCount++] = chosen.sites[1];
        innerSites[innerCount++] = chosen.sites[2];
        innerSites[innerCount++] = chosen.sites[3];
        break;
    case kNearestVertex:
        for (int k = 0; k < 3; ++k)
            innerSites[innerCount++] = chosen.sites[k];
        break;
    default:
        for (int k = 0; k < 3; ++k)
            outerSites[outerCount++] = chosen.sites[k];
        break;
    }
    const double onCircle = 1e-9 * diam;
    zone.outerPoints.clear();
    zone.innerPoints.clear();
    for (int k = 0; k < outerCount; ++k)
        if (std::fabs(PointPointDistance2d(chosen.centre, points[outerSites[k]]) - zone.outerRadius) <= onCircle)
            zone.outerPoints.push_back(points[outerSites[k]]);
    for (int k = 0; k < innerCount; ++k)
        if (std::fabs(PointPointDistance2d(chosen.centre, points[innerSites[k]]) - zone.innerRadius) <= onCircle)
            zone.innerPoints.push_back(points[innerSites[k]]);
    // A side short of its contacts is filled with other points on its circle, in input order.
    auto fill = [&](std::vector<kPoint64f>& list, size_t wanted, double radius) {
        for (unsigned i = 0; i < count && list.size() < wanted; ++i)
        {
            if (std::fabs(PointPointDistance2d(chosen.centre, points[i]) - radius) > onCircle)
                continue;
            bool listed = false;
            for (const kPoint64f& p : list)
                listed = listed || SamePoint(p, points[i]);
            if (!listed)
                list.push_back(points[i]);
        }
    };
    fill(zone.outerPoints, outerCount ? outerCount : 1, zone.outerRadius);
    fill(zone.innerPoints, innerCount ? innerCount : 1, zone.innerRadius);
    return true;
}

/* The narrowest zone of points not all on one line, all finite, at least 4 of them. `upper` is
 * the width of a zone known to exist (+DBL_MAX when none is). False when the set does not qualify. */
bool NarrowestZone(const kPoint64f* points, unsigned count, double upper, Zone& zone, double* diameter)
{
    if (!points || count < 4 || count > (unsigned)(INT_MAX / 2))
        return false;
    for (unsigned i = 0; i < count; ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
            return false;
    const std::vector<unsigned> hull = HullIndices(points, count);
    const size_t h = hull.size();
    if (h < 3)
        return false;

    std::vector<kPoint64f> polygon(h);
    for (size_t k = 0; k < h; ++k)
        polygon[k] = points[hull[k]];

    // Diameter and narrowest width of the hull, by rotating calipers: the width is least across
    // one of the edges, the vertex farthest from an edge moves on as the edge does, and the
    // diameter joins an edge's end to that vertex.
    double diam2 = 0;
    double minWidth = DBL_MAX;
    size_t j = 0;
    for (size_t m = 1; m < h; ++m)
        if (Cross(polygon[0], polygon[1], polygon[m]) > Cross(polygon[0], polygon[1], polygon[j]))
            j = m;
    for (size_t k = 0; k < h; ++k)
    {
        const kPoint64f& a = polygon[k];
        const kPoint64f& b = polygon[(k + 1) % h];
        while (Cross(a, b, polygon[(j + 1) % h]) > Cross(a, b, polygon[j]))
            j = (j + 1) % h;
        minWidth = std::min(minWidth, Cross(a, b, polygon[j]) / PointPointDistance2d(a, b));
        diam2 = std::max(diam2, std::max(Square(a, polygon[j]), Square(b, polygon[j])));
    }
    const double diam = std::sqrt(diam2);
    // Coordinates so large that their squares overflow cannot be measured.
    if (!(diam2 < DBL_MAX / 64))
        return false;
    *diameter = diam;

    double xmin = DBL_MAX, xmax = -DBL_MAX, ymin = DBL_MAX, ymax = -DBL_MAX;
    for (const kPoint64f& p : polygon)
    {
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    const kPoint64f o = {xmin + (xmax - xmin) / 2, ymin + (ymax - ymin) / 2};
    double rho = 0;
    for (const kPoint64f& p : polygon)
        rho = std::max(rho, PointPointDistance2d(o, p));

    double best = DBL_MAX;
    Candidate chosen = {};
    auto consider = [&](const Candidate& c, Reach* reach) {
        // Three nearly collinear sites can put a vertex at infinity.
        if (!std::isfinite(c.centre.x) || !std::isfinite(c.centre.y))
            return;
        // So far out that a squared distance could overflow: not measurable, and no narrower
        // than the candidates nearer in.
        if (!(Square(c.centre, o) < DBL_MAX / 64))
            return;
        const Reach r = Measure(points, count, c.centre);
        if (r.farthest - r.nearest < best)
        {
            best = r.farthest - r.nearest;
            chosen = c;
            *reach = r;
        }
    };
    Reach chosenReach;

    // Vertices of the farthest-point diagram: few, and measured at once.
    FarthestVoronoi far;
    FarthestPointVoronoi(polygon, far);
    for (const FarthestVoronoi::Vertex& v : far.vertices)
        consider({0, v.position, kFarthestVertex, {hull[v.sites[0]], hull[v.sites[1]], hull[v.sites[2]], 0}},
                 &chosenReach);
    upper = std::min(upper, best);

    // Candidates are measured from the lowest bound up until a bound comes within `slack` of the
    // best width measured; one whose bound is already there is not kept. A zone that narrow
    // already (points on one circle) leaves nothing to search.
    const double slack = 1e-12 * diam;
    if (best <= slack)
        return Finish(points, count, chosen, chosenReach, best, diam, zone);

    // A centre at distance D from o sees the set within rho: its zone is at least as wide as the
    // set across the direction to it, less rho^2 / (2 (D - rho)). Farther than the reach below,
    // no zone can beat `upper`, so the nearest-point diagram is clipped to a box holding that disc.
    double reach = 1e6 * rho;
    if (upper < minWidth)
        reach = std::min(reach, rho + rho * (rho / (2 * (minWidth - upper))));
    reach = reach * (1 + 1e-9) + 1e-9 * diam;
    // Farther out than this a squared distance could overflow; nothing there is measured.
    reach = std::min(reach, std::sqrt(DBL_MAX / 64) / 16);
    const fsw_rect box = {{o.x - reach, o.y - reach}, {o.x + reach, o.y + reach}};

    static_assert(sizeof(fsw_point) == sizeof(kPoint64f), "sites are read from the points directly");
    DiagramGuard guard;
    if (!fsw_diagram_generate_useralloc((int)count, reinterpret_cast<const fsw_point*>(points), &box, nullptr,
                                        fsw_alloc_fn, fsw_free_fn, &guard.diagram) ||
        !fsw_diagram_generate_vertices(&guard.diagram))
        QoThrow(kERROR_MEMORY);

    std::vector<Candidate> candidates;
    auto farthestOfHull = [&](const kPoint64f& c) {
        double d = 0;
        for (const kPoint64f& p : polygon)
            d = std::max(d, Square(c, p));
        return std::sqrt(d);
    };

    // Vertices of the nearest-point diagram, where the generator put them and where their first
    // three sites say they are.
    for (const fsw_vertex* v = fsw_diagram_get_vertices(&guard.diagram); v; v = v->next)
    {
        unsigned sites[3];
        int found = 0;
        for (const fsw_incident* entry = v->edges; entry && found < 3; entry = entry->next)
            for (const fsw_site* site : entry->edge->sites)
            {
                if (!site || found == 3)
                    continue;
                bool seen = false;
                for (int k = 0; k < found; ++k)
                    seen = seen || sites[k] == (unsigned)site->index;
                if (!seen)
                    sites[found++] = (unsigned)site->index;
            }
        if (found < 3)
            continue;
        kPoint64f centres[2] = {{v->position.x, v->position.y}, {}};
        const int n = ThreePointCentre(points[sites[0]], points[sites[1]], points[sites[2]], &centres[1]) ? 2 : 1;
        for (int k = 0; k < n; ++k)
        {
            const double bound =
                std::max(0.0, farthestOfHull(centres[k]) - PointPointDistance2d(centres[k], points[sites[0]]));
            if (bound < best - slack)
                candidates.push_back({bound, centres[k], kNearestVertex, {sites[0], sites[1], sites[2], 0}});
        }
    }

    // Crossings of the edges of the two diagrams. The ends of the generator's edges are rounded,
    // so a crossing is taken with some slack: one too many costs a measurement, one too few the
    // answer.
    const double margin = 1e-10 * diam;

    // Most of a long edge can only hold crossings wider than the best zone measured: there a
    // point of the set is too far beyond a site that is to be inside (nearest-point edges), or
    // too near for a site that is to be outside (farthest-point edges). The point used is the
    // one of the hull that lies farthest in the direction from the site to o, taken from a table
    // of directions. Such crossings could never win, so cutting them off changes nothing.
    // As the direction turns counter-clockwise, its extreme vertex moves on counter-clockwise.
    const int kDirections = 1024;
    std::vector<unsigned> extreme(kDirections);
    size_t at = 0;
    for (size_t m = 1; m < h; ++m)
        if (polygon[m].x > polygon[at].x)
            at = m;
    for (int k = 0; k < kDirections; ++k)
    {
        const double angle = 2 * M_PI * k / kDirections;
        const double ux = std::cos(angle), uy = std::sin(angle);
        auto along = [&](size_t m) { return ux * polygon[m].x + uy * polygon[m].y; };
        for (size_t steps = 0; steps < h && along((at + 1) % h) > along(at); ++steps)
            at = (at + 1) % h;
        extreme[k] = hull[at];
    }
    auto across = [&](const kPoint64f& p) -> const kPoint64f& {
        double angle = std::atan2(o.y - p.y, o.x - p.x);
        if (angle < 0)
            angle += 2 * M_PI;
        return points[extreme[(int)std::lround(angle / (2 * M_PI) * kDirections) % kDirections]];
    };
    const double cut = best + slack;

    std::vector<Segment> nearEdges;
    for (const fsw_edge* e = fsw_diagram_get_edges(&guard.diagram); e; e = e->next)
    {
        // A gap edge along the box has one site; an edge of no length is a vertex, already taken.
        if (!e->sites[0] || !e->sites[1] || e->pos[0].x == -DBL_MAX || e->pos[1].x == -DBL_MAX ||
            e->pos[0].y == -DBL_MAX || e->pos[1].y == -DBL_MAX ||
            (e->pos[0].x == e->pos[1].x && e->pos[0].y == e->pos[1].y))
            continue;
        Segment s;
        s.a = {e->pos[0].x, e->pos[0].y};
        s.b = {e->pos[1].x, e->pos[1].y};
        s.sites[0] = (unsigned)e->sites[0]->index;
        s.sites[1] = (unsigned)e->sites[1]->index;
        const kPoint64f& inside = points[s.sites[0]];
        const kPoint64f& outside = across(inside);
        if (!s.Clip([&](const kPoint64f& x) { return PointPointDistance2d(x, outside) - PointPointDistance2d(x, inside); },
                    cut))
            continue;
        s.Bound(margin);
        nearEdges.push_back(s);
    }
    std::vector<Segment> farEdges;
    for (const FarthestVoronoi::Edge& e : far.edges)
    {
        Segment s;
        s.a = far.vertices[e.from].position;
        if (e.to >= 0)
            s.b = far.vertices[e.to].position;
        else
        {
            // Out to beyond the box.
            const double len = std::hypot(e.direction.x, e.direction.y);
            const double run = (std::fabs(s.a.x - o.x) + std::fabs(s.a.y - o.y) + 4 * reach) / len;
            s.b = {s.a.x + e.direction.x * run, s.a.y + e.direction.y * run};
        }
        s.sites[0] = hull[e.sites[0]];
        s.sites[1] = hull[e.sites[1]];
        const kPoint64f& outside = points[s.sites[0]];
        const kPoint64f& inside = across(outside);
        if (!s.Clip([&](const kPoint64f& x) { return PointPointDistance2d(x, outside) - PointPointDistance2d(x, inside); },
                    cut))
            continue;
        s.Bound(margin);
        farEdges.push_back(s);
    }
    std::sort(farEdges.begin(), farEdges.end(), [](const Segment& l, const Segment& r) { return l.xmin < r.xmin; });
    for (const Segment& ne : nearEdges)
        for (const Segment& fe : farEdges)
        {
            if (fe.xmin > ne.xmax)
                break;
            if (fe.xmax < ne.xmin || fe.ymax < ne.ymin || fe.ymin > ne.ymax)
                continue;
            kPoint64f x;
            if (!BisectorCrossing(points[fe.sites[0]], points[fe.sites[1]], points[ne.sites[0]], points[ne.sites[1]], o,
                                  &x) ||
                !ne.Holds(x, margin) || !fe.Holds(x, margin))
                continue;
            const double bound =
                std::max(0.0, PointPointDistance2d(x, points[fe.sites[0]]) - PointPointDistance2d(x, points[ne.sites[0]]));
            if (bound < best - slack)
                candidates.push_back({bound, x, kCrossing, {fe.sites[0], fe.sites[1], ne.sites[0], ne.sites[1]}});
        }

    // Measure the candidates from the lowest bound up, until no bound can beat the best.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& l, const Candidate& r) { return l.bound < r.bound; });
    for (const Candidate& c : candidates)
    {
        if (c.bound >= best - slack)
            break;
        consider(c, &chosenReach);
    }
    if (best == DBL_MAX)
        return false;

    return Finish(points, count, chosen, chosenReach, best, diam, zone);
}
}

bool CheckFourPointsMZC(const std::vector<kPoint64f>& contain, const std::vector<kPoint64f>& four, kPoint64f* centre,
                        double* innerRadius, double* outerRadius, double* width)
{
    if (four.size() != 4)
        return false;

    const kPoint64f c = LineLineIntersect2d(LinePerpendicularBisector2d(four[0], four[1]),
                                            LinePerpendicularBisector2d(four[2], four[3]));
    if (c.x == kNull || c.y == kNull)
        return false;

    const double ro = PointPointDistance2d(c, four[0]);
    const double ri = PointPointDistance2d(c, four[2]);
    for (const kPoint64f& p : contain)
    {
        const double d = PointPointDistance2d(c, p);
        // Written so that a distance that is not a number fails.
        if (!(ri - d <= FLT_EPSILON && d - ro <= FLT_EPSILON))
            return false;
    }

    if (centre)
        *centre = c;
    if (innerRadius)
        *innerRadius = ri;
    if (outerRadius)
        *outerRadius = ro;
    if (width)
        *width = ro - ri;
    return true;
}

bool SelectFourPointsMZC(std::vector<kPoint64f>& outer, std::vector<kPoint64f>& inner, std::vector<kPoint64f>& four,
                         kPoint64f* centre, double* innerRadius, double* outerRadius, double* width)
{
    const size_t no = outer.size();
    const size_t ni = inner.size();
    if (!((no == 3 && ni == 3) || (no == 3 && ni == 2) || (no == 2 && ni == 3)))
        return false;

    // One index per list that holds three: the point dropped from it.
    const int outerChoices = no == 3 ? 3 : 1;
    const int innerChoices = ni == 3 ? 3 : 1;

    bool chosen = false;
    int bestI = 0;
    int bestJ = 0;
    kPoint64f bestCentre = {kNull, kNull};
    double bestInner = kNull;
    double bestOuter = kNull;
    double bestWidth = DBL_MAX;
    std::vector<kPoint64f> bestFour;
    std::vector<kPoint64f> excluded;
    excluded.reserve(2);

    for (int i = 0; i < outerChoices; ++i)
    {
        for (int j = 0; j < innerChoices; ++j)
        {
            excluded.clear();
            four.clear();
            if (no == 3)
            {
                excluded.push_back(outer[i]);
                for (int k = 0; k < 3; ++k)
                    if (k != i)
                        four.push_back(outer[k]);
            }
            else
            {
                four.push_back(outer[0]);
                four.push_back(outer[1]);
            }
            if (ni == 3)
            {
                excluded.push_back(inner[j]);
                for (int k = 0; k < 3; ++k)
                    if (!SamePoint(inner[k], inner[j]))
                        four.push_back(inner[k]);
            }
            else
            {
                four.push_back(inner[0]);
                four.push_back(inner[1]);
            }

            kPoint64f c;
            double ri;
            double ro;
            double w;
            if (CheckFourPointsMZC(excluded, four, &c, &ri, &ro, &w) && w < bestWidth)
            {
                chosen = true;
                bestI = i;
                bestJ = j;
                bestCentre = c;
                bestInner = ri;
                bestOuter = ro;
                bestWidth = w;
                bestFour = four;
            }
        }
    }
    if (!chosen)
        return false;

    if (centre)
        *centre = bestCentre;
    if (innerRadius)
        *innerRadius = bestInner;
    if (outerRadius)
        *outerRadius = bestOuter;
    if (width)
        *width = bestWidth;
    if (no == 3)
        outer.erase(outer.begin() + bestI);
    if (ni == 3)
        inner.erase(inner.begin() + bestJ);
    four = bestFour;
    return true;
}

bool CheckAndUpdateFourPointsMZC(const kPoint64f* points, unsigned count, std::vector<kPoint64f>& outer,
                                 std::vector<kPoint64f>& inner, kPoint64f centre, double innerRadius,
                                 double outerRadius)
{
    if (!points || count == 0)
        return false;

    double nearest = DBL_MAX;
    double farthest = -DBL_MAX;
    const kPoint64f* nearestPoint = nullptr;
    const kPoint64f* farthestPoint = nullptr;
    for (unsigned i = 0; i < count; ++i)
    {
        const double d = PointPointDistance2d(centre, points[i]);
        if (innerRadius - d > FLT_EPSILON)
        {
            if (d < nearest)
            {
                nearest = d;
                nearestPoint = &points[i];
            }
        }
        else if (d - outerRadius > FLT_EPSILON && d > farthest)
        {
            farthest = d;
            farthestPoint = &points[i];
        }
    }

    if (farthestPoint)
        outer.push_back(*farthestPoint);
    if (nearestPoint)
        inner.push_back(*nearestPoint);
    return farthestPoint || nearestPoint;
}

bool FitCircle_MZCNarrowest(const kPoint64f* points, unsigned count, kPoint64f* centre, double* innerRadius,
                            double* outerRadius, std::vector<kPoint64f>* outerPoints,
                            std::vector<kPoint64f>* innerPoints)
{
    Zone zone;
    double diameter;
    if (!NarrowestZone(points, count, DBL_MAX, zone, &diameter))
        return false;
    if (centre)
        *centre = zone.centre;
    if (innerRadius)
        *innerRadius = zone.innerRadius;
    if (outerRadius)
        *outerRadius = zone.outerRadius;
    if (outerPoints)
        *outerPoints = zone.outerPoints;
    if (innerPoints)
        *innerPoints = zone.innerPoints;
    return true;
}

/* The exchange's zone, or none (null centre) when the inscribed or circumscribed fit gives no
 * circle. */
static void ExchangeZone(const kPoint64f* points, unsigned count, Zone& result)
{
    kPoint64f micCentre;
    double micRadius;
    double micOuter;
    double micInner;
    std::vector<kPoint64f> micOuterPoints;
    std::vector<kPoint64f> micInnerPoints;
    std::vector<kPoint64f> micDefining;
    FitCircle_MIC(points, count, &micCentre, &micRadius, &micOuter, &micInner, &micOuterPoints, &micInnerPoints,
                  &micDefining);
    if (micCentre.x == kNull || micCentre.y == kNull)
        return;

    kPoint64f mccCentre;
    double mccRadius;
    double mccOuter;
    double mccInner;
    std::vector<kPoint64f> mccOuterPoints;
    std::vector<kPoint64f> mccInnerPoints;
    std::vector<kPoint64f> mccDefining;
    FitCircle_MCC(points, count, &mccCentre, &mccRadius, &mccOuter, &mccInner, &mccOuterPoints, &mccInnerPoints,
                  &mccDefining);
    if (mccCentre.x == kNull || mccCentre.y == kNull)
        return;

    // The exchange: two outer and two inner contacts at a time.
    std::vector<kPoint64f> outerCandidates = mccDefining;
    std::vector<kPoint64f> innerCandidates = micDefining;
    std::vector<kPoint64f> four;
    four.reserve(4);
    Zone exchange;
    for (int left = kMaxSelections;;)
    {
        if (SelectFourPointsMZC(outerCandidates, innerCandidates, four, &exchange.centre, &exchange.innerRadius,
                                &exchange.outerRadius, &exchange.width))
        {
            exchange.outerPoints.assign(four.begin(), four.begin() + 2);
            exchange.innerPoints.assign(four.begin() + 2, four.end());
        }
        if (--left == 0)
        {
            exchange.width = DBL_MAX;
            break;
        }
        if (!CheckAndUpdateFourPointsMZC(points, count, outerCandidates, innerCandidates, exchange.centre,
                                         exchange.innerRadius, exchange.outerRadius))
            break;
    }

    const Zone* chosen = &exchange;

    Zone inscribed;
    inscribed.centre = micCentre;
    inscribed.innerRadius = micInner;
    inscribed.outerRadius = micOuter;
    inscribed.width = micOuter - micInner;
    inscribed.outerPoints = micOuterPoints;
    inscribed.innerPoints = micDefining;
    if (inscribed.width < chosen->width)
        chosen = &inscribed;

    // The circumscribed zone's inner circle is measured from its final centre: the nearest
    // distance the circumscribed fit reports may come from an earlier centre.
    Zone circumscribed;
    circumscribed.centre = mccCentre;
    circumscribed.outerRadius = mccRadius;
    circumscribed.outerPoints = mccOuterPoints;
    double nearest = DBL_MAX;
    unsigned nearestIndex = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        const double d = PointPointDistance2d(mccCentre, points[i]);
        if (d < nearest)
        {
            nearest = d;
            nearestIndex = i;
        }
    }
    circumscribed.innerRadius = nearest;
    circumscribed.innerPoints.assign(1, points[nearestIndex]);
    circumscribed.width = mccRadius - nearest;
    if (circumscribed.width < chosen->width)
        chosen = &circumscribed;

    result = *chosen;
}

void FitCircle_MZC(const kPoint64f* points, unsigned count, kPoint64f* centre, double* innerRadius,
                   double* outerRadius, std::vector<kPoint64f>* outerPoints, std::vector<kPoint64f>* innerPoints)
{
    if (centre)
        centre->x = centre->y = kNull;
    if (innerRadius)
        *innerRadius = kNull;
    if (outerRadius)
        *outerRadius = kNull;
    if (outerPoints)
        outerPoints->clear();
    if (innerPoints)
        innerPoints->clear();

    Zone result;
    Zone narrowest;
    double diameter = 0;
    bool refused = false;
    try
    {
        ExchangeZone(points, count, result);
    }
    catch (const Qo::Exception& e)
    {
        // The starting zones refuse some sets that have a zone (four or more co-circular
        // inscribed sites, as on a rectangle): those get the narrowest one. What has no zone, and
        // a failed allocation, keep the exception.
        if (e.Status() == kERROR_MEMORY || !NarrowestZone(points, count, DBL_MAX, narrowest, &diameter))
            throw;
        refused = true;
        result = narrowest;
    }

    // The exchange can stop at a zone that is not the narrowest, or find none on a short arc.
    if (!refused)
    {
        const double known = result.centre.x == kNull ? DBL_MAX : result.width;
        if (NarrowestZone(points, count, known, narrowest, &diameter) &&
            (result.centre.x == kNull || result.width - narrowest.width > 1e-9 * diameter))
            result = narrowest;
    }
    const Zone* chosen = &result;

    if (centre)
        *centre = chosen->centre;
    if (innerRadius)
        *innerRadius = chosen->innerRadius;
    if (outerRadius)
        *outerRadius = chosen->outerRadius;
    if (outerPoints)
        *outerPoints = chosen->outerPoints;
    if (innerPoints)
        *innerPoints = chosen->innerPoints;
}
}
