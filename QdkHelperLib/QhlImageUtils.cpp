// Fills, copies and converts the pixels of images and arrays, and turns the heights or intensity
// of a surface input into such objects. The builders share one path: check the argument and pixel
// type, construct a fresh result, then write it row by row, because two images of equal width may
// still differ in stride. Signed and unsigned 16-bit heights are exchanged by inverting the top
// bit, which also carries one type's null onto the other's. The scaling conversions first scan the
// whole source with QhlImageFindMinMax and then map each pixel against those bounds. No state is
// kept between calls, so they need no particular order.
#define QO_SOURCE_PATH "QdkHelperLib/QhlImageUtils"

#include <QdkHelperLib/QhlImageUtils.h>
#include <Qdk/QdkToolInput.h>
#include <kApi/kArray1.h>
#include <kApi/kArray2.h>
#include <kApi/kImage.h>
#include <kApi/kObject.h>

#include <cfloat>
#include <cmath>
#include <cstring>


namespace
{
/* Row 0 item by item, then row 0 into every further row. */
void FillRows(k8u* data, kSize rows, kSize columns, kSize itemSize, kSize stride, const void* value)
{
    // Row 0 is written before the row loop starts, so an object with no rows must leave here or
    // the first loop would write into storage it does not have.
    if (rows == 0 || columns == 0 || itemSize == 0) return;
    for (kSize c = 0; c < columns; ++c) std::memcpy(data + c * itemSize, value, itemSize);
    // Only the pixels of a row are copied, so bytes between the end of a row and the next stride
    // keep their content.
    for (kSize r = 1; r < rows; ++r) std::memcpy(data + r * stride, data, columns * itemSize);
}

// Integer division rounds up to a multiple of 8: 13 gives 20 / 8 = 2, hence 16; 16 gives 23 / 8 =
// 2 and stays 16; 0 stays 0.
kSize Rounded(kSize n)
{
    return (n + 7) / 8 * 8;
}

/* A new image of another pixel type with the source's size; null on failure. */
kImage NewLike(kImage image, kType type)
{
    kImage out = kNULL;
    if (!image || kImage_Construct(&out, type, kImage_Width(image), kImage_Height(image), kNULL) != kOK) return kNULL;
    return out;
}

/* Same size, each 16-bit value moved by 32768 (the top bit inverted). */
kImage FlipSign16(kImage image, kType from, kType to)
{
    if (!image || kImage_PixelType(image) != from) return kNULL;
    kImage out = NewLike(image, to);
    if (!out) return kNULL;
    const kSize w = kImage_Width(image), h = kImage_Height(image);
    for (kSize r = 0; r < h; ++r)
    {
        const k16u* src = static_cast<const k16u*>(kImage_RowAt(image, r));
        k16u* dst = static_cast<k16u*>(kImage_RowAt(out, r));
        // Inverting the top bit equals adding 32768 modulo 65536 and is its own inverse, so one
        // loop serves both directions: -32768 (0x8000) becomes 0, 0 becomes 32768, and -1 (0xFFFF)
        // becomes 32767.
        for (kSize c = 0; c < w; ++c) dst[c] = static_cast<k16u>(src[c] ^ 0x8000u);
    }
    return out;
}

// Widens the bounds the caller passes in, so they must be initialised beforehand. The null test is
// an exact comparison in the pixel's own type, made before the value is widened to 64 bits.
template <typename T>
void MinMaxOf(kImage image, k64f& min, k64f& max, bool skip, T null)
{
    const kSize w = kImage_Width(image), h = kImage_Height(image);
    for (kSize r = 0; r < h; ++r)
    {
        const T* row = static_cast<const T*>(kImage_RowAt(image, r));
        for (kSize c = 0; c < w; ++c)
        {
            if (skip && row[c] == null) continue;
            const k64f v = static_cast<k64f>(row[c]);
            if (v > max) max = v;
            if (v < min) min = v;
        }
    }
}

// Maps [min, max] linearly onto 0..255 and truncates: with min 100 and max 300 a pixel of 200
// gives 0.5 * 255 = 127.5, stored as 127. `out` must be k8u and at least as large as the source;
// pixels beyond the source size are not written.
template <typename T>
void ScaleTo8(kImage image, kImage out, k64f min, k64f max, bool skip, T null)
{
    const kSize w = kImage_Width(image), h = kImage_Height(image);
    const k64f range = max - min;
    for (kSize r = 0; r < h; ++r)
    {
        const T* src = static_cast<const T*>(kImage_RowAt(image, r));
        k8u* dst = static_cast<k8u*>(kImage_RowAt(out, r));
        for (kSize c = 0; c < w; ++c)
        {
            if (skip && src[c] == null) { dst[c] = 0; continue; }
            // A flat image would divide by zero below, so its pixels become 0 here.
            if (max == min) { dst[c] = 0; continue; }
            const k64f t = (static_cast<k64f>(src[c]) - min) / range * 255.0;
            /* NaN, and values beyond the range (infinities), never reach the byte conversion. */
            dst[c] = (t >= 0.0 && t <= 255.0) ? static_cast<k8u>(static_cast<unsigned>(t)) : (t > 255.0 ? 255 : 0);
        }
    }
}

/* Heights of a surface input into a rounded-size 16-bit image pre-filled with `pad`. */
kImage HeightsFromItem(QdkSurfaceInput input, kType type, k16u pad, k16u flip)
{
    if (!input) return kNULL;
    const kSize columns = QdkSurfaceInput_ColumnCount(input), rows = QdkSurfaceInput_RowCount(input);
    kImage out = kNULL;
    if (kImage_Construct(&out, type, Rounded(columns), Rounded(rows), kNULL) != kOK) return kNULL;
    // The fill copies pixel-size bytes from `pad`, so `type` must be a 16-bit type. Filling first
    // covers both the rounding margin and the rows skipped below.
    QhlImageFill(out, &pad);
    for (kSize r = 0; r < rows; ++r)
    {
        const k16s* src = QdkSurfaceInput_RangeRowAt(input, r);
        // A row the input does not supply keeps the pad value and thus reads as null heights.
        if (!src) continue;
        k16u* dst = static_cast<k16u*>(kImage_RowAt(out, r));
        for (kSize c = 0; c < columns; ++c) dst[c] = static_cast<k16u>(static_cast<k16u>(src[c]) ^ flip);
    }
    return out;
}
}

/* ---- fills ----------------------------------------------------------------------------------- */

kStatus QhlImageFill(kImage image, const void* value)
{
    if (!image || !value) return kERROR_PARAMETER;
    FillRows(static_cast<k8u*>(kImage_Data(image)), kImage_Height(image), kImage_Width(image), kImage_PixelSize(image),
             kImage_Stride(image), value);
    return kOK;
}

kStatus QhlArray2Fill(kArray2 array, const void* value)
{
    if (!array || !value) return kERROR_PARAMETER;
    const kSize itemSize = kArray2_ItemSize(array), columns = kArray2_Length(array, 1);
    // The array's rows are packed, so the stride is simply the row length in bytes.
    FillRows(static_cast<k8u*>(kArray2_Data(array)), kArray2_Length(array, 0), columns, itemSize, columns * itemSize,
             value);
    return kOK;
}

kStatus QhlArray1Fill(kArray1 array, const void* value)
{
    if (!array || !value) return kERROR_PARAMETER;
    const kSize itemSize = kArray1_ItemSize(array), count = kArray1_Length(array);
    k8u* data = static_cast<k8u*>(kArray1_Data(array));
    for (kSize i = 0; i < count; ++i) std::memcpy(data + i * itemSize, value, itemSize);
    return kOK;
}

kStatus QhlImageFillMin(kImage image)
{
    /* A type without a minimum is left alone rather than filled from a null address. */
    return QhlImageFill(image, image ? kType_Min(kImage_PixelType(image)) : kNULL);
}

// A null array and an item type without a minimum both arrive in QhlArray2Fill as a null value,
// which it rejects before touching any data.
kStatus QhlArray2FillMin(kArray2 array)
{
    return QhlArray2Fill(array, array ? kType_Min(kArray2_ItemType(array)) : kNULL);
}

kStatus QhlArray1FillMin(kArray1 array)
{
    return QhlArray1Fill(array, array ? kType_Min(kArray1_ItemType(array)) : kNULL);
}

/* ---- copies and borders ---------------------------------------------------------------------- */

kImage QhlImageConstructFrom(kImage image)
{
    return image ? NewLike(image, kImage_PixelType(image)) : kNULL;
}

kImage QhlImageCopy(kImage image)
{
    kImage out = QhlImageConstructFrom(image);
    if (!out) return kNULL;
    const kSize rowBytes = kImage_Width(image) * kImage_PixelSize(image), h = kImage_Height(image);
    // Each row address is asked for separately, since the copy's stride need not equal the
    // source's.
    for (kSize r = 0; r < h; ++r) std::memcpy(kImage_RowAt(out, r), kImage_RowAt(image, r), rowBytes);
    return out;
}

// The border is added on both sides before rounding, so the right and bottom margins can be wider
// than the left and top ones: width 100 with border 3 needs 106, becomes 112, and leaves 3 columns
// on the left and 9 on the right.
kImage QhlImageAddBorders(kImage image, k32s border)
{
    if (!image || border < 0) return kNULL;
    const kSize w = kImage_Width(image), h = kImage_Height(image), b = static_cast<kSize>(border);
    const kSize pixel = kImage_PixelSize(image);
    kImage out = kNULL;
    if (kImage_Construct(&out, kImage_PixelType(image), Rounded(w + 2 * b), Rounded(h + 2 * b), kNULL) != kOK)
        return kNULL;
    QhlImageFillMin(out);
    for (kSize r = 0; r < h; ++r)
        std::memcpy(static_cast<k8u*>(kImage_RowAt(out, r + b)) + b * pixel, kImage_RowAt(image, r), w * pixel);
    return out;
}

kImage QhlImageAddPadding(kImage image)
{
    return QhlImageAddBorders(image, 0);
}

/* ---- value range and normalisation ------------------------------------------------------------ */

kStatus QhlImageFindMinMax(kImage image, k64f* min, k64f* max, k32s skipNull)
{
    // The bounds start inverted so that the first finite pixel sets both. If no pixel counts (all
    // skipped, an unhandled type or a null image), min comes back larger than max, and the caller
    // has to expect that.
    k64f lo = DBL_MAX, hi = -DBL_MAX;
    const bool skip = skipNull != 0;
    if (image)
    {
        const kType t = kImage_PixelType(image);
        if (t == kTypeOf(k8u)) MinMaxOf<k8u>(image, lo, hi, false, 0);
        else if (t == kTypeOf(k16s)) MinMaxOf<k16s>(image, lo, hi, skip, k16S_NULL);
        else if (t == kTypeOf(k16u)) MinMaxOf<k16u>(image, lo, hi, skip, 0);
        else if (t == kTypeOf(k32f)) MinMaxOf<k32f>(image, lo, hi, skip, k32F_NULL);
        else if (t == kTypeOf(k64f)) MinMaxOf<k64f>(image, lo, hi, skip, k64F_NULL);
    }
    if (min) *min = lo;
    if (max) *max = hi;
    return kOK;
}

kImage QhlImage8bitFromImage(kImage image, k32s skipNull)
{
    if (!image) return kNULL;
    k64f min, max;
    // The same skipNull goes to the scan and to the scaling. If nulls are not skipped, a single
    // float null becomes the minimum and pushes ordinary values to about 255.
    QhlImageFindMinMax(image, &min, &max, skipNull);
    kImage out = kNULL;
    if (kImage_Construct(&out, kTypeOf(k8u), Rounded(kImage_Width(image)), Rounded(kImage_Height(image)), kNULL) != kOK)
        return kNULL;
    // The rounding margin and the pixel types without a branch below rely on this zeroing.
    kImage_Zero(out);
    const bool skip = skipNull != 0;
    const kType t = kImage_PixelType(image);
    if (t == kTypeOf(k8u))
    {
        const kSize w = kImage_Width(image), h = kImage_Height(image);
        for (kSize r = 0; r < h; ++r) std::memcpy(kImage_RowAt(out, r), kImage_RowAt(image, r), w);
    }
    else if (t == kTypeOf(k16s)) ScaleTo8<k16s>(image, out, min, max, skip, k16S_NULL);
    else if (t == kTypeOf(k32f)) ScaleTo8<k32f>(image, out, min, max, skip, k32F_NULL);
    else if (t == kTypeOf(k64f)) ScaleTo8<k64f>(image, out, min, max, skip, k64F_NULL);
    return out;
}

/* ---- surface inputs ---------------------------------------------------------------------------- */

kArray2 QhlArray2FromIntensity(QdkSurfaceInput input)
{
    if (!input) return kNULL;
    const kSize columns = QdkSurfaceInput_ColumnCount(input), rows = QdkSurfaceInput_RowCount(input);
    kArray2 out = kNULL;
    if (kArray2_Construct(&out, kTypeOf(k8u), rows, columns, kNULL) != kOK) return kNULL;
    /* Row by row: the input's rows need not lie one after another. */
    k8u* data = static_cast<k8u*>(kArray2_Data(out));
    for (kSize r = 0; r < rows; ++r)
    {
        const k8u* src = QdkSurfaceInput_IntensityRowAt(input, r);
        if (!src)
        {
            // One row without intensity discards the whole result, so the array is released here
            // before returning null.
            kObject_Destroy(out);
            return kNULL;
        }
        std::memcpy(data + r * columns, src, columns);
    }
    return out;
}

kImage QhlImage16sFromItem(QdkSurfaceInput input)
{
    return HeightsFromItem(input, kTypeOf(k16s), static_cast<k16u>(k16S_NULL), 0);
}

// The flip sends a height of 0 to 32768 and the null -32768 to 0, the same value as the padding,
// so null heights and the margin read alike.
kImage QhlImage16uFromItem(QdkSurfaceInput input)
{
    return HeightsFromItem(input, kTypeOf(k16u), 0, 0x8000u);
}

/* ---- conversions between pixel types ----------------------------------------------------------- */

kImage QhlImage16sTo16u(kImage image)
{
    return FlipSign16(image, kTypeOf(k16s), kTypeOf(k16u));
}

kImage QhlImage16uTo16s(kImage image)
{
    return FlipSign16(image, kTypeOf(k16u), kTypeOf(k16s));
}

// The factor 257 spreads the bytes over the full 16-bit range: 1 gives -32511, 254 gives 32510 and
// 255, when it is not the null byte, gives 32767.
kImage QhlImage8uTo16s_WithNullFormat(kImage image, k32s nullIs255)
{
    if (!image || kImage_PixelType(image) != kTypeOf(k8u)) return kNULL;
    kImage out = NewLike(image, kTypeOf(k16s));
    if (!out) return kNULL;
    const k8u nullByte = nullIs255 ? 255 : 0;
    const kSize w = kImage_Width(image), h = kImage_Height(image);
    for (kSize r = 0; r < h; ++r)
    {
        const k8u* src = static_cast<const k8u*>(kImage_RowAt(image, r));
        k16s* dst = static_cast<k16s*>(kImage_RowAt(out, r));
        for (kSize c = 0; c < w; ++c)
            dst[c] = src[c] == nullByte ? k16S_NULL : static_cast<k16s>(static_cast<k32s>(src[c]) * 257 - 32768);
    }
    return out;
}

kImage QhlImage8uTo16s(kImage image)
{
    return QhlImage8uTo16s_WithNullFormat(image, 1);
}

kImage QhlImage8uTo16s_MinNull(kImage image)
{
    return QhlImage8uTo16s_WithNullFormat(image, 0);
}

// With min 2 and max 4 the scale is 32767, so 2 gives 1, 3 gives 32768 and 4 gives 65535; 0 is
// thereby kept for pixels without a value. The scan leaves out only -DBL_MAX, so zero and negative
// pixels still take part in min although they are written as 0.
kImage QhlImage64fTo16u(kImage image)
{
    if (!image || kImage_PixelType(image) != kTypeOf(k64f)) return kNULL;
    k64f min, max;
    QhlImageFindMinMax(image, &min, &max, 1);
    kImage out = NewLike(image, kTypeOf(k16u));
    if (!out) return kNULL;
    const k64f scale = 65534.0 / (max - min);
    const k64f floor = 1.1754943508222875e-38;   /* 2^-126 */
    const kSize w = kImage_Width(image), h = kImage_Height(image);
    for (kSize r = 0; r < h; ++r)
    {
        const k64f* src = static_cast<const k64f*>(kImage_RowAt(image, r));
        k16u* dst = static_cast<k16u*>(kImage_RowAt(out, r));
        for (kSize c = 0; c < w; ++c)
        {
            k16u v = 0;
            // A flat image has no usable scale, so it is excluded before the product is formed.
            // NaN fails the second comparison and stays 0.
            if (max != min && src[c] > floor)
            {
                const k64f t = 1.0 + (src[c] - min) * scale;
                /* An infinite pixel makes the product NaN or unbounded: keep the conversion defined. */
                v = (t >= 0.0 && t <= 65535.0) ? static_cast<k16u>(static_cast<unsigned>(t)) : (t > 65535.0 ? 65535 : 0);
            }
            dst[c] = v;
        }
    }
    return out;
}

// Values are widened unchanged, nulls included: a k32f null remains -FLT_MAX and is not the
// -DBL_MAX that the k64f operations skip.
kImage QhlImageConvert32fTo64f(kImage image)
{
    if (!image || kImage_PixelType(image) != kTypeOf(k32f)) return kNULL;
    kImage out = NewLike(image, kTypeOf(k64f));
    if (!out) return kNULL;
    const kSize w = kImage_Width(image), h = kImage_Height(image);
    for (kSize r = 0; r < h; ++r)
    {
        const k32f* src = static_cast<const k32f*>(kImage_RowAt(image, r));
        k64f* dst = static_cast<k64f*>(kImage_RowAt(out, r));
        for (kSize c = 0; c < w; ++c) dst[c] = static_cast<k64f>(src[c]);
    }
    return out;
}

kImage ReverseEndian16(kImage image)
{
    if (!image || kImage_PixelSize(image) != 2) return kNULL;
    kImage out = QhlImageConstructFrom(image);
    if (!out) return kNULL;
    const kSize w = kImage_Width(image), h = kImage_Height(image);
    for (kSize r = 0; r < h; ++r)
    {
        const k16u* src = static_cast<const k16u*>(kImage_RowAt(image, r));
        k16u* dst = static_cast<k16u*>(kImage_RowAt(out, r));
        // Working on unsigned values keeps a sign bit from spreading in the right shift; the cast
        // drops the bits above 16. 0x1234 becomes 0x3412, and a second call restores it.
        for (kSize c = 0; c < w; ++c) dst[c] = static_cast<k16u>((src[c] >> 8) | (src[c] << 8));
    }
    return out;
}

// Pixel (r, c) lies at r * rowBytes + c * pixel size in the block: for a 16-bit image 10 wide, row
// 2 column 4 starts at byte 48.
void* RemoveStride(kImage image)
{
    if (!image) return kNULL;
    const kSize rowBytes = kImage_Width(image) * kImage_PixelSize(image), h = kImage_Height(image);
    k8u* block = kNULL;
    // A null block counts as failure only when bytes were requested, so for an empty image a null
    // result need not mean an error.
    if (kMemAlloc(rowBytes * h, &block) != kOK || (!block && rowBytes * h != 0)) return kNULL;
    for (kSize r = 0; r < h; ++r) std::memcpy(block + r * rowBytes, kImage_RowAt(image, r), rowBytes);
    return block;
}

// The 16 bits are copied as they are, without the sign flip of QhlImage16uTo16s: a k16u pixel of
// 65535 reads as -1 in the array. A null owner passes a null allocator to the construction.
kArray2 QhlkImage2kArray2(kObject owner, kImage image)
{
    if (!image || kImage_PixelSize(image) != 2) return kNULL;
    const kSize w = kImage_Width(image), h = kImage_Height(image);
    kArray2 out = kNULL;
    if (kArray2_Construct(&out, kTypeOf(k16s), h, w, owner ? kObject_Alloc(owner) : kNULL) != kOK) return kNULL;
    /* Rows are contiguous in the array; writing through its data is what SetItem does per item. */
    k16s* data = static_cast<k16s*>(kArray2_Data(out));
    for (kSize r = 0; r < h; ++r) std::memcpy(data + r * w, kImage_RowAt(image, r), w * sizeof(k16s));
    return out;
}
