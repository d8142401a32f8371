/* The tool framework: description, configuration, tool objects, inputs, anchors and outputs. */
#include "QdkFixture.h"
#include <cstring>

using testtool::Seen;

namespace
{
struct Tool
{
    QdkTool tool = nullptr;
    QdkToolCfg config = nullptr;
};

/* A tool with a new configuration, destroyed with the returned guard. */
class ToolGuard
{
public:
    // NewConfig also runs the tool's new-configuration callback and one update. A case therefore
    // starts with updateCalls at 1, Count at 5 instead of the declared 3, and Gain and MaskA
    // already hidden. The checks here are non-fatal, because a constructor cannot use ASSERT; a
    // failed construction shows up again in the case that uses the handles.
    ToolGuard(QdkToolInfo info, QdkSensorInfo sensor = nullptr, kAlloc alloc = nullptr)
    {
        EXPECT_EQ(QdkDriver_ConstructTool(&tool, testtool::Type(), info, sensor, alloc), kOK);
        EXPECT_EQ(QdkDriver_NewConfig(tool, &config, alloc), kOK);
    }
    ~ToolGuard()
    {
        // Gives back only the guard's reference. The tool holds another one to its current
        // configuration, which goes with the tool on the next line.
        if (config) kObject_Destroy(config);
        if (tool) QdkDriver_DestroyTool(tool);
    }
    QdkTool tool = nullptr;
    QdkToolCfg config = nullptr;
};
}

/* ---- description -------------------------------------------------------------------------------- */

TEST_F(QdkFixture, DescriptionKeepsEverythingInCallOrder)
{
    // Describe returns a kept handle, so the info and everything reached through it stay valid
    // until TearDown.
    QdkToolInfo info = Describe();
    EXPECT_STREQ(QdkToolInfo_Label(info), "Test Tool");
    EXPECT_STREQ(QdkToolInfo_TypeName(info), "TestTool");
    EXPECT_EQ(QdkToolInfo_SourceType(info), QDK_DATA_TYPE_UNIFORM_SURFACE);
    // The options come back as 1, then 0. The order matters beyond this check, because a new
    // configuration takes its source from the first option.
    ASSERT_EQ(QdkToolInfo_SourceOptionCount(info), 2u);
    EXPECT_EQ(QdkToolInfo_SourceOptionAt(info, 0), 1);
    EXPECT_EQ(QdkToolInfo_SourceOptionAt(info, 1), 0);
    EXPECT_TRUE(QdkToolInfo_AnchoringEnabled(info, QDK_ANCHOR_X));
    EXPECT_TRUE(QdkToolInfo_AnchoringEnabled(info, QDK_ANCHOR_Y));
    EXPECT_FALSE(QdkToolInfo_AnchoringEnabled(info, QDK_ANCHOR_Z));
    // 4 lies past the anchor kinds. Asking about it answers false, while trying to enable it is an
    // error, as the refusal test below checks.
    EXPECT_FALSE(QdkToolInfo_AnchoringEnabled(info, 4));
    EXPECT_TRUE(QdkToolInfo_MultiRefFrameCompatible(info));
    EXPECT_FALSE(QdkToolInfo_AutoVersionEnabled(info));
    EXPECT_STREQ(QdkToolInfo_Version(info), "1.0");
    EXPECT_FALSE(QdkToolInfo_IsInternal(info));

    struct Expected { const char* key; QdkParamType type; };
    // Inputs are entries in the same list as ordinary parameters. MaskA is second, while Center
    // and MaskB come last, so the input positions 0, 1 and 2 checked further down match parameter
    // positions 1, 10 and 11.
    const Expected order[] = {
        {"Count", QDK_PARAM_TYPE_INT}, {"MaskA", QDK_PARAM_TYPE_INPUT}, {"Gain", QDK_PARAM_TYPE_FLOAT},
        {"UseRegion", QDK_PARAM_TYPE_BOOL}, {"Region", QDK_PARAM_TYPE_SURFACE_REGION}, {"Name", QDK_PARAM_TYPE_STRING},
        {"Ref2d", QDK_PARAM_TYPE_SURFACE_REGION_2D}, {"Prof", QDK_PARAM_TYPE_PROFILE_REGION},
        {"Feat", QDK_PARAM_TYPE_GEOMETRIC_FEATURE}, {"Poly", QDK_PARAM_TYPE_POINT_SET_REGION},
        {"Center", QDK_PARAM_TYPE_INPUT}, {"MaskB", QDK_PARAM_TYPE_INPUT},
    };
    QdkParamsInfo params = QdkToolInfo_Params(info);
    // Fatal, because the loop below runs to the reported count and indexes the table with it. A
    // larger count would read past the end of the table.
    ASSERT_EQ(QdkParamsInfo_Count(params), sizeof(order) / sizeof(order[0]));
    for (kSize i = 0; i < QdkParamsInfo_Count(params); ++i)
    {
        SCOPED_TRACE(order[i].key);
        EXPECT_STREQ(QdkParamInfo_Key(QdkParamsInfo_At(params, i)), order[i].key);
        EXPECT_EQ(QdkParamInfo_Type(QdkParamsInfo_At(params, i)), order[i].type);
    }

    // Options in call order, not sorted by value.
    QdkParamInfo count = QdkParamsInfo_Find(params, "Count");
    ASSERT_EQ(QdkParamInfo_OptionCount(count), 3u);
    const k32s values[] = {2, 0, 1};
    const char* texts[] = {"Two", "Zero", "One"};
    for (kSize i = 0; i < 3; ++i)
    {
        EXPECT_EQ(QdkParamInfo_OptionValueAt(count, i), values[i]);
        EXPECT_STREQ(QdkParamInfo_OptionTextAt(count, i), texts[i]);
    }
    EXPECT_STREQ(QdkParamInfo_Label(count), "Number");
    EXPECT_EQ(QdkParamInfo_DefaultInt(count), 3);
    // Integer and floating bounds have separate flags. Count has both integer bounds, and the last
    // check of this block makes sure that they do not show up as a floating minimum.
    EXPECT_TRUE(QdkParamInfo_HasMinInt(count) && QdkParamInfo_HasMaxInt(count));
    EXPECT_EQ(QdkParamInfo_MinInt(count), 0);
    EXPECT_EQ(QdkParamInfo_MaxInt(count), 10);
    EXPECT_FALSE(QdkParamInfo_HasMinFloat(count));

    QdkParamInfo gain = QdkParamsInfo_Find(params, "Gain");
    EXPECT_EQ(QdkParamInfo_DefaultFloat(gain), 1.5);
    EXPECT_STREQ(QdkParamInfo_Units(gain), "mm");
    EXPECT_EQ(QdkParamInfo_MinFloat(gain), -1.0);
    EXPECT_EQ(QdkParamInfo_MaxFloat(gain), 2.0);
    EXPECT_TRUE(QdkParamInfo_ConfigOptional(QdkParamsInfo_Find(params, "UseRegion")));
    EXPECT_TRUE(QdkParamInfo_IsOptional(QdkParamsInfo_Find(params, "MaskA")));
    EXPECT_TRUE(QdkParamInfo_SurfaceRegionZAngleEnabled(QdkParamsInfo_Find(params, "Region")));
    const QdkRegion3d64f* region = QdkParamInfo_DefaultSurfaceRegion(QdkParamsInfo_Find(params, "Region"));
    // The getter returns null for a parameter without such a default, so the case has to stop here
    // before the fields are read.
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->length, 5.0);
    EXPECT_EQ(region->zAngle, 7.0);
    EXPECT_STREQ(QdkParamInfo_DefaultString(QdkParamsInfo_Find(params, "Name")), "abc");
    EXPECT_EQ(QdkParamInfo_DefaultProfileRegion(QdkParamsInfo_Find(params, "Prof"))->height, 6.0);
    EXPECT_EQ(QdkParamInfo_DefaultSurfaceRegion2D(QdkParamsInfo_Find(params, "Ref2d"))->length, 4.0);
    QdkParamInfo feat = QdkParamsInfo_Find(params, "Feat");
    // A geometric feature parameter is read through the integer getters. Its value is -1 until
    // something is set, both here in the declaration and later in a new configuration.
    EXPECT_EQ(QdkParamInfo_DefaultInt(feat), -1);
    ASSERT_EQ(QdkParamInfo_DataTypeCount(feat), 2u);
    EXPECT_EQ(QdkParamInfo_DataTypeAt(feat, 0), QDK_FEATURE_TYPE_PLANE);
    EXPECT_EQ(QdkParamInfo_DataTypeAt(feat, 1), QDK_FEATURE_TYPE_POINT);
    // A getter of another type gives nothing.
    EXPECT_EQ(QdkParamInfo_DefaultSurfaceRegion(count), nullptr);

    ASSERT_EQ(QdkToolInfo_InputCount(info), 3u);
    EXPECT_STREQ(QdkParamInfo_Key(QdkToolInfo_InputAt(info, 0)), "MaskA");
    EXPECT_STREQ(QdkParamInfo_Key(QdkToolInfo_InputAt(info, 1)), "Center");
    EXPECT_EQ(QdkParamInfo_DataType(QdkToolInfo_InputAt(info, 1)), QDK_DATA_TYPE_FEATURE_POINT);
    EXPECT_STREQ(QdkParamInfo_Key(QdkToolInfo_InputAt(info, 2)), "MaskB");

    // Outputs: all in call order, each kind numbered on its own.
    const char* outputs[] = {"X", "Point", "Y", "Surface", "Plane", "Text"};
    // Numbers restart for measurements, features and data outputs. X and Y are measurements 0 and
    // 1, Point and Plane are features 0 and 1, Surface and Text are data outputs 0 and 1. Read in
    // call order that gives 0, 0, 1, 0, 1, 1.
    const k32s kindIndex[] = {0, 0, 1, 0, 1, 1};
    ASSERT_EQ(QdkToolInfo_OutputCount(info), 6u);
    for (kSize i = 0; i < 6; ++i)
    {
        EXPECT_STREQ(QdkToolOutputInfo_Key(QdkToolInfo_OutputAt(info, i)), outputs[i]);
        EXPECT_EQ(QdkToolOutputInfo_KindIndex(QdkToolInfo_OutputAt(info, i)), kindIndex[i]);
    }
    ASSERT_EQ(QdkToolInfo_MeasurementCount(info), 2u);
    EXPECT_STREQ(QdkToolOutputInfo_Label(QdkToolInfo_MeasurementAt(info, 1)), "Y Label");
    // X and Y are apart in the full output list, at 0 and 2, but next to each other among the
    // measurements, at 0 and 1.
    EXPECT_EQ(QdkMeasurementInfo_ValueType(QdkToolInfo_MeasurementAt(info, 0)), QDK_VALUE_TYPE_X);
    EXPECT_EQ(QdkMeasurementInfo_ValueType(QdkToolInfo_MeasurementAt(info, 1)), QDK_VALUE_TYPE_Y);
    ASSERT_EQ(QdkToolInfo_FeatureCount(info), 2u);
    EXPECT_EQ(QdkToolOutputInfo_Kind(QdkToolInfo_FeatureAt(info, 1)), QDK_DATA_TYPE_FEATURE_PLANE);
    ASSERT_EQ(QdkToolInfo_DataOutputCount(info), 2u);
    EXPECT_TRUE(QdkToolDataOutputInfo_HasIntensity(QdkToolInfo_DataOutputAt(info, 0)));
    EXPECT_FALSE(QdkToolDataOutputInfo_HasIntensity(QdkToolInfo_DataOutputAt(info, 1)));
}

// Works on an empty description of its own, not on the test tool's. One parameter is accepted, so
// the count at the end shows whether a refused call left an entry behind.
TEST_F(QdkFixture, DescriptionRefusesWhatItCannotHold)
{
    QdkToolInfo info = Keep([] { QdkToolInfo i = nullptr; QdkToolInfo_Construct(&i, nullptr); return i; }());
    k32s one = 1;
    QdkParamInfo p = nullptr;
    EXPECT_EQ(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_INT, "A", "A", &one, &p), kOK);
    // The key alone decides: another label does not make the entry different. A null result
    // pointer is accepted, so the error comes from the repeated key.
    EXPECT_EQ(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_INT, "A", "again", &one, nullptr), kERROR_ALREADY_EXISTS);
    // Inputs share the key space of the parameters, since both live in one list. An input named
    // like an existing parameter would make a lookup by key ambiguous.
    EXPECT_EQ(QdkToolInfo_AddInput(info, QDK_DATA_TYPE_UNIFORM_SURFACE, "A", "clash", nullptr), kERROR_ALREADY_EXISTS);
    EXPECT_EQ(QdkToolInfo_AddParam(info, 99, "B", "B", nullptr, nullptr), kERROR_PARAMETER);
    EXPECT_EQ(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_INT, "", "empty", nullptr, nullptr), kERROR_PARAMETER);
    EXPECT_EQ(QdkToolInfo_EnableAnchoring(info, 4, kTRUE), kERROR_PARAMETER);
    QdkToolOutputInfo surface = nullptr;
    ASSERT_EQ(QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_UNIFORM_SURFACE, "S", "S", &surface), kOK);
    // Two different refusals for a value type. A surface output is an output handle of the wrong
    // kind and gives a mismatch; a parameter handle, tried at the end, is not an output at all and
    // gives a parameter error.
    EXPECT_EQ(QdkMeasurementInfo_SetValueType(surface, 1), kERROR_MISMATCH);
    // Only the first "A" is in the list. The surface declared above is an output and does not
    // count as a parameter.
    EXPECT_EQ(QdkParamsInfo_Count(QdkToolInfo_Params(info)), 1u);
    // A parameter handle is not an output handle.
    EXPECT_EQ(QdkMeasurementInfo_SetValueType(p, 1), kERROR_PARAMETER);
}

/* ---- configuration ---------------------------------------------------------------------------- */

TEST_F(QdkFixture, NewConfigurationHoldsTheDeclarationsBeforeTheToolSeesIt)
{
    QdkToolInfo info = Describe();
    ToolGuard t(info);
    // The record that the test tool's callbacks write to. SetUp resets the test tool, so the
    // counts belong to this case alone. The fields ending in OnNew hold what the callback found on
    // entry, before it changed anything.
    auto& seen = Seen();
    EXPECT_EQ(seen.newConfigCalls, 1);
    EXPECT_TRUE(seen.configWasToolsOnNew);
    // The declared default, seen by the callback. The same parameter reads 5 further down, after
    // the callback has changed it, so the two checks together fix the order: defaults first, then
    // the tool.
    EXPECT_EQ(seen.countOnNew, 3);
    EXPECT_EQ(seen.gainOnNew, 1.5);
    EXPECT_EQ(seen.useRegionOnNew, kTRUE);
    EXPECT_EQ(seen.regionOnNew.x, 1.0);
    EXPECT_EQ(seen.regionOnNew.zAngle, 7.0);
    EXPECT_EQ(seen.measurementsOnNew, (std::vector<std::string>{"X", "Y"}));
    // Declared measurements exist from the start but are disabled. Features and data outputs start
    // disabled too, which is why the output tests enable what they want to receive.
    EXPECT_EQ(seen.measurementsEnabledOnNew, (std::vector<bool>{false, false}));
    EXPECT_EQ(seen.featuresOnNew, 2u);
    EXPECT_EQ(seen.dataOutputsOnNew, 2u);

    // After the new configuration: the tool's own change, the update's hiding.
    QdkParams params = QdkToolCfg_Parameters(t.config);
    EXPECT_EQ(QdkParam_AsInt(QdkParams_Find(params, "Count")), 5);
    EXPECT_EQ(seen.updateCalls, 1);
    // Hidden by the test tool's update, which has run once by now. Count was left alone by it and
    // still reads as used.
    EXPECT_FALSE(QdkParam_Used(QdkParams_Find(params, "Gain")));
    EXPECT_TRUE(QdkParam_Used(QdkParams_Find(params, "Count")));
    EXPECT_EQ(QdkTool_Config(t.tool), t.config);
    EXPECT_STREQ(QdkParam_AsString(QdkParams_Find(params, "Name")), "abc");
    EXPECT_EQ(QdkParam_AsInt(QdkParams_Find(params, "Feat")), -1);
    EXPECT_EQ(QdkParam_AsSurfaceRegion2D(QdkParams_Find(params, "Ref2d"))->x, 1.0);
    EXPECT_EQ(QdkParam_AsProfileRegion(QdkParams_Find(params, "Prof"))->z, 3.0);
    EXPECT_EQ(QdkParams_Find(params, "Missing"), nullptr);
    EXPECT_EQ(QdkToolCfg_Source(t.config), 1);   // the first source option
}

// The framework sets all used flags before it calls the tool's update, so an update only has to
// hide what does not apply. A tool that hid a parameter under one setting does not have to show it
// again under another.
TEST_F(QdkFixture, EveryParameterIsUsedAgainBeforeEachUpdate)
{
    QdkToolInfo info = Describe();
    ToolGuard t(info);
    QdkParams params = QdkToolCfg_Parameters(t.config);
    // Precondition: the update that ran inside ToolGuard has already hidden both entries. Without
    // that, a framework that never restored the flags could still pass.
    ASSERT_FALSE(QdkParam_Used(QdkParams_Find(params, "Gain")));
    ASSERT_FALSE(QdkParam_Used(QdkParams_Find(params, "MaskA")));
    // The second round starts from the flags that the first update left, so it shows that the
    // restoring happens on every update and not just the first.
    for (int round = 0; round < 2; ++round)
    {
        // Hidden from outside. The tool's update does not touch Count, so finding it used
        // afterwards can only come from the framework's reset.
        QdkParam_SetUsed(QdkParams_Find(params, "Count"), kFALSE);
        EXPECT_EQ(QdkDriver_UpdateConfig(t.tool, t.config), kOK);
        EXPECT_TRUE(Seen().allUsedOnUpdate);
        EXPECT_TRUE(QdkParam_Used(QdkParams_Find(params, "Count")));
        EXPECT_FALSE(QdkParam_Used(QdkParams_Find(params, "Gain")));
    }
    // One update from ToolGuard and two from the loop.
    EXPECT_EQ(Seen().updateCalls, 3);
}

TEST_F(QdkFixture, AddedInputIsAParameterEntryWithAUsedFlag)
{
    QdkToolInfo info = Describe();
    ToolGuard t(info);
    QdkParams params = QdkToolCfg_Parameters(t.config);
    // MaskB and not MaskA, because the update hides MaskA and the check for a used flag would fail
    // at once.
    QdkParam mask = QdkParams_Find(params, "MaskB");
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(QdkParam_Type(mask), QDK_PARAM_TYPE_INPUT);
    EXPECT_EQ(QdkParamInfo_DataType(QdkParam_Info(mask)), QDK_DATA_TYPE_UNIFORM_SURFACE);
    EXPECT_TRUE(QdkParam_Used(mask));
    EXPECT_EQ(QdkParam_SetUsed(mask, kFALSE), kOK);
    EXPECT_FALSE(QdkParam_Used(mask));
    // An input's value goes through the integer getter and setter. It reads -1 until one is set,
    // and the setter works even while the entry is hidden, as it is here.
    EXPECT_EQ(QdkParam_AsInt(mask), -1);
    EXPECT_EQ(QdkParam_SetInt(mask, 2), kOK);
    EXPECT_EQ(QdkParam_AsInt(mask), 2);
}

TEST_F(QdkFixture, MeasurementsAreAddedAtTheEndAndRemovedWithAShift)
{
    QdkToolInfo info = Describe();
    ToolGuard t(info);
    QdkMeasurementCfg added = nullptr;
    ASSERT_EQ(QdkToolCfg_AddMeasurement(t.config, "AverageHeight", &added), kOK);
    // The name need not match a declaration. With X and Y already there the two new ones take
    // indices 2 and 3, and a caller that does not need the handle may pass null.
    ASSERT_EQ(QdkToolCfg_AddMeasurement(t.config, "NotDeclared", nullptr), kOK);
    ASSERT_EQ(QdkToolCfg_MeasurementCount(t.config), 4u);
    EXPECT_EQ(QdkToolCfg_MeasurementAt(t.config, 2), added);
    EXPECT_STREQ(QdkMeasurementCfg_Name(added), "AverageHeight");
    EXPECT_FALSE(QdkMeasurementCfg_Enabled(added));
    // Renamed before the removal, so the list of names below also shows that an entry keeps its
    // changes when it moves.
    EXPECT_EQ(QdkMeasurementCfg_SetName(added, "Avg"), kOK);

    // Ids are taken before the removal, because indices shift and names can change. Removing index
    // 1 (Y) moves Avg from 2 to 1, where it must still carry ids[2].
    k32s ids[4];
    for (kSize i = 0; i < 4; ++i) ids[i] = QdkMeasurementCfg_Id(QdkToolCfg_MeasurementAt(t.config, i));
    EXPECT_EQ(QdkToolCfg_RemoveMeasurement(t.config, 1), kOK);
    const char* names[] = {"X", "Avg", "NotDeclared"};
    ASSERT_EQ(QdkToolCfg_MeasurementCount(t.config), 3u);
    for (kSize i = 0; i < 3; ++i) EXPECT_STREQ(QdkMeasurementCfg_Name(QdkToolCfg_MeasurementAt(t.config, i)), names[i]);
    EXPECT_EQ(QdkMeasurementCfg_Id(QdkToolCfg_MeasurementAt(t.config, 1)), ids[2]);
    EXPECT_NE(ids[2], ids[3]);
    // Index 3 was valid until the removal and is now one past the end. Removing there is an error,
    // reading there gives null.
    EXPECT_EQ(QdkToolCfg_RemoveMeasurement(t.config, 3), kERROR_PARAMETER);
    EXPECT_EQ(QdkToolCfg_MeasurementAt(t.config, 3), nullptr);
    // NotDeclared was at 3 before Y went away. A position found by name is good only until the
    // next removal.
    EXPECT_EQ(QdkToolCfg_MeasurementIndexByName(t.config, "NotDeclared"), 2);
}

// Walks the setters on one configuration. Later checks build on earlier ones: Count keeps the 5
// that the tool gave it, and the region variable is used again for the refused calls.
TEST_F(QdkFixture, ParameterValuesOfEveryKind)
{
    QdkToolInfo info = Describe();
    ToolGuard t(info);
    QdkParams params = QdkToolCfg_Parameters(t.config);
    QdkParam count = QdkParams_Find(params, "Count");
    QdkParam gain = QdkParams_Find(params, "Gain");
    QdkParam use = QdkParams_Find(params, "UseRegion");
    QdkParam region = QdkParams_Find(params, "Region");
    QdkParam name = QdkParams_Find(params, "Name");
    QdkParam poly = QdkParams_Find(params, "Poly");

    EXPECT_EQ(QdkParam_SetFloat(gain, -0.25), kOK);
    EXPECT_EQ(QdkParam_AsFloat(gain), -0.25);
    EXPECT_EQ(QdkParam_SetBool(use, kFALSE), kOK);
    EXPECT_EQ(QdkParam_AsBool(use), kFALSE);
    // Seven different numbers, so a dropped or exchanged field shows in the comparison of the
    // bytes.
    QdkRegion3d64f r = {9, 8, 7, 6, 5, 4, 3};
    EXPECT_EQ(QdkParam_SetSurfaceRegion(region, &r), kOK);
    EXPECT_EQ(std::memcmp(QdkParam_AsSurfaceRegion(region), &r, sizeof(r)), 0);
    EXPECT_EQ(QdkParam_SetString(name, "master-1"), kOK);
    EXPECT_STREQ(QdkParam_AsString(name), "master-1");

    // Another type is refused and leaves the value; null is refused.
    EXPECT_EQ(QdkParam_SetFloat(count, 1.0), kERROR_MISMATCH);
    EXPECT_EQ(QdkParam_SetSurfaceRegion(gain, &r), kERROR_MISMATCH);
    EXPECT_EQ(QdkParam_SetSurfaceRegion(region, nullptr), kERROR_PARAMETER);
    EXPECT_EQ(QdkParam_AsSurfaceRegion(gain), nullptr);
    // Still the tool's 5. The refused floating 1.0 was neither stored nor converted.
    EXPECT_EQ(QdkParam_AsInt(count), 5);

    // Point sets keep the points below a new count.
    EXPECT_EQ(QdkParamPointSetRegion_SetMode(poly, 3), kOK);
    EXPECT_EQ(QdkParamPointSetRegion_SetProjection(poly, 1), kOK);
    EXPECT_EQ(QdkParamPointSetRegion_SetPointSize(poly, 5), kOK);
    EXPECT_EQ(QdkParamPointSetRegion_SetConstantZ(poly, 0.5), kOK);
    // Grows the set to four and fills it with (i, 2i, 0), so point 1 becomes (1, 2, 0) and point 2
    // becomes (2, 4, 0). Index 4 is then the first one refused.
    EXPECT_EQ(QdkParamPointSetRegion_SetPointCount(poly, 4), kOK);
    for (kSize i = 0; i < 4; ++i)
        EXPECT_EQ(QdkParamPointSetRegion_SetPointAt(poly, i, kPoint3d64f{1.0 * i, 2.0 * i, 0}), kOK);
    EXPECT_EQ(QdkParamPointSetRegion_SetPointAt(poly, 4, kPoint3d64f{0, 0, 0}), kERROR_PARAMETER);
    // Shrinking to 2 drops points 2 and 3, and growing to 3 must not bring point 2 back: it reads
    // x = 0, not its old 2. Point 1 was below the smaller count and keeps y = 2.
    EXPECT_EQ(QdkParamPointSetRegion_SetPointCount(poly, 2), kOK);
    EXPECT_EQ(QdkParamPointSetRegion_SetPointCount(poly, 3), kOK);
    EXPECT_EQ(QdkParamPointSetRegion_PointCount(poly), 3u);
    EXPECT_EQ(QdkParamPointSetRegion_PointAt(poly, 1).y, 2.0);
    EXPECT_EQ(QdkParamPointSetRegion_PointAt(poly, 2).x, 0.0);   // new room is zero
    // Reading past the end has no status to return, so the coordinate is -DBL_MAX. That keeps it
    // apart from new room, which is zero.
    EXPECT_EQ(QdkParamPointSetRegion_PointAt(poly, 3).x, -DBL_MAX);
    EXPECT_EQ(QdkParamPointSetRegion_Mode(poly), 3);
    EXPECT_EQ(QdkParamPointSetRegion_ConstantZ(poly), 0.5);
    EXPECT_EQ(QdkParamPointSetRegion_SetMode(gain, 3), kERROR_MISMATCH);

    // The parameter's own declaration copy can be edited without touching the type's.
    QdkParamInfo own = QdkParam_Info(count);
    // Each parameter of a configuration carries its own declaration. After this the configuration
    // offers the single option None, while the tool type still lists its three, so other
    // configurations of the type are not affected.
    EXPECT_EQ(QdkParamInfo_ClearOptions(own), kOK);
    EXPECT_EQ(QdkParamInfo_AddOptionInt(own, 0, "None"), kOK);
    EXPECT_EQ(QdkParamInfo_OptionCount(own), 1u);
    EXPECT_EQ(QdkParamInfo_OptionCount(QdkParamsInfo_Find(QdkToolInfo_Params(info), "Count")), 3u);

    EXPECT_EQ(QdkToolCfg_SetName(t.config, "tool A"), kOK);
    EXPECT_STREQ(QdkToolCfg_Name(t.config), "tool A");
    // 2 is not among the declared options 1 and 0. The setter stores it anyway, so code that reads
    // the source cannot take it for a declared option.
    EXPECT_EQ(QdkToolCfg_SetSource(t.config, 2), kOK);
    EXPECT_EQ(QdkToolCfg_Source(t.config), 2);
}

/* ---- tool objects ---------------------------------------------------------------------------------- */

TEST_F(QdkFixture, ToolObjectIsZeroFilledInitialisedReleasedAndFreed)
{
    // Counts the blocks handed out through it. Sensor, tool and configuration are all made with
    // it, so a count of zero at the end means that none of them left memory behind.
    kAlloc counting = nullptr;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, kAlloc_App()), kOK);
    QdkToolInfo info = Describe();
    QdkSensorInfo sensor = nullptr;
    ASSERT_EQ(QdkSensorInfo_Construct(&sensor, counting), kOK);
    // A running total over the whole process, which other cases may already have raised. Only the
    // difference means anything.
    k64u releasesBefore = QdkDriver_BaseReleaseCount();
    {
        QdkTool tool = nullptr;
        ASSERT_EQ(QdkDriver_ConstructTool(&tool, testtool::Type(), info, sensor, counting), kOK);
        EXPECT_EQ(Seen().initCalls, 1);
        // Init may rely on every field of the tool's own struct being zero, so it does not have to
        // clear pointers itself before it can fail.
        EXPECT_TRUE(Seen().fieldsZeroAtInit);
        EXPECT_EQ(static_cast<testtool::TestTool*>(tool)->marker, 42);
        EXPECT_EQ(kObject_Type(tool), testtool::Type());
        EXPECT_EQ(QdkTool_Alloc(tool), counting);
        // The allocator given at construction also serves the messages that the tool makes.
        EXPECT_EQ(QdkTool_MessageAlloc(tool), counting);
        EXPECT_EQ(QdkTool_SensorInfo(tool), sensor);
        EXPECT_EQ(QdkTool_Info(tool), info);
        EXPECT_GT(QdkTool_ToolId(tool), 0);
        EXPECT_STREQ(QdkTool_TypeName(tool), "TestTool");
        QdkToolCfg config = nullptr;
        ASSERT_EQ(QdkDriver_NewConfig(tool, &config, counting), kOK);
        kObject_Destroy(config);   // the tool keeps its own reference
        // Read after the caller's reference is gone. Without the tool's own reference this would
        // touch a freed configuration.
        EXPECT_EQ(QdkToolCfg_MeasurementCount(QdkTool_Config(tool)), 2u);
        EXPECT_EQ(QdkDriver_DestroyTool(tool), kOK);
    }
    // The test tool's release ran once, and so did the base's, checked on the next line. A tool
    // class with its own release has to go through the base release as well, or what the base
    // holds for it stays behind.
    EXPECT_EQ(Seen().releaseCalls, 1);
    EXPECT_EQ(QdkDriver_BaseReleaseCount(), releasesBefore + 1);
    // The sensor came from the counting allocator too, so it has to go before the blocks are
    // counted. The description does not matter here: Describe passes a null allocator, and the
    // info lives on until TearDown.
    kObject_Destroy(sensor);
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}

// Uses a tool class that binds none of its own methods. Each driver call then reaches the base
// implementation, which has to succeed and do nothing visible, so a real tool can leave out the
// methods it does not need.
TEST_F(QdkFixture, UnboundSlotsUseTheBaseAndSucceed)
{
    kType bare = testtool::BareType();
    ASSERT_TRUE(QdkDriver_IsToolClass(bare));
    // Without a name method of its own the class reports the name of the base.
    EXPECT_STREQ(QdkDriver_Name(bare), "QdkTool");
    QdkToolInfo info = nullptr;
    ASSERT_EQ(QdkDriver_Describe(bare, &info, nullptr), kOK);
    Keep(info);
    QdkTool tool = nullptr;
    ASSERT_EQ(QdkDriver_ConstructTool(&tool, bare, info, nullptr, nullptr), kOK);
    QdkToolCfg config = nullptr;
    EXPECT_EQ(QdkDriver_NewConfig(tool, &config, nullptr), kOK);
    // Kept, so it is destroyed only in TearDown, after the tool. That order works because tool and
    // test hold separate references. The input and output below are built from this configuration
    // and stay kept with it.
    Keep(config);
    QdkToolInput input = Keep([&] { QdkToolInput i = nullptr; QdkToolInput_Construct(&i, config, nullptr); return i; }());
    QdkToolOutput output = Keep([&] { QdkToolOutput o = nullptr; QdkToolOutput_Construct(&o, config, nullptr); return o; }());
    EXPECT_EQ(QdkDriver_Start(tool), kOK);
    EXPECT_EQ(QdkDriver_Process(tool, input, output), kOK);
    EXPECT_EQ(QdkDriver_Stop(tool), kOK);
    // The visibility query takes a type and not a tool, since it can be asked before any tool
    // exists. The base accepts null for the rest.
    EXPECT_EQ(QdkDriver_IsVisible(bare, nullptr, nullptr, nullptr), kOK);
    QdkRegion3d64f region = {};
    EXPECT_EQ(QdkDriver_CalcDataOutputRegionInstanced(tool, nullptr, &region), kOK);
    // The base's processing reports success without sending anything.
    EXPECT_EQ(QdkToolOutput_RecordCount(output), 0u);
    k64u before = QdkDriver_BaseReleaseCount();
    EXPECT_EQ(QdkDriver_DestroyTool(tool), kOK);
    EXPECT_EQ(QdkDriver_BaseReleaseCount(), before + 1);
    // A type that is no tool at all must be told apart, not just a tool with nothing bound.
    EXPECT_FALSE(QdkDriver_IsToolClass(kTypeOf(kArray2)));
}

TEST_F(QdkFixture, FrameworkAssemblyIsSharedAndCarriesTheBaseClass)
{
    kAssembly lib = nullptr;
    ASSERT_EQ(QdkLib_Construct(&lib), kOK);
    kAssembly again = nullptr;
    // Taken while lib holds its reference. The second construction builds nothing: it returns the
    // same assembly and adds one reference.
    k32s count = kObject_RefCount(lib);
    ASSERT_EQ(QdkLib_Construct(&again), kOK);
    EXPECT_EQ(again, lib);
    EXPECT_EQ(kObject_RefCount(lib), count + 1);
    EXPECT_STREQ(kAssembly_Name(lib), "QdkLib");
    // The type can be reached through a function and through a global variable. Both must name the
    // same type, because comparisons of types go by the handle.
    EXPECT_EQ(xkQdkTool_Type(), xxQdkTool_type);
    EXPECT_STREQ(kType_Name(xxQdkTool_type), "QdkTool");
    EXPECT_EQ(kType_Size(xxQdkTool_type), sizeof(QdkToolClass));
    // The slots of the base class hold the exported base functions themselves. The slot numbers
    // are part of the agreement between the framework and tool classes, so moving one breaks this
    // check.
    EXPECT_EQ(kType_VMethodAt(xxQdkTool_type, QDK_METHOD_VRELEASE), reinterpret_cast<void*>(&QdkTool_VRelease));
    EXPECT_EQ(kType_VMethodAt(xxQdkTool_type, QDK_METHOD_VINIT), reinterpret_cast<void*>(&QdkTool_VInit));
    EXPECT_TRUE(kType_Is(testtool::Type(), xxQdkTool_type));
    // One release for each successful construction above. The assembly itself may live on through
    // references held elsewhere.
    xkAssembly_VRelease(again);
    xkAssembly_VRelease(lib);
}

/* ---- inputs and anchors ------------------------------------------------------------------------------- */

TEST_F(QdkFixture, InputsAreIndexedDataInputFirstThenDeclaredInputsInOrder)
{
    QdkToolInfo info = Describe();
    ToolGuard t(info);
    QdkToolInput input = nullptr;
    ASSERT_EQ(QdkToolInput_Construct(&input, t.config, nullptr), kOK);
    Keep(input);
    // Declared inputs: MaskA (index 1), Center (2), MaskB (3), across the whole description.
    EXPECT_EQ(QdkToolInput_InputCount(input), 4u);

    kObject data = Keep(Surface());
    kObject maskB = Keep(Surface());
    // The arguments after the input are the input index and the source. Data goes to index 0 under
    // source 1, the configuration's source, and the MaskB message to index 3.
    ASSERT_EQ(QdkToolInput_AddItem(input, 0, 1, data, nullptr, nullptr, nullptr), kOK);
    ASSERT_EQ(QdkToolInput_AddItem(input, 3, 0, maskB, nullptr, nullptr, nullptr), kOK);
    // The configuration declares three inputs, so 3 is the last index. Without a configuration
    // there is no such limit, as the next test shows.
    EXPECT_EQ(QdkToolInput_AddItem(input, 4, 0, maskB, nullptr, nullptr, nullptr), kERROR_PARAMETER);

    struct Case { kSize index; k32s source; kObject expected; };
    const Case cases[] = {
        {0, 1, data},       // the data input, by its source
        {0, 0, nullptr},    // a source without data
        {1, 0, nullptr},    // MaskA: declared, nothing attached
        {2, 0, nullptr},    // Center: a feature input has no message
        {3, 0, maskB},      // MaskB: the source is not looked at
        {3, 7, maskB},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " source " << c.source);
        // Starts as a non-null dummy, so a null result must have been written by the call. The
        // dummy is compared only and never dereferenced.
        kObject message = reinterpret_cast<kObject>(0x1);
        // A declared input without data is not an error: the status is kOK and the message null. A
        // tool therefore has to check the message as well as the status.
        EXPECT_EQ(QdkToolInput_InputDataAt(input, c.index, c.source, &message), kOK);
        EXPECT_EQ(message, c.expected);
    }
    kObject message = nullptr;
    EXPECT_EQ(QdkToolInput_InputDataAt(input, 4, 0, &message), kERROR_PARAMETER);
    // Refused although the data exists, because there is nowhere to put the result.
    EXPECT_EQ(QdkToolInput_InputDataAt(input, 0, 1, nullptr), kERROR_PARAMETER);

    EXPECT_NE(QdkToolInput_Find(input, 1), nullptr);
    // Find looks up the data input by source. Nothing was added under source 0, and the MaskB
    // message, which was added with source 0, is not found here.
    EXPECT_EQ(QdkToolInput_Find(input, 0), nullptr);
    EXPECT_EQ(QdkToolInput_Selected(input), QdkToolInput_Find(input, 1));   // the configuration's source
    // Two items were added, but only the one for the data input counts.
    EXPECT_EQ(QdkToolInput_ItemCount(input), 1u);

    // Features come from the feature inputs, numbered among them.
    QdkFeature centre = nullptr;
    ASSERT_EQ(QdkFeature_Construct(&centre, QDK_FEATURE_TYPE_POINT, nullptr), kOK);
    Keep(centre);
    kPoint3d64f position = {1, 2, 3};
    QdkPointFeature_SetPosition(centre, &position);
    // Set by input index 2, read back as feature 0: Center is the third input and the only feature
    // input.
    ASSERT_EQ(QdkToolInput_SetFeature(input, 2, centre), kOK);
    EXPECT_EQ(QdkToolInput_FeatureCount(input), 1u);
    EXPECT_EQ(QdkToolInput_FeatureAt(input, 0), centre);
    EXPECT_EQ(QdkToolInput_FeatureAt(input, 1), nullptr);
    EXPECT_EQ(QdkPointFeature_Position(QdkToolInput_FeatureAt(input, 0)).z, 3.0);
}

TEST_F(QdkFixture, SurfaceItemsViewTheirMessage)
{
    QdkToolInput input = nullptr;
    ASSERT_EQ(QdkToolInput_Construct(&input, nullptr, nullptr), kOK);
    Keep(input);
    kObject msg = Keep(Surface());
    kPoint3d64f scale = {0.1, 0.2, 0.01}, offset = {5, 6, 7};
    QvSurfaceMsg_SetScale(msg, &scale);
    QvSurfaceMsg_SetOffset(msg, &offset);
    QdkInputItem item = nullptr;
    // Scale and offset were set on the message before the item was made. The checks below read
    // them back through the item and its data info.
    ASSERT_EQ(QdkToolInput_AddItem(input, 0, 0, msg, nullptr, nullptr, &item), kOK);
    EXPECT_EQ(QdkSurfaceInput_ColumnCount(item), 3u);
    EXPECT_EQ(QdkSurfaceInput_RowCount(item), 2u);
    // Surface fills row 1, column 2 with 10 * 1 + 2.
    EXPECT_EQ(QdkSurfaceInput_RangeRowAt(item, 1)[2], 12);
    EXPECT_EQ(QdkSurfaceInput_RangeRowAt(item, 0) + 3, QdkSurfaceInput_RangeRowAt(item, 1));   // rows are contiguous
    EXPECT_EQ(QdkSurfaceInput_RangeRowAt(item, 2), nullptr);
    EXPECT_EQ(QdkSurfaceInput_IntensityRowAt(item, 0), nullptr);
    // Allocated after the item was made, and still seen by it. The item reads its message on each
    // call and keeps no picture of the state at the time it was added.
    ASSERT_EQ(QvSurfaceMsg_AllocateIntensity(msg), kOK);
    EXPECT_NE(QdkSurfaceInput_IntensityRowAt(item, 0), nullptr);
    EXPECT_EQ(QdkInputItem_Offset(item)->y, 6.0);
    QdkDataInfo dataInfo = QdkInputItem_Info(item);
    EXPECT_EQ(QdkDataInfo_Type(dataInfo), QDK_DATA_TYPE_UNIFORM_SURFACE);
    EXPECT_EQ(QdkDataInfo_Scale(dataInfo)->y, 0.2);
    // Three columns at a scale of 0.1. The product is not exactly 0.3 in binary, hence the
    // comparison with a tolerance.
    EXPECT_DOUBLE_EQ(QdkDataInfo_Region(dataInfo).width, 0.3);
    EXPECT_EQ(QdkRawSurfaceInput_RangeRowAt(item, 0), nullptr);   // not a raw surface
    // Getters for another kind of data give null or zero for this item and do not read its bytes
    // as something else.
    EXPECT_EQ(QdkProfileInput_Count(item), 0u);
    // There is no configuration to name a source, so the item added for the data input is the
    // selected one.
    EXPECT_EQ(QdkToolInput_Selected(input), item);
    // Without a configuration an input index is not limited.
    EXPECT_EQ(QdkToolInput_AddItem(input, 9, 0, msg, nullptr, nullptr, nullptr), kOK);
    // The count is the highest index plus one, 9 + 1, even though the inputs between 0 and 9 are
    // empty.
    EXPECT_EQ(QdkToolInput_InputCount(input), 10u);
}

TEST_F(QdkFixture, AnchorPositionFollowsEnabledAndSet)
{
    struct Case { bool enabled; bool set; k64f value; k64f expected; bool isSet; };
    // Two flags decide. Not enabled gives 0 whether or not there is a value; enabled with a value
    // gives the value; enabled without one gives -DBL_MAX. The entry with -1e300 shows that a very
    // low number still counts as a value and is not taken for the missing mark.
    const Case cases[] = {
        {false, false, 0, 0.0, false},         // not anchored in this coordinate
        {false, true, 5, 0.0, false},          // a value without anchoring is ignored
        {true, true, 2.5, 2.5, true},
        {true, true, -1e300, -1e300, true},
        {true, false, 0, -DBL_MAX, false},     // anchored, but the frame has no value
    };
    for (const Case& c : cases)
    {
        for (k32s kind = 0; kind < QDK_ANCHOR_COUNT; ++kind)
        {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " enabled " << c.enabled << " set " << c.set);
            QdkToolInput input = nullptr;
            ASSERT_EQ(QdkToolInput_Construct(&input, nullptr, nullptr), kOK);
            ASSERT_EQ(QdkToolInput_SetAnchor(input, kind, c.enabled, c.set, c.value), kOK);
            EXPECT_EQ(QdkToolInput_IsAnchorSet(input, kind), c.isSet ? kTRUE : kFALSE);
            EXPECT_EQ(QdkToolInput_AnchorValue(input, kind), c.expected);
            kPoint3d64f p = QdkToolInput_AnchorPosition(input);
            const k64f coords[] = {p.x, p.y, p.z};
            // Setting one kind must not leak into the other axes. The angle has no axis of its
            // own, so for that kind all three coordinates stay 0.
            for (k32s axis = 0; axis < 3; ++axis) EXPECT_EQ(coords[axis], axis == kind ? c.expected : 0.0);
            // The two queries agree: a set anchor gives its value, else the position's rule.
            if (QdkToolInput_IsAnchorSet(input, kind))
            {
                EXPECT_EQ(QdkToolInput_AnchorValue(input, kind), c.value);
            }
            // Destroyed in the loop and not kept, since each pass makes a new input and nothing
            // refers to it afterwards.
            kObject_Destroy(input);
        }
    }
    EXPECT_EQ(QdkToolInput_SetAnchor(nullptr, 0, kTRUE, kTRUE, 1), kERROR_PARAMETER);
    EXPECT_EQ(QdkToolInput_SetAnchor(Keep([] { QdkToolInput i = nullptr; QdkToolInput_Construct(&i, nullptr, nullptr); return i; }()),
                                     4, kTRUE, kTRUE, 1), kERROR_PARAMETER);
    EXPECT_FALSE(QdkToolInput_IsAnchorSet(nullptr, 0));
    // A null input reads like one without anchoring, 0 and not -DBL_MAX, so a caller does not take
    // it for a lost anchor.
    EXPECT_EQ(QdkToolInput_AnchorValue(nullptr, 0), 0.0);
}

TEST_F(QdkFixture, AnchoringARegionDuringAFrame)
{
    QdkToolInfo info = Describe();
    ToolGuard t(info);
    QdkToolOutput output = nullptr;
    ASSERT_EQ(QdkToolOutput_Construct(&output, t.config, nullptr), kOK);
    Keep(output);
    QdkMeasurementCfg_SetEnabled(QdkToolCfg_MeasurementAt(t.config, 0), kTRUE);

    struct Case { bool xEnabled, xSet; bool angleEnabled, angleSet; kStatus status; QdkRegion3d64f expected; };
    const QdkRegion3d64f& r = testtool::kProcessRegion;
    // Anchoring adds the frame's values to the region: 1.5 to x, 30 to the angle, and nothing else
    // changes. When an enabled anchor has no value the call fails as a whole, even if the other
    // one is not enabled, and the expected region is all zero.
    const Case cases[] = {
        {false, false, false, false, kOK, r},
        {true, true, false, false, kOK, {r.x + 1.5, r.y, r.z, r.width, r.length, r.height, r.zAngle}},
        {true, true, true, true, kOK, {r.x + 1.5, r.y, r.z, r.width, r.length, r.height, r.zAngle + 30}},
        {true, false, false, false, kERROR_ANCHOR, {}},
        {false, false, true, false, kERROR_ANCHOR, {}},
    };
    for (const Case& c : cases)
    {
        QdkToolInput input = nullptr;
        ASSERT_EQ(QdkToolInput_Construct(&input, t.config, nullptr), kOK);
        QdkToolInput_SetAnchor(input, QDK_ANCHOR_X, c.xEnabled, c.xSet, 1.5);
        QdkToolInput_SetAnchor(input, QDK_ANCHOR_Z_ANGLE, c.angleEnabled, c.angleSet, 30);
        // The frame succeeds even when anchoring fails, because the test tool records the status
        // and goes on. The outcome is therefore read from Seen and not from this call.
        ASSERT_EQ(QdkDriver_Process(t.tool, input, output), kOK);
        EXPECT_EQ(Seen().anchorStatus, c.status);
        EXPECT_EQ(std::memcmp(&Seen().anchored, &c.expected, sizeof(c.expected)), 0);
        kObject_Destroy(input);
    }
    // Outside a frame the region stays where it is.
    QdkRegion3d64f out = {};
    // The last frame in the table had an enabled angle without a value. A success here shows that
    // its anchors do not outlast the frame.
    EXPECT_EQ(QdkTool_AnchorSurfaceRegion(t.tool, &r, &out), kOK);
    EXPECT_EQ(std::memcmp(&out, &r, sizeof(r)), 0);
    // One result from each of the five frames, including the two where anchoring failed. They add
    // up because all frames share one output that is not cleared in between.
    EXPECT_EQ(QdkToolOutput_ResultCount(output), 5u);
}

TEST_F(QdkFixture, TheFrameOutputIsKnownToLibrariesOnlyDuringTheFrame)
{
    QdkToolInfo info = Describe();
    // Two tools of one type, each with its own configuration. The inner one is processed from
    // within the outer one's frame.
    ToolGuard outer(info), inner(info);
    // Makes the input and output of one frame for a configuration. Both are kept, so they outlive
    // the processing and the comparisons after it.
    auto make = [&](QdkToolCfg config) {
        QdkToolInput input = nullptr;
        QdkToolOutput output = nullptr;
        EXPECT_EQ(QdkToolInput_Construct(&input, config, nullptr), kOK);
        EXPECT_EQ(QdkToolOutput_Construct(&output, config, nullptr), kOK);
        return std::make_pair(Keep(input), Keep(output));
    };
    const auto outerFrame = make(outer.config), innerFrame = make(inner.config);
    EXPECT_EQ(xQdkDriver_ProcessingOutput(), nullptr);

    // Tells the test tool to process this second tool while its own frame is running. It must be
    // set before the outer call, and it is the only way here to get two frames at once.
    Seen().nestedTool = inner.tool;
    Seen().nestedInput = innerFrame.first;
    Seen().nestedOutput = innerFrame.second;
    // Taken before the frame, so the later comparison shows that making the output known to
    // libraries does not hold a reference to it.
    const k32s before = kObject_RefCount(outerFrame.second);
    ASSERT_EQ(QdkDriver_Process(outer.tool, outerFrame.first, outerFrame.second), kOK);
    // The innermost frame's output, given back to the outer frame when the inner one returns;
    // another thread is in no frame; nothing is shared.
    EXPECT_EQ(Seen().processingOutputs, (std::vector<QdkToolOutput>{outerFrame.second, innerFrame.second}));
    EXPECT_EQ(Seen().processingOutputAfterNested, outerFrame.second);
    EXPECT_EQ(Seen().processingOutputElsewhere, nullptr);
    EXPECT_EQ(kObject_RefCount(outerFrame.second), before);
    EXPECT_EQ(xQdkDriver_ProcessingOutput(), nullptr);

    // A refused call leaves no frame behind.
    EXPECT_EQ(QdkDriver_Process(outer.tool, nullptr, outerFrame.second), kERROR_PARAMETER);
    EXPECT_EQ(xQdkDriver_ProcessingOutput(), nullptr);
}

/* ---- outputs ------------------------------------------------------------------------------------------------ */

TEST_F(QdkFixture, OutputRecordsEverythingSentInOrder)
{
    QdkToolInfo info = Describe();
    ToolGuard t(info);
    // Only what is enabled here can be received as a message below. The point and the text are
    // left disabled on purpose, to show what a tool gets for them.
    for (kSize i = 0; i < 2; ++i) QdkMeasurementCfg_SetEnabled(QdkToolCfg_MeasurementAt(t.config, i), kTRUE);
    QdkFeatureCfg_SetEnabled(QdkToolCfg_FeatureAt(t.config, 1), kTRUE);      // the plane
    QdkToolDataOutputCfg_SetEnabled(QdkToolCfg_OutputAt(t.config, 0), kTRUE);  // the surface
    QdkToolOutput output = nullptr;
    ASSERT_EQ(QdkToolOutput_Construct(&output, t.config, nullptr), kOK);
    Keep(output);

    EXPECT_EQ(QdkToolOutput_SetResult(output, 1, 2.5, QDK_DECISION_VALID), kOK);
    EXPECT_EQ(QdkToolOutput_SetResult(output, 0, -DBL_MAX, QDK_DECISION_MISSING), kOK);
    EXPECT_EQ(QdkToolOutput_SetResult(output, -1, 1, 0), kERROR_PARAMETER);
    // There are two measurements, so 2 is the first index past the end. Results with a bad index
    // are errors and leave no record.
    EXPECT_EQ(QdkToolOutput_SetResult(output, 2, 1, 0), kERROR_PARAMETER);

    kObject measure = nullptr;
    EXPECT_EQ(QdkToolOutput_InitMeasurementAt(output, 0, &measure), kOK);
    ASSERT_NE(measure, nullptr);
    // A new measurement message starts as missing, with -DBL_MAX. A tool that never fills it in
    // reports no value and not a zero that looks valid.
    EXPECT_EQ(QvMeasureMsg_Value(measure), -DBL_MAX);
    EXPECT_EQ(QvMeasureMsg_Status(measure), QDK_DECISION_MISSING);
    QvMeasureMsg_SetValue(measure, 4.0);

    // Features: the enabled plane only, at output index 3 (two measurements, then the point);
    // FeatureAt takes its place among the features and gives the same object.
    kObject point = reinterpret_cast<kObject>(0x1);
    // The point is declared at index 2 but disabled: the call succeeds and gives null. Code that
    // fills a feature has to test the pointer, because the status does not tell it.
    EXPECT_EQ(QdkToolOutput_InitFeatureAt(output, 2, &point), kOK);
    EXPECT_EQ(point, nullptr);
    EXPECT_EQ(QdkToolOutput_FeatureAt(output, -1), nullptr);
    EXPECT_EQ(QdkToolOutput_FeatureAt(output, 2), nullptr);
    kObject plane = nullptr;
    // Index 3 is two measurements plus position 1 among the features.
    EXPECT_EQ(QdkToolOutput_InitFeatureAt(output, 3, &plane), kOK);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(QdkToolOutput_FeatureAt(output, 1), plane);
    EXPECT_EQ(QdkFeature_Type(plane), QDK_FEATURE_TYPE_PLANE);
    kPoint3d64f normal = {0, 0, 1};
    EXPECT_EQ(QdkPlaneFeature_SetOriginDistance(plane, 5.0), kOK);
    EXPECT_EQ(QdkPlaneFeature_SetNormal(plane, &normal), kOK);
    // The plane is a feature, but not a line, so the setter answers with a mismatch and not with a
    // parameter error.
    EXPECT_EQ(QdkLineFeature_SetDirection(plane, &normal), kERROR_MISMATCH);

    // Data: the enabled surface carries intensity as declared; the disabled text gives no message.
    kObject surface = nullptr;
    EXPECT_EQ(QdkToolOutput_InitSurfaceAt(output, 0, 4, 3, &surface), kOK);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(QvSurfaceMsg_Width(surface), 4u);
    EXPECT_EQ(QvSurfaceMsg_Length(surface), 3u);
    EXPECT_TRUE(QvSurfaceMsg_HasIntensity(surface));
    kObject text = reinterpret_cast<kObject>(0x1);
    EXPECT_EQ(QdkToolOutput_InitGenericDataAt(output, 1, 0, 6, &text), kOK);
    EXPECT_EQ(text, nullptr);
    // A bad data index is treated like a disabled output, kOK with null, unlike a bad measurement
    // index in SetResult.
    EXPECT_EQ(QdkToolOutput_InitSurfaceAt(output, -1, 4, 3, &text), kOK);
    EXPECT_EQ(text, nullptr);

    struct Expected { QdkOutputRecordKind kind; k32s index; };
    // Only calls that produced something are listed. The refused results, the disabled point and
    // text, and the second look at the plane through FeatureAt leave no entry. The plane is
    // recorded under its output index 3, not its position 1.
    const Expected order[] = {
        {QDK_OUTPUT_RECORD_RESULT, 1}, {QDK_OUTPUT_RECORD_RESULT, 0}, {QDK_OUTPUT_RECORD_MEASUREMENT, 0},
        {QDK_OUTPUT_RECORD_FEATURE, 3}, {QDK_OUTPUT_RECORD_DATA, 0},
    };
    ASSERT_EQ(QdkToolOutput_RecordCount(output), 5u);
    for (kSize i = 0; i < 5; ++i)
    {
        QdkOutputRecord r;
        ASSERT_EQ(QdkToolOutput_RecordAt(output, i, &r), kOK);
        EXPECT_EQ(r.kind, order[i].kind);
        EXPECT_EQ(r.index, order[i].index);
    }
    k32s index = 0;
    k64f value = 0;
    k32s decision = 0;
    // The first argument is the place among the results sent, not the measurement. Measurement 1
    // was set first, so it is result 0.
    ASSERT_EQ(QdkToolOutput_ResultAt(output, 0, &index, &value, &decision), kOK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(decision, QDK_DECISION_VALID);
    ASSERT_EQ(QdkToolOutput_ResultAt(output, 1, &index, &value, &decision), kOK);
    EXPECT_EQ(decision, QDK_DECISION_MISSING);
    EXPECT_EQ(QdkToolOutput_ResultAt(output, 2, &index, &value, &decision), kERROR_PARAMETER);
    // The record holds the object that the tool filled, not a copy: the distance set after the
    // record was made is read back as 5.
    EXPECT_EQ(QdkToolOutput_FeatureRecordAt(output, 0, &index), plane);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(QdkPlaneFeature_OriginDistance(QdkToolOutput_FeatureRecordAt(output, 0, nullptr)), 5.0);
    EXPECT_EQ(QdkToolOutput_DataAt(output, 0, &index), surface);
    EXPECT_EQ(QdkToolOutput_Clear(output), kOK);
    EXPECT_EQ(QdkToolOutput_RecordCount(output), 0u);
}

namespace
{
/* What a surface message shows through its API. */
struct SurfaceView
{
    kSize width = 0, length = 0;
    kType pointType = nullptr;
    bool hasIntensity = false;
    std::vector<k8u> points;      /* the bytes of the points array, empty when there is none */
    // Kept apart from the bytes, since a missing array and an array without cells both give an
    // empty vector.
    bool pointsArray = false;
    kSize intensityRows = 0, intensityColumns = 0;
    std::vector<k8u> intensity;
    // Compares each field by hand. A field added to the struct has to be added here too, or a
    // difference in it goes unnoticed.
    bool operator==(const SurfaceView& o) const
    {
        return width == o.width && length == o.length && pointType == o.pointType && hasIntensity == o.hasIntensity &&
               points == o.points && pointsArray == o.pointsArray && intensityRows == o.intensityRows &&
               intensityColumns == o.intensityColumns && intensity == o.intensity;
    }
};

std::vector<k8u> Bytes(kArray2 a)
{
    // An array without data gives an empty vector, so callers need no check of their own.
    const k8u* data = static_cast<const k8u*>(kArray2_Data(a));
    return data ? std::vector<k8u>(data, data + kArray2_DataSize(a)) : std::vector<k8u>();
}

/* The calls that leave the grids alone. */
SurfaceView Shape(kObject msg)
{
    SurfaceView v;
    v.width = QvSurfaceMsg_Width(msg);
    v.length = QvSurfaceMsg_Length(msg);
    v.pointType = QvSurfaceMsg_PointType(msg);
    v.hasIntensity = QvSurfaceMsg_HasIntensity(msg) != kFALSE;
    return v;
}

SurfaceView Everything(kObject msg)
{
    // Reading the arrays is what makes an output message create its late grids. This is therefore
    // for the end of a comparison; between the steps Shape is used, which leaves them unmade.
    SurfaceView v = Shape(msg);
    kArray2 points = QvSurfaceMsg_PointsArray(msg);
    v.pointsArray = points != nullptr;
    v.points = Bytes(points);
    kArray2 intensity = QvSurfaceMsg_IntensityArray(msg);
    // Dimension 0 counts the rows and dimension 1 the columns.
    v.intensityRows = intensity ? kArray2_Length(intensity, 0) : 0;
    v.intensityColumns = intensity ? kArray2_Length(intensity, 1) : 0;
    v.intensity = Bytes(intensity);
    return v;
}

/* A rows x columns array of `type` filled from `seed`. */
kArray2 Filled(kType type, kSize rows, kSize columns, unsigned seed)
{
    kArray2 a = nullptr;
    EXPECT_EQ(kArray2_Construct(&a, type, rows, columns, nullptr), kOK);
    k8u* data = static_cast<k8u*>(kArray2_Data(a));
    // Each byte is between 1 and 251 and never 0, so given data cannot be mistaken for a zeroed
    // grid. With seed 1 the bytes start 12, 49, 86; another seed shifts the pattern, which tells
    // the arrays of two steps apart.
    for (kSize i = 0; i < kArray2_DataSize(a); ++i) data[i] = static_cast<k8u>((i * 37 + seed * 11) % 251 + 1);
    return a;
}
}

TEST_F(QdkFixture, AnOutputSurfaceShowsWhatAConstructedOneShows)
{
    // The output's message makes its grids late; through the API it must stay the message that
    // QvSurfaceMsg_Construct (and QvSurfaceMsg_AllocateIntensity for a declared intensity) makes,
    // at every step of these calls and after reading everything.
    enum Op { SetPoints, CopyPoints, SetIntensity, CopyIntensity, AllocIntensity };
    struct Step
    {
        Op op;
        kType type;
        // For AllocIntensity these are not used by the operation. The loop still builds an array
        // from them, here an empty one.
        kSize rows, columns;
    };
    struct Case
    {
        const char* name;
        bool raw;
        bool declaredIntensity;
        kSize width, length;
        std::vector<Step> steps;
    };
    const kType s16 = kTypeOf(k16s), u8 = kTypeOf(k8u), p3 = kTypeOf(kPoint3d16s);
    // Cases give width x length, steps give rows x columns, so a 5 x 3 surface is matched by an
    // array of 3 rows and 5 columns. The last two must fail. (SIZE_MAX / 2 + 1) * 2 wraps to 0
    // cells. SIZE_MAX / 8 * 2 cells can still be counted, but not their bytes at three 16-bit
    // coordinates each.
    const Case cases[] = {
        {"read at once", false, true, 5, 3, {}},
        {"read at once, no intensity", false, false, 5, 3, {}},
        {"raw", true, false, 4, 2, {}},
        {"empty", false, true, 0, 0, {}},
        {"one row", false, true, 7, 1, {}},
        {"points of the same shape keep the intensity", false, true, 5, 3, {{SetPoints, s16, 3, 5}}},
        {"points of another shape drop it", false, true, 5, 3, {{SetPoints, s16, 4, 5}}},
        {"a copy of another shape too", false, true, 5, 3, {{CopyPoints, s16, 3, 6}}},
        {"the intensity must fit the grid", false, true, 5, 3,
         {{SetIntensity, u8, 5, 3}, {SetIntensity, u8, 3, 5}, {SetIntensity, s16, 3, 5}}},
        {"an intensity fitting the new grid", false, false, 5, 3,
         {{CopyIntensity, u8, 2, 2}, {SetPoints, s16, 2, 2}, {CopyIntensity, u8, 2, 2}}},
        {"an allocated intensity", false, false, 5, 3, {{AllocIntensity, u8, 0, 0}}},
        {"an allocated intensity after new points", false, true, 5, 3,
         {{SetPoints, s16, 2, 9}, {AllocIntensity, u8, 0, 0}, {SetIntensity, u8, 2, 9}}},
        {"points of the wrong type", false, true, 5, 3, {{SetPoints, p3, 3, 5}, {CopyPoints, s16, 1, 1}}},
        {"raw points", true, false, 4, 2, {{SetPoints, p3, 2, 4}, {AllocIntensity, u8, 0, 0}}},
        {"too many cells", false, true, SIZE_MAX / 2 + 1, 2, {}},
        {"too many bytes", true, false, SIZE_MAX / 8, 2, {}},
    };

    QdkToolInfo info = Describe();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Changed on the description before ToolGuard makes the tool and its configuration. Each
        // case sets it again, so no case depends on the one before.
        ASSERT_EQ(QdkToolDataOutputInfo_SetHasIntensity(QdkToolInfo_DataOutputAt(info, 0), c.declaredIntensity ? kTRUE : kFALSE), kOK);
        ToolGuard t(info);
        QdkToolDataOutputCfg_SetEnabled(QdkToolCfg_OutputAt(t.config, 0), kTRUE);
        QdkToolOutput output = nullptr;
        ASSERT_EQ(QdkToolOutput_Construct(&output, t.config, nullptr), kOK);
        Keep(output);

        const kType pointType = c.raw ? p3 : s16;
        kObject made = nullptr, sent = nullptr;
        kStatus madeStatus = QvSurfaceMsg_Construct(&made, pointType, c.width, c.length, nullptr);
        // The reference is complete only with its intensity, so a failure of either call counts as
        // the failure that the output has to match.
        if (madeStatus == kOK && c.declaredIntensity) madeStatus = QvSurfaceMsg_AllocateIntensity(made);
        const kStatus sentStatus = c.raw ? QdkToolOutput_InitRawSurfaceAt(output, 0, c.width, c.length, &sent)
                                         : QdkToolOutput_InitSurfaceAt(output, 0, c.width, c.length, &sent);
        // The output has to notice an impossible size right away, although it makes its grids
        // later. Otherwise a tool would get a message whose grid can never exist.
        ASSERT_EQ(sentStatus, madeStatus);
        if (madeStatus != kOK)
        {
            EXPECT_EQ(sent, nullptr);
            // A refused surface leaves no record either, so whoever reads the output does not meet
            // an empty entry.
            EXPECT_EQ(QdkToolOutput_DataCount(output), 0u);
            continue;
        }
        Keep(made);
        ASSERT_NE(sent, nullptr);
        // Compared by shape alone. Reading the arrays here would create the late grids and the
        // steps below would no longer run on a message without them.
        EXPECT_TRUE(Shape(sent) == Shape(made));

        unsigned seed = 1;
        for (const Step& step : c.steps)
        {
            // One array is given to both messages, so what they hold afterwards can be compared
            // byte for byte. The test keeps its own reference, and the new seed makes a grid left
            // over from an earlier step show.
            kArray2 given = Keep(Filled(step.type, step.rows, step.columns, seed++));
            auto apply = [&](kObject msg) {
                switch (step.op)
                {
                case SetPoints: return QvSurfaceMsg_SetPointsArray(msg, given);
                case CopyPoints: return QvSurfaceMsg_CopyPointsArray(msg, given);
                case SetIntensity: return QvSurfaceMsg_SetIntensityArray(msg, given);
                case CopyIntensity: return QvSurfaceMsg_CopyIntensityArray(msg, given);
                default: return QvSurfaceMsg_AllocateIntensity(msg);
                }
            };
            // The constructed message sets the expectation, including its refusals. An intensity
            // of 5 x 3 on a grid of 3 x 5 must fail on both with the same status, and the shapes
            // must still agree afterwards.
            const kStatus expected = apply(made);
            EXPECT_EQ(apply(sent), expected) << step.op;
            EXPECT_TRUE(Shape(sent) == Shape(made)) << step.op;
        }
        // The first full read. For cases without steps this is where the grids of the output's
        // message are made, so it covers their size, type and zeroed content.
        EXPECT_TRUE(Everything(sent) == Everything(made));
        // Read twice: the same arrays.
        EXPECT_EQ(QvSurfaceMsg_PointsArray(sent), QvSurfaceMsg_Ranges(sent));
        EXPECT_EQ(QvSurfaceMsg_IntensityArray(sent), QvSurfaceMsg_IntensityArray(sent));
    }
}

TEST_F(QdkFixture, AnOutputSurfaceGridThatCannotBeMadeIsNoneUntilItCan)
{
    // The grids are made when first read: a failing construction gives no array and the
    // message keeps its shape, so a later read still finds the zeroed grid.
    QdkToolInfo info = Describe();
    ToolGuard t(info);
    QdkToolDataOutputCfg_SetEnabled(QdkToolCfg_OutputAt(t.config, 0), kTRUE);
    kAlloc counting = nullptr;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, nullptr), kOK);
    QdkToolOutput output = nullptr;
    // The output gets the counting allocator and is not kept: it has to be destroyed in the case,
    // before the blocks are counted and before the allocator goes.
    ASSERT_EQ(QdkToolOutput_Construct(&output, t.config, counting), kOK);

    struct Case
    {
        const char* name;
        // The getter to test. Both grids go through the same steps, since each is made by its own
        // first read.
        kArray2 (*read)(QvSurfaceMsg);
        kSize bytes;
    };
    // The sizes in bytes of a 6 x 4 grid: 24 cells at two bytes give 48 for the points, at one
    // byte 24 for the intensity.
    const Case cases[] = {{"points", QvSurfaceMsg_PointsArray, 6 * 4 * sizeof(k16s)}, {"intensity", QvSurfaceMsg_IntensityArray, 6 * 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kObject msg = nullptr;
        ASSERT_EQ(QdkToolOutput_InitSurfaceAt(output, 0, 6, 4, &msg), kOK);
        ASSERT_NE(msg, nullptr);
        kFault_Reset();
        // Armed only after the message exists, with 1 for the next call. The construction that
        // fails is then the one caused by the read, not one from setting up.
        kFault_Arm("kArray2_Construct", 1, kERROR_MEMORY);
        EXPECT_EQ(c.read(msg), nullptr);
        // Disarmed before the second read, which must be able to construct the grid.
        kFault_Reset();
        EXPECT_EQ(QvSurfaceMsg_Width(msg), 6u);
        EXPECT_EQ(QvSurfaceMsg_Length(msg), 4u);
        // Still true although no intensity array could be made: the flag tells what the message is
        // meant to carry. Code that reads the array has to check it for null all the same.
        EXPECT_TRUE(QvSurfaceMsg_HasIntensity(msg));
        kArray2 grid = c.read(msg);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(Bytes(grid), std::vector<k8u>(c.bytes, 0));
    }
    ASSERT_EQ(QdkToolOutput_Clear(output), kOK);
    kObject_Destroy(output);
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}

TEST_F(QdkFixture, AnOutputSurfaceReadAsAnInputShowsItsGrids)
{
    // One tool's output read by another before anything set its grids: the zeroed rows.
    QdkToolInfo info = Describe();
    ToolGuard t(info);
    QdkToolDataOutputCfg_SetEnabled(QdkToolCfg_OutputAt(t.config, 0), kTRUE);
    QdkToolOutput output = nullptr;
    ASSERT_EQ(QdkToolOutput_Construct(&output, t.config, nullptr), kOK);
    Keep(output);
    kObject uniform = nullptr, raw = nullptr;
    // Both messages come from data output 0, one after the other. The second call gives a message
    // of its own and leaves the first usable.
    ASSERT_EQ(QdkToolOutput_InitSurfaceAt(output, 0, 5, 3, &uniform), kOK);
    ASSERT_EQ(QdkToolOutput_InitRawSurfaceAt(output, 0, 4, 2, &raw), kOK);

    QdkToolInput input = nullptr;
    ASSERT_EQ(QdkToolInput_Construct(&input, nullptr, nullptr), kOK);
    Keep(input);
    QdkInputItem u = nullptr, r = nullptr;
    // The output's messages go straight into an input, with no grid read or set before. The row
    // getters below are therefore the first to ask for the grids.
    ASSERT_EQ(QdkToolInput_AddItem(input, 0, 0, uniform, nullptr, nullptr, &u), kOK);
    ASSERT_EQ(QdkToolInput_AddItem(input, 1, 0, raw, nullptr, nullptr, &r), kOK);

    ASSERT_EQ(QdkSurfaceInput_ColumnCount(u), 5u);
    ASSERT_EQ(QdkSurfaceInput_RowCount(u), 3u);
    for (kSize row = 0; row < 3; ++row)
    {
        const k16s* heights = QdkSurfaceInput_RangeRowAt(u, row);
        const k8u* intensity = QdkSurfaceInput_IntensityRowAt(u, row);
        ASSERT_NE(heights, nullptr);
        ASSERT_NE(intensity, nullptr);
        EXPECT_EQ(std::vector<k16s>(heights, heights + 5), std::vector<k16s>(5, 0));
        EXPECT_EQ(std::vector<k8u>(intensity, intensity + 5), std::vector<k8u>(5, 0));
    }
    // The row pointer leads into the message's own grid, so the late grid is made once and then
    // shared by input and message.
    EXPECT_EQ(QdkSurfaceInput_RangeRowAt(u, 0), kArray2_Data(QvSurfaceMsg_PointsArray(uniform)));
    ASSERT_EQ(QdkRawSurfaceInput_ColumnCount(r), 4u);
    ASSERT_EQ(QdkRawSurfaceInput_RowCount(r), 2u);
    const kPoint3d16s* points = QdkRawSurfaceInput_RangeRowAt(r, 1);
    ASSERT_NE(points, nullptr);
    // The bitwise or of the three coordinates is zero only when each of them is.
    for (kSize c = 0; c < 4; ++c) EXPECT_EQ(points[c].x | points[c].y | points[c].z, 0);
    EXPECT_EQ(QdkRawSurfaceInput_IntensityRowAt(r, 0), nullptr);
}

TEST_F(QdkFixture, FeaturesAreSentByOutputIndex)
{
    QdkToolInfo info = Describe();
    ToolGuard t(info);
    // Both features are enabled, so a null message below can only come from the index and not from
    // a disabled feature.
    QdkFeatureCfg_SetEnabled(QdkToolCfg_FeatureAt(t.config, 0), kTRUE);
    QdkFeatureCfg_SetEnabled(QdkToolCfg_FeatureAt(t.config, 1), kTRUE);
    QdkToolOutput output = nullptr;
    ASSERT_EQ(QdkToolOutput_Construct(&output, t.config, nullptr), kOK);
    Keep(output);
    ASSERT_EQ(QdkToolCfg_MeasurementCount(t.config), 2u);

    // Below the measurements and past the features there is no feature; a measurement's index
    // does not reach one.
    for (k32s index : {-1, 0, 1, 4, 100})
    {
        SCOPED_TRACE(index);
        kObject message = reinterpret_cast<kObject>(0x1);
        EXPECT_EQ(QdkToolOutput_InitFeatureAt(output, index, &message), kOK);
        EXPECT_EQ(message, nullptr);
    }
    EXPECT_EQ(QdkToolOutput_FeatureRecordCount(output), 0u);

    struct Case { k32s index; k32s position; QdkFeatureDataType type; };
    // The output index is the number of measurements plus the position: 2 + 0 for the point and 2
    // + 1 for the plane.
    const Case cases[] = {{2, 0, QDK_FEATURE_TYPE_POINT}, {3, 1, QDK_FEATURE_TYPE_PLANE}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        kObject message = nullptr;
        ASSERT_EQ(QdkToolOutput_InitFeatureAt(output, c.index, &message), kOK);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(QdkFeature_Type(message), c.type);
        EXPECT_EQ(QdkToolOutput_FeatureAt(output, c.position), message);
        // Asking again in the same frame returns the feature already made, so the values set on it
        // stay and the count remains two.
        kObject again = nullptr;
        EXPECT_EQ(QdkToolOutput_InitFeatureAt(output, c.index, &again), kOK);
        EXPECT_EQ(again, message);   // one feature per frame
    }
    // Made through FeatureAt first, the record still carries the output index.
    ASSERT_EQ(QdkToolOutput_FeatureRecordCount(output), 2u);
    for (kSize i = 0; i < 2; ++i)
    {
        k32s index = -1;
        EXPECT_EQ(QdkToolOutput_FeatureRecordAt(output, i, &index), QdkToolOutput_FeatureAt(output, cases[i].position));
        EXPECT_EQ(index, cases[i].index);
    }
    ASSERT_EQ(QdkToolOutput_Clear(output), kOK);
    // After Clear there is no feature, so FeatureAt makes one by position. The record must still
    // say 3, as if it had been made by output index.
    QdkFeature plane = QdkToolOutput_FeatureAt(output, 1);
    ASSERT_NE(plane, nullptr);
    k32s index = -1;
    EXPECT_EQ(QdkToolOutput_FeatureRecordAt(output, 0, &index), plane);
    EXPECT_EQ(index, 3);

    // A measurement added later moves the features on by one.
    ASSERT_EQ(QdkToolOutput_Clear(output), kOK);
    // The index is worked out from the configuration at the time of the call. With three
    // measurements, 2 is now a measurement and gives no feature, and the point has moved to 3,
    // where the plane was. The same output object sees this, so a tool must not hold on to feature
    // indices across such a change.
    ASSERT_EQ(QdkToolCfg_AddMeasurement(t.config, "Z", nullptr), kOK);
    kObject message = reinterpret_cast<kObject>(0x1);
    EXPECT_EQ(QdkToolOutput_InitFeatureAt(output, 2, &message), kOK);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(QdkToolOutput_InitFeatureAt(output, 3, &message), kOK);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(QdkFeature_Type(message), QDK_FEATURE_TYPE_POINT);
}

TEST_F(QdkFixture, NullRenderingIsAMeasurementWithoutADrawing)
{
    QdkToolInfo info = Describe();
    ToolGuard t(info);
    QdkToolOutput output = nullptr;
    ASSERT_EQ(QdkToolOutput_Construct(&output, t.config, nullptr), kOK);
    Keep(output);
    // Null is a valid rendering: it is recorded as "nothing to draw" for this measurement, which
    // is different from never having called.
    EXPECT_EQ(QdkToolOutput_SetRendering(output, 0, nullptr), kOK);
    EXPECT_EQ(QdkToolOutput_SetRendering(output, 2, nullptr), kERROR_PARAMETER);   // no such measurement
    EXPECT_EQ(QdkToolOutput_SetRendering(output, -1, nullptr), kERROR_PARAMETER);
    // One record, from the accepted null. The two refused calls add none.
    ASSERT_EQ(QdkToolOutput_RenderingCount(output), 1u);
    k32s index = -1;
    // The returned null looks the same for a bad position, so the index tells them apart: it
    // starts as -1 and must have been set to 0.
    EXPECT_EQ(QdkToolOutput_RenderingAt(output, 0, &index), nullptr);
    EXPECT_EQ(index, 0);
    QdkOutputRecord r;
    ASSERT_EQ(QdkToolOutput_RecordAt(output, 0, &r), kOK);
    EXPECT_EQ(r.kind, QDK_OUTPUT_RECORD_RENDERING);
    EXPECT_EQ(r.object, nullptr);
    // Clearing has to cope with a record whose object is null.
    EXPECT_EQ(QdkToolOutput_Clear(output), kOK);
}

TEST_F(QdkFixture, RenderingIsTakenOverAndReleasedWithTheOutput)
{
    kAlloc counting = nullptr;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, kAlloc_App()), kOK);
    QdkToolInfo info = Describe();
    {
        // Tool and configuration use the default allocator, so the counted blocks are only those
        // of the output, the graphics and the line set.
        ToolGuard t(info);
        QdkToolOutput output = nullptr;
        ASSERT_EQ(QdkToolOutput_Construct(&output, t.config, counting), kOK);
        QdkGraphic graphic = nullptr;
        ASSERT_EQ(QdkGraphic_Construct(&graphic, counting), kOK);
        kPoint3d32f points[2] = {{0, 0, 0}, {1, 1, 1}};
        QdkGraphicLineSet lines = nullptr;
        ASSERT_EQ(QdkGraphicLineSet_Construct(&lines, 2.0f, 0xFFFFFF00u, points, 2, counting), kOK);
        // The graphic takes over the line set: the case never destroys it, and no block is left
        // once the output is gone. The handle stays usable while the graphic lives, which the
        // wrong-kind check below relies on.
        ASSERT_EQ(QdkGraphic_AddLineSet(graphic, lines), kOK);
        ASSERT_EQ(QdkToolOutput_SetRendering(output, 1, graphic), kOK);
        EXPECT_EQ(kObject_RefCount(graphic), 1);    // the caller's reference, now the output's
        EXPECT_EQ(QdkToolOutput_RenderingOf(output, 1), graphic);
        EXPECT_EQ(QdkToolOutput_RenderingOf(output, 0), nullptr);
        EXPECT_EQ(QdkToolOutput_RenderingCount(output), 1u);

        // A refused rendering stays the caller's.
        QdkGraphic refused = nullptr;
        ASSERT_EQ(QdkGraphic_Construct(&refused, counting), kOK);
        EXPECT_EQ(QdkToolOutput_SetRendering(output, -1, refused), kERROR_PARAMETER);
        EXPECT_EQ(QdkToolOutput_SetRendering(output, 0, lines), kERROR_PARAMETER);   // not a graphic
        // Ownership moves only on success. After a refusal the count is unchanged and the caller
        // still has to destroy the graphic.
        EXPECT_EQ(kObject_RefCount(refused), 1);
        kObject_Destroy(refused);

        EXPECT_GT(kCountingAlloc_Blocks(counting), 0);
        // Destroying the output releases the graphic, and the graphic its line set. One call has
        // to bring the count from above zero to zero.
        kObject_Destroy(output);
        EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);   // output, graphic and line set are gone
    }
    kObject_Destroy(counting);
}

TEST_F(QdkFixture, DataOutputIndexByKey)
{
    QdkToolInfo info = Describe();
    ToolGuard t(info);
    // The position among the data outputs. Surface is fourth in the full output list but the first
    // data output, so the answer is 0 and fits InitSurfaceAt. Anything not found gives -1, which
    // that call answers with a null message.
    EXPECT_EQ(QdkTool_DataOutputIndexByType(t.tool, "Surface"), 0);
    EXPECT_EQ(QdkTool_DataOutputIndexByType(t.tool, "Text"), 1);
    EXPECT_EQ(QdkTool_DataOutputIndexByType(t.tool, "X"), -1);        // a measurement, not a data output
    EXPECT_EQ(QdkTool_DataOutputIndexByType(t.tool, "Missing"), -1);
    EXPECT_EQ(QdkTool_DataOutputIndexByType(nullptr, "Surface"), -1);
    EXPECT_EQ(QdkToolDataOutputCfg_Kind(QdkToolCfg_OutputAt(t.config, 0)), QDK_DATA_TYPE_UNIFORM_SURFACE);
    EXPECT_FALSE(QdkToolDataOutputCfg_Enabled(QdkToolCfg_OutputAt(t.config, 0)));
    EXPECT_STREQ(QdkFeatureCfg_Name(QdkToolCfg_FeatureAt(t.config, 0)), "Point");
}

TEST_F(QdkFixture, InjectedFailuresComeBackFromTheNamedCall)
{
    QdkToolInfo info = Describe();
    ToolGuard t(info);
    QdkToolOutput output = nullptr;
    ASSERT_EQ(QdkToolOutput_Construct(&output, t.config, nullptr), kOK);
    Keep(output);
    // Armed for the second call and for that one only: the first succeeds, the second returns the
    // given status, the third succeeds again.
    kFault_Arm("QdkToolOutput_SetResult", 2, kERROR_FULL);
    EXPECT_EQ(QdkToolOutput_SetResult(output, 0, 1, 0), kOK);
    EXPECT_EQ(QdkToolOutput_SetResult(output, 0, 1, 0), kERROR_FULL);
    EXPECT_EQ(QdkToolOutput_SetResult(output, 0, 1, 0), kOK);
    // The failed call recorded nothing, so three calls leave two results.
    EXPECT_EQ(QdkToolOutput_ResultCount(output), 2u);
}

/* ---- null handles ------------------------------------------------------------------------------------------- */

TEST_F(QdkFixture, NullHandlesAreRefusedWithoutACrash)
{
    QdkParamInfo pi = nullptr;
    kObject msg = nullptr;
    kPoint3d64f p = {0, 0, 0};
    QdkRegion3d64f r = {};
    // The calls run while the array is filled, before any status is looked at. A crash therefore
    // shows up here and not in the loop below.
    const kStatus statuses[] = {
        QdkToolInfo_SetLabel(nullptr, "x"), QdkToolInfo_AddParam(nullptr, 0, "k", "l", nullptr, &pi),
        QdkToolInfo_AddInput(nullptr, 5, "k", "l", &pi), QdkToolInfo_AddOutput(nullptr, 10, "k", "l", nullptr),
        QdkToolInfo_AddMeasurement(nullptr, "m", nullptr), QdkParamsInfo_AddInt(nullptr, "k", "l", 0, nullptr),
        QdkParamInfo_AddOptionInt(nullptr, 0, "x"), QdkParamInfo_SetUnits(nullptr, "mm"), QdkParamInfo_SetIsOptional(nullptr, 1),
        QdkMeasurementInfo_SetValueType(nullptr, 1), QdkToolDataOutputInfo_SetHasIntensity(nullptr, 1),
        QdkToolCfg_Construct(&msg, nullptr, nullptr), QdkToolCfg_SetName(nullptr, "n"),
        QdkToolCfg_AddMeasurement(nullptr, "m", nullptr), QdkToolCfg_RemoveMeasurement(nullptr, 0),
        QdkMeasurementCfg_SetEnabled(nullptr, 1), QdkMeasurementCfg_SetName(nullptr, "n"), QdkFeatureCfg_SetEnabled(nullptr, 1),
        QdkToolDataOutputCfg_SetEnabled(nullptr, 1), QdkParam_SetUsed(nullptr, 0), QdkParam_SetInt(nullptr, 1),
        QdkParam_SetFloat(nullptr, 1), QdkParam_SetBool(nullptr, 1), QdkParam_SetString(nullptr, "s"),
        QdkParam_SetSurfaceRegion(nullptr, &r), QdkParamPointSetRegion_SetPointCount(nullptr, 1),
        QdkTool_VInit(nullptr, nullptr, nullptr), QdkTool_VRelease(nullptr), QdkTool_AnchorSurfaceRegion(nullptr, &r, &r),
        QdkToolInput_InputDataAt(nullptr, 0, 0, &msg), QdkToolInput_AddItem(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr),
        QdkToolOutput_SetResult(nullptr, 0, 1, 0), QdkToolOutput_SetRendering(nullptr, 0, nullptr),
        QdkToolOutput_InitMeasurementAt(nullptr, 0, &msg), QdkToolOutput_InitSurfaceAt(nullptr, 0, 1, 1, &msg),
        QdkToolOutput_InitFeatureAt(nullptr, 0, &msg), QdkToolOutput_InitGenericDataAt(nullptr, 0, 0, 1, &msg),
        QdkLineFeature_Point(nullptr, &p), QdkLineFeature_Direction(nullptr, &p), QdkPlaneFeature_SetNormal(nullptr, &p),
        QdkPlaneFeature_SetOriginDistance(nullptr, 1), QdkGraphic_AddPointSet(nullptr, nullptr),
        QdkGraphic_AddLineSet(nullptr, nullptr), QdkGraphic_AddPlane(nullptr, nullptr), QdkGraphic_AddLabel(nullptr, nullptr),
        QdkGraphicPlane_SetNormal(nullptr, 0, 0, 1), QdkGraphicPlane_SetDistance(nullptr, 1), QdkGraphicLabel_SetText(nullptr, "t"),
        QdkGraphicLabel_SetPosition(nullptr, &p), QdkDriver_DestroyTool(nullptr), QdkDriver_Start(nullptr),
        QdkDriver_Process(nullptr, nullptr, nullptr), QdkDriver_NewConfig(nullptr, &msg, nullptr), QdkFile_Read(nullptr, &msg),
        QdkSensorInfo_AddDataSource(nullptr, 0, 5, &p, &r, nullptr), QdkDataInfo_SetScale(nullptr, &p),
    };
    for (kSize i = 0; i < sizeof(statuses) / sizeof(statuses[0]); ++i)
    {
        // The number in the trace is the place of the call in the list above, counted from 0 and
        // not by line, since most lines hold several calls.
        SCOPED_TRACE(i);
        EXPECT_EQ(statuses[i], kERROR_PARAMETER);
    }
    // Getters give nothing.
    EXPECT_EQ(QdkTool_Config(nullptr), nullptr);
    EXPECT_EQ(QdkTool_MessageAlloc(nullptr), nullptr);
    EXPECT_EQ(QdkTool_SensorInfo(nullptr), nullptr);
    EXPECT_EQ(QdkToolCfg_Parameters(nullptr), nullptr);
    EXPECT_EQ(QdkParams_Find(nullptr, "k"), nullptr);
    EXPECT_EQ(QdkParam_AsInt(nullptr), 0);
    EXPECT_EQ(QdkParam_AsFloat(nullptr), 0.0);
    EXPECT_EQ(QdkParam_AsBool(nullptr), kFALSE);
    EXPECT_EQ(QdkParam_AsSurfaceRegion(nullptr), nullptr);
    EXPECT_EQ(QdkParam_AsString(nullptr), nullptr);
    EXPECT_EQ(QdkToolCfg_MeasurementCount(nullptr), 0u);
    EXPECT_EQ(QdkMeasurementCfg_Enabled(nullptr), kFALSE);
    EXPECT_EQ(QdkToolInput_Find(nullptr, 0), nullptr);
    EXPECT_EQ(QdkToolInput_FeatureAt(nullptr, 0), nullptr);
    EXPECT_EQ(QdkInputItem_Info(nullptr), nullptr);
    EXPECT_EQ(QdkInputItem_Offset(nullptr), nullptr);
    EXPECT_EQ(QdkDataInfo_Scale(nullptr), nullptr);
    // Returned by value, so a null handle gives a zeroed region and not a pointer that has to be
    // checked.
    EXPECT_EQ(QdkDataInfo_Region(nullptr).height, 0.0);
    EXPECT_EQ(QdkSurfaceInput_RangeRowAt(nullptr, 0), nullptr);
    EXPECT_EQ(QdkSurfaceInput_ColumnCount(nullptr), 0u);
    EXPECT_EQ(QdkSensorInfo_DataSource(nullptr, 0), nullptr);
    EXPECT_EQ(QdkToolOutput_FeatureAt(nullptr, 0), nullptr);
    // Not 0, so that a null handle cannot be taken for a feature type.
    EXPECT_EQ(QdkFeature_Type(nullptr), -1);
    // An empty text here, while a string parameter of a null handle gives null. Only the label can
    // be printed without a check.
    EXPECT_STREQ(QdkToolInfo_Label(nullptr), "");
    EXPECT_EQ(QdkGraphic_PointSetCount(nullptr), 0u);
    // A handle of the wrong kind is refused too.
    kObject array = nullptr;
    // A real object of an unrelated class. It shows that handles are checked by their type, so a
    // wrong one is refused before its memory is read as a configuration, tool or parameter.
    ASSERT_EQ(kArray2_Construct(&array, kTypeOf(k16s), 1, 1, nullptr), kOK);
    Keep(array);
    EXPECT_EQ(QdkToolCfg_SetName(array, "n"), kERROR_PARAMETER);
    EXPECT_EQ(QdkTool_VRelease(array), kERROR_PARAMETER);
    EXPECT_EQ(QdkParam_SetUsed(array, kTRUE), kERROR_PARAMETER);
}
