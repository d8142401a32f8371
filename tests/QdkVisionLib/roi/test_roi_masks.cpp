/* Masks of the surface regions: boundary cells of the worked cases, rows through vertices, the
 * surface and intensity masks, composition, caching, in-place edits and failures. */
#include "RoiTestUtils.h"

#include <QdkVisionLib/Common/MaskUniformSurface.h>

#include <opencv2/core.hpp>

#include <cfloat>
#include <cmath>
#include <cstdlib>

using namespace roitest;
using Qvl::ROI;

namespace
{
// Position and size are in millimetres, the angle in degrees, and the turn is about the
// rectangle's centre. With the default frame, 0.1 mm is one cell, so (1, 1, 2, 1) starts at column
// 10, row 10. Anything from 10 mm upwards lies off that frame.
std::shared_ptr<ROI> Rect(double x, double y, double w, double h, double angle = 0.0, unsigned int fw = kFrame,
                          unsigned int fh = kFrame, kPoint64f scale = kScale, kPoint64f offset = kOrigin)
{
    return std::make_shared<Qvl::RectangleROI>(x, y, w, h, angle, fw, fh, scale, offset, nullptr);
}

/* The mask's cell at frame column c, row r (the box must hold it). */
uint8_t FrameCell(ROI& roi, const Mask& m, int c, int r)
{
    // The mask covers only the bounding box, so frame positions are shifted by the box corner:
    // with a box at (10, 10), column 12 of row 15 is At(5, 2). Mask::At does no range check, which
    // is why callers loop over the box or check its size first.
    const Qvl::Rect2d<int>& box = roi.GetBoundingBox();
    return m.At(r - box.y, c - box.x);
}
}

TEST(RoiMask, SquareFillsEveryCellEdgesIncluded)
{
    Mask m = MaskUnderSlicings([] { return Rect(0, 0, 1, 1); });
    ASSERT_FALSE(m.null);
    // 1 mm at 0.1 mm per cell is 10 steps, and both end cells belong to the region, giving 11
    // rather than 10.
    EXPECT_EQ(m.rows, 11);
    EXPECT_EQ(m.columns, 11);
    EXPECT_EQ(m.Count(), 121u);
}

TEST(RoiMask, GridAlignedRectanglesKeepAllFourEdges)
{
    // Corners on grid cells, on two frames: every cell from the first to the last column and row
    // is inside, whatever rounding the row positions pick up on the way.
    struct Frame { unsigned int w, h; kPoint64f scale, offset; };
    // The second frame has unequal cell sizes and an offset that is not zero, so mixing up x and y
    // or dropping the offset shows. The largest corner the loop can draw is column 89, row 84,
    // inside both frames, so no rectangle is clipped.
    const Frame frames[] = {{100, 100, {0.1, 0.1}, {0.0, 0.0}}, {120, 90, {0.1, 0.07}, {-3.05, 2.5}}};
    // A fixed seed makes the drawn rectangles repeat from run to run with the same C library.
    srand(11);
    for (const Frame& f : frames)
    {
        for (int n = 0; n < 40; ++n)
        {
            const int c0 = rand() % 60, r0 = rand() % 60;
            const int c1 = c0 + 1 + rand() % 30, r1 = r0 + 1 + rand() % 25;
            const double x = f.offset.x + c0 * f.scale.x, y = f.offset.y + r0 * f.scale.y;
            // The size comes from the cell difference, not from subtracting two positions, so x +
            // w may differ from the last column's position by a rounding error. The edge cells
            // must survive that.
            const double w = (c1 - c0) * f.scale.x, h = (r1 - r0) * f.scale.y;
            std::shared_ptr<ROI> r;
            // `r` keeps the region built last, the one under 5 slices, while `m` is the mask from
            // the single-slice run. The box check below therefore reads a region whose mask has
            // been compared with `m`.
            Mask m = MaskUnderSlicings([&] { return r = Rect(x, y, w, h, 0.0, f.w, f.h, f.scale, f.offset); }, {1, 5});
            ExpectBox(r->GetBoundingBox(), c0, r0, c1 - c0 + 1, r1 - r0 + 1);
            EXPECT_EQ(m.Count(), (size_t)(c1 - c0 + 1) * (size_t)(r1 - r0 + 1))
                << "rectangle " << c0 << "," << r0 << " to " << c1 << "," << r1;
        }
    }
}

TEST(RoiMask, CrossingAtACellCentreCountsAsBeforeIt)
{
    // A 3 x 2 mm block with a notch cut from its left side between y 1.5 and 2.5 up to x 2.0:
    // on the notch rows the outline enters at x 2.0 (column 20, outside) and leaves at x 4.0
    // (column 40, inside).
    std::vector<Qvl::Point2d<double>> outline = {V(1, 1),   V(4, 1),   V(4, 3),   V(1, 3),  V(1, 2.5),
                                                 V(2, 2.5), V(2, 1.5), V(1, 1.5), V(1, 1)};
    std::shared_ptr<ROI> roi;
    Mask m = MaskUnderSlicings([&] {
        return roi = std::make_shared<Qvl::PolygonROI>(outline, kFrame, kFrame, kScale, kOrigin, nullptr);
    });
    ExpectBox(roi->GetBoundingBox(), 10, 10, 31, 21);
    for (int r = 10; r <= 30; ++r)
    {
        // Rows 15 and 25 lie on the notch's horizontal edges and are expected full; only the 9
        // rows from 16 to 24 are shortened.
        const bool notch = r > 15 && r < 25;
        for (int c = 10; c <= 40; ++c)
        {
            // A crossing exactly at a centre leaves that cell on the side before the crossing.
            // Column 20 is still outside when the outline enters there, and column 40 is still
            // inside when it leaves.
            const int expected = notch ? (c > 20) : 1;
            EXPECT_EQ(FrameCell(*roi, m, c, r), expected) << "cell " << c << "," << r;
        }
    }
    // 21 rows less 9 notch rows leaves 12 full rows of 31 cells; a notch row keeps columns 21 to
    // 40, which is 20 cells. Together 372 + 180 = 552.
    EXPECT_EQ(m.Count(), 12u * 31u + 9u * 20u);
}

TEST(RoiMask, RowThroughSideVerticesIsFilled)
{
    // The diamond's side vertices lie on row 50: the outline passes through them, so that row
    // runs from column 20 to 80 like its neighbours.
    std::vector<Qvl::Point2d<double>> diamond = {V(5, 2), V(8, 5), V(5, 8), V(2, 5), V(5, 2)};
    std::shared_ptr<ROI> roi;
    Mask m = MaskUnderSlicings([&] {
        return roi = std::make_shared<Qvl::PolygonROI>(diamond, kFrame, kFrame, kScale, kOrigin, nullptr);
    });
    ExpectBox(roi->GetBoundingBox(), 20, 20, 61, 61);
    for (int r = 20; r <= 80; ++r)
        for (int c = 20; c <= 80; ++c)
        {
            // The outline is where the column and row distances from (50, 50) add up to 30. Cell
            // (60, 65) gives 25 and is inside, (75, 60) gives 35 and is outside.
            const int d = std::abs(c - 50) + std::abs(r - 50);
            if (d == 30) continue;   // centres on the outline
            EXPECT_EQ(FrameCell(*roi, m, c, r), d < 30 ? 1 : 0) << "cell " << c << "," << r;
        }
    // Column 80 is on the outline and was skipped above, but here it must be set because the row
    // leaves the diamond there. Column 20, where the row enters, is left out of the check.
    for (int c = 21; c <= 80; ++c) EXPECT_EQ(FrameCell(*roi, m, c, 50), 1) << c;
}

TEST(RoiMask, TurnedRectangleMatchesItsCorners)
{
    // 2 x 1 mm turned by 30 degrees about (5, 5): a cell is inside when its centre, turned back,
    // lies in the rectangle; centres within 1e-4 mm of an edge are skipped.
    std::shared_ptr<ROI> roi;
    Mask m = MaskUnderSlicings([&] { return roi = Rect(4, 4.5, 2, 1, 30); });
    const Qvl::Rect2d<int>& box = roi->GetBoundingBox();
    const double t = -30.0 * 3.14159265358979323846 / 180.0;
    size_t inside = 0;
    for (int r = 0; r < box.height; ++r)
        for (int c = 0; c < box.width; ++c)
        {
            // A cell's centre is at index times cell size, with no half-cell shift, here taken
            // relative to the rectangle's centre.
            const double x = (box.x + c) * 0.1 - 5.0, y = (box.y + r) * 0.1 - 5.0;
            const double u = x * std::cos(t) - y * std::sin(t), v = x * std::sin(t) + y * std::cos(t);
            // Distance to the nearest edge, negative outside; 1.0 and 0.5 are the half sizes. Cell
            // (55, 50) turns back to about (0.433, -0.25), so its margin is 0.25 and it is inside.
            // Cell (60, 50) turns back to v = -0.5, right on an edge, and is skipped.
            const double margin = std::min(1.0 - std::fabs(u), 0.5 - std::fabs(v));
            if (std::fabs(margin) < 1e-4) continue;
            EXPECT_EQ(m.At(r, c), margin > 0 ? 1 : 0) << c << "," << r;
            inside += margin > 0;
        }
    // The 2 square millimetres hold about 200 cells of 0.01 each. The lower bound makes the test
    // fail if the box is empty or far too small and the loop compares next to nothing.
    EXPECT_GT(inside, 150u);
}

TEST(RoiMask, CircleRingAndQuarter)
{
    std::shared_ptr<ROI> ring;
    Mask m = MaskUnderSlicings([&] {
        return ring = std::make_shared<Qvl::CircleROI>(5, 5, 1, 2, 0, 360, kFrame, kFrame, kScale, kOrigin, nullptr);
    });
    // The outer radius of 2 mm is 20 cells on either side of the centre cell, so 41. The
    // assertions stop the test before FrameCell could index a mask of another size.
    ASSERT_EQ(m.rows, 41);
    ASSERT_EQ(m.columns, 41);
    EXPECT_EQ(FrameCell(*ring, m, 50, 50), 0);      // centre
    EXPECT_EQ(FrameCell(*ring, m, 35, 50), 1);      // 1.5 mm left
    EXPECT_EQ(FrameCell(*ring, m, 50, 65), 1);      // 1.5 mm up
    EXPECT_EQ(FrameCell(*ring, m, 65, 70), 0);      // (1.5, 2.0): 2.5 mm away
    EXPECT_EQ(FrameCell(*ring, m, 69, 50), 1);      // 1.9 mm right
    EXPECT_EQ(FrameCell(*ring, m, 61, 50), 1);      // 1.1 mm right
    EXPECT_EQ(FrameCell(*ring, m, 55, 50), 0);      // in the hole
    EXPECT_EQ(FrameCell(*ring, m, 30, 30), 0);      // a corner of the box

    std::shared_ptr<ROI> quarter;
    Mask q = MaskUnderSlicings([&] {
        return quarter = std::make_shared<Qvl::CircleROI>(5, 5, 1, 2, 0, 90, kFrame, kFrame, kScale, kOrigin, nullptr);
    });
    // The loop reads the whole 41 by 41 square of the full circle, so it relies on the quarter's
    // box not being cut down to its sector.
    for (int r = 30; r <= 70; ++r)
        for (int c = 30; c <= 70; ++c)
        {
            if (c == 50 || r == 50) continue;   // the sector edges
            // Squared distance in cells, which keeps the comparison in exact integers: radii of 10
            // and 20 cells become 100 and 400. Centres right on a circle, such as (56, 58) or (62,
            // 66), are skipped.
            const int d2 = (c - 50) * (c - 50) + (r - 50) * (r - 50);
            if (d2 == 100 || d2 == 400) continue;
            const bool ringCell = d2 > 100 && d2 < 400;
            EXPECT_EQ(FrameCell(*quarter, q, c, r), ringCell && c > 50 && r > 50 ? 1 : 0) << c << "," << r;
        }
}

TEST(RoiMask, EllipseSectorIsTurnedWithItsFrame)
{
    // Rotation 90: startAngle 0 points along +y, so the half range [0, 180] covers x < 5.
    std::shared_ptr<ROI> roi;
    // The outer sizes 2 and 4 are full axis lengths, halved to 1 and 2 mm in the checks below; the
    // inner zeros leave no hole.
    Mask m = MaskUnderSlicings([&] {
        return roi = std::make_shared<Qvl::EllipseROI>(5, 5, 0, 0, 2, 4, 0, 180, 90, kFrame, kFrame, kScale,
                                                       kOrigin, nullptr);
    });
    EXPECT_EQ(FrameCell(*roi, m, 45, 50), 1);
    // The mirror image of the cell above. It is well within the ellipse, at 0.25 of the outer
    // equation, so only the angle range can exclude it.
    EXPECT_EQ(FrameCell(*roi, m, 55, 50), 0);
    // After the turn the 2 mm half axis runs along y and the 1 mm one along x.
    EXPECT_EQ(FrameCell(*roi, m, 41, 51), 1);   // (4.1, 5.1)
    // This cell tells the two axes apart: with the 1 mm half axis along y, its y term would be
    // 3.24 and it would be outside.
    EXPECT_EQ(FrameCell(*roi, m, 48, 68), 1);   // (4.8, 6.8): 0.81 + 0.04 of the outer ellipse
    EXPECT_EQ(FrameCell(*roi, m, 45, 68), 0);   // (4.5, 6.8): 0.81 + 0.25, outside
}

TEST(RoiMask, SurfaceMaskFollowsTheValidHeights)
{
    // The x offset of 1.04 mm is 10.4 cells, so the surface does not line up with the frame's
    // columns, yet the mask must keep all 30 of them.
    Qvl::Surface s = MakeSurface(20, 30, Pt(1.04, 2.0), 5);
    SetCell<k16s>(s.layers[0].Get(), 7, 11, -32768);
    std::shared_ptr<ROI> roi;
    Mask m = MaskUnderSlicings(
        [&] { return roi = std::make_shared<Qvl::SurfaceROI>(s, kFrame, kFrame, kScale, kOrigin, nullptr); });
    ASSERT_EQ(m.rows, 20);
    ASSERT_EQ(m.columns, 30);
    EXPECT_EQ(m.Count(), 599u);
    EXPECT_EQ(m.At(7, 11), 0);

    // Partly off the frame: mask cell (r, c) reads surface cell (r + 3, c + 5).
    Qvl::Surface t = MakeSurface(10, 20, Pt(-0.5, -0.3), 5);
    SetCell<k16s>(t.layers[0].Get(), 4, 9, -32768);
    SetCell<k16s>(t.layers[0].Get(), 1, 1, -32768);   // off the frame
    Qvl::SurfaceROI partial(t, kFrame, kFrame, kScale, kOrigin, nullptr);
    Mask p = GetMask(partial);
    ASSERT_EQ(p.rows, 7);
    ASSERT_EQ(p.columns, 15);
    // 5 columns and 3 rows are cut off, leaving 7 x 15 = 105 cells. The null height at (4, 9)
    // lands on mask cell (1, 4) and clears it; the one at (1, 1) falls outside and must not clear
    // another cell.
    EXPECT_EQ(p.Count(), 104u);
    EXPECT_EQ(p.At(1, 4), 0);
}

TEST(RoiMask, IntensityWindowIsInclusive)
{
    Qvl::Surface s = MakeSurface(4, 4, kOrigin, 10, true, 150);
    void* intensity = s.layers[1].Get();
    // Row 0 holds both limits of the window and the values just beyond them.
    SetCell<k8u>(intensity, 0, 0, 100);
    SetCell<k8u>(intensity, 0, 1, 200);
    SetCell<k8u>(intensity, 0, 2, 99);
    SetCell<k8u>(intensity, 0, 3, 201);
    SetCell<k16s>(s.layers[0].Get(), 1, 0, -32768);   // intensity 150, null height
    SetCell<k8u>(intensity, 2, 0, 0);
    SetCell<k8u>(intensity, 2, 1, 255);
    Mask m = MaskUnderSlicings([&] {
        return std::make_shared<Qvl::IntensityROI>(s, kFrame, kFrame, kScale, kOrigin, 100, 200, nullptr);
    });
    // Read in rows of four: the limits pass and 99 and 201 fail; the null height fails although
    // its intensity is in the window; 0 and 255 fail; the last row is untouched.
    const uint8_t expected[16] = {1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(m.cells.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.cells[i], expected[i]) << i;

    // A window of one value, and an inverted one.
    Qvl::IntensityROI one(s, kFrame, kFrame, kScale, kOrigin, 99, 99, nullptr);
    // Only cell (0, 2) holds 99.
    EXPECT_EQ(GetMask(one).Count(), 1u);
    // No value is both at least 200 and at most 100.
    Qvl::IntensityROI none(s, kFrame, kFrame, kScale, kOrigin, 200, 100, nullptr);
    EXPECT_EQ(GetMask(none).Count(), 0u);
}

TEST(RoiMask, ComposedMaskIsTheUnionOfItsMembers)
{
    std::shared_ptr<Qvl::ComposedROI> c;
    Mask m = MaskUnderSlicings([&] {
        // Each slice count gets a new composed region with new members, so no cached mask carries
        // over from one run to the next.
        c = std::make_shared<Qvl::ComposedROI>(nullptr);
        c->Add(Rect(1, 1, 2, 1));
        c->Add(Rect(2, 1.5, 1, 2));
        return c;
    });
    ExpectBox(c->GetBoundingBox(), 10, 10, 21, 26);
    for (int r = 10; r < 36; ++r)
        for (int col = 10; col < 31; ++col)
        {
            const bool a = col <= 30 && r <= 20;
            const bool b = col >= 20 && r >= 15 && r <= 35;
            EXPECT_EQ(FrameCell(*c, m, col, r), a || b ? 1 : 0) << col << "," << r;
        }
    // Both members have 21 x 11 cells; they share columns 20 to 30 of rows 15 to 20, 66 cells that
    // must count once: 231 + 231 - 66 = 396.
    EXPECT_EQ(m.Count(), 21u * 11u + 11u * 21u - 11u * 6u);
}

TEST(RoiMask, ComposedMaskMatchesOrOfMemberMasks)
{
    Qvl::Surface s = MakeSurface(30, 25, Pt(6.0, 1.0), 7, true, 120);
    // One null height per row, in a column that moves by 7 each time, so the holes are scattered
    // over the surface member.
    for (int i = 0; i < 30; ++i) SetCell<k16s>(s.layers[0].Get(), i, (i * 7) % 25, -32768);
    Qvl::ComposedROI c(nullptr);
    c.Add(Rect(1, 1, 2, 1, 25));
    c.Add(std::make_shared<Qvl::CircleROI>(4, 6, 0.5, 1.5, 45, -200, kFrame, kFrame, kScale, kOrigin, nullptr));
    c.Add(std::make_shared<Qvl::EllipseROI>(2, 7, 1, 0.5, 3, 2, 0, 360, 15, kFrame, kFrame, kScale, kOrigin, nullptr));
    c.Add(std::make_shared<Qvl::SurfaceROI>(s, kFrame, kFrame, kScale, kOrigin, nullptr));
    Qvl::Surface t = MakeSurface(12, 14, Pt(0.3, 7.7), 7, true, 120);
    // One above the window's upper limit of 130, so this member has a hole too.
    SetCell<k8u>(t.layers[1].Get(), 3, 3, 131);
    c.Add(std::make_shared<Qvl::IntensityROI>(t, kFrame, kFrame, kScale, kOrigin, 100, 130, nullptr));

    Mask m = GetMask(c);
    const Qvl::Rect2d<int> box = c.GetBoundingBox();
    cv::Mat expected = cv::Mat::zeros(box.height, box.width, CV_8U);
    for (int i = 0; i < c.GetRoiCount(); ++i)
    {
        const Qvl::Rect2d<int> sub = c.GetSubBoundingBox(i);
        Mask member = CopyMask(c.GetSubMask(i).Get());
        if (member.null) continue;
        // The Mat wraps the copied cells without owning them, so `member` has to outlive `view`.
        cv::Mat view(member.rows, member.columns, CV_8U, member.cells.data());
        // `place` is a window into `expected`, not a copy, so the OR below writes straight into
        // the full image. The member's frame position is made relative to the union's box.
        cv::Mat place = expected(cv::Rect(sub.x - box.x, sub.y - box.y, sub.width, sub.height));
        cv::bitwise_or(place, view, place);
    }
    ASSERT_EQ(m.rows, expected.rows);
    ASSERT_EQ(m.columns, expected.cols);
    // One comparison over the whole block works because a Mat made by zeros has no gaps between
    // rows. It also demands the same 0/1 values, not just the same set cells.
    EXPECT_EQ(std::memcmp(m.cells.data(), expected.data, m.cells.size()), 0);
}

TEST(RoiMask, EmptyBoxHasNoMaskButIsValid)
{
    auto r = Rect(20, 20, 1, 1);
    EXPECT_TRUE(r->GetMask().IsNull());
    // A null mask is a finished result here: the flag tells that the mask is up to date, not that
    // an array exists.
    EXPECT_EQ(r->GetMaskValidity(), 1);

    Qvl::ComposedROI none(nullptr);
    EXPECT_TRUE(none.GetMask().IsNull());
    EXPECT_EQ(none.GetMaskValidity(), 1);

    // Unlike the region above, this one has a member, but the member's box is empty.
    Qvl::ComposedROI emptyMembers(nullptr);
    emptyMembers.Add(Rect(20, 20, 1, 1));
    EXPECT_TRUE(emptyMembers.GetMask().IsNull());
}

TEST(RoiMask, MaskIsBuiltOnceAndRebuiltAfterASetter)
{
    auto r = std::dynamic_pointer_cast<Qvl::SingleROI>(Rect(1, 1, 1, 1));
    void* first = r->GetMask().Get();
    EXPECT_EQ(r->GetMask().Get(), first);

    // Moving the frame's origin to -1 mm puts the rectangle's corner at (1 + 1) / 0.1 = cell 20,
    // where it was at 10.
    r->SetOffset(Pt(-1, -1));
    EXPECT_EQ(r->GetMaskValidity(), 0);
    Mask m = GetMask(*r);
    ExpectBox(r->GetBoundingBox(), 20, 20, 11, 11);
    EXPECT_EQ(m.Count(), 121u);
}

TEST(RoiMask, InPlaceEditsPersistUntilARebuild)
{
    auto member = std::dynamic_pointer_cast<Qvl::SingleROI>(Rect(1, 1, 1, 1));
    void* mask = member->GetMask().Get();
    // This writes into the region's own cached array, so the change stays for later GetMask calls
    // as long as the flag is set.
    SetCell<k8u>(mask, 5, 5, 0);
    EXPECT_EQ(GetMask(*member).Count(), 120u);

    // A union built now sees the edit.
    Qvl::ComposedROI c(nullptr);
    c.Add(member);
    EXPECT_EQ(GetMask(c).Count(), 120u);

    // The frame size is the same as before, but the setter still clears the flag, so the member's
    // next build restores the edited cell.
    member->SetFrame(kFrame, kFrame);
    EXPECT_EQ(GetMask(c).Count(), 121u);   // the member's rebuild is noticed and merged again
}

TEST(RoiMask, ComposedRegionRecomputesTheUnionForAChangedMember)
{
    Qvl::ComposedROI c(nullptr);
    c.Add(Rect(1, 1, 1, 1));
    c.Add(Rect(4, 4, 2, 2));
    Mask before = GetMask(c);
    // The members span cells 10 to 20 and 40 to 60, so the union's box runs from 10 to 60.
    ExpectBox(c.GetBoundingBox(), 10, 10, 51, 51);
    EXPECT_EQ(before.Count(), 121u + 441u);

    auto second = std::dynamic_pointer_cast<Qvl::SingleROI>(c.Begin()[1]);
    // The change is made on the member alone; the composed region is not told and has to notice it
    // at the next GetMask.
    second->SetFrame(50, 50);   // cuts the second member to {40, 40, 10, 10}
    Mask after = GetMask(c);
    // The cut member ends at cell 49, so the union's box must shrink to 40 cells instead of
    // keeping its old size.
    ExpectBox(c.GetBoundingBox(), 10, 10, 40, 40);
    EXPECT_EQ(after.rows, 40);
    EXPECT_EQ(after.Count(), 121u + 100u);
}

/* ---- failures -------------------------------------------------------------------------------- */

namespace
{
// Makes one library call fail for the length of a block: the `nth` call named `call`, counted from
// 1, reports `status`. The destructor disarms it even when an assertion or exception leaves the
// block early.
class FaultScope
{
public:
    FaultScope(const char* call, k64u nth, kStatus status)
    {
        // Clears any earlier fault and count, so `nth` starts from this point.
        kFault_Reset();
        kFault_Arm(call, nth, status);
    }
    ~FaultScope() { kFault_Reset(); }
};

/* An ellipse region that claims to be a circle. */
class FalseCircle : public Qvl::EllipseROI
{
public:
    using Qvl::EllipseROI::EllipseROI;
    int GetShapeType() const override { return 0; }
};
}

TEST(RoiMaskFailure, ConstructionFailureLeavesTheFlagClear)
{
    auto r = Rect(1, 1, 1, 1);
    {
        FaultScope f("kArray2_Construct", 1, kERROR_MEMORY);
        ExpectQoThrow([&] { r->GetMask(); }, kERROR_MEMORY, "_ConstructMask");
    }
    // The flag must stay clear after a failed build, otherwise the next GetMask would hand out an
    // unfinished mask instead of trying again.
    EXPECT_EQ(r->GetMaskValidity(), 0);
    {
        FaultScope f("kArray2_Allocate", 1, kERROR_STATE);
        ExpectQoThrow([&] { r->GetMask(); }, kERROR_STATE, "_ConstructMask");
    }
    EXPECT_EQ(r->GetMaskValidity(), 0);
    EXPECT_EQ(GetMask(*r).Count(), 121u);

    // The old mask's destruction.
    std::dynamic_pointer_cast<Qvl::SingleROI>(r)->SetOffset(kOrigin);
    {
        // SetOffset above passes the same offset but clears the flag, so this GetMask has an
        // existing mask to replace and reaches the destroy call.
        FaultScope f("kObject_Destroy", 1, kERROR_STATE);
        ExpectQoThrow([&] { r->GetMask(); }, kERROR_STATE, "_ConstructMask");
    }
    EXPECT_EQ(GetMask(*r).Count(), 121u);
}

TEST(RoiMaskFailure, ExecutorFailureThrowsFromAssignMaskSliced)
{
    Qvl::Surface s = MakeSurface(5, 5, kOrigin, 1, true, 1);
    std::vector<std::shared_ptr<ROI>> regions = {
        Rect(1, 1, 1, 1),
        std::make_shared<Qvl::EllipseROI>(1, 1, 0, 0, 1, 1, 0, 360, 0, kFrame, kFrame, kScale, kOrigin, nullptr),
        std::make_shared<Qvl::CircleROI>(1, 1, 0, 1, 0, 360, kFrame, kFrame, kScale, kOrigin, nullptr),
        std::make_shared<Qvl::SurfaceROI>(s, kFrame, kFrame, kScale, kOrigin, nullptr),
        std::make_shared<Qvl::IntensityROI>(s, kFrame, kFrame, kScale, kOrigin, 0, 255, nullptr)};
    auto composed = std::make_shared<Qvl::ComposedROI>(nullptr);
    composed->Add(Rect(1, 1, 1, 1));
    regions.push_back(composed);
    for (auto& r : regions)
    {
        {
            // The inner block ends before the retry, so the second GetMask runs with the executor
            // working again.
            FaultScope f("kParallel_Execute", 1, kERROR_BUSY);
            ExpectQoThrow([&] { r->GetMask(); }, kERROR_BUSY, "_AssignMaskSliced");
        }
        // Checked before the next GetMask, which would set the flag.
        EXPECT_EQ(r->GetMaskValidity(), 0);
        EXPECT_FALSE(r->GetMask().IsNull());
        EXPECT_EQ(r->GetMaskValidity(), 1);
    }
}

TEST(RoiMaskFailure, ComposedRebuildThrowsFromAssignMaskSliced)
{
    Qvl::ComposedROI c(nullptr);
    c.Add(Rect(1, 1, 1, 1));
    FaultScope f("kArray2_Construct", 2, kERROR_MEMORY);   // the first one is _ConstructMask's
    // The failing call is kArray2_Construct, as in the plain rectangle's case, but this second one
    // is reported under _AssignMaskSliced rather than _ConstructMask.
    ExpectQoThrow([&] { c.GetMask(); }, kERROR_MEMORY, "_AssignMaskSliced");
    EXPECT_EQ(c.GetMaskValidity(), 0);
}

TEST(RoiMaskFailure, EllipseClaimingToBeACircleThrows)
{
    FalseCircle e(1, 1, 0, 0, 1, 1, 0, 360, 0, kFrame, kFrame, kScale, kOrigin, nullptr);
    // The shape type and the real class disagree, and the build must answer with an error status
    // rather than treat the ellipse as a circle.
    ExpectQoThrow([&] { e.GetMask(); }, kERROR_PARAMETER, "_AssignMaskSliced");
    EXPECT_EQ(e.GetMaskValidity(), 0);
}

TEST(RoiMaskFailure, BoxResetFailureThrowsFromInitializeBoundingBox)
{
    Qvl::PolygonROI p(std::vector<Qvl::Point2d<double>>{V(1, 1), V(2, 1), V(1, 2)}, kFrame, kFrame, kScale, kOrigin,
                      nullptr);
    // Declared after the region, so it is destroyed first and the fault is disarmed before the
    // region's own destructor runs.
    FaultScope f("kMemSet", 1, kERROR_STATE);
    ExpectQoThrow([&] { p.GetBoundingBox(); }, kERROR_STATE, "_InitializeBoundingBox");
    EXPECT_EQ(p.GetBoundingBoxValidity(), 0);
}
