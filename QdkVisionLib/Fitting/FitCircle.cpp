// Fits circles to 2D points by linear least squares, or passes them on to the minimum-zone fit.
// The circle equation is turned into a three-unknown linear system. Outliers go one at a time:
// fit, drop the point farthest from the circle, fit again, until the requested number is gone. The
// general entry point runs these fits on local results and copies them to the optional outputs at
// the end. The list-based variant follows the same loop but works on two coordinates of 3D points,
// averages the third and shrinks the caller's list.
#define QO_SOURCE_PATH "QdkVisionLib/Fitting/Fit"

#include <QdkVisionLib/Fitting/FitCircle.h>
#include <QdkVisionLib/Fitting/FitZone.h>

#include <Qo/QoException.h>
#include <Qo/QoObject.h>
#include <kApi/kArray2.h>
#include <kApi/kArrayList.h>
#include <kApi/kMath.h>
#include <kApi/kObject.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace Qvl
{
namespace
{
// Marks a result that was not fitted; FitCircle compares the centre with it to decide whether
// distances can be measured.
const double kNull = GetNull<double>();

/* Removals asked for by a percentage of count, truncated, at most count - 3 (count >= 3). */
unsigned RemovalCount(unsigned count, double outlierPercent)
{
    // Written as a negated comparison so that a NaN percentage also means no removals.
    if (!(outlierPercent > 0))
        return 0;
    // 10 points at 25 percent give 2.5, so 2 removals; 4 points at 50 percent give 2, cut to 1 so
    // that three points remain. The clamp comes before the cast because converting a double beyond
    // the unsigned range is undefined.
    const double k = count * (outlierPercent / 100);
    unsigned removals = k >= 4294967295.0 ? 4294967295u : (unsigned)k;
    if (removals > count - 3)
        removals = count - 3;
    return removals;
}

/* The mean of the points, in four running sums: it only moves the origin of the fit. */
kPoint64f Mean(const kPoint64f* pts, size_t n)
{
    double sx[4] = {0, 0, 0, 0}, sy[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        for (size_t k = 0; k < 4; ++k)
        {
            sx[k] += pts[i + k].x;
            sy[k] += pts[i + k].y;
        }
    }
    for (; i < n; ++i)
    {
        sx[0] += pts[i].x;
        sy[0] += pts[i].y;
    }
    kPoint64f m = {((sx[0] + sx[1]) + (sx[2] + sx[3])) / (double)n, ((sy[0] + sy[1]) + (sy[2] + sy[3])) / (double)n};
    // A mean that is not finite (values near the end of the range) leaves the origin where it is.
    if (!std::isfinite(m.x) || !std::isfinite(m.y))
        m.x = m.y = 0;
    return m;
}

/* NaN fails as well: a circle needs 0 <= r^2 < FLT_MAX. */
inline bool ValidSquaredRadius(double r2)
{
    return r2 >= 0 && r2 < (double)FLT_MAX;
}
}

// Solves for the circle once per removal plus a final time, so 2 removals take 3 fits. Centre and
// radius are set to null before any work, so they stay null for fewer than three points and when
// an unusable squared radius raises kERROR. Each output pointer may be null.
void FitCircle_LSC(const kPoint64f* points, unsigned count, double outlierPercent, kPoint64f* centre, double* radius,
                   std::vector<kPoint64f>* inliers, std::vector<kPoint64f>* removed)
{
    if (centre)
        centre->x = centre->y = kNull;
    if (radius)
        *radius = kNull;

    if (!points || count < 3)
    {
        if (inliers)
            inliers->assign(points, points + (points ? count : 0));
        return;
    }

    // Without removals the points are fitted where they are; the working list is only made for
    // points to be erased from.
    const unsigned removals = RemovalCount(count, outlierPercent);
    const unsigned keep = count - removals;
    std::vector<kPoint64f> work, taken;
    if (removals)
        work.assign(points, points + count);

    // The solution is 3 x 1 in every pass, so it is constructed once; A and b lose a row with each
    // removed point and are constructed again inside the loop.
    Qo::Object<void*> A, b, s;
    QoTest(kArray2_Construct(s.Ref(), kTypeOf(k64f), 3, 1, nullptr));

    double cx = 0, cy = 0, r = 0;
    for (;;)
    {
        // The system of the points still in the working list, taken about their mean: the
        // circle is the same for any origin, and about the mean its terms do not cancel.
        const kPoint64f* pts = removals ? work.data() : points;
        const kSize n = removals ? work.size() : count;
        const kPoint64f o = Mean(pts, n);
        QoTest(kArray2_Construct(A.Ref(), kTypeOf(k64f), n, 3, nullptr));
        QoTest(kArray2_Construct(b.Ref(), kTypeOf(k64f), n, 1, nullptr));
        double* a = (double*)kArray2_Data(A);
        double* rhs = (double*)kArray2_Data(b);
        for (kSize i = 0; i < n; ++i)
        {
            // Expanding (x - ux)^2 + (y - uy)^2 = r^2 gives 2x ux + 2y uy + c0 = x^2 + y^2, with
            // c0 = r^2 - ux^2 - uy^2. This is linear in ux, uy and c0.
            const double x = pts[i].x - o.x, y = pts[i].y - o.y;
            a[3 * i] = 2 * x;
            a[3 * i + 1] = 2 * y;
            a[3 * i + 2] = 1;
            rhs[i] = x * x + y * y;
        }

        QoTest(kMatrix_SolveSystem(A, s, b));
        double ux, uy, c0;
        QoTest(kArray2_Item(s, 0, 0, &ux));
        QoTest(kArray2_Item(s, 1, 0, &uy));
        QoTest(kArray2_Item(s, 2, 0, &c0));
        // Undoes the substitution in c0: centre (1, 0) with radius 2 has c0 = 4 - 1 = 3, and 1 + 3
        // gives back 4.
        const double r2 = (uy * uy + ux * ux) + c0;
        if (!ValidSquaredRadius(r2))
            QoThrow(kERROR);
        r = std::sqrt(r2);
        // The solved centre is relative to the mean, so the origin is added back before it is
        // compared with the untouched points.
        cx = ux + o.x;
        cy = uy + o.y;

        // With no removals this ends the first pass, which is why the code below can index the
        // working list without checking that it was filled.
        if (n == keep)
            break;

        const kPoint64f c = {cx, cy};
        double worst = -DBL_MAX;
        kSize index = n;
        for (kSize i = 0; i < n; ++i)
        {
            const double deviation = std::fabs(PointPointDistance2d(work[i], c) - r);
            // The strict comparison picks the first of equal deviations and skips NaN. If no point
            // qualifies, index stays n and the current fit stands.
            if (deviation > worst)
            {
                worst = deviation;
                index = i;
            }
        }
        if (index == n)
            break;

        // Copied before the erase, so the removed points come out in order of removal while the
        // remaining ones keep their input order.
        taken.push_back(work[index]);
        work.erase(work.begin() + (std::ptrdiff_t)index);
    }

    if (centre)
    {
        centre->x = cx;
        centre->y = cy;
    }
    if (radius)
        *radius = r;
    if (inliers)
    {
        if (removals)
            *inliers = work;
        else
            inliers->assign(points, points + count);
    }
    if (removed)
        *removed = taken;
}

// Any positive percentage takes the removal branch, even when it truncates to no removals; there
// both distances stay null. The distances and the extreme points of a least-squares circle are
// worked out only without a percentage. Outputs are written last, so an exception from a fit
// leaves them all untouched.
void FitCircle(const kPoint64f* points, unsigned count, double outlierPercent, CircleType type, kPoint64f* centre,
               double* radiusA, double* radiusB, double* farthestDistance, double* nearestDistance,
               std::vector<kPoint64f>* outerPoints, std::vector<kPoint64f>* innerPoints,
               std::vector<kPoint64f>* usedPoints, std::vector<kPoint64f>* removedPoints)
{
    kPoint64f c = {kNull, kNull};
    double rA = kNull, rB = kNull, farthest = kNull, nearest = kNull;
    std::vector<kPoint64f> outer, inner, used, removed;

    if (outlierPercent > 0)
    {
        double r;
        FitCircle_LSC(points, count, outlierPercent, &c, &r, &used, &removed);
        rA = rB = r;
        // The minimum-zone fit sees only the points that survived the least-squares removals.
        if (type == CIRCLE_TYPE_MINIMUM_ZONE)
            FitCircle_MZC(used.data(), (unsigned)used.size(), &c, &rA, &rB, &outer, &inner);
    }
    else
    {
        if (points)
            used.assign(points, points + count);

        if (type == CIRCLE_TYPE_MINIMUM_ZONE)
            FitCircle_MZC(points, count, &c, &rA, &rB, &outer, &inner);
        else if (type == CIRCLE_TYPE_LEAST_SQUARES)
        {
            double r;
            FitCircle_LSC(points, count, 0, &c, &r, &used, &removed);
            rA = rB = r;

            // Distances from a circle that was not fitted mean nothing; an empty set keeps its
            // sentinel values.
            if (c.x != kNull || used.empty())
            {
                kPoint64f nearestPoint = {kNull, kNull}, farthestPoint = {kNull, kNull};
                nearest = DBL_MAX;
                farthest = -DBL_MAX;
                for (const kPoint64f& p : used)
                {
                    const double d = PointPointDistance2d(p, c);
                    if (d < nearest)
                    {
                        nearest = d;
                        nearestPoint = p;
                    }
                    if (d > farthest)
                    {
                        farthest = d;
                        farthestPoint = p;
                    }
                }
                inner.push_back(nearestPoint);
                outer.push_back(farthestPoint);
            }
        }
    }

    if (centre)
        *centre = c;
    if (radiusA)
        *radiusA = rA;
    if (radiusB)
        *radiusB = rB;
    if (farthestDistance)
        *farthestDistance = farthest;
    if (nearestDistance)
        *nearestDistance = nearest;
    if (outerPoints)
        *outerPoints = outer;
    if (innerPoints)
        *innerPoints = inner;
    if (usedPoints)
        *usedPoints = used;
    if (removedPoints)
        *removedPoints = removed;
}

// Changes the caller's list: removed points are gone from it on return. Centre and radius are
// rewritten after every fit, and an unusable squared radius sets them back to null and returns
// instead of throwing.
void FitCircle_Deprecated(void* list, int plane, double outlierPercent, kPoint3d64f* centre, double* radius)
{
    if (!list || kArrayList_ItemType(list) != kTypeOf(kPoint3d64f) || !centre || !radius)
        QoThrow(kERROR_PARAMETER);
    centre->x = centre->y = centre->z = kNull;
    *radius = kNull;

    const kSize count = kArrayList_Count(list);
    if (count <= 2)
        return;

    // Plane 0 fits (x, y) and averages z; any other plane fits (x, z) and averages y.
    const bool xy = plane == 0;
    auto second = [xy](const kPoint3d64f& p) { return xy ? p.y : p.z; };
    auto averaged = [xy](const kPoint3d64f& p) { return xy ? p.z : p.y; };

    // The early return above guarantees the minimum of three points that RemovalCount needs for
    // its subtraction.
    const unsigned removals = RemovalCount(count > 4294967295u ? 4294967295u : (unsigned)count, outlierPercent);
    const kSize keep = count - removals;

    Qo::Object<void*> A, b, s;
    QoTest(kArray2_Construct(s.Ref(), kTypeOf(k64f), 3, 1, nullptr));

    // Running total of the averaged coordinate. Each removal subtracts its point, so values 1, 2,
    // 3, 10 start at 16, and dropping the 10 leaves 6 / 3 = 2 without summing again.
    double sum = 0;
    {
        const kPoint3d64f* pts = (const kPoint3d64f*)kArrayList_Data(list);
        for (kSize i = 0; i < count; ++i)
            sum += averaged(pts[i]);
    }

    for (;;)
    {
        // Count and data pointer are read again in each pass because the removal at the end of the
        // loop changes the list.
        const kSize n = kArrayList_Count(list);
        const kPoint3d64f* pts = (const kPoint3d64f*)kArrayList_Data(list);
        QoTest(kArray2_Construct(A.Ref(), kTypeOf(k64f), n, 3, nullptr));
        QoTest(kArray2_Construct(b.Ref(), kTypeOf(k64f), n, 1, nullptr));
        for (kSize i = 0; i < n; ++i)
        {
            const double u = pts[i].x, v = second(pts[i]);
            const double row[3] = {2 * u, 2 * v, 1};
            const double rhs = u * u + v * v;
            QoTest(kArray2_SetItem(A, i, 0, &row[0]));
            QoTest(kArray2_SetItem(A, i, 1, &row[1]));
            QoTest(kArray2_SetItem(A, i, 2, &row[2]));
            QoTest(kArray2_SetItem(b, i, 0, &rhs));
        }

        QoTest(kMatrix_SolveSystem(A, s, b));
        double cx, cv, c0;
        QoTest(kArray2_Item(s, 0, 0, &cx));
        QoTest(kArray2_Item(s, 1, 0, &cv));
        QoTest(kArray2_Item(s, 2, 0, &c0));
        const double r2 = (cv * cv + cx * cx) + c0;
        if (!ValidSquaredRadius(r2))
        {
            centre->x = centre->y = centre->z = kNull;
            *radius = kNull;
            return;
        }

        const double mean = sum / (double)n;
        centre->x = cx;
        if (xy)
        {
            centre->y = cv;
            centre->z = mean;
        }
        else
        {
            centre->y = mean;
            centre->z = cv;
        }
        const double r = std::sqrt(r2);
        *radius = r;

        if (n == keep)
            return;

        const kPoint64f c = {cx, cv};
        double worst = -DBL_MAX;
        kSize index = n;
        for (kSize i = 0; i < n; ++i)
        {
            // Deviation is measured in the fitting plane alone; the averaged coordinate has no say
            // in which point is dropped.
            const kPoint64f q = {pts[i].x, second(pts[i])};
            const double deviation = std::fabs(PointPointDistance2d(q, c) - r);
            if (deviation > worst)
            {
                worst = deviation;
                index = i;
            }
        }
        if (index == n)
            return;

        // Must come before the removal, while pts[index] still refers to the point being dropped.
        sum -= averaged(pts[index]);
        QoTest(kArrayList_Remove(list, index, nullptr));
    }
}
}
