/* kImage: pixels of one type in packed rows (stride = width * pixel size). */
#include "kObjectImpl.h"
#include <kApi/kFile.h>
#include <vector>

namespace
{
struct ImageClass
{
    kObjectHeader base;
    kAlloc valueAlloc;
    kType pixelType;
    kSize pixelSize;
    kSize width;
    kSize height;
    kSize stride;
    kByte* data;
};

ImageClass* AsImage(kImage image) { return xk::Cast<ImageClass>(image, kTypeOf(kImage)); }

kStatus ImageRelease(kObject object)
{
    ImageClass* i = static_cast<ImageClass*>(object);
    xk::FreeBlock(i->valueAlloc, i->data);
    i->data = nullptr;
    return kOK;
}

kStatus Reshape(ImageClass* i, kType pixelType, kSize width, kSize height)
{
    kSize pixelSize = xk::ItemSize(pixelType);
    if (width != 0 && height > SIZE_MAX / width) return kERROR_PARAMETER;
    void* data = nullptr;
    kStatus status = xk::NewBuffer(i->valueAlloc, width * height, pixelSize, &data);
    if (status != kOK) return status;
    xk::FreeBlock(i->valueAlloc, i->data);
    i->data = static_cast<kByte*>(data);
    i->pixelType = pixelType;
    i->pixelSize = pixelSize;
    i->width = width;
    i->height = height;
    i->stride = width * pixelSize;
    return kOK;
}

kStatus Construct(kImage* image, kType pixelType, kSize width, kSize height, kAlloc objectAlloc, kAlloc valueAlloc)
{
    kObject object = nullptr;
    kStatus status = xkObject_Construct(&object, kTypeOf(kImage), 0, objectAlloc);
    if (status != kOK) return status;
    ImageClass* i = static_cast<ImageClass*>(object);
    i->valueAlloc = xk::ResolveAlloc(valueAlloc);
    status = Reshape(i, pixelType, width, height);
    if (status != kOK)
    {
        xk::Release(object, false);
        return status;
    }
    *image = object;
    return kOK;
}

kStatus ImageClone(kObject* clone, kObject source, kAlloc objectAlloc, kAlloc valueAlloc)
{
    ImageClass* s = static_cast<ImageClass*>(source);
    kImage copy = nullptr;
    kStatus status = Construct(&copy, s->pixelType, s->width, s->height, objectAlloc, valueAlloc);
    if (status != kOK) return status;
    ImageClass* c = static_cast<ImageClass*>(copy);
    if (s->data) std::memcpy(c->data, s->data, s->stride * s->height);
    *clone = copy;
    return kOK;
}
}

kFx(kType) xkkImage_Type(void)
{
    static kType type = xk::NewClassType("kImage", kTypeOf(kObject), sizeof(ImageClass), nullptr,
                                         ImageRelease, nullptr, ImageClone);
    return type;
}

kFx(kStatus) kImage_Construct(kImage* image, kType pixelType, kSize width, kSize height, kAlloc allocator)
{
    kFAULT_POINT("kImage_Construct");
    if (!image || !pixelType || !kType_IsValue(pixelType) || !xk::ResolveAlloc(allocator)) return kERROR_PARAMETER;
    return Construct(image, pixelType, width, height, allocator, allocator);
}

kFx(kStatus) kImage_Allocate(kImage image, kType pixelType, kSize width, kSize height)
{
    kFAULT_POINT("kImage_Allocate");
    ImageClass* i = AsImage(image);
    if (!i || !pixelType || !kType_IsValue(pixelType)) return kERROR_PARAMETER;
    return Reshape(i, pixelType, width, height);
}

kFx(kStatus) kImage_Assign(kImage image, kImage source)
{
    kFAULT_POINT("kImage_Assign");
    ImageClass* i = AsImage(image);
    ImageClass* s = AsImage(source);
    if (!i || !s) return kERROR_PARAMETER;
    if (i == s) return kOK;
    if (i->pixelType != s->pixelType || i->width != s->width || i->height != s->height)
    {
        kStatus status = Reshape(i, s->pixelType, s->width, s->height);
        if (status != kOK) return status;
    }
    if (s->data) std::memcpy(i->data, s->data, s->stride * s->height);
    return kOK;
}

kFx(kStatus) kImage_Zero(kImage image)
{
    kFAULT_POINT("kImage_Zero");
    ImageClass* i = AsImage(image);
    if (!i) return kERROR_PARAMETER;
    if (i->data) std::memset(i->data, 0, i->stride * i->height);
    return kOK;
}

kFx(kStatus) kImage_SetPixel(kImage image, kSize x, kSize y, const void* pixel)
{
    kFAULT_POINT("kImage_SetPixel");
    ImageClass* i = AsImage(image);
    if (!i || !pixel || x >= i->width || y >= i->height) return kERROR_PARAMETER;
    std::memcpy(i->data + y * i->stride + x * i->pixelSize, pixel, i->pixelSize);
    return kOK;
}

kFx(kStatus) kImage_Pixel(kImage image, kSize x, kSize y, void* pixel)
{
    kFAULT_POINT("kImage_Pixel");
    ImageClass* i = AsImage(image);
    if (!i || !pixel || x >= i->width || y >= i->height) return kERROR_PARAMETER;
    std::memcpy(pixel, i->data + y * i->stride + x * i->pixelSize, i->pixelSize);
    return kOK;
}

kFx(void*) kImage_At(kImage image, kSize x, kSize y)
{
    ImageClass* i = AsImage(image);
    if (!i || x >= i->width || y >= i->height) return nullptr;
    return i->data + y * i->stride + x * i->pixelSize;
}

kFx(void*) kImage_RowAt(kImage image, kSize y)
{
    ImageClass* i = AsImage(image);
    if (!i || y >= i->height) return nullptr;
    return i->data + y * i->stride;
}

kFx(void*) kImage_Data(kImage image)
{
    ImageClass* i = AsImage(image);
    return i ? i->data : nullptr;
}

kFx(kType) kImage_PixelType(kImage image)
{
    ImageClass* i = AsImage(image);
    return i ? i->pixelType : nullptr;
}

kFx(kSize) kImage_PixelSize(kImage image)
{
    ImageClass* i = AsImage(image);
    return i ? i->pixelSize : 0;
}

kFx(kSize) kImage_Width(kImage image)
{
    ImageClass* i = AsImage(image);
    return i ? i->width : 0;
}

kFx(kSize) kImage_Height(kImage image)
{
    ImageClass* i = AsImage(image);
    return i ? i->height : 0;
}

kFx(kSize) kImage_Stride(kImage image)
{
    ImageClass* i = AsImage(image);
    return i ? i->stride : 0;
}

kFx(kSize) kImage_Area(kImage image)
{
    ImageClass* i = AsImage(image);
    return i ? i->width * i->height : 0;
}

kFx(kSize) kImage_DataSize(kImage image)
{
    ImageClass* i = AsImage(image);
    return i ? i->stride * i->height : 0;
}

namespace
{
void Put16(std::vector<k8u>& out, kSize at, k32u v)
{
    out[at] = static_cast<k8u>(v);
    out[at + 1] = static_cast<k8u>(v >> 8);
}

void Put32(std::vector<k8u>& out, kSize at, k32u v)
{
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}
}

kFx(kStatus) kImage_Export(kImage image, const kChar* path)
{
    kFAULT_POINT("kImage_Export");
    ImageClass* i = AsImage(image);
    if (!i || !path) return kERROR_PARAMETER;
    const bool grey = i->pixelType == kTypeOf(k8u);
    const bool rgb = i->pixelType == kTypeOf(kRgb);
    const bool rgbInv = i->pixelType == kTypeOf(kRgbInv);
    if (!grey && !rgb && !rgbInv) return kERROR_UNSUPPORTED;
    if (i->width > 0x7FFFFFFF || i->height > 0x7FFFFFFF) return kERROR_PARAMETER;

    // Rows go bottom-up, each padded to 4 bytes; all fields little-endian.
    const kSize bytesPerPixel = grey ? 1 : 3;
    const kSize rowBytes = (i->width * bytesPerPixel + 3) & ~static_cast<kSize>(3);
    const kSize paletteBytes = grey ? 256 * 4 : 0;
    const kSize offset = 14 + 40 + paletteBytes;
    const kSize fileSize = offset + rowBytes * i->height;
    if (fileSize > 0xFFFFFFFFu) return kERROR_PARAMETER;
    std::vector<k8u> out(fileSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, static_cast<k32u>(fileSize));
    Put32(out, 10, static_cast<k32u>(offset));
    Put32(out, 14, 40);
    Put32(out, 18, static_cast<k32u>(i->width));
    Put32(out, 22, static_cast<k32u>(i->height));
    Put16(out, 26, 1);
    Put16(out, 28, static_cast<k32u>(bytesPerPixel * 8));
    Put32(out, 34, static_cast<k32u>(rowBytes * i->height));
    Put32(out, 38, 2835);   // 72 dpi
    Put32(out, 42, 2835);
    if (grey)
    {
        Put32(out, 46, 256);
        for (k32u g = 0; g < 256; ++g) Put32(out, 54 + 4 * g, g | (g << 8) | (g << 16));
    }
    for (kSize y = 0; y < i->height; ++y)
    {
        const k8u* src = i->data + y * i->stride;
        k8u* dst = out.data() + offset + (i->height - 1 - y) * rowBytes;
        if (grey)
        {
            std::memcpy(dst, src, i->width);
            continue;
        }
        for (kSize x = 0; x < i->width; ++x, src += 4, dst += 3)
        {
            if (rgb)
            {
                dst[0] = src[0];   // kRgb holds b, g, r, x
                dst[1] = src[1];
                dst[2] = src[2];
            }
            else
            {
                dst[0] = src[2];   // kRgbInv holds r, g, b, a
                dst[1] = src[1];
                dst[2] = src[0];
            }
        }
    }
    return kFile_Save(path, out.data(), out.size());
}
