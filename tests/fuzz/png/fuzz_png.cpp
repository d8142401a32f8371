/* The helper library's PNG height-map reader over any file in the user directory: a 16-bit
 * image of signed heights or a failure. An image read saves and reads back pixel for pixel. */
#include "fuzz/FuzzSupport.h"

#include <QdkHelperLib/QhlImageUtils.h>
#include <kApi/kApi.h>
#include <kApi/kImage.h>
#include <kApi/kObject.h>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::UserDirectory& dir = fuzz::UserDirectory::Get();
    const std::string path = dir.Write("fuzz.png", data, size);
    kImage image = kNULL;
    if (QhlImageLoadPng(&image, path.c_str()) == kOK)
    {
        fuzz::Check(image && kImage_PixelType(image) == kTypeOf(k16s), "a read image is not of 16-bit heights");
        const kSize width = kImage_Width(image), height = kImage_Height(image);
        fuzz::Check(width > 0 && height > 0, "a read image is empty");
        const std::string copy = "/user/fuzz-copy.png";
        fuzz::Check(QhlImageSavePng(image, copy.c_str()) == kOK, "a read image does not save");
        kImage again = kNULL;
        fuzz::Check(QhlImageLoadPng(&again, copy.c_str()) == kOK && kImage_Width(again) == width &&
                        kImage_Height(again) == height,
                    "a saved image does not read back");
        for (kSize r = 0; r < height; ++r)
            fuzz::Check(std::memcmp(kImage_RowAt(image, r), kImage_RowAt(again, r), width * sizeof(k16s)) == 0,
                        "a saved image reads back other pixels");
        kObject_Destroy(again);
    }
    else
    {
        fuzz::Check(image == kNULL, "a failed read handed out an image");
    }
    kObject_Destroy(image);
    dir.Clear();
    return 0;
}
