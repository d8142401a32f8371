// Fits a sphere to 3-D points by linear least squares and can discard the points that lie farthest
// from its surface. One FitSphere overload takes a point array, the other builds the points from
// the masked cells of a height layer; both gather Sums, store them as a 4 x 4 system and hand it
// to SolveWithRejection. That loop solves, picks the worst points, subtracts them with Downdate
// and solves again, so the points are summed only once. It relies on the matrices holding exactly
// the points it is given, and on there being at least four.
#define QO_SOURCE_PATH "QdkVisionLib/Fitting/Fit"

#include <QdkVisionLib/Fitting/FitSphere.h>
#include <QdkVisionLib/Fitting/FitLine.h>

#include <Qo/QoException.h>
#include <Qo/QoObject.h>
#include <kApi/kArray2.h>
#include <kApi/kMath.h>
#include <kApi/kObject.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

/* Both overloads report as FitSphere, also from the shared steps below. */
#define SphereThrow(STATUS) throw Qo::Exception(__LINE__, QO_SOURCE_PATH, (STATUS), "FitSphere")
// The do/while makes the macro a single statement, so it can stand in an unbraced if. Being a
// macro, it reports the line where it is used.
#define SphereTest(EXPR) do { kStatus sphereStatus_ = (EXPR); if (sphereStatus_ != kOK) SphereThrow(sphereStatus_); } while (0)

namespace Qvl
{
namespace
{
const double kNull = GetNull<double>();

/* The upper triangle of the normal matrix and the right-hand side, accumulated point by point. */
struct Sums
{
    // The unknowns are A, B, C, D in x² + y² + z² = Ax + By + Cz + D, which is linear although the
    // sphere is not. Two-letter fields from xx to zz sum products of coordinates, x, y and z sum
    // single coordinates, and those starting with s sum the squared length q times x, y, z and 1.
    double xx = 0, xy = 0, xz = 0, x = 0, yy = 0, yz = 0, y = 0, zz = 0, z = 0, n = 0;
    double sx = 0, sy = 0, sz = 0, s = 0;

    void Add(const kPoint3d64f& p)
    {
        xx += p.x * p.x;
        xy += p.x * p.y;
        xz += p.x * p.z;
        x += p.x;
        yy += p.y * p.y;
        yz += p.y * p.z;
        y += p.y;
        zz += p.z * p.z;
        z += p.z;
        n += 1;
        const double q = p.z * p.z + p.y * p.y + p.x * p.x;
        sx += q * p.x;
        sy += q * p.y;
        sz += q * p.z;
        s += q;
    }

    /* Adds the sums to the (zeroed) matrices, both triangles. */
    void Store(double* M, double* v) const
    {
        const double upper[4][4] = {{xx, xy, xz, x}, {0, yy, yz, y}, {0, 0, zz, z}, {0, 0, 0, n}};
        for (int r = 0; r < 4; ++r)
            for (int c = r; c < 4; ++c)
                M[r * 4 + c] += upper[r][c];
        // The lower triangle is copied, not added, so it must come after the upper one is
        // complete. The zeros in upper are placeholders that are not read.
        for (int r = 1; r < 4; ++r)
            for (int c = 0; c < r; ++c)
                M[r * 4 + c] = M[c * 4 + r];
        v[0] += sx;
        v[1] += sy;
        v[2] += sz;
        v[3] += s;
    }
};

/* Takes one point's terms out of every entry of M and v. */
void Downdate(double* M, double* v, const kPoint3d64f& p)
{
    // Uses the same x, y, z, 1 order as Sums::Store; the two must change together, or rejection
    // would subtract terms from the wrong cells.
    const double t[4] = {p.x, p.y, p.z, 1.0};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            M[r * 4 + c] -= t[r] * t[c];
    const double q = p.z * p.z + p.y * p.y + p.x * p.x;
    v[0] -= q * p.x;
    v[1] -= q * p.y;
    v[2] -= q * p.z;
    v[3] -= q;
}

/* Larger deviations first; NaN deviations after every number, so the order stays strict. */
bool LargerDeviation(const SphereDistElement& a, const SphereDistElement& b)
{
    if (std::isnan(a.deviation))
        return false;
    if (std::isnan(b.deviation))
        return true;
    return a.deviation > b.deviation;
}

// Zeroing is required because Sums::Store adds to what the matrices already hold.
void NewMatrices(Qo::Object<void*>& M, Qo::Object<void*>& v, void* allocator)
{
    SphereTest(kArray2_Construct(M.Ref(), kTypeOf(k64f), 4, 4, allocator));
    SphereTest(kArray2_Zero(M));
    SphereTest(kArray2_Construct(v.Ref(), kTypeOf(k64f), 4, 1, allocator));
    SphereTest(kArray2_Zero(v));
}

/* Solves and rejects, from the normal equations of all `count` points onwards. */
void SolveWithRejection(const kPoint3d64f* points, unsigned count, Qo::Object<void*>& M, Qo::Object<void*>& v,
                        void* allocator, double outlierPercent, kPoint3d64f* centre, double* radius,
                        std::vector<kPoint3d64f>* inliers, std::vector<kPoint3d64f>* outliers, unsigned steps)
{
    unsigned total = 0;
    if (outlierPercent > 0)
    {
        const double k = count * (outlierPercent / 100);
        total = k >= 4294967295.0 ? 4294967295u : (unsigned)k;
        // Four points must remain to determine a sphere: 6 points at 50 percent give 3, cut to 2.
        // Both callers ensure count is at least 4, without which the subtraction would wrap.
        if (total > count - 4)
            total = count - 4;
    }
    std::vector<kPoint3d64f> rejected;
    rejected.reserve(total);

    // No steps asked for: everything in one step.
    const unsigned stepCount = steps == 0 ? 1 : steps;
    // The steps value is an upper limit on rejection rounds. 20 points at 25 percent give total =
    // 5; with 2 steps the size is 5 / 2 + 1 = 3, so rounds drop 3 and then 2. With 4 steps the
    // size is 2, and three rounds suffice.
    const unsigned stepSize = stepCount >= total ? 1 : total / stepCount + 1;

    Qo::Object<void*> inverse, solution;
    SphereTest(kArray2_Construct(inverse.Ref(), kTypeOf(k64f), 4, 4, allocator));
    SphereTest(kArray2_Construct(solution.Ref(), kTypeOf(k64f), 4, 1, allocator));

    std::vector<char> present(count, 1);
    std::vector<SphereDistElement> order;
    unsigned remaining = total;
    for (;;)
    {
        k64f det = 0;
        SphereTest(kMatrix_Invert(M, inverse, &det));
        // Coplanar points make the matrix singular, since many spheres pass through the same
        // circle. As this runs every round, rejection can also end here when the points left over
        // are too flat.
        if (std::fabs(det) < FLT_EPSILON)
            SphereThrow(kERROR_UNSUPPORTED);
        SphereTest(kMatrix_Mul64f(inverse, v, solution));

        const double* abcd = (const double*)kArray2_Data(solution);
        const kPoint3d64f c = {abcd[0] * 0.5, abcd[1] * 0.5, abcd[2] * 0.5};
        // Expanding |p - c|² = r² gives A = 2cx and D = r² - |c|², hence the halving and this sum.
        // A unit sphere around (1, 0, 0) has A = 2 and D = 0, so c.x = 1 and r2 = 0 + 1 = 1.
        const double r2 = abcd[3] + c.x * c.x + c.y * c.y + c.z * c.z;
        // Written as a negated test so that NaN is refused along with negative values.
        if (!(r2 >= 0) || !std::isfinite(r2))
            SphereThrow(kERROR);
        const double r = std::sqrt(r2);

        // Once remaining is 0, m is 0 and neither branch below runs. chosen stays empty, and the
        // sphere just solved, which already reflects the last rejection, is returned.
        unsigned m = remaining < stepSize ? remaining : stepSize;
        std::vector<unsigned> chosen;
        // A single point needs only a scan, not a sort; the first of equal deviations wins.
        if (m == 1)
        {
            double worst = -DBL_MAX;
            unsigned index = count;
            for (unsigned i = 0; i < count; ++i)
            {
                if (!present[i])
                    continue;
                const double deviation = std::fabs(PointPointDistance3d(points[i], c) - r);
                if (deviation > worst)
                {
                    worst = deviation;
                    index = i;
                }
            }
            if (index < count)
                chosen.push_back(index);
        }
        else if (m > 1)
        {
            order.clear();
            for (unsigned i = 0; i < count; ++i)
            {
                if (present[i])
                    order.push_back({std::fabs(PointPointDistance3d(points[i], c) - r), i});
            }
            if (m > order.size())
                m = (unsigned)order.size();
            // Only the first m places have to be in order, which is cheaper than sorting every
            // remaining point.
            std::partial_sort(order.begin(), order.begin() + m, order.end(), LargerDeviation);
            for (unsigned j = 0; j < m; ++j)
                chosen.push_back(order[j].index);
            // Descending indices fix the order in outliers: a round that picks 3, 9 and 5 appends
            // points 9, 5, 3. Rounds follow one another, whereas inliers keep the input order.
            std::sort(chosen.begin(), chosen.end(), [](unsigned a, unsigned b) { return a > b; });
        }

        // Done, or nothing left that could be rejected (every deviation NaN).
        if (chosen.empty())
        {
            if (centre)
                *centre = c;
            if (radius)
                *radius = r;
            if (inliers)
            {
                // Collected aside and moved in afterwards, so points stays readable during the
                // loop even if it refers to the storage of inliers.
                std::vector<kPoint3d64f> kept;
                kept.reserve(count - (unsigned)rejected.size());
                for (unsigned i = 0; i < count; ++i)
                    if (present[i])
                        kept.push_back(points[i]);
                *inliers = std::move(kept);
            }
            if (outliers)
                *outliers = rejected;
            return;
        }

        double* Md = (double*)kArray2_Data(M);
        double* vd = (double*)kArray2_Data(v);
        for (unsigned index : chosen)
        {
            rejected.push_back(points[index]);
            // Clearing the mark keeps the point from being chosen, and thus subtracted, a second
            // time.
            present[index] = 0;
            Downdate(Md, vd, points[index]);
        }
        // m is at least 1 here and equals the number of chosen points, so remaining falls every
        // round and the loop ends.
        remaining -= m;
    }
}
}

void FitSphere(const kPoint3d64f* points, unsigned count, kPoint3d64f* centre, double* radius, void* allocator,
               double outlierPercent, std::vector<kPoint3d64f>* inliers, std::vector<kPoint3d64f>* outliers,
               unsigned steps)
{
    if (centre)
        centre->x = centre->y = centre->z = kNull;
    if (radius)
        *radius = kNull;

    // Too few points is not an error: centre and radius stay null and the points given are all
    // reported as inliers.
    if (!points || count < 4)
    {
        if (inliers)
        {
            inliers->clear();
            if (points)
                inliers->assign(points, points + count);
        }
        if (outliers)
            outliers->clear();
        return;
    }

    Qo::Object<void*> M, v;
    NewMatrices(M, v, allocator);
    Sums sums;
    for (unsigned i = 0; i < count; ++i)
        sums.Add(points[i]);
    sums.Store((double*)kArray2_Data(M), (double*)kArray2_Data(v));

    SolveWithRejection(points, count, M, v, allocator, outlierPercent, centre, radius, inliers, outliers, steps);
}

// Cells with a nonzero mask value become points. The mask covers just the rectangle, so its cell
// (0, 0) belongs to layer cell (rect.y, rect.x). If an argument check fails, the function returns
// with centre and radius null and all lists as they were.
void FitSphere(const Surface& surface, const Rect2d<int>& rect, void* mask, kPoint3d64f* centre, double* radius,
               std::vector<kPoint3d64f>& points, void* allocator, double outlierPercent,
               std::vector<kPoint3d64f>* inliers, std::vector<kPoint3d64f>* outliers, unsigned steps)
{
    if (centre)
        centre->x = centre->y = centre->z = kNull;
    if (radius)
        *radius = kNull;

    if (surface.layers.empty() || surface.layers[0].IsNull() || !mask)
        return;
    void* layer = surface.layers[0].Get();
    if (!kObject_Is(layer, kTypeOf(kArray2)) || !kObject_Is(mask, kTypeOf(kArray2)))
        return;
    if (kArray2_ItemSize(layer) != sizeof(k16s) || kArray2_ItemSize(mask) != sizeof(k8u))
        return;
    if (rect.width < 0 || rect.height < 0 || (int64_t)kArray2_Length(mask, 0) != rect.height ||
        (int64_t)kArray2_Length(mask, 1) != rect.width)
        return;
    const int64_t rows = (int64_t)kArray2_Length(layer, 0);
    const int64_t columns = (int64_t)kArray2_Length(layer, 1);
    // The sums are formed in 64 bits because rect.x + rect.width could overflow an int and slip
    // past the comparison.
    if (rect.x < 0 || rect.y < 0 || (int64_t)rect.x + rect.width > columns || (int64_t)rect.y + rect.height > rows)
        return;

    Qo::Object<void*> M, v;
    NewMatrices(M, v, allocator);

    // The list holds exactly the cells of this fit: entries from before would be rejected
    // against sums they never entered.
    points.clear();
    points.reserve((size_t)rect.width * (size_t)rect.height);

    const k16s* heights = (const k16s*)kArray2_Data(layer);
    const k8u* cells = (const k8u*)kArray2_Data(mask);
    const kPoint3d64f offset = surface.offset, scale = surface.scale;
    Sums sums;
    for (int r = 0; r < rect.height; ++r)
    {
        const k8u* maskRow = cells + (size_t)r * (size_t)rect.width;
        // The mask row advances by rect.width, the height row by the full layer width. Both
        // pointers are valid only because of the size checks above.
        const k16s* heightRow = heights + ((size_t)rect.y + (size_t)r) * (size_t)columns + (size_t)rect.x;
        const double y = offset.y + (double)(rect.y + r) * scale.y;
        for (int c = 0; c < rect.width; ++c)
        {
            if (!maskRow[c])
                continue;
            // With offset.x = 10, scale.x = 0.5 and rect.x = 4, mask column 2 lies at 10 + 6 * 0.5
            // = 13. The height value itself is not tested; the mask alone decides which cells
            // count.
            const kPoint3d64f p = {offset.x + (double)(rect.x + c) * scale.x, y, offset.z + (double)heightRow[c] * scale.z};
            points.push_back(p);
            sums.Add(p);
        }
    }
    sums.Store((double*)kArray2_Data(M), (double*)kArray2_Data(v));

    const size_t n = points.size();
    // SolveWithRejection needs four points, so a sparse mask ends here with a null sphere, though
    // points still holds the cells found.
    if (n <= 3)
    {
        if (inliers)
            *inliers = points;
        if (outliers)
            outliers->clear();
        return;
    }
    SolveWithRejection(points.data(), (unsigned)n, M, v, allocator, outlierPercent, centre, radius, inliers, outliers,
                       steps);
}
}
