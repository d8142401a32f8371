/* Randomised shapes against an independent cell-centre test written here: every frame cell
 * whose centre lies farther than 0.001 cell from the outline must match the mask (and lie in the
 * box when inside); closer cells are skipped and counted. Each shape is built under several
 * slice counts, which must give the same bytes. */
#include "RoiTestUtils.h"

#include <QdkVisionLib/Common/MaskUniformSurface.h>
#include <QdkVisionLib/Geometry/Geometry.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <random>

using namespace roitest;
using Qvl::ROI;

namespace
{
const double kPi = 3.14159265358979323846;

// The centre of cell (c, r) lies at offset + index * scale, with no half-cell shift, so cell 0 is
// centred on the offset itself.
struct Frame
{
    unsigned int width;
    unsigned int height;
    kPoint64f scale;
    kPoint64f offset;
};

const Frame kFrames[] = {{100, 100, {0.1, 0.1}, {0.0, 0.0}}, {90, 130, {0.1, 0.07}, {-3.05, 2.5}}};

/* -1 outside, 1 inside, 0 too close to the outline to say. */
typedef std::function<int(double x, double y)> Reference;

// Running totals over the shapes of one test; Compare only adds to them, so a test checks them
// once after its loops.
struct Tally
{
    // Counts the cells inside the boxes, including the skipped ones, whereas skipped also counts
    // cells outside the boxes.
    size_t compared = 0;
    size_t skipped = 0;
    size_t inside = 0;
};

/* Checks every frame cell against the reference. */
void Compare(ROI& roi, const Mask& m, const Frame& f, const Reference& reference, Tally* tally, const char* what,
             int index)
{
    // The mask covers just this box, so mask cell (0, 0) is frame cell (box.y, box.x).
    const Qvl::Rect2d<int> box = roi.GetBoundingBox();
    int failures = 0;
    for (int r = 0; r < (int)f.height; ++r)
        for (int c = 0; c < (int)f.width; ++c)
        {
            const double x = f.offset.x + c * f.scale.x, y = f.offset.y + r * f.scale.y;
            const int expected = reference(x, y);
            // Half-open on the right and bottom: a box with x 10 and width 5 holds columns 10 to
            // 14. An empty box holds none, so a null mask is not read below.
            const bool inBox = c >= box.x && c < box.x + box.width && r >= box.y && r < box.y + box.height;
            if (inBox) ++tally->compared;
            if (expected == 0)
            {
                ++tally->skipped;
                continue;
            }
            tally->inside += expected > 0;
            // A cell outside the box counts as 0. A box that is too small therefore shows up as a
            // mismatch wherever the reference says inside.
            const int actual = inBox ? m.At(r - box.y, c - box.x) : 0;
            if (inBox)
            {
                EXPECT_TRUE(actual == 0 || actual == 1);
            }
            // The counter moves only on a mismatch, because && stops early, so one shape reports
            // at most five cells while the loop still feeds the tally.
            if ((expected > 0) != (actual != 0) && failures++ < 5)
                ADD_FAILURE() << what << " " << index << ": cell " << c << "," << r << " at (" << x << ", " << y
                              << ") expected " << (expected > 0) << (inBox ? "" : " (outside the box)");
        }
}

/* Too close to call must stay rare. */
void ExpectFewSkipped(const Tally& tally)
{
    // The comparison is strict, so a run that compared nothing fails (0 < 0 is false) instead of
    // passing without evidence.
    EXPECT_LT((double)tally.skipped, 0.01 * (double)tally.compared)
        << tally.skipped << " skipped of " << tally.compared;
    ::testing::Test::RecordProperty("skipped", (int)tally.skipped);
    ::testing::Test::RecordProperty("compared", (int)tally.compared);
}

// Projects the point on the line through a and b, clamps the result to the segment and measures
// from there. For point (5, 4) and segment (0, 0)-(2, 0), t is 10 / 4 = 2.5, clamped to 1, and the
// distance from (2, 0) is 5.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    // Snapped outlines can repeat a vertex; an edge of zero length is then treated as the point a,
    // which avoids dividing by zero.
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

/* Even-odd containment of a closed outline, and the distance to it. */
Reference PolygonReference(const std::vector<Qvl::Point2d<double>>& v, double margin)
{
    // The outline is captured by value, so the returned function does not depend on the caller's
    // vector.
    return [v, margin](double x, double y) {
        double distance = 1e300;
        bool inside = false;
        // Relies on the last vertex repeating the first; no edge is added from back to front.
        // Writing i + 1 < size() also keeps an empty vector from wrapping around.
        for (size_t i = 0; i + 1 < v.size(); ++i)
        {
            const Qvl::Point2d<double>& a = v[i];
            const Qvl::Point2d<double>& b = v[i + 1];
            distance = std::min(distance, SegmentDistance(x, y, a.x, a.y, b.x, b.y));
            // One end is inclusive and the other exclusive, so a row through a vertex counts it
            // once where the outline passes on: with vertices at y 0, 1 and 3 and y = 1, only the
            // edge from 1 to 3 counts. Horizontal edges fail both halves, so b.y - a.y below is
            // not zero.
            if ((a.y <= y && b.y > y) || (b.y <= y && a.y > y))
            {
                const double t = (y - a.y) / (b.y - a.y);
                // Counts crossings to the right of the point. In a self-crossing outline, a part
                // enclosed twice flips back to outside.
                if (x < a.x + t * (b.x - a.x)) inside = !inside;
            }
        }
        // Has to wait for the end of the loop, since the last edge may be the nearest one.
        if (distance <= margin) return 0;
        return inside ? 1 : -1;
    };
}

/* Distance from a point to the ray from the origin at `degrees`. */
double RayDistance(double u, double v, double degrees)
{
    // With (dx, dy) of length 1, the dot product is the position along the ray and the cross
    // product the distance from its line. At 0 degrees, point (3, 4) gives 4, while (-3, 4) lies
    // behind the origin and gives 5, its distance from the origin.
    const double dx = std::cos(degrees * kPi / 180.0), dy = std::sin(degrees * kPi / 180.0);
    const double along = u * dx + v * dy;
    if (along <= 0) return std::hypot(u, v);
    return std::fabs(u * dy - v * dx);
}

/* An elliptical ring sector in its own frame: semi-axes (ax, ay) outside, (bx, by) inside. The
 * distance to an ellipse is bounded from below by |k - 1| * its smaller semi-axis, k being the
 * factor that scales the ellipse through the point. */
Reference SectorReference(double cx, double cy, double ax, double ay, double bx, double by, double start, double range,
                          double rotation, double margin)
{
    return [=](double x, double y) {
        // Turns the point back by the rotation, so the rest can work with axis-parallel ellipses.
        // At 90 degrees, a point one unit above the centre becomes u = 1, v = 0, on the first
        // axis.
        const double t = rotation * kPi / 180.0;
        const double dx = x - cx, dy = y - cy;
        const double u = std::cos(t) * dx + std::sin(t) * dy;
        const double v = -std::sin(t) * dx + std::cos(t) * dy;

        // For semi-axes 4 and 2, point (0, 3) gives 1.5 and a bound of 1, its true distance; (6,
        // 0) gives the same bound though it is 2 away. The bound can thus skip a few cells more
        // than needed, but does not let a close one through.
        const double kOuter = std::sqrt((u / ax) * (u / ax) + (v / ay) * (v / ay));
        if (std::fabs(kOuter - 1.0) * std::min(ax, ay) <= margin) return 0;
        bool inside = kOuter < 1.0;
        // Without two positive inner axes there is no hole, and the divisions below would be by
        // zero.
        if (bx > 0 && by > 0)
        {
            const double kInner = std::sqrt((u / bx) * (u / bx) + (v / by) * (v / by));
            if (std::fabs(kInner - 1.0) * std::min(bx, by) <= margin) return 0;
            inside = inside && kInner > 1.0;
        }
        // A full turn or more has no straight edges, so neither the ray margins nor the angle test
        // apply to 360, -360 or 720.
        if (std::fabs(range) < 360.0)
        {
            // A negative range sweeps backwards, so the lower end becomes the start: start 30 and
            // range -90 give s = -60 and extent 90.
            double s = range < 0 ? start + range : start;
            const double extent = std::fabs(range);
            // The rays do not end at the outer ellipse, so cells near their extension, or near
            // them within the hole, are skipped too. That costs some coverage but cannot produce a
            // wrong verdict.
            if (RayDistance(u, v, s) <= margin || RayDistance(u, v, s + extent) <= margin) return 0;
            // fmod keeps the sign of its first argument, hence the second pass: -400 becomes -40,
            // then 320.
            s = std::fmod(std::fmod(s, 360.0) + 360.0, 360.0);
            double theta = std::atan2(v, u) * 180.0 / kPi;
            // theta is at least -180 and s is below 360, so adding 720 keeps the argument
            // positive. For s = 300 and theta = 10 the result is 70, which lies within an extent
            // of 90.
            const double delta = std::fmod(theta - s + 720.0, 360.0);
            inside = inside && delta <= extent;
        }
        return inside ? 1 : -1;
    };
}

double Uniform(std::mt19937& rng, double a, double b)
{
    // The generators have fixed seeds, but the standard leaves the algorithm of this distribution
    // open, so a failing index may stand for another shape under another standard library.
    return std::uniform_real_distribution<double>(a, b)(rng);
}

/* Star-shaped, self-crossing or grid-snapped outlines, closed. */
std::vector<Qvl::Point2d<double>> RandomOutline(std::mt19937& rng, const Frame& f, int kind)
{
    // The centre may fall up to a tenth of the frame size outside, so some outlines are cut by the
    // frame edge.
    const double w = f.width * f.scale.x, h = f.height * f.scale.y;
    const double cx = f.offset.x + Uniform(rng, -0.1, 1.1) * w, cy = f.offset.y + Uniform(rng, -0.1, 1.1) * h;
    // Gives 3 to 18 vertices, before the closing one.
    const int n = 3 + (int)(rng() % 16);
    std::vector<Qvl::Point2d<double>> v;
    if (kind == 0 || kind == 2)
    {
        std::vector<double> angles;
        for (int i = 0; i < n; ++i) angles.push_back(Uniform(rng, 0, 2 * kPi));
        // Sorted angles make the outline run round the centre in order; the varying radius then
        // gives it dents and spikes.
        std::sort(angles.begin(), angles.end());
        const double rmax = Uniform(rng, 0.5, 0.4 * std::min(w, h));
        for (double a : angles)
        {
            const double r = Uniform(rng, 0.2, 1.0) * rmax;
            v.push_back(V(cx + r * std::cos(a), cy + r * std::sin(a)));
        }
    }
    else
    {
        // Points in a 6 by 6 square joined in the order drawn, so the edges usually cross each
        // other.
        for (int i = 0; i < n; ++i) v.push_back(V(cx + Uniform(rng, -3, 3), cy + Uniform(rng, -3, 3)));
    }
    if (kind == 2)
    {
        // Vertices on cell centres: rows through vertices, edges through centres.
        for (Qvl::Point2d<double>& p : v)
        {
            // Uses the same offset + index * scale form as Compare, so a snapped vertex coincides
            // with a cell position: with offset 0 and step 0.1, 1.234 goes to 12 steps.
            p.x = f.offset.x + std::round((p.x - f.offset.x) / f.scale.x) * f.scale.x;
            p.y = f.offset.y + std::round((p.y - f.offset.y) / f.scale.y) * f.scale.y;
        }
    }
    // Closing comes after the snapping, so the repeated vertex is the final position of the first.
    v.push_back(v.front());
    return v;
}
}

TEST(RoiRandom, PolygonsMatchTheCellCentreTest)
{
    std::mt19937 rng(20240607);
    Tally tally;
    int index = 0;
    for (const Frame& f : kFrames)
    {
        // The smaller step is used, which gives 0.0001 for the first frame and 0.00007 for the
        // second.
        const double margin = 0.001 * std::min(f.scale.x, f.scale.y);
        // The index runs on through kinds and frames, so it identifies a failing outline: 95 is
        // the first frame, kind 2, n = 15.
        for (int kind = 0; kind < 3; ++kind)
            for (int n = 0; n < 40; ++n, ++index)
            {
                const std::vector<Qvl::Point2d<double>> outline = RandomOutline(rng, f, kind);
                std::shared_ptr<ROI> roi;
                // The builder also stores its region in roi, so that the box read by Compare
                // belongs to the region built last. The largest slice count, 200, exceeds the row
                // count of both frames.
                Mask m = MaskUnderSlicings([&] {
                    return roi = std::make_shared<Qvl::PolygonROI>(outline, f.width, f.height, f.scale, f.offset,
                                                                   nullptr);
                }, {1, 7, 200});
                Compare(*roi, m, f, PolygonReference(outline, margin), &tally, "polygon", index);
            }
    }
    // Guards against a run in which the shapes were nearly empty and agreement meant little.
    EXPECT_GT(tally.inside, 10000u);
    ExpectFewSkipped(tally);
}

TEST(RoiRandom, TurnedRectanglesMatchTheCellCentreTest)
{
    std::mt19937 rng(7);
    Tally tally;
    int index = 0;
    for (const Frame& f : kFrames)
    {
        const double margin = 0.001 * std::min(f.scale.x, f.scale.y);
        for (int n = 0; n < 60; ++n, ++index)
        {
            Qvl::Region2d<double> rect;
            rect.x = f.offset.x + Uniform(rng, -1, 9);
            rect.y = f.offset.y + Uniform(rng, -1, 9);
            rect.width = Uniform(rng, 0.2, 5);
            rect.height = Uniform(rng, 0.2, 5);
            // One rectangle in five stays unturned, so edges parallel to the grid are covered as
            // well.
            rect.zAngle = n % 5 == 0 ? 0.0 : Uniform(rng, -180, 180);
            std::shared_ptr<ROI> roi;
            Mask m = MaskUnderSlicings([&] {
                return roi = std::make_shared<Qvl::RectangleROI>(rect, f.width, f.height, f.scale, f.offset, nullptr);
            }, {1, 7});
            // The reference takes the corners from the region itself, so this test checks how they
            // are filled, not whether they are in the right place.
            auto polygon = std::dynamic_pointer_cast<Qvl::PolygonROI>(roi);
            Compare(*roi, m, f, PolygonReference(polygon->GetShape(), margin), &tally, "rectangle", index);
        }
    }
    ExpectFewSkipped(tally);
}

TEST(RoiRandom, EllipseSectorsMatchTheCellCentreTest)
{
    std::mt19937 rng(99);
    Tally tally;
    int index = 0;
    const double ranges[] = {360.0, -360.0, 720.0};
    for (const Frame& f : kFrames)
    {
        const double margin = 0.001 * std::min(f.scale.x, f.scale.y);
        for (int n = 0; n < 80; ++n, ++index)
        {
            Qvl::EllipticalSector2d<double> s;
            s.centerX = f.offset.x + Uniform(rng, -1, 10);
            s.centerY = f.offset.y + Uniform(rng, -1, 10);
            s.outerLengthX = Uniform(rng, 0.6, 8);
            s.outerLengthY = Uniform(rng, 0.6, 8);
            // One sector in four has no hole.
            const double hole = n % 4 == 0 ? 0.0 : Uniform(rng, 0.1, 0.9);
            s.innerLengthX = s.outerLengthX * hole;
            // The extra factor gives the inner ellipse other proportions than the outer one, while
            // both its axes stay shorter.
            s.innerLengthY = s.outerLengthY * hole * Uniform(rng, 0.8, 1.0);
            s.startAngle = Uniform(rng, -400, 400);
            // The whole-turn cases cycle through the table: n = 0 takes 360, n = 5 takes 720 and n
            // = 10 takes -360.
            s.angleRange = n % 5 == 0 ? ranges[n % 3] : Uniform(rng, -350, 350);
            s.rotation = Uniform(rng, -180, 180);
            std::shared_ptr<ROI> roi;
            Mask m = MaskUnderSlicings([&] {
                return roi = std::make_shared<Qvl::EllipseROI>(s, f.width, f.height, f.scale, f.offset, nullptr);
            }, {1, 7});
            // The region is given full axis lengths, whereas the reference expects semi-axes,
            // hence the halving.
            Compare(*roi, m, f,
                    SectorReference(s.centerX, s.centerY, s.outerLengthX / 2, s.outerLengthY / 2,
                                    s.innerLengthX / 2, s.innerLengthY / 2, s.startAngle, s.angleRange, s.rotation,
                                    margin),
                    &tally, "ellipse", index);
        }
    }
    EXPECT_GT(tally.inside, 10000u);
    ExpectFewSkipped(tally);
}

TEST(RoiRandom, CircleSectorsMatchTheCellCentreTest)
{
    std::mt19937 rng(5);
    Tally tally;
    int index = 0;
    for (const Frame& f : kFrames)
    {
        const double margin = 0.001 * std::min(f.scale.x, f.scale.y);
        for (int n = 0; n < 80; ++n, ++index)
        {
            Qvl::AnnularSector2d<double> s;
            s.centerX = f.offset.x + Uniform(rng, -1, 10);
            s.centerY = f.offset.y + Uniform(rng, -1, 10);
            s.outerRadius = Uniform(rng, 0.3, 4);
            s.innerRadius = n % 4 == 0 ? 0.0 : s.outerRadius * Uniform(rng, 0.05, 0.95);
            s.startAngle = Uniform(rng, -400, 400);
            s.angleRange = n % 6 == 0 ? 360.0 : Uniform(rng, -359, 359);
            std::shared_ptr<ROI> roi;
            Mask m = MaskUnderSlicings([&] {
                return roi = std::make_shared<Qvl::CircleROI>(s, f.width, f.height, f.scale, f.offset, nullptr);
            }, {1, 7});
            // A circle is passed as an ellipse with equal semi-axes and no rotation; the distance
            // bound is then the exact distance.
            Compare(*roi, m, f,
                    SectorReference(s.centerX, s.centerY, s.outerRadius, s.outerRadius, s.innerRadius,
                                    s.innerRadius, s.startAngle, s.angleRange, 0.0, margin),
                    &tally, "circle", index);
        }
    }
    EXPECT_GT(tally.inside, 10000u);
    ExpectFewSkipped(tally);
}

TEST(RoiRandom, ComposedRegionsEqualTheOrOfTheirMembers)
{
    std::mt19937 rng(314);
    const Frame& f = kFrames[1];
    for (int n = 0; n < 25; ++n)
    {
        const int members = 2 + (int)(rng() % 6);
        std::vector<std::vector<Qvl::Point2d<double>>> outlines;
        std::vector<Qvl::EllipticalSector2d<double>> sectors;
        // The shapes are drawn before the builder runs, because it is called for several slice
        // counts and must produce the same members each time.
        for (int i = 0; i < members; ++i)
        {
            outlines.push_back(RandomOutline(rng, f, (int)(rng() % 3)));
            Qvl::EllipticalSector2d<double> s;
            s.centerX = f.offset.x + Uniform(rng, 0, 9);
            s.centerY = f.offset.y + Uniform(rng, 0, 9);
            s.outerLengthX = Uniform(rng, 0.5, 5);
            s.outerLengthY = Uniform(rng, 0.5, 5);
            s.innerLengthX = s.outerLengthX / 3;
            s.innerLengthY = s.outerLengthY / 3;
            s.startAngle = Uniform(rng, 0, 360);
            s.angleRange = Uniform(rng, -300, 300);
            s.rotation = Uniform(rng, -90, 90);
            sectors.push_back(s);
        }
        std::shared_ptr<Qvl::ComposedROI> composed;
        Mask m = MaskUnderSlicings([&] {
            // A new composed region per call; adding to the previous one would pile up members.
            composed = std::make_shared<Qvl::ComposedROI>(nullptr);
            for (int i = 0; i < members; ++i)
            {
                if (i % 2 == 0)
                    composed->Add(std::make_shared<Qvl::PolygonROI>(outlines[i], f.width, f.height, f.scale,
                                                                    f.offset, nullptr));
                else
                    composed->Add(std::make_shared<Qvl::EllipseROI>(sectors[i], f.width, f.height, f.scale,
                                                                    f.offset, nullptr));
            }
            return composed;
        }, {1, 3, 7});

        const Qvl::Rect2d<int> box = composed->GetBoundingBox();
        if (m.null)
        {
            EXPECT_TRUE(box.width == 0 || box.height == 0);
            continue;
        }
        cv::Mat expected = cv::Mat::zeros(box.height, box.width, CV_8U);
        for (int i = 0; i < composed->GetRoiCount(); ++i)
        {
            Mask member = CopyMask(composed->GetSubMask(i).Get());
            if (member.null) continue;
            const Qvl::Rect2d<int> sub = composed->GetSubBoundingBox(i);
            // The view borrows the bytes of member without copying them, so member has to outlive
            // it.
            cv::Mat view(member.rows, member.columns, CV_8U, member.cells.data());
            // Shifts the member box into the composed box: {30, 12, 5, 5} within a box starting at
            // (10, 10) lands at (20, 2). The result shares its cells with expected, so the OR
            // below writes there; OpenCV throws if a member reaches outside.
            cv::Mat place = expected(cv::Rect(sub.x - box.x, sub.y - box.y, sub.width, sub.height));
            cv::bitwise_or(place, view, place);
        }
        // Equal sizes must be established first, since the byte comparison reads m.cells.size()
        // bytes from both sides. The matrix from zeros has no gaps between rows.
        ASSERT_EQ(m.rows, expected.rows);
        ASSERT_EQ(m.columns, expected.cols);
        EXPECT_EQ(std::memcmp(m.cells.data(), expected.data, m.cells.size()), 0) << "case " << n;
    }
}

/* The mask of a sector is, cell for cell, the geometry module's point test at the cell position
 * reached by the row and column steps; sectors with edges along the grid lines and centres on
 * cells put many cells exactly on an edge. */
TEST(RoiRandom, SectorMasksEqualThePointTestOfEveryCell)
{
    std::mt19937 rng(8);
    const double edges[] = {0.0, 90.0, 180.0, 270.0, -90.0, 45.0, 360.0};
    int index = 0;
    for (const Frame& f : kFrames)
        for (int n = 0; n < 60; ++n, ++index)
        {
            const bool onGrid = n % 2 == 0;
            // On-grid centres use cells 10 to 79, which exist on both axes of both frames.
            const double cx = f.offset.x + (onGrid ? (double)(10 + rng() % 70) * f.scale.x : Uniform(rng, 0, 9));
            const double cy = f.offset.y + (onGrid ? (double)(10 + rng() % 70) * f.scale.y : Uniform(rng, 0, 9));
            const double start = onGrid ? edges[rng() % 7] : Uniform(rng, -400, 400);
            // On-grid ranges span -270 to 360 and include 0, so empty, backward and full sweeps
            // occur.
            const double range = onGrid ? edges[rng() % 7] - 90.0 * (double)(rng() % 3) : Uniform(rng, -400, 400);
            std::shared_ptr<ROI> roi;
            Mask m;
            std::function<bool(const kPoint64f&)> test;
            if (n % 3 == 0)
            {
                Qvl::AnnularSector2d<double> s;
                s.centerX = cx;
                s.centerY = cy;
                s.outerRadius = Uniform(rng, 0.3, 4);
                s.innerRadius = n % 4 == 0 ? 0.0 : s.outerRadius * Uniform(rng, 0.0, 0.95);
                s.startAngle = start;
                s.angleRange = range;
                m = MaskUnderSlicings([&] {
                    return roi = std::make_shared<Qvl::CircleROI>(s, f.width, f.height, f.scale, f.offset, nullptr);
                }, {1, 7});
                // The sector is copied into the function because s ends with this block, before
                // the cells are tested.
                test = [s](const kPoint64f& p) { return Qvl::CheckPointInAnnularSector(s, p); };
            }
            else
            {
                Qvl::EllipticalSector2d<double> s;
                s.centerX = cx;
                s.centerY = cy;
                s.outerLengthX = Uniform(rng, 0.6, 8);
                // One case in five gets a flat outer ellipse, which must agree with the point test
                // too.
                s.outerLengthY = n % 5 == 0 ? 0.0 : Uniform(rng, 0.6, 8);
                s.innerLengthX = n % 4 == 0 ? 0.0 : s.outerLengthX * Uniform(rng, 0.0, 0.9);
                s.innerLengthY = n % 4 == 0 ? 0.0 : s.outerLengthY * Uniform(rng, 0.0, 0.9);
                s.startAngle = start;
                s.angleRange = range;
                s.rotation = onGrid ? edges[rng() % 7] : Uniform(rng, -180, 180);
                m = MaskUnderSlicings([&] {
                    return roi = std::make_shared<Qvl::EllipseROI>(s, f.width, f.height, f.scale, f.offset, nullptr);
                }, {1, 7});
                test = [s](const kPoint64f& p) { return Qvl::CheckPointInEllipticalSector(s, p); };
            }
            const Qvl::Rect2d<int> box = roi->GetBoundingBox();
            if (m.null) continue;
            int failures = 0;
            kPoint64f p;
            p.y = f.offset.y + box.y * f.scale.y;
            for (int r = 0; r < box.height; ++r, p.y += f.scale.y)
            {
                p.x = f.offset.x + box.x * f.scale.x;
                // The position is stepped by addition, not computed from c, because the two round
                // differently: ten additions of 0.1 give 0.9999999999999999, while 10 * 0.1 gives
                // 1. With no margin here, a cell exactly on an edge can depend on that.
                for (int c = 0; c < box.width; ++c, p.x += f.scale.x)
                {
                    if ((m.At(r, c) != 0) != test(p) && failures++ < 5)
                        ADD_FAILURE() << "sector " << index << " cell " << c << "," << r;
                }
            }
        }
}
