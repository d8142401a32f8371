/*
 * Pins the null values of Qvl and the way its Surface and Profile views hold their arrays. A layer
 * is a counted handle, so the tests read kObject_RefCount before, during and after a view's life
 * to see who still holds an array. Views sit in inner scopes because their destructors must run
 * before the final counts are compared. An injected fault and a counting allocator then show what
 * AddLayer leaves behind when it fails and where its memory comes from.
 */
#include "ModelTestUtils.h"

#include <QdkVisionLib/Common/Common.h>
#include <kApi/kArray1.h>
#include <kApi/kArray2.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

using model_test::ThrowsQo;

namespace
{
template <typename U, typename T>
U Bits(T v)
{
    // The copy below moves sizeof(T) bytes, so a wider T would overrun u and a narrower one would
    // leave part of it unset.
    static_assert(sizeof(T) == sizeof(U), "");
    U u;
    std::memcpy(&u, &v, sizeof(T));
    return u;
}

void ExpectAllNull(const kPoint3d64f& p)
{
    // Compares bits rather than values, so a result that is merely close to the null fails.
    EXPECT_TRUE(model_test::SameBits(p.x, -DBL_MAX));
    EXPECT_TRUE(model_test::SameBits(p.y, -DBL_MAX));
    EXPECT_TRUE(model_test::SameBits(p.z, -DBL_MAX));
}

void ExpectAllNull(const kPoint64f& p)
{
    EXPECT_TRUE(model_test::SameBits(p.x, -DBL_MAX));
    EXPECT_TRUE(model_test::SameBits(p.y, -DBL_MAX));
}
}

TEST(VisionNull, ValuesAndBitPatterns)
{
    // -DBL_MAX has the sign bit set, exponent 0x7FE and a mantissa of ones, which gives 0xFFEF
    // followed by F digits. Exponent 0x7FF would be infinity or NaN.
    EXPECT_EQ(Bits<uint64_t>(Qvl::GetNull<double>()), 0xFFEFFFFFFFFFFFFFull);
    EXPECT_EQ(Bits<uint32_t>(Qvl::GetNull<float>()), 0xFF7FFFFFu);
    EXPECT_EQ(Bits<uint32_t>(Qvl::GetNull<int>()), 0x80000000u);
    EXPECT_EQ(Bits<uint16_t>(Qvl::GetNull<short>()), 0x8000u);
    // Unsigned types use their largest value as null, while signed ones use their smallest.
    EXPECT_EQ(Qvl::GetNull<unsigned int>(), 0xFFFFFFFFu);
    EXPECT_EQ(Qvl::GetNull<unsigned char>(), 255);

    EXPECT_EQ(Qvl::GetNull<short>(), -32768);
    EXPECT_EQ(Qvl::GetNull<int>(), INT32_MIN);
    EXPECT_EQ(Qvl::GetNull<double>(), -DBL_MAX);
    EXPECT_EQ(Qvl::GetNull<float>(), -FLT_MAX);
    EXPECT_FALSE(std::isnan(Qvl::GetNull<double>()));
    EXPECT_TRUE(std::isfinite(Qvl::GetNull<double>()));
    EXPECT_NE(Qvl::GetNull<double>(), -INFINITY);
}

TEST(VisionNull, OnlyExactEqualityIsNull)
{
    // The next double above the null is an ordinary value.
    const double nearNull = std::nextafter(-DBL_MAX, 0.0);
    EXPECT_NE(nearNull, Qvl::GetNull<double>());
    EXPECT_NE(-INFINITY, Qvl::GetNull<double>());
    // One step above the short null of -32768, so -32767 must still count as data.
    EXPECT_NE((short)-32767, Qvl::GetNull<short>());
}

TEST(VisionSurface, DefaultIsNullWithoutLayers)
{
    // Taken before any view exists, to be matched once the inner scope has destroyed both.
    const kSize liveBefore = model_test::LiveObjects();
    {
        Qvl::Surface surface;
        ExpectAllNull(surface.scale);
        ExpectAllNull(surface.offset);
        EXPECT_TRUE(surface.layers.empty());

        Qvl::Profile profile;
        ExpectAllNull(profile.scale);
        ExpectAllNull(profile.offset);
        EXPECT_TRUE(profile.layers.empty());
    }
    EXPECT_EQ(model_test::LiveObjects(), liveBefore);
}

TEST(VisionSurface, SharedLayersAreReleasedWithTheView)
{
    kArray2 heights = nullptr;
    kArray2 intensity = nullptr;
    ASSERT_EQ(kArray2_Construct(&heights, kTypeOf(k16s), 3, 4, nullptr), kOK);
    ASSERT_EQ(kArray2_Construct(&intensity, kTypeOf(k8u), 3, 4, nullptr), kOK);
    ASSERT_EQ(kObject_RefCount(heights), 1);

    {
        Qvl::Surface surface;
        surface.layers.push_back(Qo::Object<void*>::Share(heights));
        surface.layers.emplace_back();   // an empty slot is skipped on release
        surface.layers.push_back(Qo::Object<void*>::Share(intensity));
        // One reference from the test's own handle and one from the layer.
        EXPECT_EQ(kObject_RefCount(heights), 2);
        EXPECT_EQ(kObject_RefCount(intensity), 2);

        // A copy of the view shares the layers too.
        {
            Qvl::Surface copy = surface;
            EXPECT_EQ(kObject_RefCount(heights), 3);
        }
        EXPECT_EQ(kObject_RefCount(heights), 2);
    }

    // The arrays outlive the view and stay usable.
    EXPECT_EQ(kObject_RefCount(heights), 1);
    EXPECT_EQ(kObject_RefCount(intensity), 1);
    k16s v = 123;
    // Row 2, column 3 is the last cell of the 3 by 4 array, so this also reaches the end of its
    // storage.
    EXPECT_EQ(kArray2_SetItem(heights, 2, 3, &v), kOK);
    EXPECT_EQ(*(k16s*)kArray2_At(heights, 2, 3), 123);

    // The views gave back just their own references, so the one from construction is still to be
    // dropped here.
    kObject_Destroy(heights);
    kObject_Destroy(intensity);
}

TEST(VisionProfile, Constructors)
{
    const Qvl::Profile a(kPoint64f{1.0, 2.0}, kPoint64f{0.1, 0.2});
    EXPECT_EQ(a.offset.x, 1.0);
    EXPECT_EQ(a.offset.y, 2.0);
    EXPECT_EQ(a.scale.x, 0.1);
    EXPECT_EQ(a.scale.y, 0.2);
    EXPECT_TRUE(a.layers.empty());

    const kPoint3d64f offset{5.0, 6.0, 7.0};
    const kPoint3d64f scale{0.5, 0.6, 0.7};
    // From 3-D points a profile takes x and z, and z becomes its y: offset (5, 6, 7) turns into
    // (5, 7), and the 6 is dropped.
    const Qvl::Profile b(&offset, &scale);
    EXPECT_EQ(b.offset.x, 5.0);
    EXPECT_EQ(b.offset.y, 7.0);
    EXPECT_EQ(b.scale.x, 0.5);
    EXPECT_EQ(b.scale.y, 0.7);
    EXPECT_TRUE(b.layers.empty());
}

TEST(VisionProfile, AddLayerSharesAndReturnsIndex)
{
    kArray1 points = nullptr;
    ASSERT_EQ(kArray1_Construct(&points, kTypeOf(k16s), 10, nullptr), kOK);
    {
        Qvl::Profile profile;
        Qo::Object<void*> held = Qo::Object<void*>::Share(points);
        EXPECT_EQ(kObject_RefCount(points), 2);

        EXPECT_EQ(profile.AddLayer(held), 0);
        // The construction reference, held and the new layer make three, so AddLayer takes a
        // reference of its own and leaves held valid.
        EXPECT_EQ(kObject_RefCount(points), 3);
        EXPECT_EQ(profile.layers[0].Get(), points);

        // An empty object still takes up a slot, so the returned index counts slots and not
        // arrays.
        EXPECT_EQ(profile.AddLayer(Qo::Object<void*>()), 1);
        EXPECT_TRUE(profile.layers[1].IsNull());

        EXPECT_EQ(profile.AddLayer(kTypeOf(kPoint16s), 7, nullptr), 2);
        ASSERT_EQ(profile.layers.size(), 3u);
        kArray1 added = profile.layers[2].Get();
        ASSERT_NE(added, nullptr);
        EXPECT_TRUE(kObject_Is(added, kTypeOf(kArray1)));
        EXPECT_EQ(kArray1_ItemType(added), kTypeOf(kPoint16s));
        EXPECT_EQ(kArray1_Length(added), 7u);
        // The profile is the sole owner of an array it built itself, so the raw handle added must
        // not be used after this scope.
        EXPECT_EQ(kObject_RefCount(added), 1);
    }
    EXPECT_EQ(kObject_RefCount(points), 1);
    kObject_Destroy(points);
}

TEST(VisionProfile, AddLayerFailureThrowsAndKeepsAnEmptySlot)
{
    model_test::FaultScope faults;
    Qvl::Profile profile;
    ASSERT_EQ(profile.AddLayer(kTypeOf(k16s), 4, nullptr), 0);

    // Armed after the first layer is in place, so the next array construction is the one that
    // fails.
    kFault_Arm("kArray1_Construct", 1, kERROR_MEMORY);
    EXPECT_TRUE(ThrowsQo([&] { profile.AddLayer(kTypeOf(k16s), 4, nullptr); }, kERROR_MEMORY,
                         "QdkVisionLib/Common/Common", "AddLayer"));
    // The slot is added before the array is built and is not taken back on failure. A caller that
    // catches the exception must expect a null layer here.
    ASSERT_EQ(profile.layers.size(), 2u);
    EXPECT_FALSE(profile.layers[0].IsNull());
    EXPECT_TRUE(profile.layers[1].IsNull());

    // The next layer goes after the empty slot.
    kFault_Reset();
    EXPECT_EQ(profile.AddLayer(kTypeOf(k8u), 4, nullptr), 2);
}

TEST(VisionProfile, AddLayerUsesTheGivenAllocator)
{
    kAlloc counting = nullptr;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, nullptr), kOK);
    {
        Qvl::Profile profile;
        profile.AddLayer(kTypeOf(k16s), 100, counting);
        EXPECT_GT(kCountingAlloc_Bytes(counting), 0);
    }
    // The profile has to be gone by now: its array lives in this allocator, which is destroyed
    // next.
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}
