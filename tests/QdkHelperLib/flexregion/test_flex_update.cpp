/* The configuration update: which parameters are used for a given count, Use flag, shape and
 * mode, and the values it keeps consistent. */
#include "FlexTestUtils.h"

#include <QdkHelperLib/QhlFlexibleRegionProfile.h>
#include <QdkHelperLib/QhlFlexibleRegionUniformSurface.h>
#include <Qdk/QdkToolCfg.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace flextest;

namespace
{
// Runs the flexible region configuration update on a rig and checks what it leaves behind. A test
// declares the parameters through a Rig, sets counts, shapes and sizes, calls the update, then
// reads used flags and values back from the same configuration. The customization callback given
// to the rig must also be given to the update, because it decides the parameter names that are
// looked up. Expected flags come from one table shared by the surface tests, while the profile
// variant carries its own shorter table. The update is expected to mark parameters used or unused
// and, separately, to correct inconsistent sizes and point sets even in hidden regions.
const QdkRegion3d64f kRange = {-50, -30, -10, 100, 60, 20, 0};

// The order matters: a flag's position in the rows below is the position of its key here. A key
// added here needs a column in each row and a larger kNoneUsed.
const std::vector<std::string> kSurfaceKeys = {
    "RegionType", "AnnularRegion", "InnerCircleDiameter", "EllipseRegion", "InnerEllipseMajorAxis",
    "InnerEllipseMinorAxis", "SectorStartAngle", "SectorAngleRange", "VerticesCount", "PointSetRegion",
    "RectangleRegion", "MaskSource", "LowIntensityThreshold", "HighIntensityThreshold"};

/* Used flags of a shown region by type, in the order of kSurfaceKeys. */
const std::vector<std::vector<int>> kUsedByType = {
    /* 0 circle    */ {1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0},
    /* 1 ellipse   */ {1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0},
    /* 2 polygon   */ {1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0},
    /* 3 rectangle */ {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    /* 4 surface   */ {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    /* 5 intensity */ {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1},
    /* 7 unknown   */ {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
// One zero per entry of kSurfaceKeys, the expected row of an inactive or hidden region.
const std::vector<int> kNoneUsed(14, 0);

// Collects the used flags of region r in the order of kSurfaceKeys, so the result compares
// directly with a table row. Names are prefix + key + index, for example "SectorAngleRange1". A
// non-empty rectangleKey replaces the rectangle's name and takes no index: "Measure" with "Region"
// gives "MeasureRegion".
std::vector<int> UsedFlags(const Rig& s, const std::string& prefix, int r, const std::string& rectangleKey = "")
{
    std::vector<int> flags;
    for (const std::string& key : kSurfaceKeys)
    {
        std::string name = prefix + key + std::to_string(r);
        if (key == "RectangleRegion" && !rectangleKey.empty()) name = prefix + rectangleKey;
        QdkParam param = s.Param(name);
        EXPECT_NE(param, nullptr) << name;
        flags.push_back(QdkParam_Used(param) ? 1 : 0);
    }
    return flags;
}

// The callback has to be the one the rig was declared with; with nullptr the default names are
// used. One test passes a different callback on purpose to provoke a missing parameter.
void Update(const Rig& s, SurfaceCallback callback = nullptr, int hideAll = 0)
{
    QhlFlexibleRegionUniformSurfaceHelper_UpdateConfigInstanced(s.tool, s.config, callback, hideAll);
}

// Adds one extra parameter per region. The %d in the format becomes the region index, so the tests
// find "Gain0" to "Gain15".
void AddGain(QhlFlexibleRegionUniformSurfaceCustomizedParams* p)
{
    QhlFlexibleRegionCustomParam gain;
    gain.nameFormat = "Gain%d";
    gain.labelFormat = "Gain %d";
    p->customParams.push_back(gain);
}

// Switches to the single region form, in which the prefix goes into each name: "UseMeasureRegion",
// "MeasureRegionType0" and "MeasureGain0". The rectangle is renamed to "Region" and becomes
// "MeasureRegion", without an index.
void Single(QhlFlexibleRegionUniformSurfaceCustomizedParams* p)
{
    p->singleRegion = 1;
    p->prefix = "Measure";
    p->rectangleRegion.name = "Region";
    AddGain(p);
}

/* Every parameter's key, used flag and value, for comparing two configurations. */
std::vector<std::string> Snapshot(const Rig& s)
{
    std::vector<std::string> lines;
    QdkParams params = s.Params();
    for (kSize i = 0; i < QdkParams_Count(params); ++i)
    {
        QdkParam p = QdkParams_At(params, i);
        char text[512];
        // The used flag is written for each parameter, whatever its type, so a type without a case
        // below is still compared by key and flag.
        std::string line = std::string(QdkParam_Key(p)) + " used " + std::to_string(QdkParam_Used(p));
        switch (QdkParam_Type(p))
        {
        case QDK_PARAM_TYPE_INT:
        case QDK_PARAM_TYPE_BOOL:
        case QDK_PARAM_TYPE_INPUT: line += " " + std::to_string(QdkParam_AsInt(p)); break;
        case QDK_PARAM_TYPE_FLOAT:
            // 17 significant digits are enough to tell any two different doubles apart, so even a
            // change in the last bit between two updates shows up as a different line.
            std::snprintf(text, sizeof(text), " %.17g", QdkParam_AsFloat(p));
            line += text;
            break;
        case QDK_PARAM_TYPE_SURFACE_REGION:
        {
            const QdkRegion3d64f* r = QdkParam_AsSurfaceRegion(p);
            std::snprintf(text, sizeof(text), " %.17g %.17g %.17g %.17g %.17g %.17g %.17g", r->x, r->y, r->z, r->width,
                          r->length, r->height, r->zAngle);
            line += text;
            break;
        }
        case QDK_PARAM_TYPE_PROFILE_REGION:
        {
            const QdkProfileRegion64f* r = QdkParam_AsProfileRegion(p);
            std::snprintf(text, sizeof(text), " %.17g %.17g %.17g %.17g", r->x, r->z, r->width, r->height);
            line += text;
            break;
        }
        case QDK_PARAM_TYPE_POINT_SET_REGION:
        {
            std::snprintf(text, sizeof(text), " mode %d projection %d size %d z %.17g", QdkParamPointSetRegion_Mode(p),
                          QdkParamPointSetRegion_Projection(p), QdkParamPointSetRegion_PointSize(p),
                          QdkParamPointSetRegion_ConstantZ(p));
            line += text;
            // The points are appended one at a time, so the fixed buffer holds a single point and
            // the line can grow with the vertex count.
            for (kSize k = 0; k < QdkParamPointSetRegion_PointCount(p); ++k)
            {
                kPoint3d64f point = QdkParamPointSetRegion_PointAt(p, k);
                std::snprintf(text, sizeof(text), " (%.17g %.17g %.17g)", point.x, point.y, point.z);
                line += text;
            }
            break;
        }
        default: break;
        }
        lines.push_back(line);
    }
    return lines;
}

void SetRegion(const Rig& s, const std::string& key, QdkRegion3d64f region)
{
    // A fatal assertion in a helper only leaves the helper; the calling test carries on after it.
    ASSERT_EQ(QdkParam_SetSurfaceRegion(s.Param(key), &region), kOK) << key;
}
}

// Region 0 takes each type in turn, while region 1 keeps its default and regions 2 to 15 lie
// beyond the count of 2. This shows that the type of one region does not affect the flags of
// another.
TEST(FlexUpdate, UsedParametersFollowCountAndType)
{
    // Type 6 is left out and 7 stands for an unknown type. The expected row is therefore picked by
    // the position t and not by the type value: type 7 is at position 6, the last row.
    const std::vector<int> types = {0, 1, 2, 3, 4, 5, 7};
    for (size_t t = 0; t < types.size(); ++t)
    {
        SCOPED_TRACE("type " + std::to_string(types[t]));
        Rig s({AddGain}, kRange);
        ASSERT_EQ(QdkParam_SetInt(s.Param("RegionCount"), 2), kOK);
        ASSERT_EQ(QdkParam_SetInt(s.Param("RegionType0"), types[t]), kOK);
        Update(s, AddGain);

        EXPECT_TRUE(QdkParam_Used(s.Param("RegionCount")));
        EXPECT_EQ(UsedFlags(s, "", 0), kUsedByType[t]);
        EXPECT_EQ(UsedFlags(s, "", 1), kUsedByType[3]);   // the declared default type, rectangle
        for (int r = 2; r < 16; ++r) EXPECT_EQ(UsedFlags(s, "", r), kNoneUsed) << r;
        // The extra parameter depends on the count alone: Gain0 and Gain1 are used for every type,
        // the other fourteen are not.
        for (int r = 0; r < 16; ++r) EXPECT_EQ(QdkParam_Used(s.Param("Gain" + std::to_string(r))) != 0, r < 2) << r;
    }
}

// The parameter itself accepts a count outside the range, so the update has to limit it to 0 to
// 16: 20 activates all 16 regions and -3 none. The cases 16 and 0 check the limits themselves.
TEST(FlexUpdate, CountOutsideTheDeclaredRange)
{
    struct Case
    {
        k32s count;
        int active;
    };
    for (Case c : {Case{20, 16}, Case{16, 16}, Case{0, 0}, Case{-3, 0}})
    {
        SCOPED_TRACE(c.count);
        Rig s({AddGain}, kRange);
        ASSERT_EQ(QdkParam_SetInt(s.Param("RegionCount"), c.count), kOK);
        Update(s, AddGain);
        for (int r = 0; r < 16; ++r)
        {
            EXPECT_EQ(UsedFlags(s, "", r), r < c.active ? kUsedByType[3] : kNoneUsed) << r;
            EXPECT_EQ(QdkParam_Used(s.Param("Gain" + std::to_string(r))) != 0, r < c.active) << r;
        }
    }
}

// With hideAll set, the count and all built-in region parameters become unused, but the extras
// still follow the count: 3 gives Gain0 to Gain2.
TEST(FlexUpdate, HideAllHidesEverythingButActiveExtras)
{
    Rig s({AddGain}, kRange);
    ASSERT_EQ(QdkParam_SetInt(s.Param("RegionCount"), 3), kOK);
    ASSERT_EQ(QdkParam_SetInt(s.Param("RegionType1"), 0), kOK);
    // Region 1 is active and region 9 is not. Their circles are not square, 4 x 6 and 2 x 5, so
    // the larger side, 6 and 5, is expected as the width of each.
    SetRegion(s, "AnnularRegion1", {0, 0, 0, 4, 6, 1, 0});
    SetRegion(s, "AnnularRegion9", {0, 0, 0, 2, 5, 1, 0});
    Update(s, AddGain, 1);

    EXPECT_FALSE(QdkParam_Used(s.Param("RegionCount")));
    for (int r = 0; r < 16; ++r)
    {
        EXPECT_EQ(UsedFlags(s, "", r), kNoneUsed) << r;
        EXPECT_EQ(QdkParam_Used(s.Param("Gain" + std::to_string(r))) != 0, r < 3) << r;
    }
    // The consistency writes still happen, for shown and hidden regions alike.
    EXPECT_EQ(QdkParam_AsSurfaceRegion(s.Param("AnnularRegion1"))->width, 6.0);
    EXPECT_EQ(QdkParam_AsSurfaceRegion(s.Param("AnnularRegion9"))->width, 5.0);
    EXPECT_EQ(QdkParamPointSetRegion_Mode(s.Param("PointSetRegion12")), 3);
}

// In the single region form the Use flag decides whether the region's own parameters are shown.
// When it is on, type 5 must give the intensity row, including the renamed rectangle; when it is
// off, no built-in parameter is used.
TEST(FlexUpdate, SingleRegionFollowsTheUseFlag)
{
    for (kBool use : {kFALSE, kTRUE})
    {
        SCOPED_TRACE(use);
        Rig s({Single}, kRange);
        ASSERT_EQ(QdkParam_SetBool(s.Param("UseMeasureRegion"), use), kOK);
        ASSERT_EQ(QdkParam_SetInt(s.Param("MeasureRegionType0"), 5), kOK);
        // Cleared beforehand so that an update which switched this flag back on would fail the
        // check below.
        ASSERT_EQ(QdkParam_SetUsed(s.Param("UseMeasureRegion"), kFALSE), kOK);
        Update(s, Single);

        EXPECT_FALSE(QdkParam_Used(s.Param("MeasureRegionCount")));
        EXPECT_EQ(UsedFlags(s, "Measure", 0, "Region"), use ? kUsedByType[5] : kNoneUsed);
        // The Use flag keeps its state; the one region is active (RegionCount keeps its 1).
        EXPECT_FALSE(QdkParam_Used(s.Param("UseMeasureRegion")));
        EXPECT_TRUE(QdkParam_Used(s.Param("MeasureGain0")));
    }
}

// The circle of 4 x 6 grows to its larger side, 6, and the inner diameter is then limited to 0 to
// 6: 8 becomes 6, -1 becomes 0, and 6 and 2.5 stay. For the ellipse of 10 x 4 only the inner axes
// are corrected, 12 to 10 and 5 to 4.
TEST(FlexUpdate, CircleStaysSquareAndInnerSizesStayInside)
{
    struct Case
    {
        k64f innerDiameter;
        k64f expectedDiameter;
    };
    for (Case c : {Case{8, 6}, Case{-1, 0}, Case{6, 6}, Case{2.5, 2.5}})
    {
        SCOPED_TRACE(c.innerDiameter);
        Rig s({nullptr}, kRange);
        SetRegion(s, "AnnularRegion4", {1, 2, 3, 4, 6, 7, 8});
        SetRegion(s, "EllipseRegion4", {1, 2, 3, 10, 4, 7, 8});
        ASSERT_EQ(QdkParam_SetFloat(s.Param("InnerCircleDiameter4"), c.innerDiameter), kOK);
        ASSERT_EQ(QdkParam_SetFloat(s.Param("InnerEllipseMajorAxis4"), 12), kOK);
        ASSERT_EQ(QdkParam_SetFloat(s.Param("InnerEllipseMinorAxis4"), 5), kOK);
        Update(s);   // region 4 is not active: the writes do not depend on it

        const QdkRegion3d64f* circle = QdkParam_AsSurfaceRegion(s.Param("AnnularRegion4"));
        EXPECT_EQ(circle->width, 6.0);
        EXPECT_EQ(circle->length, 6.0);
        // Position and angle must survive the squaring, so the update may change only the size of
        // the region.
        EXPECT_EQ(circle->x, 1.0);
        EXPECT_EQ(circle->zAngle, 8.0);
        EXPECT_EQ(QdkParam_AsFloat(s.Param("InnerCircleDiameter4")), c.expectedDiameter);
        EXPECT_EQ(QdkParam_AsSurfaceRegion(s.Param("EllipseRegion4"))->width, 10.0);   // not written back
        EXPECT_EQ(QdkParam_AsFloat(s.Param("InnerEllipseMajorAxis4")), 10.0);
        EXPECT_EQ(QdkParam_AsFloat(s.Param("InnerEllipseMinorAxis4")), 4.0);
    }
}

// The vertex count parameter drives the number of points. Raising it from 4 to 6 keeps the four
// existing points and adds two at the origin; lowering it to 3 cuts the tail and leaves the rest
// alone.
TEST(FlexUpdate, PointSetFollowsTheVertexCount)
{
    Rig s({nullptr}, kRange);
    QdkParam polygon = s.Param("PointSetRegion0");
    ASSERT_EQ(QdkParamPointSetRegion_SetPointCount(polygon, 4), kOK);
    // Each point has its own coordinates, from (1, 2, 3) to (4, 5, 6), so a lost or reordered
    // point is noticed.
    for (kSize k = 0; k < 4; ++k)
        ASSERT_EQ(QdkParamPointSetRegion_SetPointAt(polygon, k, kPoint3d64f{k + 1.0, k + 2.0, k + 3.0}), kOK);

    ASSERT_EQ(QdkParam_SetInt(s.Param("VerticesCount0"), 6), kOK);
    Update(s);
    EXPECT_EQ(QdkParamPointSetRegion_Mode(polygon), 3);
    EXPECT_EQ(QdkParamPointSetRegion_Projection(polygon), 1);
    EXPECT_EQ(QdkParamPointSetRegion_PointSize(polygon), 5);
    EXPECT_EQ(QdkParamPointSetRegion_ConstantZ(polygon), 0.0);
    ASSERT_EQ(QdkParamPointSetRegion_PointCount(polygon), 6u);
    for (kSize k = 0; k < 6; ++k)
    {
        kPoint3d64f p = QdkParamPointSetRegion_PointAt(polygon, k);
        kPoint3d64f expected = k < 4 ? kPoint3d64f{k + 1.0, k + 2.0, k + 3.0} : kPoint3d64f{0, 0, 0};
        EXPECT_EQ(p.x, expected.x) << k;
        EXPECT_EQ(p.y, expected.y) << k;
        EXPECT_EQ(p.z, expected.z) << k;
    }

    // Lowered: the count drops and no point is written.
    ASSERT_EQ(QdkParamPointSetRegion_SetPointAt(polygon, 4, kPoint3d64f{9, 9, 9}), kOK);
    ASSERT_EQ(QdkParam_SetInt(s.Param("VerticesCount0"), 3), kOK);
    // Earlier calls must not be counted, so the counters are cleared and counting is switched on
    // just before the update under test.
    kFault_Reset();
    kFault_SetCounting(kTRUE);
    Update(s);
    // Read before the reset below, which clears the counters for the tests that follow.
    k64u writes = kFault_Count("QdkParamPointSetRegion_SetPointAt");
    kFault_SetCounting(kFALSE);
    kFault_Reset();
    ASSERT_EQ(QdkParamPointSetRegion_PointCount(polygon), 3u);
    EXPECT_EQ(QdkParamPointSetRegion_PointAt(polygon, 2).x, 3.0);
    // Only the 15 other regions' point sets, already at their count of 4 after the first update.
    EXPECT_EQ(writes, 0u);
}

// The update must be idempotent: its corrections have to give values that the next run leaves
// unchanged. The starting values are mostly inconsistent, so the first run has real work to do in
// active and inactive regions.
TEST(FlexUpdate, RunningTwiceEqualsRunningOnce)
{
    Rig s({AddGain}, kRange);
    ASSERT_EQ(QdkParam_SetInt(s.Param("RegionCount"), 5), kOK);
    const k32s types[5] = {0, 1, 2, 5, 3};
    for (int r = 0; r < 5; ++r) ASSERT_EQ(QdkParam_SetInt(s.Param("RegionType" + std::to_string(r)), types[r]), kOK);
    for (int r = 0; r < 16; ++r)
    {
        std::string n = std::to_string(r);
        // The width starts below the length and passes it at region 4 (3 x 7 in region 0, 7 x 6 in
        // region 4), so both sides get to be the larger one.
        SetRegion(s, "AnnularRegion" + n, {0.5 * r, 1, 2, 3.0 + r, 7.0 - 0.25 * r, 1, 10.0 * r});
        SetRegion(s, "EllipseRegion" + n, {1, 1, 1, 2.0 + r, 9.0 - 0.5 * r, 1, 0});
        // -1 and 100 push the inner diameter against both of its limits. The minor axis further
        // down, r - 8, is negative for the first eight regions.
        ASSERT_EQ(QdkParam_SetFloat(s.Param("InnerCircleDiameter" + n), r % 3 == 0 ? -1.0 : 100.0), kOK);
        ASSERT_EQ(QdkParam_SetFloat(s.Param("InnerEllipseMajorAxis" + n), 20.0 - r), kOK);
        ASSERT_EQ(QdkParam_SetFloat(s.Param("InnerEllipseMinorAxis" + n), r - 8.0), kOK);
        // Gives counts from 3 to 8, so point sets of different sizes are compared as well.
        ASSERT_EQ(QdkParam_SetInt(s.Param("VerticesCount" + n), 3 + r % 6), kOK);
    }

    Update(s, AddGain);
    std::vector<std::string> once = Snapshot(s);
    Update(s, AddGain);
    ExpectLines(once, Snapshot(s));

    // The same with the driver's own sequence: everything used again, then the update.
    ASSERT_EQ(QdkToolCfg_SetAllUsed(s.config), kOK);
    Update(s, AddGain);
    ExpectLines(once, Snapshot(s));
}

// A failing platform call must surface as an exception carrying the status and the names of the
// helper's file and function. Nothing is rolled back: the flags set before the failure stay.
TEST(FlexUpdate, FailuresThrowWithTheLayerNames)
{
    {
        Rig s({nullptr}, kRange);
        kFault_Reset();
        // The fifth call fails, so four parameters have been marked by then and EllipseRegion0 is
        // the first to keep its old flag. AnnularRegion0 is already unused because the default
        // type is the rectangle.
        kFault_Arm("QdkParam_SetUsed", 5, kERROR_FULL);
        Qo::Exception e = Thrown([&] { Update(s); });
        // Disarmed before the checks, so the fault cannot reach later calls.
        kFault_Reset();
        EXPECT_EQ(e.Status(), kERROR_FULL);
        EXPECT_STREQ(e.File(), "QdkHelperLib/QhlFlexibleRegionUniformSurface");
        EXPECT_STREQ(e.Function(), "QhlFlexibleRegionUniformSurfaceHelper_UpdateConfigInstanced");
        // Marked before the failure: RegionCount, RegionType0, AnnularRegion0, InnerCircleDiameter0.
        EXPECT_FALSE(QdkParam_Used(s.Param("AnnularRegion0")));
        EXPECT_TRUE(QdkParam_Used(s.Param("EllipseRegion0")));
    }
    {
        // Updated under names that were never declared: the missing parameter is refused.
        Rig s({nullptr}, kRange);
        Qo::Exception e = Thrown([&] { Update(s, Single); });
        EXPECT_EQ(e.Status(), kERROR_PARAMETER);
        EXPECT_STREQ(e.Function(), "QhlFlexibleRegionUniformSurfaceHelper_UpdateConfigInstanced");
    }
}

// The profile version has no polygon, surface or intensity shapes, so type 2 counts as unknown
// here and leaves only RegionType used. The size corrections match the surface version, with the
// height in place of the length.
TEST(FlexUpdate, ProfileTwin)
{
    const std::vector<std::string> keys = {"RegionType", "AnnularRegion", "InnerCircleDiameter", "EllipseRegion",
                                           "InnerEllipseMajorAxis", "InnerEllipseMinorAxis", "SectorStartAngle",
                                           "SectorAngleRange", "RectangleRegion"};
    const std::vector<std::pair<k32s, std::vector<int>>> table = {
        {0, {1, 1, 1, 0, 0, 0, 1, 1, 0}},
        {1, {1, 0, 0, 1, 1, 1, 1, 1, 0}},
        {3, {1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {2, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.first);
        Rig s(Rig::ProfileTwin(), nullptr, kRange);
        ASSERT_EQ(QdkParam_SetInt(s.Param("RegionType0"), row.first), kOK);
        QdkProfileRegion64f circle = {1, 2, 4, 6};
        QdkProfileRegion64f ellipse = {1, 2, 10, 4};
        ASSERT_EQ(QdkParam_SetProfileRegion(s.Param("AnnularRegion0"), &circle), kOK);
        ASSERT_EQ(QdkParam_SetProfileRegion(s.Param("EllipseRegion0"), &ellipse), kOK);
        ASSERT_EQ(QdkParam_SetFloat(s.Param("InnerEllipseMinorAxis0"), 5), kOK);
        QhlFlexibleRegionProfileHelper_UpdateConfigInstanced(s.tool, s.config, nullptr, 0);

        for (size_t k = 0; k < keys.size(); ++k)
        {
            EXPECT_EQ(QdkParam_Used(s.Param(keys[k] + "0")) != 0, row.second[k] != 0) << keys[k];
            // The count is left at its default, and region 1 must then be entirely unused.
            EXPECT_FALSE(QdkParam_Used(s.Param(keys[k] + "1"))) << keys[k];
        }
        EXPECT_EQ(QdkParam_AsProfileRegion(s.Param("AnnularRegion0"))->width, 6.0);
        EXPECT_EQ(QdkParam_AsFloat(s.Param("InnerEllipseMinorAxis0")), 4.0);
        // Not set by this test: the declared default of 3 already lies within the squared circle
        // of 6 and must not be touched.
        EXPECT_EQ(QdkParam_AsFloat(s.Param("InnerCircleDiameter0")), 3.0);
    }
}
