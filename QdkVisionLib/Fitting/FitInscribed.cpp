// Finds the largest point-free circle centred within the convex hull of a 2-D point set. Its
// centre is sought among the vertices of the points' Voronoi diagram, where the distance to the
// nearest points peaks. The fit builds the hull, closes it by repeating the first corner, then
// generates the diagram and keeps the farthest-from-its-sites vertex that passes the hull test.
// Two or three points are answered directly, without hull or diagram.
#define QO_SOURCE_PATH "QdkVisionLib/Fitting/Fit"

#include <QdkVisionLib/Fitting/FitInscribed.h>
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

// Twice the signed area of triangle a, b, p: positive when p lies left of a to b. For (0,0),
// (1,0), (0,1) it gives 1.
template <typename TPoint>
inline double Cross(const TPoint& a, const TPoint& b, const TPoint& p)
{
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

/* Inside the closed counter-clockwise hull, its border included (within FLT_EPSILON). A ray
 * count would miss points level with a hull vertex; a convex hull needs only the side of each
 * edge. A hull of fewer than three distinct vertices has no inside. */
bool InsideHull(const std::vector<Point2d<double>>& closed, const fsw_point& p)
{
    // The first corner is repeated at the end, so a triangle arrives as four entries.
    if (closed.size() < 4)
        return false;
    const Point2d<double> q = {p.x, p.y};
    for (size_t i = 0; i + 1 < closed.size(); ++i)
    {
        const Point2d<double>& a = closed[i];
        const Point2d<double>& b = closed[i + 1];
        const double length = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
        // Cross is the distance from the edge times its length, so scaling the tolerance by length
        // keeps it a distance. The negated comparison also rejects a position that is not a
        // number.
        if (!(Cross(a, b, q) >= -FLT_EPSILON * length))
            return false;
    }
    return true;
}

/* Frees the diagram however the fit leaves. */
struct DiagramGuard
{
    fsw_diagram diagram = {};
    ~DiagramGuard() { fsw_diagram_free(&diagram); }
};
}

// Builds the lower chain left to right, then the upper chain back, giving corners
// counter-clockwise without repeating the first. Up to three points come back as given, neither
// ordered nor filtered.
template <typename TPoint>
std::vector<TPoint> ConvexHull(const TPoint* points, unsigned count)
{
    std::vector<TPoint> hull;
    if (!points || count == 0)
        return hull;
    if (count <= 3)
        return std::vector<TPoint>(points, points + count);

    // Ties on x are ordered by y: the chain needs a strict order, and grid points share x.
    // A coordinate that is not a number has no place in the order and is left out.
    std::vector<TPoint> sorted;
    sorted.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        if (!std::isnan(points[i].x) && !std::isnan(points[i].y))
            sorted.push_back(points[i]);
    std::sort(sorted.begin(), sorted.end(),
              [](const TPoint& a, const TPoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (sorted.empty())
        return hull;

    hull.reserve(2 * sorted.size());
    for (const TPoint& p : sorted)
    {
        // Popping on zero as well drops repeated points and those along an edge: of (0,0), (1,0),
        // (2,0) the middle one goes.
        while (hull.size() >= 2 && Cross(hull[hull.size() - 2], hull[hull.size() - 1], p) <= 0)
            hull.pop_back();
        hull.push_back(p);
    }
    // Keeps the upper pass from popping the finished lower chain, whose last corner is its
    // starting point.
    const size_t t = hull.size() + 1;
    for (size_t i = sorted.size() - 1; i-- > 0;)
    {
        const TPoint& p = sorted[i];
        while (hull.size() >= t && Cross(hull[hull.size() - 2], hull[hull.size() - 1], p) <= 0)
            hull.pop_back();
        hull.push_back(p);
    }
    // The upper pass ends on the starting corner again. A single remaining point leaves the hull
    // empty here, hence the caller's check before front().
    hull.pop_back();
    return hull;
}

template std::vector<Point2d<double>> ConvexHull<Point2d<double>>(const Point2d<double>* points, unsigned count);

void FitCircle_MIC(const kPoint64f* points, unsigned count, kPoint64f* centre, double* radius, double* outerRadius,
                   double* innerRadius, std::vector<kPoint64f>* outerPoints, std::vector<kPoint64f>* innerPoints,
                   std::vector<kPoint64f>* definingPoints)
{
    // Cleared first, so that early returns and throws leave no values from an earlier call.
    if (centre)
        centre->x = centre->y = kNull;
    if (radius)
        *radius = kNull;
    if (outerRadius)
        *outerRadius = kNull;
    if (innerRadius)
        *innerRadius = kNull;
    if (outerPoints)
        outerPoints->clear();
    if (innerPoints)
        innerPoints->clear();
    if (definingPoints)
        definingPoints->clear();

    if (!points || count < 2)
        return;

    if (count <= 3)
    {
        kPoint64f c;
        double r;
        // Two points span a diameter: (0,0) and (4,0) give centre (2,0) and radius 2.
        if (count == 2)
        {
            c.x = (points[0].x + points[1].x) * 0.5;
            c.y = (points[0].y + points[1].y) * 0.5;
            r = PointPointDistance2d(points[0], c);
        }
        else
            FitCircle_3Points(points[0], points[1], points[2], &c, &r);

        if (centre)
            *centre = c;
        if (radius)
            *radius = r;
        if (outerRadius)
            *outerRadius = r;
        if (innerRadius)
            *innerRadius = r;
        for (std::vector<kPoint64f>* list : {outerPoints, innerPoints, definingPoints})
            if (list)
                list->assign(points, points + count);
        return;
    }

    // The diagram takes an int count.
    if (count > (unsigned)(INT_MAX / 2))
        QoThrow(kERROR_PARAMETER);

    std::vector<Point2d<double>> corners(count);
    for (unsigned i = 0; i < count; ++i)
    {
        corners[i].x = points[i].x;
        corners[i].y = points[i].y;
    }
    std::vector<Point2d<double>> hull = ConvexHull(corners.data(), count);
    if (!hull.empty())
        hull.push_back(hull.front());

    // The input array is passed as it stands; differing sizes would misplace every site after the
    // first.
    static_assert(sizeof(fsw_point) == sizeof(kPoint64f), "sites are read from the points directly");
    DiagramGuard guard;
    if (!fsw_diagram_generate_useralloc((int)count, reinterpret_cast<const fsw_point*>(points), nullptr, nullptr,
                                        fsw_alloc_fn, fsw_free_fn, &guard.diagram) ||
        !fsw_diagram_generate_vertices(&guard.diagram))
        QoThrow(kERROR_MEMORY);

    // Every vertex in the list, merged-away ones included; those have no entries.
    const fsw_vertex* best = nullptr;
    // Lets the first qualifying vertex win whatever its distance; later ones must be strictly
    // larger.
    double bestDistance = -DBL_MAX;
    for (const fsw_vertex* v = fsw_diagram_get_vertices(&guard.diagram); v; v = v->next)
    {
        // Without the hull test, a flat triple would win with a huge circle: (0,0), (5,0.1),
        // (10,0) has its centre at (5,-124.95) and radius 125.05.
        if (!v->edges || !InsideHull(hull, v->position))
            continue;
        // A Voronoi vertex is equally far from its sites, so one of them suffices.
        const double d = PointPointDistance2d(v->position, v->edges->edge->sites[0]->position);
        if (d > bestDistance)
        {
            bestDistance = d;
            best = v;
        }
    }
    // Collinear points end here with null outputs, as their hull has no inside.
    if (!best)
        return;

    const kPoint64f c = {best->position.x, best->position.y};

    // Runs only when a contact list is requested, so a tie of four sites throws only then, before
    // any result is written.
    if (innerPoints || definingPoints)
    {
        std::vector<kPoint64f> sites;
        int entries = 0;
        for (const fsw_incident* entry = best->edges; entry && entries < 3; entry = entry->next, ++entries)
        {
            for (const fsw_site* site : entry->edge->sites)
            {
                // A gap edge along the box has no second site.
                if (!site)
                    continue;
                // Neighbouring edges share a site: the pairs AB, BC and CA must yield A, B, C once
                // each.
                bool known = false;
                for (const kPoint64f& s : sites)
                    if (std::fabs(s.x - site->position.x) < FLT_EPSILON && std::fabs(s.y - site->position.y) < FLT_EPSILON)
                        known = true;
                if (!known)
                    sites.push_back({site->position.x, site->position.y});
            }
        }
        // Four or more sites on the circle: its contacts are not three.
        if (sites.size() != 3)
            QoThrow(-988);
        if (definingPoints)
            definingPoints->insert(definingPoints->end(), sites.begin(), sites.end());
        if (innerPoints)
            *innerPoints = sites;
    }

    double nearest = DBL_MAX;
    double farthest = -DBL_MAX;
    unsigned farthestIndex = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        const double dy = c.y - points[i].y;
        const double dx = c.x - points[i].x;
        const double d2 = dy * dy + dx * dx;
        if (d2 < nearest)
            nearest = d2;
        // Accepting equality reports the last of equally far points. Coordinates that are not
        // numbers fail both comparisons and are passed over.
        if (d2 >= farthest)
        {
            farthest = d2;
            farthestIndex = i;
        }
    }
    // Measured afresh from the input, so it can differ from radius by rounding.
    if (innerRadius)
        *innerRadius = std::sqrt(nearest);
    if (outerRadius)
        *outerRadius = std::sqrt(farthest);
    if (outerPoints)
        outerPoints->push_back(points[farthestIndex]);

    if (radius)
        *radius = bestDistance;
    if (centre)
        *centre = c;
}
}
