/*
 * Checks the helpers that move surface data between platform containers and OpenCV matrices, then
 * those that resize, draw, sample and save it. SurfaceItem wraps raw samples as a tool input, the
 * form the readers take, and Handle releases the objects the converters give back. Two conventions
 * run through the expectations: heights are shifted by 32768 to become unsigned, and images grow
 * to multiples of eight with zeros. The drawing test needs a tool and the PNG test a user folder.
 */
#include "finch/FinchRig.h"

#include <finch/QdkCvUtils.h>

#include <QdkHelperLib/QhlImageUtils.h>
#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkToolInput.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray2.h>
#include <kApi/kArrayList.h>
#include <kApi/kImage.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace FinchTest;

namespace
{
/* A frame input holding one surface item of the given heights (and intensities). */
struct SurfaceItem
{
    // Both vectors are row by row and are copied whole into the message, so each may hold at most
    // columns * rows samples. Without intensity values no intensity array is allocated, which is
    // the case IntensityOrZeros needs.
    SurfaceItem(kSize columns, kSize rows, const std::vector<k16s>& heights, const std::vector<k8u>& intensity = {})
    {
        QvSurfaceMsg message = kNULL;
        EXPECT_EQ(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), columns, rows, nullptr), kOK);
        std::memcpy(kArray2_Data(QvSurfaceMsg_PointsArray(message)), heights.data(), heights.size() * sizeof(k16s));
        if (!intensity.empty())
        {
            EXPECT_EQ(QvSurfaceMsg_AllocateIntensity(message), kOK);
            std::memcpy(kArray2_Data(QvSurfaceMsg_IntensityArray(message)), intensity.data(), intensity.size());
        }
        EXPECT_EQ(QdkToolInput_Construct(&input, kNULL, nullptr), kOK);
        EXPECT_EQ(QdkToolInput_AddItem(input, 0, 0, message, kNULL, kNULL, &item), kOK);
        // Drops this function's own reference. The item is still read through the input
        // afterwards, so the input has to keep the message alive.
        kObject_Destroy(message);
    }
    ~SurfaceItem() { kObject_Destroy(input); }
    QdkToolInput input = kNULL;
    QdkInputItem item = kNULL;
};

// Owns one platform object and destroys it at scope end, also when an ASSERT leaves the test
// early. Copying is deleted because two owners would destroy the same object twice.
struct Handle
{
    explicit Handle(kObject object = kNULL) : object(object) {}
    ~Handle() { kObject_Destroy(object); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    kObject object;
};
}

TEST(FinchCvUtils, HeightsMakeTheUnsignedRoundTrip)
{
    const std::vector<k16s> heights = {32767, k16S_NULL, 0, -1, -32767, 1234};
    SurfaceItem surface(3, 2, heights);
    cv::Mat m;
    ASSERT_EQ(QdkCvUtils_GetMatFromSurfaceInput(surface.item, m), kOK);
    ASSERT_EQ(m.type(), CV_16UC1);
    ASSERT_EQ(m.rows, 2);
    ASSERT_EQ(m.cols, 3);
    // Each value is the height plus 32768: -1 gives 32767 and 1234 gives 34002. The no-data height
    // is -32768, so it lands on 0, which no valid height can reach.
    const std::vector<k16u> expected = {65535, 0, 32768, 32767, 1, 34002};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.at<k16u>(i / 3, i % 3), expected[(size_t)i]) << i;

    // A matrix of the right form is reused; another is remade.
    const uchar* data = m.data;
    ASSERT_EQ(QdkCvUtils_GetMatFromSurfaceInput(surface.item, m), kOK);
    EXPECT_EQ(m.data, data);
    cv::Mat other(5, 5, CV_8UC1, cv::Scalar(9));
    ASSERT_EQ(QdkCvUtils_GetMatFromSurfaceInput(surface.item, other), kOK);
    EXPECT_EQ(other.type(), CV_16UC1);
    EXPECT_EQ(other.at<k16u>(0, 0), 65535);

    // The way back subtracts 32768 and pads 2 x 3 up to 8 x 8. A zero pad sample thus becomes
    // -32768, the no-data value, rather than a height.
    Handle array(QdkCvUtils_GetkArray2FromMat(m));
    ASSERT_NE(array.object, nullptr);
    EXPECT_EQ(kArray2_ItemType(array.object), kTypeOf(k16s));
    ASSERT_EQ(kArray2_Length(array.object, 0), 8u);
    ASSERT_EQ(kArray2_Length(array.object, 1), 8u);
    for (kSize r = 0; r < 8; ++r)
        for (kSize c = 0; c < 8; ++c)
        {
            const k16s v = *static_cast<const k16s*>(kArray2_At(array.object, r, c));
            // Padding reads as no data.
            EXPECT_EQ(v, r < 2 && c < 3 ? heights[r * 3 + c] : k16S_NULL) << r << "," << c;
        }
}

TEST(FinchCvUtils, IntensityOrZeros)
{
    SurfaceItem without(2, 2, {1, 2, 3, 4});
    // Starting from 200 proves that the zeros are written when the item has no intensity, and not
    // left over from a new matrix.
    cv::Mat m(2, 2, CV_8UC1, cv::Scalar(200));
    ASSERT_EQ(QdkCvUtils_GetMatFromIntensityInput(without.item, m), kOK);
    EXPECT_EQ(cv::countNonZero(m), 0);

    SurfaceItem with(2, 2, {1, 2, 3, 4}, {10, 20, 30, 40});
    ASSERT_EQ(QdkCvUtils_GetMatFromIntensityInput(with.item, m), kOK);
    EXPECT_EQ(m.at<k8u>(0, 0), 10);
    EXPECT_EQ(m.at<k8u>(1, 1), 40);
}

TEST(FinchCvUtils, ImagesArePaddedToMultiplesOfEight)
{
    cv::Mat m(13, 10, CV_8UC1);
    // Values run from 1 to 1 + 12 * 10 + 9 = 130, so they fit a byte and none equals the zero used
    // as padding.
    for (int r = 0; r < 13; ++r)
        for (int c = 0; c < 10; ++c) m.at<k8u>(r, c) = (k8u)(1 + r * 10 + c);
    Handle image(QdkCvUtils_GetImageFromMat(m));
    ASSERT_NE(image.object, nullptr);
    EXPECT_EQ(kImage_PixelType(image.object), kTypeOf(k8u));
    ASSERT_EQ(kImage_Width(image.object), 16u);
    ASSERT_EQ(kImage_Height(image.object), 16u);
    for (kSize y = 0; y < 16; ++y)
        for (kSize x = 0; x < 16; ++x)
        {
            const k8u v = *static_cast<const k8u*>(kImage_At(image.object, x, y));
            EXPECT_EQ(v, y < 13 && x < 10 ? m.at<k8u>((int)y, (int)x) : 0) << x << "," << y;
        }

    // 40000 does not fit a signed 16-bit sample, so it shows that images keep the unsigned type.
    // Nine columns pad to 16 and three rows to 8; (8, 2) is the last real pixel.
    cv::Mat wide(3, 9, CV_16UC1, cv::Scalar(40000));
    Handle wideImage(QdkCvUtils_GetImageFromMat(wide));
    ASSERT_NE(wideImage.object, nullptr);
    EXPECT_EQ(kImage_PixelType(wideImage.object), kTypeOf(k16u));
    EXPECT_EQ(kImage_Width(wideImage.object), 16u);
    EXPECT_EQ(kImage_Height(wideImage.object), 8u);
    EXPECT_EQ(*static_cast<const k16u*>(kImage_At(wideImage.object, 8, 2)), 40000);

    Handle bytes(QdkCvUtils_GetkArray2FromMat(m));
    ASSERT_NE(bytes.object, nullptr);
    EXPECT_EQ(kArray2_ItemType(bytes.object), kTypeOf(k8u));
    // kArray2_At takes row then column, while kImage_At above takes x then y; the same pixel is
    // (12, 9) here and (9, 12) there.
    EXPECT_EQ(*static_cast<const k8u*>(kArray2_At(bytes.object, 12, 9)), m.at<k8u>(12, 9));
    EXPECT_EQ(*static_cast<const k8u*>(kArray2_At(bytes.object, 15, 15)), 0);

    const cv::Mat floats(4, 4, CV_32FC1, cv::Scalar(1.0f));
    EXPECT_EQ(QdkCvUtils_GetImageFromMat(floats), nullptr);
    EXPECT_EQ(QdkCvUtils_GetkArray2FromMat(floats), nullptr);
}

TEST(FinchCvUtils, ResizeGivesSquarePixels)
{
    cv::Mat m(100, 50, CV_8UC1, cv::Scalar(7));
    k64f pixel = 0.0;
    // The finer spacing wins and the other axis is stretched to it: 100 rows * 0.2 / 0.1 = 200
    // rows, columns unchanged.
    ASSERT_EQ(QdkCvUtils_ResizeMat(m, 0.1, 0.2, &pixel), kOK);
    EXPECT_EQ(m.rows, 200);
    EXPECT_EQ(m.cols, 50);
    EXPECT_EQ(pixel, 0.1);
    EXPECT_EQ(m.at<k8u>(150, 20), 7);

    cv::Mat n(100, 50, CV_8UC1, cv::Scalar(7));
    ASSERT_EQ(QdkCvUtils_ResizeMat(n, 0.2, 0.1, &pixel), kOK);
    EXPECT_EQ(n.rows, 100);
    EXPECT_EQ(n.cols, 100);
    EXPECT_EQ(pixel, 0.1);

    // No square pixel for a spacing that is not above zero; the matrix stays.
    for (auto spacing : {std::pair<double, double>{0.0, 0.1}, {0.1, 0.0}, {-0.1, 0.1}})
    {
        cv::Mat k(10, 10, CV_8UC1, cv::Scalar(1));
        pixel = 5.0;
        EXPECT_EQ(QdkCvUtils_ResizeMat(k, spacing.first, spacing.second, &pixel), kERROR_PARAMETER);
        EXPECT_EQ(k.rows, 10);
        EXPECT_EQ(k.cols, 10);
        EXPECT_EQ(pixel, 5.0);
    }
}

TEST(FinchCvUtils, PixelsOfARegionAreClippedToTheArray)
{
    kArray2 heights = kNULL;
    ASSERT_EQ(kArray2_Construct(&heights, kTypeOf(k16s), 3, 4, nullptr), kOK);
    Handle owner(heights);
    k16s* data = static_cast<k16s*>(kArray2_Data(heights));
    for (int i = 0; i < 12; ++i) data[i] = (k16s)(i * 10);
    // Index 5 is row 1, column 1 in an array four columns wide. No-data pixels are skipped, so (1,
    // 1) is absent from the expected list.
    data[5] = k16S_NULL;
    kArrayList list = kNULL;
    ASSERT_EQ(kArrayList_Construct(&list, kTypeOf(kPoint3d32s), 0, nullptr), kOK);
    Handle listOwner(list);

    // Columns -2..2 and rows 1..5 of a 4 x 3 array: columns 0..2 of rows 1..2 remain.
    const QhlRect3d32s box{-2, 1, 0, 5, 5, 0};
    ASSERT_EQ(finch_GetPixelsFromRegion(kNULL, heights, &box, list), kOK);
    // x is the column, y the row and z the raw height: column 2, row 2 is index 2 * 4 + 2 = 10 and
    // holds 100.
    const std::vector<std::array<k32s, 3>> expected = {{0, 1, 40}, {2, 1, 60}, {0, 2, 80}, {1, 2, 90}, {2, 2, 100}};
    ASSERT_EQ(kArrayList_Count(list), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const kPoint3d32s* p = static_cast<const kPoint3d32s*>(kArrayList_At(list, i));
        EXPECT_EQ(p->x, expected[i][0]);
        EXPECT_EQ(p->y, expected[i][1]);
        EXPECT_EQ(p->z, expected[i][2]);
    }
    // A box wholly outside is no error and adds nothing. The count staying at five also shows that
    // the call appends and does not clear the list.
    const QhlRect3d32s outside{10, 10, 0, 2, 2, 0};
    ASSERT_EQ(finch_GetPixelsFromRegion(kNULL, heights, &outside, list), kOK);
    EXPECT_EQ(kArrayList_Count(list), expected.size());
    EXPECT_EQ(finch_GetPixelsFromRegion(kNULL, kNULL, &box, list), kERROR_PARAMETER);
}

class FinchCvFiles : public FinchFixture
{
};

TEST_F(FinchCvFiles, ContoursAndRectanglesAreDrawnInMillimetres)
{
    QdkHost::HeightMap map = MakeMap(20, 20, 0.5, kPoint3d64f{-5, 2, 0}, [](double, double) { return true; });
    Rig rig(map);
    QdkGraphic graphic = kNULL;
    ASSERT_EQ(QdkGraphic_Construct(&graphic, nullptr), kOK);
    Handle owner(graphic);

    const std::vector<cv::Point> contour = {{0, 0}, {4, 0}, {4, 2}};
    // Pixels map to offset + pixel * scale, so (4, 2) becomes x = -5 + 4 * 0.5 = -3 and y = 2 + 2
    // * 0.25 = 2.5. z is drawn at 0 even though the z offset is 9.
    ASSERT_EQ(QdkCvUtils_DrawContour(rig.Tool(), contour, kPoint3d64f{0.5, 0.25, 1}, kPoint3d64f{-5, 2, 9}, graphic, 1,
                                     2.0f, 0xFFFF0000),
              kOK);
    ASSERT_EQ(QdkGraphic_PointSetCount(graphic), 1u);
    QdkGraphicPointSet set = QdkGraphic_PointSetAt(graphic, 0);
    EXPECT_EQ(QdkGraphicPointSet_Size(set), 2.0f);
    EXPECT_EQ(QdkGraphicPointSet_Colour(set), 0xFFFF0000u);
    ASSERT_EQ(QdkGraphicPointSet_Count(set), 3u);
    const kPoint3d32f* points = QdkGraphicPointSet_Points(set);
    EXPECT_FLOAT_EQ(points[1].x, -3.0f);
    EXPECT_FLOAT_EQ(points[1].y, 2.0f);
    EXPECT_FLOAT_EQ(points[2].y, 2.5f);
    EXPECT_FLOAT_EQ(points[2].z, 0.0f);

    ASSERT_EQ(QdkCvUtils_DrawContours(rig.Tool(), {contour, contour}, kPoint3d64f{1, 1, 1}, kPoint3d64f{0, 0, 0}, graphic, 0,
                                      1.0f, 0xFF00FF00),
              kOK);
    ASSERT_EQ(QdkGraphic_PointSetCount(graphic), 2u);
    EXPECT_EQ(QdkGraphicPointSet_Count(QdkGraphic_PointSetAt(graphic, 1)), 6u);

    QhlInputData data{};
    data.offsetX = 1.0;
    data.offsetY = -1.0;
    data.scaleX = 0.5;
    data.scaleY = 0.25;
    // The rectangle spans pixels 2 to 8 across and 4 to 12 down, so x ends at 1 + 8 * 0.5 = 5 and
    // y at -1 + 12 * 0.25 = 2.
    ASSERT_EQ(QdkCvUtils_DrawBoundingRect(rig.Tool(), &data, cv::Rect(2, 4, 6, 8), graphic, 0, 1.0f, 0xFF0000FF), kOK);
    ASSERT_EQ(QdkGraphic_PointSetCount(graphic), 3u);
    QdkGraphicPointSet box = QdkGraphic_PointSetAt(graphic, 2);
    ASSERT_EQ(QdkGraphicPointSet_Count(box), 16u);
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (kSize i = 0; i < 16; ++i)
    {
        const kPoint3d32f& p = QdkGraphicPointSet_Points(box)[i];
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        EXPECT_EQ(p.z, 0.0f);
    }
    EXPECT_FLOAT_EQ(x0, 2.0f);
    EXPECT_FLOAT_EQ(x1, 5.0f);
    EXPECT_FLOAT_EQ(y0, 0.0f);
    EXPECT_FLOAT_EQ(y1, 2.0f);
}

TEST_F(FinchCvFiles, MatricesSaveAsPngInTheUserFolder)
{
    cv::Mat m(13, 10, CV_16UC1, cv::Scalar(1000));
    // Row 12, column 9 is the last real pixel, read back below as x = 9, y = 12.
    m.at<k16u>(12, 9) = 65535;
    ASSERT_EQ(QdkCvUtils_SaveMatToPng(m, "/user/contour.png"), kOK);
    kImage loaded = kNULL;
    ASSERT_EQ(QhlImageLoadPng(&loaded, "/user/contour.png"), kOK);
    Handle owner(loaded);
    ASSERT_EQ(kImage_Width(loaded), 16u);
    ASSERT_EQ(kImage_Height(loaded), 16u);
    // The reader gives the signed form back: sample - 32768.
    EXPECT_EQ(*static_cast<const k16s*>(kImage_At(loaded, 9, 12)), 32767);
    EXPECT_EQ(*static_cast<const k16s*>(kImage_At(loaded, 0, 0)), 1000 - 32768);
    EXPECT_EQ(*static_cast<const k16s*>(kImage_At(loaded, 15, 15)), k16S_NULL);

    // The type is refused and leaves no file behind, so the folder still lists one name.
    EXPECT_EQ(QdkCvUtils_SaveMatToPng(cv::Mat(4, 4, CV_32FC1, cv::Scalar(0.0f)), "/user/floats.png"), kERROR_PARAMETER);
    EXPECT_EQ(UserFiles(), std::vector<std::string>{"contour.png"});
}
