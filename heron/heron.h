/* heron's tool: SurfaceDimensionAdvanced, class QdkSurfaceDimension. */
#ifndef HERON_H
#define HERON_H

#include <Qdk/QdkTool.h>

/* The tool object: the framework's base first, the tool's own fields behind it. VInit zeroes
 * everything after the base. */
typedef struct QdkSurfaceDimensionClass
{
    QdkToolClass base;
} QdkSurfaceDimensionClass;

typedef QdkSurfaceDimensionClass* QdkSurfaceDimension;

kBeginHeader

kStatus XoAsm_QdkSurfaceDimension_Construct(kAssembly* assembly);
kStatus xxQdkSurfaceDimension_Register(kAssembly assembly);

kStatus QdkSurfaceDimension_VRelease(QdkTool tool);
kStatus QdkSurfaceDimension_VInit(QdkTool tool, kType type, kAlloc alloc);
const kChar* QdkSurfaceDimension_VName(void);
kStatus QdkSurfaceDimension_VDescribe(QdkToolInfo info);
kStatus QdkSurfaceDimension_VNewToolConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus QdkSurfaceDimension_VUpdateConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus QdkSurfaceDimension_VStart(QdkTool tool);
kStatus QdkSurfaceDimension_VStop(QdkTool tool);
kStatus QdkSurfaceDimension_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output);

kEndHeader

#endif
