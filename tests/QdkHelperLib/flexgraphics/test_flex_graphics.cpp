/* Drawing of the flexible regions: the ellipse arcs and sector edges of both twins, and what
 * AddGraphic puts into a graphic, read back from the recording graphic. */
#include "FlexFrame.h"

#include <QdkHelperLib/QhlFlexibleRegionProfile.h>
#include <QdkHelperLib/QhlFlexibleRegionUniformSurface.h>
#include <Qdk/QdkTool.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace flextest;

namespace
{
// Checks the drawn points against an ellipse formula computed here, so the expected values do not
// come from the helpers under test. Arc and edge tests call the list builders directly through one
// wrapper that picks the profile or the surface form. Graphic tests put records into a Rig's
// object, set anchors on a Frame, call AddGraphic and read the sets back in the order they were
// added: for each circle or ellipse a centre point, the outer arc, the inner arc and, for a
// partial turn, the first and last edge. Later line indexes depend on that order. Failure tests
// arm a fault, reset it before checking, and compare live object or block counts with a baseline
// taken beforehand.
const QdkRegion3d64f kRange = {-50, -30, -10, 100, 60, 20, 0};
const double kNan = std::numeric_limits<double>::quiet_NaN();
const k32u kYellow = 0xFFFFFF00;
// Neighbouring f32 values between 64 and 128 lie about 7.6e-6 apart, so this tolerance leaves more
// than ten steps for rounding in the trigonometry while a wrong angle or half-length still shows.
const double kTol = 1e-4;   // f32 storage of coordinates below 100 mm

typedef QhlFlexibleRegionUniformSurfaceParamInfo Record;
typedef QhlFlexibleRegionParamInfo ProfileRecord;

/* The offset from the centre of the point of the ellipse (a along its own x, b along its own y)
 * in the direction theta of its own frame, turned by rot; angles in degrees. Written from the
 * implicit form (u/a)^2 + (v/b)^2 = 1 with (u, v) = t (cos theta, sin theta). */
void EllipseOffset(double a, double b, double thetaDeg, double rotDeg, double* x, double* y)
{
    const double pi = std::acos(-1.0);
    const double th = thetaDeg * pi / 180;
    const double c = std::cos(th), s = std::sin(th);
    // With a zero half-length the offset stays zero and the point falls on the centre. Without the
    // guard, a = b = 0 at theta = 0 would compute 0/0 and turn the expected point into NaN.
    double t = 0;
    if (a != 0 && b != 0) t = 1.0 / std::sqrt((c * c) / (a * a) + (s * s) / (b * b));
    const double u = t * c, v = t * s;
    // The rotation is applied after the point has been found in the ellipse's own frame, so
    // thetaDeg and rotDeg can be exchanged only for a circle.
    const double r = rotDeg * pi / 180;
    *x = u * std::cos(r) - v * std::sin(r);
    *y = u * std::sin(r) + v * std::cos(r);
}

/* Where the ellipse point lies: in X-Y at the centre's z (surface), or in X-Z at the centre's y
 * (profile), the second ellipse axis then running along z. */
kPoint3d64f EllipsePoint(bool profile, kPoint3d64f centre, double a, double b, double thetaDeg, double rotDeg)
{
    double x = 0, y = 0;
    EllipseOffset(a, b, thetaDeg, rotDeg, &x, &y);
    // The second offset goes into z with a plus sign, so positive angles in the profile plane run
    // from +x towards +z.
    if (profile) return {centre.x + x, centre.y, centre.z + y};
    return {centre.x + x, centre.y + y, centre.z};
}

// The checks are non-fatal, so one wrong coordinate still lets the other two and the following
// points be reported.
void ExpectPoint(const kPoint3d32f& actual, kPoint3d64f expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, kTol) << what;
    EXPECT_NEAR(actual.y, expected.y, kTol) << what;
    EXPECT_NEAR(actual.z, expected.z, kTol) << what;
}

/* Point i at firstDeg + i * stepDeg. */
void ExpectArc(const std::vector<kPoint3d32f>& points, bool profile, kPoint3d64f centre, double a, double b,
               double firstDeg, double stepDeg, double rotDeg, const std::string& what)
{
    // Only points that are present get compared, so an empty or short list passes here. The number
    // of points has to be asserted separately.
    for (size_t i = 0; i < points.size(); ++i)
    {
        ExpectPoint(points[i], EllipsePoint(profile, centre, a, b, firstDeg + i * stepDeg, rotDeg),
                    what + " point " + std::to_string(i));
    }
}

// The caller owns the returned list. The profile function takes an allocator as its last argument
// and gets kNULL here; the surface function has no such argument.
kArrayList Arc(bool profile, kPoint3d64f centre, double a, double b, double start, double range, double rotation,
               double step)
{
    if (profile) return QhlFlexibleRegionProfileHelper_CreateEllipseArc(centre, a, b, start, range, rotation, step, kNULL);
    return QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseArc(centre, a, b, start, range, rotation, step);
}

// Takes half-lengths, first the inner pair and then the outer pair, and returns a list that the
// caller owns, as Arc does.
kArrayList Edge(bool profile, kPoint3d64f centre, double innerA, double innerB, double outerA, double outerB,
                double rotation, double angle)
{
    if (profile)
    {
        return QhlFlexibleRegionProfileHelper_CreateEllipseSectorEdgeLine(centre, innerA, innerB, outerA, outerB, rotation,
                                                                          angle, kNULL);
    }
    return QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseSectorEdgeLine(centre, innerA, innerB, outerA, outerB,
                                                                             rotation, angle);
}

// Builds a surface record of type 0, whose sizes are radii. The default band [1, 3] puts the
// drawing at z = 2 when no anchor is set.
Record Circle(double inner, double outer, double start, double range, double cx, double cy, double zMin = 1,
              double zMax = 3)
{
    Record record;
    record.type = 0;
    record.annularSector = {inner, outer, start, range, cx, cy};
    record.zMin = zMin;
    record.zMax = zMax;
    return record;
}

// Builds a surface record of type 1. The sizes are full axis lengths, so an outer size of 20 by 10
// is drawn with half-lengths 10 and 5.
Record Ellipse(double innerX, double innerY, double outerX, double outerY, double start, double range, double rotation,
               double cx, double cy, double zMin = 0, double zMax = 1)
{
    Record record;
    record.type = 1;
    // The record stores the y length before the x length in both pairs, the reverse of this
    // function's parameters. Exchanging them would turn every unrotated ellipse by 90 degrees.
    record.ellipticalSector = {innerY, innerX, outerY, outerX, start, range, rotation, cx, cy};
    record.zMin = zMin;
    record.zMax = zMax;
    return record;
}

// The profile record has no z band: the centre's second coordinate is itself the z at which the
// circle is drawn.
ProfileRecord ProfileCircle(double inner, double outer, double start, double range, double cx, double cz)
{
    ProfileRecord record;
    record.type = 0;
    record.annularSector = {inner, outer, start, range, cx, cz};
    return record;
}

ProfileRecord ProfileEllipse(double innerX, double innerZ, double outerX, double outerZ, double start, double range,
                             double rotation, double cx, double cz)
{
    ProfileRecord record;
    record.type = 1;
    // The z length comes before the x length, the same reversed order as in the surface record,
    // and both are again full lengths.
    record.ellipticalSector = {innerZ, innerX, outerZ, outerX, start, range, rotation, cx, cz};
    return record;
}

/* AddGraphic into a new graphic; the caller destroys it. */
QdkGraphic DrawSurface(const Rig& s, const Frame& frame)
{
    // A null handle asks AddGraphic to make the graphic; a handle that is already set would be
    // drawn into instead.
    void* graphic = kNULL;
    QhlFlexibleRegionUniformSurfaceHelper_AddGraphic(s.tool, frame.input, s.Object()->surface, &graphic);
    // ASSERT_NE cannot be used here because it returns without a value, and this function has to
    // return the graphic.
    EXPECT_NE(graphic, nullptr);
    return graphic;
}

QdkGraphic DrawProfile(const Rig& s, const Frame& frame)
{
    void* graphic = kNULL;
    QhlFlexibleRegionProfileHelper_AddGraphic(s.tool, frame.input, s.Object()->profile, &graphic);
    EXPECT_NE(graphic, nullptr);
    return graphic;
}

// Checks what all drawn sets have in common. Each centre must be a point set of its own with
// exactly one point, so several regions are never merged into one set.
void ExpectStyle(const std::vector<Drawn>& points, const std::vector<Drawn>& lines)
{
    for (const Drawn& p : points)
    {
        EXPECT_EQ(p.style, 3.0);
        EXPECT_EQ(p.shape, 2);
        EXPECT_EQ(p.colour, kYellow);
        EXPECT_EQ(p.points.size(), 1u);
    }
    for (const Drawn& l : lines)
    {
        EXPECT_EQ(l.style, 2.0);
        EXPECT_EQ(l.colour, kYellow);
    }
}
}

/* ---- arcs -------------------------------------------------------------------------------------- */

struct ArcCase
{
    double start, range, step;
    // The count is the number of whole steps in the range, limited to 360 degrees, plus one for
    // the start point. A range of 90.5 with step 1 gives 90 + 1 = 91, a range of 360 with step 7
    // gives 51 + 1 = 52, and 400 with step 1 gives 361.
    size_t count;
    // The table holds the start brought into 0 to 360, such as 330 for -30 and 30 for 750. The
    // expected point is periodic in the angle, so the comparison itself does not depend on which
    // full turn is named.
    double first;      /* angle of point 0, degrees */
    // For a zero range the sign has no effect, because the only point has index 0 and the step is
    // multiplied by it.
    double advance;    /* signed step between points */
};

TEST(FlexArc, CountsDirectionsAndStartAngles)
{
    const ArcCase cases[] = {
        {0, 90, 1, 91, 0, 1},
        {0, 360, 1, 361, 0, 1},          // closed: the last point repeats the first
        {10, 400, 1, 361, 10, 1},
        {0, -90, 1, 91, 0, -1},          // clockwise
        {0, -360, 1, 361, 0, -1},
        {0, -400, 1, 361, 0, -1},        // one turn, not 401 points
        {20, -1e9, 1, 361, 20, -1},
        {20, 1e9, 1, 361, 20, 1},
        {0, -INFINITY, 1, 361, 0, -1},
        {45, 0, 1, 1, 45, -1},           // a single point
        {0, 90.5, 1, 91, 0, 1},          // stops before the end
        {0, 10, 3, 4, 0, 3},             // 0, 3, 6, 9
        {0, 360, 7, 52, 0, 7},
        {0, 360, 0.5, 721, 0, 0.5},
        {-30, 90, 1, 91, 330, 1},
        {750, 90, 1, 91, 30, 1},
        {-720, 10, 1, 11, 0, 1},
        {0, 90, 0, 0, 0, 0},             // a step that is not positive: nothing
        {0, -360, -1, 0, 0, 0},
        {0, 90, kNan, 0, 0, 0},
        {0, kNan, 1, 0, 0, 0},
    };
    // Three different non-zero coordinates make a swapped axis or a forgotten centre visible in
    // both planes.
    const kPoint3d64f centre = {5, -3, 1.5};
    for (bool profile : {false, true})
    {
        for (const ArcCase& c : cases)
        {
            const std::string what = std::string(profile ? "profile" : "surface") + " start " + std::to_string(c.start) +
                                     " range " + std::to_string(c.range) + " step " + std::to_string(c.step);
            // The wrapper owns the list and releases it at the end of each pass, also when an
            // assertion leaves the test early.
            Qo::Object<void*> list(Arc(profile, centre, 8, 8, c.start, c.range, 0, c.step));
            // Input that yields no points, such as step 0 or a NaN range, must still return a real
            // list with the right item type. Callers can then read a count of zero without testing
            // for null.
            ASSERT_FALSE(list.IsNull()) << what;
            EXPECT_EQ(kArrayList_ItemType(list), kTypeOf(kPoint3d32f)) << what;
            std::vector<kPoint3d32f> points = ListPoints(list);
            // This has to be fatal and come before ExpectArc, which compares only the points it is
            // given.
            ASSERT_EQ(points.size(), c.count) << what;
            ExpectArc(points, profile, centre, 8, 8, c.first, c.advance, 0, what);
        }
    }
}

TEST(FlexArc, HugeRangesStayOneTurnAndQuick)
{
    const auto begin = std::chrono::steady_clock::now();
    // Each call asks for 1e12 degrees at step 1. Work that grew with the raw range instead of the
    // limited turn would never finish a thousand calls within the time limit below, which is wide
    // enough for a slow machine.
    for (int k = 0; k < 1000; ++k)
    {
        Qo::Object<void*> list(QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseArc({0, 0, 0}, 3, 3, 0, -1e12, 0, 1));
        ASSERT_EQ(kArrayList_Count(list), 361u);
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 5.0);

    // A step too small for any list is refused before anything is allocated.
    MakeProcessObjects();
    // The baseline is taken after MakeProcessObjects, so whatever that call creates is already
    // counted and cannot look like a leak.
    const kSize live = kObject_LiveCount();
    // A full turn at this step would need 3.6e12 points. Unlike a zero or negative step, which
    // gives an empty list, this one throws a parameter error.
    Qo::Exception e = Thrown([] { QhlFlexibleRegionProfileHelper_CreateEllipseArc({0, 0, 0}, 3, 3, 0, 360, 0, 1e-10, kNULL); });
    EXPECT_EQ(e.Status(), kERROR_PARAMETER);
    EXPECT_STREQ(e.Function(), "QhlFlexibleRegionProfileHelper_CreateEllipseArc");
    EXPECT_EQ(kObject_LiveCount(), live);
}

TEST(FlexArc, EllipsePointsLieOnTheTurnedEllipse)
{
    const kPoint3d64f centre = {-4, 7, 2};
    for (bool profile : {false, true})
    {
        for (double rotation : {0.0, 30.0, -115.0})
        {
            const std::string what = std::string(profile ? "profile" : "surface") + " rotation " + std::to_string(rotation);
            Qo::Object<void*> list(Arc(profile, centre, 10, 4, 15, 200, rotation, 1));
            std::vector<kPoint3d32f> points = ListPoints(list);
            ASSERT_EQ(points.size(), 201u) << what;
            ExpectArc(points, profile, centre, 10, 4, 15, 1, rotation, what);

            // Turned back by the rotation, every point satisfies the implicit equation.
            const double r = -rotation * std::acos(-1.0) / 180;
            for (const kPoint3d32f& p : points)
            {
                const double dx = p.x - centre.x;
                const double dy = profile ? p.z - centre.z : p.y - centre.y;
                const double u = dx * std::cos(r) - dy * std::sin(r);
                const double v = dx * std::sin(r) + dy * std::cos(r);
                EXPECT_NEAR((u / 10) * (u / 10) + (v / 4) * (v / 4), 1.0, 1e-5) << what;
                // The coordinate across the drawing plane must stay at the centre's value for all
                // points. The tolerance can be tighter here because 7 and 2 are exact in f32.
                EXPECT_NEAR(profile ? p.y : p.z, profile ? centre.y : centre.z, 1e-6) << what;
            }
        }
    }
}

TEST(FlexArc, ProfileTurnRunsFromXTowardsZ)
{
    // A quarter turn carries the point at angle 0, (cx + a, cy, cz), onto (cx, cy, cz + a).
    Qo::Object<void*> list(QhlFlexibleRegionProfileHelper_CreateEllipseArc({1, 2, 3}, 5, 2, 0, 0, 90, 1, kNULL));
    std::vector<kPoint3d32f> points = ListPoints(list);
    ASSERT_EQ(points.size(), 1u);
    ExpectPoint(points[0], {1, 2, 8}, "profile");

    // The same input on the surface turns from x towards y, so the half-length of 5 is added to y
    // and z stays at 3.
    Qo::Object<void*> surface(QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseArc({1, 2, 3}, 5, 2, 0, 0, 90, 1));
    points = ListPoints(surface);
    ASSERT_EQ(points.size(), 1u);
    ExpectPoint(points[0], {1, 7, 3}, "surface");
}

TEST(FlexArc, EdgeLineRunsFromInnerToOuterEllipse)
{
    const kPoint3d64f centre = {2, -1, 0.5};
    for (bool profile : {false, true})
    {
        for (double rotation : {0.0, 25.0})
        {
            // The angles include a negative one and 400, which must give the same line as 40.
            for (double angle : {0.0, 40.0, -130.0, 400.0})
            {
                const std::string what = std::string(profile ? "profile" : "surface") + " rotation " +
                                         std::to_string(rotation) + " angle " + std::to_string(angle);
                // The inner half-lengths 3 and 1 and the outer 9 and 5 have different proportions.
                // Both ends therefore lie on one ray from the centre only if the angle is taken as
                // a direction, and the check would catch an angle used as the ellipse parameter.
                Qo::Object<void*> list(Edge(profile, centre, 3, 1, 9, 5, rotation, angle));
                EXPECT_EQ(kArrayList_ItemType(list), kTypeOf(kPoint3d32f)) << what;
                std::vector<kPoint3d32f> points = ListPoints(list);
                ASSERT_EQ(points.size(), 2u) << what;
                ExpectPoint(points[0], EllipsePoint(profile, centre, 3, 1, angle, rotation), what + " inner");
                ExpectPoint(points[1], EllipsePoint(profile, centre, 9, 5, angle, rotation), what + " outer");
            }
        }
    }
}

TEST(FlexArc, ProfileListsComeFromTheGivenAllocator)
{
    // The inner block releases both lists before the final count is read and before the allocator
    // is destroyed, since their memory has to go back to it first.
    kAlloc counting = kNULL;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, kNULL), kOK);
    {
        Qo::Object<void*> arc(QhlFlexibleRegionProfileHelper_CreateEllipseArc({0, 0, 0}, 2, 2, 0, 90, 0, 1, counting));
        Qo::Object<void*> edge(QhlFlexibleRegionProfileHelper_CreateEllipseSectorEdgeLine({0, 0, 0}, 1, 1, 2, 2, 0, 0, counting));
        EXPECT_GT(kCountingAlloc_Blocks(counting), 0);
    }
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}

// Makes one library call fail in each builder and checks that the status reaches the caller, that
// the exception names the public function and its source file, and that the partly built list is
// released.
TEST(FlexArc, FailuresThrowAndReleaseTheList)
{
    struct Fault
    {
        const char* call;
        double rotation;
        bool profileOnly;   /* the surface turn is built by the transform utilities, which report nothing */
    };
    // The transform faults come with a rotation of 10 degrees so that there is a turn to apply.
    // The other two concern the list alone and need no rotation.
    const Fault faults[] = {{"kArrayList_Construct", 0, false},
                            {"kArrayList_Add", 0, false},
                            {"kW3dTransform3d_Apply", 10, false},
                            {"kW3dTransform3d_Rotate", 10, true}};
    for (bool profile : {false, true})
    {
        for (const Fault& f : faults)
        {
            if (f.profileOnly && !profile) continue;
            MakeProcessObjects();
            const std::string what = std::string(profile ? "profile " : "surface ") + f.call;
            const kSize live = kObject_LiveCount();
            kFault_Arm(f.call, 1, kERROR_MEMORY);
            // The list is wrapped inside the lambda, so if the fault were not hit the list would
            // still be freed and only the status check would report it.
            Qo::Exception e = Thrown([&] { Qo::Object<void*> list(Arc(profile, {0, 0, 0}, 2, 2, 0, 90, f.rotation, 1)); });
            // The fault is cleared before the checks so that it cannot strike a later library
            // call.
            kFault_Reset();
            EXPECT_EQ(e.Status(), kERROR_MEMORY) << what;
            EXPECT_STREQ(e.Function(), profile ? "QhlFlexibleRegionProfileHelper_CreateEllipseArc"
                                               : "QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseArc")
                << what;
            EXPECT_STREQ(e.File(), profile ? "QdkHelperLib/QhlFlexibleRegionProfile"
                                           : "QdkHelperLib/QhlFlexibleRegionUniformSurface")
                << what;
            EXPECT_EQ(kObject_LiveCount(), live) << what;

            // The fault is armed anew because the reset cleared it. The same baseline serves
            // again, as the arc call above must have left the count unchanged.
            kFault_Arm(f.call, 1, kERROR_MEMORY);
            e = Thrown([&] { Qo::Object<void*> list(Edge(profile, {0, 0, 0}, 1, 1, 2, 2, f.rotation, 30)); });
            kFault_Reset();
            EXPECT_EQ(e.Status(), kERROR_MEMORY) << what;
            EXPECT_STREQ(e.Function(), profile ? "QhlFlexibleRegionProfileHelper_CreateEllipseSectorEdgeLine"
                                               : "QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseSectorEdgeLine")
                << what;
            EXPECT_EQ(kObject_LiveCount(), live) << what;
        }
    }
}

/* ---- surface AddGraphic ------------------------------------------------------------------------ */

TEST(FlexSurfaceGraphic, NullPointerDrawsNothingNullHandleGetsAGraphic)
{
    Rig s({nullptr}, kRange);
    QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
    Frame frame(s);
    // The z anchor would shift the record's band if the call did any work, which makes the
    // untouched band below a meaningful check.
    frame.Anchor(QDK_ANCHOR_Z, 0.5);

    // Nothing at all, not even the band update.
    io.AddGeneralParam(Circle(1, 2, 0, 360, 0, 0));
    MakeProcessObjects();
    const kSize live = kObject_LiveCount();
    QhlFlexibleRegionUniformSurfaceHelper_AddGraphic(s.tool, frame.input, io, nullptr);
    EXPECT_EQ(kObject_LiveCount(), live);
    // -DBL_MAX is what the field holds before any drawing has written it. A processed record would
    // hold zMin + 0.5 = 1.5 here.
    EXPECT_EQ(io.GetGeneralParam(0).anchoredZMin, -DBL_MAX);

    // No records: a new, empty graphic that the caller owns.
    io.Clear();
    QdkGraphic graphic = DrawSurface(s, frame);
    EXPECT_TRUE(kObject_IsLive(graphic));
    EXPECT_EQ(QdkGraphic_PointSetCount(graphic), 0u);
    EXPECT_EQ(QdkGraphic_LineSetCount(graphic), 0u);
    EXPECT_EQ(kObject_Destroy(graphic), kOK);
    // The count is back at the baseline once the graphic is gone, so the graphic was the only
    // object the call left behind.
    EXPECT_EQ(kObject_LiveCount(), live);
}

TEST(FlexSurfaceGraphic, CircleSetsByAngleRange)
{
    struct Case
    {
        double range;
        size_t arcPoints;
        // Edges are expected when the range is shorter than a full turn in either direction,
        // including 0 and 359.5. At 360 or beyond the outline is closed and has no ends to join.
        bool edges;
        double advance;
    };
    const Case cases[] = {
        {360, 361, false, 1}, {90, 91, true, 1},       {-360, 361, false, -1}, {-400, 361, false, -1},
        {-1e9, 361, false, -1}, {359.5, 360, true, 1}, {-90, 91, true, -1},    {0, 1, true, -1},
        {kNan, 0, false, 1},   // empty outlines add no set
    };
    for (const Case& c : cases)
    {
        const std::string what = "range " + std::to_string(c.range);
        Rig s({nullptr}, kRange);
        s.Object()->surface.AddGeneralParam(Circle(2, 5, 10, c.range, 1, 2, 1, 3));
        Frame frame(s);
        QdkGraphic graphic = DrawSurface(s, frame);

        std::vector<Drawn> points = PointSets(graphic);
        std::vector<Drawn> lines = LineSets(graphic);
        ExpectStyle(points, lines);
        ASSERT_EQ(points.size(), 1u) << what;
        const kPoint3d64f centre = {1, 2, 2};   // z in the middle of the band [1, 3]
        ExpectPoint(points[0].points[0], centre, what + " centre");

        // A partial turn gives two arcs and two edges, a full turn only the arcs. A NaN range
        // leaves no line set at all, while the centre point is still drawn.
        ASSERT_EQ(lines.size(), (c.arcPoints ? 2u : 0u) + (c.edges ? 2u : 0u)) << what;
        if (!c.arcPoints)
        {
            // With no line sets the index checks below would read past the end, so this case
            // releases its graphic and moves on.
            kObject_Destroy(graphic);
            continue;
        }
        ASSERT_EQ(lines[0].points.size(), c.arcPoints) << what;
        ASSERT_EQ(lines[1].points.size(), c.arcPoints) << what;
        ExpectArc(lines[0].points, false, centre, 5, 5, 10, c.advance, 0, what + " outer");
        ExpectArc(lines[1].points, false, centre, 2, 2, 10, c.advance, 0, what + " inner");
        if (c.edges)
        {
            ASSERT_EQ(lines[2].points.size(), 2u) << what;
            ASSERT_EQ(lines[3].points.size(), 2u) << what;
            ExpectPoint(lines[2].points[0], EllipsePoint(false, centre, 2, 2, 10, 0), what + " first edge");
            ExpectPoint(lines[2].points[1], EllipsePoint(false, centre, 5, 5, 10, 0), what + " first edge");
            // The last edge stands at the exact end angle, not at the last arc point. For a range
            // of 359.5 the arc stops at 10 + 359 = 369 degrees and the edge is at 369.5; for -90
            // it is at -80.
            ExpectPoint(lines[3].points[0], EllipsePoint(false, centre, 2, 2, 10 + c.range, 0), what + " last edge");
            ExpectPoint(lines[3].points[1], EllipsePoint(false, centre, 5, 5, 10 + c.range, 0), what + " last edge");
        }
        kObject_Destroy(graphic);
    }
}

TEST(FlexSurfaceGraphic, InnerRadiusZeroCollapsesOnTheCentre)
{
    Rig s({nullptr}, kRange);
    s.Object()->surface.AddGeneralParam(Circle(0, 4, 0, 45, 3, 3, 0, 0));
    Frame frame(s);
    QdkGraphic graphic = DrawSurface(s, frame);
    std::vector<Drawn> lines = LineSets(graphic);
    ASSERT_EQ(lines.size(), 4u);
    // The inner arc is not left out when its radius is zero: it keeps its 45 + 1 points, all on
    // the centre, and so the edges stay at indexes 2 and 3.
    ASSERT_EQ(lines[1].points.size(), 46u);
    for (const kPoint3d32f& p : lines[1].points) ExpectPoint(p, {3, 3, 0}, "inner");
    ExpectPoint(lines[2].points[0], {3, 3, 0}, "first edge");
    ExpectPoint(lines[2].points[1], {7, 3, 0}, "first edge");
    ExpectPoint(lines[3].points[0], {3, 3, 0}, "last edge");
    ExpectPoint(lines[3].points[1], EllipsePoint(false, {3, 3, 0}, 4, 4, 45, 0), "last edge");
    kObject_Destroy(graphic);
}

TEST(FlexSurfaceGraphic, EllipseUsesHalfLengthsAndItsRotation)
{
    Rig s({nullptr}, kRange);
    // Sizes 8 by 4 and 20 by 10 must appear as half-lengths 4, 2 and 10, 5, and the band [0, 2]
    // puts both ellipses at z = 1.
    s.Object()->surface.AddGeneralParam(Ellipse(8, 4, 20, 10, 0, 360, 0, -2, 1, 0, 2));
    s.Object()->surface.AddGeneralParam(Ellipse(8, 4, 20, 10, 30, 120, 15, 4, -6, 0, 2));
    Frame frame(s);
    QdkGraphic graphic = DrawSurface(s, frame);
    std::vector<Drawn> points = PointSets(graphic);
    std::vector<Drawn> lines = LineSets(graphic);
    ExpectStyle(points, lines);
    ASSERT_EQ(points.size(), 2u);
    ASSERT_EQ(lines.size(), 2u + 4u);

    // Through (cx + 10, cy) and (cx, cy + 5).
    const kPoint3d64f first = {-2, 1, 1};
    ExpectPoint(points[0].points[0], first, "first centre");
    ASSERT_EQ(lines[0].points.size(), 361u);
    ExpectPoint(lines[0].points[0], {8, 1, 1}, "outer at 0");
    ExpectPoint(lines[0].points[90], {-2, 6, 1}, "outer at 90");
    ExpectArc(lines[1].points, false, first, 4, 2, 0, 1, 0, "first inner");

    const kPoint3d64f second = {4, -6, 1};
    ExpectPoint(points[1].points[0], second, "second centre");
    // The first ellipse is closed and uses only two line sets, so the second one starts at index
    // 2. Its range of 120 gives 121 points.
    ASSERT_EQ(lines[2].points.size(), 121u);
    ExpectArc(lines[2].points, false, second, 10, 5, 30, 1, 15, "second outer");
    ExpectArc(lines[3].points, false, second, 4, 2, 30, 1, 15, "second inner");
    ExpectPoint(lines[4].points[0], EllipsePoint(false, second, 4, 2, 30, 15), "first edge");
    ExpectPoint(lines[4].points[1], EllipsePoint(false, second, 10, 5, 30, 15), "first edge");
    // The end angle is 30 + 120 = 150 in the ellipse's own frame; the rotation of 15 comes on top
    // and is not part of the angle.
    ExpectPoint(lines[5].points[0], EllipsePoint(false, second, 4, 2, 150, 15), "last edge");
    ExpectPoint(lines[5].points[1], EllipsePoint(false, second, 10, 5, 150, 15), "last edge");
    kObject_Destroy(graphic);
}

TEST(FlexSurfaceGraphic, AnchorMovesTurnsAndLiftsTheRegions)
{
    Rig s({nullptr}, kRange);
    QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
    io.AddGeneralParam(Circle(1, 3, 10, 90, 1, 0, 1, 3));
    io.AddGeneralParam(Ellipse(2, 1, 6, 4, 0, 90, 10, 0, 1, 0, 2));
    Record rectangle;
    // A rectangle gets no sets, but it is here to show that its band is still updated.
    rectangle.type = 3;
    rectangle.rectangle = {0, 0, 1, 1, 0};
    rectangle.zMin = 5;
    rectangle.zMax = 6;
    io.AddGeneralParam(rectangle);

    Frame frame(s);
    frame.Anchor(QDK_ANCHOR_X, 2);
    frame.Anchor(QDK_ANCHOR_Y, 3);
    frame.Anchor(QDK_ANCHOR_Z, 0.5);
    frame.Anchor(QDK_ANCHOR_Z_ANGLE, 20);
    QdkGraphic graphic = DrawSurface(s, frame);

    // Centres turn by 20 degrees about the origin, then move by (2, 3); z moves by 0.5.
    const double r = 20 * std::acos(-1.0) / 180;
    // The centre (1, 0) becomes (cos 20, sin 20) before the move by (2, 3). Moving first and
    // turning afterwards would give another place. The height is the middle of [1, 3] plus 0.5.
    const kPoint3d64f circle = {std::cos(r) * 1 + 2, std::sin(r) * 1 + 3, 2.5};
    const kPoint3d64f ellipse = {-std::sin(r) * 1 + 2, std::cos(r) * 1 + 3, 1.5};
    std::vector<Drawn> points = PointSets(graphic);
    std::vector<Drawn> lines = LineSets(graphic);
    ASSERT_EQ(points.size(), 2u);
    ASSERT_EQ(lines.size(), 8u);
    ExpectPoint(points[0].points[0], circle, "circle centre");
    ExpectPoint(points[1].points[0], ellipse, "ellipse centre");
    // The circle starts 20 degrees later; the ellipse turns 20 degrees more.
    ExpectArc(lines[0].points, false, circle, 3, 3, 30, 1, 0, "circle outer");
    ExpectPoint(lines[2].points[1], EllipsePoint(false, circle, 3, 3, 30, 0), "circle first edge");
    // The ellipse's outer half-lengths are 3 and 2. Its start stays 0 and its rotation becomes 10
    // + 20 = 30; adding the anchor angle to the start as well would turn it twice.
    ExpectArc(lines[4].points, false, ellipse, 3, 2, 0, 1, 30, "ellipse outer");
    ExpectPoint(lines[7].points[1], EllipsePoint(false, ellipse, 3, 2, 90, 30), "ellipse last edge");

    // Every record's band follows the anchor, drawn or not.
    const double bands[3][2] = {{1.5, 3.5}, {0.5, 2.5}, {5.5, 6.5}};
    for (unsigned int i = 0; i < 3; ++i)
    {
        // Drawing writes the anchored band back into the caller's records. Exact comparison works
        // because all these values are multiples of 0.5 and have no rounding error.
        EXPECT_EQ(io.GetGeneralParam(i).anchoredZMin, bands[i][0]) << i;
        EXPECT_EQ(io.GetGeneralParam(i).anchoredZMax, bands[i][1]) << i;
    }
    kObject_Destroy(graphic);
}

TEST(FlexSurfaceGraphic, OtherShapesDrawNothingAndSetsAreAppended)
{
    Rig s({nullptr}, kRange);
    QhlFlexibleRegionUniformSurfaceInOut& io = s.Object()->surface;
    for (k32s type : {2, 3, 4, 5, 8})
    {
        Record record;
        record.type = type;
        // Each record gets a usable rectangle, polygon and full circle, whatever its type. If the
        // drawing went by filled-in data instead of the type, the circle would show up.
        record.rectangle = {0, 0, 2, 2, 0};
        record.polygon = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
        record.annularSector = {1, 2, 0, 360, 0, 0};
        io.AddGeneralParam(record);
    }
    Frame frame(s);

    // Into a graphic the caller made, which already holds a set.
    QdkGraphic graphic = kNULL;
    ASSERT_EQ(QdkGraphic_Construct(&graphic, kNULL), kOK);
    QdkGraphicPointSet own = kNULL;
    const kPoint3d32f p = {9, 9, 9};
    ASSERT_EQ(QdkGraphicPointSet_Construct(&own, 1, 1, 0xFF0000FF, &p, 1, kNULL), kOK);
    // The set is not destroyed separately in this test, because the graphic holds it from here on
    // and releases it at the end.
    ASSERT_EQ(QdkGraphic_AddPointSet(graphic, own), kOK);

    void* handle = graphic;
    QhlFlexibleRegionUniformSurfaceHelper_AddGraphic(s.tool, frame.input, io, &handle);
    EXPECT_EQ(handle, graphic);
    EXPECT_EQ(QdkGraphic_PointSetCount(graphic), 1u);
    EXPECT_EQ(QdkGraphic_LineSetCount(graphic), 0u);

    io.AddGeneralParam(Circle(1, 2, 0, 360, 0, 0));
    // The earlier records are still present and again add nothing. The circle brings one centre
    // and two arcs, so the graphic ends with two point sets, the caller's own first, and two line
    // sets.
    QhlFlexibleRegionUniformSurfaceHelper_AddGraphic(s.tool, frame.input, io, &handle);
    EXPECT_EQ(handle, graphic);
    std::vector<Drawn> points = PointSets(graphic);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].colour, 0xFF0000FFu);
    EXPECT_EQ(points[1].colour, kYellow);
    EXPECT_EQ(QdkGraphic_LineSetCount(graphic), 2u);
    kObject_Destroy(graphic);
}

TEST(FlexSurfaceGraphic, FailuresKeepWhatWasDrawnAndReleaseTheLists)
{
    struct Fault
    {
        const char* call;
        k64u nth;
        const char* function;
        kSize pointSets, lineSets;   /* left in the graphic */
    };
    // The circle spans 90 degrees, so each arc has 91 points. The 100th kArrayList_Add is
    // therefore the ninth point of the inner arc, and no line set exists yet because both arcs are
    // built before either is added. The third list is the first edge, built after both arc sets
    // are in the graphic. The counts left behind follow from this order and change if the drawing
    // order does.
    const Fault faults[] = {
        {"QdkGraphic_AddPointSet", 1, "QhlFlexibleRegionUniformSurfaceHelper_AddGraphic", 0, 0},
        {"QdkGraphic_AddLineSet", 2, "QhlFlexibleRegionUniformSurfaceHelper_AddGraphic", 1, 1},
        {"QdkGraphic_AddLineSet", 4, "QhlFlexibleRegionUniformSurfaceHelper_AddGraphic", 1, 3},
        {"QdkGraphicLineSet_Construct", 3, "QhlFlexibleRegionUniformSurfaceHelper_AddGraphic", 1, 2},
        {"kArrayList_Construct", 2, "QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseArc", 1, 0},
        {"kArrayList_Construct", 3, "QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseSectorEdgeLine", 1, 2},
        {"kArrayList_Add", 100, "QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseArc", 1, 0},
    };
    for (const Fault& f : faults)
    {
        const std::string what = std::string(f.call) + " #" + std::to_string(f.nth);
        Rig s({nullptr}, kRange);
        s.Object()->surface.AddGeneralParam(Circle(1, 2, 0, 90, 0, 0));
        Frame frame(s);
        MakeProcessObjects();
        QdkGraphic graphic = kNULL;
        ASSERT_EQ(QdkGraphic_Construct(&graphic, kNULL), kOK);
        // Taken after the graphic is made, so the graphic is part of the baseline and only the
        // sets added to it raise the count.
        const kSize live = kObject_LiveCount();

        kFault_Arm(f.call, f.nth, kERROR_MEMORY);
        void* handle = graphic;
        Qo::Exception e =
            Thrown([&] { QhlFlexibleRegionUniformSurfaceHelper_AddGraphic(s.tool, frame.input, s.Object()->surface, &handle); });
        kFault_Reset();
        EXPECT_EQ(e.Status(), kERROR_MEMORY) << what;
        EXPECT_STREQ(e.File(), "QdkHelperLib/QhlFlexibleRegionUniformSurface") << what;
        EXPECT_STREQ(e.Function(), f.function) << what;
        EXPECT_EQ(QdkGraphic_PointSetCount(graphic), f.pointSets) << what;
        EXPECT_EQ(QdkGraphic_LineSetCount(graphic), f.lineSets) << what;
        // Only the sets the graphic holds are still alive.
        EXPECT_EQ(kObject_LiveCount(), live + f.pointSets + f.lineSets) << what;
        kObject_Destroy(graphic);
    }

    // A graphic that cannot be made leaves the handle null.
    Rig s({nullptr}, kRange);
    Frame frame(s);
    // Here the handle starts null and construction itself fails, so the caller must find nothing
    // to destroy.
    kFault_Arm("QdkGraphic_Construct", 1, kERROR_MEMORY);
    void* handle = kNULL;
    Qo::Exception e =
        Thrown([&] { QhlFlexibleRegionUniformSurfaceHelper_AddGraphic(s.tool, frame.input, s.Object()->surface, &handle); });
    kFault_Reset();
    EXPECT_EQ(e.Status(), kERROR_MEMORY);
    EXPECT_STREQ(e.Function(), "QhlFlexibleRegionUniformSurfaceHelper_AddGraphic");
    EXPECT_EQ(handle, nullptr);
}

TEST(FlexSurfaceGraphic, NewGraphicComesFromTheMessageAllocator)
{
    kAlloc counting = kNULL;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, kNULL), kOK);
    {
        Rig s({nullptr}, kRange, counting);
        s.Object()->surface.AddGeneralParam(Circle(1, 2, 0, 90, 0, 0));
        Frame frame(s);
        // The rig and frame already hold blocks from this allocator, so the graphic is measured
        // against this count and not against zero.
        const k64s before = kCountingAlloc_Blocks(counting);
        QdkGraphic graphic = DrawSurface(s, frame);
        EXPECT_GT(kCountingAlloc_Blocks(counting), before);
        kObject_Destroy(graphic);
        EXPECT_EQ(kCountingAlloc_Blocks(counting), before);
    }
    // Zero is reached only after the rig and frame have gone out of scope, which is why they live
    // in the inner block.
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}

/* ---- profile AddGraphic ------------------------------------------------------------------------ */

TEST(FlexProfileGraphic, CircleAndEllipseInTheXZPlane)
{
    Rig s({nullptr}, kRange);
    QhlFlexibleRegionProfileInOut& io = s.Object()->profile;
    io.AddGeneralParam(ProfileCircle(2, 5, 0, 90, 1, 2));
    io.AddGeneralParam(ProfileEllipse(4, 2, 12, 6, 0, 360, 0, -3, 4));
    ProfileRecord rectangle;
    rectangle.type = 3;
    rectangle.rectangle = {0, 0, 1, 1, 0};
    io.AddGeneralParam(rectangle);
    // The negative range runs clockwise from 20 to -40 and gives 61 points. The ellipse keeps its
    // own 30 degree rotation without any anchor.
    io.AddGeneralParam(ProfileEllipse(4, 2, 12, 6, 20, -60, 30, 0, 0));   // a tool's own rotation
    Frame frame(s);
    QdkGraphic graphic = DrawProfile(s, frame);

    std::vector<Drawn> points = PointSets(graphic);
    std::vector<Drawn> lines = LineSets(graphic);
    ExpectStyle(points, lines);
    ASSERT_EQ(points.size(), 3u);
    // The quarter circle gives four line sets, the closed ellipse two, the rectangle none and the
    // partial ellipse four, so the three shapes start at indexes 0, 4 and 6.
    ASSERT_EQ(lines.size(), 4u + 2u + 4u);

    const kPoint3d64f circle = {1, 0, 2};
    ExpectPoint(points[0].points[0], circle, "circle centre");
    ExpectArc(lines[0].points, true, circle, 5, 5, 0, 1, 0, "circle outer");
    ExpectArc(lines[1].points, true, circle, 2, 2, 0, 1, 0, "circle inner");
    ASSERT_EQ(lines[0].points.size(), 91u);
    ExpectPoint(lines[0].points[90], {1, 0, 7}, "circle outer at 90");
    ExpectPoint(lines[3].points[0], {1, 0, 4}, "circle last edge");
    ExpectPoint(lines[3].points[1], {1, 0, 7}, "circle last edge");

    const kPoint3d64f ellipse = {-3, 0, 4};
    ExpectPoint(points[1].points[0], ellipse, "ellipse centre");
    ASSERT_EQ(lines[4].points.size(), 361u);
    ExpectArc(lines[4].points, true, ellipse, 6, 3, 0, 1, 0, "ellipse outer");
    ExpectArc(lines[5].points, true, ellipse, 2, 1, 0, 1, 0, "ellipse inner");

    const kPoint3d64f turned = {0, 0, 0};
    ASSERT_EQ(lines[6].points.size(), 61u);
    ExpectArc(lines[6].points, true, turned, 6, 3, 20, -1, 30, "turned outer");
    ExpectPoint(lines[9].points[1], EllipsePoint(true, turned, 6, 3, -40, 30), "turned last edge");
    // Profile regions have no y of their own, so every drawn point must have y exactly 0, not
    // merely close to it.
    for (const Drawn& l : lines)
        for (const kPoint3d32f& p : l.points) EXPECT_EQ(p.y, 0.0f);
    kObject_Destroy(graphic);
}

TEST(FlexProfileGraphic, AnchorMovesAlongXAndZWithoutTurning)
{
    struct Case
    {
        bool x, y, z, angle;
        kPoint3d64f centre;
    };
    const Case cases[] = {
        {true, true, true, true, {2, 0, 3}},      // y and the angle are not used
        {true, false, false, false, {2, 0, 0}},   // x only
        {false, false, true, true, {0, 0, 3}},
        {false, true, false, true, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        Rig s({nullptr}, kRange);
        QhlFlexibleRegionProfileInOut& io = s.Object()->profile;
        io.AddGeneralParam(ProfileCircle(1, 2, 10, 90, 0, 0));
        io.AddGeneralParam(ProfileEllipse(2, 1, 4, 2, 10, 90, 5, 0, 0));
        Frame frame(s);
        // An anchor that is not set must act as zero, which the cases with only some anchors show.
        if (c.x) frame.Anchor(QDK_ANCHOR_X, 2);
        if (c.y) frame.Anchor(QDK_ANCHOR_Y, 7);
        if (c.z) frame.Anchor(QDK_ANCHOR_Z, 3);
        if (c.angle) frame.Anchor(QDK_ANCHOR_Z_ANGLE, 45);
        QdkGraphic graphic = DrawProfile(s, frame);

        const std::string what = std::string("anchors ") + (c.x ? "x" : "") + (c.y ? "y" : "") + (c.z ? "z" : "") +
                                 (c.angle ? "a" : "");
        std::vector<Drawn> points = PointSets(graphic);
        std::vector<Drawn> lines = LineSets(graphic);
        ASSERT_EQ(points.size(), 2u) << what;
        ASSERT_EQ(lines.size(), 8u) << what;
        ExpectPoint(points[0].points[0], c.centre, what);
        ExpectPoint(points[1].points[0], c.centre, what);
        // An applied angle anchor would start the circle at 10 + 45 = 55 and turn the ellipse by 5
        // + 45 = 50. Both must keep their own 10 and 5 degrees.
        ExpectArc(lines[0].points, true, c.centre, 2, 2, 10, 1, 0, what + " circle outer");
        ExpectArc(lines[4].points, true, c.centre, 2, 1, 10, 1, 5, what + " ellipse outer");
        kObject_Destroy(graphic);
    }
}

TEST(FlexProfileGraphic, NullPointerEmptyRecordsAndFailures)
{
    kAlloc counting = kNULL;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, kNULL), kOK);
    {
        Rig s({nullptr}, kRange, counting);
        QhlFlexibleRegionProfileInOut& io = s.Object()->profile;
        Frame frame(s);
        const k64s before = kCountingAlloc_Blocks(counting);

        // A null pointer must be accepted quietly; the block count further down also covers
        // anything this call might have kept.
        QhlFlexibleRegionProfileHelper_AddGraphic(s.tool, frame.input, io, nullptr);
        QdkGraphic graphic = DrawProfile(s, frame);
        EXPECT_EQ(QdkGraphic_PointSetCount(graphic), 0u);
        EXPECT_EQ(QdkGraphic_LineSetCount(graphic), 0u);
        kObject_Destroy(graphic);
        EXPECT_EQ(kCountingAlloc_Blocks(counting), before);

        // Lists and graphic from the message allocator, and nothing left after a failure but
        // the graphic with the sets drawn before it.
        io.AddGeneralParam(ProfileCircle(1, 2, 0, 90, 0, 0));
        // The third line set is the first edge, so the centre and both arcs are already in the
        // graphic when the call fails.
        kFault_Arm("QdkGraphic_AddLineSet", 3, kERROR_MEMORY);
        void* handle = kNULL;
        Qo::Exception e = Thrown([&] { QhlFlexibleRegionProfileHelper_AddGraphic(s.tool, frame.input, io, &handle); });
        kFault_Reset();
        EXPECT_EQ(e.Status(), kERROR_MEMORY);
        EXPECT_STREQ(e.File(), "QdkHelperLib/QhlFlexibleRegionProfile");
        EXPECT_STREQ(e.Function(), "QhlFlexibleRegionProfileHelper_AddGraphic");
        // The graphic was made during the failing call and stays in the handle after the
        // exception, so the caller has to destroy it even though the call threw.
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(QdkGraphic_PointSetCount(handle), 1u);
        EXPECT_EQ(QdkGraphic_LineSetCount(handle), 2u);
        kObject_Destroy(handle);
        EXPECT_EQ(kCountingAlloc_Blocks(counting), before);
    }
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}
