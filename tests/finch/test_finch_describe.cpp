/*
 * Pins what the finch module declares to the host and how a new tool takes up its configuration.
 * The first test compares the loaded assembly and its method table with the base tool's; the
 * Describe tests then read label, parameters, measurements and feature through a rig's tool info.
 * The FinchConfig tests use the user-folder fixture, since the list of masters comes from that
 * folder, and follow values from the configuration into the tool's fields.
 */
#include "finch/FinchRig.h"

#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <kApi/kAssembly.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace FinchTest;

namespace
{
// The descriptions and parameters tested here do not depend on the heights, so a small map with
// data in each cell is enough.
QdkHost::HeightMap SmallMap()
{
    return MakeMap(40, 30, 0.1, kPoint3d64f{0, 0, 0}, [](double, double) { return true; });
}

const QdkHost::Module& FinchModule()
{
    for (const QdkHost::Module& module : Modules().Modules())
        if (module.name == "finch") return module;
    // Throwing lets the test fail with a reason, as there is no module to return a reference to.
    throw std::runtime_error("finch is not loaded");
}
}

TEST(FinchModule, AssemblyValuesAndMethods)
{
    const QdkHost::Module& module = FinchModule();
    EXPECT_EQ(module.assemblyVersion, "1.0.0.0");
    EXPECT_EQ(module.platformVersion, "6.1.32.12");
    EXPECT_STREQ(kAssembly_Name(module.assembly), "XoAsm_finch");
    // Heron is loaded first, yet the finch assembly itself names only QdkLib as a dependency.
    ASSERT_EQ(kAssembly_DependencyCount(module.assembly), 1u);
    EXPECT_STREQ(kAssembly_Name(kAssembly_DependencyAt(module.assembly, 0)), "QdkLib");
    ASSERT_EQ(module.tools.size(), 1u);
    EXPECT_EQ(module.tools[0].className, "finch");
    EXPECT_EQ(module.tools[0].name, "finch");

    const kType type = ContourType().type;
    // A slot whose function differs from the base type's is one the tool binds itself.
    for (kSize slot : {0, 9, 10, 11, 19, 20, 21, 22, 23, 26})
    {
        EXPECT_NE(QdkDriver_Method(type, slot), QdkDriver_Method(xkQdkTool_Type(), slot)) << "slot " << slot;
    }
    // Slots the tool does not bind stay the base's.
    EXPECT_EQ(QdkDriver_Method(type, 13), QdkDriver_Method(xkQdkTool_Type(), 13));
}

TEST(FinchDescribe, ToolInformation)
{
    Rig rig(SmallMap());
    QdkToolInfo info = rig.Info();
    EXPECT_STREQ(QdkToolInfo_Label(info), "Surface Contour Matching");
    EXPECT_STREQ(QdkToolInfo_TypeName(info), "finch");
    EXPECT_FALSE(QdkToolInfo_AutoVersionEnabled(info));
    EXPECT_STREQ(QdkToolInfo_Version(info), "Version00");
    EXPECT_TRUE(QdkToolInfo_MultiRefFrameCompatible(info));
    EXPECT_EQ(QdkToolInfo_SourceType(info), QDK_DATA_TYPE_UNIFORM_SURFACE);
    ASSERT_EQ(QdkToolInfo_SourceOptionCount(info), 4u);
    for (kSize i = 0; i < 4; ++i) EXPECT_EQ(QdkToolInfo_SourceOptionAt(info, i), (k32s)i);
    for (k32s kind = 0; kind < QDK_ANCHOR_COUNT; ++kind) EXPECT_FALSE(QdkToolInfo_AnchoringEnabled(info, kind));
}

TEST(FinchDescribe, ParametersInOrderWithTheirDeclarations)
{
    Rig rig(SmallMap());
    QdkParamsInfo params = QdkToolInfo_Params(rig.Info());
    struct Expected
    {
        const char* key;
        const char* label;
        QdkParamType type;
    };
    // Compared by index, so the order of the rows is part of the check. The keys are the names the
    // configuration is looked up by and have to match letter for letter, odd spellings included.
    const Expected expected[] = {
        {"MasterFile", "Master File", QDK_PARAM_TYPE_INT},
        {"MasterFilesString", "MasterFilesString", QDK_PARAM_TYPE_STRING},
        {"MasterOperation", "Master Operation", QDK_PARAM_TYPE_INT},
        {"AngleRange", "Angle Range", QDK_PARAM_TYPE_FLOAT},
        {"AngleRecision", "Angle Resolution", QDK_PARAM_TYPE_FLOAT},
        {"SmoothHlfWnd", "Smoothing Kernel", QDK_PARAM_TYPE_INT},
        {"DisplayDebug", "Display Contour", QDK_PARAM_TYPE_BOOL},
    };
    // An assertion, because the loop below indexes both lists with this count.
    ASSERT_EQ(QdkParamsInfo_Count(params), std::size(expected));
    for (kSize i = 0; i < std::size(expected); ++i)
    {
        QdkParamInfo p = QdkParamsInfo_At(params, i);
        EXPECT_STREQ(QdkParamInfo_Key(p), expected[i].key);
        EXPECT_STREQ(QdkParamInfo_Label(p), expected[i].label);
        EXPECT_EQ(QdkParamInfo_Type(p), expected[i].type) << expected[i].key;
        EXPECT_TRUE(QdkParamInfo_IsOptional(p)) << expected[i].key;
    }

    EXPECT_EQ(QdkParamInfo_DefaultInt(QdkParamsInfo_Find(params, "MasterFile")), 0);
    EXPECT_STREQ(QdkParamInfo_DefaultString(QdkParamsInfo_Find(params, "MasterFilesString")), "");

    QdkParamInfo op = QdkParamsInfo_Find(params, "MasterOperation");
    EXPECT_EQ(QdkParamInfo_DefaultInt(op), 0);
    // The numbers matter beyond the text: a configuration asks for Save with 1 and for Delete with
    // 2.
    ASSERT_EQ(QdkParamInfo_OptionCount(op), 3u);
    const char* texts[] = {"Normal", "Save", "Delete"};
    for (kSize i = 0; i < 3; ++i)
    {
        EXPECT_EQ(QdkParamInfo_OptionValueAt(op, i), (k32s)i);
        EXPECT_STREQ(QdkParamInfo_OptionTextAt(op, i), texts[i]);
    }

    struct Limits
    {
        const char* key;
        double value, minimum, maximum;
    };
    // Rows give default, minimum and maximum; both values are in degrees, so the range may reach a
    // full turn of 360.
    for (const Limits& l : {Limits{"AngleRange", 10.0, 0.0, 360.0}, Limits{"AngleRecision", 0.1, 0.0, 5.0}})
    {
        QdkParamInfo p = QdkParamsInfo_Find(params, l.key);
        EXPECT_EQ(QdkParamInfo_DefaultFloat(p), l.value) << l.key;
        ASSERT_TRUE(QdkParamInfo_HasMinFloat(p) && QdkParamInfo_HasMaxFloat(p)) << l.key;
        EXPECT_EQ(QdkParamInfo_MinFloat(p), l.minimum);
        EXPECT_EQ(QdkParamInfo_MaxFloat(p), l.maximum);
        EXPECT_STREQ(QdkParamInfo_Units(p), "deg.");
    }

    QdkParamInfo smooth = QdkParamsInfo_Find(params, "SmoothHlfWnd");
    EXPECT_EQ(QdkParamInfo_DefaultInt(smooth), 4);
    ASSERT_TRUE(QdkParamInfo_HasMinInt(smooth));
    EXPECT_EQ(QdkParamInfo_MinInt(smooth), 0);
    // Zero is allowed and no upper limit is declared, so a large window is not stopped by the
    // declaration.
    EXPECT_FALSE(QdkParamInfo_HasMaxInt(smooth));
    EXPECT_STREQ(QdkParamInfo_Units(smooth), "pts");
    EXPECT_FALSE(QdkParamInfo_DefaultBool(QdkParamsInfo_Find(params, "DisplayDebug")));
}

TEST(FinchDescribe, MeasurementsThenTheCentreFeature)
{
    Rig rig(SmallMap());
    QdkToolInfo info = rig.Info();
    ASSERT_EQ(QdkToolInfo_MeasurementCount(info), 3u);
    // The order matches the Position enum in the rig header, whose values index the results of a
    // frame.
    const char* keys[] = {"X", "Y", "Angle"};
    const char* labels[] = {"X", "Y", "Z Angle"};
    const k32s types[] = {QDK_VALUE_TYPE_X, QDK_VALUE_TYPE_Y, QDK_VALUE_TYPE_ANGLE};
    for (kSize i = 0; i < 3; ++i)
    {
        QdkMeasurementInfo m = QdkToolInfo_MeasurementAt(info, i);
        EXPECT_STREQ(QdkToolOutputInfo_Key(m), keys[i]);
        EXPECT_STREQ(QdkToolOutputInfo_Label(m), labels[i]);
        EXPECT_EQ(QdkMeasurementInfo_ValueType(m), types[i]);
    }
    ASSERT_EQ(QdkToolInfo_FeatureCount(info), 1u);
    QdkFeatureInfo f = QdkToolInfo_FeatureAt(info, 0);
    EXPECT_EQ(QdkToolOutputInfo_Kind(f), QDK_DATA_TYPE_FEATURE_POINT);
    EXPECT_STREQ(QdkToolOutputInfo_Key(f), "FeatureCenter");
    EXPECT_STREQ(QdkToolOutputInfo_Label(f), "Object Center");
    // Three measurements plus one feature; the data outputs are counted apart.
    EXPECT_EQ(QdkToolInfo_OutputCount(info), 4u);
    EXPECT_EQ(QdkToolInfo_DataOutputCount(info), 0u);
}

class FinchConfig : public FinchFixture
{
};

TEST_F(FinchConfig, NewConfigurationHidesTheNameAndOffersNoFileYet)
{
    Rig rig(SmallMap());
    QdkParam file = rig.Param("MasterFile");
    // With an empty user folder, index 0 is only the default and points at no file.
    EXPECT_EQ(QdkParam_AsInt(file), 0);
    EXPECT_TRUE(QdkParam_Used(file));
    // The stored file name is kept as a parameter but marked unused, which hides it from the user.
    EXPECT_FALSE(QdkParam_Used(rig.Param("MasterFilesString")));
    EXPECT_STREQ(QdkParam_AsString(rig.Param("MasterFilesString")), "");
    EXPECT_EQ(QdkParam_AsInt(rig.Param("MasterOperation")), 0);
    EXPECT_EQ(rig.Self()->pendingMasterOperation, 0);
    EXPECT_TRUE(UserFiles().empty());
}

TEST_F(FinchConfig, StartReadsTheParameters)
{
    Rig rig(SmallMap());
    // These calls write the configuration and no Update follows, so the values reach the fields
    // only when Start reads them.
    QdkToolCfg_SetSource(rig.Config(), 2);
    QdkParam_SetFloat(rig.Param("AngleRange"), 20.0);
    QdkParam_SetFloat(rig.Param("AngleRecision"), 0.25);
    QdkParam_SetInt(rig.Param("SmoothHlfWnd"), 7);
    QdkParam_SetBool(rig.Param("DisplayDebug"), kTRUE);
    QdkParam_SetInt(rig.Param("MasterFile"), 3);
    rig.Start();
    finch self = rig.Self();
    EXPECT_EQ(self->source, 2);
    EXPECT_EQ(self->angleRange, 20.0);
    EXPECT_EQ(self->angleResolution, 0.25);
    EXPECT_EQ(self->smoothHalfWindow, 7);
    EXPECT_TRUE(self->displayContour);
    // Start copies the index without checking it against the list, which is empty here, so no
    // master is held yet.
    EXPECT_EQ(self->selectedMasterIndex, 3);
    EXPECT_EQ(finch_MasterLength(self), 0u);
}
