/* Merging masks placed at their boxes, and cutting a surface out under a region's mask. */
#include "MaskUtilsTest.h"

#include <kApi/kArrayList.h>

#include <opencv2/core.hpp>

#include <climits>
#include <cmath>
#include <memory>

using namespace mutest;
using Qvl::Rect2d;

/* ---- MergeMasks ----------------------------------------------------------------------------- */

namespace
{
// One input of a merge. RunMerge splits a list of these into the two parallel vectors that
// MergeMasks takes, while Reference reads them directly, so both sides work from the same data.
struct Entry
{
    cv::Mat mask;   // empty matrix with `null` set: a null entry
    Rect2d<int> box;
    bool null = false;
};

// The box takes its size from the matrix, so an entry built here always meets the rule that a mask
// and its box have equal rows and columns. The cv::Mat assignment shares the cells with the
// caller's matrix.
Entry At(const cv::Mat& m, int x, int y)
{
    Entry e;
    e.mask = m;
    e.box = R(x, y, m.cols, m.rows);
    return e;
}

// The box keeps a real position and size although there is no mask, because a null entry's box
// still counts towards the union when the merge does not come down to one present mask.
Entry Null(Rect2d<int> box)
{
    Entry e;
    e.box = box;
    e.null = true;
    return e;
}

struct Merged
{
    Rect2d<int> box;
    cv::Mat mask;
};

// Runs MergeMasks with both outputs requested. A null entry becomes an empty handle at the same
// index, so masks and boxes stay paired. If no mask comes back, result.mask stays an empty matrix
// and the caller still gets the box to compare.
Merged RunMerge(const std::vector<Entry>& entries, kAlloc alloc = nullptr)
{
    std::vector<Qo::Object<void*>> masks;
    std::vector<Rect2d<int>> boxes;
    for (const Entry& e : entries)
    {
        masks.push_back(e.null ? Qo::Object<void*>() : FromMat(e.mask));
        boxes.push_back(e.box);
    }
    Merged result;
    Qo::Object<void*> mask;
    Qvl::MergeMasks(masks, boxes, mask.Address(), &result.box, alloc);
    // EXPECT and not ASSERT, since an ASSERT macro returns without a value and so cannot be used
    // in a function that returns Merged. The null test below therefore has to be made again by
    // hand.
    EXPECT_FALSE(mask.IsNull());
    if (!mask.IsNull()) result.mask = ToMat(mask.Get());
    return result;
}

/* What the merge must give, worked out with OpenCV: one present mask comes back as it is; else
 * every non-zero cell of every mask, placed at its box, sets 1 in the union of the boxes. */
Merged Reference(const std::vector<Entry>& entries)
{
    // The post-increment makes `only` point at the first present entry and leaves it there when
    // more follow. It is used just when the count ends at 1, so with {null, A, null} the result is
    // A's own box and cells, and the null boxes do not widen it.
    int present = 0;
    const Entry* only = nullptr;
    for (const Entry& e : entries)
        if (!e.null && present++ == 0) only = &e;
    if (present == 1) return Merged{only->box, only->mask};

    cv::Rect merged;
    bool any = false;
    for (const Entry& e : entries)
    {
        // Boxes without an area are left out of the union, wherever they are placed. The `any`
        // flag lets the first real box start the union, so the default rectangle at 0, 0 never
        // pulls the origin into it.
        if (e.box.width <= 0 || e.box.height <= 0) continue;
        const cv::Rect b(e.box.x, e.box.y, e.box.width, e.box.height);
        merged = any ? (merged | b) : b;
        any = true;
    }
    Merged ref;
    // With no sized box the expected position is INT_MIN on both axes and the size 0 x 0, which
    // gives an empty mask matrix below.
    ref.box = any ? R(merged.x, merged.y, merged.width, merged.height) : R(INT_MIN, INT_MIN, 0, 0);
    ref.mask = cv::Mat::zeros(ref.box.height, ref.box.width, CV_8U);
    for (const Entry& e : entries)
    {
        // Null entries drop out here, after their boxes have already widened the union above, so
        // their area stays 0 unless another mask covers it.
        if (e.null || e.box.width <= 0 || e.box.height <= 0) continue;
        cv::Mat set;
        // The compare gives 255 for a non-zero cell of whatever type the mask has, so a 16-bit 256
        // or -1 counts just like an 8-bit 1. The final cv::min brings 255 down to 1.
        cv::compare(e.mask, 0, set, cv::CMP_NE);
        // A view into ref.mask, so the OR writes straight into the result. Subtracting the union's
        // corner turns box positions into matrix positions: a box at x = -4 in a union that starts
        // at -6 lands in column 2.
        cv::Mat place = ref.mask(cv::Rect(e.box.x - merged.x, e.box.y - merged.y, e.box.width, e.box.height));
        cv::bitwise_or(place, set, place);
    }
    cv::min(ref.mask, 1, ref.mask);
    return ref;
}

// Checks one input under each slice count in kSlicings. The first run is compared with the OpenCV
// reference and later runs with that first run, so a mask failure at i > 0 points to the split
// into slices and not to the merge rule. The box is held against the reference every time.
void ExpectMerge(const std::vector<Entry>& entries, const char* what)
{
    SCOPED_TRACE(what);
    const Merged ref = Reference(entries);
    Merged first;
    for (size_t i = 0; i < kSlicings.size(); ++i)
    {
        // A named local, so it lives until the end of the iteration and spans the RunMerge call
        // below.
        SliceCount slices(kSlicings[i]);
        Merged m = RunMerge(entries);
        EXPECT_TRUE(SameBox(m.box, ref.box));
        if (i == 0)
        {
            first = m;
            EXPECT_TRUE(SameMat(m.mask, ref.mask));
        }
        else
        {
            EXPECT_TRUE(SameMat(m.mask, first.mask)) << kSlicings[i] << " slices against 1";
        }
    }
}

cv::Mat Ones(int rows, int columns)
{
    return cv::Mat(rows, columns, CV_8U, cv::Scalar(1));
}
}

TEST(MergeMasks, SingleMaskComesBackAsItIs)
{
    // The cells mix 0 and 255, so a merge that turned a lone mask into 0 and 1 would be caught by
    // the comparison below.
    Qo::Object<void*> m = Array8u(3, 3, {0, 255, 0, 255, 255, 0, 0, 0, 255});
    CountingAlloc alloc;
    {
        // Starts as null because MergeMasks releases a mask it finds in the output. The raw
        // pointer owns the clone afterwards, so the test has to destroy it itself before the
        // allocator's block count is checked at the end.
        void* out = nullptr;
        Rect2d<int> box = R(0, 0, 0, 0);
        Qvl::MergeMasks({m}, {R(4, 5, 3, 3)}, &out, &box, alloc);
        EXPECT_TRUE(SameBox(box, R(4, 5, 3, 3)));
        ASSERT_NE(out, nullptr);
        EXPECT_NE(out, m.Get()) << "a clone";
        EXPECT_EQ(kObject_Alloc(out), (kAlloc)alloc);
        EXPECT_TRUE(SameMat(ToMat(out), ToMat(m.Get()))) << "0 and 255 are kept";
        kObject_Destroy(out);
    }
    {
        // The clone keeps the item type as well.
        cv::Mat wide(2, 4, CV_16S, cv::Scalar(0));
        // 1000 does not fit in one byte, so both a change to 8-bit cells and a change to 0 and 1
        // would show up.
        wide.at<short>(1, 2) = 1000;
        Qo::Object<void*> out;
        Qvl::MergeMasks({FromMat(wide)}, {R(0, 0, 4, 2)}, out.Address(), nullptr, nullptr);
        EXPECT_TRUE(SameMat(ToMat(out.Get()), wide));
    }
    EXPECT_EQ(alloc.Blocks(), 0);
}

TEST(MergeMasks, TheOnePresentMaskMayBeAnyEntry)
{
    // Not the first entry's box and mask: the present one's.
    const cv::Mat m = ToMat(Array8u(3, 3, {0, 255, 0, 255, 255, 0, 0, 0, 255}).Get());
    // The null boxes lie away from the mask, so using the union by mistake gives a clearly
    // different box. In the first case the right answer is {1, 2, 3, 3}, while the union with {50,
    // 50, 9, 9} would be {1, 2, 58, 57}.
    const std::vector<std::vector<Entry>> cases = {
        {Null(R(50, 50, 9, 9)), At(m, 1, 2)},
        {Null(R(50, 50, 9, 9)), At(m, 1, 2), Null(R(-5, -5, 2, 2))},
        {Null(R(0, 0, 0, 0)), Null(R(7, 7, 1, 1)), At(m, -4, 9)},
    };
    for (const std::vector<Entry>& entries : cases)
    {
        Merged merged = RunMerge(entries);
        // The loop keeps the last present entry it meets, which is the right one because each case
        // holds exactly one.
        const Entry* present = nullptr;
        for (const Entry& e : entries)
            if (!e.null) present = &e;
        EXPECT_TRUE(SameBox(merged.box, present->box));
        EXPECT_TRUE(SameMat(merged.mask, m));
    }
}

TEST(MergeMasks, WorkedCases)
{
    {
        SCOPED_TRACE("two masks at {0, 0, 2, 2} and {3, 1, 2, 2}: column 2 stays empty");
        Merged m = RunMerge({At(Ones(2, 2), 0, 0), At(Ones(2, 2), 3, 1)});
        EXPECT_TRUE(SameBox(m.box, R(0, 0, 5, 3)));
        // The union spans x 0 to 4 and y 0 to 2, hence 5 x 3. The first mask fills columns 0 and 1
        // of rows 0 and 1, the second columns 3 and 4 of rows 1 and 2, so only row 1 has cells
        // from both.
        const cv::Mat expected = ToMat(Array8u(3, 5, {1, 1, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 1}).Get());
        EXPECT_TRUE(SameMat(m.mask, expected));
    }
    {
        SCOPED_TRACE("two masks of 0 and 255 give 0 and 1");
        const cv::Mat a = ToMat(Array8u(2, 2, {255, 0, 0, 255}).Get());
        const cv::Mat b = ToMat(Array8u(2, 2, {0, 255, 255, 0}).Get());
        // The masks overlap in column 1. In row 0 both have 0 there, so the cell stays 0; in row 1
        // both have 255 there and the cell is still 1, which shows that overlapping cells are
        // neither added up nor toggled.
        Merged m = RunMerge({At(a, 0, 0), At(b, 1, 0)});
        EXPECT_TRUE(SameBox(m.box, R(0, 0, 3, 2)));
        EXPECT_TRUE(SameMat(m.mask, ToMat(Array8u(2, 3, {1, 0, 1, 0, 1, 0}).Get())));
    }
    // The null box reaches to 13 on both axes, so the expected box grows from {0, 0, 5, 3} to {0,
    // 0, 13, 13} while the same 8 cells stay set.
    ExpectMerge({At(Ones(2, 2), 0, 0), Null(R(10, 10, 3, 3)), At(Ones(2, 2), 3, 1)},
                "a null entry widens the box and adds no cells");
    // The boxes cover x 2 to 7 and y 1 to 4, so the expected result is the box {2, 1, 6, 4} with a
    // mask of zeros.
    ExpectMerge({Null(R(2, 2, 3, 3)), Null(R(6, 1, 2, 2))}, "only null entries: a zeroed mask over their union");
    ExpectMerge({Null(R(0, 0, 0, 0))}, "nothing with a size: the empty start box");
    // Negative positions check the shift to the union's corner, and the full overlap checks that
    // cells set twice remain 1.
    ExpectMerge({At(Ones(3, 4), -6, -2), At(Ones(3, 4), -6, -2)}, "the same place twice");
}

TEST(MergeMasks, EachOutputIsOptional)
{
    std::vector<Qo::Object<void*>> masks = {FromMat(Ones(2, 2)), FromMat(Ones(2, 2))};
    std::vector<Rect2d<int>> boxes = {R(0, 0, 2, 2), R(3, 1, 2, 2)};
    {
        // Taken after the input masks exist, so the later comparison sees only what the merge
        // itself leaves alive.
        const kSize live = kObject_LiveCount();
        Rect2d<int> box = R(0, 0, 0, 0);
        Qvl::MergeMasks(masks, boxes, nullptr, &box, nullptr);
        EXPECT_TRUE(SameBox(box, R(0, 0, 5, 3)));
        EXPECT_EQ(kObject_LiveCount(), live) << "box only: no array";
    }
    {
        Qo::Object<void*> mask;
        Qvl::MergeMasks(masks, boxes, mask.Address(), nullptr, nullptr);
        // Four cells from each 2 x 2 mask; the boxes do not touch each other's cells, so the
        // counts add up to 8.
        EXPECT_EQ(cv::countNonZero(ToMat(mask.Get())), 8);
    }
    {
        CountingAlloc old;
        // A 9 x 9 mask from its own allocator already sits in the output. The block count of `old`
        // then shows whether that mask was freed, and the length 5 along dimension 1, the columns,
        // shows that the new one took its place.
        Qo::Object<void*> mask = FromMat(Ones(9, 9), old);
        Qvl::MergeMasks(masks, boxes, mask.Address(), nullptr, nullptr);
        EXPECT_EQ(old.Blocks(), 0) << "the old mask is released";
        EXPECT_EQ(kArray2_Length(mask.Get(), 1), 5u);
    }
    {
        // Both outputs hold marker values beforehand. An empty list must return before either is
        // written, unlike a list of null entries, which does yield a box and a mask.
        Qo::Object<void*> mask = Array8u(1, 1, {4});
        void* before = mask.Get();
        Rect2d<int> box = R(1, 2, 3, 4);
        Qvl::MergeMasks({}, {}, mask.Address(), &box, nullptr);
        EXPECT_EQ(mask.Get(), before) << "no entries: nothing happens";
        EXPECT_TRUE(SameBox(box, R(1, 2, 3, 4)));
    }
}

TEST(MergeMasks, RandomMasksMatchOpenCvUnderEverySlicing)
{
    // The fixed seed gives the same cases on every run, so the number in a failing trace can be
    // reproduced.
    cv::RNG rng(31);
    for (int n = 0; n < 60; ++n)
    {
        std::vector<Entry> entries;
        const int count = rng.uniform(1, 7);
        // Every tenth case allows sides up to 299 cells, the others up to 39, because the upper
        // bound of uniform is excluded. The lower bound 0 also produces boxes without rows or
        // columns.
        const int big = n % 10 == 0 ? 300 : 40;
        for (int i = 0; i < count; ++i)
        {
            const int rows = rng.uniform(0, big), columns = rng.uniform(0, big);
            const int x = rng.uniform(-30, 30), y = rng.uniform(-30, 30);
            if (rng.uniform(0, 7) == 0)
            {
                entries.push_back(Null(R(x, y, columns, rows)));
                continue;
            }
            cv::Mat m;
            if (rng.uniform(0, 5) == 0)
            {
                // Wider cells count when any byte is set.
                m.create(rows, columns, CV_16S);
                // 256 has a zero low byte and -1 has every bit set, so a merge that looked only at
                // the low byte would lose the 256 cells. When such a mask is the only one present,
                // it must come back with its 16-bit values unchanged.
                for (int r = 0; r < rows; ++r)
                    for (int c = 0; c < columns; ++c)
                        m.at<short>(r, c) = (short)(rng.uniform(0, 3) == 0 ? (rng.uniform(0, 2) ? 256 : -1) : 0);
            }
            else
            {
                m = RandomMask(rng, rows, columns, (Fill)rng.uniform(0, 3));
            }
            entries.push_back(At(m, x, y));
        }
        ExpectMerge(entries, ("random case " + std::to_string(n)).c_str());
    }
}

TEST(MergeMasks, ArgumentFaults)
{
    Qo::Object<void*> m22 = FromMat(Ones(2, 2));
    // A valid platform object of another class, paired with a 0 x 0 box. It checks that the merge
    // refuses a handle that is not a two-dimensional array, even where the box asks for no cells.
    Qo::Object<void*> list;
    ASSERT_EQ(kArrayList_Construct(list.Ref(), kTypeOf(k8u), 4, nullptr), kOK);
    struct Case
    {
        const char* what;
        std::vector<Qo::Object<void*>> masks;
        std::vector<Rect2d<int>> boxes;
    };
    // Boxes are given as x, y, width, height, so {0, 0, 2, 3} asks for 3 rows of a mask that has
    // 2. In the case with a later mask, the null entry's 9 x 9 box is legal since it has no mask
    // to differ from; the fault is the third entry, with 2 rows against a height of 1.
    const Case cases[] = {
        {"more masks than boxes", {m22}, {}},
        {"more boxes than masks", {}, {R(0, 0, 2, 2)}},
        {"rows differ from the box", {m22}, {R(0, 0, 2, 3)}},
        {"columns differ from the box", {m22}, {R(0, 0, 1, 2)}},
        {"a later mask differs", {m22, Qo::Object<void*>(), m22}, {R(0, 0, 2, 2), R(9, 9, 9, 9), R(5, 5, 2, 1)}},
        {"negative box", {m22}, {R(0, 0, -2, 2)}},
        {"not an array", {list}, {R(0, 0, 0, 0)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Outputs start with known content, so the checks after the throw prove that a refused
        // call changed neither the handle nor the box.
        Qo::Object<void*> mask = Array8u(1, 1, {4});
        void* before = mask.Get();
        Rect2d<int> box = R(1, 2, 3, 4);
        ExpectQoThrow([&] { Qvl::MergeMasks(c.masks, c.boxes, mask.Address(), &box, nullptr); }, kERROR_PARAMETER,
                      "MergeMasks");
        EXPECT_EQ(mask.Get(), before);
        EXPECT_TRUE(SameBox(box, R(1, 2, 3, 4)));
    }
}

TEST(MergeMasks, PlatformFailuresThrowTheirStatus)
{
    std::vector<Qo::Object<void*>> two = {FromMat(Ones(2, 2)), FromMat(Ones(2, 2))};
    std::vector<Rect2d<int>> twoBoxes = {R(0, 0, 2, 2), R(3, 1, 2, 2)};
    // One null entry and one mask lead to the single-mask path, which clones. It can share
    // twoBoxes because the lists have equal length and both boxes are 2 x 2.
    std::vector<Qo::Object<void*>> one = {Qo::Object<void*>(), FromMat(Ones(2, 2))};
    // `nth` picks which call of the named platform function fails, and `single` picks the input,
    // and with it the path through the merge. kObject_Destroy is listed for both paths, as each
    // has an old mask to release.
    struct Case
    {
        const char* call;
        k64u nth;
        bool single;
    };
    const Case cases[] = {
        {"kParallel_Execute", 1, false}, {"kParallel_Execute", 2, false}, {"kArray2_Construct", 1, false},
        {"kArray2_Zero", 1, false},      {"kObject_Destroy", 1, false},   {"kObject_Clone", 1, true},
        {"kObject_Destroy", 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.call) + (c.single ? " (one mask)" : " (two masks)") + " call " +
                     std::to_string(c.nth));
        CountingAlloc alloc;
        Qo::Object<void*> mask = Array8u(1, 1, {4});
        void* before = mask.Get();
        {
            // The inner scope ends the fault before the checks and before the remaining handles
            // are released, so the injected error can only strike inside MergeMasks.
            SliceCount slices(3);
            FaultScope fault(c.call, c.nth, kERROR_MEMORY);
            ExpectQoThrow(
                [&] {
                    Qvl::MergeMasks(c.single ? one : two, twoBoxes, mask.Address(), nullptr, alloc);
                },
                kERROR_MEMORY, "MergeMasks");
        }
        EXPECT_EQ(mask.Get(), before) << "the old mask stays with the caller";
        EXPECT_EQ(alloc.Blocks(), 0) << "nothing new is left behind";
    }
}

/* ---- ApplyMask ------------------------------------------------------------------------------ */

namespace
{
// With a step of 0.1 and the origin at 0, a coordinate is a tenth of the cell index: 5.0 lies at
// cell 50. The worked numbers in the tests below rest on this.
const kPoint64f kScale = {0.1, 0.1};
const kPoint64f kOrigin = {0.0, 0.0};
// The lowest 16-bit value, far outside the range RandomHeights draws from, so a cell holds it only
// when it was put there as null.
const k16s kNullHeight = -32768;

// Layer 0 holds heights and layer 1 intensity, so the push order matters. An empty intensity
// matrix gives a surface with one layer. The z scale and offset are fixed, so tests can check that
// the cut passes them on unchanged.
Qvl::Surface MakeSurface(const cv::Mat& heights, const cv::Mat& intensity, kPoint64f offset = kOrigin,
                         kPoint64f scale = kScale)
{
    Qvl::Surface s;
    s.scale.x = scale.x;
    s.scale.y = scale.y;
    s.scale.z = 0.01;
    s.offset.x = offset.x;
    s.offset.y = offset.y;
    s.offset.z = 1.5;
    s.layers.push_back(FromMat(heights));
    if (!intensity.empty()) s.layers.push_back(FromMat(intensity));
    return s;
}

cv::Mat RandomHeights(cv::RNG& rng, int rows, int columns)
{
    cv::Mat h(rows, columns, CV_16S);
    rng.fill(h, cv::RNG::UNIFORM, -2000, 2000);
    // Makes one draw per 20 cells, 500 on a 100 x 100 grid. The same cell can be drawn twice, so
    // up to 5 percent of the heights are null.
    for (int i = 0; i < rows * columns / 20; ++i) h.at<short>(rng.uniform(0, rows), rng.uniform(0, columns)) = kNullHeight;
    return h;
}

cv::Mat RandomIntensity(cv::RNG& rng, int rows, int columns)
{
    cv::Mat v(rows, columns, CV_8U);
    rng.fill(v, cv::RNG::UNIFORM, 0, 256);
    return v;
}

/* OpenCV's cut: the box's part of each layer copied under the mask onto null cells. */
void ExpectCut(const Qvl::Surface& out, const cv::Mat& heights, const cv::Mat& intensity, Qvl::ROI& roi)
{
    const Rect2d<int> b = roi.GetBoundingBox();
    const cv::Mat mask = ToMat(roi.GetMask().Get());
    const cv::Rect rect(b.x, b.y, b.width, b.height);

    // The matrix must already have the size and type of the source. Otherwise copyTo would
    // allocate a new one filled with zeros, and the cells outside the mask would lose their null
    // height.
    cv::Mat h(b.height, b.width, CV_16S, cv::Scalar(kNullHeight));
    heights(rect).copyTo(h, mask);
    // A failed ASSERT leaves only this helper, not the calling test. It is here so that the next
    // line does not index a layer that is absent.
    ASSERT_GE(out.layers.size(), 1u);
    EXPECT_TRUE(SameMat(ToMat(out.layers[0].Get()), h)) << "heights";
    if (intensity.empty()) return;

    // Intensity has no null value of its own: cells outside the mask are expected to be 0.
    cv::Mat v(b.height, b.width, CV_8U, cv::Scalar(0));
    intensity(rect).copyTo(v, mask);
    ASSERT_GE(out.layers.size(), 2u);
    EXPECT_TRUE(SameMat(ToMat(out.layers[1].Get()), v)) << "intensity";
}

// Centre and radius are in surface units, not cells. `frame` is the side of the square grid the
// region is built for; a value above the surface's own size lets the region reach past the
// surface.
std::shared_ptr<Qvl::ROI> Circle(double cx, double cy, double r, unsigned int frame = 100)
{
    return std::make_shared<Qvl::CircleROI>(cx, cy, 0.0, r, 0.0, 360.0, frame, frame, kScale, kOrigin, nullptr);
}
}

TEST(ApplyMask, CircleCutsOutItsBoxWithNullsOutside)
{
    cv::RNG rng(3);
    const cv::Mat heights = RandomHeights(rng, 100, 100), intensity = RandomIntensity(rng, 100, 100);
    std::vector<cv::Mat> first;
    for (kSize slices : kSlicings)
    {
        SliceCount count(slices);
        Qvl::Surface surface = MakeSurface(heights, intensity);
        // Built anew in each round, so the region's box and mask are also worked out under the
        // current slice count.
        std::shared_ptr<Qvl::ROI> roi = Circle(5.0, 5.0, 2.0);
        Qvl::Surface out;
        Qvl::ApplyMask(surface, roi, &out, nullptr);

        const Rect2d<int> box = roi->GetBoundingBox();
        // The centre lies at cell 50 and the radius spans 20 cells, so the box runs from 30 to 70
        // inclusive, which is 41 cells each way.
        ASSERT_TRUE(SameBox(box, R(30, 30, 41, 41)));
        ASSERT_EQ(out.layers.size(), 2u);
        EXPECT_EQ(kArray2_Length(out.layers[0].Get(), 0), 41u);
        EXPECT_EQ(kArray2_Length(out.layers[0].Get(), 1), 41u);
        // The new origin is the box's first cell, 30 * 0.1. It is compared with a tolerance as it
        // comes from arithmetic, whereas the z offset and the scales below are passed through and
        // must match exactly.
        EXPECT_DOUBLE_EQ(out.offset.x, 30 * 0.1);
        EXPECT_DOUBLE_EQ(out.offset.y, 30 * 0.1);
        EXPECT_EQ(out.offset.z, 1.5);
        EXPECT_EQ(out.scale.x, 0.1);
        EXPECT_EQ(out.scale.z, 0.01);

        // By distance from the centre, away from the rim: inside copied, outside null.
        const cv::Mat h = ToMat(out.layers[0].Get()), v = ToMat(out.layers[1].Get());
        for (int r = 0; r < 41; ++r)
            for (int c = 0; c < 41; ++c)
            {
                // Works from geometry alone, without the region's mask, so a wrong mask cannot
                // hide itself. Output cell 0, 0 lies at 3.0, 3.0, about 2.83 from the centre, and
                // must be null. Cell 20, 0 lies at 3.0, 5.0, right on the rim, where rounding
                // decides; such cells are left to ExpectCut.
                const double d = std::hypot((30 + c) * 0.1 - 5.0, (30 + r) * 0.1 - 5.0);
                if (d > 2.0 + 1e-6)
                {
                    EXPECT_EQ(h.at<short>(r, c), kNullHeight);
                    EXPECT_EQ(v.at<uchar>(r, c), 0);
                }
                else if (d < 2.0 - 1e-6)
                {
                    EXPECT_EQ(h.at<short>(r, c), heights.at<short>(30 + r, 30 + c));
                    EXPECT_EQ(v.at<uchar>(r, c), intensity.at<uchar>(30 + r, 30 + c));
                }
            }
        ExpectCut(out, heights, intensity, *roi);

        if (first.empty())
        {
            first = {h, v};
        }
        else
        {
            EXPECT_TRUE(SameMat(h, first[0])) << slices << " slices";
            EXPECT_TRUE(SameMat(v, first[1])) << slices << " slices";
        }
    }
}

TEST(ApplyMask, RandomRegionsMatchOpenCvCopyTo)
{
    // A grid with its own offset and unequal cell sizes; the regions are built on it.
    const kPoint64f offset = {-3.0, -2.0}, scale = {0.05, 0.1};
    // With these steps the grid covers x from -3 to 3 and y from -2 to 6. The unequal steps and
    // counts would expose a mix-up of the two axes.
    const unsigned int columns = 120, rows = 80;
    cv::RNG rng(77);
    for (int n = 0; n < 30; ++n)
    {
        const cv::Mat heights = RandomHeights(rng, rows, columns);
        // Every third case has no intensity layer, and the output must then have one layer as
        // well.
        const cv::Mat intensity = n % 3 ? RandomIntensity(rng, rows, columns) : cv::Mat();
        auto composed = std::make_shared<Qvl::ComposedROI>(nullptr);
        // The ranges let shapes stick out over the grid's edge or miss it completely, so clipped
        // and empty boxes both occur.
        composed->Add(std::make_shared<Qvl::RectangleROI>(rng.uniform(-4.0, 2.0), rng.uniform(-3.0, 5.0),
                                                          rng.uniform(0.2, 3.0), rng.uniform(0.2, 3.0),
                                                          rng.uniform(-90.0, 90.0), columns, rows, scale, offset,
                                                          nullptr));
        composed->Add(std::make_shared<Qvl::EllipseROI>(rng.uniform(-3.0, 3.0), rng.uniform(-2.0, 6.0), 0.0, 0.0,
                                                        rng.uniform(0.5, 4.0), rng.uniform(0.5, 4.0), 0.0, 360.0,
                                                        rng.uniform(0.0, 180.0), columns, rows, scale, offset,
                                                        nullptr));
        // Odd cases cut with the composed region, even ones with its first member alone.
        std::shared_ptr<Qvl::ROI> roi = n % 2 ? std::shared_ptr<Qvl::ROI>(composed) : *composed->Begin();

        for (kSize slices : {(kSize)1, (kSize)5})
        {
            SliceCount count(slices);
            Qvl::Surface surface = MakeSurface(heights, intensity, offset, scale);
            Qvl::Surface out;
            Qvl::ApplyMask(surface, roi, &out, nullptr);
            const Rect2d<int> b = roi->GetBoundingBox();
            // A region off the grid leaves nothing to compare. That the call returns without
            // throwing is still checked.
            if (b.width <= 0 || b.height <= 0) continue;
            EXPECT_EQ(out.layers.size(), intensity.empty() ? 1u : 2u);
            EXPECT_DOUBLE_EQ(out.offset.x, offset.x + b.x * scale.x);
            EXPECT_DOUBLE_EQ(out.offset.y, offset.y + b.y * scale.y);
            ExpectCut(out, heights, intensity, *roi);
        }
    }
}

TEST(ApplyMask, OutputLayersAreReusedReplacedOrAppended)
{
    cv::RNG rng(8);
    const cv::Mat heights = RandomHeights(rng, 100, 100), intensity = RandomIntensity(rng, 100, 100);
    std::shared_ptr<Qvl::ROI> roi = Circle(5.0, 5.0, 2.0);   // box 41 x 41

    {
        SCOPED_TRACE("layers of the right type and size are reused; further layers are left alone");
        Qvl::Surface out;
        // The old cells hold 5, so a cell that the cut fails to overwrite in a reused layer shows
        // up in ExpectCut.
        out.layers.push_back(FromMat(cv::Mat(41, 41, CV_16S, cv::Scalar(5))));
        out.layers.push_back(FromMat(cv::Mat(41, 41, CV_8U, cv::Scalar(5))));
        out.layers.push_back(FromMat(cv::Mat(2, 2, CV_8U, cv::Scalar(9))));
        const void* handles[] = {out.layers[0].Get(), out.layers[1].Get(), out.layers[2].Get()};
        Qvl::ApplyMask(MakeSurface(heights, intensity), roi, &out, nullptr);
        ASSERT_EQ(out.layers.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out.layers[(size_t)i].Get(), handles[i]) << "layer " << i;
        EXPECT_TRUE(SameMat(ToMat(out.layers[2].Get()), cv::Mat(2, 2, CV_8U, cv::Scalar(9))));
        ExpectCut(out, heights, intensity, *roi);
    }
    {
        SCOPED_TRACE("wrong size or type: replaced with the given allocator, the old ones released");
        CountingAlloc old, fresh;
        Qvl::Surface out;
        // Layer 0 is one row short, while layer 1 has the right size but 16-bit cells where 8-bit
        // ones are needed. Each kind of mismatch must on its own lead to a replacement.
        out.layers.push_back(FromMat(cv::Mat(40, 41, CV_16S, cv::Scalar(5)), old));
        out.layers.push_back(FromMat(cv::Mat(41, 41, CV_16S, cv::Scalar(5)), old));
        Qvl::ApplyMask(MakeSurface(heights, intensity), roi, &out, fresh);
        EXPECT_EQ(old.Blocks(), 0);
        ASSERT_EQ(out.layers.size(), 2u);
        EXPECT_EQ(kObject_Alloc(out.layers[0].Get()), (kAlloc)fresh);
        EXPECT_EQ(kObject_Alloc(out.layers[1].Get()), (kAlloc)fresh);
        ExpectCut(out, heights, intensity, *roi);
        out.layers.clear();
    }
    {
        SCOPED_TRACE("a null layer 0 is replaced, a missing layer 1 appended");
        Qvl::Surface out;
        out.layers.emplace_back();
        Qvl::ApplyMask(MakeSurface(heights, intensity), roi, &out, nullptr);
        ASSERT_EQ(out.layers.size(), 2u);
        ExpectCut(out, heights, intensity, *roi);
    }
    {
        SCOPED_TRACE("without intensity only the heights are written");
        Qvl::Surface surface = MakeSurface(heights, cv::Mat());
        surface.layers.emplace_back();   // a null second layer is no intensity
        Qvl::Surface out;
        Qvl::ApplyMask(surface, roi, &out, nullptr);
        ASSERT_EQ(out.layers.size(), 1u);
        ExpectCut(out, heights, cv::Mat(), *roi);
    }
}

TEST(ApplyMask, OutputMayBeTheSurfaceItself)
{
    cv::RNG rng(15);
    const cv::Mat heights = RandomHeights(rng, 100, 100), intensity = RandomIntensity(rng, 100, 100);
    // The box is 31 x 31 at cell 25, 45, so it differs from the 100 x 100 layers and the surface's
    // own layers have to be replaced.
    std::shared_ptr<Qvl::ROI> roi = Circle(4.0, 6.0, 1.5);

    Qvl::Surface separate;
    Qvl::ApplyMask(MakeSurface(heights, intensity), roi, &separate, nullptr);

    Qvl::Surface surface = MakeSurface(heights, intensity);
    // A second handle to the source heights. It keeps them readable after the surface has swapped
    // its layer, so the test can show that the cut did not alter them.
    const Qo::Object<void*> original = surface.layers[0];
    Qvl::ApplyMask(surface, roi, &surface, nullptr);
    EXPECT_TRUE(SameMat(ToMat(surface.layers[0].Get()), ToMat(separate.layers[0].Get())));
    EXPECT_TRUE(SameMat(ToMat(surface.layers[1].Get()), ToMat(separate.layers[1].Get())));
    EXPECT_EQ(surface.offset.x, separate.offset.x);
    EXPECT_TRUE(SameMat(ToMat(original.Get()), heights)) << "the old layer is not written through";

    // A region over the whole surface reuses its layer and cuts in place.
    Qvl::Surface whole = MakeSurface(heights, cv::Mat());
    // Here the layer already has the size of the box, so source and destination are the same
    // array. Reuse is proved by the handle, and the unchanged cells show that nothing is nulled
    // before it has been read.
    auto valid = std::make_shared<Qvl::SurfaceROI>(whole, 100, 100, kScale, kOrigin, nullptr);
    void* layer = whole.layers[0].Get();
    Qvl::ApplyMask(whole, valid, &whole, nullptr);
    EXPECT_EQ(whole.layers[0].Get(), layer);
    EXPECT_TRUE(SameMat(ToMat(layer), heights)) << "null cells are null already";
}

TEST(ApplyMask, NothingToDo)
{
    cv::RNG rng(4);
    const cv::Mat heights = RandomHeights(rng, 100, 100);
    Qvl::Surface noLayers;
    Qvl::Surface nullHeights = MakeSurface(heights, cv::Mat());
    nullHeights.layers[0].Reset();
    // Holds pointers to the surfaces declared above, which therefore have to outlive the case
    // table.
    struct Case
    {
        const char* what;
        const Qvl::Surface* surface;
        std::shared_ptr<Qvl::ROI> roi;
    };
    Qvl::Surface good = MakeSurface(heights, cv::Mat());
    const Case cases[] = {
        {"null roi", &good, nullptr},
        {"surface without layers", &noLayers, Circle(5, 5, 2)},
        {"null height layer", &nullHeights, Circle(5, 5, 2)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Qvl::Surface out;
        out.offset.x = 123.0;
        out.layers.push_back(FromMat(cv::Mat(1, 1, CV_16S, cv::Scalar(7))));
        void* layer = out.layers[0].Get();
        Qvl::ApplyMask(*c.surface, c.roi, &out, nullptr);
        EXPECT_EQ(out.offset.x, 123.0);
        EXPECT_EQ(out.layers[0].Get(), layer);
        // With no work to do, a null output is accepted. The Faults test has the counterpart: the
        // same null output throws once there is a region and a height layer.
        EXPECT_NO_THROW(Qvl::ApplyMask(*c.surface, c.roi, nullptr, nullptr)) << "before out is looked at";
    }
}

TEST(ApplyMask, EmptyBoxKeepsTheOldLayersAtTheSurfaceOffset)
{
    cv::RNG rng(6);
    Qvl::Surface surface = MakeSurface(RandomHeights(rng, 100, 100), cv::Mat(), Pt(0.0, 0.0));
    // The point list does not return to its first point. The test relies on this region having an
    // empty box.
    std::vector<Qvl::Point2d<double>> open = {{1.0, 1.0}, {2.0, 1.0}, {1.5, 2.0}};
    auto roi = std::make_shared<Qvl::PolygonROI>(open, 100, 100, kScale, kOrigin, nullptr);

    Qvl::Surface out;
    // The starting value 50 makes it visible that the offset is written even though no cell is
    // cut. With no box to shift by, it becomes the surface's own offset.
    out.offset.x = out.offset.y = 50.0;
    out.layers.push_back(FromMat(cv::Mat(3, 3, CV_16S, cv::Scalar(7))));
    void* layer = out.layers[0].Get();
    Qvl::ApplyMask(surface, roi, &out, nullptr);
    EXPECT_EQ(out.offset.x, 0.0);
    EXPECT_EQ(out.offset.y, 0.0);
    EXPECT_EQ(out.offset.z, 1.5);
    EXPECT_EQ(out.scale.x, 0.1);
    ASSERT_EQ(out.layers.size(), 1u);
    EXPECT_EQ(out.layers[0].Get(), layer);
    EXPECT_TRUE(SameMat(ToMat(layer), cv::Mat(3, 3, CV_16S, cv::Scalar(7))));
}

TEST(ApplyMask, Faults)
{
    cv::RNG rng(10);
    const cv::Mat heights = RandomHeights(rng, 100, 100), intensity = RandomIntensity(rng, 100, 100);

    struct Case
    {
        const char* what;
        Qvl::Surface surface;
        std::shared_ptr<Qvl::ROI> roi;
    };
    cv::Mat wide;
    heights.convertTo(wide, CV_32S);
    // On the 200-cell grid 15.0 is cell 150, beyond the surface's 100 cells. The circle at 10.0
    // covers cells 90 to 110 and so leaves the surface halfway. The 50 x 50 intensity is too small
    // for a box that ends at cell 70, although the heights would fit.
    const Case cases[] = {
        // A region of a larger grid reaches past the surface.
        {"box wholly past the surface", MakeSurface(heights, intensity),
         std::make_shared<Qvl::RectangleROI>(15.0, 15.0, 3.0, 3.0, 0.0, 200, 200, kScale, kOrigin, nullptr)},
        {"box partly past the surface", MakeSurface(heights, cv::Mat()), Circle(10.0, 10.0, 1.0, 200)},
        {"intensity layer smaller than the box", MakeSurface(heights, intensity(cv::Rect(0, 0, 50, 50)).clone()),
         Circle(5.0, 5.0, 2.0)},
        {"heights not 16-bit", MakeSurface(wide, cv::Mat()), Circle(5.0, 5.0, 2.0)},
        {"intensity not 8-bit", MakeSurface(heights, heights), Circle(5.0, 5.0, 2.0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Qvl::Surface out;
        ExpectQoThrow([&] { Qvl::ApplyMask(c.surface, c.roi, &out, nullptr); }, kERROR_PARAMETER, "ApplyMask");
        // The output has no layers even where the heights are valid and only the intensity is at
        // fault, so the checks come before any layer is stored.
        EXPECT_TRUE(out.layers.empty());
    }

    {
        SCOPED_TRACE("null output");
        ExpectQoThrow([&] { Qvl::ApplyMask(MakeSurface(heights, cv::Mat()), Circle(5, 5, 2), nullptr, nullptr); },
                      kERROR_PARAMETER, "ApplyMask");
    }
    {
        // This region is built from an allocator alone, without any geometry. The name expected in
        // the error is the region's own function, so ApplyMask must not catch the error and report
        // it as its own.
        SCOPED_TRACE("the region's own failure passes through");
        Qvl::Surface out;
        ExpectQoThrow(
            [&] { Qvl::ApplyMask(MakeSurface(heights, cv::Mat()), std::make_shared<Qvl::EllipseROI>(nullptr), &out, nullptr); },
            kERROR_PARAMETER, "_CalculateBoundingBox");
    }

    for (const char* call : {"kArray2_Construct", "kObject_Destroy"})
    {
        SCOPED_TRACE(call);
        CountingAlloc alloc;
        std::shared_ptr<Qvl::ROI> roi = Circle(5.0, 5.0, 2.0);
        roi->GetMask();   // built before the fault is armed
        Qvl::Surface out;
        // Too small for the 41 x 41 box, so the call has to construct a new layer and destroy this
        // one, which makes it reach both of the functions that are set to fail.
        out.layers.push_back(FromMat(cv::Mat(2, 2, CV_16S, cv::Scalar(7))));
        void* layer = out.layers[0].Get();
        // Built outside the fault's scope, so that its own platform calls neither fail nor use up
        // the count of 1.
        const Qvl::Surface surface = MakeSurface(heights, intensity);
        {
            FaultScope fault(call, 1, kERROR_MEMORY);
            ExpectQoThrow([&] { Qvl::ApplyMask(surface, roi, &out, alloc); }, kERROR_MEMORY, "ApplyMask");
        }
        EXPECT_EQ(out.layers[0].Get(), layer) << "the old layer stays";
        EXPECT_EQ(alloc.Blocks(), 0);
    }
}
