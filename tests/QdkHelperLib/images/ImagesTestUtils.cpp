/*
 * Builds the inputs and checks that the image tests share, with OpenCV as the second view of the
 * pixels. AsMat wraps an image without copying, and both FromMat and SameImage work through that
 * view. SurfaceRig chains a message, a sensor and a tool input into one item, and ScratchUser
 * points the kApi user root at a temporary directory. Both undo their set-up in their destructors,
 * so a test needs to keep them alive while it uses what they provide.
 */
#include "ImagesTestUtils.h"

#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray2.h>
#include <kApi/kPath.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace imagestest
{
// The header declares TypeOf without a general body, so MakeImage links just for the pixel types
// listed here.
template <> kType TypeOf<k8u>() { return kTypeOf(k8u); }
template <> kType TypeOf<k16s>() { return kTypeOf(k16s); }
template <> kType TypeOf<k16u>() { return kTypeOf(k16u); }
template <> kType TypeOf<k32f>() { return kTypeOf(k32f); }
template <> kType TypeOf<k64f>() { return kTypeOf(k64f); }

namespace
{
int CvType(kType t)
{
    if (t == kTypeOf(k8u)) return CV_8U;
    if (t == kTypeOf(k16s)) return CV_16S;
    if (t == kTypeOf(k16u)) return CV_16U;
    if (t == kTypeOf(k32f)) return CV_32F;
    if (t == kTypeOf(k64f)) return CV_64F;
    // No OpenCV depth matches; AsMat must not be given such an image.
    return -1;
}

kType KType(int depth)
{
    switch (depth)
    {
    case CV_8U: return kTypeOf(k8u);
    case CV_16S: return kTypeOf(k16s);
    case CV_16U: return kTypeOf(k16u);
    case CV_32F: return kTypeOf(k32f);
    // Any depth not listed above ends up as k64f, so callers have to keep to the five supported
    // ones.
    default: return kTypeOf(k64f);
    }
}
}

cv::Mat AsMat(kImage image)
{
    // The matrix borrows the pixels, so the image must outlive it. Passing the stride lets rows
    // with padding at their end be read correctly.
    return cv::Mat(static_cast<int>(kImage_Height(image)), static_cast<int>(kImage_Width(image)),
                   CvType(kImage_PixelType(image)), kImage_Data(image), kImage_Stride(image));
}

kImage FromMat(const cv::Mat& mat)
{
    kImage image = kNULL;
    EXPECT_EQ(kImage_Construct(&image, KType(mat.depth()), mat.cols, mat.rows, kNULL), kOK);
    cv::Mat view = AsMat(image);
    // copyTo writes into the image only because view already has the matrix's size and type. With
    // a mismatch OpenCV would give view a new buffer and the image would stay unfilled.
    mat.copyTo(view);
    return image;
}

cv::Mat RandomMat(int rows, int cols, int type, unsigned seed, double lo, double hi)
{
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    if (CV_MAT_DEPTH(type) == CV_32F || CV_MAT_DEPTH(type) == CV_64F) rng.fill(m, cv::RNG::UNIFORM, lo, hi);
    else rng.fill(m, cv::RNG::UNIFORM, lo, hi + 1);
    return m;
}

::testing::AssertionResult SameImage(kImage actual, const cv::Mat& expected)
{
    if (!actual) return ::testing::AssertionFailure() << "no image";
    cv::Mat a = AsMat(actual);
    if (a.rows != expected.rows || a.cols != expected.cols || a.type() != expected.type())
        return ::testing::AssertionFailure() << "shape " << a.cols << "x" << a.rows << " type " << a.type()
                                             << " vs " << expected.cols << "x" << expected.rows << " type "
                                             << expected.type();
    cv::Mat a64, e64;
    // A double holds each value of the supported pixel types exactly, so one comparison loop
    // serves them without rounding.
    a.convertTo(a64, CV_64F);
    expected.convertTo(e64, CV_64F);
    for (int r = 0; r < a.rows; ++r)
        for (int c = 0; c < a.cols; ++c)
        {
            const double x = a64.at<double>(r, c), y = e64.at<double>(r, c);
            // NaN is unequal to itself, so two NaN pixels need their own test to count as equal.
            if (!(x == y) && !(std::isnan(x) && std::isnan(y)))
                return ::testing::AssertionFailure() << "pixel (c " << c << ", r " << r << "): " << x << " vs " << y;
        }
    return ::testing::AssertionSuccess();
}

SurfaceRig::SurfaceRig(kSize columns, kSize rows, const std::function<k16s(kSize, kSize)>& height,
                       const std::function<k8u(kSize, kSize)>& intensity)
{
    const kPoint3d64f scale = {0.1, 0.2, 0.01}, offset = {-1.0, -2.0, 0.5};
    QdkRegion3d64f range = {};
    range.x = -1.0; range.y = -2.0; range.z = -100.0;
    range.width = 100.0; range.length = 100.0; range.height = 200.0;
    EXPECT_EQ(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), columns, rows, kNULL), kOK);
    EXPECT_EQ(QvSurfaceMsg_SetScale(message, &scale), kOK);
    EXPECT_EQ(QvSurfaceMsg_SetOffset(message, &offset), kOK);
    // Points are stored row by row, so (c, r) is at r * columns + c; in a 5-column surface (2, 1)
    // is element 7.
    k16s* heights = static_cast<k16s*>(kArray2_Data(QvSurfaceMsg_PointsArray(message)));
    for (kSize r = 0; r < rows; ++r)
        for (kSize c = 0; c < columns; ++c) heights[r * columns + c] = height(c, r);
    // Without an intensity function the message gets no intensity array at all, rather than one of
    // zeros.
    if (intensity)
    {
        EXPECT_EQ(QvSurfaceMsg_AllocateIntensity(message), kOK);
        k8u* values = static_cast<k8u*>(kArray2_Data(QvSurfaceMsg_IntensityArray(message)));
        for (kSize r = 0; r < rows; ++r)
            for (kSize c = 0; c < columns; ++c) values[r * columns + c] = intensity(c, r);
    }
    QdkDataInfo info = kNULL;
    EXPECT_EQ(QdkSensorInfo_Construct(&sensor, kNULL), kOK);
    // This fills info, which AddItem needs below, so the sensor has to come before the input.
    EXPECT_EQ(QdkSensorInfo_AddDataSource(sensor, 0, QDK_DATA_TYPE_UNIFORM_SURFACE, &scale, &range, &info), kOK);
    EXPECT_EQ(QdkToolInput_Construct(&input, kNULL, kNULL), kOK);
    EXPECT_EQ(QdkToolInput_AddItem(input, 0, 0, message, kNULL, info, &item), kOK);
}

SurfaceRig::~SurfaceRig()
{
    // The input was given the message and the sensor's data info, so it goes before either of
    // them.
    kObject_Destroy(input);
    kObject_Destroy(sensor);
    kObject_Destroy(message);
}

ScratchUser::ScratchUser()
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qhl-images-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    // The root is one level below the new directory, so a name that climbs out with ".." still
    // lands inside the scratch area.
    root = std::string(made ? made : "/tmp/qhl-images-fallback") + "/user";
    std::filesystem::create_directories(root);
    EXPECT_EQ(kPath_SetUserRoot(root.c_str()), kOK);
}

ScratchUser::~ScratchUser()
{
    // The root is reset before the directory disappears, so the path layer is not left pointing at
    // it.
    kPath_SetUserRoot(kNULL);
    std::error_code ignored;
    // Removing the parent takes the whole scratch area. The error code overload reports trouble
    // without throwing, which a destructor must not do.
    std::filesystem::remove_all(std::filesystem::path(root).parent_path(), ignored);
}

std::vector<unsigned char> ScratchUser::Read(const std::string& name) const
{
    // A file that cannot be opened reads as an empty vector, so tests check the size before
    // indexing.
    std::ifstream file(Host(name), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool ScratchUser::Exists(const std::string& name) const
{
    return std::filesystem::exists(Host(name));
}
}
