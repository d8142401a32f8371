/* Generated surfaces and profiles, the null surface, text output and the "Selection" parameter. */
#include "OutputsRig.h"

#include <QdkHelperLib/QhlOutputUtils.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace outtest;

namespace
{
// Sends surfaces, profiles and text to the data outputs of a rig and inspects the last message
// recorded, then checks the "Selection" parameter on a rig of its own. The enumerators are places
// in the list that DataSpec builds, so both must keep the same order. Surfaces and profiles differ
// when no usable array is given: a surface output gets a 2 x 2 null surface and the result 0, a
// profile output an empty profile and kOK. Arrays come from the rig's counting allocator and stay
// the caller's; the array tests reset the output before they check that one reference is left.
enum DataIndex
{
    kSurfaceOut = 0,
    kRawSurfaceOut = 1,
    kProfileOut = 2,
    kRawProfileOut = 3,
    kGenericOut = 4,
};

// Data outputs are numbered on their own: the three default measurements do not shift them, unlike
// the output indices of features.
RigLayout DataSpec()
{
    RigLayout layout;
    layout.dataOutputs = {QDK_DATA_TYPE_UNIFORM_SURFACE, QDK_DATA_TYPE_RAW_SURFACE, QDK_DATA_TYPE_UNIFORM_PROFILE,
                        QDK_DATA_TYPE_RAW_PROFILE, QDK_DATA_TYPE_GENERIC};
    return layout;
}

// Every output starts enabled; a test that needs an unsent output disables it itself, usually at
// its end.
struct DataTest : ::testing::Test
{
    Rig rig{DataSpec()};

    void SetUp() override
    {
        // The bound must follow the number of outputs in DataSpec.
        for (int i = 0; i < 5; ++i) rig.EnableDataOutput(i);
    }

    /* The data message sent last, or null. */
    kObject LastData(k32s* index = kNULL)
    {
        kSize n = QdkToolOutput_DataCount(rig.output);
        // The count is tested first because there is no message at n - 1 when nothing has been
        // sent.
        return n ? QdkToolOutput_DataAt(rig.output, n - 1, index) : kNULL;
    }

    // Rows come first: a 3 x 4 grid is later seen as a surface of length 3 and width 4. The caller
    // destroys the array.
    kArray2 Grid(kType type, kSize rows, kSize columns)
    {
        kArray2 array = kNULL;
        EXPECT_EQ(kArray2_Construct(&array, type, rows, columns, rig.alloc), kOK);
        return array;
    }
};

// Checks the placeholder for either point type. The ASSERT macros leave this helper but not the
// test that called it.
void ExpectNullSurface(kObject message, kType pointType)
{
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(QvSurfaceMsg_Width(message), 2u);
    EXPECT_EQ(QvSurfaceMsg_Length(message), 2u);
    kArray2 points = QvSurfaceMsg_PointsArray(message);
    ASSERT_EQ(kArray2_ItemType(points), pointType);
    // 2 x 2 points, so four items to look at.
    for (kSize i = 0; i < 4; ++i)
    {
        if (pointType == kTypeOf(k16s))
        {
            // The lowest k16s value marks a null height.
            EXPECT_EQ(static_cast<const k16s*>(kArray2_Data(points))[i], -32768);
        }
        else
        {
            const kPoint3d16s& p = static_cast<const kPoint3d16s*>(kArray2_Data(points))[i];
            EXPECT_EQ(p.x, 0);
            EXPECT_EQ(p.y, 0);
            // Only z carries the null mark; x and y are plain zeros.
            EXPECT_EQ(p.z, -32768);
        }
    }
    // A null surface has offset 0 and scale 1, whatever the message held before.
    kPoint3d64f offset = QvSurfaceMsg_Offset(message), scale = QvSurfaceMsg_Scale(message);
    EXPECT_EQ(offset.x, 0.0);
    EXPECT_EQ(offset.y, 0.0);
    EXPECT_EQ(offset.z, 0.0);
    EXPECT_EQ(scale.x, 1.0);
    EXPECT_EQ(scale.y, 1.0);
    EXPECT_EQ(scale.z, 1.0);
}

/* A source message with a pose, an offset and a frame of reference, and an input item viewing
 * another message at the item offset (10, 20, 30). */
struct Source
{
    kObject message = kNULL;
    kObject viewed = kNULL;
    QdkToolInput input = kNULL;
    QdkInputItem item = kNULL;
    // Different from the default pose, so that a copied pose can be told from one that was left
    // alone.
    QvPose3d64f pose = {0, -1, 0, 4, 1, 0, 0, 5, 0, 0, 1, 6};

    Source()
    {
        // The z values are far apart so that any use of them shows: 3 + 99 - 30 would give 72
        // where 3 is expected.
        const kPoint3d64f offset = {15, 18, 99};
        const kPoint3d64f itemOffset = {10, 20, 30};
        EXPECT_EQ(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), 2, 2, kNULL), kOK);
        EXPECT_EQ(QvSurfaceMsg_SetOffset(message, &offset), kOK);
        EXPECT_EQ(QvDataMsg_SetPose(message, &pose), kOK);
        EXPECT_EQ(QvSurfaceMsg_SetFrameOfReference(message, 3), kOK);
        EXPECT_EQ(QvSurfaceMsg_Construct(&viewed, kTypeOf(k16s), 2, 2, kNULL), kOK);
        EXPECT_EQ(QdkToolInput_Construct(&input, kNULL, kNULL), kOK);
        // The item views `viewed`, not `message`, so the two offsets in the sum come from separate
        // objects. The item is got from the input and is not destroyed by itself.
        EXPECT_EQ(QdkToolInput_AddItem(input, 0, 0, viewed, &itemOffset, kNULL, &item), kOK);
    }
    ~Source()
    {
        kObject_Destroy(input);
        kObject_Destroy(viewed);
        kObject_Destroy(message);
    }
};

// Compares bytes, which suits a pose that is copied and not computed: 0.0 and -0.0 would count as
// different.
bool SamePose(const QvPose3d64f& a, const QvPose3d64f& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}
}

TEST_F(DataTest, AdjustOffsetForPose)
{
    Source source;
    const kPoint3d64f offset = {1, 2, 3};
    // x is 1 + 15 - 10 = 6 and y is 2 + 18 - 20 = 0. z stays 3, and the translation in the pose
    // has no part in the result.
    kPoint3d64f adjusted = QhlAdjustOffsetForPose(source.item, source.message, &offset);
    EXPECT_EQ(adjusted.x, 6.0);
    EXPECT_EQ(adjusted.y, 0.0);
    EXPECT_EQ(adjusted.z, 3.0);
    // Without an item the offset comes back as given, even though a source message is passed.
    kPoint3d64f unchanged = QhlAdjustOffsetForPose(kNULL, source.message, &offset);
    EXPECT_EQ(unchanged.x, 1.0);
    EXPECT_EQ(unchanged.y, 2.0);
    EXPECT_EQ(unchanged.z, 3.0);
}

TEST_F(DataTest, NullSurfaceOfEitherPointType)
{
    for (kType type : {kTypeOf(k16s), kTypeOf(kPoint3d16s)})
    {
        SCOPED_TRACE(kType_Name(type));
        kObject message = kNULL;
        ASSERT_EQ(QvSurfaceMsg_Construct(&message, type, 5, 3, kNULL), kOK);
        // Neither 0 nor 1, so the helper below can see that the call has reset both.
        const kPoint3d64f offset = {1, 2, 3}, scale = {0.1, 0.1, 0.01};
        QvSurfaceMsg_SetOffset(message, &offset);
        QvSurfaceMsg_SetScale(message, &scale);
        // The message is changed in place: the same handle is inspected afterwards, and its size
        // has gone to 2 x 2.
        ASSERT_EQ(QhlSendNullSurface(message), kOK);
        ExpectNullSurface(message, type);
        kObject_Destroy(message);
    }
    EXPECT_EQ(QhlSendNullSurface(kNULL), kERROR_PARAMETER);

    // A message whose point type is neither gets no surface.
    kObject profile = kNULL;
    ASSERT_EQ(QvProfileMsg_Construct(&profile, kTypeOf(k16s), 4, kNULL), kOK);
    // Only the failure is required here, not a particular status.
    EXPECT_NE(QhlSendNullSurface(profile), kOK);
    kObject_Destroy(profile);
}

TEST_F(DataTest, SurfaceWithoutUsableArraySendsTheNullSurface)
{
    // k32s is not a point type that a surface takes, so this array counts as unusable.
    kArray2 wide = Grid(kTypeOf(k32s), 3, 4);
    // 0 means the data was replaced, not that nothing went out: the null surface is there as the
    // last message.
    EXPECT_EQ(QhlCreateSurfaceAndIntensity(kNULL, rig.output, kSurfaceOut, wide, kNULL, kNULL, kNULL, kNULL), 0);
    ExpectNullSurface(LastData(), kTypeOf(k16s));
    EXPECT_EQ(QhlCreateSurface(kNULL, rig.output, kSurfaceOut, kNULL, kNULL, kNULL, kNULL), 0);
    ExpectNullSurface(LastData(), kTypeOf(k16s));

    // A raw surface needs kPoint3d16s points; a height grid is not usable there.
    kArray2 heights = Grid(kTypeOf(k16s), 3, 4);
    // The type of the placeholder follows the output, kPoint3d16s here, and not the array that was
    // passed.
    EXPECT_EQ(QhlCreateRawSurfaceAndIntensity(kNULL, rig.output, kRawSurfaceOut, heights, kNULL, kNULL, kNULL, kNULL), 0);
    k32s index = -1;
    ExpectNullSurface(LastData(&index), kTypeOf(kPoint3d16s));
    EXPECT_EQ(index, kRawSurfaceOut);
    // One placeholder for each of the three calls so far.
    EXPECT_EQ(QdkToolOutput_DataCount(rig.output), 3u);

    // An output that is not sent gets no placeholder.
    rig.EnableDataOutput(kSurfaceOut, false);
    // The same unusable array now gives kOK: for a disabled output the result does not depend on
    // the array.
    EXPECT_EQ(QhlCreateSurfaceAndIntensity(kNULL, rig.output, kSurfaceOut, wide, kNULL, kNULL, kNULL, kNULL), kOK);
    EXPECT_EQ(QdkToolOutput_DataCount(rig.output), 3u);
    kObject_Destroy(wide);
    kObject_Destroy(heights);
}

TEST_F(DataTest, SurfaceCarriesArraysPoseOffsetAndFrame)
{
    kArray2 points = Grid(kTypeOf(k16s), 3, 4);
    kArray2 intensity = Grid(kTypeOf(k8u), 3, 4);
    for (kSize i = 0; i < 12; ++i)
    {
        // Runs from -500 to 600, so both signs are covered; the intensities run from 0 to 220 and
        // fit a k8u.
        static_cast<k16s*>(kArray2_Data(points))[i] = static_cast<k16s>(100 * i - 500);
        static_cast<k8u*>(kArray2_Data(intensity))[i] = static_cast<k8u>(20 * i);
    }
    // Three different scales, so that swapped axes would be noticed.
    const kPoint3d64f offset = {1, 2, 3}, scale = {0.1, 0.2, 0.01};
    Source source;

    ASSERT_EQ(QhlCreateSurfaceAndIntensity(source.item, rig.output, kSurfaceOut, points, intensity, &offset, &scale, source.message), kOK);
    kObject sent = LastData();
    ASSERT_NE(sent, nullptr);
    // Width is the number of columns and length the number of rows.
    EXPECT_EQ(QvSurfaceMsg_Width(sent), 4u);
    EXPECT_EQ(QvSurfaceMsg_Length(sent), 3u);
    const k16s* sentPoints = static_cast<const k16s*>(kArray2_Data(QvSurfaceMsg_PointsArray(sent)));
    const k8u* sentIntensity = static_cast<const k8u*>(kArray2_Data(QvSurfaceMsg_IntensityArray(sent)));
    ASSERT_TRUE(QvSurfaceMsg_HasIntensity(sent));
    for (kSize i = 0; i < 12; ++i)
    {
        EXPECT_EQ(sentPoints[i], static_cast<k16s>(100 * i - 500));
        EXPECT_EQ(sentIntensity[i], static_cast<k8u>(20 * i));
    }
    // Pose and frame of reference come from the source message; the item contributes its offset
    // only.
    EXPECT_TRUE(SamePose(QvDataMsg_Pose(sent), source.pose));
    EXPECT_EQ(QvSurfaceMsg_FrameOfReference(sent), 3);
    kPoint3d64f o = QvSurfaceMsg_Offset(sent), s = QvSurfaceMsg_Scale(sent);
    EXPECT_EQ(o.x, 6.0);   // 1 + 15 - 10
    EXPECT_EQ(o.y, 0.0);   // 2 + 18 - 20
    EXPECT_EQ(o.z, 3.0);
    EXPECT_EQ(s.x, 0.1);
    EXPECT_EQ(s.y, 0.2);
    EXPECT_EQ(s.z, 0.01);

    // Without a source: the offset as given and the default pose; an intensity of another type is left out.
    kArray2 wrongIntensity = Grid(kTypeOf(k16s), 3, 4);
    // The k16s intensity is dropped and the surface still goes out with kOK. Compare the wrongly
    // sized k8u intensity further down, which is an error.
    ASSERT_EQ(QhlCreateSurfaceAndIntensity(kNULL, rig.output, kSurfaceOut, points, wrongIntensity, &offset, &scale, kNULL), kOK);
    sent = LastData();
    EXPECT_FALSE(QvSurfaceMsg_HasIntensity(sent));
    EXPECT_EQ(QvSurfaceMsg_Offset(sent).x, 1.0);
    // Asking for the pose of a null message gives the default pose, used here as the reference.
    QvPose3d64f identity = QvDataMsg_Pose(kNULL);
    EXPECT_TRUE(SamePose(QvDataMsg_Pose(sent), identity));

    // QhlCreateSurface attaches no intensity.
    ASSERT_EQ(QhlCreateSurface(kNULL, rig.output, kSurfaceOut, points, &offset, &scale, kNULL), kOK);
    EXPECT_FALSE(QvSurfaceMsg_HasIntensity(LastData()));

    // Raw surfaces take kPoint3d16s points.
    kArray2 raw = Grid(kTypeOf(kPoint3d16s), 2, 5);
    kArray2 rawIntensity = Grid(kTypeOf(k8u), 2, 5);
    // Item 7 of a 2 x 5 grid is row 1, column 2, since 7 = 1 * 5 + 2. An item past the first row
    // also checks the row layout.
    static_cast<kPoint3d16s*>(kArray2_Data(raw))[7] = {1, 2, 3};
    // Item 9 is the last of the ten, so a copy that stops short would be caught.
    static_cast<k8u*>(kArray2_Data(rawIntensity))[9] = 77;
    ASSERT_EQ(QhlCreateRawSurfaceAndIntensity(kNULL, rig.output, kRawSurfaceOut, raw, rawIntensity, &offset, &scale, kNULL), kOK);
    sent = LastData();
    EXPECT_EQ(QvSurfaceMsg_PointType(sent), kTypeOf(kPoint3d16s));
    EXPECT_EQ(QvSurfaceMsg_Width(sent), 5u);
    EXPECT_EQ(QvSurfaceMsg_Length(sent), 2u);
    EXPECT_EQ(static_cast<const kPoint3d16s*>(kArray2_Data(QvSurfaceMsg_PointsArray(sent)))[7].z, 3);
    ASSERT_TRUE(QvSurfaceMsg_HasIntensity(sent));
    EXPECT_EQ(static_cast<const k8u*>(kArray2_Data(QvSurfaceMsg_IntensityArray(sent)))[9], 77);

    // An intensity of the wrong size is refused by the message, and that status comes back.
    EXPECT_EQ(QhlCreateRawSurfaceAndIntensity(kNULL, rig.output, kRawSurfaceOut, raw, intensity, &offset, &scale, kNULL),
              kERROR_MISMATCH);

    // The first failing call ends it; a disabled output sends nothing and gives 1.
    {
        FaultScope faults;
        // The failure hits after the output is known to be enabled and the array usable, so the
        // status of the message call itself must come back.
        faults.Arm("QvSurfaceMsg_SetScale", 1, kERROR_IO);
        EXPECT_EQ(QhlCreateSurfaceAndIntensity(kNULL, rig.output, kSurfaceOut, points, kNULL, &offset, &scale, kNULL), kERROR_IO);
    }
    rig.EnableDataOutput(kSurfaceOut, false);
    // Taken just before the call, since the number of messages left by the failing calls above is
    // of no interest here.
    kSize before = QdkToolOutput_DataCount(rig.output);
    EXPECT_EQ(QhlCreateSurfaceAndIntensity(kNULL, rig.output, kSurfaceOut, points, intensity, &offset, &scale, kNULL), kOK);
    EXPECT_EQ(QdkToolOutput_DataCount(rig.output), before);

    // The caller keeps its own references.
    rig.ResetOutput();
    // The output was reset first because its messages might still hold references; after that a
    // count of 1 means that no send kept or dropped one.
    for (kArray2 a : {points, intensity, wrongIntensity, raw, rawIntensity})
    {
        EXPECT_EQ(kObject_RefCount(a), 1);
        kObject_Destroy(a);
    }
}

TEST_F(DataTest, ProfilesOfEitherPointType)
{
    // `wide` has an item type that profiles do not take; it serves the empty-profile case below.
    kArray1 heights = kNULL, pairs = kNULL, intensity = kNULL, wide = kNULL;
    ASSERT_EQ(kArray1_Construct(&heights, kTypeOf(k16s), 5, rig.alloc), kOK);
    ASSERT_EQ(kArray1_Construct(&pairs, kTypeOf(kPoint16s), 3, rig.alloc), kOK);
    ASSERT_EQ(kArray1_Construct(&intensity, kTypeOf(k8u), 5, rig.alloc), kOK);
    ASSERT_EQ(kArray1_Construct(&wide, kTypeOf(k32s), 5, rig.alloc), kOK);
    for (kSize i = 0; i < 5; ++i)
    {
        // Item 4 becomes 4 * 7 = 28 and its intensity 4 + 1 = 5, the values read back below.
        static_cast<k16s*>(kArray1_Data(heights))[i] = static_cast<k16s>(i * 7);
        static_cast<k8u*>(kArray1_Data(intensity))[i] = static_cast<k8u>(i + 1);
    }
    static_cast<kPoint16s*>(kArray1_Data(pairs))[2] = {9, -9};
    const kPoint3d64f offset = {1, 0, 2}, scale = {0.5, 1, 0.25};
    Source source;

    // The source message is passed without an item, and the offset still arrives as given: z is 2.
    ASSERT_EQ(QhlCreateProfileAndIntensity(kNULL, rig.output, kProfileOut, heights, intensity, &offset, &scale, source.message), kOK);
    kObject sent = LastData();
    ASSERT_EQ(QvProfileMsg_PointCount(sent), 5u);
    EXPECT_EQ(static_cast<const k16s*>(kArray1_Data(QvProfileMsg_PointsArray(sent)))[4], 28);
    ASSERT_TRUE(QvProfileMsg_HasIntensity(sent));
    EXPECT_EQ(static_cast<const k8u*>(kArray1_Data(QvProfileMsg_IntensityArray(sent)))[4], 5);
    EXPECT_EQ(QvProfileMsg_Offset(sent).z, 2.0);
    EXPECT_EQ(QvProfileMsg_Scale(sent).x, 0.5);
    // A profile with data does not take the source's pose.
    EXPECT_TRUE(SamePose(QvDataMsg_Pose(sent), QvDataMsg_Pose(kNULL)));

    // Point pairs need the raw profile output; the uniform one takes k16s heights.
    ASSERT_EQ(QhlCreateProfile(kNULL, rig.output, kRawProfileOut, pairs, &offset, &scale, kNULL), kOK);
    sent = LastData();
    EXPECT_EQ(QvProfileMsg_PointType(sent), kTypeOf(kPoint16s));
    EXPECT_EQ(static_cast<const kPoint16s*>(kArray1_Data(QvProfileMsg_PointsArray(sent)))[2].y, -9);
    EXPECT_FALSE(QvProfileMsg_HasIntensity(sent));

    // A profile output of the other point type.
    EXPECT_EQ(QhlCreateProfile(kNULL, rig.output, kProfileOut, pairs, &offset, &scale, kNULL), kERROR_FORMAT);

    // No usable array: an empty profile with the source's pose, result 1.
    for (kArray1 bad : {wide, static_cast<kArray1>(kNULL)})
    {
        // The difference from a surface is the result: kOK here, 0 there. The source's pose is
        // taken in this case only, not when the profile has data.
        ASSERT_EQ(QhlCreateProfile(kNULL, rig.output, kProfileOut, bad, &offset, &scale, source.message), kOK);
        sent = LastData();
        EXPECT_EQ(QvProfileMsg_PointCount(sent), 0u);
        EXPECT_TRUE(SamePose(QvDataMsg_Pose(sent), source.pose));
    }

    {
        FaultScope faults;
        // The points are usable, so only the step that copies the intensity can give this status.
        faults.Arm("QvProfileMsg_CopyIntensityArray", 1, kERROR_IO);
        EXPECT_EQ(QhlCreateProfileAndIntensity(kNULL, rig.output, kProfileOut, heights, intensity, &offset, &scale, kNULL), kERROR_IO);
    }
    rig.EnableDataOutput(kProfileOut, false);
    // A usable array and a disabled output: nothing to send, and kOK.
    EXPECT_EQ(QhlCreateProfile(kNULL, rig.output, kProfileOut, heights, &offset, &scale, kNULL), kOK);

    rig.ResetOutput();
    for (kArray1 a : {heights, pairs, intensity, wide})
    {
        EXPECT_EQ(kObject_RefCount(a), 1);
        kObject_Destroy(a);
    }
}

TEST_F(DataTest, TextAsGenericData)
{
    ASSERT_EQ(QhlSendOutputString(rig.tool, kGenericOut, "hello", rig.output), kOK);
    kObject sent = LastData();
    // Five letters and the terminating zero; the comparison below covers all six bytes.
    ASSERT_EQ(QvGenericMsg_Size(sent), 6u);
    EXPECT_EQ(std::memcmp(QvGenericMsg_Buffer(sent), "hello", 6), 0);

    // A null text sends an empty message and reports 0.
    EXPECT_EQ(QhlSendOutputString(rig.tool, kGenericOut, kNULL, rig.output), 0);
    EXPECT_EQ(QvGenericMsg_Size(LastData()), 0u);

    // Outside the data outputs: -997 (also for -1); disabled: 1 without sending.
    EXPECT_EQ(QhlSendOutputString(rig.tool, 5, "x", rig.output), kERROR_PARAMETER);
    EXPECT_EQ(QhlSendOutputString(rig.tool, -1, "x", rig.output), kERROR_PARAMETER);
    rig.EnableDataOutput(kGenericOut, false);
    EXPECT_EQ(QhlSendOutputString(rig.tool, kGenericOut, "x", rig.output), kOK);
    // "hello" and the empty message; the refused and the disabled calls added none.
    EXPECT_EQ(QdkToolOutput_DataCount(rig.output), 2u);
}

TEST(ControlOutputs, SelectionActsOnceAndReturnsToCustom)
{
    RigLayout layout;
    // The parameter exists only when the layout asks for it, so this test builds its own rig and
    // does not use the fixture.
    layout.describeSelection = true;
    Rig rig(layout);

    QdkParamInfo info = QdkParamsInfo_Find(QdkToolInfo_Params(rig.info), "Selection");
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(QdkParamInfo_Label(info), "Selection");
    EXPECT_EQ(QdkParamInfo_Type(info), QDK_PARAM_TYPE_INT);
    EXPECT_EQ(QdkParamInfo_DefaultInt(info), 0);
    EXPECT_TRUE(QdkParamInfo_IsOptional(info));
    ASSERT_EQ(QdkParamInfo_OptionCount(info), 3u);
    const char* texts[] = {"Custom", "Enable All", "Disable All"};
    for (kSize i = 0; i < 3; ++i)
    {
        // The option values equal their places: 0 Custom, 1 Enable All, 2 Disable All. The numbers
        // set further down rely on this.
        EXPECT_EQ(QdkParamInfo_OptionValueAt(info, i), static_cast<k32s>(i));
        EXPECT_STREQ(QdkParamInfo_OptionTextAt(info, i), texts[i]);
    }

    // The handle is fetched once and read again after each update, which is how the test sees the
    // parameter fall back.
    QdkParam selection = QdkParams_Find(QdkToolCfg_Parameters(rig.config), "Selection");
    // One character per measurement, the first one leftmost: "010" means that only measurement 1
    // is enabled.
    auto enabled = [&] {
        std::string flags;
        for (kSize i = 0; i < QdkToolCfg_MeasurementCount(rig.config); ++i)
            flags += QdkMeasurementCfg_Enabled(QdkToolCfg_MeasurementAt(rig.config, i)) ? '1' : '0';
        return flags;
    };

    // A mixed state, so that an update which switched all measurements on or off would show.
    rig.EnableMeasurement(1);
    ASSERT_EQ(QhlControlOutputs_UpdateConfig(rig.config), kOK);   // Custom: nothing changes
    EXPECT_EQ(enabled(), "010");

    ASSERT_EQ(QdkParam_SetInt(selection, 1), kOK);
    ASSERT_EQ(QhlControlOutputs_UpdateConfig(rig.config), kOK);
    EXPECT_EQ(enabled(), "111");
    // Back to 0 after acting, so the next update leaves later changes to single measurements
    // alone.
    EXPECT_EQ(QdkParam_AsInt(selection), 0);

    ASSERT_EQ(QdkParam_SetInt(selection, 2), kOK);
    ASSERT_EQ(QhlControlOutputs_UpdateConfig(rig.config), kOK);
    EXPECT_EQ(enabled(), "000");
    EXPECT_EQ(QdkParam_AsInt(selection), 0);

    // A failing change ends it and the choice stays.
    ASSERT_EQ(QdkParam_SetInt(selection, 1), kOK);
    FaultScope faults;
    // The second of three changes fails. Measurement 0 is already on and is not switched back,
    // hence "100"; the choice stays at 1, so a later update would act on it again.
    faults.Arm("QdkMeasurementCfg_SetEnabled", 2, kERROR_IO);
    EXPECT_EQ(QhlControlOutputs_UpdateConfig(rig.config), kERROR_IO);
    EXPECT_EQ(enabled(), "100");
    EXPECT_EQ(QdkParam_AsInt(selection), 1);
}
