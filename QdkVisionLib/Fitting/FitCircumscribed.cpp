#define QO_SOURCE_PATH "QdkVisionLib/Fitting/Fit"

#include <QdkVisionLib/Fitting/FitCircumscribed.h>

#include <Qo/QoException.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace Qvl
{
namespace
{
const double kNull = GetNull<double>();
const double kEpsilon = FLT_EPSILON;
const kStatus kStatusNoContacts = -988;   // no circle can be built from the contacts

inline bool Coincide(double x0, double y0, double x1, double y1)
{
    return std::fabs(x0 - x1) <= kEpsilon && std::fabs(y0 - y1) <= kEpsilon;
}

/* Entries at the radius, in list order. A point repeated in the input is one contact: two
 * copies of it would bound a "point-free arc" with a bisector that has no direction. */
void CollectContacts(const std::vector<kPoint3d64f>& working, double radius, std::vector<kPoint3d64f>& contacts)
{
    contacts.clear();
    for (const kPoint3d64f& e : working)
    {
        if (std::fabs(radius - e.z) < kEpsilon && CheckPointExclusion({e.x, e.y}, contacts))
            contacts.push_back(e);
    }
}

/* The same step as ShrinkCircle, by the same arithmetic, giving the same centre, radius and
 * contacts; only the working distances are not kept, which the fit does not read. A candidate is
 * dropped early only where one point proves it rejected: the point that rejected the last
 * checked candidate (each such point lies outside every later candidate circle that the search
 * reaches beyond it, so it is tried first). A full check skips the square root for points
 * plainly inside the circle. */
void ShrinkFast(const kPoint64f* points, unsigned count, std::vector<kPoint3d64f>& contacts,
                std::vector<kPoint64f>& pair, const Line2d<kPoint64f>& searchLine, kPoint64f startCentre,
                kPoint64f endPoint, kPoint64f* newCentre, double* newRadius, std::vector<unsigned char>& onPair,
                std::vector<kPoint3d64f>& reached)
{
    std::vector<kPoint3d64f> pairContacts;
    for (const kPoint64f& a : pair)
        pairContacts.push_back({a.x, a.y, 0.0});
    onPair.resize(count);
    for (unsigned k = 0; k < count; ++k)
        onPair[k] = !CheckPointExclusion(points[k], pairContacts);

    const double ex = endPoint.x - startCentre.x, ey = endPoint.y - startCentre.y;
    const double span = ex * ex + ey * ey;
    unsigned witness = count;

    for (unsigned i = 0; i < count; ++i)
    {
        const kPoint64f& q = points[i];
        if (!CheckPointExclusion(q, contacts))
            continue;

        for (const kPoint64f& a : pair)
        {
            const kPoint64f X = LineLineIntersect2d(searchLine, LinePerpendicularBisector2d(q, a));
            if (X.x == kNull || X.y == kNull)
                continue;
            const double t = ((X.x - startCentre.x) * ex + (X.y - startCentre.y) * ey) / span;
            if (!(t > 0 && t < 1))
                continue;

            const double r = PointPointDistance2d(X, pair[0]);
            if (witness < count && !onPair[witness] && !Coincide(points[witness].x, points[witness].y, q.x, q.y) &&
                PointPointDistance2d(points[witness], X) - r > kEpsilon)
                break;

            // Below lo the distance is certainly under r - FLT_EPSILON: neither outside nor on the
            // circle.
            const double lo = r - 2 * kEpsilon - r * 1e-12;
            const double lo2 = lo > 0 ? lo * lo : -1.0;
            reached.clear();
            bool rejected = false;
            for (unsigned k = 0; k < count; ++k)
            {
                const double px = points[k].x, py = points[k].y;
                const double dx = px - X.x, dy = py - X.y;
                const double s = dy * dy + dx * dx;
                const bool rule = onPair[k] || (std::fabs(px - q.x) <= kEpsilon && std::fabs(py - q.y) <= kEpsilon);
                if (s < lo2 && !rule)
                    continue;
                double z = r;
                if (!rule)
                {
                    z = std::sqrt(s);
                    if (z - r > kEpsilon)
                    {
                        rejected = true;
                        witness = k;
                        break;
                    }
                }
                if (std::fabs(r - z) < kEpsilon)
                    reached.push_back({px, py, z});
            }
            if (!rejected)
            {
                contacts.clear();
                for (const kPoint3d64f& e : reached)
                {
                    if (CheckPointExclusion({e.x, e.y}, contacts))
                        contacts.push_back(e);
                }
                *newCentre = X;
                *newRadius = r;
                return;
            }
            break;
        }
    }

    if (pair.size() >= 2)
    {
        newCentre->x = (pair[0].x + pair[1].x) * 0.5;
        newCentre->y = (pair[0].y + pair[1].y) * 0.5;
        *newRadius = PointPointDistance2d(pair[0], pair[1]) * 0.5;
    }
    else
    {
        *newCentre = startCentre;
        *newRadius = pair.empty() ? 0.0 : PointPointDistance2d(startCentre, pair[0]);
    }
    contacts = pairContacts;
}
}

bool CheckPointExclusion(kPoint64f point, const std::vector<kPoint3d64f>& list)
{
    for (const kPoint3d64f& e : list)
    {
        if (Coincide(e.x, e.y, point.x, point.y))
            return false;
    }
    return true;
}

bool CheckLargePointFreeInterval(std::vector<kPoint3d64f>& contacts, kPoint64f centre, std::vector<kPoint64f>& pair)
{
    pair.clear();
    if (contacts.empty())
        return true;

    for (kPoint3d64f& c : contacts)
        c.z = std::atan2(c.y - centre.y, c.x - centre.x) * 180 / 3.141592653589793;
    std::sort(contacts.begin(), contacts.end(),
              [](const kPoint3d64f& a, const kPoint3d64f& b) { return a.z < b.z; });

    const size_t last = contacts.size() - 1;
    for (size_t i = 1; i <= last; ++i)
    {
        if (contacts[i].z - contacts[i - 1].z - 180 > kEpsilon)
        {
            pair.push_back({contacts[i - 1].x, contacts[i - 1].y});
            pair.push_back({contacts[i].x, contacts[i].y});
            return false;
        }
    }
    // The arc across the +-180 degree direction.
    if (contacts[0].z - contacts[last].z + 180 > kEpsilon)
    {
        pair.push_back({contacts[0].x, contacts[0].y});
        pair.push_back({contacts[last].x, contacts[last].y});
        return false;
    }
    return true;
}

void ShrinkCircle(const kPoint64f* points, unsigned count, std::vector<kPoint3d64f>& working,
                  std::vector<kPoint3d64f>& contacts, std::vector<kPoint64f>& pair, const Line2d<kPoint64f>& searchLine,
                  kPoint64f startCentre, kPoint64f endPoint, kPoint64f* newCentre, double* newRadius)
{
    std::vector<kPoint3d64f> pairContacts;
    for (const kPoint64f& a : pair)
        pairContacts.push_back({a.x, a.y, 0.0});

    // Candidates are measured by their position along the search, start 0, end 1; a box test
    // would admit nothing on an axis-parallel search.
    const double ex = endPoint.x - startCentre.x, ey = endPoint.y - startCentre.y;
    const double span = ex * ex + ey * ey;

    for (unsigned i = 0; points && i < count; ++i)
    {
        const kPoint64f& q = points[i];
        if (!CheckPointExclusion(q, contacts))
            continue;

        for (const kPoint64f& a : pair)
        {
            const kPoint64f X = LineLineIntersect2d(searchLine, LinePerpendicularBisector2d(q, a));
            if (X.x == kNull || X.y == kNull)
                continue;
            const double t = ((X.x - startCentre.x) * ex + (X.y - startCentre.y) * ey) / span;
            if (!(t > 0 && t < 1))
                continue;

            const double r = PointPointDistance2d(X, pair[0]);
            bool rejected = false;
            for (kPoint3d64f& e : working)
            {
                if (!CheckPointExclusion({e.x, e.y}, pairContacts) || Coincide(e.x, e.y, q.x, q.y))
                {
                    e.z = r;
                    continue;
                }
                const kPoint64f p = {e.x, e.y};
                e.z = PointPointDistance2d(p, X);
                // Rounding must not turn a point on the circle into one outside it.
                if (e.z - r > kEpsilon)
                {
                    rejected = true;
                    break;
                }
            }
            if (!rejected)
            {
                CollectContacts(working, r, contacts);
                *newCentre = X;
                *newRadius = r;
                return;
            }
            break;
        }
    }

    if (pair.size() >= 2)
    {
        newCentre->x = (pair[0].x + pair[1].x) * 0.5;
        newCentre->y = (pair[0].y + pair[1].y) * 0.5;
        *newRadius = PointPointDistance2d(pair[0], pair[1]) * 0.5;
    }
    else
    {
        // One pair point has no diameter circle: the circle stays as it was.
        *newCentre = startCentre;
        *newRadius = pair.empty() ? 0.0 : PointPointDistance2d(startCentre, pair[0]);
    }
    contacts = pairContacts;
}

void FitCircle_MCC(const kPoint64f* points, unsigned count, kPoint64f* centre, double* radius, double* outerRadius,
                   double* innerRadius, std::vector<kPoint64f>* outerPoints, std::vector<kPoint64f>* innerPoints,
                   std::vector<kPoint64f>* definingPoints)
{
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

    if (!points || count < 3)
        return;

    if (count == 3)
    {
        kPoint64f c;
        double r;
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
        {
            if (list)
                list->assign(points, points + 3);
        }
        return;
    }

    double sx = 0, sy = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        sx += points[i].x;
        sy += points[i].y;
    }
    kPoint64f c = {sx / (double)count, sy / (double)count};

    std::vector<kPoint3d64f> working(count);
    double r = -DBL_MAX;
    for (unsigned i = 0; i < count; ++i)
    {
        const double d = PointPointDistance2d(points[i], c);
        working[i] = {points[i].x, points[i].y, d};
        if (d > r)
            r = d;
    }

    std::vector<kPoint3d64f> contacts, reached;
    std::vector<kPoint64f> pair;
    std::vector<unsigned char> onPair;
    CollectContacts(working, r, contacts);

    if (contacts.size() == 1)
    {
        const kPoint64f p = {contacts[0].x, contacts[0].y};
        const double len = PointPointDistance2d(p, c);
        const Line2d<kPoint64f> ray = {p.x, p.y, (p.x - c.x) / len, (p.y - c.y) / len};
        pair.assign(1, p);
        ShrinkFast(points, count, contacts, pair, ray, c, p, &c, &r, onPair, reached);
    }

    // Each shrink gives a strictly smaller circle through points of the set, so the number of
    // steps is bounded; the limit only guards against rounding that would keep it going.
    const size_t limit = 1000 + 16 * (size_t)count;
    size_t steps = 0;
    while (contacts.size() >= 2 && !CheckLargePointFreeInterval(contacts, c, pair))
    {
        if (++steps > limit)
            QoThrow(kStatusNoContacts);
        const Line2d<kPoint64f> bisector = LinePerpendicularBisector2d(pair[0], pair[1]);
        const kPoint64f mid = {(pair[0].x + pair[1].x) * 0.5, (pair[0].y + pair[1].y) * 0.5};
        ShrinkFast(points, count, contacts, pair, bisector, c, mid, &c, &r, onPair, reached);
    }

    kPoint64f fc = {kNull, kNull};
    double fr = kNull;
    if (contacts.size() == 2)
    {
        fc.x = (contacts[0].x + contacts[1].x) * 0.5;
        fc.y = (contacts[0].y + contacts[1].y) * 0.5;
        fr = PointPointDistance2d(fc, kPoint64f{contacts[0].x, contacts[0].y});
    }
    else if (contacts.size() >= 3)
    {
        FitCircle_3Points({contacts[0].x, contacts[0].y}, {contacts[1].x, contacts[1].y},
                          {contacts[2].x, contacts[2].y}, &fc, &fr);
    }
    else
    {
        QoThrow(kStatusNoContacts);
    }

    if (centre)
        *centre = fc;
    if (radius)
        *radius = fr;
    if (outerRadius)
        *outerRadius = fr;

    // The nearest point is measured from the circle reported, not from an intermediate centre.
    if ((innerRadius || innerPoints) && fc.x != kNull)
    {
        double nearest = DBL_MAX;
        unsigned index = count;
        for (unsigned i = 0; i < count; ++i)
        {
            const double d = PointPointDistance2d(points[i], fc);
            if (d < nearest)
            {
                nearest = d;
                index = i;
            }
        }
        if (index < count)
        {
            if (innerRadius)
                *innerRadius = nearest;
            if (innerPoints)
                innerPoints->push_back(points[index]);
        }
    }

    const size_t defining = std::min<size_t>(3, contacts.size());
    for (size_t i = 0; i < defining; ++i)
    {
        const kPoint64f p = {contacts[i].x, contacts[i].y};
        if (definingPoints)
            definingPoints->push_back(p);
        if (outerPoints)
            outerPoints->push_back(p);
    }
}
}
