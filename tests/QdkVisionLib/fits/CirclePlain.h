/* The plain forms of the least-squares and circumscribed circles, step by step as they ran before
 * the fast paths: Householder QR with a hypot-accumulated norm over the whole system, and the
 * circumscribed shrink through the exported steps. The tests hold the fast paths to them; the
 * benchmark times them beside the fast paths. */
#ifndef QDK_TEST_CIRCLE_PLAIN_H
#define QDK_TEST_CIRCLE_PLAIN_H

#include <QdkVisionLib/Fitting/FitCircumscribed.h>
#include <QdkVisionLib/Fitting/FitLine.h>

#include <kApi/kApiDef.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace plain
{
/* Least squares of the n x m row-major system a x = b (one right-hand side); false when
 * rank-deficient. */
inline bool SolveQr(std::vector<double> q, std::vector<double> r, size_t n, size_t m, std::vector<double>* x)
{
    auto Q = [&](size_t i, size_t j) -> double& { return q[i * m + j]; };
    std::vector<double> diag(m);
    double largest = 0;
    for (size_t j = 0; j < m; ++j)
    {
        double norm = 0;
        for (size_t i = j; i < n; ++i) norm = std::hypot(norm, Q(i, j));
        if (norm != 0)
        {
            if (Q(j, j) < 0) norm = -norm;
            for (size_t i = j; i < n; ++i) Q(i, j) /= norm;
            Q(j, j) += 1.0;
            for (size_t c = j + 1; c < m; ++c)
            {
                double s = 0;
                for (size_t i = j; i < n; ++i) s += Q(i, j) * Q(i, c);
                s = -s / Q(j, j);
                for (size_t i = j; i < n; ++i) Q(i, c) += s * Q(i, j);
            }
            double s = 0;
            for (size_t i = j; i < n; ++i) s += Q(i, j) * r[i];
            s = -s / Q(j, j);
            for (size_t i = j; i < n; ++i) r[i] += s * Q(i, j);
        }
        diag[j] = -norm;
        largest = std::max(largest, std::fabs(norm));
    }
    if (!(largest > 0) || !std::isfinite(largest)) return false;
    for (size_t j = 0; j < m; ++j)
        if (std::fabs(diag[j]) <= largest * 1e-13) return false;
    x->assign(m, 0.0);
    for (size_t jj = m; jj-- > 0;)
    {
        double s = r[jj];
        for (size_t i = jj + 1; i < m; ++i) s -= Q(jj, i) * (*x)[i];
        (*x)[jj] = s / diag[jj];
    }
    return true;
}

struct Circle
{
    double cx, cy, r;
    std::vector<kPoint64f> removed;
};

/* The least-squares circle with its removals, on the uncentred system; throws when the
 * system is refused. */
inline Circle Lsc(const std::vector<kPoint64f>& points, unsigned removals)
{
    std::vector<kPoint64f> work = points;
    Circle out;
    for (;;)
    {
        const size_t n = work.size();
        std::vector<double> a(3 * n), b(n), s;
        for (size_t i = 0; i < n; ++i)
        {
            const double x = work[i].x, y = work[i].y;
            a[3 * i] = 2 * x;
            a[3 * i + 1] = 2 * y;
            a[3 * i + 2] = 1;
            b[i] = x * x + y * y;
        }
        if (!SolveQr(a, b, n, 3, &s)) throw std::runtime_error("rank-deficient");
        out.cx = s[0];
        out.cy = s[1];
        out.r = std::sqrt((s[1] * s[1] + s[0] * s[0]) + s[2]);
        if (n == points.size() - removals) return out;
        const kPoint64f c = {out.cx, out.cy};
        double worst = -DBL_MAX;
        size_t index = n;
        for (size_t i = 0; i < n; ++i)
        {
            const double d = std::fabs(Qvl::PointPointDistance2d(work[i], c) - out.r);
            if (d > worst)
            {
                worst = d;
                index = i;
            }
        }
        out.removed.push_back(work[index]);
        work.erase(work.begin() + (std::ptrdiff_t)index);
    }
}

struct Enclosing
{
    kPoint64f centre;
    double radius, inner;
    std::vector<kPoint64f> defining, innerPoints;
};

/* The circumscribed circle of four or more points by the exported steps, every candidate
 * checked against every point. */
inline Enclosing Mcc(const kPoint64f* points, unsigned count)
{
    const double eps = FLT_EPSILON;
    double sx = 0, sy = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        sx += points[i].x;
        sy += points[i].y;
    }
    kPoint64f c = {sx / (double)count, sy / (double)count};
    std::vector<kPoint3d64f> working(count), contacts;
    double r = -DBL_MAX;
    for (unsigned i = 0; i < count; ++i)
    {
        const double d = Qvl::PointPointDistance2d(points[i], c);
        working[i] = {points[i].x, points[i].y, d};
        if (d > r) r = d;
    }
    for (const kPoint3d64f& e : working)
        if (std::fabs(r - e.z) < eps && Qvl::CheckPointExclusion({e.x, e.y}, contacts)) contacts.push_back(e);

    std::vector<kPoint64f> pair;
    if (contacts.size() == 1)
    {
        const kPoint64f p = {contacts[0].x, contacts[0].y};
        const double len = Qvl::PointPointDistance2d(p, c);
        const Qvl::Line2d<kPoint64f> ray = {p.x, p.y, (p.x - c.x) / len, (p.y - c.y) / len};
        pair.assign(1, p);
        Qvl::ShrinkCircle(points, count, working, contacts, pair, ray, c, p, &c, &r);
    }
    // The same bound on the number of steps as the fit: rounding at the margin can make the
    // steps go round.
    size_t steps = 0;
    while (contacts.size() >= 2 && !Qvl::CheckLargePointFreeInterval(contacts, c, pair))
    {
        if (++steps > 1000 + 16 * (size_t)count) throw std::runtime_error("no end");
        const Qvl::Line2d<kPoint64f> bisector = Qvl::LinePerpendicularBisector2d(pair[0], pair[1]);
        const kPoint64f mid = {(pair[0].x + pair[1].x) * 0.5, (pair[0].y + pair[1].y) * 0.5};
        Qvl::ShrinkCircle(points, count, working, contacts, pair, bisector, c, mid, &c, &r);
    }

    Enclosing out;
    out.centre = {-DBL_MAX, -DBL_MAX};
    out.radius = out.inner = -DBL_MAX;
    if (contacts.size() < 2) throw std::runtime_error("no contacts");
    if (contacts.size() == 2)
    {
        out.centre = {(contacts[0].x + contacts[1].x) * 0.5, (contacts[0].y + contacts[1].y) * 0.5};
        out.radius = Qvl::PointPointDistance2d(out.centre, kPoint64f{contacts[0].x, contacts[0].y});
    }
    else
    {
        Qvl::FitCircle_3Points({contacts[0].x, contacts[0].y}, {contacts[1].x, contacts[1].y},
                               {contacts[2].x, contacts[2].y}, &out.centre, &out.radius);
    }
    if (out.centre.x != -DBL_MAX)
    {
        double nearest = DBL_MAX;
        for (unsigned i = 0; i < count; ++i)
        {
            const double d = Qvl::PointPointDistance2d(points[i], out.centre);
            if (d < nearest)
            {
                nearest = d;
                out.innerPoints.assign(1, points[i]);
            }
        }
        out.inner = nearest;
    }
    for (size_t i = 0; i < std::min<size_t>(3, contacts.size()); ++i)
        out.defining.push_back({contacts[i].x, contacts[i].y});
    return out;
}
}

#endif
