/*
 * Registers two tool classes in a test assembly and notes, in one shared record, what the
 * framework hands to the methods bound to the first of them. Construct builds the assembly and
 * gives it two registration callbacks; RegisterTest ties the methods to slots of the new class,
 * and from then on the framework calls them. Tests reach the record through Seen, both to read
 * results and to set up a nested frame, and clear it with Reset. The record belongs to the process
 * and not to a tool, so counts add up over tools until it is cleared.
 */
#include "TestTool.h"

#include <thread>

namespace testtool
{
namespace
{
// Handed to xkAssembly_ConstructInternal as the slot of the shared assembly. Construct tests it to
// choose between sharing and building.
kAssembly assemblySlot = nullptr;
kType testType = nullptr;
kType bareType = nullptr;
Observed observed;

// Each Add call overwrites p or o with the item just added, so the setters below it act on that
// item. Moving a setter past the next Add would change a different parameter or output.
kStatus Describe(QdkToolInfo info)
{
    QdkParamInfo p = nullptr;
    QdkToolOutputInfo o = nullptr;
    QdkToolInfo_SetLabel(info, "Test Tool");
    QdkToolInfo_SetTypeName(info, "TestTool");
    QdkToolInfo_SetSourceType(info, QDK_DATA_TYPE_UNIFORM_SURFACE);
    QdkToolInfo_AddSourceOption(info, 1);
    QdkToolInfo_AddSourceOption(info, 0);
    QdkToolInfo_EnableAnchoring(info, QDK_ANCHOR_X, kTRUE);
    QdkToolInfo_EnableAnchoring(info, QDK_ANCHOR_Y, kTRUE);
    QdkToolInfo_SetMultiRefFrameCompatible(info, kTRUE);
    QdkToolInfo_EnableAutoVersion(info, kFALSE);
    QdkToolInfo_SetVersion(info, "1.0");

    // The default 3 lies within the range 0 to 10 but is none of the listed options 2, 0 and 1,
    // which are also added out of numeric order.
    k32s count = 3;
    QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_INT, "Count", "Number", &count, &p);
    QdkParamInfo_AddOptionInt(p, 2, "Two");
    QdkParamInfo_AddOptionInt(p, 0, "Zero");
    QdkParamInfo_AddOptionInt(p, 1, "One");
    QdkParamInfo_SetMinInt(p, 0);
    QdkParamInfo_SetMaxInt(p, 10);
    // Added between two parameters. UpdateConfig later finds this input by name among the
    // parameters, so inputs and parameters share one list there.
    QdkToolInfo_AddInput(info, QDK_DATA_TYPE_UNIFORM_SURFACE, "MaskA", "Mask A", &p);
    QdkParamInfo_SetIsOptional(p, kTRUE);
    k64f gain = 1.5;
    QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_FLOAT, "Gain", "Gain", &gain, &p);
    QdkParamInfo_SetUnits(p, "mm");
    QdkParamInfo_SetMinFloat(p, -1.0);
    QdkParamInfo_SetMaxFloat(p, 2.0);
    kBool use = kTRUE;
    QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_BOOL, "UseRegion", "Use Region", &use, &p);
    QdkParamInfo_SetConfigOptional(p, kTRUE);
    QdkRegion3d64f region = {1, 2, 3, 4, 5, 6, 7};
    QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_SURFACE_REGION, "Region", "Region", &region, &p);
    QdkParamInfo_EnableSurfaceRegionZAngle(p);

    QdkParamsInfo params = QdkToolInfo_Params(info);
    QdkParamsInfo_AddString(params, "Name", "Name", "abc", &p);
    QdkRegion2d64f ref = {1, 2, 3, 4};
    QdkParamsInfo_AddSurfaceRegion2D(params, "Ref2d", "Reference", &ref, &p);
    QdkProfileRegion64f profile = {1, 3, 4, 6};
    QdkParamsInfo_AddProfileRegion(params, "Prof", "Profile", &profile, &p);
    QdkParamsInfo_AddGeometricFeature(params, "Feat", "Feature", &p);
    QdkParamInfo_AddDataType(p, QDK_FEATURE_TYPE_PLANE);
    QdkParamInfo_AddDataType(p, QDK_FEATURE_TYPE_POINT);
    QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_POINT_SET_REGION, "Poly", "Polygon", nullptr, &p);
    QdkToolInfo_AddInput(info, QDK_DATA_TYPE_FEATURE_POINT, "Center", "Centre", &p);
    QdkToolInfo_AddInput(info, QDK_DATA_TYPE_UNIFORM_SURFACE, "MaskB", "Mask B", &p);

    // X must stay the first output, because Process writes its result to index 0. X is added
    // through the measurement call and Y through the general output call with the measurement
    // type; both take a value type afterwards.
    QdkToolInfo_AddMeasurement(info, "X", &o);
    QdkMeasurementInfo_SetValueType(o, QDK_VALUE_TYPE_X);
    QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_FEATURE_POINT, "Point", "Point Feature", &o);
    QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_MEASUREMENT, "Y", "Y Label", &o);
    QdkMeasurementInfo_SetValueType(o, QDK_VALUE_TYPE_Y);
    QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_UNIFORM_SURFACE, "Surface", "Surface Out", &o);
    QdkToolDataOutputInfo_SetHasIntensity(o, kTRUE);
    QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_FEATURE_PLANE, "Plane", "Plane Feature", &o);
    QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_GENERIC, "Text", "Text Out", &o);
    return kOK;
}

const kChar* Name() { return "TestTool"; }

// The own fields are read before anything here writes them, so the record shows whether the memory
// arrived zeroed. The marker is set only once the base class has been initialised; a failed base
// call is passed up with the marker untouched.
kStatus Init(QdkTool tool, kType type, kAlloc alloc)
{
    TestTool* t = static_cast<TestTool*>(tool);
    ++observed.initCalls;
    observed.fieldsZeroAtInit = t->marker == 0 && t->ownFieldsAtInit == 0;
    kStatus status = QdkTool_VInit(tool, type, alloc);
    if (status != kOK) return status;
    t->marker = 42;
    return kOK;
}

kStatus Release(QdkTool tool)
{
    ++observed.releaseCalls;
    return QdkTool_VRelease(tool);
}

// Records the configuration as it arrives, then sets Count to 5. The order matters: written first,
// countOnNew would hold 5 and not the value the framework supplied.
kStatus NewConfig(QdkTool tool, QdkToolCfg config)
{
    ++observed.newConfigCalls;
    QdkParams params = QdkToolCfg_Parameters(config);
    observed.countOnNew = QdkParam_AsInt(QdkParams_Find(params, "Count"));
    observed.gainOnNew = QdkParam_AsFloat(QdkParams_Find(params, "Gain"));
    observed.useRegionOnNew = QdkParam_AsBool(QdkParams_Find(params, "UseRegion"));
    const QdkRegion3d64f* r = QdkParam_AsSurfaceRegion(QdkParams_Find(params, "Region"));
    // Copied by value, so the record does not depend on how long the parameter lives. A null
    // result leaves the previously recorded region in place.
    if (r) observed.regionOnNew = *r;
    // The record outlives a call, so without clearing, the names of a second configuration would
    // follow those of the first.
    observed.measurementsOnNew.clear();
    observed.measurementsEnabledOnNew.clear();
    for (kSize i = 0; i < QdkToolCfg_MeasurementCount(config); ++i)
    {
        QdkMeasurementCfg m = QdkToolCfg_MeasurementAt(config, i);
        observed.measurementsOnNew.push_back(QdkMeasurementCfg_Name(m));
        observed.measurementsEnabledOnNew.push_back(QdkMeasurementCfg_Enabled(m) != kFALSE);
    }
    observed.featuresOnNew = QdkToolCfg_FeatureCount(config);
    observed.dataOutputsOnNew = QdkToolCfg_OutputCount(config);
    observed.configWasToolsOnNew = QdkTool_Config(tool) == config;
    return QdkParam_SetInt(QdkParams_Find(params, "Count"), 5);
}

// The used flags are sampled before two of them are cleared. A later call with the same
// configuration therefore records true only if those flags were set again in between; an empty
// parameter list also gives true.
kStatus UpdateConfig(QdkTool, QdkToolCfg config)
{
    ++observed.updateCalls;
    QdkParams params = QdkToolCfg_Parameters(config);
    bool all = true;
    for (kSize i = 0; i < QdkParams_Count(params); ++i) all = all && QdkParam_Used(QdkParams_At(params, i));
    observed.allUsedOnUpdate = all;
    QdkParam_SetUsed(QdkParams_Find(params, "Gain"), kFALSE);
    QdkParam_SetUsed(QdkParams_Find(params, "MaskA"), kFALSE);
    return kOK;
}

kStatus Start(QdkTool) { return kOK; }
kStatus Stop(QdkTool) { return kOK; }

kStatus Process(QdkTool tool, QdkToolInput, QdkToolOutput output)
{
    ++observed.processCalls;
    observed.processingOutputs.push_back(xQdkDriver_ProcessingOutput());
    // A new thread asks for the same output, which shows whether the value is tied to the
    // processing thread. The join comes before any further use of the record, so the two threads
    // never touch it at once.
    std::thread([] { observed.processingOutputElsewhere = xQdkDriver_ProcessingOutput(); }).join();
    if (observed.nestedTool)
    {
        QdkTool nested = observed.nestedTool;
        // Cleared before the nested call: if the nested tool is of this class, Process is entered
        // again and would otherwise start the same nested frame without end.
        observed.nestedTool = nullptr;
        QdkDriver_Process(nested, observed.nestedInput, observed.nestedOutput);
        observed.processingOutputAfterNested = xQdkDriver_ProcessingOutput();
    }
    // Zeroed first, so a region left from an earlier frame can't pass for the result of this one.
    // The anchoring status is only recorded; the frame still reports 1.25 as valid when anchoring
    // fails.
    observed.anchored = QdkRegion3d64f{};
    observed.anchorStatus = QdkTool_AnchorSurfaceRegion(tool, &kProcessRegion, &observed.anchored);
    return QdkToolOutput_SetResult(output, 0, 1.25, QDK_DECISION_VALID);
}

kStatus RegisterTest(kAssembly assembly)
{
    // The size is that of the whole TestTool, which leaves room for the own fields behind the
    // base. This call also fills testType, which the loop below needs.
    kStatus status = xkAssembly_AddClass(assembly, &testType, "TestTool", xxQdkTool_type, "QdkTool", sizeof(TestTool));
    if (status != kOK) return status;
    struct M { kSize index; void* fx; const char* name; };
    const M methods[] = {
        {QDK_METHOD_VRELEASE, reinterpret_cast<void*>(&Release), "VRelease"},
        {QDK_METHOD_VINIT, reinterpret_cast<void*>(&Init), "VInit"},
        {QDK_METHOD_VNAME, reinterpret_cast<void*>(&Name), "VName"},
        {QDK_METHOD_VDESCRIBE, reinterpret_cast<void*>(&Describe), "VDescribe"},
        {QDK_METHOD_VNEW_TOOL_CONFIG_INSTANCED, reinterpret_cast<void*>(&NewConfig), "VNewToolConfigInstanced"},
        {QDK_METHOD_VUPDATE_CONFIG_INSTANCED, reinterpret_cast<void*>(&UpdateConfig), "VUpdateConfigInstanced"},
        {QDK_METHOD_VSTART, reinterpret_cast<void*>(&Start), "VStart"},
        {QDK_METHOD_VSTOP, reinterpret_cast<void*>(&Stop), "VStop"},
        {QDK_METHOD_VPROCESS, reinterpret_cast<void*>(&Process), "VProcess"},
    };
    for (const M& m : methods)
    {
        status = xkType_AddVMethod(testType, m.index, m.fx, m.name);
        if (status != kOK) return status;
    }
    return kOK;
}

kStatus RegisterBare(kAssembly assembly)
{
    // No methods are added after this, and the instance size is the base plus 16 bytes.
    return xkAssembly_AddClass(assembly, &bareType, "BareTool", nullptr, "QdkTool", sizeof(QdkToolClass) + 16);
}
}

const QdkRegion3d64f kProcessRegion = {10, 20, 30, 4, 5, 6, 7};

Observed& Seen() { return observed; }
void Reset() { observed = Observed(); }

// The output pointer is written only on success. A repeated call adds a reference for its caller
// before returning the shared assembly.
kStatus Construct(kAssembly* assembly)
{
    if (assemblySlot)
    {
        xkAtomic32s_IncrementImpl(&xkObject_Header(assemblySlot)->refCount);
        *assembly = assemblySlot;
        return kOK;
    }
    kAssembly made = nullptr;
    kStatus status = xkAssembly_ConstructInternal(&made, &assemblySlot, "XoAsm_TestTool", kVersion_Create(1, 0, 0, 0),
                                                  kPlatform_Version());
    if (status != kOK) return status;
    // The chain stops at the first failure, with status holding that step's code. The dependency
    // comes first, since both classes name QdkTool as their base.
    if ((status = xkAssembly_AddDependency(made, QdkLib_Construct)) != kOK ||
        (status = xkAssembly_AddType(made, RegisterTest, "TestTool")) != kOK ||
        (status = xkAssembly_AddType(made, RegisterBare, "BareTool")) != kOK ||
        (status = xkAssembly_Finalize(made)) != kOK)
    {
        xkAssembly_VRelease(made);
        return status;
    }
    *assembly = made;
    return kOK;
}

kType Type() { return testType; }
kType BareType() { return bareType; }
}
