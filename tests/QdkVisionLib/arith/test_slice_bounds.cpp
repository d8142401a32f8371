/*
 * Tests the box around the masked cells of surface slices, from the convex chains it is built on
 * to the finished axis-aligned or rotated result. Slices makes surfaces and masks from small
 * functions of column and row; Collect gathers the same masked cells on its own, as the reference.
 * CheckBox joins the two: it asks for both kinds of box, checks that they enclose the cells and
 * compares the rotated area with a brute-force search. The largest area ratio is kept in a global
 * across tests and printed by the random search, so its value depends on which tests ran before.
 */
#include <QdkVisionLib/Geometry/Geometry.h>

#include <Qo/QoException.h>
#include <kApi/kArray2.h>
#include <kApi/kArrayList.h>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <iostream>
#include <random>
#include <vector>

namespace
{
// Marks a double as not set: an offset or scale holding it makes a slice unusable, and a box that
// could not be measured carries it in x, y and z.
const double kNull = -DBL_MAX;
const double kPi = 3.14159265358979323846;

/* Slices with their masks; the masks are kept alive here. */
struct Slices
{
    std::vector<Qvl::SurfaceSlice> list;
    // In step with list as Add fills it: list[i].mask is only the bare handle of masks[i].
    std::vector<Qo::Object<void*>> masks;

    /* A surface of rows x columns heights h(c, r), and a mask over rect from inside(c, r) (surface cells). */
    Qvl::SurfaceSlice& Add(int rows, int columns, kPoint3d64f offset, kPoint3d64f scale, Qvl::Rect2d<int> rect,
                           const std::function<bool(int, int)>& inside,
                           const std::function<short(int, int)>& height = [](int, int) { return (short)0; })
    {
        Qvl::SurfaceSlice s;
        s.surface.offset = offset;
        s.surface.scale = scale;
        s.surface.layers.resize(1);
        EXPECT_EQ(kArray2_Construct(s.surface.layers[0].Ref(), kTypeOf(k16s), rows, columns, kNULL), kOK);
        short* h = (short*)kArray2_Data(s.surface.layers[0].Get());
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) h[(size_t)r * columns + c] = height(c, r);
        s.rect = rect;
        masks.emplace_back();
        EXPECT_EQ(kArray2_Construct(masks.back().Ref(), kTypeOf(k8u), rect.height, rect.width, kNULL), kOK);
        unsigned char* m = (unsigned char*)kArray2_Data(masks.back().Get());
        // Mask cell (0, 0) lies on surface cell (rect.x, rect.y). With rect (5, 15, 10, 10),
        // surface cell (10, 20) is column 5, row 5 of the mask, index 5 * 10 + 5 = 55.
        for (int j = 0; j < rect.height; ++j)
            for (int i = 0; i < rect.width; ++i) m[(size_t)j * rect.width + i] = inside(rect.x + i, rect.y + j) ? 1 : 0;
        s.mask = masks.back().Get();
        list.push_back(s);
        return list.back();
    }
};

Qvl::Rect2d<int> Rect(int x, int y, int w, int h) { return Qvl::Rect2d<int>{x, y, w, h}; }

// Exact comparison works here because these values are assigned and not computed. A box with only
// its heights missing is not a default one, since x and y are set.
bool IsDefault(const Qvl::Region3d<double>& b)
{
    return b.x == kNull && b.y == kNull && b.width == 0 && b.height == 0 && b.zAngle == 0 && b.z == kNull && b.depth == 0;
}

std::vector<kPoint32s> Points(const Qo::Object<void*>& chain)
{
    std::vector<kPoint32s> out;
    for (kSize i = 0; i < kArrayList_Count(chain.Get()); ++i) out.push_back(*(kPoint32s*)kArrayList_At(chain.Get(), i));
    return out;
}

Qo::Object<void*> Chain()
{
    Qo::Object<void*> c;
    // Points reads the items back as kPoint32s, so the item type has to stay the same in both.
    EXPECT_EQ(kArrayList_Construct(c.Ref(), kTypeOf(kPoint32s), 16, kNULL), kOK);
    return c;
}

/* The chord of one cell along a side at angle theta (degrees), as the box adds it. */
double Chord(double theta, double sx, double sy, bool alongTheta)
{
    // A line through a cell leaves it either by a side sx apart, after sx / |cos|, or by one sy
    // apart, after sy / |sin|; the shorter way is the chord. For cells of 0.05 at 30 degrees that
    // is min(0.0577, 0.1) = 0.0577. Across the direction, cosine and sine change places.
    const double t = theta * kPi / 180.0;
    const double c = std::fabs(std::cos(t)), s = std::fabs(std::sin(t));
    // Compared with a small limit and not with 0, as the cosine of 90 degrees comes out near 6e-17
    // in doubles.
    if (c < 1e-12) return alongTheta ? sx : sy;   // 90 degrees: the sides swap roles
    if (s < 1e-12) return alongTheta ? sx : sy;
    return alongTheta ? std::min(sx / c, sy / s) : std::min(sx / s, sy / c);
}

/* Angle difference modulo 180. */
double AngleGap(double a, double b)
{
    // A side has no front or back, so directions 180 degrees apart are equal: 89.5 and -89.5
    // differ by 179, which is a gap of 1 degree.
    double d = std::fmod(std::fabs(a - b), 180.0);
    return std::min(d, 180.0 - d);
}

/* The masked cells of a single-slice list as mm points, and their convex hull. */
struct Cells
{
    std::vector<cv::Point2d> mm;
    std::vector<cv::Point> hull;   // in cells
};

/* Masked cells of all slices in slice 0's cells. */
Cells Collect(const Slices& s)
{
    Cells out;
    std::vector<cv::Point> cells;
    // Needs at least one slice, and below a mask of the size of its rect for each of them.
    const kPoint3d64f o = s.list[0].surface.offset, sc = s.list[0].surface.scale;
    for (const Qvl::SurfaceSlice& slice : s.list)
    {
        // Truncates to whole cells, as the box is expected to do: a slice 0.53 mm to the right at
        // 0.1 mm per cell moves by 5 cells. A slice that starts before slice 0 gets a negative
        // shift, and its cells negative indices.
        const int offX = (int)((slice.surface.offset.x - o.x) / sc.x), offY = (int)((slice.surface.offset.y - o.y) / sc.y);
        const unsigned char* m = (const unsigned char*)kArray2_Data(slice.mask);
        for (int j = 0; j < slice.rect.height; ++j)
            for (int i = 0; i < slice.rect.width; ++i)
            {
                if (!m[(size_t)j * slice.rect.width + i]) continue;
                const int c = slice.rect.x + i + offX, r = slice.rect.y + j + offY;
                cells.emplace_back(c, r);
                out.mm.emplace_back(o.x + c * sc.x, o.y + r * sc.y);
            }
    }
    if (!cells.empty()) cv::convexHull(cells, out.hull);
    return out;
}

/* Every cell centre inside the box (x, y centre; height along zAngle). */
void ExpectEncloses(const Qvl::Region3d<double>& box, const Cells& cells, const char* what)
{
    const double t = box.zAngle * kPi / 180.0;
    const double ux = std::cos(t), uy = std::sin(t);
    // Cells outside are counted first and reported once, so that a wrong box does not give one
    // failure for each cell.
    int outside = 0;
    for (const cv::Point2d& p : cells.mm)
    {
        const double dx = p.x - box.x, dy = p.y - box.y;
        // Turns the offset from the centre into the box's own axes. At zAngle 90, which the
        // axis-aligned box reports, `along` is dy, so height is measured along y.
        const double along = dx * ux + dy * uy, across = -dx * uy + dy * ux;
        if (std::fabs(along) > box.height / 2 + 1e-9 || std::fabs(across) > box.width / 2 + 1e-9) ++outside;
    }
    EXPECT_EQ(outside, 0) << what;
}

/* Smallest area over the 900 orientations of the 1800 table directions, by brute force over the
 * hull of the masked cells, with the same growth by one cell chord. */
double BruteForceArea(const Cells& cells, double sx, double sy)
{
    double best = DBL_MAX;
    // Steps of 0.1 degree from 0 to 89.9 are enough, because turning a rectangle by 90 degrees
    // only swaps its sides and keeps the area.
    for (int i = 0; i < 900; ++i)
    {
        const double t = i * 0.1 * kPi / 180.0;
        const double c = std::cos(t), s = std::sin(t);
        double aMin = DBL_MAX, aMax = -DBL_MAX, bMin = DBL_MAX, bMax = -DBL_MAX;
        // The extremes of a projection are reached at hull corners, so the cells within need no
        // visit.
        for (const cv::Point& p : cells.hull)
        {
            const double x = p.x * sx, y = p.y * sy;
            const double a = x * c + y * s, b = -x * s + y * c;
            aMin = std::min(aMin, a);
            aMax = std::max(aMax, a);
            bMin = std::min(bMin, b);
            bMax = std::max(bMax, b);
        }
        double a = aMax - aMin, b = bMax - bMin;
        // The projections run between cell centres and miss half a cell at each end: 20 cells of
        // 0.1 mm span 1.9 mm, and one more cell makes 2.0. At angle 0 the sine is 0, so the growth
        // is written out without dividing by it.
        if (i == 0)
        {
            a += sx;
            b += sy;
        }
        else
        {
            // From 0.1 to 89.9 degrees cosine and sine are both above 0, so this needs no absolute
            // values.
            a += std::min(sx / c, sy / s);
            b += std::min(sx / s, sy / c);
        }
        best = std::min(best, a * b);
    }
    return best;
}

double largestRatio = 0.0;

/* The checks that hold for any masked area: returns the area ratio to the brute force. */
double CheckBox(const Slices& s, const char* what)
{
    const Qvl::Region3d<double> aligned = Qvl::GetBoundingBox(s.list, 0, kNULL);
    const Qvl::Region3d<double> box = Qvl::GetBoundingBox(s.list, 1, kNULL);
    const Cells cells = Collect(s);
    // The half-open range gives each direction one angle only: a vertical side is -90 here, never
    // 90.
    EXPECT_GE(box.zAngle, -90.0) << what;
    EXPECT_LT(box.zAngle, 90.0) << what;
    // Only the rotated box has to put its longer side in height; the axis-aligned one may be wider
    // than high, as the 2 mm by 1 mm block further down shows.
    EXPECT_GE(box.height, box.width) << what;
    ExpectEncloses(box, cells, what);
    ExpectEncloses(aligned, cells, what);
    // The axis-aligned box is itself a candidate, so turning must not make the area larger; the
    // factor leaves room for rounding.
    EXPECT_LE(box.width * box.height, aligned.width * aligned.height * (1 + 1e-12)) << what;

    const kPoint3d64f sc = s.list[0].surface.scale;
    // 1 means the search did as well as trying each of the 900 orientations. The divisor is above
    // 0 for a mask with cells, since even a single cell is grown by its chord.
    const double ratio = box.width * box.height / BruteForceArea(cells, sc.x, sc.y);
    largestRatio = std::max(largestRatio, ratio);
    return ratio;
}

/* A rectangle of width x height mm, its height side at `angle` degrees, centred at (cx, cy) mm. */
std::function<bool(int, int)> RotatedRect(double cx, double cy, double width, double height, double angle, double s)
{
    const double t = angle * kPi / 180.0, ux = std::cos(t), uy = std::sin(t);
    // Captures by value, since the returned function is called after the parameters are gone. A
    // cell counts by its centre at (c * s, r * s), which fits surfaces with offset 0 and the same
    // scale s both ways.
    return [=](int c, int r) {
        const double dx = c * s - cx, dy = r * s - cy;
        return std::fabs(dx * ux + dy * uy) <= height / 2 && std::fabs(-dx * uy + dy * ux) <= width / 2;
    };
}
}

/* ---- chains ------------------------------------------------------------------------------------- */

TEST(SliceChains, ConvexStepKeepsOnlyTurnsOfItsSide)
{
    // The chain is (0, 0), b, (0, 2). Whether b stays is decided when the last point arrives, so 3
    // kept points mean that b survived and 2 that it was dropped.
    struct Case { kPoint32s b; int left; size_t kept; };
    const Case cases[] = {
        {{-1, 1}, 1, 3},   // left chain: a point further left stays
        {{1, 1}, 1, 2},    // ... one further right goes
        {{0, 1}, 1, 2},    // ... and a collinear one goes
        {{1, 1}, 0, 3},    // right chain: the mirror rule
        {{-1, 1}, 0, 2},
        {{0, 1}, 0, 2},
    };
    for (const Case& c : cases)
    {
        Qo::Object<void*> chain = Chain();
        kPoint32s a{0, 0}, b = c.b, p{0, 2};
        Qvl::AddConvex(chain, &a, c.left);
        Qvl::AddConvex(chain, &b, c.left);
        Qvl::AddConvex(chain, &p, c.left);
        const std::vector<kPoint32s> pts = Points(chain);
        EXPECT_EQ(pts.size(), c.kept) << c.b.x << " " << c.left;
        // The new point itself is at the end in each case, whatever was removed before it.
        EXPECT_EQ(pts.back().x, 0);
        EXPECT_EQ(pts.back().y, 2);
    }
    // A missing chain is skipped.
    kPoint32s p{1, 1};
    Qvl::AddConvex(Qo::Object<void*>(), &p, 1);
}

TEST(SliceChains, CollinearRowEndsLeaveOnlyTheirEnds)
{
    Slices s;
    // Rows 0, 1, 2 start at columns 0, 1, 2 and all end at column 5.
    s.Add(3, 6, {0, 0, 0}, {1, 1, 1}, Rect(0, 0, 6, 3), [](int c, int r) { return c >= r; });
    Qo::Object<void*> left = Chain(), right = Chain();
    kPoint3d32s lo, hi;
    ASSERT_EQ(Qvl::GetOppositeBounds(s.list, left, right, &lo, &hi), 1);
    const std::vector<kPoint32s> l = Points(left), r = Points(right);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].x, 0);
    EXPECT_EQ(l[0].y, 0);
    EXPECT_EQ(l[1].x, 2);
    EXPECT_EQ(l[1].y, 2);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(lo.x, 0);
    EXPECT_EQ(lo.y, 0);
    // The upper bound is the last masked cell itself and not one past it: 5 for six columns.
    EXPECT_EQ(hi.x, 5);
    EXPECT_EQ(hi.y, 2);
}

TEST(SliceChains, ChainsSpanTheHullOfTheMaskedCells)
{
    // The fixed seed repeats the same shapes in each run, so a failing trial number can be looked
    // at again.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int trial = 0; trial < 20; ++trial)
    {
        // An ellipse and a disc, not touching: the mask is not convex.
        const double a = 5 + 20 * u(rng), b = 3 + 10 * u(rng), t = 180 * u(rng) * kPi / 180;
        Slices s;
        s.Add(80, 90, {0, 0, 0}, {1, 1, 1}, Rect(2, 3, 85, 75), [&](int c, int r) {
            const double dx = c - 40.0, dy = r - 38.0;
            const double p = dx * std::cos(t) + dy * std::sin(t), q = -dx * std::sin(t) + dy * std::cos(t);
            const bool ellipse = p * p / (a * a) + q * q / (b * b) <= 1;
            // Radius 3 around (80, 70), about 51 cells from the ellipse's centre, while the
            // ellipse reaches at most 25, so there is always a gap. Both fit the rect, which ends
            // at column 86 and row 77.
            const bool disc = (c - 80.0) * (c - 80.0) + (r - 70.0) * (r - 70.0) <= 9;
            return ellipse || disc;
        });
        Qo::Object<void*> left = Chain(), right = Chain();
        kPoint3d32s lo, hi;
        ASSERT_EQ(Qvl::GetOppositeBounds(s.list, left, right, &lo, &hi), 1);
        std::vector<cv::Point> chainPoints;
        for (const kPoint32s& p : Points(left)) chainPoints.emplace_back(p.x, p.y);
        for (const kPoint32s& p : Points(right)) chainPoints.emplace_back(p.x, p.y);
        std::vector<cv::Point> chainHull;
        cv::convexHull(chainPoints, chainHull);
        const Cells cells = Collect(s);
        // Neither chain is the hull alone, but together they have to hold its corners. A corner
        // missing from both would make this area smaller than that of all masked cells.
        EXPECT_DOUBLE_EQ(cv::contourArea(chainHull), cv::contourArea(cells.hull)) << trial;
        cv::Rect aligned = cv::boundingRect(cells.hull);
        EXPECT_EQ(lo.x, aligned.x);
        EXPECT_EQ(lo.y, aligned.y);
        // OpenCV counts cells in the width, so the last column is x + width - 1.
        EXPECT_EQ(hi.x, aligned.x + aligned.width - 1);
        EXPECT_EQ(hi.y, aligned.y + aligned.height - 1);
    }
}

/* ---- the box -------------------------------------------------------------------------------------- */

TEST(SliceBox, DefaultWhenNothingCanBeMeasured)
{
    const auto all = [](int, int) { return true; };
    struct Case { const char* what; std::function<void(Slices&)> make; };
    // Apart from the first, each case spoils one thing about a slice. The rect past its surface,
    // for example, starts at column 2 and is 4 wide, so it would end at 6 in a surface of 4
    // columns.
    const Case cases[] = {
        {"no slice", [](Slices&) {}},
        {"empty mask", [](Slices& s) { s.Add(4, 4, {0, 0, 0}, {1, 1, 1}, Rect(0, 0, 4, 4), [](int, int) { return false; }); }},
        {"no mask", [&](Slices& s) { s.Add(4, 4, {0, 0, 0}, {1, 1, 1}, Rect(0, 0, 4, 4), all).mask = nullptr; }},
        {"mask of another size", [&](Slices& s) { s.Add(4, 4, {0, 0, 0}, {1, 1, 1}, Rect(0, 0, 4, 4), all).rect.height = 3; }},
        {"no heights", [&](Slices& s) { s.Add(4, 4, {0, 0, 0}, {1, 1, 1}, Rect(0, 0, 4, 4), all).surface.layers.clear(); }},
        {"null offset", [&](Slices& s) { s.Add(4, 4, {0, kNull, 0}, {1, 1, 1}, Rect(0, 0, 4, 4), all); }},
        {"null scale", [&](Slices& s) { s.Add(4, 4, {0, 0, 0}, {1, 1, kNull}, Rect(0, 0, 4, 4), all); }},
        {"empty rect", [&](Slices& s) {
             Qvl::SurfaceSlice& x = s.Add(4, 4, {0, 0, 0}, {1, 1, 1}, Rect(0, 0, 4, 4), all);
             x.rect.width = 0;
         }},
        {"rect past its surface", [&](Slices& s) { s.Add(4, 4, {0, 0, 0}, {1, 1, 1}, Rect(2, 0, 4, 4), all); }},
        {"rect before its surface", [&](Slices& s) { s.Add(4, 4, {0, 0, 0}, {1, 1, 1}, Rect(0, -1, 4, 4), all); }},
    };
    for (const Case& c : cases)
    {
        Slices s;
        c.make(s);
        EXPECT_TRUE(IsDefault(Qvl::GetBoundingBox(s.list, 0, kNULL))) << c.what;
        EXPECT_TRUE(IsDefault(Qvl::GetBoundingBox(s.list, 1, kNULL))) << c.what;
        kPoint3d32s lo, hi;
        // Both chains are missing as well, which the call has to put up with; 0 reports that no
        // bounds were found.
        EXPECT_EQ(Qvl::GetOppositeBounds(s.list, Qo::Object<void*>(), Qo::Object<void*>(), &lo, &hi), 0) << c.what;
    }
}

TEST(SliceBox, OneCell)
{
    Slices s;
    s.Add(30, 30, {0, 0, 0}, {0.1, 0.1, 0.01}, Rect(5, 15, 10, 10), [](int c, int r) { return c == 10 && r == 20; },
          [](int, int) { return (short)1234; });
    const Qvl::Region3d<double> box = Qvl::GetBoundingBox(s.list, 0, kNULL);
    // Sizes count both end cells, last - first + 1, so one cell is 0.1 mm wide and one height
    // value 0.01 mm deep, not 0.
    EXPECT_NEAR(box.width, 0.1, 1e-12);
    EXPECT_NEAR(box.height, 0.1, 1e-12);
    EXPECT_NEAR(box.depth, 0.01, 1e-12);
    EXPECT_NEAR(box.x, 1.0, 1e-12);
    EXPECT_NEAR(box.y, 2.0, 1e-12);
    EXPECT_NEAR(box.z, 12.34, 1e-12);
    EXPECT_EQ(box.zAngle, 90.0);

    // Rotated, every direction ties on the centre (one point): the grown box may not exceed the
    // axis-aligned one, so it is that one.
    const Qvl::Region3d<double> rotated = Qvl::GetBoundingBox(s.list, 1, kNULL);
    EXPECT_NEAR(rotated.width, 0.1, 1e-12);
    EXPECT_NEAR(rotated.height, 0.1, 1e-12);
    EXPECT_EQ(rotated.zAngle, 0.0);
    EXPECT_NEAR(rotated.x, 1.0, 1e-12);
    EXPECT_NEAR(rotated.y, 2.0, 1e-12);
}

TEST(SliceBox, BlockInBothModes)
{
    Slices s;
    s.Add(10, 20, {0, 0, 0}, {0.1, 0.1, 1}, Rect(0, 0, 20, 10), [](int, int) { return true; });
    const Qvl::Region3d<double> aligned = Qvl::GetBoundingBox(s.list, 0, kNULL);
    EXPECT_NEAR(aligned.width, 2.0, 1e-12);
    EXPECT_NEAR(aligned.height, 1.0, 1e-12);
    EXPECT_EQ(aligned.zAngle, 90.0);
    // The centre lies halfway between the outer cell centres: columns 0 .. 19 give 9.5 * 0.1 =
    // 0.95 and rows 0 .. 9 give 0.45.
    EXPECT_NEAR(aligned.x, 0.95, 1e-12);
    EXPECT_NEAR(aligned.y, 0.45, 1e-12);

    const Qvl::Region3d<double> rotated = Qvl::GetBoundingBox(s.list, 1, kNULL);
    // The same block with its sides named the other way: height is now the longer side, which runs
    // along x, hence the angle 0.
    EXPECT_NEAR(rotated.width, 1.0, 1e-12);
    EXPECT_NEAR(rotated.height, 2.0, 1e-12);
    EXPECT_EQ(rotated.zAngle, 0.0);
    EXPECT_NEAR(rotated.x, 0.95, 1e-12);
    EXPECT_NEAR(rotated.y, 0.45, 1e-12);
    EXPECT_NEAR(rotated.z, aligned.z, 1e-12);
}

TEST(SliceBox, HeightRange)
{
    // Null heights have no place in the range; all null gives no range.
    Slices s;
    // Column 0 is masked but null, and column 3 has heights but no mask, so only columns 1 and 2
    // count: from 1 in row 0 to 10 * 3 + 2 = 32 in row 3.
    s.Add(4, 4, {0, 0, 1}, {1, 1, 0.5}, Rect(0, 0, 4, 4), [](int c, int) { return c < 3; },
          [](int c, int r) { return c == 0 ? (short)-32768 : (short)(10 * r + c); });
    Qvl::Region3d<double> box = Qvl::GetBoundingBox(s.list, 0, kNULL);
    // Heights 1 .. 32: depth 32 steps, centred on (1 + 32) / 2.
    EXPECT_DOUBLE_EQ(box.depth, 32 * 0.5);
    EXPECT_DOUBLE_EQ(box.z, 1 + 0.5 * 16.5);
    // Null heights drop out of the height range only; their cells still belong to the outline, so
    // all 3 columns count.
    EXPECT_DOUBLE_EQ(box.width, 3.0);

    Slices nulls;
    nulls.Add(4, 4, {0, 0, 1}, {1, 1, 0.5}, Rect(0, 0, 4, 4), [](int, int) { return true; },
              [](int, int) { return (short)-32768; });
    box = Qvl::GetBoundingBox(nulls.list, 1, kNULL);
    // The outline is measured as usual while z stays unset, so callers have to test z before they
    // use the depth.
    EXPECT_EQ(box.z, kNull);
    EXPECT_EQ(box.depth, 0.0);
    EXPECT_NEAR(box.width, 4.0, 1e-12);
}

TEST(SliceBox, LaterSlices)
{
    const auto block = [](int c, int r) { return c < 3 && r < 2; };
    // A second slice 5 cells to the right (0.5 mm, truncated to whole cells) adds its cells there.
    Slices s;
    s.Add(4, 4, {0, 0, 0}, {0.1, 0.1, 0.01}, Rect(0, 0, 4, 4), block, [](int, int) { return (short)100; });
    s.Add(4, 4, {0.53, 0, 1.0}, {0.1, 0.1, 0.02}, Rect(0, 0, 4, 4), block, [](int, int) { return (short)10; });
    Qvl::Region3d<double> box = Qvl::GetBoundingBox(s.list, 0, kNULL);
    // The block of the second slice, columns 0 .. 2, lands on 5 .. 7; 8 columns are 0.8 mm,
    // centred at 3.5 * 0.1.
    EXPECT_NEAR(box.width, 0.8, 1e-12);     // columns 0 .. 7
    EXPECT_NEAR(box.x, 0.35, 1e-12);
    EXPECT_NEAR(box.height, 0.2, 1e-12);
    // Its heights in slice 0's frame: 1.0 + 10 * 0.02 = 1.2 mm is raw 120.
    EXPECT_NEAR(box.depth, 21 * 0.01, 1e-12);
    EXPECT_NEAR(box.z, 0.01 * 110, 1e-12);

    // Unusable later slices are skipped: a rect past its surface, a missing mask.
    Slices bad = s;
    // The mask still has 4 x 4 cells and matches the rect in size; what disqualifies the slice is
    // that 2 + 4 exceeds the 4 columns and rows of its surface.
    bad.list[1].rect = Rect(2, 2, 4, 4);
    Slices noMask = s;
    noMask.list[1].mask = nullptr;
    Slices alone;
    alone.Add(4, 4, {0, 0, 0}, {0.1, 0.1, 0.01}, Rect(0, 0, 4, 4), block, [](int, int) { return (short)100; });
    const Qvl::Region3d<double> single = Qvl::GetBoundingBox(alone.list, 1, kNULL);
    for (const Slices* x : {&bad, &noMask})
    {
        const Qvl::Region3d<double> b = Qvl::GetBoundingBox(x->list, 1, kNULL);
        // Compared exactly: a skipped slice must leave no trace, so the same arithmetic runs on
        // the same cells.
        EXPECT_EQ(b.width, single.width);
        EXPECT_EQ(b.height, single.height);
        EXPECT_EQ(b.x, single.x);
        EXPECT_EQ(b.depth, single.depth);
    }
}

TEST(SliceBox, SliceAboveTheFirstIsMergedInRowOrder)
{
    // Two blocks of 11 x 10 cells, the second 20 rows (2 mm) above the first: together 11 x 30.
    const auto all = [](int, int) { return true; };
    Slices s;
    // Given in this order, the cells of the second slice get rows -20 .. -11, before the rows 0 ..
    // 9 already seen. The chains depend on the order of rows, so appending slice after slice would
    // spoil them.
    s.Add(10, 11, {0, 2.0, 0}, {0.1, 0.1, 1}, Rect(0, 0, 11, 10), all);
    s.Add(10, 11, {0, 0.0, 0}, {0.1, 0.1, 1}, Rect(0, 0, 11, 10), all);
    const Qvl::Region3d<double> aligned = Qvl::GetBoundingBox(s.list, 0, kNULL);
    EXPECT_NEAR(aligned.height, 3.0, 1e-12);
    const Qvl::Region3d<double> rotated = Qvl::GetBoundingBox(s.list, 1, kNULL);
    EXPECT_NEAR(rotated.height, 3.0, 1e-12);
    EXPECT_NEAR(rotated.width, 1.1, 1e-12);
    EXPECT_EQ(rotated.zAngle, -90.0);
    EXPECT_NEAR(rotated.x, 0.5, 1e-12);
    EXPECT_NEAR(rotated.y, 1.45, 1e-9);   // rows -20 .. 9 of slice 0, from y = 2.0
    CheckBox(s, "two slices");

    // Overlapping rows of two shifted blobs, in both orders.
    for (int order = 0; order < 2; ++order)
    {
        Slices t;
        // Radius 8 covers rows 2 .. 18, or 1.7 mm, more than the 0.7 mm between the slices, so
        // some rows have cells from both and their ends must be merged.
        const auto disc = [](int c, int r) { return (c - 10) * (c - 10) + (r - 10) * (r - 10) <= 64; };
        const double y[2] = {order ? 0.7 : 0.0, order ? 0.0 : 0.7};
        t.Add(21, 21, {0, y[0], 0}, {0.1, 0.1, 1}, Rect(0, 0, 21, 21), disc);
        t.Add(21, 21, {1.2, y[1], 0}, {0.1, 0.1, 1}, Rect(0, 0, 21, 21), disc);
        CheckBox(t, order ? "blobs, second above" : "blobs, second below");
    }
}

/* Rectangles at known angles: the angle within 0.1 degree, the sides within one cell chord. */
TEST(SliceBox, RotatedRectanglesAtKnownAngles)
{
    const double s = 0.05, W = 16.0, H = 40.0;
    // 900 cells of 0.05 mm make a square of 45 mm. The rectangle's diagonal is about 43.1 mm, so
    // it fits at any angle without being cut off.
    const int n = 900;
    const double angles[] = {0, 5.3, 17, 30, 45, 60, 75.2, 89.5, -12, -30, -45, -72.6, -89.5};
    for (double angle : angles)
    {
        Slices sl;
        sl.Add(n, n, {0, 0, 0}, {s, s, 1}, Rect(0, 0, n, n), RotatedRect(n * s / 2, n * s / 2, W, H, angle, s));
        const Qvl::Region3d<double> box = Qvl::GetBoundingBox(sl.list, 1, kNULL);
        // One chord, at the true angle or at the one found (0.1 degree apart at most), plus the
        // resolution of the fixed-point tables: each entry is within 1/2 of 81920 cos or sin, so a
        // projection of cells up to n away is within n / 81920 cells.
        const double chord = std::max(Chord(angle, s, s, true), Chord(box.zAngle, s, s, true)) + n * s / 81920.0;
        // Uses the gap modulo 180, because a side near vertical may be reported close to either
        // end of the range.
        EXPECT_LE(AngleGap(box.zAngle, angle), 0.1) << angle << ": " << box.zAngle;
        // At 30 degrees the margin is about 0.0577 mm for the chord and 45 / 81920 = 0.0005 mm for
        // the tables.
        EXPECT_NEAR(box.height, H, chord) << angle;
        EXPECT_NEAR(box.width, W, chord) << angle;
        EXPECT_NEAR(box.x, n * s / 2, s) << angle;
        EXPECT_NEAR(box.y, n * s / 2, s) << angle;
        CheckBox(sl, "rectangle");
    }
}

/* Many smaller shapes: the general properties, and how close the search comes to trying every
 * table direction. */
TEST(SliceBox, SearchAgainstEveryTableDirection)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double s = 0.1;
    const int n = 160;
    double worst = 0.0;
    for (int trial = 0; trial < 150; ++trial)
    {
        const double angle = -90 + 180 * u(rng), t = angle * kPi / 180;
        // For the rectangle a and b are whole sides, for the ellipse half axes. An ellipse can
        // reach 9 + 7.5 = 16.5 mm, past the 16 mm surface, and is then cut off; the checks still
        // hold because they start from the mask and not from the formula.
        const double a = 0.5 + 7 * u(rng), b = 0.3 + 4 * u(rng);
        const double cx = 8 + u(rng), cy = 8 + u(rng);
        std::function<bool(int, int)> inside;
        switch (trial % 3)
        {
        case 0: inside = RotatedRect(cx, cy, b, a, angle, s); break;
        case 1:
            inside = [=](int c, int r) {
                const double dx = c * s - cx, dy = r * s - cy;
                const double p = dx * std::cos(t) + dy * std::sin(t), q = -dx * std::sin(t) + dy * std::cos(t);
                return p * p / (a * a) + q * q / (b * b) <= 1;
            };
            break;
        default:
        {
            // A triangle.
            cv::Point2d v[3];
            for (cv::Point2d& p : v) p = cv::Point2d(cx + (u(rng) - 0.5) * 12, cy + (u(rng) - 0.5) * 12);
            // The copy of v is needed, as the array goes out of scope before the function is
            // called.
            inside = [=](int c, int r) {
                const cv::Point2d p(c * s, r * s);
                double sign[3];
                for (int k = 0; k < 3; ++k)
                {
                    const cv::Point2d e = v[(k + 1) % 3] - v[k], w = p - v[k];
                    sign[k] = e.x * w.y - e.y * w.x;
                }
                // The corners come in random order and may run either way round, so a point is
                // inside when the three cross products agree in sign, whichever it is. A 0 means
                // on the edge and counts as inside.
                return (sign[0] >= 0 && sign[1] >= 0 && sign[2] >= 0) || (sign[0] <= 0 && sign[1] <= 0 && sign[2] <= 0);
            };
        }
        }
        Slices sl;
        sl.Add(n, n, {0, 0, 0}, {s, s, 1}, Rect(0, 0, n, n), inside);
        // A thin triangle can miss all cell centres. Its box would then be the default one, to
        // which the checks do not apply.
        if (Collect(sl).mm.empty()) continue;
        worst = std::max(worst, CheckBox(sl, "random shape"));
    }
    // The first number also covers CheckBox calls of tests that ran earlier in the same process,
    // the second only the shapes made here.
    std::cout << "largest area ratio to the brute force over 1800 directions: " << largestRatio
              << " (random shapes " << worst << ")" << std::endl;
    RecordProperty("largestAreaRatio", std::to_string(largestRatio));
    // The search may miss the best direction, but its area has to stay within 5 percent of the
    // brute-force minimum.
    EXPECT_LT(worst, 1.05);
}

TEST(SliceBox, FailedListsThrow)
{
    Slices s;
    s.Add(4, 4, {0, 0, 0}, {1, 1, 1}, Rect(0, 0, 4, 4), [](int, int) { return true; });
    struct Case { const char* call; int nth; const char* function; };
    // The number picks which call fails, and with it the function that has to report it: the first
    // kArrayList_Construct succeeds and the second throws out of GetBoundingBox.
    const Case cases[] = {
        {"kArrayList_Construct", 2, "GetBoundingBox"},
        {"kArrayList_Add", 1, "AddConvex"},
        {"kArray1_Construct", 3, "GetRotatedBounds"},
    };
    for (const Case& c : cases)
    {
        // Resetting for each case starts the count anew, so calls made by the previous case are
        // not included.
        kFault_Reset();
        kFault_Arm(c.call, c.nth, kERROR_MEMORY);
        // If nothing is thrown, status stays kOK and function empty, and both checks at the end
        // fail.
        int status = kOK;
        std::string function;
        try
        {
            Qvl::GetBoundingBox(s.list, 1, kNULL);
        }
        catch (const Qo::Exception& e)
        {
            status = e.Status();
            function = e.Function();
            EXPECT_STREQ(e.File(), "QdkVisionLib/Geometry/Geometry");
        }
        // Reached after a caught exception too, so no armed fault is carried into later tests.
        kFault_Reset();
        EXPECT_EQ(status, kERROR_MEMORY) << c.call;
        EXPECT_EQ(function, c.function) << c.call;
    }
}
