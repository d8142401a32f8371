/* Point collection from a region over the worker pool. The reference is a serial loop over the
 * mask (positions from cv::findNonZero), run against 1, 3 and 8 slices per execution. */
#include "Filters2TestUtils.h"

#include <kApi/kParallel.h>
#include <kApi/kThreadPool.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <tuple>

/* Item comparisons for the platform's point records (found by argument lookup, so global). */
static bool operator==(const kPoint3d32s& a, const kPoint3d32s& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
// Exact comparison of doubles is intended: the reference evaluates the same offset plus index
// times scale, so its results are expected to agree to the last bit.
static bool operator==(const kPoint3d64f& a, const kPoint3d64f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
// Comparing y before x makes the sorted order the row-major order of the cells. The sorting in the
// tests and the count of descents both depend on this.
static bool operator<(const kPoint3d32s& a, const kPoint3d32s& b) { return std::tie(a.y, a.x, a.z) < std::tie(b.y, b.x, b.z); }
static bool operator<(const kPoint3d64f& a, const kPoint3d64f& b) { return std::tie(a.y, a.x, a.z) < std::tie(b.y, b.x, b.z); }

namespace
{
using namespace filters2;
using Rect = Qvl::Rect2d<int>;

class PointsTest : public FilterTest
{
protected:
    void TearDown() override
    {
        // The slice count outlives a single test, so it goes back to the default here, even when a
        // failed assertion ended the test early.
        kParallel_SetSliceCount(0);
        FilterTest::TearDown();
    }
};

struct Fixture
{
    int rows = 30;
    int columns = 40;
    std::vector<short> heights;
    std::vector<k8u> shades;
    Qvl::Surface surface;
    // The region covers columns 5 to 31 and rows 3 to 24 of a 40 by 30 surface. It touches no
    // border, and its x and y offsets differ, so a missing or swapped offset picks other cells.
    Rect rect{5, 3, 27, 22};
    std::vector<k8u> cells;
    Qo::Object<void*> mask;

    explicit Fixture(uint64_t seed, bool withIntensity = true)
    {
        Lcg g(seed);
        heights = RandomHeights(g, (size_t)rows * (size_t)columns, -32767, 32767, 5);
        shades.resize(heights.size());
        for (k8u& s : shades) s = (k8u)g.Range(0, 255);
        surface.scale = {0.1, 0.2, 0.5};
        surface.offset = {1.0, 2.0, 3.0};
        // The order of the layers matters: the heights come first and the intensity, if there is
        // one, second.
        surface.layers.push_back(Heights(rows, columns, heights));
        if (withIntensity) surface.layers.push_back(Bytes(rows, columns, shades));
        cells.resize((size_t)rect.width * (size_t)rect.height);
        // About 60 percent of the cells are selected, with values from 1 to 255, because each
        // non-zero byte has to count as selected and not just 255.
        for (k8u& m : cells) m = g.Range(0, 99) < 60 ? (k8u)g.Range(1, 255) : 0;
        // The mask has the size of the region, not of the surface, so its cell (0, 0) belongs to
        // the region's corner.
        mask = Bytes(rect.height, rect.width, cells);
    }
};


/* The expected items in row-major order, from the mask's non-zero positions. */
template <typename T>
std::vector<T> Serial(const Fixture& f)
{
    // The matrix only wraps the fixture's bytes without copying them. The cast drops const for the
    // constructor, and the data is only read.
    cv::Mat m(f.rect.height, f.rect.width, CV_8U, (void*)f.cells.data());
    std::vector<cv::Point> where;
    cv::findNonZero(m, where);
    std::vector<T> out;
    for (const cv::Point& p : where)
    {
        // Positions from the mask are relative to the region, so the corner is added before the
        // surface is indexed. Mask cell (0, 0) is surface column 5, row 3 in the default fixture.
        const int x = f.rect.x + p.x, y = f.rect.y + p.y;
        const size_t i = (size_t)y * (size_t)f.columns + (size_t)x;
        const short h = f.heights[i];
        const kPoint3d64f& o = f.surface.offset;
        const kPoint3d64f& s = f.surface.scale;
        T item;
        // The choice has to be made at compile time, since a branch that assigns a point to a
        // number, or a number to a point, would not compile for the other item types.
        if constexpr (std::is_same_v<T, unsigned char>) item = f.shades[i];
        else if constexpr (std::is_same_v<T, short>) item = h;
        else if constexpr (std::is_same_v<T, double>) item = o.z + (double)h * s.z;
        else if constexpr (std::is_same_v<T, kPoint3d32s>) item = kPoint3d32s{x, y, h};
        else item = kPoint3d64f{o.x + x * s.x, o.y + y * s.y, o.z + h * s.z};
        out.push_back(item);
    }
    return out;
}

template <typename T>
std::vector<T> Items(void* list)
{
    // The cast is unchecked, so T must be the list's item type. The items are copied out, which
    // keeps the result valid after the list is released.
    const T* data = (const T*)kArrayList_Data(list);
    return std::vector<T>(data, data + kArrayList_Count(list));
}

template <typename T>
void ExpectCollectionMatchesSerial(uint64_t seed)
{
    const Fixture f(seed);
    const std::vector<T> expected = Serial<T>(f);
    // Without any selected cell the comparisons below would hold for a collection that does
    // nothing.
    ASSERT_FALSE(expected.empty());
    // The last count exceeds the region's 22 rows, so it also covers slices that have no row to
    // work on.
    for (kSize slices : {1, 2, 3, 8, 64})
    {
        ASSERT_EQ(kParallel_SetSliceCount(slices), kOK);
        // Starting from a null handle makes each run create its own list, so no items carry over
        // from the previous slice count.
        void* list = nullptr;
        Qvl::GetPointsFromROI<T>(f.surface, f.rect, f.mask, &list);
        ASSERT_NE(list, nullptr);
        Qo::Object<void*> owner(list);
        EXPECT_EQ(kArrayList_ItemType(list), Qvl::GetkType<T>());
        std::vector<T> got = Items<T>(list);
        if (slices == 1)
        {
            EXPECT_EQ(got, expected) << "one slice keeps row-major order";
        }
        else
        {
            // Slices may land on any worker, so only the multiset is fixed.
            std::vector<T> want = expected;
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << slices << " slices";
        }
    }
}

TEST_F(PointsTest, EveryInstanceMatchesASerialLoop)
{
    // Each item type gets its own seed and thus its own surface and mask.
    ExpectCollectionMatchesSerial<unsigned char>(11);
    ExpectCollectionMatchesSerial<short>(12);
    ExpectCollectionMatchesSerial<double>(13);
    ExpectCollectionMatchesSerial<kPoint3d32s>(14);
    ExpectCollectionMatchesSerial<kPoint3d64f>(15);
}

TEST_F(PointsTest, EachWorkersListKeepsItsSlicesInRowOrder)
{
    // The result joins the workers' lists, each made of whole slices in row-major order, so it
    // falls into at most one ascending run per slice and covers every selected cell once.
    const Fixture f(21);
    const kSize slices = 8;
    ASSERT_EQ(kParallel_SetSliceCount(slices), kOK);
    Qo::Object<void*> list;
    Qvl::GetPointsFromROI<kPoint3d32s>(f.surface, f.rect, f.mask, list.Address());
    const std::vector<kPoint3d32s> got = Items<kPoint3d32s>(list.Get());
    kSize descents = 0;
    // Counts the places where an item sorts before its predecessor. Eight ascending runs placed
    // one after another have at most seven such joints, fewer if neighbouring slices happen to
    // follow in order.
    for (size_t i = 1; i < got.size(); ++i) descents += got[i] < got[i - 1];
    EXPECT_LE(descents, slices - 1);
    std::vector<kPoint3d32s> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    // Each cell has its own x and y, so a cell that was collected twice or missed shows up as a
    // difference here.
    EXPECT_EQ(sorted, Serial<kPoint3d32s>(f));
}

TEST_F(PointsTest, MoreSlicesThanRowsStillGiveEveryItem)
{
    Fixture f(31);
    // The region has three rows for eight slices, so at least five slices get none. The cells and
    // the mask must be replaced together with the rectangle, because the reference reads the cells
    // and the collection reads the mask.
    f.rect = Rect{2, 4, 9, 3};
    f.cells.assign(27, 1);
    f.mask = Bytes(3, 9, f.cells);
    ASSERT_EQ(kParallel_SetSliceCount(8), kOK);
    Qo::Object<void*> list;
    Qvl::GetPointsFromROI<kPoint3d32s>(f.surface, f.rect, f.mask, list.Address());
    std::vector<kPoint3d32s> got = Items<kPoint3d32s>(list.Get());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, Serial<kPoint3d32s>(f));
}

TEST_F(PointsTest, EdgeCases)
{
    ASSERT_EQ(kParallel_SetSliceCount(3), kOK);
    {
        // No selected cell: a null handle becomes an empty list of the item type.
        Fixture f(41);
        f.cells.assign(f.cells.size(), 0);
        f.mask = Bytes(f.rect.height, f.rect.width, f.cells);
        Qo::Object<void*> list;
        Qvl::GetPointsFromROI<double>(f.surface, f.rect, f.mask, list.Address());
        ASSERT_FALSE(list.IsNull());
        EXPECT_EQ(kArrayList_ItemType(list.Get()), kTypeOf(k64f));
        EXPECT_EQ(kArrayList_Count(list.Get()), 0u);
    }
    {
        // Items already in the list stay in front.
        const Fixture f(42);
        Qo::Object<void*> list;
        // The list starts with room for one item and receives two, so it has already grown before
        // the collection appends to it.
        ASSERT_EQ(kArrayList_Construct(list.Ref(), kTypeOf(k16s), 1, kNULL), kOK);
        const short first[] = {7, -7};
        for (short v : first) ASSERT_EQ(kArrayList_Add(list.Get(), &v), kOK);
        // A single slice fixes the order of the appended items, so the whole list can be compared
        // without sorting. The count goes back to 3 afterwards for the blocks that follow.
        ASSERT_EQ(kParallel_SetSliceCount(1), kOK);
        Qvl::GetPointsFromROI<short>(f.surface, f.rect, f.mask, list.Address());
        std::vector<short> expected = {7, -7};
        const std::vector<short> rest = Serial<short>(f);
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(Items<short>(list.Get()), expected);
        ASSERT_EQ(kParallel_SetSliceCount(3), kOK);
    }
    {
        // World point of column 10, row 20, raw height 4 with offset (1, 2, 3) and scale (0.1, 0.2, 0.5).
        Qvl::Surface s;
        s.offset = {1.0, 2.0, 3.0};
        s.scale = {0.1, 0.2, 0.5};
        std::vector<short> h(30 * 40, 0);
        // Row 20 of 40 columns, column 10. The expected point is 1 + 10 * 0.1 = 2, 2 + 20 * 0.2 =
        // 6 and 3 + 4 * 0.5 = 5, with a tolerance because 0.1 and 0.2 are not exact in binary.
        h[20 * 40 + 10] = 4;
        s.layers.push_back(Heights(30, 40, h));
        Qo::Object<void*> list;
        Qvl::GetPointsFromROI<kPoint3d64f>(s, Rect{10, 20, 1, 1}, Bytes(1, 1, {1}), list.Address());
        const std::vector<kPoint3d64f> got = Items<kPoint3d64f>(list.Get());
        ASSERT_EQ(got.size(), 1u);
        EXPECT_NEAR(got[0].x, 2.0, 1e-12);
        EXPECT_NEAR(got[0].y, 6.0, 1e-12);
        EXPECT_NEAR(got[0].z, 5.0, 1e-12);
    }
    {
        // The 8-bit instance without an intensity layer appends nothing and makes no list.
        const Fixture f(43, false);
        void* list = nullptr;
        Qvl::GetPointsFromROI<unsigned char>(f.surface, f.rect, f.mask, &list);
        EXPECT_EQ(list, nullptr);
    }
    {
        // A selected null height is converted like any other.
        Qvl::Surface s;
        s.offset = {0, 0, 0};
        s.scale = {1, 1, 1};
        s.layers.push_back(Heights(2, 2, {N, 5, 6, 7}));
        Qo::Object<void*> list;
        Qvl::GetPointsFromROI<short>(s, Rect{0, 0, 1, 1}, Bytes(1, 1, {1}), list.Address());
        EXPECT_EQ(Items<short>(list.Get()), std::vector<short>{N});
    }
}

TEST_F(PointsTest, RefusedInputsLeaveTheListAlone)
{
    const Fixture f(51);
    Qo::Object<void*> none;
    struct Case { const char* what; Rect rect; const Qo::Object<void*>* mask; };
    Qo::Object<void*> small = Bytes(f.rect.height - 1, f.rect.width, std::vector<k8u>(f.cells.size(), 1));
    Qo::Object<void*> wide = Array<short>(kTypeOf(k16s), f.rect.height, f.rect.width, std::vector<short>(f.cells.size(), 1));
    // The two rectangles past the end miss by exactly one cell: 14 + 27 = 41 of 40 columns and 9 +
    // 22 = 31 of 30 rows. Both keep the mask's size, so only the position can cause the refusal.
    const Case cases[] = {
        {"null mask", f.rect, &none},
        {"zero width", Rect{5, 3, 0, 22}, &f.mask},
        {"zero height", Rect{5, 3, 27, 0}, &f.mask},
        {"mask of another size", f.rect, &small},
        {"mask of 16-bit cells", f.rect, &wide},
        {"rect left of the layer", Rect{-1, 3, 27, 22}, &f.mask},
        {"rect past the last column", Rect{14, 3, 27, 22}, &f.mask},
        {"rect past the last row", Rect{5, 9, 27, 22}, &f.mask},
    };
    for (const Case& c : cases)
    {
        void* list = nullptr;
        // These refusals do not throw, unlike those of the gap filling. The handle that stays null
        // is the only sign the caller gets.
        Qvl::GetPointsFromROI<short>(f.surface, c.rect, *c.mask, &list);
        EXPECT_EQ(list, nullptr) << c.what;
    }
    // A null list address, and an output list of another item type (kept as it was).
    Qvl::GetPointsFromROI<short>(f.surface, f.rect, f.mask, nullptr);
    Qo::Object<void*> other;
    ASSERT_EQ(kArrayList_Construct(other.Ref(), kTypeOf(k64f), 0, kNULL), kOK);
    const double kept = 2.5;
    ASSERT_EQ(kArrayList_Add(other.Get(), &kept), kOK);
    // A separate copy of the handle is passed, so a replaced list would show up as a difference
    // from the original.
    void* handle = other.Get();
    Qvl::GetPointsFromROI<short>(f.surface, f.rect, f.mask, &handle);
    EXPECT_EQ(handle, other.Get());
    EXPECT_EQ(Items<double>(other.Get()), std::vector<double>{2.5});
    // A surface without heights.
    Qvl::Surface empty;
    void* list = nullptr;
    Qvl::GetPointsFromROI<kPoint3d64f>(empty, f.rect, f.mask, &list);
    EXPECT_EQ(list, nullptr);
}

TEST_F(PointsTest, CheckAndReserve)
{
    EXPECT_EQ(Qvl::CheckAndReservekArrayList<short>(nullptr, 4, kNULL), nullptr);

    void* list = nullptr;
    // The returned pointer is the place for the next item, after those already present. Reserving
    // leaves the count alone, so a caller that writes through the pointer must raise the count
    // itself.
    short* at = Qvl::CheckAndReservekArrayList<short>(&list, 5, kNULL);
    ASSERT_NE(list, nullptr);
    Qo::Object<void*> owner(list);
    EXPECT_EQ(kArrayList_ItemType(list), kTypeOf(k16s));
    EXPECT_EQ(kArrayList_Count(list), 0u);
    EXPECT_GE(kArrayList_Capacity(list), 5u);
    EXPECT_EQ(at, (short*)kArrayList_Data(list));

    const short v = 9;
    ASSERT_EQ(kArrayList_Add(list, &v), kOK);
    at = Qvl::CheckAndReservekArrayList<short>(&list, 100, kNULL);
    // The reservation is on top of the existing items: one present plus 100 requested needs room
    // for 101.
    EXPECT_GE(kArrayList_Capacity(list), 101u);
    EXPECT_EQ(kArrayList_Count(list), 1u);
    EXPECT_EQ(at, (short*)kArrayList_Data(list) + 1);

    void* same = list;
    // A list of another item type is refused by returning null, without a throw, and keeps its
    // handle and its item. Callers must therefore check the result before writing.
    EXPECT_EQ(Qvl::CheckAndReservekArrayList<double>(&same, 3, kNULL), nullptr);
    EXPECT_EQ(same, list);
    EXPECT_EQ(kArrayList_Count(list), 1u);

    kFault_Arm("kArrayList_Construct", 1, kERROR_MEMORY);
    void* fresh = nullptr;
    Thrown t = Catch([&] { Qvl::CheckAndReservekArrayList<double>(&fresh, 3, kNULL); });
    EXPECT_EQ(t.status, kERROR_MEMORY);
    EXPECT_EQ(t.function, "CheckAndReservekArrayList");
    EXPECT_EQ(t.file, "QdkVisionLib/Utils/Utils");
    EXPECT_EQ(fresh, nullptr);

    kFault_Reset();
    kFault_Arm("kArrayList_Reserve", 1, kERROR_MEMORY);
    t = Catch([&] { Qvl::CheckAndReservekArrayList<short>(&list, 1000, kNULL); });
    EXPECT_EQ(t.status, kERROR_MEMORY);
    EXPECT_EQ(t.file, "QdkVisionLib/Utils/Utils");
}

TEST_F(PointsTest, FailuresThrowAndReleaseTheWorkerLists)
{
    const Fixture f(61);
    // With one slice there is one worker list and a fixed sequence of platform calls, which the
    // call numbers in the table rely on.
    ASSERT_EQ(kParallel_SetSliceCount(1), kOK);
    // Execute itself; the worker list's creation and count update (inside the slice); the join's
    // creation of the output list, its copy and its count.
    struct Case { const char* call; k64u nth; const char* function; const char* file; };
    const char* filter = "QdkVisionLib/Filter/Filter";
    // The second list construction is the output list, made inside CheckAndReservekArrayList, so
    // that failure carries the helper's name and file. The others are reported by the collection
    // itself, including those raised inside the slice.
    const Case cases[] = {
        {"kParallel_Execute", 1, "GetPointsFromROI", filter},
        {"kArrayList_Construct", 1, "GetPointsFromROI", filter},
        {"kArrayList_Resize", 1, "GetPointsFromROI", filter},
        {"kArrayList_Construct", 2, "CheckAndReservekArrayList", "QdkVisionLib/Utils/Utils"},
        {"kMemCopy", 1, "GetPointsFromROI", filter},
        {"kArrayList_Resize", 2, "GetPointsFromROI", filter},
    };
    for (const Case& c : cases)
    {
        kFault_Reset();
        // Taken before the call, so that both the worker lists and a partly built output list
        // count as a difference until they are released.
        const kSize live = kObject_LiveCount();
        kFault_Arm(c.call, c.nth, kERROR_MEMORY);
        void* list = nullptr;
        const Thrown t = Catch([&] { Qvl::GetPointsFromROI<kPoint3d64f>(f.surface, f.rect, f.mask, &list); });
        kFault_Reset();
        EXPECT_EQ(t.status, kERROR_MEMORY) << c.call << " " << c.nth;
        EXPECT_EQ(t.function, c.function) << c.call << " " << c.nth;
        EXPECT_EQ(t.file, c.file) << c.call << " " << c.nth;
        // A failure after the output list was created, such as in the copy, can leave that list
        // with the caller. It is destroyed here so that the count below shows only what the
        // collection kept.
        if (list) kObject_Destroy(list);
        EXPECT_EQ(kObject_LiveCount(), live) << c.call << " " << c.nth;
    }
}
}

namespace
{
using namespace filters2;
using Rect = Qvl::Rect2d<int>;

class PointItemsTest : public FilterTest
{
protected:
    void TearDown() override
    {
        kParallel_SetSliceCount(0);
        FilterTest::TearDown();
    }
};

TEST_F(PointItemsTest, ItemOfOneCell)
{
    const kPoint3d64f offset{1.0, 2.0, 3.0};
    const kPoint3d64f scale{0.1, 0.2, 0.5};
    // The 8-bit item is the low byte of the value that carries the intensity.
    EXPECT_EQ(Qvl::GetItem<unsigned char>(4, 5, (short)0x12F7, offset, scale), 0xF7);
    EXPECT_EQ(Qvl::GetItem<unsigned char>(4, 5, (short)200, offset, scale), 200);
    // The lowest 16-bit value passes through unchanged, with no special case for it.
    EXPECT_EQ(Qvl::GetItem<short>(4, 5, -32768, offset, scale), -32768);
    // The raw height -6 gives 3 + -6 * 0.5 = 0; the column and row have no influence on this item
    // type.
    EXPECT_DOUBLE_EQ(Qvl::GetItem<double>(4, 5, -6, offset, scale), 0.0);
    // Integer points carry the cell's column, row and raw height without scale or offset, so
    // negative inputs must come back as they are.
    const kPoint3d32s p = Qvl::GetItem<kPoint3d32s>(-3, 7, -9, offset, scale);
    EXPECT_EQ(p.x, -3);
    EXPECT_EQ(p.y, 7);
    EXPECT_EQ(p.z, -9);
    const kPoint3d64f q = Qvl::GetItem<kPoint3d64f>(10, 20, 4, offset, scale);
    EXPECT_NEAR(q.x, 2.0, 1e-12);
    EXPECT_NEAR(q.y, 6.0, 1e-12);
    EXPECT_NEAR(q.z, 5.0, 1e-12);
}

TEST_F(PointItemsTest, ReceiverStartsEmptyWithOneNullList)
{
    Qvl::ParallelReceiver_GetPointsFromROI r;
    EXPECT_TRUE(r.mask.IsNull());
    EXPECT_EQ(r.rect, nullptr);
    EXPECT_EQ(r.offset, nullptr);
    EXPECT_EQ(r.scale, nullptr);
    ASSERT_NE(r.lists, nullptr);
    ASSERT_EQ(r.lists->size(), 1u);
    EXPECT_TRUE((*r.lists)[0].IsNull());
    // Lists and mask that it holds go with it.
    r.mask = Bytes(2, 2, {1, 0, 0, 1});
    r.lists->resize(3);
    // Only the middle of the three entries gets a list, so the receiver is destroyed with null and
    // filled handles side by side.
    ASSERT_EQ(kArrayList_Construct((*r.lists)[1].Ref(), kTypeOf(k16s), 4, kNULL), kOK);
}

TEST_F(PointItemsTest, DefaultSlicingOnALargeRegion)
{
    // One slice per worker of the pool, as in production, over a region of many rows.
    ASSERT_EQ(kParallel_SetSliceCount(0), kOK);
    const int rows = 240, columns = 180;
    Lcg g(77);
    std::vector<short> heights = RandomHeights(g, (size_t)(rows * columns), -32767, 32767, 5);
    Qvl::Surface s;
    s.offset = {0.5, -1.0, 2.0};
    s.scale = {0.05, 0.07, 0.001};
    s.layers.push_back(Heights(rows, columns, heights));
    // Columns 3 to 172 and rows 1 to 235, which leaves a margin on each side of the 180 by 240
    // surface.
    const Rect rect{3, 1, 170, 235};
    std::vector<k8u> cells((size_t)(rect.width * rect.height));
    // The comparison yields 0 or 1, so about 70 percent of the cells are selected with the
    // smallest non-zero value.
    for (k8u& m : cells) m = g.Range(0, 9) < 7;
    Qo::Object<void*> list;
    ASSERT_EQ(kArrayList_Construct(list.Ref(), kTypeOf(kPoint3d32s), 0, kNULL), kOK);
    // No collected cell can equal this item, since its coordinates are negative, so it can be told
    // apart from the results.
    const kPoint3d32s first{-1, -1, 99};
    ASSERT_EQ(kArrayList_Add(list.Get(), &first), kOK);
    Qvl::GetPointsFromROI<kPoint3d32s>(s, rect, Bytes(rect.height, rect.width, cells), list.Address());

    std::vector<kPoint3d32s> want;
    // The reference is built by plain loops in row-major order, which is already the order of the
    // point comparison. Only the collected list needs sorting.
    for (int r = 0; r < rect.height; ++r)
        for (int c = 0; c < rect.width; ++c)
            if (cells[(size_t)(r * rect.width + c)])
            {
                const int x = rect.x + c, y = rect.y + r;
                want.push_back({x, y, heights[(size_t)(y * columns + x)]});
            }
    std::vector<kPoint3d32s> got = Items<kPoint3d32s>(list.Get());
    // One more than expected for the item that was there before. It is checked at the front and
    // removed before the rest is sorted and compared.
    ASSERT_EQ(got.size(), want.size() + 1);
    EXPECT_TRUE(got[0] == first) << "the item already there stays in front";
    got.erase(got.begin());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}
}
