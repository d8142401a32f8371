/* The tool base class, the framework's assembly and the driver that calls tool methods. */
#include "QdkImpl.h"
#include <atomic>
#include <mutex>

// Registers the QdkTool base class in the framework's assembly and drives tools through the method
// table of their class. QdkLib_Construct must run first, since it registers the class that the
// later checks rely on. A driver then makes a tool, attaches a configuration, starts it, processes
// frames, stops it and destroys it; the calls check the handle with ToolOf and find the method
// with Slot. Tool memory is freed through a separate shell class, not by the tool's own release.
kType xxQdkTool_type = nullptr;

namespace
{
kAssembly xxQdkLib_assembly = nullptr;     /* the module slot of the framework's assembly */
std::atomic<k64u> baseReleaseCount{0};
std::atomic<k32s> nextToolId{1};
/* The output of the frame that this thread is processing, for libraries that a tool calls
 * without handing them its output. */
thread_local QdkToolOutput processingOutput = nullptr;

const kSSize kStateInitialised = 0x51544931;
const kSSize kStateReleased = 0x51545231;

/* Every "QdkTool" class made so far: a tool built against an earlier framework assembly is still a tool. */
std::mutex& BaseMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::vector<kType>& BaseTypes()
{
    static std::vector<kType> types;
    return types;
}

// Accepts a base class itself as well as anything derived from one. The mutex is not recursive and
// stays locked across kType_Is, so nothing called in the loop may come back here.
bool DerivesFromBase(kType type)
{
    if (!type) return false;
    std::lock_guard<std::mutex> lock(BaseMutex());
    for (kType base : BaseTypes())
    {
        if (type == base || kType_Is(type, base)) return true;
    }
    return false;
}

/* A class whose release does nothing: tool memory is freed through it, without destructors. */
kType ShellType()
{
    static kType type = xkType_DefineClass("QdkToolShell", nullptr, sizeof(kObjectHeader));
    return type;
}

// Clears the three fields before releasing anything, so a second call does nothing.
// QdkDriver_DestroyTool depends on that, as it calls this after a tool release that may have done
// so already.
void DropBase(QdkToolClass* t)
{
    kObject held[] = {t->xConfig, t->xSensorInfo, t->xInfo};
    t->xConfig = nullptr;
    t->xSensorInfo = nullptr;
    t->xInfo = nullptr;
    for (kObject o : held)
    {
        if (o) kObject_Destroy(o);
    }
}

// Frees a tool's memory without running its class release. The type is swapped first so that
// kObject_Destroy finds the shell's release, and the count is set to 1 so that this destroy is the
// last one whatever the count was.
void FreeShell(QdkTool tool)
{
    kObjectHeader* header = xkObject_Header(tool);
    header->type = ShellType();
    header->refCount = 1;
    kObject_Destroy(tool);
}

// Fetches a method by index. Fx has to be the function type that belongs to that index, because
// the cast checks nothing; callers treat a null result as a method the class does not have.
template <typename Fx>
Fx Slot(kType type, kSize index)
{
    return reinterpret_cast<Fx>(kType_VMethodAt(type, index));
}

kType ClassOf(QdkTool tool) { return kObject_Type(tool); }

// Handed to xkAssembly_AddType as the callback that registers the base class. The class must be
// added before its methods, since the loop below attaches them to xxQdkTool_type.
kStatus Register(kAssembly assembly)
{
    kStatus status = xkAssembly_AddClass(assembly, &xxQdkTool_type, "QdkTool", kTypeOf(kObject), "kObject", sizeof(QdkToolClass));
    if (status != kOK) return status;
    {
        std::lock_guard<std::mutex> lock(BaseMutex());
        BaseTypes().push_back(xxQdkTool_type);
    }
    // Only these methods have a base version. The measurement, visibility and output region
    // methods do not, so their slots can be null and the driver then answers kOK.
    struct Method { kSize index; void* fx; const char* name; };
    const Method methods[] = {
        {QDK_METHOD_VRELEASE, reinterpret_cast<void*>(&QdkTool_VRelease), "VRelease"},
        {QDK_METHOD_VINIT, reinterpret_cast<void*>(&QdkTool_VInit), "VInit"},
        {QDK_METHOD_VNAME, reinterpret_cast<void*>(&QdkTool_VName), "VName"},
        {QDK_METHOD_VDESCRIBE, reinterpret_cast<void*>(&QdkTool_VDescribe), "VDescribe"},
        {QDK_METHOD_VNEW_TOOL_CONFIG_INSTANCED, reinterpret_cast<void*>(&QdkTool_VNewToolConfigInstanced), "VNewToolConfigInstanced"},
        {QDK_METHOD_VUPDATE_CONFIG_INSTANCED, reinterpret_cast<void*>(&QdkTool_VUpdateConfigInstanced), "VUpdateConfigInstanced"},
        {QDK_METHOD_VSTART, reinterpret_cast<void*>(&QdkTool_VStart), "VStart"},
        {QDK_METHOD_VSTOP, reinterpret_cast<void*>(&QdkTool_VStop), "VStop"},
        {QDK_METHOD_VPROCESS, reinterpret_cast<void*>(&QdkTool_VProcess), "VProcess"},
    };
    for (const Method& m : methods)
    {
        status = xkType_AddVMethod(xxQdkTool_type, m.index, m.fx, m.name);
        if (status != kOK) return status;
    }
    return kOK;
}
}

namespace xqdk
{
QdkToolClass* ToolOf(kObject tool)
{
    return DerivesFromBase(kObject_Type(tool)) ? static_cast<QdkToolClass*>(tool) : nullptr;
}
}

using namespace xqdk;

/* ---- the framework's assembly ------------------------------------------------------------------------ */

kFx(kStatus) QdkLib_Construct(kAssembly* assembly)
{
    kFAULT_POINT("QdkLib_Construct");
    if (!assembly) return kERROR_PARAMETER;
    // Later calls share the one assembly: each adds a reference, so every successful call has to
    // be matched by one release.
    if (xxQdkLib_assembly)
    {
        xkAtomic32s_IncrementImpl(&xkObject_Header(xxQdkLib_assembly)->refCount);
        *assembly = xxQdkLib_assembly;
        return kOK;
    }
    kAssembly made = nullptr;
    kStatus status = xkAssembly_ConstructInternal(&made, &xxQdkLib_assembly, "QdkLib", kPlatform_Version(), kPlatform_Version());
    if (status != kOK) return status;
    if ((status = xkAssembly_AddType(made, Register, "QdkTool")) != kOK || (status = xkAssembly_Finalize(made)) != kOK)
    {
        xkAssembly_VRelease(made);
        return status;
    }
    *assembly = made;
    return kOK;
}

kFx(kType) xkQdkTool_Type(void) { return xxQdkLib_assembly ? xxQdkTool_type : nullptr; }

/* ---- base methods ----------------------------------------------------------------------------------------- */

kFx(kStatus) QdkTool_VInit(QdkTool tool, kType type, kAlloc alloc)
{
    kFAULT_POINT("QdkTool_VInit");
    (void)type;
    QdkToolClass* t = ToolOf(tool);
    if (!t) return kERROR_PARAMETER;
    t->xAlloc = alloc ? alloc : kObject_Alloc(tool);
    t->xMessageAlloc = t->xAlloc;
    // QdkDriver_ConstructTool gives the id before init, so a tool made with id 7 keeps 7. Ids
    // start at 1, which leaves 0 to mean that none was given yet.
    if (t->xToolId == 0) t->xToolId = nextToolId.fetch_add(1);
    t->xState = kStateInitialised;
    return kOK;
}

// Drops the base's references but leaves the memory alone; QdkDriver_DestroyTool frees that.
// xInput is only cleared, since the tool holds no reference to it.
kFx(kStatus) QdkTool_VRelease(QdkTool tool)
{
    kFAULT_POINT("QdkTool_VRelease");
    QdkToolClass* t = ToolOf(tool);
    if (!t) return kERROR_PARAMETER;
    DropBase(t);
    t->xInput = nullptr;
    t->xState = kStateReleased;
    // Lets a caller see whether a tool's own release went on to the base one: the count rises by 1
    // if it did.
    baseReleaseCount.fetch_add(1);
    return kOK;
}

kFx(const kChar*) QdkTool_VName(void) { return "QdkTool"; }
// This and the empty methods below return kOK, so a tool class overrides only what it needs;
// without its own describe, a class gets an info with nothing added.
kFx(kStatus) QdkTool_VDescribe(QdkToolInfo)
{
    kFAULT_POINT("QdkTool_VDescribe");
    return kOK;
}

kFx(kStatus) QdkTool_VStart(QdkTool)
{
    kFAULT_POINT("QdkTool_VStart");
    return kOK;
}

kFx(kStatus) QdkTool_VStop(QdkTool)
{
    kFAULT_POINT("QdkTool_VStop");
    return kOK;
}

kFx(kStatus) QdkTool_VProcess(QdkTool, QdkToolInput, QdkToolOutput)
{
    kFAULT_POINT("QdkTool_VProcess");
    return kOK;
}

kFx(kStatus) QdkTool_VNewToolConfigInstanced(QdkTool, QdkToolCfg)
{
    kFAULT_POINT("QdkTool_VNewToolConfigInstanced");
    return kOK;
}

kFx(kStatus) QdkTool_VUpdateConfigInstanced(QdkTool, QdkToolCfg)
{
    kFAULT_POINT("QdkTool_VUpdateConfigInstanced");
    return kOK;
}

/* ---- accessors -------------------------------------------------------------------------------------------- */

kFx(QdkToolCfg) QdkTool_Config(QdkTool tool)
{
    QdkToolClass* t = ToolOf(tool);
    return t ? t->xConfig : nullptr;
}

kFx(kAlloc) QdkTool_Alloc(QdkTool tool)
{
    QdkToolClass* t = ToolOf(tool);
    if (!t) return nullptr;
    return t->xAlloc ? t->xAlloc : kObject_Alloc(tool);
}

kFx(kAlloc) QdkTool_MessageAlloc(QdkTool tool)
{
    QdkToolClass* t = ToolOf(tool);
    if (!t) return nullptr;
    return t->xMessageAlloc ? t->xMessageAlloc : kObject_Alloc(tool);
}

kFx(QdkSensorInfo) QdkTool_SensorInfo(QdkTool tool)
{
    QdkToolClass* t = ToolOf(tool);
    return t ? t->xSensorInfo : nullptr;
}

kFx(QdkToolInfo) QdkTool_Info(QdkTool tool)
{
    QdkToolClass* t = ToolOf(tool);
    return t ? t->xInfo : nullptr;
}

kFx(k32s) QdkTool_ToolId(QdkTool tool)
{
    QdkToolClass* t = ToolOf(tool);
    return t ? static_cast<k32s>(t->xToolId) : 0;
}

// Prefers the type name declared in the info, then the class name, and never returns null. The
// text is borrowed and must not be freed.
kFx(const kChar*) QdkTool_TypeName(QdkTool tool)
{
    QdkToolClass* t = ToolOf(tool);
    if (!t) return "";
    if (ToolInfo* info = InfoOf(t->xInfo))
    {
        if (!info->typeName.empty()) return info->typeName.c_str();
    }
    const kChar* name = kType_Name(ClassOf(tool));
    return name ? name : "";
}

kFx(kStatus) QdkTool_AnchorSurfaceRegion(QdkTool tool, const QdkRegion3d64f* region, QdkRegion3d64f* anchored)
{
    kFAULT_POINT("QdkTool_AnchorSurfaceRegion");
    QdkToolClass* t = ToolOf(tool);
    if (!t || !region || !anchored) return kERROR_PARAMETER;
    ToolInput* in = InputOf(t->xInput);
    k64f shift[QDK_ANCHOR_COUNT] = {0, 0, 0, 0};
    if (in)
    {
        for (int k = 0; k < QDK_ANCHOR_COUNT; ++k)
        {
            const Anchor& a = in->anchors[k];
            if (!a.enabled) continue;
            // Fails before the output is written; an anchor that is enabled but has no value is
            // not taken as 0.
            if (!a.hasValue) return kERROR_ANCHOR;
            shift[k] = a.value;
        }
    }
    // Works on a copy, so both pointers may name the same record. An x of 10 with an X anchor of
    // 2.5 gives 12.5; angles are not wrapped, so 350 and 20 give 370.
    QdkRegion3d64f out = *region;
    out.x += shift[QDK_ANCHOR_X];
    out.y += shift[QDK_ANCHOR_Y];
    out.z += shift[QDK_ANCHOR_Z];
    out.zAngle += shift[QDK_ANCHOR_Z_ANGLE];
    *anchored = out;
    return kOK;
}

// Compares the declared key, not the output's name, and returns the first match; -1 covers a bad
// tool, no configuration, a null key and no match.
kFx(k32s) QdkTool_DataOutputIndexByType(QdkTool tool, const kChar* key)
{
    ToolCfg* c = CfgOf(QdkTool_Config(tool));
    if (!c || !key) return -1;
    for (kSize i = 0; i < c->dataOutputs.size(); ++i)
    {
        if (c->dataOutputs[i]->key == key) return static_cast<k32s>(i);
    }
    return -1;
}

/* ---- driver ----------------------------------------------------------------------------------------------- */

kFx(kBool) QdkDriver_IsToolClass(kType type)
{
    return type && kType_IsClass(type) && DerivesFromBase(type) ? kTRUE : kFALSE;
}

kFx(void*) QdkDriver_Method(kType toolClass, kSize index)
{
    return QdkDriver_IsToolClass(toolClass) ? kType_VMethodAt(toolClass, index) : nullptr;
}

kFx(const kChar*) QdkDriver_Name(kType toolClass)
{
    QdkToolVNameFx fx = reinterpret_cast<QdkToolVNameFx>(QdkDriver_Method(toolClass, QDK_METHOD_VNAME));
    const kChar* name = fx ? fx() : nullptr;
    return name ? name : "";
}

kFx(kStatus) QdkDriver_Describe(kType toolClass, QdkToolInfo* info, kAlloc alloc)
{
    kFAULT_POINT("QdkDriver_Describe");
    if (!info || !QdkDriver_IsToolClass(toolClass)) return kERROR_PARAMETER;
    QdkToolInfo made = nullptr;
    kStatus status = QdkToolInfo_Construct(&made, alloc);
    if (status != kOK) return status;
    // A describe method that fails still hands over the info along with its status. The caller
    // therefore owns the info whenever one comes back, and QdkDriver_NewConfig goes by that.
    if (auto fx = Slot<QdkToolVDescribeFx>(toolClass, QDK_METHOD_VDESCRIBE)) status = fx(made);
    *info = made;
    return status;
}

kFx(kStatus) QdkDriver_ConstructTool(QdkTool* tool, kType toolClass, QdkToolInfo info, QdkSensorInfo sensorInfo, kAlloc alloc)
{
    kFAULT_POINT("QdkDriver_ConstructTool");
    if (!tool || !QdkDriver_IsToolClass(toolClass) || kType_Size(toolClass) < sizeof(QdkToolClass)) return kERROR_PARAMETER;
    if ((info && !InfoOf(info)) || (sensorInfo && !SensorOf(sensorInfo))) return kERROR_PARAMETER;
    kObject made = nullptr;
    kStatus status = xkObject_Construct(&made, toolClass, 0, alloc);
    if (status != kOK) return status;
    QdkToolClass* t = static_cast<QdkToolClass*>(made);
    // Set before init so that the accessors work inside it, even if a tool's init does not call
    // QdkTool_VInit first.
    t->xAlloc = kObject_Alloc(made);
    t->xMessageAlloc = t->xAlloc;
    t->xToolId = nextToolId.fetch_add(1);
    // The field is filled only when the share worked, so DropBase releases just the references
    // that were taken.
    if (info && kObject_Share(info) == kOK) t->xInfo = info;
    if (sensorInfo && kObject_Share(sensorInfo) == kOK) t->xSensorInfo = sensorInfo;
    if (auto fx = Slot<QdkToolVInitFx>(toolClass, QDK_METHOD_VINIT)) status = fx(made, toolClass, alloc);
    if (status != kOK)
    {
        // The tool's release is not called after a failed init, so an init that fails has to free
        // what it acquired itself.
        DropBase(t);
        FreeShell(made);
        return status;
    }
    *tool = made;
    return kOK;
}

kFx(kStatus) QdkDriver_DestroyTool(QdkTool tool)
{
    kFAULT_POINT("QdkDriver_DestroyTool");
    QdkToolClass* t = ToolOf(tool);
    if (!t) return kERROR_PARAMETER;
    kStatus status = kOK;
    if (auto fx = Slot<QdkToolVReleaseFx>(ClassOf(tool), QDK_METHOD_VRELEASE)) status = fx(tool);
    // Whatever the tool's release left of the base goes too; the memory is freed as it is.
    DropBase(t);
    FreeShell(tool);
    return status;
}

kFx(k64u) QdkDriver_BaseReleaseCount(void) { return baseReleaseCount.load(); }

kFx(kStatus) QdkDriver_SetToolConfig(QdkTool tool, QdkToolCfg config)
{
    kFAULT_POINT("QdkDriver_SetToolConfig");
    QdkToolClass* t = ToolOf(tool);
    if (!t || (config && !CfgOf(config))) return kERROR_PARAMETER;
    if (config)
    {
        // The new reference is taken before the old one is released. Setting the same
        // configuration again at a count of 1 goes to 2 and back to 1; the other order would free
        // it.
        kStatus status = kObject_Share(config);
        if (status != kOK) return status;
    }
    kObject old = t->xConfig;
    t->xConfig = config;
    if (old) kObject_Destroy(old);
    return kOK;
}

kFx(kStatus) QdkDriver_NewConfig(QdkTool tool, QdkToolCfg* config, kAlloc alloc)
{
    kFAULT_POINT("QdkDriver_NewConfig");
    QdkToolClass* t = ToolOf(tool);
    if (!t || !config) return kERROR_PARAMETER;
    if (!t->xInfo)
    {
        QdkToolInfo info = nullptr;
        kStatus status = QdkDriver_Describe(ClassOf(tool), &info, alloc);
        if (!info) return status;
        t->xInfo = info;
    }
    QdkToolCfg made = nullptr;
    kStatus status = QdkToolCfg_Construct(&made, t->xInfo, alloc);
    if (status != kOK) return status;
    // Attached before the tool's methods run, so QdkTool_Config already returns it inside them.
    // The tool takes its own reference; the first one goes to the caller.
    status = QdkDriver_SetToolConfig(tool, made);
    if (status != kOK)
    {
        kObject_Destroy(made);
        return status;
    }
    // Both methods run even if the first fails, and the caller receives the configuration in
    // either case; the earlier error is the one reported.
    kStatus first = QdkDriver_NewToolConfigInstanced(tool, made);
    status = QdkDriver_UpdateConfig(tool, made);
    *config = made;
    return first != kOK ? first : status;
}

kFx(kStatus) QdkDriver_UpdateConfig(QdkTool tool, QdkToolCfg config)
{
    kFAULT_POINT("QdkDriver_UpdateConfig");
    // Comes before the tool's method so that whatever the method decides about the parameters
    // stands; if this step fails the method is not called.
    kStatus status = QdkToolCfg_SetAllUsed(config);
    if (status != kOK) return status;
    return QdkDriver_UpdateConfigInstanced(tool, config);
}

kFx(kStatus) QdkDriver_Start(QdkTool tool)
{
    kFAULT_POINT("QdkDriver_Start");
    if (!ToolOf(tool)) return kERROR_PARAMETER;
    auto fx = Slot<QdkToolVStartFx>(ClassOf(tool), QDK_METHOD_VSTART);
    return fx ? fx(tool) : kOK;
}

kFx(kStatus) QdkDriver_Stop(QdkTool tool)
{
    kFAULT_POINT("QdkDriver_Stop");
    if (!ToolOf(tool)) return kERROR_PARAMETER;
    auto fx = Slot<QdkToolVStopFx>(ClassOf(tool), QDK_METHOD_VSTOP);
    return fx ? fx(tool) : kOK;
}

kFx(kStatus) QdkDriver_Process(QdkTool tool, QdkToolInput input, QdkToolOutput output)
{
    kFAULT_POINT("QdkDriver_Process");
    QdkToolClass* t = ToolOf(tool);
    if (!t || !InputOf(input) || !OutputOf(output)) return kERROR_PARAMETER;
    auto fx = Slot<QdkToolVProcessFx>(ClassOf(tool), QDK_METHOD_VPROCESS);
    if (!fx) return kOK;
    // Saved and put back because a tool may run another on the same thread. If a call with output
    // A makes one with output B, xQdkDriver_ProcessingOutput gives B inside the inner call and A
    // again after it.
    QdkToolInput previous = t->xInput;
    QdkToolOutput previousOutput = processingOutput;
    // No reference is taken, so input and output must stay alive until the method returns.
    t->xInput = input;
    processingOutput = output;
    kStatus status = fx(tool, input, output);
    processingOutput = previousOutput;
    t->xInput = previous;
    return status;
}

// Null when the calling thread is not inside QdkDriver_Process; a thread that a tool starts sees
// null too, as the variable is per thread.
kFx(QdkToolOutput) xQdkDriver_ProcessingOutput(void)
{
    return processingOutput;
}

kFx(kStatus) QdkDriver_NewToolConfigInstanced(QdkTool tool, QdkToolCfg config)
{
    kFAULT_POINT("QdkDriver_NewToolConfigInstanced");
    if (!ToolOf(tool) || !CfgOf(config)) return kERROR_PARAMETER;
    auto fx = Slot<QdkToolVNewToolConfigInstancedFx>(ClassOf(tool), QDK_METHOD_VNEW_TOOL_CONFIG_INSTANCED);
    return fx ? fx(tool, config) : kOK;
}

kFx(kStatus) QdkDriver_UpdateConfigInstanced(QdkTool tool, QdkToolCfg config)
{
    kFAULT_POINT("QdkDriver_UpdateConfigInstanced");
    if (!ToolOf(tool) || !CfgOf(config)) return kERROR_PARAMETER;
    auto fx = Slot<QdkToolVUpdateConfigInstancedFx>(ClassOf(tool), QDK_METHOD_VUPDATE_CONFIG_INSTANCED);
    return fx ? fx(tool, config) : kOK;
}

kFx(kStatus) QdkDriver_NewMeasurementConfig(kType toolClass, QdkToolCfg config, QdkMeasurementCfg measurement)
{
    kFAULT_POINT("QdkDriver_NewMeasurementConfig");
    if (!QdkDriver_IsToolClass(toolClass)) return kERROR_PARAMETER;
    auto fx = Slot<QdkToolVNewMeasurementConfigFx>(toolClass, QDK_METHOD_VNEW_MEASUREMENT_CONFIG);
    return fx ? fx(config, measurement) : kOK;
}

kFx(kStatus) QdkDriver_NewMeasurementConfigInstanced(QdkTool tool, QdkToolCfg config, QdkMeasurementCfg measurement)
{
    kFAULT_POINT("QdkDriver_NewMeasurementConfigInstanced");
    if (!ToolOf(tool)) return kERROR_PARAMETER;
    auto fx = Slot<QdkToolVNewMeasurementConfigInstancedFx>(ClassOf(tool), QDK_METHOD_VNEW_MEASUREMENT_CONFIG_INSTANCED);
    return fx ? fx(tool, config, measurement) : kOK;
}

// The three pointers are passed through untouched; kOK is also the answer when the class has no
// such method.
kFx(kStatus) QdkDriver_IsVisible(kType toolClass, kPointer first, kPointer second, kPointer third)
{
    kFAULT_POINT("QdkDriver_IsVisible");
    if (!QdkDriver_IsToolClass(toolClass)) return kERROR_PARAMETER;
    auto fx = Slot<QdkToolVIsVisibleFx>(toolClass, QDK_METHOD_VIS_VISIBLE);
    return fx ? fx(first, second, third) : kOK;
}

// Without the method the result is kOK and region is not written, so a caller should fill region
// with a default first.
kFx(kStatus) QdkDriver_CalcDataOutputRegionInstanced(QdkTool tool, kPointer second, QdkRegion3d64f* region)
{
    kFAULT_POINT("QdkDriver_CalcDataOutputRegionInstanced");
    if (!ToolOf(tool)) return kERROR_PARAMETER;
    auto fx = Slot<QdkToolVCalcDataOutputRegionInstancedFx>(ClassOf(tool), QDK_METHOD_VCALC_DATA_OUTPUT_REGION_INSTANCED);
    return fx ? fx(tool, second, region) : kOK;
}
