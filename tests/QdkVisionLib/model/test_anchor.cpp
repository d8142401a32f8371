/*
 * Checks how an anchor, meaning a shift in x, y and z plus an angle in degrees about z, moves
 * regions, sectors, polygons and point lists. Expected positions are either worked by hand or come
 * from a small rotation helper that uses nothing of the functions under test. Any anchor field can
 * be null, and the two rule tables pin down the difference this makes: for a region a null x or y
 * suppresses the turn, while for a point set it counts as 0. The list tests share a fixture that
 * clears injected faults and compares the number of live platform objects before and after, so a
 * leaked list fails the test.
 */
#include "ModelTestUtils.h"

#include <QdkVisionLib/Alignment/Anchor.h>
#include <kApi/kArrayList.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using model_test::SameBits;
using model_test::ThrowsQo;

namespace
{
// The null marker is compared with == throughout, so it has to be an ordinary value that equals
// itself; a NaN would make these checks fail.
const double N = Qvl::GetNull<double>();
// Compared as a whole string with the exception's File(), so it must match exactly, including the
// absence of a file extension.
const char* const kPath = "QdkVisionLib/Alignment/Anchor";

// Independent closed form of p' = Rz(deg) p + t.
void Turn(double deg, double x, double y, double* ox, double* oy)
{
    // Only the rotation is computed here and callers add the shift themselves. Turn(90, 1, 0)
    // gives (0, 1) up to rounding, so positive angles go from +x towards +y.
    const double t = deg * M_PI / 180.0;
    *ox = std::cos(t) * x - std::sin(t) * y;
    *oy = std::sin(t) * x + std::cos(t) * y;
}

bool IsNullZ(const Qvl::Anchor& a)
{
    return a.z == N;
}

// Compares bit patterns instead of values, which also tells -0.0 from 0.0. That suits the case
// where nothing may change at all, not even by a rounding step.
void ExpectSame(const Qvl::Region3d<double>& a, const Qvl::Region3d<double>& b)
{
    EXPECT_TRUE(SameBits(a.x, b.x)) << a.x << " " << b.x;
    EXPECT_TRUE(SameBits(a.y, b.y)) << a.y << " " << b.y;
    EXPECT_TRUE(SameBits(a.width, b.width));
    EXPECT_TRUE(SameBits(a.height, b.height));
    EXPECT_TRUE(SameBits(a.zAngle, b.zAngle)) << a.zAngle << " " << b.zAngle;
    EXPECT_TRUE(SameBits(a.z, b.z)) << a.z << " " << b.z;
    EXPECT_TRUE(SameBits(a.depth, b.depth));
}

// Positions get a tolerance because the cosine of 90 degrees does not come out as exactly 0. Sizes
// are expected to be copied and angles to be plain sums, so those must match exactly.
void ExpectNear(const Qvl::Region2d<double>& a, const Qvl::Region2d<double>& b, double tol = 1e-12)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.zAngle, b.zAngle);
}
}

// A default record has a null position but zero sizes and angles. The zero angle matters: it is a
// set value, so an anchor angle still adds to it even though the position stays null.
TEST(VisionAnchor, RecordDefaults)
{
    const Qvl::Point2d<double> p2;
    const Qvl::Point3d<double> p3;
    EXPECT_EQ(p2.x, N);
    EXPECT_EQ(p2.y, N);
    EXPECT_EQ(p3.z, N);
    // The null marker depends on the element type; for int it is the smallest 32-bit value.
    EXPECT_EQ(Qvl::Point2d<int>().x, INT32_MIN);

    const Qvl::Region2d<double> r2;
    EXPECT_EQ(r2.x, N);
    EXPECT_EQ(r2.y, N);
    EXPECT_EQ(r2.width, 0.0);
    EXPECT_EQ(r2.height, 0.0);
    EXPECT_EQ(r2.zAngle, 0.0);

    const Qvl::Region3d<double> r3;
    EXPECT_EQ(r3.x, N);
    EXPECT_EQ(r3.z, N);
    EXPECT_EQ(r3.zAngle, 0.0);
    EXPECT_EQ(r3.depth, 0.0);

    const Qvl::AnnularSector2d<double> a;
    EXPECT_EQ(a.innerRadius, 0.0);
    EXPECT_EQ(a.angleRange, 0.0);
    EXPECT_EQ(a.centerX, N);
    EXPECT_EQ(a.centerY, N);

    const Qvl::EllipticalSector2d<double> e;
    EXPECT_EQ(e.outerLengthX, 0.0);
    EXPECT_EQ(e.rotation, 0.0);
    EXPECT_EQ(e.centerX, N);

    // The shared records' field order, which callers in other modules rely on.
    const Qvl::Region3d<double> box{1, 2, 3, 4, 5, 6, 7};
    // The initialisers count upwards, so two swapped fields of the same type show up as a wrong
    // number although the code would still compile.
    EXPECT_EQ(box.width, 3);
    EXPECT_EQ(box.zAngle, 5);
    EXPECT_EQ(box.z, 6);
    EXPECT_EQ(box.depth, 7);
    const Qvl::AnnularSector3d<double> a3{1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(a3.z, 5);
    EXPECT_EQ(a3.depth, 6);
    EXPECT_EQ(a3.centerZ, 9);
    const Qvl::EllipticalSector3d<double> e3{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The Y length comes before the X length in these records, so the second value is the inner X
    // length.
    EXPECT_EQ(e3.innerLengthX, 2);
    EXPECT_EQ(e3.rotation, 7);
    EXPECT_EQ(e3.z, 8);
    EXPECT_EQ(e3.centerX, 10);
    EXPECT_EQ(e3.centerZ, 12);
    // The same point function is called below with arrays of both types, so their sizes have to
    // agree. This checks the size alone, not the order of the fields.
    static_assert(sizeof(Qvl::Point3d<double>) == sizeof(kPoint3d64f), "layout of kPoint3d64f");
}

TEST(VisionAnchor, RotateZTranslateXYMatchesClosedForm)
{
    // Columns are x, y, angle in degrees, shift x and shift y. The rows include a negative angle
    // and one beyond two full turns, 720.5, which must act like 0.5.
    const double cases[][5] = {{1, 0, 90, 0, 0}, {3, -2, 30, 1, 2}, {-5, 7, -135, -10, 4}, {2, 2, 720.5, 0.5, 0}};
    for (const auto& c : cases)
    {
        double ex = 0, ey = 0;
        Turn(c[2], c[0], c[1], &ex, &ey);
        double x = 0, y = 0;
        Qvl::RotateZTranslateXY(c[0], c[1], c[2], c[3], c[4], &x, &y);
        EXPECT_NEAR(x, ex + c[3], 1e-12);
        EXPECT_NEAR(y, ey + c[4], 1e-12);
    }
    // Output may alias the input.
    double x = 1, y = 0;
    // The input (1, 0) shows an early overwrite: if y were worked out from the new x, which is
    // about 0, it would come out as 0 instead of 1.
    Qvl::RotateZTranslateXY(x, y, 90, 0, 0, &x, &y);
    EXPECT_NEAR(x, 0.0, 1e-15);
    EXPECT_NEAR(y, 1.0, 1e-15);
}

// Region rule: a missing x or y suppresses the turn of the position; the angle adds when both are set.
TEST(VisionAnchor, RegionRuleTable)
{
    // A region's x and y are a corner, but the turn is about the origin and acts on the centre. So
    // half the size is added before the turn and taken off after it: corner (0, 0) of a 2 by 2
    // region has centre (1, 1), which ends at (9, 1) and gives corner (8, 0). Width and height
    // stay as they are, and the turn shows in zAngle.
    struct Case
    {
        Qvl::Anchor anchor;
        Qvl::Region2d<double> in;
        Qvl::Region2d<double> expected;
    };
    double tx = 0, ty = 0;
    Turn(30, 3.5, 4.5, &tx, &ty);   // centre of {3, 4, 1, 1}
    const Case cases[] = {
        // The worked case: centre (1, 1) turns to (-1, 1) and moves to (9, 1).
        {{10, 0, N, 90}, {0, 0, 2, 2, 0}, {8, 0, 2, 2, 90}},
        {{1, 2, N, 30}, {3, 4, 1, 1, 10}, {tx + 1 - 0.5, ty + 2 - 0.5, 1, 1, 40}},
        // zAngle set, y missing: only x moves, no turn.
        {{10, N, N, 90}, {0, 0, 2, 2, 5}, {10, 0, 2, 2, 95}},
        {{N, 5, N, 30}, {1, 1, 4, 2, 0}, {1, 6, 4, 2, 30}},
        // No angle: a plain shift, angle unchanged.
        {{-3, 7, N, N}, {1, 1, 4, 2, 15}, {-2, 8, 4, 2, 15}},
        {{N, N, 99, N}, {1, 1, 4, 2, 15}, {1, 1, 4, 2, 15}},
        // Only an angle: the position stays, the angle adds, never wrapped.
        {{N, N, N, 20}, {1, 1, 4, 2, 350}, {1, 1, 4, 2, 370}},
        // A null region angle stays null.
        {{10, 0, N, 90}, {0, 0, 2, 2, N}, {8, 0, 2, 2, N}},
        {{N, N, N, N}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        // d starts as a copy of the input, so the in-place call below can overwrite it without
        // spoiling the table row used by the other calls.
        Qvl::Region2d<double> a, b, d = c.in;
        Qvl::ApplyAnchorToRegion2d(c.anchor, &c.in, &a);
        Qvl::AnchorRectangle(c.anchor, c.in, &b);
        Qvl::AnchorRectangle(c.anchor, d, &d);   // in place
        ExpectNear(a, c.expected);
        ExpectNear(b, c.expected);
        ExpectNear(d, c.expected);

        // The box forms follow the same planar rule and keep the band when z is not set.
        const Qvl::Region3d<double> box{c.in.x, c.in.y, c.in.width, c.in.height, c.in.zAngle, 1.5, 2.5};
        // Three entry points take the same box and must agree with each other as well as with the
        // planar result.
        Qvl::Region3d<double> o1, o2, o3;
        Qvl::ApplyAnchorToRegion3d(c.anchor, &box, &o1);
        Qvl::AnchorSurfaceRegion(c.anchor, &box, &o2);
        Qvl::AnchorRectangle(c.anchor, box, &o3);
        for (const Qvl::Region3d<double>* o : {&o1, &o2, &o3})
        {
            ExpectNear(Qvl::Region2d<double>{o->x, o->y, o->width, o->height, o->zAngle}, c.expected);
            // The row with z = 99 is the one that takes the second branch and expects 100.5. The
            // depth is an extent, so the shift leaves it alone.
            EXPECT_EQ(o->z, IsNullZ(c.anchor) ? 1.5 : 1.5 + c.anchor.z);
            EXPECT_EQ(o->depth, 2.5);
        }
    }
}

// Results are compared by bits, because a detour through centre and back, or a turn by 0 degrees,
// could leave rounding errors that a tolerance would hide.
TEST(VisionAnchor, AllNullAnchorChangesNothing)
{
    const Qvl::Anchor none{N, N, N, N};

    const Qvl::Region3d<double> box{1.25, -2.5, 3, 4, 17, 0.5, 9};
    Qvl::Region3d<double> outBox;
    Qvl::AnchorSurfaceRegion(none, &box, &outBox);
    ExpectSame(outBox, box);

    const Qvl::AnnularSector3d<double> ring{1, 2, 350, -40, 0.5, 1, 7, 8, 9};
    Qvl::AnnularSector3d<double> outRing;
    Qvl::AnchorAnnularSector(none, ring, &outRing);
    EXPECT_EQ(0, std::memcmp(&ring, &outRing, sizeof ring));

    const Qvl::EllipticalSector3d<double> ellipse{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Qvl::EllipticalSector3d<double> outEllipse;
    Qvl::AnchorEllipticalSector(none, ellipse, &outEllipse);
    EXPECT_EQ(0, std::memcmp(&ellipse, &outEllipse, sizeof ellipse));

    // The last point has a null z, which has to come through unchanged as well.
    const std::vector<Qvl::Point3d<double>> poly{{1, 2, 3}, {-4, 5, 6}, {7, -8, N}};
    std::vector<Qvl::Point3d<double>> outPoly;
    Qvl::AnchorPolygon(none, poly, &outPoly);
    ASSERT_EQ(outPoly.size(), poly.size());
    EXPECT_EQ(0, std::memcmp(poly.data(), outPoly.data(), sizeof(poly[0]) * poly.size()));
}

TEST(VisionAnchor, NullRegionPositionStaysNull)
{
    // A rotating anchor must not turn a null corner into finite numbers.
    const Qvl::Anchor anchor{10, 20, 5, 30};
    // The angle of this default region is 0, not null, which is why the result below has an angle
    // of 30 while its position stays null.
    const Qvl::Region3d<double> unset;   // x, y and z null
    Qvl::Region3d<double> out;
    Qvl::AnchorSurfaceRegion(anchor, &unset, &out);
    EXPECT_EQ(out.x, N);
    EXPECT_EQ(out.y, N);
    EXPECT_EQ(out.z, N);
    EXPECT_EQ(out.zAngle, 30.0);

    // Only x null: the set y is shifted without a turn.
    const Qvl::Region2d<double> half{N, 4, 2, 2, 0};
    Qvl::Region2d<double> out2;
    Qvl::AnchorRectangle(anchor, half, &out2);
    EXPECT_EQ(out2.x, N);
    // 4 + 20 = 24: the shift in y applies on its own. A turn would need the centre, which cannot
    // be worked out while x is null.
    EXPECT_EQ(out2.y, 24.0);

    const Qvl::AnnularSector2d<double> ring;   // centre null
    Qvl::AnnularSector2d<double> outRing;
    Qvl::AnchorAnnularSector(anchor, ring, &outRing);
    EXPECT_EQ(outRing.centerX, N);
    EXPECT_EQ(outRing.centerY, N);
    // As with the region, the angle part works without a position: 0 + 30.
    EXPECT_EQ(outRing.startAngle, 30.0);
}

// A sector stores its centre directly, so there is no half size to add and remove as there is for
// a region. It has no separate rotation field either, so the anchor angle goes into startAngle,
// and the range and radii stay.
TEST(VisionAnchor, AnnularSectorTurnsItsStartAngle)
{
    const Qvl::AnnularSector2d<double> ring{1, 3, 350, 45, 2, 0};
    Qvl::AnnularSector2d<double> out;
    Qvl::AnchorAnnularSector(Qvl::Anchor{1, 1, N, 20}, ring, &out);
    double ex = 0, ey = 0;
    // The centre (2, 0) is turned by 20 degrees; the anchor's shift of (1, 1) is added in the
    // checks. These values serve the 3-D case below too, which has the same planar centre and
    // anchor.
    Turn(20, 2, 0, &ex, &ey);
    EXPECT_NEAR(out.centerX, ex + 1, 1e-12);
    EXPECT_NEAR(out.centerY, ey + 1, 1e-12);
    EXPECT_EQ(out.startAngle, 370.0);   // not wrapped
    EXPECT_EQ(out.angleRange, 45.0);
    EXPECT_EQ(out.innerRadius, 1.0);
    EXPECT_EQ(out.outerRadius, 3.0);

    // Without an anchor angle the start angle stays.
    Qvl::AnchorAnnularSector(Qvl::Anchor{1, 1, N, N}, ring, &out);
    EXPECT_EQ(out.startAngle, 350.0);
    // With a null angle the centre is just shifted, (2, 0) to (3, 1), so exact comparison is
    // possible.
    EXPECT_EQ(out.centerX, 3.0);
    EXPECT_EQ(out.centerY, 1.0);

    const Qvl::AnnularSector3d<double> ring3{1, 3, 350, 45, 0.5, 2, 2, 0, 10};
    Qvl::AnnularSector3d<double> out3;
    Qvl::AnchorAnnularSector(Qvl::Anchor{1, 1, 4, 20}, ring3, &out3);
    EXPECT_NEAR(out3.centerX, ex + 1, 1e-12);
    EXPECT_NEAR(out3.centerY, ey + 1, 1e-12);
    // The anchor's z goes to centerZ, 10 + 4 = 14, and not to z. This differs from the box
    // regions, where z itself moves.
    EXPECT_EQ(out3.centerZ, 14.0);
    EXPECT_EQ(out3.startAngle, 370.0);
    EXPECT_EQ(out3.z, 0.5);   // the band stays
    EXPECT_EQ(out3.depth, 2.0);
}

// Here the turn goes into rotation, 15 + 90 = 105, and startAngle stays at 10. Adding it to
// startAngle as well, as the annular sector does, would apply the turn twice.
TEST(VisionAnchor, EllipticalSectorTurnsOnlyCentreAndRotation)
{
    const Qvl::EllipticalSector2d<double> e{1, 2, 3, 4, 10, 80, 15, 5, 5};
    Qvl::EllipticalSector2d<double> out;
    Qvl::AnchorEllipticalSector(Qvl::Anchor{-1, 2, N, 90}, e, &out);
    // The centre (5, 5) turned by 90 degrees is (-5, 5), and the shift (-1, 2) takes it to (-6,
    // 7).
    EXPECT_NEAR(out.centerX, -5 - 1, 1e-12);
    EXPECT_NEAR(out.centerY, 5 + 2, 1e-12);
    EXPECT_EQ(out.rotation, 105.0);
    EXPECT_EQ(out.innerLengthY, 1.0);
    EXPECT_EQ(out.innerLengthX, 2.0);
    EXPECT_EQ(out.outerLengthY, 3.0);
    EXPECT_EQ(out.outerLengthX, 4.0);
    EXPECT_EQ(out.startAngle, 10.0);
    EXPECT_EQ(out.angleRange, 80.0);

    const Qvl::EllipticalSector3d<double> e3{1, 2, 3, 4, 10, 80, 15, -1, 3, 5, 5, 7};
    Qvl::EllipticalSector3d<double> out3;
    Qvl::AnchorEllipticalSector(Qvl::Anchor{-1, 2, 0.25, 90}, e3, &out3);
    EXPECT_NEAR(out3.centerX, -6, 1e-12);
    EXPECT_NEAR(out3.centerY, 7, 1e-12);
    // The anchor's z moves the centre, 7 + 0.25, while z and depth of the band keep their values.
    EXPECT_EQ(out3.centerZ, 7.25);
    EXPECT_EQ(out3.rotation, 105.0);
    EXPECT_EQ(out3.z, -1.0);
    EXPECT_EQ(out3.depth, 3.0);
    EXPECT_EQ(out3.startAngle, 10.0);
    EXPECT_EQ(out3.outerLengthX, 4.0);
}

// Point sets: a null field counts as 0, so a set angle always turns the points about the origin.
TEST(VisionAnchor, PointSetRuleTable)
{
    // The first row shows the contrast with regions: x is null, yet the 30 degree turn still
    // happens. Point (1, 0) goes to about (0.866, 0.5) and then to (0.866, 5.5).
    const Qvl::Anchor anchors[] = {
        {N, 5, N, 30}, {10, 0, N, 90}, {1, 2, 3, 45}, {N, N, 2, N}, {N, N, N, -60}, {0.5, N, -1, N},
    };
    const kPoint3d64f in[] = {{1, 0, 0}, {2, 3, 4}, {-1.5, 7, -2}};
    for (const Qvl::Anchor& a : anchors)
    {
        // The expected values follow the rule directly: each null field is replaced by 0 before
        // any arithmetic, so the marker never enters a sum.
        const double tx = a.x == N ? 0 : a.x;
        const double ty = a.y == N ? 0 : a.y;
        const double tz = a.z == N ? 0 : a.z;
        const double angle = a.zAngle == N ? 0 : a.zAngle;

        kPoint3d64f out[3];
        Qvl::AnchorPointSetRegion(a, in, 3, out);
        std::vector<Qvl::Point3d<double>> poly{{1, 0, 0}, {2, 3, 4}, {-1.5, 7, -2}};
        // Input and output are the same array here, and the same vector in the 2-D polygon call
        // below, so both coordinates of a point must be read before either is written.
        Qvl::AnchorPointSetRegion(a, poly.data(), 3, poly.data());   // in place
        std::vector<Qvl::Point2d<double>> poly2{{1, 0}, {2, 3}, {-1.5, 7}};
        Qvl::AnchorPolygon(a, poly2, &poly2);
        std::vector<Qvl::Point3d<double>> poly3{{1, 0, 0}, {2, 3, 4}, {-1.5, 7, -2}};
        std::vector<Qvl::Point3d<double>> out3;
        Qvl::AnchorPolygon(a, poly3, &out3);

        ASSERT_EQ(poly2.size(), 3u);
        ASSERT_EQ(out3.size(), 3u);
        for (int i = 0; i < 3; ++i)
        {
            double ex = 0, ey = 0;
            Turn(angle, in[i].x, in[i].y, &ex, &ey);
            ex += tx;
            ey += ty;
            // The turn is about z, so z is only shifted.
            const double ez = in[i].z + tz;
            EXPECT_NEAR(out[i].x, ex, 1e-12);
            EXPECT_NEAR(out[i].y, ey, 1e-12);
            EXPECT_NEAR(out[i].z, ez, 1e-12);
            EXPECT_NEAR(poly[i].x, ex, 1e-12);
            EXPECT_NEAR(poly[i].y, ey, 1e-12);
            EXPECT_NEAR(poly[i].z, ez, 1e-12);
            EXPECT_NEAR(out3[i].x, ex, 1e-12);
            EXPECT_NEAR(out3[i].z, ez, 1e-12);
            // The 2-D form ignores the anchor's z.
            EXPECT_NEAR(poly2[i].x, ex, 1e-12);
            EXPECT_NEAR(poly2[i].y, ey, 1e-12);
        }
    }
}

// An empty polygon leaves the output vector exactly as it was, old points included; it is not
// cleared. A caller that reuses a vector must allow for that. The list form further down behaves
// differently and empties an existing output.
TEST(VisionAnchor, PolygonEmptyInputAndNullOutput)
{
    const Qvl::Anchor a{1, 2, 3, 4};
    std::vector<Qvl::Point2d<double>> out2{{9, 9}};
    Qvl::AnchorPolygon(a, std::vector<Qvl::Point2d<double>>(), &out2);
    ASSERT_EQ(out2.size(), 1u);
    EXPECT_EQ(out2[0].x, 9.0);

    std::vector<Qvl::Point3d<double>> out3{{9, 9, 9}, {8, 8, 8}};
    Qvl::AnchorPolygon(a, std::vector<Qvl::Point3d<double>>(), &out3);
    EXPECT_EQ(out3.size(), 2u);

    // A longer output is replaced, not merged.
    std::vector<Qvl::Point2d<double>> longer(5, Qvl::Point2d<double>{7, 7});
    // Even an anchor with nothing set copies the input over, so five old points become one.
    Qvl::AnchorPolygon(Qvl::Anchor{N, N, N, N}, std::vector<Qvl::Point2d<double>>{{1, 2}}, &longer);
    ASSERT_EQ(longer.size(), 1u);
    EXPECT_EQ(longer[0].x, 1.0);

    EXPECT_TRUE(ThrowsQo([&] { Qvl::AnchorPolygon(a, std::vector<Qvl::Point2d<double>>{{1, 2}}, nullptr); },
                         kERROR_PARAMETER, kPath, "AnchorPolygon"));
    // The input is empty here and the call still throws, so the check for a null output comes
    // before the early return for empty input.
    EXPECT_TRUE(ThrowsQo([&] { Qvl::AnchorPolygon(a, std::vector<Qvl::Point3d<double>>(), nullptr); },
                         kERROR_PARAMETER, kPath, "AnchorPolygon"));
}

// Gives each list test a three-point input and a null output, and checks for leaks afterwards. A
// test that creates further objects has to destroy them in its own body, or the final count will
// not match.
class VisionAnchorList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kFault_Reset();
        // Taken before the input list is built, so that list has to be gone again at the end for
        // the counts to agree.
        liveBefore = model_test::LiveObjects();
        ASSERT_EQ(kArrayList_Construct(&input, kTypeOf(kPoint3d64f), 4, nullptr), kOK);
        const kPoint3d64f pts[] = {{1, 0, 0}, {0, 2, 1}, {-3, 1, 2}};
        for (const kPoint3d64f& p : pts)
        {
            ASSERT_EQ(kArrayList_Add(input, &p), kOK);
        }
    }
    void TearDown() override
    {
        // Faults are cleared first so that one still armed by the test cannot interfere with the
        // clean-up. The live count comes last, after both lists are destroyed; output may still be
        // null at this point.
        kFault_Reset();
        kObject_Destroy(input);
        kObject_Destroy(output);
        EXPECT_EQ(model_test::LiveObjects(), liveBefore);
    }

    kSize liveBefore = 0;
    kArrayList input = nullptr;
    kArrayList output = nullptr;
};

TEST_F(VisionAnchorList, CreatesTheOutputAndMovesEveryPoint)
{
    kAlloc counting = nullptr;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, nullptr), kOK);
    // The null y counts as 0 and the turn still applies, as for other point sets.
    Qvl::AnchorPointSetRegion(Qvl::Anchor{10, N, 1, 90}, &input, &output, counting);
    ASSERT_NE(output, nullptr);
    // The list must come from the allocator passed in, not from the default one.
    EXPECT_EQ(kObject_Alloc(output), counting);
    EXPECT_EQ(kArrayList_ItemType(output), kTypeOf(kPoint3d64f));
    ASSERT_EQ(kArrayList_Count(output), 3u);
    const kPoint3d64f* o = (const kPoint3d64f*)kArrayList_Data(output);
    // A turn by 90 degrees maps (x, y) to (-y, x). The third point (-3, 1, 2) becomes (-1, -3, 2),
    // and the shift of 10 in x and 1 in z gives (9, -3, 3).
    const double expected[][3] = {{10, 1, 1}, {8, 0, 2}, {9, -3, 3}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(o[i].x, expected[i][0], 1e-12);
        EXPECT_NEAR(o[i].y, expected[i][1], 1e-12);
        EXPECT_NEAR(o[i].z, expected[i][2], 1e-12);
    }
    // The input is untouched.
    EXPECT_EQ(((const kPoint3d64f*)kArrayList_Data(input))[1].y, 2.0);

    // The output has to go before the allocator that owns its memory. Setting the handle to null
    // keeps TearDown from destroying it a second time.
    kObject_Destroy(output);
    output = nullptr;
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}

// An output that already exists is refilled in place: the handle stays the same, and five old
// points give way to the three new ones. Callers can therefore keep their handle across calls.
TEST_F(VisionAnchorList, ReusesAnExistingOutput)
{
    ASSERT_EQ(kArrayList_Construct(&output, kTypeOf(kPoint3d64f), 1, nullptr), kOK);
    const kPoint3d64f junk[] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    for (const kPoint3d64f& p : junk)
    {
        ASSERT_EQ(kArrayList_Add(output, &p), kOK);
    }
    kArrayList before = output;
    Qvl::AnchorPointSetRegion(Qvl::Anchor{N, N, N, N}, &input, &output, nullptr);
    EXPECT_EQ(output, before);
    ASSERT_EQ(kArrayList_Count(output), 3u);
    EXPECT_EQ(0, std::memcmp(kArrayList_Data(output), kArrayList_Data(input), 3 * sizeof(kPoint3d64f)));
}

// Callers must expect a null output after an empty input if they passed none in, so the handle
// needs a check before use.
TEST_F(VisionAnchorList, EmptyInput)
{
    ASSERT_EQ(kArrayList_Clear(input), kOK);

    // A missing output is not created.
    Qvl::AnchorPointSetRegion(Qvl::Anchor{1, 1, 1, 1}, &input, &output, nullptr);
    EXPECT_EQ(output, nullptr);

    // An existing one is left empty.
    ASSERT_EQ(kArrayList_Construct(&output, kTypeOf(kPoint3d64f), 2, nullptr), kOK);
    const kPoint3d64f p{1, 2, 3};
    ASSERT_EQ(kArrayList_Add(output, &p), kOK);
    Qvl::AnchorPointSetRegion(Qvl::Anchor{1, 1, 1, 1}, &input, &output, nullptr);
    // The old point is removed even though there is nothing to write; otherwise a caller would
    // take the previous result for the new one.
    EXPECT_EQ(kArrayList_Count(output), 0u);
}

TEST_F(VisionAnchorList, UnusableArgumentsThrow)
{
    const Qvl::Anchor a{1, 2, 3, 4};
    kArrayList nullList = nullptr;
    kArrayList wrongType = nullptr;
    ASSERT_EQ(kArrayList_Construct(&wrongType, kTypeOf(kPoint3d32s), 2, nullptr), kOK);
    const kPoint3d32s p{1, 2, 3};
    ASSERT_EQ(kArrayList_Add(wrongType, &p), kOK);

    EXPECT_TRUE(ThrowsQo([&] { Qvl::AnchorPointSetRegion(a, nullptr, &output, nullptr); }, kERROR_PARAMETER, kPath,
                         "AnchorPointSetRegion"));
    // A null handle behind a valid pointer is a separate case from the null pointer above, and
    // both give the same error.
    EXPECT_TRUE(ThrowsQo([&] { Qvl::AnchorPointSetRegion(a, &nullList, &output, nullptr); }, kERROR_PARAMETER, kPath,
                         "AnchorPointSetRegion"));
    EXPECT_TRUE(ThrowsQo([&] { Qvl::AnchorPointSetRegion(a, &wrongType, &output, nullptr); }, kERROR_PARAMETER, kPath,
                         "AnchorPointSetRegion"));
    EXPECT_TRUE(ThrowsQo([&] { Qvl::AnchorPointSetRegion(a, &input, nullptr, nullptr); }, kERROR_PARAMETER, kPath,
                         "AnchorPointSetRegion"));
    // None of the rejected calls has created an output, so a failed argument check leaves the
    // caller nothing to free.
    EXPECT_EQ(output, nullptr);

    // The same list as input and output would be purged before it is read.
    kArrayList alias = input;
    EXPECT_TRUE(ThrowsQo([&] { Qvl::AnchorPointSetRegion(a, &input, &alias, nullptr); }, kERROR_PARAMETER, kPath,
                         "AnchorPointSetRegion"));
    // The count is still 3, which shows the call is refused before anything is purged. The same
    // holds for the mismatched output below, which keeps its one item.
    EXPECT_EQ(kArrayList_Count(input), 3u);

    // An output of smaller items would be overrun.
    EXPECT_TRUE(ThrowsQo([&] { Qvl::AnchorPointSetRegion(a, &input, &wrongType, nullptr); }, kERROR_PARAMETER, kPath,
                         "AnchorPointSetRegion"));
    EXPECT_EQ(kArrayList_Count(wrongType), 1u);

    // Has to happen within the test, because TearDown knows only input and output and would count
    // this list as leaked.
    kObject_Destroy(wrongType);
}

// Makes each list call inside the function fail in turn and expects that call's own status in the
// exception, not a general error.
TEST_F(VisionAnchorList, FailingListCallsThrowTheirStatus)
{
    const Qvl::Anchor a{1, 2, 3, 4};
    const char* calls[] = {"kArrayList_Construct", "kArrayList_Resize"};
    for (const char* call : calls)
    {
        SCOPED_TRACE(call);
        kFault_Reset();
        kFault_Arm(call, 1, kERROR_MEMORY);
        EXPECT_TRUE(ThrowsQo([&] { Qvl::AnchorPointSetRegion(a, &input, &output, nullptr); }, kERROR_MEMORY, kPath,
                             "AnchorPointSetRegion"));
        // When the resize fails the list may already exist. Destroying it and nulling the handle
        // makes the next pass start without an output again, so it takes the creating path.
        kObject_Destroy(output);
        output = nullptr;
    }

    kFault_Reset();
    // The purge concerns a list that is already there, so one is built first, before the fault is
    // armed. TearDown releases it after the throw.
    ASSERT_EQ(kArrayList_Construct(&output, kTypeOf(kPoint3d64f), 1, nullptr), kOK);
    kFault_Arm("kArrayList_Purge", 1, kERROR_STATE);
    EXPECT_TRUE(ThrowsQo([&] { Qvl::AnchorPointSetRegion(a, &input, &output, nullptr); }, kERROR_STATE, kPath,
                         "AnchorPointSetRegion"));
}
