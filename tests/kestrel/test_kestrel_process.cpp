/* kestrel's frames: the single-frame road, the multi-frame collection, the error ending and what
 * reaches the output and the log. */
#include "kestrel/ReliefRig.h"

#include <Qdk/QdkToolCfg.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace ReliefTest;

namespace
{
using Trace = std::vector<std::string>;

// The recorded calls are compared as a whole list, so a missing, extra or reordered call fails a
// test. A number in brackets is an argument of the call.
const Trace kSingle = {"StartProcessing", "CheckInputData", "Apply", "SetIsComplate(1)", "StopProcessing", "OutputMeasurements(7)"};
// Without the start flag the single-frame road does not look at its input: there is no
// CheckInputData, only the call that names where to send and one empty surface.
const Trace kStopped = {"SetToolConfigInfo", "OutputEmptySurface"};
// The multi-frame road still checks its input while idle, but sets the index to -1 first. The
// tests below rely on that order: a frame checked at index -1 is not collected.
const Trace kIdle = {"SetFrameIndex(-1)", "CheckInputData", "OutputEmptySurface", "StartProcessing", "SetIsComplate(0)"};
// The check comes before the step, so a frame is stored under the index as it stood when the frame
// arrived. The step then moves on to the next free place.
const Trace kCollect = {"CheckInputData", "StepFrameIndex", "SetIsComplate(0)", "OutputEmptySurface"};
// The last frame of a collection begins like kCollect, but once the index reaches the count Apply
// runs and the measurements take the place of the empty surface.
const Trace kCompute = {"CheckInputData", "StepFrameIndex", "SetIsComplate(0)", "Apply",
                        "SetIsComplate(1)", "StopProcessing", "OutputMeasurements(7)"};
// Neither CheckInputData nor Apply occurs here: a complete collection sends its stored results
// again and ignores the new input.
const Trace kRepeat = {"SetToolConfigInfo", "OutputMeasurements(7)"};
// The error ending sends an empty surface on both sides of SetToolConfigInfo, which is why a
// failed frame is expected to hold two of them and not one.
const Trace kErrorTail = {"OutputEmptySurface", "SetToolConfigInfo", "OutputEmptySurface"};

// The head is taken by value because it is extended in place. The shared constants passed as tail
// stay unchanged.
Trace Then(Trace head, const Trace& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

const kPoint3d64f kScale{0.5, 0.25, 0.01};
const kPoint3d64f kOffset{10.0, -5.0, 2.0};
const kPoint3d64f kShift{1.5, -2.0, 0.25};   // SensorConfig30, 31, 32

// Gives 48 cells with heights from 100 to 175 plus add, none of them null. Since add raises each
// cell alike, the mean of Plane(0) and Plane(4) is exactly Plane(2), which lets the collection
// tests state their expected mean as another plane. The intensity does not depend on add.
Surface Plane(int add)
{
    return MakeSurface(8, 6, kScale, kOffset, [add](kSize c, kSize r) { return (k16s)(100 + 10 * c + r + add); },
                       [](kSize c, kSize r) { return (k8u)(c * 16 + r); });
}

/* The tool with the sensor offsets set, in multi-frame mode when count > 0. */
void Configure(Rig& rig, bool start, k32s count)
{
    // ASSERT macros return from the function they stand in, so this helper has to return void. A
    // failure here marks the test as failed and leaves Configure, not the calling test.
    ASSERT_EQ(rig.SetFloat("SensorConfig30", kShift.x), kOK);
    ASSERT_EQ(rig.SetFloat("SensorConfig31", kShift.y), kOK);
    ASSERT_EQ(rig.SetFloat("SensorConfig32", kShift.z), kOK);
    ASSERT_EQ(rig.SetBool("GlobalConfig50", start), kOK);
    // A count of 0 leaves the mode switch and the frame count untouched, so the tool keeps its
    // single-frame defaults. A count of 1 does set the switch.
    if (count > 0)
    {
        ASSERT_EQ(rig.SetBool("GlobalConfig51", true), kOK);
        ASSERT_EQ(rig.SetInt("GlobalConfig53", count), kOK);
    }
}

/* The centroid, valid count and frame count that a surface should give, computed cell by cell. */
/* The centroid and valid count, then the frame count. */
std::vector<k64f> Expected(const Surface& s, k64f frames)
{
    // The results are compared by position: Centroid fills the first four places and the frame
    // count must come fifth.
    std::vector<k64f> values = Centroid(s);
    values.push_back(frames);
    return values;
}

/* The surfaces sent that are not 0 x 0. */
std::vector<SentSurface> RealSurfaces(const Frame& frame)
{
    // The column count alone decides. What OutputEmptySurface sends has no columns and is dropped,
    // and the remaining surfaces keep the order in which they were sent.
    std::vector<SentSurface> out;
    for (SentSurface& s : frame.Surfaces())
        if (s.surface.columns) out.push_back(std::move(s));
    return out;
}

/* Input moved by the sensor offsets, heights as given. */
Surface Moved(Surface s)
{
    // The qualified name selects the two-argument function of the rig. This overload only fixes
    // the shift to kShift, so tests can write Moved(input).
    return ReliefTest::Moved(s, kShift);
}

// Heights are compared as the stored 16-bit values and must match exactly, so the shift may show
// in the offset only. The offsets get a tolerance because they come from floating-point sums,
// while the scales are passed on and must be equal. Sizes are asserted first, since a comparison
// of cells means little when they differ.
void ExpectSurface(const SentSurface& sent, const Surface& expected)
{
    EXPECT_EQ(sent.index, 0);
    ASSERT_EQ(sent.surface.columns, expected.columns);
    ASSERT_EQ(sent.surface.rows, expected.rows);
    EXPECT_EQ(sent.surface.heights, expected.heights);
    EXPECT_NEAR(sent.surface.offset.x, expected.offset.x, 1e-12);
    EXPECT_NEAR(sent.surface.offset.y, expected.offset.y, 1e-12);
    EXPECT_NEAR(sent.surface.offset.z, expected.offset.z, 1e-12);
    EXPECT_EQ(sent.surface.scale.x, expected.scale.x);
    EXPECT_EQ(sent.surface.scale.z, expected.scale.z);
    ASSERT_TRUE(sent.hasIntensity);
    EXPECT_EQ(sent.surface.intensity, expected.intensity);
}
}

TEST(KestrelFrame, SingleFrameComputesEveryFrame)
{
    Rig rig(Plane(0));
    Configure(rig, true, 0);
    // The trace is opened after Configure, so that calls caused by setting parameters do not end
    // up in the first frame's list.
    TraceScope trace;
    LogCapture log;
    // Two different inputs go through one rig. With the second 40 units higher in each cell, a
    // result kept from the first frame would not match.
    for (int add : {0, 40})
    {
        SCOPED_TRACE(add);
        const Surface input = Plane(add);
        auto frame = rig.Run(&input);
        EXPECT_EQ(frame->status, kOK);
        // Take returns the calls since the last Take and empties the list, so the second round
        // sees its own calls only.
        EXPECT_EQ(trace.Take(), kSingle);
        ExpectResults(*frame, Expected(Moved(input), 1));
        const std::vector<SentSurface> sent = RealSurfaces(*frame);
        ASSERT_EQ(sent.size(), 1u);
        ExpectSurface(sent[0], Moved(input));
        EXPECT_EQ(EmptySurfaces(*frame), 0u);
    }
    EXPECT_TRUE(log.Lines().empty());
}

TEST(KestrelFrame, SingleFrameNotStartedSendsAnEmptySurface)
{
    Rig rig(Plane(0));
    Configure(rig, false, 0);
    TraceScope trace;
    const Surface input = Plane(0);
    auto frame = rig.Run(&input);
    EXPECT_EQ(frame->status, kOK);
    EXPECT_EQ(trace.Take(), kStopped);
    EXPECT_TRUE(frame->Results().empty());
    // A stopped tool sends one empty surface and the error ending two, so this count tells a stop
    // from a failure.
    EXPECT_EQ(EmptySurfaces(*frame), 1u);
    EXPECT_TRUE(RealSurfaces(*frame).empty());
}

TEST(KestrelFrame, FrameCountOneIsSingleFrame)
{
    Rig rig(Plane(0));
    Configure(rig, true, 1);
    // The mode switch is on here, yet the trace below is the single-frame one. The road depends on
    // the switch and the count together.
    ASSERT_TRUE(QdkReliefIO_MulitFramsUsed(rig.Element()));
    TraceScope trace;
    const Surface input = Plane(0);
    auto frame = rig.Run(&input);
    EXPECT_EQ(trace.Take(), kSingle);
    ExpectResults(*frame, Expected(Moved(input), 1));
}

TEST(KestrelFrame, CollectsThreeFramesThenRepeatsTheResult)
{
    Rig rig(Plane(0));
    Configure(rig, true, 3);
    // The fourth plane arrives after the collection is complete. It lies 70 units higher so that
    // it would show in the results if it were taken in.
    Surface frames[4] = {Plane(0), Plane(1), Plane(3), Plane(70)};
    frames[1].heights[0] = -32768;   // a null cell is left out of that cell's mean

    // The mean of the three collected frames, rounded half away from zero.
    Surface mean = frames[2];
    // Starting from a copy of the third frame gives the expected surface its scale, offset and
    // intensity, which are the same in the three frames. Only the heights are replaced.
    for (kSize i = 0; i < mean.heights.size(); ++i)
    {
        k64f sum = 0, n = 0;
        for (int f = 0; f < 3; ++f)
        {
            // Skipping the null cell lowers the divisor as well as the sum. No cell is null in all
            // three frames, so n is at least 2 here.
            if (frames[f].heights[i] == -32768) continue;
            sum += frames[f].heights[i];
            ++n;
        }
        // For the other cells the added heights are 0, 1 and 3, with a mean of 1.33, so a cell of
        // 110 gives 111. Cell 0 has 101.5, and lround takes the half up to 102.
        mean.heights[i] = (k16s)std::lround(sum / n);
    }
    ASSERT_EQ(mean.heights[0], 102);   // (100 + 103) / 2

    const struct
    {
        Trace trace;
        bool results;
        k32s index;
        bool complete;
    } steps[] = {
        {kCollect, false, 1, false},
        {kCollect, false, 2, false},
        {kCompute, true, 3, true},
        {kRepeat, true, 3, true},
        {kRepeat, true, 3, true},
    };
    TraceScope trace;
    LogCapture log;
    for (kSize i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    {
        SCOPED_TRACE(i);
        // There are five steps but four inputs, so the last step runs the fourth surface again.
        auto frame = rig.Run(&frames[i < 4 ? i : 3]);
        EXPECT_EQ(frame->status, kOK);
        EXPECT_EQ(trace.Take(), steps[i].trace);
        // The index counts up to 3 and then stays there. Together with the complete flag it
        // selects the repeat road for the last two steps.
        EXPECT_EQ(QdkReliefIO_FrameIndex(rig.Element()), steps[i].index);
        EXPECT_EQ(QdkReliefIO_IsComplate(rig.Element()) != 0, steps[i].complete);
        if (steps[i].results)
        {
            ExpectResults(*frame, Expected(Moved(mean), 3));
            const std::vector<SentSurface> sent = RealSurfaces(*frame);
            ASSERT_EQ(sent.size(), 1u);
            ExpectSurface(sent[0], Moved(mean));
            EXPECT_EQ(EmptySurfaces(*frame), 0u);
        }
        else
        {
            EXPECT_TRUE(frame->Results().empty());
            EXPECT_EQ(EmptySurfaces(*frame), 1u);
            EXPECT_TRUE(RealSurfaces(*frame).empty());
        }
    }
    EXPECT_TRUE(log.Lines().empty());
}

TEST(KestrelFrame, AFrameIndexIsCollectedOnce)
{
    Rig rig(Plane(0));
    Configure(rig, true, 2);
    TraceScope trace;
    // The expected mean tells which frames were taken. Heights of 0 and 4 give Plane(2); had the
    // plane of 10 replaced the first, the result would be Plane(7).
    const Surface first = Plane(0), again = Plane(10), second = Plane(4);
    {
        // The check collects index 0, then the step fails: the index stays.
        kFault_Reset();
        // Makes the first call of the named function fail with -993. The count starts at the
        // arming, so it is done just before the frame under test.
        kFault_Arm("QdkReliefIO_StepFrameIndex", 1, -993);
        auto frame = rig.Run(&first);
        kFault_Reset();
        EXPECT_EQ(trace.Take(), Then({"CheckInputData", "StepFrameIndex"}, kErrorTail));
        EXPECT_EQ(QdkReliefIO_FrameIndex(rig.Element()), 0);
    }
    {
        auto frame = rig.Run(&again);
        // This frame finds index 0 already collected, so its cells are not used, but the step now
        // succeeds and the index becomes 1.
        EXPECT_EQ(trace.Take(), kCollect);
    }
    auto frame = rig.Run(&second);
    EXPECT_EQ(trace.Take(), kCompute);
    ExpectResults(*frame, Expected(Moved(Plane(2)), 2));
}

TEST(KestrelFrame, NotStartedResetsTheIndexUntilStarted)
{
    Rig rig(Plane(0));
    Configure(rig, false, 2);
    TraceScope trace;
    {
        const Surface idle = Plane(500);
        auto frame = rig.Run(&idle);
        EXPECT_EQ(trace.Take(), kIdle);
        EXPECT_EQ(QdkReliefIO_FrameIndex(rig.Element()), -1);
        EXPECT_FALSE(QdkReliefIO_IsComplate(rig.Element()));
        EXPECT_EQ(EmptySurfaces(*frame), 1u);
        EXPECT_TRUE(frame->Results().empty());
    }
    ASSERT_EQ(rig.SetBool("GlobalConfig50", true), kOK);
    // Throws away whatever the parameter change recorded, so the next list starts with the frame.
    trace.Take();
    // The frame at index -1 is not collected; the next two are.
    const Surface warmUp = Plane(300), first = Plane(0), second = Plane(2);
    {
        // This step only moves the index from -1 to 0. Its 300 units must not appear in the final
        // mean, which is (0 + 2) / 2 = 1.
        auto frame = rig.Run(&warmUp);
        EXPECT_EQ(trace.Take(), kCollect);
        EXPECT_EQ(QdkReliefIO_FrameIndex(rig.Element()), 0);
    }
    {
        auto frame = rig.Run(&first);
        EXPECT_EQ(trace.Take(), kCollect);
    }
    auto frame = rig.Run(&second);
    EXPECT_EQ(trace.Take(), kCompute);
    ExpectResults(*frame, Expected(Moved(Plane(1)), 2));
}

TEST(KestrelFrame, FailingInputCheckKeepsTheIndex)
{
    Rig rig(Plane(0));
    Configure(rig, true, 3);
    TraceScope trace;
    LogCapture log;
    const Surface input = Plane(0);
    {
        auto frame = rig.Run(&input);
        ASSERT_EQ(trace.Take(), kCollect);
    }
    {
        auto frame = rig.Run(nullptr);
        EXPECT_EQ(frame->status, kOK);
        EXPECT_EQ(trace.Take(), Then({"CheckInputData"}, kErrorTail));
        // The check fails before StepFrameIndex is reached, so the index still says that one frame
        // is collected.
        EXPECT_EQ(QdkReliefIO_FrameIndex(rig.Element()), 1);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0], "QdkLog: Relief: no surface at source 0");
        // Both empty surfaces of the error ending reach this frame's output.
        EXPECT_EQ(EmptySurfaces(*frame), 2u);
        EXPECT_TRUE(frame->Results().empty());
    }
    // The collection goes on from where it stood.
    {
        auto frame = rig.Run(&input);
        EXPECT_EQ(trace.Take(), kCollect);
    }
    auto frame = rig.Run(&input);
    EXPECT_EQ(trace.Take(), kCompute);
    ExpectResults(*frame, Expected(Moved(input), 3));
}

TEST(KestrelFrame, LibraryFailureLogsItsMessageAndSendsEmptySurfaces)
{
    Rig rig(Plane(0));
    Configure(rig, true, 0);
    // The surface has 8 x 6 = 48 valid cells, so a minimum of 1000 lets the input check pass and
    // makes Apply refuse.
    ASSERT_EQ(rig.SetInt("GlobalConfig54", 1000), kOK);
    TraceScope trace;
    LogCapture log;
    const Surface input = Plane(0);
    auto frame = rig.Run(&input);
    // The failure is reported through the log and the empty surfaces. The frame itself still ends
    // with kOK.
    EXPECT_EQ(frame->status, kOK);
    EXPECT_EQ(trace.Take(), Then({"StartProcessing", "CheckInputData", "Apply"}, kErrorTail));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "QdkLog: Relief: 48 valid cells, 1000 needed");
    EXPECT_TRUE(frame->Results().empty());
    EXPECT_EQ(EmptySurfaces(*frame), 2u);
    EXPECT_TRUE(RealSurfaces(*frame).empty());
}

TEST(KestrelFrame, FailedComputationIsRetriedWithoutACheck)
{
    Rig rig(Plane(0));
    Configure(rig, true, 2);
    TraceScope trace;
    const Surface input = Plane(0);
    {
        auto frame = rig.Run(&input);
        ASSERT_EQ(trace.Take(), kCollect);
    }
    {
        kFault_Reset();
        kFault_Arm("QdkReliefIO_Apply", 1, -993);
        auto frame = rig.Run(&input);
        kFault_Reset();
        EXPECT_EQ(trace.Take(), Then({"CheckInputData", "StepFrameIndex", "SetIsComplate(0)", "Apply"}, kErrorTail));
        // Apply fails after the step, which leaves the state this test is about: index 2 equals
        // the count while the complete flag is still 0.
        EXPECT_EQ(QdkReliefIO_FrameIndex(rig.Element()), 2);
        EXPECT_FALSE(QdkReliefIO_IsComplate(rig.Element()));
        EXPECT_TRUE(frame->Results().empty());
        EXPECT_EQ(EmptySurfaces(*frame), 2u);
    }
    // The index equals the count but nothing is complete: compute again, without a check, and send
    // the results of the two collected frames in this frame.
    LogCapture log;
    {
        auto frame = rig.Run(&input);
        EXPECT_EQ(frame->status, kOK);
        // The list holds no check and no step, so this third input is not collected and the frame
        // count stays 2. The extra brackets keep the commas of the braces from splitting the
        // macro's arguments.
        EXPECT_EQ(trace.Take(), (Trace{"Apply", "SetIsComplate(1)", "StopProcessing", "OutputMeasurements(7)"}));
        EXPECT_TRUE(QdkReliefIO_IsComplate(rig.Element()));
        EXPECT_TRUE(log.Lines().empty());
        ExpectResults(*frame, Expected(Moved(input), 2));
        const std::vector<SentSurface> sent = RealSurfaces(*frame);
        ASSERT_EQ(sent.size(), 1u);
        ExpectSurface(sent[0], Moved(input));
        EXPECT_EQ(EmptySurfaces(*frame), 0u);
    }
    // The collection stays complete: the next frame sends the results again.
    auto frame = rig.Run(&input);
    EXPECT_EQ(trace.Take(), kRepeat);
    ExpectResults(*frame, Expected(Moved(input), 2));
}

TEST(KestrelFrame, EveryFailingStepEndsTheFrameWithTwoEmptySurfaces)
{
    for (kSize failing = 0; failing < kSingle.size(); ++failing)
    {
        // Cuts the argument off the trace entry, so SetIsComplate(1) gives
        // QdkReliefIO_SetIsComplate. For an entry without a bracket find returns npos and substr
        // keeps the whole name.
        const std::string call = "QdkReliefIO_" + kSingle[failing].substr(0, kSingle[failing].find('('));
        SCOPED_TRACE(call);
        Rig rig(Plane(0));
        Configure(rig, true, 0);
        TraceScope trace;
        const Surface input = Plane(0);
        kFault_Reset();
        kFault_Arm(call.c_str(), 1, -993);
        auto frame = rig.Run(&input);
        kFault_Reset();
        EXPECT_EQ(frame->status, kOK);
        // The failing call is itself in the trace, hence the + 1: when step 0 fails,
        // StartProcessing is followed directly by the error ending.
        EXPECT_EQ(trace.Take(), Then(Trace(kSingle.begin(), kSingle.begin() + failing + 1), kErrorTail));
        EXPECT_TRUE(frame->Results().empty());
        // Both empty surfaces reach this frame, also when the input check has not run.
        EXPECT_EQ(EmptySurfaces(*frame), 2u);
        EXPECT_TRUE(RealSurfaces(*frame).empty());
    }
}

TEST(KestrelFrame, CompleteCollectionLogsTheLibraryMessageEveryFrame)
{
    Rig rig(Plane(0));
    Configure(rig, true, 2);
    // With a minimum of 0, Apply accepts a surface without valid cells and leaves a message
    // instead of an error.
    ASSERT_EQ(rig.SetInt("GlobalConfig54", 0), kOK);
    const Surface empty = MakeSurface(8, 6, kScale, kOffset, [](kSize, kSize) { return (k16s)-32768; });
    TraceScope trace;
    LogCapture log;
    {
        auto frame = rig.Run(&empty);
        EXPECT_EQ(trace.Take(), kCollect);
    }
    {
        auto frame = rig.Run(&empty);
        EXPECT_EQ(trace.Take(), kCompute);
        // No valid cell: null centroid with decision 2, a count of 0.
        ASSERT_NO_FATAL_FAILURE(ExpectNoValidCell(*frame, 5));
        EXPECT_TRUE(log.Lines().empty());
    }
    for (int i = 0; i < 2; ++i)
    {
        auto frame = rig.Run(&empty);
        EXPECT_EQ(trace.Take(), kRepeat);
        EXPECT_EQ(frame->Results().size(), 5u);
    }
    // Three frames ran after the first, but the computing frame logged nothing. The two lines come
    // from the two repeating frames, one each.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"QdkLog: Relief: the surface has no valid cell",
                                                     "QdkLog: Relief: the surface has no valid cell"}));
}

TEST(KestrelFrame, MissingInputOrOutputEndsInTheErrorEnding)
{
    Rig rig(Plane(0));
    Configure(rig, true, 0);
    TraceScope trace;
    // Fetches the process method from the type and calls it directly, because the null arguments
    // have to reach the tool as they are.
    auto process = reinterpret_cast<QdkToolVProcessFx>(QdkDriver_Method(Type().type, QDK_METHOD_VPROCESS));
    ASSERT_NE(process, nullptr);
    // The element is handed nothing to send to: SetToolConfigInfo's refusal is the result.
    EXPECT_EQ(process(rig.Tool(), kNULL, kNULL), kERROR_PARAMETER);
    // This is the error ending cut short: the refused SetToolConfigInfo returns at once, so the
    // second empty surface is not attempted.
    EXPECT_EQ(trace.Take(), (Trace{"OutputEmptySurface", "SetToolConfigInfo"}));
    // Without a tool there is no element: nothing happens.
    EXPECT_EQ(process(kNULL, kNULL, kNULL), kOK);
    EXPECT_TRUE(trace.Take().empty());
}

TEST(KestrelFrame, LifecycleLeavesNoObjects)
{
    // Called before the count is taken, so that objects it leaves alive belong to the baseline.
    Info();
    LogCapture log;
    const kSize live = kObject_LiveCount();
    {
        Rig rig(Plane(0));
        Configure(rig, true, 2);
        const Surface input = Plane(0);
        // The four frames take four different roads: collect, fail on the missing input, compute,
        // repeat. The returned frames are dropped at once, and the block ends the rig before the
        // count is compared.
        for (int i = 0; i < 4; ++i) rig.Run(i == 1 ? nullptr : &input);
    }
    EXPECT_EQ(kObject_LiveCount(), live);
}
