#define QO_SOURCE_PATH "./heron/heron"

#include "heron.h"

#include <QdkFrame.h>
#include <Qdk/QdkToolInfo.h>
#include <Qo/QoException.h>

#include <cstring>

kAssembly xxXoAsm_QdkSurfaceDimension_assembly = kNULL;
kType xxQdkSurfaceDimension_type = kNULL;

QDK_FRAME_ENTRY_POINTS(XoAsm_QdkSurfaceDimension_Construct, "0.0.0.8", "6.1.32.12")

kStatus XoAsm_QdkSurfaceDimension_Construct(kAssembly* assembly)
{
    static const kAssemblyConstructFx dependencies[] = {QdkLib_Construct};
    const QdkFrame::AssemblyInfo info{"XoAsm_QdkSurfaceDimension", kPlugin_AssemblyVersion(), kPlugin_PlatformVersion(),
                                      dependencies, 1, xxQdkSurfaceDimension_Register, "QdkSurfaceDimension"};
    return QdkFrame::ConstructAssembly(assembly, &xxXoAsm_QdkSurfaceDimension_assembly, info);
}

kStatus xxQdkSurfaceDimension_Register(kAssembly assembly)
{
    using QdkFrame::Bind;
    const QdkFrame::Method methods[] = {
        Bind(0, QdkSurfaceDimension_VRelease, "VRelease"),
        Bind(11, QdkSurfaceDimension_VInit, "VInit"),
        Bind(9, QdkSurfaceDimension_VName, "VName"),
        Bind(10, QdkSurfaceDimension_VDescribe, "VDescribe"),
        Bind(22, QdkSurfaceDimension_VNewToolConfigInstanced, "VNewToolConfigInstanced"),
        Bind(26, QdkSurfaceDimension_VUpdateConfigInstanced, "VUpdateConfigInstanced"),
        Bind(19, QdkSurfaceDimension_VStart, "VStart"),
        Bind(20, QdkSurfaceDimension_VStop, "VStop"),
        Bind(21, QdkSurfaceDimension_VProcess, "VProcess"),
    };
    return QdkFrame::RegisterClass(assembly, &xxQdkSurfaceDimension_type, "QdkSurfaceDimension",
                                   sizeof(QdkSurfaceDimensionClass), methods);
}

kStatus QdkSurfaceDimension_VInit(QdkTool tool, kType type, kAlloc alloc)
{
    kStatus status = QdkTool_VInit(tool, type, alloc);
    if (status != kOK) return status;

    std::memset(reinterpret_cast<kByte*>(tool) + sizeof(QdkToolClass), 0,
                sizeof(QdkSurfaceDimensionClass) - sizeof(QdkToolClass));
    return kOK;
}

kStatus QdkSurfaceDimension_VRelease(QdkTool tool)
{
    QDK_FRAME_TRY
    {
    }
    QDK_FRAME_CATCH_RELEASE(tool);
}

const kChar* QdkSurfaceDimension_VName(void)
{
    return "SurfaceDimensionAdvanced";
}

kStatus QdkSurfaceDimension_VDescribe(QdkToolInfo info)
{
    QDK_FRAME_TRY
    {
        QoTest(QdkToolInfo_SetLabel(info, "Surface Dimension Advanced"));
        QoTest(QdkToolInfo_SetTypeName(info, "SurfaceDimensionAdvanced"));
    }
    QDK_FRAME_CATCH();
}

kStatus QdkSurfaceDimension_VNewToolConfigInstanced(QdkTool, QdkToolCfg)
{
    QDK_FRAME_TRY
    {
    }
    QDK_FRAME_CATCH();
}

kStatus QdkSurfaceDimension_VUpdateConfigInstanced(QdkTool, QdkToolCfg)
{
    QDK_FRAME_TRY
    {
    }
    QDK_FRAME_CATCH();
}

kStatus QdkSurfaceDimension_VStart(QdkTool)
{
    QDK_FRAME_TRY
    {
    }
    QDK_FRAME_CATCH();
}

kStatus QdkSurfaceDimension_VStop(QdkTool)
{
    return kOK;
}

kStatus QdkSurfaceDimension_VProcess(QdkTool, QdkToolInput, QdkToolOutput)
{
    QDK_FRAME_TRY
    {
    }
    QDK_FRAME_CATCH();
}
