/* Image utilities: fills, copies and conversions between pixel types, thresholds and masks,
 * gradients, morphology, smoothing, median and local-maximum filters, and PNG / BMP files.
 *
 * Conventions shared by every operation:
 *  - Pixel (row r, column c) of a kImage lies at data + r * stride + c * pixel size. The pixel types
 *    processed are k8u, k16s, k16u, k32f and k64f; each operation names the ones it handles.
 *  - Null pixels: k16s -32768, k16u 0, k32f -FLT_MAX, k64f -DBL_MAX. k8u has none unless an
 *    operation names one.
 *  - "Rounded size": (n + 7) / 8 * 8, used by the operations that pad their result.
 *  - An operation that returns an image, array or memory block hands a new object to the caller
 *    (default allocator unless stated); the source is never changed, except by the fills and by
 *    QhlImageApplyMask. When the platform cannot create the result, the operation returns null
 *    (or 0 for a status) and writes nothing.
 *  - The minimum of a type is the platform's kType_Min. */
#ifndef QHL_IMAGE_UTILS_H
#define QHL_IMAGE_UTILS_H

#include <kApi/kApiDef.h>
#include <Qdk/QdkDef.h>

/* ---- fills, copies and conversions --------------------------------------------------------- */

/* Sets every pixel (item) to the value at `value` (pixel size bytes). Returns 1; a null object or
 * value changes nothing and returns -997. */
kStatus QhlImageFill(kImage image, const void* value);
kStatus QhlArray2Fill(kArray2 array, const void* value);
kStatus QhlArray1Fill(kArray1 array, const void* value);

/* The fill with kType_Min of the item type (k16s -32768, k8u 0, kPoint3d16s -32768 x 3, ...).
 * Returns 1; a type without a minimum leaves the object unchanged and returns -997. */
kStatus QhlImageFillMin(kImage image);
kStatus QhlArray2FillMin(kArray2 array);
kStatus QhlArray1FillMin(kArray1 array);

/* A new image of the same pixel type and size; its pixels are zero. Null when it cannot be made. */
kImage QhlImageConstructFrom(kImage image);
/* A new image of the same type and size holding the same pixels. */
kImage QhlImageCopy(kImage image);
/* A new image of (width + 2 border) x (height + 2 border), each rounded up to a multiple of 8,
 * filled with the type minimum, with the source at column and row `border`. */
kImage QhlImageAddBorders(kImage image, k32s border);
/* QhlImageAddBorders with border 0: the source at the top-left corner, the size rounded up. */
kImage QhlImageAddPadding(kImage image);

/* Smallest and largest pixel as 64-bit floats; they start at +DBL_MAX and -DBL_MAX. With skipNull
 * non-zero the null pixels of k16s, k16u, k32f and k64f are left out (k8u takes every pixel).
 * Other types leave the starting values. NaN never replaces a bound. Returns 1. */
kStatus QhlImageFindMinMax(kImage image, k64f* min, k64f* max, k32s skipNull);

/* A zeroed k8u image of rounded size; k8u sources are copied, k16s, k32f and k64f are scaled from
 * [min, max] onto 0..255 (truncated; nulls 0 when skipNull, a flat image or NaN 0); other types,
 * k16u among them, give the zero image. */
kImage QhlImage8bitFromImage(kImage image, k32s skipNull);

/* The intensity of a surface input as a new rows x columns kArray2 of k8u; null when the input
 * has no intensity. */
kArray2 QhlArray2FromIntensity(QdkSurfaceInput input);
/* The heights of a surface input in a k16s image of rounded size, padded with -32768. */
kImage QhlImage16sFromItem(QdkSurfaceInput input);
/* The same in a k16u image padded with 0, each height h stored as (h + 32768) mod 65536. */
kImage QhlImage16uFromItem(QdkSurfaceInput input);

/* k32f to k64f, exactly. Null for another source type. */
kImage QhlImageConvert32fTo64f(kImage image);
/* (v + 32768) mod 65536 into the other 16-bit type: the two nulls map onto each other. */
kImage QhlImage16sTo16u(kImage image);
kImage QhlImage16uTo16s(kImage image);
/* k8u to k16s: the null byte (255 when nullIs255, else 0) becomes -32768, any other byte b becomes
 * b * 257 - 32768 (so 0 also gives -32768). */
kImage QhlImage8uTo16s_WithNullFormat(kImage image, k32s nullIs255);
kImage QhlImage8uTo16s(kImage image);          /* null byte 255 */
kImage QhlImage8uTo16s_MinNull(kImage image);  /* null byte 0 */
/* k64f to k16u: the valid range onto 1..65535 (1 + (v - min) * 65534 / (max - min), truncated);
 * every value at or below 2^-126 (zero, negatives and the null) becomes 0, as does every pixel of
 * a flat image. */
kImage QhlImage64fTo16u(kImage image);

/* The rows packed one after another in a new kMemAlloc block (free it with kMemFree). */
void* RemoveStride(kImage image);
/* A copy of a 16-bit image with the two bytes of every pixel swapped; null unless the pixel size
 * is 2. */
kImage ReverseEndian16(kImage image);
/* A height-rows x width-columns kArray2 of k16s from a 16-bit image, with the allocator of
 * `owner`; null for a null image or a pixel size other than 2. */
kArray2 QhlkImage2kArray2(kObject owner, kImage image);

/* ---- thresholds, masks and gradients ------------------------------------------------------- */

/* k8u image of 0 and 1: a pixel is valid when k8u >= 50, k16s != -32768, k64f != -DBL_MAX; valid
 * gives 1 (0 with invert non-zero). Other source types give all 0. */
kImage QhlImageComputeBinary(kImage image, k32s invert);
/* k8u image: 1 where the k64f pixel is >= threshold, else 0 (NaN 0). Null unless the source is k64f. */
kImage QhlImageThreshold(kImage image, k64f threshold);
/* Copy of a k8u image with every byte below `minimum` set to 0 (the source is read as bytes). */
kImage QhlImageClip(kImage image, k8u minimum);
/* k8u image: 0 where the k16s source is -32768, 255 elsewhere; null for another source type. */
kImage QhlkImage16sToBinaryMask(kImage image);
/* Sets to -32768 every pixel of the k16s image whose k8u mask byte is 0. A null argument or a
 * size mismatch changes nothing. Returns 1. */
kStatus QhlImageApplyMask(kImage image, kImage mask);
/* 3 x 3 Sobel gradients (replicated borders, 32-bit floats) of QhlImage8bitFromImage(image, 1),
 * stored as new k32f images through gx and gy (rounded size); returns the magnitude scaled onto
 * 10..255 as a new k8u image (all 0 when the magnitude is flat). */
kImage QhlImageComputeGradients(kImage image, kImage* gx, kImage* gy);

/* ---- morphology and smoothing ---------------------------------------------------------------
 * k8u, k16s, k32f and k64f; each returns a new image of the source's type and size. The 3 x 3
 * window is clipped to the image (rows and columns). */

kImage QhlImageErode(kImage image);        /* minimum of the window */
kImage QhlImageDilate(kImage image);       /* maximum of the window */
/* As QhlImageErode, except for k8u: zero stays zero, and a non-zero pixel inside the first and
 * last columns whose eight neighbours are all 0 keeps its value. */
kImage QhlImageErodeToPeak(kImage image);
/* Copy-based filters: the source is copied and only an inner region is recomputed.
 * Erode5: k8u / k16s a 3 x 3 erosion of empty pixels (0 / -32768) on rows and columns 1..n-2;
 * k32f / k64f the minimum of the 5 x 5 window on 2..n-3. Dilate5: the 5 x 5 maximum on 2..n-3.
 * Blur: the 3 x 3 mean on 1..n-2 (integer types truncated). */
kImage QhlImageErode5(kImage image);
kImage QhlImageDilate5(kImage image);
kImage QhlImageBlur(kImage image);
/* n applications (n <= 1: one). */
kImage QhlImageErodeX(kImage image, k32s n);
kImage QhlImageDilateX(kImage image, k32s n);
kImage QhlImageErodeToPeakX(kImage image, k32s n);
kImage QhlImageBlurX(kImage image, k32s n);
/* n erosions followed by n dilations. */
kImage QhlImageOpeningX(kImage image, k32s n);

/* ---- median and local-maximum filters ------------------------------------------------------ */

/* Median of six values without sorting: the third smallest when the values below the first one
 * fill their side first, else the fourth smallest (the order matters). */
k64f HeapMedian6(const k64f* values);
/* The fifth smallest of nine values. */
k64f HeapMedian9(const k64f* values);

/* 3 x 3 median (rows repeated at the top and bottom, six values in the first and last columns).
 * k8u, k16s, k32f and k64f; a median that is NaN or infinite becomes the float null. */
kImage QhlImageMedian(kImage image);
/* The median written into `destination`, reshaped to the source when it differs; with keepNull a
 * -DBL_MAX pixel of a k64f source stays null. Returns the destination; null for a null
 * destination, a destination that is the source, or a failed reshape. */
kImage QhlImageMedianToDest(kImage source, kImage destination, k32s keepNull);
/* n median passes (n <= 1: one). */
kImage QhlImageMedianX(kImage image, k32s n, k32s keepNull);
/* k64f: keeps each pixel that no pixel of its clipped 3 x 3 window exceeds, else -DBL_MAX
 * (plateaus are kept). Other handled types receive the median. Returns the destination, or null
 * as QhlImageMedianToDest. */
kImage QhlImageMaxOnlyToDest(kImage source, kImage destination);

/* ---- image files ------------------------------------------------------------------------------
 * Paths are platform paths ("/user/..."). PNG files carry the compressed text "Comment" =
 * "Created by QdkHelperLib." and stored (uncompressed) deflate blocks. */

/* Reads a 16-bit grey PNG into a new k16s image (sample - 32768, so 0 gives the null). Returns 1
 * with *image set; 0 when the file cannot be read or decoded or is not 16 bits deep (then *image is
 * not touched). */
kStatus QhlImageLoadPng(kImage* image, const kChar* path);
/* Writes k8u as 8-bit grey, k16s (as v + 32768) and k16u as 16-bit grey. Returns 1 when written or
 * when the pixel type is not one of these (nothing written); 0 when encoding or writing failed. */
kStatus QhlImageSavePng(kImage image, const kChar* path);

/* 24-bit colour 0xRRGGBB of v on a 1792-step ramp over [min, max]: black, blue, cyan, green,
 * yellow, red, magenta, white. 0 for the null value or when max <= min. */
k32u QhlToColor(k16u value, k16u min, k16u max, k16u nullValue);
/* One kRgbInv per value: all (0, 0, 0, 0) when max <= min; the null value (0, 0, 0, 255); else the
 * ramp colour with alpha 255. Returns 1. */
kStatus QhlToColors(const k16u* values, k16u min, k16u max, k16u nullValue, kRgbInv* colors, k32u count);
/* k16s, k16u and k64f as an RGBA spectrum PNG. Returns 1 (also for other types, writing nothing);
 * 0 when encoding or writing failed. */
kStatus QhlImageSaveSpectrumPng(kImage image, const kChar* path);
/* k16s and k16u as a 24-bit spectrum BMP. Returns 1 (also for other types, writing nothing); the
 * failing status when the file cannot be opened or written. */
kStatus QhlImageSaveSpectrumBmp(kImage image, const kChar* path);
/* The platform's image export; returns its status. */
kStatus QhlImageSaveBmp(kImage image, const kChar* path);
/* The input's heights normalised to 8 bits (QhlImage16sFromItem, QhlImage8bitFromImage with nulls
 * skipped) written through the platform's image export. Returns the export's status (1 when
 * written); -997 for a null input. */
kStatus QhlImageSaveHeightMapFromItem(QdkSurfaceInput input, const kChar* path);

#endif
