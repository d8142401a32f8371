// Fits lines and polynomials to 2-D points, and provides the point-to-line distance and the circle
// through three points. FitLine turns running sums into a slope and an intercept, and both robust
// fits are loops around it. FitLineIterative hands it a flag array that gains one point per step,
// picked with Point2LineDistance; FitLineRansac hands it random samples and then the best inlier
// list. A slope of kNull means no line, and both loops test for it before they measure distances.
// The polynomial pair stands apart: one function solves for the coefficients that the other
// evaluates.
#define QO_SOURCE_PATH "QdkVisionLib/Fitting/Fit"

#include <QdkVisionLib/Fitting/FitLine.h>

#include <Qo/QoException.h>
#include <Qo/QoObject.h>
#include <kApi/kArrayList.h>
#include <kApi/kObject.h>
#include <kApi/kRandom.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace Qvl
{
namespace
{
const double kNull = GetNull<double>();

// The comparison is exact because null is a stored marker, not a computed value. One null
// coordinate is enough to drop the whole point.
inline bool IsNullPoint(const kPoint64f& p)
{
    return p.x == kNull || p.y == kNull;
}

/* Truncates a non-negative real count to an unsigned value; negative or NaN gives 0. */
inline unsigned TruncateCount(double value)
{
    if (!(value > 0.0))
        return 0;
    // Converting a double beyond the range of unsigned is undefined in C++, so large counts are
    // clamped before the cast.
    if (value >= 4294967295.0)
        return 4294967295u;
    return (unsigned)value;
}
}

// Divides the vertical offset from the line by sqrt(1 + a * a). For p = (0, 2) and y = x, q is -2
// and s is 1.414, so the distance is 1.414 and the foot is (1, 1). An infinite slope gives NaN,
// which the callers' comparisons treat as no match.
double Point2LineDistance(kPoint64f p, double a, double b, double* footX, double* footY)
{
    const double s = std::sqrt(1 + a * a);
    const double q = b + (a * p.x - p.y);
    double d = q / s;
    if (d < 0)
        d = -d;

    if (footX && footY)
    {
        *footX = (p.x + a * p.y - a * b) / (1 + a * a);
        *footY = (b + a * (p.x + a * p.y)) / (1 + a * a);
    }
    return d;
}

void FitCircle_3Points(kPoint64f p1, kPoint64f p2, kPoint64f p3, kPoint64f* centre, double* radius)
{
    if (!centre && !radius)
        return;
    if (centre)
        centre->x = centre->y = kNull;
    if (radius)
        *radius = kNull;

    // Worked relative to p1: the circle is the same, but s_i and the products below no longer
    // carry the points' distance from the origin, which cancels away the digits of a small
    // circle far from it (0.01 across at 100 from the origin kept no correct digit).
    const kPoint64f o = p1;
    p1 = {0, 0};
    p2 = {p2.x - o.x, p2.y - o.y};
    p3 = {p3.x - o.x, p3.y - o.y};

    const double D = p1.x * (p2.y - p3.y) - p1.y * (p2.x - p3.x) + p2.x * p3.y - p2.y * p3.x;
    // D is twice the signed area of the triangle, so the limit depends on the units: a right
    // triangle with legs of 0.0003 gives 9e-8 and counts as collinear. The outputs were set to
    // null above, so returning here leaves them null.
    if (std::fabs(D) < FLT_EPSILON)
        return;

    const double s1 = p1.x * p1.x + p1.y * p1.y;
    const double s2 = p2.x * p2.x + p2.y * p2.y;
    const double s3 = p3.x * p3.x + p3.y * p3.y;
    const double By = s2 * (p1.y - p3.y) + s1 * (p3.y - p2.y) + s3 * (p2.y - p1.y);
    const double Bx = s2 * (p3.x - p1.x) + s1 * (p2.x - p3.x) + s3 * (p1.x - p2.x);
    const double C0 = s2 * (p1.x * p3.y - p1.y * p3.x) + s1 * (p2.y * p3.x - p2.x * p3.y) + s3 * (p1.y * p2.x - p1.x * p2.y);

    // For (1, 0), (0, 1), (-1, 0) the shifted points are (0, 0), (-1, 1), (-2, 0), giving D = 2,
    // By = 4, Bx = 0. The centre is -4 / 4 + 1 = 0 in x and 0 in y, the radius sqrt(16 / 16) = 1.
    // The offset o is added back to the centre only, since a shift does not change the radius.
    if (centre)
    {
        centre->x = -By / (2 * D) + o.x;
        centre->y = -Bx / (2 * D) + o.y;
    }
    if (radius)
        *radius = std::sqrt((Bx * Bx + By * By - 4 * D * C0) / (4 * D * D));
}

void FitLine(const kPoint64f* points, const int* excluded, unsigned count, double* a, double* b)
{
    unsigned N = 0;
    double Sx = 0, Sy = 0, Sxx = 0, Syy = 0, Sxy = 0;
    for (unsigned i = 0; points && i < count; ++i)
    {
        if (excluded && excluded[i] != 0)
            continue;
        const kPoint64f& p = points[i];
        if (IsNullPoint(p))
            continue;
        ++N;
        Sx += p.x;
        Sy += p.y;
        Sxx += p.x * p.x;
        Syy += p.y * p.y;
        Sxy += p.x * p.y;
    }

    const double n = (double)N;
    const double Dx = n * Sxx - Sx * Sx;
    const double Dy = n * Syy - Sy * Sy;
    const double Cxy = n * Sxy - Sx * Sy;

    double la, lb;
    // Dx and Dy are the spreads of x and y scaled by n squared; dividing by the larger one keeps
    // the fit stable. (0, 1), (1, 3), (2, 5) give Dx = 6, Dy = 24, Cxy = 12, so the steep branch
    // runs: a = 24 / 12 = 2 and b = (9 * 13 - 35 * 3) / 12 = 1.
    if (std::fabs(Dx) > std::fabs(Dy))
    {
        la = Cxy / Dx;
        lb = (Sxx * Sy - Sx * Sxy) / Dx;
    }
    else if (Dy == 0)
    {
        la = lb = kNull;
    }
    else
    {
        // Steep data: x regressed on y, turned back into y = a x + b.
        la = Dy / Cxy;
        lb = (Sy * Sxy - Syy * Sx) / Cxy;
    }

    if (a)
        *a = la;
    if (b)
        *b = lb;
}

void FitLineIterative(const kPoint64f* points, unsigned count, double percent, double* a, double* b,
                      void** excludedOut, void* allocator)
{
    double la = kNull, lb = kNull;
    if (a)
        *a = la;
    if (b)
        *b = lb;
    // Checked only after the outputs are null, so a caller that catches the exception does not
    // read stale values. It also keeps count - 2 below from wrapping.
    if (count < 2 || !points)
        QoThrow(kERROR_PARAMETER);

    Qo::Object<void*> list;
    Qo::Object<void*> flags;
    QoTest(kArrayList_Construct(list.Ref(), kTypeOf(kPoint64f), count, allocator));
    for (unsigned i = 0; i < count; ++i)
        QoTest(kArrayList_Add(list, &points[i]));
    QoTest(kArrayList_Construct(flags.Ref(), kTypeOf(kBool), count, allocator));
    QoTest(kArrayList_AddCount(flags, count));

    const kPoint64f* data = (const kPoint64f*)kArrayList_Data(list);
    kBool* flag = (kBool*)kArrayList_Data(flags);

    FitLine(data, flag, count, &la, &lb);
    if (la != kNull)
    {
        // With 10 points, 25 percent gives 2.5, truncated to 2 steps; 100 percent gives 10, cut to
        // 8 so that two points stay unflagged.
        unsigned k = TruncateCount(count * (percent / 100));
        if (k > count - 2)
            k = count - 2;

        for (unsigned step = 0; step < k; ++step)
        {
            double best = -DBL_MAX;
            unsigned farthest = count;
            for (unsigned i = 0; i < count; ++i)
            {
                if (flag[i] != 0)
                    continue;
                const double d = Point2LineDistance(data[i], la, lb, nullptr, nullptr);
                // The strict comparison keeps the first of equally distant points and passes over
                // NaN distances.
                if (d > best)
                {
                    best = d;
                    farthest = i;
                }
            }
            // Every distance is NaN on a line of infinite slope: nothing left to flag.
            if (farthest == count)
                break;

            flag[farthest] = 1;
            FitLine(data, flag, count, &la, &lb);
            // The points still unflagged have no spread left. The null line then becomes the
            // result; the previous fit is not restored.
            if (la == kNull)
                break;
        }
    }

    if (a)
        *a = la;
    if (b)
        *b = lb;
    // Ownership passes to the caller last, after every call that can throw, so excludedOut is not
    // written when an exception leaves the function.
    if (excludedOut)
        *excludedOut = flags.Detach();
}

void FitLineRansac(const kPoint64f* points, unsigned count, double sampleFraction, unsigned iterations,
                   double threshold, double* a, double* b)
{
    // The negated test also catches NaN. With the fraction held within 0 to 1, drawn cannot exceed
    // count and the cast below stays in range.
    if (!(sampleFraction > 0))
        sampleFraction = 0;
    else if (sampleFraction >= 1)
        sampleFraction = 1;
    const double drawn = count * sampleFraction;
    // For 10 points, a fraction of 0.5 draws 5, while 0.1 would draw 1 and is raised to 3. The
    // size can therefore exceed count only when there are fewer than 3 points.
    const unsigned sampleSize = drawn < 3 ? 3u : (unsigned)drawn;

    if (!points || sampleSize > count)
        QoThrow(kERROR);

    Qo::Object<void*> sample;
    Qo::Object<void*> inliers;
    QoTest(kArrayList_Construct(sample.Ref(), kTypeOf(kPoint64f), sampleSize, nullptr));
    QoTest(kArrayList_Construct(inliers.Ref(), kTypeOf(kPoint64f), sampleSize, nullptr));

    unsigned bestCount = 0;
    const double indexScale = count / 4294967295.0;
    for (unsigned it = 0; it < iterations; ++it)
    {
        QoTest(kArrayList_Clear(sample));
        QoTest(kArrayList_Clear(inliers));

        for (unsigned j = 0; j < sampleSize; ++j)
        {
            const double r = (double)kRandomSize();
            unsigned index = (unsigned)(r * indexScale);
            // The largest 32-bit draw scales to about count itself, one past the last index.
            if (index >= count)
                index = count - 1;
            QoTest(kArrayList_Add(sample, &points[index]));
        }
        if (kArrayList_Count(sample) != sampleSize)
            QoThrow(kERROR);

        double sa, sb;
        FitLine((const kPoint64f*)kArrayList_Data(sample), nullptr, sampleSize, &sa, &sb);
        // A sample of equal points has no line; its "distances" would admit arbitrary points.
        if (sa == kNull || sb == kNull || !std::isfinite(sa) || !std::isfinite(sb))
            continue;

        for (unsigned i = 0; i < count; ++i)
        {
            if (Point2LineDistance(points[i], sa, sb, nullptr, nullptr) < threshold)
                QoTest(kArrayList_Add(inliers, &points[i]));
        }

        const unsigned found = (unsigned)kArrayList_Count(inliers);
        // Only a strictly larger consensus triggers a refit, so a and b change just when the
        // result improves in size.
        if (found > bestCount)
        {
            bestCount = found;
            FitLine((const kPoint64f*)kArrayList_Data(inliers), nullptr, found, a, b);
        }
    }
}

int FitPolynomial(const kPoint64f* points, unsigned count, unsigned order, double* coefficients)
{
    // Since order is below count here, order + 1 cannot wrap.
    if (order >= count || !points || !coefficients)
        return -1;

    const unsigned m = order + 1;
    const unsigned width = 2 * m;
    std::vector<double> rhs(m, 0.0);
    // P[k] becomes the sum of x to the power k, so the normal matrix entry (i, j) is simply P[i +
    // j]. Null coordinates are not filtered as in FitLine, so the points passed in must all be
    // real ones.
    std::vector<double> P(2 * m + 1, 0.0);
    std::vector<double> powers(2 * m + 1);

    P[0] = (double)count;
    for (unsigned i = 0; i < count; ++i)
    {
        const double x = points[i].x;
        const double y = points[i].y;
        powers[0] = 1.0;
        for (unsigned k = 1; k <= 2 * m; ++k)
        {
            powers[k] = powers[k - 1] * x;
            P[k] += powers[k];
        }
        for (unsigned j = 0; j < m; ++j)
            rhs[j] += y * powers[j];
    }

    // [normal matrix | identity], reduced in place to [identity | inverse].
    std::vector<double> M(m * width, 0.0);
    for (unsigned i = 0; i < m; ++i)
    {
        for (unsigned j = 0; j < m; ++j)
            M[i * width + j] = P[i + j];
        M[i * width + m + i] = 1.0;
    }

    for (unsigned p = 0; p < m; ++p)
    {
        double* rowP = &M[p * width];
        // The pivot, like f below, is copied first because the loop that uses it overwrites its
        // cell.
        const double pivot = rowP[p];
        // A zero pivot means the points do not determine the polynomial: two points at x = 1 with
        // order 1 give rows (2, 2) and (2, 2), and the second becomes 0 after elimination.
        // coefficients is still unwritten here.
        if (pivot == 0)
            return -1;
        for (unsigned c = 0; c < width; ++c)
            rowP[c] /= pivot;
        for (unsigned r = 0; r < m; ++r)
        {
            if (r == p)
                continue;
            double* rowR = &M[r * width];
            const double f = rowR[p];
            for (unsigned c = 0; c < width; ++c)
                rowR[c] -= rowP[c] * f;
        }
    }

    for (unsigned j = 0; j < m; ++j)
    {
        double c = 0;
        for (unsigned k = 0; k < m; ++k)
            c += M[j * width + m + k] * rhs[k];
        coefficients[j] = c;
    }
    return 0;
}

double CalculatePolynomialValue(const double* coefficients, unsigned order, double x)
{
    double value = 0;
    // Stopping at 1 keeps the unsigned index from wrapping, and order 0 skips the loop. For
    // coefficients 1, 2, 3 at x = 2, value goes 6, 16, and the result is 17.
    for (unsigned j = order; j >= 1; --j)
        value = (value + coefficients[j]) * x;
    return value + coefficients[0];
}
}
