/* The tool base class, the tool method signatures and the framework's assembly. */
#ifndef QDK_TOOL_H
#define QDK_TOOL_H

#include <Qdk/QdkDef.h>
#include <kApi/kAssembly.h>

kBeginHeader

/* The base of every tool object: a tool's own struct starts with it. The framework allocates the
 * object zero-filled with the registered class size, fills the header and calls VInit; it frees
 * the memory after VRelease without running destructors. The x fields belong to the framework;
 * each is pointer-sized. */
typedef struct QdkToolClass
{
    kObjectHeader base;
    kAlloc xAlloc;              /* the tool's allocator */
    kAlloc xMessageAlloc;       /* allocator for outputs and graphics */
    QdkToolCfg xConfig;         /* one reference, or null */
    QdkSensorInfo xSensorInfo;  /* one reference, or null */
    QdkToolInfo xInfo;          /* one reference to the type's information, or null */
    QdkToolInput xInput;        /* the frame being processed (not owned), for anchoring */
    kSSize xToolId;             /* instance id, 1, 2, ... in construction order */
    kSSize xState;              /* framework bookkeeping */
    kPointer xReserved[4];
} QdkToolClass;

/* Tool method signatures, by slot. */
typedef kStatus (*QdkToolVReleaseFx)(QdkTool tool);                                               /* 0 */
typedef const kChar* (*QdkToolVNameFx)(void);                                                     /* 9 */
typedef kStatus (*QdkToolVDescribeFx)(QdkToolInfo info);                                          /* 10 */
typedef kStatus (*QdkToolVInitFx)(QdkTool tool, kType type, kAlloc alloc);                        /* 11 */
typedef kStatus (*QdkToolVNewMeasurementConfigFx)(QdkToolCfg config, QdkMeasurementCfg measurement); /* 13 */
typedef kStatus (*QdkToolVIsVisibleFx)(kPointer first, kPointer second, kPointer third);          /* 18, the platform's arguments */
typedef kStatus (*QdkToolVStartFx)(QdkTool tool);                                                 /* 19 */
typedef kStatus (*QdkToolVStopFx)(QdkTool tool);                                                  /* 20 */
typedef kStatus (*QdkToolVProcessFx)(QdkTool tool, QdkToolInput input, QdkToolOutput output);     /* 21 */
typedef kStatus (*QdkToolVNewToolConfigInstancedFx)(QdkTool tool, QdkToolCfg config);             /* 22 */
typedef kStatus (*QdkToolVNewMeasurementConfigInstancedFx)(QdkTool tool, QdkToolCfg config, QdkMeasurementCfg measurement); /* 23 */
typedef kStatus (*QdkToolVUpdateConfigInstancedFx)(QdkTool tool, QdkToolCfg config);              /* 26 */
typedef kStatus (*QdkToolVCalcDataOutputRegionInstancedFx)(QdkTool tool, kPointer second, QdkRegion3d64f* region); /* 27 */

/* The framework's assembly "QdkLib" with the class "QdkTool". The first call builds it, every
 * further call shares it (one more reference). */
kFx(kStatus) QdkLib_Construct(kAssembly* assembly);

/* The "QdkTool" class type while the QdkLib assembly exists, else null. */
kDx(kType) xxQdkTool_type;
kFx(kType) xkQdkTool_Type(void);    /* kTypeOf(QdkTool) */

/* Base initialisation and release; a tool's own VInit and VRelease call these. */
kFx(kStatus) QdkTool_VInit(QdkTool tool, kType type, kAlloc alloc);
kFx(kStatus) QdkTool_VRelease(QdkTool tool);

/* Default methods bound to the base class slots. */
kFx(const kChar*) QdkTool_VName(void);                                                           /* "QdkTool" */
kFx(kStatus) QdkTool_VDescribe(QdkToolInfo info);                                                /* 1 */
kFx(kStatus) QdkTool_VStart(QdkTool tool);                                                       /* 1 */
kFx(kStatus) QdkTool_VStop(QdkTool tool);                                                        /* 1 */
kFx(kStatus) QdkTool_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output);          /* 1 */
kFx(kStatus) QdkTool_VNewToolConfigInstanced(QdkTool tool, QdkToolCfg config);                  /* 1 */
kFx(kStatus) QdkTool_VUpdateConfigInstanced(QdkTool tool, QdkToolCfg config);                   /* 1 */

/* Accessors. */
kFx(QdkToolCfg) QdkTool_Config(QdkTool tool);
kFx(kAlloc) QdkTool_Alloc(QdkTool tool);
kFx(kAlloc) QdkTool_MessageAlloc(QdkTool tool);
kFx(QdkSensorInfo) QdkTool_SensorInfo(QdkTool tool);
kFx(QdkToolInfo) QdkTool_Info(QdkTool tool);
kFx(k32s) QdkTool_ToolId(QdkTool tool);
kFx(const kChar*) QdkTool_TypeName(QdkTool tool);   /* the type name of the tool information, else the class name; "" for null */

/* Moves a region by the anchor of the frame being processed: x, y, z and zAngle each shift by the
 * anchor value of that kind when anchoring of the kind is enabled. An enabled anchor without a
 * value gives kERROR_ANCHOR (out untouched). Outside a frame the region is copied unchanged. */
kFx(kStatus) QdkTool_AnchorSurfaceRegion(QdkTool tool, const QdkRegion3d64f* region, QdkRegion3d64f* anchored);

/* Position of the data output with this key among the configuration's data outputs, or -1. */
kFx(k32s) QdkTool_DataOutputIndexByType(QdkTool tool, const kChar* key);

kEndHeader

#endif
