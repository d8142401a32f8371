/* Shared pieces of the image tests: typed images built from a function, pixel access, surface
 * inputs and a scratch user directory. */
#ifndef IMAGES_TEST_UTILS_H
#define IMAGES_TEST_UTILS_H

#include <QdkHelperLib/QhlImageUtils.h>
#include <Qdk/QdkDriver.h>
#include <kApi/kImage.h>
#include <kApi/kObject.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <functional>
#include <string>
#include <vector>

namespace imagestest
{
/* Destroys the held image (or array) when it goes. */
struct Held
{
    kObject object = kNULL;
    Held(kObject o = kNULL) : object(o) {}
    ~Held() { kObject_Destroy(object); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    operator kObject() const { return object; }
    kObject get() const { return object; }
};

template <typename T> kType TypeOf();

/* An image of T, pixel (column c, row r) = value(c, r). */
template <typename T>
kImage MakeImage(kSize width, kSize height, const std::function<T(kSize, kSize)>& value)
{
    kImage image = kNULL;
    EXPECT_EQ(kImage_Construct(&image, TypeOf<T>(), width, height, kNULL), kOK);
    for (kSize r = 0; r < height; ++r)
        for (kSize c = 0; c < width; ++c) *static_cast<T*>(kImage_At(image, c, r)) = value(c, r);
    return image;
}

template <typename T>
kImage ConstImage(kSize width, kSize height, T v)
{
    return MakeImage<T>(width, height, [v](kSize, kSize) { return v; });
}

template <typename T>
T Px(kImage image, kSize c, kSize r)
{
    return *static_cast<const T*>(kImage_At(image, c, r));
}

/* The image as an OpenCV matrix header over its pixels (no copy). */
cv::Mat AsMat(kImage image);
/* A new image holding the matrix's pixels (CV_8U, 16S, 16U, 32F, 64F single channel). */
kImage FromMat(const cv::Mat& mat);
/* Random image of the OpenCV type with a fixed seed. */
cv::Mat RandomMat(int rows, int cols, int type, unsigned seed, double lo, double hi);
/* Pixel-by-pixel equality (NaN equals NaN); prints the first difference. */
::testing::AssertionResult SameImage(kImage actual, const cv::Mat& expected);

/* A tool input holding one surface item with k16s heights and optional intensity. */
struct SurfaceRig
{
    kObject message = kNULL;
    QdkSensorInfo sensor = kNULL;
    QdkToolInput input = kNULL;
    QdkInputItem item = kNULL;
    SurfaceRig(kSize columns, kSize rows, const std::function<k16s(kSize, kSize)>& height,
               const std::function<k8u(kSize, kSize)>& intensity = nullptr);
    ~SurfaceRig();
    SurfaceRig(const SurfaceRig&) = delete;
    SurfaceRig& operator=(const SurfaceRig&) = delete;
};

/* A fresh user directory for the life of the object. */
struct ScratchUser
{
    std::string root;
    ScratchUser();
    ~ScratchUser();
    std::string Host(const std::string& name) const { return root + "/" + name; }
    std::vector<unsigned char> Read(const std::string& name) const;
    bool Exists(const std::string& name) const;
};
}

#endif
