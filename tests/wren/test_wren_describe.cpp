/* The hole tool's module, description, new configuration and update rules. */
#include "wren/WrenRig.h"

#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace WrenTest;

namespace
{
// A flat map without nulls, 300 x 200 cells of 0.1 mm starting at (-15, -10), so it is centred on
// the origin. These tests process no frame; the map only gives the sensor its grid.
QdkHost::HeightMap Range()
{
    return MakeMap(300, 200, kPoint3d64f{-15.0, -10.0, 0.0}, [](double, double) { return 0.0; });
}
}

TEST(WrenModule, AssemblyAndClass)
{
    const QdkHost::ToolType& type = HoleType();
    EXPECT_EQ(type.module, "wren");
    EXPECT_EQ(type.className, "QdkSurfaceHole");
    EXPECT_EQ(type.name, "SurfaceHoleAdvanced");
    // The version checks run only for a module with the right name. Without this flag the test
    // would pass when no such module was loaded.
    bool seen = false;
    for (const QdkHost::Module& m : Modules().Modules())
    {
        if (m.name != "wren") continue;
        seen = true;
        EXPECT_EQ(m.assemblyVersion, "0.0.0.8");
        EXPECT_EQ(m.platformVersion, "6.1.32.12");
    }
    EXPECT_TRUE(seen);

    // The bound methods, by index.
    for (kSize index : {0, 9, 10, 11, 19, 20, 21, 22, 26})
        EXPECT_NE(QdkDriver_Method(type.type, index), nullptr) << index;
    // Comparing with the base's entry at the same index holds whether the base binds a method
    // there or leaves it null.
    for (kSize index : {13, 18, 23, 27})
    {
        // Not the tool's own: whatever the base has bound.
        void* base = QdkDriver_Method(kTypeOf(QdkTool), index);
        EXPECT_EQ(QdkDriver_Method(type.type, index), base) << index;
    }
}

TEST(WrenDescribe, ToolInformation)
{
    Rig rig(Range());
    QdkToolInfo info = rig.Info();
    EXPECT_STREQ(QdkToolInfo_Label(info), "Surface Hole Advanced");
    EXPECT_STREQ(QdkToolInfo_TypeName(info), "SurfaceHoleAdvanced");
    EXPECT_TRUE(QdkToolInfo_MultiRefFrameCompatible(info));
    EXPECT_FALSE(QdkToolInfo_AutoVersionEnabled(info));
    EXPECT_STREQ(QdkToolInfo_Version(info), "1.0");
    EXPECT_EQ(QdkToolInfo_SourceType(info), QDK_DATA_TYPE_UNIFORM_SURFACE);
    // An ASSERT, because the loop below reads four options by position.
    ASSERT_EQ(QdkToolInfo_SourceOptionCount(info), 4u);
    for (kSize i = 0; i < 4; ++i) EXPECT_EQ(QdkToolInfo_SourceOptionAt(info, i), (k32s)i);
    for (k32s kind = 0; kind < 4; ++kind) EXPECT_TRUE(QdkToolInfo_AnchoringEnabled(info, kind)) << kind;
}

TEST(WrenDescribe, Parameters)
{
    struct Expected
    {
        const char* key;
        const char* label;
        QdkParamType type;
        // Unused for the region types, whose defaults are structures and are checked after the
        // loop.
        double value;          /* int, float or bool default */
        bool hasMin;
        // Compared only when hasMin is set, as max is only with hasMax; the zeros in the other
        // rows are fillers.
        double min;
        bool hasMax;
        double max;
        const char* units;
    };
    // Rows stand in declaration order, since row i is compared with parameter i. A parameter
    // inserted in the tool needs its row at the same place.
    const Expected table[] = {
        {"UseRegion", "Use Region", QDK_PARAM_TYPE_BOOL, 1, false, 0, false, 0, ""},
        {"Region", "Region", QDK_PARAM_TYPE_SURFACE_REGION, 0, false, 0, false, 0, ""},
        {"NominalRadius", "Nominal Radius", QDK_PARAM_TYPE_FLOAT, 10.0, true, 0, false, 0, "mm"},
        {"RadiusTolerance", "Radius Tolerance", QDK_PARAM_TYPE_FLOAT, 1.0, true, 0, false, 0, "mm"},
        {"PartialDetection", "Partial Detection", QDK_PARAM_TYPE_BOOL, 0, false, 0, false, 0, ""},
        {"DepthLimitEnabled", "Use Depth Limit", QDK_PARAM_TYPE_BOOL, 0, false, 0, false, 0, ""},
        {"DepthLimit", "Depth Limit", QDK_PARAM_TYPE_FLOAT, 5.0, true, 0, false, 0, "mm"},
        {"MatchPercentage", "Match Percentage", QDK_PARAM_TYPE_FLOAT, 25.0, true, 0, true, 100, "%"},
        {"UseRefRegions", "Use Reference Regions", QDK_PARAM_TYPE_BOOL, 1, false, 0, false, 0, ""},
        {"RefRegions", "Reference Regions", QDK_PARAM_TYPE_INT, 0, false, 0, false, 0, ""},
        {"RefRegion1", "Reference Region 1", QDK_PARAM_TYPE_SURFACE_REGION_2D, 0, false, 0, false, 0, ""},
        {"RefRegion2", "Reference Region 2", QDK_PARAM_TYPE_SURFACE_REGION_2D, 0, false, 0, false, 0, ""},
        {"TiltCorrection", "Tilt Correction", QDK_PARAM_TYPE_INT, 0, false, 0, false, 0, ""},
        {"XAngle", "X Angle", QDK_PARAM_TYPE_FLOAT, 0.0, true, -360, true, 360, "deg"},
        {"YAngle", "Y Angle", QDK_PARAM_TYPE_FLOAT, 0.0, true, -360, true, 360, "deg"},
    };
    Rig rig(Range());
    QdkParamsInfo params = QdkToolInfo_Params(rig.Info());
    // Must stop the test on a mismatch: the loop runs over the tool's count and would otherwise
    // read past the table.
    ASSERT_EQ(QdkParamsInfo_Count(params), sizeof(table) / sizeof(table[0]));
    for (kSize i = 0; i < QdkParamsInfo_Count(params); ++i)
    {
        const Expected& e = table[i];
        SCOPED_TRACE(e.key);
        QdkParamInfo p = QdkParamsInfo_At(params, i);
        EXPECT_STREQ(QdkParamInfo_Key(p), e.key);
        EXPECT_STREQ(QdkParamInfo_Label(p), e.label);
        EXPECT_EQ(QdkParamInfo_Type(p), e.type);
        EXPECT_TRUE(QdkParamInfo_IsOptional(p));
        // The float limits are asked of every type, so this also checks that bools, ints and
        // regions declare none.
        EXPECT_EQ(QdkParamInfo_HasMinFloat(p), e.hasMin ? kTRUE : kFALSE);
        EXPECT_EQ(QdkParamInfo_HasMaxFloat(p), e.hasMax ? kTRUE : kFALSE);
        if (e.hasMin)
        {
            EXPECT_EQ(QdkParamInfo_MinFloat(p), e.min);
        }
        if (e.hasMax)
        {
            EXPECT_EQ(QdkParamInfo_MaxFloat(p), e.max);
        }
        EXPECT_STREQ(QdkParamInfo_Units(p), e.units);
        switch (e.type)
        {
        case QDK_PARAM_TYPE_BOOL: EXPECT_EQ(QdkParamInfo_DefaultBool(p), e.value != 0 ? kTRUE : kFALSE); break;
        case QDK_PARAM_TYPE_FLOAT: EXPECT_EQ(QdkParamInfo_DefaultFloat(p), e.value); break;
        case QDK_PARAM_TYPE_INT: EXPECT_EQ(QdkParamInfo_DefaultInt(p), (k32s)e.value); break;
        default: break;
        }
    }

    const QdkRegion3d64f* region = QdkParamInfo_DefaultSurfaceRegion(QdkParamsInfo_Find(params, "Region"));
    ASSERT_NE(region, nullptr);
    // Fields are x, y, z, width, length, height and zAngle: a 10 mm cube centred on the origin.
    // memcmp compares the bits of all of them at once and is stricter than ==, since -0.0 would
    // not match 0. A new configuration does not keep this height band, as
    // NewConfigurationTakesTheSourceRegion shows.
    const QdkRegion3d64f expected{-5, -5, -5, 10, 10, 10, 0};
    EXPECT_EQ(std::memcmp(region, &expected, sizeof(expected)), 0);
    for (const char* key : {"RefRegion1", "RefRegion2"})
    {
        const QdkRegion2d64f* r = QdkParamInfo_DefaultSurfaceRegion2D(QdkParamsInfo_Find(params, key));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->x, 0.0);
        EXPECT_EQ(r->y, 0.0);
        EXPECT_EQ(r->width, 1.0);
        EXPECT_EQ(r->length, 1.0);
    }

    struct Options
    {
        const char* key;
        std::vector<std::string> texts;
    };
    // The value of each option must equal its position, because the settings are written as plain
    // ints: 2 in RefRegions selects "2 Regions".
    for (const Options& o : {Options{"RefRegions", {"Auto Set", "1 Region", "2 Regions"}},
                             Options{"TiltCorrection", {"Auto Set", "Custom"}}})
    {
        QdkParamInfo p = QdkParamsInfo_Find(params, o.key);
        ASSERT_EQ(QdkParamInfo_OptionCount(p), o.texts.size()) << o.key;
        for (kSize i = 0; i < o.texts.size(); ++i)
        {
            EXPECT_EQ(QdkParamInfo_OptionValueAt(p, i), (k32s)i);
            EXPECT_EQ(QdkParamInfo_OptionTextAt(p, i), o.texts[i]);
        }
    }
}

TEST(WrenDescribe, MeasurementsAndFeature)
{
    Rig rig(Range());
    QdkToolInfo info = rig.Info();
    // The order matches the Position enum of WrenRig.h, through which tests address measurements
    // by position; a change here has to be made there too.
    const char* names[] = {"X", "Y", "Z", "Radius", "Match"};
    const k32s types[] = {1, 2, 3, 0, 0};
    ASSERT_EQ(QdkToolInfo_MeasurementCount(info), 5u);
    for (kSize i = 0; i < 5; ++i)
    {
        QdkMeasurementInfo m = QdkToolInfo_MeasurementAt(info, i);
        EXPECT_STREQ(QdkToolOutputInfo_Key(m), names[i]);
        EXPECT_STREQ(QdkToolOutputInfo_Label(m), names[i]);
        EXPECT_EQ(QdkMeasurementInfo_ValueType(m), types[i]);
    }
    ASSERT_EQ(QdkToolInfo_FeatureCount(info), 1u);
    QdkFeatureInfo f = QdkToolInfo_FeatureAt(info, 0);
    EXPECT_STREQ(QdkToolOutputInfo_Key(f), "Point");
    EXPECT_STREQ(QdkToolOutputInfo_Label(f), "Point");
    EXPECT_EQ(QdkToolOutputInfo_Kind(f), QDK_DATA_TYPE_FEATURE_POINT);
    // The total covers both kinds of output: 5 measurements and 1 feature. The tool declares no
    // data output.
    EXPECT_EQ(QdkToolInfo_OutputCount(info), 6u);
    EXPECT_EQ(QdkToolInfo_DataOutputCount(info), 0u);
}

TEST(WrenConfig, NewConfigurationTakesTheSourceRegion)
{
    // Data region 30 x 20 mm: a square of 10 mm centred on the origin.
    const QdkHost::HeightMap range = Range();
    Rig rig(range);
    EXPECT_TRUE(QdkParam_AsBool(rig.Param("UseRegion")));
    EXPECT_TRUE(QdkParam_Used(rig.Param("Region")));
    const QdkRegion3d64f* region = QdkParam_AsSurfaceRegion(rig.Param("Region"));
    // Stops the test before the null pointer would be read below.
    ASSERT_NE(region, nullptr);
    EXPECT_DOUBLE_EQ(region->width, 10.0);
    EXPECT_DOUBLE_EQ(region->length, 10.0);
    EXPECT_DOUBLE_EQ(region->x, -5.0);
    EXPECT_DOUBLE_EQ(region->y, -5.0);
    // The band covers all k16s values but the null at 0.001 mm per unit: it starts at -32767 *
    // 0.001 = -32.767 and is 65534 * 0.001 = 65.534 high. DOUBLE_EQ leaves room for the rounding
    // of such products.
    EXPECT_DOUBLE_EQ(region->z, -32.767);
    EXPECT_DOUBLE_EQ(region->height, 65.534);
    EXPECT_EQ(region->zAngle, 0.0);
}

// One rig is used throughout and the settings add up, so the order of the steps matters: each
// check relies on what the earlier setters left behind.
TEST(WrenConfig, UpdateShowsWhatTheSettingsUse)
{
    Rig rig(Range());
    // Looks the parameter up again at each call, so it reads the state after the latest commit.
    auto used = [&](const char* key) { return QdkParam_Used(rig.Param(key)) != kFALSE; };

    // Defaults: region on, depth limit off, automatic reference regions, automatic tilt.
    EXPECT_TRUE(used("Region"));
    EXPECT_FALSE(used("DepthLimit"));
    EXPECT_TRUE(used("RefRegions"));
    EXPECT_FALSE(used("RefRegion1"));
    EXPECT_FALSE(used("RefRegion2"));
    EXPECT_FALSE(used("XAngle"));
    EXPECT_FALSE(used("YAngle"));
    EXPECT_TRUE(used("NominalRadius"));

    // Each setter commits the configuration, so the update rules have already run when the next
    // check reads the flags.
    rig.SetBool("UseRegion", false);
    EXPECT_FALSE(used("Region"));
    rig.SetBool("DepthLimitEnabled", true);
    EXPECT_TRUE(used("DepthLimit"));
    rig.SetInt("RefRegions", 1);
    EXPECT_TRUE(used("RefRegion1"));
    EXPECT_FALSE(used("RefRegion2"));
    rig.SetInt("RefRegions", 2);
    EXPECT_TRUE(used("RefRegion1"));
    EXPECT_TRUE(used("RefRegion2"));
    // RefRegions still holds 2 here, so this shows that the switch overrules the count and hides
    // both regions along with it.
    rig.SetBool("UseRefRegions", false);
    EXPECT_FALSE(used("RefRegions"));
    EXPECT_FALSE(used("RefRegion1"));
    EXPECT_FALSE(used("RefRegion2"));
    rig.SetInt("TiltCorrection", 1);
    EXPECT_TRUE(used("XAngle"));
    EXPECT_TRUE(used("YAngle"));
    // Back to the first option, which shows that the update also withdraws what an earlier setting
    // had brought in; the last step does the reverse for the region.
    rig.SetInt("TiltCorrection", 0);
    EXPECT_FALSE(used("XAngle"));
    rig.SetBool("UseRegion", true);
    EXPECT_TRUE(used("Region"));
}
