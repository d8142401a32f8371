/* Line and polynomial fits of 2-D points, and the small plane geometry the circle and sphere
 * fits build on. A coordinate equal to -DBL_MAX is null. */
#ifndef QVL_FIT_LINE_H
#define QVL_FIT_LINE_H

#include <kApi/kApiDef.h>
#include <QdkVisionLib/Common/Common.h>

#include <cfloat>
#include <cmath>

namespace Qvl
{
/* A line through (x, y) with direction (dx, dy); the direction need not have unit length. */
template <typename TPoint>
struct Line2d
{
    double x;
    double y;
    double dx;
    double dy;
};

/* ---- distances and constructions ---------------------------------------------------------- */

template <typename TPoint>
inline double PointPointDistance2d(const TPoint& p, const TPoint& q)
{
    const double dx = p.x - q.x;
    const double dy = p.y - q.y;
    return std::sqrt(dy * dy + dx * dx);
}

template <typename TPoint>
inline double PointPointDistance3d(const TPoint& p, const TPoint& q)
{
    const double dx = p.x - q.x;
    const double dy = p.y - q.y;
    const double dz = p.z - q.z;
    return std::sqrt(dy * dy + dx * dx + dz * dz);
}

/* Through the midpoint of p and q, with the unit direction of (p - q) turned a quarter left.
 * Equal points give a direction that is not a number. */
template <typename TPoint>
inline Line2d<TPoint> LinePerpendicularBisector2d(const TPoint& p, const TPoint& q)
{
    const double dx = p.x - q.x;
    const double dy = p.y - q.y;
    const double len = std::sqrt(dy * dy + dx * dx);
    Line2d<TPoint> line;
    line.x = (p.x + q.x) * 0.5;
    line.y = (p.y + q.y) * 0.5;
    line.dx = -dy / len;
    line.dy = dx / len;
    return line;
}

/* The crossing of two lines, or the null point when they are parallel (slopes within
 * FLT_EPSILON of each other, or both lines vertical). A line whose |dx| is below FLT_EPSILON is
 * the vertical line through its point. */
template <typename TPoint>
inline TPoint LineLineIntersect2d(const Line2d<TPoint>& l1, const Line2d<TPoint>& l2)
{
    TPoint result;
    result.x = GetNull<double>();
    result.y = GetNull<double>();

    const bool vertical1 = std::fabs(l1.dx) < FLT_EPSILON;
    const bool vertical2 = std::fabs(l2.dx) < FLT_EPSILON;
    if (vertical1 && vertical2)
        return result;

    if (vertical1 || vertical2)
    {
        const Line2d<TPoint>& v = vertical1 ? l1 : l2;
        const Line2d<TPoint>& o = vertical1 ? l2 : l1;
        const double m = o.dy / o.dx;
        const double c = o.y - m * o.x;
        if (!std::isfinite(m) || !std::isfinite(c))
            return result;
        result.x = v.x;
        result.y = c + m * v.x;
        return result;
    }

    const double m1 = l1.dy / l1.dx;
    const double c1 = l1.y - m1 * l1.x;
    const double m2 = l2.dy / l2.dx;
    const double c2 = l2.y - m2 * l2.x;
    if (std::fabs(m1 - m2) > FLT_EPSILON)
    {
        result.x = (c1 - c2) / (m2 - m1);
        result.y = c2 + m2 * result.x;
    }
    return result;
}

/* Distance of p from the line y = a x + b. The foot of the perpendicular is written only when
 * both foot pointers are given. */
double Point2LineDistance(kPoint64f p, double a, double b, double* footX, double* footY);

/* The circle through three points. Either output may be null; both stay null for points whose
 * determinant is below FLT_EPSILON in magnitude (collinear, or a very small triangle). */
void FitCircle_3Points(kPoint64f p1, kPoint64f p2, kPoint64f p3, kPoint64f* centre, double* radius);

/* ---- line fits ------------------------------------------------------------------------------ */

/* Least-squares line y = a x + b over the points not excluded (excluded: one flag per point,
 * nonzero leaves it out; may be null) and without a null coordinate. Where y varies more than x
 * the fit regresses x on y and converts, so data on one x gives infinite a and b. No usable
 * spread (no point, one point, all points equal) gives null a and b. Either output may be null. */
void FitLine(const kPoint64f* points, const int* excluded, unsigned count, double* a, double* b);

/* Fits, then repeatedly leaves out the point farthest from the current line and fits again:
 * count * percent / 100 times (truncated), at most count - 2. Points with a null coordinate are
 * not fitted but still take part in the farthest search. excludedOut, when not null, receives a
 * new kArrayList of kBool flags (one per point, nonzero for a point left out) that the caller
 * destroys. Throws -997 for fewer than 2 points or a null array, or a list operation's status. */
void FitLineIterative(const kPoint64f* points, unsigned count, double percent, double* a, double* b,
                      void** excludedOut, void* allocator);

/* Random sample consensus: each iteration fits a line to count * sampleFraction points (at
 * least 3) drawn with replacement by kRandomSize, and counts the points closer than threshold;
 * the first largest consensus is fitted again and written to a and b, which are left as they
 * were when no consensus is found. A sample with no finite line is skipped. Throws status 0 for
 * a null array or a sample larger than count, or a list operation's status. */
void FitLineRansac(const kPoint64f* points, unsigned count, double sampleFraction, unsigned iterations,
                   double threshold, double* a, double* b);

/* ---- polynomials ---------------------------------------------------------------------------- */

/* Least-squares polynomial of the order (order + 1 coefficients, ascending powers) by the
 * normal equations, inverted by Gauss-Jordan without row exchange. Returns 0, or -1 without
 * writing when order is not below count, a pivot is exactly 0, or an argument is null. */
int FitPolynomial(const kPoint64f* points, unsigned count, unsigned order, double* coefficients);

/* c[0] + c[1] x + ... + c[order] x^order by Horner's rule. */
double CalculatePolynomialValue(const double* coefficients, unsigned order, double x);
}

#endif
