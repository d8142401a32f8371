/* The helper library's PNG height-map reader over any file in the user directory, also with one
 * of its platform calls failing: a 16-bit image of signed heights or a failure. An image read saves and reads back pixel for pixel. */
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
    kStatus status = kERROR;
    fuzz::WithOneCallFailing(data, size, [&](bool failing) {
        if (!failing)
        {
            status = QhlImageLoadPng(&image, path.c_str());
            return;
        }
        /* With a platform call failing: a failure with no image, or the image the plain read gave. */
        kImage got = kNULL;
        if (QhlImageLoadPng(&got, path.c_str()) != kOK)
        {
            fuzz::Check(got == kNULL, "a failing call handed out an image");
            return;
        }
        fuzz::Check(status == kOK && kImage_Width(got) == kImage_Width(image) && kImage_Height(got) == kImage_Height(image),
                    "a failing call changed the image read");
        for (kSize r = 0; r < kImage_Height(got); ++r)
            fuzz::Check(std::memcmp(kImage_RowAt(got, r), kImage_RowAt(image, r), kImage_Width(got) * sizeof(k16s)) == 0,
                        "a failing call changed the pixels read");
        kObject_Destroy(got);
    });
    if (status == kOK)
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
