// Cuts a masked rectangle out of a surface and reduces surfaces to coarser grids by averaging the
// valid heights under each target cell. Layer 0 holds the heights and layer 1, if present, the
// intensities, on the same grid. SurfaceDecimate settles target size and step, then chooses: whole
// steps go to DecimateByWholeCells, which works on integer sums and picks a plain, an AVX2 or a
// special halving loop, while other steps use weighted double sums. A null height takes its
// intensity out of the mean with it, and a target cell without valid heights becomes null with
// intensity 0.
#define QO_SOURCE_PATH "QdkVisionLib/Filter/Filter"

#include <QdkVisionLib/Filter/Filter.h>

#include <kApi/kArray1.h>
#include <kApi/kArray2.h>
#include <Qo/QoException.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>

namespace Qvl
{
namespace
{
// A null pointer gives false, so an absent layer can be passed without a separate test.
bool IsArrayOf(void* a, kType type)
{
    return a && kObject_Is(a, kTypeOf(kArray2)) && kArray2_ItemType(a) == type;
}

bool SameSize(void* a, void* b)
{
    return kArray2_Length(a, 0) == kArray2_Length(b, 0) && kArray2_Length(a, 1) == kArray2_Length(b, 1);
}

/* Cells per block up to which an integer block sum of heights cannot overflow 32 bits. */
const double kMaxIntegerCells = 32768.0;

/* A whole number of source cells per target cell: every weight is then exactly 1. */
bool IntegerStep(double d)
{
    // A factor of 0.25 gives the step 4 and passes; 0.3 gives 3.33 and is left to the weighted
    // path.
    return d >= 1.0 && d <= kMaxIntegerCells && d == std::floor(d);
}

/* One source row into the column sums of a block: the first row of the block assigns. */
__attribute__((always_inline)) inline void AddRow(const short* __restrict row, const k8u* __restrict shades,
                                                  k32s* __restrict sum, k32s* __restrict count,
                                                  k32s* __restrict shadeSum, k64s columns, bool first)
{
    const short null = GetNull<short>();
    if (first)
    {
        for (k64s k = 0; k < columns; ++k)
        {
            // The comparison yields 0 or 1, so it serves as the selector and as the amount added
            // to the count.
            const k32s valid = row[k] != null;
            sum[k] = valid ? (k32s)row[k] : 0;
            count[k] = valid;
        }
        if (shades)
            for (k64s k = 0; k < columns; ++k) shadeSum[k] = row[k] != null ? (k32s)shades[k] : 0;
    }
    else
    {
        for (k64s k = 0; k < columns; ++k)
        {
            const k32s valid = row[k] != null;
            sum[k] += valid ? (k32s)row[k] : 0;
            count[k] += valid;
        }
        if (shades)
            for (k64s k = 0; k < columns; ++k) shadeSum[k] += row[k] != null ? (k32s)shades[k] : 0;
    }
}

/* Column sums of a block into the sums of its target cells, for `full` cells of M columns each. */
template <int M>
__attribute__((always_inline)) inline void GatherFixed(const k32s* __restrict sum, const k32s* __restrict count,
                                                       const k32s* __restrict shadeSum, k32s* __restrict cellSum,
                                                       k32s* __restrict cellCount, k32s* __restrict cellShade,
                                                       k64s full, bool withShades)
{
    for (k64s t = 0; t < full; ++t)
    {
        // M is a compile-time constant, so the inner loop can be unrolled. With M = 2, column sums
        // 10, 20, 30, 40 become the cells 30 and 70.
        k32s s = 0, n = 0;
        for (int k = 0; k < M; ++k)
        {
            s += sum[t * M + k];
            n += count[t * M + k];
        }
        cellSum[t] = s;
        cellCount[t] = n;
    }
    if (withShades)
        for (k64s t = 0; t < full; ++t)
        {
            k32s s = 0;
            for (int k = 0; k < M; ++k) s += shadeSum[t * M + k];
            cellShade[t] = s;
        }
}

/* The target row from the block sums: the same arithmetic as the weighted path, whose double sums
 * of whole numbers with weights 1 are these integers exactly. */
__attribute__((always_inline)) inline void FinishRow(const k32s* __restrict sum, const k32s* __restrict count,
                                                     const k32s* __restrict shadeSum, short* __restrict out,
                                                     k8u* __restrict outShades, k64s tx)
{
    // Selections by masks, so that the compiler sees no branch to vectorise around.
    for (k64s t = 0; t < tx; ++t)
    {
        // An empty cell divides by 1 instead of 0; its quotient is discarded by the mask below.
        const k32s c = count[t];
        const k32s s = sum[t];
        const double h = (double)s / (double)(c + (c == 0));
        // floor(h + 0.5) for h >= 0 and ceil(h - 0.5) below are both the truncation that the
        // conversion does, of h plus a half of its sign (that of s): the same value.
        const k32s r = (k32s)(h + (double)((s >> 31) | 1) * 0.5);
        // All bits set for a cell with samples and none for an empty one, which selects between
        // the mean and the null value.
        const k32s valid = -(k32s)(c != 0);
        out[t] = (short)((r & valid) | ((k32s)GetNull<short>() & ~valid));
    }
    if (outShades)
        for (k64s t = 0; t < tx; ++t)
        {
            const k32s c = count[t];
            const k32s v = (k32s)((double)shadeSum[t] / (double)(c + (c == 0)) + 0.5);
            outShades[t] = (k8u)(v & -(k32s)(c != 0));
        }
}

// The source and the scratch space of one decimation. It owns nothing: DecimateByWholeCells holds
// the arrays behind the pointers. The first three sums have one entry per source column, the cell
// sums one per target column. Each target row reuses them, so two rows cannot be computed at once
// with the same object.
struct BlockRows
{
    const short* heights;
    const k8u* shades;
    k64s rows, columns;
    k32s* sum;   // per source column, over the block's rows
    k32s* count;
    k32s* shadeSum;
    k32s* cellSum;   // per target cell
    k32s* cellCount;
    k32s* cellShade;
};

/* Target row j of mx by my blocks; the cells past the source's end average what exists. */
__attribute__((always_inline)) inline void BlockRow(const BlockRows& b, k64s mx, k64s my, k64s j, k64s tx,
                                                    short* out, k8u* outShades)
{
    // Rounding the target size can ask for a row that the source only partly covers: 7 rows at
    // step 2 make 4 target rows, and the last one averages source row 6 alone.
    const k64s iBegin = std::min(j * my, b.rows);
    const k64s iEnd = std::min(j * my + my, b.rows);
    const bool shades = b.shades != nullptr;
    // A target row wholly past the source's end has no first row to assign the column sums, so the
    // cell sums are cleared directly and the row becomes nulls.
    if (iBegin == iEnd)
    {
        for (k64s t = 0; t < tx; ++t)
        {
            b.cellSum[t] = 0;
            b.cellCount[t] = 0;
            b.cellShade[t] = 0;
        }
        FinishRow(b.cellSum, b.cellCount, b.cellShade, out, outShades, tx);
        return;
    }
    // The columns are summed over the block's rows first and joined sideways afterwards, so the
    // inner loops run along memory.
    for (k64s i = iBegin; i < iEnd; ++i)
        AddRow(b.heights + i * b.columns, shades ? b.shades + i * b.columns : nullptr, b.sum, b.count, b.shadeSum,
               b.columns, i == iBegin);

    // Target cells made of mx whole source columns, then the cut one and those past the end.
    const k64s full = std::min(tx, b.columns / mx);
    if (mx == 2) GatherFixed<2>(b.sum, b.count, b.shadeSum, b.cellSum, b.cellCount, b.cellShade, full, shades);
    else if (mx == 4) GatherFixed<4>(b.sum, b.count, b.shadeSum, b.cellSum, b.cellCount, b.cellShade, full, shades);
    // Steps 2 and 4 have only the remaining cells left to do here; other steps start from cell 0.
    // Both ends are limited to the columns, so a cell past the end gets an empty loop and a count
    // of 0.
    for (k64s t = (mx == 2 || mx == 4) ? full : 0; t < tx; ++t)
    {
        k32s s = 0, n = 0, v = 0;
        const k64s kEnd = std::min(t * mx + mx, b.columns);
        for (k64s k = std::min(t * mx, b.columns); k < kEnd; ++k)
        {
            s += b.sum[k];
            n += b.count[k];
            if (shades) v += b.shadeSum[k];
        }
        b.cellSum[t] = s;
        b.cellCount[t] = n;
        b.cellShade[t] = v;
    }
    FinishRow(b.cellSum, b.cellCount, b.cellShade, out, outShades, tx);
}

void BlockRowsPlain(const BlockRows& b, k64s mx, k64s my, k64s ty, k64s tx, short* out, k8u* outShades)
{
    for (k64s j = 0; j < ty; ++j) BlockRow(b, mx, my, j, tx, out + j * tx, outShades ? outShades + j * tx : nullptr);
}

// The same body as the plain build, inlined and compiled for AVX2. It must be called only after
// the processor has been checked for it.
__attribute__((target("avx2"))) void BlockRowsAvx2(const BlockRows& b, k64s mx, k64s my, k64s ty, k64s tx,
                                                   short* out, k8u* outShades)
{
    for (k64s j = 0; j < ty; ++j) BlockRow(b, mx, my, j, tx, out + j * tx, outShades ? outShades + j * tx : nullptr);
}

/* One target cell from its integer sums, by the arithmetic of FinishRow. */
inline short CellHeight(k32s s, k32s c)
{
    if (c == 0) return GetNull<short>();
    const double h = (double)s / (double)c;
    return (short)(k32s)(h + (double)((s >> 31) | 1) * 0.5);
}

/* One cell's intensity from its integer sums, by the arithmetic of FinishRow. */
inline k8u CellShade(k32s s, k32s c)
{
    return c == 0 ? (k8u)0 : (k8u)((double)s / (double)c + 0.5);
}

/* Halving, two source rows and sixteen target cells at a time: the null masks zero the nulls
 * (and their intensities), and a multiply-add by ones sums each pair of neighbouring columns. */
__attribute__((target("avx2"))) void HalveAvx2(const BlockRows& b, k64s ty, k64s tx, short* out, k8u* outShades)
{
    const short null = GetNull<short>();
    const __m256i nulls = _mm256_set1_epi16(null);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i nullOut = _mm256_set1_epi32(null);
    const __m256 half = _mm256_set1_ps(0.5f);
    const k64s full = std::min(tx, b.columns / 2);
    // Only whole groups of 16 cells with both source columns present are done by vectors, so the
    // loads stay inside the row. With 70 columns, full is 35 and vectorEnd 32; the scalar loop
    // does the rest.
    const k64s vectorEnd = full - full % 16;
    for (k64s j = 0; j < ty; ++j)
    {
        short* o = out + j * tx;
        k8u* oi = outShades ? outShades + j * tx : nullptr;
        const k64s i0 = 2 * j;
        if (i0 >= b.rows)
        {
            for (k64s t = 0; t < tx; ++t) o[t] = null;
            if (oi)
                for (k64s t = 0; t < tx; ++t) oi[t] = 0;
            continue;
        }
        const short* r0 = b.heights + i0 * b.columns;
        // An odd number of rows leaves the last target row with one source row; r1 is then null
        // and the cells hold at most two samples.
        const short* r1 = i0 + 1 < b.rows ? r0 + b.columns : nullptr;
        const k8u* i0Row = oi ? b.shades + i0 * b.columns : nullptr;
        const k8u* i1Row = oi && r1 ? i0Row + b.columns : nullptr;
        // The count starts from all samples present. A null mask is -1 in each 16-bit lane, so
        // adding its pair sums subtracts the nulls: 4 samples with one null give 3.
        const __m256i cells = _mm256_set1_epi32(r1 ? 4 : 2);
        for (k64s t = 0; t < vectorEnd; t += 16)
        {
            __m256i s[2], c[2], v[2] = {zero, zero};
            for (int part = 0; part < 2; ++part)
            {
                const k64s at = 2 * t + 16 * part;
                const __m256i x = _mm256_loadu_si256((const __m256i*)(r0 + at));
                const __m256i m = _mm256_cmpeq_epi16(x, nulls);
                // The multiply-add widens to 32 bits, so the sum of two heights cannot overflow.
                s[part] = _mm256_madd_epi16(_mm256_andnot_si256(m, x), ones);
                c[part] = _mm256_add_epi32(cells, _mm256_madd_epi16(m, ones));   // minus the nulls
                if (oi)
                {
                    const __m256i g = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(i0Row + at)));
                    v[part] = _mm256_madd_epi16(_mm256_andnot_si256(m, g), ones);
                }
                if (r1)
                {
                    const __m256i y = _mm256_loadu_si256((const __m256i*)(r1 + at));
                    const __m256i n = _mm256_cmpeq_epi16(y, nulls);
                    s[part] = _mm256_add_epi32(s[part], _mm256_madd_epi16(_mm256_andnot_si256(n, y), ones));
                    c[part] = _mm256_add_epi32(c[part], _mm256_madd_epi16(n, ones));
                    if (oi)
                    {
                        const __m256i g = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(i1Row + at)));
                        v[part] = _mm256_add_epi32(v[part], _mm256_madd_epi16(_mm256_andnot_si256(n, g), ones));
                    }
                }
            }
            // A cell holds at most four values, so in single precision each quotient and each
            // added half is within 0.002 of exact; the true mean is a multiple of 1/4 or of 1/3,
            // so a tie (x.5) is met exactly and any other mean lies at least 1/6 away from one:
            // the truncation gives what the double arithmetic gives.
            __m256i r[2], w[2];
            for (int part = 0; part < 2; ++part)
            {
                // The mask is -1 for an empty cell, so subtracting it turns a count of 0 into 1
                // and leaves the others alone.
                const __m256i empty = _mm256_cmpeq_epi32(c[part], zero);
                const __m256 divisor = _mm256_cvtepi32_ps(_mm256_sub_epi32(c[part], empty));   // 0 becomes 1
                const __m256i sign = _mm256_or_si256(_mm256_srai_epi32(s[part], 31), _mm256_set1_epi32(1));
                const __m256 h = _mm256_div_ps(_mm256_cvtepi32_ps(s[part]), divisor);
                const __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(h, _mm256_mul_ps(_mm256_cvtepi32_ps(sign), half)));
                r[part] = _mm256_blendv_epi8(q, nullOut, empty);
                if (oi)
                {
                    const __m256 g = _mm256_div_ps(_mm256_cvtepi32_ps(v[part]), divisor);
                    w[part] = _mm256_andnot_si256(empty, _mm256_cvttps_epi32(_mm256_add_ps(g, half)));
                }
            }
            // The pack works within each 128-bit half and leaves the four quarters in the order 0,
            // 2, 1, 3; the permutation restores it. The values already fit a short, so the
            // saturation of the pack changes nothing.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(r[0], r[1]), 0xD8);
            _mm256_storeu_si256((__m256i*)(o + t), packed);
            if (oi)
            {
                // 0 .. 255 in 32 bits to bytes, in order.
                const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(w[0], w[1]), 0xD8);
                const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
                _mm_storeu_si128((__m128i*)(oi + t), bytes);
            }
        }
        // Does the cells left over from the groups of 16, then a cut last column and cells past
        // the end. CellHeight and CellShade must round as the vectors do, or a visible seam could
        // appear within a row.
        for (k64s t = vectorEnd; t < tx; ++t)
        {
            k32s sum = 0, count = 0, shade = 0;
            const k64s kEnd = std::min(2 * t + 2, b.columns);
            for (int k2 = 0; k2 < 2; ++k2)
            {
                const short* row = k2 ? r1 : r0;
                if (!row) continue;
                const k8u* shades = oi ? (k2 ? i1Row : i0Row) : nullptr;
                for (k64s k = std::min(2 * t, b.columns); k < kEnd; ++k)
                    if (row[k] != null)
                    {
                        sum += row[k];
                        ++count;
                        if (shades) shade += shades[k];
                    }
            }
            o[t] = CellHeight(sum, count);
            if (oi) oi[t] = CellShade(shade, count);
        }
    }
}

/* Decimation by whole numbers of cells, with integer sums of the valid cells of each block. */
void DecimateByWholeCells(void* heights, void* intensity, k64s mx, k64s my, k64s tx, k64s ty, void* outHeights,
                          void* outShades, void* allocator)
{
    BlockRows b;
    b.heights = (const short*)kArray2_Data(heights);
    b.shades = intensity ? (const k8u*)kArray2_Data(intensity) : nullptr;
    b.rows = (k64s)kArray2_Length(heights, 0);
    b.columns = (k64s)kArray2_Length(heights, 1);
    // Each array holds the column sums of a row, then the sums of the target cells.
    const kSize length = (kSize)(b.columns + tx);
    // The three scratch arrays live until this function returns, and an exception from a later
    // construction releases the earlier ones.
    Qo::Object<void*> sums;
    Qo::Object<void*> counts;
    Qo::Object<void*> shadeSums;
    QoTest(kArray1_Construct(sums.Ref(), kTypeOf(k32s), length, allocator));
    QoTest(kArray1_Construct(counts.Ref(), kTypeOf(k32s), length, allocator));
    QoTest(kArray1_Construct(shadeSums.Ref(), kTypeOf(k32s), length, allocator));
    b.sum = (k32s*)kArray1_Data(sums.Get());
    b.count = (k32s*)kArray1_Data(counts.Get());
    b.shadeSum = (k32s*)kArray1_Data(shadeSums.Get());
    b.cellSum = b.sum + b.columns;
    b.cellCount = b.count + b.columns;
    b.cellShade = b.shadeSum + b.columns;

    short* out = (short*)kArray2_Data(outHeights);
    k8u* outI = outShades ? (k8u*)kArray2_Data(outShades) : nullptr;
    // QDK_NO_AVX2 in the environment keeps the plain build, so that both can be tested.
    static const bool avx2 = __builtin_cpu_supports("avx2") && !std::getenv("QDK_NO_AVX2");
    // Both steps must be 2 for the halving loop, which sums in registers and leaves the scratch
    // arrays unused.
    if (avx2 && mx == 2 && my == 2) HalveAvx2(b, ty, tx, out, outI);
    else if (avx2) BlockRowsAvx2(b, mx, my, ty, tx, out, outI);
    else BlockRowsPlain(b, mx, my, ty, tx, out, outI);
}

/* Index of the first source cell at or after position p, limited to 0 .. n. */
k64s ClampIndex(double p, k64s n)
{
    // The limits are applied while p is still a double, so a position far outside is not converted
    // to an integer it might not fit. Callers pass whole numbers, so the conversion drops no
    // fraction.
    if (!(p > 0.0)) return 0;
    if (p >= (double)n) return n;
    return (k64s)p;
}
}

void CropSurfaceFromROI(const Surface& input, Rect2d<int> rect, Qo::Object<void*> mask, Surface& output, void* allocator)
{
    void* cells = mask.Get();
    if (!cells || !kObject_Is(cells, kTypeOf(kArray2)) || kArray2_ItemSize(cells) != sizeof(k8u)) QoThrow(kERROR_PARAMETER);
    // The mask must have exactly the size of the rectangle. A negative side becomes a huge
    // unsigned number here and so fails the comparison.
    if (kArray2_Length(cells, 0) != (kSize)(k64s)rect.height || kArray2_Length(cells, 1) != (kSize)(k64s)rect.width)
        QoThrow(kERROR_PARAMETER);
    if (input.layers.empty() || input.layers[0].IsNull()) QoThrow(kERROR_PARAMETER);

    // Held here, so that an output that is the input itself still has its source.
    Qo::Object<void*> heights = input.layers[0];
    Qo::Object<void*> intensity = input.layers.size() > 1 ? input.layers[1] : Qo::Object<void*>();
    const kPoint3d64f scale = input.scale;
    const kPoint3d64f offset = input.offset;

    // The output is changed before the remaining checks, so a throw further down leaves it with
    // the new scale and offset but without its old layers.
    output.scale = scale;
    output.offset = offset;
    // Moves the origin to the rectangle's corner: offset 5, scale 0.1 and rect.x 20 give 7, so the
    // cells keep their world positions.
    output.offset.x += (double)rect.x * scale.x;
    output.offset.y += (double)rect.y * scale.y;
    for (Qo::Object<void*>& layer : output.layers) layer.Reset();
    output.layers.clear();

    if (rect.width < 1 || rect.height < 1) QoThrow(kERROR_PARAMETER);
    if (!IsArrayOf(heights.Get(), kTypeOf(k16s))) QoThrow(kERROR_UNSUPPORTED);

    // Only a rectangle inside the heights, and only intensities that match them.
    const k64s rows = (k64s)kArray2_Length(heights.Get(), 0);
    const k64s columns = (k64s)kArray2_Length(heights.Get(), 1);
    if (rect.x < 0 || rect.y < 0 || (k64s)rect.x + rect.width > columns || (k64s)rect.y + rect.height > rows)
        QoThrow(kERROR_PARAMETER);
    // An intensity layer of another item type is left out of the result, whereas a matching type
    // with a different size throws.
    const bool withIntensity = IsArrayOf(intensity.Get(), kTypeOf(k8u));
    if (withIntensity && !SameSize(heights.Get(), intensity.Get())) QoThrow(kERROR_PARAMETER);

    const kSize width = (kSize)rect.width;
    const kSize height = (kSize)rect.height;
    Qo::Object<void*> cut;
    QoTest(kArray2_Construct(cut.Ref(), kTypeOf(k16s), height, width, allocator));
    {
        const short null = GetNull<short>();
        const k8u* m = (const k8u*)kArray2_Data(cells);
        const short* in = (const short*)kArray2_Data(heights.Get());
        short* out = (short*)kArray2_Data(cut.Get());
        for (kSize r = 0; r < height; ++r)
        {
            // The source row advances by the full column count, the mask and the cut by the width
            // of the rectangle.
            const short* src = in + ((kSize)rect.y + r) * (kSize)columns + (kSize)rect.x;
            const k8u* sel = m + r * width;
            short* dst = out + r * width;
            for (kSize c = 0; c < width; ++c) dst[c] = sel[c] ? src[c] : null;
        }
    }
    // The heights go in before the intensities, because readers take layer 0 for heights and layer
    // 1 for intensities.
    output.layers.push_back(cut);

    if (withIntensity)
    {
        Qo::Object<void*> shades;
        QoTest(kArray2_Construct(shades.Ref(), kTypeOf(k8u), height, width, allocator));
        const k8u* in = (const k8u*)kArray2_Data(intensity.Get());
        k8u* out = (k8u*)kArray2_Data(shades.Get());
        for (kSize r = 0; r < height; ++r)
        {
            // Rows are copied whole: the mask acts on the heights alone, and the intensities
            // outside it are kept.
            QoTest(kMemCopy(out + r * width, in + ((kSize)rect.y + r) * (kSize)columns + (kSize)rect.x, width));
        }
        output.layers.push_back(shades);
    }
}

// Takes a target size, a factor or both, where the factor is target cells per source cell. A size
// or factor counts as given only if both of its components are positive. An input without layers
// returns an empty surface; unsuitable layers throw.
Surface SurfaceDecimate(const Surface& input, Point2d<unsigned int> size, Point2d<double> factor, void* allocator)
{
    const bool sizeSet = size.x > 0 && size.y > 0;
    const bool factorSet = factor.x > 0.0 && factor.y > 0.0;
    if (!sizeSet && !factorSet) QoThrow(kERROR_PARAMETER);

    Surface result;
    if (input.layers.empty()) return result;

    void* heights = input.layers[0].Get();
    void* intensity = input.layers.size() > 1 ? input.layers[1].Get() : nullptr;
    if (!IsArrayOf(heights, kTypeOf(k16s))) QoThrow(kERROR_PARAMETER);
    if (intensity && (!IsArrayOf(intensity, kTypeOf(k8u)) || !SameSize(heights, intensity))) QoThrow(kERROR_PARAMETER);
    const k64s rows = (k64s)kArray2_Length(heights, 0);
    const k64s columns = (k64s)kArray2_Length(heights, 1);
    if (rows == 0 || columns == 0) QoThrow(kERROR_PARAMETER);

    k64s tx = 0;
    k64s ty = 0;
    double fx = factor.x;
    double fy = factor.y;
    if (sizeSet && factorSet)
    {
        // With both given, the size sets the grid and the factor the step, so the grid may reach
        // past the source; cells there become null.
        tx = size.x;
        ty = size.y;
    }
    else if (sizeSet)
    {
        // A size alone never enlarges: each side is limited to the source, and the factor follows
        // from the limited size. 100 columns with size.x 40 give 0.4, a step of 2.5.
        tx = (k64s)size.x < columns ? (k64s)size.x : columns;
        ty = (k64s)size.y < rows ? (k64s)size.y : rows;
        fx = (double)tx / (double)columns;
        fy = (double)ty / (double)rows;
    }
    else
    {
        if (fx > 1.0) fx = 1.0;
        if (fy > 1.0) fy = 1.0;
        // Rounds to the nearest cell count: 7 columns at 0.5 give 3.5 and so 4 target cells. A
        // factor so small that a side rounds to 0 is refused.
        tx = (k64s)((double)columns * fx + 0.5);
        ty = (k64s)((double)rows * fy + 0.5);
        if (tx == 0 || ty == 0) QoThrow(kERROR_PARAMETER);
    }

    const double dx = 1.0 / fx;
    const double dy = 1.0 / fy;
    Surface local;
    local.scale = kPoint3d64f{input.scale.x * dx, input.scale.y * dy, input.scale.z};
    // A target cell lies at the centre of the source cells it covers. With step 2, scale 1 and
    // offset 0, the first cell averages positions 0 and 1, and its offset becomes 0.5.
    local.offset = kPoint3d64f{input.offset.x + (dx - 1.0) * 0.5 * input.scale.x,
                               input.offset.y + (dy - 1.0) * 0.5 * input.scale.y, input.offset.z};

    Qo::Object<void*> outHeights;
    Qo::Object<void*> outShades;
    QoTest(kArray2_Construct(outHeights.Ref(), kTypeOf(k16s), (kSize)ty, (kSize)tx, allocator));
    local.layers.push_back(outHeights);
    if (intensity)
    {
        QoTest(kArray2_Construct(outShades.Ref(), kTypeOf(k8u), (kSize)ty, (kSize)tx, allocator));
        local.layers.push_back(outShades);
    }

    // The product is limited as well as each step, since it is the whole block that is summed in
    // 32 bits: 256 by 128 is 32768 and passes, 256 by 256 does not.
    if (IntegerStep(dx) && IntegerStep(dy) && dx * dy <= kMaxIntegerCells)
    {
        DecimateByWholeCells(heights, intensity, (k64s)dx, (k64s)dy, tx, ty, outHeights.Get(),
                             intensity ? outShades.Get() : nullptr, allocator);
        result = local;
        return result;
    }

    // One entry per target column, reused for each target row: the weighted heights, the weighted
    // intensities and the weights themselves.
    Qo::Object<void*> heightSums;
    Qo::Object<void*> shadeSums;
    Qo::Object<void*> weightSums;
    QoTest(kArray1_Construct(heightSums.Ref(), kTypeOf(k64f), (kSize)tx, allocator));
    QoTest(kArray1_Construct(shadeSums.Ref(), kTypeOf(k64f), (kSize)tx, allocator));
    QoTest(kArray1_Construct(weightSums.Ref(), kTypeOf(k64f), (kSize)tx, allocator));
    double* hs = (double*)kArray1_Data(heightSums.Get());
    double* is = (double*)kArray1_Data(shadeSums.Get());
    double* ws = (double*)kArray1_Data(weightSums.Get());

    const short null = GetNull<short>();
    const short* in = (const short*)kArray2_Data(heights);
    const k8u* shades = intensity ? (const k8u*)kArray2_Data(intensity) : nullptr;
    short* out = (short*)kArray2_Data(outHeights.Get());
    k8u* outI = intensity ? (k8u*)kArray2_Data(outShades.Get()) : nullptr;

    double y0 = 0.0;
    double y1 = dy;
    for (k64s j = 0; j < ty; ++j, y0 += dy, y1 += dy)
    {
        // The loops below only add, so the sums of the previous target row must be cleared first.
        QoTest(kArray1_Zero(heightSums.Get()));
        QoTest(kArray1_Zero(shadeSums.Get()));
        QoTest(kArray1_Zero(weightSums.Get()));

        const double firstRow = std::floor(y0);
        // An upper edge on a whole number ends at the row before it: y1 = 5 gives lastRow 4, so
        // row 5 belongs to the next target row alone.
        const double lastRow = std::ceil(y1) - 1.0;
        const k64s iBegin = ClampIndex(firstRow, rows);
        const k64s iEnd = ClampIndex(lastRow + 1.0, rows);
        for (k64s i = iBegin; i < iEnd; ++i)
        {
            const double di = (double)i;
            // The weight is the part of the source row that the target row covers. With dy 2.5 the
            // second target row spans 2.5 .. 5: row 2 counts 0.5, rows 3 and 4 count 1 each,
            // together 2.5.
            const double wy = di == firstRow ? 1.0 - (y0 - di) : (di == lastRow ? y1 - di : 1.0);
            const short* row = in + i * columns;
            const k8u* shadeRow = shades ? shades + i * columns : nullptr;

            double x0 = 0.0;
            double x1 = dx;
            for (k64s t = 0; t < tx; ++t, x0 += dx, x1 += dx)
            {
                const double firstColumn = std::floor(x0);
                const double lastColumn = std::ceil(x1) - 1.0;
                const k64s kBegin = ClampIndex(firstColumn, columns);
                const k64s kEnd = ClampIndex(lastColumn + 1.0, columns);
                for (k64s k = kBegin; k < kEnd; ++k)
                {
                    // A null adds neither value nor weight, so the mean is taken over the covered
                    // area that has heights.
                    if (row[k] == null) continue;
                    const double dk = (double)k;
                    const double wx = dk == firstColumn ? 1.0 - (x0 - dk) : (dk == lastColumn ? x1 - dk : 1.0);
                    // h * wx * wy in that order: the grouping moves results at .5 ties.
                    hs[t] += (double)row[k] * wx * wy;
                    if (shadeRow) is[t] += (double)shadeRow[k] * wx * wy;
                    ws[t] += wx * wy;
                }
            }
        }

        short* o = out + j * tx;
        k8u* oi = outI ? outI + j * tx : nullptr;
        for (k64s t = 0; t < tx; ++t)
        {
            if (ws[t] == 0.0)
            {
                o[t] = null;
                if (oi) oi[t] = 0;
                continue;
            }
            // Dividing by the weight gathered, not by the nominal cell area, keeps cells at the
            // border or beside nulls from being pulled towards zero.
            const double h = hs[t] / ws[t];
            o[t] = (short)(h >= 0.0 ? std::floor(h + 0.5) : std::ceil(h - 0.5));
            // Intensities are not negative, so adding a half and truncating rounds to the nearest
            // value.
            if (oi) oi[t] = (k8u)(is[t] / ws[t] + 0.5);
        }
    }

    result = local;
    return result;
}
}
