/* A tool class registered in-process, for the framework's tests. */
#ifndef TESTS_PLATFORM_QDK_TEST_TOOL_H
#define TESTS_PLATFORM_QDK_TEST_TOOL_H

#include <Qdk/QdkApi.h>
#include <Qdk/QdkDriver.h>
#include <kApi/kApi.h>
#include <string>
#include <vector>

namespace testtool
{
struct TestTool
{
    QdkToolClass base;
    k64s marker;
    k64s ownFieldsAtInit;   /* sum of the own fields as VInit found them */
};

/* What the methods saw, for the tests to check. */
struct Observed
{
    int initCalls = 0;
    int releaseCalls = 0;
    bool fieldsZeroAtInit = false;
    /* VNewToolConfigInstanced */
    int newConfigCalls = 0;
    k32s countOnNew = 0;
    k64f gainOnNew = 0;
    kBool useRegionOnNew = kFALSE;
    QdkRegion3d64f regionOnNew = {};
    std::vector<std::string> measurementsOnNew;
    std::vector<bool> measurementsEnabledOnNew;
    kSize featuresOnNew = 0;
    kSize dataOutputsOnNew = 0;
    bool configWasToolsOnNew = false;
    /* VUpdateConfigInstanced */
    int updateCalls = 0;
    bool allUsedOnUpdate = false;
    /* VProcess */
    int processCalls = 0;
    kStatus anchorStatus = 0;
    QdkRegion3d64f anchored = {};
    /* The frame's output as the framework gives it to libraries: at each entry, on another thread,
     * and after a nested frame of `nestedTool` (run once when set) has returned. */
    std::vector<QdkToolOutput> processingOutputs;
    QdkToolOutput processingOutputElsewhere = nullptr;
    QdkToolOutput processingOutputAfterNested = nullptr;
    QdkTool nestedTool = nullptr;
    QdkToolInput nestedInput = nullptr;
    QdkToolOutput nestedOutput = nullptr;
};

Observed& Seen();
void Reset();

/* Builds the test assembly (with the framework's as its dependency); every call shares it. */
kStatus Construct(kAssembly* assembly);
kType Type();       /* "TestTool": every method bound */
kType BareType();   /* "BareTool": no method of its own */

/* The region VProcess anchors. */
extern const QdkRegion3d64f kProcessRegion;
}

#endif
