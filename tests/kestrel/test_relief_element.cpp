/* The element-IO object of the Relief stand-in on its own: tree set-up, refusals with their
 * messages, copies of the set-up, null handles and the mean of collected frames. */
#include "kestrel/ReliefRig.h"

#include <Qdk/QdkToolInfo.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ReliefTest;

namespace
{
// Owns one element for the length of a test. The constructor uses EXPECT because ASSERT contains a
// return statement that a constructor cannot take. Do not copy an Element, as both copies would
// destroy the same handle.
struct Element
{
    QdkReliefIO handle = kNULL;
    Element() { EXPECT_EQ(QdkReliefIO_Construct(&handle, kNULL), kOK); }
    ~Element() { kObject_Destroy(handle); }
};
}

TEST(ReliefElement, TreeSetUpAndRefusals)
{
    Element e;
    const k16s one[1] = {0};
    // The calls depend on an order: a tree has to be created before its items can be reordered or
    // written. Until then both calls answer with a state error, not a parameter error.
    EXPECT_EQ(QdkReliefIO_ReplaceDefineTableOrder(e.handle, one, 1), kERROR_STATE);
    EXPECT_STREQ(QdkReliefIO_ErrorMessage(e.handle), "Relief: no tree to order");
    QdkToolInfo info = kNULL;
    ASSERT_EQ(QdkToolInfo_Construct(&info, kNULL), kOK);
    EXPECT_EQ(QdkReliefIO_WriteToolInfo(e.handle, info), kERROR_STATE);

    EXPECT_EQ(QdkReliefIO_CreateBuildInTree(e.handle, 1234), kERROR_NOT_FOUND);
    EXPECT_STREQ(QdkReliefIO_ErrorMessage(e.handle), "Relief: no built-in tree 1234");
    ASSERT_EQ(QdkReliefIO_CreateBuildInTree(e.handle, 7015), kOK);
    ASSERT_EQ(QdkReliefIO_DefineItemCount(e.handle), 14u);
    // A new tree starts in its own order, where place i holds item i. The checks on refused tables
    // below use that as the unchanged state.
    for (kSize i = 0; i < 14; ++i) EXPECT_EQ(QdkReliefIO_DefineOrderAt(e.handle, i), (k16s)i);
    EXPECT_FALSE(QdkReliefIO_DefineItemsExported(e.handle));

    // Only a table holding every item once is taken; a refused one changes nothing.
    std::vector<k16s> table = {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    // The cases cover a short table, a repeated item, and a value just above and just below the
    // range. In the second, 12 stands twice and 13 is missing, so the length alone would not
    // reveal it. The message gives the place first and the value found there in brackets.
    const struct
    {
        std::vector<k16s> order;
        const char* message;
    } refused[] = {
        {{0, 1, 2}, "Relief: a define order of 3 entries for 14 items"},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12}, "Relief: define order entry 13 (12) is out of range or repeated"},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14}, "Relief: define order entry 13 (14) is out of range or repeated"},
        {{-1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, "Relief: define order entry 0 (-1) is out of range or repeated"},
    };
    for (const auto& r : refused)
    {
        EXPECT_EQ(QdkReliefIO_ReplaceDefineTableOrder(e.handle, r.order.data(), r.order.size()), kERROR_PARAMETER);
        EXPECT_STREQ(QdkReliefIO_ErrorMessage(e.handle), r.message);
        // Place 0 still holding item 0 shows that the table is judged before it is stored.
        EXPECT_EQ(QdkReliefIO_DefineOrderAt(e.handle, 0), 0);
    }
    // The count is right here, so it is the null table that causes the refusal.
    EXPECT_EQ(QdkReliefIO_ReplaceDefineTableOrder(e.handle, nullptr, 14), kERROR_PARAMETER);
    ASSERT_EQ(QdkReliefIO_ReplaceDefineTableOrder(e.handle, table.data(), table.size()), kOK);
    EXPECT_EQ(QdkReliefIO_DefineOrderAt(e.handle, 0), 13);
    // The last valid place is 13. A place past the end gives -1, which cannot be mistaken for an
    // item.
    EXPECT_EQ(QdkReliefIO_DefineOrderAt(e.handle, 14), -1);

    EXPECT_EQ(QdkReliefIO_ChangeDefineDisplayMode(e.handle, "Nothing", 0), kERROR_NOT_FOUND);
    EXPECT_STREQ(QdkReliefIO_ErrorMessage(e.handle), "Relief: no define item Nothing");
    // An unknown key and an unknown mode are told apart: the first is not found, the second is a
    // parameter error.
    EXPECT_EQ(QdkReliefIO_ChangeDefineDisplayMode(e.handle, "OffsetX", 2), kERROR_PARAMETER);
    EXPECT_EQ(QdkReliefIO_ChangeDefineDisplayMode(e.handle, "OffsetX", 0), kOK);
    EXPECT_EQ(QdkReliefIO_DefineDisplayMode(e.handle, "OffsetX"), 0);

    // Without export, the description holds no parameters but the outputs.
    EXPECT_EQ(QdkReliefIO_WriteToolInfo(e.handle, info), kOK);
    // ExportDefineItems has not been called for this tree, so WriteToolInfo leaves out the
    // parameters but still succeeds and writes the four measurements.
    EXPECT_EQ(QdkParamsInfo_Count(QdkToolInfo_Params(info)), 0u);
    EXPECT_EQ(QdkToolInfo_MeasurementCount(info), 4u);
    EXPECT_TRUE(QdkToolInfo_AnchoringEnabled(info, QDK_ANCHOR_Z));
    EXPECT_FALSE(QdkToolInfo_AnchoringEnabled(info, QDK_ANCHOR_Z_ANGLE));
    kObject_Destroy(info);

    // A rebuilt tree starts over: tree order, all shown.
    ASSERT_EQ(QdkReliefIO_CreateBuildInTree(e.handle, 7016), kOK);
    EXPECT_EQ(QdkReliefIO_DefineItemCount(e.handle), 107u);
    EXPECT_EQ(QdkReliefIO_DefineOrderAt(e.handle, 0), 0);
    // The key OffsetX belongs to the 14-item tree. After the change of tree the mode of 0 set
    // above is gone, and -1 is the answer for a key the current tree lacks.
    EXPECT_EQ(QdkReliefIO_DefineDisplayMode(e.handle, "OffsetX"), -1);
    // The keys are sampled at a few places, up to the last index 106 of 107 items. Item numbers
    // are positions in the tree and do not follow the numbers inside the keys.
    EXPECT_STREQ(QdkReliefIO_DefineItemKey(e.handle, 0), "GlobalConfig50");
    EXPECT_STREQ(QdkReliefIO_DefineItemKey(e.handle, 7), "SensorConfig30");
    EXPECT_STREQ(QdkReliefIO_DefineItemKey(e.handle, 32), "SensorConfig130");
    EXPECT_STREQ(QdkReliefIO_DefineItemKey(e.handle, 106), "SensorConfig354");
}

TEST(ReliefElement, AssignCopiesTheSetUpOnly)
{
    Element source, copy;
    ASSERT_EQ(QdkReliefIO_CreateBuildInTree(source.handle, 7016), kOK);
    ASSERT_EQ(QdkReliefIO_ExportDefineItems(source.handle, kTRUE), kOK);
    ASSERT_EQ(QdkReliefIO_ChangeDefineDisplayMode(source.handle, "GlobalConfig52", 0), kOK);
    ASSERT_EQ(QdkReliefIO_SetFrameIndex(source.handle, 5), kOK);
    ASSERT_EQ(QdkReliefIO_SetIsComplate(source.handle, kTRUE), kOK);
    // The copy gets an index of its own, different from the source's 5. The 0 expected after the
    // assignment can then be neither a copied value nor a value left alone.
    ASSERT_EQ(QdkReliefIO_SetFrameIndex(copy.handle, 2), kOK);

    ASSERT_EQ(QdkReliefIO_Assign(copy.handle, source.handle), kOK);
    EXPECT_EQ(QdkReliefIO_TreeId(copy.handle), 7016);
    EXPECT_TRUE(QdkReliefIO_DefineItemsExported(copy.handle));
    EXPECT_EQ(QdkReliefIO_DefineDisplayMode(copy.handle, "GlobalConfig52"), 0);
    EXPECT_EQ(QdkReliefIO_FrameIndex(copy.handle), 0);
    EXPECT_FALSE(QdkReliefIO_IsComplate(copy.handle));
    // Assigning an element to itself is accepted and does nothing that counts as an error, while a
    // null source is refused.
    EXPECT_EQ(QdkReliefIO_Assign(copy.handle, copy.handle), kOK);
    EXPECT_EQ(QdkReliefIO_Assign(copy.handle, kNULL), kERROR_PARAMETER);
}

TEST(ReliefElement, NullElement)
{
    EXPECT_EQ(QdkReliefIO_Construct(nullptr, kNULL), kERROR_PARAMETER);
    EXPECT_EQ(QdkReliefIO_CreateBuildInTree(kNULL, 7016), kERROR_PARAMETER);
    EXPECT_EQ(QdkReliefIO_StartProcessing(kNULL), kERROR_PARAMETER);
    EXPECT_EQ(QdkReliefIO_Apply(kNULL), kERROR_PARAMETER);
    EXPECT_EQ(QdkReliefIO_OutputEmptySurface(kNULL), kERROR_PARAMETER);
    EXPECT_EQ(QdkReliefIO_OutputMeasurements(kNULL, 7), kERROR_PARAMETER);
    EXPECT_EQ(QdkReliefIO_CheckInputData(kNULL, kNULL, kNULL, kNULL), kERROR_PARAMETER);
    // Functions that return a status refuse a null element. The queries have no status to return,
    // so they answer with neutral values: false, an empty text or 0.
    EXPECT_FALSE(QdkReliefIO_HasErrorMessage(kNULL));
    EXPECT_STREQ(QdkReliefIO_ErrorMessage(kNULL), "");
    EXPECT_FALSE(QdkReliefIO_StartEenabled(kNULL));
    EXPECT_EQ(QdkReliefIO_FrameCount(kNULL), 0);

    // Another object is not an element.
    QdkToolInfo info = kNULL;
    ASSERT_EQ(QdkToolInfo_Construct(&info, kNULL), kOK);
    // The handle is not null and names a live object, so the refusal shows that the object's type
    // is checked at run time as well.
    EXPECT_EQ(QdkReliefIO_SetFrameIndex(info, 1), kERROR_PARAMETER);
    kObject_Destroy(info);
}

TEST(ReliefElement, NothingToComputeOrSend)
{
    // The element stands alone, without a tool around it, so it has a tree but has been given
    // neither an input frame nor an output.
    Element e;
    ASSERT_EQ(QdkReliefIO_CreateBuildInTree(e.handle, 7015), kOK);
    EXPECT_EQ(QdkReliefIO_Apply(e.handle), kERROR_STATE);
    EXPECT_STREQ(QdkReliefIO_ErrorMessage(e.handle), "Relief: no frame to apply");
    EXPECT_EQ(QdkReliefIO_OutputEmptySurface(e.handle), kERROR_STATE);
    EXPECT_EQ(QdkReliefIO_OutputMeasurements(e.handle, 7), kERROR_STATE);
    EXPECT_STREQ(QdkReliefIO_ErrorMessage(e.handle), "Relief: no output to send to");
    EXPECT_EQ(QdkReliefIO_StartProcessing(e.handle), kOK);
    // The refusals above left a message behind. A successful StartProcessing clears it, so an old
    // text is not reported for a new frame.
    EXPECT_FALSE(QdkReliefIO_HasErrorMessage(e.handle));
}

TEST(ReliefElement, MeanOfCollectedFramesRoundsHalvesAwayFromZero)
{
    // Cell values of two frames and their rounded mean.
    const k16s a[4] = {3, -3, 7, -32768};
    const k16s b[4] = {4, -4, -32768, -32768};
    const k16s mean[4] = {4, -4, 7, -32768};
    // The surfaces have four columns and one row, so the column number serves directly as index
    // into the arrays.
    const Surface first = MakeSurface(4, 1, {1, 1, 1}, {0, 0, 0}, [&](kSize c, kSize) { return a[c]; });
    const Surface second = MakeSurface(4, 1, {1, 1, 1}, {0, 0, 0}, [&](kSize c, kSize) { return b[c]; });
    Rig rig(first);
    ASSERT_EQ(rig.SetBool("GlobalConfig51", true), kOK);
    ASSERT_EQ(rig.SetInt("GlobalConfig53", 2), kOK);
    {
        auto frame = rig.Run(&first);
    }
    auto frame = rig.Run(&second);
    std::vector<SentSurface> sent;
    for (SentSurface& s : frame->Surfaces())
        if (s.surface.columns) sent.push_back(s);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].surface.heights, std::vector<k16s>(mean, mean + 4));
    const std::vector<Result> results = frame->Results();
    ASSERT_EQ(results.size(), 5u);
    // Three of the four cells are valid in the mean. A cell counts as soon as one of the frames
    // had a value there.
    EXPECT_EQ(results[3].value, 3.0);   // valid cells
    EXPECT_EQ(results[4].value, 2.0);   // frames
}

TEST(ReliefElement, FrameOfAnotherSizeIsRefused)
{
    const Surface small = MakeSurface(4, 3, {1, 1, 1}, {0, 0, 0}, [](kSize, kSize) { return (k16s)1; });
    // Only the width differs, 5 columns against 4, which is enough for a refusal.
    const Surface large = MakeSurface(5, 3, {1, 1, 1}, {0, 0, 0}, [](kSize, kSize) { return (k16s)1; });
    Rig rig(small);
    ASSERT_EQ(rig.SetBool("GlobalConfig51", true), kOK);
    // With a count of 3 the second frame is not the last one, so the refusal comes while
    // collecting and not when the mean is formed.
    ASSERT_EQ(rig.SetInt("GlobalConfig53", 3), kOK);
    LogCapture log;
    {
        auto frame = rig.Run(&small);
    }
    auto frame = rig.Run(&large);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"QdkLog: Relief: frame 1 is 5 x 3, the collected frames 4 x 3"});
    // The index in the message counts from 0, so frame 1 is the second one. It was not collected,
    // and the index stays at 1 for the next frame.
    EXPECT_EQ(QdkReliefIO_FrameIndex(rig.Element()), 1);
}

TEST(ReliefElement, AMeanSurfaceThatCannotBeMadeIsNotSent)
{
    // Each array call of the frame failing in turn either leaves the frame's mean intact or
    // sends no surface with cells (never a grid of zeros).
    const k16s a[4] = {3, -3, 7, -32768};
    const k16s b[4] = {5, -5, -32768, 1};
    // The means are whole numbers, 8 / 2 = 4 and -8 / 2 = -4, and the last two columns have one
    // valid value each. Rounding plays no part in this test.
    const k16s mean[4] = {4, -4, 7, 1};
    const Surface first = MakeSurface(4, 1, {1, 1, 1}, {0, 0, 0}, [&](kSize c, kSize) { return a[c]; });
    const Surface second = MakeSurface(4, 1, {1, 1, 1}, {0, 0, 0}, [&](kSize c, kSize) { return b[c]; });
    for (const char* call : {"kArray2_Construct", "kArray2_Allocate"})
    {
        bool metTheGrid = false;
        // Each round lets a later call fail. If the frame makes fewer calls than nth, nothing
        // fails and the full mean is expected.
        for (k64u nth = 1; nth <= 8; ++nth)
        {
            SCOPED_TRACE(std::string(call) + " " + std::to_string(nth));
            // A fresh rig for each round keeps the effects of one failed call out of the next.
            Rig rig(first);
            ASSERT_EQ(rig.SetBool("GlobalConfig51", true), kOK);
            ASSERT_EQ(rig.SetInt("GlobalConfig53", 2), kOK);
            {
                auto frame = rig.Run(&first);
            }
            QdkTestRig::Inputs inputs;
            inputs.surfaces.push_back(QdkTestRig::InputOf(second));
            // The fault travels with the inputs of the second frame, so the first frame is
            // collected undisturbed.
            inputs.fault = QdkTestRig::FaultPoint{call, nth, kERROR_MEMORY};
            // The qualified name reaches the base rig's Run, which takes the inputs together with
            // the fault. The Run used elsewhere takes a surface pointer.
            auto frame = rig.QdkTestRig::Rig::Run(inputs);
            std::vector<SentSurface> sent;
            for (SentSurface& s : frame->Surfaces())
                if (s.surface.columns) sent.push_back(s);
            if (sent.empty())
            {
                metTheGrid = true;
                continue;
            }
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].surface.heights, std::vector<k16s>(mean, mean + 4));
        }
        // Guards the test itself: if none of the eight failures kept the surface from being sent,
        // the loop would have proved nothing about the refusal.
        EXPECT_TRUE(metTheGrid) << call;
    }
}
