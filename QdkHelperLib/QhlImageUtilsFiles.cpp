#define QO_SOURCE_PATH "QdkHelperLib/QhlImageUtils"

#include <QdkHelperLib/QhlImageUtils.h>
#include <kApi/kFile.h>
#include <kApi/kImage.h>
#include <kApi/kObject.h>
#include <kApi/kSerializer.h>

#include <lodepng.h>

#include <cstdlib>
#include <cstring>
#include <vector>

/* PNG and BMP files. Every file goes through the platform's file layer, so the paths are platform
 * paths and stay inside the directories it maps. */

namespace
{
const char* const commentKey = "Comment";
const char* const commentText = "Created by QdkHelperLib.";

/* The most cells an image read from a file may have (a 16-bit image of 128 MiB). */
const double maxPngCells = 64.0 * 1024 * 1024;
/* Deflate expands its input at most about 1032 times: a file too small to hold the rows its
 * header declares is damaged, and is refused before room is made for them. */
const double maxDeflateRatio = 1032.0;

bool PlausiblePngSize(unsigned width, unsigned height, kSize fileSize)
{
    const double cells = static_cast<double>(width) * height;
    const double rowBytes = (2.0 * width + 1.0) * height;   /* 16-bit grey rows with filter bytes */
    return cells > 0 && cells <= maxPngCells && rowBytes <= static_cast<double>(fileSize) * maxDeflateRatio;
}

/* Uncompressed image data: stored deflate blocks without LZ77 matching. */
void InitEncoder(LodePNGState* state, LodePNGColorType type, unsigned bitDepth, unsigned autoConvert)
{
    lodepng_state_init(state);
    state->encoder.zlibsettings.btype = 0;
    state->encoder.zlibsettings.use_lz77 = 0;
    state->encoder.zlibsettings.windowsize = 2048;
    state->encoder.auto_convert = autoConvert;
    state->encoder.text_compression = 1;
    /* Row filters cannot shrink stored blocks; skip choosing them. */
    state->encoder.filter_strategy = LFS_ZERO;
    state->info_png.color.colortype = type;
    state->info_png.color.bitdepth = bitDepth;
    state->info_raw.colortype = type;
    state->info_raw.bitdepth = bitDepth;
    state->info_png.interlace_method = 0;
    lodepng_add_text(&state->info_png, commentKey, commentText);
}

/* Encodes the packed pixels and writes the file: 1, or 0 when either step fails. */
kStatus EncodeAndSave(LodePNGState* state, const void* pixels, kSize width, kSize height, const kChar* path)
{
    if (!pixels && width * height != 0) return kERROR;
    unsigned char* png = nullptr;
    size_t size = 0;
    const unsigned error = lodepng_encode(&png, &size, static_cast<const unsigned char*>(pixels),
                                          static_cast<unsigned>(width), static_cast<unsigned>(height), state);
    kStatus result = kERROR;
    if (error == 0 && png && path && kFile_Save(path, png, size) == kOK) result = kOK;
    std::free(png);
    return result;
}

/* Smallest and largest valid (non-zero) value of a k16u image; an image without one gives the
 * empty range 0, 0. */
void Range16u(kImage image, k16u* min, k16u* max)
{
    k64f lo, hi;
    QhlImageFindMinMax(image, &lo, &hi, 1);
    if (lo > hi)
    {
        *min = *max = 0;
        return;
    }
    *min = static_cast<k16u>(lo);
    *max = static_cast<k16u>(hi);
}

/* The k16u form of a spectrum source: k16s and k64f converted (the caller destroys the result
 * when it differs from the source), k16u itself; null for another type. */
kImage SpectrumSource(kImage image, bool allowFloat)
{
    const kType t = kImage_PixelType(image);
    if (t == kTypeOf(k16u)) return image;
    if (t == kTypeOf(k16s)) return QhlImage16sTo16u(image);
    if (allowFloat && t == kTypeOf(k64f)) return QhlImage64fTo16u(image);
    return kNULL;
}
}

kStatus QhlImageLoadPng(kImage* image, const kChar* path)
{
    if (!image || !path) return kERROR;
    void* file = kNULL;
    kSize fileSize = 0;
    if (kFile_Load(path, &file, &fileSize, kNULL) != kOK) return kERROR;

    LodePNGState state;
    lodepng_state_init(&state);
    unsigned width = 0, height = 0;
    /* The header's size is checked before anything is allocated for it. */
    unsigned error = lodepng_inspect(&width, &height, &state, static_cast<const unsigned char*>(file), fileSize);
    if (error == 0 && !PlausiblePngSize(width, height, fileSize)) error = 1;
    state.info_raw.colortype = LCT_GREY;
    state.info_raw.bitdepth = 16;
    unsigned char* decoded = nullptr;
    if (error == 0)
        error = lodepng_decode(&decoded, &width, &height, &state, static_cast<const unsigned char*>(file), fileSize);
    kAlloc_Free(kNULL, file);

    kStatus result = kERROR;
    /* Only a file that is itself 16 bits deep gives an image; anything else is a failure. */
    if (error == 0 && decoded && state.info_png.color.bitdepth == 16)
    {
        kImage raw = kNULL;
        if (kImage_Construct(&raw, kTypeOf(k16u), width, height, kNULL) == kOK)
        {
            for (unsigned r = 0; r < height; ++r)
                std::memcpy(kImage_RowAt(raw, r), decoded + static_cast<kSize>(r) * width * 2, static_cast<kSize>(width) * 2);
            kImage native = ReverseEndian16(raw);
            kImage heights = QhlImage16uTo16s(native);
            if (heights)
            {
                *image = heights;
                result = kOK;
            }
            kObject_Destroy(native);
            kObject_Destroy(raw);
        }
    }
    lodepng_state_cleanup(&state);
    std::free(decoded);
    return result;
}

kStatus QhlImageSavePng(kImage image, const kChar* path)
{
    if (!image) return kOK;
    const kType t = kImage_PixelType(image);
    const bool bytes = t == kTypeOf(k8u);
    if (!bytes && t != kTypeOf(k16s) && t != kTypeOf(k16u)) return kOK;

    LodePNGState state;
    InitEncoder(&state, LCT_GREY, bytes ? 8 : 16, 0);
    kImage swapped = kNULL;
    void* packed = kNULL;
    kStatus result = kERROR;
    if (bytes) packed = RemoveStride(image);
    else
    {
        /* PNG samples are big-endian; k16s is stored as v + 32768 so that the null becomes 0. */
        kImage unsignedImage = t == kTypeOf(k16s) ? QhlImage16sTo16u(image) : image;
        if (unsignedImage) swapped = ReverseEndian16(unsignedImage);
        if (unsignedImage != image) kObject_Destroy(unsignedImage);
        if (swapped) packed = RemoveStride(swapped);
    }
    if (bytes || swapped) result = EncodeAndSave(&state, packed, kImage_Width(image), kImage_Height(image), path);
    lodepng_state_cleanup(&state);
    kMemFree(packed);
    kObject_Destroy(swapped);
    return result;
}

k32u QhlToColor(k16u value, k16u min, k16u max, k16u nullValue)
{
    if (value == nullValue || max <= min) return 0;
    const k32s t = static_cast<k32s>((static_cast<k64f>(value) - min) * 1792.0 / (static_cast<k64f>(max) - min));
    const k32u f = static_cast<k32u>(t % 256);
    k32u r, g, b;
    if (t < 0) r = g = b = 0;
    else if (t < 256) { r = 0; g = 0; b = static_cast<k32u>(t); }
    else if (t < 512) { r = 0; g = f; b = 255; }
    else if (t < 768) { r = 0; g = 255; b = 255 - f; }
    else if (t < 1024) { r = f; g = 255; b = 0; }
    else if (t < 1280) { r = 255; g = 255 - f; b = 0; }
    else if (t < 1536) { r = 255; g = 0; b = f; }
    else if (t < 1792) { r = 255; g = f; b = 255; }
    else r = g = b = 255;
    return (r << 16) | (g << 8) | b;
}

kStatus QhlToColors(const k16u* values, k16u min, k16u max, k16u nullValue, kRgbInv* colors, k32u count)
{
    if (count == 0) return kOK;
    if (!values || !colors) return kERROR_PARAMETER;
    for (k32u i = 0; i < count; ++i)
    {
        kRgbInv& out = colors[i];
        if (max <= min) out = {0, 0, 0, 0};
        else if (values[i] == nullValue) out = {0, 0, 0, 255};
        else
        {
            const k32u c = QhlToColor(values[i], min, max, nullValue);
            out = {static_cast<k8u>(c >> 16), static_cast<k8u>(c >> 8), static_cast<k8u>(c), 255};
        }
    }
    return kOK;
}

kStatus QhlImageSaveSpectrumPng(kImage image, const kChar* path)
{
    if (!image) return kOK;
    const kType t = kImage_PixelType(image);
    if (t != kTypeOf(k16s) && t != kTypeOf(k16u) && t != kTypeOf(k64f)) return kOK;
    kImage values = SpectrumSource(image, true);
    if (!values) return kERROR;

    LodePNGState state;
    InitEncoder(&state, LCT_RGBA, 8, 1);
    k16u min, max;
    Range16u(values, &min, &max);
    const kSize w = kImage_Width(values), h = kImage_Height(values);
    k16u* packed = static_cast<k16u*>(RemoveStride(values));
    if (values != image) kObject_Destroy(values);

    kStatus result = kERROR;
    kRgbInv* colors = kNULL;
    if ((packed || w * h == 0) && kMemAlloc(w * h * sizeof(kRgbInv), &colors) == kOK && (colors || w * h == 0))
    {
        QhlToColors(packed, min, max, 0, colors, static_cast<k32u>(w * h));
        result = EncodeAndSave(&state, colors, w, h, path);
    }
    lodepng_state_cleanup(&state);
    kMemFree(packed);
    kMemFree(colors);
    return result;
}

kStatus QhlImageSaveSpectrumBmp(kImage image, const kChar* path)
{
    if (!image) return kOK;
    const kType t = kImage_PixelType(image);
    if (t != kTypeOf(k16s) && t != kTypeOf(k16u)) return kOK;
    kImage values = SpectrumSource(image, false);
    if (!values) return kERROR;

    const k32u w = static_cast<k32u>(kImage_Width(values)), h = static_cast<k32u>(kImage_Height(values));
    const k32u pad = w % 4, rowSize = 3 * w + pad;
    k16u min, max;
    Range16u(values, &min, &max);

    kFile file = kNULL;
    kSerializer writer = kNULL;
    kStatus status = kFile_Construct(&file, path, kFILE_MODE_WRITE, kNULL);
    if (status == kOK) status = kSerializer_Construct(&writer, file, kNULL, kNULL);

    /* Stops at the first failing write and keeps its status. */
    auto put16 = [&](k16u v) { if (status == kOK) status = kSerializer_Write16u(writer, v); };
    auto put32 = [&](k32u v) { if (status == kOK) status = kSerializer_Write32u(writer, v); };
    put16(19778);                  /* "BM" */
    put32(54 + h * rowSize);
    put32(0);
    put32(54);
    put32(40);
    put32(w);
    put32(h);                      /* positive: bottom-up rows */
    put16(1);
    put16(24);
    put32(0);
    put32(h * rowSize);
    put32(0);
    put32(0);
    put32(0);
    put32(0);

    std::vector<k8u> line;
    if (status == kOK) line.assign(rowSize, 0);
    for (k32u i = 0; i < h && status == kOK; ++i)
    {
        const k16u* row = static_cast<const k16u*>(kImage_RowAt(values, h - 1 - i));
        for (k32u c = 0; c < w; ++c)
        {
            const k32u color = QhlToColor(row[c], min, max, 0);
            line[3 * c] = static_cast<k8u>(color);
            line[3 * c + 1] = static_cast<k8u>(color >> 8);
            line[3 * c + 2] = static_cast<k8u>(color >> 16);
        }
        status = kSerializer_WriteByteArray(writer, line.data(), rowSize);
    }
    if (status == kOK) status = xkSerializer_FlushEx(writer, kTRUE);

    if (values != image) kObject_Destroy(values);
    kObject_Destroy(writer);
    if (file)
    {
        const kStatus closed = kFile_Close(file);
        if (status == kOK) status = closed;
        kObject_Destroy(file);
    }
    return status;
}

kStatus QhlImageSaveBmp(kImage image, const kChar* path)
{
    return kImage_Export(image, path);
}

kStatus QhlImageSaveHeightMapFromItem(QdkSurfaceInput input, const kChar* path)
{
    kImage heights = QhlImage16sFromItem(input);
    if (!heights) return kERROR_PARAMETER;
    kImage bytes = QhlImage8bitFromImage(heights, 1);
    kObject_Destroy(heights);
    if (!bytes) return kERROR_MEMORY;
    const kStatus status = kImage_Export(bytes, path);
    kObject_Destroy(bytes);
    return status;
}
