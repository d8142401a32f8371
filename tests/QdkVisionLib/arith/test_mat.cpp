/*
 * Checks qvlMat by cutting regions out of small surface messages and comparing the cells with
 * values worked out by hand or by OpenCV. A Message fills its cells with known signed heights; the
 * matrix under test stores them moved up by 32768 as unsigned 16-bit values, which leaves 0 for
 * null heights and for cells outside the message. The Message owns its handle and stays in scope
 * while matrices are built from it. The failure test arms faults by function name and call number
 * and resets them before it checks results. The static region functions come last and work on
 * plain boxes in mm.
 */
#include <QdkVisionLib/Mat.h>

#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray2.h>
#include <kApi/kObject.h>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace
{
/* A message of `width` x `length` cells with height (r * 100 + c) unless given. */
struct Message
{
    QvSurfaceMsg msg = nullptr;

    // The ASSERT macros of gtest cannot be used in a constructor, so a failed call is recorded
    // here and construction goes on.
    Message(int width, int length, kPoint3d64f offset, kPoint3d64f scale)
    {
        EXPECT_EQ(QvSurfaceMsg_Construct(&msg, kTypeOf(k16s), width, length, kNULL), kOK);
        EXPECT_EQ(QvSurfaceMsg_SetOffset(msg, &offset), kOK);
        EXPECT_EQ(QvSurfaceMsg_SetScale(msg, &scale), kOK);
        // With fewer than 100 columns no two cells share a height, so a shifted or transposed copy
        // shows up. The largest message used, 43 x 29, ends at 2842, well within a short.
        for (int r = 0; r < length; ++r)
            for (int c = 0; c < width; ++c) Set(r, c, (short)(r * 100 + c));
    }
    ~Message() { kObject_Destroy(msg); }

    void Set(int r, int c, short h) { *(short*)kArray2_At(QvSurfaceMsg_PointsArray(msg), r, c) = h; }
    // Wraps the message's own memory without copying, with array dimension 0 as the rows; the
    // result must not outlive the message.
    cv::Mat Heights() const
    {
        kArray2 a = QvSurfaceMsg_PointsArray(msg);
        return cv::Mat((int)kArray2_Length(a, 0), (int)kArray2_Length(a, 1), CV_16SC1, kArray2_Data(a));
    }
};

// The default band runs from -1e9 to 1e9 mm, so a test that passes no z and depth is not limited
// by height.
Qvl::Region3d<double> Box(double x, double y, double w, double h, double z = -1e9, double d = 2e9)
{
    Qvl::Region3d<double> r;
    r.x = x;
    r.y = y;
    r.width = w;
    r.height = h;
    r.z = z;
    r.depth = d;
    return r;
}

/* The message cells [r0, r0 + rows) x [c0, c0 + columns) moved up by 32768, with OpenCV. */
cv::Mat Expected(const Message& m, int c0, int r0, int columns, int rows)
{
    cv::Mat wide;
    m.Heights()(cv::Rect(c0, r0, columns, rows)).convertTo(wide, CV_32S);
    // The sum is taken in 32 bits because 16-bit signed values would saturate at 32767: height 102
    // has to become 32870. The range -32768 .. 32767 lands on 0 .. 65535, which fits CV_16U
    // exactly.
    wide += 32768;
    cv::Mat out;
    wide.convertTo(out, CV_16U);
    return out;
}

bool Same(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type are compared first, as OpenCV throws when asked to compare matrices that
    // differ in them.
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

unsigned short At(const qvlMat& m, int r, int c) { return m.GetMat().at<unsigned short>(r, c); }
}

TEST(QvlMat, GridOfARegion)
{
    Message m(20, 8, {100, 50, 3}, {1, 1, 0.5});
    // 10.4 mm wide from 2.7 mm in: 10 columns from column 2.
    Qvl::Region3d<double> region = Box(102.7, 51.0, 10.4, 3.0);
    qvlMat mat(m.msg, 0, &region, 0, 0);
    EXPECT_EQ(mat.GetSize(), cv::Size(10, 3));
    // The offset snaps to the first kept cell, 100 + 2 * 1 = 102 and not 102.7, so that cell (0,
    // 0) still maps to its own position.
    EXPECT_DOUBLE_EQ(mat.offset.x, 102.0);
    EXPECT_DOUBLE_EQ(mat.offset.y, 51.0);
    EXPECT_DOUBLE_EQ(mat.offset.z, 3.0);
    EXPECT_EQ(mat.scale.z, 0.5);
    EXPECT_EQ(mat.flag, 1);
    EXPECT_TRUE(Same(mat.GetMat(), Expected(m, 2, 1, 10, 3)));
    EXPECT_EQ(region.width, 10.4);   // the region is only read
}

TEST(QvlMat, LastColumnAndRowOfTheMessageAreKept)
{
    // 43 x 0.1 mm: the extent divided back by the step is just below 43.
    Message m(43, 29, {0, 0, 0}, {0.1, 0.1, 1});
    Qvl::Region3d<double> whole;
    qvlMat::GetRegionFromMsg(m.msg, 0, &whole);
    qvlMat mat(m.msg, 0, &whole, 0, 0);
    // Plain truncation of that quotient would give 42 columns and lose the last one.
    ASSERT_EQ(mat.GetSize(), cv::Size(43, 29));
    EXPECT_TRUE(Same(mat.GetMat(), Expected(m, 0, 0, 43, 29)));
    EXPECT_NE(At(mat, 28, 42), 0);
}

TEST(QvlMat, OutsideTheMessage)
{
    Message m(5, 4, {0, 0, 0}, {1, 1, 1});
    // Unclipped, reaching two columns and a row past the edge: those cells are 0.
    Qvl::Region3d<double> over = Box(3, 2, 4, 3);
    qvlMat unclipped(m.msg, 0, &over, 0, 1);
    ASSERT_EQ(unclipped.GetSize(), cv::Size(4, 3));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
        {
            // The region covers message columns 3 .. 6 and rows 2 .. 4, of which only columns 3, 4
            // and rows 2, 3 exist. Cell (0, 0) is height 203, stored as 32971.
            const bool inside = 3 + c < 5 && 2 + r < 4;
            if (inside) EXPECT_EQ(At(unclipped, r, c), (unsigned short)((2 + r) * 100 + 3 + c + 32768));
            else EXPECT_EQ(At(unclipped, r, c), 0) << r << "," << c;
        }

    // Clipped to the message, the same region keeps only the cells inside.
    qvlMat clipped(m.msg, 0, &over, 0, 0);
    EXPECT_EQ(clipped.GetSize(), cv::Size(2, 2));

    // Starting before the message, unclipped: truncation toward zero, cells before it are 0.
    Qvl::Region3d<double> before = Box(-2, 0, 4, 1);
    qvlMat early(m.msg, 0, &before, 0, 1);
    ASSERT_EQ(early.GetSize(), cv::Size(4, 1));
    EXPECT_EQ(early.offset.x, -2.0);
    // The four columns are message columns -2 .. 1, so index 2 is column 0. Its height 0 is stored
    // as 32768, which tells a real zero height from a missing cell.
    EXPECT_EQ(At(early, 0, 1), 0);
    EXPECT_EQ(At(early, 0, 2), 32768);

    // Wholly outside with clipping: no array.
    Qvl::Region3d<double> away = Box(50, 50, 3, 3);
    qvlMat none(m.msg, 0, &away, 0, 0);
    EXPECT_EQ(none.array, nullptr);
    EXPECT_EQ(none.GetSize(), cv::Size(0, 0));
    EXPECT_TRUE(none.GetMat().empty());
    EXPECT_TRUE(none.GetMat(cv::Size(1, 1)).empty());

    // A null message leaves an empty object.
    qvlMat nothing(nullptr, 0, &over, 0, 0);
    EXPECT_EQ(nothing.array, nullptr);
    // The scale stays 0 without a message, while flag starts at 1 just as it does with one.
    EXPECT_EQ(nothing.scale.x, 0.0);
    EXPECT_EQ(nothing.flag, 1);
}

TEST(QvlMat, HeightBandAndNulls)
{
    Message m(6, 1, {0, 0, 0}, {1, 1, 1});
    // 9 and 21 lie one step outside the raw limits 10 and 20, which are themselves kept; -32768 is
    // the null height.
    const short h[6] = {9, 10, 20, 21, -32768, 15};
    for (int c = 0; c < 6; ++c) m.Set(0, c, h[c]);
    // Band 10.7 .. 19.7: its low end truncated to 10, its high end rounded to 20.
    Qvl::Region3d<double> band = Box(0, 0, 6, 1, 10.7, 9.0);
    qvlMat filtered(m.msg, 0, &band, 1, 0);
    const unsigned short expected[6] = {0, 10 + 32768, 20 + 32768, 0, 0, 15 + 32768};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(At(filtered, 0, c), expected[c]) << c;

    // With the fourth argument 0 the band is ignored, so the 9 stays.
    qvlMat unfiltered(m.msg, 0, &band, 0, 0);
    EXPECT_EQ(At(unfiltered, 0, 0), 9 + 32768);
    EXPECT_EQ(At(unfiltered, 0, 4), 0);   // the null is 0

    // The way back takes off the 32768 again, which turns a stored 0 into -32768, so nulls survive
    // the round trip. The caller owns the returned array and destroys it.
    kArray2 back = unfiltered.GetkArray2Ofk16s();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(kArray2_ItemType(back), kTypeOf(k16s));
    for (int c = 0; c < 6; ++c) EXPECT_EQ(*(short*)kArray2_At(back, 0, c), h[c]);
    kObject_Destroy(back);
}

TEST(QvlMat, ViewsAndDestinations)
{
    Message m(10, 5, {0, 0, 0}, {1, 1, 1});
    Qvl::Region3d<double> whole = Box(0, 0, 10, 5);
    qvlMat mat(m.msg, 0, &whole, 0, 0);
    ASSERT_EQ(mat.GetSize(), cv::Size(10, 5));

    cv::Mat part = mat.GetMat(cv::Size(4, 3));
    EXPECT_EQ(part.rows, 3);
    EXPECT_EQ(part.cols, 4);
    EXPECT_EQ(part.type(), CV_16UC1);
    // The view shares the array, so its row step stays that of all 10 columns, 20 bytes, and not 4
    // * 2 = 8.
    EXPECT_EQ(part.step[0], 10u * 2u);
    EXPECT_EQ((void*)part.data, kArray2_Data(mat.array));
    // A request larger than the array in either direction gives an empty matrix, not a clipped
    // one.
    EXPECT_TRUE(mat.GetMat(cv::Size(11, 1)).empty());
    EXPECT_TRUE(mat.GetMat(cv::Size(1, 6)).empty());

    // The same size reuses the array; another replaces it.
    kArray2 before = mat.array;
    cv::Mat same = mat.GetDestinationMat(cv::Size(10, 5));
    EXPECT_EQ(mat.array, before);
    EXPECT_EQ((void*)same.data, kArray2_Data(before));
    // The array is swapped here, so the earlier views `part` and `same` are not read after this
    // call.
    cv::Mat other = mat.GetDestinationMat(cv::Size(7, 2));
    EXPECT_EQ(mat.GetSize(), cv::Size(7, 2));
    EXPECT_EQ(other.rows, 2);
    EXPECT_EQ(other.cols, 7);
    EXPECT_EQ(kArray2_ItemType(mat.array), kTypeOf(k16u));

    qvlMat empty(nullptr, 0, &whole, 0, 0);
    cv::Mat fresh = empty.GetDestinationMat(cv::Size(3, 4));
    EXPECT_EQ(fresh.rows, 4);
    EXPECT_EQ(fresh.cols, 3);

    // Each side is the smaller of the two: 7 x 2 against 3 x 4 gives 3 x 2, a size neither object
    // has. An object without an array counts as 0 x 0.
    EXPECT_EQ(qvlMat::GetSmallestSize(mat, empty), cv::Size(3, 2));
    qvlMat none(nullptr, 0, &whole, 0, 0);
    EXPECT_EQ(qvlMat::GetSmallestSize(mat, none), cv::Size(0, 0));
    EXPECT_EQ(none.GetkArray2Ofk16s(), nullptr);

    none.SetDestinationParameters(mat);
    EXPECT_EQ(none.scale.x, mat.scale.x);
    EXPECT_EQ(none.array, nullptr);
    // This overload takes the scale first and the offset second.
    none.SetDestinationParameters(kPoint3d64f{2, 3, 4}, kPoint3d64f{5, 6, 7});
    EXPECT_EQ(none.scale.y, 3.0);
    EXPECT_EQ(none.offset.z, 7.0);
}

TEST(QvlMat, CopyMoveAndAssign)
{
    Message m(4, 3, {0, 0, 0}, {1, 1, 1});
    Qvl::Region3d<double> whole = Box(0, 0, 4, 3);
    qvlMat a(m.msg, 0, &whole, 0, 0);
    // Any value but the starting 1 will do: it shows whether copy and move carry the flag over.
    a.flag = 5;

    qvlMat copy(a);
    EXPECT_NE(copy.array, a.array);
    EXPECT_EQ(copy.flag, 5);
    EXPECT_TRUE(Same(copy.GetMat(), a.GetMat()));

    qvlMat empty(nullptr, 0, &whole, 0, 0);
    qvlMat emptyCopy(empty);   // copying an object without data gives one without data
    EXPECT_EQ(emptyCopy.array, nullptr);

    kArray2 held = a.array;
    qvlMat moved(std::move(a));
    EXPECT_EQ(moved.array, held);
    EXPECT_EQ(a.array, nullptr);
    EXPECT_EQ(moved.flag, 5);

    // Assigning releases the target's previous array.
    const kSize live = kObject_LiveCount();
    copy = std::move(moved);
    EXPECT_EQ(copy.array, held);
    EXPECT_EQ(moved.array, nullptr);
    EXPECT_EQ(kObject_LiveCount(), live - 1);
}

TEST(QvlMat, FailedArraysLeaveNoData)
{
    Message m(4, 3, {0, 0, 0}, {1, 1, 1});
    Qvl::Region3d<double> whole = Box(0, 0, 4, 3);
    kFault_Reset();
    // Armed only once the message exists, so that the first construction counted is the one made
    // for the matrix.
    kFault_Arm("kArray2_Construct", 1, kERROR_MEMORY);
    qvlMat a(m.msg, 0, &whole, 0, 0);
    kFault_Reset();
    EXPECT_EQ(a.array, nullptr);
    EXPECT_TRUE(a.GetMat().empty());

    qvlMat b(m.msg, 0, &whole, 0, 0);
    kFault_Arm("xkArray2_Assign", 1, kERROR_MEMORY);
    qvlMat c(b);
    // The count runs on across both calls below: the first construction belongs to
    // GetkArray2Ofk16s, the second to GetDestinationMat.
    kFault_Arm("kArray2_Construct", 1, kERROR_MEMORY);
    kFault_Arm("kArray2_Construct", 2, kERROR_MEMORY);
    kArray2 k16 = b.GetkArray2Ofk16s();
    // 2 x 2 differs from b's 4 x 3, so a new array is needed; when that fails b ends up with none,
    // not with its old one.
    cv::Mat dest = b.GetDestinationMat(cv::Size(2, 2));
    kFault_Reset();
    EXPECT_EQ(c.array, nullptr);
    EXPECT_EQ(k16, nullptr);
    EXPECT_TRUE(dest.empty());
    EXPECT_EQ(b.array, nullptr);
}

TEST(QvlMat, MessageBox)
{
    Message m(8, 6, {1, 2, 3}, {0.5, 0.25, 0.01});
    const kPoint3d64f ref{10, 20, 30};
    ASSERT_EQ(QvSurfaceMsg_SetRefOffset(m.msg, 1, &ref), kOK);
    Qvl::Region3d<double> r;
    r.zAngle = 12;
    // The second argument 1 adds the reference offset: x is 1 + 10 and y is 2 + 20. The angle set
    // above is left as it was.
    qvlMat::GetRegionFromMsg(m.msg, 1, &r);
    EXPECT_DOUBLE_EQ(r.x, 11);
    EXPECT_DOUBLE_EQ(r.y, 22);
    EXPECT_DOUBLE_EQ(r.width, 4);
    EXPECT_DOUBLE_EQ(r.height, 1.5);
    // Raw heights run from -32768 to 32767 at 0.01 each, so the box starts 327.68 below the summed
    // offsets 3 + 30 and covers 65535 steps.
    EXPECT_DOUBLE_EQ(r.z, 33 - 327.68);
    EXPECT_DOUBLE_EQ(r.depth, 655.35);
    EXPECT_EQ(r.zAngle, 12);

    Qvl::Region3d<double> untouched = Box(1, 1, 1, 1);
    qvlMat::GetRegionFromMsg(nullptr, 0, &untouched);
    EXPECT_EQ(untouched.x, 1);
}

TEST(QvlMat, BoxOperations)
{
    struct Case
    {
        const char* what;
        Qvl::Region3d<double> a, b;
        double x, width, y, height, z, depth;   // expected overlap
        double cx, cwidth, cz, cdepth;          // expected container (x and z)
    };
    // An overlap runs from the larger start to the smaller end. In the first case x goes from
    // max(0, 3) = 3 to min(5, 8) = 5, width 2. In the disjoint case it goes from 5 to min(1, 6) =
    // 1, and the negative width -4 is what tells the caller that nothing overlaps. The container
    // takes the smaller start and the larger end, here 0 and 6.
    const Case cases[] = {
        {"overlap of 2 mm", Box(0, 0, 5, 5, 0, 4), Box(3, 1, 5, 2, 1, 10), 3, 2, 1, 2, 1, 3, 0, 8, 0, 11},
        {"inside", Box(0, 0, 10, 10, 0, 10), Box(2, 3, 1, 1, 4, 1), 2, 1, 3, 1, 4, 1, 0, 10, 0, 10},
        {"disjoint", Box(0, 0, 1, 1, 0, 1), Box(5, 0, 1, 1, 0, 1), 5, -4, 0, 1, 0, 1, 0, 6, 0, 1},
    };
    for (const Case& c : cases)
    {
        Qvl::Region3d<double> a = c.a, b = c.b, out;
        a.zAngle = 7;
        qvlMat::ComputeOverlappingRegion(&a, &b, &out);
        EXPECT_DOUBLE_EQ(out.x, c.x) << c.what;
        EXPECT_DOUBLE_EQ(out.width, c.width) << c.what;
        EXPECT_DOUBLE_EQ(out.y, c.y) << c.what;
        EXPECT_DOUBLE_EQ(out.height, c.height) << c.what;
        EXPECT_DOUBLE_EQ(out.z, c.z) << c.what;
        EXPECT_DOUBLE_EQ(out.depth, c.depth) << c.what;
        EXPECT_EQ(out.zAngle, 7) << c.what;   // a's, copied in

        // b as the output: a is the clipping box, the result is the same.
        Qvl::Region3d<double> b2 = c.b;
        // Output and second input are one object here, so the end of a side has to be worked out
        // before its start is overwritten.
        qvlMat::ComputeOverlappingRegion(&a, &b2, &b2);
        EXPECT_DOUBLE_EQ(b2.x, c.x) << c.what;
        EXPECT_DOUBLE_EQ(b2.width, c.width) << c.what;

        Qvl::Region3d<double> box;
        qvlMat::ComputeContainerRegion(&a, &b, &box);
        EXPECT_DOUBLE_EQ(box.x, c.cx) << c.what;
        EXPECT_DOUBLE_EQ(box.width, c.cwidth) << c.what;
        EXPECT_DOUBLE_EQ(box.z, c.cz) << c.what;
        EXPECT_DOUBLE_EQ(box.depth, c.cdepth) << c.what;
    }

    // All three the same: nothing happens.
    Qvl::Region3d<double> self = Box(1, 2, 3, 4);
    qvlMat::ComputeOverlappingRegion(&self, &self, &self);
    EXPECT_EQ(self.width, 3);
}
