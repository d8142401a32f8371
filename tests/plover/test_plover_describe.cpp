/* The plane tool's module, description and configuration, through the plover module as the host
 * loads it after heron. */
#include "plover/PloverRig.h"

#include <plover/plover.h>

#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <kApi/kAssembly.h>
#include <kApi/kCoreLib.h>
#include <kApi/kObject.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using namespace PloverTest;

// 100 x 80 cells of 0.1 mm give a level map of 10 x 8 mm from (-5, -4), so its middle is at the
// origin. The default region checked further down is derived from these sizes.
QdkHost::HeightMap Range()
{
    return MakeMap(100, 80, {0.1, 0.1, 0.001}, {-5, -4, 0}, [](kSize, kSize) { return k16s(0); });
}

// Returns a reference into the loaded module list, so the loop variable has to be a reference too:
// a copy would be gone after the return. When the name is not found it throws, which fails the
// calling test instead of handing it an unusable module.
const QdkHost::Module& PloverModule()
{
    for (const QdkHost::Module& m : Modules().Modules())
        if (m.name == "plover") return m;
    throw std::runtime_error("plover is not loaded");
}

TEST(PloverModule, AssemblyWithoutDependencies)
{
    // heron goes first although it was named second.
    ASSERT_GE(Modules().Modules().size(), 2u);
    EXPECT_EQ(Modules().Modules()[0].name, "heron");

    const QdkHost::Module& m = PloverModule();
    EXPECT_EQ(m.assemblyVersion, "1.0.0.0");
    EXPECT_EQ(m.platformVersion, "6.1.32.12");
    EXPECT_STREQ(kAssembly_Name(m.assembly), "XoAsm_QdkSurfacePlane");
    EXPECT_EQ(kAssembly_DependencyCount(m.assembly), 0u);
    // Fatal on purpose, since the next checks read tools[0].
    ASSERT_EQ(m.tools.size(), 1u);
    EXPECT_EQ(m.tools[0].className, "QdkSurfacePlane");
    EXPECT_EQ(m.tools[0].name, "SurfacePlaneAdvanced");
    // The loaded module and the header compiled into this test must agree on the object's size:
    // the start test below casts the host's tool to QdkSurfacePlane and reads its fields directly.
    EXPECT_EQ(kType_Size(m.tools[0].type), sizeof(QdkSurfacePlaneClass));
    // Only checks that these entries are filled, not what they do. The index goes into the message
    // because the loop would not otherwise tell which one is empty.
    for (kSize index : {0, 9, 10, 11, 19, 20, 21, 22, 26})
        EXPECT_NE(QdkDriver_Method(m.tools[0].type, index), nullptr) << "method " << index;
}

TEST(PloverDescription, TypeParametersMeasurementsAndFeatures)
{
    // The description is made by the call and owned by the test, which destroys it at the end.
    QdkToolInfo info = kNULL;
    ASSERT_EQ(QdkDriver_Describe(PlaneType().type, &info, kNULL), kOK);

    EXPECT_STREQ(QdkToolInfo_Label(info), "Surface Plane Advanced");
    EXPECT_STREQ(QdkToolInfo_TypeName(info), "SurfacePlaneAdvanced");
    EXPECT_FALSE(QdkToolInfo_AutoVersionEnabled(info));
    EXPECT_EQ(QdkToolInfo_SourceType(info), 5);
    ASSERT_EQ(QdkToolInfo_SourceOptionCount(info), 4u);
    for (kSize i = 0; i < 4; ++i) EXPECT_EQ(QdkToolInfo_SourceOptionAt(info, i), (k32s)i);
    for (k32s kind = 0; kind < 4; ++kind) EXPECT_TRUE(QdkToolInfo_AnchoringEnabled(info, kind)) << kind;
    EXPECT_TRUE(QdkToolInfo_MultiRefFrameCompatible(info));

    // The tool's own parameters come first, then the layer's region parameters.
    QdkParamsInfo params = QdkToolInfo_Params(info);
    // Three own parameters, RegionCount and at least one more: indexes 0 to 3 can then be read
    // without a further check.
    ASSERT_GT(QdkParamsInfo_Count(params), 4u);
    struct Declared
    {
        const char* key;
        const char* label;
        QdkParamType type;
        // Read for the two FLOAT rows only; the BOOL row's 0 is a filler, its default being
        // checked as false.
        double value;
    };
    // Rows stand in declaration order, as row i is compared with the parameter at index i. Texts
    // must match exactly, including the small "low" in the last label.
    const Declared own[] = {{"PercentileFilter", "Use Percentile Filter", QDK_PARAM_TYPE_BOOL, 0},
                            {"PercentileHigh", "Percentile High", QDK_PARAM_TYPE_FLOAT, 90.0},
                            {"PercentileLow", "Percentile low", QDK_PARAM_TYPE_FLOAT, 10.0}};
    for (kSize i = 0; i < 3; ++i)
    {
        QdkParamInfo p = QdkParamsInfo_At(params, i);
        const Declared& d = own[i];
        EXPECT_STREQ(QdkParamInfo_Key(p), d.key);
        EXPECT_STREQ(QdkParamInfo_Label(p), d.label);
        EXPECT_EQ(QdkParamInfo_Type(p), d.type) << d.key;
        EXPECT_TRUE(QdkParamInfo_ConfigOptional(p)) << d.key;
        if (d.type == QDK_PARAM_TYPE_BOOL)
        {
            EXPECT_FALSE(QdkParamInfo_DefaultBool(p));
            // Units, limits and a float default apply to the percentages only.
            continue;
        }
        EXPECT_EQ(QdkParamInfo_DefaultFloat(p), d.value) << d.key;
        EXPECT_STREQ(QdkParamInfo_Units(p), "%");
        ASSERT_TRUE(QdkParamInfo_HasMinFloat(p) && QdkParamInfo_HasMaxFloat(p)) << d.key;
        EXPECT_EQ(QdkParamInfo_MinFloat(p), 0.0);
        EXPECT_EQ(QdkParamInfo_MaxFloat(p), 100.0);
    }
    // Index 3 shows that the layer's parameters start directly after the three own ones.
    EXPECT_STREQ(QdkParamInfo_Key(QdkParamsInfo_At(params, 3)), "RegionCount");

    // At most 16 regions, with the layer's own names.
    QdkParamInfo count = QdkParamsInfo_Find(params, "RegionCount");
    // Option i has the value i + 1, so the choices run from 1 to 16 and zero regions cannot be
    // chosen. The region keys count from zero: 16 regions end at RectangleRegion15, and looking up
    // RectangleRegion16 must give null.
    ASSERT_EQ(QdkParamInfo_OptionCount(count), 16u);
    EXPECT_EQ(QdkParamInfo_OptionValueAt(count, 0), 1);
    EXPECT_EQ(QdkParamInfo_OptionValueAt(count, 15), 16);
    EXPECT_NE(QdkParamsInfo_Find(params, "RectangleRegion15"), nullptr);
    EXPECT_EQ(QdkParamsInfo_Find(params, "RectangleRegion16"), nullptr);
    EXPECT_EQ(QdkParamsInfo_Find(params, "UseRegion"), nullptr);
    EXPECT_EQ(QdkToolInfo_InputCount(info), 16u);   // one mask source per region

    struct Output
    {
        const char* key;
        const char* label;
        // Holds the value type for a measurement but the output kind for a feature; the two loops
        // below compare it with different getters.
        k32s type;
    };
    // The order is that of the Position enum in PloverRig.h, which the frame tests use as output
    // indexes. Moving a measurement means changing both.
    const Output measurements[] = {{"XAngle", "X Angle", 4},     {"YAngle", "Y Angle", 5},
                                   {"ZOffset", "Z Offset", 3},   {"Std", "Standard Deviation", 0},
                                   {"MinError", "Min Error", 0}, {"MaxError", "Max Error", 0},
                                   {"XNormal", "X Normal", 0},   {"YNormal", "Y Normal", 0},
                                   {"ZNormal", "Z Normal", 0},   {"Distance", "Distance", 0}};
    ASSERT_EQ(QdkToolInfo_MeasurementCount(info), 10u);
    for (kSize i = 0; i < 10; ++i)
    {
        QdkMeasurementInfo m = QdkToolInfo_MeasurementAt(info, i);
        EXPECT_STREQ(QdkToolOutputInfo_Key(m), measurements[i].key);
        EXPECT_STREQ(QdkToolOutputInfo_Label(m), measurements[i].label);
        // The kind is the same for all ten measurements; what tells them apart is the value type.
        EXPECT_EQ(QdkToolOutputInfo_Kind(m), 10);
        EXPECT_EQ(QdkMeasurementInfo_ValueType(m), measurements[i].type) << measurements[i].key;
    }
    const Output features[] = {{"Plane", "Plane", 0x204},
                               {"MinErrorPoint", "Min Error Point", 0x201},
                               {"MaxErrorPoint", "Max Error Point", 0x201}};
    ASSERT_EQ(QdkToolInfo_FeatureCount(info), 3u);
    for (kSize i = 0; i < 3; ++i)
    {
        QdkFeatureInfo f = QdkToolInfo_FeatureAt(info, i);
        EXPECT_STREQ(QdkToolOutputInfo_Key(f), features[i].key);
        EXPECT_STREQ(QdkToolOutputInfo_Label(f), features[i].label);
        // For features the kind itself differs: 0x204 for the plane, 0x201 for both points.
        EXPECT_EQ(QdkToolOutputInfo_Kind(f), features[i].type);
    }
    EXPECT_EQ(QdkToolInfo_DataOutputCount(info), 0u);
    kObject_Destroy(info);
}

TEST(PloverDescription, FailureKeepsWhatWasDeclared)
{
    LogCapture log;
    QdkToolInfo info = kNULL;
    // The fault hits the second call: PercentileFilter is added by the first, PercentileHigh
    // fails, and nothing after it is declared.
    const kStatus status = DescribeWithFault(PlaneType(), "QdkToolInfo_AddParam", 2, kERROR_MEMORY, &info);
    EXPECT_EQ(status, kERROR_MEMORY);
    // The description is handed out in spite of the error status, so the test still has to destroy
    // it.
    ASSERT_NE(info, nullptr);

    QdkParamsInfo params = QdkToolInfo_Params(info);
    ASSERT_EQ(QdkParamsInfo_Count(params), 1u);
    EXPECT_STREQ(QdkParamInfo_Key(QdkParamsInfo_At(params, 0)), "PercentileFilter");
    EXPECT_EQ(QdkToolInfo_MeasurementCount(info), 0u);
    EXPECT_EQ(QdkToolInfo_FeatureCount(info), 0u);
    // The type name is there although the parameters failed, while the reference frame flag, true
    // in a full description, is still false. This pins the order of the steps: name before
    // parameters, flag after them.
    EXPECT_STREQ(QdkToolInfo_TypeName(info), "SurfacePlaneAdvanced");
    EXPECT_FALSE(QdkToolInfo_MultiRefFrameCompatible(info));
    EXPECT_TRUE(log.Has("status -995 in ./plover/plover"));
    EXPECT_TRUE(log.Has("function QdkSurfacePlane_VDescribe"));
    kObject_Destroy(info);

    // Every later step fails the same way: the failure is reported, the partial description kept.
    for (const char* call : {"QdkToolInfo_AddOutput", "QdkMeasurementInfo_SetValueType", "QdkParamInfo_SetUnits",
                             "QdkToolInfo_SetMultiRefFrameCompatible"})
    {
        // A new handle for each round, because each failing call hands out a description of its
        // own.
        QdkToolInfo partial = kNULL;
        EXPECT_EQ(DescribeWithFault(PlaneType(), call, 1, kERROR_MEMORY, &partial), kERROR_MEMORY) << call;
        EXPECT_NE(partial, nullptr) << call;
        kObject_Destroy(partial);
    }
}

TEST(PloverConfiguration, PercentilesShownExactlyWithTheFilter)
{
    Rig rig(Range());
    EXPECT_FALSE(QdkParam_AsBool(rig.Param("PercentileFilter")));
    EXPECT_TRUE(QdkParam_Used(rig.Param("PercentileFilter")));
    EXPECT_FALSE(QdkParam_Used(rig.Param("PercentileHigh")));
    EXPECT_FALSE(QdkParam_Used(rig.Param("PercentileLow")));

    // One rectangle region at first, fitted to the data source.
    EXPECT_EQ(QdkParam_AsInt(rig.Param("RegionCount")), 1);
    EXPECT_TRUE(QdkParam_Used(rig.Param("RectangleRegion0")));
    EXPECT_FALSE(QdkParam_Used(rig.Param("RectangleRegion1")));
    const QdkRegion3d64f* region = QdkParam_AsSurfaceRegion(rig.Param("RectangleRegion0"));
    EXPECT_DOUBLE_EQ(region->width, 4.0);   // half the smaller side of 10 x 8 mm
    // x is the region's edge, not its centre: -2 + 4 / 2 = 0, the middle of the map.
    EXPECT_DOUBLE_EQ(region->x, -2.0);

    rig.SetBool("PercentileFilter", true);
    EXPECT_TRUE(QdkParam_Used(rig.Param("PercentileHigh")));
    EXPECT_TRUE(QdkParam_Used(rig.Param("PercentileLow")));
    EXPECT_EQ(QdkParam_AsFloat(rig.Param("PercentileHigh")), 90.0);
    EXPECT_EQ(QdkParam_AsFloat(rig.Param("PercentileLow")), 10.0);
    // Hiding is checked as well as showing: the update has to set the state in both directions.
    rig.SetBool("PercentileFilter", false);
    EXPECT_FALSE(QdkParam_Used(rig.Param("PercentileHigh")));
    EXPECT_FALSE(QdkParam_Used(rig.Param("PercentileLow")));

    // Three regions are numbers 0 to 2, so 2 and 3 are the two sides of the limit.
    rig.SetInt("RegionCount", 3);
    EXPECT_TRUE(QdkParam_Used(rig.Param("RectangleRegion2")));
    EXPECT_FALSE(QdkParam_Used(rig.Param("RectangleRegion3")));

    // The measurements and features, whatever the configuration.
    ASSERT_EQ(QdkToolCfg_MeasurementCount(rig.Config()), 10u);
    EXPECT_STREQ(QdkMeasurementCfg_Name(QdkToolCfg_MeasurementAt(rig.Config(), 9)), "Distance");
    ASSERT_EQ(QdkToolCfg_FeatureCount(rig.Config()), 3u);
    EXPECT_EQ(QdkFeatureCfg_Kind(QdkToolCfg_FeatureAt(rig.Config(), 0)), 0x204);
}

TEST(PloverConfiguration, FailingShowStepLeavesTheRegionsAsTheyWere)
{
    Rig rig(Range());
    rig.SetInt("RegionCount", 2);
    // The starting point: with two regions, number 2 is hidden. Without this check, finding it
    // shown after the failure would prove nothing.
    ASSERT_FALSE(QdkParam_Used(rig.Param("RectangleRegion2")));

    LogCapture log;
    // The update reports the failure (the rig's Update throws on it).
    EXPECT_THROW(WithFault("QdkParam_SetUsed", 1, kERROR_MEMORY, [&] { rig.Update(); }), std::runtime_error);
    // The framework showed every parameter before the update, and the region layer never ran.
    EXPECT_TRUE(QdkParam_Used(rig.Param("RectangleRegion2")));
    EXPECT_TRUE(log.Has("function QdkSurfacePlane_VUpdateConfigInstanced"));

    // An update without the fault hides the region again, so the failed one leaves nothing lasting
    // behind.
    rig.Update();
    EXPECT_FALSE(QdkParam_Used(rig.Param("RectangleRegion2")));
}

TEST(PloverConfiguration, StartReadsThePercentilesOnlyWithTheFilter)
{
    Rig rig(Range());
    // The fields of the tool object are read directly, since the configuration does not show which
    // values a start took over.
    auto* tool = reinterpret_cast<QdkSurfacePlane>(rig.Tool());
    ASSERT_EQ(QdkParam_SetFloat(rig.Param("PercentileHigh"), 80.0), kOK);
    rig.Update();
    rig.Start();
    EXPECT_FALSE(tool->percentileFilter);
    // Neither the 80 just set nor the default 90: with the filter off, the start does not touch
    // the field.
    EXPECT_EQ(tool->percentileHigh, 0.0);   // as VInit left it
    EXPECT_EQ(tool->percentileLow, 0.0);

    rig.SetBool("PercentileFilter", true);
    // The rig stops a started tool before starting it again, so no Stop is needed between these
    // steps.
    rig.Start();
    // The 80 set while the parameter was hidden was kept and is read now; the low value is the
    // default.
    EXPECT_EQ(tool->percentileHigh, 80.0);
    EXPECT_EQ(tool->percentileLow, 10.0);

    // Off again: the values stay as they were.
    rig.SetBool("PercentileFilter", false);
    ASSERT_EQ(QdkParam_SetFloat(rig.Param("PercentileLow"), 30.0), kOK);
    rig.Start();
    // The parameter holds 30 by now, but the field keeps the 10 of the previous start.
    EXPECT_EQ(tool->percentileLow, 10.0);

    // A configuration switched on without an update of this tool object still filters.
    ASSERT_EQ(QdkParam_SetBool(rig.Param("PercentileFilter"), kTRUE), kOK);
    // No update has run, so the percentiles are still marked as not used. The start must go by the
    // filter's value and not by that mark; only then does it pick up the 30 set earlier.
    rig.Start();
    EXPECT_TRUE(tool->percentileFilter);
    EXPECT_EQ(tool->percentileLow, 30.0);
    EXPECT_EQ(tool->source, 0);
}
}
