/* Box merging, bytewise mask operations, run lists to masks and single-cell edits. */
#include "MaskUtilsTest.h"

#include <QdkHelperLib/QhlTransformUtils.h>
#include <kApi/kArrayList.h>

#include <opencv2/core.hpp>

#include <climits>
#include <set>
#include <utility>

using namespace mutest;
using Qvl::Rect2d;

/* ---- MergeBBox ------------------------------------------------------------------------------ */

TEST(MergeBBox, GrowsToCoverEachBoxInTurn)
{
    struct Case
    {
        const char* what;
        Rect2d<int> accumulated, box, expected;
    };
    // In "left and up" the right edge stays at 5 + 10 = 15, so the width from -5 is 20. In "right
    // and down" the far edges become 12 + 6 = 18 and 14 + 3 = 17, giving 13 by 12 from (5, 5). The
    // last case needs the empty accumulator's position ignored, or INT_MIN would win as the
    // minimum.
    const Case cases[] = {
        {"empty accumulator takes a copy", R(0, 0, 0, 0), R(5, 5, 10, 10), R(5, 5, 10, 10)},
        {"left and up", R(5, 5, 10, 10), R(-5, 8, 4, 4), R(-5, 5, 20, 10)},
        {"width 0 changes nothing", R(-5, 5, 20, 10), R(0, 0, 0, 3), R(-5, 5, 20, 10)},
        {"height 0 changes nothing", R(5, 5, 10, 10), R(40, 40, 3, 0), R(5, 5, 10, 10)},
        {"negative size changes nothing", R(5, 5, 10, 10), R(0, 0, -3, 4), R(5, 5, 10, 10)},
        {"inside changes nothing", R(5, 5, 10, 10), R(6, 6, 2, 2), R(5, 5, 10, 10)},
        {"right and down", R(5, 5, 10, 10), R(12, 14, 6, 3), R(5, 5, 13, 12)},
        {"all around", R(5, 5, 10, 10), R(0, 1, 30, 40), R(0, 1, 30, 40)},
        {"null-positioned empty accumulator", R(INT_MIN, INT_MIN, 0, 0), R(2, 3, 4, 5), R(2, 3, 4, 5)},
    };
    for (const Case& c : cases)
    {
        Rect2d<int> acc = c.accumulated;
        Qvl::MergeBBox(c.box, &acc);
        EXPECT_TRUE(SameBox(acc, c.expected)) << c.what;
    }
}

TEST(MergeBBox, RandomBoxesGiveOpenCvsUnion)
{
    cv::RNG rng(7);
    for (int n = 0; n < 200; ++n)
    {
        Rect2d<int> acc = R(0, 0, 0, 0);
        cv::Rect expected;
        const int count = rng.uniform(1, 6);
        for (int i = 0; i < count; ++i)
        {
            // Sizes start at 0, so some boxes are empty and the rule that they change nothing is
            // exercised along with the union.
            const cv::Rect b(rng.uniform(-50, 50), rng.uniform(-50, 50), rng.uniform(0, 30), rng.uniform(0, 30));
            Qvl::MergeBBox(R(b.x, b.y, b.width, b.height), &acc);
            // Empty boxes are skipped and the first real one is copied, so the initial (0, 0, 0,
            // 0) never pulls the union towards the origin. If every box is empty, both sides stay
            // at that value.
            if (b.width > 0 && b.height > 0) expected = expected.area() ? (expected | b) : b;
        }
        EXPECT_TRUE(SameBox(acc, R(expected.x, expected.y, expected.width, expected.height)));
    }
}

/* ---- MaskOperation -------------------------------------------------------------------------- */

namespace
{
// Only MaskAnd is told apart; another value gives OR, so this helper cannot stand in for the
// unknown operation tested below.
cv::Mat Expected(const cv::Mat& a, const cv::Mat& b, Qvl::MaskOperationType op)
{
    cv::Mat out;
    if (op == Qvl::MaskAnd)
        cv::bitwise_and(a, b, out);
    else
        cv::bitwise_or(a, b, out);
    return out;
}
}

TEST(MaskOperation, WorkedMasks)
{
    // The six cell pairs cover all four combinations of 0 and 1, so AND and OR each show their
    // whole truth table.
    Qo::Object<void*> a = Array8u(2, 3, {1, 0, 1, 0, 1, 0});
    Qo::Object<void*> b = Array8u(2, 3, {1, 1, 0, 0, 1, 1});
    struct Case
    {
        Qvl::MaskOperationType op;
        std::vector<int> expected;
    };
    for (const Case& c : {Case{Qvl::MaskAnd, {1, 0, 0, 0, 1, 0}}, Case{Qvl::MaskOr, {1, 1, 1, 0, 1, 1}}})
    {
        Qo::Object<void*> out;
        Qvl::MaskOperation(a, b, c.op, out.Address(), nullptr);
        ASSERT_FALSE(out.IsNull());
        EXPECT_EQ(kArray2_ItemType(out.Get()), kTypeOf(k8u));
        EXPECT_TRUE(SameMat(ToMat(out.Get()), ToMat(Array8u(2, 3, c.expected).Get()))) << "operation " << c.op;
    }
}

TEST(MaskOperation, MatchesOpenCvBitwiseOnRandomMasks)
{
    cv::RNG rng(42);
    // cv::Size takes the width first: {17, 3} is 3 rows by 17 columns.
    const cv::Size sizes[] = {{1, 1}, {17, 3}, {33, 64}, {150, 200}};
    Qo::Object<void*> out;   // reused across shapes: re-shaped each time
    void* first = nullptr;
    for (Fill fill : {Fill::Binary, Fill::AnyByte})
    {
        for (const cv::Size& size : sizes)
        {
            cv::Mat a = RandomMask(rng, size.height, size.width, fill);
            cv::Mat b = RandomMask(rng, size.height, size.width, fill);
            for (Qvl::MaskOperationType op : {Qvl::MaskAnd, Qvl::MaskOr})
            {
                Qvl::MaskOperation(FromMat(a), FromMat(b), op, out.Address(), nullptr);
                // Taken once, after the very first call. Every later call, for another shape, fill
                // or operation, must hand back this same handle.
                if (!first) first = out.Get();
                EXPECT_EQ(out.Get(), first) << "an output of the right type is reused";
                EXPECT_TRUE(SameMat(ToMat(out.Get()), Expected(a, b, op)))
                    << size.height << "x" << size.width << " operation " << op;
            }
        }
    }
}

// AND and OR carry nothing between bits, so combining 16-bit items byte by byte equals combining
// them whole. A loop that counted cells instead of bytes would leave half of each row undone.
TEST(MaskOperation, WorksOnEveryByteOfWiderItems)
{
    cv::RNG rng(5);
    cv::Mat a(20, 30, CV_16S), b(20, 30, CV_16S);
    rng.fill(a, cv::RNG::UNIFORM, -32768, 32768);
    rng.fill(b, cv::RNG::UNIFORM, -32768, 32768);
    for (Qvl::MaskOperationType op : {Qvl::MaskAnd, Qvl::MaskOr})
    {
        Qo::Object<void*> out;
        Qvl::MaskOperation(FromMat(a), FromMat(b), op, out.Address(), nullptr);
        EXPECT_EQ(kArray2_ItemType(out.Get()), kTypeOf(k16s));
        EXPECT_TRUE(SameMat(ToMat(out.Get()), Expected(a, b, op)));
    }
}

TEST(MaskOperation, OutputIsCreatedReshapedOrReplaced)
{
    cv::RNG rng(9);
    const cv::Mat ma = RandomMask(rng, 4, 5, Fill::AnyByte), mb = RandomMask(rng, 4, 5, Fill::AnyByte);
    const cv::Mat expected = Expected(ma, mb, Qvl::MaskOr);

    {
        SCOPED_TRACE("null handle: a new array with the given allocator");
        CountingAlloc alloc;
        void* out = nullptr;
        Qvl::MaskOperation(FromMat(ma), FromMat(mb), Qvl::MaskOr, &out, alloc);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(kObject_Alloc(out), (kAlloc)alloc);
        EXPECT_TRUE(SameMat(ToMat(out), expected));
        // The handle is a raw pointer with no owner, so it is destroyed by hand, before the block
        // count is read and before its allocator goes out of scope.
        kObject_Destroy(out);
        EXPECT_EQ(alloc.Blocks(), 0);
    }
    {
        SCOPED_TRACE("array of the same type and another size: the same handle, re-shaped");
        // Going from 9x2 to 4x5 changes both lengths and raises the cell count from 18 to 20.
        Qo::Object<void*> out = FromMat(cv::Mat(9, 2, CV_8U, cv::Scalar(3)));
        void* before = out.Get();
        Qvl::MaskOperation(FromMat(ma), FromMat(mb), Qvl::MaskOr, out.Address(), nullptr);
        EXPECT_EQ(out.Get(), before);
        EXPECT_TRUE(SameMat(ToMat(out.Get()), expected));
    }
    {
        SCOPED_TRACE("array of another type: released and replaced");
        // Declared before the output, so that they are destroyed after it: an array must be
        // released while its allocator still exists.
        CountingAlloc old, fresh;
        Qo::Object<void*> out = FromMat(cv::Mat(4, 5, CV_16S, cv::Scalar(1)), old);
        // Shows that the old array did take blocks from this allocator; otherwise the count of 0
        // after the call would prove nothing.
        EXPECT_GT(old.Blocks(), 0);
        Qvl::MaskOperation(FromMat(ma), FromMat(mb), Qvl::MaskOr, out.Address(), fresh);
        EXPECT_EQ(old.Blocks(), 0);
        EXPECT_EQ(kObject_Alloc(out.Get()), (kAlloc)fresh);
        EXPECT_TRUE(SameMat(ToMat(out.Get()), expected));
    }
}

TEST(MaskOperation, InPlaceOnEitherOperand)
{
    // Re-shaping the output would drop the operand that it is.
    cv::RNG rng(12);
    const cv::Mat ma = RandomMask(rng, 6, 7, Fill::AnyByte), mb = RandomMask(rng, 6, 7, Fill::AnyByte);
    for (int which = 0; which < 2; ++which)
    {
        for (Qvl::MaskOperationType op : {Qvl::MaskAnd, Qvl::MaskOr})
        {
            // Built anew for each operation, because the call overwrites one of them. The expected
            // result comes from ma and mb, which FromMat only copied.
            Qo::Object<void*> a = FromMat(ma), b = FromMat(mb);
            // A plain copy of the handle: a and b keep the ownership, so it must not be destroyed
            // here.
            void* out = which == 0 ? a.Get() : b.Get();
            Qvl::MaskOperation(a, b, op, &out, nullptr);
            EXPECT_EQ(out, which == 0 ? a.Get() : b.Get());
            EXPECT_TRUE(SameMat(ToMat(out), Expected(ma, mb, op))) << "output is operand " << which;
        }
    }
}

TEST(MaskOperation, EmptyMasksLeaveTheOutputAlone)
{
    // As width and height these are 0x0, no rows with 3 columns, and 2 rows with no columns, so
    // each length is tried as the only zero.
    const cv::Size sizes[] = {{0, 0}, {3, 0}, {0, 2}};
    for (const cv::Size& s : sizes)
    {
        Qo::Object<void*> a, b;
        ASSERT_EQ(kArray2_Construct(a.Ref(), kTypeOf(k8u), (kSize)s.height, (kSize)s.width, nullptr), kOK);
        ASSERT_EQ(kArray2_Construct(b.Ref(), kTypeOf(k8u), (kSize)s.height, (kSize)s.width, nullptr), kOK);

        // The single 9 is a marker: a re-shape would show in the length and a write in the value.
        Qo::Object<void*> out = Array8u(1, 1, {9});
        void* before = out.Get();
        Qvl::MaskOperation(a, b, Qvl::MaskAnd, out.Address(), nullptr);
        EXPECT_EQ(out.Get(), before);
        EXPECT_EQ(kArray2_Length(out.Get(), 0), 1u);
        EXPECT_EQ(*(k8u*)kArray2_Data(out.Get()), 9);

        // With nothing to combine, a null output must stay null instead of receiving an empty
        // array.
        void* none = nullptr;
        Qvl::MaskOperation(a, b, Qvl::MaskOr, &none, nullptr);
        EXPECT_EQ(none, nullptr);
    }
}

TEST(MaskOperation, UnknownOperationLeavesContentsUnwritten)
{
    // With ones everywhere both AND and OR would give ones, so a zero result can only mean that
    // neither ran.
    Qo::Object<void*> a = Array8u(2, 2, {1, 1, 1, 1}), b = Array8u(2, 2, {1, 1, 1, 1});
    Qo::Object<void*> out;
    Qvl::MaskOperation(a, b, (Qvl::MaskOperationType)2, out.Address(), nullptr);
    ASSERT_FALSE(out.IsNull());
    // The new array is the platform's zeroed one: nothing was combined into it.
    EXPECT_TRUE(SameMat(ToMat(out.Get()), cv::Mat::zeros(2, 2, CV_8U)));
}

TEST(MaskOperation, ArgumentFaults)
{
    // 2x3 and 3x2 both hold six cells, so a check on the cell count alone would let that pair
    // through. The 16-bit array further down has the shape of this one and differs only in item
    // type.
    Qo::Object<void*> m23 = Array8u(2, 3, {0, 0, 0, 0, 0, 0});
    Qo::Object<void*> m32 = Array8u(3, 2, {0, 0, 0, 0, 0, 0});
    Qo::Object<void*> m24 = Array8u(2, 4, {0, 0, 0, 0, 0, 0, 0, 0});
    Qo::Object<void*> w23 = FromMat(cv::Mat(2, 3, CV_16S, cv::Scalar(0)));
    // Passed as both operands, so the two agree with each other and only the check for a real
    // array can refuse them.
    Qo::Object<void*> list;
    ASSERT_EQ(kArrayList_Construct(list.Ref(), kTypeOf(k8u), 4, nullptr), kOK);
    struct Case
    {
        const char* what;
        Qo::Object<void*> a, b;
    };
    const Case cases[] = {
        {"a null", Qo::Object<void*>(), m23},       {"b null", m23, Qo::Object<void*>()},
        {"item types differ", m23, w23},            {"2x3 and 3x2", m23, m32},
        {"columns differ", m23, m24},               {"not an array", list, list},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        void* out = nullptr;
        ExpectQoThrow([&] { Qvl::MaskOperation(c.a, c.b, Qvl::MaskAnd, &out, nullptr); }, kERROR_PARAMETER,
                      "MaskOperation");
        EXPECT_EQ(out, nullptr);
        // Without an output nothing is looked at.
        EXPECT_NO_THROW(Qvl::MaskOperation(c.a, c.b, Qvl::MaskAnd, nullptr, nullptr));
    }
}

// Each case makes one platform call fail and expects the status to come through the exception, the
// caller's output to keep its handle, and no new block to remain.
TEST(MaskOperation, PlatformFailuresThrowTheirStatus)
{
    Qo::Object<void*> a = Array8u(1, 2, {1, 0}), b = Array8u(1, 2, {1, 1});
    struct Case
    {
        const char* call;
        int start;   // 0 null output, 1 same type, 2 other type
    };
    // The start state decides which call is reached: no output needs a construct, the same type a
    // re-shape through kArray2_Allocate, and another type both a construct and the release of the
    // old array.
    for (const Case& c : {Case{"kArray2_Construct", 0}, Case{"kArray2_Allocate", 1}, Case{"kArray2_Construct", 2},
                          Case{"kObject_Destroy", 2}})
    {
        SCOPED_TRACE(c.call);
        CountingAlloc alloc;
        Qo::Object<void*> out;
        if (c.start == 1) out = Array8u(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0});
        // The starting outputs are made before the fault is armed, since FromMat itself calls
        // kArray2_Construct and would use up the failure.
        if (c.start == 2) out = FromMat(cv::Mat(1, 2, CV_16S, cv::Scalar(5)));
        void* before = out.Get();
        {
            // The inner scope disarms the fault before the checks and before the destructors run;
            // a kObject_Destroy fault still armed could hit the clean-up.
            FaultScope fault(c.call, 1, kERROR_MEMORY);
            ExpectQoThrow([&] { Qvl::MaskOperation(a, b, Qvl::MaskOr, out.Address(), alloc); }, kERROR_MEMORY,
                          "MaskOperation");
        }
        EXPECT_EQ(out.Get(), before) << "the old output stays with the caller";
        // The starting outputs come from the default allocator, so this one counts only what the
        // call itself made.
        EXPECT_EQ(alloc.Blocks(), 0) << "nothing new is left behind";
    }
}

/* ---- RLEToMask ------------------------------------------------------------------------------ */

namespace
{
// A run covers columns from column up to but not including column + length: {4, 10, 3} is cells
// 10, 11 and 12 of row 4.
struct RunItem
{
    int row, column, length;
};

Qo::Object<void*> RunList(const std::vector<RunItem>& runs)
{
    Qo::Object<void*> list;
    // The list stores the runs as plain blocks of bytes of the struct's size. The 8 is only a
    // starting capacity: the random test adds up to 39 runs.
    EXPECT_EQ(kArrayList_Construct(list.Ref(), kBytes_GetType(sizeof(QhlRegionRun)), 8, nullptr), kOK);
    for (const RunItem& r : runs)
    {
        // Filled by position, so it depends on QhlRegionRun declaring row, column and length in
        // this order.
        QhlRegionRun item = {r.row, r.column, r.length};
        EXPECT_EQ(kArrayList_Add(list.Get(), &item), kOK);
    }
    return list;
}

/* The brute-force reading of a run list: the cell set and its extent. */
struct Reference
{
    Rect2d<int> box;
    cv::Mat mask;
};

// Needs at least one run, or the starting limits would reach the casts below. The extent must also
// fit an int, so the too-wide list in Faults is never passed here.
Reference BruteForce(const std::vector<RunItem>& runs)
{
    // 64 bits, because column + length may pass INT_MAX: a run from INT_MAX - 4 with length 10
    // ends at INT_MAX + 6.
    long long minRow = LLONG_MAX, maxRow = LLONG_MIN, minColumn = LLONG_MAX, maxEnd = LLONG_MIN;
    // A set, so that cells covered by overlapping runs count once and the order of the runs does
    // not matter.
    std::set<std::pair<long long, long long>> cells;
    for (const RunItem& r : runs)
    {
        minRow = std::min<long long>(minRow, r.row);
        maxRow = std::max<long long>(maxRow, r.row);
        minColumn = std::min<long long>(minColumn, r.column);
        // An empty run still gives an end, its own column, while a negative one gives none. For
        // {4, 10, 3} and {5, 8, -3} the columns start at 8 and end at 13, so the width is 5.
        if (r.length >= 0) maxEnd = std::max<long long>(maxEnd, (long long)r.column + r.length);
        for (long long c = r.column; c < (long long)r.column + r.length; ++c) cells.insert({r.row, c});
    }
    // Reached when every length is negative: the width becomes 0, while the rows still count.
    if (maxEnd == LLONG_MIN) maxEnd = minColumn;
    Reference ref;
    ref.box = R((int)minColumn, (int)minRow, (int)(maxEnd - minColumn), (int)(maxRow - minRow + 1));
    ref.mask = cv::Mat::zeros(ref.box.height, ref.box.width, CV_8U);
    for (const auto& cell : cells) ref.mask.at<uchar>((int)(cell.first - minRow), (int)(cell.second - minColumn)) = 1;
    return ref;
}
}

TEST(RLEToMask, WorkedRuns)
{
    Qo::Object<void*> runs = RunList({{4, 10, 3}, {5, 11, 3}});
    CountingAlloc alloc;
    void* mask = nullptr;
    // Impossible values, so that a field the call leaves unwritten shows in the comparison.
    Rect2d<int> box = R(-1, -1, -1, -1);
    Qvl::RLEToMask(runs, &mask, &box, alloc);
    EXPECT_TRUE(SameBox(box, R(10, 4, 4, 2)));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(kArray2_ItemType(mask), kTypeOf(k8u));
    EXPECT_EQ(kObject_Alloc(mask), (kAlloc)alloc);
    // The box starts at column 10, so row 4 fills mask columns 0 to 2 and row 5, starting at 11,
    // fills columns 1 to 3.
    EXPECT_TRUE(SameMat(ToMat(mask), ToMat(Array8u(2, 4, {1, 1, 1, 0, 0, 1, 1, 1}).Get())));
    kObject_Destroy(mask);
}

TEST(RLEToMask, ExtentRules)
{
    struct Case
    {
        const char* what;
        std::vector<RunItem> runs;
        Rect2d<int> box;
    };
    // In the first case the empty run at row 7, column 2 pulls the left edge to 2 and the bottom
    // to row 7. With the end at 13 this gives 11 columns and 4 rows, though no cell of row 7 is
    // set.
    const Case cases[] = {
        {"an empty run still spans rows and columns", {{4, 10, 3}, {7, 2, 0}}, R(2, 4, 11, 4)},
        {"unsorted, overlapping", {{9, 5, 4}, {3, 6, 1}, {9, 4, 2}, {3, 5, 10}}, R(4, 3, 11, 7)},
        {"a single empty run", {{2, 8, 0}}, R(8, 2, 0, 1)},
        // Negative lengths fill nothing and add no end: the width can never turn negative.
        {"a negative run left of the rest", {{4, 10, 3}, {5, 8, -3}}, R(8, 4, 5, 2)},
        {"a negative run right of the rest", {{4, 10, 3}, {6, 30, -20}}, R(10, 4, 3, 3)},
        {"only a negative run", {{5, 30, -20}}, R(30, 5, 0, 1)},
        {"ends past INT_MAX are measured in 64 bits", {{0, INT_MAX - 5, 3}, {1, INT_MAX - 4, 10}},
         R(INT_MAX - 5, 0, 11, 2)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Qo::Object<void*> runs = RunList(c.runs);
        Qo::Object<void*> mask;
        Rect2d<int> box = R(0, 0, 0, 0);
        Qvl::RLEToMask(runs, mask.Address(), &box, nullptr);
        EXPECT_TRUE(SameBox(box, c.box));
        const Reference ref = BruteForce(c.runs);
        // Checks the helper against the hand-written boxes too, since the random test relies on it
        // alone.
        EXPECT_TRUE(SameBox(ref.box, c.box)) << "the reference agrees";
        ASSERT_FALSE(mask.IsNull());
        EXPECT_TRUE(SameMat(ToMat(mask.Get()), ref.mask));
    }
}

TEST(RLEToMask, RandomRunsMatchBruteForce)
{
    cv::RNG rng(2024);
    for (int n = 0; n < 100; ++n)
    {
        std::vector<RunItem> runs;
        // From 1 to 39 runs; never none, which BruteForce could not measure.
        const int count = rng.uniform(1, 40);
        // Rows and columns go negative, about one run in five is empty, and the rest are 1 to 24
        // long, so overlaps and gaps both occur.
        for (int i = 0; i < count; ++i)
            runs.push_back({rng.uniform(-20, 20), rng.uniform(-30, 30), rng.uniform(0, 5) == 0 ? 0 : rng.uniform(1, 25)});
        Qo::Object<void*> list = RunList(runs);
        Qo::Object<void*> mask;
        Rect2d<int> box;
        Qvl::RLEToMask(list, mask.Address(), &box, nullptr);
        const Reference ref = BruteForce(runs);
        EXPECT_TRUE(SameBox(box, ref.box));
        EXPECT_TRUE(SameMat(ToMat(mask.Get()), ref.mask)) << "case " << n;
    }
}

TEST(RLEToMask, EachOutputIsOptional)
{
    Qo::Object<void*> runs = RunList({{4, 10, 3}, {5, 11, 3}});
    {
        SCOPED_TRACE("box only: no array is made");
        // Taken after the run list exists, so an equal count afterwards means that the call left
        // no object behind.
        const kSize live = kObject_LiveCount();
        Rect2d<int> box = R(0, 0, 0, 0);
        Qvl::RLEToMask(runs, nullptr, &box, nullptr);
        EXPECT_TRUE(SameBox(box, R(10, 4, 4, 2)));
        EXPECT_EQ(kObject_LiveCount(), live);
    }
    {
        SCOPED_TRACE("mask only");
        Qo::Object<void*> mask;
        Qvl::RLEToMask(runs, mask.Address(), nullptr, nullptr);
        EXPECT_TRUE(SameMat(ToMat(mask.Get()), ToMat(Array8u(2, 4, {1, 1, 1, 0, 0, 1, 1, 1}).Get())));
    }
    {
        SCOPED_TRACE("an existing mask is released");
        // Declared before the mask so that it outlives it. The old mask has the right item type
        // and is still released: unlike MaskOperation, this call does not reuse the array.
        CountingAlloc old;
        Qo::Object<void*> mask = FromMat(cv::Mat(7, 7, CV_8U, cv::Scalar(1)), old);
        Qvl::RLEToMask(runs, mask.Address(), nullptr, nullptr);
        EXPECT_EQ(old.Blocks(), 0);
        EXPECT_EQ(kArray2_Length(mask.Get(), 1), 4u);
    }
}

TEST(RLEToMask, NothingToDo)
{
    Qo::Object<void*> empty = RunList({});
    Qo::Object<void*> runs = RunList({{1, 1, 1}});
    struct Case
    {
        const char* what;
        void* runs;
    };
    for (const Case& c : {Case{"null list", nullptr}, Case{"empty list", empty.Get()}})
    {
        SCOPED_TRACE(c.what);
        // The mask and the box start with known contents, so the test can tell "left alone" from
        // "cleared".
        Qo::Object<void*> mask = Array8u(1, 1, {7});
        void* before = mask.Get();
        Rect2d<int> box = R(1, 2, 3, 4);
        Qvl::RLEToMask(c.runs, mask.Address(), &box, nullptr);
        EXPECT_EQ(mask.Get(), before);
        EXPECT_TRUE(SameBox(box, R(1, 2, 3, 4)));
    }
    // With neither output requested, a valid list must not leave a mask behind either.
    const kSize live = kObject_LiveCount();
    Qvl::RLEToMask(runs, nullptr, nullptr, nullptr);
    EXPECT_EQ(kObject_LiveCount(), live);
}

TEST(RLEToMask, Faults)
{
    {
        SCOPED_TRACE("items of another size");
        // Items of 4 and of 16 bytes are refused by their size, even when only the box is wanted.
        for (kType type : {kTypeOf(k32s), kBytes_GetType(16)})
        {
            Qo::Object<void*> list;
            ASSERT_EQ(kArrayList_Construct(list.Ref(), type, 4, nullptr), kOK);
            // The list needs items: an empty one is quietly ignored, as NothingToDo shows, and
            // would not raise the mismatch.
            ASSERT_EQ(kArrayList_AddCount(list.Get(), 2), kOK);
            Rect2d<int> box = R(0, 0, 0, 0);
            ExpectQoThrow([&] { Qvl::RLEToMask(list, nullptr, &box, nullptr); }, kERROR_MISMATCH, "RLEToMask");
        }
    }
    {
        SCOPED_TRACE("an extent wider than a box can hold");
        // The columns run from -2000000000 to 2000000001, a width of 4000000001, while an int ends
        // at 2147483647.
        Qo::Object<void*> runs = RunList({{0, -2000000000, 1}, {0, 2000000000, 1}});
        Rect2d<int> box = R(1, 1, 1, 1);
        Qo::Object<void*> mask;
        ExpectQoThrow([&] { Qvl::RLEToMask(runs, mask.Address(), &box, nullptr); }, kERROR_PARAMETER, "RLEToMask");
        // The failure must come before either output is touched.
        EXPECT_TRUE(SameBox(box, R(1, 1, 1, 1)));
        EXPECT_TRUE(mask.IsNull());
    }
    Qo::Object<void*> runs = RunList({{0, 0, 2}});
    for (const char* call : {"kArray2_Construct", "kArray2_Zero", "kObject_Destroy"})
    {
        SCOPED_TRACE(call);
        CountingAlloc alloc;
        // Made before the fault is armed, since it uses kArray2_Construct too, and with the
        // default allocator, so alloc counts only the new mask.
        Qo::Object<void*> mask = Array8u(1, 1, {7});
        void* before = mask.Get();
        {
            FaultScope fault(call, 1, kERROR_MEMORY);
            ExpectQoThrow([&] { Qvl::RLEToMask(runs, mask.Address(), nullptr, alloc); }, kERROR_MEMORY,
                          "RLEToMask");
        }
        // Even when the release of the old mask fails, the caller keeps that handle and the new
        // mask is given back.
        EXPECT_EQ(mask.Get(), before);
        EXPECT_EQ(alloc.Blocks(), 0);
    }
}

/* ---- SetMaskPixel --------------------------------------------------------------------------- */

namespace
{
const kPoint64f kScale = {0.1, 0.1};
const kPoint64f kOrigin = {0.0, 0.0};

// Each call gives a fresh region whose mask is not built yet. It is a shared pointer because
// ComposedROI takes its members that way. Both end cells count: 1 mm is 10 steps of 0.1 mm, hence
// 11 cells.
std::shared_ptr<Qvl::RectangleROI> Square()
{
    // The 1 mm square on a 100 x 100 frame of 0.1 mm: 11 x 11 cells, all 1.
    return std::make_shared<Qvl::RectangleROI>(0.0, 0.0, 1.0, 1.0, 0.0, 100, 100, kScale, kOrigin, nullptr);
}
}

TEST(SetMaskPixel, WritesZeroOrOneInsideTheMaskOnly)
{
    struct Case
    {
        unsigned int row, column;
        unsigned char value;
        int changed;   // expected cell (row, column) afterwards, -1 when outside the mask
    };
    // 200 is stored as 1. Index 10 is the last inside and 11 the first outside, tried for row and
    // column separately. 4000000000 would be negative as a signed int and slip past a check of the
    // upper limit alone.
    const Case cases[] = {
        {0, 0, 0, 0}, {10, 10, 0, 0}, {3, 4, 200, 1}, {5, 5, 1, 1}, {11, 0, 0, -1}, {0, 11, 0, -1}, {4000000000u, 2, 0, -1},
    };
    for (const Case& c : cases)
    {
        auto roi = Square();
        // GetMask builds the mask, without which SetMaskPixel does nothing. The handle refers to
        // the region's own array, so the edits below show through it.
        Qo::Object<void*> mask = roi->GetMask();
        if (c.value) roi->SetMaskPixel(c.row, c.column, 0);   // so that writing 1 shows
        roi->SetMaskPixel(c.row, c.column, c.value);
        cv::Mat expected(11, 11, CV_8U, cv::Scalar(1));
        // For a cell outside, the expected mask stays all ones, which also catches a write that
        // lands in some other cell.
        if (c.changed >= 0) expected.at<uchar>((int)c.row, (int)c.column) = (uchar)c.changed;
        EXPECT_TRUE(SameMat(ToMat(mask.Get()), expected)) << c.row << ", " << c.column << " <- " << (int)c.value;
        EXPECT_EQ(roi->GetMaskValidity(), 1);
    }
}

TEST(SetMaskPixel, EditLastsUntilTheMaskIsRebuilt)
{
    auto roi = Square();
    // Kept only to compare addresses; the region owns the array.
    void* built = roi->GetMask().Get();
    roi->SetMaskPixel(2, 3, 0);
    EXPECT_EQ(roi->GetMask().Get(), built);
    EXPECT_EQ(ToMat(roi->GetMask().Get()).at<uchar>(2, 3), 0);

    // A composed region built now takes the member's mask as it is.
    Qvl::ComposedROI composed(nullptr);
    composed.Add(roi);
    cv::Mat merged = ToMat(composed.GetMask().Get());
    EXPECT_EQ(merged.at<uchar>(2, 3), 0);
    // The square's 11 x 11 = 121 cells less the one that was cleared.
    EXPECT_EQ(cv::countNonZero(merged), 120);

    roi->SetOffset(kOrigin);   // clears the flags
    // The offset is the one it already had, yet the mask is rebuilt from the shape and the edit is
    // gone.
    EXPECT_EQ(cv::countNonZero(ToMat(roi->GetMask().Get())), 121);
}

TEST(SetMaskPixel, WithoutAMaskNothingHappens)
{
    auto unbuilt = Square();
    // An edit before the first build is dropped, not kept for later: the validity stays 0 and the
    // mask built afterwards has all 121 cells.
    unbuilt->SetMaskPixel(0, 0, 0);
    EXPECT_EQ(unbuilt->GetMaskValidity(), 0);
    EXPECT_EQ(cv::countNonZero(ToMat(unbuilt->GetMask().Get())), 121);

    // An open triangle has an empty box and no mask.
    std::vector<Qvl::Point2d<double>> open = {{1.0, 1.0}, {2.0, 1.0}, {1.5, 2.0}};
    Qvl::PolygonROI empty(open, 100, 100, kScale, kOrigin, nullptr);
    EXPECT_TRUE(empty.GetMask().IsNull());
    // No mask exists even after GetMask, so the edit must pass over the null handle and must not
    // create an array.
    empty.SetMaskPixel(0, 0, 1);
    EXPECT_TRUE(empty.GetMask().IsNull());
}

TEST(SetMaskPixel, FailingWriteThrows)
{
    auto roi = Square();
    // The mask has to exist first, or SetMaskPixel would return without reaching the call that is
    // made to fail.
    roi->GetMask();
    // Armed after the build and declared after the region, so it is reset before the region is
    // destroyed.
    FaultScope fault("kArray2_SetItem", 1, kERROR_STATE);
    ExpectQoThrow([&] { roi->SetMaskPixel(1, 1, 0); }, kERROR_STATE, "SetMaskPixel");
}
