/* Transforms of the plane and of space, and the plane and line fits. */
#include <kW3d/kW3dTransform3d.h>
#include <kW3d/kW3dTransform2d.h>
#include <kS3d/kS3dPlane3d.h>
#include <kVs/kVsLine2d.h>
#include <kApi/kObject.h>
#include <cmath>

namespace xk
{
namespace
{
const k64f kPi = 3.141592653589793;

/* Row-major 3 x 4 view of a transform, so the products can loop. */
struct M34 { k64f m[3][4]; };

M34 Load(const kW3dTransform3d* t)
{
    return M34{{{t->xx, t->xy, t->xz, t->xt}, {t->yx, t->yy, t->yz, t->yt}, {t->zx, t->zy, t->zz, t->zt}}};
}

void Store(const M34& a, kW3dTransform3d* t)
{
    *t = kW3dTransform3d{a.m[0][0], a.m[0][1], a.m[0][2], a.m[0][3],
                         a.m[1][0], a.m[1][1], a.m[1][2], a.m[1][3],
                         a.m[2][0], a.m[2][1], a.m[2][2], a.m[2][3]};
}

/* b * a for affine 3 x 4 matrices: a applied first. */
M34 Compose(const M34& a, const M34& b)
{
    M34 r{};
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            k64f s = (j == 3) ? b.m[i][3] : 0.0;
            for (int k = 0; k < 3; ++k) s += b.m[i][k] * a.m[k][j];
            r.m[i][j] = s;
        }
    }
    return r;
}

struct M23 { k64f m[2][3]; };

M23 Load(const kW3dTransform2d* t) { return M23{{{t->xx, t->xy, t->xt}, {t->yx, t->yy, t->yt}}}; }

void Store(const M23& a, kW3dTransform2d* t)
{
    *t = kW3dTransform2d{a.m[0][0], a.m[0][1], a.m[0][2], a.m[1][0], a.m[1][1], a.m[1][2]};
}

M23 Compose(const M23& a, const M23& b)
{
    M23 r{};
    for (int i = 0; i < 2; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            k64f s = (j == 2) ? b.m[i][2] : 0.0;
            for (int k = 0; k < 2; ++k) s += b.m[i][k] * a.m[k][j];
            r.m[i][j] = s;
        }
    }
    return r;
}
}
}

using namespace xk;

kFx(kStatus) kW3dTransform3d_Identity(kW3dTransform3d* transform)
{
    kFAULT_POINT("kW3dTransform3d_Identity");
    if (!transform) return kERROR_PARAMETER;
    *transform = kW3dTransform3d{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    return kOK;
}

kFx(kStatus) kW3dTransform3d_Translate(const kW3dTransform3d* transform, k64f x, k64f y, k64f z, kW3dTransform3d* out)
{
    kFAULT_POINT("kW3dTransform3d_Translate");
    if (!transform || !out) return kERROR_PARAMETER;
    kW3dTransform3d r = *transform;
    r.xt += x;
    r.yt += y;
    r.zt += z;
    *out = r;
    return kOK;
}

kFx(kStatus) kW3dTransform3d_Rotate(const kW3dTransform3d* transform, k64f ax, k64f ay, k64f az, k64f angle, kW3dTransform3d* out)
{
    kFAULT_POINT("kW3dTransform3d_Rotate");
    if (!transform || !out) return kERROR_PARAMETER;
    k64f norm = std::sqrt(ax * ax + ay * ay + az * az);
    if (!(norm > 0.0) || !std::isfinite(norm)) return kERROR_PARAMETER;
    ax /= norm;
    ay /= norm;
    az /= norm;

    /* Rodrigues' rotation matrix. */
    k64f a = angle * kPi / 180.0;
    k64f c = std::cos(a), s = std::sin(a), v = 1.0 - c;
    M34 rot{{{c + ax * ax * v, ax * ay * v - az * s, ax * az * v + ay * s, 0.0},
             {ay * ax * v + az * s, c + ay * ay * v, ay * az * v - ax * s, 0.0},
             {az * ax * v - ay * s, az * ay * v + ax * s, c + az * az * v, 0.0}}};
    Store(Compose(Load(transform), rot), out);
    return kOK;
}

kFx(kStatus) kW3dTransform3d_Mul(const kW3dTransform3d* a, const kW3dTransform3d* b, kW3dTransform3d* out)
{
    kFAULT_POINT("kW3dTransform3d_Mul");
    if (!a || !b || !out) return kERROR_PARAMETER;
    Store(Compose(Load(a), Load(b)), out);
    return kOK;
}

kFx(kStatus) kW3dTransform3d_Apply(const kW3dTransform3d* t, k64f x, k64f y, k64f z, k64f* xOut, k64f* yOut, k64f* zOut)
{
    kFAULT_POINT("kW3dTransform3d_Apply");
    if (!t || !xOut || !yOut || !zOut) return kERROR_PARAMETER;
    k64f rx = t->xx * x + t->xy * y + t->xz * z + t->xt;
    k64f ry = t->yx * x + t->yy * y + t->yz * z + t->yt;
    k64f rz = t->zx * x + t->zy * y + t->zz * z + t->zt;
    *xOut = rx;
    *yOut = ry;
    *zOut = rz;
    return kOK;
}

kFx(kStatus) kW3dTransform3d_ApplyNPoint3d64f(const kW3dTransform3d* t, const kPoint3d64f* input, kSize count, kPoint3d64f* output)
{
    kFAULT_POINT("kW3dTransform3d_ApplyNPoint3d64f");
    if (!t) return kERROR_PARAMETER;
    if (count == 0) return kOK;
    if (!input || !output) return kERROR_PARAMETER;
    for (kSize i = 0; i < count; ++i)
    {
        /* Read the whole point before writing, so input == output works. */
        k64f x = input[i].x, y = input[i].y, z = input[i].z;
        output[i].x = t->xx * x + t->xy * y + t->xz * z + t->xt;
        output[i].y = t->yx * x + t->yy * y + t->yz * z + t->yt;
        output[i].z = t->zx * x + t->zy * y + t->zz * z + t->zt;
    }
    return kOK;
}

kFx(kStatus) kW3dTransform2d_Identity(kW3dTransform2d* transform)
{
    kFAULT_POINT("kW3dTransform2d_Identity");
    if (!transform) return kERROR_PARAMETER;
    *transform = kW3dTransform2d{1, 0, 0, 0, 1, 0};
    return kOK;
}

kFx(kStatus) kW3dTransform2d_Translate(const kW3dTransform2d* transform, k64f x, k64f y, kW3dTransform2d* out)
{
    kFAULT_POINT("kW3dTransform2d_Translate");
    if (!transform || !out) return kERROR_PARAMETER;
    kW3dTransform2d r = *transform;
    r.xt += x;
    r.yt += y;
    *out = r;
    return kOK;
}

kFx(kStatus) kW3dTransform2d_Rotate(const kW3dTransform2d* transform, k64f angle, kW3dTransform2d* out)
{
    kFAULT_POINT("kW3dTransform2d_Rotate");
    if (!transform || !out) return kERROR_PARAMETER;
    k64f a = angle * kPi / 180.0;
    k64f c = std::cos(a), s = std::sin(a);
    M23 rot{{{c, -s, 0.0}, {s, c, 0.0}}};
    Store(Compose(Load(transform), rot), out);
    return kOK;
}

kFx(kStatus) kW3dTransform2d_Mul(const kW3dTransform2d* a, const kW3dTransform2d* b, kW3dTransform2d* out)
{
    kFAULT_POINT("kW3dTransform2d_Mul");
    if (!a || !b || !out) return kERROR_PARAMETER;
    Store(Compose(Load(a), Load(b)), out);
    return kOK;
}

kFx(kStatus) kW3dTransform2d_Apply(const kW3dTransform2d* t, k64f x, k64f y, k64f* xOut, k64f* yOut)
{
    kFAULT_POINT("kW3dTransform2d_Apply");
    if (!t || !xOut || !yOut) return kERROR_PARAMETER;
    k64f rx = t->xx * x + t->xy * y + t->xt;
    k64f ry = t->yx * x + t->yy * y + t->yt;
    *xOut = rx;
    *yOut = ry;
    return kOK;
}

/* ---- fits ------------------------------------------------------------------------------ */

namespace xk
{
namespace
{
/* Cyclic Jacobi on a symmetric 3 x 3 matrix: values[i] with the unit eigenvector in column i of
 * vectors. Converges quadratically; a few sweeps reach the rounding floor. */
void SymmetricEigen3(const k64f in[3][3], k64f values[3], k64f vectors[3][3])
{
    k64f a[3][3];
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            a[i][j] = in[i][j];
            vectors[i][j] = (i == j) ? 1.0 : 0.0;
        }
    }
    for (int sweep = 0; sweep < 64; ++sweep)
    {
        k64f off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        if (off == 0.0) break;
        for (int p = 0; p < 2; ++p)
        {
            for (int q = p + 1; q < 3; ++q)
            {
                if (a[p][q] == 0.0) continue;
                k64f theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                k64f t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                k64f c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < 3; ++k)
                {
                    k64f akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k)
                {
                    k64f apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k)
                {
                    k64f vkp = vectors[k][p], vkq = vectors[k][q];
                    vectors[k][p] = c * vkp - s * vkq;
                    vectors[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    for (int i = 0; i < 3; ++i) values[i] = a[i][i];
}
}
}

kFx(kStatus) kS3dPlane3d_FitPoint64f(const kPoint3d64f* points, kSize count, kPlane3d64f* plane)
{
    kFAULT_POINT("kS3dPlane3d_FitPoint64f");
    if (!points || !plane) return kERROR_PARAMETER;
    if (count < 3) return kERROR_PARAMETER;

    /* Two passes: the centroid, then the scatter about it, which keeps far-off data accurate. */
    k64f cx = 0, cy = 0, cz = 0;
    for (kSize i = 0; i < count; ++i)
    {
        cx += points[i].x;
        cy += points[i].y;
        cz += points[i].z;
    }
    cx /= (k64f)count;
    cy /= (k64f)count;
    cz /= (k64f)count;

    k64f s[3][3] = {};
    for (kSize i = 0; i < count; ++i)
    {
        k64f d[3] = {points[i].x - cx, points[i].y - cy, points[i].z - cz};
        for (int r = 0; r < 3; ++r)
            for (int c = r; c < 3; ++c) s[r][c] += d[r] * d[c];
    }
    s[1][0] = s[0][1];
    s[2][0] = s[0][2];
    s[2][1] = s[1][2];
    if (!std::isfinite(s[0][0] + s[1][1] + s[2][2] + s[0][1] + s[0][2] + s[1][2])) return kERROR_PARAMETER;

    k64f values[3], vectors[3][3];
    xk::SymmetricEigen3(s, values, vectors);

    int order[3] = {0, 1, 2};   /* ascending eigenvalues */
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (values[order[j]] < values[order[i]]) { int t = order[i]; order[i] = order[j]; order[j] = t; }

    /* Collinear (or coincident) points spread in at most one direction. */
    k64f largest = values[order[2]], middle = values[order[1]];
    if (!(largest > 0.0) || middle <= largest * 1e-13) return kERROR_PARAMETER;

    k64f nx = vectors[0][order[0]], ny = vectors[1][order[0]], nz = vectors[2][order[0]];
    k64f len = std::sqrt(nx * nx + ny * ny + nz * nz);
    nx /= len;
    ny /= len;
    nz /= len;
    bool flip = nz < 0 || (nz == 0 && (ny < 0 || (ny == 0 && nx < 0)));
    if (flip) { nx = -nx; ny = -ny; nz = -nz; }

    plane->point = kPoint3d64f{cx, cy, cz};
    plane->normal = kPoint3d64f{nx, ny, nz};
    return kOK;
}

kFx(kStatus) kVsLine2d_FitPoint64f(const kPoint64f* points, kSize count, k64f* slope, k64f* intercept)
{
    kFAULT_POINT("kVsLine2d_FitPoint64f");
    if (!points || !slope || !intercept) return kERROR_PARAMETER;
    if (count < 2) return kERROR_PARAMETER;

    k64f mx = 0, my = 0, xMin = points[0].x, xMax = points[0].x;
    for (kSize i = 0; i < count; ++i)
    {
        mx += points[i].x;
        my += points[i].y;
        if (points[i].x < xMin) xMin = points[i].x;
        if (points[i].x > xMax) xMax = points[i].x;
    }
    /* No spread, or a spread lost in the rounding of the values themselves. */
    k64f scale = std::fmax(std::fabs(xMin), std::fabs(xMax));
    if (!(xMax - xMin > scale * 1e-12)) return kERROR_PARAMETER;

    mx /= (k64f)count;
    my /= (k64f)count;
    k64f sxx = 0, sxy = 0;
    for (kSize i = 0; i < count; ++i)
    {
        k64f dx = points[i].x - mx;
        sxx += dx * dx;
        sxy += dx * (points[i].y - my);
    }
    k64f b = sxy / sxx;
    if (!std::isfinite(b)) return kERROR_PARAMETER;
    *slope = b;
    *intercept = my - b * mx;
    return kOK;
}
