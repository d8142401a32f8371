/* Profile regions: segments, masks, the conditions of ApplyRoi, composition, anchoring, copying
 * and platform failures. Most cases use a uniform frame of 100 points from x = 0 mm in steps of
 * 0.1 mm, z = h * 0.01 mm. */
#include "RoiProfileTestUtils.h"

#include <QdkVisionLib/Common/MaskProfile.h>
#include <QdkVisionLib/Geometry/Geometry.h>

#include <kApi/kArray1.h>
#include <kApi/kArrayList.h>
#include <kApi/kObject.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>

using namespace roiprofiletest;
using Qvl::CircleRoiProfile;
using Qvl::ComposedRoiProfile;
using Qvl::EllipseRoiProfile;
using Qvl::PolygonRoiProfile;
using Qvl::RectangleRoiProfile;
using Qvl::RoiProfile;
using Qvl::RunLength;

namespace
{
// Exercises profile regions by building them on one shared frame, applying profiles that carry the
// same offset and scale, and comparing segments and masks with values worked out by hand or by a
// second method. The usual path is region, then ApplyRoi, then GetBoundingSegment and MaskOf. Mask
// entry 0 belongs to the first point of the segment, not to point 0 of the profile, so the tests
// subtract the segment start when they look up a point. Segments and masks are built on request,
// so reading a validity flag before or after such a request gives different answers.
const unsigned int kWidth = 100;
// The x part is the step between points in mm and the second part turns a stored height into mm,
// so a height of 100 means z = 1.0. Many expected values below rest on these two numbers.
const kPoint64f kScale = {0.1, 0.01};
const kPoint64f kOrigin = {0.0, 0.0};
const double kPi = 3.14159265358979323846;

// Width, scale and offset can be replaced here because the raw profile tests use frames of their
// own. With uniform set to 1 the region works out which points its x extent covers, with 0 it
// covers the whole frame.
std::shared_ptr<RectangleRoiProfile> MakeRect(const Qvl::Region2d<double>& r, int uniform = 1,
                                              unsigned int width = kWidth, kPoint64f scale = kScale,
                                              kPoint64f offset = kOrigin)
{
    return std::make_shared<RectangleRoiProfile>(r, width, scale, offset, uniform, nullptr);
}

// The frame is fixed, so a profile applied to this region must use kOrigin and kScale or ApplyRoi
// throws.
std::shared_ptr<CircleRoiProfile> MakeCircle(const Qvl::AnnularSector2d<double>& s, int uniform = 1)
{
    return std::make_shared<CircleRoiProfile>(s, kWidth, kScale, kOrigin, uniform, nullptr);
}

std::shared_ptr<EllipseRoiProfile> MakeEllipse(const Qvl::EllipticalSector2d<double>& s, int uniform = 1)
{
    return std::make_shared<EllipseRoiProfile>(s, kWidth, kScale, kOrigin, uniform, nullptr);
}

// The vertex list must repeat its first vertex at the end. A list left open gives an empty segment
// on a uniform frame, which some tests use on purpose.
std::shared_ptr<PolygonRoiProfile> MakePolygon(const std::vector<Qvl::Point2d<double>>& v, int uniform = 1)
{
    return std::make_shared<PolygonRoiProfile>(v, kWidth, kScale, kOrigin, uniform, nullptr);
}

/* One region of each kind. */
std::vector<std::shared_ptr<RoiProfile>> OneOfEach(int uniform)
{
    // Each shape reaches into the frame's 0 to 9.9 mm, so the uniform segments are not empty and
    // the loops over this list really compare mask entries. The polygon is closed for the same
    // reason.
    return {MakePolygon({V(1, 0), V(2, 1), V(3, 0), V(1, 0)}, uniform), MakeRect(Rect(0, 0, 1, 1), uniform),
            MakeEllipse(Ellipse(5, 0, 1, 1, 4, 2, 0, 360, 45), uniform), MakeCircle(Ring(5, 0, 1, 2), uniform)};
}

/* Whether (x, z) lies in the rectangle, taken into the rectangle's own frame. */
bool InRectFrame(const Qvl::Region2d<double>& r, double x, double z)
{
    // Turns the point back by the rectangle's angle about its centre and compares with the half
    // sizes, a second way to the answer that needs no corner polygon. For the unit square at 30
    // degrees, (1.15, 0.33) is (0.65, -0.17) from the centre and becomes about (0.478, -0.472),
    // within 0.5 on both axes, so it is inside.
    const double cx = r.x + r.width / 2, cz = r.y + r.height / 2;
    const double a = -r.zAngle * kPi / 180.0;
    const double u = std::cos(a) * (x - cx) - std::sin(a) * (z - cz);
    const double v = std::sin(a) * (x - cx) + std::cos(a) * (z - cz);
    return std::fabs(u) <= r.width / 2 && std::fabs(v) <= r.height / 2;
}

/* A region whose flags a test can clear, as a member rebuilt for a new frame would. */
class ResettableRect : public RectangleRoiProfile
{
public:
    using RectangleRoiProfile::RectangleRoiProfile;
    // Clears the flags but leaves the cached segment and mask in place, so a composed region
    // holding this member can notice the change only through the flags.
    void Invalidate()
    {
        boundingSegmentValid = 0;
        maskValid = 0;
    }
    // Leaves the validity flags alone. A caller must also use Invalidate, or results cached for
    // the old position stay in use.
    void MoveTo(double x)
    {
        rectangle.x = x;
        // The corner polygon is derived from the rectangle, so it has to be extracted again after
        // the move or it would still describe the old position.
        Qvl::ExtractPolygonFromRect(rectangle, &vertices);
    }
};

// The reset sits in a destructor so that it also runs when a fatal assertion returns early or an
// exception leaves the test. An armed fault would otherwise reach into later tests.
struct FaultGuard
{
    ~FaultGuard() { kFault_Reset(); }
};
}

/* ---- shape codes ------------------------------------------------------------------------ */

TEST(RoiProfileShapes, ShapeCodes)
{
    struct Case
    {
        std::shared_ptr<RoiProfile> roi;
        int code;
    } cases[] = {
        {MakeCircle(Ring(5, 0, 1, 2)), 0},
        {MakeEllipse(Ellipse(5, 0, 1, 1, 4, 2)), 1},
        {MakePolygon({V(1, 0), V(2, 1), V(3, 0), V(1, 0)}), 2},
        {MakeRect(Rect(0, 0, 1, 1, 0)), 8},
        {MakeRect(Rect(0, 0, 1, 1, 1e-7)), 8},
        {MakeRect(Rect(0, 0, 1, 1, 30)), 8},
        {MakeRect(Rect(0, 0, 1, 1, -30)), 8},
        {std::make_shared<ComposedRoiProfile>(1, nullptr), 7},
    };
    // The code is read through the base pointer. A rectangle is also a polygon and a circle also
    // an ellipse, yet they must report 8 and 0 rather than the 2 and 1 of their bases, and the
    // rectangle's angle must not change its code.
    for (const Case& c : cases) EXPECT_EQ(c.roi->GetShapeType(), c.code);
}

TEST(RoiProfileShapes, ConstructionKeepsShapeAndDerivedOutlines)
{
    // The rectangle holds its closed corner polygon.
    RectangleRoiProfile rect(Rect(1, 2, 3, 4), kWidth, kScale, kOrigin, 1, nullptr);
    // The qualified call is needed because the rectangle's own GetShape hides the polygon's and
    // returns the region instead of the corners.
    const std::vector<Qvl::Point2d<double>>& corners = rect.PolygonRoiProfile::GetShape();
    // Fatal on purpose, because the loop below indexes five corners.
    ASSERT_EQ(corners.size(), 5u);
    // The order starts at (x, z), goes along the width, then up the height, and ends on the first
    // corner again. For x 1, z 2, width 3 and height 4 the far corner is (4, 6).
    const double expected[5][2] = {{1, 2}, {4, 2}, {4, 6}, {1, 6}, {1, 2}};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(corners[i].x, expected[i][0]);
        EXPECT_EQ(corners[i].y, expected[i][1]);
    }
    EXPECT_EQ(rect.GetShape().width, 3.0);

    // The circle derives its ellipse from the radii.
    CircleRoiProfile circle(Ring(5, 1, 1, 2, 10, 90), kWidth, kScale, kOrigin, 1, nullptr);
    // The ellipse stores full axis lengths, so the radii are doubled: 1 becomes 2 and 2 becomes 4.
    // The angles and the centre are carried over unchanged.
    const Qvl::EllipticalSector2d<double>& e = circle.EllipseRoiProfile::GetShape();
    EXPECT_EQ(e.innerLengthX, 2.0);
    EXPECT_EQ(e.innerLengthY, 2.0);
    EXPECT_EQ(e.outerLengthX, 4.0);
    EXPECT_EQ(e.outerLengthY, 4.0);
    EXPECT_EQ(e.startAngle, 10.0);
    EXPECT_EQ(e.angleRange, 90.0);
    EXPECT_EQ(e.rotation, 0.0);
    EXPECT_EQ(e.centerX, 5.0);
    EXPECT_EQ(e.centerY, 1.0);

    // A new region: invalid flags, initial segments, no mask.
    EXPECT_EQ(circle.IsBoundingSegmentValid(), 0);
    EXPECT_EQ(circle.IsMaskValid(), 0);
    // Until a uniform segment has been computed, the world start holds the null value -DBL_MAX,
    // which tells it apart from a real start at 0.
    EXPECT_EQ(circle.GetWorldSegment().start, kNullD);
    EXPECT_EQ(circle.GetWorldSegment().length, 0.0);

    // The empty-shape constructors.
    PolygonRoiProfile empty(kWidth, kScale, kOrigin, 1, nullptr);
    EXPECT_TRUE(empty.GetShape().empty());
    EllipseRoiProfile zero(kWidth, kScale, kOrigin, 0, nullptr);
    EXPECT_EQ(zero.GetShape().outerLengthX, 0.0);
    EXPECT_EQ(zero.GetShape().centerX, 0.0);
    EXPECT_EQ(zero.GetShape().centerY, 0.0);
    EXPECT_EQ(zero.IsUniform(), 0);
}

/* ---- bounding segments ------------------------------------------------------------------ */

TEST(RoiProfileSegments, UniformSegmentsFromWorldExtent)
{
    // A turned ellipse with half axes a and b reaches sqrt((a cos)^2 + (b sin)^2) along x. With 2,
    // 1 and 45 degrees that is sqrt(2 + 0.5), about 1.581, so the extent starts near 3.419.
    const double half45 = std::sqrt(2.5);           // outer half axes 2 and 1 turned by 45 degrees
    // About 0.707. The turned square keeps its centre at 0.5, so it spans about -0.207 to 1.207 in
    // x.
    const double rot45 = 0.5 * std::sqrt(2.0);      // half diagonal of the unit square
    struct Case
    {
        const char* what;
        std::shared_ptr<RoiProfile> roi;
        // The world extent is not clipped to the frame, while the index run is. The rectangle from
        // -1 to 1 keeps world start -1 and length 2, but its run holds just the points 0 to 10.
        double worldStart;
        // Sectors are listed with the extent of the full outer outline: the quarter ring and the
        // 20 degree ellipse sector both expect 3 to 7 mm. The angles narrow the mask, not the
        // segment.
        double worldLength;
    } cases[] = {
        {"unit rectangle", MakeRect(Rect(0, 0, 1, 1)), 0, 1},
        {"turned rectangle", MakeRect(Rect(0, 0, 1, 1, 45)), 0.5 - rot45, 2 * rot45},
        {"rectangle left of the frame", MakeRect(Rect(-1, 0, 2, 1)), -1, 2},
        {"rectangle past the end", MakeRect(Rect(9.5, 0, 1, 1)), 9.5, 1},
        {"rectangle beyond the frame", MakeRect(Rect(20, 0, 1, 1)), 20, 1},
        {"circle ring", MakeCircle(Ring(5, 0, 1, 2)), 3, 4},
        {"circle quarter sector", MakeCircle(Ring(5, 0, 1, 2, 0, 90)), 3, 4},
        {"ellipse turned 45", MakeEllipse(Ellipse(5, 0, 1, 1, 4, 2, 0, 360, 45)), 5 - half45, 2 * half45},
        {"ellipse turned 90", MakeEllipse(Ellipse(5, 0, 1, 1, 4, 2, 0, 360, 90)), 4, 2},
        {"ellipse sector", MakeEllipse(Ellipse(5, 0, 0, 0, 4, 2, 10, 20, 0)), 3, 4},
        {"closed triangle", MakePolygon({V(1, 0), V(2, 1), V(3, 0), V(1, 0)}), 1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // This request has to come first, because it also fills in the world segment and sets the
        // flag that the next checks read.
        const RunLength<int>& s = c.roi->GetBoundingSegment();
        EXPECT_EQ(c.roi->IsBoundingSegmentValid(), 1);
        EXPECT_NEAR(c.roi->GetWorldSegment().start, c.worldStart, 1e-12);
        EXPECT_NEAR(c.roi->GetWorldSegment().length, c.worldLength, 1e-12);
        // The expected run comes from testing each point of the frame, with a tolerance of 0.0005
        // mm so that a point on an edge is not lost to rounding.
        const RunLength<int> expected = IndicesOf(c.worldStart, c.worldLength, kWidth, 0.0, 0.1);
        EXPECT_EQ(s.length, expected.length);
        // When the extent misses the frame, as for the rectangle at 20 mm, the length 0 is the
        // whole result and the start is left unchecked.
        if (expected.length > 0)
        {
            EXPECT_EQ(s.start, expected.start);
        }
    }

    // The literal values of the two main examples.
    ExpectSegment(MakeRect(Rect(0, 0, 1, 1))->GetBoundingSegment(), 0, 11);
    // The ring spans 3 to 7 mm, points 30 to 70 with both ends counted, hence 41.
    ExpectSegment(MakeCircle(Ring(5, 0, 1, 2))->GetBoundingSegment(), 30, 41);
    // The rectangle runs to 10.5 mm but the last point is 99 at 9.9 mm, which leaves points 95 to
    // 99.
    ExpectSegment(MakeRect(Rect(9.5, 0, 1, 1))->GetBoundingSegment(), 95, 5);
}

TEST(RoiProfileSegments, OpenTriangleIsEmpty)
{
    // Three vertices without a repeat of the first, so the outline counts as not closed.
    std::shared_ptr<PolygonRoiProfile> open = MakePolygon({V(1, 0), V(2, 1), V(3, 0)});
    ExpectSegment(open->GetBoundingSegment(), 0, 0);
    EXPECT_EQ(open->GetWorldSegment().start, kNullD);   // not touched
    // An empty segment still yields a mask array, one with zero items. MaskOf would report a
    // missing array as a failure.
    EXPECT_EQ(MaskOf(*open).size(), 0u);

    // It reads nothing, so no condition is tested: a profile of another form passes.
    Qvl::Profile raw = RawProfile(kOrigin, kScale, {{1, 1}});
    // The region is uniform while the profile holds a single (x, z) pair, so both its item type
    // and its length would be refused if the segment had any points.
    EXPECT_NO_THROW(open->ApplyRoi(raw));
    EXPECT_EQ(MaskOf(*open).size(), 0u);
}

TEST(RoiProfileSegments, RawSegmentIsTheWholeProfile)
{
    for (const std::shared_ptr<RoiProfile>& roi : OneOfEach(0))
    {
        SCOPED_TRACE(roi->GetShapeType());
        // Raw points carry their own x, so no index range can be derived from the shape and the
        // run is the full frame.
        ExpectSegment(roi->GetBoundingSegment(), 0, (int)kWidth);
        // The world extent is worked out for uniform regions only, so here it stays at its null
        // start.
        EXPECT_EQ(roi->GetWorldSegment().start, kNullD);
        EXPECT_EQ(MaskOf(*roi), std::vector<uint8_t>(kWidth, 1));
    }
    // Even a shape with too few vertices.
    ExpectSegment(MakePolygon({V(1, 0)}, 0)->GetBoundingSegment(), 0, (int)kWidth);
}

TEST(RoiProfileSegments, NullFrameComponentThrows)
{
    // The platform's null value for doubles, which marks a frame component as not set.
    const double n = kNullD;
    // Read together with the offsets by the same index. Each of the four pairs has exactly one
    // null component: x scale, z scale, x offset, z offset.
    const kPoint64f scales[] = {{n, 0.01}, {0.1, n}, kScale, kScale};
    const kPoint64f offsets[] = {kOrigin, kOrigin, {n, 0.0}, {0.0, n}};
    // Raw regions are included although their segment does not depend on the frame's numbers; the
    // null check applies to them as well.
    for (int uniform = 0; uniform <= 1; ++uniform)
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE(std::to_string(uniform) + " " + std::to_string(i));
            std::vector<std::shared_ptr<RoiProfile>> rois = {
                std::make_shared<PolygonRoiProfile>(std::vector<Qvl::Point2d<double>>{V(1, 0), V(2, 1), V(3, 0), V(1, 0)},
                                                    kWidth, scales[i], offsets[i], uniform, nullptr),
                std::make_shared<RectangleRoiProfile>(Rect(0, 0, 1, 1), kWidth, scales[i], offsets[i], uniform, nullptr),
                std::make_shared<EllipseRoiProfile>(Ellipse(5, 0, 1, 1, 4, 2), kWidth, scales[i], offsets[i], uniform,
                                                    nullptr),
                std::make_shared<CircleRoiProfile>(Ring(5, 0, 1, 2), kWidth, scales[i], offsets[i], uniform, nullptr)};
            for (const std::shared_ptr<RoiProfile>& roi : rois)
            {
                // The throw must leave the flag at 0, so that a failed computation is not taken
                // for a result by the next request.
                ExpectQoThrow([&] { roi->GetBoundingSegment(); }, kERROR_PARAMETER, "_CalculateBoundingSegment");
                EXPECT_EQ(roi->IsBoundingSegmentValid(), 0);
                // Building a mask needs the segment first, so the error names the segment
                // calculation and not a mask function.
                ExpectQoThrow([&] { roi->GetMask(); }, kERROR_PARAMETER, "_CalculateBoundingSegment");
                EXPECT_EQ(roi->IsMaskValid(), 0);
            }
        }
    // Through a composed region too.
    std::shared_ptr<ComposedRoiProfile> composed = std::make_shared<ComposedRoiProfile>(1, nullptr);
    // A composed region is built without a frame, so the null scale can only come from this member
    // and its exception has to pass through the union's mask request.
    composed->Add(std::make_shared<RectangleRoiProfile>(Rect(0, 0, 1, 1), kWidth, scales[0], kOrigin, 1, nullptr));
    ExpectQoThrow([&] { composed->GetMask(); }, kERROR_PARAMETER, "_CalculateBoundingSegment");
}

/* ---- masks and point tests -------------------------------------------------------------- */

TEST(RoiProfileMasks, NeverAppliedIsAllOnes)
{
    for (int uniform = 0; uniform <= 1; ++uniform)
        for (const std::shared_ptr<RoiProfile>& roi : OneOfEach(uniform))
        {
            const RunLength<int> s = roi->GetBoundingSegment();
            // Without this check an empty segment would compare an empty mask with an empty vector
            // and the test would prove nothing.
            ASSERT_GT(s.length, 0);
            // The mask has one entry per point of the segment, not per point of the frame, and the
            // entries start at 1 until a profile is applied.
            EXPECT_EQ(MaskOf(*roi), std::vector<uint8_t>((size_t)s.length, 1));
            EXPECT_EQ(roi->IsMaskValid(), 1);
        }
}

TEST(RoiProfileMasks, RectanglePointTestByAngle)
{
    struct Case
    {
        double zAngle;
        double x, z;
        bool inside;
    } cases[] = {
        // Axis-aligned, every edge inclusive.
        {0, 0.0, 0.5, true}, {0, 1.0, 0.5, true}, {0, 0.5, 0.0, true}, {0, 0.5, 1.0, true},
        {0, 0.0, 0.0, true}, {0, 1.0, 1.0, true}, {0, 1.0001, 0.5, false}, {0, 0.5, -0.0001, false},
        // Below 2^-23 the angle is ignored: the right edge is still inside.
        {1e-7, 1.0, 0.5, true}, {1e-7, 0.5, 1.0, true}, {1e-7, 1.0001, 0.5, false},
        // Turned by 30 degrees: the corner polygon decides.
        {30, 0.02, 0.02, false},    // a corner of the unturned square
        {30, 1.15, 0.33, true},     // past the unturned right edge, inside the turned corner
        {30, 0.5, 0.5, true}, {30, -0.1, 0.5, false},
        {-30, 0.02, 0.98, false}, {-30, 1.15, 0.67, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.zAngle) + " (" + std::to_string(c.x) + ", " + std::to_string(c.z) + ")");
        const Qvl::Region2d<double> r = Rect(0, 0, 1, 1, c.zAngle);
        std::shared_ptr<RectangleRoiProfile> roi = MakeRect(r);
        // The point test takes mm coordinates directly, so no profile, segment or mask is
        // involved.
        EXPECT_EQ(roi->_IsPointInRegion(Pt(c.x, c.z)), c.inside);
        // Only the really turned cases get the second opinion from InRectFrame. For 0 and 1e-7
        // degrees the inclusive edges in the table are the rule being tested.
        if (std::fabs(c.zAngle) > 1e-3)
        {
            EXPECT_EQ(InRectFrame(r, c.x, c.z), c.inside);
        }
    }

    // The polygon rule is half-open, unlike the axis-aligned bounds: on the same corners the
    // right edge is outside.
    std::shared_ptr<PolygonRoiProfile> square = MakePolygon({V(0, 0), V(1, 0), V(1, 1), V(0, 1), V(0, 0)});
    // This matches counting the edges strictly to the right of the point: from x = 0 only the edge
    // at x = 1 counts, one crossing, inside. From x = 1 there is none left, so the point is
    // outside.
    EXPECT_TRUE(square->_IsPointInRegion(Pt(0.0, 0.5)));
    EXPECT_FALSE(square->_IsPointInRegion(Pt(1.0, 0.5)));
}

TEST(RoiProfileMasks, RectangleOnUniformProfileEdgesInclusive)
{
    // Heights alternate between z = 0 and z = 1 (the two edges), then leave the rectangle.
    std::vector<k16s> heights(kWidth, 0);
    // Even points get z = 0 and odd points z = 100 * 0.01 = 1, so each point of the segment lies
    // exactly on an edge and an exclusive comparison would clear the mask.
    for (size_t i = 0; i < kWidth; ++i) heights[i] = (i % 2) ? 100 : 0;
    heights[3] = 101;       // z 1.01: above
    heights[4] = -1;        // z -0.01: below
    heights[5] = -32768;    // null
    Qvl::Profile profile = UniformProfile(kOrigin, kScale, heights);

    std::shared_ptr<RectangleRoiProfile> roi = MakeRect(Rect(0, 0, 1, 1));
    roi->ApplyRoi(profile);
    ExpectSegment(roi->GetBoundingSegment(), 0, 11);
    // Point 10 belongs to the segment too: 0.1 added ten times gives 0.9999999999999999, which
    // does not pass the right edge at 1.
    std::vector<uint8_t> expected(11, 1);
    // The segment starts at point 0, so mask entries and point numbers agree here.
    expected[3] = expected[4] = expected[5] = 0;
    EXPECT_EQ(MaskOf(*roi), expected);
}

TEST(RoiProfileMasks, CircleHoleByRepeatedAddition)
{
    // With z at 0 throughout, the points run through the ring's centre and the distance to the
    // centre is simply |x - 5|.
    Qvl::Profile profile = UniformProfile(kOrigin, kScale, std::vector<k16s>(kWidth, 0));
    std::shared_ptr<CircleRoiProfile> roi = MakeCircle(Ring(5, 0, 1, 2));
    roi->ApplyRoi(profile);
    // A tolerance of 0.0 demands the exact value 5 - 2, not one that is merely close.
    EXPECT_NEAR(roi->GetWorldSegment().start, 3.0, 0.0);
    EXPECT_NEAR(roi->GetWorldSegment().length, 4.0, 0.0);
    ExpectSegment(roi->GetBoundingSegment(), 30, 41);

    const std::vector<uint8_t> mask = MaskOf(*roi);
    ASSERT_EQ(mask.size(), 41u);
    // Points 30 to 39 and 61 to 70 lie in the ring, while the 21 points from 40 to 60 fall into
    // the hole. The mask index is the point number less the segment start 30.
    for (int p = 30; p <= 70; ++p)
        EXPECT_EQ(mask[p - 30], (p <= 39 || p >= 61) ? 1 : 0) << "point " << p;

    // The positions come by repeated addition from 3: points 40 and 60 miss the inner circle by
    // a rounding error, where multiplication would put them on it.
    double x = 0.0 + 30 * 0.1;
    double at40 = 0, at60 = 0;
    // Repeats the stepping from point 30 and keeps the x values met at points 40 and 60, which sit
    // at the rim of the hole.
    for (int p = 30; p <= 70; ++p, x += 0.1)
    {
        if (p == 40) at40 = x;
        if (p == 60) at60 = x;
    }
    // A value above 4.0 is nearer to the centre at 5 than the inner radius 1, so point 40 counts
    // as in the hole. At exactly 4.0 it would lie on the inner outline instead. Point 60 mirrors
    // this at 6.0.
    EXPECT_GT(at40, 4.0);
    EXPECT_LT(at60, 6.0);
}

TEST(RoiProfileMasks, UniformNullHeightsAndPositionsByAddition)
{
    // An ellipse from x 2 to 8 (z within +-1): null heights give 0 and do not stop x advancing.
    std::vector<k16s> heights(kWidth, 50);
    // Nulls sit at multiples of 7, so those from 21 to 77 fall within the segment.
    for (size_t i = 0; i < kWidth; i += 7) heights[i] = -32768;
    // The offset of -0.5 cancels the height 50 * 0.01, so the non-null points have z = 0 and lie
    // on the ellipse's long axis.
    Qvl::Profile profile = UniformProfile(Pt(0.0, -0.5), kScale, heights);
    std::shared_ptr<EllipseRoiProfile> roi = std::make_shared<EllipseRoiProfile>(
        Ellipse(5, 0, 0, 0, 6, 2), kWidth, kScale, Pt(0.0, -0.5), 1, nullptr);
    roi->ApplyRoi(profile);
    const RunLength<int> s = roi->GetBoundingSegment();
    // The outer x length 6 gives a half axis of 3 around 5, so the run goes from 2 to 8 mm, points
    // 20 to 80.
    ExpectSegment(s, 20, 61);
    const std::vector<uint8_t> mask = MaskOf(*roi);
    double x = s.start * 0.1;
    // The step in x stands in the loop header so that it happens for null points too. Skipping it
    // would shift the positions of the points after each null.
    for (int i = 0; i < s.length; ++i, x += 0.1)
    {
        const int p = s.start + i;
        const double z = -0.5 + 50 * 0.01;
        // The divisor 9 is the squared half axis 3 in x. The half axis in z is 1, so z squared
        // needs no divisor.
        const double q = (x - 5) * (x - 5) / 9.0 + z * z;
        const int expected = heights[p] == -32768 ? 0 : (q <= 1.0 ? 1 : 0);
        EXPECT_EQ(mask[i], expected) << "point " << p;
    }
}

TEST(RoiProfileMasks, RawProfileNullPairsAndPositions)
{
    // Raw points at (offset.x + xi * 0.1, offset.z + zi * 0.01) with offset (1, 2).
    const kPoint64f offset = {1.0, 2.0};
    // With the offset added, {10, 0} is (2, 2) on the left edge and {40, 100} is (5, 3) on a
    // corner, both inside. {41, 0} is at x 5.1 and {30, -201} at z -0.01, both outside. One null
    // half is enough to drop a pair, as {-32768, 0} and {20, -32768} show.
    std::vector<kPoint16s> points = {{0, 0},      {10, 0},  {20, -100}, {-32768, 0}, {20, -32768},
                                     {25, -150},  {41, 0},  {40, 100},  {30, -201},  {-32768, -32768}};
    Qvl::Profile profile = RawProfile(offset, kScale, points);
    // Rectangle x 2..5, z 0..3 in mm.
    std::shared_ptr<RectangleRoiProfile> roi =
        MakeRect(Rect(2, 0, 3, 3), 0, (unsigned int)points.size(), kScale, offset);
    roi->ApplyRoi(profile);
    // The rectangle covers only part of the x range, yet the run still spans the ten raw points,
    // so mask entries match the point order.
    ExpectSegment(roi->GetBoundingSegment(), 0, (int)points.size());
    const std::vector<uint8_t> expected = {0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    EXPECT_EQ(MaskOf(*roi), expected);
}

TEST(RoiProfileMasks, WholeDataRectanglesLeaveOnlyNullsOut)
{
    // The rectangles that stand for the whole data: on a uniform profile the span of every 16-bit
    // height, whose lower edge is the null height itself; on a raw profile everything.
    std::vector<k16s> heights = {-32768, -32767, 0, 32767, -32768, 5, -32768};
    const kPoint64f offset = {10.0, 5.0};
    const kPoint64f scale = {0.1, 0.01};
    const unsigned int n = (unsigned int)heights.size();
    Qvl::Profile uniform = UniformProfile(offset, scale, heights);
    // The lower edge is 5 - 327.68 = -322.68 and the upper 332.67, the z of height 32767. The
    // width of 0.7 mm takes in the seven points from 10.0 to 10.6.
    RectangleRoiProfile all(Rect(offset.x, offset.y - 32768 * scale.y, n * scale.x, 65535 * scale.y), n, scale,
                            offset, 1, nullptr);
    all.ApplyRoi(uniform);
    // Height -32768 lies on the inclusive lower edge and would pass the rectangle test, so its
    // zeros come from the null check alone.
    EXPECT_EQ(MaskOf(all), std::vector<uint8_t>({0, 1, 1, 1, 0, 1, 0}));

    std::vector<kPoint16s> points = {{-32768, 0}, {0, -32768}, {-32767, -32767}, {32767, 32767},
                                     {-32768, -32768}, {3, 4}};
    Qvl::Profile raw = RawProfile(offset, scale, points);
    // Starting at -DBL_MAX / 2 keeps the far edge at DBL_MAX / 2. Start plus size stays finite
    // this way.
    RectangleRoiProfile everything(Rect(-DBL_MAX / 2, -DBL_MAX / 2, DBL_MAX, DBL_MAX), (unsigned int)points.size(),
                                   scale, offset, 0, nullptr);
    everything.ApplyRoi(raw);
    // Entries 0, 1 and 4 have at least one null half. The pairs at -32767 and 32767 are ordinary
    // values and stay in.
    EXPECT_EQ(MaskOf(everything), std::vector<uint8_t>({0, 0, 1, 1, 0, 1}));
}

TEST(RoiProfileMasks, PolygonRayThroughVertex)
{
    // A diamond with side vertices at z = 1: points at exactly that height send their ray through
    // the right vertex, where the boundary passes from below to above.
    std::shared_ptr<PolygonRoiProfile> roi =
        MakePolygon({V(1, 1), V(2, 0), V(3, 1), V(2, 2), V(1, 1)});
    Qvl::Profile profile = UniformProfile(kOrigin, kScale, std::vector<k16s>(kWidth, 100));
    roi->ApplyRoi(profile);
    // The side vertices at x 1 and x 3 bound the run, points 10 to 30.
    ExpectSegment(roi->GetBoundingSegment(), 10, 21);
    const std::vector<uint8_t> mask = MaskOf(*roi);
    // The right vertex belongs to two edges but must count as one crossing, otherwise the interior
    // points would turn out to be outside. The end points 10 and 30 lie on the vertices themselves
    // and are not checked.
    for (int p = 11; p <= 29; ++p) EXPECT_EQ(mask[p - 10], 1) << "point " << p;

    // At the top vertex's height the ray touches an extremum: outside on both sides.
    Qvl::Profile top = UniformProfile(kOrigin, kScale, std::vector<k16s>(kWidth, 200));
    // Height 200 is z = 2. The same region is applied again, and its segment stays valid because
    // it depends on the shape and not on the heights.
    roi->ApplyRoi(top);
    const std::vector<uint8_t> topMask = MaskOf(*roi);
    for (int p = 11; p <= 29; ++p)
    {
        // Point 20 is at x 2, on the top vertex itself, where this test expects no particular
        // answer.
        if (p != 20)
        {
            EXPECT_EQ(topMask[p - 10], 0) << "point " << p;
        }
    }
}

/* ---- conditions of ApplyRoi ------------------------------------------------------------- */

TEST(RoiProfileConditions, FrameDifferences)
{
    struct Case
    {
        const char* what;
        // This is the profile's frame. The region stays on kOrigin and kScale, so each case
        // differs from it in at most one component.
        kPoint64f offset;
        kPoint64f scale;
        // A difference of 1e-8 passes and one of 1e-6 does not, so the tolerance lies between
        // them. NaN must fail too, which needs care because a comparison with NaN is false.
        bool passes;
    } cases[] = {
        {"same frame", kOrigin, kScale, true},
        {"offset.x +1e-6", {1e-6, 0.0}, kScale, false},
        {"offset.x +1e-8", {1e-8, 0.0}, kScale, true},
        {"offset.x -1e-6", {-1e-6, 0.0}, kScale, false},
        {"offset.z +1e-6", {0.0, 1e-6}, kScale, false},
        {"offset.z +1e-8", {0.0, 1e-8}, kScale, true},
        {"scale.x +1e-6", kOrigin, {0.1 + 1e-6, 0.01}, false},
        {"scale.x +1e-8", kOrigin, {0.1 + 1e-8, 0.01}, true},
        {"scale.z +1e-6", kOrigin, {0.1, 0.01 + 1e-6}, false},
        {"scale.z -1e-8", kOrigin, {0.1, 0.01 - 1e-8}, true},
        {"null offset.x", {kNullD, 0.0}, kScale, false},
        {"NaN scale.z", kOrigin, {0.1, std::nan("")}, false},
    };
    for (int uniform = 0; uniform <= 1; ++uniform)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (uniform ? " uniform" : " raw"));
            // The layer has the item type and length the region needs, so the frame alone decides
            // whether ApplyRoi throws.
            Qvl::Profile profile = uniform ? UniformProfile(c.offset, c.scale, std::vector<k16s>(kWidth, 0))
                                           : RawProfile(c.offset, c.scale, std::vector<kPoint16s>(kWidth, {5, 5}));
            std::shared_ptr<RectangleRoiProfile> roi = MakeRect(Rect(0, 0, 1, 1), uniform);
            if (c.passes)
                EXPECT_NO_THROW(roi->ApplyRoi(profile));
            else
                ExpectQoThrow([&] { roi->ApplyRoi(profile); }, kERROR_MISMATCH, "_CheckApplyRoiConditions");
        }
}

TEST(RoiProfileConditions, LayerLengthAndItemType)
{
    struct Case
    {
        const char* what;
        int uniform;
        kType type;
        // A uniform region needs a layer that reaches the end of its segment, not one as long as
        // the frame. The rectangle from 0 to 1 mm uses points 0 to 10, so 11 heights pass and 10
        // fail. A raw region needs its full 100.
        unsigned int count;
        // The order of the checks shows in the short layer of bytes: it is wrong in both ways and
        // reports the length error, not the type mismatch.
        kStatus status;   // kOK: passes
    } cases[] = {
        {"uniform, 11 heights", 1, kTypeOf(k16s), 11, kOK},
        {"uniform, 10 heights", 1, kTypeOf(k16s), 10, kERROR_PARAMETER},
        {"uniform, empty layer", 1, kTypeOf(k16s), 0, kERROR_PARAMETER},
        {"uniform on pairs", 1, kTypeOf(kPoint16s), 100, kERROR_MISMATCH},
        {"uniform on bytes", 1, kTypeOf(k8u), 100, kERROR_MISMATCH},
        {"uniform, short and wrong type", 1, kTypeOf(k8u), 5, kERROR_PARAMETER},
        {"raw, 100 pairs", 0, kTypeOf(kPoint16s), 100, kOK},
        {"raw, 99 pairs", 0, kTypeOf(kPoint16s), 99, kERROR_PARAMETER},
        // A raw region reads 4-byte pairs: on heights it would read past the layer.
        {"raw on heights", 0, kTypeOf(k16s), 100, kERROR_MISMATCH},
        {"raw on doubles", 0, kTypeOf(k64f), 100, kERROR_MISMATCH},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The profile uses the region's own frame, so a failure can come from the layer only.
        Qvl::Profile profile(kOrigin, kScale);
        profile.AddLayer(c.type, c.count, nullptr);
        std::shared_ptr<RectangleRoiProfile> roi = MakeRect(Rect(0, 0, 1, 1), c.uniform);
        if (c.status == kOK)
            EXPECT_NO_THROW(roi->ApplyRoi(profile));
        else
            ExpectQoThrow([&] { roi->ApplyRoi(profile); }, c.status, "_CheckApplyRoiConditions");
    }

    // A layer 0 that is not a one-dimensional array has no items to read.
    Qvl::Profile other(kOrigin, kScale);
    Qo::Object<void*> list;
    // The list holds the right item type and has room for 200, so what sets it apart from a valid
    // layer is the kind of container.
    ASSERT_EQ(kArrayList_Construct(list.Ref(), kTypeOf(k16s), 200, nullptr), kOK);
    other.AddLayer(list);
    // The status is the one used for a layer that is too short, not the one for a wrong item type.
    ExpectQoThrow([&] { MakeRect(Rect(0, 0, 1, 1))->ApplyRoi(other); }, kERROR_PARAMETER, "_CheckApplyRoiConditions");
}

TEST(RoiProfileConditions, ProfileWithoutLayerKeepsTheMask)
{
    for (int uniform = 0; uniform <= 1; ++uniform)
    {
        Qvl::Profile none(kOrigin, kScale);
        Qvl::Profile nullLayer(Pt(5, 5), Pt(1, 1));   // not even the frame is compared
        // The profile now has a layer 0 whose handle is null, which is treated like having no
        // layer.
        nullLayer.AddLayer(Qo::Object<void*>());
        for (Qvl::Profile* p : {&none, &nullLayer})
        {
            // A new region for each profile, so the ones checked below cannot come from an earlier
            // pass.
            std::shared_ptr<CircleRoiProfile> roi = MakeCircle(Ring(5, 0, 1, 2), uniform);
            EXPECT_NO_THROW(roi->ApplyRoi(*p));
            const RunLength<int> s = roi->GetBoundingSegment();
            EXPECT_EQ(MaskOf(*roi), std::vector<uint8_t>((size_t)s.length, 1));
        }
    }
}

TEST(RoiProfileConditions, ApplyRewritesTheMaskEachTime)
{
    std::shared_ptr<RectangleRoiProfile> roi = MakeRect(Rect(0, 0, 1, 1));
    Qvl::Profile inside = UniformProfile(kOrigin, kScale, std::vector<k16s>(kWidth, 50));
    Qvl::Profile outside = UniformProfile(kOrigin, kScale, std::vector<k16s>(kWidth, 500));
    // Requested before a profile is applied, so this is the array of the initial ones. The pointer
    // is kept for comparison only and does not own the array.
    void* first = roi->GetMask().Get();
    roi->ApplyRoi(outside);
    EXPECT_EQ(MaskOf(*roi), std::vector<uint8_t>(11, 0));
    // The mask goes from zeros back to ones, which shows that a new result replaces the earlier
    // one and is not combined with it.
    roi->ApplyRoi(inside);
    EXPECT_EQ(MaskOf(*roi), std::vector<uint8_t>(11, 1));
    EXPECT_EQ(roi->GetMask().Get(), first);   // the same array, rewritten
}

/* ---- composed regions ------------------------------------------------------------------- */

TEST(RoiProfileComposed, UnionOfSegmentsAndMasks)
{
    std::shared_ptr<ComposedRoiProfile> composed = std::make_shared<ComposedRoiProfile>(1, nullptr);
    // 0.45 wide: the last point (x 1.4 or 3.4 reached by addition) stays inside.
    std::shared_ptr<RectangleRoiProfile> a = MakeRect(Rect(1.0, 0, 0.45, 1));
    std::shared_ptr<RectangleRoiProfile> b = MakeRect(Rect(3.0, 0, 0.45, 1));
    composed->Add(a);
    composed->Add(MakePolygon({V(1, 0), V(2, 1), V(3, 0)}));   // empty: adds no extent
    composed->Add(b);
    // The empty polygon still counts as a member and takes index 1, so b is found at index 2.
    EXPECT_EQ(composed->GetRoiCount(), 3);

    ExpectSegment(a->GetBoundingSegment(), 10, 5);
    ExpectSegment(b->GetBoundingSegment(), 30, 5);
    // The run goes from the lowest start 10 to the highest end 34 and so includes the gap between
    // the members.
    ExpectSegment(composed->GetBoundingSegment(), 10, 25);
    // A composed region reports 0 and 0 here, not the null start that a single region begins with.
    EXPECT_EQ(composed->GetWorldSegment().start, 0.0);
    EXPECT_EQ(composed->GetWorldSegment().length, 0.0);

    std::vector<uint8_t> expected(25, 0);
    // Member a fills entries 0 to 4. Member b starts at point 30, which is 20 entries after the
    // union's start at 10. Entries 5 to 19 are the gap and stay 0.
    for (int j = 0; j < 5; ++j) expected[j] = expected[20 + j] = 1;
    EXPECT_EQ(MaskOf(*composed), expected);

    // Applied: every member is applied and the union rebuilt from their decisions.
    std::vector<k16s> heights(kWidth, 50);
    // z 5.0 lies above the rectangles. Point 11 is entry 1 of both the union and a.
    heights[11] = 500;
    // Point 33 is entry 23 of the union and entry 3 of b.
    heights[33] = -32768;
    Qvl::Profile profile = UniformProfile(kOrigin, kScale, heights);
    composed->ApplyRoi(profile);
    expected[1] = 0;
    expected[23] = 0;
    EXPECT_EQ(MaskOf(*composed), expected);
    EXPECT_EQ(MaskOf(*a), std::vector<uint8_t>({1, 0, 1, 1, 1}));
    EXPECT_EQ(MaskOf(*b), std::vector<uint8_t>({1, 1, 1, 0, 1}));

    // Sub accessors reach the members.
    ExpectSegment(composed->GetSubBoundingSegment(2), 30, 5);
    // The sub mask is the member's own array, not a copy, so a later ApplyRoi shows through it.
    EXPECT_EQ(composed->GetSubMask(0).Get(), a->GetMask().Get());
    // The count itself is the first index out of range.
    ExpectQoThrow([&] { composed->GetSubMask((unsigned int)composed->GetRoiCount()); }, kERROR_PARAMETER,
                  "GetSubMask");
    ExpectQoThrow([&] { composed->GetSubBoundingSegment(3); }, kERROR_PARAMETER, "GetSubBoundingSegment");
}

TEST(RoiProfileComposed, OverlappingMembers)
{
    // Two circles that overlap, over a profile at z = 0: the union is their OR.
    std::shared_ptr<ComposedRoiProfile> composed = std::make_shared<ComposedRoiProfile>(1, nullptr);
    std::shared_ptr<CircleRoiProfile> left = MakeCircle(Ring(3, 0, 0, 1));
    std::shared_ptr<CircleRoiProfile> right = MakeCircle(Ring(4.5, 0, 0.2, 1, 90, 180));
    composed->Add(left);
    composed->Add(right);
    std::vector<k16s> heights(kWidth);
    // Spreads the heights over -100 to 99, z -1.00 to 0.99, so that points fall both inside and
    // outside the circles.
    for (size_t i = 0; i < kWidth; ++i) heights[i] = (k16s)((int)(i * 37 % 200) - 100);
    Qvl::Profile profile = UniformProfile(kOrigin, kScale, heights);
    composed->ApplyRoi(profile);

    const RunLength<int> s = composed->GetBoundingSegment();
    // The circles span 2 to 4 mm and 3.5 to 5.5 mm, so the union covers points 20 to 55.
    ExpectSegment(s, 20, 36);
    const std::vector<uint8_t> mask = MaskOf(*composed);
    const std::vector<uint8_t> ml = MaskOf(*left), mr = MaskOf(*right);
    const RunLength<int> sl = left->GetBoundingSegment(), sr = right->GetBoundingSegment();
    for (int p = s.start; p < s.start + s.length; ++p)
    {
        // Each mask has its own start, so the range test must come first. It stops the lookup from
        // reading outside the member's mask.
        const bool inL = p >= sl.start && p < sl.start + sl.length && ml[p - sl.start];
        const bool inR = p >= sr.start && p < sr.start + sr.length && mr[p - sr.start];
        EXPECT_EQ(mask[p - s.start], (inL || inR) ? 1 : 0) << "point " << p;
    }
}

TEST(RoiProfileComposed, AddFlattensIgnoresNullAndClearsFlags)
{
    std::shared_ptr<ComposedRoiProfile> inner = std::make_shared<ComposedRoiProfile>(1, nullptr);
    std::shared_ptr<RectangleRoiProfile> a = MakeRect(Rect(1, 0, 1, 1));
    std::shared_ptr<CircleRoiProfile> b = MakeCircle(Ring(5, 0, 1, 2));
    inner->Add(a);
    inner->Add(b);

    std::shared_ptr<ComposedRoiProfile> outer = std::make_shared<ComposedRoiProfile>(1, nullptr);
    outer->Add(inner);
    ASSERT_EQ(outer->GetRoiCount(), 2);
    // The members themselves are taken over, not the composed region that held them, and in the
    // same order.
    EXPECT_EQ(outer->Begin()->get(), a.get());
    EXPECT_EQ((outer->Begin() + 1)->get(), b.get());
    EXPECT_EQ(a.use_count(), 3);   // the test, inner, outer

    // Builds both the segment and the mask, so the checks after the next additions have flags at 1
    // to start from.
    outer->GetMask();
    EXPECT_EQ(outer->IsMaskValid(), 1);
    EXPECT_EQ(outer->IsBoundingSegmentValid(), 1);

    outer->Add(nullptr);
    EXPECT_EQ(outer->GetRoiCount(), 2);
    EXPECT_EQ(outer->IsMaskValid(), 1);
    EXPECT_EQ(outer->IsBoundingSegmentValid(), 1);

    outer->Add(std::make_shared<ComposedRoiProfile>(1, nullptr));
    EXPECT_EQ(outer->GetRoiCount(), 2);
    // An empty composed region brings no members, yet the flags are cleared all the same, unlike
    // for a null pointer.
    EXPECT_EQ(outer->IsMaskValid(), 0);
    EXPECT_EQ(outer->IsBoundingSegmentValid(), 0);

    // Adding a region to itself appends its own members once more.
    outer->Add(outer);
    // Exactly the two members present at the start are appended. The list grows while it is also
    // the source, so the copying must not run on into the new entries.
    EXPECT_EQ(outer->GetRoiCount(), 4);
    // The rectangle covers points 10 to 20 and the circle 30 to 70. The repeated members do not
    // change the run.
    ExpectSegment(outer->GetBoundingSegment(), 10, 61);
    for (ComposedRoiProfile::Iterator it = outer->Begin(); it != outer->End(); ++it)
        EXPECT_NE((*it)->GetShapeType(), 7);
}

TEST(RoiProfileComposed, EmptyComposed)
{
    ComposedRoiProfile composed(1, nullptr);
    ExpectSegment(composed.GetBoundingSegment(), 0, 0);
    // As with a single empty region, the mask is an array without items and not a null handle.
    EXPECT_EQ(MaskOf(composed).size(), 0u);
    Qvl::Profile profile = UniformProfile(kOrigin, kScale, std::vector<k16s>(kWidth, 0));
    EXPECT_NO_THROW(composed.ApplyRoi(profile));
    // With no members, index 0 is already out of range.
    ExpectQoThrow([&] { composed.GetSubMask(0); }, kERROR_PARAMETER, "GetSubMask");
}

TEST(RoiProfileComposed, PollsMemberFlags)
{
    std::shared_ptr<ResettableRect> member =
        std::make_shared<ResettableRect>(Rect(1, 0, 1, 1), kWidth, kScale, kOrigin, 1, nullptr);
    ComposedRoiProfile composed(1, nullptr);
    composed.Add(member);
    ExpectSegment(composed.GetBoundingSegment(), 10, 11);
    // Called for its effect: it builds the union's mask, so both flags are 1 before the member
    // changes.
    MaskOf(composed);

    // A member whose flags fall to 0 makes the union recompute on the next request.
    member->MoveTo(5);
    member->Invalidate();
    // No method of the union was called since the change, so the 0 must come from asking the
    // member.
    EXPECT_EQ(composed.IsBoundingSegmentValid(), 0);
    EXPECT_EQ(composed.IsMaskValid(), 0);
    ExpectSegment(composed.GetBoundingSegment(), 50, 11);
    EXPECT_EQ(MaskOf(composed), std::vector<uint8_t>(11, 1));
}

TEST(RoiProfileComposed, MemberAppliedDirectlyLeavesTheUnionAsBuilt)
{
    // Only the members' flags are polled: a member rewritten through its own ApplyRoi keeps its
    // flags at 1, so the union stays as built until the union itself is applied.
    std::shared_ptr<RectangleRoiProfile> member = MakeRect(Rect(1, 0, 1, 1));
    ComposedRoiProfile composed(1, nullptr);
    composed.Add(member);
    // Builds the union while the member's mask is still all ones. The check after the member's own
    // ApplyRoi relies on this cached result.
    EXPECT_EQ(MaskOf(composed), std::vector<uint8_t>(11, 1));

    Qvl::Profile outside = UniformProfile(kOrigin, kScale, std::vector<k16s>(kWidth, 500));
    member->ApplyRoi(outside);
    EXPECT_EQ(MaskOf(*member), std::vector<uint8_t>(11, 0));
    EXPECT_EQ(MaskOf(composed), std::vector<uint8_t>(11, 1));

    // Applying through the union rewrites the member and then rebuilds the union's mask from it.
    composed.ApplyRoi(outside);
    EXPECT_EQ(MaskOf(composed), std::vector<uint8_t>(11, 0));
}

TEST(RoiProfileComposed, MemberFailurePassesThrough)
{
    ComposedRoiProfile composed(1, nullptr);
    composed.Add(MakeRect(Rect(1, 0, 1, 1)));
    composed.Add(MakeRect(Rect(9, 0, 1, 1)));   // reaches point 99
    // Fifty heights are enough for the first member, which ends at point 20, but not for the
    // second, which covers 90 to 99. One member that does not fit makes the whole call throw.
    Qvl::Profile shortProfile = UniformProfile(kOrigin, kScale, std::vector<k16s>(50, 0));
    ExpectQoThrow([&] { composed.ApplyRoi(shortProfile); }, kERROR_PARAMETER, "_CheckApplyRoiConditions");
}

/* ---- anchoring and copying -------------------------------------------------------------- */

TEST(RoiProfileAnchor, NullAnchorGivesEqualSeparateRegions)
{
    // Null components mean no shift and no turn, so the result should equal its source in shape
    // and frame.
    const Qvl::Anchor none = {kNullD, kNullD, kNullD, kNullD};
    // An explicit allocator, so that the check on the moved region compares it with a known handle
    // and not with null.
    void* alloc = kAlloc_App();
    std::vector<std::shared_ptr<RoiProfile>> rois = {
        std::make_shared<PolygonRoiProfile>(std::vector<Qvl::Point2d<double>>{V(1, 0), V(2, 1), V(3, 0), V(1, 0)},
                                            kWidth, kScale, Pt(0.5, 1.5), 0, alloc),
        std::make_shared<RectangleRoiProfile>(Rect(0, 0, 1, 1, 20), kWidth, kScale, Pt(0.5, 1.5), 0, alloc),
        std::make_shared<EllipseRoiProfile>(Ellipse(5, 0, 1, 1, 4, 2, 10, 30, 45), kWidth, kScale, Pt(0.5, 1.5), 0,
                                            alloc),
        std::make_shared<CircleRoiProfile>(Ring(5, 0, 1, 2, 10, 30), kWidth, kScale, Pt(0.5, 1.5), 0, alloc)};

    for (const std::shared_ptr<RoiProfile>& roi : rois)
    {
        SCOPED_TRACE(roi->GetShapeType());
        // Sets the source's flags to 1, which makes the zeros on the new region meaningful.
        roi->GetMask();
        std::shared_ptr<RoiProfile> moved = roi->ApplyAnchor(none);
        ASSERT_NE(moved, nullptr);
        EXPECT_NE(moved.get(), roi.get());
        EXPECT_EQ(moved->GetShapeType(), roi->GetShapeType());
        EXPECT_EQ(moved->IsUniform(), 0);
        EXPECT_EQ(moved->GetAllocator(), alloc);
        EXPECT_EQ(moved->IsMaskValid(), 0);
        EXPECT_EQ(moved->IsBoundingSegmentValid(), 0);
        EXPECT_TRUE(moved->GetMask().IsNull() == false);   // builds its own
        EXPECT_NE(moved->GetMask().Get(), roi->GetMask().Get());
        EXPECT_EQ(roi->IsMaskValid(), 1);                    // the source is untouched

        // The frame accessors belong to the single regions and not to the common base. A cast to a
        // reference throws if the type does not fit, so no null check is needed.
        const Qvl::SingleRoiProfile& a = dynamic_cast<const Qvl::SingleRoiProfile&>(*roi);
        const Qvl::SingleRoiProfile& b = dynamic_cast<const Qvl::SingleRoiProfile&>(*moved);
        EXPECT_EQ(b.GetFrameWidth(), a.GetFrameWidth());
        EXPECT_EQ(b.GetScale().x, a.GetScale().x);
        EXPECT_EQ(b.GetOffset().y, a.GetOffset().y);
    }
    const auto& p0 = dynamic_cast<PolygonRoiProfile&>(*rois[0]);
    // Keeps the new region alive, because p1 below is only a reference into it.
    const std::shared_ptr<RoiProfile> p1Held = rois[0]->ApplyAnchor(none);
    const auto& p1 = dynamic_cast<PolygonRoiProfile&>(*p1Held);
    ASSERT_EQ(p1.GetShape().size(), p0.GetShape().size());
    for (size_t i = 0; i < p0.GetShape().size(); ++i)
    {
        EXPECT_EQ(p1.GetShape()[i].x, p0.GetShape()[i].x);
        EXPECT_EQ(p1.GetShape()[i].y, p0.GetShape()[i].y);
    }
    // The indices follow the order of the list above: polygon, rectangle, ellipse, circle.
    const auto r1 = std::dynamic_pointer_cast<RectangleRoiProfile>(rois[1]->ApplyAnchor(none));
    EXPECT_EQ(r1->GetShape().zAngle, 20.0);
    EXPECT_EQ(r1->GetShape().x, 0.0);
    const auto e1 = std::dynamic_pointer_cast<EllipseRoiProfile>(rois[2]->ApplyAnchor(none));
    EXPECT_EQ(e1->GetShape().rotation, 45.0);
    EXPECT_EQ(e1->GetShape().angleRange, 30.0);
    const auto c1 = std::dynamic_pointer_cast<CircleRoiProfile>(rois[3]->ApplyAnchor(none));
    EXPECT_EQ(c1->GetShape().startAngle, 10.0);
    EXPECT_EQ(c1->GetShape().outerRadius, 2.0);
}

TEST(RoiProfileAnchor, OffsetsMoveShapes)
{
    // x 2 and z 3 (the profile plane's second axis); no turn.
    const Qvl::Anchor shift = {2.0, 3.0, kNullD, kNullD};

    const auto rect = std::dynamic_pointer_cast<RectangleRoiProfile>(MakeRect(Rect(0, 0, 1, 1))->ApplyAnchor(shift));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->GetShape().x, 2.0);
    EXPECT_EQ(rect->GetShape().y, 3.0);
    EXPECT_EQ(rect->PolygonRoiProfile::GetShape()[2].x, 3.0);   // corner polygon rebuilt
    EXPECT_EQ(rect->PolygonRoiProfile::GetShape()[2].y, 4.0);
    // The shifted rectangle spans 2 to 3 mm, points 20 to 30. The run follows the new position,
    // not the source's.
    ExpectSegment(rect->GetBoundingSegment(), 20, 11);

    const auto circle = std::dynamic_pointer_cast<CircleRoiProfile>(MakeCircle(Ring(5, 0, 1, 2))->ApplyAnchor(shift));
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->GetShape().centerX, 7.0);
    EXPECT_EQ(circle->GetShape().centerY, 3.0);
    EXPECT_EQ(circle->EllipseRoiProfile::GetShape().centerX, 7.0);   // derived ellipse rebuilt
    ExpectSegment(circle->GetBoundingSegment(), 50, 41);

    // With x, y and zAngle set, shapes turn about the origin: (1, 0) -> (0, 1) -> + (2, 3).
    const Qvl::Anchor turn = {2.0, 3.0, kNullD, 90.0};
    const auto poly = std::dynamic_pointer_cast<PolygonRoiProfile>(
        MakePolygon({V(1, 0), V(2, 0), V(2, 1), V(1, 0)})->ApplyAnchor(turn));
    ASSERT_NE(poly, nullptr);
    // Each vertex (x, z) becomes (-z, x) and is then shifted by (2, 3): (2, 1) turns to (-1, 2)
    // and ends at (1, 5).
    const double expected[4][2] = {{2, 4}, {2, 5}, {1, 5}, {2, 4}};
    ASSERT_EQ(poly->GetShape().size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        // Compared with a tolerance because the cosine of 90 degrees is not exactly 0 in double
        // arithmetic.
        EXPECT_NEAR(poly->GetShape()[i].x, expected[i][0], 1e-12);
        EXPECT_NEAR(poly->GetShape()[i].y, expected[i][1], 1e-12);
    }
}

TEST(RoiProfileAnchor, ComposedAnchorsEveryMember)
{
    std::shared_ptr<ComposedRoiProfile> composed = std::make_shared<ComposedRoiProfile>(0, nullptr);
    std::shared_ptr<RectangleRoiProfile> a = MakeRect(Rect(0, 0, 1, 1), 0);
    std::shared_ptr<CircleRoiProfile> b = MakeCircle(Ring(5, 0, 1, 2), 0);
    composed->Add(a);
    composed->Add(b);
    // Only x is set. The null entries must count as no movement and must not be added as numbers.
    const Qvl::Anchor shift = {1.0, kNullD, kNullD, kNullD};
    const auto moved = std::dynamic_pointer_cast<ComposedRoiProfile>(composed->ApplyAnchor(shift));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved.get(), composed.get());
    EXPECT_EQ(moved->IsUniform(), 0);
    ASSERT_EQ(moved->GetRoiCount(), 2);
    const auto ma = std::dynamic_pointer_cast<RectangleRoiProfile>(*moved->Begin());
    const auto mb = std::dynamic_pointer_cast<CircleRoiProfile>(*(moved->Begin() + 1));
    ASSERT_NE(ma, nullptr);
    ASSERT_NE(mb, nullptr);
    // The members are new objects, and the last two checks confirm that the originals keep their
    // positions.
    EXPECT_NE(ma.get(), a.get());
    EXPECT_EQ(ma->GetShape().x, 1.0);
    EXPECT_EQ(mb->GetShape().centerX, 6.0);
    EXPECT_EQ(a->GetShape().x, 0.0);
    EXPECT_EQ(b->GetShape().centerX, 5.0);
}

TEST(RoiProfileCopy, CopiesStartAfresh)
{
    static_assert(std::is_copy_constructible<PolygonRoiProfile>::value, "copyable");
    static_assert(!std::is_copy_assignable<RectangleRoiProfile>::value, "no assignment sharing a mask");

    RectangleRoiProfile source(Rect(1, 0, 1, 1, 30), kWidth, kScale, kOrigin, 1, nullptr);
    // Height 3000 is z = 30, far above the turned rectangle, so the source's mask is all zeros and
    // a mask shared with the copy would show at once.
    Qvl::Profile outside = UniformProfile(kOrigin, kScale, std::vector<k16s>(kWidth, 3000));
    source.ApplyRoi(outside);
    const RunLength<int> s = source.GetBoundingSegment();

    RectangleRoiProfile copy(source);
    EXPECT_EQ(copy.IsMaskValid(), 0);
    EXPECT_EQ(copy.IsBoundingSegmentValid(), 0);
    // The request builds the copy's own mask, and the copy's segment along with it.
    EXPECT_TRUE(copy.GetMask().Get() != source.GetMask().Get());
    EXPECT_EQ(copy.GetShape().zAngle, 30.0);
    EXPECT_EQ(copy.PolygonRoiProfile::GetShape().size(), 5u);
    ExpectSegment(copy.GetBoundingSegment(), s.start, s.length);
    EXPECT_EQ(MaskOf(copy), std::vector<uint8_t>((size_t)s.length, 1));
    EXPECT_EQ(MaskOf(source), std::vector<uint8_t>((size_t)s.length, 0));   // not shared

    PolygonRoiProfile polygon({V(1, 0), V(2, 1), V(3, 0), V(1, 0)}, kWidth, kScale, kOrigin, 0, nullptr);
    polygon.GetMask();
    PolygonRoiProfile polygonCopy(polygon);
    EXPECT_EQ(polygonCopy.IsUniform(), 0);
    EXPECT_EQ(polygonCopy.GetShape().size(), 4u);
    EXPECT_EQ(polygonCopy.GetMask().Get() == polygon.GetMask().Get(), false);

    // A composed copy shares the members.
    ComposedRoiProfile composed(1, nullptr);
    std::shared_ptr<RectangleRoiProfile> member = MakeRect(Rect(0, 0, 1, 1));
    composed.Add(member);
    composed.GetMask();
    ComposedRoiProfile composedCopy(composed);
    // The copy holds the same member objects, so applying a profile through either composed region
    // rewrites the masks of members that both use.
    EXPECT_EQ(composedCopy.Begin()->get(), member.get());
    EXPECT_EQ(composedCopy.IsMaskValid(), 0);
    EXPECT_NE(composedCopy.GetMask().Get(), composed.GetMask().Get());
}

/* ---- platform failures and ownership ---------------------------------------------------- */

TEST(RoiProfileFailures, PlatformCallsFail)
{
    FaultGuard guard;
    {
        // Each block starts with a reset, so a fault armed in the block before cannot strike while
        // the new regions are being set up.
        kFault_Reset();
        std::shared_ptr<RectangleRoiProfile> roi = MakeRect(Rect(0, 0, 1, 1));
        kFault_Arm("kArray1_Construct", 1, kERROR_MEMORY);
        ExpectQoThrow([&] { roi->GetMask(); }, kERROR_MEMORY, "_ConstructMask");
        // The flag stays at 0 after the failure, which is why a later request tries again and does
        // not return a half-built mask.
        EXPECT_EQ(roi->IsMaskValid(), 0);
        kFault_Reset();
        EXPECT_EQ(MaskOf(*roi), std::vector<uint8_t>(11, 1));   // the next request succeeds
    }
    {
        kFault_Reset();
        ComposedRoiProfile composed(1, nullptr);
        composed.Add(MakeRect(Rect(0, 0, 1, 1)));
        composed.GetMask();
        // Built before the fault is armed, so that the failure falls into ApplyRoi and not into
        // setting up the layer.
        Qvl::Profile profile = UniformProfile(kOrigin, kScale, std::vector<k16s>(kWidth, 0));
        // A mask already exists here, so the call that fails is kArray1_Allocate and not
        // kArray1_Construct as in the first block. The error still names _ConstructMask.
        kFault_Arm("kArray1_Allocate", 1, kERROR_MEMORY);
        ExpectQoThrow([&] { composed.ApplyRoi(profile); }, kERROR_MEMORY, "_ConstructMask");
        EXPECT_EQ(composed.IsMaskValid(), 0);
    }
    {
        kFault_Reset();
        ComposedRoiProfile composed(1, nullptr);
        composed.Add(MakeRect(Rect(0, 0, 1, 1)));
        // The union's segment is cleared before the members are merged into it. If that fails, the
        // segment must stay marked as invalid.
        kFault_Arm("kMemSet", 1, kERROR_OVERFLOW);
        ExpectQoThrow([&] { composed.GetBoundingSegment(); }, kERROR_OVERFLOW, "_ResetBoundingSegment");
        EXPECT_EQ(composed.IsBoundingSegmentValid(), 0);
    }
    {
        kFault_Reset();
        ComposedRoiProfile composed(1, nullptr);
        composed.Add(MakeRect(Rect(0, 0, 1, 1)));
        // Points in a gap between members are written by no member, so the union's mask has to be
        // zeroed first and a failure there must stop the build.
        kFault_Arm("kArray1_Zero", 1, kERROR_MEMORY);
        ExpectQoThrow([&] { composed.GetMask(); }, kERROR_MEMORY, "_AssignMask");
        EXPECT_EQ(composed.IsMaskValid(), 0);
        kFault_Reset();
        EXPECT_EQ(MaskOf(composed), std::vector<uint8_t>(11, 1));
    }
}

TEST(RoiProfileFailures, MasksComeFromTheRegionAllocatorAndAreFreed)
{
    kAlloc counting = nullptr;
    // Fatal, because the regions below would otherwise be given an allocator that does not exist.
    ASSERT_EQ(kCountingAlloc_Construct(&counting, kAlloc_App()), kOK);
    {
        std::shared_ptr<ComposedRoiProfile> composed = std::make_shared<ComposedRoiProfile>(1, counting);
        composed->Add(std::make_shared<RectangleRoiProfile>(Rect(0, 0, 1, 1), kWidth, kScale, kOrigin, 1, counting));
        composed->Add(std::make_shared<CircleRoiProfile>(Ring(5, 0, 1, 2), kWidth, kScale, kOrigin, 1, counting));
        // UniformProfile passes no allocator for its layer, so the count is meant to follow the
        // regions and their masks.
        Qvl::Profile profile = UniformProfile(kOrigin, kScale, std::vector<k16s>(kWidth, 0));
        composed->ApplyRoi(profile);
        // A second round shows that applying again leaves no block of the first round behind.
        composed->ApplyRoi(profile);
        // The anchored copy takes over the allocator, so its own masks are counted as well.
        std::shared_ptr<RoiProfile> moved = composed->ApplyAnchor({1.0, kNullD, kNullD, kNullD});
        moved->GetMask();
        // Proves that the masks really come from this allocator. Without it the zero below could
        // simply mean that nothing was ever counted.
        EXPECT_GT(kCountingAlloc_Blocks(counting), 0);
    }
    // Read after the inner scope has ended, when the last shared pointers to the regions are gone
    // and their masks must have been returned.
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    // Destroyed last, because the regions give their blocks back to it.
    kObject_Destroy(counting);
}
