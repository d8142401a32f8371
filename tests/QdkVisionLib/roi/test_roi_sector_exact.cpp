/* Ring and elliptical sector masks cell by cell against the geometry module's point tests, at
 * the very x and y each cell is filled with (the row and column steps added one at a time).
 * The shapes are drawn to reach the awkward places: centres off the grid and outside the frame,
 * edges along the grid, ranges of 0, 360 and beyond, sizes from a millionth of a cell to far
 * past the frame, thin ellipses, negative lengths and far-off frames. */
#include "RoiTestUtils.h"

#include <QdkVisionLib/Common/MaskUniformSurface.h>
#include <QdkVisionLib/Geometry/Geometry.h>

#include <cmath>
#include <iomanip>
#include <functional>
#include <random>

using namespace roitest;
using Qvl::ROI;

namespace
{
// A cell grid laid over the plane: cell (c, r) stands at offset + (c, r) * scale, so offset is the
// position of cell (0, 0) itself and not of a corner of it.
struct Frame
{
    // Width and height count cells, while scale and offset are lengths in the plane. The first
    // frame in the table is 160 cells of 0.1, so 16 long in x.
    unsigned int width;
    unsigned int height;
    kPoint64f scale;
    kPoint64f offset;
};

// Steps in x and y differ in four of the five frames, so a mix-up of the two axes shows up as
// differing cells.
const Frame kFrames[] = {
    {160, 120, {0.1, 0.1}, {0.0, 0.0}},
    {97, 151, {0.013, 0.029}, {-1.1, 0.37}},
    {200, 90, {0.25, 0.2}, {12345.6, -9876.5}},     // far from the origin: the x steps drift
    {130, 110, {0.07, 0.1}, {13.0, 0.0}},
    {120, 140, {0.1, 0.05}, {0.0, 7.0}},
};

// The generator is passed by reference and moves on with each draw, so adding, dropping or
// reordering a draw changes the shapes that come after it.
double Uniform(std::mt19937& rng, double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

/* A size in mm: mostly a few to a few hundred cells, sometimes below one cell or far past the
 * frame, now and then exactly zero. */
double Size(std::mt19937& rng, double cell, double frame)
{
    // One draw picks the class: one in ten each for tiny, huge and zero-or-near-a-cell sizes, the
    // other seven in ten for ordinary ones.
    switch (rng() % 10)
    {
    // The exponent is drawn evenly rather than the size, so each power of ten between 1e-7 of a
    // cell and one whole cell is equally likely.
    case 0: return cell * std::pow(10.0, Uniform(rng, -7, 0));
    case 1: return frame * Uniform(rng, 2, 50);
    // A second draw halves this class, so an exact zero comes up about once in twenty sizes.
    case 2: return rng() % 2 ? 0.0 : cell * Uniform(rng, 0.5, 3);
    default: return frame * Uniform(rng, 0.02, 1.2);
    }
}

double Angle(std::mt19937& rng)
{
    const double edges[] = {0.0, 90.0, 180.0, 270.0, 360.0, -90.0, -180.0, -360.0, 45.0, 720.0, 1e-12, 359.9999999};
    // Two in three angles are spread over more than two turns each way; the rest are quarter turns
    // and their near misses. The 12 must stay equal to the number of entries in the table above.
    return rng() % 3 ? Uniform(rng, -800, 800) : edges[rng() % 12];
}

double Range(std::mt19937& rng)
{
    // The near misses on both sides matter here: 359.999999 must leave a sliver open that 360
    // closes, and 1e-9 must not be mistaken for a full turn or for nothing.
    const double ranges[] = {0.0, 360.0, -360.0, 400.0, 180.0, -180.0, 90.0, 1e-9, 359.999999, -359.999999, 1e-13};
    // The 11 must follow the length of the table; a larger number would read past its end.
    return rng() % 3 ? Uniform(rng, -420, 420) : ranges[rng() % 11];
}

/* Compares every box cell with `test` at the cell's fill position; counts the cells inside. */
int CompareBox(ROI& roi, const Mask& m, const Frame& f, const std::function<bool(const kPoint64f&)>& test,
               size_t* inside, size_t* cells)
{
    const Qvl::Rect2d<int> box = roi.GetBoundingBox();
    // A null mask has no cells to read, so it adds nothing to either counter and reports no
    // difference.
    if (m.null) return 0;
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // int does not allow.
    EXPECT_EQ(m.rows, box.height);
    EXPECT_EQ(m.columns, box.width);
    int failures = 0;
    kPoint64f p;
    // Only the first row is reached by a multiplication; later rows come from repeated addition.
    // Working out each position as offset + r * scale would round differently and could flip cells
    // that sit on an edge.
    p.y = f.offset.y + box.y * f.scale.y;
    for (int r = 0; r < box.height; ++r, p.y += f.scale.y)
    {
        // x starts afresh from the left of the box on every row, so rounding gathered along one
        // row does not carry into the next.
        p.x = f.offset.x + box.x * f.scale.x;
        for (int c = 0; c < box.width; ++c, p.x += f.scale.x)
        {
            const bool expected = test(p);
            *inside += expected;
            ++*cells;
            // The counter moves only when the values differ, because && stops early. Just the
            // first difference is printed, yet all of them are counted for the caller.
            if ((m.At(r, c) != 0) != expected && failures++ == 0)
                ADD_FAILURE() << "first differing cell " << c << "," << r << " at " << p.x << "," << p.y
                              << " (mask " << (int)m.At(r, c) << ")";
        }
    }
    return failures;
}

/* Centre: anywhere over the frame and a little beyond, on a cell or on a cell corner. */
void Centre(std::mt19937& rng, const Frame& f, double* cx, double* cy)
{
    // The centre in cell units, up to a fifth of the frame outside it: for 160 columns c runs from
    // -32 to 192. Both values are drawn before the switch, so each branch uses up the same number
    // of draws.
    const double c = Uniform(rng, -0.2, 1.2) * f.width, r = Uniform(rng, -0.2, 1.2) * f.height;
    switch (rng() % 4)
    {
    // Rounding puts the centre on a cell, or where a cell would be if the grid went on past the
    // frame. Rays at quarter turns then run through whole rows and columns of cells.
    case 0:
        *cx = f.offset.x + std::round(c) * f.scale.x;
        *cy = f.offset.y + std::round(r) * f.scale.y;
        break;
    // Half a step further, the centre lies midway between four cells, and the shape falls evenly
    // around it.
    case 1:
        *cx = f.offset.x + (std::round(c) + 0.5) * f.scale.x;
        *cy = f.offset.y + (std::round(r) + 0.5) * f.scale.y;
        break;
    default:
        *cx = f.offset.x + c * f.scale.x;
        *cy = f.offset.y + r * f.scale.y;
        break;
    }
}
}

// Draws 120 sectors on each frame, 600 in all, and holds every mask cell against
// CheckPointInEllipticalSector. The remainders of n choose the kind of shape, while the generator
// fills in the numbers.
TEST(RoiSectorExact, EllipticalSectorsEqualThePointTestInEveryCell)
{
    // A fixed seed repeats the same shapes on each run, so the index in a failure message leads
    // back to the same sector.
    std::mt19937 rng(20261231);
    size_t inside = 0, cells = 0;
    int index = 0;
    for (const Frame& f : kFrames)
    {
        // The sum of both steps serves as the size of a cell, 0.2 on the first frame, and the
        // longer side as the size of the frame, 16 there.
        const double cell = std::fabs(f.scale.x) + std::fabs(f.scale.y);
        const double frame = std::max(f.width * std::fabs(f.scale.x), f.height * std::fabs(f.scale.y));
        for (int n = 0; n < 120; ++n, ++index)
        {
            Qvl::EllipticalSector2d<double> s;
            Centre(rng, f, &s.centerX, &s.centerY);
            s.outerLengthX = Size(rng, cell, frame);
            // Every fourth ellipse takes its second length from the first, down to a millionth of
            // it, which gives the thin ones.
            s.outerLengthY = n % 4 == 0 ? s.outerLengthX * std::pow(10.0, Uniform(rng, -6, 0)) : Size(rng, cell, frame);
            // The sign changes after the y length is derived and before the inner ones are, so y
            // stays positive while cases 1 and 2 below pass the minus sign on to the inner x
            // length.
            if (n % 11 == 0) s.outerLengthX = -s.outerLengthX;
            switch (n % 5)
            {
            case 0: break;
            case 1:
                s.innerLengthX = s.outerLengthX * Uniform(rng, 0, 1);
                s.innerLengthY = s.outerLengthY * Uniform(rng, 0, 1);
                break;
            case 2:
                // The hole nearly fills the ellipse in x and has no extent at all in y.
                s.innerLengthX = s.outerLengthX * Uniform(rng, 0.9, 1.0);
                s.innerLengthY = 0.0;
                break;
            default:
                // Drawn independently of the outer lengths, so the hole can also be larger than
                // the ellipse around it.
                s.innerLengthX = Size(rng, cell, frame);
                s.innerLengthY = Size(rng, cell, frame);
                break;
            }
            s.startAngle = Angle(rng);
            s.angleRange = Range(rng);
            s.rotation = n % 3 == 0 ? Angle(rng) : Uniform(rng, -360, 360);

            std::shared_ptr<ROI> roi;
            // The lambda stores each region it makes in roi, so the bounding box can still be
            // asked for after the masks have been built.
            const Mask m = MaskUnderSlicings(
                [&] { return roi = std::make_shared<Qvl::EllipseROI>(s, f.width, f.height, f.scale, f.offset, nullptr); },
                {1, 5});
            const int failures = CompareBox(*roi, m, f,
                                            [&](const kPoint64f& p) { return Qvl::CheckPointInEllipticalSector(s, p); },
                                            &inside, &cells);
            EXPECT_EQ(failures, 0) << "ellipse " << index << ": centre " << s.centerX << "," << s.centerY << " outer "
                                   << s.outerLengthX << "x" << s.outerLengthY << " inner " << s.innerLengthX << "x"
                                   << s.innerLengthY << " start " << s.startAngle << " range " << s.angleRange
                                   << " rotation " << s.rotation;
        }
    }
    // The draw must reach both sides of the outline in bulk.
    EXPECT_GT(inside, cells / 20);
    // Together with the line above, this keeps the share of inside cells between 5 and 95 percent;
    // a draw that is nearly all empty or all full would prove little.
    EXPECT_LT(inside, cells - cells / 20);
}

// The ring counterpart of the ellipse test, with its own seed and with CheckPointInAnnularSector
// as the measure.
TEST(RoiSectorExact, RingSectorsEqualThePointTestInEveryCell)
{
    std::mt19937 rng(31);
    size_t inside = 0, cells = 0;
    int index = 0;
    for (const Frame& f : kFrames)
    {
        const double cell = std::fabs(f.scale.x) + std::fabs(f.scale.y);
        const double frame = std::max(f.width * std::fabs(f.scale.x), f.height * std::fabs(f.scale.y));
        for (int n = 0; n < 120; ++n, ++index)
        {
            Qvl::AnnularSector2d<double> s;
            Centre(rng, f, &s.centerX, &s.centerY);
            // Size gives full lengths, so it is halved to serve as a radius.
            s.outerRadius = Size(rng, cell, frame) / 2.0;
            switch (n % 4)
            {
            case 0: break;
            case 1: s.innerRadius = s.outerRadius * Uniform(rng, 0, 1); break;
            // A ring no thicker than 3 percent of its radius, which often passes between cells.
            case 2: s.innerRadius = s.outerRadius * Uniform(rng, 0.97, 1.0); break;
            default: s.innerRadius = Size(rng, cell, frame) / 2.0; break;
            }
            // Negated after the inner radius is set, so here the inner one stays positive, unlike
            // in the ellipse test.
            if (n % 13 == 0) s.outerRadius = -s.outerRadius;
            s.startAngle = Angle(rng);
            s.angleRange = Range(rng);

            std::shared_ptr<ROI> roi;
            const Mask m = MaskUnderSlicings(
                [&] { return roi = std::make_shared<Qvl::CircleROI>(s, f.width, f.height, f.scale, f.offset, nullptr); },
                {1, 5});
            const int failures = CompareBox(*roi, m, f,
                                            [&](const kPoint64f& p) { return Qvl::CheckPointInAnnularSector(s, p); },
                                            &inside, &cells);
            EXPECT_EQ(failures, 0) << "ring " << index << ": centre " << s.centerX << "," << s.centerY << " radii "
                                   << s.innerRadius << ".." << s.outerRadius << " start " << s.startAngle
                                   << " range " << s.angleRange;
        }
    }
    EXPECT_GT(inside, cells / 20);
    EXPECT_LT(inside, cells - cells / 20);
}

/* Edges laid exactly along grid rows, columns and diagonals through a centre on a cell, where
 * many cells sit on a ray or on the outline itself. */
TEST(RoiSectorExact, GridAlignedEdgesEqualThePointTest)
{
    // This frame covers 16 by 12, and the centre (8, 6) used below is cell (80, 60), so rays at
    // multiples of 45 degrees run through cells.
    const Frame f = kFrames[0];
    const double starts[] = {0.0, 45.0, 90.0, 135.0, 180.0, 225.0, 270.0, 315.0, 360.0, -45.0};
    const double ranges[] = {0.0, 45.0, 90.0, 180.0, 270.0, 315.0, 360.0, -90.0, -270.0};
    const double rotations[] = {0.0, 90.0, 45.0, -30.0};
    size_t inside = 0, cells = 0;
    // 10 starts, 9 ranges and 4 rotations give 360 ellipses.
    for (double start : starts)
        for (double range : ranges)
            for (double rotation : rotations)
            {
                Qvl::EllipticalSector2d<double> e;
                e.centerX = 8.0;
                e.centerY = 6.0;
                e.outerLengthX = 10.0;      // 50 cells: cells land exactly on the outline
                e.outerLengthY = 6.0;
                e.innerLengthX = 4.0;
                e.innerLengthY = 2.0;
                e.startAngle = start;
                e.angleRange = range;
                e.rotation = rotation;
                std::shared_ptr<ROI> roi;
                Mask m = MaskUnderSlicings(
                    [&] { return roi = std::make_shared<Qvl::EllipseROI>(e, f.width, f.height, f.scale, f.offset, nullptr); },
                    {1});
                EXPECT_EQ(CompareBox(*roi, m, f, [&](const kPoint64f& p) { return Qvl::CheckPointInEllipticalSector(e, p); },
                                     &inside, &cells),
                          0)
                    << "ellipse start " << start << " range " << range << " rotation " << rotation;

                // A ring has no rotation, so one per start and range is enough, 90 in all.
                if (rotation != 0.0) continue;
                Qvl::AnnularSector2d<double> c;
                c.centerX = 8.0;
                c.centerY = 6.0;
                c.outerRadius = 5.0;
                c.innerRadius = 2.0;
                c.startAngle = start;
                c.angleRange = range;
                // The lambda puts the ring into roi as well, so the comparison below takes the
                // ring's box and not that of the ellipse.
                m = MaskUnderSlicings(
                    [&] { return roi = std::make_shared<Qvl::CircleROI>(c, f.width, f.height, f.scale, f.offset, nullptr); },
                    {1});
                EXPECT_EQ(CompareBox(*roi, m, f, [&](const kPoint64f& p) { return Qvl::CheckPointInAnnularSector(c, p); },
                                     &inside, &cells),
                          0)
                    << "ring start " << start << " range " << range;
            }
    EXPECT_GT(inside, 0u);
}

/* Long rows far from the origin, where the added-up x strays most from the straight grid. */
TEST(RoiSectorExact, LongRowsFarFromTheOriginEqualThePointTest)
{
    // At x near 50000 neighbouring doubles are about 7e-12 apart, and up to 2000 additions each
    // round to that spacing.
    const Frame f = {2000, 600, {0.0123, 0.0231}, {5e4, 3e3}};
    size_t inside = 0, cells = 0;

    Qvl::EllipticalSector2d<double> e;
    e.centerX = 5e4 + 12.3;
    e.centerY = 3e3 + 6.9;
    e.outerLengthX = 24.0;
    e.outerLengthY = 13.0;
    e.innerLengthX = 11.0;
    e.innerLengthY = 6.5;
    e.startAngle = 30.0;
    e.angleRange = 240.0;
    e.rotation = 20.0;
    std::shared_ptr<ROI> roi;
    Mask m = MaskUnderSlicings(
        [&] { return roi = std::make_shared<Qvl::EllipseROI>(e, f.width, f.height, f.scale, f.offset, nullptr); }, {1, 7});
    EXPECT_EQ(CompareBox(*roi, m, f, [&](const kPoint64f& p) { return Qvl::CheckPointInEllipticalSector(e, p); },
                         &inside, &cells),
              0);

    // Shares the centre of the ellipse; its sector runs from -100 to -5 degrees, so the start is
    // negative.
    Qvl::AnnularSector2d<double> c;
    c.centerX = e.centerX;
    c.centerY = e.centerY;
    c.innerRadius = 3.0;
    c.outerRadius = 9.0;
    c.startAngle = -100.0;
    c.angleRange = 95.0;
    m = MaskUnderSlicings(
        [&] { return roi = std::make_shared<Qvl::CircleROI>(c, f.width, f.height, f.scale, f.offset, nullptr); }, {1, 7});
    EXPECT_EQ(CompareBox(*roi, m, f, [&](const kPoint64f& p) { return Qvl::CheckPointInAnnularSector(c, p); }, &inside,
                         &cells),
              0);
    // Guards against passing on empty masks: more than a tenth of the cells must be inside.
    EXPECT_GT(inside, cells / 10);
}
