/* kestrel's tool: SensorAlignmentRxyz, class QdkMultiAxesAlignment, a thin adapter over the Relief
 * library's element-IO object, which describes the tool, keeps its configuration, checks each
 * frame's input, computes and sends the outputs. Nothing here throws; every method returns a
 * status. */
#ifndef KESTREL_H
#define KESTREL_H

#include <Qdk/QdkTool.h>
#include <Relief/QdkReliefIO.h>

/* The tool object: the framework's base, then the instance's own element. */
typedef struct QdkMultiAxesAlignmentClass
{
    QdkToolClass base;
    QdkReliefIO element;   /* a copy of the class element's set-up, made at VInit */
} QdkMultiAxesAlignmentClass;

typedef QdkMultiAxesAlignmentClass* QdkMultiAxesAlignment;

kBeginHeader

kStatus XoAsm_QdkMultiAxesAlignment_Construct(kAssembly* assembly);
kStatus xxQdkMultiAxesAlignment_Register(kAssembly assembly);

/* The class static: one element handle holding the tool's description, null until the first
 * description succeeds. */
kStatus QdkMultiAxesAlignment_InitStatic(void);
kStatus QdkMultiAxesAlignment_ReleaseStatic(void);

kStatus QdkMultiAxesAlignment_VRelease(QdkTool tool);
kStatus QdkMultiAxesAlignment_VInit(QdkTool tool, kType type, kAlloc alloc);
const kChar* QdkMultiAxesAlignment_VName(void);
kStatus QdkMultiAxesAlignment_VDescribe(QdkToolInfo info);
kStatus QdkMultiAxesAlignment_VNewToolConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus QdkMultiAxesAlignment_VNewMeasurementConfig(QdkToolCfg config, QdkMeasurementCfg measurement);
kStatus QdkMultiAxesAlignment_VUpdateConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus QdkMultiAxesAlignment_VStart(QdkTool tool);
kStatus QdkMultiAxesAlignment_VStop(QdkTool tool);
kStatus QdkMultiAxesAlignment_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output);
kStatus QdkMultiAxesAlignment_VIsVisible(kPointer first, kPointer second, kPointer third);
kStatus QdkMultiAxesAlignment_VCalcDataOutputRegionInstanced(QdkTool tool, kPointer second, QdkRegion3d64f* region);

/* Builds the class element once per process: the built-in tree 7016, the define order, the
 * exported items with eleven of them hidden, and the tool information. */
kStatus QdkMultiAxesAlignment_CreateElementIo(QdkToolInfo info);
kStatus QdkMultiAxesAlignment_SortDefineOrder(QdkReliefIO element);   /* 1 for a null element */
kStatus QdkMultiAxesAlignment_HideDefineItem(QdkReliefIO element);
kStatus QdkMultiAxesAlignment_SortMeasureOrder(QdkReliefIO element);  /* no caller; 1 */
kStatus QdkMultiAxesAlignment_RenameDefineItem(QdkReliefIO element);  /* no caller; 1 */

kStatus QdkMultiAxesAlignment_VProcessInternal(QdkTool tool, QdkToolInput input, QdkToolOutput output);
/* The last step of a frame: last 0 sends an empty surface; otherwise computes, marks the
 * collection complete, stops and sends the results. */
kStatus QdkMultiAxesAlignment_Apply(QdkTool tool, kBool last);

kEndHeader

#endif
