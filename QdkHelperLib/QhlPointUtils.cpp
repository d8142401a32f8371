// Converts lists of points between layouts, tests their order, and fits circles and lines to them.
// Lists are read through one size-checked view, so a null list or one with items of another size
// looks empty, and each function decides what empty means for its result. Conversions build a new
// list and hand it to the caller. A coordinate equal to the null marker means no data: some
// functions drop such points, others copy them as they are. Both line fits score points by the
// perpendicular distance to y = slope * x + intercept, so a vertical line has no representation
// here.
#define QO_SOURCE_PATH "QdkHelperLib/QhlPointUtils"

#include <QdkHelperLib/QhlPointUtils.h>
#include <QdkHelperLib/QhlInputUtils.h>

#include <kApi/kArrayList.h>
#include <kApi/kRandom.h>
#include <kVs/kVsLine2d.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
const k64f kNull64f = -DBL_MAX;

/* The items of a list read as T; null (count 0) for a null list or items of another size, which
 * would be read past their end or misread. */
template <typename T>
const T* ItemsOf(kArrayList list, kSize* count)
{
    *count = 0;
    if (!list || kArrayList_ItemSize(list) != sizeof(T)) return nullptr;
    *count = kArrayList_Count(list);
    return static_cast<const T*>(kArrayList_Data(list));
}

/* Number of items the stride rule takes from n with limit N, and the stride. */
kSize StrideCount(kSize n, kSize limit, kSize* stride)
{
    *stride = 1;
    // Besides giving 0 items, this keeps a zero limit out of the division below.
    if (limit == 0 || n == 0) return 0;
    if (n <= limit) return n;
    *stride = n / limit;
    // The limit sets the stride and does not cap the count: n = 25 with limit 10 gives stride 2
    // and 13 items, at indices 0, 2, ... 24. The last index, (result - 1) * stride, never passes n
    // - 1.
    return (n - 1) / *stride + 1;
}

// One null coordinate is enough to make the whole point null, even if the caller uses only the
// other two.
bool HasNull(const kPoint3d64f& p)
{
    return p.x == kNull64f || p.y == kNull64f || p.z == kNull64f;
}

// Clamps first because casting a double outside the float range is undefined. The null marker
// therefore comes out as -FLT_MAX.
k32f ToF32(k64f value)
{
    if (value >= FLT_MAX) return FLT_MAX;
    if (value <= -FLT_MAX) return -FLT_MAX;
    return static_cast<k32f>(value);
}

/* A new list of `count` items of `type`; null when it cannot be made. */
kArrayList NewList(kObject tool, kType type, kSize capacity, kSize count)
{
    kArrayList list = kNULL;
    if (kArrayList_Construct(&list, type, capacity, kObject_Alloc(tool)) != kOK) return kNULL;
    // Resizing up front lets callers write straight into the data block; with count 0 the list
    // stays empty but has its capacity reserved.
    if (count > 0 && kArrayList_Resize(list, count) != kOK)
    {
        kObject_Destroy(list);
        return kNULL;
    }
    return list;
}

// `map` writes its result to the next free slot and returns whether to keep it; a rejected slot is
// overwritten by the next point. `taken` never runs ahead of `i`, so n slots suffice, and the
// final resize cuts off the rest. A null list gives null, while an empty one or one with items of
// another size gives an empty list.
template <typename Map>
kArrayList Convert3dTo2d(kObject tool, kArrayList points, Map map)
{
    if (!points) return kNULL;
    kSize n = 0;
    const kPoint3d64f* in = ItemsOf<kPoint3d64f>(points, &n);
    kArrayList list = NewList(tool, kTypeOf(kPoint64f), n, n);
    if (!list) return kNULL;
    kPoint64f* out = static_cast<kPoint64f*>(kArrayList_Data(list));
    kSize taken = 0;
    for (kSize i = 0; i < n; ++i)
    {
        if (map(in[i], &out[taken])) ++taken;
    }
    kArrayList_Resize(list, taken);
    return list;
}

k64f AbsDistance(const kPoint64f& p, k64f slope, k64f intercept)
{
    return std::fabs(QhlPointToLineSignedDistance(p, slope, intercept, nullptr));
}
}

// On kFALSE `*out` is not touched. On kTRUE it holds a new list, empty for empty input, or null if
// the list could not be made, so test it before use.
kStatus QhlConvertSurfaceGeneralized3dPointsToPoints64f(kObject tool, kArrayList points, k32u maxCount,
                                                        kArrayList* out)
{
    if (!points || kArrayList_ItemSize(points) != sizeof(QhlSurfaceGeneralized3dPoint)) return kFALSE;
    kSize n = 0;
    const QhlSurfaceGeneralized3dPoint* in = ItemsOf<QhlSurfaceGeneralized3dPoint>(points, &n);

    kSize stride = 1;
    kSize taken = StrideCount(n, maxCount, &stride);
    kArrayList list = NewList(tool, kTypeOf(kPoint3d64f), std::min<kSize>(n, maxCount), taken);
    if (list)
    {
        kPoint3d64f* dst = static_cast<kPoint3d64f*>(kArrayList_Data(list));
        for (kSize i = 0; i < taken; ++i)
        {
            const QhlSurfaceGeneralized3dPoint& p = in[i * stride];
            dst[i] = kPoint3d64f{p.x, p.y, p.z};
        }
    }
    *out = list;
    return kTRUE;
}

// Thins long lists by stride and then drops null points, so the result can be shorter than the
// stride count: 25000 points give stride 2 and 12500 candidates. Empty input gives null here, not
// an empty list.
kArrayList QhlConvertPoints64ToPoints32(kObject tool, kArrayList points)
{
    kSize n = 0;
    const kPoint3d64f* in = ItemsOf<kPoint3d64f>(points, &n);
    if (!in || n == 0) return kNULL;

    const kSize limit = 10000;
    kSize stride = 1;
    kSize taken = StrideCount(n, limit, &stride);
    kArrayList list = NewList(tool, kTypeOf(kPoint3d32f), std::min(n, limit), taken);
    if (!list) return kNULL;
    kPoint3d32f* dst = static_cast<kPoint3d32f*>(kArrayList_Data(list));
    kSize kept = 0;
    for (kSize i = 0; i < taken; ++i)
    {
        const kPoint3d64f& p = in[i * stride];
        // Must come before the conversion, which would turn the marker into an ordinary-looking
        // -FLT_MAX.
        if (HasNull(p)) continue;
        QhlConvert3dPoint64to3dPoint32(&dst[kept++], p);
    }
    kArrayList_Resize(list, kept);
    return list;
}

kArrayList QhlConvert3dPoints64To2dPoints64(kObject tool, kArrayList points)
{
    return Convert3dTo2d(tool, points, [](const kPoint3d64f& p, kPoint64f* q) {
        *q = kPoint64f{p.x, p.y};
        return true;
    });
}

// A null z also removes the point, although z is not part of the output.
kArrayList QhlConvert3dPoints64To2dPoints64RemoveNull(kObject tool, kArrayList points)
{
    return Convert3dTo2d(tool, points, [](const kPoint3d64f& p, kPoint64f* q) {
        if (HasNull(p)) return false;
        *q = kPoint64f{p.x, p.y};
        return true;
    });
}

kArrayList QhlConvert3dPoints64To2dPoints64Flip(kObject tool, kArrayList points)
{
    return Convert3dTo2d(tool, points, [](const kPoint3d64f& p, kPoint64f* q) {
        *q = kPoint64f{p.y, p.x};
        return true;
    });
}

void QhlConvert3dPoint64to3dPoint32(kPoint3d32f* out, kPoint3d64f point)
{
    out->x = ToF32(point.x);
    out->y = ToF32(point.y);
    out->z = ToF32(point.z);
}

// Modes 0 and 1 ask for x not falling and not rising, 2 and 3 the same for y. Equal neighbours
// pass in each mode. A null array or an unknown mode counts as sorted.
kBool QhlIsSortedPoints(const kPoint16s* points, int count, int mode)
{
    if (!points || mode < 0 || mode > 3) return kTRUE;
    const kPoint16s* previous = nullptr;
    for (int i = 0; i < count; ++i)
    {
        const kPoint16s& p = points[i];
        // Skipped points do not become `previous`, so the comparison bridges the gap: in mode 0, x
        // = 5, null, 3 is still unsorted.
        if (p.x == k16S_NULL || p.y == k16S_NULL) continue;
        if (previous)
        {
            bool broken = (mode == 0 && p.x < previous->x) || (mode == 1 && p.x > previous->x) ||
                          (mode == 2 && p.y < previous->y) || (mode == 3 && p.y > previous->y);
            if (broken) return kFALSE;
        }
        previous = &p;
    }
    return kTRUE;
}

// Uses the first three points and ignores later ones. The circle lies in XY, or in XZ when useXZ
// is set, and the centre's remaining coordinate is the mean of the three.
kBool QhlGetCircleGiven3Points(kArrayList points, int useXZ, kPoint3d64f* centre, k64f* radius)
{
    kSize n = 0;
    const kPoint3d64f* p = ItemsOf<kPoint3d64f>(points, &n);

    k64f u[3] = {0, 0, 0}, w[3] = {0, 0, 0}, t = 0;
    if (n >= 3)
    {
        for (int i = 0; i < 3; ++i)
        {
            u[i] = p[i].x;
            w[i] = useXZ ? p[i].z : p[i].y;
        }
        // Twice the signed area of the triangle; it is 0 for collinear or repeated points, which
        // define no circle.
        t = (w[1] - w[2]) * u[0] - (u[1] - u[2]) * w[0] + u[1] * w[2] - u[2] * w[1];
    }
    if (n < 3 || t == 0)
    {
        *centre = kPoint3d64f{kNull64f, kNull64f, kNull64f};
        *radius = kNull64f;
        return kFALSE;
    }

    // The circle is t(u² + w²) + a·u + b·w + e = 0. For (1,0), (0,1), (-1,0): t = 2, a = b = 0, e
    // = -2, giving centre (0,0) and radius sqrt(16 / 16) = 1.
    const k64f k0 = u[0] * u[0] + w[0] * w[0];
    const k64f k1 = u[1] * u[1] + w[1] * w[1];
    const k64f k2 = u[2] * u[2] + w[2] * w[2];
    const k64f a = k1 * (w[0] - w[2]) + k0 * (w[2] - w[1]) + k2 * (w[1] - w[0]);
    const k64f b = k1 * (u[2] - u[0]) + k0 * (u[1] - u[2]) + k2 * (u[0] - u[1]);
    const k64f e = k1 * (u[0] * w[2] - u[2] * w[0]) + k0 * (u[2] * w[1] - u[1] * w[2]) + k2 * (u[1] * w[0] - u[0] * w[1]);

    const k64f cu = -a / (2 * t);
    const k64f cw = -b / (2 * t);
    *radius = std::sqrt((a * a + b * b - 4 * t * e) / (4 * t * t));
    if (useXZ) *centre = kPoint3d64f{cu, (p[0].y + p[1].y + p[2].y) / 3, cw};
    else *centre = kPoint3d64f{cu, cw, (p[0].z + p[1].z + p[2].z) / 3};
    return kTRUE;
}

// Fits in XY by fixed-point iteration from the centroid; z is only averaged. Without points it
// returns kFALSE and writes nothing. If 256 passes do not settle, it also returns kFALSE but still
// writes the last estimate.
kBool QhlCircleFit(kPointer reserved0, kPointer reserved1, kPointer reserved2, kArrayList points, kPointer reserved3,
                   kPoint3d64f* centre, k64f* radius)
{
    (void)reserved0;
    (void)reserved1;
    (void)reserved2;
    (void)reserved3;

    kSize n = 0;
    const kPoint3d64f* p = ItemsOf<kPoint3d64f>(points, &n);
    if (n == 0) return kFALSE;

    k64f meanX = 0, meanY = 0, meanZ = 0;
    for (kSize i = 0; i < n; ++i)
    {
        meanX += p[i].x;
        meanY += p[i].y;
        meanZ += p[i].z;
    }
    meanX /= n;
    meanY /= n;
    meanZ /= n;

    k64f a = meanX, b = meanY, nextA = a, nextB = b, r = 0;
    kBool converged = kFALSE;
    for (int pass = 0; pass < 256; ++pass)
    {
        k64f sumD = 0, sumLx = 0, sumLy = 0;
        for (kSize i = 0; i < n; ++i)
        {
            const k64f dx = p[i].x - a, dy = p[i].y - b;
            const k64f d = std::sqrt(dx * dx + dy * dy);
            // A point sitting on the current centre has no direction, and dividing by d would
            // fail. It still counts in n below.
            if (std::fabs(d) <= 1e-6) continue;
            sumD += d;
            sumLx += -dx / d;
            sumLy += -dy / d;
        }
        // The radius is the mean distance to the current centre; the next centre is the centroid
        // shifted by that radius times the mean unit vector from the points to the centre.
        r = sumD / n;
        nextA = meanX + r * sumLx / n;
        nextB = meanY + r * sumLy / n;
        if (std::fabs(nextA - a) <= 1e-6 && std::fabs(nextB - b) <= 1e-6)
        {
            converged = kTRUE;
            break;
        }
        a = nextA;
        b = nextB;
    }

    *centre = kPoint3d64f{nextA, nextB, meanZ};
    *radius = r;
    return converged;
}

// Positive when the point lies above the line. For slope 1, intercept 0 and point (0,2), the foot
// is (1,1) and the distance 2 / sqrt(2), about 1.414. `foot` may be null.
k64f QhlPointToLineSignedDistance(kPoint64f point, k64f slope, k64f intercept, kPoint64f* foot)
{
    const k64f m = slope, c = intercept, q = 1 + m * m;
    if (foot)
    {
        foot->x = (point.x + m * point.y - m * c) / q;
        foot->y = (c + m * point.x + m * m * point.y) / q;
    }
    return (point.y - m * point.x - c) / std::sqrt(q);
}

// Returns 1.0 when a line was fitted and 0.0 when none was; if the scratch lists cannot be set up,
// it returns the failing status as a number. The result is a flag, not a quality score. The line
// written is refitted to the largest consensus set, not taken from the sample.
k64f QhlFitLine64fRansac(const kPoint64f* points, k32u count, k64f fraction, int iterations, k64f threshold,
                         k64f* slope, k64f* intercept)
{
    k64f f = fraction > 0 ? std::min(fraction, 1.0) : 0.0;
    const k64f wanted = f * count;
    // A sample has at least 3 points: fraction 0.1 of 50 points gives 5, of 10 points gives 3.
    // With fewer than 3 points in all, the next check returns 0.0.
    const kSize k = wanted < 3 ? 3 : static_cast<kSize>(wanted);
    if (!points || k > count) return 0.0;

    kArrayList sample = kNULL, inliers = kNULL;
    kStatus status = kArrayList_Construct(&sample, kTypeOf(kPoint64f), k, kNULL);
    if (status == kOK) status = kArrayList_Construct(&inliers, kTypeOf(kPoint64f), k, kNULL);
    // Scratch of full size once, written directly: no list call per point.
    if (status == kOK) status = kArrayList_Resize(sample, k);
    // Needs room for `count` points, since all of them may lie within the threshold.
    if (status == kOK) status = kArrayList_Resize(inliers, count);
    if (status != kOK)
    {
        kObject_Destroy(sample);
        kObject_Destroy(inliers);
        return static_cast<k64f>(status);
    }

    kPoint64f* drawn = static_cast<kPoint64f*>(kArrayList_Data(sample));
    kPoint64f* consensus = static_cast<kPoint64f*>(kArrayList_Data(inliers));
    kSize best = 0;
    for (int iteration = 0; iteration < iterations; ++iteration)
    {
        for (kSize j = 0; j < k; ++j)
        {
            // Scales a 32-bit random number to 0..count-1 with a 64-bit product: 2^31 with count
            // 100 gives index 50.
            const k64u index = (static_cast<k64u>(kRandom32u()) * count) >> 32;
            drawn[j] = points[index];
        }
        k64f m = 0, c = 0;
        // Drawn with replacement, a sample may repeat one point or share one x: try the next.
        if (kVsLine2d_FitPoint64f(drawn, k, &m, &c) != kOK) continue;

        kSize found = 0;
        for (kSize i = 0; i < count; ++i)
        {
            if (AbsDistance(points[i], m, c) < threshold) consensus[found++] = points[i];
        }
        // A consensus set that defines no line (one point, or one x) is passed over the same way;
        // a failing fit leaves slope and intercept as they were.
        if (found > best && kVsLine2d_FitPoint64f(consensus, found, slope, intercept) == kOK) best = found;
    }

    kObject_Destroy(sample);
    kObject_Destroy(inliers);
    // Without a consensus set nothing was fitted.
    return best > 0 ? 1.0 : 0.0;
}

// Fits, drops the farthest point and repeats, so the final line rests on max(keep, 2) points. With
// 10 points and keepFraction 0.8, keep is 8 and the fits use 10, 9 and 8 points. The returned
// status is that of the last fit.
kStatus QhlFitLine64fIterative(kObject tool, const kPoint64f* points, k32u count, k64f keepFraction, k64f* slope,
                               k64f* intercept)
{
    if (!points && count > 0) return kERROR_PARAMETER;

    // Too few points, or more to keep than there are: nothing can be fitted, and the line
    // is left as it was.
    const k64f keepValue = std::trunc(count * keepFraction + 0.5);
    // The cap of 2^32 is above any k32u count, so an oversized value is still rejected by the next
    // check.
    const kSize keep = keepValue > 0 ? static_cast<kSize>(std::min<k64f>(keepValue, 4294967296.0)) : 0;
    if (count <= 1 || keep > count) return kERROR_PARAMETER;

    // Points are removed during the loop, so it works on a copy and leaves the caller's array
    // intact.
    kArrayList list = NewList(tool, kTypeOf(kPoint64f), count, count);
    if (!list) return kERROR_MEMORY;
    std::memcpy(kArrayList_Data(list), points, count * sizeof(kPoint64f));

    kStatus status = kOK;
    for (;;)
    {
        const kPoint64f* current = static_cast<const kPoint64f*>(kArrayList_Data(list));
        const kSize n = kArrayList_Count(list);
        status = kVsLine2d_FitPoint64f(current, n, slope, intercept);

        kSize worst = 0;
        // Starting below zero lets the first point qualify even at distance 0; on ties the
        // earliest point is dropped.
        k64f worstDistance = -1;
        for (kSize i = 0; i < n; ++i)
        {
            const k64f d = AbsDistance(current[i], *slope, *intercept);
            if (d > worstDistance)
            {
                worstDistance = d;
                worst = i;
            }
        }
        kArrayList_Remove(list, worst, kNULL);
        const kSize left = n - 1;
        if (left <= 1 || left < keep) break;
    }
    kObject_Destroy(list);
    return status;
}

// The direction need not have unit length, but its x must not be 0. Point (1,2,3) with direction
// (2,4,0) and x = 2 gives t = 0.5 and the result (2,4,3).
void QhlLineSolveForX(kPoint3d64f* out, QhlLine3d line, k64f x)
{
    const k64f t = (x - line.point.x) / line.direction.x;
    *out = kPoint3d64f{x, line.point.y + t * line.direction.y, line.point.z + t * line.direction.z};
}

// Same as above along y, so here direction.y must not be 0.
void QhlLineSolveForY(kPoint3d64f* out, QhlLine3d line, k64f y)
{
    const k64f t = (y - line.point.y) / line.direction.y;
    *out = kPoint3d64f{line.point.x + t * line.direction.x, y, line.point.z + t * line.direction.z};
}

// Returns kOK in each case, so the mean itself tells them apart: zeros for an empty list, null
// coordinates when it holds only null points.
kStatus QhlAveragePoint3d64f(kArrayList points, kPoint3d64f* mean)
{
    kSize n = 0;
    const kPoint3d64f* p = ItemsOf<kPoint3d64f>(points, &n);
    if (n == 0)
    {
        *mean = kPoint3d64f{0, 0, 0};
        return kOK;
    }

    // A null coordinate would drag the mean toward -DBL_MAX (or overflow it).
    k64f sumX = 0, sumY = 0, sumZ = 0;
    kSize valid = 0;
    for (kSize i = 0; i < n; ++i)
    {
        if (HasNull(p[i])) continue;
        sumX += p[i].x;
        sumY += p[i].y;
        sumZ += p[i].z;
        ++valid;
    }
    // Divides by the valid points, not by n: x = 2, null, 4 gives 3.
    if (valid == 0) *mean = kPoint3d64f{kNull64f, kNull64f, kNull64f};
    else *mean = kPoint3d64f{sumX / valid, sumY / valid, sumZ / valid};
    return kOK;
}
