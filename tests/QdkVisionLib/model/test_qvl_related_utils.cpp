/*
 * Drives the functions that turn a tool input, a region and surface or profile messages into Qvl
 * structures, and checks both the values and who owns the arrays afterwards. The fixture builds
 * messages with known grids and contents and keeps them alive until TearDown, while each test's
 * views die earlier, at the end of its body. A flag of 0 makes a conversion share the message's
 * arrays, and 1 makes it clone them. The failure tests also pin how much of the target has already
 * changed when an exception leaves the call, which shows the order of the steps inside.
 */
#include "ModelTestUtils.h"

#include <QdkHelperLib/QhlQvlRelatedUtils.h>
#include <Qdk/QdkDriver.h>
#include <Qv/QvProfileMsg.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray1.h>
#include <kApi/kArray2.h>

#include <platform/src/Qv/QvImpl.h>   // to give a message a point type the stand-in never makes

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using model_test::ThrowsQo;

namespace
{
// The null is finite and not a NaN, so it can be tested with plain EXPECT_EQ.
const double N = Qvl::GetNull<double>();
// Location that the refusal tests expect in the exception, together with the name of the throwing
// function.
const char* const kPath = "QdkHelperLib/QhlQvlRelatedUtils";

// The tool handle is only tested for null.
int toolStandIn = 0;
void* const kTool = &toolStandIn;

// Owns the messages a test creates and checks that nothing has leaked. Locals of a test body are
// destroyed before TearDown runs, so views have released their layers by the time the live objects
// are counted.
class QhlConversion : public ::testing::Test
{
protected:
    // Faults are global state, so they are cleared before the test builds anything. The live count
    // is taken before the first message exists.
    void SetUp() override
    {
        kFault_Reset();
        liveBefore = model_test::LiveObjects();
    }
    void TearDown() override
    {
        // A fault left armed by the test must not strike during cleanup.
        kFault_Reset();
        for (kObject o : owned)
        {
            kObject_Destroy(o);
        }
        EXPECT_EQ(model_test::LiveObjects(), liveBefore);
    }

    // Takes over the caller's reference and returns the same handle. An object passed here must
    // not be destroyed by the test as well; the counting allocator is not passed here and is
    // therefore destroyed by hand.
    kObject Own(kObject o)
    {
        owned.push_back(o);
        return o;
    }

    // Builds a k16s surface message with a different value on each axis, so a mixed-up axis shows.
    // The points array has length rows and width columns, 3 by 4 by default.
    QvSurfaceMsg Surface(bool intensity, kSize width = 4, kSize length = 3)
    {
        QvSurfaceMsg msg = nullptr;
        EXPECT_EQ(QvSurfaceMsg_Construct(&msg, kTypeOf(k16s), width, length, nullptr), kOK);
        Own(msg);
        const kPoint3d64f scale{0.1, 0.2, 0.001};
        const kPoint3d64f offset{-5, 10, 2};
        const kPoint3d64f ref{1, 2, 3};
        EXPECT_EQ(QvSurfaceMsg_SetScale(msg, &scale), kOK);
        EXPECT_EQ(QvSurfaceMsg_SetOffset(msg, &offset), kOK);
        // The reference offset is kept apart from the offset in the message. Conversions are
        // expected to add the two, giving (-5+1, 10+2, 2+3) = (-4, 12, 5).
        EXPECT_EQ(QvSurfaceMsg_SetRefOffset(msg, 0, &ref), kOK);
        k16s* h = (k16s*)kArray2_Data(QvSurfaceMsg_PointsArray(msg));
        for (kSize i = 0; i < width * length; ++i)
        {
            // Heights run -7, 3, 13 and so on up to 103 for the default 12 cells, so each cell is
            // distinct and the first one is negative.
            h[i] = (k16s)(i * 10 - 7);
        }
        if (intensity)
        {
            EXPECT_EQ(QvSurfaceMsg_AllocateIntensity(msg), kOK);
            k8u* g = (k8u*)kArray2_Data(QvSurfaceMsg_IntensityArray(msg));
            for (kSize i = 0; i < width * length; ++i)
            {
                g[i] = (k8u)(i + 100);
            }
        }
        return msg;
    }

    // Builds an owned profile message. The default y values, 7 and 9, are there to be ignored: a
    // profile takes x and z, so 7 or 9 in a result would mean the wrong axis was read.
    QvProfileMsg Profile(kType type, kSize count, bool intensity, kPoint3d64f offset = {1, 7, 2},
                         kPoint3d64f scale = {0.05, 9, 0.002})
    {
        QvProfileMsg msg = nullptr;
        EXPECT_EQ(QvProfileMsg_Construct(&msg, type, count, nullptr), kOK);
        Own(msg);
        EXPECT_EQ(QvProfileMsg_SetOffset(msg, &offset), kOK);
        EXPECT_EQ(QvProfileMsg_SetScale(msg, &scale), kOK);
        if (intensity)
        {
            // The intensity values are not filled in, since the tests look at the handle, the
            // reference count and the item type alone.
            EXPECT_EQ(QvProfileMsg_AllocateIntensity(msg), kOK);
        }
        return msg;
    }

    kSize liveBefore = 0;
    std::vector<kObject> owned;
};
}

TEST_F(QhlConversion, AnchorFromToolInput)
{
    QdkToolInput input = nullptr;
    ASSERT_EQ(QdkToolInput_Construct(&input, nullptr, nullptr), kOK);
    Own(input);

    // Starts with ordinary numbers, so the nulls expected below must have been written by the
    // call.
    Qvl::Anchor a{1, 2, 3, 4};
    QhlSetQvlAnchor(input, &a);
    EXPECT_EQ(a.x, N);
    EXPECT_EQ(a.y, N);
    EXPECT_EQ(a.z, N);
    EXPECT_EQ(a.zAngle, N);

    // Only the angle set.
    ASSERT_EQ(QdkToolInput_SetAnchor(input, 3, kTRUE, kTRUE, 12.5), kOK);
    // Enabled without a value counts as not set.
    ASSERT_EQ(QdkToolInput_SetAnchor(input, 0, kTRUE, kFALSE, 0.0), kOK);
    // Index 3 is the angle and 0 to 2 are x, y and z. Here x is enabled but has no value, and it
    // must come out as null rather than as the 0.0 stored with it.
    QhlSetQvlAnchor(input, &a);
    EXPECT_EQ(a.x, N);
    EXPECT_EQ(a.y, N);
    EXPECT_EQ(a.z, N);
    EXPECT_EQ(a.zAngle, 12.5);

    ASSERT_EQ(QdkToolInput_SetAnchor(input, 0, kTRUE, kTRUE, -1.0), kOK);
    ASSERT_EQ(QdkToolInput_SetAnchor(input, 1, kTRUE, kTRUE, 2.0), kOK);
    ASSERT_EQ(QdkToolInput_SetAnchor(input, 2, kTRUE, kTRUE, 0.0), kOK);
    QhlSetQvlAnchor(input, &a);
    EXPECT_EQ(a.x, -1.0);
    EXPECT_EQ(a.y, 2.0);
    // A z of 0.0 that was really set stays 0.0, because absence is marked by the null and not by
    // zero.
    EXPECT_EQ(a.z, 0.0);
    // The angle is still in the input from the earlier call, and each conversion writes the four
    // fields again from there.
    EXPECT_EQ(a.zAngle, 12.5);

    EXPECT_TRUE(ThrowsQo([&] { QhlSetQvlAnchor(input, nullptr); }, kERROR_PARAMETER, kPath, "QhlSetQvlAnchor"));
    // A null tool input is refused too, before the anchor is touched.
    Qvl::Anchor kept{5, 6, 7, 8};
    EXPECT_TRUE(ThrowsQo([&] { QhlSetQvlAnchor(nullptr, &kept); }, kERROR_PARAMETER, kPath, "QhlSetQvlAnchor"));
    EXPECT_EQ(kept.x, 5.0);
    EXPECT_EQ(kept.zAngle, 8.0);
}

TEST_F(QhlConversion, RegionFields)
{
    const QdkRegion3d64f region{1, 2, 3, 4, 5, 6, 7};   // x, y, z, width, length, height, zAngle
    Qvl::Region3d<double> out;
    QhlRegionToQvlRegion(&region, &out);
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.y, 2);
    // The names shift between the two types: the region's length 5 becomes height, and its height
    // 6 becomes depth.
    EXPECT_EQ(out.width, 4);
    EXPECT_EQ(out.height, 5);
    EXPECT_EQ(out.zAngle, 7);
    EXPECT_EQ(out.z, 3);
    EXPECT_EQ(out.depth, 6);

    EXPECT_TRUE(ThrowsQo([&] { QhlRegionToQvlRegion(nullptr, &out); }, kERROR_PARAMETER, kPath,
                         "QhlRegionToQvlRegion"));
    EXPECT_TRUE(ThrowsQo([&] { QhlRegionToQvlRegion(&region, nullptr); }, kERROR_PARAMETER, kPath,
                         "QhlRegionToQvlRegion"));
}

TEST_F(QhlConversion, SharedSurfaceHoldsOneReferenceWhileItLives)
{
    QvSurfaceMsg msg = Surface(true);
    kArray2 points = QvSurfaceMsg_PointsArray(msg);
    kArray2 intensity = QvSurfaceMsg_IntensityArray(msg);
    // The message may hold more than one reference to its arrays, so the checks below are relative
    // to these starting counts.
    const k32s pointsRefs = kObject_RefCount(points);
    const k32s intensityRefs = kObject_RefCount(intensity);
    {
        Qvl::Surface surface;
        // With flag 0 the layers are the message's own arrays, with the points first and the
        // intensity second.
        QhlGetQvlSurfaceFromMsg(kTool, msg, &surface, 0, nullptr);
        ASSERT_EQ(surface.layers.size(), 2u);
        EXPECT_EQ(surface.layers[0].Get(), points);
        EXPECT_EQ(surface.layers[1].Get(), intensity);
        EXPECT_EQ(kObject_RefCount(points), pointsRefs + 1);
        EXPECT_EQ(kObject_RefCount(intensity), intensityRefs + 1);

        EXPECT_EQ(surface.scale.x, 0.1);
        EXPECT_EQ(surface.scale.y, 0.2);
        EXPECT_EQ(surface.scale.z, 0.001);
        // The offset includes the reference offset.
        const kPoint3d64f withRef = QvSurfaceMsg_OffsetWithRef(msg);
        EXPECT_EQ(surface.offset.x, withRef.x);
        EXPECT_EQ(surface.offset.y, withRef.y);
        EXPECT_EQ(surface.offset.z, withRef.z);
        // Literal values as well, so the check does not rest on QvSurfaceMsg_OffsetWithRef alone.
        // Small whole numbers add exactly, which allows EXPECT_EQ.
        EXPECT_EQ(surface.offset.x, -4.0);
        EXPECT_EQ(surface.offset.y, 12.0);
        EXPECT_EQ(surface.offset.z, 5.0);

        // Twice into the same surface: still two layers and one extra reference each.
        QhlGetQvlSurfaceFromMsg(kTool, msg, &surface, 0, nullptr);
        // The conversion replaces the layers instead of appending, so the references of the first
        // call are given back.
        EXPECT_EQ(surface.layers.size(), 2u);
        EXPECT_EQ(kObject_RefCount(points), pointsRefs + 1);
        EXPECT_EQ(kObject_RefCount(intensity), intensityRefs + 1);

        // A message without intensity replaces both with one layer.
        QvSurfaceMsg plain = Surface(false);
        QhlGetQvlSurfaceFromMsg(kTool, plain, &surface, 0, nullptr);
        ASSERT_EQ(surface.layers.size(), 1u);
        EXPECT_EQ(surface.layers[0].Get(), QvSurfaceMsg_PointsArray(plain));
        // Replacing the layers must release the old intensity too, although the new message has
        // none to put in its place.
        EXPECT_EQ(kObject_RefCount(points), pointsRefs);
        EXPECT_EQ(kObject_RefCount(intensity), intensityRefs);

        QhlGetQvlSurfaceFromMsg(kTool, msg, &surface, 0, nullptr);
        EXPECT_EQ(kObject_RefCount(points), pointsRefs + 1);
    }
    // Leaving the scope destroys the surface, and that alone has to give the references back.
    EXPECT_EQ(kObject_RefCount(points), pointsRefs);
    EXPECT_EQ(kObject_RefCount(intensity), intensityRefs);
    // The message's arrays stay usable.
    EXPECT_EQ(((k16s*)kArray2_Data(points))[1], 3);
}

TEST_F(QhlConversion, ClonedSurfaceOwnsPrivateCopies)
{
    kAlloc counting = nullptr;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, nullptr), kOK);
    QvSurfaceMsg msg = Surface(true);
    kArray2 points = QvSurfaceMsg_PointsArray(msg);
    kArray2 intensity = QvSurfaceMsg_IntensityArray(msg);
    const k32s pointsRefs = kObject_RefCount(points);
    {
        Qvl::Surface surface;
        // Flag 1 clones each array, and the clones are to come from the allocator passed last.
        QhlGetQvlSurfaceFromMsg(kTool, msg, &surface, 1, counting);
        ASSERT_EQ(surface.layers.size(), 2u);
        kArray2 h = surface.layers[0].Get();
        kArray2 g = surface.layers[1].Get();
        EXPECT_NE(h, points);
        EXPECT_NE(g, intensity);
        // The surface alone owns its clone, so h and g are valid just until this scope ends.
        EXPECT_EQ(kObject_RefCount(h), 1);
        EXPECT_EQ(kObject_RefCount(points), pointsRefs);
        EXPECT_EQ(kObject_Alloc(h), counting);
        EXPECT_GT(kCountingAlloc_Blocks(counting), 0);

        EXPECT_EQ(kArray2_ItemType(h), kTypeOf(k16s));
        // Dimension 0 holds the rows, which is the surface length of 3, and dimension 1 the width
        // of 4.
        EXPECT_EQ(kArray2_Length(h, 0), 3u);
        EXPECT_EQ(kArray2_Length(h, 1), 4u);
        EXPECT_EQ(0, std::memcmp(kArray2_Data(h), kArray2_Data(points), kArray2_DataSize(points)));
        EXPECT_EQ(0, std::memcmp(kArray2_Data(g), kArray2_Data(intensity), kArray2_DataSize(intensity)));

        // Private: writing the clone leaves the message alone.
        ((k16s*)kArray2_Data(h))[0] = 999;
        // The first height was written as 0 * 10 - 7 = -7.
        EXPECT_EQ(((k16s*)kArray2_Data(points))[0], -7);
    }
    // The clones must have been freed by the end of the scope, because their allocator is
    // destroyed on the next line.
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}

TEST_F(QhlConversion, SurfaceCloneFailure)
{
    // Built before the fault is armed, so the count of 2 covers just the clones made by the
    // conversion: heights first, then intensity.
    QvSurfaceMsg msg = Surface(true);
    Qvl::Surface surface;
    // The intensity clone fails: the heights stay, scale and offset are already set.
    kFault_Arm("xkObject_CloneImpl", 2, kERROR_MEMORY);
    EXPECT_TRUE(ThrowsQo([&] { QhlGetQvlSurfaceFromMsg(kTool, msg, &surface, 1, nullptr); }, kERROR_MEMORY, kPath,
                         "QhlGetQvlSurfaceFromMsg"));
    // There is no rollback. After the exception the surface holds a usable height layer and the
    // new grid but no intensity, and a caller that catches it must not take the surface for its
    // old state.
    ASSERT_EQ(surface.layers.size(), 1u);
    EXPECT_FALSE(surface.layers[0].IsNull());
    EXPECT_EQ(surface.scale.x, 0.1);
    EXPECT_EQ(surface.offset.x, -4.0);
}

TEST_F(QhlConversion, SurfaceNullArguments)
{
    QvSurfaceMsg msg = Surface(false);
    Qvl::Surface surface;
    // A layer placed here beforehand would vanish if a refused call cleared the layers before
    // checking its arguments.
    surface.layers.push_back(Qo::Object<void*>::Share(QvSurfaceMsg_PointsArray(msg)));
    const char* fn = "QhlGetQvlSurfaceFromMsg";
    EXPECT_TRUE(ThrowsQo([&] { QhlGetQvlSurfaceFromMsg(nullptr, msg, &surface, 0, nullptr); }, kERROR_PARAMETER,
                         kPath, fn));
    EXPECT_TRUE(ThrowsQo([&] { QhlGetQvlSurfaceFromMsg(kTool, nullptr, &surface, 0, nullptr); }, kERROR_PARAMETER,
                         kPath, fn));
    EXPECT_TRUE(ThrowsQo([&] { QhlGetQvlSurfaceFromMsg(kTool, msg, nullptr, 0, nullptr); }, kERROR_PARAMETER,
                         kPath, fn));
    // Checks come before any change.
    EXPECT_EQ(surface.layers.size(), 1u);
    EXPECT_EQ(surface.scale.x, N);
}

TEST_F(QhlConversion, ProfileLayersInterleavePerMessage)
{
    // The helper's default grid is the same for the three messages, which appending requires. The
    // point counts differ, 5, 5 and 8, and that is allowed.
    QvProfileMsg first = Profile(kTypeOf(kPoint16s), 5, true);
    QvProfileMsg second = Profile(kTypeOf(kPoint16s), 5, false);
    QvProfileMsg third = Profile(kTypeOf(kPoint16s), 8, true);

    Qvl::Profile profile;
    profile.AddLayer(kTypeOf(k8u), 1, nullptr);   // replaced by the conversion
    QhlGetQvlProfileFromMsg(kTool, first, &profile, 0, nullptr);
    EXPECT_EQ(profile.offset.x, 1.0);
    // The message offset is (1, 7, 2), and its z becomes the profile's y.
    EXPECT_EQ(profile.offset.y, 2.0);
    EXPECT_EQ(profile.scale.x, 0.05);
    EXPECT_EQ(profile.scale.y, 0.002);
    ASSERT_EQ(profile.layers.size(), 2u);

    QhlAppendMsgToQvlProfile(kTool, second, &profile, 0, nullptr);
    QhlAppendMsgToQvlProfile(kTool, third, &profile, 0, nullptr);
    // Each message adds its points and then its intensity, if it has one. The second has none, so
    // the third message's points move up to index 3, and a layer's index alone does not tell its
    // kind.
    const kObject expected[] = {QvProfileMsg_PointsArray(first), QvProfileMsg_IntensityArray(first),
                                QvProfileMsg_PointsArray(second), QvProfileMsg_PointsArray(third),
                                QvProfileMsg_IntensityArray(third)};
    ASSERT_EQ(profile.layers.size(), 5u);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(profile.layers[i].Get(), expected[i]) << i;
        // One reference belongs to the message and one to the profile.
        EXPECT_EQ(kObject_RefCount(expected[i]), 2) << i;
    }

    // A new conversion starts over.
    QhlGetQvlProfileFromMsg(kTool, second, &profile, 0, nullptr);
    ASSERT_EQ(profile.layers.size(), 1u);
    // The first message's points are back to the message's own reference, so starting over
    // released the five old layers and not just hid them.
    EXPECT_EQ(kObject_RefCount(expected[0]), 1);
}

TEST_F(QhlConversion, ProfileUniformAndCloned)
{
    QvProfileMsg msg = Profile(kTypeOf(k16s), 6, true);
    k16s* z = (k16s*)kArray1_Data(QvProfileMsg_PointsArray(msg));
    // This is the null of a 16-bit value, and a clone has to carry it over unchanged like any
    // other height.
    z[2] = -32768;
    z[3] = 17;
    Qvl::Profile profile;
    QhlGetQvlProfileFromMsg(kTool, msg, &profile, 1, nullptr);
    ASSERT_EQ(profile.layers.size(), 2u);
    kArray1 clone = profile.layers[0].Get();
    EXPECT_NE(clone, QvProfileMsg_PointsArray(msg));
    EXPECT_EQ(kArray1_ItemType(clone), kTypeOf(k16s));
    EXPECT_EQ(kArray1_Length(clone), 6u);
    EXPECT_EQ(((k16s*)kArray1_Data(clone))[2], -32768);
    EXPECT_EQ(((k16s*)kArray1_Data(clone))[3], 17);
    EXPECT_EQ(kArray1_ItemType(profile.layers[1].Get()), kTypeOf(k8u));
    // A clone leaves no extra reference on the source array.
    EXPECT_EQ(kObject_RefCount(QvProfileMsg_PointsArray(msg)), 1);
}

TEST_F(QhlConversion, ProfileRefusals)
{
    QvProfileMsg msg = Profile(kTypeOf(kPoint16s), 5, false);
    Qvl::Profile profile;
    const char* get = "QhlGetQvlProfileFromMsg";
    const char* append = "QhlAppendMsgToQvlProfile";

    // A default profile's null offset and scale match no message.
    EXPECT_TRUE(ThrowsQo([&] { QhlAppendMsgToQvlProfile(kTool, msg, &profile, 0, nullptr); }, kERROR_PARAMETER, kPath,
                         append));
    EXPECT_TRUE(profile.layers.empty());

    for (const char* fn : {get, append})
    {
        SCOPED_TRACE(fn);
        // Sends the same bad arguments to either function. The handles are plain void pointers, so
        // a null can stand in for each of them.
        auto call = [&](void* tool, void* m, Qvl::Profile* p) {
            // Compares the text, so the choice does not depend on the two pointers being the same.
            if (std::string(fn) == get)
            {
                QhlGetQvlProfileFromMsg(tool, m, p, 0, nullptr);
            }
            else
            {
                QhlAppendMsgToQvlProfile(tool, m, p, 0, nullptr);
            }
        };
        EXPECT_TRUE(ThrowsQo([&] { call(nullptr, msg, &profile); }, kERROR_PARAMETER, kPath, fn));
        EXPECT_TRUE(ThrowsQo([&] { call(kTool, nullptr, &profile); }, kERROR_PARAMETER, kPath, fn));
        EXPECT_TRUE(ThrowsQo([&] { call(kTool, msg, nullptr); }, kERROR_PARAMETER, kPath, fn));
        // An empty message is refused before its type is looked at.
        QvProfileMsg empty = nullptr;
        ASSERT_EQ(QvProfileMsg_Construct(&empty, kTypeOf(k16s), 0, nullptr), kOK);
        Own(empty);
        EXPECT_TRUE(ThrowsQo([&] { call(kTool, empty, &profile); }, kERROR_PARAMETER, kPath, fn));
    }
    EXPECT_TRUE(profile.layers.empty());
    // None of the refused calls wrote the grid, so the profile still has its default null offset.
    EXPECT_EQ(profile.offset.x, N);
}

TEST_F(QhlConversion, ProfileOfOtherPointTypesIsRefused)
{
    for (kType type : {kTypeOf(kPoint3d16s), kTypeOf(k32s), kTypeOf(k8u)})
    {
        SCOPED_TRACE(kType_Name(type));
        QvProfileMsg msg = Profile(kTypeOf(k16s), 5, true);
        ASSERT_NE(xqv::Profile(msg), nullptr);
        // Overwrites the recorded type alone. The arrays stay as they were built for k16s, so the
        // refusal must come from this field.
        xqv::Profile(msg)->pointType = type;
        ASSERT_EQ(QvProfileMsg_PointType(msg), type);

        Qvl::Profile profile;
        EXPECT_TRUE(ThrowsQo([&] { QhlGetQvlProfileFromMsg(kTool, msg, &profile, 0, nullptr); }, kERROR_FORMAT,
                             kPath, "QhlGetQvlProfileFromMsg"));
        // The profile still has its null grid, which by itself would be refused with
        // kERROR_PARAMETER, as in ProfileRefusals. Getting kERROR_FORMAT instead shows that the
        // point type is checked before the grid.
        EXPECT_TRUE(ThrowsQo([&] { QhlAppendMsgToQvlProfile(kTool, msg, &profile, 0, nullptr); }, kERROR_FORMAT,
                             kPath, "QhlAppendMsgToQvlProfile"));
        EXPECT_TRUE(profile.layers.empty());
        EXPECT_EQ(profile.offset.x, N);
    }
}

TEST_F(QhlConversion, AppendNeedsExactlyTheSameOffsetAndScale)
{
    const kPoint3d64f offset{1, 7, 2};
    const kPoint3d64f scale{0.05, 9, 0.002};
    QvProfileMsg base = Profile(kTypeOf(k16s), 4, false, offset, scale);
    struct Case
    {
        kPoint3d64f offset, scale;
        bool accepted;
    };
    // The match is exact, with no tolerance: nextafter(1.0, 2.0) differs from 1 in the last bit
    // and is already refused. Changed y values pass, because y never enters the profile.
    const Case cases[] = {
        {offset, scale, true},
        // y is not part of a profile's grid.
        {{1, -100, 2}, {0.05, -3, 0.002}, true},
        {{std::nextafter(1.0, 2.0), 7, 2}, scale, false},
        {{1, 7, 2.0000001}, scale, false},
        {offset, {0.0500001, 9, 0.002}, false},
        {offset, {0.05, 9, 0.0020001}, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        SCOPED_TRACE(i);
        Qvl::Profile profile;
        // Each case starts from a fresh profile with one layer, so an accepted append cannot
        // affect the next case.
        QhlGetQvlProfileFromMsg(kTool, base, &profile, 0, nullptr);
        QvProfileMsg other = Profile(kTypeOf(k16s), 4, false, cases[i].offset, cases[i].scale);
        if (cases[i].accepted)
        {
            QhlAppendMsgToQvlProfile(kTool, other, &profile, 0, nullptr);
            EXPECT_EQ(profile.layers.size(), 2u);
        }
        else
        {
            EXPECT_TRUE(ThrowsQo([&] { QhlAppendMsgToQvlProfile(kTool, other, &profile, 0, nullptr); },
                                 kERROR_PARAMETER, kPath, "QhlAppendMsgToQvlProfile"));
            // A refused append leaves the earlier layer in place.
            EXPECT_EQ(profile.layers.size(), 1u);
        }
    }
}

TEST_F(QhlConversion, ProfileCloneFailureAfterReplacingTheLayers)
{
    QvProfileMsg msg = Profile(kTypeOf(kPoint16s), 5, true);
    // The grid starts at 0 and 1 and there is one old layer, so each step taken before the failure
    // leaves a visible change.
    Qvl::Profile profile(kPoint64f{0, 0}, kPoint64f{1, 1});
    profile.AddLayer(kTypeOf(k8u), 3, nullptr);
    kFault_Arm("xkObject_CloneImpl", 1, kERROR_MEMORY);
    // The exception names the append function although the other one was called, because the
    // conversion hands the layers on to it.
    EXPECT_TRUE(ThrowsQo([&] { QhlGetQvlProfileFromMsg(kTool, msg, &profile, 1, nullptr); }, kERROR_MEMORY, kPath,
                         "QhlAppendMsgToQvlProfile"));
    // The old layer is dropped and the new grid written before the first clone is made. After the
    // failure the profile is empty but already carries the message's offset and scale.
    EXPECT_TRUE(profile.layers.empty());
    EXPECT_EQ(profile.offset.x, 1.0);
    EXPECT_EQ(profile.scale.y, 0.002);
}
