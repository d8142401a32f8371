/* The framework side of the tool framework, for the host and tests: describing a tool type,
 * making configurations, tool objects, inputs and recording outputs, and calling tool methods. */
#ifndef QDK_DRIVER_H
#define QDK_DRIVER_H

#include <Qdk/QdkDef.h>
#include <Qdk/QdkTool.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInput.h>
#include <Qdk/QdkToolOutput.h>

kBeginHeader

/* ---- tool classes ---------------------------------------------------------------------------- */

kFx(kBool) QdkDriver_IsToolClass(kType type);                 /* a class derived from QdkTool */
kFx(void*) QdkDriver_Method(kType toolClass, kSize index);      /* bound slot (inherited included) or null */
kFx(const kChar*) QdkDriver_Name(kType toolClass);              /* VName, or "" when unbound */

/* A new tool information filled by VDescribe. *info is written whenever the information was made,
 * also when VDescribe fails (a partial description); the status is VDescribe's. */
kFx(kStatus) QdkDriver_Describe(kType toolClass, QdkToolInfo* info, kAlloc alloc);

/* ---- tool objects ------------------------------------------------------------------------------
 * Construct: allocates kType_Size(toolClass) zero-filled bytes, fills the header and the base
 * (allocator, sensor information, tool information, id) and calls VInit (slot 11). A failing
 * VInit frees the memory again and returns its status. Destroy: calls VRelease (slot 0), drops
 * whatever base references the tool's release left, frees the memory without destructors and
 * returns VRelease's status. */
kFx(kStatus) QdkDriver_ConstructTool(QdkTool* tool, kType toolClass, QdkToolInfo info, QdkSensorInfo sensorInfo, kAlloc alloc);
kFx(kStatus) QdkDriver_DestroyTool(QdkTool tool);
kFx(k64u) QdkDriver_BaseReleaseCount(void);   /* QdkTool_VRelease calls in the process */

/* Makes the configuration the tool's own (one reference; the previous one is released). */
kFx(kStatus) QdkDriver_SetToolConfig(QdkTool tool, QdkToolCfg config);

/* A new configuration from the tool's information: declared defaults, then
 * VNewToolConfigInstanced (slot 22), then every parameter used again and VUpdateConfigInstanced
 * (slot 26). It becomes the tool's configuration. The first failing method's status is returned
 * (the configuration is kept and written to *config all the same). */
kFx(kStatus) QdkDriver_NewConfig(QdkTool tool, QdkToolCfg* config, kAlloc alloc);
/* After a change: every parameter used again, then VUpdateConfigInstanced. */
kFx(kStatus) QdkDriver_UpdateConfig(QdkTool tool, QdkToolCfg config);

/* Method calls through the class's table; an unbound slot gives 1. */
kFx(kStatus) QdkDriver_Start(QdkTool tool);
kFx(kStatus) QdkDriver_Stop(QdkTool tool);
/* The tool sees `input` as the frame being processed (QdkTool_AnchorSurfaceRegion) during the call. */
kFx(kStatus) QdkDriver_Process(QdkTool tool, QdkToolInput input, QdkToolOutput output);
/* The output of the frame that the calling thread is processing (the innermost QdkDriver_Process
 * on this thread), null outside one; not shared. For libraries that a tool calls in its frame. */
kFx(QdkToolOutput) xQdkDriver_ProcessingOutput(void);
kFx(kStatus) QdkDriver_NewToolConfigInstanced(QdkTool tool, QdkToolCfg config);
kFx(kStatus) QdkDriver_UpdateConfigInstanced(QdkTool tool, QdkToolCfg config);
kFx(kStatus) QdkDriver_NewMeasurementConfig(kType toolClass, QdkToolCfg config, QdkMeasurementCfg measurement);
kFx(kStatus) QdkDriver_NewMeasurementConfigInstanced(QdkTool tool, QdkToolCfg config, QdkMeasurementCfg measurement);
kFx(kStatus) QdkDriver_IsVisible(kType toolClass, kPointer first, kPointer second, kPointer third);
kFx(kStatus) QdkDriver_CalcDataOutputRegionInstanced(QdkTool tool, kPointer second, QdkRegion3d64f* region);

/* ---- inputs ------------------------------------------------------------------------------------
 * Adds an item viewing `message` (shared) to input `index` under `source`; an item already there
 * under the same source is replaced. `offset` null: the message's offset with its reference.
 * `dataInfo` null: type and scale from the message, the range from the message's extent and
 * the full raw height range; else a copy of it with the message's type and scale. */
kFx(kStatus) QdkToolInput_AddItem(QdkToolInput input, kSize index, k32s source, kObject message,
                                  const kPoint3d64f* offset, QdkDataInfo dataInfo, QdkInputItem* item);
kFx(kStatus) QdkToolInput_SetSelectedSource(QdkToolInput input, k32s source);
kFx(kStatus) QdkToolInput_SetAnchor(QdkToolInput input, k32s kind, kBool enabled, kBool hasValue, k64f value);
/* Attaches a feature (shared) to extra input `index` (1 and up). */
kFx(kStatus) QdkToolInput_SetFeature(QdkToolInput input, kSize index, QdkFeature feature);

kEndHeader

#endif
