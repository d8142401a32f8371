/* Default regions inside a measurement range, and plane equations. */
#include "FlexTestUtils.h"

#include <QdkHelperLib/QhlStatsUtils.h>
#include <Qdk/QdkToolInput.h>
#include <kApi/kObject.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace flextest;

namespace
{
/* The first data source of a sensor with this measurement range. */
struct Source
{
    // The sensor must stay declared before info: members are built in declaration order, and info
    // is looked up in the finished sensor.
    QdkSensorInfo sensor;
    QdkDataInfo info;
    explicit Source(const QdkRegion3d64f& range) : sensor(MakeSensor(range)), info(QdkSensorInfo_DataSource(sensor, 0)) {}
    ~Source() { kObject_Destroy(sensor); }
};

// Checks a whole region. zAngle is compared with exactly 0, since no caller asks for a rotated
// region.
void ExpectRegion(const QdkRegion3d64f& r, double x, double y, double z, double width, double length, double height)
{
    EXPECT_DOUBLE_EQ(r.x, x);
    EXPECT_DOUBLE_EQ(r.y, y);
    EXPECT_DOUBLE_EQ(r.z, z);
    EXPECT_DOUBLE_EQ(r.width, width);
    EXPECT_DOUBLE_EQ(r.length, length);
    EXPECT_DOUBLE_EQ(r.height, height);
    EXPECT_EQ(r.zAngle, 0.0);
}
}

TEST(DefaultRegions, RegionInitClearsAndStores)
{
    // The nines make a field that is not written show up, above all zAngle, which has no argument
    // of its own.
    QdkRegion3d64f r = {9, 9, 9, 9, 9, 9, 9};
    QhlRegionInit(&r, 1, 2, 3, 4, 5, 6);
    ExpectRegion(r, 1, 2, 3, 4, 5, 6);
}

TEST(DefaultRegions, SquareCentredOnTheOrigin)
{
    // The range spans 100 by 60 by 14 about the origin. With no grid the side is half the shorter
    // of width and length, 60 / 2 = 30, so the corner lies at -15; z and height are the full
    // range.
    Source source({-50, -30, -7, 100, 60, 14, 0});
    QdkRegion3d64f r = {9, 9, 9, 9, 9, 9, 9};
    QhlDefaultRegionInit(source.info, &r, 0, 0, 0, 0);
    ExpectRegion(r, -15, -15, -7, 30, 30, 14);
    // Either count below 1 is no grid.
    QhlDefaultRegionInit(source.info, &r, 3, 0, 1, 1);
    ExpectRegion(r, -15, -15, -7, 30, 30, 14);
}

TEST(DefaultRegions, GridCellsAreCentredInTheRange)
{
    Source source({-50, -30, -7, 100, 60, 14, 0});
    // Each region takes two cells with one cell of gap around it, so 2 columns need 3 * 2 + 1 = 7
    // cells and 1 row needs 3 * 1 + 1 = 4. The smaller quotient, about 14.29 against 15, keeps
    // both directions inside the range.
    const double cell = 100.0 / 7;   // min(100 / 7, 60 / 4)
    const double y = -30 + (60 - 4 * cell) / 2 + cell;
    struct Case
    {
        int indexX, indexY;
        double x, y;
    };
    // Index 3 of 2 columns ends in the last column, and row 5 of 1 in the only row. A negative
    // index in either direction gives up the cell position and centres the region, at -cell, but
    // keeps the grid's size.
    for (Case c : {Case{0, 0, -50 + cell, y}, Case{1, 0, -50 + 4 * cell, y}, Case{3, 0, -50 + 4 * cell, y},
                   Case{0, 5, -50 + cell, y}, Case{-1, 0, -cell, -cell}, Case{1, -2, -cell, -cell}})
    {
        SCOPED_TRACE(std::to_string(c.indexX) + "," + std::to_string(c.indexY));
        QdkRegion3d64f r;
        QhlDefaultRegionInit(source.info, &r, 2, 1, c.indexX, c.indexY);
        ExpectRegion(r, c.x, c.y, -7, 2 * cell, 2 * cell, 14);
    }
}

TEST(DefaultRegions, ProfileRegions)
{
    // Half the shorter of width 80 and height 20 gives 10; the length of 5 plays no part in a
    // profile region.
    Source source({-40, 0, -10, 80, 5, 20, 0});
    QdkProfileRegion64f r = {9, 9, 9, 9};
    QhlDefaultProfileRegionInit(source.info, &r, 0, 0, 0, 0);
    EXPECT_EQ(r.x, -5.0);
    EXPECT_EQ(r.z, -5.0);
    EXPECT_EQ(r.width, 10.0);
    EXPECT_EQ(r.height, 10.0);

    // A 3 by 1 grid: cell = min(80 / 10, 20 / 4) = 5, the 10-cell block along x is 50 of 80 wide.
    QhlDefaultProfileRegionInit(source.info, &r, 3, 1, 2, 0);
    EXPECT_DOUBLE_EQ(r.width, 10);
    EXPECT_DOUBLE_EQ(r.height, 10);
    // Half of the 30 left over goes before the block, and column 2 starts after 1 + 3 * 2 = 7
    // cells: -40 + 15 + 35 = 10.
    EXPECT_DOUBLE_EQ(r.x, -40 + 15 + 5 * 7);
    EXPECT_DOUBLE_EQ(r.z, -10 + 0 + 5);
    QhlDefaultProfileRegionInit(source.info, &r, 3, 1, 0, -1);
    EXPECT_DOUBLE_EQ(r.x, -5);
    EXPECT_DOUBLE_EQ(r.z, -5);
}

TEST(PlaneEquations, SignedDistance)
{
    QhlPlane plane;
    // The normal is used as given, not scaled to unit length: d = -(0 * 1 + 0 * 2 + 2 * 3) = -6.
    QhlToPlane3d(&plane, kPlane3d64f{{1, 2, 3}, {0, 0, 2}});
    EXPECT_EQ(plane.a, 0.0);
    EXPECT_EQ(plane.b, 0.0);
    EXPECT_EQ(plane.c, 2.0);
    EXPECT_EQ(plane.d, -6.0);
    EXPECT_EQ(QhlSignedDistance(plane, kPoint3d64f{5, 5, 3}), 0.0);
    EXPECT_EQ(QhlSignedDistance(plane, kPoint3d64f{5, 5, 4.5}), 3.0);   // twice the distance of 1.5

    QhlToPlane3d(&plane, kPlane3d64f{{1, 1, 1}, {1, 1, 1}});
    // The origin lies on the side the normal points away from, hence the negative sign.
    EXPECT_DOUBLE_EQ(QhlSignedDistance(plane, kPoint3d64f{0, 0, 0}), -3.0);
}

TEST(PlaneEquations, VerticalIntersection)
{
    kPoint3d64f p = {3, 4, 0};
    QhlPlaneVerticalIntersect64(kPlane3d64f{{0, 0, 5}, {0, 0, 1}}, &p);
    EXPECT_EQ(p.x, 3.0);
    EXPECT_EQ(p.y, 4.0);
    EXPECT_EQ(p.z, 5.0);

    kPoint3d64f q = {3, 4, 1};
    // This plane is parallel to z, so a vertical line has no single crossing point and z keeps its
    // value.
    QhlPlaneVerticalIntersect64(kPlane3d64f{{0, 0, 5}, {1, 0, 0}}, &q);
    EXPECT_EQ(q.z, 1.0);

    // A tilted plane: a point at z = 0 lands on it; an offset z is carried along.
    const kPlane3d64f tilted = {{1, -2, 0.5}, {0.2, -0.3, 0.9}};
    for (double z0 : {0.0, 2.0})
    {
        kPoint3d64f t = {4, 7, z0};
        QhlPlaneVerticalIntersect64(tilted, &t);
        // Taking z0 off again leaves the height of the plane itself, which must satisfy the plane
        // equation.
        double onPlane = 0.2 * (t.x - 1) - 0.3 * (t.y + 2) + 0.9 * (t.z - z0 - 0.5);
        EXPECT_NEAR(onPlane, 0.0, 1e-12);
    }

    kPoint3d32f f = {4, 7, 0.25f};
    QhlPlaneVerticalIntersect32(tilted, &f);
    double quotient = (0.2 * 4 - 0.3 * 7 - (0.2 * 1 + 0.3 * 2 + 0.9 * 0.5)) / 0.9;
    // The quotient is (-1.3 - 1.25) / 0.9, about -2.833. It is narrowed to float before the
    // subtraction, and the exact comparison depends on that order.
    EXPECT_EQ(f.z, 0.25f - (float)quotient);
    kPoint3d32f g = {4, 7, 0.25f};
    QhlPlaneVerticalIntersect32(kPlane3d64f{{0, 0, 0}, {1, 1, 0}}, &g);
    EXPECT_EQ(g.z, 0.25f);
}
