/* A plug-in module built on the frame, with versions of its own, whose tool fails on request. */
#define QO_SOURCE_PATH "tests/frame/FrameTestModule"

#include <QdkFrame.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolOutput.h>
#include <kApi/kArrayList.h>

#include "FrameTestControl.h"

#include <cstring>
#include <stdexcept>

namespace
{
// These starting values ask for no failure. `dependencyStatus` has to be kOK rather than zero,
// because FrameTestDependency_Construct returns anything else as an error.
FrameTestControl control{kOK, 0, 0, FRAME_TEST_THROW_NONE, kOK, 0, 0, 0, 0, 0, 0};

struct FrameTestToolClass
{
    // Has to stay the first member: the tool handle is cast straight to this struct, and VInit
    // clears everything that lies after sizeof(QdkToolClass).
    QdkToolClass base;
    kArrayList values;   // created in VStart, released in VRelease
    k32s started;
};

// What a tool like wren sends when its frame fails part-way.
void SendFallback(QdkToolOutput output)
{
    // Counted before the send, so that a fallback whose send fails is still seen by the test.
    ++control.fallbackCalls;
    // Uses the index after the body's last one: with `processSendCount` 2 the body fills 0 and 1,
    // and the null value goes to 2.
    QoTest(QdkToolOutput_SetResult(output, static_cast<k32s>(control.processSendCount), k64F_NULL, QDK_DECISION_MISSING));
}
}

extern "C" QDK_FRAME_EXPORT FrameTestControl* FrameTest_Control(void)
{
    return &control;
}

kAssembly xxXoAsm_QdkFrameTest_assembly = kNULL;
kType xxQdkFrameTest_type = kNULL;

kStatus QdkFrameTest_VRelease(QdkTool tool)
{
    FrameTestToolClass* obj = static_cast<FrameTestToolClass*>(tool);
    QDK_FRAME_TRY
    {
        ++control.ownReleaseCalls;
        if (control.releaseThrow) QoThrow(kERROR_STATE);
        QoTest(kObject_Destroy(obj->values));
        obj->values = kNULL;
    }
    // Takes the tool because the base release belongs to this step: the tests expect it to run
    // once whether or not the body threw, and its status to be the one returned.
    QDK_FRAME_CATCH_RELEASE(tool);
}

kStatus QdkFrameTest_VInit(QdkTool tool, kType type, kAlloc alloc)
{
    ++control.initCalls;
    kStatus status = QdkTool_VInit(tool, type, alloc);
    if (status != kOK) return status;
    // Clears only the fields behind the base, which QdkTool_VInit has just set up. `values` must
    // start as null, since VStart and VRelease hand it to kObject_Destroy.
    std::memset(reinterpret_cast<kByte*>(tool) + sizeof(QdkToolClass), 0, sizeof(FrameTestToolClass) - sizeof(QdkToolClass));
    return kOK;
}

const kChar* QdkFrameTest_VName(void)
{
    return "FrameTestTool";
}

// The point of failure lies between the type name and the label, so a requested failure leaves the
// name set, the label empty and no measurements. A full run adds four measurements, which take the
// result indices 0 to 3.
kStatus QdkFrameTest_VDescribe(QdkToolInfo info)
{
    QDK_FRAME_TRY
    {
        QoTest(QdkToolInfo_SetTypeName(info, "FrameTestTool"));
        if (control.describeThrow) QoThrow(kERROR_FULL);
        QoTest(QdkToolInfo_SetLabel(info, "Frame Test Tool"));
        for (const kChar* name : {"A", "B", "C", "D"})
        {
            QdkMeasurementInfo measurement = kNULL;
            QoTest(QdkToolInfo_AddMeasurement(info, name, &measurement));
        }
    }
    QDK_FRAME_CATCH();
}

// A repeated start drops the earlier array first and clears the pointer, so that a failing
// construction does not leave it pointing at a destroyed object. `started` is set only when
// nothing threw.
kStatus QdkFrameTest_VStart(QdkTool tool)
{
    FrameTestToolClass* obj = static_cast<FrameTestToolClass*>(tool);
    QDK_FRAME_TRY
    {
        QoTest(kObject_Destroy(obj->values));
        obj->values = kNULL;
        QoTest(kArrayList_Construct(&obj->values, kTypeOf(k64f), 4, QdkTool_Alloc(tool)));
        if (control.startThrow) QoThrow(kERROR_NOT_FOUND);
        obj->started = kTRUE;
    }
    QDK_FRAME_CATCH();
}

kStatus QdkFrameTest_VStop(QdkTool)
{
    return kOK;
}

// Sends first and throws afterwards, so the results already sent are there when the fallback adds
// its own.
kStatus QdkFrameTest_VProcess(QdkTool, QdkToolInput, QdkToolOutput output)
{
    QDK_FRAME_TRY
    {
        for (kSize i = 0; i < control.processSendCount; ++i)
        {
            QoTest(QdkToolOutput_SetResult(output, static_cast<k32s>(i), 10.0 + static_cast<k64f>(i), QDK_DECISION_VALID));
        }
        if (control.processThrow == FRAME_TEST_THROW_QO) QoThrow(control.throwStatus);
        if (control.processThrow == FRAME_TEST_THROW_STD) throw std::runtime_error("frame test failure");
    }
    QDK_FRAME_CATCH_WITH(SendFallback(output));
}

kStatus xxQdkFrameTest_Register(kAssembly assembly)
{
    using QdkFrame::Bind;
    // The number is the slot in the class's method table, not the position in this list. The tests
    // look up the same slots and names, so a change here needs one in `testModule`.
    const QdkFrame::Method methods[] = {
        Bind(0, QdkFrameTest_VRelease, "VRelease"),
        Bind(11, QdkFrameTest_VInit, "VInit"),
        Bind(9, QdkFrameTest_VName, "VName"),
        Bind(10, QdkFrameTest_VDescribe, "VDescribe"),
        Bind(19, QdkFrameTest_VStart, "VStart"),
        Bind(20, QdkFrameTest_VStop, "VStop"),
        Bind(21, QdkFrameTest_VProcess, "VProcess"),
    };
    return QdkFrame::RegisterClass(assembly, &xxQdkFrameTest_type, "QdkFrameTest", sizeof(FrameTestToolClass), methods);
}

// A dependency that fails on request; otherwise it is the framework's assembly once more.
kStatus FrameTestDependency_Construct(kAssembly* assembly)
{
    ++control.dependencyCalls;
    if (control.dependencyStatus != kOK) return control.dependencyStatus;
    return QdkLib_Construct(assembly);
}

kStatus XoAsm_QdkFrameTest_Construct(kAssembly* assembly)
{
    // The framework's assembly comes first, as the tests expect it at dependency 0. The count 2 in
    // `info` must follow the length of this array.
    static const kAssemblyConstructFx dependencies[] = {QdkLib_Construct, FrameTestDependency_Construct};
    const QdkFrame::AssemblyInfo info{"XoAsm_QdkFrameTest", kPlugin_AssemblyVersion(), kPlugin_PlatformVersion(),
                                      dependencies, 2, xxQdkFrameTest_Register, "QdkFrameTest"};
    return QdkFrame::ConstructAssembly(assembly, &xxXoAsm_QdkFrameTest_assembly, info);
}

QDK_FRAME_ENTRY_POINTS(XoAsm_QdkFrameTest_Construct, "2.3.4.5", "6.1.32.12")
