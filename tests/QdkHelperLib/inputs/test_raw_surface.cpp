/* Mean neighbour spacing of raw surfaces. */
#include <QdkHelperLib/QhlRawSurfaceUtils.h>

#include <Qdk/QdkDriver.h>
#include <Qv/QvSurfaceMsg.h>
#include <Qo/QoException.h>
#include <kApi/kArray2.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
/* A raw surface input of kPoint3d16s points from point(c, r). */
struct RawRig
{
    kObject message = kNULL;
    QdkToolInput input = kNULL;
    QdkInputItem item = kNULL;

    RawRig(kSize columns, kSize rows, const std::function<kPoint3d16s(kSize, kSize)>& point)
    {
        EXPECT_EQ(QvSurfaceMsg_Construct(&message, kTypeOf(kPoint3d16s), columns, rows, nullptr), kOK);
        kPoint3d16s* points = static_cast<kPoint3d16s*>(kArray2_Data(QvSurfaceMsg_PointsArray(message)));
        for (kSize r = 0; r < rows; ++r)
            for (kSize c = 0; c < columns; ++c) points[r * columns + c] = point(c, r);
        EXPECT_EQ(QdkToolInput_Construct(&input, kNULL, nullptr), kOK);
        EXPECT_EQ(QdkToolInput_AddItem(input, 0, 0, message, kNULL, kNULL, &item), kOK);
    }
    ~RawRig()
    {
        kObject_Destroy(input);
        kObject_Destroy(message);
    }
};

kPoint3d16s Grid(kSize c, kSize r)
{
    return kPoint3d16s{static_cast<k16s>(-300 + 50 * c), static_cast<k16s>(1000 + 40 * r), 5};
}

/* Expects the spacing call to throw -999 from this unit. */
void ExpectNotFound(QdkRawSurfaceInput input, int& x, int& y)
{
    try
    {
        QhlRawSurfaceAverageSpacingXAndY(input, x, y);
        ADD_FAILURE() << "no exception";
    }
    catch (const Qo::Exception& e)
    {
        EXPECT_EQ(e.Status(), kERROR_NOT_FOUND);
        EXPECT_STREQ(e.File(), "QdkHelperLib/QhlRawSurfaceUtils");
        EXPECT_STREQ(e.Function(), "QhlRawSurfaceAverageSpacingXAndY");
    }
}
}

TEST(RawSpacing, RegularGrid)
{
    RawRig rig(6, 5, Grid);
    int x = 0, y = 0;
    QhlRawSurfaceAverageSpacingXAndY(rig.item, x, y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 40);
}

TEST(RawSpacing, PairsStartInsideTheLastRowAndColumnAtValidPoints)
{
    // 3 x 3: steps of the last row and of the last column would pull the means to 1000 if they
    // started pairs; the null point (1, 0) starts none and ends none.
    //   row 0: x  0, [null], 20       y 0 0 0
    //   row 1: x  0, 10, 20           y 30 30 30
    //   row 2: x  0, 1000, 3000       y 60 60 2000
    auto point = [](kSize c, kSize r) {
        static const k16s xs[3][3] = {{0, 0, 20}, {0, 10, 20}, {0, 1000, 3000}};
        static const k16s ys[3][3] = {{0, 0, 0}, {30, 30, 30}, {60, 60, 2000}};
        k16s z = (c == 1 && r == 0) ? k16S_NULL : 7;
        return kPoint3d16s{xs[r][c], ys[r][c], z};
    };
    RawRig rig(3, 3, point);
    int x = 0, y = 0;
    QhlRawSurfaceAverageSpacingXAndY(rig.item, x, y);
    // x pairs: (0,1)-(1,1) 10 and (1,1)-(2,1) 10: row 0 has none (null start, null end).
    EXPECT_EQ(x, 10);
    // y pairs: (0,0)-(0,1) 30, (0,1)-(0,2) 30, (1,1)-(1,2) 30; the last column starts none, the
    // null point none; a pair may end in the last row.
    EXPECT_EQ(y, 30);
}

TEST(RawSpacing, MeansRoundHalfAwayFromZero)
{
    // x steps -2 and -3 (mean -2.5), y steps 2 and 3 (mean 2.5), each over a 3 x 2 surface.
    auto point = [](kSize c, kSize r) {
        static const k16s xs[2][3] = {{0, -2, -5}, {0, -3, -6}};
        static const k16s ys[2][3] = {{0, 0, 0}, {2, 3, 9}};
        return kPoint3d16s{xs[r][c], ys[r][c], 1};
    };
    RawRig rig(3, 2, point);
    int x = 0, y = 0;
    QhlRawSurfaceAverageSpacingXAndY(rig.item, x, y);
    EXPECT_EQ(x, -3);
    EXPECT_EQ(y, 3);
}

TEST(RawSpacing, ThrowsWithoutPairs)
{
    int x = 123, y = 456;
    RawRig oneRow(5, 1, Grid);
    ExpectNotFound(oneRow.item, x, y);
    RawRig oneColumn(1, 5, Grid);
    ExpectNotFound(oneColumn.item, x, y);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 456);

    // Horizontal pairs only: spacingX is written before the vertical check throws.
    auto rowsApart = [](kSize c, kSize r) {
        kPoint3d16s p = Grid(c, r);
        if ((r == 1 && c < 2) || (r == 0 && c == 2)) p.z = k16S_NULL;
        return p;
    };
    // 3 x 2: row 0 has (0)-(1) valid, (2) null; row 1 (0), (1) null: the only vertical candidates
    // (0,0)-(0,1) and (1,0)-(1,1) end at nulls.
    RawRig horizontalOnly(3, 2, rowsApart);
    ExpectNotFound(horizontalOnly.item, x, y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 456);

    ExpectNotFound(kNULL, x, y);
}
