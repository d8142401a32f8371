/* The plug-in frame through real modules loaded with dlopen: the frame's own test module
 * (versions "2.3.4.5") and heron. */
#include <gtest/gtest.h>

#include <Qdk/QdkDriver.h>
#include <kApi/kAssembly.h>
#include <kApi/kCoreLib.h>
#include <kApi/kObject.h>

#include "frame/FrameTestControl.h"

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
const kStatus kFailure = -9123;   // a status no platform call returns of itself

std::string VersionText(kVersion v)
{
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.release) + "." +
           std::to_string(v.build);
}

/* A module opened with dlopen and its three entry points. */
class Module
{
public:
    // Does not throw when the library cannot be opened: the entry points keep their null defaults,
    // Loaded() gives false, and the test prints dlerror().
    Module(const char* path, int flags) : _handle(dlopen(path, flags))
    {
        if (!_handle) return;
        construct = reinterpret_cast<kAssemblyConstructFx>(dlsym(_handle, "kPlugin_ConstructAssembly"));
        assemblyVersion = reinterpret_cast<const kChar* (*)()>(dlsym(_handle, "kPlugin_AssemblyVersion"));
        platformVersion = reinterpret_cast<const kChar* (*)()>(dlsym(_handle, "kPlugin_PlatformVersion"));
    }
    // Assemblies made by the module have to be destroyed before this runs, because their types
    // call methods whose code lies in the library.
    ~Module()
    {
        if (_handle) dlclose(_handle);
    }
    // A copy would close the same handle a second time.
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool Loaded() const { return _handle && construct && assemblyVersion && platformVersion; }
    // Call only once Loaded() holds. With glibc a null handle is RTLD_DEFAULT, which would search
    // the whole program instead of this module.
    void* Symbol(const char* name) const { return dlsym(_handle, name); }

    kAssemblyConstructFx construct = nullptr;
    const kChar* (*assemblyVersion)() = nullptr;
    const kChar* (*platformVersion)() = nullptr;

private:
    void* _handle;
};

/* The platform log, captured. */
std::vector<std::string> logLines;

// Lines longer than 1023 characters are cut to fit the buffer; vsnprintf still ends them with a
// null character.
kStatus CaptureLog(const kChar* format, va_list args)
{
    char line[1024];
    std::vsnprintf(line, sizeof(line), format, args);
    logLines.push_back(line);
    return kOK;
}

// Captures from its construction to the end of its scope. The lines of an earlier capture are
// dropped at the start, so a test creates it just before the calls whose messages it counts. The
// destructor sets the handler to null and does not bring back one that was set before.
class LogCapture
{
public:
    LogCapture()
    {
        logLines.clear();
        kCoreLib_SetLogfHandler(CaptureLog);
    }
    ~LogCapture() { kCoreLib_SetLogfHandler(kNULL); }
};

// Keeps only lines that begin with the prefix (rfind from position 0 matches nowhere else), so
// other platform messages do not disturb the counts in the tests.
std::vector<std::string> QdkLogLines()
{
    std::vector<std::string> lines;
    for (const std::string& line : logLines)
    {
        if (line.rfind("QdkLog: ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

/* A tool instance of a class, configured, with one frame's input and output. */
struct ToolRun
{
    // Records the statuses instead of asserting, since gtest's fatal checks cannot be used in a
    // constructor. When the tool cannot be made, the configuration, input and output stay null, so
    // tests check `constructStatus` before they go on.
    explicit ToolRun(kType type)
    {
        describeStatus = QdkDriver_Describe(type, &info, kNULL);
        constructStatus = QdkDriver_ConstructTool(&tool, type, info, kNULL, kNULL);
        if (constructStatus != kOK) return;
        configStatus = QdkDriver_NewConfig(tool, &config, kNULL);
        QdkToolOutput_Construct(&output, config, kNULL);
        QdkToolInput_Construct(&input, config, kNULL);
    }
    ~ToolRun()
    {
        kObject_Destroy(output);
        kObject_Destroy(input);
        // A test that destroys the tool itself sets `tool` to kNULL afterwards, which keeps this
        // from destroying it twice.
        if (tool) QdkDriver_DestroyTool(tool);
        kObject_Destroy(config);
        kObject_Destroy(info);
    }
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    struct Result
    {
        k32s index;
        k64f value;
        k32s decision;
        // Exact comparison of the values is intended: 10.0 and 11.0 have exact representations,
        // and the null value is passed through without arithmetic.
        bool operator==(const Result& o) const { return index == o.index && value == o.value && decision == o.decision; }
    };
    std::vector<Result> Results() const
    {
        std::vector<Result> results;
        for (kSize i = 0; i < QdkToolOutput_ResultCount(output); ++i)
        {
            Result r{};
            QdkToolOutput_ResultAt(output, i, &r.index, &r.value, &r.decision);
            results.push_back(r);
        }
        return results;
    }

    // Zero is not kOK, so a step that was never reached cannot pass for a successful one.
    kStatus describeStatus = 0;
    kStatus constructStatus = 0;
    kStatus configStatus = 0;
    QdkToolInfo info = kNULL;
    QdkTool tool = kNULL;
    QdkToolCfg config = kNULL;
    QdkToolOutput output = kNULL;
    QdkToolInput input = kNULL;
};

// What one module is expected to report. The parameterized tests read all their module-specific
// values from here, so a further module needs an entry of this type and a place in the INSTANTIATE
// list.
struct ModuleCase
{
    const char* path;
    const char* assemblyName;
    const char* assemblyVersion;
    const char* className;
    const char* toolName;
    kSize dependencyCount;
    std::vector<std::pair<kSize, const char*>> methods;   // in binding order
};

// Repeats the slots and names of the Bind calls in FrameTestModule.cpp, as well as its version
// strings and its two dependencies.
const ModuleCase testModule{QDK_FRAME_TEST_MODULE, "XoAsm_QdkFrameTest", "2.3.4.5", "QdkFrameTest", "FrameTestTool", 2,
                            {{0, "VRelease"}, {11, "VInit"}, {9, "VName"}, {10, "VDescribe"}, {19, "VStart"}, {20, "VStop"}, {21, "VProcess"}}};

// With a single dependency, this module skips the extra step in
// FailingStepReleasesTheHalfBuiltAssembly that fails the last of several dependencies.
const ModuleCase heronModule{QDK_HERON_MODULE, "XoAsm_QdkSurfaceDimension", "0.0.0.8", "QdkSurfaceDimension", "SurfaceDimensionAdvanced", 1,
                             {{0, "VRelease"}, {11, "VInit"}, {9, "VName"}, {10, "VDescribe"}, {22, "VNewToolConfigInstanced"},
                              {26, "VUpdateConfigInstanced"}, {19, "VStart"}, {20, "VStop"}, {21, "VProcess"}}};

/* Holds the framework's assembly for the whole case, so that the calls counted below are the
 * module's own (the framework's registration runs once, before). */
class FrameTest : public ::testing::TestWithParam<const ModuleCase*>
{
protected:
    void SetUp() override
    {
        kFault_Reset();
        kFault_SetCounting(kFALSE);
        ASSERT_EQ(QdkLib_Construct(&qdkLib), kOK);
        // RTLD_NOW resolves the module's functions at load time, so a missing one shows up here
        // and not in the middle of a test. RTLD_LOCAL keeps its symbols from serving libraries
        // loaded later.
        module = std::make_unique<Module>(Case().path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(module->Loaded()) << dlerror();
        // A module without this symbol leaves `control` null, so the parameterized tests must not
        // rely on it.
        if (auto controlFx = reinterpret_cast<FrameTestControlFx>(module->Symbol("FrameTest_Control")))
        {
            control = controlFx();
        }
    }
    // The faults are cleared first, because a test that ended at a fatal check may have left a
    // call armed, and the releases below should not run into it.
    void TearDown() override
    {
        kFault_Reset();
        kFault_SetCounting(kFALSE);
        module.reset();
        kObject_Destroy(qdkLib);
    }

    const ModuleCase& Case() const { return *GetParam(); }

    // The caller arms one fault before the call. The first half checks the failed construction,
    // the second half that the module can still build an assembly. `releases` is 0 when the fault
    // strikes before an assembly exists and 1 when it strikes after.
    void ExpectFailureLeavesNothing(kStatus expected, k64u releases)
    {
        // A marker that is only compared, never followed. Starting from null would not show the
        // difference between an output left alone and one set to null.
        kAssembly untouched = reinterpret_cast<kAssembly>(0x1234);
        kAssembly assembly = untouched;
        const kSize liveBefore = kObject_LiveCount();
        EXPECT_EQ(module->construct(&assembly), expected);
        EXPECT_EQ(assembly, untouched);
        EXPECT_EQ(kObject_LiveCount(), liveBefore);
        // Has to be read before the reset below, which clears the counts.
        EXPECT_EQ(kFault_Count("xkAssembly_VRelease"), releases);

        // A later call starts afresh: the versions are parsed again and a new assembly is made.
        kFault_Reset();
        kFault_SetCounting(kTRUE);
        ASSERT_EQ(module->construct(&assembly), kOK);
        // One parse for the module's version and one for the platform's. Fewer would mean that
        // something from the failed attempt had been kept.
        EXPECT_EQ(kFault_Count("kVersion_Parse"), 2u);
        EXPECT_EQ(kFault_Count("xkAssembly_ConstructInternal"), 1u);
        EXPECT_EQ(kObject_RefCount(assembly), 1);
        EXPECT_TRUE(kAssembly_IsFinalized(assembly));
        // Drops the only reference, so that the next step of the caller starts without a finished
        // assembly to share.
        kObject_Destroy(assembly);
    }

    kAssembly qdkLib = kNULL;
    std::unique_ptr<Module> module;
    FrameTestControl* control = nullptr;
};

TEST_P(FrameTest, BuildsTheAssemblyWithItsValues)
{
    EXPECT_STREQ(module->assemblyVersion(), Case().assemblyVersion);
    EXPECT_STREQ(module->platformVersion(), "6.1.32.12");

    kAssembly assembly = kNULL;
    ASSERT_EQ(module->construct(&assembly), kOK);
    EXPECT_STREQ(kAssembly_Name(assembly), Case().assemblyName);
    EXPECT_EQ(VersionText(kAssembly_Version(assembly)), Case().assemblyVersion);
    EXPECT_EQ(VersionText(kAssembly_PlatformVersion(assembly)), "6.1.32.12");
    ASSERT_EQ(kAssembly_DependencyCount(assembly), Case().dependencyCount);
    // Compares handles, not names: the module must share the framework assembly that the fixture
    // holds, not bring a second one.
    EXPECT_EQ(kAssembly_DependencyAt(assembly, 0), qdkLib);

    ASSERT_EQ(kAssembly_TypeCount(assembly), 1u);
    kType type = kAssembly_TypeAt(assembly, 0);
    EXPECT_STREQ(kType_Name(type), Case().className);
    EXPECT_EQ(kType_Base(type), kTypeOf(QdkTool));
    EXPECT_TRUE(QdkDriver_IsToolClass(type));
    EXPECT_STREQ(QdkDriver_Name(type), Case().toolName);
    // Looks up each method by its slot, so a method bound under the right name but in the wrong
    // slot fails here.
    for (const auto& method : Case().methods)
    {
        EXPECT_STREQ(kType_VMethodNameAt(type, method.first), method.second) << method.first;
        EXPECT_NE(kType_VMethodAt(type, method.first), nullptr) << method.first;
    }
    kObject_Destroy(assembly);
}

TEST_P(FrameTest, SecondConstructionSharesTheAssemblyWithoutParsing)
{
    kFault_SetCounting(kTRUE);
    kAssembly first = kNULL;
    ASSERT_EQ(module->construct(&first), kOK);
    ASSERT_EQ(kFault_Count("kVersion_Parse"), 2u);
    // Read from the object, so that the check below is about the one reference added by the second
    // call and not about a fixed number.
    const k32s count = kObject_RefCount(first);

    kAssembly second = kNULL;
    ASSERT_EQ(module->construct(&second), kOK);
    EXPECT_EQ(second, first);
    EXPECT_EQ(kObject_RefCount(first), count + 1);
    EXPECT_EQ(kFault_Count("kVersion_Parse"), 2u);
    EXPECT_EQ(kFault_Count("xkAssembly_ConstructInternal"), 1u);

    // Releasing both references empties the module slot: the next call builds anew.
    kObject_Destroy(second);
    kObject_Destroy(first);
    kAssembly third = kNULL;
    ASSERT_EQ(module->construct(&third), kOK);
    // The counts run on through the whole test: 2 parses for the first call, 0 for the second and
    // 2 for the third make 4. The constructions add up as 1, 0 and 1.
    EXPECT_EQ(kFault_Count("kVersion_Parse"), 4u);
    EXPECT_EQ(kFault_Count("xkAssembly_ConstructInternal"), 2u);
    EXPECT_EQ(kObject_RefCount(third), 1);
    kObject_Destroy(third);
}

/* Every step of the construction failing in turn: the status comes back, nothing stays alive,
 * the output is untouched, and only a made assembly is released. */
TEST_P(FrameTest, FailingStepReleasesTheHalfBuiltAssembly)
{
    struct Step
    {
        const char* call;
        k64u nth;
        k64u releases;   // xkAssembly_VRelease calls of the module's constructor
    };
    // Up to and including the failing xkAssembly_ConstructInternal there is no assembly to
    // release, hence 0. The later steps fail with a half-built one in hand, which has to be
    // released once.
    std::vector<Step> steps = {
        {"kVersion_Parse", 1, 0},
        {"kVersion_Parse", 2, 0},
        {"xkAssembly_ConstructInternal", 1, 0},
        {"xkAssembly_AddDependency", 1, 1},
        {"xkAssembly_AddType", 1, 1},
        {"xkAssembly_Finalize", 1, 1},
        {"xkAssembly_AddClass", 1, 1},
        {"xkType_AddVMethod", 1, 1},
    };
    // For the test module this adds a failure of the 2nd dependency, when the first is already in
    // place. With one dependency it would only repeat the step in the table.
    if (Case().dependencyCount > 1) steps.push_back({"xkAssembly_AddDependency", Case().dependencyCount, 1});

    for (const Step& step : steps)
    {
        SCOPED_TRACE(std::string(step.call) + " #" + std::to_string(step.nth));
        kFault_Reset();
        kFault_SetCounting(kTRUE);
        kFault_Arm(step.call, step.nth, kFailure);
        ExpectFailureLeavesNothing(kFailure, step.releases);
        // Also covers a fatal check inside the helper, which returns from the helper alone and
        // lets this loop go on with the next step.
        kFault_Reset();
    }
}

TEST_P(FrameTest, FailingMethodBindStopsTheLaterBinds)
{
    const kSize methodCount = Case().methods.size();
    for (kSize n = 1; n <= methodCount; ++n)
    {
        SCOPED_TRACE("bind #" + std::to_string(n));
        kFault_Reset();
        kFault_SetCounting(kTRUE);
        kFault_Arm("xkType_AddVMethod", n, kFailure);
        kAssembly assembly = kNULL;
        EXPECT_EQ(module->construct(&assembly), kFailure);
        // With n = 3, two binds succeed, the third fails and the count must stop at 3. If
        // registration went on after the failure, the test module would reach 7 and heron 9.
        EXPECT_EQ(kFault_Count("xkType_AddVMethod"), n);
        EXPECT_EQ(kFault_Count("xkAssembly_VRelease"), 1u);
        EXPECT_EQ(assembly, nullptr);
    }

    // After all the failed attempts one clean construction must bind the complete list again.
    kFault_Reset();
    kFault_SetCounting(kTRUE);
    kAssembly assembly = kNULL;
    ASSERT_EQ(module->construct(&assembly), kOK);
    EXPECT_EQ(kFault_Count("xkType_AddVMethod"), methodCount);
    kObject_Destroy(assembly);
}

TEST_P(FrameTest, OnlyTheEntryPointsAreVisible)
{
    const std::string name = Case().className;
    // The names are derived from the class name: "QdkFrameTest" gives
    // "XoAsm_QdkFrameTest_Construct", "xxXoAsm_QdkFrameTest_assembly" and so on. dlsym also
    // searches the libraries the module depends on, so the names must not turn up there either.
    for (const std::string& hidden : {"XoAsm_" + name + "_Construct", "xxXoAsm_" + name + "_assembly",
                                      "xx" + name + "_Register", "xx" + name + "_type", name + "_VProcess"})
    {
        EXPECT_EQ(module->Symbol(hidden.c_str()), nullptr) << hidden;
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, FrameTest, ::testing::Values(&testModule, &heronModule),
                         [](const ::testing::TestParamInfo<const ModuleCase*>& info) {
                             // Gives the cases readable names in place of indices. Every parameter
                             // other than `testModule` is called "Heron", so a third module needs
                             // a branch of its own, or two cases would share one name.
                             return std::string(info.param == &testModule ? "TestModule" : "Heron");
                         });

/* The test module's own cases: its tool fails on request. */
class FrameToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kFault_Reset();
        module = std::make_unique<Module>(QDK_FRAME_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(module->Loaded()) << dlerror();
        // The control block is static data of the module, and dlclose need not unload a library,
        // so values from an earlier test could still be there. They are set back before the
        // construction below, which already reads `dependencyStatus`.
        control = reinterpret_cast<FrameTestControlFx>(module->Symbol("FrameTest_Control"))();
        *control = FrameTestControl{kOK, 0, 0, FRAME_TEST_THROW_NONE, kOK, 0, 0, 0, 0, 0, 0};
        ASSERT_EQ(module->construct(&assembly), kOK);
        type = kAssembly_TypeAt(assembly, 0);
    }
    void TearDown() override
    {
        kFault_Reset();
        // Goes before the module is closed, since the assembly's type points to code in it.
        kObject_Destroy(assembly);
        module.reset();
    }

    std::unique_ptr<Module> module;
    FrameTestControl* control = nullptr;
    kAssembly assembly = kNULL;
    kType type = kNULL;
};

TEST_F(FrameToolTest, FailingDependencyConstructorLeavesNothing)
{
    // While this assembly is alive, construct() would just hand out another reference and never
    // reach the dependency's constructor.
    kObject_Destroy(assembly);
    assembly = kNULL;

    control->dependencyStatus = kERROR_NOT_FOUND;
    // The construction in SetUp has already called the dependency once.
    control->dependencyCalls = 0;
    kAssembly untouched = reinterpret_cast<kAssembly>(0x5678);
    kAssembly failed = untouched;
    const kSize liveBefore = kObject_LiveCount();
    EXPECT_EQ(module->construct(&failed), kERROR_NOT_FOUND);
    EXPECT_EQ(failed, untouched);
    EXPECT_EQ(control->dependencyCalls, 1);
    EXPECT_EQ(kObject_LiveCount(), liveBefore);

    control->dependencyStatus = kOK;
    kFault_SetCounting(kTRUE);
    // Stored in the fixture's member again, so that TearDown releases it. The type is fetched anew
    // below because the old one belonged to the destroyed assembly.
    ASSERT_EQ(module->construct(&assembly), kOK);
    EXPECT_EQ(kFault_Count("kVersion_Parse"), 2u);
    EXPECT_EQ(kObject_RefCount(assembly), 1);
    EXPECT_EQ(kAssembly_DependencyCount(assembly), 2u);
    type = kAssembly_TypeAt(assembly, 0);
    EXPECT_STREQ(kType_Name(type), "QdkFrameTest");
}

/* What VProcess reports, sends and logs for each way its body ends. */
TEST_F(FrameToolTest, ProcessBoundaryKeepsWhatWasSent)
{
    using Result = ToolRun::Result;
    // One way for the body of VProcess to end, and what must be seen from outside: whether the
    // fallback ran and what was logged.
    struct Case
    {
        const char* name;
        int kind;
        kStatus status;
        bool fallback;
        const char* logged;   // a part of the "QdkLog: " line, or null for none
    };
    // The third case throws with the status kOK. It still leaves the body early, so the fallback
    // runs, but it does not count as a failure and nothing is logged.
    const Case cases[] = {
        {"no failure", FRAME_TEST_THROW_NONE, kOK, false, nullptr},
        {"Qo::Exception -997", FRAME_TEST_THROW_QO, kERROR_PARAMETER, true, "status -997"},
        {"early end with status 1", FRAME_TEST_THROW_QO, kOK, true, nullptr},
        {"std::runtime_error", FRAME_TEST_THROW_STD, kOK, true, "frame test failure"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ToolRun run(type);
        ASSERT_EQ(run.constructStatus, kOK);
        ASSERT_EQ(QdkDriver_Start(run.tool), kOK);

        control->processSendCount = 2;
        control->processThrow = c.kind;
        control->throwStatus = c.status;
        control->fallbackCalls = 0;
        // Created after the tool was made and started, so that only messages from the process call
        // are counted.
        LogCapture log;
        // The status is kOK in all four cases; a failure shows only in the results and in the log.
        EXPECT_EQ(QdkDriver_Process(run.tool, run.input, run.output), kOK);

        // Two sends give 10 at index 0 and 11 at index 1. When the body threw, the fallback's null
        // value follows at index 2, and the first two must still be there.
        std::vector<Result> expected = {{0, 10.0, QDK_DECISION_VALID}, {1, 11.0, QDK_DECISION_VALID}};
        if (c.fallback) expected.push_back({2, k64F_NULL, QDK_DECISION_MISSING});
        EXPECT_EQ(run.Results(), expected);
        EXPECT_EQ(control->fallbackCalls, c.fallback ? 1 : 0);

        const std::vector<std::string> lines = QdkLogLines();
        if (!c.logged)
        {
            // front() is evaluated only when the check fails, which is when there is a line to
            // show.
            EXPECT_TRUE(lines.empty()) << lines.front();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find('\n'), std::string::npos);
        // Source path, function and line are expected only for Qo::Exception; a std::runtime_error
        // does not carry them, so for that case only its text is checked.
        if (c.kind == FRAME_TEST_THROW_QO)
        {
            EXPECT_NE(lines[0].find("tests/frame/FrameTestModule"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("function QdkFrameTest_VProcess"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(" line "), std::string::npos) << lines[0];
        }
    }
}

// The body fills the indices 0 to 3 and throws, then the fallback tries index 4 and throws as
// well. The second exception must not get out of the catch block: the call still gives kOK and the
// four results remain.
TEST_F(FrameToolTest, FailingFallbackStillReturnsSuccess)
{
    ToolRun run(type);
    ASSERT_EQ(run.constructStatus, kOK);
    control->processSendCount = 4;   // the fallback's index lies outside the four measurements
    control->processThrow = FRAME_TEST_THROW_QO;
    control->throwStatus = kERROR_FULL;
    LogCapture log;
    EXPECT_EQ(QdkDriver_Process(run.tool, run.input, run.output), kOK);
    EXPECT_EQ(run.Results().size(), 4u);
    EXPECT_EQ(control->fallbackCalls, 1);
    EXPECT_EQ(QdkLogLines().size(), 2u);   // the body's failure and the fallback's
}

// Both entry points report kOK although their bodies threw. For VDescribe the test also checks how
// far it got: the type name is set, while the label and the measurements, which come after the
// throw, are missing.
TEST_F(FrameToolTest, DescribeAndStartKeepWhatWasDoneBeforeTheFailure)
{
    control->describeThrow = 1;
    QdkToolInfo info = kNULL;
    LogCapture log;
    EXPECT_EQ(QdkDriver_Describe(type, &info, kNULL), kOK);
    EXPECT_STREQ(QdkToolInfo_TypeName(info), "FrameTestTool");
    EXPECT_STREQ(QdkToolInfo_Label(info), "");
    EXPECT_EQ(QdkToolInfo_MeasurementCount(info), 0u);
    // Checked before the ToolRun below is made, because the capture stays on until the end of the
    // test and the later failure in VStart may add to it.
    ASSERT_EQ(QdkLogLines().size(), 1u);
    EXPECT_NE(QdkLogLines()[0].find("status -994"), std::string::npos);
    EXPECT_NE(QdkLogLines()[0].find("QdkFrameTest_VDescribe"), std::string::npos);
    kObject_Destroy(info);

    // Switched off before the ToolRun, whose constructor describes the class again and needs all
    // four measurements.
    control->describeThrow = 0;
    control->startThrow = 1;
    ToolRun run(type);
    ASSERT_EQ(run.constructStatus, kOK);
    EXPECT_EQ(QdkToolInfo_MeasurementCount(run.info), 4u);
    EXPECT_EQ(QdkDriver_Start(run.tool), kOK);
}

TEST_F(FrameToolTest, FailingOwnReleaseStillReleasesTheBase)
{
    for (int releaseThrow : {0, 1})
    {
        SCOPED_TRACE(releaseThrow ? "own release throws" : "own release succeeds");
        // A new tool for each pass, since each pass destroys its own.
        auto run = std::make_unique<ToolRun>(type);
        ASSERT_EQ(run->constructStatus, kOK);
        ASSERT_EQ(QdkDriver_Start(run->tool), kOK);

        control->releaseThrow = releaseThrow;
        control->ownReleaseCalls = 0;
        // A running total kept outside the tool, so only the difference across the destruction
        // says anything.
        const k64u baseReleases = QdkDriver_BaseReleaseCount();
        LogCapture log;
        EXPECT_EQ(QdkDriver_DestroyTool(run->tool), kOK);
        run->tool = kNULL;
        EXPECT_EQ(control->ownReleaseCalls, 1);
        EXPECT_EQ(QdkDriver_BaseReleaseCount(), baseReleases + 1);
        EXPECT_EQ(QdkLogLines().size(), releaseThrow ? 1u : 0u);
        if (releaseThrow)
        {
            EXPECT_NE(QdkLogLines()[0].find("function QdkFrameTest_VRelease"), std::string::npos);
        }
    }
}

// Both halves of the release fail here with different statuses: the tool's own part throws
// kERROR_STATE and the base returns kFailure. The caller must get the status of the base, while
// the other failure is left to the log.
TEST_F(FrameToolTest, ReleaseReturnsTheBaseReleaseStatus)
{
    ToolRun run(type);
    ASSERT_EQ(run.constructStatus, kOK);
    control->releaseThrow = 1;
    kFault_Arm("QdkTool_VRelease", 1, kFailure);
    LogCapture log;
    EXPECT_EQ(QdkDriver_DestroyTool(run.tool), kFailure);
    run.tool = kNULL;
    EXPECT_EQ(control->ownReleaseCalls, 1);
}

/* heron loaded with its symbols global does not capture the test module's entry points. */
TEST(FrameModules, HeronAndTestModuleReportTheirOwnVersions)
{
    kFault_Reset();
    // Loaded first and with global symbols, so that its kPlugin_ functions come before the test
    // module's in the lookup order. A module that did not bind its own calls to itself would then
    // get heron's versions.
    Module heron(QDK_HERON_MODULE, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_TRUE(heron.Loaded()) << dlerror();
    Module test(QDK_FRAME_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(test.Loaded()) << dlerror();

    EXPECT_STREQ(heron.assemblyVersion(), "0.0.0.8");
    EXPECT_STREQ(test.assemblyVersion(), "2.3.4.5");

    kAssembly heronAssembly = kNULL;
    kAssembly testAssembly = kNULL;
    // Both assemblies are alive at the same time, which shows that each module keeps its own and
    // does not share one through a common symbol.
    ASSERT_EQ(heron.construct(&heronAssembly), kOK);
    ASSERT_EQ(test.construct(&testAssembly), kOK);
    EXPECT_NE(heronAssembly, testAssembly);
    EXPECT_EQ(VersionText(kAssembly_Version(heronAssembly)), "0.0.0.8");
    EXPECT_EQ(VersionText(kAssembly_Version(testAssembly)), "2.3.4.5");
    EXPECT_STREQ(kAssembly_Name(heronAssembly), "XoAsm_QdkSurfaceDimension");
    EXPECT_STREQ(kAssembly_Name(testAssembly), "XoAsm_QdkFrameTest");
    EXPECT_STREQ(QdkDriver_Name(kAssembly_TypeAt(heronAssembly, 0)), "SurfaceDimensionAdvanced");
    EXPECT_STREQ(QdkDriver_Name(kAssembly_TypeAt(testAssembly, 0)), "FrameTestTool");

    // Both go before the Module objects leave their scope and close the libraries.
    kObject_Destroy(testAssembly);
    kObject_Destroy(heronAssembly);
}

TEST(FrameModules, HeronToolDescribesItsTypeAndRuns)
{
    kFault_Reset();
    Module heron(QDK_HERON_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(heron.Loaded()) << dlerror();
    kAssembly assembly = kNULL;
    ASSERT_EQ(heron.construct(&assembly), kOK);
    {
        // The inner scope makes the tool, its configuration and its output go away before the
        // assembly that owns their class is destroyed.
        ToolRun run(kAssembly_TypeAt(assembly, 0));
        ASSERT_EQ(run.describeStatus, kOK);
        ASSERT_EQ(run.constructStatus, kOK);
        // Without a data source the regions cannot be fitted to one: the configuration keeps the
        // declared defaults and says it is not complete.
        EXPECT_EQ(run.configStatus, kERROR_PARAMETER);
        EXPECT_STREQ(QdkToolInfo_TypeName(run.info), "SurfaceDimensionAdvanced");
        EXPECT_STREQ(QdkToolInfo_Label(run.info), "Surface Dimension Advanced");
        // Starting and processing must give kOK even with the incomplete configuration from above.
        EXPECT_EQ(QdkDriver_Start(run.tool), kOK);
        EXPECT_EQ(QdkDriver_Process(run.tool, run.input, run.output), kOK);
        EXPECT_EQ(QdkDriver_Stop(run.tool), kOK);
        const k64u baseReleases = QdkDriver_BaseReleaseCount();
        EXPECT_EQ(QdkDriver_DestroyTool(run.tool), kOK);
        // Keeps the destructor of `run` from destroying the tool again.
        run.tool = kNULL;
        EXPECT_EQ(QdkDriver_BaseReleaseCount(), baseReleases + 1);
    }
    kObject_Destroy(assembly);
}
}
