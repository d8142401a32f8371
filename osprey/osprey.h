/* osprey's tool: SurfaceImportTrans, class osprey, a thin adapter over the Relief library's
 * element-IO object, which describes the tool, keeps its configuration, checks each frame's
 * input, computes and sends the outputs. Nothing here throws; every method returns a status. */
#ifndef OSPREY_H
#define OSPREY_H

#include <Qdk/QdkTool.h>
#include <Relief/QdkReliefIO.h>

/* The tool object: the framework's base, then the instance's own element. */
typedef struct ospreyClass
{
    QdkToolClass base;
    QdkReliefIO element;   /* a copy of the class element's set-up, made at VInit */
} ospreyClass;

typedef ospreyClass* osprey;

kBeginHeader

kStatus XoAsm_osprey_Construct(kAssembly* assembly);
kStatus xxosprey_Register(kAssembly assembly);

/* The class static: one element handle holding the tool's description, null until the first
 * description succeeds. */
kStatus osprey_InitStatic(void);
kStatus osprey_ReleaseStatic(void);

kStatus osprey_VRelease(QdkTool tool);
kStatus osprey_VInit(QdkTool tool, kType type, kAlloc alloc);
const kChar* osprey_VName(void);
kStatus osprey_VDescribe(QdkToolInfo info);
kStatus osprey_VNewToolConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus osprey_VNewMeasurementConfig(QdkToolCfg config, QdkMeasurementCfg measurement);
kStatus osprey_VUpdateConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus osprey_VStart(QdkTool tool);
kStatus osprey_VStop(QdkTool tool);
kStatus osprey_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output);
kStatus osprey_VIsVisible(kPointer first, kPointer second, kPointer third);

/* Builds the class element, or rebuilds the tree of the existing one, at every description:
 * the built-in tree 7015, the define order, the exported items and the tool information. */
kStatus osprey_CreateElementIo(QdkToolInfo info);
kStatus osprey_SortDefineOrder(QdkReliefIO element);   /* 1 for a null element */
kStatus osprey_SortMeasureOrder(QdkReliefIO element);  /* no caller; 1 */
kStatus osprey_HideDefineItem(QdkReliefIO element);    /* no caller; 1 */
kStatus osprey_RenameDefineItem(QdkReliefIO element);  /* no caller; 1 */

kStatus osprey_VProcessInternal(QdkTool tool, QdkToolInput input, QdkToolOutput output);

kEndHeader

#endif
