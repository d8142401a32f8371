#define QO_SOURCE_PATH "QdkVisionLib/Fitting/Fit"

// The flushes below fix the order of every floating-point operation; a fused multiply-add
// would change the last bits of the plane.
#pragma GCC optimize("fp-contract=off")

#include <QdkVisionLib/Fitting/Fit.h>
#include <QdkVisionLib/Fitting/RowSums.h>
#include <QdkVisionLib/LinearAlgebra.h>

#include <kApi/kArray2.h>

#include <cfloat>
#include <cstdint>

namespace Qvl
{
namespace
{
/* The six centred products of one batch. They are kept modulo 2^64 (unsigned), as the fit is
 * defined on the low 64 bits of each sum. */
struct Batch
{
    uint64_t cc = 0, cr = 0, cz = 0, rr = 0, rz = 0, zz = 0;

    bool Empty() const { return (cc | cr | cz | rr | rz | zz) == 0; }
};

inline double AsDouble(uint64_t sum)
{
    return (double)(int64_t)sum;
}

inline void Flush(Batch& b, double M, double sx, double sy, double sz, double* A)
{
    A[0] += ((AsDouble(b.cc) * M) * sx) * sx;
    const double t = ((AsDouble(b.cr) * M) * sx) * sy;
    A[1] += t;
    A[3] += t;
    const double u = sz * ((AsDouble(b.cz) * M) * sx);
    A[2] += u;
    A[6] += u;
    A[4] += ((AsDouble(b.rr) * M) * sy) * sy;
    const double v = sz * ((AsDouble(b.rz) * M) * sy);
    A[5] += v;
    A[7] += v;
    A[8] += sz * (sz * (AsDouble(b.zz) * M));
    b = Batch();
}


/* The height layer and the mask as rows of the rectangle, or false when they cannot be read
 * there: a rectangle reaching outside the layer, or a mask smaller than the rectangle. */
bool Layout(const Surface& surface, const Rect2d<int>& rect, void* mask, const k16s** heights, kSize* heightPitch,
            const k8u** cells, kSize* maskPitch)
{
    if (surface.layers.empty() || surface.layers[0].IsNull() || !mask) return false;
    void* layer = surface.layers[0].Get();
    if (kArray2_ItemSize(layer) != sizeof(k16s) || kArray2_ItemSize(mask) != sizeof(k8u)) return false;

    const int64_t rows = (int64_t)kArray2_Length(layer, 0);
    const int64_t columns = (int64_t)kArray2_Length(layer, 1);
    const int64_t width = rect.width > 0 ? rect.width : 0;
    if (rect.x < 0 || rect.y < 0 || (int64_t)rect.x + width > columns || (int64_t)rect.y + rect.height > rows) return false;
    if ((int64_t)kArray2_Length(mask, 0) < rect.height || (int64_t)kArray2_Length(mask, 1) < width) return false;

    *heights = (const k16s*)kArray2_Data(layer);
    *heightPitch = (kSize)columns;
    *cells = (const k8u*)kArray2_Data(mask);
    *maskPitch = kArray2_Length(mask, 1);
    return true;
}
}

int FitPlane_AccumulateSums(const Surface& surface, const Rect2d<int>& rect, void* mask, kPoint3d64f* centroid, double* A)
{
    for (int k = 0; k < 9; ++k) A[k] = 0.0;
    const double sx = surface.scale.x, sy = surface.scale.y, sz = surface.scale.z;
    const double ox = surface.offset.x, oy = surface.offset.y, oz = surface.offset.z;

    if (rect.height <= 0) return 0;

    const k16s* heights = nullptr;
    const k8u* cells = nullptr;
    kSize heightPitch = 0, maskPitch = 0;
    if (!Layout(surface, rect, mask, &heights, &heightPitch, &cells, &maskPitch)) return 0;
    const int width = rect.width > 0 ? rect.width : 0;

    // First pass: count and plain sums. Per row the row index enters once, times the row's count.
    int64_t n = 0, sumC = 0, sumR = 0, sumH = 0;
    for (int r = 0; r < rect.height; ++r)
    {
        const k8u* m = cells + (kSize)r * maskPitch;
        const k16s* h = heights + ((kSize)rect.y + (kSize)r) * heightPitch + (kSize)rect.x;
        int64_t count = 0, columns = 0, raw = 0;
        Qvl::MaskedRowSums(m, h, width, &count, &columns, &raw);
        n += count;
        sumC += columns + count * rect.x;
        sumR += count * ((int64_t)rect.y + r);
        sumH += raw;
    }
    if (n < 4) return 0;

    // Keeps n * coordinate small; the centroid becomes the mean of the halved sums.
    while (n > 8192)
    {
        n >>= 1;
        sumC >>= 1;
        sumR >>= 1;
        sumH >>= 1;
    }
    const double M = 1.0 / (double)n;

    // Second pass: centred products in integers, flushed to doubles every 128 cells after the
    // first 129. Within a row the row term is constant, so its products are gathered as the
    // row term times the batch's sums (the same value modulo 2^64) and folded in before a flush
    // and at the row's end.
    const uint64_t un = (uint64_t)n;
    Batch batch;
    uint32_t counter = 0;
    uint32_t mark = 128;
    for (int r = 0; r < rect.height; ++r)
    {
        const k8u* m = cells + (kSize)r * maskPitch;
        const k16s* h = heights + ((kSize)rect.y + (kSize)r) * heightPitch + (kSize)rect.x;
        const uint64_t dr = un * (uint64_t)((int64_t)rect.y + r) - (uint64_t)sumR;
        const uint64_t drr = dr * dr;
        uint64_t count = 0, sumDc = 0, sumDz = 0;
        auto fold = [&]() {
            batch.cr += dr * sumDc;
            batch.rr += drr * count;
            batch.rz += dr * sumDz;
            count = sumDc = sumDz = 0;
        };
        const uint64_t dcFirst = un * (uint64_t)(int64_t)rect.x - (uint64_t)sumC;
        for (int c = 0; c < width; ++c)
        {
            if (!m[c]) continue;
            const uint64_t dc = dcFirst + un * (uint64_t)c;
            const uint64_t dz = un * (uint64_t)(int64_t)h[c] - (uint64_t)sumH;
            batch.cc += dc * dc;
            batch.cz += dc * dz;
            batch.zz += dz * dz;
            sumDc += dc;
            sumDz += dz;
            ++count;
            if (counter++ >= mark)
            {
                fold();
                Flush(batch, M, sx, sy, sz, A);
                mark += 128;
            }
        }
        fold();
    }
    if (!batch.Empty()) Flush(batch, M, sx, sy, sz, A);

    centroid->x = ox + ((double)sumC * M) * sx;
    centroid->y = oy + ((double)sumR * M) * sy;
    centroid->z = oz + sz * ((double)sumH * M);
    return 1;
}

void FitPlane(const Surface& surface, const Rect2d<int>& rect, void* mask, kPlane3d64f* plane)
{
    if (!plane) return;
    const double null = -DBL_MAX;
    plane->point = kPoint3d64f{null, null, null};
    plane->normal = kPoint3d64f{null, null, null};

    if (surface.layers.empty() || surface.layers[0].IsNull() || !mask) return;
    if ((int64_t)kArray2_Length(mask, 0) != rect.height || (int64_t)kArray2_Length(mask, 1) != rect.width) return;

    double A[9];
    double V[9];
    for (int k = 0; k < 9; ++k) A[k] = V[k] = 0.0;

    if (!FitPlane_AccumulateSums(surface, rect, mask, &plane->point, A)) return;

    DecomposeEigen(A, V, 3, 0);
    // Eigenvalues come out largest first: the last row is the direction of least spread.
    if (V[8] > 0)
    {
        plane->normal = kPoint3d64f{V[6], V[7], V[8]};
    }
    else
    {
        plane->normal = kPoint3d64f{-V[6], -V[7], -V[8]};
    }
}
}
