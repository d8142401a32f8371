/*
 * Implements the fixtures of the input tests: a surface message wrapped as a tool input, temporary
 * directories set as the platform's roots, and a tool that runs a callback while a frame is
 * processed. Constructors acquire and destructors release, and setup errors are reported through
 * EXPECT_EQ without stopping the constructor. The callback reaches the tool's process method
 * through the shared pointer currentBody, which is set just for the duration of one driver call,
 * so calls must not overlap.
 */
#include "InputsTestUtils.h"

#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray2.h>
#include <kApi/kAssembly.h>
#include <kApi/kPath.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace inputstest
{
SurfaceRig::SurfaceRig(kSize columns, kSize rows, kPoint3d64f scale, kPoint3d64f offset, const QdkRegion3d64f& range,
                       const std::function<k16s(kSize, kSize)>& height, const std::function<k8u(kSize, kSize)>& intensity)
{
    EXPECT_EQ(QvSurfaceMsg_Construct(&message, kTypeOf(k16s), columns, rows, kNULL), kOK);
    EXPECT_EQ(QvSurfaceMsg_SetScale(message, &scale), kOK);
    EXPECT_EQ(QvSurfaceMsg_SetOffset(message, &offset), kOK);
    // Samples lie row by row, so row 2, column 3 of a 100-column surface is element 203.
    k16s* heights = static_cast<k16s*>(kArray2_Data(QvSurfaceMsg_PointsArray(message)));
    for (kSize r = 0; r < rows; ++r)
        for (kSize c = 0; c < columns; ++c) heights[r * columns + c] = height(c, r);
    // Without the function no intensity array is allocated, which is how a test gets input data
    // that reports no intensity.
    if (intensity)
    {
        EXPECT_EQ(QvSurfaceMsg_AllocateIntensity(message), kOK);
        k8u* values = static_cast<k8u*>(kArray2_Data(QvSurfaceMsg_IntensityArray(message)));
        for (kSize r = 0; r < rows; ++r)
            for (kSize c = 0; c < columns; ++c) values[r * columns + c] = intensity(c, r);
    }

    QdkDataInfo info = kNULL;
    EXPECT_EQ(QdkSensorInfo_Construct(&sensor, kNULL), kOK);
    // This fills info, which AddItem needs below, so the sensor has to be set up before the input.
    EXPECT_EQ(QdkSensorInfo_AddDataSource(sensor, 0, QDK_DATA_TYPE_UNIFORM_SURFACE, &scale, &range, &info), kOK);
    EXPECT_EQ(QdkToolInput_Construct(&input, kNULL, kNULL), kOK);
    EXPECT_EQ(QdkToolInput_AddItem(input, 0, 0, message, kNULL, info, &item), kOK);
}

SurfaceRig::~SurfaceRig()
{
    // Released in the reverse order of construction; item was handed out by the input and is not
    // destroyed separately.
    kObject_Destroy(input);
    kObject_Destroy(sensor);
    kObject_Destroy(message);
}

QhlInputData SurfaceRig::Data() const
{
    // The record points at this rig's item, so the rig has to outlive it.
    QhlInputData data;
    EXPECT_EQ(QhlSetInputData(item, &data), kOK);
    return data;
}

QhlInputData GridData(k32u columns, k32u rows, kPoint3d64f offset, kPoint3d64f scale)
{
    // Zeroing leaves the input pointer null, so the record suits calls that need grid numbers and
    // no samples.
    QhlInputData data = {};
    data.columns = columns;
    data.rows = rows;
    data.offsetX = offset.x;
    data.offsetY = offset.y;
    data.offsetZ = offset.z;
    data.scaleX = scale.x;
    data.scaleY = scale.y;
    data.scaleZ = scale.z;
    return data;
}

ScratchRoots::ScratchRoots()
{
    // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
    // array.
    char pattern[] = "/tmp/qhl-inputs-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    std::filesystem::path root = made ? made : "/tmp";
    user = (root / "user").string();
    platform = (root / "platform").string();
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(platform);
    EXPECT_EQ(kPath_SetUserRoot(user.c_str()), kOK);
    EXPECT_EQ(kPath_SetPlatformRoot(platform.c_str()), kOK);
}

ScratchRoots::~ScratchRoots()
{
    kPath_SetUserRoot(kNULL);
    kPath_SetPlatformRoot(kNULL);
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(user).parent_path(), ignored);
}

void ScratchRoots::Write(bool inUser, const std::string& name, const std::string& text) const
{
    std::ofstream file(std::filesystem::path(inUser ? user : platform) / name, std::ios::binary);
    file << text;
}

/* ---- the process tool ---------------------------------------------------------------------- */

namespace
{
struct ProcessToolObject
{
    QdkToolClass base;
};

kAssembly processAssembly = kNULL;
kAssembly processModuleSlot = kNULL;
kType processToolType = kNULL;
const std::function<void(QdkTool)>* currentBody = nullptr;

kStatus ProcessTool_VInit(QdkTool tool, kType type, kAlloc alloc)
{
    return QdkTool_VInit(tool, type, alloc);
}

kStatus ProcessTool_VRelease(QdkTool tool)
{
    return QdkTool_VRelease(tool);
}

const kChar* ProcessTool_VName(void)
{
    return "InputsProcessTool";
}

kStatus ProcessTool_VProcess(QdkTool tool, QdkToolInput, QdkToolOutput)
{
    // The body cannot fail the frame: kOK is returned whatever it does, and its findings go
    // through test assertions.
    if (currentBody) (*currentBody)(tool);
    return kOK;
}

kStatus ProcessTool_Register(kAssembly assembly)
{
    // Adding the class fills processToolType, which the method calls after it need.
    kStatus status = xkAssembly_AddClass(assembly, &processToolType, "InputsProcessTool", xxQdkTool_type, "QdkTool",
                                         sizeof(ProcessToolObject));
    if (status != kOK) return status;
    status = xkType_AddVMethod(processToolType, QDK_METHOD_VRELEASE, reinterpret_cast<void*>(ProcessTool_VRelease),
                               "VRelease");
    if (status != kOK) return status;
    status = xkType_AddVMethod(processToolType, QDK_METHOD_VINIT, reinterpret_cast<void*>(ProcessTool_VInit), "VInit");
    if (status != kOK) return status;
    status = xkType_AddVMethod(processToolType, QDK_METHOD_VPROCESS, reinterpret_cast<void*>(ProcessTool_VProcess),
                               "VProcess");
    if (status != kOK) return status;
    return xkType_AddVMethod(processToolType, QDK_METHOD_VNAME, reinterpret_cast<void*>(ProcessTool_VName), "VName");
}

kType ProcessToolClass()
{
    // The class is registered on first use and kept for later tools; the assembly calls
    // ProcessTool_Register, which sets the type returned here.
    if (!processToolType)
    {
        EXPECT_EQ(xkAssembly_ConstructInternal(&processAssembly, &processModuleSlot, "XoAsm_InputsProcessTool",
                                               kVersion_Create(1, 0, 0, 0), kPlatform_Version()),
                  kOK);
        EXPECT_EQ(xkAssembly_AddDependency(processAssembly, QdkLib_Construct), kOK);
        EXPECT_EQ(xkAssembly_AddType(processAssembly, ProcessTool_Register, "InputsProcessTool"), kOK);
        EXPECT_EQ(xkAssembly_Finalize(processAssembly), kOK);
    }
    return processToolType;
}
}

ProcessTool::ProcessTool()
{
    EXPECT_EQ(QdkDriver_ConstructTool(&tool, ProcessToolClass(), kNULL, kNULL, kNULL), kOK);
}

ProcessTool::~ProcessTool()
{
    if (tool) QdkDriver_DestroyTool(tool);
}

kStatus ProcessTool::Process(QdkToolInput input, const std::function<void(QdkTool)>& body)
{
    QdkToolInfo info = kNULL;
    QdkToolCfg config = kNULL;
    QdkToolOutput output = kNULL;
    // The output needs the configuration and the configuration needs the info, hence this order
    // and the reverse one on release.
    EXPECT_EQ(QdkToolInfo_Construct(&info, kNULL), kOK);
    EXPECT_EQ(QdkToolCfg_Construct(&config, info, kNULL), kOK);
    EXPECT_EQ(QdkToolOutput_Construct(&output, config, kNULL), kOK);
    currentBody = &body;
    kStatus status = QdkDriver_Process(tool, input, output);
    // Cleared at once because body belongs to the caller and may be gone after this call.
    currentBody = nullptr;
    kObject_Destroy(output);
    kObject_Destroy(config);
    kObject_Destroy(info);
    return status;
}
}
