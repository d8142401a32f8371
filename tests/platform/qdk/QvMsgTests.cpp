/* Data messages, graphics, platform files and the tool log. */
#include "QdkFixture.h"
#include <kApi/kCoreLib.h>
#include <kApi/kFile.h>
#include <kApi/kPath.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Failure is recorded with EXPECT because gtest's ASSERT macros return without a value and so need
// a void function. After a failed construction the caller still gets the handle, and the test goes
// on. The new message belongs to the caller, which passes it to Keep.
kObject NewSurface(kType type, kSize width, kSize length)
{
    kObject msg = nullptr;
    EXPECT_EQ(QvSurfaceMsg_Construct(&msg, type, width, length, nullptr), kOK);
    return msg;
}
}

// A message holds its own offset apart from a list of reference offsets. OffsetWithRef adds
// reference 0 to the own offset, and OffsetForRef adds the reference at a chosen index.
TEST_F(QdkFixture, SurfaceOffsetsWithAndForReferences)
{
    kObject msg = Keep(NewSurface(kTypeOf(k16s), 4, 3));
    kPoint3d64f offset = {1, 2, 3};
    ASSERT_EQ(QvSurfaceMsg_SetOffset(msg, &offset), kOK);
    // A new message has one reference, at zero.
    EXPECT_EQ(QvSurfaceMsg_RefCount(msg), 1u);
    // With the single zero reference the sum equals the own offset: 1 + 0 and 3 + 0.
    kPoint3d64f withRef = QvSurfaceMsg_OffsetWithRef(msg);
    EXPECT_EQ(withRef.x, 1.0);
    EXPECT_EQ(withRef.z, 3.0);

    kPoint3d64f ref0 = {10, 20, 30}, ref2 = {-1, -2, -3};
    ASSERT_EQ(QvSurfaceMsg_SetRefOffset(msg, 0, &ref0), kOK);
    // Setting index 2 while only index 0 exists extends the list to three entries, so the count is
    // the highest index set plus one.
    ASSERT_EQ(QvSurfaceMsg_SetRefOffset(msg, 2, &ref2), kOK);
    EXPECT_EQ(QvSurfaceMsg_RefCount(msg), 3u);
    // Only reference 0 enters this sum: 1 + 10, 2 + 20 and 3 + 30. Reference 2 would have pulled
    // the values down.
    withRef = QvSurfaceMsg_OffsetWithRef(msg);
    EXPECT_EQ(withRef.x, 11.0);
    EXPECT_EQ(withRef.y, 22.0);
    EXPECT_EQ(withRef.z, 33.0);
    EXPECT_EQ(QvSurfaceMsg_Offset(msg).x, 1.0);        // the own offset stays apart
    EXPECT_EQ(QvDataMsg_Offset(msg).y, 2.0);

    struct Case { k32s index; kStatus status; kPoint3d64f expected; };
    // A marker that no valid sum here can produce. Finding it in the output afterwards shows that
    // a refused index wrote nothing.
    const kPoint3d64f untouched = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    // The own offset is {1, 2, 3}, so index 2 gives 1 - 1, 2 - 2 and 3 - 3. With three references,
    // index 3 is the first one past the end.
    const Case cases[] = {
        {0, kOK, {11, 22, 33}},
        {1, kOK, {1, 2, 3}},         // a reference between two set ones is zero
        {2, kOK, {0, 0, 0}},
        {3, kERROR_PARAMETER, untouched},
        {-1, kERROR_PARAMETER, untouched},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        // Reset for each case, so that a result left by the case before cannot pass for this one.
        kPoint3d64f out = untouched;
        EXPECT_EQ(QvSurfaceMsg_OffsetForRef(msg, c.index, &out), c.status);
        EXPECT_EQ(out.x, c.expected.x);
        EXPECT_EQ(out.y, c.expected.y);
        EXPECT_EQ(out.z, c.expected.z);
    }
    kPoint3d64f out;
    EXPECT_EQ(QvSurfaceMsg_OffsetForRef(nullptr, 0, &out), kERROR_PARAMETER);
    EXPECT_EQ(QvSurfaceMsg_OffsetForRef(msg, 0, nullptr), kERROR_PARAMETER);
}

// One message is carried through the whole test, so the order of steps matters: it starts at 4 by
// 3, takes a shared array, then a private copy of it, then an intensity grid, and last an array of
// another size.
TEST_F(QdkFixture, SurfaceArraysAreSharedOrCopiedAndChecked)
{
    kObject msg = Keep(NewSurface(kTypeOf(k16s), 4, 3));
    EXPECT_EQ(QvSurfaceMsg_Width(msg), 4u);
    EXPECT_EQ(QvSurfaceMsg_Length(msg), 3u);
    EXPECT_EQ(QvSurfaceMsg_PointType(msg), kTypeOf(k16s));
    // For k16s points the ranges are the points array itself, not a converted copy.
    EXPECT_EQ(QvSurfaceMsg_Ranges(msg), QvSurfaceMsg_PointsArray(msg));
    EXPECT_FALSE(QvSurfaceMsg_HasIntensity(msg));
    EXPECT_EQ(QvSurfaceMsg_IntensityArray(msg), nullptr);
    kPoint3d64f scale = QvSurfaceMsg_Scale(msg);
    EXPECT_EQ(scale.x, 1.0);

    kArray2 points = nullptr;
    // The array takes its row count first, while the message constructor takes width first.
    // Dimensions 2 and 5 therefore read back as length 2 and width 5.
    ASSERT_EQ(kArray2_Construct(&points, kTypeOf(k16s), 2, 5, nullptr), kOK);
    Keep(points);
    ASSERT_EQ(QvSurfaceMsg_SetPointsArray(msg, points), kOK);
    EXPECT_EQ(QvSurfaceMsg_PointsArray(msg), points);
    EXPECT_EQ(kObject_RefCount(points), 2);            // shared: the caller keeps its own
    EXPECT_EQ(QvSurfaceMsg_Width(msg), 5u);
    EXPECT_EQ(QvSurfaceMsg_Length(msg), 2u);

    // The source is also the array the message currently shares. The copy replaces it and gives up
    // the message's reference, which takes the count from 2 back to 1.
    ASSERT_EQ(QvSurfaceMsg_CopyPointsArray(msg, points), kOK);
    EXPECT_NE(QvSurfaceMsg_PointsArray(msg), points);
    EXPECT_EQ(kObject_RefCount(points), 1);

    kArray2 wrong = nullptr;
    // Same dimensions as the current points and a different item type, so a refusal can only come
    // from the type.
    ASSERT_EQ(kArray2_Construct(&wrong, kTypeOf(k32s), 2, 5, nullptr), kOK);
    Keep(wrong);
    EXPECT_EQ(QvSurfaceMsg_SetPointsArray(msg, wrong), kERROR_FORMAT);
    EXPECT_EQ(QvSurfaceMsg_SetPointsArray(msg, nullptr), kERROR_PARAMETER);

    ASSERT_EQ(QvSurfaceMsg_AllocateIntensity(msg), kOK);
    EXPECT_TRUE(QvSurfaceMsg_HasIntensity(msg));
    // The grid takes its dimensions from the points, 2 rows by 5 columns. This also shows that the
    // two refused calls above left the points in place.
    kArray2 intensity = QvSurfaceMsg_IntensityArray(msg);
    EXPECT_EQ(kArray2_ItemType(intensity), kTypeOf(k8u));
    EXPECT_EQ(kArray2_Length(intensity, 0), 2u);
    EXPECT_EQ(kArray2_Length(intensity, 1), 5u);
    // Here the item type is right and the row count is not, which gives a mismatch. The k32s array
    // below has the right size and the wrong type, which gives a format error.
    kArray2 small = nullptr;
    ASSERT_EQ(kArray2_Construct(&small, kTypeOf(k8u), 1, 5, nullptr), kOK);
    Keep(small);
    EXPECT_EQ(QvSurfaceMsg_SetIntensityArray(msg, small), kERROR_MISMATCH);
    EXPECT_EQ(QvSurfaceMsg_SetIntensityArray(msg, wrong), kERROR_FORMAT);

    // Points of a new size drop the intensity grid of the old one.
    kArray2 bigger = nullptr;
    ASSERT_EQ(kArray2_Construct(&bigger, kTypeOf(k16s), 6, 6, nullptr), kOK);
    Keep(bigger);
    ASSERT_EQ(QvSurfaceMsg_SetPointsArray(msg, bigger), kOK);
    EXPECT_FALSE(QvSurfaceMsg_HasIntensity(msg));

    ASSERT_EQ(QvSurfaceMsg_SetFrameOfReference(msg, 7), kOK);
    EXPECT_EQ(QvSurfaceMsg_FrameOfReference(msg), 7);

    kObject raw = Keep(NewSurface(kTypeOf(kPoint3d16s), 2, 2));
    EXPECT_EQ(QvSurfaceMsg_PointType(raw), kTypeOf(kPoint3d16s));
    kObject none = nullptr;
    // A refused point type leaves the handle null, so there is nothing to destroy.
    EXPECT_EQ(QvSurfaceMsg_Construct(&none, kTypeOf(k32s), 2, 2, nullptr), kERROR_FORMAT);
    EXPECT_EQ(none, nullptr);
}

// The pose is reached through the QvDataMsg functions, which work on either kind of message, so it
// can pass from a surface to a profile.
TEST_F(QdkFixture, PoseIsCopiedBetweenMessages)
{
    kObject a = Keep(NewSurface(kTypeOf(k16s), 1, 1));
    kObject b = nullptr;
    ASSERT_EQ(QvProfileMsg_Construct(&b, kTypeOf(kPoint16s), 3, nullptr), kOK);
    Keep(b);
    QvPose3d64f identity = QvDataMsg_Pose(b);
    EXPECT_EQ(identity.xx, 1.0);
    EXPECT_EQ(identity.xt, 0.0);
    // Read four values at a time, this is a quarter turn about z with a translation of 5, 6 and 7.
    // It differs from the identity that b starts with, so a copy that did nothing would be
    // noticed.
    QvPose3d64f pose = {0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7};
    ASSERT_EQ(QvDataMsg_SetPose(a, &pose), kOK);
    ASSERT_EQ(QvDataMsg_CopyPose(b, a), kOK);
    QvPose3d64f copied = QvDataMsg_Pose(b);
    EXPECT_EQ(std::memcmp(&pose, &copied, sizeof(pose)), 0);
    EXPECT_EQ(QvDataMsg_Kind(a), QV_MSG_KIND_SURFACE);
    EXPECT_EQ(QvDataMsg_Kind(b), QV_MSG_KIND_PROFILE);
    EXPECT_EQ(QvDataMsg_CopyPose(b, nullptr), kERROR_PARAMETER);
}

TEST_F(QdkFixture, ProfileMessages)
{
    kObject msg = nullptr;
    ASSERT_EQ(QvProfileMsg_Construct(&msg, kTypeOf(k16s), 8, nullptr), kOK);
    Keep(msg);
    EXPECT_EQ(QvProfileMsg_PointCount(msg), 8u);
    EXPECT_EQ(QvProfileMsg_PointType(msg), kTypeOf(k16s));
    EXPECT_FALSE(QvProfileMsg_HasIntensity(msg));
    kArray1 intensity = nullptr;
    ASSERT_EQ(kArray1_Construct(&intensity, kTypeOf(k8u), 8, nullptr), kOK);
    Keep(intensity);
    ASSERT_EQ(QvProfileMsg_CopyIntensityArray(msg, intensity), kOK);
    EXPECT_TRUE(QvProfileMsg_HasIntensity(msg));
    // CopyIntensityArray gives the message an array of its own, so the caller's array is not the
    // one returned.
    EXPECT_NE(QvProfileMsg_IntensityArray(msg), intensity);
    kArray1 points = nullptr;
    ASSERT_EQ(kArray1_Construct(&points, kTypeOf(kPoint16s), 8, nullptr), kOK);
    Keep(points);
    // The length of 8 fits, but the message was constructed for k16s points and refuses another
    // item type.
    EXPECT_EQ(QvProfileMsg_SetPointsArray(msg, points), kERROR_FORMAT);
    kPoint3d64f scale = {0.5, 0, 0.25};
    ASSERT_EQ(QvProfileMsg_SetScale(msg, &scale), kOK);
    EXPECT_EQ(QvProfileMsg_Scale(msg).z, 0.25);

    QdkToolInput input = nullptr;
    ASSERT_EQ(QdkToolInput_Construct(&input, nullptr, nullptr), kOK);
    Keep(input);
    QdkInputItem item = nullptr;
    // The item's data type follows from the message's point type: k16s becomes a uniform profile.
    // That is why the raw profile accessor further down reports 0 points for the same item of 8.
    ASSERT_EQ(QdkToolInput_AddItem(input, 0, 0, msg, nullptr, nullptr, &item), kOK);
    EXPECT_EQ(QdkDataInfo_Type(QdkInputItem_Info(item)), QDK_DATA_TYPE_UNIFORM_PROFILE);
    EXPECT_EQ(QdkProfileInput_Count(item), 8u);
    EXPECT_NE(QdkProfileInput_Ranges(item), nullptr);
    EXPECT_NE(QdkProfileInput_Intensities(item), nullptr);
    EXPECT_EQ(QdkRawProfileInput_Count(item), 0u);
}

TEST_F(QdkFixture, MeasureGenericAndFeatureMessages)
{
    kObject m = nullptr;
    ASSERT_EQ(QvMeasureMsg_Construct(&m, nullptr), kOK);
    Keep(m);
    EXPECT_FALSE(QvMeasureMsg_HasResultPosition(m));
    kPoint3d64f at = {1, 2, 3};
    EXPECT_EQ(QvMeasureMsg_SetStatus(m, 0), kOK);
    EXPECT_EQ(QvMeasureMsg_SetValue(m, 9.5), kOK);
    EXPECT_EQ(QvMeasureMsg_SetResultPosition(m, &at), kOK);
    EXPECT_EQ(QvMeasureMsg_Status(m), 0);
    EXPECT_EQ(QvMeasureMsg_Value(m), 9.5);
    EXPECT_EQ(QvMeasureMsg_ResultPosition(m).y, 2.0);

    // SetBuffer copies exactly the size given at construction.
    kObject g = nullptr;
    ASSERT_EQ(QvGenericMsg_Construct(&g, 3, 4, nullptr), kOK);
    Keep(g);
    const char text[] = "abcdefgh";
    // The text is longer than the message, so only "abcd" is kept. No terminator is stored, which
    // is why the comparison is by memory and length.
    ASSERT_EQ(QvGenericMsg_SetBuffer(g, text), kOK);
    ASSERT_EQ(QvGenericMsg_Size(g), 4u);
    EXPECT_EQ(std::memcmp(QvGenericMsg_Buffer(g), "abcd", 4), 0);
    EXPECT_EQ(QvGenericMsg_Type(g), 3);
    EXPECT_EQ(QvGenericMsg_SetBuffer(g, nullptr), kERROR_PARAMETER);
    kObject empty = nullptr;
    ASSERT_EQ(QvGenericMsg_Construct(&empty, 0, 0, nullptr), kOK);
    Keep(empty);
    // Null is accepted here because a size of zero leaves nothing to copy. The message of size 4
    // above refuses it.
    EXPECT_EQ(QvGenericMsg_SetBuffer(empty, nullptr), kOK);
    EXPECT_EQ(QvGenericMsg_Buffer(empty), nullptr);

    kObject line = nullptr;
    // The feature is made and read through the Qdk functions and written through the Qv ones, so
    // both sets must work on the same object.
    ASSERT_EQ(QdkFeature_Construct(&line, QDK_FEATURE_TYPE_LINE, nullptr), kOK);
    Keep(line);
    kPoint3d64f p = {1, 3, 0}, d = {2, 1, 0};
    EXPECT_EQ(QvFeatureMsg_SetPosition(line, &p), kOK);
    EXPECT_EQ(QvLineFeatureMsg_SetDirection(line, &d), kOK);
    kPoint3d64f outP = {}, outD = {};
    EXPECT_EQ(QdkLineFeature_Point(line, &outP), kOK);
    EXPECT_EQ(QdkLineFeature_Direction(line, &outD), kOK);
    EXPECT_EQ(outP.y, 3.0);
    // The direction comes back as it was given, without being scaled to unit length.
    EXPECT_EQ(outD.x, 2.0);
    EXPECT_EQ(QvDataMsg_Kind(line), QV_MSG_KIND_FEATURE);
    // The object is a feature, but of another type. That is reported as a mismatch, unlike a null
    // message, which is a parameter error.
    EXPECT_EQ(QvPlaneFeatureMsg_SetDistance(line, 1), kERROR_MISMATCH);
    EXPECT_EQ(QdkPlaneFeature_Normal(line, &outD), kERROR_MISMATCH);
    kObject bad = nullptr;
    EXPECT_EQ(QdkFeature_Construct(&bad, 9, nullptr), kERROR_PARAMETER);
}

TEST_F(QdkFixture, GraphicsKeepWhatTheyWereGiven)
{
    QdkGraphic graphic = nullptr;
    ASSERT_EQ(QdkGraphic_Construct(&graphic, nullptr), kOK);
    Keep(graphic);
    const kPoint3d32f points[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    QdkGraphicPointSet set = nullptr;
    ASSERT_EQ(QdkGraphicPointSet_Construct(&set, 3.0f, 2, 0xFFFFFF00u, points, 3, nullptr), kOK);
    // Parts that were added are not destroyed by this test, whereas the point set at the end,
    // which joins no graphic, is destroyed by hand.
    ASSERT_EQ(QdkGraphic_AddPointSet(graphic, set), kOK);
    QdkGraphicLineSet lines = nullptr;
    // The count decides how much of the array is used: two of the three points go into the line
    // set.
    ASSERT_EQ(QdkGraphicLineSet_Construct(&lines, 2.0f, 0xFF00FFFFu, points, 2, nullptr), kOK);
    ASSERT_EQ(QdkGraphic_AddLineSet(graphic, lines), kOK);
    EXPECT_EQ(QdkGraphic_AddPointSet(graphic, lines), kERROR_PARAMETER);   // a line set is not a point set
    QdkGraphicPlane plane = nullptr;
    ASSERT_EQ(QdkGraphicPlane_Construct(&plane, nullptr), kOK);
    ASSERT_EQ(QdkGraphicPlane_SetNormal(plane, 0, 0, 1), kOK);
    ASSERT_EQ(QdkGraphicPlane_SetDistance(plane, 5), kOK);
    ASSERT_EQ(QdkGraphic_AddPlane(graphic, plane), kOK);
    QdkGraphicLabel label = nullptr;
    ASSERT_EQ(QdkGraphicLabel_Construct(&label, nullptr), kOK);
    kPoint3d64f at = {1, 1, 1};
    ASSERT_EQ(QdkGraphicLabel_SetText(label, "width"), kOK);
    ASSERT_EQ(QdkGraphicLabel_SetPosition(label, &at), kOK);
    ASSERT_EQ(QdkGraphic_AddLabel(graphic, label), kOK);

    ASSERT_EQ(QdkGraphic_PointSetCount(graphic), 1u);
    QdkGraphicPointSet s = QdkGraphic_PointSetAt(graphic, 0);
    EXPECT_EQ(QdkGraphicPointSet_Size(s), 3.0f);
    EXPECT_EQ(QdkGraphicPointSet_Shape(s), 2);
    EXPECT_EQ(QdkGraphicPointSet_Colour(s), 0xFFFFFF00u);
    ASSERT_EQ(QdkGraphicPointSet_Count(s), 3u);
    // The last coordinate row is read, so a set that kept only its first points would fail.
    EXPECT_EQ(QdkGraphicPointSet_Points(s)[2].y, 8.0f);
    ASSERT_EQ(QdkGraphic_LineSetCount(graphic), 1u);
    EXPECT_EQ(QdkGraphicLineSet_Width(QdkGraphic_LineSetAt(graphic, 0)), 2.0f);
    EXPECT_EQ(QdkGraphicLineSet_Count(QdkGraphic_LineSetAt(graphic, 0)), 2u);
    EXPECT_EQ(QdkGraphicLineSet_Colour(QdkGraphic_LineSetAt(graphic, 0)), 0xFF00FFFFu);
    EXPECT_EQ(QdkGraphicPlane_Normal(QdkGraphic_PlaneAt(graphic, 0)).z, 1.0f);
    EXPECT_EQ(QdkGraphicPlane_Distance(QdkGraphic_PlaneAt(graphic, 0)), 5.0f);
    EXPECT_STREQ(QdkGraphicLabel_Text(QdkGraphic_LabelAt(graphic, 0)), "width");
    EXPECT_EQ(QdkGraphicLabel_Position(QdkGraphic_LabelAt(graphic, 0)).z, 1.0);
    // An index past the last label gives null instead of an error status.
    EXPECT_EQ(QdkGraphic_LabelAt(graphic, 1), nullptr);

    QdkGraphicPointSet invalid = nullptr;
    // A null array is refused when the count says there are points to read, and allowed when the
    // count is 0.
    EXPECT_EQ(QdkGraphicPointSet_Construct(&invalid, 1, 2, 0, nullptr, 2, nullptr), kERROR_PARAMETER);
    QdkGraphicPointSet none = nullptr;
    ASSERT_EQ(QdkGraphicPointSet_Construct(&none, 1, 2, 0, nullptr, 0, nullptr), kOK);
    EXPECT_EQ(QdkGraphicPointSet_Points(none), nullptr);
    kObject_Destroy(none);
}

TEST_F(QdkFixture, NullMessagesAreRefusedWithoutACrash)
{
    kPoint3d64f p = {0, 0, 0};
    QvPose3d64f pose = {};
    // The calls run while this array is being filled, before any result is checked. The position
    // in the list, traced in the loop, is what identifies a failing call.
    const kStatus statuses[] = {
        QvSurfaceMsg_Construct(nullptr, kTypeOf(k16s), 1, 1, nullptr), QvSurfaceMsg_AllocateIntensity(nullptr),
        QvSurfaceMsg_SetPointsArray(nullptr, nullptr), QvSurfaceMsg_CopyPointsArray(nullptr, nullptr),
        QvSurfaceMsg_SetIntensityArray(nullptr, nullptr), QvSurfaceMsg_SetOffset(nullptr, &p), QvSurfaceMsg_SetScale(nullptr, &p),
        QvSurfaceMsg_SetRefOffset(nullptr, 0, &p), QvSurfaceMsg_SetFrameOfReference(nullptr, 1),
        QvProfileMsg_SetPointsArray(nullptr, nullptr), QvProfileMsg_SetOffset(nullptr, &p), QvProfileMsg_SetScale(nullptr, &p),
        QvProfileMsg_CopyIntensityArray(nullptr, nullptr), QvDataMsg_CopyPose(nullptr, nullptr), QvDataMsg_SetPose(nullptr, &pose),
        QvMeasureMsg_SetStatus(nullptr, 0), QvMeasureMsg_SetValue(nullptr, 1), QvMeasureMsg_SetResultPosition(nullptr, &p),
        QvGenericMsg_SetBuffer(nullptr, "x"), QvFeatureMsg_SetPosition(nullptr, &p), QvLineFeatureMsg_SetDirection(nullptr, &p),
    };
    for (kSize i = 0; i < sizeof(statuses) / sizeof(statuses[0]); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(statuses[i], kERROR_PARAMETER);
    }
    // Getters have no status to return, so null gives a neutral result: zero, a null pointer or
    // false. The measurement value gives -DBL_MAX, since 0 could be taken for a real measurement.
    EXPECT_EQ(QvSurfaceMsg_Width(nullptr), 0u);
    EXPECT_EQ(QvSurfaceMsg_PointsArray(nullptr), nullptr);
    EXPECT_EQ(QvSurfaceMsg_PointType(nullptr), nullptr);
    EXPECT_FALSE(QvSurfaceMsg_HasIntensity(nullptr));
    EXPECT_EQ(QvSurfaceMsg_OffsetWithRef(nullptr).x, 0.0);
    EXPECT_EQ(QvProfileMsg_PointCount(nullptr), 0u);
    EXPECT_EQ(QvMeasureMsg_Value(nullptr), -DBL_MAX);
    EXPECT_EQ(QvGenericMsg_Buffer(nullptr), nullptr);
    EXPECT_EQ(QvDataMsg_Kind(nullptr), QV_MSG_KIND_NONE);
    // A message of another kind is not a surface.
    kObject g = nullptr;
    ASSERT_EQ(QvGenericMsg_Construct(&g, 0, 1, nullptr), kOK);
    Keep(g);
    // A live message of the wrong kind gets the same answers as null: a parameter error from the
    // setter and zero from the getter.
    EXPECT_EQ(QvSurfaceMsg_SetOffset(g, &p), kERROR_PARAMETER);
    EXPECT_EQ(QvSurfaceMsg_Width(g), 0u);
}

/* ---- platform files and the log ------------------------------------------------------------------------- */

namespace
{
std::string logged;
// The handler receives only a format and its arguments, with no context pointer, so the text is
// gathered in a variable at file scope. Lines are appended without a separator, and one longer
// than 255 characters would be cut.
kStatus Capture(const kChar* format, va_list args)
{
    char buffer[256];
    vsnprintf(buffer, sizeof(buffer), format, args);
    logged += buffer;
    return kOK;
}
}

TEST_F(QdkFixture, LogLinesGoToThePlatformHandlerTagged)
{
    logged.clear();
    ASSERT_EQ(kCoreLib_SetLogfHandler(Capture), kOK);
    EXPECT_EQ(QdkLogf("File %s.", "saved"), kOK);
    // The percent sign arrives as an argument. It survives only if the finished text is not used
    // as a format a second time.
    EXPECT_EQ(QdkLogf("%s", "100% literal"), kOK);
    // Removed before the test ends, so that later log calls do not keep adding to the captured
    // text.
    kCoreLib_SetLogfHandler(nullptr);
    EXPECT_EQ(logged, "QdkLog: File saved.QdkLog: 100% literal");
}

TEST_F(QdkFixture, PlatformFilesAreReadThroughTheFileLayer)
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/qdk-file-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Relative names are resolved under this root from here on, so "_live.tfm" ends up inside the
    // temporary directory.
    ASSERT_EQ(kPath_SetPlatformRoot(dir), kOK);
    const char body[] = "<Transform/>";
    // The size leaves out the terminating zero: the array has 13 bytes and the file gets 12.
    ASSERT_EQ(kFile_Save("_live.tfm", body, sizeof(body) - 1), kOK);
    QdkFileContent content = nullptr;
    ASSERT_EQ(QdkFile_Read("_live.tfm", &content), kOK);
    ASSERT_EQ(QdkFileContent_Size(content), sizeof(body) - 1);
    EXPECT_EQ(std::memcmp(QdkFileContent_Data(content), body, sizeof(body) - 1), 0);
    kObject_Destroy(content);
    // Cleared so that the null check after the failed read tells something about that read and not
    // about the old handle.
    content = nullptr;
    EXPECT_EQ(QdkFile_Read("missing.tfm", &content), kERROR_NOT_FOUND);
    EXPECT_EQ(content, nullptr);
    // A name that climbs out of the root is refused with a permission error, distinct from the one
    // for a missing file.
    EXPECT_EQ(QdkFile_Read("../outside.tfm", &content), kERROR_PERMISSION);
    // std::remove knows nothing of the platform root and needs the full path.
    std::remove((std::string(dir) + "/_live.tfm").c_str());
    kPath_SetPlatformRoot(nullptr);
}
