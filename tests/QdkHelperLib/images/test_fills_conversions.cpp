/*
 * Checks the fill, copy, padding, range and pixel-type conversion functions against values worked
 * out by hand or built with OpenCV. Each test makes a small kImage or kArray2, calls one function
 * family and compares the result pixel by pixel, with memcmp or through SameImage. Objects go into
 * Held right after they are made, so a test needs no cleanup code of its own, except for the
 * allocator test at the end, which destroys objects in a fixed order. The null pixel value runs
 * through most tests: it is the type's minimum, -32768 for k16s, 0 for k16u and -DBL_MAX for k64f.
 */
#include "ImagesTestUtils.h"

#include <kApi/kArray1.h>
#include <kApi/kArray2.h>

#include <opencv2/core.hpp>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

using namespace imagestest;

namespace
{
// Compares bytes, not values, so -0.0 differs from 0.0 and a NaN matches a NaN with the same bits.
// T must have the size of the array's item type, because the data pointer is stepped in units of
// T. An empty array gives true.
template <typename T>
bool AllItems(kArray2 array, const T& value)
{
    const T* data = static_cast<const T*>(kArray2_Data(array));
    for (kSize i = 0; i < kArray2_Count(array); ++i)
        if (std::memcmp(&data[i], &value, sizeof(T)) != 0) return false;
    return true;
}

// Fills the new array with seed through a T pointer, so type and T must name the same item type.
// The check is EXPECT because the ASSERT macros return without a value and cannot be used in a
// function that returns one. The caller owns the returned array.
template <typename T>
kArray2 NewArray2(kType type, kSize rows, kSize columns, const T& seed)
{
    kArray2 array = kNULL;
    EXPECT_EQ(kArray2_Construct(&array, type, rows, columns, kNULL), kOK);
    T* data = static_cast<T*>(kArray2_Data(array));
    for (kSize i = 0; i < rows * columns; ++i) data[i] = seed;
    return array;
}
}

// The seeds differ from the expected minimum, so an item that the fill skips shows up in AllItems.
TEST(ImageFills, FillMinGivesEachTypesMinimum)
{
    Held a16(NewArray2<k16s>(kTypeOf(k16s), 3, 5, 7));
    Held a8(NewArray2<k8u>(kTypeOf(k8u), 4, 2, 9));
    Held a64(NewArray2<k64f>(kTypeOf(k64f), 2, 2, 1.5));
    Held p16(NewArray2<kPoint3d16s>(kTypeOf(kPoint3d16s), 2, 3, kPoint3d16s{1, 2, 3}));
    EXPECT_EQ(QhlArray2FillMin(a16), kOK);
    EXPECT_EQ(QhlArray2FillMin(a8), kOK);
    EXPECT_EQ(QhlArray2FillMin(a64), kOK);
    EXPECT_EQ(QhlArray2FillMin(p16), kOK);
    EXPECT_TRUE(AllItems<k16s>(a16, -32768));
    EXPECT_TRUE(AllItems<k8u>(a8, 0));
    // The minimum of a floating type is its lowest finite value. DBL_MIN would be wrong here,
    // since it is the smallest positive normal number.
    EXPECT_TRUE(AllItems<k64f>(a64, -DBL_MAX));
    EXPECT_TRUE(AllItems<kPoint3d16s>(p16, kPoint3d16s{-32768, -32768, -32768}));

    Held s8(NewArray2<k8s>(kTypeOf(k8s), 2, 2, 5));
    Held s64(NewArray2<k64s>(kTypeOf(k64s), 2, 2, 5));
    Held u16(NewArray2<k16u>(kTypeOf(k16u), 2, 2, 5));
    Held f32(NewArray2<k32f>(kTypeOf(k32f), 2, 2, 5));
    EXPECT_EQ(QhlArray2FillMin(s8), kOK);
    EXPECT_EQ(QhlArray2FillMin(s64), kOK);
    EXPECT_EQ(QhlArray2FillMin(u16), kOK);
    EXPECT_EQ(QhlArray2FillMin(f32), kOK);
    EXPECT_TRUE(AllItems<k8s>(s8, -128));
    EXPECT_TRUE(AllItems<k64s>(s64, INT64_MIN));
    EXPECT_TRUE(AllItems<k16u>(u16, 0));
    EXPECT_TRUE(AllItems<k32f>(f32, -FLT_MAX));

    kArray1 list = kNULL;
    // ASSERT stops the test here on failure, because the loop below reads six items straight from
    // the data pointer.
    ASSERT_EQ(kArray1_Construct(&list, kTypeOf(k32s), 6, kNULL), kOK);
    Held holdList(list);
    EXPECT_EQ(QhlArray1FillMin(list), kOK);
    for (kSize i = 0; i < 6; ++i) EXPECT_EQ(static_cast<k32s*>(kArray1_Data(list))[i], INT32_MIN);

    Held image(ConstImage<k32f>(3, 2, 4.0f));
    EXPECT_EQ(QhlImageFillMin(image), kOK);
    // Px takes the column before the row, the reverse of cv::Mat::at and kArray2_At.
    for (kSize r = 0; r < 2; ++r)
        for (kSize c = 0; c < 3; ++c) EXPECT_EQ(Px<k32f>(image, c, r), -FLT_MAX);
}

TEST(ImageFills, TypeWithoutMinimumIsLeftAlone)
{
    const kPoint3d64f seed = {1, 2, 3};
    Held array(NewArray2<kPoint3d64f>(kTypeOf(kPoint3d64f), 2, 2, seed));
    // The failing call must also leave the contents alone, so the seed is compared after the
    // status.
    EXPECT_NE(QhlArray2FillMin(array), kOK);
    EXPECT_TRUE(AllItems<kPoint3d64f>(array, seed));
    EXPECT_NE(QhlArray2FillMin(kNULL), kOK);
    EXPECT_NE(QhlImageFillMin(kNULL), kOK);
}

TEST(ImageFills, FillWithAValue)
{
    Held image(ConstImage<k16u>(7, 3, 0));
    const k16u v = 4242;
    // The value goes in by address, so the variable must have exactly the pixel type of the image.
    EXPECT_EQ(QhlImageFill(image, &v), kOK);
    for (kSize r = 0; r < 3; ++r)
        for (kSize c = 0; c < 7; ++c) EXPECT_EQ(Px<k16u>(image, c, r), v);

    const k64f d = -3.25;
    Held array(NewArray2<k64f>(kTypeOf(k64f), 4, 3, 0.0));
    EXPECT_EQ(QhlArray2Fill(array, &d), kOK);
    EXPECT_TRUE(AllItems<k64f>(array, d));

    // An image without pixels is a valid target: the fill has nothing to write and still reports
    // kOK.
    Held empty(ConstImage<k8u>(0, 0, 0));
    const k8u b = 1;
    EXPECT_EQ(QhlImageFill(empty, &b), kOK);
}

TEST(ImageCopies, CopyAndConstructFrom)
{
    // With only 4 rows, c * 10 + r is different for each pixel, so swapped or shifted coordinates
    // cannot pass.
    Held src(MakeImage<k64f>(5, 4, [](kSize c, kSize r) { return c * 10.0 + r; }));
    Held copy(QhlImageCopy(src));
    EXPECT_TRUE(SameImage(copy, AsMat(src)));
    // Only the type and size of the new image are checked, as its pixel values are not part of
    // what this test expects.
    Held like(QhlImageConstructFrom(src));
    ASSERT_NE(like.get(), nullptr);
    EXPECT_EQ(kImage_PixelType(like), kTypeOf(k64f));
    EXPECT_EQ(kImage_Width(like), 5u);
    EXPECT_EQ(kImage_Height(like), 4u);
    EXPECT_EQ(QhlImageCopy(kNULL), nullptr);
}

TEST(ImageCopies, BordersAndPadding)
{
    /* 10 x 3 k8u padded to 16 x 8 with the minimum 0 around the source. */
    cv::Mat src8 = RandomMat(3, 10, CV_8U, 1, 1, 255);
    Held img8(FromMat(src8));
    Held padded(QhlImageAddPadding(img8));
    cv::Mat expected8;
    // The four counts are top, bottom, left and right. Both sides grow to the next multiple of 8,
    // with the extra only below (8 - 3 = 5) and to the right (16 - 10 = 6), so source coordinates
    // stay the same.
    cv::copyMakeBorder(src8, expected8, 0, 5, 0, 6, cv::BORDER_CONSTANT, cv::Scalar(0));
    EXPECT_TRUE(SameImage(padded, expected8));

    /* 4 x 4 k16s with border 2: 8 x 8, rows and columns 2..5 the source, -32768 around it. */
    cv::Mat src16 = RandomMat(4, 4, CV_16S, 2, -1000, 1000);
    Held img16(FromMat(src16));
    Held bordered(QhlImageAddBorders(img16, 2));
    cv::Mat expected16;
    // 4 + 2 * 2 is already a multiple of 8, so no rounding is added to the border.
    cv::copyMakeBorder(src16, expected16, 2, 2, 2, 2, cv::BORDER_CONSTANT, cv::Scalar(-32768));
    EXPECT_TRUE(SameImage(bordered, expected16));

    /* 5 x 6 k64f with border 3: 11 x 12 rounded to 16 x 16. */
    cv::Mat src64 = RandomMat(6, 5, CV_64F, 3, -5, 5);
    Held img64(FromMat(src64));
    Held big(QhlImageAddBorders(img64, 3));
    cv::Mat expected64;
    // The border of 3 is kept exactly at the top and left. The rounding goes to the other two
    // sides, giving 7 rows below and 8 columns to the right.
    cv::copyMakeBorder(src64, expected64, 3, 16 - 6 - 3, 3, 16 - 5 - 3, cv::BORDER_CONSTANT, cv::Scalar(-DBL_MAX));
    EXPECT_TRUE(SameImage(big, expected64));
}

TEST(ImageRange, FindMinMax)
{
    k64f lo = 0, hi = 0;
    Held nulls(ConstImage<k16s>(4, 4, -32768));
    EXPECT_EQ(QhlImageFindMinMax(nulls, &lo, &hi, 1), kOK);
    // With the last argument 1 the nulls are skipped, and here nothing else is left. The bounds
    // then keep their starting values with lo above hi, which is how a caller can tell an empty
    // range although the status is kOK.
    EXPECT_EQ(lo, DBL_MAX);
    EXPECT_EQ(hi, -DBL_MAX);
    EXPECT_EQ(QhlImageFindMinMax(nulls, &lo, &hi, 0), kOK);
    EXPECT_EQ(lo, -32768.0);
    EXPECT_EQ(hi, -32768.0);

    /* k8u ignores the flag: 0 is an ordinary value. */
    Held bytes(MakeImage<k8u>(3, 2, [](kSize c, kSize r) { return static_cast<k8u>(c + 3 * r); }));
    EXPECT_EQ(QhlImageFindMinMax(bytes, &lo, &hi, 1), kOK);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 5.0);

    /* NaN never replaces a bound; k16u null 0 is skipped. */
    Held withNan(MakeImage<k64f>(3, 1, [](kSize c, kSize) { return c == 1 ? NAN : (c == 0 ? -2.0 : 7.0); }));
    EXPECT_EQ(QhlImageFindMinMax(withNan, &lo, &hi, 1), kOK);
    EXPECT_EQ(lo, -2.0);
    EXPECT_EQ(hi, 7.0);
    // The pixels are 0, 100 and 200; the 0 counts as null, so the minimum is 100.
    Held u16(MakeImage<k16u>(3, 1, [](kSize c, kSize) { return static_cast<k16u>(c * 100); }));
    EXPECT_EQ(QhlImageFindMinMax(u16, &lo, &hi, 1), kOK);
    EXPECT_EQ(lo, 100.0);
    EXPECT_EQ(hi, 200.0);

    /* A type outside the list leaves the starting values. */
    kImage rgb = kNULL;
    ASSERT_EQ(kImage_Construct(&rgb, kTypeOf(kRgb), 2, 2, kNULL), kOK);
    Held holdRgb(rgb);
    EXPECT_EQ(QhlImageFindMinMax(rgb, &lo, &hi, 0), kOK);
    // The previous call left 100 and 200 in these variables, so this also shows that the outputs
    // are reset even when no pixel is read.
    EXPECT_EQ(lo, DBL_MAX);
    EXPECT_EQ(hi, -DBL_MAX);
}

TEST(ImageNormalise, EightBitFromImage)
{
    Held flat(ConstImage<k16s>(10, 3, 77));
    // A flat image has a range of zero, and the result must be 0 rather than a division by it. The
    // 10 x 3 input comes back as 16 x 8, because this conversion pads to multiples of 8 as well.
    Held flat8(QhlImage8bitFromImage(flat, 1));
    EXPECT_TRUE(SameImage(flat8, cv::Mat::zeros(8, 16, CV_8U)));

    // Row 0 holds -100, 0 and 100, and row 1 is null throughout.
    Held ramp(MakeImage<k16s>(3, 2, [](kSize c, kSize r) -> k16s { return r ? -32768 : static_cast<k16s>(-100 + 100 * c); }));
    Held ramp8(QhlImage8bitFromImage(ramp, 1));
    cv::Mat expected = cv::Mat::zeros(8, 8, CV_8U);
    expected.at<k8u>(0, 0) = 0;
    // The scaling is (v - min) / (max - min) * 255 with the fraction cut off: 100 / 200 * 255 =
    // 127.5 gives 127.
    expected.at<k8u>(0, 1) = 127;
    expected.at<k8u>(0, 2) = 255;
    EXPECT_TRUE(SameImage(ramp8, expected));

    /* Without skipping, the null is the minimum and -100 is no longer 0. */
    Held raw8(QhlImage8bitFromImage(ramp, 0));
    EXPECT_EQ(Px<k8u>(raw8, 0, 1), 0);
    EXPECT_EQ(Px<k8u>(raw8, 2, 0), 255);
    // The range now runs from -32768 to 100, so -100 becomes 32668 / 32868 * 255, about 253.4,
    // stored as 253.
    EXPECT_EQ(Px<k8u>(raw8, 0, 0), static_cast<k8u>((-100.0 + 32768.0) / 32868.0 * 255.0));

    Held u16(ConstImage<k16u>(9, 9, 500));
    // The temporary Held lives until the end of the full expression, so the image is still there
    // while SameImage reads it.
    EXPECT_TRUE(SameImage(Held(QhlImage8bitFromImage(u16, 1)).get(), cv::Mat::zeros(16, 16, CV_8U)));

    /* k8u is copied into the padded frame; k64f with NaN gives 0 there. */
    cv::Mat bytes = RandomMat(5, 6, CV_8U, 4, 0, 255);
    Held b(FromMat(bytes));
    cv::Mat bytesExpected;
    cv::copyMakeBorder(bytes, bytesExpected, 0, 3, 0, 2, cv::BORDER_CONSTANT, cv::Scalar(0));
    EXPECT_TRUE(SameImage(Held(QhlImage8bitFromImage(b, 0)).get(), bytesExpected));

    // The range comes from 1 and 3 alone, so they map to 0 and 255 in spite of the NaN between
    // them.
    Held f64(MakeImage<k64f>(3, 1, [](kSize c, kSize) { return c == 0 ? 1.0 : (c == 1 ? NAN : 3.0); }));
    Held f8(QhlImage8bitFromImage(f64, 1));
    EXPECT_EQ(Px<k8u>(f8, 0, 0), 0);
    EXPECT_EQ(Px<k8u>(f8, 1, 0), 0);
    EXPECT_EQ(Px<k8u>(f8, 2, 0), 255);
}

TEST(ImageFromInput, IntensityArray)
{
    SurfaceRig rig(7, 5, [](kSize c, kSize r) { return static_cast<k16s>(c + r); },
                   [](kSize c, kSize r) { return static_cast<k8u>(c * 30 + r); });
    Held array(QhlArray2FromIntensity(rig.item));
    ASSERT_NE(array.get(), nullptr);
    EXPECT_EQ(kArray2_ItemType(array), kTypeOf(k8u));
    // Dimension 0 counts rows and dimension 1 columns. Both are asserted because the loop below
    // dereferences item addresses.
    ASSERT_EQ(kArray2_Length(array, 0), 5u);
    ASSERT_EQ(kArray2_Length(array, 1), 7u);
    for (kSize r = 0; r < 5; ++r)
        for (kSize c = 0; c < 7; ++c)
            EXPECT_EQ(*static_cast<k8u*>(kArray2_At(array, r, c)), static_cast<k8u>(c * 30 + r));

    // This rig gets no intensity function, and asking for its intensity must give nullptr, not an
    // empty array.
    SurfaceRig bare(4, 4, [](kSize, kSize) { return static_cast<k16s>(0); });
    EXPECT_EQ(QhlArray2FromIntensity(bare.item), nullptr);
    EXPECT_EQ(QhlArray2FromIntensity(kNULL), nullptr);
}

TEST(ImageFromInput, HeightImages)
{
    const k16s values[3] = {-32768, 0, 32767};
    SurfaceRig rig(3, 2, [&](kSize c, kSize r) { return r == 0 ? values[c] : static_cast<k16s>(-5); });
    Held s(QhlImage16sFromItem(rig.item));
    Held u(QhlImage16uFromItem(rig.item));
    // Both results are padded to 8 x 8, and the padding holds the null of the output type.
    cv::Mat expectS(8, 8, CV_16S, cv::Scalar(-32768)), expectU(8, 8, CV_16U, cv::Scalar(0));
    for (int c = 0; c < 3; ++c)
    {
        expectS.at<k16s>(0, c) = values[c];
        expectS.at<k16s>(1, c) = -5;
        // The unsigned value is the signed one plus 32768, so -5 becomes 32763. The null -32768
        // turns into 0, which is the k16u null.
        expectU.at<k16u>(1, c) = 32763;
    }
    expectU.at<k16u>(0, 0) = 0;
    expectU.at<k16u>(0, 1) = 32768;
    expectU.at<k16u>(0, 2) = 65535;
    EXPECT_TRUE(SameImage(s, expectS));
    EXPECT_TRUE(SameImage(u, expectU));
}

TEST(ImageConvert, SixteenBitSignFlips)
{
    cv::Mat src = RandomMat(4, 9, CV_16S, 5, -32768, 32767);
    // The extremes and zero are set by hand, since a random matrix need not contain them.
    src.at<k16s>(0, 0) = -32768;
    src.at<k16s>(0, 1) = 32767;
    src.at<k16s>(0, 2) = 0;
    Held s(FromMat(src));
    Held u(QhlImage16sTo16u(s));
    cv::Mat expected;
    // The sum is done in 32 bits because OpenCV saturates 16-bit arithmetic: adding 32768 directly
    // would clamp at 32767.
    src.convertTo(expected, CV_32S);
    expected += 32768;
    expected.convertTo(expected, CV_16U);
    EXPECT_TRUE(SameImage(u, expected));
    Held back(QhlImage16uTo16s(u));
    EXPECT_TRUE(SameImage(back, src));
    // The input is already k16u, and a wrong source type is refused with nullptr.
    EXPECT_EQ(QhlImage16sTo16u(u), nullptr);
}

TEST(ImageConvert, BytesToSixteenBit)
{
    Held bytes(MakeImage<k8u>(4, 1, [](kSize c, kSize) -> k8u { const k8u v[4] = {0, 1, 254, 255}; return v[c]; }));
    Held nullIs255(QhlImage8uTo16s(bytes));
    Held minNull(QhlImage8uTo16s_MinNull(bytes));
    // The factor 257 is 65535 / 255, so bytes spread over the whole 16-bit range: 1 gives -32511
    // and 254 gives 32510. In the first function 255 is a null too and drops to -32768; in the
    // second only 0 is, and 255 reaches 32767.
    const k16s expect255[4] = {-32768, 1 * 257 - 32768, 254 * 257 - 32768, -32768};
    const k16s expect0[4] = {-32768, 1 * 257 - 32768, 254 * 257 - 32768, 32767};
    for (kSize c = 0; c < 4; ++c)
    {
        EXPECT_EQ(Px<k16s>(nullIs255, c, 0), expect255[c]) << c;
        EXPECT_EQ(Px<k16s>(minNull, c, 0), expect0[c]) << c;
    }
}

TEST(ImageConvert, Float64ToSixteenBit)
{
    const k64f a[4] = {2.0, 3.0, 4.0, -DBL_MAX};
    Held first(MakeImage<k64f>(4, 1, [&](kSize c, kSize) { return a[c]; }));
    Held firstU(QhlImage64fTo16u(first));
    // The valid values spread over 1 to 65535, which keeps 0 free for the null: 3.0 lies halfway
    // and gives 1 + 0.5 * 65534 = 32768.
    const k16u expectA[4] = {1, 32768, 65535, 0};
    for (kSize c = 0; c < 4; ++c) EXPECT_EQ(Px<k16u>(firstU, c, 0), expectA[c]) << c;

    const k64f b[3] = {-1.0, 0.0, 1.0};
    Held second(MakeImage<k64f>(3, 1, [&](kSize c, kSize) { return b[c]; }));
    Held secondU(QhlImage64fTo16u(second));
    // These values do not follow the spread above, which would give 1, 32768 and 65535. Here -1
    // and 0 both become 0.
    const k16u expectB[3] = {0, 0, 65535};
    for (kSize c = 0; c < 3; ++c) EXPECT_EQ(Px<k16u>(secondU, c, 0), expectB[c]) << c;

    Held flat(ConstImage<k64f>(2, 2, 5.0));
    // A flat image gives 0, and the size stays 2 x 2, since this conversion adds no padding.
    EXPECT_TRUE(SameImage(Held(QhlImage64fTo16u(flat)).get(), cv::Mat::zeros(2, 2, CV_16U)));

    /* An infinite pixel must not make the conversion undefined; the finite ones stay in range. */
    Held inf(MakeImage<k64f>(2, 1, [](kSize c, kSize) { return c ? INFINITY : 1.0; }));
    Held infU(QhlImage64fTo16u(inf));
    ASSERT_NE(infU.get(), nullptr);
}

TEST(ImageConvert, Float32ToFloat64AndPacking)
{
    cv::Mat src = RandomMat(5, 7, CV_32F, 6, -1e6, 1e6);
    // The k32f null is widened like an ordinary number: the result holds -FLT_MAX as a double, not
    // the k64f null -DBL_MAX.
    src.at<float>(0, 0) = -FLT_MAX;
    Held f(FromMat(src));
    cv::Mat expected;
    src.convertTo(expected, CV_64F);
    EXPECT_TRUE(SameImage(Held(QhlImageConvert32fTo64f(f)).get(), expected));

    // The result is a plain buffer with the rows back to back, here 5 * 7 * 4 = 140 bytes. The
    // caller owns it and frees it with kMemFree.
    void* packed = RemoveStride(f);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(std::memcmp(packed, src.data, 5 * 7 * sizeof(float)), 0);
    kMemFree(packed);
}

TEST(ImageConvert, ByteSwapAndArrays)
{
    Held s(MakeImage<k16u>(3, 2, [](kSize c, kSize r) { return static_cast<k16u>(0x1234 + c + 0x100 * r); }));
    Held swapped(ReverseEndian16(s));
    for (kSize r = 0; r < 2; ++r)
        for (kSize c = 0; c < 3; ++c)
        {
            const k16u v = static_cast<k16u>(0x1234 + c + 0x100 * r);
            // For example 0x1234 becomes 0x3412. The shifts work on int, so the cast brings the
            // result back to 16 bits.
            EXPECT_EQ(Px<k16u>(swapped, c, r), static_cast<k16u>((v >> 8) | ((v & 0xFF) << 8)));
        }

    /* Only 16-bit images are read as 16-bit. */
    Held bytes(ConstImage<k8u>(3, 3, 1));
    EXPECT_EQ(ReverseEndian16(bytes), nullptr);
    EXPECT_EQ(QhlkImage2kArray2(kNULL, bytes), nullptr);
    EXPECT_EQ(QhlkImage2kArray2(kNULL, kNULL), nullptr);

    kAlloc counting = kNULL;
    // The new array must take its memory from the allocator of the first argument. A counting
    // allocator makes that visible, and also shows whether blocks are left over.
    ASSERT_EQ(kCountingAlloc_Construct(&counting, kNULL), kOK);
    kArray2 owner = kNULL;
    ASSERT_EQ(kArray2_Construct(&owner, kTypeOf(k8u), 1, 1, counting), kOK);
    // c and r are unsigned, so 0 - 7 wraps around, and the cast to k16s brings it back to -7. The
    // expected value below uses the same expression.
    Held heights(MakeImage<k16s>(4, 3, [](kSize c, kSize r) { return static_cast<k16s>(c * 1000 - r * 7); }));
    kArray2 array = QhlkImage2kArray2(owner, heights);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(kObject_Alloc(array), counting);
    EXPECT_EQ(kArray2_Length(array, 0), 3u);
    EXPECT_EQ(kArray2_Length(array, 1), 4u);
    for (kSize r = 0; r < 3; ++r)
        for (kSize c = 0; c < 4; ++c)
            EXPECT_EQ(*static_cast<k16s*>(kArray2_At(array, r, c)), static_cast<k16s>(c * 1000 - r * 7));
    // Both arrays go before the allocator, because their memory belongs to it. The block count is
    // read in between, when it must be back at zero.
    kObject_Destroy(array);
    kObject_Destroy(owner);
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}
