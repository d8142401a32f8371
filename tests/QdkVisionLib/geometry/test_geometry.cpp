/*
 * Exercises the geometry library through GoogleTest: shape conversions between 3D and 2D,
 * point-in-sector checks, the corner polygon of a rotated rectangle and the crossings of a
 * horizontal ray with a polygon. Small builders turn plain numbers into shapes and points, and
 * table rows or seeded random loops feed these to the library. Expected values come from
 * hand-worked rows, from closed formulas computed beside the call, or from OpenCV. The tests share
 * only constants and builders, so they can run in any order. Rectangle polygons also serve as
 * input for one ray test, which therefore depends on both functions.
 */
#include <QdkVisionLib/Geometry/Geometry.h>

#include <Qo/QoException.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
const double kPi = 3.14159265358979323846;
// Compared as a string with what the exception reports as its file; it carries no extension, so
// the expectation is a module path rather than a real file name.
const char* const kPath = "QdkVisionLib/Geometry/Geometry";

typedef std::vector<Qvl::Point2d<double>> Polygon;

Qvl::Point2d<double> P(double x, double y)
{
    Qvl::Point2d<double> p;
    p.x = x;
    p.y = y;
    return p;
}

kPoint64f K(double x, double y) { return {x, y}; }

// Angles are in degrees, counter-clockwise from +x. The result is rounded: Polar(0, 0, 1.5, 90)
// gives an x near 1e-16, not 0. Cases that sit exactly on a sector edge therefore use K with
// literal coordinates.
kPoint64f Polar(double cx, double cy, double r, double degrees)
{
    return {cx + r * std::cos(degrees * kPi / 180.0), cy + r * std::sin(degrees * kPi / 180.0)};
}

// The fourth argument is a signed sweep in degrees, not an end angle: Ring(1, 2, 350, 20) runs
// from 350 through 0 to 10.
Qvl::AnnularSector2d<double> Ring(double inner, double outer, double start, double range, double cx = 0.0, double cy = 0.0)
{
    Qvl::AnnularSector2d<double> s;
    s.innerRadius = inner;
    s.outerRadius = outer;
    s.startAngle = start;
    s.angleRange = range;
    s.centerX = cx;
    s.centerY = cy;
    return s;
}

// Lengths are full axes, not semi-axes, and come x before y: an outer pair of 4 and 2 crosses the
// local axes at 2 and 1. The start angle is measured from the local x axis, after the rotation is
// undone.
Qvl::EllipticalSector2d<double> Ellipse(double innerX, double innerY, double outerX, double outerY, double start,
                                        double range, double rotation, double cx = 0.0, double cy = 0.0)
{
    Qvl::EllipticalSector2d<double> s;
    s.innerLengthX = innerX;
    s.innerLengthY = innerY;
    s.outerLengthX = outerX;
    s.outerLengthY = outerY;
    s.startAngle = start;
    s.angleRange = range;
    s.rotation = rotation;
    s.centerX = cx;
    s.centerY = cy;
    return s;
}

// The name passed in is both the failure label and the text the exception must report, so it has
// to match the library's function name exactly. An exception of another type is not caught here;
// it leaves the test body and GoogleTest reports it there.
void ExpectThrows(const std::function<void()>& call, const char* function)
{
    try
    {
        call();
        // Reached only when the call returns normally. ADD_FAILURE records a non-fatal failure, so
        // the remaining calls of the test still run.
        ADD_FAILURE() << function << " did not throw";
    }
    catch (const Qo::Exception& e)
    {
        EXPECT_EQ(e.Status(), kERROR_PARAMETER) << function;
        EXPECT_STREQ(e.File(), kPath) << function;
        EXPECT_STREQ(e.Function(), function);
    }
}
}

/* ---- conversions --------------------------------------------------------------------------- */

TEST(ShapeConversions, NullDestinationThrows)
{
    const Qvl::Region3d<double> r3;
    const Qvl::Region2d<double> r2;
    const Qvl::AnnularSector3d<double> a3;
    const Qvl::AnnularSector2d<double> a2;
    const Qvl::EllipticalSector3d<double> e3;
    const Qvl::EllipticalSector2d<double> e2;
    // Two points each, so that the null destination is the only unusual input and an empty source
    // cannot be what triggers the exception.
    const std::vector<Qvl::Point3d<double>> p3(2);
    const Polygon p2(2);

    ExpectThrows([&] { Qvl::Rect3dTo2d(r3, nullptr); }, "Rect3dTo2d");
    ExpectThrows([&] { Qvl::Rect2dTo3d(r2, nullptr); }, "Rect2dTo3d");
    ExpectThrows([&] { Qvl::AnnularSector3dTo2d(a3, nullptr); }, "AnnularSector3dTo2d");
    ExpectThrows([&] { Qvl::AnnularSector2dTo3d(a2, nullptr); }, "AnnularSector2dTo3d");
    ExpectThrows([&] { Qvl::EllipticalSector3dTo2d(e3, nullptr); }, "EllipticalSector3dTo2d");
    ExpectThrows([&] { Qvl::EllipticalSector2dTo3d(e2, nullptr); }, "EllipticalSector2dTo3d");
    ExpectThrows([&] { Qvl::Polygon3dTo2d(p3, nullptr); }, "Polygon3dTo2d");
    ExpectThrows([&] { Qvl::Polygon2dTo3d(p2, nullptr); }, "Polygon2dTo3d");
    ExpectThrows([&] { Qvl::ExtractPolygonFromRect(r2, nullptr); }, "ExtractPolygonFromRect");
}

TEST(ShapeConversions, RectanglesCopyAndSetHeightFields)
{
    Qvl::Region3d<double> box;
    // Each field gets a different number, so two swapped fields show up as a mismatch.
    box.x = 1; box.y = 2; box.width = 3; box.height = 4; box.zAngle = 5; box.z = 6; box.depth = 7;
    Qvl::Region2d<double> flat;
    Qvl::Rect3dTo2d(box, &flat);
    EXPECT_EQ(flat.x, 1); EXPECT_EQ(flat.y, 2); EXPECT_EQ(flat.width, 3); EXPECT_EQ(flat.height, 4); EXPECT_EQ(flat.zAngle, 5);

    Qvl::Region3d<double> back;
    // Preset to non-zero values so that the zeros expected below must have been written by the
    // conversion, not left over from construction.
    back.z = 99; back.depth = 99;
    Qvl::Rect2dTo3d(flat, &back);
    EXPECT_EQ(back.x, 1); EXPECT_EQ(back.y, 2); EXPECT_EQ(back.width, 3); EXPECT_EQ(back.height, 4); EXPECT_EQ(back.zAngle, 5);
    EXPECT_EQ(back.z, 0); EXPECT_EQ(back.depth, 0);
}

TEST(ShapeConversions, SectorsCopyAndSetHeightFields)
{
    Qvl::AnnularSector3d<double> a3;
    a3.innerRadius = 1; a3.outerRadius = 2; a3.startAngle = 3; a3.angleRange = 4; a3.z = 5; a3.depth = 6;
    a3.centerX = 7; a3.centerY = 8; a3.centerZ = 9;
    Qvl::AnnularSector2d<double> a2;
    Qvl::AnnularSector3dTo2d(a3, &a2);
    EXPECT_EQ(a2.innerRadius, 1); EXPECT_EQ(a2.outerRadius, 2); EXPECT_EQ(a2.startAngle, 3); EXPECT_EQ(a2.angleRange, 4);
    EXPECT_EQ(a2.centerX, 7); EXPECT_EQ(a2.centerY, 8);
    // Starts as a copy of a3, so z, depth and centerZ hold 5, 6 and 9 before the call; the zeros
    // expected below show that the 2D to 3D direction resets them.
    Qvl::AnnularSector3d<double> a3b = a3;
    Qvl::AnnularSector2dTo3d(a2, &a3b);
    EXPECT_EQ(a3b.innerRadius, 1); EXPECT_EQ(a3b.outerRadius, 2); EXPECT_EQ(a3b.startAngle, 3); EXPECT_EQ(a3b.angleRange, 4);
    EXPECT_EQ(a3b.centerX, 7); EXPECT_EQ(a3b.centerY, 8);
    EXPECT_EQ(a3b.z, 0); EXPECT_EQ(a3b.depth, 0); EXPECT_EQ(a3b.centerZ, 0);

    Qvl::EllipticalSector3d<double> e3;
    e3.innerLengthY = 1; e3.innerLengthX = 2; e3.outerLengthY = 3; e3.outerLengthX = 4; e3.startAngle = 5;
    e3.angleRange = 6; e3.rotation = 7; e3.z = 8; e3.depth = 9; e3.centerX = 10; e3.centerY = 11; e3.centerZ = 12;
    Qvl::EllipticalSector2d<double> e2;
    Qvl::EllipticalSector3dTo2d(e3, &e2);
    EXPECT_EQ(e2.innerLengthY, 1); EXPECT_EQ(e2.innerLengthX, 2); EXPECT_EQ(e2.outerLengthY, 3); EXPECT_EQ(e2.outerLengthX, 4);
    EXPECT_EQ(e2.startAngle, 5); EXPECT_EQ(e2.angleRange, 6); EXPECT_EQ(e2.rotation, 7);
    EXPECT_EQ(e2.centerX, 10); EXPECT_EQ(e2.centerY, 11);
    // Same arrangement as for the annular sector: 8, 9 and 12 must be overwritten with 0.
    Qvl::EllipticalSector3d<double> e3b = e3;
    Qvl::EllipticalSector2dTo3d(e2, &e3b);
    EXPECT_EQ(e3b.innerLengthY, 1); EXPECT_EQ(e3b.innerLengthX, 2); EXPECT_EQ(e3b.outerLengthY, 3); EXPECT_EQ(e3b.outerLengthX, 4);
    EXPECT_EQ(e3b.startAngle, 5); EXPECT_EQ(e3b.angleRange, 6); EXPECT_EQ(e3b.rotation, 7);
    EXPECT_EQ(e3b.centerX, 10); EXPECT_EQ(e3b.centerY, 11);
    EXPECT_EQ(e3b.z, 0); EXPECT_EQ(e3b.depth, 0); EXPECT_EQ(e3b.centerZ, 0);
}

TEST(ShapeConversions, PolygonsReplaceTheDestination)
{
    std::vector<Qvl::Point3d<double>> p3(3);
    for (int i = 0; i < 3; ++i) { p3[i].x = i; p3[i].y = 10 + i; p3[i].z = 20 + i; }
    // Longer than the source on purpose. Appending would give seven points and overwriting in
    // place would leave four; only a real replacement gives three.
    Polygon p2 = {P(-1, -1), P(-2, -2), P(-3, -3), P(-4, -4)};
    Qvl::Polygon3dTo2d(p3, &p2);
    ASSERT_EQ(p2.size(), 3u);
    for (int i = 0; i < 3; ++i) { EXPECT_EQ(p2[i].x, i); EXPECT_EQ(p2[i].y, 10 + i); }

    std::vector<Qvl::Point3d<double>> back(5);
    Qvl::Polygon2dTo3d(p2, &back);
    ASSERT_EQ(back.size(), 3u);
    for (int i = 0; i < 3; ++i) { EXPECT_EQ(back[i].x, i); EXPECT_EQ(back[i].y, 10 + i); EXPECT_EQ(back[i].z, 0); }

    // An empty source is valid input and must empty the destination, which still holds three
    // points here.
    Qvl::Polygon2dTo3d(Polygon(), &back);
    EXPECT_TRUE(back.empty());
}

/* ---- annular sectors ----------------------------------------------------------------------- */

struct RingCase
{
    // Streamed into the failure message, since the loop reports the same source line for each row.
    const char* name;
    Qvl::AnnularSector2d<double> sector;
    kPoint64f point;
    bool inside;
};

// Both circles and both angular edges belong to the sector. The literals are chosen so that the
// borders are exact: (3, 4) has squared length 25 and lies on radius 5, whereas (2.999, 4) falls
// just short of it.
TEST(CheckPointInAnnularSector, Table)
{
    // Angles are compared modulo 360: 350 + 20 covers 350 to 370, so 5 counts as 365 and is
    // inside, and 370 + 20 is the same as 10 to 30. A sweep of 360 or more in either direction is
    // the whole ring, and a sweep of 0 is just the start ray. The centre is expected to have angle
    // 0, so it lies in 0..90 but not in 10..100.
    const RingCase cases[] = {
        {"on inner circle", Ring(5, 10, 0, 360), K(3, 4), true},
        {"inside the hole", Ring(5, 10, 0, 360), K(2.999, 4), false},
        {"on outer circle", Ring(5, 10, 0, 360), K(6, 8), true},
        {"beyond outer circle", Ring(5, 10, 0, 360), K(6, 8.001), false},
        {"on outer circle off centre", Ring(1, 2, 0, 360, 10, -5), K(12, -5), true},
        {"centre, zero inner radius", Ring(0, 2, 0, 90), K(0, 0), true},
        {"centre, angle rule fails", Ring(0, 2, 10, 90), K(0, 0), false},
        {"full ring 360", Ring(1, 2, 123, 360), Polar(0, 0, 1.5, 100), true},
        {"full ring -360", Ring(1, 2, 123, -360), Polar(0, 0, 1.5, 100), true},
        {"full ring 720", Ring(1, 2, -45, 720), Polar(0, 0, 1.5, 250), true},
        {"wrap 350+20 at 355", Ring(1, 2, 350, 20), Polar(0, 0, 1.5, 355), true},
        {"wrap 350+20 at 5", Ring(1, 2, 350, 20), Polar(0, 0, 1.5, 5), true},
        {"wrap 350+20 at 15", Ring(1, 2, 350, 20), Polar(0, 0, 1.5, 15), false},
        {"wrap 350+20 at 345", Ring(1, 2, 350, 20), Polar(0, 0, 1.5, 345), false},
        {"range 0 at start", Ring(1, 2, 0, 0), K(1.5, 0), true},
        {"range 0 just off start", Ring(1, 2, 0, 0), K(1.5, 1e-9), false},
        {"start edge", Ring(1, 2, 0, 90), K(1.5, 0), true},
        {"end edge", Ring(1, 2, 180, 90), K(0, -1.5), true},
        {"negative range end edge", Ring(1, 2, 270, -90), K(-1.5, 0), true},
        {"start beyond 360", Ring(1, 2, 370, 20), Polar(0, 0, 1.5, 20), true},
        {"start beyond 360 outside", Ring(1, 2, 370, 20), Polar(0, 0, 1.5, 5), false},
    };
    for (const RingCase& k : cases)
    {
        EXPECT_EQ(Qvl::CheckPointInAnnularSector(k.sector, k.point), k.inside) << k.name;
    }
}

TEST(CheckPointInAnnularSector, NegativeRangeDescribesTheSameSector)
{
    // -30 over 60 and 30 over -60 both run from 330 through 30 degrees.
    const Qvl::AnnularSector2d<double> a = Ring(1, 2, -30, 60);
    const Qvl::AnnularSector2d<double> b = Ring(1, 2, 30, -60);
    // Samples sit on half degrees, 0.5 to 359.5, so none falls on the edges at 30 and 330, where
    // rounding in Polar could decide the result.
    for (double deg = 0.5; deg < 360.0; deg += 1.0)
    {
        const kPoint64f p = Polar(0, 0, 1.5, deg);
        const bool expected = (deg <= 30.0 || deg >= 330.0);
        EXPECT_EQ(Qvl::CheckPointInAnnularSector(a, p), expected) << deg;
        EXPECT_EQ(Qvl::CheckPointInAnnularSector(b, p), expected) << deg;
    }
}

TEST(CheckPointInAnnularSector, HeightBand)
{
    Qvl::AnnularSector3d<double> s;
    s.innerRadius = 0; s.outerRadius = 2; s.startAngle = 0; s.angleRange = 360;
    // With z = 1 and depth = 2 the closed height band is 1 to 3. The flag checkZ switches the band
    // test on; at 0 the heights -50 and 50 are accepted too.
    s.z = 1.0; s.depth = 2.0; s.centerX = 0; s.centerY = 0; s.centerZ = 0;
    struct Case { double z; int checkZ; bool inside; };
    const Case cases[] = {{1.0, 1, true}, {3.0, 1, true}, {2.0, 1, true}, {0.999, 1, false}, {3.001, 1, false},
                          {-50.0, 0, true}, {50.0, 0, true}};
    for (const Case& k : cases)
    {
        const kPoint3d64f p = {1.0, 0.5, k.z};
        EXPECT_EQ(Qvl::CheckPointInAnnularSector(s, p, k.checkZ), k.inside) << k.z << " " << k.checkZ;
    }
    // The height 2 is inside the band but the radius 3 exceeds 2, so a matching height must not
    // override the planar test.
    const kPoint3d64f outside = {3.0, 0.0, 2.0};
    EXPECT_FALSE(Qvl::CheckPointInAnnularSector(s, outside, 1));
}

/* ---- elliptical sectors -------------------------------------------------------------------- */

struct EllipseCase
{
    const char* name;
    Qvl::EllipticalSector2d<double> sector;
    kPoint64f point;
    bool inside;
};

TEST(CheckPointInEllipticalSector, Table)
{
    // Outer semi-axes 2 (x) and 1 (y), inner 1 and 0.5.
    const Qvl::EllipticalSector2d<double> full = Ellipse(2, 1, 4, 2, 0, 360, 0);
    // Points are judged in the local frame. With rotation 90, (-0.9, 0) becomes (0, 0.9) locally:
    // inside the semi-axis 1 and at 90 degrees, hence within 80..100 but not 0..10. Likewise (1.9,
    // 0) becomes (0, -1.9), which is past that semi-axis. Being inside the inner ellipse excludes
    // a point: (0.5, 0.2) gives 0.25 + 0.16 = 0.41, below 1.
    const EllipseCase cases[] = {
        {"on outer ellipse, x axis", full, K(2, 0), true},
        {"on outer ellipse, y axis", full, K(0, 1), true},
        {"beyond outer ellipse", full, K(0, 1.001), false},
        {"on inner ellipse, x axis", full, K(1, 0), true},
        {"on inner ellipse, y axis", full, K(0, -0.5), true},
        {"inside inner ellipse", full, K(0.5, 0.2), false},
        {"between", full, K(1.5, 0), true},
        {"off centre", Ellipse(2, 1, 4, 2, 0, 360, 0, 10, 20), K(11.5, 20), true},
        // Rotation 90: the local x axis is the global +y axis.
        {"rotation 90, along +y", Ellipse(0, 0, 4, 2, 0, 10, 90), K(0, 1.9), true},
        {"rotation 90, along +x", Ellipse(0, 0, 4, 2, 0, 360, 90), K(1.9, 0), false},
        {"rotation 90, narrow along x", Ellipse(0, 0, 4, 2, 0, 360, 90), K(0.9, 0), true},
        {"rotation 90, angle from local x", Ellipse(0, 0, 4, 2, 80, 20, 90), K(-0.9, 0), true},
        {"rotation 90, angle excluded", Ellipse(0, 0, 4, 2, 0, 10, 90), K(-0.9, 0), false},
        {"wrap 350+20", Ellipse(0, 0, 4, 2, 350, 20, 0), K(1.5, -0.1), true},
        {"centre, zero inner", Ellipse(0, 0, 4, 2, 0, 90, 0), K(0, 0), true},
        // A zero outer axis leaves the segment along the other axis.
        {"degenerate, on segment", Ellipse(0, 0, 0, 4, 0, 360, 0), K(0, 1.5), true},
        {"degenerate, segment end", Ellipse(0, 0, 0, 4, 0, 360, 0), K(0, -2), true},
        {"degenerate, past segment", Ellipse(0, 0, 0, 4, 0, 360, 0), K(0, 3), false},
        {"degenerate, off segment", Ellipse(0, 0, 0, 4, 0, 360, 0), K(1e-9, 1), false},
        {"degenerate both, centre", Ellipse(0, 0, 0, 0, 0, 360, 0), K(0, 0), true},
        {"degenerate both, elsewhere", Ellipse(0, 0, 0, 0, 0, 360, 0), K(0, 1), false},
    };
    for (const EllipseCase& k : cases)
    {
        EXPECT_EQ(Qvl::CheckPointInEllipticalSector(k.sector, k.point), k.inside) << k.name;
    }
}

TEST(CheckPointInEllipticalSector, MatchesClosedFormOnRandomPoints)
{
    // A fixed seed repeats the same run on a given standard library. The engine's output is
    // standardised but the distributions' is not, so another library may test different points.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> d(-6.0, 6.0);
    std::uniform_real_distribution<double> ang(-400.0, 400.0);
    for (int trial = 0; trial < 20000; ++trial)
    {
        // Start and rotation go beyond a full turn in both directions to exercise angle reduction.
        // The halved range stays within 200 degrees either way, so a gap remains outside the
        // sector and both signs of sweep occur.
        const double rot = ang(rng), start = ang(rng), range = ang(rng) / 2.0;
        const Qvl::EllipticalSector2d<double> s = Ellipse(2, 1, 8, 5, start, range, rot, 0.5, -0.25);
        // Braced initialisers evaluate left to right, so x is drawn before y. As function
        // arguments the two draws would have no fixed order.
        const kPoint64f p = {d(rng), d(rng)};
        // Local frame by the inverse rotation, then the polar angle against the sector.
        const double t = -rot * kPi / 180.0;
        const double dx = p.x - 0.5, dy = p.y + 0.25;
        const double u = std::cos(t) * dx - std::sin(t) * dy;
        const double v = std::sin(t) * dx + std::cos(t) * dy;
        // The divisors are squared semi-axes: lengths 8 and 5 give 4² = 16 and 2.5² = 6.25, and
        // lengths 2 and 1 give 1 and 0.25 below.
        const double outer = u * u / 16.0 + v * v / 6.25;
        const double inner = u * u / 1.0 + v * v / 0.25;
        // Within rounding distance of an ellipse, this formula and the library may legitimately
        // disagree, so such points are skipped.
        if (std::fabs(outer - 1.0) < 1e-9 || std::fabs(inner - 1.0) < 1e-9) continue;
        double theta = std::atan2(v, u) * 180.0 / kPi;
        // Normalises a negative sweep to its lower edge: start 30 with range -60 gives lo = -30
        // and a span of 60.
        double lo = range >= 0 ? start : start + range;
        // fmod keeps the sign of the dividend, hence the correction after it: theta = -170 with lo
        // = 20 gives -190, which becomes 170.
        double rel = std::fmod(theta - lo, 360.0);
        if (rel < 0) rel += 360.0;
        const double span = std::fabs(range);
        // The third test is needed because an angle a hair below the lower edge wraps to nearly
        // 360 instead of to nearly 0.
        if (std::fabs(rel) < 1e-7 || std::fabs(rel - span) < 1e-7 || std::fabs(rel - 360.0) < 1e-7) continue;
        const bool angular = span >= 360.0 || rel <= span;
        const bool expected = outer <= 1.0 && inner >= 1.0 && angular;
        // A fatal assertion ends the test at the first mismatch, so one defect does not print
        // thousands of messages; the streamed values are enough to rebuild the sector and point.
        ASSERT_EQ(Qvl::CheckPointInEllipticalSector(s, p), expected)
            << "rot " << rot << " start " << start << " range " << range << " p " << p.x << ", " << p.y;
    }
}

TEST(CheckPointInEllipticalSector, HeightBand)
{
    Qvl::EllipticalSector3d<double> s;
    s.innerLengthY = 0; s.innerLengthX = 0; s.outerLengthY = 2; s.outerLengthX = 4; s.startAngle = 0; s.angleRange = 360;
    // The expected band is z to z + depth, -1 to -0.5. centerZ is set to 7 to show that it does
    // not shift the band.
    s.rotation = 0; s.z = -1.0; s.depth = 0.5; s.centerX = 0; s.centerY = 0; s.centerZ = 7;
    struct Case { double z; int checkZ; bool inside; };
    const Case cases[] = {{-1.0, 1, true}, {-0.5, 1, true}, {-1.0001, 1, false}, {-0.4999, 1, false}, {100.0, 0, true}};
    for (const Case& k : cases)
    {
        const kPoint3d64f p = {1.0, 0.5, k.z};
        EXPECT_EQ(Qvl::CheckPointInEllipticalSector(s, p, k.checkZ), k.inside) << k.z << " " << k.checkZ;
    }
}

/* ---- rectangle corner polygon -------------------------------------------------------------- */

TEST(ExtractPolygonFromRect, MatchesClosedFormRotation)
{
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> pos(-50.0, 50.0);
    std::uniform_real_distribution<double> size(0.0, 20.0);
    // Covers both signs, quarter and half turns, more than one full turn (725), and 1e-6, which is
    // small but still above the threshold below which corners stay unturned.
    std::vector<double> angles = {0.5, -0.5, 30.0, 45.0, 90.0, 180.0, -135.0, 1e-6, 359.0, 725.0};
    for (int i = 0; i < 200; ++i) angles.push_back(std::uniform_real_distribution<double>(-360.0, 360.0)(rng));

    for (double angle : angles)
    {
        Qvl::Region2d<double> r;
        r.x = pos(rng); r.y = pos(rng); r.width = size(rng); r.height = size(rng); r.zAngle = angle;
        // Holds one stale point, so a size of 5 also shows that the old content is dropped.
        Polygon poly = {P(1, 1)};
        Qvl::ExtractPolygonFromRect(r, &poly);
        ASSERT_EQ(poly.size(), 5u);

        // The rectangle turns about its centre, not about (x, y), which is the corner it has
        // before rotation.
        const double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
        const double c = std::cos(angle * kPi / 180.0), s = std::sin(angle * kPi / 180.0);
        // Expected corner order: (x, y), then along the width, then the height, then back, with
        // the first corner repeated to close the outline.
        const double xs[5] = {r.x, r.x + r.width, r.x + r.width, r.x, r.x};
        const double ys[5] = {r.y, r.y, r.y + r.height, r.y + r.height, r.y};
        for (int k = 0; k < 5; ++k)
        {
            const double ex = cx + (xs[k] - cx) * c - (ys[k] - cy) * s;
            const double ey = cy + (xs[k] - cx) * s + (ys[k] - cy) * c;
            EXPECT_NEAR(poly[k].x, ex, 1e-9) << "angle " << angle << " corner " << k;
            EXPECT_NEAR(poly[k].y, ey, 1e-9) << "angle " << angle << " corner " << k;
        }
        // Exact equality, unlike the tolerance above: the closing point must be identical to the
        // first, not a separately rounded near match.
        EXPECT_EQ(poly[4].x, poly[0].x);
        EXPECT_EQ(poly[4].y, poly[0].y);
    }
}

TEST(ExtractPolygonFromRect, TinyAnglesGiveTheExactCorners)
{
    // Below 2^-23 the corners are not turned; at 2^-23 they are.
    for (double angle : {0.0, 1e-8, -1e-8, 1.19e-7})
    {
        Qvl::Region2d<double> r;
        r.x = 0.1; r.y = 0.7; r.width = 0.3; r.height = 0.2; r.zAngle = angle;
        Polygon poly;
        Qvl::ExtractPolygonFromRect(r, &poly);
        ASSERT_EQ(poly.size(), 5u);
        // Written as sums because the comparison is exact: in double, 0.7 + 0.2 is not the same
        // value as the literal 0.9.
        const double xs[5] = {0.1, 0.1 + 0.3, 0.1 + 0.3, 0.1, 0.1};
        const double ys[5] = {0.7, 0.7, 0.7 + 0.2, 0.7 + 0.2, 0.7};
        for (int k = 0; k < 5; ++k)
        {
            EXPECT_EQ(poly[k].x, xs[k]) << angle;
            EXPECT_EQ(poly[k].y, ys[k]) << angle;
        }
    }

    Qvl::Region2d<double> r;
    // The square is huge so that a tiny turn becomes visible: FLT_EPSILON degrees is about 2.08e-9
    // radians, which over the half side 5e5 moves the first corner's x by about 0.001.
    r.x = 0; r.y = 0; r.width = 1e6; r.height = 1e6; r.zAngle = FLT_EPSILON;
    Polygon poly;
    Qvl::ExtractPolygonFromRect(r, &poly);
    EXPECT_NE(poly[0].x, 0.0);
}

TEST(ExtractPolygonFromRect, NegativeAngleTurnsClockwise)
{
    Qvl::Region2d<double> r;
    // Centred on the origin, so the angle and length of a corner can be read directly with atan2
    // and hypot.
    r.x = -1; r.y = -1; r.width = 2; r.height = 2; r.zAngle = -0.5;
    Polygon poly;
    Qvl::ExtractPolygonFromRect(r, &poly);
    // The corner (1, -1) turns clockwise about the origin: its angle goes from -45 to -45.5 degrees.
    const double a = std::atan2(poly[1].y, poly[1].x) * 180.0 / kPi;
    EXPECT_NEAR(a, -45.5, 1e-12);
    EXPECT_NEAR(std::hypot(poly[1].x, poly[1].y), std::sqrt(2.0), 1e-12);
}

/* ---- ray crossings ------------------------------------------------------------------------- */

TEST(RayPolygonIntersect, ShortListsGiveNothing)
{
    // The list is filled beforehand so that an early return for too few points must still clear
    // old crossings; otherwise a caller reusing the list would see stale ones.
    std::vector<double> xs = {1.0, 2.0};
    Qvl::RayPolygonIntersect(P(0, 0), Polygon(), xs, 1);
    EXPECT_TRUE(xs.empty());
    xs = {3.0};
    Qvl::RayPolygonIntersect(P(0, 0), Polygon{P(1, -1)}, xs, 1);
    EXPECT_TRUE(xs.empty());
}

// The expected lists follow a half-open rule: an edge counts at its lower end but not at its upper
// end, and horizontal edges add nothing. A vertex passed through is thus listed once, a local
// bottom twice and a local top not at all, which keeps the parity right. On the square, y = 0
// gives 0 and 4 while y = 4 gives nothing.
TEST(RayPolygonIntersect, Table)
{
    const Polygon diamond = {P(2, 0.5), P(3.5, 2), P(2, 3.5), P(0.5, 2), P(2, 0.5)};
    const Polygon square = {P(0, 0), P(4, 0), P(4, 4), P(0, 4), P(0, 0)};
    // Edges from (0,0) up to (1,3), down to (2,0) and up to (3,3).
    const Polygon zigzag = {P(0, 0), P(1, 3), P(2, 0), P(3, 3), P(4, 0), P(4, -1), P(0, -1), P(0, 0)};
    struct Case
    {
        const char* name;
        Polygon polygon;
        Qvl::Point2d<double> point;
        // Non-zero asks for ascending x; 0 keeps the order of the edges. The square's right side
        // comes before its left, hence 4, 0.
        int sort;
        std::vector<double> expected;
    };
    // Only crossings clearly to the right of the point are listed; one at the point, or 1e-8
    // beyond it, is dropped. The outline is not closed implicitly: the open triangle at y = 2
    // gives 3 from the edge (4, 0)-(2, 4), while a closing edge would have added 1.
    const Case cases[] = {
        {"through two side vertices", diamond, P(0, 2), 1, {0.5, 3.5}},
        {"between side vertices", diamond, P(1, 2), 1, {3.5}},
        {"bottom vertex is an extremum", diamond, P(0, 0.5), 1, {2, 2}},
        {"top vertex is an extremum", diamond, P(0, 3.5), 1, {}},
        {"plain row", square, P(-1, 1), 1, {0, 4}},
        {"on the bottom edge", square, P(-1, 0), 1, {0, 4}},
        {"on the top edge", square, P(-1, 4), 1, {}},
        {"point on an edge is not listed", square, P(0, 2), 1, {4}},
        {"point within epsilon of an edge", square, P(4 - 1e-8, 2), 1, {}},
        {"edge order", square, P(-1, 2), 0, {4, 0}},
        {"sorted", square, P(-1, 2), 1, {0, 4}},
        {"unclosed triangle", Polygon{P(0, 0), P(4, 0), P(2, 4)}, P(-5, 2), 1, {3}},
        // Row y = 0: (0, 0) and (4, 0) are passed through, the valley (2, 0) is an extremum.
        {"zigzag valley row", zigzag, P(-1, 0), 1, {0, 2, 2, 4}},
        {"zigzag valley row inside", zigzag, P(1, 0), 1, {2, 2, 4}},
        {"zigzag peak row", zigzag, P(-1, 3), 1, {}},
        {"zigzag middle", zigzag, P(-1, 1.5), 1, {0.5, 1.5, 2.5, 3.5}},
    };
    for (const Case& k : cases)
    {
        std::vector<double> xs;
        Qvl::RayPolygonIntersect(k.point, k.polygon, xs, k.sort);
        // Fatal on purpose, since the loop below indexes the expected list by the size of the
        // actual one.
        ASSERT_EQ(xs.size(), k.expected.size()) << k.name;
        for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], k.expected[i], 1e-12) << k.name;
    }
}

TEST(RayPolygonIntersect, KeepsListStorage)
{
    std::vector<double> xs;
    // Once capacity is reserved, an unchanged data pointer shows that the list was cleared and
    // refilled in place. Callers that test many points with one list, as the loops further down
    // do, then avoid an allocation per call.
    xs.reserve(64);
    const double* data = xs.data();
    const Polygon square = {P(0, 0), P(4, 0), P(4, 4), P(0, 4), P(0, 0)};
    Qvl::RayPolygonIntersect(P(-1, 1), square, xs, 1);
    EXPECT_EQ(xs.data(), data);
    EXPECT_EQ(xs.size(), 2u);
    EXPECT_GE(xs.capacity(), 64u);
}

TEST(RayPolygonIntersect, RotatedSquareRowThroughItsCornersIsFilled)
{
    // A square of side 2 turned 45 degrees about (2, 2): the row y = 2 runs through both side
    // corners. Every sample of the row inside the diamond must have odd parity.
    Qvl::Region2d<double> r;
    r.x = 1; r.y = 1; r.width = 2; r.height = 2; r.zAngle = 45;
    Polygon poly;
    Qvl::ExtractPolygonFromRect(r, &poly);
    const double half = std::sqrt(2.0);
    std::vector<double> xs;
    // Row 20 is y = 2, the one through the side corners; the other rows cover the plain interior
    // and the empty space above and below the diamond.
    for (int row = 0; row <= 40; ++row)
    {
        const double y = row * 0.1;
        int inside = 0;
        int expectedInside = 0;
        for (int col = 0; col <= 40; ++col)
        {
            const double x = col * 0.1;
            // Strictly inside the diamond |x - 2| + |y - 2| < sqrt(2), off its boundary.
            const double m = std::fabs(x - 2) + std::fabs(y - 2);
            if (std::fabs(m - half) < 1e-6) continue;
            Qvl::RayPolygonIntersect(P(x, y), poly, xs, 1);
            // An odd number of crossings to the right means the sample is inside. Hits are summed
            // so that a bad row produces one message rather than one per column.
            inside += (xs.size() % 2 == 1);
            expectedInside += (m < half);
        }
        EXPECT_EQ(inside, expectedInside) << "row y = " << y;
    }
}

TEST(RayPolygonIntersect, ParityMatchesOpenCvIncludingVertexRows)
{
    // Star-shaped polygons on a quarter-unit lattice (exact in float), so that the rows of the
    // vertices are tested too; points on the boundary are skipped.
    std::mt19937_64 rng(23);
    std::uniform_int_distribution<int> radius(4, 40);
    std::uniform_int_distribution<int> coord(-200, 200);
    for (int shape = 0; shape < 60; ++shape)
    {
        // Gives 3 to 11 vertices; the offset in the angle below shifts the whole shape by 0, 0.3
        // or 0.6 of a step.
        const int n = 3 + shape % 9;
        Polygon poly;
        std::vector<cv::Point2f> contour;
        for (int i = 0; i < n; ++i)
        {
            const double a = 2.0 * kPi * (i + 0.3 * (shape % 3)) / n;
            const double rr = radius(rng);
            // Scaling by 4, rounding and dividing again snaps to quarters. Such values survive the
            // cast to float unchanged, so OpenCV and the library see the same polygon.
            const double x = std::round(rr * std::cos(a) * 4.0) / 4.0;
            const double y = std::round(rr * std::sin(a) * 4.0) / 4.0;
            poly.push_back(P(x, y));
            contour.emplace_back((float)x, (float)y);
        }
        // The first point is repeated only for the library, which needs the closing edge spelled
        // out; OpenCV closes its contour itself.
        poly.push_back(poly.front());

        std::vector<double> xs;
        std::vector<double> rows;
        for (const auto& v : poly) rows.push_back(v.y);
        for (int trial = 0; trial < 400; ++trial)
        {
            const double x = coord(rng) / 4.0;
            // Odd trials reuse a vertex's y, so the ray can run exactly through corners; even
            // trials take a lattice row up to 50 units out, beyond the largest radius of 40.
            const double y = (trial % 2) ? rows[trial % rows.size()] : coord(rng) / 4.0;
            // With the last argument true, OpenCV returns a signed distance: positive inside,
            // negative outside and about 0 on the outline, where neither answer is meaningful and
            // the point is skipped.
            const double d = cv::pointPolygonTest(contour, cv::Point2f((float)x, (float)y), true);
            if (std::fabs(d) < 1e-3) continue;
            // Sorting is left off because only the number of crossings matters for parity.
            Qvl::RayPolygonIntersect(P(x, y), poly, xs, 0);
            EXPECT_EQ(xs.size() % 2 == 1, d > 0) << "shape " << shape << " point " << x << ", " << y;
        }
    }
}
