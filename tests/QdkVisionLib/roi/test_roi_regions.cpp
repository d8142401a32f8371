/* Bounding regions and boxes, shape codes, composition, anchoring and copying of surface regions. */
#include "RoiTestUtils.h"

#include <QdkVisionLib/Common/MaskUniformSurface.h>

#include <kApi/kObject.h>

#include <cfloat>
#include <climits>
#include <cmath>

using namespace roitest;
using Qvl::ROI;

namespace
{
// Puts a rectangle on the common frame. The expected boxes below follow from its step of 0.1 and
// its 100 cells per side.
std::shared_ptr<Qvl::RectangleROI> Rect(double x, double y, double w, double h, double angle = 0.0)
{
    return std::make_shared<Qvl::RectangleROI>(x, y, w, h, angle, kFrame, kFrame, kScale, kOrigin, nullptr);
}
}

TEST(RoiBox, RectangleSquareCoversElevenByElevenCells)
{
    // Centres on the edge count at both ends: 0 to 1 in steps of 0.1 covers cells 0 to 10, hence
    // 11 and not 10.
    auto r = Rect(0, 0, 1, 1);
    ExpectRegion(r->GetBoundingRegion(), 0, 0, 1, 1);
    ExpectBox(r->GetBoundingBox(), 0, 0, 11, 11);
    // Asking for the box computes the box alone; the mask stays pending until it is requested.
    EXPECT_EQ(r->GetBoundingBoxValidity(), 1);
    EXPECT_EQ(r->GetMaskValidity(), 0);
}

TEST(RoiBox, RectangleShapeCodeFollowsTheSignedAngle)
{
    struct Case { double angle; int code; };
    // The code changes just above FLT_EPSILON, about 1.192e-7: that value itself still gives 8 and
    // 1.2e-7 gives 3. The sign matters, as -30 gives 8 although the rectangle is clearly turned.
    const Case cases[] = {{0.0, 8}, {0.0000001, 8}, {FLT_EPSILON, 8}, {1.2e-7, 3}, {30.0, 3}, {-30.0, 8}, {-0.5, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(Rect(0, 0, 1, 1, c.angle)->GetShapeType(), c.code) << "angle " << c.angle;

    // A rectangle built from an allocator alone has a zeroed shape and therefore the code of an
    // unturned one.
    Qvl::RectangleROI empty(nullptr);
    EXPECT_EQ(empty.GetShapeType(), 8);
    EXPECT_TRUE(empty.GetShape().x == 0.0 && empty.GetShape().width == 0.0);
}

TEST(RoiBox, ShapeCodesOfTheOtherKinds)
{
    // Heights and intensities are both present, so the same surface serves the two surface kinds.
    Qvl::Surface s = MakeSurface(2, 2, kOrigin, 0, true, 0);
    EXPECT_EQ(Qvl::CircleROI(nullptr).GetShapeType(), 0);
    EXPECT_EQ(Qvl::EllipseROI(nullptr).GetShapeType(), 1);
    EXPECT_EQ(Qvl::PolygonROI(nullptr).GetShapeType(), 2);
    EXPECT_EQ(Qvl::SurfaceROI(s, kFrame, kFrame, kScale, kOrigin, nullptr).GetShapeType(), 4);
    EXPECT_EQ(Qvl::IntensityROI(s, kFrame, kFrame, kScale, kOrigin, 0, 255, nullptr).GetShapeType(), 5);
    EXPECT_EQ(Qvl::ComposedROI(nullptr).GetShapeType(), 7);
}

TEST(RoiBox, CircleBoxIsTheSquareAroundTheOuterCircle)
{
    // Neither the hole nor the angular range may shrink the box, even for a 45 degree slice of a
    // thin ring.
    const double inner[] = {0.0, 1.0, 1.9};
    const double ranges[] = {360.0, 90.0, -45.0};
    for (double ri : inner)
        for (double range : ranges)
        {
            Qvl::CircleROI c(5, 5, ri, 2, 30, range, kFrame, kFrame, kScale, kOrigin, nullptr);
            // Centre 5 and radius 2 reach from 3 to 7, which is cells 30 to 70, or 41 of them.
            ExpectRegion(c.GetBoundingRegion(), 3, 3, 4, 4);
            ExpectBox(c.GetBoundingBox(), 30, 30, 41, 41);
        }

    // The overload taking a point must keep the order inner radius, then outer radius.
    Qvl::CircleROI c(Pt(5, 5), 1, 2, 0, 90, kFrame, kFrame, kScale, kOrigin, nullptr);
    EXPECT_EQ(c.GetShape().outerRadius, 2.0);
}

TEST(RoiBox, TurnedEllipseIsBoundedByItsTurnedRectangle)
{
    // The offset of -5 puts the ellipse, centred on the origin, in the middle of the frame.
    Qvl::EllipseROI e(0, 0, 0, 0, 2, 4, 0, 360, 45, kFrame, kFrame, kScale, Pt(-5, -5), nullptr);
    // Half lengths 1 and 2 each contribute their share at 45 degrees: (1 + 2) * 0.7071 = 2.1213.
    // The ellipse alone would reach only sqrt(2.5) = 1.58, so the box is deliberately compared
    // with the looser rectangle.
    const double h = 3.0 * std::sqrt(0.5);   // half diagonal extent of the 4 x 2 rectangle at 45 degrees
    ExpectRegion(e.GetBoundingRegion(), -h, -h, 2 * h, 2 * h, 1e-12);
    EXPECT_NEAR(h, 2.1213, 1e-4);
}

TEST(RoiBox, PolygonNeedsItsClosingVertex)
{
    std::vector<Qvl::Point2d<double>> open = {V(1, 1), V(3, 1), V(2, 3)};
    // Three vertices without a repeat of the first are not closed implicitly. The result is an
    // empty box and a null mask.
    Qvl::PolygonROI triangle(open, kFrame, kFrame, kScale, kOrigin, nullptr);
    ExpectBox(triangle.GetBoundingBox(), 0, 0, 0, 0);
    EXPECT_TRUE(triangle.GetMask().IsNull());
    // An empty result counts as computed, so the flag is set although the mask is null.
    EXPECT_EQ(triangle.GetMaskValidity(), 1);

    open.push_back(V(1, 1));
    // The same vertices plus the closing one span 1 to 3 on both axes, cells 10 to 30.
    Qvl::PolygonROI closed(open, kFrame, kFrame, kScale, kOrigin, nullptr);
    ExpectRegion(closed.GetBoundingRegion(), 1, 1, 2, 2);
    ExpectBox(closed.GetBoundingBox(), 10, 10, 21, 21);
}

TEST(RoiBox, PolygonFromPointArrayIsClosed)
{
    const kPoint64f points[4] = {Pt(1, 1), Pt(2, 1), Pt(2, 2), Pt(1, 2)};
    // Unlike the vector constructor, the one taking an array and a count appends the first point
    // itself: 4 points become 5 vertices.
    Qvl::PolygonROI p(points, 4, kFrame, kFrame, kScale, kOrigin, nullptr);
    ASSERT_EQ(p.GetShape().size(), 5u);
    EXPECT_EQ(p.GetShape()[4].x, 1.0);
    EXPECT_EQ(p.GetShape()[4].y, 1.0);

    // With a count of 0 there is no first point to repeat, so the outline has to stay empty.
    Qvl::PolygonROI none(points, 0, kFrame, kFrame, kScale, kOrigin, nullptr);
    EXPECT_TRUE(none.GetShape().empty());
}

TEST(RoiBox, BoxIsClippedToTheFrame)
{
    auto r = Rect(-1, 9, 2, 3);
    // In x, -1 to 1 is cut to cells 0 to 10. In y, 9 to 12 starts at row 90 and stops at the last
    // row, 99, which leaves 10 rows.
    ExpectBox(r->GetBoundingBox(), 0, 90, 11, 10);
    auto outside = Rect(20, 20, 1, 1);
    EXPECT_EQ(outside->GetBoundingBox().width, 0);
    EXPECT_EQ(outside->GetBoundingBox().height, 0);
    EXPECT_TRUE(outside->GetMask().IsNull());
}

TEST(RoiBox, NullFrameThrows)
{
    // -DBL_MAX is the value that marks a coordinate as not set.
    const double null = -DBL_MAX;
    Qvl::Surface s = MakeSurface(2, 2, kOrigin, 0, true, 0);
    // One coordinate at a time is unset, first in the scale and then in the offset, so that a
    // check which overlooks one of the four is noticed.
    const kPoint64f frames[][2] = {{Pt(null, 0.1), kOrigin}, {Pt(0.1, null), kOrigin},
                                   {kScale, Pt(null, 0)},    {kScale, Pt(0, null)}};
    for (const auto& f : frames)
    {
        std::vector<std::shared_ptr<ROI>> regions = {
            std::make_shared<Qvl::RectangleROI>(0, 0, 1, 1, 0, kFrame, kFrame, f[0], f[1], nullptr),
            std::make_shared<Qvl::EllipseROI>(1, 1, 0, 0, 1, 1, 0, 360, 0, kFrame, kFrame, f[0], f[1], nullptr),
            std::make_shared<Qvl::CircleROI>(1, 1, 0, 1, 0, 360, kFrame, kFrame, f[0], f[1], nullptr),
            std::make_shared<Qvl::SurfaceROI>(s, kFrame, kFrame, f[0], f[1], nullptr),
            std::make_shared<Qvl::IntensityROI>(s, kFrame, kFrame, f[0], f[1], 0, 255, nullptr)};
        for (auto& r : regions)
        {
            // A failed calculation must leave its flag at 0; otherwise the next call would return
            // a box that was not computed.
            ExpectQoThrow([&] { r->GetBoundingBox(); }, kERROR_PARAMETER, "_CalculateBoundingBox");
            EXPECT_EQ(r->GetBoundingBoxValidity(), 0);
            // The mask needs the box first, so the exception comes from the same function as for
            // the box.
            ExpectQoThrow([&] { r->GetMask(); }, kERROR_PARAMETER, "_CalculateBoundingBox");
            EXPECT_EQ(r->GetMaskValidity(), 0);
        }
    }
    // A polygon built from an allocator alone has no usable frame and must fail in the same way,
    // not return an empty box.
    Qvl::PolygonROI defaultPolygon(nullptr);
    ExpectQoThrow([&] { defaultPolygon.GetBoundingBox(); }, kERROR_PARAMETER, "_CalculateBoundingBox");
}

TEST(RoiBox, SetterClearsBothFlagsAndMovesTheBox)
{
    auto r = Rect(1, 1, 1, 1);
    r->GetMask();
    ASSERT_EQ(r->GetMaskValidity(), 1);

    // The setters pass the values the region already has; assigning an equal value must clear the
    // flags too.
    std::vector<std::function<void(Qvl::SingleROI&)>> setters = {
        [](Qvl::SingleROI& s) { s.SetFrame(kFrame, kFrame); },
        [](Qvl::SingleROI& s) { s.SetFrameWidth(kFrame); },
        [](Qvl::SingleROI& s) { s.SetFrameHeight(kFrame); },
        [](Qvl::SingleROI& s) { s.SetScale(kScale); },
        [](Qvl::SingleROI& s) { s.SetOffset(kOrigin); },
        [](Qvl::SingleROI& s) { s.SetAllocator(nullptr); }};
    for (auto& set : setters)
    {
        // Recomputes both results before each setter, so a flag cleared by the previous one cannot
        // hide a setter that clears nothing.
        r->GetMask();
        set(*r);
        EXPECT_EQ(r->GetMaskValidity(), 0);
        EXPECT_EQ(r->GetBoundingBoxValidity(), 0);
    }

    // The rectangle stays at (1, 1) and the frame moves: (1 + 1) / 0.1 = 20 columns and (1 + 2) /
    // 0.1 = 30 rows.
    r->SetOffset(Pt(-1, -2));
    ExpectBox(r->GetBoundingBox(), 20, 30, 11, 11);
    Mask m = GetMask(*r);
    EXPECT_EQ(m.rows, 11);
    // 121 is 11 * 11, so the mask is full and has followed the new box.
    EXPECT_EQ(m.Count(), 121u);
}

/* ---- surface and intensity regions ---------------------------------------------------------- */

TEST(RoiSurfaceBox, MaskSurfaceIsSnappedAndTrimmed)
{
    // The surface has 20 rows and 30 columns. Its x offset of 1.04 lies between two frame cells
    // and must snap to 1.0, column 10.
    Qvl::Surface s = MakeSurface(20, 30, Pt(1.04, 2.0), 5);
    Qvl::SurfaceROI r(s, kFrame, kFrame, kScale, kOrigin, nullptr);
    // The first surface column holds INT_MIN until the box is computed, so it has meaning only
    // after GetBoundingBox.
    EXPECT_EQ(r.GetSurfaceColumn(), INT_MIN);
    // A surface extends by its cell count, 30 * 0.1 = 3.0, and its box has exactly 30 columns,
    // without the extra cell a rectangle of that length gets.
    ExpectRegion(r.GetBoundingRegion(), 1.0, 2.0, 3.0, 2.0, 1e-12);
    ExpectBox(r.GetBoundingBox(), 10, 20, 30, 20);
    EXPECT_EQ(r.GetSurfaceColumn(), 0);
    EXPECT_EQ(r.GetSurfaceRow(), 0);
    // The layers are shared, not copied.
    EXPECT_EQ(r.GetShape().layers[0].Get(), s.layers[0].Get());
    // One reference is held by s and one by the region.
    EXPECT_EQ(kObject_RefCount(s.layers[0].Get()), 2);
}

TEST(RoiSurfaceBox, PartsOffTheFrameAreCut)
{
    // Starts 5 cells left of and 3 rows above the frame: the box starts at 0, reading from column 5.
    Qvl::Surface s = MakeSurface(10, 20, Pt(-0.5, -0.3), 5);
    Qvl::SurfaceROI r(s, kFrame, kFrame, kScale, kOrigin, nullptr);
    // 20 columns less the 5 on the left give 15, and 10 rows less 3 give 7.
    ExpectBox(r.GetBoundingBox(), 0, 0, 15, 7);
    EXPECT_EQ(r.GetSurfaceColumn(), 5);
    EXPECT_EQ(r.GetSurfaceRow(), 3);

    // Reaches past the right and bottom edges.
    Qvl::Surface t = MakeSurface(10, 20, Pt(9.0, 9.5), 5);
    Qvl::SurfaceROI q(t, kFrame, kFrame, kScale, kOrigin, nullptr);
    // Column 90 leaves room for 10 of the 20 columns, and row 95 for 5 of the 10 rows.
    ExpectBox(q.GetBoundingBox(), 90, 95, 10, 5);
}

TEST(RoiSurfaceBox, CellSizeMustMatchTheFrame)
{
    // The tolerance on the cell size lies between 1e-7, accepted here, and 2e-7, rejected below.
    // It applies to x and y separately and in both directions.
    Qvl::Surface close = MakeSurface(20, 30, Pt(1, 2), 5, false, 0, Pt(0.1 + 1e-7, 0.1));
    Qvl::SurfaceROI a(close, kFrame, kFrame, kScale, kOrigin, nullptr);
    EXPECT_GT(a.GetBoundingBox().width, 0);

    Qvl::Surface off = MakeSurface(20, 30, Pt(1, 2), 5, false, 0, Pt(0.1 + 2e-7, 0.1));
    Qvl::SurfaceROI b(off, kFrame, kFrame, kScale, kOrigin, nullptr);
    // A mismatch in cell size gives an empty region, not an exception, so callers have to look at
    // the box or the mask.
    ExpectBox(b.GetBoundingBox(), 0, 0, 0, 0);
    ExpectRegion(b.GetBoundingRegion(), 0, 0, 0, 0);
    EXPECT_TRUE(b.GetMask().IsNull());

    Qvl::Surface offY = MakeSurface(20, 30, Pt(1, 2), 5, false, 0, Pt(0.1, 0.1 - 2e-7));
    Qvl::SurfaceROI c(offY, kFrame, kFrame, kScale, kOrigin, nullptr);
    EXPECT_EQ(c.GetBoundingBox().width, 0);
}

TEST(RoiSurfaceBox, MaskSurfaceLeftOfTheFrameHasNoWidth)
{
    // The 30 columns start at -100 and end at -71, so nothing is left after cutting, although the
    // rows are within the frame.
    Qvl::Surface s = MakeSurface(20, 30, Pt(-10, 2), 5);
    Qvl::SurfaceROI r(s, kFrame, kFrame, kScale, kOrigin, nullptr);
    EXPECT_EQ(r.GetBoundingBox().width, 0);
    EXPECT_TRUE(r.GetMask().IsNull());
    EXPECT_EQ(r.GetMaskValidity(), 1);
}

TEST(RoiSurfaceBox, MissingLayersGiveAnEmptyRegion)
{
    Qvl::Surface none;
    // The cell size matches the frame, so the missing layers are the reason for the empty box.
    none.scale.x = none.scale.y = 0.1;
    none.offset.x = none.offset.y = 0.0;
    Qvl::SurfaceROI a(none, kFrame, kFrame, kScale, kOrigin, nullptr);
    EXPECT_EQ(a.GetBoundingBox().width, 0);

    Qvl::Surface nullLayer = MakeSurface(5, 5, kOrigin, 0);
    nullLayer.layers[0].Reset();
    Qvl::SurfaceROI b(nullLayer, kFrame, kFrame, kScale, kOrigin, nullptr);
    EXPECT_EQ(b.GetBoundingBox().width, 0);

    // An intensity region needs a second layer; heights alone are not enough.
    Qvl::Surface one = MakeSurface(5, 5, kOrigin, 0);
    Qvl::IntensityROI c(one, kFrame, kFrame, kScale, kOrigin, 0, 255, nullptr);
    EXPECT_EQ(c.GetBoundingBox().width, 0);
    EXPECT_TRUE(c.GetMask().IsNull());

    Qvl::Surface nullIntensity = MakeSurface(5, 5, kOrigin, 0, true, 0);
    nullIntensity.layers[1].Reset();
    Qvl::IntensityROI d(nullIntensity, kFrame, kFrame, kScale, kOrigin, 0, 255, nullptr);
    EXPECT_EQ(d.GetBoundingBox().width, 0);

    // Intensity on its own is not enough when the height layer is null.
    Qvl::Surface nullHeights = MakeSurface(5, 5, kOrigin, 0, true, 0);
    nullHeights.layers[0].Reset();
    Qvl::IntensityROI e(nullHeights, kFrame, kFrame, kScale, kOrigin, 0, 255, nullptr);
    EXPECT_EQ(e.GetBoundingBox().width, 0);
}

TEST(RoiSurfaceBox, IntensityLayerOfAnotherSizeGivesAnEmptyRegion)
{
    // Heights of 10 x 10 under an intensity layer of 40 x 40: reading both at the same cell would
    // run past the height layer.
    Qvl::Surface s = MakeSurface(10, 10, kOrigin, 0);
    // The value 150 lies within the thresholds, so a region that ignored the sizes would select
    // cells.
    s.layers.push_back(MakeArray<k8u>(kTypeOf(k8u), 40, 40, 150));
    Qvl::IntensityROI r(s, kFrame, kFrame, kScale, kOrigin, 100, 200, nullptr);
    ExpectBox(r.GetBoundingBox(), 0, 0, 0, 0);
    EXPECT_TRUE(r.GetMask().IsNull());

    Qvl::Surface t = MakeSurface(10, 10, kOrigin, 0);
    // Same number of rows but two more columns: a comparison of the rows alone would miss this.
    t.layers.push_back(MakeArray<k8u>(kTypeOf(k8u), 10, 12, 150));
    Qvl::IntensityROI q(t, kFrame, kFrame, kScale, kOrigin, 100, 200, nullptr);
    EXPECT_EQ(q.GetBoundingBox().width, 0);
}

TEST(RoiSurfaceBox, LayersOfUnexpectedItemSizeGiveAnEmptyRegion)
{
    Qvl::Surface s;
    s.scale.x = s.scale.y = 0.1;
    s.offset.x = s.offset.y = 0.0;
    // A first layer of one-byte items cannot be read as heights, which the other tests here store
    // as k16s, so the region must come out empty.
    s.layers.push_back(MakeArray<k8u>(kTypeOf(k8u), 10, 10, 1));
    Qvl::SurfaceROI r(s, kFrame, kFrame, kScale, kOrigin, nullptr);
    EXPECT_EQ(r.GetBoundingBox().width, 0);
}

/* ---- composed regions ------------------------------------------------------------------------ */

TEST(RoiComposed, BoxIsTheUnionOfMemberBoxes)
{
    Qvl::ComposedROI c(nullptr);
    c.Add(Rect(1.0, 1.0, 0.4, 0.4));   // {10, 10, 5, 5}
    c.Add(Rect(3.0, 1.2, 0.4, 0.4));   // {30, 12, 5, 5}
    ExpectBox(c.GetSubBoundingBox(0), 10, 10, 5, 5);
    ExpectBox(c.GetSubBoundingBox(1), 30, 12, 5, 5);
    // Columns 10 to 34 and rows 10 to 16 cover both members, including the gap between them.
    ExpectBox(c.GetBoundingBox(), 10, 10, 25, 7);
    ExpectRegion(c.GetBoundingRegion(), 1.0, 1.0, 2.4, 0.6, 1e-12);

    c.Add(Rect(50, 50, 1, 1));   // off the frame: empty box
    ExpectBox(c.GetBoundingBox(), 10, 10, 25, 7);
    // A polygon without vertices adds nothing, just like the member off the frame. Treating its
    // empty box as a cell at 0 would stretch the union to the corner.
    c.Add(std::make_shared<Qvl::PolygonROI>(kFrame, kFrame, kScale, kOrigin, nullptr));
    ExpectBox(c.GetBoundingBox(), 10, 10, 25, 7);
}

TEST(RoiComposed, UpdateBBoxSizeGrowsOnEachSide)
{
    // Reads the own fields directly: GetBoundingBox would recompute them from the (no) members.
    struct Peek : Qvl::ComposedROI
    {
        using Qvl::ComposedROI::ComposedROI;
        const Qvl::Rect2d<int>& Box() const { return boundingBox; }
        const Qvl::Region2d<double>& Region() const { return boundingRegion; }
    };
    auto region = [](double x, double y, double w, double h) {
        Qvl::Region2d<double> r;
        r.x = x; r.y = y; r.width = w; r.height = h; r.zAngle = 0;
        return r;
    };

    Peek p(nullptr);
    // The first box is taken over as it is, not joined with an initial box at 0, 0.
    p._UpdateBBoxSize(Qvl::Rect2d<int>{10, 10, 5, 5}, region(1, 1, 0.5, 0.5));
    ExpectBox(p.Box(), 10, 10, 5, 5);
    // Grows on the left, top side unchanged, and bottom: x spans 4 to 15, so 11, and y spans 10 to
    // 32, so 22. The region follows with 0.4 to 1.5 and 1.0 to 3.2.
    p._UpdateBBoxSize(Qvl::Rect2d<int>{4, 12, 3, 20}, region(0.4, 1.2, 0.3, 2.0));
    ExpectBox(p.Box(), 4, 10, 11, 22);
    ExpectRegion(p.Region(), 0.4, 1.0, 1.1, 2.2, 1e-12);
    // Boxes and regions without width or height add nothing.
    p._UpdateBBoxSize(Qvl::Rect2d<int>{0, 0, 0, 9}, region(-5, -5, 0, 9));
    // A positive width does not help when the height is negative; both must be above zero to
    // count.
    p._UpdateBBoxSize(Qvl::Rect2d<int>{90, 90, 9, -1}, region(9, 9, 1, -1));
    ExpectBox(p.Box(), 4, 10, 11, 22);
    ExpectRegion(p.Region(), 0.4, 1.0, 1.1, 2.2, 1e-12);
}

TEST(RoiComposed, AddFlattensAndNullLeavesTheFlags)
{
    auto inner = std::make_shared<Qvl::ComposedROI>(nullptr);
    auto a = Rect(1, 1, 1, 1);
    auto b = Rect(3, 3, 1, 1);
    inner->Add(a);
    inner->Add(b);

    Qvl::ComposedROI outer(nullptr);
    // The members of inner are added in its place, in order and as the same objects, so a composed
    // region does not nest.
    outer.Add(inner);
    ASSERT_EQ(outer.GetRoiCount(), 2);
    EXPECT_EQ(outer.Begin()->get(), a.get());
    EXPECT_EQ((outer.Begin() + 1)->get(), b.get());

    // Sets both flags, so the next lines can show which additions clear them.
    outer.GetMask();
    ASSERT_EQ(outer.GetMaskValidity(), 1);
    outer.Add(nullptr);
    EXPECT_EQ(outer.GetMaskValidity(), 1);
    EXPECT_EQ(outer.GetBoundingBoxValidity(), 1);

    outer.Add(std::make_shared<Qvl::ComposedROI>(nullptr));   // no members: nothing added, flags cleared
    EXPECT_EQ(outer.GetRoiCount(), 2);
    EXPECT_EQ(outer.GetMaskValidity(), 0);
    EXPECT_EQ(outer.GetBoundingBoxValidity(), 0);

    // Adding a composed region to itself doubles its members.
    auto self = std::make_shared<Qvl::ComposedROI>(nullptr);
    self->Add(a);
    // The list being read is also the one being extended, so the addition must stop at the members
    // present at the start.
    self->Add(self);
    EXPECT_EQ(self->GetRoiCount(), 2);
}

TEST(RoiComposed, SubAccessorsThrowPastTheLastMember)
{
    Qvl::ComposedROI c(nullptr);
    c.Add(Rect(1, 1, 1, 1));
    EXPECT_FALSE(c.GetSubMask(0).IsNull());
    // An index equal to the count is the first invalid one. Both accessors throw for it instead of
    // reading past the list.
    ExpectQoThrow([&] { c.GetSubMask((unsigned int)c.GetRoiCount()); }, kERROR_PARAMETER, "GetSubMask");
    ExpectQoThrow([&] { c.GetSubBoundingBox(1); }, kERROR_PARAMETER, "GetSubBoundingBox");
}

TEST(RoiComposed, MemberChangedThroughBeginIsNoticed)
{
    Qvl::ComposedROI c(nullptr);
    c.Add(Rect(1, 1, 1, 1));
    c.Add(Rect(2, 2, 1, 1));
    ExpectBox(c.GetBoundingBox(), 10, 10, 21, 21);

    // Begin hands out the member itself, so it can be changed without the composed region being
    // told. A cached union must therefore be checked against the members.
    auto member = std::dynamic_pointer_cast<Qvl::SingleROI>(*c.Begin());
    ASSERT_TRUE(member);
    member->SetOffset(Pt(-1, -1));   // moves the first member 10 cells right and down
    // The first member now covers cells 20 to 30, the same as the second, so the union shrinks
    // from 21 to 11 cells per side.
    ExpectBox(c.GetBoundingBox(), 20, 20, 11, 11);
}

/* ---- anchoring and copying ----------------------------------------------------------------- */

TEST(RoiAnchor, NullAnchorGivesAnEqualSeparateRegion)
{
    const double n = -DBL_MAX;
    // The fields are x, y, z and angle; unset ones must leave the shape as it is.
    const Qvl::Anchor none = {n, n, n, n};
    Qvl::Surface s = MakeSurface(20, 30, Pt(1.04, 2.0), 5, true, 7);
    std::vector<std::shared_ptr<ROI>> regions = {
        Rect(1, 2, 3, 1, 20),
        std::make_shared<Qvl::PolygonROI>(std::vector<Qvl::Point2d<double>>{V(1, 1), V(4, 2), V(2, 5), V(1, 1)},
                                          kFrame, kFrame, kScale, kOrigin, nullptr),
        std::make_shared<Qvl::EllipseROI>(5, 5, 1, 1, 3, 4, 10, 200, 30, kFrame, kFrame, kScale, kOrigin, nullptr),
        std::make_shared<Qvl::CircleROI>(5, 5, 1, 2, 10, 90, kFrame, kFrame, kScale, kOrigin, nullptr),
        std::make_shared<Qvl::SurfaceROI>(s, kFrame, kFrame, kScale, kOrigin, nullptr),
        std::make_shared<Qvl::IntensityROI>(s, kFrame, kFrame, kScale, kOrigin, 1, 9, nullptr)};
    for (auto& r : regions)
    {
        std::shared_ptr<ROI> moved = r->ApplyAnchor(none);
        ASSERT_TRUE(moved);
        // Even an anchor that changes nothing gives a new object, so callers may alter the result
        // without touching the source.
        EXPECT_NE(moved.get(), r.get());
        EXPECT_EQ(moved->GetShapeType(), r->GetShapeType());
        EXPECT_EQ(moved->GetMaskValidity(), 0);
        EXPECT_EQ(moved->GetBoundingBoxValidity(), 0);
        EXPECT_TRUE(GetMask(*moved) == GetMask(*r));
        EXPECT_EQ(r->GetMaskValidity(), 1);
    }
}

TEST(RoiAnchor, ShapesMoveWithTheAnchor)
{
    const double n = -DBL_MAX;
    const Qvl::Anchor shift = {1.0, 2.0, n, n};

    auto moved = Rect(1, 1, 1, 1)->ApplyAnchor(shift);
    EXPECT_EQ(moved->GetShapeType(), 8);
    ExpectBox(moved->GetBoundingBox(), 20, 30, 11, 11);

    auto turned = Rect(1, 1, 1, 1)->ApplyAnchor(Qvl::Anchor{0.0, 0.0, n, 30.0});
    // The shape code is not carried over from the unturned source but follows the new angle.
    EXPECT_EQ(turned->GetShapeType(), 3);
    auto rect = std::dynamic_pointer_cast<Qvl::RectangleROI>(turned);
    ASSERT_TRUE(rect);
    EXPECT_NEAR(rect->GetShape().zAngle, 30.0, 1e-12);
    EXPECT_EQ(rect->PolygonROI::GetShape().size(), 5u);   // the corner polygon was rebuilt

    Qvl::CircleROI circle(5, 5, 1, 2, 0, 90, kFrame, kFrame, kScale, kOrigin, nullptr);
    // The turn about the origin comes first and the shift second: (5, 5) goes to (-5, 5) and then
    // to (-4, 5). In the opposite order the centre would be (-5, 6).
    auto c = std::dynamic_pointer_cast<Qvl::CircleROI>(circle.ApplyAnchor(Qvl::Anchor{1.0, 0.0, n, 90.0}));
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->GetShape().centerX, -4.0, 1e-12);
    EXPECT_NEAR(c->GetShape().centerY, 5.0, 1e-12);
    EXPECT_NEAR(c->GetShape().startAngle, 90.0, 1e-12);
    // The base ellipse stores full lengths, so a radius of 2 must appear there as 4.
    EXPECT_NEAR(c->EllipseROI::GetShape().outerLengthX, 4.0, 1e-12);   // the derived ellipse follows

    Qvl::EllipseROI ellipse(5, 5, 1, 1, 3, 4, 10, 200, 30, kFrame, kFrame, kScale, kOrigin, nullptr);
    auto e = std::dynamic_pointer_cast<Qvl::EllipseROI>(ellipse.ApplyAnchor(shift));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetShape().centerX, 6.0);
    EXPECT_EQ(e->GetShape().centerY, 7.0);
    // The angle of the anchor is unset, so the rotation stays 30.
    EXPECT_EQ(e->GetShape().rotation, 30.0);

    Qvl::PolygonROI polygon(std::vector<Qvl::Point2d<double>>{V(1, 1), V(4, 2), V(2, 5), V(1, 1)}, kFrame, kFrame,
                            kScale, kOrigin, nullptr);
    auto p = std::dynamic_pointer_cast<Qvl::PolygonROI>(polygon.ApplyAnchor(shift));
    ASSERT_TRUE(p);
    // The outline has 4 vertices including the closing one; moving it must not append another.
    ASSERT_EQ(p->GetShape().size(), 4u);
    EXPECT_EQ(p->GetShape()[1].x, 5.0);
    EXPECT_EQ(p->GetShape()[1].y, 4.0);
}

TEST(RoiAnchor, SurfaceRegionsIgnoreTheAnchor)
{
    Qvl::Surface s = MakeSurface(20, 30, Pt(1.04, 2.0), 5, true, 7);
    Qvl::SurfaceROI a(s, kFrame, kFrame, kScale, kOrigin, nullptr);
    Qvl::IntensityROI b(s, kFrame, kFrame, kScale, kOrigin, 3, 9, nullptr);
    // Each field is set, so an anchor applied by mistake would shift the expected box.
    const Qvl::Anchor anchor = {3.0, -2.0, 1.0, 45.0};
    for (ROI* r : {(ROI*)&a, (ROI*)&b})
    {
        auto moved = r->ApplyAnchor(anchor);
        ExpectBox(moved->GetBoundingBox(), 10, 20, 30, 20);
        auto sr = std::dynamic_pointer_cast<Qvl::SurfaceROI>(moved);
        ASSERT_TRUE(sr);
        // The anchored region shares its layers with the source; DeepCopy is the call that clones
        // them.
        EXPECT_EQ(sr->GetShape().layers[0].Get(), s.layers[0].Get());
    }
    auto ib = std::dynamic_pointer_cast<Qvl::IntensityROI>(b.ApplyAnchor(anchor));
    ASSERT_TRUE(ib);
    EXPECT_EQ(ib->GetLowThreshold(), 3);
    EXPECT_EQ(ib->GetHighThreshold(), 9);
}

TEST(RoiAnchor, ComposedRegionAnchorsEveryMember)
{
    const double n = -DBL_MAX;
    Qvl::ComposedROI c(nullptr);
    c.Add(Rect(1, 1, 1, 1));
    c.Add(Rect(3, 1, 1, 1));
    auto moved = std::dynamic_pointer_cast<Qvl::ComposedROI>(c.ApplyAnchor(Qvl::Anchor{0.5, 1.0, n, n}));
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->GetRoiCount(), 2);
    EXPECT_NE(moved->Begin()->get(), c.Begin()->get());
    // The rectangles move to x 1.5 and 3.5, so together they cover cells 15 to 45, which is 31
    // columns.
    ExpectBox(moved->GetBoundingBox(), 15, 20, 31, 11);
}

TEST(RoiCopy, CopiesKeepShapeAndFrame)
{
    Qvl::Surface s = MakeSurface(20, 30, Pt(1.04, 2.0), 5, true, 150);
    // Two separate cells are made to drop out: one by the null height -32768, the other by
    // intensity 99, just under the low threshold of 100.
    SetCell<k16s>(s.layers[0].Get(), 3, 4, -32768);
    SetCell<k8u>(s.layers[1].Get(), 5, 6, 99);

    Qvl::IntensityROI intensity(s, kFrame, kFrame, kScale, kOrigin, 100, 200, nullptr);
    auto copy = intensity.DeepCopy();
    EXPECT_EQ(copy->GetShapeType(), 5);
    auto ic = std::dynamic_pointer_cast<Qvl::IntensityROI>(copy);
    ASSERT_TRUE(ic);
    EXPECT_EQ(ic->GetLowThreshold(), 100);
    EXPECT_EQ(ic->GetHighThreshold(), 200);
    // The layers are clones: their own arrays with the same cells.
    ASSERT_EQ(ic->GetShape().layers.size(), 2u);
    EXPECT_NE(ic->GetShape().layers[0].Get(), s.layers[0].Get());
    // Still two references, from s and from the source region, so the copy holds none on the
    // original layer.
    EXPECT_EQ(kObject_RefCount(s.layers[0].Get()), 2);
    EXPECT_TRUE(GetMask(*copy) == GetMask(intensity));
    // 20 * 30 cells less the two altered above; both layers therefore reached the copy with their
    // contents.
    EXPECT_EQ(GetMask(*copy).Count(), 600u - 2u);

    Qvl::Surface withNull = MakeSurface(20, 30, Pt(1.04, 2.0), 5, true, 150);
    withNull.layers[1].Reset();
    Qvl::SurfaceROI surface(withNull, kFrame, kFrame, kScale, kOrigin, nullptr);
    // A null layer keeps its place as null, so the layer indices in the copy match the source.
    auto sc = std::dynamic_pointer_cast<Qvl::SurfaceROI>(surface.DeepCopy());
    ASSERT_TRUE(sc);
    EXPECT_EQ(sc->GetShapeType(), 4);
    ASSERT_EQ(sc->GetShape().layers.size(), 2u);
    EXPECT_TRUE(sc->GetShape().layers[1].IsNull());

    auto rect = Rect(1, 2, 3, 1, 20);
    rect->GetMask();
    auto rc = rect->DeepCopy();
    // The source has a finished mask, yet the copy starts without one and computes its own.
    EXPECT_EQ(rc->GetMaskValidity(), 0);
    EXPECT_EQ(rc->GetShapeType(), 3);
    EXPECT_TRUE(GetMask(*rc) == GetMask(*rect));

    Qvl::CircleROI circle(5, 5, 1, 2, 0, 90, kFrame, kFrame, kScale, kOrigin, nullptr);
    // A circle is also an ellipse by inheritance, so the code 0 shows that the copy was made as a
    // circle.
    EXPECT_EQ(circle.DeepCopy()->GetShapeType(), 0);
    Qvl::EllipseROI ellipse(5, 5, 1, 1, 3, 4, 10, 200, 30, kFrame, kFrame, kScale, kOrigin, nullptr);
    EXPECT_TRUE(GetMask(*ellipse.DeepCopy()) == GetMask(ellipse));
}

TEST(RoiCopy, ComposedCopySharesTheMembers)
{
    Qvl::ComposedROI c(nullptr);
    auto a = Rect(1, 1, 1, 1);
    c.Add(a);
    // DeepCopy on a composed region copies the list and not the regions in it. A change to a
    // shared member thus affects both.
    auto copy = std::dynamic_pointer_cast<Qvl::ComposedROI>(c.DeepCopy());
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->GetRoiCount(), 1);
    EXPECT_EQ(copy->Begin()->get(), a.get());
}

TEST(RoiCopy, FailingCloneThrowsFromDeepCopy)
{
    Qvl::Surface s = MakeSurface(20, 30, Pt(1.04, 2.0), 5, true, 150);
    Qvl::IntensityROI r(s, kFrame, kFrame, kScale, kOrigin, 100, 200, nullptr);
    // Clears settings left by an earlier test, so the fault set next is the one in force.
    kFault_Reset();
    kFault_Arm("kObject_Clone", 2, kERROR_MEMORY);
    // The error code of the clone has to reach the caller through the exception; a copy with a
    // layer missing must not be returned.
    ExpectQoThrow([&] { r.DeepCopy(); }, kERROR_MEMORY, "DeepCopy");
    kFault_Reset();
    // The failed copy must not leave a reference behind: s and r are still the two holders.
    EXPECT_EQ(kObject_RefCount(s.layers[0].Get()), 2);
}

TEST(RoiLifetime, RegionsReleaseWhatTheyHold)
{
    kAlloc counting = nullptr;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, nullptr), kOK);
    {
        // This scope destroys the surface, the composed region and the copy before the counters
        // are read below.
        Qvl::Surface s = MakeSurface(20, 30, Pt(1.04, 2.0), 5, true, 150);
        auto composed = std::make_shared<Qvl::ComposedROI>(counting);
        composed->Add(std::make_shared<Qvl::RectangleROI>(1, 1, 2, 2, 10, kFrame, kFrame, kScale, kOrigin, counting));
        composed->Add(std::make_shared<Qvl::IntensityROI>(s, kFrame, kFrame, kScale, kOrigin, 100, 200, counting));
        composed->Add(std::make_shared<Qvl::CircleROI>(5, 5, 1, 2, 0, 90, kFrame, kFrame, kScale, kOrigin, counting));
        composed->GetMask();
        // The copy is made from the intensity region and gets its own mask, so its cloned layers
        // and results are part of the final balance.
        auto copy = composed->Begin()[1]->DeepCopy();
        copy->GetMask();
        composed->Begin()[0]->GetMask();
        // The same rectangle is now listed twice. It must be released once, when the last pointer
        // to it goes.
        composed->Add(composed->Begin()[0]);
        composed->GetMask();
        // Shows that the regions did use the counting allocator; otherwise the zeros below would
        // prove nothing.
        EXPECT_GT(kCountingAlloc_Blocks(counting), 0);
    }
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    EXPECT_EQ(kCountingAlloc_Bytes(counting), 0);
    // The allocator goes last, because the regions return their memory to it.
    kObject_Destroy(counting);
}
