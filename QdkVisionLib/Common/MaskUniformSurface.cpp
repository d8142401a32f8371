#define QO_SOURCE_PATH "QdkVisionLib/Common/MaskUniformSurface"

#include <QdkVisionLib/Common/MaskUniformSurface.h>
#include <QdkVisionLib/Geometry/Geometry.h>
#include <QdkHelperLib/QhlTransformUtils.h>

#include <kApi/kArray2.h>
#include <kApi/kArrayList.h>
#include <kApi/kObject.h>
#include <Qo/QoException.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <unordered_map>

namespace Qvl
{
namespace
{
const double kEpsilon = FLT_EPSILON;      // 2^-23
const double kPixelTolerance = 0.0005;    // mm per axis, region to pixels
const double kBoundaryTolerance = 0.0005; // cells: a centre this far past a crossing is still before it
const double kPi = 3.14159265358979323846;

inline bool IsNull(double value)
{
    return value == GetNull<double>();
}

/* Half away from zero, as a whole double. */
inline double Nearest(double value)
{
    return std::trunc(value > 0.0 ? value + 0.5 : value - 0.5);
}

inline int NearestInt(double value)
{
    const double r = Nearest(value);
    if (!(r > (double)INT_MIN)) return INT_MIN;
    if (r > (double)INT_MAX) return INT_MAX;
    return (int)r;
}

void ToPixels(unsigned int frameWidth, unsigned int frameHeight, const kPoint64f& offset, const kPoint64f& scale,
              const Region2d<double>& region, Rect2d<int>* box)
{
    kPoint64f tolerance = {kPixelTolerance, kPixelTolerance};
    GetRegionPixel(frameWidth, frameHeight, offset, scale, &region, box, &tolerance, 1);
}

/* The axis-aligned extent of a point list, angle 0. */
void BoundPoints(const std::vector<Point2d<double>>& points, Region2d<double>* region)
{
    double minX = points[0].x, maxX = points[0].x;
    double minY = points[0].y, maxY = points[0].y;
    for (const Point2d<double>& p : points)
    {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    region->x = minX;
    region->y = minY;
    region->width = maxX - minX;
    region->height = maxY - minY;
    region->zAngle = 0.0;
}

/* Replaces `mask` with an array of the box size whose cells are left to the fill, or with nothing
 * for an empty box. Every fill writes each cell of its rows, so zeroing first would only add a
 * pass over the whole mask, and one outside the parallel slices. */
kStatus RebuildMask(Qo::Object<void*>& mask, const Rect2d<int>& box, void* allocator)
{
    if (!mask.IsNull())
    {
        // A destruction that fails leaves the array with the region, which still owns it.
        kStatus status = kObject_Destroy(mask.Get());
        if (status != kOK) return status;
        mask.Detach();
    }
    if (box.width < 1 || box.height < 1) return kOK;

    Qo::Object<void*> fresh;
    kStatus status = kArray2_Construct(fresh.Ref(), kTypeOf(k8u), 0, 0, allocator);
    if (status != kOK) return status;
    status = kArray2_Allocate(fresh.Get(), kTypeOf(k8u), (kSize)box.height, (kSize)box.width);
    if (status != kOK) return status;
    mask = std::move(fresh);
    return kOK;
}

kStatus CloneSurface(const Surface& source, Surface* copy, void* allocator)
{
    copy->scale = source.scale;
    copy->offset = source.offset;
    copy->layers.clear();
    for (const Qo::Object<void*>& layer : source.layers)
    {
        copy->layers.emplace_back();
        if (layer.IsNull()) continue;
        kStatus status = kObject_Clone(copy->layers.back().Ref(), layer.Get(), allocator);
        if (status != kOK) return status;
    }
    return kOK;
}

/* Rows of a mask worker's slice, and the mask's row addressing. */
struct MaskRows
{
    kSize begin;
    kSize end;
    k8u* data;
    kSize pitch;
};

inline MaskRows SliceRows(kParallelArgs* args, int rows)
{
    MaskRows m;
    void* mask = kParallelArgs_Context(args);
    m.begin = kParallelArgs_Begin(args, 0, (kSize)rows);
    m.end = kParallelArgs_End(args, 0, (kSize)rows);
    m.data = (k8u*)kArray2_Data(mask);
    m.pitch = kArray2_Length(mask, 1) * kArray2_ItemSize(mask);
    return m;
}

/* The y of box row `row`: every slice reaches its first row by the same additions as a single
 * slice would, so the mask does not depend on the slicing. */
inline double RowY(double first, double step, kSize row)
{
    double y = first;
    for (kSize r = 0; r < row; ++r) y += step;
    return y;
}

/* ceil without a library call: the same value for every finite input (a zero may lose its sign,
 * which no caller can see). */
inline double Ceil(double v)
{
    if (!(std::fabs(v) < 4503599627370496.0)) return std::ceil(v);   // 2^52: already whole, or NaN
    const double t = (double)(k64s)v;
    return t + (t < v ? 1.0 : 0.0);
}

inline double Floor(double v)
{
    if (!(std::fabs(v) < 4503599627370496.0)) return std::floor(v);
    const double t = (double)(k64s)v;
    return t - (t > v ? 1.0 : 0.0);
}

/* Writes one scan line from its sorted crossings. With `overwrite` every cell is written; without
 * it only the inside spans are, on top of what the row holds. */
void FillScanLine(k8u* row, int width, const double* crossings, int count, double offsetX, double scaleX, int boxX,
                  bool overwrite)
{
    k8u v = (k8u)(count % 2);
    int t = 0;

    for (int i = 0; i < count; ++i)
    {
        const double boundary = Ceil((crossings[i] - offsetX) / scaleX + kBoundaryTolerance) - boxX;
        if (boundary > width)
        {
            if (t < width && (overwrite || v)) std::memset(row + t, v, (size_t)(width - t));
            return;
        }
        const int b = boundary > 0.0 ? (int)boundary : 0;
        if (b > t && (overwrite || v)) std::memset(row + t, v, (size_t)(b - t));
        v = (k8u)(1 - v);
        t = b;
    }
    if (overwrite && t < width) std::memset(row + t, 0, (size_t)(width - t));
}

/* The edges of an outline with their slopes worked out once; Crossings then gives, for one
 * horizontal line, what the geometry module's ray test gives: the same x by the same operations,
 * sorted ascending. */
class EdgeList
{
public:
    explicit EdgeList(const std::vector<Point2d<double>>& vertices)
    {
        if (vertices.size() < 2) return;
        edges.reserve(vertices.size() - 1);
        for (size_t i = 0; i + 1 < vertices.size(); ++i)
        {
            const Point2d<double>& a = vertices[i];
            const Point2d<double>& b = vertices[i + 1];
            Edge e;
            e.ay = a.y;
            e.by = b.y;
            e.ax = a.x;
            e.slope = (a.x - b.x) / (a.y - b.y);
            edges.push_back(e);
        }
    }

    size_t Size() const { return edges.size(); }

    /* Into `out`, which holds Size() values; returns the count. */
    int Crossings(double y, double startX, double* out) const
    {
        int n = 0;
        for (const Edge& e : edges)
        {
            // Half-open in y: an end on the line counts as below it.
            if ((e.ay > y) == (e.by > y)) continue;
            const double x = e.ax + e.slope * (y - e.ay);
            if (x - startX > kEpsilon) out[n++] = x;
        }
        if (n > 16)
        {
            std::sort(out, out + n);
            return n;
        }
        for (int i = 1; i < n; ++i)
        {
            const double x = out[i];
            int j = i;
            for (; j > 0 && x < out[j - 1]; --j) out[j] = out[j - 1];
            out[j] = x;
        }
        return n;
    }

private:
    struct Edge
    {
        double ay, by, ax, slope;
    };
    std::vector<Edge> edges;
};

/* The sector tests of the geometry module with the values of one shape worked out once: each
 * cell goes through the same arithmetic, so it gets the same answer, and the polar angle is
 * only taken for cells within a hair of a sector edge; elsewhere the side of each edge decides. */
class SectorTest
{
public:
    explicit SectorTest(const EllipticalSector2d<double>& s)
        : elliptical(true), centerX(s.centerX), centerY(s.centerY)
    {
        const double t = s.rotation * kPi / 180.0;
        cr = std::cos(t);
        sr = std::sin(t);
        const double innerX = s.innerLengthX / 2.0, innerY = s.innerLengthY / 2.0;
        innerX2 = innerX * innerX;
        innerY2 = innerY * innerY;
        outerX = s.outerLengthX / 2.0;
        outerY = s.outerLengthY / 2.0;
        outerX2 = outerX * outerX;
        outerY2 = outerY * outerY;
        _SetAngles(s.startAngle, s.angleRange);
    }

    explicit SectorTest(const AnnularSector2d<double>& s)
        : elliptical(false), centerX(s.centerX), centerY(s.centerY)
    {
        innerX2 = s.innerRadius * s.innerRadius;
        outerX2 = s.outerRadius * s.outerRadius;
        _SetAngles(s.startAngle, s.angleRange);
    }

    bool Contains(double x, double y) const
    {
        const double dx = x - centerX;
        const double dy = y - centerY;
        if (!elliptical)
        {
            const double d2 = dx * dx + dy * dy;
            if (d2 / innerX2 < 1.0) return false;
            if (d2 / outerX2 > 1.0) return false;
            return _InAngle(dx, dy);
        }
        const double u = cr * dx + sr * dy;
        const double v = -sr * dx + cr * dy;
        if (u * u / innerX2 + v * v / innerY2 < 1.0) return false;
        const double outer = _OuterTerm(u, outerX, outerX2) + _OuterTerm(v, outerY, outerY2);
        if (!(outer <= 1.0)) return false;
        return _InAngle(u, v);
    }

    /* Contains() with the divisions by the squared axes made multiplications by their inverses:
     * a term that lands within kGuard of 1, far beyond the few units of rounding between the two,
     * is worked out by Contains() itself, so the answer is always Contains()'s. */
    bool QuickContains(double x, double y) const
    {
        if (!quick) return Contains(x, y);
        const double lo = 1.0 - kGuard, hi = 1.0 + kGuard;
        const double dx = x - centerX;
        const double dy = y - centerY;
        if (!elliptical)
        {
            const double d2 = dx * dx + dy * dy;
            if (hole)
            {
                const double a = d2 * inverseInnerX2;
                if (a < lo) return false;
                if (!(a > hi)) return Contains(x, y);
            }
            const double b = d2 * inverseOuterX2;
            if (b > hi) return false;
            if (!(b < lo)) return Contains(x, y);
            return _InAngle(dx, dy);
        }
        const double u = cr * dx + sr * dy;
        const double v = -sr * dx + cr * dy;
        if (hole)
        {
            const double a = u * u * inverseInnerX2 + v * v * inverseInnerY2;
            if (a < lo) return false;
            if (!(a > hi)) return Contains(x, y);
        }
        const double b = u * u * inverseOuterX2 + v * v * inverseOuterY2;
        if (b > hi) return false;
        if (!(b < lo)) return Contains(x, y);
        return _InAngle(u, v);
    }

    /* Readies the row fill for cells of x step `stepX` and y step `stepY`, whose x may drift
     * `drift` from the straight grid. False when the shape lies outside the range where the
     * margins below are known to hold: every cell is then tested. */
    bool PrepareRows(double firstX, double stepX, double stepY, double drift)
    {
        const double cell = std::max(std::fabs(stepX), std::fabs(stepY));
        if (byTheta) return false;
        if (!std::isfinite(centerX) || !std::isfinite(centerY) || !std::isfinite(cr) || !std::isfinite(sr) ||
            !(std::fabs(stepX) > 0.0) || !std::isfinite(cell) || !std::isfinite(drift))
            return false;
        // Coordinates this many cells from the origin keep their rounding far below a cell.
        if (!((std::fabs(firstX) + std::fabs(centerX) + std::fabs(centerY)) / std::fabs(stepX) < 1e12)) return false;
        padCells = 0.0625 + drift / std::fabs(stepX);
        cellsPerStep = 1.0 / stepX;
        if (!(padCells < 1e6)) return false;

        if (!elliptical)
        {
            if (!_SetBand(&outerBand, outerX2, outerX2, cell)) return false;
            hasInner = innerX2 > 0.0;
            if (hasInner && !_SetBand(&innerBand, innerX2, innerX2, cell)) return false;
        }
        else
        {
            if (!_SetBand(&outerBand, outerX2, outerY2, cell)) return false;
            // A vanished inner axis makes every inner term infinite or NaN: nothing is cut out.
            hasInner = innerX2 > 0.0 && innerY2 > 0.0;
            if (hasInner && !_SetBand(&innerBand, innerX2, innerY2, cell)) return false;
        }

        // The lines of the start and end rays through the centre, in the frame of the box: the
        // angle test changes, or takes the polar angle, only near them.
        const double lines[2][2] = {{startX, startY}, {endX, endY}};
        for (int i = 0; i < 2; ++i)
        {
            lineX[i] = lines[i][0] * cr - lines[i][1] * sr;
            lineY[i] = lines[i][0] * sr + lines[i][1] * cr;
            lineInverse[i] = -1.0 / lineY[i];
        }
        _SetQuick();
        return true;
    }

    /* One row of cells at x = xs[0..width) and height y, each cell as Contains() has it: the
     * cells within a margin of an edge (ellipse outlines, lines of the rays) are tested one by
     * one, and each run between them, where the answer cannot change, by one of its cells. */
    void FillRow(k8u* row, const double* xs, int width, double y, double firstX) const
    {
        double lo[kMaxBands], hi[kMaxBands];
        int count = 0;
        const double dy = y - centerY;

        count = _AddEllipseBands(outerBand, dy, lo, hi, count);
        if (hasInner) count = _AddEllipseBands(innerBand, dy, lo, hi, count);
        if (!full)
        {
            // Far from every line the sign of the cross product is certain; the band is far
            // wider than its rounding and than the margin where the polar angle is taken.
            const double reach = std::max(std::fabs(xs[0] - centerX), std::fabs(xs[width - 1] - centerX)) +
                                 std::fabs(dy);
            const double margin = 1e-7 * reach;
            // Near the u axis alone the polar angle gives the answer the cross products give:
            // it can only differ within its rounding of an edge, and there the edge's band holds
            // the cell. So only the two edge lines need a band.
            for (int i = 0; i < 2; ++i)
            {
                // -lineY * dx + lineX * dy within the margin.
                const double a = -lineY[i], b = lineX[i] * dy;
                if (a == 0.0)
                {
                    if (!(std::fabs(b) > margin))
                    {
                        lo[count] = -HUGE_VAL;
                        hi[count++] = HUGE_VAL;
                    }
                    continue;
                }
                const double x0 = centerX + (-margin - b) * lineInverse[i], x1 = centerX + (margin - b) * lineInverse[i];
                lo[count] = std::min(x0, x1);
                hi[count++] = std::max(x0, x1);
            }
        }

        // World intervals to the cells they hold, widened by the pad, sorted by start. A band may
        // hold no cell; it still ends the run before it.
        int first[kMaxBands], last[kMaxBands];
        int n = 0;
        for (int i = 0; i < count; ++i)
        {
            double c0 = (lo[i] - firstX) * cellsPerStep, c1 = (hi[i] - firstX) * cellsPerStep;
            if (c0 > c1) std::swap(c0, c1);
            c0 = Ceil(c0 - padCells);
            c1 = Floor(c1 + padCells);
            if (c0 != c0 || c1 != c1)
            {
                c0 = 0.0;
                c1 = width - 1.0;
            }
            if (c1 < 0.0 || c0 > width - 1.0) continue;
            const int f = c0 < 0.0 ? 0 : (int)c0;
            const int l = c1 > width - 1.0 ? width - 1 : (int)c1;
            int j = n++;
            for (; j > 0 && first[j - 1] > f; --j)
            {
                first[j] = first[j - 1];
                last[j] = last[j - 1];
            }
            first[j] = f;
            last[j] = l;
        }

        int t = 0;
        for (int i = 0; i < n; ++i)
        {
            const int f = std::max(first[i], t);
            if (f > t) std::memset(row + t, QuickContains(xs[t + (f - t) / 2], y) ? 1 : 0, (size_t)(f - t));
            for (int col = f; col <= last[i]; ++col) row[col] = QuickContains(xs[col], y) ? 1 : 0;
            t = std::max(f, last[i] + 1);
        }
        if (t < width) std::memset(row + t, QuickContains(xs[t + (width - t) / 2], y) ? 1 : 0, (size_t)(width - t));
    }

private:
    /* An ellipse term along a row: P (dx - dx0)^2 + C with dx0 = -k dy and C = c dy^2, and the
     * half width `tau` of the term values that count as on the outline. */
    struct Band
    {
        double p, k, c, tau, invP;
    };

    bool _SetBand(Band* band, double a2, double b2, double cell) const
    {
        if (!std::isfinite(a2) || !std::isfinite(b2) || !(a2 > 0.0) || !(b2 > 0.0)) return false;
        const double ratio = std::sqrt(std::max(a2, b2) / std::min(a2, b2));
        const double small = std::sqrt(std::min(a2, b2)) / cell, large = std::sqrt(std::max(a2, b2)) / cell;
        if (!(ratio <= 1e6) || !(small >= 1e-6) || !(large <= 1e9)) return false;

        const double ia = 1.0 / a2, ib = 1.0 / b2;
        band->p = cr * cr * ia + sr * sr * ib;
        band->k = cr * sr * (ia - ib) / band->p;
        band->c = ia * ib / band->p;
        // The term's rounding grows with the axis ratio; this is far above it.
        band->tau = 1e-9 * (1.0 + ratio);
        band->invP = 1.0 / band->p;
        return std::isfinite(band->p) && band->p > 0.0 && std::isfinite(band->k) && std::isfinite(band->c);
    }

    int _AddEllipseBands(const Band& band, double dy, double* lo, double* hi, int count) const
    {
        const double x0 = centerX - band.k * dy;
        const double c = band.c * dy * dy;
        const double outer2 = (1.0 + band.tau - c) * band.invP;
        if (outer2 < 0.0) return count;
        const double r1 = std::sqrt(outer2);
        const double inner2 = (1.0 - band.tau - c) * band.invP;
        if (!(inner2 > 0.0))
        {
            lo[count] = x0 - r1;
            hi[count++] = x0 + r1;
            return count;
        }
        const double r0 = std::sqrt(inner2);
        lo[count] = x0 - r1;
        hi[count++] = x0 - r0;
        lo[count] = x0 + r0;
        hi[count++] = x0 + r1;
        return count;
    }

    /* The inverses hold their rounding to a unit or two only for squared axes of ordinary size.
     * A vanished inner axis makes the hole test pass for every cell (its term is infinite or
     * NaN), so it is left out. */
    void _SetQuick()
    {
        auto ordinary = [](double a2) { return a2 >= 1e-100 && a2 <= 1e100; };
        const double outerY2Used = elliptical ? outerY2 : outerX2;
        const double innerY2Used = elliptical ? innerY2 : innerX2;
        hole = innerX2 > 0.0 && innerY2Used > 0.0;
        quick = ordinary(outerX2) && ordinary(outerY2Used) && (!hole || (ordinary(innerX2) && ordinary(innerY2Used)));
        if (!quick) return;
        inverseOuterX2 = 1.0 / outerX2;
        inverseOuterY2 = 1.0 / outerY2Used;
        inverseInnerX2 = hole ? 1.0 / innerX2 : 0.0;
        inverseInnerY2 = hole ? 1.0 / innerY2Used : 0.0;
    }

    static double _OuterTerm(double coordinate, double semiAxis, double semiAxis2)
    {
        if (coordinate == 0.0 && semiAxis == 0.0) return 0.0;
        return coordinate * coordinate / semiAxis2;
    }

    void _SetAngles(double startAngle, double angleRange)
    {
        full = angleRange >= 360.0 || angleRange <= -360.0;
        if (angleRange < 0.0)
        {
            startAngle += angleRange;
            angleRange = -angleRange;
        }
        s = std::fmod(startAngle, 360.0);
        if (s < 0.0) s += 360.0;
        e = s + angleRange;
        wide = angleRange > 180.0;
        startX = std::cos(s * kPi / 180.0);
        startY = std::sin(s * kPi / 180.0);
        endX = std::cos(e * kPi / 180.0);
        endY = std::sin(e * kPi / 180.0);
        // A start or range that is NaN or infinite leaves no edge to take sides of: the polar
        // angle alone decides (every direction in for a NaN range, none for a NaN start).
        byTheta = !full && !(std::isfinite(s) && std::isfinite(e));
    }

    /* Near the line of an edge direction through the centre: within about 1e-9 radians of
     * it on either side of the centre. The far side counts too: on it the cross products of a
     * zero range both vanish and would let the cell in. */
    static bool _Near(double size, double cross)
    {
        return std::fabs(cross) <= kAngleMargin * size;
    }

    bool _InAngle(double u, double v) const
    {
        if (full) return true;
        if (byTheta) return _InAngleByTheta(u, v);

        const double size = std::fabs(u) + std::fabs(v);
        const double fromStart = startX * v - startY * u;   // > 0: counter-clockwise of the start edge
        const double fromEnd = endX * v - endY * u;
        if (!(size > 0.0) || _Near(size, fromStart) || _Near(size, fromEnd) || _Near(size, v))
            return _InAngleByTheta(u, v);

        if (wide) return !(fromEnd > 0.0 && fromStart < 0.0);
        return fromStart >= 0.0 && fromEnd <= 0.0;
    }

    bool _InAngleByTheta(double u, double v) const
    {
        double theta = std::atan2(v, u) * 180.0 / kPi;
        if (theta < 0.0) theta += 360.0;
        if (e <= 360.0) return s <= theta && theta <= e;
        return theta >= s || theta <= e - 360.0;
    }

    static constexpr double kAngleMargin = 1e-9;
    static constexpr double kGuard = 1e-10;
    static constexpr int kMaxBands = 7;

    bool elliptical;
    bool full = true;
    bool byTheta = false;
    bool wide = false;
    double centerX, centerY;
    double cr = 1.0, sr = 0.0;
    double innerX2 = 0.0, innerY2 = 0.0;
    double outerX = 0.0, outerY = 0.0, outerX2 = 0.0, outerY2 = 0.0;
    double s = 0.0, e = 0.0;
    double startX = 1.0, startY = 0.0, endX = 1.0, endY = 0.0;
    double padCells = 1.0;
    bool quick = false;
    bool hole = false;
    double inverseInnerX2 = 0.0, inverseInnerY2 = 0.0, inverseOuterX2 = 0.0, inverseOuterY2 = 0.0;
    double cellsPerStep = 1.0;
    bool hasInner = false;
    Band outerBand = {}, innerBand = {};
    double lineX[2] = {}, lineY[2] = {}, lineInverse[2] = {};
};

/* Row loops of the surface, intensity and merge workers; the fixed blocks let the compiler
 * handle 16 cells at once. */
inline void ValidRow(const k16s* __restrict h, k8u* __restrict row, int width)
{
    const k16s null = GetNull<short>();
    int c = 0;
    for (; c + 16 <= width; c += 16)
        for (int i = 0; i < 16; ++i) row[c + i] = (k8u)(h[c + i] != null);
    for (; c < width; ++c) row[c] = (k8u)(h[c] != null);
}

inline void IntensityRow(const k16s* __restrict h, const k8u* __restrict v, k8u* __restrict row, int width, k8u low,
                         k8u high)
{
    const k16s null = GetNull<short>();
    int c = 0;
    for (; c + 16 <= width; c += 16)
        for (int i = 0; i < 16; ++i)
            row[c + i] = (k8u)((h[c + i] != null) & (v[c + i] >= low) & (v[c + i] <= high));
    for (; c < width; ++c) row[c] = (k8u)((h[c] != null) & (v[c] >= low) & (v[c] <= high));
}

inline void MergeRowPlain(const k8u* __restrict source, k8u* __restrict target, int width)
{
    int c = 0;
    for (; c + 16 <= width; c += 16)
        for (int i = 0; i < 16; ++i) target[c + i] = (k8u)((target[c + i] | source[c + i]) != 0);
    for (; c < width; ++c) target[c] = (k8u)((target[c] | source[c]) != 0);
}

/* The same loop, 32 cells at a time where the processor has AVX2. */
__attribute__((target("avx2"))) void MergeRowAvx2(const k8u* __restrict source, k8u* __restrict target, int width)
{
    int c = 0;
    for (; c + 32 <= width; c += 32)
        for (int i = 0; i < 32; ++i) target[c + i] = (k8u)((target[c + i] | source[c + i]) != 0);
    for (; c < width; ++c) target[c] = (k8u)((target[c] | source[c]) != 0);
}

const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

inline void MergeRow(const k8u* __restrict source, k8u* __restrict target, int width)
{
    if (kHasAvx2)
        MergeRowAvx2(source, target, width);
    else
        MergeRowPlain(source, target, width);
}

/* The same for source cells of several bytes: a cell counts when any of its bytes is set. */
inline void MergeWideRow(const k8u* __restrict source, kSize itemSize, k8u* __restrict target, int width)
{
    for (int c = 0; c < width; ++c, source += itemSize)
    {
        k8u any = target[c];
        for (kSize i = 0; i < itemSize; ++i) any |= source[i];
        target[c] = (k8u)(any != 0);
    }
}

/* The vertex height within 2^-23 of y, if there is one. */
inline bool FindVertexRow(const std::vector<double>& rows, double y, double* vertexY)
{
    auto it = std::lower_bound(rows.begin(), rows.end(), y - kEpsilon);
    if (it == rows.end() || !(*it - y < kEpsilon)) return false;
    double best = *it;
    for (++it; it != rows.end() && *it - y < kEpsilon; ++it)
    {
        if (std::fabs(*it - y) < std::fabs(best - y)) best = *it;
    }
    *vertexY = best;
    return true;
}
}

namespace
{
/* The mirrored outline and sorted vertex heights that rows through a vertex are filled with. */
struct PolygonOutline
{
    std::vector<Point2d<double>> mirrored;
    std::vector<double> vertexRows;
};

void PrepareOutline(const std::vector<Point2d<double>>& vertices, PolygonOutline* outline)
{
    outline->mirrored = vertices;
    outline->vertexRows.clear();
    outline->vertexRows.reserve(vertices.size());
    for (Point2d<double>& p : outline->mirrored)
    {
        outline->vertexRows.push_back(p.y);
        p.y = -p.y;
    }
    std::vector<double>& rows = outline->vertexRows;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
}

/* One slice's walk down the rows of a polygon mask. Start puts it on a row the way a slice that
 * begins there gets to it; Fill then writes the rows up to `end`, carrying y from row to row. */
/* What every slice of one polygon mask reads: the edges of the outline and of its mirror. */
struct PolygonShared
{
    explicit PolygonShared(const PolygonMaskContext& c) : edges(*c.vertices), mirroredEdges(*c.mirrored) {}
    EdgeList edges;
    EdgeList mirroredEdges;
};

class PolygonRows
{
public:
    PolygonRows(const PolygonMaskContext& context, const PolygonShared& shared)
        : c(context), edges(shared.edges), mirroredEdges(shared.mirroredEdges)
    {
        crossings.resize(std::max<size_t>(1, std::max(edges.Size(), mirroredEdges.Size())));
        startX = c.offset.x + c.boundingBox.x * c.scale.x;
    }

    void Start(kSize row)
    {
        y = RowY(c.offset.y + c.boundingBox.y * c.scale.y, c.scale.y, row);
        next = row;
    }

    void Fill(k8u* data, kSize pitch, kSize end)
    {
        const int width = c.boundingBox.width;
        double* x = crossings.data();
        for (; next < end; ++next, y += c.scale.y)
        {
            k8u* row = data + next * pitch;
            double vertexY;
            const bool onVertex = FindVertexRow(*c.vertexRows, y, &vertexY);

            const double lineY = onVertex ? vertexY : y;
            int n = edges.Crossings(lineY, startX, x);
            FillScanLine(row, width, x, n, c.offset.x, c.scale.x, c.boundingBox.x, true);

            if (onVertex)
            {
                // The same line seen from below the vertex: the outline mirrored in y.
                n = mirroredEdges.Crossings(-lineY, startX, x);
                FillScanLine(row, width, x, n, c.offset.x, c.scale.x, c.boundingBox.x, false);
            }
        }
    }

private:
    const PolygonMaskContext& c;
    const EdgeList& edges;
    const EdgeList& mirroredEdges;
    std::vector<double> crossings;
    double startX = 0.0;
    double y = 0.0;
    kSize next = 0;
};

/* What every slice of one ellipse or ring sector mask reads: the sector test readied for the
 * rows, and the cell x of every row, by the same additions as cell by cell. */
struct EllipseShared
{
    explicit EllipseShared(const EllipseMaskContext& c)
        : test(c.annularSector ? SectorTest(*c.annularSector) : SectorTest(*c.ellipticalSector))
    {
        const int width = c.boundingBox.width;
        firstX = c.offset.x + c.boundingBox.x * c.scale.x;
        try
        {
            xs.resize((size_t)width);
        }
        catch (const std::bad_alloc&)
        {
            xs.clear();
        }
        banded = !xs.empty();
        if (banded)
        {
            // How far the added-up x stray from the straight grid.
            double x = firstX, drift = 0.0;
            for (int col = 0; col < width; ++col, x += c.scale.x)
            {
                xs[(size_t)col] = x;
                const double straight = firstX + col * c.scale.x;
                drift = std::max(drift, std::fabs(x - straight) + 4.0 * DBL_EPSILON * std::fabs(straight));
            }
            banded = test.PrepareRows(firstX, c.scale.x, c.scale.y, drift);
        }
    }

    SectorTest test;
    std::vector<double> xs;
    bool banded = false;
    double firstX = 0.0;
};

/* The same walk for an ellipse or ring sector mask. */
class EllipseRows
{
public:
    EllipseRows(const EllipseMaskContext& context, const EllipseShared& shared) : c(context), s(shared) {}

    void Start(kSize row)
    {
        y = RowY(c.offset.y + c.boundingBox.y * c.scale.y, c.scale.y, row);
        next = row;
    }

    void Fill(k8u* data, kSize pitch, kSize end)
    {
        const int width = c.boundingBox.width;
        for (; next < end; ++next, y += c.scale.y)
        {
            k8u* row = data + next * pitch;
            if (s.banded)
            {
                s.test.FillRow(row, s.xs.data(), width, y, s.firstX);
                continue;
            }
            double x = s.firstX;
            for (int col = 0; col < width; ++col, x += c.scale.x) row[col] = s.test.Contains(x, y) ? 1 : 0;
        }
    }

private:
    const EllipseMaskContext& c;
    const EllipseShared& s;
    double y = 0.0;
    kSize next = 0;
};

void SurfaceRows(const SurfaceMaskContext& c, k8u* data, kSize pitch, kSize begin, kSize end)
{
    void* heights = c.heights.Get();
    const k8u* hData = (const k8u*)kArray2_Data(heights);
    const kSize hPitch = kArray2_Length(heights, 1) * sizeof(k16s);
    for (kSize r = begin; r < end; ++r)
    {
        const k16s* h = (const k16s*)(hData + ((kSize)c.surfaceRow + r) * hPitch) + c.surfaceColumn;
        ValidRow(h, data + r * pitch, c.boundingBox.width);
    }
}

void IntensityRows(const SurfaceMaskContext& c, k8u* data, kSize pitch, kSize begin, kSize end)
{
    void* heights = c.heights.Get();
    void* intensity = c.intensity.Get();
    const k8u* hData = (const k8u*)kArray2_Data(heights);
    const kSize hPitch = kArray2_Length(heights, 1) * sizeof(k16s);
    const k8u* iData = (const k8u*)kArray2_Data(intensity);
    const kSize iPitch = kArray2_Length(intensity, 1);
    for (kSize r = begin; r < end; ++r)
    {
        const kSize sourceRow = (kSize)c.surfaceRow + r;
        const k16s* h = (const k16s*)(hData + sourceRow * hPitch) + c.surfaceColumn;
        const k8u* v = iData + sourceRow * iPitch + c.surfaceColumn;
        IntensityRow(h, v, data + r * pitch, c.boundingBox.width, c.lowThreshold, c.highThreshold);
    }
}

/* How a composed region gets one member's mask: filled inside the composed execution, or taken
 * as it is (already valid, or of a kind the composed fill does not know). */
enum MemberKind
{
    MemberReady,
    MemberPolygon,
    MemberEllipse,
    MemberSurface,
    MemberIntensity
};

struct MemberFill
{
    ROI* region = nullptr;
    MemberKind kind = MemberReady;
    PolygonOutline outline;
    PolygonMaskContext polygon = {};
    EllipseMaskContext ellipse = {};
    std::unique_ptr<PolygonShared> polygonShared;
    std::unique_ptr<EllipseShared> ellipseShared;
    SurfaceMaskContext surface = {};
    Qo::Object<void*> mask;
    k8u* data = nullptr;
    kSize pitch = 0;
    kSize itemSize = 1;
    int rows = 0;
    int columns = 0;
    int offsetX = 0;   /* the member's first cell in the composed box */
    int offsetY = 0;
    int mergeFirstColumn = 0;   /* member cells [first, last) that lie in the composed box */
    int mergeLastColumn = 0;
    int mergeFirstRow = 0;
    int mergeLastRow = 0;
};

/* Every member of one composed execution; `order` lists, for each member in turn, its entry in
 * `fills` (a region added twice is filled once and merged twice). */
struct ComposedMaskContext
{
    std::vector<MemberFill> fills;
    std::vector<size_t> order;
    int width = 0;
    int height = 0;
};

/* A slice's cursors over the members it fills, made when the slice first reaches a member. */
struct MemberCursor
{
    std::unique_ptr<PolygonRows> polygon;
    std::unique_ptr<EllipseRows> ellipse;
};

kStatus ParallelCallback_AssignComposed(void* receiver, void*, kParallelArgs* args)
{
    const ComposedMaskContext& c = *(const ComposedMaskContext*)receiver;
    const MaskRows m = SliceRows(args, c.height);
    if (m.begin >= m.end) return kOK;

    std::vector<MemberCursor> cursors(c.fills.size());
    // Members are filled and merged a band of rows at a time, while their rows are in cache.
    const kSize band = 32;
    for (kSize bandBegin = m.begin; bandBegin < m.end; bandBegin += band)
    {
        const kSize bandEnd = std::min(m.end, bandBegin + band);
        for (size_t i = 0; i < c.fills.size(); ++i)
        {
            const MemberFill& f = c.fills[i];
            if (f.kind == MemberReady) continue;
            // Member rows of this band; the member box lies inside the composed one.
            const k64s first = std::max<k64s>((k64s)bandBegin - f.offsetY, 0);
            const k64s last = std::min<k64s>((k64s)bandEnd - f.offsetY, f.rows);
            if (first >= last) continue;
            MemberCursor& cursor = cursors[i];
            switch (f.kind)
            {
            case MemberPolygon:
                if (!cursor.polygon)
                {
                    cursor.polygon.reset(new PolygonRows(f.polygon, *f.polygonShared));
                    cursor.polygon->Start((kSize)first);
                }
                cursor.polygon->Fill(f.data, f.pitch, (kSize)last);
                break;
            case MemberEllipse:
                if (!cursor.ellipse)
                {
                    cursor.ellipse.reset(new EllipseRows(f.ellipse, *f.ellipseShared));
                    cursor.ellipse->Start((kSize)first);
                }
                cursor.ellipse->Fill(f.data, f.pitch, (kSize)last);
                break;
            case MemberSurface:
                SurfaceRows(f.surface, f.data, f.pitch, (kSize)first, (kSize)last);
                break;
            case MemberIntensity:
                IntensityRows(f.surface, f.data, f.pitch, (kSize)first, (kSize)last);
                break;
            default:
                break;
            }
        }

        for (kSize r = bandBegin; r < bandEnd; ++r)
        {
            k8u* target = m.data + r * m.pitch;
            std::memset(target, 0, (size_t)c.width);
            for (size_t i : c.order)
            {
                const MemberFill& f = c.fills[i];
                const k64s memberRow = (k64s)r - f.offsetY;
                if (memberRow < f.mergeFirstRow || memberRow >= f.mergeLastRow) continue;
                const k8u* source = f.data + (kSize)memberRow * f.pitch + (kSize)f.mergeFirstColumn * f.itemSize;
                k8u* cells = target + (f.offsetX + f.mergeFirstColumn);
                const int count = f.mergeLastColumn - f.mergeFirstColumn;
                if (f.itemSize == 1)
                    MergeRow(source, cells, count);
                else
                    MergeWideRow(source, f.itemSize, cells, count);
            }
        }
    }
    return kOK;
}
}

/* ---- ROI ---------------------------------------------------------------------------------- */

ROI::ROI(void* alloc)
    : allocator(alloc), maskValidity(0), boundingBoxValidity(0)
{
    boundingRegion.x = 0.0;
    boundingRegion.y = 0.0;
    boundingRegion.width = 0.0;
    boundingRegion.height = 0.0;
    boundingRegion.zAngle = 0.0;
    boundingBox.x = 0;
    boundingBox.y = 0;
    boundingBox.width = 0;
    boundingBox.height = 0;
}

ROI::~ROI() = default;

Rect2d<int>& ROI::GetBoundingBox()
{
    _CalculateBoundingBoxInternal();
    return boundingBox;
}

Region2d<double>& ROI::GetBoundingRegion()
{
    _CalculateBoundingBoxInternal();
    return boundingRegion;
}

Qo::Object<void*>& ROI::GetMask()
{
    bool valid = maskValidity != 0;
    if (valid && GetShapeType() == ShapeComposed)
    {
        if (const ComposedROI* composed = dynamic_cast<const ComposedROI*>(this))
        {
            for (ComposedROI::Iterator it = composed->Begin(); it != composed->End(); ++it)
            {
                if (!(*it)->maskValidity)
                {
                    maskValidity = 0;
                    valid = false;
                    break;
                }
            }
        }
    }
    if (valid) return mask;

    maskValidity = 0;
    _CalculateBoundingBoxInternal();
    _ConstructMask();
    _AssignMaskSliced();
    maskValidity = 1;
    return mask;
}

void ROI::_InitializeBoundingBox()
{
    QoTest(kMemSet(&boundingBox, 0, sizeof(boundingBox)));
    QoTest(kMemSet(&boundingRegion, 0, sizeof(boundingRegion)));
}

void ROI::_CalculateBoundingBoxInternal()
{
    if (!boundingBoxValidity)
    {
        _CalculateBoundingBox();
        boundingBoxValidity = 1;
        return;
    }
    if (GetShapeType() != ShapeComposed) return;

    const ComposedROI* composed = dynamic_cast<const ComposedROI*>(this);
    if (!composed) return;
    for (ComposedROI::Iterator it = composed->Begin(); it != composed->End(); ++it)
    {
        if (!(*it)->boundingBoxValidity)
        {
            boundingBoxValidity = 0;
            _CalculateBoundingBox();
            boundingBoxValidity = 1;
            return;
        }
    }
}

void ROI::_ConstructMask()
{
    QoTest(RebuildMask(mask, boundingBox, allocator));
}

void ROI::SetMaskPixel(unsigned int row, unsigned int column, unsigned char value)
{
    if (mask.IsNull()) return;
    if (row >= kArray2_Length(mask.Get(), 0) || column >= kArray2_Length(mask.Get(), 1)) return;

    const k8u cell = value ? 1 : 0;
    QoTest(kArray2_SetItem(mask.Get(), row, column, &cell));
}

/* ---- SingleROI ---------------------------------------------------------------------------- */

SingleROI::SingleROI(void* alloc)
    : ROI(alloc), frameWidth(0), frameHeight(0)
{
    scale.x = scale.y = GetNull<double>();
    offset.x = offset.y = GetNull<double>();
}

SingleROI::SingleROI(unsigned int width, unsigned int height, const kPoint64f& frameScale,
                     const kPoint64f& frameOffset, void* alloc)
    : ROI(alloc), frameWidth(width), frameHeight(height), scale(frameScale), offset(frameOffset)
{
}

void SingleROI::SetFrame(const unsigned int& width, const unsigned int& height)
{
    frameWidth = width;
    frameHeight = height;
    maskValidity = 0;
    boundingBoxValidity = 0;
}

void SingleROI::SetFrameWidth(const unsigned int& width)
{
    frameWidth = width;
    maskValidity = 0;
    boundingBoxValidity = 0;
}

void SingleROI::SetFrameHeight(const unsigned int& height)
{
    frameHeight = height;
    maskValidity = 0;
    boundingBoxValidity = 0;
}

void SingleROI::SetScale(const kPoint64f& frameScale)
{
    scale = frameScale;
    maskValidity = 0;
    boundingBoxValidity = 0;
}

void SingleROI::SetOffset(const kPoint64f& frameOffset)
{
    offset = frameOffset;
    maskValidity = 0;
    boundingBoxValidity = 0;
}

void SingleROI::SetAllocator(void* const& alloc)
{
    allocator = alloc;
    maskValidity = 0;
    boundingBoxValidity = 0;
}

bool SingleROI::_IsFrameNull() const
{
    return IsNull(offset.x) || IsNull(offset.y) || IsNull(scale.x) || IsNull(scale.y);
}

/* ---- PolygonROI --------------------------------------------------------------------------- */

PolygonROI::PolygonROI(void* alloc) : SingleROI(alloc)
{
}

PolygonROI::PolygonROI(unsigned int width, unsigned int height, const kPoint64f& frameScale,
                       const kPoint64f& frameOffset, void* alloc)
    : SingleROI(width, height, frameScale, frameOffset, alloc)
{
}

PolygonROI::PolygonROI(const std::vector<Point2d<double>>& points, unsigned int width, unsigned int height,
                       const kPoint64f& frameScale, const kPoint64f& frameOffset, void* alloc)
    : SingleROI(width, height, frameScale, frameOffset, alloc), vertices(points)
{
}

PolygonROI::PolygonROI(const kPoint64f* points, unsigned int count, unsigned int width, unsigned int height,
                       const kPoint64f& frameScale, const kPoint64f& frameOffset, void* alloc)
    : SingleROI(width, height, frameScale, frameOffset, alloc)
{
    if (!points || count == 0) return;
    vertices.reserve((size_t)count + 1);
    for (unsigned int i = 0; i <= count; ++i)
    {
        const kPoint64f& p = points[i < count ? i : 0];
        Point2d<double> v;
        v.x = p.x;
        v.y = p.y;
        vertices.push_back(v);
    }
}

std::shared_ptr<ROI> PolygonROI::ApplyAnchor(const Anchor& anchor)
{
    std::vector<Point2d<double>> moved;
    AnchorPolygon(anchor, vertices, &moved);
    return std::make_shared<PolygonROI>(moved, frameWidth, frameHeight, scale, offset, allocator);
}

std::shared_ptr<ROI> PolygonROI::DeepCopy() const
{
    return std::make_shared<PolygonROI>(vertices, frameWidth, frameHeight, scale, offset, allocator);
}

void PolygonROI::_CalculateBoundingBox()
{
    if (_IsFrameNull()) QoThrow(kERROR_PARAMETER);

    if (vertices.size() < 4)
    {
        _InitializeBoundingBox();
        return;
    }
    BoundPoints(vertices, &boundingRegion);
    ToPixels(frameWidth, frameHeight, offset, scale, boundingRegion, &boundingBox);
}

void PolygonROI::_AssignMaskSliced()
{
    if (mask.IsNull()) return;

    // Rows through a vertex are filled from both sides of the vertex's line: the half-open
    // crossing rule then keeps the parity right, and a top edge stays inside like a bottom one.
    PolygonOutline outline;
    PrepareOutline(vertices, &outline);

    PolygonMaskContext context;
    context.boundingBox = boundingBox;
    context.scale = scale;
    context.offset = offset;
    context.vertices = &vertices;
    context.mirrored = &outline.mirrored;
    context.vertexRows = &outline.vertexRows;
    context.shared = nullptr;
    const PolygonShared shared(context);
    context.shared = &shared;

    kStatus status = kParallel_Execute(ParallelCallback_AssignPolygon, &context, mask.Get());
    if (status != kOK) QoThrow(status);
}

/* ---- RectangleROI ------------------------------------------------------------------------- */

RectangleROI::RectangleROI(void* alloc) : PolygonROI(alloc)
{
    rectangle.x = 0.0;
    rectangle.y = 0.0;
    rectangle.width = 0.0;
    rectangle.height = 0.0;
    rectangle.zAngle = 0.0;
}

RectangleROI::RectangleROI(kPoint64f corner, double width, double height, double zAngle, unsigned int fw,
                           unsigned int fh, const kPoint64f& frameScale, const kPoint64f& frameOffset, void* alloc)
    : PolygonROI(fw, fh, frameScale, frameOffset, alloc)
{
    rectangle.x = corner.x;
    rectangle.y = corner.y;
    rectangle.width = width;
    rectangle.height = height;
    rectangle.zAngle = zAngle;
    ExtractPolygonFromRect(rectangle, &vertices);
}

RectangleROI::RectangleROI(double x, double y, double width, double height, double zAngle, unsigned int fw,
                           unsigned int fh, const kPoint64f& frameScale, const kPoint64f& frameOffset, void* alloc)
    : PolygonROI(fw, fh, frameScale, frameOffset, alloc)
{
    rectangle.x = x;
    rectangle.y = y;
    rectangle.width = width;
    rectangle.height = height;
    rectangle.zAngle = zAngle;
    ExtractPolygonFromRect(rectangle, &vertices);
}

RectangleROI::RectangleROI(const Region2d<double>& rect, unsigned int fw, unsigned int fh,
                           const kPoint64f& frameScale, const kPoint64f& frameOffset, void* alloc)
    : PolygonROI(fw, fh, frameScale, frameOffset, alloc), rectangle(rect)
{
    ExtractPolygonFromRect(rectangle, &vertices);
}

std::shared_ptr<ROI> RectangleROI::ApplyAnchor(const Anchor& anchor)
{
    Region2d<double> moved;
    AnchorRectangle(anchor, rectangle, &moved);
    return std::make_shared<RectangleROI>(moved, frameWidth, frameHeight, scale, offset, allocator);
}

int RectangleROI::GetShapeType() const
{
    return rectangle.zAngle > kEpsilon ? ShapeRotatedRectangle : ShapeRectangle;
}

std::shared_ptr<ROI> RectangleROI::DeepCopy() const
{
    return std::make_shared<RectangleROI>(rectangle, frameWidth, frameHeight, scale, offset, allocator);
}

/* ---- EllipseROI --------------------------------------------------------------------------- */

namespace
{
void ZeroSector(EllipticalSector2d<double>* s)
{
    s->innerLengthY = s->innerLengthX = 0.0;
    s->outerLengthY = s->outerLengthX = 0.0;
    s->startAngle = s->angleRange = s->rotation = 0.0;
    s->centerX = s->centerY = 0.0;
}
}

EllipseROI::EllipseROI(void* alloc) : SingleROI(alloc)
{
    ZeroSector(&ellipticalSector);
}

EllipseROI::EllipseROI(unsigned int fw, unsigned int fh, const kPoint64f& frameScale, const kPoint64f& frameOffset,
                       void* alloc)
    : SingleROI(fw, fh, frameScale, frameOffset, alloc)
{
    ZeroSector(&ellipticalSector);
}

EllipseROI::EllipseROI(double centerX, double centerY, double innerLengthY, double innerLengthX,
                       double outerLengthY, double outerLengthX, double startAngle, double angleRange,
                       double rotation, unsigned int fw, unsigned int fh, const kPoint64f& frameScale,
                       const kPoint64f& frameOffset, void* alloc)
    : SingleROI(fw, fh, frameScale, frameOffset, alloc)
{
    ellipticalSector.innerLengthY = innerLengthY;
    ellipticalSector.innerLengthX = innerLengthX;
    ellipticalSector.outerLengthY = outerLengthY;
    ellipticalSector.outerLengthX = outerLengthX;
    ellipticalSector.startAngle = startAngle;
    ellipticalSector.angleRange = angleRange;
    ellipticalSector.rotation = rotation;
    ellipticalSector.centerX = centerX;
    ellipticalSector.centerY = centerY;
}

EllipseROI::EllipseROI(const kPoint64f& center, double innerLengthY, double innerLengthX, double outerLengthY,
                       double outerLengthX, double startAngle, double angleRange, double rotation,
                       unsigned int fw, unsigned int fh, const kPoint64f& frameScale,
                       const kPoint64f& frameOffset, void* alloc)
    : EllipseROI(center.x, center.y, innerLengthY, innerLengthX, outerLengthY, outerLengthX, startAngle,
                 angleRange, rotation, fw, fh, frameScale, frameOffset, alloc)
{
}

EllipseROI::EllipseROI(const EllipticalSector2d<double>& sector, unsigned int fw, unsigned int fh,
                       const kPoint64f& frameScale, const kPoint64f& frameOffset, void* alloc)
    : SingleROI(fw, fh, frameScale, frameOffset, alloc), ellipticalSector(sector)
{
}

std::shared_ptr<ROI> EllipseROI::ApplyAnchor(const Anchor& anchor)
{
    EllipticalSector2d<double> moved;
    AnchorEllipticalSector(anchor, ellipticalSector, &moved);
    return std::make_shared<EllipseROI>(moved, frameWidth, frameHeight, scale, offset, allocator);
}

std::shared_ptr<ROI> EllipseROI::DeepCopy() const
{
    return std::make_shared<EllipseROI>(ellipticalSector, frameWidth, frameHeight, scale, offset, allocator);
}

void EllipseROI::_CalculateBoundingBox()
{
    if (_IsFrameNull()) QoThrow(kERROR_PARAMETER);

    // The turned rectangle around the outer ellipse, not the ellipse's tight extent.
    Region2d<double> outer;
    outer.x = ellipticalSector.centerX - ellipticalSector.outerLengthX / 2.0;
    outer.y = ellipticalSector.centerY - ellipticalSector.outerLengthY / 2.0;
    outer.width = ellipticalSector.outerLengthX;
    outer.height = ellipticalSector.outerLengthY;
    outer.zAngle = ellipticalSector.rotation;

    std::vector<Point2d<double>> corners;
    ExtractPolygonFromRect(outer, &corners);
    BoundPoints(corners, &boundingRegion);
    ToPixels(frameWidth, frameHeight, offset, scale, boundingRegion, &boundingBox);
}

void EllipseROI::_AssignMaskSliced()
{
    if (mask.IsNull()) return;

    EllipseMaskContext context;
    context.boundingBox = boundingBox;
    context.scale = scale;
    context.offset = offset;
    context.ellipticalSector = nullptr;
    context.annularSector = nullptr;

    if (GetShapeType() == ShapeCircle)
    {
        const CircleROI* circle = dynamic_cast<const CircleROI*>(this);
        if (!circle) QoThrow(kERROR_PARAMETER);
        context.annularSector = &circle->GetShape();
    }
    else
    {
        context.ellipticalSector = &ellipticalSector;
    }
    context.shared = nullptr;
    const EllipseShared shared(context);
    context.shared = &shared;

    kStatus status = kParallel_Execute(ParallelCallback_AssignEllipse, &context, mask.Get());
    if (status != kOK) QoThrow(status);
}

/* ---- CircleROI ---------------------------------------------------------------------------- */

CircleROI::CircleROI(void* alloc) : EllipseROI(alloc)
{
    annularSector.innerRadius = annularSector.outerRadius = 0.0;
    annularSector.startAngle = annularSector.angleRange = 0.0;
    annularSector.centerX = annularSector.centerY = 0.0;
}

CircleROI::CircleROI(double centerX, double centerY, double innerRadius, double outerRadius, double startAngle,
                     double angleRange, unsigned int fw, unsigned int fh, const kPoint64f& frameScale,
                     const kPoint64f& frameOffset, void* alloc)
    : EllipseROI(fw, fh, frameScale, frameOffset, alloc)
{
    annularSector.innerRadius = innerRadius;
    annularSector.outerRadius = outerRadius;
    annularSector.startAngle = startAngle;
    annularSector.angleRange = angleRange;
    annularSector.centerX = centerX;
    annularSector.centerY = centerY;
    _DeriveEllipse();
}

CircleROI::CircleROI(const kPoint64f& center, double innerRadius, double outerRadius, double startAngle,
                     double angleRange, unsigned int fw, unsigned int fh, const kPoint64f& frameScale,
                     const kPoint64f& frameOffset, void* alloc)
    : CircleROI(center.x, center.y, innerRadius, outerRadius, startAngle, angleRange, fw, fh, frameScale,
                frameOffset, alloc)
{
}

CircleROI::CircleROI(const AnnularSector2d<double>& sector, unsigned int fw, unsigned int fh,
                     const kPoint64f& frameScale, const kPoint64f& frameOffset, void* alloc)
    : EllipseROI(fw, fh, frameScale, frameOffset, alloc), annularSector(sector)
{
    _DeriveEllipse();
}

void CircleROI::_DeriveEllipse()
{
    ellipticalSector.innerLengthY = 2.0 * annularSector.innerRadius;
    ellipticalSector.innerLengthX = 2.0 * annularSector.innerRadius;
    ellipticalSector.outerLengthY = 2.0 * annularSector.outerRadius;
    ellipticalSector.outerLengthX = 2.0 * annularSector.outerRadius;
    ellipticalSector.startAngle = annularSector.startAngle;
    ellipticalSector.angleRange = annularSector.angleRange;
    ellipticalSector.rotation = 0.0;
    ellipticalSector.centerX = annularSector.centerX;
    ellipticalSector.centerY = annularSector.centerY;
}

std::shared_ptr<ROI> CircleROI::ApplyAnchor(const Anchor& anchor)
{
    AnnularSector2d<double> moved;
    AnchorAnnularSector(anchor, annularSector, &moved);
    return std::make_shared<CircleROI>(moved, frameWidth, frameHeight, scale, offset, allocator);
}

std::shared_ptr<ROI> CircleROI::DeepCopy() const
{
    return std::make_shared<CircleROI>(annularSector, frameWidth, frameHeight, scale, offset, allocator);
}

/* ---- SurfaceROI --------------------------------------------------------------------------- */

SurfaceROI::SurfaceROI(const Surface& source, unsigned int fw, unsigned int fh, const kPoint64f& frameScale,
                       const kPoint64f& frameOffset, void* alloc)
    : SingleROI(fw, fh, frameScale, frameOffset, alloc), surfaceColumn(INT_MIN), surfaceRow(INT_MIN)
{
    surface.scale = source.scale;
    surface.offset = source.offset;
    surface.layers = source.layers;   // shared, not copied
}

std::shared_ptr<ROI> SurfaceROI::ApplyAnchor(const Anchor&)
{
    return std::make_shared<SurfaceROI>(surface, frameWidth, frameHeight, scale, offset, allocator);
}

std::shared_ptr<ROI> SurfaceROI::DeepCopy() const
{
    Surface copy;
    QoTest(CloneSurface(surface, &copy, allocator));
    return std::make_shared<SurfaceROI>(copy, frameWidth, frameHeight, scale, offset, allocator);
}

void SurfaceROI::_CalculateBoundingBox()
{
    if (_IsFrameNull()) QoThrow(kERROR_PARAMETER);
    _CalculateSurfaceBox(GetShapeType() == ShapeIntensity ? 1 : 0);
}

void SurfaceROI::_CalculateSurfaceBox(unsigned int sourceLayer)
{
    _InitializeBoundingBox();

    // The mask surface must have the frame's cell size.
    if (!(std::fabs(scale.x - surface.scale.x) < kEpsilon) || !(std::fabs(scale.y - surface.scale.y) < kEpsilon))
        return;

    const size_t needed = (size_t)sourceLayer + 1;
    if (surface.layers.size() < needed) return;
    for (size_t i = 0; i < needed; ++i)
    {
        if (surface.layers[i].IsNull()) return;
    }

    // The workers read 16-bit heights and 8-bit intensities at the same row and column.
    void* heights = surface.layers[0].Get();
    if (kArray2_ItemSize(heights) != sizeof(k16s)) return;
    void* source = surface.layers[sourceLayer].Get();
    if (sourceLayer == 1)
    {
        if (kArray2_ItemSize(source) != sizeof(k8u)) return;
        if (kArray2_Length(source, 0) != kArray2_Length(heights, 0) ||
            kArray2_Length(source, 1) != kArray2_Length(heights, 1))
            return;
    }
    const k64s rows = (k64s)kArray2_Length(source, 0);
    const k64s columns = (k64s)kArray2_Length(source, 1);

    // The mask surface's first cell, snapped to the frame's grid.
    boundingRegion.x = offset.x + Nearest((surface.offset.x - offset.x) / scale.x) * scale.x;
    boundingRegion.y = offset.y + Nearest((surface.offset.y - offset.y) / scale.y) * scale.y;
    boundingRegion.width = (double)columns * surface.scale.x;
    boundingRegion.height = (double)rows * surface.scale.y;
    boundingRegion.zAngle = 0.0;

    ToPixels(frameWidth, frameHeight, offset, scale, boundingRegion, &boundingBox);

    surfaceColumn = NearestInt((offset.x + boundingBox.x * scale.x - surface.offset.x) / surface.scale.x);
    surfaceRow = NearestInt((offset.y + boundingBox.y * scale.y - surface.offset.y) / surface.scale.y);

    // Only the part of the mask surface that lies on the frame.
    k64s width = std::min(columns - (k64s)surfaceColumn, (k64s)frameWidth - (k64s)boundingBox.x);
    k64s height = std::min(rows - (k64s)surfaceRow, (k64s)frameHeight - (k64s)boundingBox.y);
    if (surfaceColumn < 0 || surfaceRow < 0) width = height = 0;
    boundingBox.width = width > 0 ? (int)width : 0;
    boundingBox.height = height > 0 ? (int)height : 0;
}

void SurfaceROI::_AssignMaskSliced()
{
    if (mask.IsNull()) return;

    SurfaceMaskContext context;
    context.boundingBox = boundingBox;
    context.heights = surface.layers[0];
    context.surfaceColumn = surfaceColumn;
    context.surfaceRow = surfaceRow;
    context.lowThreshold = 0;
    context.highThreshold = 255;

    kStatus status = kParallel_Execute(ParallelCallback_AssignSurfaceMask, &context, mask.Get());
    if (status != kOK) QoThrow(status);
}

/* ---- IntensityROI ------------------------------------------------------------------------- */

IntensityROI::IntensityROI(const Surface& source, unsigned int fw, unsigned int fh, const kPoint64f& frameScale,
                           const kPoint64f& frameOffset, unsigned char low, unsigned char high, void* alloc)
    : SurfaceROI(source, fw, fh, frameScale, frameOffset, alloc), lowThreshold(low), highThreshold(high)
{
}

std::shared_ptr<ROI> IntensityROI::ApplyAnchor(const Anchor&)
{
    return std::make_shared<IntensityROI>(surface, frameWidth, frameHeight, scale, offset, lowThreshold,
                                          highThreshold, allocator);
}

std::shared_ptr<ROI> IntensityROI::DeepCopy() const
{
    Surface copy;
    QoTest(CloneSurface(surface, &copy, allocator));
    return std::make_shared<IntensityROI>(copy, frameWidth, frameHeight, scale, offset, lowThreshold,
                                          highThreshold, allocator);
}

void IntensityROI::_AssignMaskSliced()
{
    if (mask.IsNull()) return;

    SurfaceMaskContext context;
    context.boundingBox = boundingBox;
    context.heights = surface.layers[0];
    context.intensity = surface.layers[1];
    context.surfaceColumn = surfaceColumn;
    context.surfaceRow = surfaceRow;
    context.lowThreshold = lowThreshold;
    context.highThreshold = highThreshold;

    kStatus status = kParallel_Execute(ParallelCallback_AssignIntensityMask, &context, mask.Get());
    if (status != kOK) QoThrow(status);
}

/* ---- ComposedROI -------------------------------------------------------------------------- */

ComposedROI::ComposedROI(void* alloc) : ROI(alloc)
{
}

void ComposedROI::Add(const std::shared_ptr<ROI>& roi)
{
    if (!roi) return;

    const ComposedROI* composed =
        roi->GetShapeType() == ShapeComposed ? dynamic_cast<const ComposedROI*>(roi.get()) : nullptr;
    if (composed)
    {
        // A copy first: the region may be this one.
        const std::vector<std::shared_ptr<ROI>> members = composed->rois;
        rois.insert(rois.end(), members.begin(), members.end());
    }
    else
    {
        rois.push_back(roi);
    }
    boundingBoxValidity = 0;
    maskValidity = 0;
}

Rect2d<int>& ComposedROI::GetSubBoundingBox(unsigned int i) const
{
    if (i >= rois.size()) QoThrow(kERROR_PARAMETER);
    return rois[i]->GetBoundingBox();
}

Qo::Object<void*>& ComposedROI::GetSubMask(unsigned int i) const
{
    if (i >= rois.size()) QoThrow(kERROR_PARAMETER);
    return rois[i]->GetMask();
}

std::shared_ptr<ROI> ComposedROI::ApplyAnchor(const Anchor& anchor)
{
    std::shared_ptr<ComposedROI> moved = std::make_shared<ComposedROI>(allocator);
    for (const std::shared_ptr<ROI>& member : rois) moved->Add(member->ApplyAnchor(anchor));
    return moved;
}

std::shared_ptr<ROI> ComposedROI::DeepCopy() const
{
    std::shared_ptr<ComposedROI> copy = std::make_shared<ComposedROI>(allocator);
    for (const std::shared_ptr<ROI>& member : rois) copy->Add(member);
    return copy;
}

void ComposedROI::_CalculateBoundingBox()
{
    _InitializeBoundingBox();
    for (const std::shared_ptr<ROI>& member : rois)
    {
        member->_CalculateBoundingBoxInternal();
        _UpdateBBoxSize(member->boundingBox, member->boundingRegion);
    }
}

void ComposedROI::_UpdateBBoxSize(const Rect2d<int>& box, const Region2d<double>& region)
{
    MergeBBox(box, &boundingBox);

    if (region.width > 0 && region.height > 0)
    {
        Region2d<double>& own = boundingRegion;
        if (own.width == 0 && own.height == 0)
        {
            own = region;
        }
        else
        {
            const double minX = std::min(own.x, region.x);
            const double minY = std::min(own.y, region.y);
            const double maxX = std::max(own.x + own.width, region.x + region.width);
            const double maxY = std::max(own.y + own.height, region.y + region.height);
            own.x = minX;
            own.y = minY;
            own.width = maxX - minX;
            own.height = maxY - minY;
        }
    }
}

void ComposedROI::_AssignMaskSliced()
{
    QoTest(RebuildMask(mask, boundingBox, allocator));
    if (mask.IsNull()) return;

    // Members that need a mask and are of a kind known here are filled inside the one composed
    // execution, band by band of the composed rows, and merged while their rows are in cache.
    ComposedMaskContext context;
    context.width = boundingBox.width;
    context.height = boundingBox.height;
    context.fills.reserve(rois.size());   // the contexts point into their entries
    std::unordered_map<const ROI*, size_t> entries;
    for (const std::shared_ptr<ROI>& member : rois)
    {
        ROI* region = member.get();
        const auto found = entries.emplace(region, context.fills.size());
        const size_t index = found.first->second;
        if (found.second)
        {
            context.fills.emplace_back();
            MemberFill& f = context.fills.back();
            f.region = region;
            const Rect2d<int> box = region->GetBoundingBox();

            // The union box covers every member box; a member that would reach past it builds its
            // own mask, and only the part inside is merged.
            const k64s x = (k64s)box.x - boundingBox.x, y = (k64s)box.y - boundingBox.y;
            const bool inside = x >= 0 && y >= 0 && x + box.width <= boundingBox.width &&
                                y + box.height <= boundingBox.height;
            const std::type_info& type = typeid(*region);
            if (!region->maskValidity && inside)
            {
                if (type == typeid(PolygonROI) || type == typeid(RectangleROI))
                    f.kind = MemberPolygon;
                else if (type == typeid(EllipseROI) || type == typeid(CircleROI))
                    f.kind = MemberEllipse;
                else if (type == typeid(SurfaceROI))
                    f.kind = MemberSurface;
                else if (type == typeid(IntensityROI))
                    f.kind = MemberIntensity;
            }

            if (f.kind == MemberReady)
            {
                f.mask = region->GetMask();
            }
            else
            {
                region->_ConstructMask();
                f.mask = region->mask;
                const SingleROI* single = static_cast<const SingleROI*>(region);
                if (f.kind == MemberPolygon)
                {
                    const std::vector<Point2d<double>>& vertices = static_cast<const PolygonROI*>(region)->GetShape();
                    PrepareOutline(vertices, &f.outline);
                    f.polygon.boundingBox = box;
                    f.polygon.scale = single->GetScale();
                    f.polygon.offset = single->GetOffset();
                    f.polygon.vertices = &vertices;
                    f.polygon.mirrored = &f.outline.mirrored;
                    f.polygon.vertexRows = &f.outline.vertexRows;
                    f.polygon.shared = nullptr;
                    if (!f.mask.IsNull()) f.polygonShared.reset(new PolygonShared(f.polygon));
                }
                else if (f.kind == MemberEllipse)
                {
                    f.ellipse.boundingBox = box;
                    f.ellipse.scale = single->GetScale();
                    f.ellipse.offset = single->GetOffset();
                    f.ellipse.ellipticalSector = nullptr;
                    f.ellipse.annularSector = nullptr;
                    f.ellipse.shared = nullptr;
                    if (type == typeid(CircleROI))
                        f.ellipse.annularSector = &static_cast<const CircleROI*>(region)->GetShape();
                    else
                        f.ellipse.ellipticalSector = &static_cast<const EllipseROI*>(region)->GetShape();
                    if (!f.mask.IsNull()) f.ellipseShared.reset(new EllipseShared(f.ellipse));
                }
                else
                {
                    const SurfaceROI* surfaceRegion = static_cast<const SurfaceROI*>(region);
                    const Surface& source = surfaceRegion->GetShape();
                    f.surface.boundingBox = box;
                    f.surface.surfaceColumn = surfaceRegion->GetSurfaceColumn();
                    f.surface.surfaceRow = surfaceRegion->GetSurfaceRow();
                    f.surface.lowThreshold = 0;
                    f.surface.highThreshold = 255;
                    if (!f.mask.IsNull())
                    {
                        f.surface.heights = source.layers[0];
                        if (f.kind == MemberIntensity)
                        {
                            const IntensityROI* intensityRegion = static_cast<const IntensityROI*>(region);
                            f.surface.intensity = source.layers[1];
                            f.surface.lowThreshold = intensityRegion->GetLowThreshold();
                            f.surface.highThreshold = intensityRegion->GetHighThreshold();
                        }
                    }
                }
            }

            if (!f.mask.IsNull() && box.width > 0 && box.height > 0)
            {
                void* m = f.mask.Get();
                f.data = (k8u*)kArray2_Data(m);
                f.itemSize = kArray2_ItemSize(m);
                f.pitch = kArray2_Length(m, 1) * f.itemSize;
                f.rows = (int)std::min<kSize>((kSize)box.height, kArray2_Length(m, 0));
                f.columns = (int)std::min<kSize>((kSize)box.width, kArray2_Length(m, 1));
                f.offsetX = (int)x;
                f.offsetY = (int)y;
                // Only what lies on both the member's mask and the composed box is merged.
                f.mergeFirstColumn = (int)std::max<k64s>(0, -x);
                f.mergeLastColumn = (int)std::min<k64s>(f.columns, (k64s)boundingBox.width - x);
                f.mergeFirstRow = (int)std::max<k64s>(0, -y);
                f.mergeLastRow = (int)std::min<k64s>(f.rows, (k64s)boundingBox.height - y);
            }
        }
        const MemberFill& f = context.fills[index];
        if (f.data && f.mergeFirstRow < f.mergeLastRow && f.mergeFirstColumn < f.mergeLastColumn)
            context.order.push_back(index);
    }

    kStatus status = kParallel_Execute(ParallelCallback_AssignComposed, &context, mask.Get());
    if (status != kOK) QoThrow(status);
    for (MemberFill& f : context.fills)
    {
        if (f.kind != MemberReady) f.region->maskValidity = 1;
    }
}

/* ---- workers ------------------------------------------------------------------------------ */

kStatus ParallelCallback_AssignPolygon(void* receiver, void*, kParallelArgs* args)
{
    const PolygonMaskContext& c = *(const PolygonMaskContext*)receiver;
    const MaskRows m = SliceRows(args, c.boundingBox.height);
    if (m.begin >= m.end) return kOK;

    std::unique_ptr<PolygonShared> own;
    if (!c.shared) own.reset(new PolygonShared(c));
    PolygonRows rows(c, c.shared ? *(const PolygonShared*)c.shared : *own);
    rows.Start(m.begin);
    rows.Fill(m.data, m.pitch, m.end);
    return kOK;
}

kStatus ParallelCallback_AssignEllipse(void* receiver, void*, kParallelArgs* args)
{
    const EllipseMaskContext& c = *(const EllipseMaskContext*)receiver;
    const MaskRows m = SliceRows(args, c.boundingBox.height);
    if (m.begin >= m.end) return kOK;

    std::unique_ptr<EllipseShared> own;
    if (!c.shared) own.reset(new EllipseShared(c));
    EllipseRows rows(c, c.shared ? *(const EllipseShared*)c.shared : *own);
    rows.Start(m.begin);
    rows.Fill(m.data, m.pitch, m.end);
    return kOK;
}

kStatus ParallelCallback_AssignSurfaceMask(void* receiver, void*, kParallelArgs* args)
{
    const SurfaceMaskContext& c = *(const SurfaceMaskContext*)receiver;
    const MaskRows m = SliceRows(args, c.boundingBox.height);
    if (m.begin >= m.end) return kOK;
    SurfaceRows(c, m.data, m.pitch, m.begin, m.end);
    return kOK;
}

kStatus ParallelCallback_AssignIntensityMask(void* receiver, void*, kParallelArgs* args)
{
    const SurfaceMaskContext& c = *(const SurfaceMaskContext*)receiver;
    const MaskRows m = SliceRows(args, c.boundingBox.height);
    if (m.begin >= m.end) return kOK;
    IntensityRows(c, m.data, m.pitch, m.begin, m.end);
    return kOK;
}

kStatus ParallelCallback_MergeMasks(void* receiver, void*, kParallelArgs* args)
{
    const MergeMaskContext& c = *(const MergeMaskContext*)receiver;
    const MaskRows m = SliceRows(args, c.height);
    if (m.begin >= m.end) return kOK;

    void* target = kParallelArgs_Context(args);
    void* source = c.mask.Get();
    const k8u* sData = (const k8u*)kArray2_Data(source);
    const kSize itemSize = kArray2_ItemSize(source);
    const kSize sPitch = kArray2_Length(source, 1) * itemSize;

    // Only what lies on both masks; a member box always lies inside the union.
    const k64s targetRows = (k64s)kArray2_Length(target, 0);
    const k64s targetColumns = (k64s)kArray2_Length(target, 1);
    const k64s firstColumn = std::max<k64s>(0, -(k64s)c.offsetX);
    const k64s lastColumn = std::min<k64s>({(k64s)c.width, (k64s)kArray2_Length(source, 1),
                                            targetColumns - c.offsetX});
    const k64s rowLimit = std::min<k64s>((k64s)kArray2_Length(source, 0), targetRows - c.offsetY);

    for (kSize r = m.begin; r < m.end; ++r)
    {
        const k64s targetRow = (k64s)r + c.offsetY;
        if ((k64s)r >= rowLimit || targetRow < 0) continue;
        if (lastColumn <= firstColumn) continue;
        const k8u* source = sData + r * sPitch + (kSize)firstColumn * itemSize;
        k8u* target = m.data + (kSize)targetRow * m.pitch + (firstColumn + c.offsetX);
        if (itemSize == 1)
            MergeRow(source, target, (int)(lastColumn - firstColumn));
        else
            MergeWideRow(source, itemSize, target, (int)(lastColumn - firstColumn));
    }
    return kOK;
}
}

/* ---- mask utilities ----------------------------------------------------------------------- */

namespace Qvl
{
namespace
{
inline bool IsArray2(void* object)
{
    return object && kObject_Is(object, kTypeOf(kArray2));
}

/* Hands `replacement` to the caller's slot, releasing what the slot held. A release that fails
 * leaves the old handle in place, and the replacement goes with its holder. */
kStatus HandOver(void** slot, Qo::Object<void*>& replacement)
{
    if (*slot)
    {
        kStatus status = kObject_Destroy(*slot);
        if (status != kOK) return status;
    }
    *slot = replacement.Detach();
    return kOK;
}

/* Makes out's layer `index` a kArray2 of `type` with the box's size: kept when it already is one,
 * else replaced by a new array, or appended when out has exactly `index` layers. */
kStatus FitLayer(Surface* out, size_t index, kType type, const Rect2d<int>& box, void* allocator)
{
    const kSize rows = (kSize)box.height, columns = (kSize)box.width;
    if (out->layers.size() > index)
    {
        void* layer = out->layers[index].Get();
        if (IsArray2(layer) && kArray2_ItemType(layer) == type && kArray2_Length(layer, 0) == rows &&
            kArray2_Length(layer, 1) == columns)
            return kOK;
    }

    Qo::Object<void*> fresh;
    kStatus status = kArray2_Construct(fresh.Ref(), type, rows, columns, allocator);
    if (status != kOK) return status;

    if (out->layers.size() > index)
    {
        Qo::Object<void*>& slot = out->layers[index];
        if (!slot.IsNull())
        {
            status = kObject_Destroy(slot.Get());
            if (status != kOK) return status;
            slot.Detach();
        }
        slot = std::move(fresh);
    }
    else
    {
        out->layers.push_back(std::move(fresh));
    }
    return kOK;
}

/* A k16s or k8u layer that holds every cell of the box. */
bool CoversBox(void* layer, kType type, const Rect2d<int>& box)
{
    if (!IsArray2(layer) || kArray2_ItemType(layer) != type) return false;
    return box.x >= 0 && box.y >= 0 && (k64s)box.x + box.width <= (k64s)kArray2_Length(layer, 1) &&
           (k64s)box.y + box.height <= (k64s)kArray2_Length(layer, 0);
}
}

void MergeBBox(const Rect2d<int>& box, Rect2d<int>* accumulated)
{
    if (box.width <= 0 || box.height <= 0) return;

    Rect2d<int>& own = *accumulated;
    if (own.width == 0 && own.height == 0)
    {
        own = box;
        return;
    }
    if (box.x < own.x)
    {
        own.width += own.x - box.x;
        own.x = box.x;
    }
    if (own.x + own.width < box.x + box.width) own.width = box.x + box.width - own.x;
    if (box.y < own.y)
    {
        own.height += own.y - box.y;
        own.y = box.y;
    }
    if (own.y + own.height < box.y + box.height) own.height = box.y + box.height - own.y;
}

void MaskOperation(Qo::Object<void*> a, Qo::Object<void*> b, MaskOperationType operation, void** out,
                   void* allocator)
{
    if (!out) return;
    if (!IsArray2(a) || !IsArray2(b) || kArray2_ItemType(a) != kArray2_ItemType(b)) QoThrow(kERROR_PARAMETER);

    const kSize rows = kArray2_Length(a, 0);
    const kSize columns = kArray2_Length(a, 1);
    if (kArray2_Length(b, 0) != rows || kArray2_Length(b, 1) != columns) QoThrow(kERROR_PARAMETER);
    if (rows == 0 || columns == 0) return;

    const kType type = kArray2_ItemType(a);
    if (*out == a.Get() || *out == b.Get())
    {
        // In place: the output already has the shape, and re-shaping would drop the operand.
    }
    else if (IsArray2(*out) && kArray2_ItemType(*out) == type)
    {
        QoTest(kArray2_Allocate(*out, type, rows, columns));
    }
    else
    {
        Qo::Object<void*> fresh;
        QoTest(kArray2_Construct(fresh.Ref(), type, rows, columns, allocator));
        QoTest(HandOver(out, fresh));
    }

    const kSize size = rows * columns * kArray2_ItemSize(a);
    const k8u* pa = (const k8u*)kArray2_Data(a);
    const k8u* pb = (const k8u*)kArray2_Data(b);
    k8u* po = (k8u*)kArray2_Data(*out);
    switch (operation)
    {
    case MaskAnd:
        for (kSize i = 0; i < size; ++i) po[i] = (k8u)(pa[i] & pb[i]);
        break;
    case MaskOr:
        for (kSize i = 0; i < size; ++i) po[i] = (k8u)(pa[i] | pb[i]);
        break;
    default:
        break;
    }
}

void RLEToMask(void* runs, void** mask, Rect2d<int>* box, void* allocator)
{
    if (!runs || kArrayList_Count(runs) == 0 || (!mask && !box)) return;
    if (kArrayList_ItemSize(runs) != sizeof(QhlRegionRun)) QoThrow(kERROR_MISMATCH);

    const QhlRegionRun* items = (const QhlRegionRun*)kArrayList_Data(runs);
    const kSize count = kArrayList_Count(runs);

    // In 64 bits: a run's end may pass INT_MAX. A negative length is no run at all and adds no end.
    k64s minRow = items[0].row, maxRow = items[0].row, minColumn = items[0].firstColumn;
    k64s maxEnd = 0;
    bool hasEnd = false;
    for (kSize i = 0; i < count; ++i)
    {
        const QhlRegionRun& run = items[i];
        minRow = std::min<k64s>(minRow, run.row);
        maxRow = std::max<k64s>(maxRow, run.row);
        minColumn = std::min<k64s>(minColumn, run.firstColumn);
        if (run.count < 0) continue;
        const k64s end = (k64s)run.firstColumn + run.count;
        maxEnd = hasEnd ? std::max(maxEnd, end) : end;
        hasEnd = true;
    }
    if (!hasEnd) maxEnd = minColumn;

    const k64s width = maxEnd - minColumn;
    const k64s height = maxRow - minRow + 1;
    if (width > INT_MAX || height > INT_MAX) QoThrow(kERROR_PARAMETER);

    Rect2d<int> extent;
    extent.x = (int)minColumn;
    extent.y = (int)minRow;
    extent.width = (int)width;
    extent.height = (int)height;
    if (box) *box = extent;
    if (!mask) return;

    Qo::Object<void*> fresh;
    QoTest(kArray2_Construct(fresh.Ref(), kTypeOf(k8u), (kSize)height, (kSize)width, allocator));
    QoTest(kArray2_Zero(fresh.Get()));

    k8u* data = (k8u*)kArray2_Data(fresh.Get());
    for (kSize i = 0; i < count; ++i)
    {
        const QhlRegionRun& run = items[i];
        if (run.count <= 0) continue;
        k8u* first = data + (kSize)(run.row - minRow) * (kSize)width + (kSize)((k64s)run.firstColumn - minColumn);
        std::memset(first, 1, (size_t)run.count);
    }
    QoTest(HandOver(mask, fresh));
}

void MergeMasks(const std::vector<Qo::Object<void*>>& masks, const std::vector<Rect2d<int>>& boxes, void** mask,
                Rect2d<int>* box, void* allocator)
{
    if (masks.size() != boxes.size()) QoThrow(kERROR_PARAMETER);
    if (masks.empty()) return;

    size_t present = 0;
    size_t only = 0;
    for (size_t i = 0; i < masks.size(); ++i)
    {
        void* m = masks[i].Get();
        if (!m) continue;
        const Rect2d<int>& b = boxes[i];
        if (!IsArray2(m) || b.width < 0 || b.height < 0 || kArray2_Length(m, 0) != (kSize)b.height ||
            kArray2_Length(m, 1) != (kSize)b.width)
            QoThrow(kERROR_PARAMETER);
        if (present++ == 0) only = i;
    }

    if (present == 1)
    {
        // The one mask as it is, values included.
        if (box) *box = boxes[only];
        if (mask)
        {
            Qo::Object<void*> copy;
            QoTest(kObject_Clone(copy.Ref(), masks[only].Get(), allocator));
            QoTest(HandOver(mask, copy));
        }
        return;
    }

    Rect2d<int> merged;
    merged.x = INT_MIN;
    merged.y = INT_MIN;
    merged.width = 0;
    merged.height = 0;
    for (const Rect2d<int>& b : boxes) MergeBBox(b, &merged);
    if (box) *box = merged;
    if (!mask) return;

    Qo::Object<void*> result;
    QoTest(kArray2_Construct(result.Ref(), kTypeOf(k8u), (kSize)merged.height, (kSize)merged.width, allocator));
    QoTest(kArray2_Zero(result.Get()));

    for (size_t i = 0; i < masks.size(); ++i)
    {
        const Rect2d<int>& b = boxes[i];
        if (masks[i].IsNull() || b.width <= 0 || b.height <= 0) continue;

        MergeMaskContext context;
        context.mask = masks[i];
        context.width = b.width;
        context.height = b.height;
        context.offsetX = b.x - merged.x;
        context.offsetY = b.y - merged.y;

        kStatus status = kParallel_Execute(ParallelCallback_MergeMasks, &context, result.Get());
        if (status != kOK) QoThrow(status);
    }
    QoTest(HandOver(mask, result));
}

void ApplyMask(const Surface& surface, std::shared_ptr<ROI> roi, Surface* out, void* allocator)
{
    if (!roi || surface.layers.empty() || surface.layers[0].IsNull()) return;
    if (!out) QoThrow(kERROR_PARAMETER);

    // Held here: out may be the surface itself, whose layers get replaced below.
    const Qo::Object<void*> heights = surface.layers[0];
    const Qo::Object<void*> intensity = surface.layers.size() > 1 ? surface.layers[1] : Qo::Object<void*>();
    const kPoint3d64f scale = surface.scale;
    const kPoint3d64f offset = surface.offset;

    out->scale = scale;
    out->offset = offset;

    roi->GetBoundingBox();
    const Qo::Object<void*> mask = roi->GetMask();
    const Rect2d<int> box = roi->GetBoundingBox();
    const bool hasIntensity = !intensity.IsNull();

    if (box.width <= 0 || box.height <= 0) return;

    // A roi of another grid would reach past the surface.
    if (!CoversBox(heights.Get(), kTypeOf(k16s), box)) QoThrow(kERROR_PARAMETER);
    if (hasIntensity && !CoversBox(intensity.Get(), kTypeOf(k8u), box)) QoThrow(kERROR_PARAMETER);
    if (!IsArray2(mask.Get()) || kArray2_ItemSize(mask.Get()) != 1 ||
        kArray2_Length(mask.Get(), 0) != (kSize)box.height || kArray2_Length(mask.Get(), 1) != (kSize)box.width)
        QoThrow(kERROR_PARAMETER);

    out->offset.x = offset.x + box.x * scale.x;
    out->offset.y = offset.y + box.y * scale.y;

    QoTest(FitLayer(out, 0, kTypeOf(k16s), box, allocator));
    if (hasIntensity) QoTest(FitLayer(out, 1, kTypeOf(k8u), box, allocator));

    const kSize width = (kSize)box.width;
    const k8u* maskData = (const k8u*)kArray2_Data(mask.Get());
    const k16s null = GetNull<short>();
    {
        const kSize pitch = kArray2_Length(heights.Get(), 1);
        const k16s* source = (const k16s*)kArray2_Data(heights.Get()) + (kSize)box.y * pitch + (kSize)box.x;
        k16s* target = (k16s*)kArray2_Data(out->layers[0].Get());
        for (kSize r = 0; r < (kSize)box.height; ++r, source += pitch, target += width)
        {
            const k8u* m = maskData + r * width;
            for (kSize c = 0; c < width; ++c) target[c] = m[c] ? source[c] : null;
        }
    }
    if (hasIntensity)
    {
        const kSize pitch = kArray2_Length(intensity.Get(), 1);
        const k8u* source = (const k8u*)kArray2_Data(intensity.Get()) + (kSize)box.y * pitch + (kSize)box.x;
        k8u* target = (k8u*)kArray2_Data(out->layers[1].Get());
        for (kSize r = 0; r < (kSize)box.height; ++r, source += pitch, target += width)
        {
            const k8u* m = maskData + r * width;
            for (kSize c = 0; c < width; ++c) target[c] = m[c] ? source[c] : (k8u)0;
        }
    }
}
}
