/* The count, the column sum and the raw height sum of the cells of one row that a mask selects:
 * the integer sums of the average point and of the plane fit's first pass. */
#ifndef QVL_ROW_SUMS_H
#define QVL_ROW_SUMS_H

#include <kApi/kApiDef.h>

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Qvl
{
/* Over cells 0 .. width - 1: the number of non-zero mask bytes, the sum of their indexes and the
 * sum of their heights. Exact: the vector sums work on chunks small enough for their lanes. */
inline void MaskedRowSums(const k8u* mask, const k16s* heights, int width, int64_t* count, int64_t* columns, int64_t* raw)
{
    int64_t n = 0, sumC = 0, sumH = 0;
    int c = 0;
#if defined(__SSE2__)
    // Chunks of at most 2048 cells: an index inside a chunk fits 16 bits, a byte lane counts at
    // most 128 cells, and no 32-bit lane sum can reach 2^31.
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    const __m128i step = _mm_set1_epi16(16);
    while (width - c >= 16)
    {
        const int length = (width - c) / 16 * 16 < 2048 ? (width - c) / 16 * 16 : 2048;
        const int start = c;
        const int end = c + length;
        __m128i indexLow = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
        __m128i indexHigh = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
        __m128i counts = zero, heightSums = zero, indexSums = zero;
        for (; c < end; c += 16)
        {
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + c));
            const __m128i selected = _mm_andnot_si128(_mm_cmpeq_epi8(m, zero), one);
            counts = _mm_add_epi8(counts, selected);
            const __m128i low = _mm_unpacklo_epi8(selected, zero);
            const __m128i high = _mm_unpackhi_epi8(selected, zero);
            const __m128i h0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(heights + c));
            const __m128i h1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(heights + c + 8));
            heightSums = _mm_add_epi32(heightSums, _mm_add_epi32(_mm_madd_epi16(h0, low), _mm_madd_epi16(h1, high)));
            indexSums = _mm_add_epi32(indexSums,
                                      _mm_add_epi32(_mm_madd_epi16(indexLow, low), _mm_madd_epi16(indexHigh, high)));
            indexLow = _mm_add_epi16(indexLow, step);
            indexHigh = _mm_add_epi16(indexHigh, step);
        }
        alignas(16) int64_t pair[2];
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(pair), _mm_sad_epu8(counts, zero));
        const int64_t chunkCount = pair[0] + pair[1];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), heightSums);
        sumH += (int64_t)lanes[0] + lanes[1] + lanes[2] + lanes[3];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), indexSums);
        sumC += (int64_t)lanes[0] + lanes[1] + lanes[2] + lanes[3] + (int64_t)start * chunkCount;
        n += chunkCount;
    }
#endif
    for (; c < width; ++c)
    {
        if (!mask[c]) continue;
        ++n;
        sumC += c;
        sumH += heights[c];
    }
    *count = n;
    *columns = sumC;
    *raw = sumH;
}
}

#endif
