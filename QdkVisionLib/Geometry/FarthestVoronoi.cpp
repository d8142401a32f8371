#include <QdkVisionLib/Geometry/FarthestVoronoi.h>

#include <algorithm>
#include <cmath>
#include <queue>

namespace Qvl
{
namespace
{
/* Centre of the circle through a, b and c, worked out relative to a to keep the digits. */
kPoint64f Circumcentre(const kPoint64f& a, const kPoint64f& b, const kPoint64f& c)
{
    const double bx = b.x - a.x, by = b.y - a.y;
    const double cx = c.x - a.x, cy = c.y - a.y;
    const double d = 2 * (bx * cy - by * cx);
    const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    return {a.x + (cy * b2 - by * c2) / d, a.y + (bx * c2 - cx * b2) / d};
}

double Circumradius(const kPoint64f& a, const kPoint64f& b, const kPoint64f& c)
{
    const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    return std::hypot(b.x - a.x, b.y - a.y) * std::hypot(c.x - b.x, c.y - b.y) * std::hypot(a.x - c.x, a.y - c.y) /
           (2 * std::fabs(cross));
}

/* The angle at b of the triangle a b c. */
double AngleAt(const kPoint64f& a, const kPoint64f& b, const kPoint64f& c)
{
    const double ux = a.x - b.x, uy = a.y - b.y, vx = c.x - b.x, vy = c.y - b.y;
    return std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy);
}
}

bool FarthestPointVoronoi(const std::vector<kPoint64f>& polygon, FarthestVoronoi& diagram)
{
    diagram.vertices.clear();
    diagram.edges.clear();
    const int n = (int)polygon.size();
    if (n < 3)
        return false;
    for (const kPoint64f& p : polygon)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;

    std::vector<int> prev(n), next(n);
    std::vector<double> radius(n), angle(n);
    std::vector<char> alive(n, 1);
    for (int k = 0; k < n; ++k)
    {
        prev[k] = (k + n - 1) % n;
        next[k] = (k + 1) % n;
    }
    auto rate = [&](int k) {
        radius[k] = Circumradius(polygon[prev[k]], polygon[k], polygon[next[k]]);
        angle[k] = AngleAt(polygon[prev[k]], polygon[k], polygon[next[k]]);
    };
    for (int k = 0; k < n; ++k)
        rate(k);

    auto addTriangle = [&](int a, int b, int c) {
        diagram.vertices.push_back({Circumcentre(polygon[a], polygon[b], polygon[c]), {a, b, c}});
    };

    // The largest circle first, then the larger angle, then the lower index. A vertex whose
    // neighbours change is queued again; its older entries are passed over.
    struct Entry
    {
        double radius, angle;
        int k, version;
        bool operator<(const Entry& r) const
        {
            return radius < r.radius || (radius == r.radius && (angle < r.angle || (angle == r.angle && k > r.k)));
        }
    };
    std::vector<int> version(n, 0);
    std::priority_queue<Entry> queue;
    for (int k = 0; k < n; ++k)
        queue.push({radius[k], angle[k], k, 0});
    auto requeue = [&](int k) {
        rate(k);
        queue.push({radius[k], angle[k], k, ++version[k]});
    };

    int start = 0;
    for (int left = n; left > 3; --left)
    {
        while (!alive[queue.top().k] || queue.top().version != version[queue.top().k])
            queue.pop();
        const int best = queue.top().k;
        queue.pop();
        addTriangle(prev[best], best, next[best]);
        alive[best] = 0;
        next[prev[best]] = next[best];
        prev[next[best]] = prev[best];
        requeue(prev[best]);
        requeue(next[best]);
        start = next[best];
    }
    addTriangle(prev[start], start, next[start]);

    // Each triangle side is a diagonal shared with one other triangle or a polygon edge.
    struct Side
    {
        int a, b, triangle;
    };
    std::vector<Side> sides;
    sides.reserve(3 * diagram.vertices.size());
    for (int t = 0; t < (int)diagram.vertices.size(); ++t)
    {
        const int* s = diagram.vertices[t].sites;
        for (int k = 0; k < 3; ++k)
        {
            const int a = s[k], b = s[(k + 1) % 3];
            sides.push_back({std::min(a, b), std::max(a, b), t});
        }
    }
    std::sort(sides.begin(), sides.end(), [](const Side& l, const Side& r) {
        return l.a < r.a || (l.a == r.a && (l.b < r.b || (l.b == r.b && l.triangle < r.triangle)));
    });
    for (size_t i = 0; i < sides.size();)
    {
        if (i + 1 < sides.size() && sides[i + 1].a == sides[i].a && sides[i + 1].b == sides[i].b)
        {
            diagram.edges.push_back({{sides[i].a, sides[i].b}, sides[i].triangle, sides[i + 1].triangle, {0, 0}});
            i += 2;
            continue;
        }
        // A polygon edge from u to its successor v: far along the inward normal both are farthest.
        int u = sides[i].a, v = sides[i].b;
        if ((u + 1) % n != v)
            std::swap(u, v);
        const kPoint64f d = {polygon[v].x - polygon[u].x, polygon[v].y - polygon[u].y};
        diagram.edges.push_back({{u, v}, sides[i].triangle, -1, {-d.y, d.x}});
        ++i;
    }
    return true;
}
}
