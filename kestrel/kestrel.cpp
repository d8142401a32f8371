/*
 * Registers a sensor alignment tool with the platform and turns the platform's calls into calls on
 * an element-IO object of the Relief library. Describing the tool builds one class-wide element in
 * a static slot, while the per-frame code works on the instance's own element. VProcess leads to
 * VProcessInternal, which uses the element's start, complete and frame-index state to choose
 * between a single-frame run and a collection over several frames. Both ways compute in Apply, and
 * a failing step leaves through ErrorEnding. The state between frames lives in the element, so the
 * order of calls on it matters.
 */
#include "kestrel.h"

#include <QdkFrame.h>
#include <QdkReliefTool.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkUtils.h>

kAssembly xxXoAsm_QdkMultiAxesAlignment_assembly = kNULL;
// Relief takes the address of this handle as a template argument, so it has to stay a variable
// with static storage and cannot become a local or a member.
kType xxQdkMultiAxesAlignment_type = kNULL;

QDK_FRAME_ENTRY_POINTS(XoAsm_QdkMultiAxesAlignment_Construct, "1.0.0.3", "6.1.32.12")

kStatus XoAsm_QdkMultiAxesAlignment_Construct(kAssembly* assembly)
{
    static const kAssemblyConstructFx dependencies[] = {QdkLib_Construct, RflLib_Construct, RfIoLib_Construct};
    // The 3 is the length of the dependencies array above and is not derived from it; change both
    // together.
    const QdkFrame::AssemblyInfo info{"XoAsm_QdkMultiAxesAlignment", kPlugin_AssemblyVersion(), kPlugin_PlatformVersion(),
                                      dependencies, 3, xxQdkMultiAxesAlignment_Register, "QdkMultiAxesAlignment"};
    return QdkFrame::ConstructAssembly(assembly, &xxXoAsm_QdkMultiAxesAlignment_assembly, info);
}

kStatus xxQdkMultiAxesAlignment_Register(kAssembly assembly)
{
    using QdkFrame::Bind;
    const QdkFrame::Method methods[] = {
        Bind(0, QdkMultiAxesAlignment_VRelease, "VRelease"),
        Bind(11, QdkMultiAxesAlignment_VInit, "VInit"),
        Bind(9, QdkMultiAxesAlignment_VName, "VName"),
        Bind(10, QdkMultiAxesAlignment_VDescribe, "VDescribe"),
        Bind(22, QdkMultiAxesAlignment_VNewToolConfigInstanced, "VNewToolConfigInstanced"),
        Bind(13, QdkMultiAxesAlignment_VNewMeasurementConfig, "VNewMeasurementConfig"),
        Bind(26, QdkMultiAxesAlignment_VUpdateConfigInstanced, "VUpdateConfigInstanced"),
        Bind(19, QdkMultiAxesAlignment_VStart, "VStart"),
        Bind(20, QdkMultiAxesAlignment_VStop, "VStop"),
        Bind(21, QdkMultiAxesAlignment_VProcess, "VProcess"),
        Bind(18, QdkMultiAxesAlignment_VIsVisible, "VIsVisible"),
        Bind(27, QdkMultiAxesAlignment_VCalcDataOutputRegionInstanced, "VCalcDataOutputRegionInstanced"),
    };
    // A static of 4 bytes, the size of the original 32-bit handle; the platform gives every
    // static at least a pointer-sized slot, which is what holds the element here.
    const QdkFrame::StaticInfo staticInfo{4, QdkMultiAxesAlignment_InitStatic, QdkMultiAxesAlignment_ReleaseStatic};
    // The instance size is taken from the class struct, so a field added there is registered
    // without an edit here.
    return QdkFrame::RegisterClass(assembly, &xxQdkMultiAxesAlignment_type, "QdkMultiAxesAlignment",
                                   sizeof(QdkMultiAxesAlignmentClass), methods, &staticInfo);
}

namespace
{
// A permutation of 0 to 106 in which each index occurs once. 42 is pulled forward to position 3,
// 104 and 106 to positions 6 and 7, and 105 and 103 close the list. When the declared size grows,
// add the new index as well: a missing entry would be filled with 0 and repeat index 0.
const k16s kDefineOrder[107] = {
    0,  2,  4,  42, 1,  3,  104, 106,
    5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
    30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
    43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67,
    68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92,
    93, 94, 95, 96, 97, 98, 99, 100, 101, 102,
    105, 103};

// The names are not a regular series: the 3xx group has 334, 336, 337 and 338, the other groups
// just the endings 4 and 8. An entry has to match the item's name in the built-in tree.
const kChar* const kHiddenItems[] = {"SensorConfig34",  "SensorConfig38",  "SensorConfig134", "SensorConfig138",
                                     "SensorConfig234", "SensorConfig238", "SensorConfig334", "SensorConfig336",
                                     "SensorConfig337", "SensorConfig338", "GlobalConfig52"};

using Relief = QdkFrame::ReliefTool<QdkMultiAxesAlignmentClass, &xxQdkMultiAxesAlignment_type>;

// Ends a frame that cannot be completed. The status of the failed step is not passed in, so the
// frame returns what SetToolConfigInfo gives, which may be kOK. Config, input or output can be
// null here, since VProcessInternal also comes this way when one of them is missing.
kStatus ErrorEnding(QdkReliefIO element, QdkToolCfg config, QdkToolInput input, QdkToolOutput output)
{
    if (!element) return kOK;
    if (QdkReliefIO_HasErrorMessage(element)) Relief::LogMessage(element);
    // The first empty surface goes to the output the element already holds; the second to this
    // frame's, once the element has it.
    QdkReliefIO_OutputEmptySurface(element);
    const kStatus status = QdkReliefIO_SetToolConfigInfo(element, config, input, output);
    if (status == kOK) QdkReliefIO_OutputEmptySurface(element);
    return status;
}
}

kStatus QdkMultiAxesAlignment_InitStatic(void)
{
    return Relief::InitStatic();
}

kStatus QdkMultiAxesAlignment_ReleaseStatic(void)
{
    return Relief::ReleaseStatic();
}

kStatus QdkMultiAxesAlignment_VInit(QdkTool tool, kType type, kAlloc alloc)
{
    return Relief::Init(tool, type, alloc);
}

kStatus QdkMultiAxesAlignment_VRelease(QdkTool tool)
{
    return Relief::Release(tool);
}

const kChar* QdkMultiAxesAlignment_VName(void)
{
    return "SensorAlignmentRxyz";
}

kStatus QdkMultiAxesAlignment_SortDefineOrder(QdkReliefIO element)
{
    return Relief::SortDefineOrder(element, kDefineOrder, sizeof(kDefineOrder) / sizeof(kDefineOrder[0]));
}

kStatus QdkMultiAxesAlignment_HideDefineItem(QdkReliefIO element)
{
    // The first failure stops the loop with the earlier names already changed; CreateElementIo
    // then hands the partly prepared element to DropClassElement.
    for (const kChar* name : kHiddenItems)
    {
        const kStatus status = QdkReliefIO_ChangeDefineDisplayMode(element, name, 0);
        if (status != kOK) return status;
    }
    return kOK;
}

kStatus QdkMultiAxesAlignment_SortMeasureOrder(QdkReliefIO)
{
    return kOK;
}

kStatus QdkMultiAxesAlignment_RenameDefineItem(QdkReliefIO)
{
    return kOK;
}

kStatus QdkMultiAxesAlignment_CreateElementIo(QdkToolInfo info)
{
    if (!info) return Relief::DropClassElement(kERROR_PARAMETER);
    QdkReliefIO* slot = Relief::ClassSlot();
    if (!slot) return kERROR_STATE;
    // An existing element is left as it stands: none of the steps below run again, WriteToolInfo
    // included.
    if (*slot) return kOK;   // built once per process

    kStatus status = QdkReliefIO_Construct(slot, kNULL);
    // A construction that reports success but leaves the slot null counts as a failure, so the
    // steps below do not receive a null element. From here each step runs only while status is
    // kOK, and the first error is the one returned.
    if (status == kOK && !*slot) status = kERROR_PARAMETER;
    if (status == kOK) status = QdkReliefIO_CreateBuildInTree(*slot, QDK_RELIEF_TREE_SENSOR_ALIGNMENT);
    if (status == kOK) status = QdkMultiAxesAlignment_SortDefineOrder(*slot);
    if (status == kOK) status = QdkReliefIO_ExportDefineItems(*slot, kTRUE);
    if (status == kOK) status = QdkMultiAxesAlignment_HideDefineItem(*slot);
    if (status == kOK) status = QdkReliefIO_WriteToolInfo(*slot, info);
    return status == kOK ? kOK : Relief::DropClassElement(status);
}

kStatus QdkMultiAxesAlignment_VDescribe(QdkToolInfo info)
{
    return Relief::Describe(info, QdkMultiAxesAlignment_CreateElementIo);
}

kStatus QdkMultiAxesAlignment_VNewToolConfigInstanced(QdkTool tool, QdkToolCfg config)
{
    return Relief::NewToolConfig(tool, config);
}

kStatus QdkMultiAxesAlignment_VNewMeasurementConfig(QdkToolCfg, QdkMeasurementCfg)
{
    return kOK;
}

kStatus QdkMultiAxesAlignment_VUpdateConfigInstanced(QdkTool tool, QdkToolCfg config)
{
    return Relief::UpdateConfig(tool, config);
}

kStatus QdkMultiAxesAlignment_VStart(QdkTool)
{
    return kOK;
}

kStatus QdkMultiAxesAlignment_VStop(QdkTool)
{
    return kOK;
}

kStatus QdkMultiAxesAlignment_VIsVisible(kPointer first, kPointer, kPointer third)
{
    return Relief::IsVisible(first, third);
}

// Gives a region without a usable length a square footprint by copying the X extent to Y, in
// place. With x = -10, width = 20 and length = 0 it becomes y = -10 and length = 20; a region of
// length 5 stays unchanged. Negative lengths are replaced too, and the other fields are not
// touched.
kStatus QdkMultiAxesAlignment_VCalcDataOutputRegionInstanced(QdkTool, kPointer, QdkRegion3d64f* region)
{
    if (!region) return kERROR_PARAMETER;
    if (region->length < 0.00001)
    {
        region->y = region->x;
        region->length = region->width;
    }
    return kOK;
}

kStatus QdkMultiAxesAlignment_Apply(QdkTool tool, kBool last)
{
    QdkReliefIO element = Relief::ElementOf(tool);
    if (!element) return kERROR_PARAMETER;
    if (!last) return QdkReliefIO_OutputEmptySurface(element);
    kStatus status = QdkReliefIO_Apply(element);
    // The mark is set before the results are sent. If sending fails, a multi-frame collection is
    // still complete, and while start stays enabled the next frame sends the measurements again
    // instead of recomputing them.
    if (status == kOK) status = QdkReliefIO_SetIsComplate(element, kTRUE);
    if (status == kOK) status = QdkReliefIO_StopProcessing(element);
    if (status == kOK) status = QdkReliefIO_OutputMeasurements(element, 7);
    return status;
}

kStatus QdkMultiAxesAlignment_VProcessInternal(QdkTool tool, QdkToolInput input, QdkToolOutput output)
{
    QdkToolCfg config = QdkTool_Config(tool);
    QdkReliefIO e = Relief::ElementOf(tool);
    // Tested before the null element, because ErrorEnding copes with a null element itself.
    if (!input || !output || !config) return ErrorEnding(e, config, input, output);
    if (!e) return kOK;

// Runs one step and, on failure, returns from the enclosing function through ErrorEnding. It
// relies on the local names e, config, input and output. The do-while makes it a single statement,
// which the unbraced if further down needs.
#define KESTREL_STEP(CALL)                                                      \
    do                                                                          \
    {                                                                           \
        if ((CALL) != kOK) return ErrorEnding(e, config, input, output);        \
    } while (0)

    // Frame collection needs both the option and a count above 1; with a count of 1 the
    // single-frame path is taken.
    const bool multiFrame = QdkReliefIO_MulitFramsUsed(e) && QdkReliefIO_FrameCount(e) > 1;
    if (!multiFrame)
    {
        if (QdkReliefIO_StartEenabled(e))
        {
            KESTREL_STEP(QdkReliefIO_StartProcessing(e));
            KESTREL_STEP(QdkReliefIO_CheckInputData(e, config, input, output));
            KESTREL_STEP(QdkMultiAxesAlignment_Apply(tool, kTRUE));
        }
        else
        {
            // The element must get this frame's output first, or the empty surface would go to the
            // output it held before.
            KESTREL_STEP(QdkReliefIO_SetToolConfigInfo(e, config, input, output));
            KESTREL_STEP(QdkReliefIO_OutputEmptySurface(e));
        }
        return kOK;
    }

    if (!QdkReliefIO_StartEenabled(e))
    {
        // A frame that arrives while start is not enabled opens a new collection: the index goes
        // back to -1 and the complete mark is cleared. Its input is checked, but it sends just an
        // empty surface.
        KESTREL_STEP(QdkReliefIO_SetFrameIndex(e, -1));
        KESTREL_STEP(QdkReliefIO_CheckInputData(e, config, input, output));
        KESTREL_STEP(QdkReliefIO_OutputEmptySurface(e));
        KESTREL_STEP(QdkReliefIO_StartProcessing(e));
        KESTREL_STEP(QdkReliefIO_SetIsComplate(e, kFALSE));
    }
    else if (QdkReliefIO_IsComplate(e))
    {
        // The collection is finished, so nothing is computed; the element is pointed at this
        // frame's output and sends its measurements again.
        KESTREL_STEP(QdkReliefIO_SetToolConfigInfo(e, config, input, output));
        KESTREL_STEP(QdkReliefIO_OutputMeasurements(e, 7));
        if (QdkReliefIO_HasErrorMessage(e)) KESTREL_STEP(Relief::LogMessage(e));
    }
    else if (QdkReliefIO_FrameIndex(e) != QdkReliefIO_FrameCount(e))
    {
        // The input is checked before the index moves, so a frame that fails the check is not
        // counted.
        KESTREL_STEP(QdkReliefIO_CheckInputData(e, config, input, output));
        KESTREL_STEP(QdkReliefIO_StepFrameIndex(e));
        KESTREL_STEP(QdkReliefIO_SetIsComplate(e, kFALSE));
        // With a count of 3, a step that brings the index to 2 makes Apply send an empty surface,
        // and one that brings it to 3 makes it compute.
        KESTREL_STEP(QdkMultiAxesAlignment_Apply(tool, QdkReliefIO_FrameIndex(e) == QdkReliefIO_FrameCount(e)));
    }
    else
    {
        // Reached when the index is at the count but the complete mark is missing, such as after a
        // computation that failed on the last frame. It computes again without checking input or
        // moving the index.
        KESTREL_STEP(QdkMultiAxesAlignment_Apply(tool, kTRUE));
    }
    return kOK;
#undef KESTREL_STEP
}

kStatus QdkMultiAxesAlignment_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output)
{
    return QdkMultiAxesAlignment_VProcessInternal(tool, input, output);
}
