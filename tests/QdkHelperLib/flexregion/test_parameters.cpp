/* The parameter-definition registry and the null-safe parameter accessors. */
#include "FlexTestUtils.h"

#include <QdkHelperLib/QhlParametersUtils.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <kApi/kObject.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace flextest;

namespace
{
// Builds parameter definitions in a registry, turns them into a tool info and compares the result
// with expected text lines, then checks the accessors that tolerate a missing parameter. A
// registry is filled by add and edit calls and ends either in the describe call, which also
// releases its definitions, or in an explicit destroy, since the fixture itself has no destructor.
// Leak checks compare the platform's live object count with a baseline taken before the registry
// is filled. The accessor tests work on null handles first and then on a real configuration built
// from a tool info.
struct Registry
{
    QdkHelper_Parameters params;
    // A constructor cannot use the fatal ASSERT macros, so a failure here is recorded and the test
    // goes on.
    Registry() { EXPECT_EQ(QdkHelper_Parameters_Construct(&params), kOK); }
};

// Owns the tool info and destroys it at the end of the scope. At and Count read the declared
// parameters in declaration order.
struct Info
{
    QdkToolInfo info = kNULL;
    Info() { EXPECT_EQ(QdkToolInfo_Construct(&info, kNULL), kOK); }
    ~Info() { kObject_Destroy(info); }
    QdkParamInfo At(kSize i) const { return QdkParamsInfo_At(QdkToolInfo_Params(info), i); }
    kSize Count() const { return QdkParamsInfo_Count(QdkToolInfo_Params(info)); }
};

// Seven different values, so a dropped or swapped field is visible in a dump. A profile region
// made from it reads 1,3,4,6 (x, z, width, height) and a flat one 1,2,4,5 (x, y, width, length).
const QdkRegion3d64f kRegion = {1, 2, 3, 4, 5, 6, 7};

/* Objects that the platform makes once, on first use, are not counted as leaks. */
kSize LiveAfterWarmUp()
{
    // Goes through a full life cycle with one parameter and one option before counting. It has to
    // run before the registry under test is filled, otherwise objects made on first use would look
    // like leaks.
    QdkHelper_Parameters warm;
    QdkHelper_Parameters_Construct(&warm);
    QdkHelper_AddOptionInt(QdkHelper_AddParameterInt(&warm, "W", "W", 0, 0), 1, "w");
    QdkHelper_Parameters_Destroy(&warm);
    return kObject_LiveCount();
}
}

// Ten definitions go in and eight come out, because two types are not supported. The others must
// keep the order in which they were added, whatever their kind.
TEST(ParameterRegistry, DeclaresEveryKindInOrder)
{
    // Created before the baseline is taken, so the info object itself is in both counts.
    Info info;
    kSize liveBefore = LiveAfterWarmUp();
    {
        Registry reg;
        QdkHelper_ParameterDefinition* mode = QdkHelper_AddParameterInt(&reg.params, "Mode", "Mode", 0, 2);
        QdkHelper_AddOptionInt(mode, 1, "One");
        QdkHelper_AddOptionInt(mode, 2, "Two");
        QdkHelper_AddParameterFloat(&reg.params, "Gain", "Gain", 1, 2.5);
        QdkHelper_AddParameterBool(&reg.params, "Absolute", "Absolute", 0, kTRUE);
        QdkHelper_AddParameterSurfaceRegion(&reg.params, "Box", "Box", 0, &kRegion, 1);
        // Type code 4 gives a profile region and 6, further down, a two-dimensional surface
        // region. Both take their default from the full region and keep only the fields they have.
        QdkHelper_ParameterDefinition* profile = QdkHelper_AddParameter(&reg.params, "Window", "Window", 4, 0);
        QdkHelper_Parameters_SetParameterDefaultSurfaceRegion(profile, &kRegion);
        QdkHelper_ParameterDefinition* flat = QdkHelper_AddParameter(&reg.params, "Flat", "Flat", 6, 0);
        QdkHelper_Parameters_SetParameterDefaultSurfaceRegion(flat, &kRegion);
        QdkHelper_AddParameter(&reg.params, "Text", "Text", 3, 0);   // not supported: skipped
        QdkHelper_AddParameter(&reg.params, "Other", "Other", 9, 0);
        QdkHelper_ParameterDefinition* feature = QdkHelper_AddParameterFeature(&reg.params, "Plane", "Plane", 1);
        QdkHelper_AddFeatureType(feature, QDK_FEATURE_TYPE_PLANE);
        QdkHelper_AddFeatureType(feature, QDK_FEATURE_TYPE_POINT);
        // Differs from "Box" only in name and in the last argument, which shows up as z0 instead
        // of z1 in the dump.
        QdkHelper_AddParameterSurfaceRegion(&reg.params, "Fixed", "Fixed", 0, &kRegion, 0);
        // Takes no registry and must not add a parameter: the count stays at 8.
        EXPECT_EQ(QdkHelper_AddMeasurement(), kOK);
        EXPECT_EQ(QdkHelper_DescribeFromParameters(info.info, &reg.params), kOK);
    }

    std::vector<std::string> lines;
    for (kSize i = 0; i < info.Count(); ++i) lines.push_back(DumpParam(info.At(i)));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Mode|Mode|int|2|1:One,2:Two|||c0|o0|z0");
    EXPECT_EQ(lines[1], "Gain|Gain|float|2.5||||c0|o1|z0");
    EXPECT_EQ(lines[2], "Absolute|Absolute|bool|1||||c0|o0|z0");
    // The surface region exactly as given, the profile region its (x, z, width, height).
    EXPECT_EQ(lines[3], "Box|Box|sreg|1,2,3,4,5,6,7||||c0|o0|z1");
    EXPECT_EQ(lines[4], "Window|Window|preg|1,3,4,6||||c0|o0|z0");
    EXPECT_EQ(lines[7], "Fixed|Fixed|sreg|1,2,3,4,5,6,7||||c0|o0|z0");

    // Index 5 directly follows "Window". The two skipped definitions leave no gap, so "Plane"
    // comes next at 6.
    const QdkRegion2d64f* flat = QdkParamInfo_DefaultSurfaceRegion2D(info.At(5));
    ASSERT_TRUE(flat);
    EXPECT_STREQ(QdkParamInfo_Key(info.At(5)), "Flat");
    EXPECT_EQ(flat->x, 1.0);
    EXPECT_EQ(flat->y, 2.0);
    EXPECT_EQ(flat->width, 4.0);
    EXPECT_EQ(flat->length, 5.0);

    QdkParamInfo plane = info.At(6);
    EXPECT_STREQ(QdkParamInfo_Key(plane), "Plane");
    EXPECT_EQ(QdkParamInfo_Type(plane), QDK_PARAM_TYPE_GEOMETRIC_FEATURE);
    // A feature parameter starts with -1 as its default, unlike the int parameters, which carry
    // the value given.
    EXPECT_EQ(QdkParamInfo_DefaultInt(plane), -1);
    EXPECT_TRUE(QdkParamInfo_IsOptional(plane));
    ASSERT_EQ(QdkParamInfo_DataTypeCount(plane), 2u);
    EXPECT_EQ(QdkParamInfo_DataTypeAt(plane, 0), QDK_FEATURE_TYPE_PLANE);
    EXPECT_EQ(QdkParamInfo_DataTypeAt(plane, 1), QDK_FEATURE_TYPE_POINT);

    // The registry is gone with the declaration.
    EXPECT_EQ(kObject_LiveCount(), liveBefore);
}

// Edits look a definition up by the name it was added under. Removing an unknown parameter counts
// as success, while the other edits on an unknown name return 0.
TEST(ParameterRegistry, EditsByName)
{
    Info info;
    Registry reg;
    QdkHelper_AddParameterInt(&reg.params, "A", "Label A", 0, 1);
    QdkHelper_AddParameterInt(&reg.params, "B", "Label B", 0, 2);
    QdkHelper_AddParameterInt(&reg.params, "C", "Label C", 0, 3);

    EXPECT_EQ(QdkHelper_RemoveParameter(&reg.params, "Missing"), kOK);
    EXPECT_EQ(QdkHelper_RemoveParameter(&reg.params, "B"), kOK);
    // Changes only the name that would be declared. "A" remains the key for later calls, which is
    // why the option removal on "A" below succeeds and why adding "A" again replaces this
    // definition and leaves no "First" in the result.
    EXPECT_EQ(QdkHelper_ChangeParameterName(&reg.params, "A", "First"), kOK);
    EXPECT_EQ(QdkHelper_SetOptional(&reg.params, "C", 1), kOK);
    EXPECT_EQ(QdkHelper_AddOptionName(&reg.params, "C", 5, "Five"), kOK);
    EXPECT_EQ(QdkHelper_AddOptionName(&reg.params, "C", 6, "Six"), kOK);
    EXPECT_EQ(QdkHelper_AddOptionName(&reg.params, "C", 7, "Seven"), kOK);
    EXPECT_EQ(QdkHelper_ChangeOptionName(&reg.params, "C", 6, "Sechs"), kOK);
    EXPECT_EQ(QdkHelper_ChangeOptionName(&reg.params, "C", 9, "None"), kOK);   // no such option: nothing
    // Of the options 5, 6 and 7, the last two remain, in their original order and with 6 renamed:
    // "6:Sechs,7:Seven".
    EXPECT_EQ(QdkHelper_RemoveOption(&reg.params, "C", 5), kOK);
    EXPECT_EQ(QdkHelper_RemoveOption(&reg.params, "A", 5), kOK);              // no options at all

    // "B" was removed above and "Z" was never added, so each of these calls must return 0 and
    // leave the registry as it is.
    for (auto result : {QdkHelper_AddOptionName(&reg.params, "B", 1, "x"), QdkHelper_ChangeOptionName(&reg.params, "B", 1, "x"),
                        QdkHelper_RemoveOption(&reg.params, "B", 1), QdkHelper_ChangeParameterName(&reg.params, "B", "x"),
                        QdkHelper_SetOptional(&reg.params, "Z", 1)})
    {
        EXPECT_EQ(result, 0);
    }

    // Added again under an existing name: the new definition takes the old one's place.
    QdkHelper_AddParameterFloat(&reg.params, "D", "Label D", 0, 4.5);
    // Replaces an int with a float under the same key. Nothing of the old definition may survive:
    // label, type, default and optional flag are all new, but the position stays first, ahead of
    // "C" and "D".
    QdkHelper_AddParameterFloat(&reg.params, "A", "Again", 1, 9.5);

    EXPECT_EQ(QdkHelper_DescribeFromParameters(info.info, &reg.params), kOK);
    ASSERT_EQ(info.Count(), 3u);
    EXPECT_EQ(DumpParam(info.At(0)), "A|Again|float|9.5||||c0|o1|z0");
    EXPECT_EQ(DumpParam(info.At(1)), "C|Label C|int|3|6:Sechs,7:Seven|||c0|o1|z0");
    EXPECT_EQ(DumpParam(info.At(2)), "D|Label D|float|4.5||||c0|o0|z0");
}

// Covers three ways a definition can be released: replaced by a new one, removed by name, or still
// present at the final destroy. Ten of the fifty are removed, and some, such as 0 and 15, are
// replaced first.
TEST(ParameterRegistry, DestroyFreesEverything)
{
    kSize liveBefore = LiveAfterWarmUp();
    Registry reg;
    for (int i = 0; i < 50; ++i)
    {
        std::string name = "P" + std::to_string(i);
        QdkHelper_ParameterDefinition* def = QdkHelper_AddParameterInt(&reg.params, name.c_str(), "L", 0, i);
        QdkHelper_AddOptionInt(def, 1, "one");
        QdkHelper_AddOptionInt(def, 1, "one again");   // the same value twice
        // Must come before the replacement below, because def points to the definition that is
        // replaced there.
        if (i % 2) QdkHelper_AddFeatureType(def, QDK_FEATURE_TYPE_LINE);
        if (i % 3 == 0) QdkHelper_AddParameterInt(&reg.params, name.c_str(), "Replaced", 0, -i);
        if (i % 5 == 0) QdkHelper_RemoveParameter(&reg.params, name.c_str());
    }
    EXPECT_EQ(QdkHelper_Parameters_Destroy(&reg.params), kOK);
    EXPECT_EQ(kObject_LiveCount(), liveBefore);
    // Destroying a null definition is allowed and reports success.
    EXPECT_EQ(QdkHelper_Parameter_Destroy(nullptr), kOK);
}

// Covers parameters that a tool did not declare. Reads return the caller's fallback, retrieves
// return 0 and write nothing, and setters do nothing and report kOK, so callers can skip the null
// check.
TEST(ParameterWrappers, NullParametersFallBack)
{
    const QdkRegion3d64f fallbackRegion = {9, 9, 9, 9, 9, 9, 9};
    const QdkProfileRegion64f fallbackProfile = {8, 8, 8, 8};
    EXPECT_EQ(QdkHelper_QdkParam_AsBool(kNULL, kTRUE), kTRUE);
    EXPECT_EQ(QdkHelper_QdkParam_AsInt(kNULL, 42), 42);
    EXPECT_EQ(QdkHelper_QdkParam_AsFloat(kNULL, 1.5), 1.5);
    // Compares addresses: the fallback pointer itself comes back and not a copy, so it must
    // outlive the use of the result.
    EXPECT_EQ(QdkHelper_QdkParam_AsSurfaceRegion(kNULL, &fallbackRegion), &fallbackRegion);
    EXPECT_EQ(QdkHelper_QdkParam_AsProfileRegion(kNULL, &fallbackProfile), &fallbackProfile);

    // 7 is neither kTRUE nor kFALSE, so any write to the output would be noticed.
    kBool b = 7;
    k32s i = 7;
    k64f f = 7;
    QdkRegion3d64f region = fallbackRegion;
    QdkProfileRegion64f profile = fallbackProfile;
    EXPECT_EQ(QdkHelper_QdkParam_RetrieveBool(kNULL, &b), 0);
    EXPECT_EQ(QdkHelper_QdkParam_RetrieveInt(kNULL, &i), 0);
    EXPECT_EQ(QdkHelper_QdkParam_RetrieveFloat(kNULL, &f), 0);
    EXPECT_EQ(QdkHelper_QdkParam_RetrieveSurfaceRegion(kNULL, &region), 0);
    EXPECT_EQ(QdkHelper_QdkParam_RetrieveProfileRegion(kNULL, &profile), 0);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(f, 7.0);
    EXPECT_EQ(region.x, 9.0);
    EXPECT_EQ(profile.x, 8.0);

    EXPECT_EQ(QdkHelper_QdkParam_SetUsed(kNULL, kFALSE), kOK);
    EXPECT_EQ(QdkHelper_QdkParam_SetBool(kNULL, kTRUE), kOK);
    EXPECT_EQ(QdkHelper_QdkParam_SetInt(kNULL, 1), kOK);
    EXPECT_EQ(QdkHelper_QdkParam_SetFloat(kNULL, 1), kOK);
    EXPECT_EQ(QdkHelper_QdkParam_SetSurfaceRegion(kNULL, &region), kOK);
    EXPECT_EQ(QdkHelper_QdkParam_SetProfileRegion(kNULL, &profile), kOK);
}

// With real parameters the accessors must reach the platform values: first the declared defaults
// are read, then new values are set and retrieved through the same handles.
TEST(ParameterWrappers, PresentParametersPassThrough)
{
    Info info;
    QdkParamsInfo params = QdkToolInfo_Params(info.info);
    ASSERT_EQ(QdkParamsInfo_AddInt(params, "I", "I", 3, kNULL), kOK);
    ASSERT_EQ(QdkParamsInfo_AddFloat(params, "F", "F", 0.5, kNULL), kOK);
    ASSERT_EQ(QdkParamsInfo_AddBool(params, "B", "B", kTRUE, kNULL), kOK);
    ASSERT_EQ(QdkParamsInfo_AddSurfaceRegion(params, "S", "S", &kRegion, kNULL), kOK);
    QdkProfileRegion64f window = {1, 3, 4, 6};
    ASSERT_EQ(QdkParamsInfo_AddProfileRegion(params, "P", "P", &window, kNULL), kOK);
    QdkToolCfg config = kNULL;
    // Built only after all five parameters are declared, so that each name can be found in it.
    ASSERT_EQ(QdkToolCfg_Construct(&config, info.info, kNULL), kOK);
    QdkParams values = QdkToolCfg_Parameters(config);
    QdkParam pi = QdkParams_Find(values, "I"), pf = QdkParams_Find(values, "F"), pb = QdkParams_Find(values, "B");
    QdkParam ps = QdkParams_Find(values, "S"), pp = QdkParams_Find(values, "P");

    EXPECT_EQ(QdkHelper_QdkParam_AsInt(pi, 0), 3);
    EXPECT_EQ(QdkHelper_QdkParam_AsFloat(pf, 0), 0.5);
    EXPECT_EQ(QdkHelper_QdkParam_AsBool(pb, kFALSE), kTRUE);
    // The fallback is null here, so the length can only come from the parameter itself.
    EXPECT_EQ(QdkHelper_QdkParam_AsSurfaceRegion(ps, nullptr)->length, 5.0);
    EXPECT_EQ(QdkHelper_QdkParam_AsProfileRegion(pp, nullptr)->height, 6.0);

    EXPECT_EQ(QdkHelper_QdkParam_SetInt(pi, 8), kOK);
    EXPECT_EQ(QdkHelper_QdkParam_SetFloat(pf, 2.25), kOK);
    EXPECT_EQ(QdkHelper_QdkParam_SetBool(pb, kFALSE), kOK);
    QdkRegion3d64f moved = {7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(QdkHelper_QdkParam_SetSurfaceRegion(ps, &moved), kOK);
    QdkProfileRegion64f shifted = {2, 2, 2, 2};
    EXPECT_EQ(QdkHelper_QdkParam_SetProfileRegion(pp, &shifted), kOK);
    EXPECT_EQ(QdkHelper_QdkParam_SetUsed(pi, kFALSE), kOK);
    // The platform's refusal (a float into an int parameter) is not passed on.
    EXPECT_EQ(QdkHelper_QdkParam_SetFloat(pi, 1.0), kOK);

    // The outputs start with values other than the expected ones, so a retrieve that wrote nothing
    // would fail. Reading 8 for the int also shows that the refused float write left it unchanged.
    k32s i = 0;
    k64f f = 0;
    kBool b = kTRUE;
    QdkRegion3d64f region = {};
    QdkProfileRegion64f profile = {};
    QdkHelper_QdkParam_RetrieveInt(pi, &i);
    QdkHelper_QdkParam_RetrieveFloat(pf, &f);
    QdkHelper_QdkParam_RetrieveBool(pb, &b);
    QdkHelper_QdkParam_RetrieveSurfaceRegion(ps, &region);
    QdkHelper_QdkParam_RetrieveProfileRegion(pp, &profile);
    EXPECT_EQ(i, 8);
    EXPECT_EQ(f, 2.25);
    EXPECT_EQ(b, kFALSE);
    EXPECT_EQ(region.x, 7.0);
    EXPECT_EQ(region.zAngle, 1.0);
    EXPECT_EQ(profile.z, 2.0);
    EXPECT_FALSE(QdkParam_Used(pi));
    // The configuration goes first; the info it was built from is destroyed afterwards, when the
    // scope ends.
    kObject_Destroy(config);
}
