/* Every mask path under 1, 2, 3, 8 and 64 slices on odd frames, with boxes partly off the frame:
 * the bytes never depend on the slicing, and each mask equals a plain per-cell test written
 * here. A composed region fills its members inside its own execution; each member must keep
 * exactly the mask it builds on its own. */
#include "RoiTestUtils.h"

#include <QdkVisionLib/Common/MaskUniformSurface.h>
#include <QdkVisionLib/Geometry/Geometry.h>


#include <algorithm>
#include <cmath>
#include <random>

using namespace roitest;
using Qvl::ROI;

namespace
{
// The single slice comes first because the composed test takes the front entry as its reference.
// 64 slices are more than the rows of three of the frames below.
const std::vector<kSize> kSlicings = {1, 2, 3, 8, 64};

// Cell counts, the step between cells and the position of cell (0, 0).
struct Frame
{
    unsigned int width;
    unsigned int height;
    kPoint64f scale;
    kPoint64f offset;
};

// One frame is a single column and one has only three rows, so slices run out of rows and boxes
// shrink to a line.
const Frame kFrames[] = {{97, 61, {0.1, 0.1}, {0.0, 0.0}},
                         {1, 37, {0.1, 0.07}, {-0.5, 2.5}},
                         {131, 3, {0.05, 0.1}, {1.0, -0.2}},
                         {203, 149, {0.1, 0.1}, {-7.35, 3.3}}};

double Uniform(std::mt19937& rng, double a, double b)
{
    return std::uniform_real_distribution<double>(a, b)(rng);
}

// An extent without the offset: 97 columns of 0.1 give 9.7.
double FrameWidth(const Frame& f) { return f.width * f.scale.x; }
double FrameHeight(const Frame& f) { return f.height * f.scale.y; }

/* A point anywhere from a fifth of the frame before it to a fifth past it. */
kPoint64f Around(std::mt19937& rng, const Frame& f)
{
    return Pt(f.offset.x + Uniform(rng, -0.2, 1.2) * FrameWidth(f), f.offset.y + Uniform(rng, -0.2, 1.2) * FrameHeight(f));
}

// Shapes are sized by the longer side, so the single-column frame, 0.1 wide and 2.59 high, still
// gets shapes of many rows.
double Reach(const Frame& f) { return std::max(FrameWidth(f), FrameHeight(f)); }

// Vertices are scattered in a square around a centre in no particular order, so outlines often
// cross themselves and the even-odd rule decides what is inside.
std::vector<Qvl::Point2d<double>> RandomOutline(std::mt19937& rng, const Frame& f)
{
    const kPoint64f c = Around(rng, f);
    // Between 3 and 16 vertices, before the closing one.
    const int n = 3 + (int)(rng() % 14);
    const double r = Uniform(rng, 0.05, 0.7) * Reach(f);
    std::vector<Qvl::Point2d<double>> v;
    for (int i = 0; i < n; ++i) v.push_back(V(c.x + Uniform(rng, -r, r), c.y + Uniform(rng, -r, r)));
    // Repeats the first vertex. InsideOutline walks pairs of neighbouring entries, so without this
    // the last edge would be missing.
    v.push_back(v.front());
    return v;
}

Qvl::Region2d<double> RandomRectangle(std::mt19937& rng, const Frame& f)
{
    const kPoint64f c = Around(rng, f);
    Qvl::Region2d<double> rect;
    rect.x = c.x;
    rect.y = c.y;
    rect.width = Uniform(rng, 0.05, 0.8) * Reach(f);
    rect.height = Uniform(rng, 0.05, 0.8) * Reach(f);
    // A third of the rectangles are not turned at all, which keeps two of their edges along the
    // rows.
    rect.zAngle = rng() % 3 == 0 ? 0.0 : Uniform(rng, -180, 180);
    return rect;
}

Qvl::EllipticalSector2d<double> RandomEllipse(std::mt19937& rng, const Frame& f)
{
    const kPoint64f c = Around(rng, f);
    Qvl::EllipticalSector2d<double> s;
    s.centerX = c.x;
    s.centerY = c.y;
    s.outerLengthX = Uniform(rng, 0.1, 1.2) * Reach(f);
    s.outerLengthY = Uniform(rng, 0.1, 1.2) * Reach(f);
    // One fraction serves both axes, so the hole has the proportions of the outer ellipse; zero,
    // for a third of the draws, means no hole.
    const double hole = rng() % 3 == 0 ? 0.0 : Uniform(rng, 0.1, 0.9);
    s.innerLengthX = s.outerLengthX * hole;
    s.innerLengthY = s.outerLengthY * hole;
    s.startAngle = Uniform(rng, -400, 400);
    // A quarter are full turns; the others run either way and stay short of a full turn.
    s.angleRange = rng() % 4 == 0 ? 360.0 : Uniform(rng, -350, 350);
    s.rotation = Uniform(rng, -180, 180);
    return s;
}

Qvl::AnnularSector2d<double> RandomRing(std::mt19937& rng, const Frame& f)
{
    const kPoint64f c = Around(rng, f);
    Qvl::AnnularSector2d<double> s;
    s.centerX = c.x;
    s.centerY = c.y;
    s.outerRadius = Uniform(rng, 0.05, 0.6) * Reach(f);
    // The factor ends at 0.95, so the inner radius stays below the outer one here. Rings of no
    // width have their own test further down.
    s.innerRadius = rng() % 3 == 0 ? 0.0 : s.outerRadius * Uniform(rng, 0.05, 0.95);
    s.startAngle = Uniform(rng, -400, 400);
    s.angleRange = rng() % 4 == 0 ? 360.0 : Uniform(rng, -359, 359);
    return s;
}

/* A mask surface on the frame's grid, shifted by whole cells (partly off the frame), with random
 * null heights and intensities. */
Qvl::Surface RandomSurface(std::mt19937& rng, const Frame& f)
{
    // The surface may be larger than the frame by up to five cells each way: on 97 columns it has
    // 1 to 102.
    const int columns = 1 + (int)(rng() % (f.width + 5)), rows = 1 + (int)(rng() % (f.height + 5));
    // The shift runs from two cells before the frame to one past its last position. On 97 columns
    // it is -2 to 98, and from 97 on nothing overlaps.
    const int dx = (int)(rng() % (f.width + 4)) - 2, dy = (int)(rng() % (f.height + 4)) - 2;
    Qvl::Surface s = MakeSurface(rows, columns, Pt(f.offset.x + dx * f.scale.x, f.offset.y + dy * f.scale.y), 0, true,
                                 0, f.scale);
    // Layer 0 holds the 16-bit heights and layer 1 the 8-bit intensities. Both are filled as one
    // run of rows * columns values, row after row.
    k16s* h = (k16s*)kArray2_Data(s.layers[0].Get());
    k8u* v = (k8u*)kArray2_Data(s.layers[1].Get());
    for (int i = 0; i < rows * columns; ++i)
    {
        // A quarter of the cells get -32768, the value the plain test in RandomCase takes as no
        // height; the others get 0 to 1999.
        h[i] = rng() % 4 == 0 ? (k16s)-32768 : (k16s)(rng() % 2000);
        v[i] = (k8u)(rng() % 256);
    }
    return s;
}

// Distance to the segment, not to the endless line: t is the foot of the perpendicular as a share
// of the edge, held to 0..1. For an edge from (0, 0) to (4, 0) and the point (7, 4), t is 1.75,
// cut to 1, and the distance is 5.
double SegmentDistance(double px, double py, const Qvl::Point2d<double>& a, const Qvl::Point2d<double>& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // An edge of no length would divide zero by zero; t = 0 makes it the distance to its single
    // point.
    double t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

/* Even-odd containment of a cell centre; -1 when it lies within `margin` of the outline. */
int InsideOutline(const std::vector<Qvl::Point2d<double>>& v, double x, double y, double margin)
{
    // Flips once for each edge crossed to the right of the point, so an odd number of crossings
    // ends as inside.
    bool inside = false;
    for (size_t i = 0; i + 1 < v.size(); ++i)
    {
        const Qvl::Point2d<double>& a = v[i];
        const Qvl::Point2d<double>& b = v[i + 1];
        // Any edge close enough settles the answer at once, whatever the crossings counted so far.
        if (SegmentDistance(x, y, a, b) <= margin) return -1;
        // The lower end of an edge belongs to it and the upper end does not. A row through a
        // shared vertex is therefore not counted twice where the outline passes on upwards, and a
        // horizontal edge is left out, which also keeps b.y - a.y below from being zero.
        if ((a.y <= y && b.y > y) || (b.y <= y && a.y > y))
        {
            // For a = (0, 0), b = (4, 2) and y = 1, t is 0.5 and the edge is met at x = 2, so a
            // point at x = 1 flips and one at x = 3 does not.
            const double t = (y - a.y) / (b.y - a.y);
            if (x < a.x + t * (b.x - a.x)) inside = !inside;
        }
    }
    return inside ? 1 : 0;
}

/* The plain answer for mask cell (r, c) at world (x, y): 0, 1, or -1 for too close to call. */
typedef std::function<int(int r, int c, double x, double y)> Plain;

/* Mask cells against the plain test, the cell position reached by adding the steps. */
void ExpectPlain(ROI& roi, const Mask& m, const Frame& f, const Plain& plain, const std::string& what,
                 size_t* skipped, size_t* compared)
{
    const Qvl::Rect2d<int> box = roi.GetBoundingBox();
    // No mask is accepted only along with an empty box; a null mask for a box with cells is a
    // failure.
    if (m.null)
    {
        EXPECT_TRUE(box.width < 1 || box.height < 1) << what;
        return;
    }
    // ASSERT leaves this function on a wrong shape, before any cell is read at an index the mask
    // does not have. The calling test goes on with its next region.
    ASSERT_EQ(m.rows, box.height) << what;
    ASSERT_EQ(m.columns, box.width) << what;
    // The box must already be cut to the frame, even for shapes that reach past it.
    EXPECT_TRUE(box.x >= 0 && box.y >= 0 && box.x + box.width <= (int)f.width && box.y + box.height <= (int)f.height)
        << what;
    int failures = 0;
    // The position is built up by addition, since the point tests have to see the same rounded
    // values as the fill.
    double y = f.offset.y + box.y * f.scale.y;
    for (int r = 0; r < box.height; ++r, y += f.scale.y)
    {
        double x = f.offset.x + box.x * f.scale.x;
        for (int c = 0; c < box.width; ++c, x += f.scale.x)
        {
            const int expected = plain(r, c, x, y);
            // Counted before the skip, so compared includes the skipped cells and the caller's
            // ratio is taken over all cells.
            ++*compared;
            if (expected < 0)
            {
                ++*skipped;
                continue;
            }
            // Compares with the exact value, so a set cell must hold 1 and not just something
            // other than zero. At most five cells per region are printed.
            if (m.At(r, c) != expected && failures++ < 5)
                ADD_FAILURE() << what << ": cell " << c << "," << r << " is " << (int)m.At(r, c) << ", expected "
                              << expected;
        }
    }
}

/* One random region of kind 0 polygon, 1 rectangle, 2 ellipse, 3 ring, 4 surface, 5 intensity,
 * with its plain test. */
struct Case
{
    // Builds a new region of the same shape on each call. It has to be called before plain,
    // because for rectangles and surfaces plain reads what the latest call stored.
    std::function<std::shared_ptr<ROI>()> make;
    Plain plain;
};

// All random values are drawn here and copied into the two lambdas, frame included, so repeated
// calls of make describe the same region and need nothing from this function's scope.
Case RandomCase(std::mt19937& rng, const Frame& f, int kind)
{
    // A thousandth of the smaller step. That is wider than the shift of 0.0005 columns
    // PlainScanLines expects at polygon edges, so cells that shift could turn are skipped and not
    // misjudged.
    const double margin = 0.001 * std::min(f.scale.x, f.scale.y);
    Case c;
    switch (kind)
    {
    case 0:
    {
        const auto outline = RandomOutline(rng, f);
        c.make = [=] { return std::make_shared<Qvl::PolygonROI>(outline, f.width, f.height, f.scale, f.offset, nullptr); };
        c.plain = [=](int, int, double x, double y) { return InsideOutline(outline, x, y, margin); };
        break;
    }
    case 1:
    {
        const auto rect = RandomRectangle(rng, f);
        // Shared by both lambdas: make writes the corners the region reports, and plain reads them
        // later. A plain vector captured by value would leave plain with an empty copy.
        auto corners = std::make_shared<std::vector<Qvl::Point2d<double>>>();
        c.make = [=] {
            auto roi = std::make_shared<Qvl::RectangleROI>(rect, f.width, f.height, f.scale, f.offset, nullptr);
            *corners = static_cast<Qvl::PolygonROI&>(*roi).GetShape();
            return roi;
        };
        c.plain = [=](int, int, double x, double y) { return InsideOutline(*corners, x, y, margin); };
        break;
    }
    case 2:
    {
        const auto s = RandomEllipse(rng, f);
        c.make = [=] { return std::make_shared<Qvl::EllipseROI>(s, f.width, f.height, f.scale, f.offset, nullptr); };
        // Sectors are judged by the geometry module itself, so there is no margin and no cell is
        // too close to call.
        c.plain = [=](int, int, double x, double y) { return Qvl::CheckPointInEllipticalSector(s, Pt(x, y)) ? 1 : 0; };
        break;
    }
    case 3:
    {
        const auto s = RandomRing(rng, f);
        c.make = [=] { return std::make_shared<Qvl::CircleROI>(s, f.width, f.height, f.scale, f.offset, nullptr); };
        c.plain = [=](int, int, double x, double y) { return Qvl::CheckPointInAnnularSector(s, Pt(x, y)) ? 1 : 0; };
        break;
    }
    default:
    {
        const Qvl::Surface s = RandomSurface(rng, f);
        const bool intensity = kind == 5;
        // low is at most 127 and high at most 127 above it, so high ends at 254 or below, fits in
        // 8 bits and is not less than low.
        const k8u low = (k8u)(rng() % 128), high = (k8u)(low + rng() % 128);
        // A shared slot for the latest region. plain needs it to learn which surface row and
        // column the first mask cell came from, which is known only once the region exists.
        auto region = std::make_shared<std::shared_ptr<Qvl::SurfaceROI>>();
        c.make = [=]() -> std::shared_ptr<ROI> {
            if (intensity)
                *region = std::make_shared<Qvl::IntensityROI>(s, f.width, f.height, f.scale, f.offset, low, high,
                                                              nullptr);
            else
                *region = std::make_shared<Qvl::SurfaceROI>(s, f.width, f.height, f.scale, f.offset, nullptr);
            return *region;
        };
        c.plain = [=](int r, int col, double, double) {
            const Qvl::SurfaceROI& roi = **region;
            const size_t columns = kArray2_Length(s.layers[0].Get(), 1);
            // Goes from mask cell to surface cell. With surface row 2 and column 3 under the
            // mask's first cell and 10 columns, mask cell (1, 4) is index (2 + 1) * 10 + 3 + 4 =
            // 37.
            const size_t i = (size_t)(roi.GetSurfaceRow() + r) * columns + (size_t)(roi.GetSurfaceColumn() + col);
            const k16s h = ((const k16s*)kArray2_Data(s.layers[0].Get()))[i];
            const k8u v = ((const k8u*)kArray2_Data(s.layers[1].Get()))[i];
            // A null height is outside for both kinds; the intensity limits count as inside and
            // apply to kind 5 alone.
            return h != -32768 && (!intensity || (v >= low && v <= high)) ? 1 : 0;
        };
        break;
    }
    }
    return c;
}

/* The OR of member masks placed in the union box, worked out cell by cell. */
Mask OrOfMembers(const std::vector<Mask>& masks, const std::vector<Qvl::Rect2d<int>>& boxes, const Qvl::Rect2d<int>& box)
{
    Mask out;
    // An empty union box gives the mask as constructed, the same form the tests use for a region
    // without cells.
    if (box.width < 1 || box.height < 1) return out;
    out.null = false;
    out.rows = box.height;
    out.columns = box.width;
    out.cells.assign((size_t)box.width * (size_t)box.height, 0);
    for (size_t i = 0; i < masks.size(); ++i)
    {
        if (masks[i].null) continue;
        // Moves each set cell from its member's box to the union box: column 3 of a box at x = 12
        // lands in column 10 of a union at x = 5. Each member box must lie within the union. Only
        // ones are written, so a later member cannot clear an earlier one.
        for (int r = 0; r < masks[i].rows; ++r)
            for (int c = 0; c < masks[i].columns; ++c)
                if (masks[i].At(r, c))
                    out.cells[(size_t)(r + boxes[i].y - box.y) * (size_t)box.width + (size_t)(c + boxes[i].x - box.x)] = 1;
    }
    return out;
}

/* A polygon kind the composed fill does not know: it must build its own mask. Its fill marks
 * the first cell of the mask on top of the outline. */
class MarkedPolygon : public Qvl::PolygonROI
{
public:
    using Qvl::PolygonROI::PolygonROI;
    // If the composed fill treated this class as an ordinary polygon, the mark would be missing
    // and the comparison with the mask built alone could tell.
    void _AssignMaskSliced() override
    {
        // The base fill goes first, so that the mark lands on the finished mask and is not written
        // over.
        Qvl::PolygonROI::_AssignMaskSliced();
        SetMaskPixel(0, 0, 1);
    }
};

/* A polygon mask worked out cell by cell from the geometry module's ray test: row y reached by
 * adding the row step; a row within 2^-23 of a vertex height is taken at that height, from both
 * sides of it (the ray test on the outline mirrored in y); a cell is inside when an odd number
 * of crossings has its boundary column, ceil((x - offset) / scale + 0.0005), to its right. */
Mask PlainScanLines(const std::vector<Qvl::Point2d<double>>& vertices, const Qvl::Rect2d<int>& box, const Frame& f)
{
    Mask m;
    if (box.width < 1 || box.height < 1) return m;
    m.null = false;
    m.rows = box.height;
    m.columns = box.width;
    m.cells.assign((size_t)box.width * (size_t)box.height, 0);

    // Mirroring y swaps above and below, so the same ray test, with its one-sided rule for
    // vertices, answers for the other side of the row.
    std::vector<Qvl::Point2d<double>> mirrored = vertices;
    for (auto& p : mirrored) p.y = -p.y;
    const double eps = 1.0 / 8388608.0;
    // Casts the ray afresh for each cell from the left of the box and keeps nothing between cells.
    // That is slow, but no cell's answer hangs on its neighbour's.
    auto inside = [&](const std::vector<Qvl::Point2d<double>>& outline, double lineY, int c) {
        Qvl::Point2d<double> start = V(f.offset.x + box.x * f.scale.x, lineY);
        std::vector<double> crossings;
        Qvl::RayPolygonIntersect(start, outline, crossings, 1);
        int right = 0;
        // With offset 0 and a step of 0.1, a crossing at 0.52 gives ceil(5.2005) = 6, so it lies
        // to the right of columns 0 to 5. A NaN crossing compares false and adds nothing.
        for (double x : crossings)
            right += std::ceil((x - f.offset.x) / f.scale.x + 0.0005) - box.x > c;
        return right % 2 == 1;
    };
    double y = f.offset.y + box.y * f.scale.y;
    for (int r = 0; r < box.height; ++r, y += f.scale.y)
    {
        // Set when the row counts as running through a vertex; lineY then holds that vertex's
        // height in place of the stepped y.
        bool onVertex = false;
        double lineY = y;
        // Of several vertices in reach the nearest height wins, and the first one on a tie. A NaN
        // height fails the comparison and is passed over.
        for (const auto& p : vertices)
            if (std::fabs(p.y - y) < eps && (!onVertex || std::fabs(p.y - y) < std::fabs(lineY - y)))
            {
                onVertex = true;
                lineY = p.y;
            }
        // The mirrored test takes -lineY because its outline is negated as well. A cell is set
        // when either side of the vertex row has it inside.
        for (int c = 0; c < box.width; ++c)
            m.cells[(size_t)r * (size_t)box.width + (size_t)c] =
                inside(vertices, lineY, c) || (onVertex && inside(mirrored, -lineY, c));
    }
    return m;
}

// Keeps one injected failure armed for the length of a scope: the nth call of the named function
// is to give the status.
class FaultScope
{
public:
    FaultScope(const char* call, k64u nth, kStatus status)
    {
        // Clears earlier faults before arming, so nothing left over mixes with this one.
        kFault_Reset();
        kFault_Arm(call, nth, status);
    }
    // Runs on an exception or an early return too, so the fault does not reach the next test.
    ~FaultScope() { kFault_Reset(); }
};
}

// Twelve random regions of each of six kinds on four frames, 288 in all. MaskUnderSlicings builds
// each one under every slice count, and ExpectPlain then holds the mask against the case's plain
// test.
TEST(RoiSlicing, EveryKindGivesTheSameBytesOnAnySliceCountAndMatchesThePlainTest)
{
    const char* names[] = {"polygon", "rectangle", "ellipse", "ring", "surface", "intensity"};
    std::mt19937 rng(4711);
    size_t skipped = 0, compared = 0, inside = 0;
    for (const Frame& f : kFrames)
        for (int kind = 0; kind < 6; ++kind)
            for (int n = 0; n < 12; ++n)
            {
                const Case c = RandomCase(rng, f, kind);
                std::shared_ptr<ROI> roi;
                // Must come before ExpectPlain: these calls of make fill the corners or the region
                // that c.plain looks up.
                const Mask m = MaskUnderSlicings([&] { return roi = c.make(); }, kSlicings);
                const std::string what = std::string(names[kind]) + " " + std::to_string(n) + " on " +
                                         std::to_string(f.width) + " x " + std::to_string(f.height);
                ExpectPlain(*roi, m, f, c.plain, what, &skipped, &compared);
                inside += m.Count();
            }
    // Keeps the test from passing on regions that mostly miss their frames.
    EXPECT_GT(inside, 20000u);
    // The margin may excuse fewer than one cell in a hundred.
    EXPECT_LT((double)skipped, 0.01 * (double)compared) << skipped << " of " << compared << " too close to call";
}

/* Members of every kind, some off the frame, one empty, one twice, one built and edited before,
 * and one of a kind with its own fill; under each slice count the composed mask is the OR of the
 * members, and every member holds the mask it builds alone. */
TEST(RoiComposedFill, MembersKeepTheMasksTheyBuildAlone)
{
    std::mt19937 rng(99);
    for (const Frame& f : kFrames)
        for (int n = 0; n < 6; ++n)
        {
            std::vector<Case> cases;
            // Members 0 to 5 follow the kind numbers, so member 0 is the polygon that is added a
            // second time further down.
            for (int kind = 0; kind < 6; ++kind) cases.push_back(RandomCase(rng, f, kind));
            const auto outline = RandomOutline(rng, f);
            // Out along a line and back again: the outline encloses nothing, and its expected mask
            // is the null one.
            const auto empty = std::vector<Qvl::Point2d<double>>{V(0, 0), V(1, 0), V(0, 0)};
            const Qvl::Region2d<double> edited = RandomRectangle(rng, f);

            // The members built alone, on one slice.
            std::vector<Mask> alone;
            for (const Case& c : cases)
            {
                SliceCount one(1);
                alone.push_back(GetMask(*c.make()));
            }
            Mask marked, editedAlone;
            {
                SliceCount one(1);
                marked = GetMask(*std::make_shared<MarkedPolygon>(outline, f.width, f.height, f.scale, f.offset, nullptr));
                editedAlone = GetMask(*std::make_shared<Qvl::RectangleROI>(edited, f.width, f.height, f.scale, f.offset,
                                                                           nullptr));
            }
            // Flips the last cell in the same way as SetMaskPixel does below, since the cells are
            // stored row after row and the last one is (height - 1, width - 1).
            if (!editedAlone.null) editedAlone.cells[editedAlone.cells.size() - 1] ^= 1;

            Mask first;
            for (kSize slices : kSlicings)
            {
                SCOPED_TRACE("frame " + std::to_string(f.width) + " x " + std::to_string(f.height) + ", case " +
                             std::to_string(n) + ", " + std::to_string(slices) + " slices");
                // Fresh members for each slice count; a member kept from the round before would
                // arrive with its mask already built.
                std::vector<std::shared_ptr<ROI>> members;
                for (const Case& c : cases) members.push_back(c.make());
                auto prebuilt = std::make_shared<Qvl::RectangleROI>(edited, f.width, f.height, f.scale, f.offset, nullptr);
                const Qvl::Rect2d<int> pb = prebuilt->GetBoundingBox();
                // A box without cells has no last cell to edit.
                if (pb.width > 0 && pb.height > 0)
                {
                    // The mask is built first and then edited, so the member enters the
                    // composition with a valid mask of its own. Filling it again would undo the
                    // flip and show up as a difference.
                    Mask built = GetMask(*prebuilt);
                    prebuilt->SetMaskPixel(pb.height - 1, pb.width - 1, built.At(pb.height - 1, pb.width - 1) ^ 1);
                }
                members.push_back(prebuilt);
                members.push_back(std::make_shared<MarkedPolygon>(outline, f.width, f.height, f.scale, f.offset, nullptr));
                members.push_back(std::make_shared<Qvl::PolygonROI>(empty, f.width, f.height, f.scale, f.offset, nullptr));
                // The same object and not a copy, so two places in the composition share one mask.
                members.push_back(members[0]);

                // Takes effect after the members are set up, so the composed fill is what runs
                // under this count.
                SliceCount count(slices);
                Qvl::ComposedROI composed(nullptr);
                for (auto& m : members) composed.Add(m);
                const Mask got = GetMask(composed);

                // Must keep the order in which the members were added: six kinds, edited, marked,
                // empty, and the first polygon again.
                std::vector<Mask> expected = alone;
                expected.push_back(editedAlone);
                expected.push_back(marked);
                expected.push_back(Mask());
                expected.push_back(alone[0]);
                std::vector<Mask> held;
                std::vector<Qvl::Rect2d<int>> boxes;
                for (size_t i = 0; i < members.size(); ++i)
                {
                    // Building the composed mask must leave each member valid as well, the empty
                    // one included.
                    EXPECT_EQ(members[i]->GetMaskValidity(), 1) << "member " << i;
                    held.push_back(CopyMask(composed.GetSubMask((unsigned)i).Get()));
                    boxes.push_back(composed.GetSubBoundingBox((unsigned)i));
                    EXPECT_TRUE(held.back() == expected[i]) << "member " << i << " differs from its mask alone";
                }
                // Merged from the masks built alone and not from the ones held, so a mistake
                // shared by a member and the composition cannot cancel out.
                const Mask merged = OrOfMembers(expected, boxes, composed.GetBoundingBox());
                EXPECT_TRUE(got == merged) << "the composed mask is not the OR of its members";
                // The one-slice result is the reference the other counts must equal.
                if (slices == kSlicings.front())
                    first = got;
                else
                    EXPECT_TRUE(got == first);
            }
        }
}

/* A composed mask over a gap between members, built where a mask of ones was just released:
 * cells no member covers are 0. */
TEST(RoiComposedFill, CellsNoMemberCoversAreZero)
{
    for (kSize slices : kSlicings)
    {
        SliceCount count(slices);
        {
            // Lives only in this inner block, so its mask is given up before the composed one is
            // made. If that memory is used again, it holds ones and not zeros.
            Qvl::RectangleROI ones(0.0, 0.0, 9.9, 9.9, 0.0, kFrame, kFrame, kScale, kOrigin, nullptr);
            ASSERT_EQ(GetMask(ones).Count(), 10000u);
        }
        Qvl::ComposedROI composed(nullptr);
        // Two strips of 10 columns at either end make a union box 100 columns wide, with 80
        // columns in between that no member writes.
        composed.Add(std::make_shared<Qvl::RectangleROI>(0.0, 0.0, 0.9, 9.9, 0.0, kFrame, kFrame, kScale, kOrigin, nullptr));
        composed.Add(std::make_shared<Qvl::RectangleROI>(9.0, 0.0, 0.9, 9.9, 0.0, kFrame, kFrame, kScale, kOrigin, nullptr));
        const Mask m = GetMask(composed);
        ASSERT_EQ(m.rows, 100);
        ASSERT_EQ(m.columns, 100);
        // Columns 0-9 and 90-99 of every row.
        EXPECT_EQ(m.Count(), 2000u);
        // Looks at rows 0, 33, 66 and 99, which takes in the first and the last; the count above
        // covers the rest.
        for (int r = 0; r < 100; r += 33)
            for (int c = 0; c < 100; ++c) EXPECT_EQ(m.At(r, c), (c < 10 || c >= 90) ? 1 : 0) << r << "," << c;
    }
}

TEST(RoiComposedFill, FailedExecutionLeavesMembersToBeBuiltAgain)
{
    auto polygon = std::make_shared<Qvl::PolygonROI>(std::vector<Qvl::Point2d<double>>{V(1, 1), V(5, 1), V(3, 4), V(1, 1)},
                                                     kFrame, kFrame, kScale, kOrigin, nullptr);
    auto ring = std::make_shared<Qvl::CircleROI>(6.0, 6.0, 1.0, 3.0, 10.0, 200.0, kFrame, kFrame, kScale, kOrigin, nullptr);
    // Built from deep copies, so the two originals still have no mask when the composition first
    // tries to fill them.
    Mask polygonAlone = GetMask(*polygon->DeepCopy()), ringAlone = GetMask(*ring->DeepCopy());

    Qvl::ComposedROI composed(nullptr);
    composed.Add(polygon);
    composed.Add(ring);
    {
        SliceCount count(3);
        // Armed only now, after the reference masks exist, and on the first call, so it strikes
        // the composed fill.
        FaultScope fault("kParallel_Execute", 1, kERROR_BUSY);
        ExpectQoThrow([&] { composed.GetMask(); }, kERROR_BUSY, "_AssignMaskSliced");
    }
    // After the failure neither the composition nor a member may call its mask valid; a
    // half-filled mask marked as valid would be handed out later as it is.
    EXPECT_EQ(composed.GetMaskValidity(), 0);
    EXPECT_EQ(polygon->GetMaskValidity(), 0);
    EXPECT_EQ(ring->GetMaskValidity(), 0);

    // The fault is gone with its scope, so the same objects are asked again and must now come out
    // as if nothing had failed.
    const Mask m = GetMask(composed);
    EXPECT_TRUE(CopyMask(polygon->GetMask().Get()) == polygonAlone);
    EXPECT_TRUE(CopyMask(ring->GetMask().Get()) == ringAlone);
    EXPECT_TRUE(m == OrOfMembers({polygonAlone, ringAlone}, {polygon->GetBoundingBox(), ring->GetBoundingBox()},
                                 composed.GetBoundingBox()));
}

/* Random, grid-snapped (rows through vertices, edges through cell centres) and turned-rectangle
 * outlines: the mask equals the scan lines of the plain ray test cell for cell. */
TEST(RoiSlicing, PolygonRowsEqualThePlainRayTest)
{
    std::mt19937 rng(1234);
    int rowsOnVertices = 0;
    for (const Frame& f : kFrames)
        for (int n = 0; n < 30; ++n)
        {
            std::vector<Qvl::Point2d<double>> outline;
            // Outlines take turns by n: random, snapped to the grid, and the corners of a
            // rectangle.
            if (n % 3 == 2)
            {
                Qvl::RectangleROI rect(RandomRectangle(rng, f), f.width, f.height, f.scale, f.offset, nullptr);
                outline = static_cast<Qvl::PolygonROI&>(rect).GetShape();
            }
            else
            {
                outline = RandomOutline(rng, f);
                // Moves each vertex to the nearest cell position. With offset -7.35 and step 0.1,
                // x = -5.02 is 23.3 steps in and becomes -5.05. The repeated first vertex rounds
                // the same way, so the outline stays closed.
                if (n % 3 == 1)
                    for (auto& p : outline)
                    {
                        p.x = f.offset.x + std::round((p.x - f.offset.x) / f.scale.x) * f.scale.x;
                        p.y = f.offset.y + std::round((p.y - f.offset.y) / f.scale.y) * f.scale.y;
                    }
            }
            std::shared_ptr<ROI> roi;
            const Mask m = MaskUnderSlicings([&] {
                return roi = std::make_shared<Qvl::PolygonROI>(outline, f.width, f.height, f.scale, f.offset, nullptr);
            }, kSlicings);
            const Qvl::Rect2d<int> box = roi->GetBoundingBox();
            // Compares whole masks, null state included, with no margin, which is stricter than
            // the even-odd check on polygons above.
            EXPECT_TRUE(m == PlainScanLines(outline, box, f)) << "outline " << n << " on " << f.width << " x " << f.height;
            // Counts snapped outlines that have a box, not single rows. There are 40 snapped ones,
            // and more than 10 must reach their frame.
            if (n % 3 == 1 && box.height > 0) ++rowsOnVertices;
        }
    EXPECT_GT(rowsOnVertices, 10);
}

/* Zero-width rings through lattice cells (radii of Pythagorean triples, centres on cells): the
 * cells on the outline have a ring term of 1 give or take the last unit, where only the exact
 * division decides. */
TEST(RoiSlicing, CellsOnTheOutlineEqualThePointTest)
{
    // For radius 5 the cells at (3, 4) and (4, 3) from the centre lie on the circle as well as
    // those on the axes; each radius here has such cells.
    const int radii[] = {5, 10, 13, 17, 25, 29, 65};
    const double scales[] = {0.1, 0.07, 0.05, 0.3};
    int onOutline = 0;
    for (double step : scales)
        for (int k : radii)
            for (int shape = 0; shape < 3; ++shape)
            {
                // The centre is cell (80, 75), so the largest radius of 65 cells still fits on
                // every side.
                const Frame f = {160, 150, {step, step}, {-1.3, 0.7}};
                const double cx = f.offset.x + 80 * step, cy = f.offset.y + 75 * step;
                const double r = k * step;
                std::shared_ptr<ROI> roi;
                std::function<bool(const kPoint64f&)> test;
                if (shape == 0)
                {
                    Qvl::AnnularSector2d<double> s;
                    // Equal radii leave just the outline itself, so being off by one unit in the
                    // last place decides whether a cell is in.
                    s.innerRadius = r;
                    s.outerRadius = r;
                    s.startAngle = 10.0;
                    s.angleRange = 300.0;
                    s.centerX = cx;
                    s.centerY = cy;
                    roi = std::make_shared<Qvl::CircleROI>(s, f.width, f.height, f.scale, f.offset, nullptr);
                    // Captures the sector by value because s ends with this block while test is
                    // called after it.
                    test = [s](const kPoint64f& p) { return Qvl::CheckPointInAnnularSector(s, p); };
                }
                else
                {
                    // The same circle as an ellipse, whole or as a sector, turned by 0 or 90 degrees.
                    Qvl::EllipticalSector2d<double> s;
                    s.centerX = cx;
                    s.centerY = cy;
                    // The ellipse takes full lengths where the ring takes radii, hence twice r.
                    s.innerLengthX = s.innerLengthY = s.outerLengthX = s.outerLengthY = 2.0 * r;
                    s.startAngle = shape == 1 ? 0.0 : 200.0;
                    s.angleRange = shape == 1 ? 360.0 : 250.0;
                    s.rotation = shape == 1 ? 0.0 : 90.0;
                    roi = std::make_shared<Qvl::EllipseROI>(s, f.width, f.height, f.scale, f.offset, nullptr);
                    test = [s](const kPoint64f& p) { return Qvl::CheckPointInEllipticalSector(s, p); };
                }
                const Mask m = GetMask(*roi);
                const Qvl::Rect2d<int> box = roi->GetBoundingBox();
                if (m.null) continue;
                int failures = 0;
                kPoint64f p;
                p.y = f.offset.y + box.y * f.scale.y;
                for (int row = 0; row < box.height; ++row, p.y += f.scale.y)
                {
                    p.x = f.offset.x + box.x * f.scale.x;
                    for (int c = 0; c < box.width; ++c, p.x += f.scale.x)
                    {
                        const bool expected = test(p);
                        // Counted from the point test and not from the mask, so the final check
                        // shows that the tried cells really do lie on outlines.
                        onOutline += expected;
                        if ((m.At(row, c) != 0) != expected && failures++ < 3)
                            ADD_FAILURE() << "radius " << k << " step " << step << " shape " << shape << " cell " << c
                                          << "," << row;
                    }
                }
            }
    // Rounding may put some lattice cells off the outline, so the test asks for a fair number of
    // hits and not an exact one.
    EXPECT_GT(onOutline, 50);
}

/* Shapes with a NaN or infinite value somewhere: whatever box they get, the mask equals the
 * plain tests cell for cell on every slice count. */
TEST(RoiSlicing, NonFiniteShapesEqualThePlainTests)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    const Frame& f = kFrames[0];
    size_t cells = 0;
    // NaN in x, NaN in y, an infinite x, and a minus infinity that is also the closing vertex.
    const std::vector<std::vector<Qvl::Point2d<double>>> outlines = {
        {V(1, 1), V(nan, 3), V(5, 1), V(4, 5), V(1, 1)},
        {V(1, 1), V(6, 2), V(5, nan), V(2, 5), V(1, 1)},
        {V(1, 1), V(inf, 2), V(5, 5), V(1, 1)},
        {V(-inf, 1), V(6, 2), V(5, 5), V(2, 4), V(-inf, 1)},
    };
    for (size_t i = 0; i < outlines.size(); ++i)
    {
        std::shared_ptr<ROI> roi;
        Mask m;
        try
        {
            // Both building the region and working out its mask happen inside the try, so a
            // refusal at either step is caught.
            m = MaskUnderSlicings([&] {
                return roi = std::make_shared<Qvl::PolygonROI>(outlines[i], f.width, f.height, f.scale, f.offset,
                                                               nullptr);
            }, kSlicings);
        }
        catch (const Qo::Exception&)
        {
            continue;   // a box that cannot be worked out is refused, not filled
        }
        const Qvl::Rect2d<int> box = roi->GetBoundingBox();
        // The plain scan works with the same NaN and infinite vertices, so the two have to agree
        // on what such edges cross.
        EXPECT_TRUE(m == PlainScanLines(outlines[i], box, f)) << "outline " << i;
        cells += m.cells.size();
    }

    struct Sector
    {
        double cx, cy, inner, outer, start, range;
    };
    // Each row puts one value out of range: centre, inner, outer, start or range. Angles come with
    // ranges on both sides of 180 and with a negative one.
    const Sector sectors[] = {{nan, 4, 1, 3, 0, 90},  {4, 4, nan, 3, 0, 90},  {4, 4, 1, nan, 0, 90},
                              {4, 4, 1, 3, nan, 90},  {4, 4, 1, 3, 0, nan},   {4, 4, 1, inf, 10, 200},
                              {4, 4, inf, 3, 10, 200}, {4, 4, 1, 3, inf, 90}, {4, 4, 0, 3, -inf, 90},
                              {4, 4, 1, 3, nan, 250}, {4, 4, 1, 3, inf, -250}, {4, 4, 1, 3, 30, -nan}};
    for (const Sector& c : sectors)
    {
        Qvl::AnnularSector2d<double> ring;
        ring.centerX = c.cx;
        ring.centerY = c.cy;
        ring.innerRadius = c.inner;
        ring.outerRadius = c.outer;
        ring.startAngle = c.start;
        ring.angleRange = c.range;
        Qvl::EllipticalSector2d<double> ellipse;
        ellipse.centerX = c.cx;
        ellipse.centerY = c.cy;
        // Twice and one and a half times the radius give a true ellipse with axes in the ratio 4
        // to 3, and NaN or infinity carries over to both lengths.
        ellipse.innerLengthX = 2 * c.inner;
        ellipse.innerLengthY = 1.5 * c.inner;
        ellipse.outerLengthX = 2 * c.outer;
        ellipse.outerLengthY = 1.5 * c.outer;
        ellipse.startAngle = c.start;
        ellipse.angleRange = c.range;
        ellipse.rotation = 30.0;
        // Here kind 0 is the ring and 1 the ellipse, a numbering apart from the one in RandomCase.
        for (int kind = 0; kind < 2; ++kind)
        {
            std::shared_ptr<ROI> roi;
            Mask m;
            try
            {
                m = MaskUnderSlicings([&]() -> std::shared_ptr<ROI> {
                    if (kind == 0)
                        return roi = std::make_shared<Qvl::CircleROI>(ring, f.width, f.height, f.scale, f.offset,
                                                                      nullptr);
                    return roi = std::make_shared<Qvl::EllipseROI>(ellipse, f.width, f.height, f.scale, f.offset,
                                                                   nullptr);
                }, kSlicings);
            }
            catch (const Qo::Exception&)
            {
                // Refusing such a sector is accepted; only one that yields a mask has to match the
                // point test.
                continue;
            }
            // skipped stays at zero, because this plain test answers only 0 or 1.
            size_t skipped = 0, compared = 0;
            ExpectPlain(*roi, m, f,
                        [&](int, int, double x, double y) {
                            return (kind == 0 ? Qvl::CheckPointInAnnularSector(ring, Pt(x, y))
                                              : Qvl::CheckPointInEllipticalSector(ellipse, Pt(x, y)))
                                       ? 1
                                       : 0;
                        },
                        "non-finite sector " + std::to_string(&c - sectors) + " kind " + std::to_string(kind), &skipped, &compared);
            cells += compared;
        }
    }
    // Recorded and not checked, since the number of cells depends on which shapes are refused.
    RecordProperty("cells", (int)cells);
}
