/*
 * Registers a surface import tool with the platform and runs it through an element-IO object of
 * the Relief library. Describing the tool prepares a class-wide element in a static slot;
 * processing uses the instance's own element. Each frame is a complete pass of start, input check,
 * computation, stop and output, with no frame counting here. Frames that cannot be completed end
 * in ErrorEnding, which sends an empty surface.
 */
#include "osprey.h"

#include <QdkFrame.h>
#include <QdkReliefTool.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkUtils.h>

kAssembly xxXoAsm_osprey_assembly = kNULL;
// Its address is a template argument of Relief, which requires static storage.
kType xxosprey_type = kNULL;

QDK_FRAME_ENTRY_POINTS(XoAsm_osprey_Construct, "1.0.0.3", "6.1.32.12")

kStatus XoAsm_osprey_Construct(kAssembly* assembly)
{
    static const kAssemblyConstructFx dependencies[] = {QdkLib_Construct, RflLib_Construct, RfIoLib_Construct};
    // The 3 must equal the number of entries in dependencies.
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
// A permutation of 0 to 13: 13 moves up to position 3, behind 5, and 0, 1 and 2 go to the end. A
// new item needs its index here once and a larger array size.
const k16s kDefineOrder[14] = {3, 4, 5, 13, 6, 7, 8, 9, 10, 11, 12, 0, 1, 2};

using Relief = QdkFrame::ReliefTool<ospreyClass, &xxosprey_type>;

// Returns kOK on every path and ignores the results of logging and output. The caller therefore
// cannot tell a failed frame by its status; the signs are the logged message, if the element has
// one, and the empty surface.
kStatus ErrorEnding(QdkReliefIO element)
{
    if (!element) return kOK;
    if (QdkReliefIO_HasErrorMessage(element)) Relief::LogMessage(element);
    QdkReliefIO_OutputEmptySurface(element);
    return kOK;
}
}

kStatus osprey_InitStatic(void)
{
    return Relief::InitStatic();
}

kStatus osprey_ReleaseStatic(void)
{
    return Relief::ReleaseStatic();
}

kStatus osprey_VInit(QdkTool tool, kType type, kAlloc alloc)
{
    return Relief::Init(tool, type, alloc);
}

kStatus osprey_VRelease(QdkTool tool)
{
    return Relief::Release(tool);
}

const kChar* osprey_VName(void)
{
    return "SurfaceImportTrans";
}

kStatus osprey_SortDefineOrder(QdkReliefIO element)
{
    // The count is computed from the array, so it follows a change of the table.
    return Relief::SortDefineOrder(element, kDefineOrder, sizeof(kDefineOrder) / sizeof(kDefineOrder[0]));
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
    if (!info) return Relief::DropClassElement(kERROR_PARAMETER);
    QdkReliefIO* slot = Relief::ClassSlot();
    if (!slot) return kERROR_STATE;

    kStatus status = kOK;
    // Construction is needed only for an empty slot. A null handle after a successful construction
    // becomes an error, which keeps the tree step from running on it.
    if (!*slot)
    {
        status = QdkReliefIO_Construct(slot, kNULL);
        if (status == kOK && !*slot) status = kERROR_PARAMETER;
    }
    // The tree is rebuilt at every description, on a new or the existing element.
    if (status == kOK) status = QdkReliefIO_CreateBuildInTree(*slot, QDK_RELIEF_TREE_SURFACE_IMPORT);
    // Has to follow the tree step at each description, since the order applies to the items of the
    // tree just built.
    if (status == kOK) status = osprey_SortDefineOrder(*slot);
    if (status == kOK) status = QdkReliefIO_ExportDefineItems(*slot, kTRUE);
    if (status == kOK) status = QdkReliefIO_WriteToolInfo(*slot, info);
    // An element kept from an earlier description also goes to DropClassElement when one of the
    // steps fails on it.
    return status == kOK ? kOK : Relief::DropClassElement(status);
}

kStatus osprey_VDescribe(QdkToolInfo info)
{
    return Relief::Describe(info, osprey_CreateElementIo);
}

kStatus osprey_VNewToolConfigInstanced(QdkTool tool, QdkToolCfg config)
{
    return Relief::NewToolConfig(tool, config);
}

kStatus osprey_VNewMeasurementConfig(QdkToolCfg, QdkMeasurementCfg)
{
    return kOK;
}

kStatus osprey_VUpdateConfigInstanced(QdkTool tool, QdkToolCfg config)
{
    return Relief::UpdateConfig(tool, config);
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
    return Relief::IsVisible(first, third);
}

kStatus osprey_VProcessInternal(QdkTool tool, QdkToolInput input, QdkToolOutput output)
{
    QdkToolCfg config = QdkTool_Config(tool);
    QdkReliefIO e = Relief::ElementOf(tool);
    // Checked ahead of the null element; ErrorEnding accepts a null element and then sends
    // nothing.
    if (!input || !output || !config) return ErrorEnding(e);
    if (!e) return kOK;
    // A disabled anchor is not reported as a failure: the frame gets an empty surface and kOK.
    if (!QdkReliefIO_AnchorEnabled(e)) return ErrorEnding(e);

    // The || chain fixes the order and stops at the first failure, so measurements are sent only
    // after the input check, the computation and the stop have succeeded.
    if (QdkReliefIO_StartProcessing(e) != kOK || QdkReliefIO_CheckInputData(e, config, input, output) != kOK ||
        QdkReliefIO_Apply(e) != kOK || QdkReliefIO_StopProcessing(e) != kOK || QdkReliefIO_OutputMeasurements(e, 7) != kOK)
    {
        return ErrorEnding(e);
    }
    // A message can be present after a successful run, and it is logged without changing the
    // result. Only if logging fails does ErrorEnding run, and its empty surface then follows the
    // measurements already sent.
    if (QdkReliefIO_HasErrorMessage(e) && Relief::LogMessage(e) != kOK) return ErrorEnding(e);
    return kOK;
}

kStatus osprey_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output)
{
    return osprey_VProcessInternal(tool, input, output);
}
