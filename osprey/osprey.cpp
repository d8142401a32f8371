#include "osprey.h"

#include <QdkFrame.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkUtils.h>

kAssembly xxXoAsm_osprey_assembly = kNULL;
kType xxosprey_type = kNULL;

QDK_FRAME_ENTRY_POINTS(XoAsm_osprey_Construct, "1.0.0.3", "6.1.32.12")

kStatus XoAsm_osprey_Construct(kAssembly* assembly)
{
    static const kAssemblyConstructFx dependencies[] = {QdkLib_Construct, RflLib_Construct, RfIoLib_Construct};
    const QdkFrame::AssemblyInfo info{"XoAsm_osprey", kPlugin_AssemblyVersion(), kPlugin_PlatformVersion(),
                                      dependencies, 3, xxosprey_Register, "osprey"};
    return QdkFrame::ConstructAssembly(assembly, &xxXoAsm_osprey_assembly, info);
}

kStatus xxosprey_Register(kAssembly assembly)
{
    using QdkFrame::Bind;
    const QdkFrame::Method methods[] = {
        Bind(0, osprey_VRelease, "VRelease"),
        Bind(11, osprey_VInit, "VInit"),
        Bind(9, osprey_VName, "VName"),
        Bind(10, osprey_VDescribe, "VDescribe"),
        Bind(22, osprey_VNewToolConfigInstanced, "VNewToolConfigInstanced"),
        Bind(13, osprey_VNewMeasurementConfig, "VNewMeasurementConfig"),
        Bind(26, osprey_VUpdateConfigInstanced, "VUpdateConfigInstanced"),
        Bind(19, osprey_VStart, "VStart"),
        Bind(20, osprey_VStop, "VStop"),
        Bind(21, osprey_VProcess, "VProcess"),
        Bind(18, osprey_VIsVisible, "VIsVisible"),
    };
    // A static of 4 bytes, the size of the original 32-bit handle; the platform gives every
    // static at least a pointer-sized slot, which is what holds the element here.
    const QdkFrame::StaticInfo staticInfo{4, osprey_InitStatic, osprey_ReleaseStatic};
    return QdkFrame::RegisterClass(assembly, &xxosprey_type, "osprey", sizeof(ospreyClass), methods, &staticInfo);
}

namespace
{
const k16s kDefineOrder[14] = {3, 4, 5, 13, 6, 7, 8, 9, 10, 11, 12, 0, 1, 2};

/* The class static's slot, or null while the class is not registered. */
QdkReliefIO* ClassSlot()
{
    return static_cast<QdkReliefIO*>(kType_Static(xxosprey_type));
}

QdkReliefIO ClassElement()
{
    QdkReliefIO* slot = ClassSlot();
    return slot ? *slot : kNULL;
}

QdkReliefIO ElementOf(QdkTool tool)
{
    return tool ? reinterpret_cast<osprey>(tool)->element : kNULL;
}

/* A failed description leaves no class element behind, so the next one starts afresh. */
kStatus DropClassElement(kStatus status)
{
    QdkReliefIO* slot = ClassSlot();
    if (slot && *slot)
    {
        const kStatus destroyed = kObject_Destroy(*slot);
        *slot = kNULL;
        if (destroyed != kOK) return destroyed;
    }
    return status;
}

/* The library's message goes to the log as text, never as a format. */
kStatus LogMessage(QdkReliefIO element)
{
    return QdkLogf("%s", QdkReliefIO_ErrorMessage(element));
}

kStatus ErrorEnding(QdkReliefIO element)
{
    if (!element) return kOK;
    if (QdkReliefIO_HasErrorMessage(element)) LogMessage(element);
    QdkReliefIO_OutputEmptySurface(element);
    return kOK;
}
}

kStatus osprey_InitStatic(void)
{
    QdkReliefIO* slot = ClassSlot();
    if (slot) *slot = kNULL;
    return kOK;
}

kStatus osprey_ReleaseStatic(void)
{
    QdkReliefIO* slot = ClassSlot();
    if (!slot || !*slot) return kOK;
    const kStatus status = kObject_Destroy(*slot);
    *slot = kNULL;
    return status;
}

kStatus osprey_VInit(QdkTool tool, kType type, kAlloc alloc)
{
    kStatus status = QdkTool_VInit(tool, type, alloc);
    if (status != kOK) return status;
    osprey self = reinterpret_cast<osprey>(tool);
    self->element = kNULL;

    status = QdkReliefIO_Construct(&self->element, kNULL);
    if (status != kOK)
    {
        osprey_VRelease(tool);
        return status;
    }
    if (!self->element || !ClassElement())
    {
        osprey_VRelease(tool);
        return kERROR;
    }
    status = QdkReliefIO_Assign(self->element, ClassElement());
    if (status != kOK)
    {
        osprey_VRelease(tool);
        return status;
    }
    return kOK;
}

kStatus osprey_VRelease(QdkTool tool)
{
    kStatus status = kOK;
    osprey self = reinterpret_cast<osprey>(tool);
    if (self && self->element)
    {
        status = kObject_Destroy(self->element);
        self->element = kNULL;
    }
    // The base goes in every case, so that a failing element release leaks nothing more.
    const kStatus base = QdkTool_VRelease(tool);
    return status != kOK ? status : base;
}

const kChar* osprey_VName(void)
{
    return "SurfaceImportTrans";
}

kStatus osprey_SortDefineOrder(QdkReliefIO element)
{
    if (!element) return kOK;
    return QdkReliefIO_ReplaceDefineTableOrder(element, kDefineOrder, sizeof(kDefineOrder) / sizeof(kDefineOrder[0]));
}

kStatus osprey_SortMeasureOrder(QdkReliefIO)
{
    return kOK;
}

kStatus osprey_HideDefineItem(QdkReliefIO)
{
    return kOK;
}

kStatus osprey_RenameDefineItem(QdkReliefIO)
{
    return kOK;
}

kStatus osprey_CreateElementIo(QdkToolInfo info)
{
    if (!info) return DropClassElement(kERROR_PARAMETER);
    QdkReliefIO* slot = ClassSlot();
    if (!slot) return kERROR_STATE;

    kStatus status = kOK;
    if (!*slot)
    {
        status = QdkReliefIO_Construct(slot, kNULL);
        if (status == kOK && !*slot) status = kERROR_PARAMETER;
    }
    // The tree is rebuilt at every description, on a new or the existing element.
    if (status == kOK) status = QdkReliefIO_CreateBuildInTree(*slot, QDK_RELIEF_TREE_SURFACE_IMPORT);
    if (status == kOK) status = osprey_SortDefineOrder(*slot);
    if (status == kOK) status = QdkReliefIO_ExportDefineItems(*slot, kTRUE);
    if (status == kOK) status = QdkReliefIO_WriteToolInfo(*slot, info);
    return status == kOK ? kOK : DropClassElement(status);
}

kStatus osprey_VDescribe(QdkToolInfo info)
{
    if (!info) return kERROR_PARAMETER;
    kStatus status = osprey_CreateElementIo(info);
    if (status != kOK) return status;
    status = QdkToolInfo_EnableAutoVersion(info, kTRUE);
    if (status != kOK) return status;
    return QdkToolInfo_SetInternal(info);
}

kStatus osprey_VNewToolConfigInstanced(QdkTool tool, QdkToolCfg config)
{
    QdkReliefIO element = ElementOf(tool);
    if (!tool || !config || !element) return kERROR_PARAMETER;
    return QdkReliefIO_UpdateConfig(element, config, kFALSE);
}

kStatus osprey_VNewMeasurementConfig(QdkToolCfg, QdkMeasurementCfg)
{
    return kOK;
}

kStatus osprey_VUpdateConfigInstanced(QdkTool tool, QdkToolCfg config)
{
    QdkReliefIO element = ElementOf(tool);
    if (!tool || !config || !element) return kERROR_PARAMETER;
    const kStatus status = QdkReliefIO_UpdateConfig(element, config, kTRUE);
    if (status != kOK) return status;
    if (QdkReliefIO_HasErrorMessage(element)) return LogMessage(element);
    return kOK;
}

kStatus osprey_VStart(QdkTool)
{
    return kOK;
}

kStatus osprey_VStop(QdkTool)
{
    return kOK;
}

kStatus osprey_VIsVisible(kPointer first, kPointer, kPointer third)
{
    QdkReliefIO element = ClassElement();
    if (element && first) return QdkReliefIO_SetSensorFov(element, first, third);
    return kOK;
}

kStatus osprey_VProcessInternal(QdkTool tool, QdkToolInput input, QdkToolOutput output)
{
    QdkToolCfg config = QdkTool_Config(tool);
    QdkReliefIO e = ElementOf(tool);
    if (!input || !output || !config) return ErrorEnding(e);
    if (!e) return kOK;
    if (!QdkReliefIO_AnchorEnabled(e)) return ErrorEnding(e);

    if (QdkReliefIO_StartProcessing(e) != kOK || QdkReliefIO_CheckInputData(e, config, input, output) != kOK ||
        QdkReliefIO_Apply(e) != kOK || QdkReliefIO_StopProcessing(e) != kOK || QdkReliefIO_OutputMeasurements(e, 7) != kOK)
    {
        return ErrorEnding(e);
    }
    if (QdkReliefIO_HasErrorMessage(e) && LogMessage(e) != kOK) return ErrorEnding(e);
    return kOK;
}

kStatus osprey_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output)
{
    return osprey_VProcessInternal(tool, input, output);
}
