/* Image of pixels of one type; rows are packed: stride = width * pixel size, rows contiguous. */
#ifndef K_IMAGE_H
#define K_IMAGE_H

#include <kApi/kObject.h>

kBeginHeader

kFx(kStatus) kImage_Construct(kImage* image, kType pixelType, kSize width, kSize height, kAlloc allocator); /* zeroed */
kFx(kStatus) kImage_Allocate(kImage image, kType pixelType, kSize width, kSize height);   /* reshape; zeroed */
kFx(kStatus) kImage_Assign(kImage image, kImage source);                                   /* type, size and pixels */
kFx(kStatus) kImage_Zero(kImage image);
kFx(kStatus) kImage_SetPixel(kImage image, kSize x, kSize y, const void* pixel);           /* bounds-checked */
kFx(kStatus) kImage_Pixel(kImage image, kSize x, kSize y, void* pixel);
kFx(void*) kImage_At(kImage image, kSize x, kSize y);                                      /* null out of range */
kFx(void*) kImage_RowAt(kImage image, kSize y);
kFx(void*) kImage_Data(kImage image);
kFx(kType) kImage_PixelType(kImage image);
kFx(kSize) kImage_PixelSize(kImage image);
kFx(kSize) kImage_Width(kImage image);
kFx(kSize) kImage_Height(kImage image);
kFx(kSize) kImage_Stride(kImage image);
kFx(kSize) kImage_Area(kImage image);                                                      /* width * height */
kFx(kSize) kImage_DataSize(kImage image);
/* Writes an uncompressed BMP file (platform path): k8u as 8-bit grey with a palette, kRgb and
 * kRgbInv as 24-bit colour; other pixel types give kERROR_UNSUPPORTED. */
kFx(kStatus) kImage_Export(kImage image, const kChar* path);

kEndHeader

#endif
