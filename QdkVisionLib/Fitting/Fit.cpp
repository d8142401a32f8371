#define QO_SOURCE_PATH "QdkVisionLib/Fitting/Fit"

// The flushes below fix the order of every floating-point operation; a fused multiply-add
// would change the last bits of the plane.
#pragma GCC optimize("fp-contract=off")

#include <QdkVisionLib/Fitting/Fit.h>
#include <QdkVisionLib/Fitting/RowSums.h>
#include <QdkVisionLib/LinearAlgebra.h>

#include <kApi/kArray2.h>
#include <kApi/kParallel.h>
#include <kApi/kThreadPool.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <new>
#include <vector>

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

namespace
{
/* ---- the same two passes on slices of rows ----------------------------------------------------
 * Integer sums are split freely. The batches are fixed by the count of cells before each one, so
 * every row learns the counter of its first cell from the first pass; a slice adds its rows'
 * products into the batches they fall in, and the batches are flushed in order afterwards. Rows
 * go in groups of a bounded number of batches, so the batch store stays small. */

struct Rows
{
    const k16s* heights;
    kSize heightPitch;
    const k8u* cells;
    kSize maskPitch;
    Rect2d<int> rect;
    int width;
};

struct FirstPassJob
{
    Rows rows;
    int64_t* count;     // per row
    int64_t* columns;   // per row, from the row's first cell
    int64_t* raw;       // per row
};

kStatus FirstPassSlice(void* receiver, void*, kParallelArgs* args)
{
    const FirstPassJob& job = *(const FirstPassJob*)receiver;
    const Rows& w = job.rows;
    const kSize begin = kParallelArgs_Begin(args, 0, (kSize)w.rect.height);
    const kSize end = kParallelArgs_End(args, 0, (kSize)w.rect.height);
    for (kSize r = begin; r < end; ++r)
    {
        const k8u* m = w.cells + r * w.maskPitch;
        const k16s* h = w.heights + ((kSize)w.rect.y + r) * w.heightPitch + (kSize)w.rect.x;
        Qvl::MaskedRowSums(m, h, w.width, &job.count[r], &job.columns[r], &job.raw[r]);
    }
    return kOK;
}

/* The batch that the cell with counter value t (cells before it) falls in: 0 .. 128 make the first. */
inline uint64_t BatchOf(uint64_t t)
{
    return t == 0 ? 0 : (t - 1) / 128;
}

inline void Add(Batch& into, const Batch& b)
{
    into.cc += b.cc;
    into.cr += b.cr;
    into.cz += b.cz;
    into.rr += b.rr;
    into.rz += b.rz;
    into.zz += b.zz;
}

struct SecondPassJob
{
    Rows rows;
    uint64_t un, sumC, sumR, sumH;
    const int64_t* count;       // per row
    const uint64_t* start;      // per row: the counter of its first selected cell
    int firstRow;               // of the group
    int rowCount;
    uint64_t firstBatch;
    Batch* batches;             // the group's batches from firstBatch; a batch that starts inside
                                // a row is written by that row alone
    Batch* heads;               // per row of the group: its part of the batch it starts in
};

kStatus SecondPassSlice(void* receiver, void*, kParallelArgs* args)
{
    const SecondPassJob& job = *(const SecondPassJob*)receiver;
    const Rows& w = job.rows;
    const kSize begin = kParallelArgs_Begin(args, 0, (kSize)job.rowCount);
    const kSize end = kParallelArgs_End(args, 0, (kSize)job.rowCount);
    for (kSize g = begin; g < end; ++g)
    {
        const kSize r = (kSize)job.firstRow + g;
        job.heads[g] = Batch();
        if (job.count[r] == 0) continue;

        const k8u* m = w.cells + r * w.maskPitch;
        const k16s* h = w.heights + ((kSize)w.rect.y + r) * w.heightPitch + (kSize)w.rect.x;
        const uint64_t un = job.un;
        const uint64_t dr = un * (uint64_t)((int64_t)w.rect.y + (int64_t)r) - job.sumR;
        const uint64_t drr = dr * dr;
        const uint64_t dcFirst = un * (uint64_t)(int64_t)w.rect.x - job.sumC;

        uint64_t t = job.start[r];
        uint64_t batch = BatchOf(t);
        uint64_t next = 128 * (batch + 1) + 1;   // the first counter of the next batch
        Batch* target = &job.heads[g];
        // Plain locals: nothing written through target can be taken to change them.
        uint64_t cc = 0, cz = 0, zz = 0;
        uint64_t count = 0, sumDc = 0, sumDz = 0;
        auto hand = [&]() {
            Batch part;
            part.cc = cc;
            part.cz = cz;
            part.zz = zz;
            part.cr = dr * sumDc;
            part.rr = drr * count;
            part.rz = dr * sumDz;
            Add(*target, part);
            cc = cz = zz = 0;
            count = sumDc = sumDz = 0;
        };
        for (int c = 0; c < w.width; ++c)
        {
            if (!m[c]) continue;
            if (t == next)
            {
                hand();
                ++batch;
                next += 128;
                target = &job.batches[batch - job.firstBatch];
            }
            const uint64_t dc = dcFirst + un * (uint64_t)c;
            const uint64_t dz = un * (uint64_t)(int64_t)h[c] - job.sumH;
            cc += dc * dc;
            cz += dc * dz;
            zz += dz * dz;
            sumDc += dc;
            sumDz += dz;
            ++count;
            ++t;
        }
        hand();
    }
    return kOK;
}

/* Worth slicing: more than one slice to run on and enough rows and cells for them. */
bool Sliced(const Rect2d<int>& rect, int width)
{
    kSize slices = kParallel_SliceCount();
    if (slices == 0) slices = kThreadPool_Count(kThreadPool_Default());
    return slices > 1 && rect.height >= 16 && (int64_t)rect.height * width >= 65536;
}

/* Both passes on slices: 1 with the sums, centroid and A as the plain passes give them; 0 when a
 * working array or the executor failed (A untouched), so that the plain passes run instead; -1
 * for fewer than 4 cells. */
int AccumulateSliced(const Rows& w, const double s[3], const double o[3], kPoint3d64f* centroid, double* A)
{
    const kSize rows = (kSize)w.rect.height;
    std::vector<int64_t> count, columns, raw;
    std::vector<uint64_t> start;
    try
    {
        count.resize(rows);
        columns.resize(rows);
        raw.resize(rows);
        start.resize(rows);
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    FirstPassJob first{w, count.data(), columns.data(), raw.data()};
    if (kParallel_Execute(FirstPassSlice, &first, kNULL) != kOK) return 0;

    int64_t n = 0, sumC = 0, sumR = 0, sumH = 0;
    for (kSize r = 0; r < rows; ++r)
    {
        start[r] = (uint64_t)n;
        n += count[r];
        sumC += columns[r] + count[r] * w.rect.x;
        sumR += count[r] * ((int64_t)w.rect.y + (int64_t)r);
        sumH += raw[r];
    }
    if (n < 4) return -1;
    // The plain pass counts in 32 bits; beyond that it is left to it.
    if (n > 0x7FFFFFFF) return 0;
    const uint64_t total = (uint64_t)n;

    while (n > 8192)
    {
        n >>= 1;
        sumC >>= 1;
        sumR >>= 1;
        sumH >>= 1;
    }
    const double M = 1.0 / (double)n;

    // Groups of rows spanning at most this many batches (a longer row makes its own group).
    const uint64_t kGroupBatches = 8192;
    auto span = [&](kSize from, kSize to) -> uint64_t {   // batches of rows [from, to)
        const uint64_t t0 = start[from];
        const uint64_t t1 = to < rows ? start[to] : total;
        return t1 > t0 ? BatchOf(t1 - 1) - BatchOf(t0) + 1 : 0;
    };
    std::vector<kSize> groupEnds;
    uint64_t most = 1;
    try
    {
        kSize from = 0;
        while (from < rows)
        {
            kSize to = from + 1;
            while (to < rows && span(from, to + 1) <= kGroupBatches) ++to;
            most = std::max(most, span(from, to));
            groupEnds.push_back(to);
            from = to;
        }
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    std::vector<Batch> batches, heads;
    try
    {
        batches.resize(most);
        heads.resize(rows);
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }

    double sums[9];
    for (int k = 0; k < 9; ++k) sums[k] = 0.0;
    Batch carry;   // the batch left open at the end of the previous group
    kSize from = 0;
    for (kSize to : groupEnds)
    {
        const uint64_t t0 = start[from];
        const uint64_t t1 = to < rows ? start[to] : total;
        if (t1 > t0)
        {
            const uint64_t firstBatch = BatchOf(t0);
            const uint64_t lastBatch = BatchOf(t1 - 1);
            std::fill(batches.begin(), batches.begin() + (long)(lastBatch - firstBatch + 1), Batch());
            SecondPassJob job{w, (uint64_t)n, (uint64_t)sumC, (uint64_t)sumR, (uint64_t)sumH, count.data(), start.data(),
                              (int)from, (int)(to - from), firstBatch, batches.data(), heads.data()};
            if (kParallel_Execute(SecondPassSlice, &job, kNULL) != kOK) return 0;
            for (kSize r = from; r < to; ++r)
            {
                if (count[r] > 0) Add(batches[BatchOf(start[r]) - firstBatch], heads[r - from]);
            }
            Add(batches[0], carry);
            carry = Batch();
            // A batch is flushed once its last cell, counter 128 (b + 1), has been added.
            for (uint64_t b = firstBatch; b <= lastBatch; ++b)
            {
                if (128 * (b + 1) <= t1 - 1) Flush(batches[b - firstBatch], M, s[0], s[1], s[2], sums);
                else carry = batches[b - firstBatch];
            }
        }
        from = to;
    }
    if (!carry.Empty()) Flush(carry, M, s[0], s[1], s[2], sums);

    for (int k = 0; k < 9; ++k) A[k] = sums[k];
    centroid->x = o[0] + ((double)sumC * M) * s[0];
    centroid->y = o[1] + ((double)sumR * M) * s[1];
    centroid->z = o[2] + s[2] * ((double)sumH * M);
    return 1;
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

    if (Sliced(rect, width))
    {
        const Rows rows{heights, heightPitch, cells, maskPitch, rect, width};
        const double s[3] = {sx, sy, sz};
        const double o[3] = {ox, oy, oz};
        const int sliced = AccumulateSliced(rows, s, o, centroid, A);
        if (sliced == 1) return 1;
        if (sliced < 0) return 0;
    }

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
