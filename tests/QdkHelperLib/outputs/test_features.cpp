/* Point, line and plane features and the slope-intercept conversions. */
#include "OutputsRig.h"

#include <QdkHelperLib/QhlFeatureUtils.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace outtest;

namespace
{
// Sends point, line and plane features through a rig and reads them back from the output's
// records, then checks the conversions between a line and its slope and intercept. The rig's tool
// has three measurements followed by four features, so feature places 0 to 3 are output indices 3
// to 6. Point and line senders take the output index, while the plane sender takes the place and
// needs the configuration to translate it. The conversion tests use no rig; they build line
// features directly or pass plain points. Injected failures are armed after the sends that must
// succeed.
RigLayout FeatureSpec()
{
    RigLayout layout;
    layout.features = {QDK_DATA_TYPE_FEATURE_POINT, QDK_DATA_TYPE_FEATURE_LINE, QDK_DATA_TYPE_FEATURE_PLANE,
                     QDK_DATA_TYPE_FEATURE_PLANE};
    return layout;
}

// The fourth feature, place 3 and output index 6, is left disabled on purpose: the tests need one
// that is configured but not sent.
struct FeatureTest : ::testing::Test
{
    Rig rig{FeatureSpec()};

    void SetUp() override
    {
        rig.EnableFeature(0);
        rig.EnableFeature(1);
        rig.EnableFeature(2);
    }

    // Reads the newest record. With no records it returns null and leaves `index` as it was, which
    // is why callers preset it to -1. The tests do not destroy the feature they get.
    QdkFeature LastFeature(k32s* index = kNULL)
    {
        kSize n = QdkToolOutput_FeatureRecordCount(rig.output);
        return n ? QdkToolOutput_FeatureRecordAt(rig.output, n - 1, index) : kNULL;
    }
};

// Owns one line feature for the length of a scope. The constructor uses EXPECT because gtest's
// ASSERT macros return from the function and cannot be used in a constructor.
struct LineFeature
{
    QdkFeature feature = kNULL;
    LineFeature(kPoint3d64f point, kPoint3d64f direction)
    {
        EXPECT_EQ(QdkFeature_Construct(&feature, QDK_FEATURE_TYPE_LINE, kNULL), kOK);
        EXPECT_EQ(QdkLineFeature_SetPoint(feature, &point), kOK);
        EXPECT_EQ(QdkLineFeature_SetDirection(feature, &direction), kOK);
    }
    ~LineFeature() { kObject_Destroy(feature); }
};
}

TEST_F(FeatureTest, PointAndLineFeatures)
{
    // Point and line go by output index: the three measurements come first.
    const kPoint3d64f position = {1, 2, 3}, direction = {0, 0.6, 0.8};
    // Index 3 is the first feature, after measurements 0 to 2; the line below goes to index 4.
    ASSERT_EQ(QhlSendFeaturePoint(rig.output, 3, &position), kOK);
    k32s index = -1;
    QdkFeature point = LastFeature(&index);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(QdkFeature_Type(point), QDK_FEATURE_TYPE_POINT);
    EXPECT_EQ(QvFeatureMsg_Position(point).y, 2.0);

    ASSERT_EQ(QhlSendFeatureLine(rig.output, 4, &position, &direction), kOK);
    QdkFeature line = LastFeature(&index);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(QdkFeature_Type(line), QDK_FEATURE_TYPE_LINE);
    EXPECT_EQ(QvFeatureMsg_Position(line).z, 3.0);
    // 0.8 is not exact in binary, so this equality would fail if the direction had been narrowed
    // to f32 on its way.
    EXPECT_EQ(QvLineFeatureMsg_Direction(line).z, 0.8);

    // The platform decides what is sent: a disabled feature, a measurement's index or -1 gives
    // no message and 1.
    for (int disabled : {6, 0, 2, -1, 7})
    {
        // 6 is the disabled feature, 0 and 2 are measurements, and 7 is one past the last output.
        SCOPED_TRACE(disabled);
        EXPECT_EQ(QhlSendFeaturePoint(rig.output, disabled, &position), kOK);
        EXPECT_EQ(QhlSendFeatureLine(rig.output, disabled, &position, &direction), kOK);
    }
    // Still the two records from above: none of the ten calls in the loop added one.
    EXPECT_EQ(QdkToolOutput_FeatureRecordCount(rig.output), 2u);

    // The last call's status: a point feature takes no direction.
    EXPECT_EQ(QhlSendFeatureLine(rig.output, 3, &position, &direction), kERROR_MISMATCH);
    FaultScope faults;
    // The second failure must still be waiting when the line is sent, so the point call has to
    // stop at the failed init, before it sets a position.
    faults.Arm("QdkToolOutput_InitFeatureAt", 1, kERROR_IO);
    faults.Arm("QvFeatureMsg_SetPosition", 1, kERROR_MEMORY);
    EXPECT_EQ(QhlSendFeaturePoint(rig.output, 3, &position), kERROR_IO);
    EXPECT_EQ(QhlSendFeatureLine(rig.output, 4, &position, &direction), kERROR_MEMORY);
}

TEST_F(FeatureTest, PlaneFeature)
{
    const kPlane3d64f plane = {{0, 0, 5}, {0, 0, 1}};
    // The plane goes by its place among the features; it is recorded under its output index.
    ASSERT_EQ(QhlSendFeaturePlane(rig.config, rig.output, 2, &plane), kOK);
    // Fetched by place, 2, whereas the record below carries the output index 3 + 2 = 5.
    QdkFeature f = QdkToolOutput_FeatureAt(rig.output, 2);
    k32s index = -1;
    EXPECT_EQ(LastFeature(&index), f);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(QdkFeature_Type(f), QDK_FEATURE_TYPE_PLANE);
    // The distance is origin times normal: (0, 0, 5) . (0, 0, 1) = 5.
    EXPECT_EQ(QdkPlaneFeature_OriginDistance(f), 5.0);
    kPoint3d64f normal = {};
    ASSERT_EQ(QdkPlaneFeature_Normal(f, &normal), kOK);
    EXPECT_EQ(normal.x, 0.0);
    EXPECT_EQ(normal.y, 0.0);
    EXPECT_EQ(normal.z, 1.0);

    // The normal is used as given.
    const kPlane3d64f scaled = {{1, 2, 3}, {0, 0, 2}};
    ASSERT_EQ(QhlSendFeaturePlane(rig.config, rig.output, 2, &scaled), kOK);
    // 3 * 2 = 6; a normalised normal would give 3. `f` is not fetched again, so the second send
    // must have filled the same object.
    EXPECT_EQ(QdkPlaneFeature_OriginDistance(f), 6.0);

    // Disabled or beyond the configured features: 1 without sending; not a plane: 0.
    kSize records = QdkToolOutput_FeatureRecordCount(rig.output);
    EXPECT_EQ(QhlSendFeaturePlane(rig.config, rig.output, 3, &plane), kOK);
    EXPECT_EQ(QhlSendFeaturePlane(rig.config, rig.output, 4, &plane), kOK);
    // The largest 32-bit place: adding the three measurements to it in 32 bits would wrap to 2, a
    // valid output index.
    EXPECT_EQ(QhlSendFeaturePlane(rig.config, rig.output, 0xFFFFFFFFu, &plane), kOK);
    EXPECT_EQ(QdkToolOutput_FeatureRecordCount(rig.output), records);
    // Place 0 holds the point feature. The result 0 differs from kOK, which is 1, so a wrong type
    // can be told from a disabled output.
    EXPECT_EQ(QhlSendFeaturePlane(rig.config, rig.output, 0, &plane), 0);

    FaultScope faults;
    faults.Arm("QdkPlaneFeature_SetOriginDistance", 1, kERROR_IO);
    faults.Arm("QdkPlaneFeature_SetNormal", 1, kERROR_MEMORY);
    EXPECT_EQ(QhlSendFeaturePlane(rig.config, rig.output, 2, &plane), kERROR_IO);
    EXPECT_EQ(QhlSendFeaturePlane(rig.config, rig.output, 2, &plane), kERROR_MEMORY);
}

TEST(FeatureLines, SlopeAndInterceptFromALine)
{
    double slope = 0, intercept = 0;
    {
        LineFeature line({1, 3, 0}, {2, 1, 0});
        // Slope 1 / 2 = 0.5, intercept 3 - 0.5 * 1 = 2.5.
        ASSERT_EQ(QhlGetSlopeInterceptFromFeatureLine(line.feature, &slope, &intercept), kOK);
        EXPECT_DOUBLE_EQ(slope, 0.5);
        EXPECT_DOUBLE_EQ(intercept, 2.5);
    }
    {
        // The same line in x and z. Its y values are 0, so reading y by mistake would give 0 for
        // both results.
        LineFeature line({1, 0, 3}, {2, 0, 1});
        // Cleared because the expected values equal those of the block above, and stale results
        // would pass.
        slope = intercept = 0;
        ASSERT_EQ(QhlGetSlopeInterceptFromProfileFeatureLine(line.feature, &slope, &intercept), kOK);
        EXPECT_DOUBLE_EQ(slope, 0.5);
        EXPECT_DOUBLE_EQ(intercept, 2.5);
    }

    // A vertical line has no slope; nothing is written.
    slope = intercept = 42;
    // Direction x is 0 while y and z are 1, so the line is vertical for both functions.
    LineFeature vertical({1, 3, 0}, {0, 1, 1});
    EXPECT_EQ(QhlGetSlopeInterceptFromFeatureLine(vertical.feature, &slope, &intercept), kERROR_PARAMETER);
    EXPECT_EQ(QhlGetSlopeInterceptFromProfileFeatureLine(vertical.feature, &slope, &intercept), kERROR_PARAMETER);
    EXPECT_EQ(slope, 42.0);
    EXPECT_EQ(intercept, 42.0);

    // A failing read of the direction is returned; so is a feature that is not a line.
    LineFeature line({1, 3, 0}, {2, 1, 0});
    {
        // The inner scope disarms the failure before the next conversion runs.
        FaultScope faults;
        faults.Arm("QdkLineFeature_Direction", 1, kERROR_IO);
        EXPECT_EQ(QhlGetSlopeInterceptFromFeatureLine(line.feature, &slope, &intercept), kERROR_IO);
    }
    QdkFeature point = kNULL;
    ASSERT_EQ(QdkFeature_Construct(&point, QDK_FEATURE_TYPE_POINT, kNULL), kOK);
    EXPECT_EQ(QhlGetSlopeInterceptFromFeatureLine(point, &slope, &intercept), kERROR_MISMATCH);
    EXPECT_EQ(slope, 42.0);
    kObject_Destroy(point);
}

TEST(FeatureLines, LineFromSlopeAndIntercept)
{
    // Preset to 9 so that the zeros expected below prove the fields were written.
    kPoint3d64f p = {9, 9, 9}, d = {9, 9, 9};
    // Slope 1 and intercept 2 give the point (0, 2, 0) and the unit direction (1, 1) / sqrt(2).
    ASSERT_EQ(QhlGetFeatureLineFromSlopeIntercept(1.0, 2.0, &p, &d), kOK);
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 2.0);
    EXPECT_EQ(p.z, 0.0);
    EXPECT_NEAR(d.x, std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(d.y, std::sqrt(0.5), 1e-15);
    EXPECT_EQ(d.z, 0.0);

    ASSERT_EQ(QhlGetFeatureLineFromSlopeIntercept(-3.0, 0.0, &p, &d), kOK);
    EXPECT_NEAR(d.x, 1 / std::sqrt(10.0), 1e-15);   // x stays non-negative
    EXPECT_NEAR(d.y, -3 / std::sqrt(10.0), 1e-15);

    // A null slope or intercept writes nothing.
    kPoint3d64f q = {7, 7, 7}, e = {7, 7, 7};
    // -DBL_MAX is the null value for a double here; the call still returns kOK, so the result
    // alone does not show that nothing was written.
    EXPECT_EQ(QhlGetFeatureLineFromSlopeIntercept(-DBL_MAX, 2.0, &q, &e), kOK);
    EXPECT_EQ(QhlGetFeatureLineFromSlopeIntercept(1.0, -DBL_MAX, &q, &e), kOK);
    EXPECT_EQ(q.y, 7.0);
    EXPECT_EQ(e.x, 7.0);
}
