/* Transform builders against closed-form matrices, run lists of rotated regions against a
 * cell-centre point-in-polygon test, and the sensor alignment file. */
#include "InputsTestUtils.h"

#include <QdkHelperLib/QhlTransformUtils.h>
#include <Qo/QoException.h>
#include <kApi/kArrayList.h>
#include <kApi/kObject.h>
#include <kW3d/kW3dTransform3d.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

using inputstest::GridData;
using inputstest::ProcessTool;
using inputstest::ScratchRoots;

namespace
{
// The value QhlGetSensorAlignment puts in the fields when the alignment cannot be read. ExpectNull
// compares with it exactly and without a tolerance, so it has to be this very double and not
// merely some large negative number.
const k64f kNull = -DBL_MAX;
const double kPi = 3.14159265358979323846;

/* ---- closed-form affine maps: rows of [R | t] ------------------------------------------------ */

struct Affine
{
    // The fourth row 0 0 0 1 is implied and not stored. That is why the product below adds the
    // left factor's shift in column 3 alone.
    double m[3][4];
};

// Builds p -> r * p + t. The shift comes after the linear part, so Linear(r, x, y, z) equals
// Shift(x, y, z) * Linear(r).
Affine Linear(const double r[3][3], double tx = 0, double ty = 0, double tz = 0)
{
    Affine a;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a.m[i][j] = r[i][j];
    a.m[0][3] = tx;
    a.m[1][3] = ty;
    a.m[2][3] = tz;
    return a;
}

// Right-handed turn in degrees: Rx(90) takes +y to +z.
Affine Rx(double degrees)
{
    double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
    const double r[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
    return Linear(r);
}

// Right-handed turn in degrees: Ry(90) takes +x to -z. The library's Y angle runs the other way,
// so the rotation tests pass the negated angle here.
Affine Ry(double degrees)
{
    double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
    const double r[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
    return Linear(r);
}

// Right-handed turn in degrees: Rz(90) takes +x to +y.
Affine Rz(double degrees)
{
    double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
    const double r[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    return Linear(r);
}

Affine Shift(double x, double y, double z)
{
    const double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    return Linear(r, x, y, z);
}

/* The product a * b: b applied first. */
Affine operator*(const Affine& a, const Affine& b)
{
    Affine p;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            double v = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
            // Column 3 holds a.R * b.t, and a.t is still to be added. Example: Shift(1, 0, 0) *
            // Rz(90) keeps the shift (1, 0, 0), while Rz(90) * Shift(1, 0, 0) turns it into (0, 1,
            // 0).
            p.m[i][j] = j == 3 ? v + a.m[i][3] : v;
        }
    }
    return p;
}

Affine FromTransform(const kW3dTransform3d& t)
{
    Affine a = {{{t.xx, t.xy, t.xz, t.xt}, {t.yx, t.yy, t.yz, t.yt}, {t.zx, t.zy, t.zz, t.zt}}};
    return a;
}

// The initialiser is positional, so it relies on kW3dTransform3d declaring its fields row by row
// with the shift last in each row. FromTransform reads the same fields by name.
kW3dTransform3d ToTransform(const Affine& a)
{
    return kW3dTransform3d{a.m[0][0], a.m[0][1], a.m[0][2], a.m[0][3], a.m[1][0], a.m[1][1],
                           a.m[1][2], a.m[1][3], a.m[2][0], a.m[2][1], a.m[2][2], a.m[2][3]};
}

kPoint3d64f Apply(const kW3dTransform3d& t, kPoint3d64f p)
{
    kPoint3d64f out;
    kW3dTransform3d_Apply(&t, p.x, p.y, p.z, &out.x, &out.y, &out.z);
    return out;
}

// The tolerance is absolute and applies to single entries, so callers whose matrices have larger
// entries or longer products pass a wider one.
void ExpectAffineNear(const Affine& expected, const kW3dTransform3d& actual, double tolerance = 1e-12)
{
    Affine a = FromTransform(actual);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], expected.m[i][j], tolerance) << "entry " << i << "," << j;
}

void ExpectPointNear(kPoint3d64f expected, kPoint3d64f actual, double tolerance = 1e-12)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}
}

/* ---- transform builders -------------------------------------------------------------------- */

TEST(Rotations, XyzAndZyxAgainstClosedForms)
{
    // The seed is fixed, so a failing trial number can be run again with the same draws. The
    // angles cover two full turns in both directions.
    std::mt19937 random(1111);
    std::uniform_real_distribution<double> angle(-360, 360), entry(-5, 5);
    for (int trial = 0; trial < 50; ++trial)
    {
        SCOPED_TRACE(trial);
        Affine in;
        // The twelve entries are arbitrary, so the input is in general no rigid motion. A rotation
        // that assumed orthonormal rows in its input would fail here.
        for (auto& row : in.m)
            for (double& v : row) v = entry(random);
        const kW3dTransform3d input = ToTransform(in);
        // Declarators of one declaration are evaluated from left to right, so the draws go to rx,
        // ry and rz in that order. As arguments of a single call their order would be unspecified.
        const double rx = angle(random), ry = angle(random), rz = angle(random);

        kW3dTransform3d out;
        EXPECT_EQ(QhlRotateXYZ(&input, rx, ry, rz, &out), kOK);
        // The rotations multiply from the left, so they act after the input transform. In the XYZ
        // form a point is turned about Z first and X last; the ZYX form below is the reverse. The
        // Y angle enters negated in both.
        ExpectAffineNear(Rx(rx) * Ry(-ry) * Rz(rz) * in, out, 1e-11);
        EXPECT_EQ(QhlRotateZYX(&input, rx, ry, rz, &out), kOK);
        ExpectAffineNear(Rz(rz) * Ry(-ry) * Rx(rx) * in, out, 1e-11);
    }
}

TEST(Rotations, SingleAnglesAndTheNegatedY)
{
    kW3dTransform3d identity;
    kW3dTransform3d_Identity(&identity);

    // A positive Y angle turns +x toward +z.
    kW3dTransform3d out;
    // Both functions have the same signature, so the braced list deduces one function pointer type
    // and the loop runs the same check on each.
    for (auto rotate : {QhlRotateXYZ, QhlRotateZYX})
    {
        EXPECT_EQ(rotate(&identity, 0, 90, 0, &out), kOK);
        // Traced by the closed form: Ry(-90) has the first column (0, 0, 1), which is the image of
        // (1, 0, 0).
        ExpectPointNear({0, 0, 1}, Apply(out, {1, 0, 0}));
    }

    // Only rz: both are Rz * in; several angles: they differ.
    const Affine in = Shift(1, 2, 3) * Rx(10);
    const kW3dTransform3d input = ToTransform(in);
    kW3dTransform3d xyz, zyx;
    QhlRotateXYZ(&input, 0, 0, 35, &xyz);
    QhlRotateZYX(&input, 0, 0, 35, &zyx);
    ExpectAffineNear(Rz(35) * in, xyz);
    ExpectAffineNear(Rz(35) * in, zyx);
    QhlRotateXYZ(&input, 20, 0, 35, &xyz);
    QhlRotateZYX(&input, 20, 0, 35, &zyx);
    // Rotations about different axes do not commute, so with rx = 20 and rz = 35 the two orders
    // must part. The yy entry alone is about 0.699 for XYZ and 0.709 for ZYX; summing three
    // differences keeps the check from resting on one entry.
    EXPECT_GT(std::fabs(xyz.yy - zyx.yy) + std::fabs(xyz.xz - zyx.xz) + std::fabs(xyz.zt - zyx.zt), 1e-3);

    // Zero angles leave the input exactly; the output may be the input.
    kW3dTransform3d same = input;
    EXPECT_EQ(QhlRotateXYZ(&same, 0, 0, 0, &same), kOK);
    // A comparison of bytes is stricter than ==, as it also tells -0.0 from 0.0. Zero angles may
    // therefore not send the entries through arithmetic that changes a bit or a sign.
    EXPECT_EQ(std::memcmp(&same, &input, sizeof(same)), 0);
    // Input and output are the same object while three turns are applied, so a result written
    // before the input has been read completely would show up. The Y angle of -25 becomes Ry(25)
    // in the closed form.
    EXPECT_EQ(QhlRotateZYX(&same, 15, -25, 35, &same), kOK);
    ExpectAffineNear(Rz(35) * Ry(25) * Rx(15) * in, same);
}

TEST(Transforms, ForwardInverseAndRotationsAboutPoints)
{
    const double angle = 33.3, x = 4, y = -7, z = 2.5;
    const kW3dTransform3d forward = QhlCreateTransform(angle, x, y, z);
    // The turn comes first and the shift second, so (x, y, z) is where the origin lands.
    ExpectAffineNear(Shift(x, y, z) * Rz(angle), forward);
    const kW3dTransform3d vibration = QdkVibrationCorrect_CreateTransformXYZ(angle, x, y, z);
    // The two builders have to agree bit for bit, not just within a tolerance.
    EXPECT_EQ(std::memcmp(&vibration, &forward, sizeof(forward)), 0);

    const kW3dTransform3d inverse = QhlCreateInverseTransform(angle, x, y, z);
    // Undoing the forward map reverses the order as well as the signs: shift back first, then turn
    // by the opposite angle. The round trip below confirms it on three points.
    ExpectAffineNear(Rz(-angle) * Shift(-x, -y, -z), inverse);
    for (kPoint3d64f p : {kPoint3d64f{0, 0, 0}, kPoint3d64f{1, 2, 3}, kPoint3d64f{-50, 20, 7}})
        ExpectPointNear(p, Apply(inverse, Apply(forward, p)));

    // About a point: q -> p + Rz(angle) (q - p); p stays.
    const kPoint3d64f centre = {3, 4, 5};
    const kW3dTransform3d about = QhlGetRotationAroundPoint(centre, -72);
    ExpectAffineNear(Shift(3, 4, 5) * Rz(-72) * Shift(-3, -4, -5), about);
    ExpectPointNear(centre, Apply(about, centre));

    // About a region's centre, and the reverse turn.
    const QdkRegion3d64f region = {1, 2, 3, 10, 6, 4, 25};
    kW3dTransform3d turn, reverse;
    EXPECT_EQ(QhlGetRotationTransform(&region, &turn), kOK);
    EXPECT_EQ(QhlGetReverseRotationTransform(&region, &reverse), kOK);
    ExpectAffineNear(Shift(6, 5, 5) * Rz(25) * Shift(-6, -5, -5), turn);
    ExpectAffineNear(Shift(6, 5, 5) * Rz(-25) * Shift(-6, -5, -5), reverse);
    ExpectPointNear({6, 5, 5}, Apply(turn, {6, 5, 5}));
    ExpectPointNear({1, 2, 3}, Apply(reverse, Apply(turn, {1, 2, 3})));
}

/* ---- the scanline -------------------------------------------------------------------------- */

TEST(Scanline, ParallelogramRowsByHand)
{
    // c0 (10, 0), c1 (20, 5), c2 (15, 15), c3 (5, 10): s1 = 5 / -10 along c0-c3, s2 = -10 / -5.
    const kPoint64f corners[4] = {{10, 0}, {20, 5}, {15, 15}, {5, 10}};
    // A box of 40 columns by 20 rows at the origin. It is wider than the parallelogram, so the
    // cases below see the corners' own limits and not the box's.
    const QhlRect3d32s rect = {0, 0, 0, 40, 20, 1};
    struct Case
    {
        int row, first, count;
    };
    // The left end rounds up and the right end rounds down to whole columns. Row 5: left 10 - 0.5
    // * 5 = 7.5 gives 8, right is 20, so the count is 20 - 8 + 1 = 13. A row without cells reports
    // the box's left column, here 0, with count 0.
    const Case cases[] = {
        {0, 10, 1},    // the top corner
        {4, 8, 11},    // left 10 - 0.5 * 4, right 10 + 2 * 4
        {5, 8, 13},    // right reaches c1: 7.5 .. 20
        {12, 9, 8},    // left 5 + 2 * 2, right 20 - 0.5 * 7 = 16.5
        {15, 15, 1},   // the bottom corner
        {16, 0, 0},    // below c2
        {-1, 0, 0},    // above the box
        {20, 0, 0},    // past the box
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.row);
        // Start values that no case expects, so an output left unwritten fails even for the empty
        // rows.
        int first = -99, count = -99;
        EXPECT_EQ(QhlSurfaceRegionXatY(rect, corners, -0.5, 2, kFALSE, c.row, &first, &count), kOK);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(count, c.count);
    }

    // Limited to the box.
    const QhlRect3d32s narrow = {9, 0, 0, 5, 20, 1};
    // On row 4 the parallelogram spans columns 8 to 18 and the box columns 9 to 13. The box cuts
    // both ends, which leaves 9 with a count of 5.
    int first = 0, count = 0;
    QhlSurfaceRegionXatY(narrow, corners, -0.5, 2, kFALSE, 4, &first, &count);
    EXPECT_EQ(first, 9);
    EXPECT_EQ(count, 5);

    // Axis-aligned: the whole box row.
    QhlSurfaceRegionXatY(narrow, corners, -0.5, 2, kTRUE, 19, &first, &count);
    // Row 19 lies below the bottom corner at row 15, so a full run here shows that the
    // axis-aligned flag makes the call disregard the corners and slopes.
    EXPECT_EQ(first, 9);
    EXPECT_EQ(count, 5);

    // The pointer form: four corners as the array form, anything else nothing.
    QhlSurfaceRegionXatY(&rect, corners, 4, -0.5, 2, kFALSE, 12, &first, &count);
    EXPECT_EQ(first, 9);
    EXPECT_EQ(count, 8);
    QhlSurfaceRegionXatY(&narrow, corners, 3, -0.5, 2, kFALSE, 12, &first, &count);
    EXPECT_EQ(first, 9);
    EXPECT_EQ(count, 0);
    // Missing corners win over the axis-aligned flag: with kTRUE the corners would not be needed,
    // yet the row still comes back empty.
    QhlSurfaceRegionXatY(&narrow, kNULL, 4, -0.5, 2, kTRUE, 12, &first, &count);
    EXPECT_EQ(first, 9);
    EXPECT_EQ(count, 0);
}

/* ---- run lists against a cell-centre point-in-polygon test -------------------------------- */

namespace
{
using Polygon = std::vector<kPoint64f>;

/* Inside when the centre lies in the closed polygon or within tp of it on each axis: the box
 * of half sizes (tx, ty) about the centre meets the polygon (separating axes). */
bool Covered(const Polygon& poly, double cx, double cy, double tx, double ty)
{
    // The box's own two normals, followed below by a normal for each polygon edge. For two convex
    // shapes these axes are enough to find a gap, so the polygon must be convex; its turning sense
    // does not matter because both ends of the projection are kept.
    std::vector<std::pair<double, double>> axes = {{1, 0}, {0, 1}};
    for (size_t i = 0; i < poly.size(); ++i)
    {
        const kPoint64f& a = poly[i];
        const kPoint64f& b = poly[(i + 1) % poly.size()];
        axes.push_back({-(b.y - a.y), b.x - a.x});
    }
    for (auto [ax, ay] : axes)
    {
        double lo = DBL_MAX, hi = -DBL_MAX;
        for (const kPoint64f& v : poly)
        {
            double d = ax * v.x + ay * v.y;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        // Normals are not scaled to unit length. Polygon, centre and reach all grow by the same
        // factor, so the comparison holds. Example: the edge (0, 0)-(10, 0) has the normal (0,
        // 10); a polygon 6 high spans 0..60, and a centre at y = 6.0003 with ty = 0.0005 reaches
        // down to 59.998, so it counts as covered.
        double centre = ax * cx + ay * cy, reach = tx * std::fabs(ax) + ty * std::fabs(ay);
        // The comparisons are strict, so shapes that just touch count as meeting and the polygon
        // stays closed.
        if (centre + reach < lo || centre - reach > hi) return false;
    }
    return true;
}

// Distance to the outline, not to the area: it is 0 on an edge and positive both inside and
// outside. It serves to pick cells for comparison, while Covered decides whether a cell belongs to
// the polygon.
double EdgeDistance(const Polygon& poly, double x, double y)
{
    double best = DBL_MAX;
    for (size_t i = 0; i < poly.size(); ++i)
    {
        const kPoint64f& a = poly[i];
        const kPoint64f& b = poly[(i + 1) % poly.size()];
        double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        // Clamping keeps the foot of the perpendicular on the segment, so beyond an end the
        // distance runs to the corner. A zero-length edge is treated as a point instead of
        // dividing by zero.
        double t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0;
        best = std::min(best, std::hypot(x - (a.x + t * dx), y - (a.y + t * dy)));
    }
    return best;
}

/* Which cells to compare: all, or those not within `near` pixel of an edge (cells closer than
 * `onEdge` still compared, so centres lying on an edge are kept). */
struct Compare
{
    // A cell is skipped when onEdge < d <= near. With the defaults no distance is <= -1, so
    // nothing is skipped. {0.001, -2} skips the whole band along the edges, and {0.001, 1e-9}
    // skips d = 0.0003 but keeps d = 1e-14, a centre on an edge up to rounding.
    double near = -1;
    double onEdge = -2;
};

std::vector<QhlRegionRun> Runs(kArrayList list)
{
    // The storage is read as an array of QhlRegionRun, so the list's item size must match that
    // struct. The runs are copied out, which lets callers destroy the list straight away.
    const QhlRegionRun* items = static_cast<const QhlRegionRun*>(kArrayList_Data(list));
    return std::vector<QhlRegionRun>(items, items + kArrayList_Count(list));
}

/* Structure of a run list over `rect`, then every compared grid cell against the polygon. */
void ExpectRunsMatch(const QhlInputData& data, const QhlRect3d32s& rect, const std::vector<QhlRegionRun>& runs,
                     const Polygon& pixelPolygon, Compare compare, int* comparedCells = nullptr)
{
    // There must be one run for each row of the box, empty rows included. A failed ASSERT leaves
    // this helper but not the calling test, and the compared count is then not written, so callers
    // start it at 0.
    ASSERT_EQ(runs.size(), static_cast<size_t>(std::max(rect.length, 0)));
    std::set<std::pair<int, int>> covered;
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const QhlRegionRun& run = runs[i];
        EXPECT_EQ(run.row, rect.y + static_cast<int>(i));
        ASSERT_GE(run.count, 0);
        if (run.count == 0) continue;
        EXPECT_GE(run.firstColumn, rect.x);
        EXPECT_LE(run.firstColumn + run.count - 1, rect.x + rect.width - 1);
        // Stored as (row, column), the same order as the lookup below.
        for (int c = run.firstColumn; c < run.firstColumn + run.count; ++c) covered.insert({run.row, c});
    }

    // The tolerance is 0.0005 mm whatever the scale, so in pixels it grows as the cells shrink:
    // 0.0005 at scale 1, 0.001 at 0.5. It must stay equal to the x and y tolerance in BoxOf, or
    // the runs and the polygon test would disagree near the edges.
    const double tx = 0.0005 / std::fabs(data.scaleX), ty = 0.0005 / std::fabs(data.scaleY);
    int compared = 0, mismatches = 0;
    // The whole grid is scanned and not just the box, so polygon cells that the box itself left
    // out are found too.
    for (int r = 0; r < static_cast<int>(data.rows); ++r)
    {
        for (int c = 0; c < static_cast<int>(data.columns); ++c)
        {
            double d = EdgeDistance(pixelPolygon, c, r);
            if (d <= compare.near && d > compare.onEdge) continue;
            ++compared;
            bool expected = Covered(pixelPolygon, c, r, tx, ty);
            bool actual = covered.count({r, c}) > 0;
            // The counter rises for each mismatch, but the message is limited to the first five,
            // so a badly wrong run list does not flood the log.
            if (expected != actual && ++mismatches <= 5)
                ADD_FAILURE() << "cell (column " << c << ", row " << r << "): expected " << expected << ", edge distance "
                              << d;
        }
    }
    EXPECT_EQ(mismatches, 0);
    if (comparedCells) *comparedCells = compared;
}

/* The turned corners of a region in pixel units, by closed form. */
Polygon RegionPolygon(const QhlInputData& data, const QdkRegion3d64f& r)
{
    const double cx = r.x + r.width / 2, cy = r.y + r.length / 2;
    const double c = std::cos(r.zAngle * kPi / 180), s = std::sin(r.zAngle * kPi / 180);
    const double xs[4] = {r.x, r.x + r.width, r.x + r.width, r.x};
    const double ys[4] = {r.y, r.y, r.y + r.length, r.y + r.length};
    Polygon poly;
    for (int i = 0; i < 4; ++i)
    {
        double x = cx + c * (xs[i] - cx) - s * (ys[i] - cy);
        double y = cy + s * (xs[i] - cx) + c * (ys[i] - cy);
        // The turn is done in mm and the division by the scales comes last. With unequal scales,
        // turning in pixel units would shear the rectangle into a different shape.
        poly.push_back({(x - data.offsetX) / data.scaleX, (y - data.offsetY) / data.scaleY});
    }
    return poly;
}

/* The clipped pixel box of the polygon's bounding box in mm. */
QhlRect3d32s BoxOf(const QhlInputData& data, const Polygon& pixelPolygon, double z = 0, double height = 0)
{
    double minX = DBL_MAX, maxX = -DBL_MAX, minY = DBL_MAX, maxY = -DBL_MAX;
    for (const kPoint64f& p : pixelPolygon)
    {
        double x = data.offsetX + p.x * data.scaleX, y = data.offsetY + p.y * data.scaleY;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const QdkRegion3d64f box = {minX, minY, z, maxX - minX, maxY - minY, height, 0};
    // The x and y values are the same 0.0005 mm that ExpectRunsMatch uses for its cells.
    const kPoint3d64f eps = {0.0005, 0.0005, 0.00005};
    QhlRect3d32s rect;
    // The box comes from the library, so comparing run rows with it shows that two of its
    // functions agree. The independent check is the cell comparison against the polygon.
    QhlGetRegionPixelWithEPS(&data, kTRUE, &box, &rect, &eps);
    return rect;
}

// The handle starts as kNULL, so the call makes the list itself, and it is destroyed here after
// the copy. When no list is made the result is an empty vector.
std::vector<QhlRegionRun> RegionRuns(const QhlInputData& data, const QdkRegion3d64f& region)
{
    kArrayList list = kNULL;
    EXPECT_EQ(QhlAnchorSurfaceRegionRLE0(&data, &region, kNULL, kNULL, &list), kOK);
    std::vector<QhlRegionRun> runs = list ? Runs(list) : std::vector<QhlRegionRun>();
    kObject_Destroy(list);
    return runs;
}

// The points are in mm and four of them are read. The call returns no status; its failures arrive
// as exceptions, which this helper lets through.
std::vector<QhlRegionRun> PointRuns(const QhlInputData& data, const std::vector<kPoint64f>& points)
{
    kArrayList list = kNULL;
    QhlRLEGiven4Points(&data, points.data(), &list, kNULL);
    std::vector<QhlRegionRun> runs = list ? Runs(list) : std::vector<QhlRegionRun>();
    kObject_Destroy(list);
    return runs;
}

bool SameRuns(const std::vector<QhlRegionRun>& a, const std::vector<QhlRegionRun>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].row != b[i].row || a[i].count != b[i].count) return false;
        // An empty run covers no cell, so its first column carries no meaning for the comparison
        // and is left out.
        if (a[i].count > 0 && a[i].firstColumn != b[i].firstColumn) return false;
    }
    return true;
}

int CellCount(const std::vector<QhlRegionRun>& runs)
{
    int n = 0;
    for (const QhlRegionRun& run : runs) n += run.count;
    return n;
}
}

TEST(RegionRuns, RandomRotatedRegionsMatchThePolygon)
{
    std::mt19937 random(11101);
    std::uniform_real_distribution<double> unit(0, 1);
    const double scales[] = {1.0, 0.8};
    int compared = 0;
    for (int trial = 0; trial < 60; ++trial)
    {
        SCOPED_TRACE(trial);
        // The two indices run through the four pairs of scales in every four consecutive trials,
        // so square and non-square cells both occur.
        const double sx = scales[trial % 2], sy = scales[(trial / 2) % 2];
        QhlInputData data = GridData(60, 50, {-3.3, 2.1, 0}, {sx, sy, 0.01});
        QdkRegion3d64f region;
        // Sides are 1 to 40 pixels long. The centres drawn below lie from 5 pixels before the grid
        // to 5 past it, so many regions hang over a border and exercise the clipping.
        region.width = (1 + 39 * unit(random)) * sx;
        region.length = (1 + 39 * unit(random)) * sy;
        const double cx = -3.3 + (-5 + 70 * unit(random)) * sx, cy = 2.1 + (-5 + 60 * unit(random)) * sy;
        region.x = cx - region.width / 2;
        region.y = cy - region.length / 2;
        region.z = 0;
        region.height = 1;
        // Angles within 0.01 degree of a multiple of 90 are drawn again: std::remainder(89.995,
        // 90) is -0.005, so 89.995 is rejected. Right angles and an almost zero angle have tests
        // of their own.
        do region.zAngle = -360 + 720 * unit(random);
        while (std::fabs(std::remainder(region.zAngle, 90)) < 0.01);

        const Polygon poly = RegionPolygon(data, region);
        int cells = 0;
        // At scale 0.8 the tolerance is 0.000625 pixel, so the skipped band of 0.001 contains the
        // cells where rounding could tip the decision.
        ExpectRunsMatch(data, BoxOf(data, poly, 0, 1), RegionRuns(data, region), poly, Compare{0.001, -2}, &cells);
        compared += cells;
    }
    // The grid has 3000 cells, 180000 over 60 trials. The lower bound keeps the test from passing
    // because too many cells were skipped.
    EXPECT_GT(compared, 100000);
}

TEST(RegionRuns, RightAnglesMatchEveryCell)
{
    // Edges a few thousandths of a pixel off cell centres, so the tolerance decides some rows and
    // columns at every angle; on the 0.1 mm grid the tolerance is 0.005 pixel.
    struct Grid
    {
        double scale;
        kPoint3d64f offset;
    };
    const Grid grids[] = {{1.0, {0, 0, 0}}, {0.1, {0, 0, 0}}, {0.5, {-1.25, 0.75, 0}}};
    for (const Grid& g : grids)
    {
        QhlInputData data = GridData(40, 30, g.offset, {g.scale, g.scale, 0.01});
        const double s = g.scale;
        // The negative angle, the full turn and 450 degrees check that equivalent angles are
        // handled like their plain counterparts.
        for (double angle : {0.0, 90.0, 180.0, 270.0, -90.0, 360.0, 450.0})
        {
            SCOPED_TRACE(::testing::Message() << "scale " << s << ", angle " << angle);
            // In pixels at angle 0 the region spans columns 10.003 to 29.996. At scale 1 the
            // tolerance of 0.0005 pixel leaves columns 11..29; at scale 0.1 it is 0.005 pixel and
            // takes in 10 and 30 as well.
            const QdkRegion3d64f region = {g.offset.x + 10.003 * s, g.offset.y + 5.997 * s, 0, 19.993 * s,
                                           8.008 * s, 1, angle};
            const Polygon poly = RegionPolygon(data, region);
            ExpectRunsMatch(data, BoxOf(data, poly, 0, 1), RegionRuns(data, region), poly, Compare{});
        }
    }
}

TEST(RegionRuns, HalfTurnKeepsTheTopRow)
{
    // The 20 x 8 region at (10, 10) turned by 180 degrees covers columns 10..30 on every row.
    QhlInputData data = GridData(40, 30, {0, 0, 0}, {1, 1, 0.01});
    for (double angle : {90.0, 180.0, 270.0})
    {
        SCOPED_TRACE(angle);
        const QdkRegion3d64f region = {10, 10, 0, 20, 8, 1, angle};
        std::vector<QhlRegionRun> runs = RegionRuns(data, region);
        const bool quarter = angle != 180.0;
        // The centre is (20, 14). A quarter turn swaps the sides, giving columns 16..24 on rows
        // 4..24, so 21 runs of 9. The half turn gives columns 10..30 on rows 10..18, so 9 runs of
        // 21.
        ASSERT_EQ(runs.size(), quarter ? 21u : 9u);
        for (const QhlRegionRun& run : runs)
        {
            EXPECT_EQ(run.firstColumn, quarter ? 16 : 10) << run.row;
            EXPECT_EQ(run.count, quarter ? 9 : 21) << run.row;
        }
        const Polygon poly = RegionPolygon(data, region);
        ExpectRunsMatch(data, BoxOf(data, poly, 0, 1), runs, poly, Compare{});
    }
}

TEST(RegionRuns, ToleranceAtTheRunEnds)
{
    // A square at 45 degrees with its corners 0.0003 pixel right of cell centres: (10.0003, 20),
    // (15.0003, 15), (20.0003, 20), (15.0003, 25). Cells 0.0003 pixel outside an edge or corner are
    // within the tolerance; every other cell is at least 0.9997 pixel away along its row.
    QhlInputData data = GridData(40, 40, {0, 0, 0}, {1, 1, 0.01});
    // A side of 5 sqrt 2 has a diagonal of 10, so the corners lie exactly 5 pixels from the centre
    // along the axes.
    const double side = 5 * std::sqrt(2.0), cx = 15.0003, cy = 20;
    const QdkRegion3d64f region = {cx - side / 2, cy - side / 2, 0, side, side, 1, 45};
    const Polygon poly = RegionPolygon(data, region);
    const QhlRect3d32s rect = BoxOf(data, poly, 0, 1);
    std::vector<QhlRegionRun> runs = RegionRuns(data, region);
    ExpectRunsMatch(data, rect, runs, poly, Compare{});
    ASSERT_EQ(rect.y, 15);
    ASSERT_EQ(runs.size(), 11u);
    const QhlRegionRun& top = runs[0];
    // Row 20, the widest. Its left corner is at 10.0003, so column 10 belongs to the run through
    // the tolerance alone; column 20 lies inside. Together that makes 11 cells.
    const QhlRegionRun& middle = runs[5];
    const QhlRegionRun& bottom = runs[10];
    EXPECT_EQ(top.firstColumn, 15);
    EXPECT_EQ(top.count, 1);
    EXPECT_EQ(middle.firstColumn, 10);
    EXPECT_EQ(middle.count, 11);
    EXPECT_EQ(bottom.firstColumn, 15);
    EXPECT_EQ(bottom.count, 1);
}

TEST(RegionRuns, CornersOnCellCentres)
{
    // Squares whose turned corners land on cell centres, up to rounding noise: at 45 degrees
    // (side 5 sqrt 2, corners 5 from an integer centre) and at the 3-4-5 angle (side 5, corners
    // from a half-integer centre). Cells on an edge or corner are compared too.
    QhlInputData data = GridData(50, 50, {0, 0, 0}, {1, 1, 0.01});
    // This angle has cosine 0.6 and sine 0.8. For side 5 the corner offset (2.5, 2.5) turns into
    // (-0.5, 3.5), so a centre at half-integers puts that corner on whole pixels.
    const double angle345 = std::atan2(4.0, 3.0) * 180 / kPi;
    struct Shape
    {
        double side, angle, centreOffset;
    };
    const Shape shapes[] = {{5 * std::sqrt(2.0), 45, 0},          {5 * std::sqrt(2.0), 135, 0},
                            {5 * std::sqrt(2.0), -45, 0},         {5, angle345, 0.5},
                            {5, 90 + angle345, 0.5},              {5, -angle345, 0.5},
                            {10, 2 * angle345 - 180, 0}};
    int checked = 0;
    for (const Shape& shape : shapes)
    {
        for (int i = 0; i < 12; ++i)
        {
            // Different centres give different rounding noise, so a corner may fall a hair to
            // either side of the cell centre and must still be covered.
            const double cx = 10 + 2.0 * i + shape.centreOffset, cy = 10 + 2.0 * (i % 5) + 7 + shape.centreOffset;
            SCOPED_TRACE(::testing::Message() << "angle " << shape.angle << ", centre " << cx << ", " << cy);
            const QdkRegion3d64f region = {cx - shape.side / 2, cy - shape.side / 2, 0, shape.side, shape.side, 1,
                                           shape.angle};
            const Polygon poly = RegionPolygon(data, region);
            // Noise stays far below 1e-9, so centres on an edge are compared. Those between 1e-9
            // and 0.001 pixel away are left out.
            ExpectRunsMatch(data, BoxOf(data, poly, 0, 1), RegionRuns(data, region), poly, Compare{0.001, 1e-9});
            ++checked;
        }
    }
    EXPECT_EQ(checked, 84);
}

TEST(RegionRuns, NearlyZeroAngleIsTheUnturnedBox)
{
    QhlInputData data = GridData(40, 30, {0, 0, 0}, {0.5, 0.5, 0.01});
    const QdkRegion3d64f region = {2.2, 3.1, 0, 6.3, 4.4, 1, 0.0009};
    const kPoint3d64f eps = {0.0005, 0.0005, 0.00005};
    QhlRect3d32s rect;
    // The expected box is taken from the region with its tiny angle still set. Across the 12.6
    // pixel width the turned edge would rise by about 0.0002 pixel, well under the tolerance of
    // 0.001 pixel at this scale.
    QhlGetRegionPixelWithEPS(&data, kTRUE, &region, &rect, &eps);
    std::vector<QhlRegionRun> runs = RegionRuns(data, region);
    ASSERT_EQ(runs.size(), static_cast<size_t>(rect.length));
    for (size_t i = 0; i < runs.size(); ++i)
    {
        EXPECT_EQ(runs[i].row, rect.y + static_cast<int>(i));
        EXPECT_EQ(runs[i].firstColumn, rect.x);
        EXPECT_EQ(runs[i].count, rect.width);
    }
}

TEST(RegionRuns, RowsTheTurnedRegionMissesAreEmpty)
{
    // A 10 x 10 square at 45 degrees whose top corner lies 0.0003 pixel below row 20, half-way
    // between columns: the box takes row 20 within the tolerance, but no cell of it is covered.
    QhlInputData data = GridData(60, 60, {0, 0, 0}, {1, 1, 0.01});
    // Half the diagonal of the 10 x 10 square is 5 sqrt 2, so the top corner is at (30.5,
    // 20.0003).
    const double cx = 30.5, cy = 20.0003 + 5 * std::sqrt(2.0);
    const QdkRegion3d64f region = {cx - 5, cy - 5, 0, 10, 10, 1, 45};
    const Polygon poly = RegionPolygon(data, region);
    const QhlRect3d32s rect = BoxOf(data, poly);
    ASSERT_EQ(rect.y, 20);
    std::vector<QhlRegionRun> runs = RegionRuns(data, region);
    ExpectRunsMatch(data, rect, runs, poly, Compare{0.001, -2});
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0].row, 20);
    EXPECT_EQ(runs[0].count, 0);
    // An empty row keeps its place in the list and carries the box's left column. Leaving it out
    // would shift later runs against their rows.
    EXPECT_EQ(runs[0].firstColumn, rect.x);
    EXPECT_GT(runs[1].count, 0);
}

TEST(RegionRuns, BandListsAndStatuses)
{
    QhlInputData data = GridData(40, 30, {0, 0, 0}, {0.5, 0.5, 0.01});
    const QdkRegion3d64f region = {2, 3, 1.0, 6, 4, 0.5, 30};

    // Height indices 100..150 within the tolerance; the end is exclusive.
    int zStart = 0, zEnd = 0;
    // The height band can be asked for without a list, and the calls below ask for a list without
    // the band.
    EXPECT_EQ(QhlAnchorSurfaceRegionRLE0(&data, &region, &zStart, &zEnd, nullptr), kOK);
    EXPECT_EQ(zStart, 100);
    EXPECT_EQ(zEnd, 151);

    // A new list: 12-byte items, capacity 1024.
    kArrayList list = kNULL;
    EXPECT_EQ(QhlAnchorSurfaceRegionRLE0(&data, &region, kNULL, kNULL, &list), kOK);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(kArrayList_ItemType(list), kBytes_GetType(12));
    EXPECT_EQ(kArrayList_Capacity(list), 1024u);
    const std::vector<QhlRegionRun> fresh = Runs(list);

    // A list with old content is emptied first.
    const QhlRegionRun junk = {-5, -5, -5};
    for (int i = 0; i < 3; ++i) kArrayList_Add(list, &junk);
    EXPECT_EQ(QhlAnchorSurfaceRegionRLE0(&data, &region, kNULL, kNULL, &list), kOK);
    EXPECT_TRUE(SameRuns(fresh, Runs(list)));
    kObject_Destroy(list);

    // A list of another item type is refused rather than written past its items.
    kArrayList wrong = kNULL;
    ASSERT_EQ(kArrayList_Construct(&wrong, kTypeOf(k32s), 4, nullptr), kOK);
    EXPECT_EQ(QhlAnchorSurfaceRegionRLE0(&data, &region, kNULL, kNULL, &wrong), kERROR_MISMATCH);
    EXPECT_EQ(kArrayList_Count(wrong), 0u);
    kObject_Destroy(wrong);

    // A failing point transformation is returned.
    kFault_Reset();
    // The number says which call fails, here the first. The test uses no ASSERT until the reset
    // below, so nothing can return early and leave the fault armed for later tests.
    kFault_Arm("kW3dTransform3d_ApplyNPoint3d64f", 1, kERROR_MEMORY);
    kArrayList none = kNULL;
    EXPECT_EQ(QhlAnchorSurfaceRegionRLE0(&data, &region, kNULL, kNULL, &none), kERROR_MEMORY);
    // The failure comes before a list is made, so the caller has nothing to destroy.
    EXPECT_EQ(none, nullptr);
    kFault_Reset();
}

TEST(RegionRuns, AnchoredThroughTheTool)
{
    QhlInputData data = GridData(40, 30, {0, 0, 0}, {0.5, 0.5, 0.01});
    const QdkRegion3d64f region = {2, 3, 0, 6, 4, 1, 30};
    QdkRegion3d64f moved = region;
    // The expected runs come from a region moved by hand by the same amounts as the anchors set
    // below.
    moved.x += 2.5;
    moved.y -= 1;
    const std::vector<QhlRegionRun> expected = RegionRuns(data, moved);
    const std::vector<QhlRegionRun> unmoved = RegionRuns(data, region);

    QdkToolInput input = kNULL;
    ASSERT_EQ(QdkToolInput_Construct(&input, kNULL, nullptr), kOK);
    QdkToolInput_SetAnchor(input, QDK_ANCHOR_X, kTRUE, kTRUE, 2.5);
    QdkToolInput_SetAnchor(input, QDK_ANCHOR_Y, kTRUE, kTRUE, -1);
    ProcessTool tool;
    tool.Process(input, [&](QdkTool t) {
        kArrayList list = kNULL;
        EXPECT_EQ(QhlAnchorSurfaceRegionRLE(t, &data, &region, kFALSE, kNULL, kNULL, &list), kOK);
        EXPECT_TRUE(SameRuns(expected, Runs(list)));
        // With kTRUE the anchors are not applied, so the runs are those of the region as given.
        // The list from the call before is passed in again and must be refilled, not extended.
        EXPECT_EQ(QhlAnchorSurfaceRegionRLE(t, &data, &region, kTRUE, kNULL, kNULL, &list), kOK);
        EXPECT_TRUE(SameRuns(unmoved, Runs(list)));
        kObject_Destroy(list);
    });

    // An anchor without a value: its status at once, the list untouched.
    QdkToolInput_SetAnchor(input, QDK_ANCHOR_Y, kTRUE, kFALSE, 0);
    tool.Process(input, [&](QdkTool t) {
        kArrayList list = kNULL;
        ASSERT_EQ(kArrayList_Construct(&list, kBytes_GetType(12), 4, nullptr), kOK);
        const QhlRegionRun old = {1, 2, 3};
        kArrayList_Add(list, &old);
        // A marker value: it must survive, which shows that the anchors are checked before any
        // output is written.
        int zStart = 77;
        EXPECT_EQ(QhlAnchorSurfaceRegionRLE(t, &data, &region, kFALSE, &zStart, kNULL, &list), kERROR_ANCHOR);
        EXPECT_EQ(kArrayList_Count(list), 1u);
        EXPECT_EQ(zStart, 77);
        kObject_Destroy(list);
    });
    kObject_Destroy(input);
}

TEST(PointRuns, RandomParallelogramsInEitherSense)
{
    std::mt19937 random(4444);
    std::uniform_real_distribution<double> unit(0, 1);
    int compared = 0;
    for (int trial = 0; trial < 60; ++trial)
    {
        SCOPED_TRACE(trial);
        // Periods of 2 and 3 give the four combinations of scales over the trials.
        const double sx = trial % 2 ? 1.0 : 0.8, sy = trial % 3 ? 1.0 : 0.8;
        QhlInputData data = GridData(60, 50, {1.5, -2.5, 0}, {sx, sy, 0.01});
        auto mm = [&](double px, double py) { return kPoint64f{1.5 + px * sx, -2.5 + py * sy}; };
        const double x0 = -5 + 60 * unit(random), y0 = -5 + 50 * unit(random);
        const double a1 = 2 * kPi * unit(random), l1 = 2 + 30 * unit(random);
        // The second edge is turned from the first by 0.3 to 2.8 radians, short of pi. The
        // parallelogram thus never collapses, stays convex as Covered requires, and has the same
        // turning sense in all trials.
        const double a2 = a1 + (0.3 + 2.5 * unit(random)), l2 = 2 + 30 * unit(random);
        const double e1x = l1 * std::cos(a1), e1y = l1 * std::sin(a1), e2x = l2 * std::cos(a2), e2y = l2 * std::sin(a2);
        const Polygon poly = {{x0, y0}, {x0 + e1x, y0 + e1y}, {x0 + e1x + e2x, y0 + e1y + e2y}, {x0 + e2x, y0 + e2y}};
        std::vector<kPoint64f> points;
        // The function takes mm, while the polygon for the cell test stays in pixels.
        for (const kPoint64f& p : poly) points.push_back(mm(p.x, p.y));

        const QhlRect3d32s rect = BoxOf(data, poly);
        const std::vector<QhlRegionRun> forward = PointRuns(data, points);
        int cells = 0;
        ExpectRunsMatch(data, rect, forward, poly, Compare{0.001, -2}, &cells);
        compared += cells;

        // The other turning sense and another first corner give the same runs.
        std::vector<kPoint64f> reversed = {points[0], points[3], points[2], points[1]};
        // These comparisons leave out no cells, unlike the polygon test above, so the runs must
        // agree near the edges too.
        EXPECT_TRUE(SameRuns(forward, PointRuns(data, reversed)));
        std::vector<kPoint64f> rolled = {points[2], points[3], points[0], points[1]};
        EXPECT_TRUE(SameRuns(forward, PointRuns(data, rolled)));
    }
    EXPECT_GT(compared, 100000);
}

TEST(PointRuns, EdgesAlongRowsAndColumns)
{
    QhlInputData data = GridData(40, 30, {0, 0, 0}, {1, 1, 0.01});
    struct Case
    {
        const char* name;
        std::vector<kPoint64f> points;
        // By default centres on an edge are compared and those just beside one are skipped. A case
        // that has to check the tolerance itself overrides this with Compare{}.
        Compare compare = Compare{0.001, 1e-9};
    };
    const Case cases[] = {
        // Horizontal top and bottom on rows 5 and 11; the sides pass through cell centres.
        {"sheared, top edge first", {{5, 5}, {15, 5}, {19, 11}, {9, 11}}},
        {"sheared, right end first", {{15, 5}, {19, 11}, {9, 11}, {5, 5}}},
        {"sheared, other sense", {{5, 5}, {9, 11}, {19, 11}, {15, 5}}},
        // Vertical sides on columns 10 and 4 (not a rectangle).
        {"vertical sides", {{10, 2}, {10, 12}, {4, 20}, {4, 10}}},
        {"vertical sides, other sense", {{10, 2}, {4, 10}, {4, 20}, {10, 12}}},
        // Exact rectangles in both senses.
        {"rectangle", {{2, 3}, {12, 3}, {12, 9}, {2, 9}}},
        {"rectangle, other sense", {{12, 3}, {12, 9}, {2, 9}, {2, 3}}},
        // Sides 0.0003 pixel inside cell centres on rows 5, 8 and 11: the tolerance takes them.
        {"sheared, ends near centres", {{3.0003, 5}, {12.9997, 5}, {16.9997, 11}, {7.0003, 11}}},
        // Top and bottom 0.0003 pixel inside rows 5 and 11, sides at 45 degrees 0.0003 pixel from
        // cell centres: the rows beyond the edges are within the tolerance. Every cell compared.
        {"sheared, edges near rows", {{5, 5.0003}, {15, 5.0003}, {20.9994, 10.9997}, {10.9994, 10.9997}}, Compare{}},
        {"rectangle at 30 degrees", {{10, 10}, {10 + 20 * std::cos(kPi / 6), 10 + 20 * std::sin(kPi / 6)},
                                     {10 + 20 * std::cos(kPi / 6) - 8 * std::sin(kPi / 6),
                                      10 + 20 * std::sin(kPi / 6) + 8 * std::cos(kPi / 6)},
                                     {10 - 8 * std::sin(kPi / 6), 10 + 8 * std::cos(kPi / 6)}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<QhlRegionRun> runs = PointRuns(data, c.points);
        // Centres on an edge are compared; none lies within 0.001 pixel of one otherwise.
        ExpectRunsMatch(data, BoxOf(data, c.points), runs, c.points, c.compare);
        // Rejects a run list without cells, so a case cannot pass with nothing covered.
        EXPECT_GT(CellCount(runs), 0);
    }

    // The rectangle at 30 degrees in the other sense covers the same cells.
    const std::vector<kPoint64f>& turned = cases[9].points;
    std::vector<kPoint64f> reversed = {turned[0], turned[3], turned[2], turned[1]};
    EXPECT_TRUE(SameRuns(PointRuns(data, turned), PointRuns(data, reversed)));

    // Rows 5, 8 and 11 of the sheared one reach both near centres.
    std::vector<QhlRegionRun> near = PointRuns(data, cases[7].points);
    std::vector<QhlRegionRun> rows = PointRuns(data, cases[8].points);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].firstColumn, 5);
    EXPECT_EQ(rows[0].count, 11);
    EXPECT_EQ(rows[6].firstColumn, 11);
    // On row 11 the bottom edge runs from 10.9994 to 20.9994. Column 21 is 0.0006 pixel past its
    // end, beyond the tolerance of 0.0005, so the run is 11..20.
    EXPECT_EQ(rows[6].count, 10);
    ASSERT_EQ(near.size(), 7u);
    EXPECT_EQ(near[0].firstColumn, 3);
    // Row 5 spans 3.0003 to 12.9997. Columns 3 and 13 are both 0.0003 pixel outside and both
    // taken, so the count is 11 and not 9.
    EXPECT_EQ(near[0].count, 11);
    EXPECT_EQ(near[3].firstColumn, 5);
    EXPECT_EQ(near[3].count, 11);
    EXPECT_EQ(near[6].firstColumn, 7);
    EXPECT_EQ(near[6].count, 11);
}

TEST(PointRuns, ListsAndFailures)
{
    QhlInputData data = GridData(40, 30, {0, 0, 0}, {0.5, 0.5, 0.01});
    const kPoint64f points[4] = {{2, 2}, {8, 3}, {7.5, 6}, {1.5, 5}};

    // Nothing to fill.
    QhlRLEGiven4Points(&data, points, kNULL, kNULL);

    // A new list: the caller's allocator, capacity of the box's rows.
    kAlloc counting = kNULL;
    // The counting allocator serves two checks: that the list is built with the allocator passed
    // in, and that its blocks are all returned at the end.
    ASSERT_EQ(kCountingAlloc_Construct(&counting, nullptr), kOK);
    kArrayList list = kNULL;
    QhlRLEGiven4Points(&data, points, &list, counting);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(kObject_Alloc(list), counting);
    EXPECT_EQ(kArrayList_ItemType(list), kBytes_GetType(12));
    const kSize rows = kArrayList_Count(list);
    EXPECT_EQ(rows, 9u);   // rows 4..12
    // Here the capacity equals the number of rows, unlike the fixed 1024 of the region form.
    EXPECT_EQ(kArrayList_Capacity(list), rows);
    const std::vector<QhlRegionRun> fresh = Runs(list);

    // Old content is emptied.
    const QhlRegionRun junk = {-1, -1, -1};
    kArrayList_Add(list, &junk);
    QhlRLEGiven4Points(&data, points, &list, counting);
    EXPECT_TRUE(SameRuns(fresh, Runs(list)));
    kObject_Destroy(list);
    // Has to be read after the list is destroyed and before the allocator is.
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);

    // Another item type throws -980 from this function.
    kArrayList wrong = kNULL;
    ASSERT_EQ(kArrayList_Construct(&wrong, kTypeOf(kPoint3d64f), 4, nullptr), kOK);
    try
    {
        QhlRLEGiven4Points(&data, points, &wrong, kNULL);
        ADD_FAILURE() << "no exception";
    }
    catch (const Qo::Exception& e)
    {
        EXPECT_EQ(e.Status(), kERROR_MISMATCH);
        EXPECT_STREQ(e.File(), "QdkHelperLib/QhlTransformUtils");
        EXPECT_STREQ(e.Function(), "QhlRLEGiven4Points");
    }
    EXPECT_EQ(kArrayList_Count(wrong), 0u);
    kObject_Destroy(wrong);

    // A failing append throws its status.
    kFault_Reset();
    // The second append fails, so one run has already been stored when the exception is thrown.
    kFault_Arm("kArrayList_Add", 2, kERROR_MEMORY);
    // The old handle was destroyed above. It is cleared so that the call makes a new list instead
    // of taking the stale one for an existing list.
    list = kNULL;
    try
    {
        QhlRLEGiven4Points(&data, points, &list, kNULL);
        ADD_FAILURE() << "no exception";
    }
    catch (const Qo::Exception& e)
    {
        EXPECT_EQ(e.Status(), kERROR_MEMORY);
        EXPECT_STREQ(e.Function(), "QhlRLEGiven4Points");
    }
    // Disarmed before the ASSERT below, which could otherwise return with the fault still set.
    kFault_Reset();
    // The run appended before the failure stays.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(kArrayList_Count(list), 1u);
    // The list made before the exception stays with the caller, who has to destroy it.
    kObject_Destroy(list);
}

/* ---- sensor alignment ---------------------------------------------------------------------- */

namespace
{
// Writes the names and values into the XML as they are, without escaping and in the order given.
// Tests can thus drop an element or spoil a value, but must not use characters that are special in
// XML.
std::string AlignmentFile(const std::vector<std::pair<std::string, std::string>>& values)
{
    std::ostringstream text;
    text << "<Transform><Devices><Device>";
    for (const auto& [name, value] : values) text << "<" << name << ">" << value << "</" << name << ">";
    text << "</Device></Devices></Transform>";
    return text.str();
}

// The numbers are exactly representable as doubles, so the tests can compare with EXPECT_EQ. The
// order matters too, since a later test changes the Y angle by its index.
const std::vector<std::pair<std::string, std::string>> kAllSix = {
    {"X", "1.5"}, {"Y", "-2"}, {"Z", "3.25"}, {"XAngle", "0.5"}, {"YAngle", "-1"}, {"ZAngle", "90"}};

void ExpectNull(const kPoint3d64f& p)
{
    EXPECT_EQ(p.x, kNull);
    EXPECT_EQ(p.y, kNull);
    EXPECT_EQ(p.z, kNull);
}
}

TEST(SensorAlignment, ReadsAllSixFromThePlatformFile)
{
    ScratchRoots roots;
    roots.Write(false, "_live.tfm", AlignmentFile(kAllSix));
    // The platform makes some objects of its own on first use; count from after that.
    QhlGetSensorAlignment(kNULL, kNULL, kNULL);
    const kSize liveBefore = kObject_LiveCount();

    kPoint3d64f offsets = {}, angles = {};
    QhlGetSensorAlignment(kNULL, &offsets, &angles);
    EXPECT_EQ(offsets.x, 1.5);
    EXPECT_EQ(offsets.y, -2);
    EXPECT_EQ(offsets.z, 3.25);
    EXPECT_EQ(angles.x, 0.5);
    EXPECT_EQ(angles.y, -1);
    EXPECT_EQ(angles.z, 90);

    // Either output may be left out.
    kPoint3d64f only = {};
    QhlGetSensorAlignment(kNULL, kNULL, &only);
    EXPECT_EQ(only.z, 90);
    QhlGetSensorAlignment(kNULL, &only, kNULL);
    EXPECT_EQ(only.x, 1.5);
    // The calls with both outputs and with either one left out must release the objects they make.
    EXPECT_EQ(kObject_LiveCount(), liveBefore);
}

TEST(SensorAlignment, AllOrNothing)
{
    ScratchRoots roots;
    roots.Write(false, "_live.tfm", AlignmentFile(kAllSix));
    // Called while the complete file is still there, so that objects made on a first successful
    // read do not count as leaks below.
    QhlGetSensorAlignment(kNULL, kNULL, kNULL);
    std::remove((roots.platform + "/_live.tfm").c_str());
    const kSize liveBefore = kObject_LiveCount();
    // Ones instead of zeros or nulls, so that outputs the call leaves alone do not pass for nulls.
    kPoint3d64f offsets = {1, 1, 1}, angles = {1, 1, 1};

    // No file.
    QhlGetSensorAlignment(kNULL, &offsets, &angles);
    ExpectNull(offsets);
    ExpectNull(angles);

    // The user directory is not where it lives.
    roots.Write(true, "_live.tfm", AlignmentFile(kAllSix));
    // The platform file is still absent here, so a fallback to the user directory would show as
    // 1.5 in offsets.x.
    offsets = angles = {1, 1, 1};
    QhlGetSensorAlignment(kNULL, &offsets, &angles);
    ExpectNull(offsets);

    struct Case
    {
        const char* name;
        std::string text;
    };
    std::vector<Case> cases;
    for (size_t skip = 0; skip < kAllSix.size(); ++skip)
    {
        auto five = kAllSix;
        // Leaves out one element at a time. The other five are valid, yet both points must come
        // back null without partial values.
        five.erase(five.begin() + skip);
        cases.push_back({"missing one", AlignmentFile(five)});
    }
    auto notNumber = kAllSix;
    // Index 4 is YAngle. The offsets are still valid numbers, and they must be null all the same.
    notNumber[4].second = "tilted";
    cases.push_back({"not a number", AlignmentFile(notNumber)});
    // The first 60 characters hold X, Y and Z complete and stop inside the opening tag of XAngle.
    // Values that were readable before the break must not be reported.
    cases.push_back({"broken XML", AlignmentFile(kAllSix).substr(0, 60)});
    cases.push_back({"empty file", ""});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        roots.Write(false, "_live.tfm", c.text);
        offsets = angles = {1, 1, 1};
        QhlGetSensorAlignment(kNULL, &offsets, &angles);
        ExpectNull(offsets);
        ExpectNull(angles);
    }
    // The failing reads must release what they made, just like the successful ones.
    EXPECT_EQ(kObject_LiveCount(), liveBefore);
}
