/*
 * Rotates a uniform height surface, with its intensity if it has one, about a vertical axis and
 * shifts the result in X and Y. At start the configuration is copied into the instance. For each
 * frame the centre, angle and translation are settled first, then the rotated input's bounding box
 * fixes the output grid. Each output cell is mapped back into the input and sampled there, so the
 * output has no holes from rounding. Rows are shared out over parallel slices, which read the
 * common instance and write separate rows. The translation never enters the sampling; it is only
 * added to the offset of the finished surface.
 */
#include "petrel.h"

#include <QdkFrame.h>
#include <Qdk/QdkFeature.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolInput.h>
#include <Qdk/QdkToolOutput.h>
#include <QdkHelperLib/QhlImageUtils.h>
#include <QdkHelperLib/QhlOutputUtils.h>
#include <QdkHelperLib/QhlTransformUtils.h>

#include <algorithm>
#include <immintrin.h>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

kAssembly xxXoAsm_petrel_assembly = kNULL;
kType xxpetrel_type = kNULL;

QDK_FRAME_ENTRY_POINTS(XoAsm_petrel_Construct, "1.0.0.0", "6.1.32.12")

kStatus XoAsm_petrel_Construct(kAssembly* assembly)
{
    static const kAssemblyConstructFx dependencies[] = {QdkLib_Construct};
    // The count of 1 must match the length of the dependencies array, since the array is passed as
    // a bare pointer.
    const QdkFrame::AssemblyInfo info{"XoAsm_petrel", kPlugin_AssemblyVersion(), kPlugin_PlatformVersion(), dependencies, 1,
                                      xxpetrel_Register, "petrel"};
    return QdkFrame::ConstructAssembly(assembly, &xxXoAsm_petrel_assembly, info);
}

kStatus xxpetrel_Register(kAssembly assembly)
{
    using QdkFrame::Bind;
    const QdkFrame::Method methods[] = {
        Bind(0, petrel_VRelease, "VRelease"),
        Bind(11, petrel_VInit, "VInit"),
        Bind(9, petrel_VName, "VName"),
        Bind(10, petrel_VDescribe, "VDescribe"),
        Bind(26, petrel_VUpdateConfigInstanced, "VUpdateConfigInstanced"),
        Bind(19, petrel_VStart, "VStart"),
        Bind(20, petrel_VStop, "VStop"),
        Bind(21, petrel_VProcess, "VProcess"),
    };
    // The instance size given here has to cover all of petrelClass, because petrel_VInit clears
    // memory up to that size.
    return QdkFrame::RegisterClass(assembly, &xxpetrel_type, "petrel", sizeof(petrelClass), methods);
}

namespace
{
// The lowest 16-bit value marks a cell without data. It must never enter an interpolation, as one
// such corner would drag the mix far below the real heights.
const k16s kNullHeight = -32768;
const k64f kPi = 3.141592653589793;

/* Pixel indices beyond this cannot be held by the grid's 32-bit fields. */
const k64f kPixelLimit = 1.0e9;

// Takes a void pointer so that it serves both the tool handle of the framework methods and the
// receiver that the parallel call hands to petrel_ParallelSlice.
inline petrel Self(void* tool)
{
    return reinterpret_cast<petrel>(tool);
}

// Evaluates the expression once and returns its status from the enclosing function or lambda on
// failure. It skips whatever follows, so it does not belong between the creation of the output
// arrays and their destruction in petrel_VProcess, which carries a status variable instead.
#define PETREL_TEST(EXPR)                   \
    do                                      \
    {                                       \
        kStatus petrelStatus_ = (EXPR);     \
        if (petrelStatus_ != kOK) return petrelStatus_; \
    } while (0)

/* A value that the grid arithmetic can use: a null (-DBL_MAX) or non-finite centre, angle or
 * translation would turn the grid into infinities. */
inline bool Usable(k64f value)
{
    // -DBL_MAX is itself a finite number, so the first test alone would let a null value through.
    return std::isfinite(value) && value != -DBL_MAX;
}

/* Rounds halves away from zero; |value| is below the grid size, so the conversion is safe. */
inline k64s RoundIndex(k64f value)
{
    // For example 2.5 gives 3, -0.4 becomes -0.9 and truncates to 0, and -0.5 becomes -1.0 and
    // gives -1, which callers must reject as an index.
    return (k64s)(value > 0 ? value + 0.5 : value - 0.5);
}

/* What one slice reads and writes. */
struct SliceView
{
    // The row pointers are borrowed from vectors local to petrel_TransformPointsFromRegion and are
    // valid only while its parallel call runs.
    const k16s* const* heights;
    const k8u* const* intensities;
    k64s columns;
    k64s rows;
    k16s* outHeights;
    k8u* outIntensity;
    k64s width;
    // Rows evenly spaced in memory: row r starts at base + r * stride (else base is null).
    const k16s* heightBase;
    const k8u* intensityBase;
    // Strides count items, not bytes, and are used only together with a base that is not null.
    k64s heightStride;
    k64s intensityStride;
};

/* The common spacing of the rows, in items, or 0 when they are not evenly spaced. */
template <typename T>
k64s RowStride(const T* const* rowPointers, k64s rows)
{
    // Returns 0 for a null table, as when the frame has no intensity, and a single row also ends
    // with stride 0. Rows at base, base + 1024 and base + 2048 give 1024; moving the third to base
    // + 2050 gives 0. The caller compares the result with the column count, so 0 leads to the
    // scalar path.
    if (!rowPointers || rows < 1) return 0;
    const k64s stride = rows > 1 ? (k64s)(rowPointers[1] - rowPointers[0]) : 0;
    for (k64s r = 1; r < rows; ++r)
    {
        if (rowPointers[r] != rowPointers[0] + r * stride) return 0;
    }
    return stride;
}

/* The nearest cell: any cell of the grid, the last column and row included. */
template <bool WithIntensity>
inline void SampleNearest(const SliceView& view, k64f u, k64f v, k16s* height, k8u* intensity, bool copyNullIntensity)
{
    // Written as a negated range test so that a position that is not a number is refused too. It
    // also bounds the values before they are converted to integers.
    if (!(u > -1.0 && u < (k64f)view.columns && v > -1.0 && v < (k64f)view.rows)) return;
    const k64s iu = RoundIndex(u);
    const k64s iv = RoundIndex(v);
    // Rounding can still leave the grid after the first test: with 100 columns, u = 99.6 passes it
    // and rounds to 100, and u = -0.7 rounds to -1.
    if (iu < 0 || iu >= view.columns || iv < 0 || iv >= view.rows) return;
    const k16s h = view.heights[iv][iu];
    // A null input cell writes nothing, so the output keeps the null that SampleRows filled in.
    if (h != kNullHeight) *height = h;
    // The flag separates two cases. Plain nearest neighbour leaves intensity at zero where the
    // height is null, while the bilinear fallback copies the intensity of a null cell as well.
    if (WithIntensity && (h != kNullHeight || copyNullIntensity)) *intensity = view.intensities[iv][iu];
}

template <bool WithIntensity>
inline void SampleBilinear(const SliceView& view, k64f u, k64f v, k16s* height, k8u* intensity)
{
    // The upper limits are strict and one short of the last index, because the cells at iu0 + 1
    // and iv0 + 1 are read too. With 100 columns, u = 98.9 uses columns 98 and 99, while u = 99.0
    // goes to the nearest cell.
    if (u >= 0.0 && u < (k64f)(view.columns - 1) && v >= 0.0 && v < (k64f)(view.rows - 1))
    {
        // u and v are not negative here, so truncation is the same as rounding down and the
        // fractions below lie in 0 to 1, 1 excluded.
        const k64s iu0 = (k64s)u;
        const k64s iv0 = (k64s)v;
        const k16s* row0 = view.heights[iv0] + iu0;
        const k16s* row1 = view.heights[iv0 + 1] + iu0;
        if (row0[0] != kNullHeight && row0[1] != kNullHeight && row1[0] != kNullHeight && row1[1] != kNullHeight)
        {
            const k64f fu = u - (k64f)iu0;
            const k64f fv = v - (k64f)iv0;
            // Mixes along the columns first, then along the rows. Top cells 100 and 200 with fu =
            // 0.25 give 125, bottom cells 300 and 400 give 325, and fv = 0.5 gives 225. The final
            // cast drops the fraction towards zero. Mix4 repeats this order of operations, so a
            // change here must be made there as well.
            const k64f top = row0[0] * (1.0 - fu) + row0[1] * fu;
            const k64f bottom = row1[0] * (1.0 - fu) + row1[1] * fu;
            *height = (k16s)(bottom * fv + top * (1.0 - fv));
            if (WithIntensity)
            {
                const k8u* i0 = view.intensities[iv0] + iu0;
                const k8u* i1 = view.intensities[iv0 + 1] + iu0;
                const k64f itop = i0[0] * (1.0 - fu) + i0[1] * fu;
                const k64f ibottom = i1[0] * (1.0 - fu) + i1[1] * fu;
                *intensity = (k8u)(ibottom * fv + itop * (1.0 - fv));
            }
            // Returns only after a full interpolation. With any null among the four cells, control
            // falls through to the nearest cell.
            return;
        }
    }
    // An incomplete neighbourhood: the nearest cell, with its intensity.
    SampleNearest<WithIntensity>(view, u, v, height, intensity, true);
}

/* The input pixel position of output cell (0, row): the reverse transform of the cell's world
 * position. Every row starts here, so that no row depends on where its slice begins. */
inline kStatus RowStart(const petrelClass* self, kSize row, k64f* rowU, k64f* rowV)
{
    const QhlInputData& in = self->input;
    const QhlRect3d32s& rect = self->outRect;
    // rect.x counts cells from the input's own origin and may be negative, as a rotated surface
    // can reach past it. With an offset of 10, a scale of 0.1 and rect.x = -5, X is 9.5.
    const k64f X = in.offsetX + rect.x * in.scaleX;
    // The row becomes signed before rect.y is added; with a negative rect.y an unsigned sum would
    // wrap round to a huge value.
    const k64f Y = in.offsetY + (k64f)((k64s)row + rect.y) * in.scaleY;
    k64f Xr = 0, Yr = 0, Zr = 0;
    PETREL_TEST(kW3dTransform3d_Apply(&self->reverse, X, Y, 0.0, &Xr, &Yr, &Zr));
    *rowU = (Xr - in.offsetX) / in.scaleX;
    *rowV = (Yr - in.offsetY) / in.scaleY;
    return kOK;
}

/* Nearest neighbour for four rows at once: lane k is row first + k and keeps that row's own
 * position chain (the same additions in the same order as a row on its own); the range test, the
 * rounding and the index checks are SampleNearest's, lane by lane, and the copy is scalar. The
 * caller makes sure that every cell index of the grid fits 32 bits. */
template <bool WithIntensity>
__attribute__((target("avx2"))) void NearestRows4Avx2(const SliceView& view, k64f scx, k64f scy, const k64f* u0,
                                                      const k64f* v0, k16s* const* outH, k8u* const* outI)
{
    __m256d U = _mm256_loadu_pd(u0), V = _mm256_loadu_pd(v0);
    const __m256d stepU = _mm256_set1_pd(scx), stepV = _mm256_set1_pd(scy);
    const __m256d minusOne = _mm256_set1_pd(-1.0), zero = _mm256_setzero_pd(), half = _mm256_set1_pd(0.5);
    const __m256d columns = _mm256_set1_pd((k64f)view.columns), rows = _mm256_set1_pd((k64f)view.rows);
    const __m128i minusOneI = _mm_set1_epi32(-1);
    const __m128i columnsI = _mm_set1_epi32((k32s)view.columns), rowsI = _mm_set1_epi32((k32s)view.rows);
    // Narrowing the stride to 32 bits is allowed only because SampleRows checks it, and its
    // product with the row count, against 2 to the power 30 before choosing this path.
    const __m128i heightStride = _mm_set1_epi32((k32s)view.heightStride);
    const __m128i intensityStride = _mm_set1_epi32(WithIntensity ? (k32s)view.intensityStride : 0);
    const k16s* heights = view.heightBase;
    const k8u* intensities = view.intensityBase;
    k16s* const h0 = outH[0];
    k16s* const h1 = outH[1];
    k16s* const h2 = outH[2];
    k16s* const h3 = outH[3];
    k8u* const i0 = WithIntensity ? outI[0] : nullptr;
    k8u* const i1 = WithIntensity ? outI[1] : nullptr;
    k8u* const i2 = WithIntensity ? outI[2] : nullptr;
    k8u* const i3 = WithIntensity ? outI[3] : nullptr;
    alignas(16) k32s at[4], intensityAt[4];
    for (k64s c = 0; c < view.width; ++c)
    {
        // The ordered comparisons are false for values that are not numbers, so such a lane is
        // dropped just as the scalar test drops it.
        const __m256d inside = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(U, minusOne, _CMP_GT_OQ), _mm256_cmp_pd(U, columns, _CMP_LT_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(V, minusOne, _CMP_GT_OQ), _mm256_cmp_pd(V, rows, _CMP_LT_OQ)));
        // One bit for each lane. When all four rows are outside the input, the column costs only
        // the test and the two additions at the end.
        int lanes = _mm256_movemask_pd(inside);
        if (lanes)
        {
            // Halves away from zero, then truncated: RoundIndex.
            const __m256d ru = _mm256_blendv_pd(_mm256_sub_pd(U, half), _mm256_add_pd(U, half), _mm256_cmp_pd(U, zero, _CMP_GT_OQ));
            const __m256d rv = _mm256_blendv_pd(_mm256_sub_pd(V, half), _mm256_add_pd(V, half), _mm256_cmp_pd(V, zero, _CMP_GT_OQ));
            // A lane outside the range may hold a meaningless integer here. That does no harm,
            // because its bit in lanes is already clear and the later mask can only clear more
            // bits.
            const __m128i iu = _mm256_cvttpd_epi32(ru), iv = _mm256_cvttpd_epi32(rv);
            const __m128i cell = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(iu, minusOneI), _mm_cmplt_epi32(iu, columnsI)),
                                               _mm_and_si128(_mm_cmpgt_epi32(iv, minusOneI), _mm_cmplt_epi32(iv, rowsI)));
            // Removes lanes whose rounding reached -1 or the column or row count, the second check
            // of SampleNearest.
            lanes &= _mm_movemask_ps(_mm_castsi128_ps(cell));
            // The index into the evenly spaced rows: row 2 with stride 1024 and column 5 gives
            // 2053. It is computed for rejected lanes too, but those entries are never used.
            _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(_mm_mullo_epi32(iv, heightStride), iu));
            if (WithIntensity)
                _mm_store_si128(reinterpret_cast<__m128i*>(intensityAt), _mm_add_epi32(_mm_mullo_epi32(iv, intensityStride), iu));
            auto copy = [&](int k, k16s* h, k8u* i) {
                // The lane bit must be tested before the load, since a rejected lane's index may
                // point outside the input.
                if (!(lanes & (1 << k))) return;
                const k16s value = heights[at[k]];
                // Skips height and intensity together, which matches SampleNearest when
                // copyNullIntensity is false.
                if (value == kNullHeight) return;
                h[c] = value;
                if (WithIntensity) i[c] = intensities[intensityAt[k]];
            };
            copy(0, h0, i0);
            copy(1, h1, i1);
            copy(2, h2, i2);
            copy(3, h3, i3);
        }
        // The step is added whether or not a lane was inside, because a row may enter the input at
        // a later column.
        U = _mm256_add_pd(U, stepU);
        V = _mm256_add_pd(V, stepV);
    }
}

/* SampleBilinear's formula on four lanes: a, b the top pair and c, d the bottom pair of cells. */
__attribute__((target("avx2"))) inline __m128i Mix4(const k32s* a, const k32s* b, const k32s* c, const k32s* d, __m256d fu,
                                                     __m256d gu, __m256d fv, __m256d gv)
{
    // Built lane by lane: one wide load over four narrow stores would wait for them to drain.
    const __m256d A = _mm256_cvtepi32_pd(_mm_setr_epi32(a[0], a[1], a[2], a[3]));
    const __m256d B = _mm256_cvtepi32_pd(_mm_setr_epi32(b[0], b[1], b[2], b[3]));
    const __m256d C = _mm256_cvtepi32_pd(_mm_setr_epi32(c[0], c[1], c[2], c[3]));
    const __m256d D = _mm256_cvtepi32_pd(_mm_setr_epi32(d[0], d[1], d[2], d[3]));
    // gu and gv are 1 - fu and 1 - fv, worked out once by the caller and shared by the height and
    // the intensity mix.
    const __m256d top = _mm256_add_pd(_mm256_mul_pd(A, gu), _mm256_mul_pd(B, fu));
    const __m256d bottom = _mm256_add_pd(_mm256_mul_pd(C, gu), _mm256_mul_pd(D, fu));
    // Truncates towards zero like the scalar casts, so -10.7 gives -10 in both versions.
    return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(bottom, fv), _mm256_mul_pd(top, gv)));
}

/* Bilinear for four rows at once, lanes as in NearestRows4Avx2. A lane whose 2 x 2 cells lie
 * inside the grid and are all valid is interpolated in the vector with SampleBilinear's
 * operations in its order (each product and sum rounded as there); any other lane takes
 * SampleBilinear's fallback, the nearest cell, in scalar code at its own position. */
template <bool WithIntensity>
__attribute__((target("avx2"))) void BilinearRows4Avx2(const SliceView& view, k64f scx, k64f scy, const k64f* u0,
                                                       const k64f* v0, k16s* const* outH, k8u* const* outI)
{
    __m256d U = _mm256_loadu_pd(u0), V = _mm256_loadu_pd(v0);
    const __m256d stepU = _mm256_set1_pd(scx), stepV = _mm256_set1_pd(scy);
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    // One less than the counts, since each interpolation also reads the next column and the next
    // row.
    const __m256d lastU = _mm256_set1_pd((k64f)(view.columns - 1)), lastV = _mm256_set1_pd((k64f)(view.rows - 1));
    alignas(32) k64f u[4], v[4];
    alignas(16) k32s iu[4], iv[4];
    alignas(16) k32s h00[4] = {}, h10[4] = {}, h01[4] = {}, h11[4] = {};
    alignas(16) k32s i00[4] = {}, i10[4] = {}, i01[4] = {}, i11[4] = {};
    alignas(16) k32s height[4] = {}, intensity[4] = {};
    for (k64s c = 0; c < view.width; ++c)
    {
        const __m256d inside = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(U, zero, _CMP_GE_OQ), _mm256_cmp_pd(U, lastU, _CMP_LT_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(V, zero, _CMP_GE_OQ), _mm256_cmp_pd(V, lastV, _CMP_LT_OQ)));
        const int lanes = _mm256_movemask_pd(inside);
        // Collects the lanes that have all four cells; a lane inside the range with a null corner
        // stays out of it.
        int full = 0;
        __m128i IU = _mm256_cvttpd_epi32(U), IV = _mm256_cvttpd_epi32(V);
        if (lanes)
        {
            _mm_store_si128(reinterpret_cast<__m128i*>(iu), IU);
            _mm_store_si128(reinterpret_cast<__m128i*>(iv), IV);
            for (int k = 0; k < 4; ++k)
            {
                // Unused lanes take part in the mix with zeros and their results are ignored. The
                // intensity arrays are not cleared and may hold values of an earlier column, so
                // results may be taken only from lanes marked in full.
                h00[k] = h10[k] = h01[k] = h11[k] = 0;
                if (!(lanes & (1 << k))) continue;
                // The row index is widened before the multiplication, so this pointer arithmetic
                // runs in 64 bits.
                const k16s* row0 = view.heightBase + (k64s)iv[k] * view.heightStride + iu[k];
                const k16s* row1 = row0 + view.heightStride;
                if (row0[0] == kNullHeight || row0[1] == kNullHeight || row1[0] == kNullHeight || row1[1] == kNullHeight)
                    continue;
                h00[k] = row0[0];
                h10[k] = row0[1];
                h01[k] = row1[0];
                h11[k] = row1[1];
                if (WithIntensity)
                {
                    const k8u* irow0 = view.intensityBase + (k64s)iv[k] * view.intensityStride + iu[k];
                    const k8u* irow1 = irow0 + view.intensityStride;
                    i00[k] = irow0[0];
                    i10[k] = irow0[1];
                    i01[k] = irow1[0];
                    i11[k] = irow1[1];
                }
                // Set last, after the null test and the loads, so that a marked lane has all its
                // inputs in place.
                full |= 1 << k;
            }
        }
        if (full)
        {
            // The integer parts are the truncated positions from above, which makes these the same
            // fractions as in SampleBilinear for marked lanes.
            const __m256d fu = _mm256_sub_pd(U, _mm256_cvtepi32_pd(IU));
            const __m256d fv = _mm256_sub_pd(V, _mm256_cvtepi32_pd(IV));
            const __m256d gu = _mm256_sub_pd(one, fu), gv = _mm256_sub_pd(one, fv);
            _mm_store_si128(reinterpret_cast<__m128i*>(height), Mix4(h00, h10, h01, h11, fu, gu, fv, gv));
            if (WithIntensity) _mm_store_si128(reinterpret_cast<__m128i*>(intensity), Mix4(i00, i10, i01, i11, fu, gu, fv, gv));
        }
        // The positions are stored only if some lane needs the scalar fallback. With full equal to
        // 15 all four lanes were interpolated and u and v, then out of date, are not read.
        if (full != 15)
        {
            _mm256_store_pd(u, U);
            _mm256_store_pd(v, V);
        }
        for (int k = 0; k < 4; ++k)
        {
            if (full & (1 << k))
            {
                // An interpolated value lies between its four inputs, so it fits the narrower type
                // again.
                outH[k][c] = (k16s)height[k];
                if (WithIntensity) outI[k][c] = (k8u)intensity[k];
            }
            else
            {
                // Also reached by lanes wholly outside the input, for which SampleNearest writes
                // nothing. The last argument is true, as in the scalar fallback.
                SampleNearest<WithIntensity>(view, u[k], v[k], outH[k] + c, WithIntensity ? outI[k] + c : nullptr, true);
            }
        }
        U = _mm256_add_pd(U, stepU);
        V = _mm256_add_pd(V, stepV);
    }
}

bool HasAvx2()
{
    // The processor is asked once. Slices may make the first call at the same moment, and the
    // language guarantees a single initialisation of a local static.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

template <int Method, bool WithIntensity>
void SampleRow(const SliceView& view, k64f scx, k64f scy, k64f u, k64f v, k16s* outH, k8u* outI)
{
    for (k64s c = 0; c < view.width; ++c)
    {
        // Method is a template argument, so the choice is settled at compile time and costs
        // nothing for each cell.
        if (Method == PETREL_NEAREST)
            SampleNearest<WithIntensity>(view, u, v, outH + c, WithIntensity ? outI + c : nullptr, false);
        else
            SampleBilinear<WithIntensity>(view, u, v, outH + c, WithIntensity ? outI + c : nullptr);
        // The position is built up by repeated addition rather than as c * scx. The vector
        // versions add in the same way, so a row gets the same positions whichever path handles
        // it; changing one side alone could shift samples by a rounding step.
        u += scx;
        v += scy;
    }
}

template <int Method, bool WithIntensity>
kStatus SampleRows(const SliceView& view, const petrelClass* self, kSize begin, kSize end)
{
    const k64f scx = self->stepColumnX, scy = self->stepColumnY;
    // Four rows in vectors where the rounded indices fit the vector's 32-bit lanes.
    const k64s limit = (k64s)1 << 30;
    // The product tests keep row * stride + column within a 32-bit lane. For instance 20000 rows
    // with a stride of 60000 make 1.2e9, above the limit of about 1.07e9, and take the scalar
    // path. A null base, meaning rows not evenly spaced, does the same.
    const bool vectors = HasAvx2() && view.columns < limit && view.rows < limit && view.heightBase &&
                         view.heightStride < limit && view.rows * view.heightStride < limit &&
                         (!WithIntensity || (view.intensityBase && view.intensityStride < limit &&
                                             view.rows * view.intensityStride < limit));
    const kSize lanes = vectors ? 4 : 1;
    for (kSize r = begin; r < end; r += lanes)
    {
        // The last group may be short: rows 0 to 9 go as 4, 4 and 2, and the final two are sampled
        // one at a time.
        const kSize count = end - r < lanes ? end - r : lanes;
        k64f u[4], v[4];
        k16s* outH[4];
        k8u* outI[4];
        for (kSize k = 0; k < count; ++k)
        {
            PETREL_TEST(RowStart(self, r + k, &u[k], &v[k]));
            // Output rows lie directly one after another, width cells each, and r + k counts from
            // the top of the whole grid, not of the slice. Slices therefore write to separate
            // memory and need no lock.
            outH[k] = view.outHeights + (k64s)(r + k) * view.width;
            outI[k] = WithIntensity ? view.outIntensity + (k64s)(r + k) * view.width : nullptr;
            // Cells that receive no sample stay null; filled here, while the row is in cache.
            std::fill(outH[k], outH[k] + view.width, kNullHeight);
        }
        // A count of 4 arises only when the vector path was chosen, because lanes is 1 otherwise.
        if (count == 4)
        {
            if (Method == PETREL_NEAREST) NearestRows4Avx2<WithIntensity>(view, scx, scy, u, v, outH, outI);
            else BilinearRows4Avx2<WithIntensity>(view, scx, scy, u, v, outH, outI);
            continue;
        }
        for (kSize k = 0; k < count; ++k) SampleRow<Method, WithIntensity>(view, scx, scy, u[k], v[k], outH[k], outI[k]);
    }
    return kOK;
}
}

kStatus petrel_VInit(QdkTool tool, kType type, kAlloc alloc)
{
    kStatus status = QdkTool_VInit(tool, type, alloc);
    if (status != kOK) return status;

    // Clears everything behind the base, which the call above has already set up, so the array
    // handles start as null. This holds only while the members of petrelClass are plain data; a
    // member with a constructor would be overwritten.
    std::memset(reinterpret_cast<kByte*>(tool) + sizeof(QdkToolClass), 0, sizeof(petrelClass) - sizeof(QdkToolClass));
    return kOK;
}

kStatus petrel_VRelease(QdkTool tool)
{
    // Has no arrays of its own to free, as petrel_VProcess destroys both output arrays before a
    // frame ends.
    return QdkTool_VRelease(tool);
}

const kChar* petrel_VName(void)
{
    // The same text is given to QdkToolInfo_SetTypeName in petrel_VDescribe; change both together.
    return "SurfacePlanarTransform";
}

kStatus petrel_VDescribe(QdkToolInfo info)
{
    PETREL_TEST(QdkToolInfo_SetLabel(info, "Surface Planar Transform"));
    PETREL_TEST(QdkToolInfo_SetTypeName(info, "SurfacePlanarTransform"));
    PETREL_TEST(QdkToolInfo_SetSourceType(info, QDK_DATA_TYPE_UNIFORM_SURFACE));
    for (k32s source = 0; source <= 3; ++source) PETREL_TEST(QdkToolInfo_AddSourceOption(info, source));
    QdkToolInfo_EnableAutoVersion(info, kFALSE);
    QdkToolInfo_SetVersion(info, "Version00");

    QdkParamsInfo params = QdkToolInfo_Params(info);
    // One handle is shared by the three helpers below and is overwritten by each parameter or
    // input added.
    QdkParamInfo param = kNULL;

    struct Option
    {
        k32s value;
        const char* label;
    };
    const Option sourceOptions[] = {{PETREL_SOURCE_ANCHOR, "From Anchor"}, {PETREL_SOURCE_FEATURE, "From Feature"},
                                    {PETREL_SOURCE_MANUAL, "Manual"}};
    // The angle has no feature option, since the features used here are points and carry no
    // direction.
    const Option angleOptions[] = {{PETREL_SOURCE_ANCHOR, "From Anchor"}, {PETREL_SOURCE_MANUAL, "Manual"}};
    const Option methodOptions[] = {{PETREL_NEAREST, "Nearest Neighbor"}, {PETREL_BILINEAR, "Bilinear"}};

    // Inside a lambda PETREL_TEST returns only from the lambda, so each call below is wrapped in
    // PETREL_TEST again to end the description on failure.
    auto addInt = [&](const char* key, const char* label, const Option* options, kSize count) -> kStatus {
        PETREL_TEST(QdkParamsInfo_AddInt(params, key, label, 0, &param));
        for (kSize i = 0; i < count; ++i) PETREL_TEST(QdkParamInfo_AddOptionInt(param, options[i].value, options[i].label));
        return QdkParamInfo_SetIsOptional(param, kTRUE);
    };
    auto addFloat = [&](const char* key, const char* label, const char* units) -> kStatus {
        PETREL_TEST(QdkParamsInfo_AddFloat(params, key, label, 0.0, &param));
        PETREL_TEST(QdkParamInfo_SetUnits(param, units));
        return QdkParamInfo_SetIsOptional(param, kTRUE);
    };
    auto addFeature = [&](const char* key, const char* label) -> kStatus {
        PETREL_TEST(QdkToolInfo_AddInput(info, QDK_DATA_TYPE_FEATURE_POINT, key, label, &param));
        return QdkParamInfo_SetIsOptional(param, kTRUE);
    };

    // The keys are the link to petrel_VUpdateConfigInstanced and petrel_VStart, which look the
    // parameters up by the same text.
    PETREL_TEST(addInt("RotationCenterSource", "Rotation Center Source", sourceOptions, 3));
    // Added before the Translation input; petrel_VProcess reads the rotation centre as feature 0
    // and the translation as feature 1, so the order of the two must stay.
    PETREL_TEST(addFeature("RotationCenter", "Rotation Center"));
    PETREL_TEST(addFloat("CenterX", "Rotation Center X", "mm"));
    PETREL_TEST(addFloat("CenterY", "Rotation Center Y", "mm"));
    PETREL_TEST(addInt("AngleSource", "Rotation Angle Source", angleOptions, 2));
    PETREL_TEST(addFloat("ZAngle", "Rotation Angle", "deg."));
    PETREL_TEST(addInt("TranslationSource", "Translation Source", sourceOptions, 3));
    PETREL_TEST(addFeature("Translation", "Translation"));
    PETREL_TEST(addFloat("TransX", "Translation X", "mm"));
    PETREL_TEST(addFloat("TransY", "Translation Y", "mm"));
    PETREL_TEST(addInt("InterpolationMethod", "Interpolation Method", methodOptions, 2));

    PETREL_TEST(QdkToolInfo_EnableAnchoring(info, QDK_ANCHOR_X, kTRUE));
    PETREL_TEST(QdkToolInfo_EnableAnchoring(info, QDK_ANCHOR_Y, kTRUE));
    PETREL_TEST(QdkToolInfo_EnableAnchoring(info, QDK_ANCHOR_Z_ANGLE, kTRUE));

    QdkToolOutputInfo output = kNULL;
    PETREL_TEST(QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_UNIFORM_SURFACE, "TransformedSurface", "Transformed Surface", &output));
    // Intensity is declared for the output in general, although a single frame may come without
    // it.
    PETREL_TEST(QdkToolDataOutputInfo_SetHasIntensity(output, kTRUE));

    return QdkToolInfo_SetMultiRefFrameCompatible(info, kTRUE);
}

kStatus petrel_VUpdateConfigInstanced(QdkTool, QdkToolCfg config)
{
    QdkParams params = QdkToolCfg_Parameters(config);
    auto hide = [&](const char* key) { return QdkParam_SetUsed(QdkParams_Find(params, key), kFALSE); };

    // The framework shows every parameter again before an update; only hiding is ours.
    const k32s centerSource = QdkParam_AsInt(QdkParams_Find(params, "RotationCenterSource"));
    // Each source leaves visible just what it needs: anchor hides the feature and both numbers,
    // feature hides the numbers, and manual hides the feature. A value outside the three hides
    // nothing.
    if (centerSource == PETREL_SOURCE_ANCHOR || centerSource == PETREL_SOURCE_MANUAL) PETREL_TEST(hide("RotationCenter"));
    if (centerSource == PETREL_SOURCE_ANCHOR || centerSource == PETREL_SOURCE_FEATURE)
    {
        PETREL_TEST(hide("CenterX"));
        PETREL_TEST(hide("CenterY"));
    }

    const k32s angleSource = QdkParam_AsInt(QdkParams_Find(params, "AngleSource"));
    // Only the anchor source hides the number, as the angle has no feature input to hide.
    if (angleSource == PETREL_SOURCE_ANCHOR) PETREL_TEST(hide("ZAngle"));

    const k32s translationSource = QdkParam_AsInt(QdkParams_Find(params, "TranslationSource"));
    if (translationSource == PETREL_SOURCE_ANCHOR || translationSource == PETREL_SOURCE_MANUAL) PETREL_TEST(hide("Translation"));
    if (translationSource == PETREL_SOURCE_ANCHOR || translationSource == PETREL_SOURCE_FEATURE)
    {
        PETREL_TEST(hide("TransX"));
        PETREL_TEST(hide("TransY"));
    }
    return kOK;
}

kStatus petrel_VStart(QdkTool tool)
{
    petrel self = Self(tool);
    QdkToolCfg config = QdkTool_Config(tool);
    QdkParams params = QdkToolCfg_Parameters(config);
    auto asInt = [&](const char* key) { return QdkParam_AsInt(QdkParams_Find(params, key)); };
    auto asFloat = [&](const char* key) { return QdkParam_AsFloat(QdkParams_Find(params, key)); };

    // Frames use this copy rather than the configuration itself, so petrel_VStart has to run
    // before petrel_VProcess.
    self->source = QdkToolCfg_Source(config);
    self->rotationCenterSource = asInt("RotationCenterSource");
    self->angleSource = asInt("AngleSource");
    self->translationSource = asInt("TranslationSource");
    self->interpolationMethod = asInt("InterpolationMethod");
    // For the anchor and feature sources these numbers are only starting values, which
    // petrel_VProcess replaces when the frame supplies a position.
    self->center = kPoint3d64f{asFloat("CenterX"), asFloat("CenterY"), 0.0};
    self->angle = asFloat("ZAngle");
    // Manual angle and translation are applied with the sign entered, whereas values from an
    // anchor or a feature are negated in petrel_VProcess.
    self->translation = kPoint64f{asFloat("TransX"), asFloat("TransY")};
    return kOK;
}

kStatus petrel_VStop(QdkTool)
{
    return kOK;
}

void petrel_UpdateBoundary(petrelBounds* bounds, const kPoint3d64f* point)
{
    // Four separate tests, not else branches: the first point has to set both the maximum and the
    // minimum. A first x of 3 makes both 3. A coordinate that is not a number fails the
    // comparisons and leaves the bounds alone.
    if (bounds->maxX <= point->x) bounds->maxX = point->x;
    if (point->x <= bounds->minX) bounds->minX = point->x;
    if (bounds->maxY <= point->y) bounds->maxY = point->y;
    if (point->y <= bounds->minY) bounds->minY = point->y;
}

kStatus petrel_DetermineBoundingBox(petrel tool, const kW3dTransform3d* forward, const QdkRegion3d64f* region,
                                    QhlRect3d32s* outRect)
{
    // The maxima start at the lowest value and the minima at the highest, so that the first finite
    // corner replaces them all.
    petrelBounds bounds{-DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX};
    const kPoint64f corners[4] = {{region->x, region->y},
                                  {region->x, region->y + region->length},
                                  {region->x + region->width, region->y},
                                  {region->x + region->width, region->y + region->length}};
    // A rotation keeps the outline a rectangle, so its extremes lie at the corners and no other
    // point needs testing. A 10 by 10 square turned by 45 degrees gives a box of about 14.14 by
    // 14.14.
    for (const kPoint64f& corner : corners)
    {
        kPoint3d64f p{0, 0, 0};
        PETREL_TEST(kW3dTransform3d_Apply(forward, corner.x, corner.y, 0.0, &p.x, &p.y, &p.z));
        petrel_UpdateBoundary(&bounds, &p);
    }
    // Still at the starting value when no corner gave a usable x.
    if (bounds.maxX == -DBL_MAX) return kERROR;

    // Bounds that give no pixel index of 32 bits (infinite, or a zero scale) give no grid either.
    const QhlInputData& in = tool->input;
    const k64f pixels[4] = {(bounds.minX - in.offsetX) / in.scaleX, (bounds.maxX - in.offsetX) / in.scaleX,
                            (bounds.minY - in.offsetY) / in.scaleY, (bounds.maxY - in.offsetY) / in.scaleY};
    for (k64f p : pixels)
    {
        // Negated so that a value that is not a number, such as 0 divided by a zero scale, fails
        // as well. With an offset of 0 and a scale of 0.01, a bound of -2 is pixel -200 and
        // passes.
        if (!(std::fabs(p) < kPixelLimit)) return kERROR;
    }

    const QdkRegion3d64f box{bounds.minX, bounds.minY, 0.0, bounds.maxX - bounds.minX, bounds.maxY - bounds.minY, 0.0, 0.0};
    return QhlGetRegionPixel(&tool->input, kFALSE, &box, outRect);
}

kStatus petrel_CreateReverseTransform(petrel tool, kW3dTransform3d* reverse)
{
    const kPoint3d64f c = tool->center;
    kW3dTransform3d t;
    PETREL_TEST(kW3dTransform3d_Identity(&t));
    // Moves the centre to the origin, turns by the negative angle and moves back, in that order.
    // With centre (10, 0) and 90 degrees, output point (10, 5) becomes (0, 5), then (5, 0), then
    // (15, 0), the input point to read. The configured translation is left out on purpose of the
    // grid: petrel_VProcess adds it to the output offset.
    PETREL_TEST(kW3dTransform3d_Translate(&t, -c.x, -c.y, -c.z, &t));
    PETREL_TEST(kW3dTransform3d_Rotate(&t, 0.0, 0.0, 1.0, -tool->angle, &t));
    // The result is built in a local, so the caller's transform changes only when every step has
    // succeeded.
    PETREL_TEST(kW3dTransform3d_Translate(&t, c.x, c.y, c.z, &t));
    *reverse = t;
    return kOK;
}

kStatus petrel_TransformPointsFromRegion(petrel tool, QdkSurfaceInput item)
{
    const k64f theta = tool->angle / 180.0 * kPi;
    const QhlInputData& in = tool->input;
    // The move in input pixels for one output column; the scale ratio converts between column and
    // row spacing. At 30 degrees with scales 0.1 in X and 0.2 in Y, each column moves 0.866
    // columns and -0.25 rows. It must turn the same way as the reverse transform that places the
    // start of each row.
    tool->stepColumnX = std::cos(theta);
    tool->stepColumnY = std::sin(-theta) * in.scaleX / in.scaleY;
    tool->stepRowX = std::sin(theta) * in.scaleY / in.scaleX;
    tool->stepRowY = std::cos(theta);

    // The row pointers are fetched once here, so that no sample makes a platform call.
    std::vector<const k16s*> heightRows;
    std::vector<const k8u*> intensityRows;
    try
    {
        // An allocation failure is caught and turned into a status, so that no exception leaves
        // through the framework's call.
        heightRows.resize(in.rows);
        if (tool->outIntensity) intensityRows.resize(in.rows);
    }
    catch (const std::bad_alloc&)
    {
        return kERROR_MEMORY;
    }
    for (kSize r = 0; r < in.rows; ++r)
    {
        heightRows[r] = QdkSurfaceInput_RangeRowAt(item, r);
        // One missing row stops the frame here, which lets the samplers read any row without a
        // null test.
        if (!heightRows[r]) return kERROR_PARAMETER;
        if (tool->outIntensity)
        {
            intensityRows[r] = QdkSurfaceInput_IntensityRowAt(item, r);
            if (!intensityRows[r]) return kERROR_PARAMETER;
        }
    }

    // The instance only lends these pointers to the slices. The vectors end with this function, so
    // both fields are set back to null after the call, whatever its status.
    tool->heightRows = heightRows.data();
    tool->intensityRows = tool->outIntensity ? intensityRows.data() : nullptr;
    const kStatus status = kParallel_Execute(petrel_ParallelSlice, tool, kNULL);
    tool->heightRows = nullptr;
    tool->intensityRows = nullptr;
    return status;
}

kStatus petrel_ParallelSlice(void* receiver, void*, kParallelArgs* args)
{
    const petrelClass* self = Self(receiver);
    const QhlInputData& in = self->input;
    const QhlRect3d32s& rect = self->outRect;
    const kSize length = (kSize)rect.length;
    // Splits the output rows, not the input rows, among the slices. A slice may read anywhere in
    // the input, which no slice writes.
    const kSize begin = kParallelArgs_Begin(args, 0, length);
    const kSize end = kParallelArgs_End(args, 0, length);
    if (begin >= end) return kOK;

    SliceView view;
    view.heights = self->heightRows;
    view.intensities = self->intensityRows;
    view.columns = (k64s)in.columns;
    view.rows = (k64s)in.rows;
    view.outHeights = static_cast<k16s*>(kArray2_Data(self->outHeights));
    view.outIntensity = self->outIntensity ? static_cast<k8u*>(kArray2_Data(self->outIntensity)) : nullptr;
    view.width = rect.width;
    const k64s heightStride = RowStride(view.heights, view.rows);
    const k64s intensityStride = RowStride(view.intensities, view.rows);
    // Asking for at least one full row of columns rejects 0, meaning uneven rows, as well as
    // negative and overlapping spacing.
    view.heightBase = heightStride >= view.columns ? view.heights[0] : nullptr;
    view.heightStride = heightStride;
    view.intensityBase = intensityStride >= view.columns ? view.intensities[0] : nullptr;
    view.intensityStride = intensityStride;
    const bool withIntensity = view.intensities && view.outIntensity;

    // Turns the run-time settings into template arguments once per slice, so the loops over cells
    // carry no such choice.
    switch (self->interpolationMethod)
    {
    case PETREL_NEAREST:
        return withIntensity ? SampleRows<PETREL_NEAREST, true>(view, self, begin, end)
                             : SampleRows<PETREL_NEAREST, false>(view, self, begin, end);
    case PETREL_BILINEAR:
        return withIntensity ? SampleRows<PETREL_BILINEAR, true>(view, self, begin, end)
                             : SampleRows<PETREL_BILINEAR, false>(view, self, begin, end);
    default:
        // No method samples anything: the rows stay null.
        for (kSize r = begin; r < end; ++r)
            std::fill(view.outHeights + (k64s)r * view.width, view.outHeights + (k64s)(r + 1) * view.width, kNullHeight);
        return kOK;
    }
}

kStatus petrel_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output)
{
    petrel self = Self(tool);
    QdkInputItem item = QdkToolInput_Find(input, self->source);
    if (!item) return kERROR_PARAMETER;
    QdkDataInfo info = QdkInputItem_Info(item);

    // A missing anchor or feature value gives no surface rather than one placed at infinity; the
    // values kept from earlier frames stay as they were.
    if (self->rotationCenterSource == PETREL_SOURCE_ANCHOR)
    {
        const kPoint3d64f anchor = QdkToolInput_AnchorPosition(input);
        // z is tested for being finite only, because the turn about the vertical axis does not use
        // its value.
        if (!Usable(anchor.x) || !Usable(anchor.y) || !std::isfinite(anchor.z)) return kERROR_PARAMETER;
        self->center = anchor;
    }
    else if (self->rotationCenterSource == PETREL_SOURCE_FEATURE)
    {
        QdkFeature feature = QdkToolInput_FeatureAt(input, 0);
        const kPoint3d64f p = feature ? QdkPointFeature_Position(feature) : kPoint3d64f{0.0, 0.0, 0.0};
        // The centre's z only shifts z and back; it needs to be finite, not set.
        if (!Usable(p.x) || !Usable(p.y) || !std::isfinite(p.z)) return kERROR_PARAMETER;
        self->center = p;
    }

    if (self->angleSource == PETREL_SOURCE_ANCHOR)
    {
        const k64f anchorAngle = QdkToolInput_AnchorValue(input, QDK_ANCHOR_Z_ANGLE);
        if (!Usable(anchorAngle)) return kERROR_PARAMETER;
        // Negated to undo the turn: a part found at +30 degrees is rotated by -30.
        self->angle = -anchorAngle;
    }

    if (self->translationSource == PETREL_SOURCE_ANCHOR)
    {
        const kPoint3d64f anchor = QdkToolInput_AnchorPosition(input);
        if (!Usable(anchor.x) || !Usable(anchor.y)) return kERROR_PARAMETER;
        // Brings the anchor point to X = 0, Y = 0. With the anchor also as rotation centre it does
        // not move in the rotation, so an anchor at (12, 3) shifted by (-12, -3) ends exactly
        // there.
        self->translation = kPoint64f{-anchor.x, -anchor.y};
    }
    else if (self->translationSource == PETREL_SOURCE_FEATURE)
    {
        QdkFeature feature = QdkToolInput_FeatureAt(input, 1);
        if (feature)
        {
            const kPoint3d64f p = QdkPointFeature_Position(feature);
            if (!Usable(p.x) || !Usable(p.y)) return kERROR_PARAMETER;
            // Negated like the anchor: the feature's position, as measured in the input, is
            // subtracted from the output offset.
            self->translation = kPoint64f{-p.x, -p.y};
        }
    }

    // Manual values come from the configuration and need only be finite.
    if (!std::isfinite(self->center.x) || !std::isfinite(self->center.y) || !std::isfinite(self->center.z) ||
        !std::isfinite(self->angle) || !std::isfinite(self->translation.x) || !std::isfinite(self->translation.y))
        return kERROR_PARAMETER;

    const kPoint3d64f* offsetPtr = QdkInputItem_Offset(item);
    const kPoint3d64f* scalePtr = QdkDataInfo_Scale(info);
    // The returns up to this point come before any array is created, so they have nothing to clean
    // up.
    if (!offsetPtr || !scalePtr) return kERROR_PARAMETER;
    const kPoint3d64f offset = *offsetPtr;
    const kPoint3d64f scale = *scalePtr;
    const QdkRegion3d64f dataRegion = QdkDataInfo_Region(info);

    QhlInputData& in = self->input;
    in.rows = (k32u)QdkSurfaceInput_RowCount(item);
    in.columns = (k32u)QdkSurfaceInput_ColumnCount(item);
    in.offsetX = offset.x;
    in.offsetY = offset.y;
    in.offsetZ = offset.z;
    in.scaleX = scale.x;
    in.scaleY = scale.y;
    in.scaleZ = scale.z;
    in.input = item;
    // Only row 0 is asked here. If it has intensity, petrel_TransformPointsFromRegion requires it
    // of every row and fails the frame otherwise.
    in.hasIntensity = QdkSurfaceInput_IntensityRowAt(item, 0) != kNULL;

    // The extent is count times scale, so 100 columns at 0.1 span 10 from the offset.
    const QdkRegion3d64f region{offset.x, offset.y, dataRegion.z, in.columns * scale.x, in.rows * scale.y, dataRegion.height, 0.0};
    const kW3dTransform3d forward = QhlGetRotationAroundPoint(self->center, self->angle);

    // From here on a failure is kept in status and the later steps are skipped, so that control
    // always reaches the clean-up at the end. The box must come first, since its size sets the
    // arrays and its origin sets the start of each row.
    kStatus status = petrel_DetermineBoundingBox(self, &forward, &region, &self->outRect);
    if (status == kOK) status = petrel_CreateReverseTransform(self, &self->reverse);
    if (status == kOK)
    {
        // Rows come first, then columns, which matches the row * width indexing in SampleRows.
        status = kArray2_Construct(&self->outHeights, kTypeOf(k16s), (kSize)self->outRect.length, (kSize)self->outRect.width,
                                   QdkTool_Alloc(tool));
    }
    // Without intensity the handle stays null, and the later steps take that as the sign to leave
    // intensity out.
    if (status == kOK && in.hasIntensity)
    {
        // A new array is zeroed: no intensity where nothing is sampled.
        status = kArray2_Construct(&self->outIntensity, kTypeOf(k8u), (kSize)self->outRect.length,
                                   (kSize)self->outRect.width, QdkTool_Alloc(tool));
    }
    if (status == kOK) status = petrel_TransformPointsFromRegion(self, item);
    if (status == kOK)
    {
        // The world position of output cell (0, 0), then the shift. An offset of 10, rect.x of -5,
        // scale of 0.1 and translation of 2 give 11.5. Heights are carried over as raw values, so
        // the Z offset and scale pass through unchanged.
        const kPoint3d64f outOffset{offset.x + self->outRect.x * scale.x + self->translation.x,
                                    offset.y + self->outRect.y * scale.y + self->translation.y, offset.z};
        kObject message = kNULL;
        QdkToolInput_InputDataAt(input, 0, self->source, &message);
        status = QhlCreateSurfaceAndIntensity(item, output, 0, self->outHeights, self->outIntensity, &outOffset, &scale,
                                              message);
    }

    kObject_Destroy(self->outHeights);
    // Must be null again before the next frame: a handle left in outIntensity would make a frame
    // without intensity look as if it had some.
    self->outHeights = kNULL;
    kObject_Destroy(self->outIntensity);
    self->outIntensity = kNULL;
    return status;
}
