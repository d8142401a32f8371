/* osprey's module, description, instance set-up, configuration and frames. */
#include "kestrel/ReliefRig.h"

#include <osprey/osprey.h>

#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <kApi/kAssembly.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ReliefTest;

namespace
{
using Trace = std::vector<std::string>;

// The order table is replaced after the tree exists and before the items are exported and written,
// so that the description comes out in the new order.
const Trace kBuild = {"CreateBuildInTree(7015)", "ReplaceDefineTableOrder(14)", "ExportDefineItems(1)", "WriteToolInfo"};
// One road serves the frames that are processed. There is no frame index and no complete flag in
// it.
const Trace kFrame = {"StartProcessing", "CheckInputData", "Apply", "StopProcessing", "OutputMeasurements(7)"};

const kPoint3d64f kScale{0.2, 0.4, 0.005};
const kPoint3d64f kOffset{-3.0, 7.0, 1.0};

// Gives 20 valid cells, with heights from -221 (column 0, row 3) to -80 (column 4, row 0). As they
// are all negative, a lost sign would show in the centroid.
Surface Ramp()
{
    return MakeSurface(5, 4, kScale, kOffset, [](kSize c, kSize r) { return (k16s)(-200 + 30 * c - 7 * r); },
                       [](kSize c, kSize r) { return (k8u)(50 + c + 10 * r); });
}

// The count includes empty surfaces, because the list is not filtered first. An empty surface sent
// along with the real one therefore fails here.
void ExpectOneSurface(const Frame& frame, const Surface& expected)
{
    const std::vector<SentSurface> sent = frame.Surfaces();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].index, 0);
    EXPECT_EQ(sent[0].surface.columns, expected.columns);
    EXPECT_EQ(sent[0].surface.rows, expected.rows);
    EXPECT_EQ(sent[0].surface.heights, expected.heights);
    EXPECT_EQ(sent[0].surface.intensity, expected.intensity);
    EXPECT_NEAR(sent[0].surface.offset.x, expected.offset.x, 1e-12);
    EXPECT_NEAR(sent[0].surface.offset.y, expected.offset.y, 1e-12);
    EXPECT_NEAR(sent[0].surface.offset.z, expected.offset.z, 1e-12);
    EXPECT_EQ(sent[0].surface.scale.y, expected.scale.y);
}
}

TEST(OspreyModule, AssemblyAndClass)
{
    const QdkHost::Module& module = Module();
    EXPECT_EQ(module.assemblyVersion, "1.0.0.3");
    EXPECT_EQ(module.platformVersion, "6.1.32.12");
    EXPECT_STREQ(kAssembly_Name(module.assembly), "XoAsm_osprey");
    ASSERT_EQ(kAssembly_DependencyCount(module.assembly), 3u);
    EXPECT_STREQ(kAssembly_Name(kAssembly_DependencyAt(module.assembly, 0)), "QdkLib");
    EXPECT_STREQ(kAssembly_Name(kAssembly_DependencyAt(module.assembly, 1)), "RflLib");
    EXPECT_STREQ(kAssembly_Name(kAssembly_DependencyAt(module.assembly, 2)), "RfIoLib");

    const kType type = Type().type;
    EXPECT_STREQ(kType_Name(type), "osprey");
    EXPECT_STREQ(kType_Name(kType_Base(type)), "QdkTool");
    EXPECT_EQ(kType_Size(type), sizeof(ospreyClass));
    EXPECT_EQ(Type().name, "SurfaceImportTrans");
    EXPECT_NE(kType_Static(type), nullptr);
    // The slot numbers are part of what is tested: the host finds a method by its place in the
    // table, so each name is checked at a fixed index.
    const struct
    {
        kSize index;
        const char* name;
    } slots[] = {{0, "VRelease"},  {11, "VInit"},  {9, "VName"},     {10, "VDescribe"}, {22, "VNewToolConfigInstanced"},
                 {13, "VNewMeasurementConfig"}, {26, "VUpdateConfigInstanced"}, {19, "VStart"}, {20, "VStop"},
                 {21, "VProcess"}, {18, "VIsVisible"}};
    for (const auto& slot : slots)
    {
        SCOPED_TRACE(slot.name);
        ASSERT_NE(kType_VMethodAt(type, slot.index), nullptr);
        // An inherited method would also be non-null. Only a pointer different from the base
        // type's shows that the tool brings its own.
        EXPECT_NE(kType_VMethodAt(type, slot.index), kType_VMethodAt(kType_Base(type), slot.index));
        EXPECT_STREQ(kType_VMethodNameAt(type, slot.index), slot.name);
    }
    EXPECT_EQ(kType_VMethodAt(type, 27), nullptr);
    EXPECT_EQ(kType_VMethodAt(type, 23), nullptr);
}

TEST(OspreyDescribe, RebuildsTheTreeAtEveryDescription)
{
    // Starting without a class element makes the first description construct one, so Construct is
    // expected in front of the kBuild calls.
    DropClassElement();
    TraceScope trace;
    QdkToolInfo first = kNULL;
    ASSERT_EQ(Describe(&first), kOK);
    Trace built = {"Construct"};
    built.insert(built.end(), kBuild.begin(), kBuild.end());
    EXPECT_EQ(trace.Take(), built);

    const QdkReliefIO element = *ClassSlot();
    ASSERT_NE(element, nullptr);
    // Place k holds the number of the item shown there. Place 0 holds 3, the item OffsetX, and
    // place 13 holds 2, the item KeepIntensity, which is what the checks on the first and last key
    // confirm.
    const k16s order[14] = {3, 4, 5, 13, 6, 7, 8, 9, 10, 11, 12, 0, 1, 2};
    ASSERT_EQ(QdkReliefIO_DefineOrderCount(element), 14u);
    std::vector<std::string> keys;
    for (kSize k = 0; k < 14; ++k)
    {
        EXPECT_EQ(QdkReliefIO_DefineOrderAt(element, k), order[k]) << k;
        keys.emplace_back(QdkReliefIO_DefineItemKey(element, (kSize)order[k]));
    }
    EXPECT_EQ(ParamKeys(first), keys);
    EXPECT_EQ(keys.front(), "OffsetX");
    EXPECT_EQ(keys.back(), "KeepIntensity");
    EXPECT_STREQ(QdkToolInfo_TypeName(first), "SurfaceImportTrans");
    EXPECT_TRUE(QdkToolInfo_AutoVersionEnabled(first));
    EXPECT_TRUE(QdkToolInfo_IsInternal(first));
    EXPECT_EQ(QdkToolInfo_MeasurementCount(first), 4u);
    for (kSize i = 0; i < QdkReliefIO_DefineItemCount(element); ++i)
        EXPECT_EQ(QdkReliefIO_DefineDisplayMode(element, QdkReliefIO_DefineItemKey(element, i)), 1);

    // The second description rebuilds the tree on the same element and describes in full again.
    QdkToolInfo second = kNULL;
    ASSERT_EQ(Describe(&second), kOK);
    // Construct is absent this time while the four build calls are all repeated: the element is
    // kept and its tree is made anew.
    EXPECT_EQ(trace.Take(), kBuild);
    EXPECT_EQ(*ClassSlot(), element);
    EXPECT_EQ(ParamKeys(second), keys);
    kObject_Destroy(second);
    kObject_Destroy(first);
}

TEST(OspreyDescribe, FailingStepsDropTheClassElement)
{
    const char* const calls[] = {"QdkReliefIO_CreateBuildInTree", "QdkReliefIO_ReplaceDefineTableOrder",
                                 "QdkReliefIO_ExportDefineItems", "QdkReliefIO_WriteToolInfo"};
    // Sets a known state with one class element before the live count is taken. The same call at
    // the end restores it, so the two counts can be compared.
    Redescribe();
    const kSize live = kObject_LiveCount();
    // Each step fails once on a newly constructed element and once on one left by an earlier
    // description. The slot has to be empty afterwards in both cases.
    for (bool existing : {false, true})
    {
        for (const char* call : calls)
        {
            SCOPED_TRACE(std::string(call) + (existing ? " on the existing element" : " on a new element"));
            if (existing)
                Redescribe();
            else
                DropClassElement();
            kFault_Reset();
            kFault_Arm(call, 1, kInjected);
            QdkToolInfo info = kNULL;
            EXPECT_EQ(Describe(&info), kInjected);
            kFault_Reset();
            kObject_Destroy(info);
            EXPECT_EQ(*ClassSlot(), nullptr);
        }
    }
    // Construct is tested apart from the loop because it is reached only when the slot is empty.
    DropClassElement();
    kFault_Reset();
    kFault_Arm("QdkReliefIO_Construct", 1, kInjected);
    QdkToolInfo info = kNULL;
    EXPECT_EQ(Describe(&info), kInjected);
    kFault_Reset();
    kObject_Destroy(info);
    EXPECT_EQ(*ClassSlot(), nullptr);
    Redescribe();
    EXPECT_EQ(kObject_LiveCount(), live);
}

TEST(OspreyInstance, InitAndRelease)
{
    Redescribe();
    {
        Rig rig(Ramp());
        ASSERT_NE(rig.Element(), nullptr);
        EXPECT_EQ(QdkReliefIO_TreeId(rig.Element()), 7015);
    }
    // Without a class element VInit fails with 0 and leaves nothing.
    DropClassElement();
    const kSize live = kObject_LiveCount();
    const k64u released = QdkDriver_BaseReleaseCount();
    QdkTool tool = kNULL;
    EXPECT_EQ(QdkDriver_ConstructTool(&tool, Type().type, Info(), kNULL, kNULL), kERROR);
    // The failed construction must release the base exactly once. Together with the live count
    // this shows that a half-built tool is taken down again.
    EXPECT_EQ(QdkDriver_BaseReleaseCount() - released, 1u);
    EXPECT_EQ(kObject_LiveCount(), live);
    ExpectFailingElementReleaseStillReleasesTheBase();
}

TEST(OspreyConfig, UpdateLogsTheLibraryMessage)
{
    Redescribe();
    LogCapture log;
    Rig rig(Ramp());
    EXPECT_TRUE(log.Lines().empty());
    // Setting the value succeeds although it is out of range. The correction is seen in the log
    // line and in the parameter, which then reads 0.
    EXPECT_EQ(rig.SetInt("MinValidCells", -4), kOK);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"QdkLog: Relief: Minimum Valid Cells -4 is outside 0 to 2147483647, 0 is used"});
    EXPECT_EQ(QdkParam_AsInt(rig.Param("MinValidCells")), 0);
    for (kSize i = 0; i < QdkParams_Count(QdkToolCfg_Parameters(rig.Config())); ++i)
        EXPECT_TRUE(QdkParam_Used(QdkParams_At(QdkToolCfg_Parameters(rig.Config()), i)));

    // The two methods are called directly, since the null arguments have to reach them unchanged.
    auto update = Method<QdkToolVUpdateConfigInstancedFx>(QDK_METHOD_VUPDATE_CONFIG_INSTANCED);
    auto fresh = Method<QdkToolVNewToolConfigInstancedFx>(QDK_METHOD_VNEW_TOOL_CONFIG_INSTANCED);
    EXPECT_EQ(update(rig.Tool(), kNULL), kERROR_PARAMETER);
    EXPECT_EQ(fresh(kNULL, rig.Config()), kERROR_PARAMETER);
    kFault_Reset();
    kFault_Arm("QdkReliefIO_UpdateConfig", 1, kInjected);
    // The error armed on UpdateConfig comes back from the method for a new configuration, so that
    // method runs the same update and passes its status on.
    EXPECT_EQ(fresh(rig.Tool(), rig.Config()), kInjected);
    kFault_Reset();
}

TEST(OspreyVisibility, HandsTheFieldOfViewToTheClassElement)
{
    Redescribe();
    // The values do not matter. The element is expected to hand back the same addresses, so the
    // test compares pointers, the first and the third of the three.
    int first = 0, second = 0, third = 0;
    EXPECT_EQ(QdkDriver_IsVisible(Type().type, &first, &second, &third), kOK);
    kPointer a = nullptr, c = nullptr;
    ASSERT_EQ(QdkReliefIO_SensorFov(*ClassSlot(), &a, &c), kOK);
    EXPECT_EQ(a, &first);
    EXPECT_EQ(c, &third);
    EXPECT_EQ(QdkDriver_IsVisible(Type().type, nullptr, &second, &third), kOK);
}

TEST(OspreyFrame, TranslatesTheSurfaceByTheOffsetsAndTheAnchor)
{
    Redescribe();
    const Surface input = Ramp();
    // In the second case the anchor is added to the offsets: 0.5 + 2.0 = 2.5 in x and 0.125 - 0.5
    // = -0.375 in z, with y left at -1.0. In the third FollowAnchor is off, so the anchors are
    // ignored, even the one in y that has no value.
    const struct
    {
        bool follow;
        std::vector<Anchor> anchors;
        kPoint3d64f shift;
    } cases[] = {
        {true, {}, {0.5, -1.0, 0.125}},
        {true, {{QDK_ANCHOR_X, true, 2.0}, {QDK_ANCHOR_Z, true, -0.5}}, {2.5, -1.0, -0.375}},
        {false, {{QDK_ANCHOR_X, true, 2.0}, {QDK_ANCHOR_Y, false, 0.0}}, {0.5, -1.0, 0.125}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.anchors.size());
        Rig rig(input);
        ASSERT_EQ(rig.SetFloat("OffsetX", 0.5), kOK);
        ASSERT_EQ(rig.SetFloat("OffsetY", -1.0), kOK);
        ASSERT_EQ(rig.SetFloat("OffsetZ", 0.125), kOK);
        ASSERT_EQ(rig.SetBool("FollowAnchor", c.follow), kOK);
        TraceScope trace;
        LogCapture log;
        auto frame = rig.Run(&input, c.anchors);
        EXPECT_EQ(frame->status, kOK);
        EXPECT_EQ(trace.Take(), kFrame);
        // Four values are expected and no frame count, as this tool has four measurements.
        ExpectResults(*frame, Centroid(Moved(input, c.shift)));
        ExpectOneSurface(*frame, Moved(input, c.shift));
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST(OspreyFrame, FailuresLogTheMessageAndSendAnEmptySurface)
{
    Redescribe();
    const Surface input = Ramp();
    const struct
    {
        const char* name;
        // An empty function means that the case needs no extra set-up. It is tested before the
        // call below, because calling an empty std::function throws.
        std::function<void(Rig&)> setUp;
        bool withData;
        std::vector<Anchor> anchors;
        Trace trace;
        std::vector<std::string> log;
    } cases[] = {
        {"no data", nullptr, false, {}, {"StartProcessing", "CheckInputData", "OutputEmptySurface"},
         {"QdkLog: Relief: no surface at source 0"}},
        {"anchor without value", nullptr, true, {{QDK_ANCHOR_Y, false, 0.0}},
         {"StartProcessing", "CheckInputData", "OutputEmptySurface"}, {"QdkLog: Relief: the anchor position is missing"}},
        {"too few cells", [](Rig& rig) { ASSERT_EQ(rig.SetInt("MinValidCells", 21), kOK); }, true, {},
         {"StartProcessing", "CheckInputData", "Apply", "OutputEmptySurface"}, {"QdkLog: Relief: 20 valid cells, 21 needed"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(input);
        if (c.setUp) c.setUp(rig);
        TraceScope trace;
        LogCapture log;
        auto frame = rig.Run(c.withData ? &input : nullptr, c.anchors);
        EXPECT_EQ(frame->status, kOK);
        EXPECT_EQ(trace.Take(), c.trace);
        EXPECT_EQ(log.Lines(), c.log);
        EXPECT_TRUE(frame->Results().empty());
        EXPECT_EQ(EmptySurfaces(*frame), 1u);
        // One empty surface and one surface in total: nothing else was sent before the failure or
        // after it.
        EXPECT_EQ(frame->Surfaces().size(), 1u);
    }
}

TEST(OspreyFrame, EveryFailingStepEndsTheFrame)
{
    Redescribe();
    const Surface input = Ramp();
    for (kSize failing = 0; failing < kFrame.size(); ++failing)
    {
        const std::string call = "QdkReliefIO_" + kFrame[failing].substr(0, kFrame[failing].find('('));
        SCOPED_TRACE(call);
        Rig rig(input);
        TraceScope trace;
        kFault_Reset();
        kFault_Arm(call.c_str(), 1, kInjected);
        auto frame = rig.Run(&input);
        kFault_Reset();
        EXPECT_EQ(frame->status, kOK);
        // The list up to and including the failing step, followed by a single OutputEmptySurface.
        // If Apply fails, StopProcessing is not reached.
        Trace expected(kFrame.begin(), kFrame.begin() + failing + 1);
        expected.push_back("OutputEmptySurface");
        EXPECT_EQ(trace.Take(), expected);
        EXPECT_TRUE(frame->Results().empty());
        // Also before the input check has handed the element this frame's output.
        EXPECT_EQ(EmptySurfaces(*frame), 1u);
        EXPECT_EQ(frame->Surfaces().size(), 1u);
    }
}

TEST(OspreyFrame, AnchorDisabledNeverProcesses)
{
    Redescribe();
    const Surface input = Ramp();
    Rig rig(input);
    ASSERT_EQ(rig.SetBool("AnchorEnabled", false), kOK);
    TraceScope trace;
    for (int i = 0; i < 3; ++i)
    {
        auto frame = rig.Run(&input);
        EXPECT_EQ(frame->status, kOK);
        // Not even StartProcessing is called, so with the anchor switched off neither the input
        // nor the element's computation is touched.
        EXPECT_EQ(trace.Take(), Trace{"OutputEmptySurface"});
        EXPECT_TRUE(frame->Results().empty());
        EXPECT_EQ(EmptySurfaces(*frame), 1u);
        EXPECT_EQ(frame->Surfaces().size(), 1u);
    }
    ASSERT_EQ(rig.SetBool("AnchorEnabled", true), kOK);
    // Discards what the parameter change recorded before the normal frame is compared.
    trace.Take();
    auto frame = rig.Run(&input);
    EXPECT_EQ(trace.Take(), kFrame);
    ExpectResults(*frame, Centroid(input));
    // With that frame still held, the next frame's empty surface goes to the next frame only.
    ASSERT_EQ(rig.SetBool("AnchorEnabled", false), kOK);
    auto next = rig.Run(&input);
    EXPECT_EQ(EmptySurfaces(*next), 1u);
    EXPECT_EQ(next->Surfaces().size(), 1u);
    // The earlier frame still holds its one real surface, so the element must have moved on to the
    // new frame's output before sending the empty one.
    EXPECT_EQ(EmptySurfaces(*frame), 0u);
    EXPECT_EQ(frame->Surfaces().size(), 1u);
}

TEST(OspreyFrame, WarningAfterSuccessIsLogged)
{
    Redescribe();
    const Surface empty = MakeSurface(5, 4, kScale, kOffset, [](kSize, kSize) { return (k16s)-32768; });
    Rig rig(empty);
    // Lets Apply accept 0 valid cells, so the frame succeeds and the message it leaves is a
    // warning. It is logged in the same frame.
    ASSERT_EQ(rig.SetInt("MinValidCells", 0), kOK);
    TraceScope trace;
    LogCapture log;
    {
        auto frame = rig.Run(&empty);
        EXPECT_EQ(trace.Take(), kFrame);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"QdkLog: Relief: the surface has no valid cell"});
        ASSERT_NO_FATAL_FAILURE(ExpectNoValidCell(*frame, 4));
    }
    // A log that fails ends the frame in the error ending, which logs again and sends an empty surface.
    log.Clear();
    kFault_Reset();
    // The first log call fails and only the one from the error ending gets through, hence a single
    // line. The measurements had already gone out by then, so the trace is the full road plus an
    // empty surface.
    kFault_Arm("QdkLogf", 1, kInjected);
    auto frame = rig.Run(&empty);
    kFault_Reset();
    Trace expected = kFrame;
    expected.push_back("OutputEmptySurface");
    EXPECT_EQ(trace.Take(), expected);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"QdkLog: Relief: the surface has no valid cell"});
    EXPECT_EQ(EmptySurfaces(*frame), 1u);
}

TEST(OspreyFrame, MissingArgumentsAndLifecycle)
{
    Redescribe();
    LogCapture log;
    // Counted after Redescribe, so the class element that outlives the rig is in the baseline.
    const kSize live = kObject_LiveCount();
    {
        const Surface input = Ramp();
        Rig rig(input);
        TraceScope trace;
        auto process = reinterpret_cast<QdkToolVProcessFx>(QdkDriver_Method(Type().type, QDK_METHOD_VPROCESS));
        // With neither input nor output the method still ends with kOK, after one attempt to send
        // an empty surface. Without a tool there is no element, and no call is recorded.
        EXPECT_EQ(process(rig.Tool(), kNULL, kNULL), kOK);
        EXPECT_EQ(trace.Take(), Trace{"OutputEmptySurface"});
        EXPECT_EQ(process(kNULL, kNULL, kNULL), kOK);
        EXPECT_TRUE(trace.Take().empty());
        for (int i = 0; i < 3; ++i) rig.Run(i == 1 ? nullptr : &input);
    }
    EXPECT_EQ(kObject_LiveCount(), live);
}

TEST(OspreyFrame, OnlyEnabledOutputsAreSent)
{
    Redescribe();
    const Surface input = Ramp();
    Rig rig(input);
    // One measurement is disabled and another only renamed. The rename must not affect what is
    // sent.
    ASSERT_EQ(QdkMeasurementCfg_SetEnabled(QdkToolCfg_MeasurementAt(rig.Config(), 1), kFALSE), kOK);
    ASSERT_EQ(QdkMeasurementCfg_SetName(QdkToolCfg_MeasurementAt(rig.Config(), 2), "Height"), kOK);
    ASSERT_EQ(QdkToolDataOutputCfg_SetEnabled(QdkToolCfg_OutputAt(rig.Config(), 0), kFALSE), kOK);
    auto frame = rig.Run(&input);
    const std::vector<k64f> expected = Centroid(input);
    const std::vector<Result> results = frame->Results();
    ASSERT_EQ(results.size(), 3u);
    // The results keep the index of their measurement, so the disabled one leaves a gap and the
    // others do not move up. The same index picks the expected value.
    const k32s indexes[3] = {0, 2, 3};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(results[i].index, indexes[i]);
        EXPECT_NEAR(results[i].value, expected[indexes[i]], 1e-9);
    }
    // With its output disabled no surface is sent, not even an empty one, while the measurements
    // still arrive.
    EXPECT_TRUE(frame->Surfaces().empty());
}
