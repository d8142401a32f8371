/* egret's tool: SpikeNoiseRemoval, class QdkSpikeNoiseRemoval. */
#ifndef EGRET_H
#define EGRET_H

#include <Qdk/QdkTool.h>
#include <kApi/kArray2.h>

/* The tool object: the framework's base first; VStart sets every field behind it. */
typedef struct QdkSpikeNoiseRemovalClass
{
    QdkToolClass base;
    k32s source;            /* data source of the configuration */
    k64f smoothX;           /* mm, "SmoothX" */
    k64f smoothY;           /* mm, "SmoothY" */
    k64f heightThreshold;   /* mm, "HeightThresh" */
    k32s smoothedIndex;     /* data output positions, -1 when not configured */
    k32s differenceIndex;
    k32s filteredIndex;
} QdkSpikeNoiseRemovalClass;

typedef QdkSpikeNoiseRemovalClass* QdkSpikeNoiseRemoval;

kBeginHeader

kStatus XoAsm_QdkSpikeNoiseRemoval_Construct(kAssembly* assembly);
kStatus xxQdkSpikeNoiseRemoval_Register(kAssembly assembly);

kStatus QdkSpikeNoiseRemoval_VRelease(QdkTool tool);
kStatus QdkSpikeNoiseRemoval_VInit(QdkTool tool, kType type, kAlloc alloc);
const kChar* QdkSpikeNoiseRemoval_VName(void);
kStatus QdkSpikeNoiseRemoval_VDescribe(QdkToolInfo info);
kStatus QdkSpikeNoiseRemoval_VNewToolConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus QdkSpikeNoiseRemoval_VUpdateConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus QdkSpikeNoiseRemoval_VStart(QdkTool tool);
kStatus QdkSpikeNoiseRemoval_VStop(QdkTool tool);
kStatus QdkSpikeNoiseRemoval_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output);

kEndHeader

/* Compares rows x columns raw heights (rows packed one after another) with their box mean of
 * kernelX columns by kernelY rows. *smoothed receives the mean and *difference the height minus
 * the mean (saturated to +-32767, so it never reads as null); handles already held there are
 * released first. Returns the filtered array: the heights with every cell removed (-32768) that
 * stands more than threshold raw units above the mean. Null heights stay null in the filtered
 * and the difference array. Arrays come from `allocator`; a failing step throws Qo::Exception
 * and leaves both slots null. */
kArray2 QdkSpikeNoiseRemoval_SpikeNoiseFiltering(const k16s* heights, kSize rows, kSize columns, k32s kernelX,
                                                 k32s kernelY, k32s threshold, kArray2* smoothed, kArray2* difference,
                                                 kAlloc allocator);

#endif
