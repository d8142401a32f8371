#define QO_SOURCE_PATH "QdkVisionLib/Fitting/Fit"

#include <QdkVisionLib/Fitting/FitCircumscribed.h>

#include <Qo/QoException.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <vector>

#include <immintrin.h>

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

std::atomic<bool> baselineOnly{false};

/* The wide code where the processor has it, unless a test asked for the baseline. */
bool UseAvx2()
{
    static const bool present = __builtin_cpu_supports("avx2");
    return present && !baselineOnly.load(std::memory_order_relaxed);
}

inline bool Excluded(double x, double y, const std::vector<kPoint3d64f>& list)
{
    for (const kPoint3d64f& e : list)
    {
        if (Coincide(e.x, e.y, x, y))
            return true;
    }
    return false;
}

/* The search of one shrink: a line through (x, y) with direction (dx, dy), from the start centre
 * S towards the end point, and the first pair point a. */
struct Search
{
    Line2d<kPoint64f> line;
    bool vertical;   // the line's |dx| is below FLT_EPSILON
    double m1, c1;   // its slope and intercept otherwise
    kPoint64f S, a;
    double ex, ey, span;
};

/* Candidates of a block of points against the first pair point: the centre X where the search
 * line meets the bisector of the point and a, its position t along the search, the radius (the
 * distance of X from a) and the squared distance of the witness from X; valid is false where the lines
 * do not meet or t is outside (0, 1). The arithmetic is that of LinePerpendicularBisector2d,
 * LineLineIntersect2d and PointPointDistance2d, operation for operation, two points at a time. */
const unsigned kBlock = 16;
struct Candidates
{
    double x[kBlock], y[kBlock], r[kBlock], dw[kBlock];
    bool valid[kBlock];
    bool skip[kBlock];   // the point coincides with a contact, or the witness proves its candidate rejected
};

void CandidateBlock(const kPoint64f* q, unsigned n, const Search& s, kPoint64f w, bool witnessActive,
                    const std::vector<kPoint3d64f>& contacts, Candidates& out)
{
    const __m128d half = _mm_set1_pd(0.5), zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d signMask = _mm_castsi128_pd(_mm_set1_epi64x((long long)0x8000000000000000ULL));
    const __m128d flt = _mm_set1_pd(FLT_EPSILON), nul = _mm_set1_pd(kNull);
    const __m128d ax = _mm_set1_pd(s.a.x), ay = _mm_set1_pd(s.a.y);
    const __m128d m1 = _mm_set1_pd(s.m1), c1 = _mm_set1_pd(s.c1), lx = _mm_set1_pd(s.line.x);
    const __m128d sx = _mm_set1_pd(s.S.x), sy = _mm_set1_pd(s.S.y), ex = _mm_set1_pd(s.ex), ey = _mm_set1_pd(s.ey);
    const __m128d span = _mm_set1_pd(s.span), wx = _mm_set1_pd(w.x), wy = _mm_set1_pd(w.y);
    const __m128d eps = _mm_set1_pd(kEpsilon), twoEps = _mm_set1_pd(2 * kEpsilon), rel = _mm_set1_pd(1e-12);
    const __m128d grow = _mm_set1_pd(1 + 1e-12), active = witnessActive ? _mm_cmpeq_pd(zero, zero) : zero;
    for (unsigned i = 0; i < n; i += 2)
    {
        const unsigned j = i + 1 < n ? i + 1 : i;
        const __m128d qx = _mm_set_pd(q[j].x, q[i].x), qy = _mm_set_pd(q[j].y, q[i].y);
        // The bisector of q and a.
        const __m128d dx = _mm_sub_pd(qx, ax), dy = _mm_sub_pd(qy, ay);
        const __m128d len = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dy, dy), _mm_mul_pd(dx, dx)));
        const __m128d bx = _mm_mul_pd(_mm_add_pd(qx, ax), half), by = _mm_mul_pd(_mm_add_pd(qy, ay), half);
        const __m128d bdx = _mm_div_pd(_mm_xor_pd(dy, signMask), len), bdy = _mm_div_pd(dx, len);
        // Its crossing with the search line.
        const __m128d vertical2 = _mm_cmplt_pd(_mm_and_pd(bdx, absMask), flt);
        const __m128d m2 = _mm_div_pd(bdy, bdx);
        const __m128d c2 = _mm_sub_pd(by, _mm_mul_pd(m2, bx));
        __m128d X, Y, valid;
        if (s.vertical)
        {
            const __m128d finite =
                _mm_and_pd(_mm_cmpeq_pd(_mm_sub_pd(m2, m2), zero), _mm_cmpeq_pd(_mm_sub_pd(c2, c2), zero));
            valid = _mm_andnot_pd(vertical2, finite);
            X = lx;
            Y = _mm_add_pd(c2, _mm_mul_pd(m2, lx));
        }
        else
        {
            const __m128d crossX = _mm_div_pd(_mm_sub_pd(c1, c2), _mm_sub_pd(m2, m1));
            const __m128d crossY = _mm_add_pd(c2, _mm_mul_pd(m2, crossX));
            const __m128d onBisector = _mm_add_pd(c1, _mm_mul_pd(m1, bx));
            const __m128d apart = _mm_cmpgt_pd(_mm_and_pd(_mm_sub_pd(m1, m2), absMask), flt);
            // A vertical bisector meets the line at its x; the line's slope and intercept must be
            // numbers.
            const __m128d lineFinite = std::isfinite(s.m1) && std::isfinite(s.c1) ? vertical2 : zero;
            valid = _mm_or_pd(lineFinite, _mm_andnot_pd(vertical2, apart));
            X = _mm_or_pd(_mm_and_pd(vertical2, bx), _mm_andnot_pd(vertical2, crossX));
            Y = _mm_or_pd(_mm_and_pd(vertical2, onBisector), _mm_andnot_pd(vertical2, crossY));
        }
        valid = _mm_and_pd(valid, _mm_and_pd(_mm_cmpneq_pd(X, nul), _mm_cmpneq_pd(Y, nul)));
        const __m128d t = _mm_div_pd(
            _mm_add_pd(_mm_mul_pd(_mm_sub_pd(X, sx), ex), _mm_mul_pd(_mm_sub_pd(Y, sy), ey)), span);
        valid = _mm_and_pd(valid, _mm_and_pd(_mm_cmpgt_pd(t, zero), _mm_cmplt_pd(t, one)));
        const __m128d rx = _mm_sub_pd(X, ax), ry = _mm_sub_pd(Y, ay);
        const __m128d r = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(ry, ry), _mm_mul_pd(rx, rx)));
        const __m128d vx = _mm_sub_pd(wx, X), vy = _mm_sub_pd(wy, Y);
        const __m128d dw = _mm_add_pd(_mm_mul_pd(vy, vy), _mm_mul_pd(vx, vx));
        // The witness proves the rejection where it is off the rule for this point and farther
        // than hi = r + 2 FLT_EPSILON + r 1e-12 (as ShrinkFast reckons it).
        const __m128d hi = _mm_add_pd(_mm_add_pd(r, twoEps), _mm_mul_pd(r, rel));
        const __m128d hi2 = _mm_mul_pd(_mm_mul_pd(hi, hi), grow);
        const __m128d nearW = _mm_and_pd(_mm_cmple_pd(_mm_and_pd(_mm_sub_pd(wx, qx), absMask), eps),
                                         _mm_cmple_pd(_mm_and_pd(_mm_sub_pd(wy, qy), absMask), eps));
        __m128d skip = _mm_and_pd(_mm_and_pd(valid, active), _mm_andnot_pd(nearW, _mm_cmpgt_pd(dw, hi2)));
        for (const kPoint3d64f& c : contacts)
        {
            const __m128d cx = _mm_set1_pd(c.x), cy = _mm_set1_pd(c.y);
            skip = _mm_or_pd(skip, _mm_and_pd(_mm_cmple_pd(_mm_and_pd(_mm_sub_pd(cx, qx), absMask), eps),
                                              _mm_cmple_pd(_mm_and_pd(_mm_sub_pd(cy, qy), absMask), eps)));
        }
        double xs[2], ys[2], rs[2], ds[2], vs[2], ss[2];
        _mm_storeu_pd(xs, X);
        _mm_storeu_pd(ys, Y);
        _mm_storeu_pd(rs, r);
        _mm_storeu_pd(ds, dw);
        _mm_storeu_pd(vs, valid);
        _mm_storeu_pd(ss, skip);
        for (unsigned k = 0; k < 2 && i + k < n; ++k)
        {
            out.x[i + k] = xs[k];
            out.y[i + k] = ys[k];
            out.r[i + k] = rs[k];
            out.dw[i + k] = ds[k];
            out.valid[i + k] = vs[k] != 0;   // all bits set where true
            out.skip[i + k] = ss[k] != 0;
        }
    }
}

__attribute__((target("avx2"))) void CandidateBlockAvx2(const kPoint64f* q, unsigned n, const Search& s, kPoint64f w, bool witnessActive,
                                                    const std::vector<kPoint3d64f>& contacts, Candidates& out)
{
    const __m256d half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d signMask = _mm256_castsi256_pd(_mm256_set1_epi64x((long long)0x8000000000000000ULL));
    const __m256d flt = _mm256_set1_pd(FLT_EPSILON), nul = _mm256_set1_pd(kNull);
    const __m256d ax = _mm256_set1_pd(s.a.x), ay = _mm256_set1_pd(s.a.y);
    const __m256d m1 = _mm256_set1_pd(s.m1), c1 = _mm256_set1_pd(s.c1), lx = _mm256_set1_pd(s.line.x);
    const __m256d sx = _mm256_set1_pd(s.S.x), sy = _mm256_set1_pd(s.S.y), ex = _mm256_set1_pd(s.ex), ey = _mm256_set1_pd(s.ey);
    const __m256d span = _mm256_set1_pd(s.span), wx = _mm256_set1_pd(w.x), wy = _mm256_set1_pd(w.y);
    const __m256d eps = _mm256_set1_pd(kEpsilon), twoEps = _mm256_set1_pd(2 * kEpsilon), rel = _mm256_set1_pd(1e-12);
    const __m256d grow = _mm256_set1_pd(1 + 1e-12), active = witnessActive ? _mm256_cmp_pd(zero, zero, _CMP_EQ_OQ) : zero;
    for (unsigned i = 0; i < n; i += 4)
    {
        unsigned j[4];
        for (unsigned k = 0; k < 4; ++k) j[k] = i + k < n ? i + k : i;
        const __m256d qx = _mm256_set_pd(q[j[3]].x, q[j[2]].x, q[j[1]].x, q[j[0]].x);
        const __m256d qy = _mm256_set_pd(q[j[3]].y, q[j[2]].y, q[j[1]].y, q[j[0]].y);
        // The bisector of q and a.
        const __m256d dx = _mm256_sub_pd(qx, ax), dy = _mm256_sub_pd(qy, ay);
        const __m256d len = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dy, dy), _mm256_mul_pd(dx, dx)));
        const __m256d bx = _mm256_mul_pd(_mm256_add_pd(qx, ax), half), by = _mm256_mul_pd(_mm256_add_pd(qy, ay), half);
        const __m256d bdx = _mm256_div_pd(_mm256_xor_pd(dy, signMask), len), bdy = _mm256_div_pd(dx, len);
        // Its crossing with the search line.
        const __m256d vertical2 = _mm256_cmp_pd(_mm256_and_pd(bdx, absMask), flt, _CMP_LT_OQ);
        const __m256d m2 = _mm256_div_pd(bdy, bdx);
        const __m256d c2 = _mm256_sub_pd(by, _mm256_mul_pd(m2, bx));
        __m256d X, Y, valid;
        if (s.vertical)
        {
            const __m256d finite =
                _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(m2, m2), zero, _CMP_EQ_OQ), _mm256_cmp_pd(_mm256_sub_pd(c2, c2), zero, _CMP_EQ_OQ));
            valid = _mm256_andnot_pd(vertical2, finite);
            X = lx;
            Y = _mm256_add_pd(c2, _mm256_mul_pd(m2, lx));
        }
        else
        {
            const __m256d crossX = _mm256_div_pd(_mm256_sub_pd(c1, c2), _mm256_sub_pd(m2, m1));
            const __m256d crossY = _mm256_add_pd(c2, _mm256_mul_pd(m2, crossX));
            const __m256d onBisector = _mm256_add_pd(c1, _mm256_mul_pd(m1, bx));
            const __m256d apart = _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(m1, m2), absMask), flt, _CMP_GT_OQ);
            // A vertical bisector meets the line at its x; the line's slope and intercept must be
            // numbers.
            const __m256d lineFinite = std::isfinite(s.m1) && std::isfinite(s.c1) ? vertical2 : zero;
            valid = _mm256_or_pd(lineFinite, _mm256_andnot_pd(vertical2, apart));
            X = _mm256_or_pd(_mm256_and_pd(vertical2, bx), _mm256_andnot_pd(vertical2, crossX));
            Y = _mm256_or_pd(_mm256_and_pd(vertical2, onBisector), _mm256_andnot_pd(vertical2, crossY));
        }
        valid = _mm256_and_pd(valid, _mm256_and_pd(_mm256_cmp_pd(X, nul, _CMP_NEQ_UQ), _mm256_cmp_pd(Y, nul, _CMP_NEQ_UQ)));
        const __m256d t = _mm256_div_pd(
            _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(X, sx), ex), _mm256_mul_pd(_mm256_sub_pd(Y, sy), ey)), span);
        valid = _mm256_and_pd(valid, _mm256_and_pd(_mm256_cmp_pd(t, zero, _CMP_GT_OQ), _mm256_cmp_pd(t, one, _CMP_LT_OQ)));
        const __m256d rx = _mm256_sub_pd(X, ax), ry = _mm256_sub_pd(Y, ay);
        const __m256d r = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(ry, ry), _mm256_mul_pd(rx, rx)));
        const __m256d vx = _mm256_sub_pd(wx, X), vy = _mm256_sub_pd(wy, Y);
        const __m256d dw = _mm256_add_pd(_mm256_mul_pd(vy, vy), _mm256_mul_pd(vx, vx));
        // The witness proves the rejection where it is off the rule for this point and farther
        // than hi = r + 2 FLT_EPSILON + r 1e-12 (as ShrinkFast reckons it).
        const __m256d hi = _mm256_add_pd(_mm256_add_pd(r, twoEps), _mm256_mul_pd(r, rel));
        const __m256d hi2 = _mm256_mul_pd(_mm256_mul_pd(hi, hi), grow);
        const __m256d nearW = _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(wx, qx), absMask), eps, _CMP_LE_OQ),
                                         _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(wy, qy), absMask), eps, _CMP_LE_OQ));
        __m256d skip = _mm256_and_pd(_mm256_and_pd(valid, active), _mm256_andnot_pd(nearW, _mm256_cmp_pd(dw, hi2, _CMP_GT_OQ)));
        for (const kPoint3d64f& c : contacts)
        {
            const __m256d cx = _mm256_set1_pd(c.x), cy = _mm256_set1_pd(c.y);
            skip = _mm256_or_pd(skip, _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(cx, qx), absMask), eps, _CMP_LE_OQ),
                                              _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(cy, qy), absMask), eps, _CMP_LE_OQ)));
        }
        double xs[4], ys[4], rs[4], ds[4], vs[4], ss[4];
        _mm256_storeu_pd(xs, X);
        _mm256_storeu_pd(ys, Y);
        _mm256_storeu_pd(rs, r);
        _mm256_storeu_pd(ds, dw);
        _mm256_storeu_pd(vs, valid);
        _mm256_storeu_pd(ss, skip);
        for (unsigned k = 0; k < 4 && i + k < n; ++k)
        {
            out.x[i + k] = xs[k];
            out.y[i + k] = ys[k];
            out.r[i + k] = rs[k];
            out.dw[i + k] = ds[k];
            out.valid[i + k] = vs[k] != 0;   // all bits set where true
            out.skip[i + k] = ss[k] != 0;
        }
    }
}


/* A cheap proof, per point, that its candidates would be thrown out: worked from the crossing of
 * the search line y = m1 x + c1 with the bisector written as a dot product (one division, no root),
 * with a bound on how far the exact construction (slopes, intercepts, five divisions) can lie from
 * it. A point is proven when its first candidate exists and the witness lies outside it by more
 * than FLT_EPSILON plus twice that bound, or when its candidates are provably off the search
 * (t outside (0, 1) by more than the bound). Points the bound cannot settle (steep bisectors,
 * lines nearly parallel, huge or tiny values, NaN) are left to the exact path. */
struct Proof
{
    bool enabled;
    bool second;   // two pair points
    bool witnessActive;
    double m1, c1, M1, Sx, Sy, ex, ey, E1, span;
    double a0x, a0y, a1x, a1y, wx, wy, Z0;
};

const double kUnit = DBL_EPSILON / 2;   // unit roundoff
const double kSteep = 64;               // |dx| <= kSteep |dy|: the bisector's slope is at most kSteep

struct Side
{
    bool valid, invalid, rejects;
};

inline Side ProveSide(double qx, double qy, double bx, double by, double Zq, const Proof& f)
{
    const double u = kUnit;
    const double dx = qx - bx, dy = qy - by;
    const double mx = (qx + bx) * 0.5, my = (qy + by) * 0.5;
    const double adx = std::fabs(dx), ady = std::fabs(dy), A = adx + ady;
    const double num = mx * dx + (my - f.c1) * dy;
    const double den = dx + f.m1 * dy;
    const double rden = 1.0 / den, ra = std::fabs(rden);
    const double xt = num * rden, yt = f.m1 * xt + f.c1;
    const double Z = 1.01 * std::max(std::max(Zq, std::fabs(xt)), std::fabs(yt));
    const double Ed = 3 * u * (adx + std::fabs(f.m1) * ady);
    const bool ok = adx <= kSteep * ady && (adx == 0 || adx >= 1e-280 * A) && f.M1 * A * ra <= 1e8 && Z <= 1e150;
    const double delta = 64 * u * f.M1 * f.M1 * (1 + kSteep) * Z * (1 + 1.01 * A * ra) + 1e-280;
    const bool apart = std::fabs(den) - Ed > 1.001 * (double)FLT_EPSILON * ady + 4 * u * adx;
    const double tn = (xt - f.Sx) * f.ex + (yt - f.Sy) * f.ey;
    const double slack = (delta + 32 * u * Z) * f.E1 + 2 * u * f.span;
    Side out;
    out.valid = ok && apart && tn > slack && tn < f.span - slack;
    out.invalid = ok && (tn < -slack || tn > f.span + slack);
    // The witness against the radius to the first pair point.
    const double vwx = f.wx - xt, vwy = f.wy - yt, vax = f.a0x - xt, vay = f.a0y - yt;
    const double dw2 = vwy * vwy + vwx * vwx, da2 = vay * vay + vax * vax;
    const double L = std::fabs(vwx) + std::fabs(vwy) + std::fabs(vax) + std::fabs(vay);
    const double T = 1.001 * kEpsilon + 2 * delta + 8 * u * L;
    out.rejects = dw2 - da2 > 1.001 * T * L + 4 * u * (dw2 + da2);
    return out;
}

inline bool ProveOne(double qx, double qy, const Proof& f)
{
    const double Zq = std::max(std::max(std::fabs(qx), std::fabs(qy)), f.Z0);
    const bool nearW = std::fabs(f.wx - qx) <= kEpsilon && std::fabs(f.wy - qy) <= kEpsilon;
    const bool witness = f.witnessActive && !nearW;
    const Side s0 = ProveSide(qx, qy, f.a0x, f.a0y, Zq, f);
    bool p = (s0.valid && s0.rejects && witness) || (s0.invalid && !f.second);
    if (f.second && !p && s0.invalid)
    {
        const Side s1 = ProveSide(qx, qy, f.a1x, f.a1y, Zq, f);
        p = s1.invalid || (s1.valid && s1.rejects && witness);
    }
    return p;
}

/* ProveSide four points at a time: bit k of valid, invalid and rejects for lane k. */
struct Sides
{
    __m256d valid, invalid, rejects;
};

__attribute__((target("avx2"))) inline Sides ProveSides(__m256d qx, __m256d qy, double bxs, double bys, __m256d Zq,
                                                         const Proof& f)
{
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d u = _mm256_set1_pd(kUnit), half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0);
    const __m256d bx = _mm256_set1_pd(bxs), by = _mm256_set1_pd(bys);
    const __m256d m1 = _mm256_set1_pd(f.m1), c1 = _mm256_set1_pd(f.c1), am1 = _mm256_set1_pd(std::fabs(f.m1));
    const __m256d dx = _mm256_sub_pd(qx, bx), dy = _mm256_sub_pd(qy, by);
    const __m256d mx = _mm256_mul_pd(_mm256_add_pd(qx, bx), half), my = _mm256_mul_pd(_mm256_add_pd(qy, by), half);
    const __m256d adx = _mm256_and_pd(dx, absMask), ady = _mm256_and_pd(dy, absMask), A = _mm256_add_pd(adx, ady);
    const __m256d num = _mm256_add_pd(_mm256_mul_pd(mx, dx), _mm256_mul_pd(_mm256_sub_pd(my, c1), dy));
    const __m256d den = _mm256_add_pd(dx, _mm256_mul_pd(m1, dy));
    const __m256d rden = _mm256_div_pd(one, den), ra = _mm256_and_pd(rden, absMask);
    const __m256d xt = _mm256_mul_pd(num, rden), yt = _mm256_add_pd(_mm256_mul_pd(m1, xt), c1);
    const __m256d Z = _mm256_mul_pd(_mm256_set1_pd(1.01),
                                    _mm256_max_pd(_mm256_max_pd(Zq, _mm256_and_pd(xt, absMask)), _mm256_and_pd(yt, absMask)));
    const __m256d Ed = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(3.0), u), _mm256_add_pd(adx, _mm256_mul_pd(am1, ady)));
    const __m256d M1 = _mm256_set1_pd(f.M1);
    __m256d ok = _mm256_cmp_pd(adx, _mm256_mul_pd(_mm256_set1_pd(kSteep), ady), _CMP_LE_OQ);
    ok = _mm256_and_pd(ok, _mm256_or_pd(_mm256_cmp_pd(adx, _mm256_setzero_pd(), _CMP_EQ_OQ),
                                        _mm256_cmp_pd(adx, _mm256_mul_pd(_mm256_set1_pd(1e-280), A), _CMP_GE_OQ)));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(_mm256_mul_pd(_mm256_mul_pd(M1, A), ra), _mm256_set1_pd(1e8), _CMP_LE_OQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(Z, _mm256_set1_pd(1e150), _CMP_LE_OQ));
    const __m256d delta = _mm256_add_pd(
        _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(64 * kUnit * f.M1 * f.M1 * (1 + kSteep)), Z),
                      _mm256_add_pd(one, _mm256_mul_pd(_mm256_set1_pd(1.01), _mm256_mul_pd(A, ra)))),
        _mm256_set1_pd(1e-280));
    const __m256d apart = _mm256_cmp_pd(
        _mm256_sub_pd(_mm256_and_pd(den, absMask), Ed),
        _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(1.001 * (double)FLT_EPSILON), ady), _mm256_mul_pd(_mm256_set1_pd(4 * kUnit), adx)),
        _CMP_GT_OQ);
    const __m256d tn = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(xt, _mm256_set1_pd(f.Sx)), _mm256_set1_pd(f.ex)),
                                     _mm256_mul_pd(_mm256_sub_pd(yt, _mm256_set1_pd(f.Sy)), _mm256_set1_pd(f.ey)));
    const __m256d span = _mm256_set1_pd(f.span);
    const __m256d slack = _mm256_add_pd(
        _mm256_mul_pd(_mm256_add_pd(delta, _mm256_mul_pd(_mm256_set1_pd(32 * kUnit), Z)), _mm256_set1_pd(f.E1)),
        _mm256_set1_pd(2 * kUnit * f.span));
    const __m256d negSlack = _mm256_sub_pd(_mm256_setzero_pd(), slack);
    Sides out;
    out.valid = _mm256_and_pd(_mm256_and_pd(ok, apart),
                              _mm256_and_pd(_mm256_cmp_pd(tn, slack, _CMP_GT_OQ),
                                            _mm256_cmp_pd(tn, _mm256_sub_pd(span, slack), _CMP_LT_OQ)));
    out.invalid = _mm256_and_pd(ok, _mm256_or_pd(_mm256_cmp_pd(tn, negSlack, _CMP_LT_OQ),
                                                 _mm256_cmp_pd(tn, _mm256_add_pd(span, slack), _CMP_GT_OQ)));
    const __m256d vwx = _mm256_sub_pd(_mm256_set1_pd(f.wx), xt), vwy = _mm256_sub_pd(_mm256_set1_pd(f.wy), yt);
    const __m256d vax = _mm256_sub_pd(_mm256_set1_pd(f.a0x), xt), vay = _mm256_sub_pd(_mm256_set1_pd(f.a0y), yt);
    const __m256d dw2 = _mm256_add_pd(_mm256_mul_pd(vwy, vwy), _mm256_mul_pd(vwx, vwx));
    const __m256d da2 = _mm256_add_pd(_mm256_mul_pd(vay, vay), _mm256_mul_pd(vax, vax));
    const __m256d L = _mm256_add_pd(_mm256_add_pd(_mm256_and_pd(vwx, absMask), _mm256_and_pd(vwy, absMask)),
                                    _mm256_add_pd(_mm256_and_pd(vax, absMask), _mm256_and_pd(vay, absMask)));
    const __m256d T = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(1.001 * kEpsilon), _mm256_add_pd(delta, delta)),
                                    _mm256_mul_pd(_mm256_set1_pd(8 * kUnit), L));
    out.rejects = _mm256_cmp_pd(
        _mm256_sub_pd(dw2, da2),
        _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(1.001), T), L),
                      _mm256_mul_pd(_mm256_set1_pd(4 * kUnit), _mm256_add_pd(dw2, da2))),
        _CMP_GT_OQ);
    return out;
}

/* proven[i]: point i's candidates are thrown out, by the witness or by lying off the search. */
__attribute__((target("avx2"))) void ProveBlockAvx2(const kPoint64f* q, unsigned n, const Proof& f, bool* proven)
{
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d eps = _mm256_set1_pd(kEpsilon), Z0 = _mm256_set1_pd(f.Z0);
    const __m256d wx = _mm256_set1_pd(f.wx), wy = _mm256_set1_pd(f.wy);
    const __m256d active = f.witnessActive ? _mm256_castsi256_pd(_mm256_set1_epi64x(-1)) : _mm256_setzero_pd();
    unsigned i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d p01 = _mm256_loadu_pd(&q[i].x), p23 = _mm256_loadu_pd(&q[i + 2].x);
        // Lanes hold points i, i + 2, i + 1, i + 3.
        const __m256d qx = _mm256_unpacklo_pd(p01, p23), qy = _mm256_unpackhi_pd(p01, p23);
        const __m256d Zq = _mm256_max_pd(_mm256_max_pd(_mm256_and_pd(qx, absMask), _mm256_and_pd(qy, absMask)), Z0);
        const __m256d nearW =
            _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(wx, qx), absMask), eps, _CMP_LE_OQ),
                          _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(wy, qy), absMask), eps, _CMP_LE_OQ));
        const __m256d witness = _mm256_andnot_pd(nearW, active);
        const Sides s0 = ProveSides(qx, qy, f.a0x, f.a0y, Zq, f);
        __m256d p = _mm256_and_pd(_mm256_and_pd(s0.valid, s0.rejects), witness);
        if (!f.second)
            p = _mm256_or_pd(p, s0.invalid);
        else if (_mm256_movemask_pd(_mm256_andnot_pd(p, s0.invalid)) != 0)
        {
            const Sides s1 = ProveSides(qx, qy, f.a1x, f.a1y, Zq, f);
            const __m256d second = _mm256_or_pd(s1.invalid, _mm256_and_pd(_mm256_and_pd(s1.valid, s1.rejects), witness));
            p = _mm256_or_pd(p, _mm256_and_pd(s0.invalid, second));
        }
        const int bits = _mm256_movemask_pd(p);
        proven[i] = (bits & 1) != 0;
        proven[i + 2] = (bits & 2) != 0;
        proven[i + 1] = (bits & 4) != 0;
        proven[i + 3] = (bits & 8) != 0;
    }
    for (; i < n; ++i)
        proven[i] = ProveOne(q[i].x, q[i].y, f);
}

/* PointPointDistance2d of every point from c, two at a time. */
void Distances(const kPoint64f* points, unsigned count, kPoint64f c, std::vector<double>& out)
{
    out.resize(count);
    const __m128d cv = _mm_set_pd(c.y, c.x);
    unsigned i = 0;
    for (; i + 1 < count; i += 2)
    {
        const __m128d d0 = _mm_sub_pd(_mm_loadu_pd(&points[i].x), cv);
        const __m128d d1 = _mm_sub_pd(_mm_loadu_pd(&points[i + 1].x), cv);
        const __m128d s0 = _mm_mul_pd(d0, d0), s1 = _mm_mul_pd(d1, d1);
        // dx^2 + dy^2 of each point: the sum does not depend on the order of its two terms.
        _mm_storeu_pd(&out[i], _mm_sqrt_pd(_mm_add_pd(_mm_unpacklo_pd(s0, s1), _mm_unpackhi_pd(s0, s1))));
    }
    for (; i < count; ++i)
        out[i] = PointPointDistance2d(points[i], c);
}

/* The largest of the values that are numbers (-DBL_MAX for none). MAXPD gives its second operand
 * where the first is not greater, so a NaN never enters; the largest does not depend on the order
 * in which the values are taken. */
double Largest(const double* v, unsigned count)
{
    __m128d m0 = _mm_set1_pd(-DBL_MAX), m1 = m0;
    unsigned i = 0;
    for (; i + 4 <= count; i += 4)
    {
        m0 = _mm_max_pd(_mm_loadu_pd(v + i), m0);
        m1 = _mm_max_pd(_mm_loadu_pd(v + i + 2), m1);
    }
    double lanes[4];
    _mm_storeu_pd(lanes, m0);
    _mm_storeu_pd(lanes + 2, m1);
    double r = -DBL_MAX;
    for (double d : lanes)
        r = d > r ? d : r;
    for (; i < count; ++i)
        r = v[i] > r ? v[i] : r;
    return r;
}

/* The first index from i on whose value lies within FLT_EPSILON of r (count for none). */
unsigned NextAt(const double* v, unsigned i, unsigned count, double r)
{
    while (i < count && !(std::fabs(r - v[i]) < kEpsilon))
        ++i;
    return i;
}

/* The check of one point at its squared distance sq from the candidate centre: true when it
 * rejects the candidate. A point on the circle by rule (within FLT_EPSILON of q or of a pair
 * point) takes the radius; below lo2 a point is plainly inside; the others take their distance,
 * and those within FLT_EPSILON of the radius are reached. */
inline bool CheckOne(const kPoint64f& p, double sq, bool rule, double r, double lo2, std::vector<kPoint3d64f>& reached)
{
    if (sq < lo2 && !rule)
        return false;
    double z = r;
    if (!rule)
    {
        z = std::sqrt(sq);
        if (z - r > kEpsilon)
            return true;
    }
    if (std::fabs(r - z) < kEpsilon)
        reached.push_back({p.x, p.y, z});
    return false;
}

inline bool Rule(const kPoint64f& p, const kPoint64f& q, const kPoint64f& a0, const kPoint64f& a1)
{
    return Coincide(p.x, p.y, q.x, q.y) || Coincide(a0.x, a0.y, p.x, p.y) || Coincide(a1.x, a1.y, p.x, p.y);
}

/* True when every point within FLT_EPSILON of c in each coordinate (on the circle by the rule)
 * lies at a squared distance from X of at least lo2, with a margin for the rounding of both. */
inline bool BoxBeyond(kPoint64f X, kPoint64f c, double lo2)
{
    const double bx = std::max(std::fabs(c.x - X.x) - kEpsilon, 0.0);
    const double by = std::max(std::fabs(c.y - X.y) - kEpsilon, 0.0);
    return (by * by + bx * bx) * (1 - 1e-12) >= lo2;
}

/* Every point against the candidate centre X and radius r, in input order, up to the first that
 * rejects it (then the witness, and true). */
bool Check(const kPoint64f* points, unsigned count, kPoint64f X, kPoint64f q, kPoint64f a0, kPoint64f a1, double r,
           double lo2, std::vector<kPoint3d64f>& reached, unsigned* witness)
{
    for (unsigned k = 0; k < count; ++k)
    {
        const kPoint64f& p = points[k];
        const double dx = p.x - X.x, dy = p.y - X.y;
        if (CheckOne(p, dy * dy + dx * dx, Rule(p, q, a0, a1), r, lo2, reached))
        {
            *witness = k;
            return true;
        }
    }
    return false;
}

/* The same, two points to a register: a pair of points plainly inside and off the rule is passed
 * at once, any other goes point by point. */
__attribute__((target("avx2"))) bool CheckAvx2(const kPoint64f* points, unsigned count, kPoint64f X, kPoint64f q,
                                               kPoint64f a0, kPoint64f a1, double r, double lo2,
                                               std::vector<kPoint3d64f>& reached, unsigned* witness)
{
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d eps = _mm256_set1_pd(kEpsilon), lo = _mm256_set1_pd(lo2);
    const __m256d xv = _mm256_set_pd(X.y, X.x, X.y, X.x), qv = _mm256_set_pd(q.y, q.x, q.y, q.x);
    const __m256d p0 = _mm256_set_pd(a0.y, a0.x, a0.y, a0.x), p1 = _mm256_set_pd(a1.y, a1.x, a1.y, a1.x);
    unsigned k = 0;
    if (lo2 > 0 && BoxBeyond(X, q, lo2) && BoxBeyond(X, a0, lo2) && BoxBeyond(X, a1, lo2))
    {
        // No point on the rule can be plainly inside: four points plainly inside pass at once.
        for (; k + 3 < count; k += 4)
        {
            const __m256d da = _mm256_sub_pd(_mm256_loadu_pd(&points[k].x), xv);
            const __m256d db = _mm256_sub_pd(_mm256_loadu_pd(&points[k + 2].x), xv);
            // dx^2 + dy^2 of points k, k + 2, k + 1, k + 3.
            const __m256d sq = _mm256_hadd_pd(_mm256_mul_pd(da, da), _mm256_mul_pd(db, db));
            if (_mm256_movemask_pd(_mm256_cmp_pd(sq, lo, _CMP_LT_OQ)) == 15)
                continue;
            double sqs[4];
            _mm256_storeu_pd(sqs, sq);
            const double ordered[4] = {sqs[0], sqs[2], sqs[1], sqs[3]};
            for (unsigned j = 0; j < 4; ++j)
            {
                const kPoint64f& p = points[k + j];
                if (CheckOne(p, ordered[j], Rule(p, q, a0, a1), r, lo2, reached))
                {
                    *witness = k + j;
                    return true;
                }
            }
        }
    }
    for (; k + 1 < count; k += 2)
    {
        const __m256d pv = _mm256_loadu_pd(&points[k].x);
        const __m256d d = _mm256_sub_pd(pv, xv);
        const __m256d d2 = _mm256_mul_pd(d, d);
        const __m256d sq = _mm256_hadd_pd(d2, d2);   // dx^2 + dy^2 of each point, in lanes 0 and 2
        const int inside = _mm256_movemask_pd(_mm256_cmp_pd(sq, lo, _CMP_LT_OQ)) & 5;
        const __m256d cq = _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(pv, qv), absMask), eps, _CMP_LE_OQ);
        const __m256d c0 = _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(pv, p0), absMask), eps, _CMP_LE_OQ);
        const __m256d c1 = _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(pv, p1), absMask), eps, _CMP_LE_OQ);
        // No coordinate near q or a pair point: neither point is on the circle by rule.
        if (inside == 5 && _mm256_movemask_pd(_mm256_or_pd(_mm256_or_pd(cq, c0), c1)) == 0)
            continue;
        const int nearQ = _mm256_movemask_pd(cq), near0 = _mm256_movemask_pd(c0), near1 = _mm256_movemask_pd(c1);
        const bool rule0 = (nearQ & 3) == 3 || (near0 & 3) == 3 || (near1 & 3) == 3;
        const bool rule1 = (nearQ & 12) == 12 || (near0 & 12) == 12 || (near1 & 12) == 12;
        double sqs[4];
        _mm256_storeu_pd(sqs, sq);
        if (CheckOne(points[k], sqs[0], rule0, r, lo2, reached))
        {
            *witness = k;
            return true;
        }
        if (CheckOne(points[k + 1], sqs[2], rule1, r, lo2, reached))
        {
            *witness = k + 1;
            return true;
        }
    }
    if (k < count)
    {
        const kPoint64f& p = points[k];
        const double dx = p.x - X.x, dy = p.y - X.y;
        if (CheckOne(p, dy * dy + dx * dx, Rule(p, q, a0, a1), r, lo2, reached))
        {
            *witness = k;
            return true;
        }
    }
    return false;
}

/* No candidate passes: the circle on the pair's diameter; one pair point has no diameter circle,
 * so the circle stays as it was. The contacts are the pair's. */
void PairCircle(const std::vector<kPoint64f>& pair, const std::vector<kPoint3d64f>& pairContacts, kPoint64f startCentre,
                kPoint64f* newCentre, double* newRadius, std::vector<kPoint3d64f>& contacts)
{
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

/* The same step as ShrinkCircle, by the same arithmetic, giving the same centre, radius and
 * contacts; only the working distances are not kept, which the fit does not read. A candidate is
 * dropped early only where one point proves it rejected: the point that rejected the last
 * checked candidate (each such point lies outside every later candidate circle that the search
 * reaches beyond it, so it is tried first). A full check skips the square root for points
 * plainly inside the circle. The candidates against the first pair point are worked out a block
 * at a time. */
void ShrinkFast(const kPoint64f* points, unsigned count, std::vector<kPoint3d64f>& contacts,
                std::vector<kPoint64f>& pair, const Line2d<kPoint64f>& searchLine, kPoint64f startCentre,
                kPoint64f endPoint, kPoint64f* newCentre, double* newRadius, std::vector<kPoint3d64f>& reached)
{
    std::vector<kPoint3d64f> pairContacts;
    for (const kPoint64f& a : pair)
        pairContacts.push_back({a.x, a.y, 0.0});

    Search search;
    search.line = searchLine;
    search.vertical = std::fabs(searchLine.dx) < FLT_EPSILON;
    search.m1 = searchLine.dy / searchLine.dx;
    search.c1 = searchLine.y - search.m1 * searchLine.x;
    search.S = startCentre;
    search.a = pair.empty() ? startCentre : pair[0];
    search.ex = endPoint.x - startCentre.x;
    search.ey = endPoint.y - startCentre.y;
    search.span = search.ex * search.ex + search.ey * search.ey;
    const double ex = search.ex, ey = search.ey, span = search.span;

    // The pair points for the rule test (a single pair point stands twice).
    const kPoint64f pair0 = pair.empty() ? kPoint64f{kNull, kNull} : pair[0];
    const kPoint64f pair1 = pair.size() < 2 ? pair0 : pair[1];
    unsigned witness = count;
    Candidates block;
    const bool avx2 = UseAvx2();

    // The cheap proofs need a search line with a finite slope and values well within range.
    Proof proof;
    proof.enabled = avx2 && !pair.empty() && !search.vertical && std::isfinite(search.m1) && std::isfinite(search.c1) &&
                    span > 0 && span < 1e300;
    proof.second = pair.size() >= 2;
    proof.m1 = search.m1;
    proof.c1 = search.c1;
    proof.M1 = 1 + std::fabs(search.m1);
    proof.Sx = startCentre.x;
    proof.Sy = startCentre.y;
    proof.ex = ex;
    proof.ey = ey;
    proof.E1 = std::fabs(ex) + std::fabs(ey);
    proof.span = span;
    proof.a0x = pair0.x;
    proof.a0y = pair0.y;
    proof.a1x = pair1.x;
    proof.a1y = pair1.y;
    proof.wx = proof.wy = 0;
    proof.witnessActive = false;
    const double Z0 = std::max({std::fabs(startCentre.x), std::fabs(startCentre.y), std::fabs(search.c1),
                                std::fabs(pair0.x), std::fabs(pair0.y), std::fabs(pair1.x), std::fabs(pair1.y)});
    proof.enabled = proof.enabled && Z0 <= 1e150;
    proof.Z0 = Z0;
    for (unsigned start = 0; start < count && !pair.empty(); start += kBlock)
    {
        const unsigned n = std::min(kBlock, count - start);
        const unsigned blockWitness = witness;
        const kPoint64f w = witness < count ? points[witness] : startCentre;
        const bool active = witness < count && !Excluded(w.x, w.y, pairContacts);
        // The points left after the cheap proofs, in input order.
        unsigned index[kBlock], m = 0;
        kPoint64f left[kBlock];
        if (proof.enabled)
        {
            proof.witnessActive = active;
            proof.wx = w.x;
            proof.wy = w.y;
            proof.Z0 = std::max(Z0, std::max(std::fabs(w.x), std::fabs(w.y)));
            bool proven[kBlock];
            ProveBlockAvx2(points + start, n, proof, proven);
            for (unsigned b = 0; b < n; ++b)
            {
                if (!proven[b])
                {
                    index[m] = start + b;
                    left[m++] = points[start + b];
                }
            }
        }
        else
        {
            for (unsigned b = 0; b < n; ++b)
            {
                index[m] = start + b;
                left[m++] = points[start + b];
            }
        }
        if (m == 0)
            continue;
        if (avx2)
            CandidateBlockAvx2(left, m, search, w, active, contacts, block);
        else
            CandidateBlock(left, m, search, w, active, contacts, block);

        for (unsigned b = 0; b < m; ++b)
        {
            const unsigned i = index[b];
            const kPoint64f& q = points[i];
            if (block.skip[b] && witness == blockWitness)
                continue;
            if (Excluded(q.x, q.y, contacts))
                continue;

            for (size_t ai = 0; ai < pair.size(); ++ai)
            {
                kPoint64f X;
                double r, dw2 = 0;
                bool known = false;
                if (ai == 0)
                {
                    if (!block.valid[b])
                        continue;
                    X = {block.x[b], block.y[b]};
                    r = block.r[b];
                    if (witness == blockWitness)
                    {
                        dw2 = block.dw[b];
                        known = true;
                    }
                }
                else
                {
                    X = LineLineIntersect2d(searchLine, LinePerpendicularBisector2d(q, pair[ai]));
                    if (X.x == kNull || X.y == kNull)
                        continue;
                    const double t = ((X.x - startCentre.x) * ex + (X.y - startCentre.y) * ey) / span;
                    if (!(t > 0 && t < 1))
                        continue;
                    r = PointPointDistance2d(X, pair[0]);
                }
                // Below lo the distance is certainly under r - FLT_EPSILON: neither outside nor on
                // the circle; above hi it is certainly over r + FLT_EPSILON.
                const double lo = r - 2 * kEpsilon - r * 1e-12;
                const double lo2 = lo > 0 ? lo * lo : -1.0;
                const double hi = r + 2 * kEpsilon + r * 1e-12;
                const double hi2 = hi * hi * (1 + 1e-12);
                if (witness < count && !Excluded(points[witness].x, points[witness].y, pairContacts) &&
                    !Coincide(points[witness].x, points[witness].y, q.x, q.y))
                {
                    const kPoint64f& w = points[witness];
                    if (!known)
                        dw2 = (w.y - X.y) * (w.y - X.y) + (w.x - X.x) * (w.x - X.x);
                    if (dw2 > hi2 || (dw2 >= lo2 && PointPointDistance2d(w, X) - r > kEpsilon))
                        break;
                }

                reached.clear();
                const bool rejected = avx2 ? CheckAvx2(points, count, X, q, pair0, pair1, r, lo2, reached, &witness)
                                           : Check(points, count, X, q, pair0, pair1, r, lo2, reached, &witness);
                if (!rejected)
                {
                    contacts.clear();
                    for (const kPoint3d64f& e : reached)
                    {
                        if (!Excluded(e.x, e.y, contacts))
                            contacts.push_back(e);
                    }
                    *newCentre = X;
                    *newRadius = r;
                    return;
                }
                break;
            }
        }
    }

    PairCircle(pair, pairContacts, startCentre, newCentre, newRadius, contacts);
}
}

void FitCircle_MCC_UseBaseline(bool baseline)
{
    baselineOnly.store(baseline, std::memory_order_relaxed);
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

    PairCircle(pair, pairContacts, startCentre, newCentre, newRadius, contacts);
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

    // The working distances from the centroid; the shrink steps after it keep none.
    std::vector<double> distance;
    Distances(points, count, c, distance);
    double r = Largest(distance.data(), count);

    std::vector<kPoint3d64f> contacts, reached;
    std::vector<kPoint64f> pair;
    for (unsigned i = NextAt(distance.data(), 0, count, r); i < count; i = NextAt(distance.data(), i + 1, count, r))
    {
        if (!Excluded(points[i].x, points[i].y, contacts))
            contacts.push_back({points[i].x, points[i].y, distance[i]});
    }

    if (contacts.size() == 1)
    {
        const kPoint64f p = {contacts[0].x, contacts[0].y};
        const double len = PointPointDistance2d(p, c);
        const Line2d<kPoint64f> ray = {p.x, p.y, (p.x - c.x) / len, (p.y - c.y) / len};
        pair.assign(1, p);
        ShrinkFast(points, count, contacts, pair, ray, c, p, &c, &r, reached);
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
        ShrinkFast(points, count, contacts, pair, bisector, c, mid, &c, &r, reached);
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
        Distances(points, count, fc, distance);
        double nearest = DBL_MAX;
        unsigned index = count;
        for (unsigned i = 0; i < count; ++i)
        {
            const double d = distance[i];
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
