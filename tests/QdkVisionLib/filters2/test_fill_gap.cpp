/* Gap filling of surfaces: the parameter conversion, filling along rows and columns, and the
 * two-dimensional fill. The 2-D reference finds each null cell's nearest valid neighbours by a
 * direct search in its row and column. */
#include "Filters2TestUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using namespace filters2;

class FillGapTest : public FilterTest
{
};

// The three scales stay fixed, so a width turns into cells by dividing by 0.1, and a slope into
// height steps per cell by tan(angle) * 0.1 / 0.01. The default 45 degrees gives 10 steps per
// cell. Tests that need other scales change the returned copy.
Qvl::SurfaceFillGapParams Params(double widthX, double widthY, double angleX = 45.0, double angleY = 45.0, int high = 0)
{
    Qvl::SurfaceFillGapParams p;
    p.xScale = 0.1;
    p.yScale = 0.1;
    p.zScale = 0.01;
    p.maxGapWidthX = widthX;
    p.maxGapWidthY = widthY;
    p.maxSlopeAngleX = angleX;
    p.maxSlopeAngleY = angleY;
    p.fillHigh = high;
    return p;
}

TEST_F(FillGapTest, Conversion)
{
    // Each case holds its parameters by value, so the scale changes to steep and none below must
    // come before the table is built.
    struct Case { const char* what; Qvl::SurfaceFillGapParams p; int gapX, gapY, stepX, stepY, spacingX, spacingY; };
    Qvl::SurfaceFillGapParams fine = Params(0.35, 0.05, 45.0, 0.0);
    Qvl::SurfaceFillGapParams steep = Params(0.3, 0.0, 89.9999, 60.0);
    // Only the y direction uses this scale: tan 60 * 0.25 / 0.01 is 43.3, which rounds to 43, and
    // the expected spacing becomes 250 instead of 100.
    steep.yScale = 0.25;
    Qvl::SurfaceFillGapParams none = Params(-1.0, 0.0, 10.0, 10.0);
    // The finer height scale raises the step for 10 degrees to tan 10 * 0.1 / 0.001 = 17.6,
    // rounded to 18. The negative width must come out as gap 0, not as a negative count.
    none.zScale = 0.001;
    const Case cases[] = {
        // 0.35 / 0.1 truncates to 3; a width below the scale gives 0; tan 45 * 0.1 / 0.01 = 10.
        {"truncated widths", fine, 3, 0, 10, 0, 100, 100},
        // 0.3 / 0.1 is just below 3 in floating point; a slope near 90 is unlimited.
        {"floating-point truncation", steep, 2, 0, 32767, (int)std::lround(std::tan(M_PI / 3) * 0.25 / 0.01), 100, 250},
        {"no widths", none, 0, 0, (int)std::lround(std::tan(10 * M_PI / 180) * 100), (int)std::lround(std::tan(10 * M_PI / 180) * 100), 100, 100},
    };
    for (const Case& c : cases)
    {
        const Qvl::SurfaceFillGapRawParams r = Qvl::ConvertSurfaceFillGapParams(c.p);
        EXPECT_EQ(r.gapX, c.gapX) << c.what;
        EXPECT_EQ(r.gapY, c.gapY) << c.what;
        EXPECT_EQ(r.maxStepX, c.stepX) << c.what;
        EXPECT_EQ(r.maxStepY, c.stepY) << c.what;
        EXPECT_EQ(r.spacingX, c.spacingX) << c.what;
        EXPECT_EQ(r.spacingY, c.spacingY) << c.what;
        EXPECT_EQ(r.fillHigh, c.p.fillHigh) << c.what;
    }
    // Quotients beyond the int range are held at its ends rather than overflowing.
    Qvl::SurfaceFillGapParams huge = Params(1e30, 1.0);
    // Dividing the width 1.0 by a zero scale gives infinity, so gapY tests the clamp with a
    // non-finite quotient, while gapX tests it with a finite one of about 1e31.
    huge.yScale = 0.0;
    const Qvl::SurfaceFillGapRawParams r = Qvl::ConvertSurfaceFillGapParams(huge);
    EXPECT_EQ(r.gapX, std::numeric_limits<int>::max());
    EXPECT_EQ(r.gapY, std::numeric_limits<int>::max());
    EXPECT_EQ(r.spacingY, 0);
}

// Result of one fill, read back in row-major order. The shades stay empty when a row was filled
// without intensity.
struct Filled
{
    std::vector<short> heights;
    std::vector<k8u> shades;
};

// Runs one line through FillGapX as an array of 1 row and n columns. Without shades both intensity
// handles stay null, so the same helper also covers filling of heights alone.
Filled FillRows(const std::vector<short>& row, int gap, int maxStep, int high, const std::vector<k8u>& shades = {})
{
    const int n = (int)row.size();
    Qo::Object<void*> h = Heights(1, n, row);
    Qo::Object<void*> oh = Heights(1, n, {});
    Qo::Object<void*> i, oi;
    if (!shades.empty())
    {
        i = Bytes(1, n, shades);
        oi = Bytes(1, n, {});
    }
    Qvl::FillGapX(h, i, oh, oi, gap, maxStep, high);
    return {HeightValues(oh), shades.empty() ? std::vector<k8u>() : ByteValues(oi)};
}

TEST_F(FillGapTest, AlongRowsAndColumns)
{
    struct Case { const char* what; std::vector<short> in; int gap, step, high; std::vector<short> out; };
    // A gap counts null cells, while the slope limit counts steps between the valid ends. Two
    // nulls make three steps, so at 10 per step a difference of 30 is interpolated and 31 is too
    // steep. A steep gap is filled flat with the lower end, or with the higher one when high is 1.
    // Truncation applies to the offset from the left end, not to the result: from 10 down to 0
    // over three steps the offsets are -3 and -6, giving 7 and 4 where truncating the heights
    // would give 6 and 3.
    const Case cases[] = {
        {"interpolated", {100, N, N, 130}, 3, 10, 0, {100, 110, 120, 130}},
        {"steep, lower end", {100, N, N, 131}, 3, 10, 0, {100, 100, 100, 131}},
        {"steep, higher end", {100, N, N, 131}, 3, 10, 1, {100, 131, 131, 131}},
        {"falling steep, lower end", {131, N, 100}, 3, 10, 0, {131, 100, 100}},
        {"falling steep, higher end", {131, N, 100}, 3, 10, 1, {131, 131, 100}},
        {"too long", {100, N, N, N, N, 140}, 3, 10, 0, {100, N, N, N, N, 140}},
        {"leading and trailing nulls stay", {N, N, 7, N, 9, N}, 3, 10, 0, {N, N, 7, 8, 9, N}},
        {"falling interpolation truncates", {10, N, N, 0}, 3, 10, 0, {10, 7, 4, 0}},
        {"several gaps", {0, N, 4, N, N, N, 0, N, 9}, 3, 100, 0, {0, 2, 4, 3, 2, 1, 0, 4, 9}},
        {"gap 0 fills nothing", {1, N, 3}, 0, 10, 0, {1, N, 3}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FillRows(c.in, c.gap, c.step, c.high).heights, c.out) << c.what;

        // The same line as a column.
        const int n = (int)c.in.size();
        // With n rows of one column the same expected values must hold, which ties FillGapY to the
        // behaviour of FillGapX, including its rounding and its choice of end on steep gaps.
        Qo::Object<void*> h = Heights(n, 1, c.in);
        Qo::Object<void*> oh = Heights(n, 1, {});
        Qvl::FillGapY(h, Qo::Object<void*>(), oh, Qo::Object<void*>(), c.gap, c.step, c.high);
        EXPECT_EQ(HeightValues(oh), c.out) << c.what << " (column)";
    }
}

TEST_F(FillGapTest, IntensityFollowsTheHeights)
{
    // The shades rise by 30 over three steps, so the cells get 20 and 30. The zeros stored under
    // the null heights must not enter the result: the height alone decides which cells are filled.
    const Filled lin = FillRows({100, N, N, 130}, 3, 10, 0, {10, 0, 0, 40});
    EXPECT_EQ(lin.shades, (std::vector<k8u>{10, 20, 30, 40}));
    // The height step is too steep and high is 1, so the right end's 131 is taken, and its shade
    // 40 has to come with it.
    const Filled flat = FillRows({100, N, N, 131}, 3, 10, 1, {10, 1, 2, 40});
    EXPECT_EQ(flat.shades, (std::vector<k8u>{10, 40, 40, 40}));
    // The heights rise while the shades fall, so the shade must be interpolated between its own
    // ends, independently of the direction of the height.
    const Filled down = FillRows({100, N, N, 130}, 3, 10, 0, {40, 7, 7, 10});
    EXPECT_EQ(down.shades, (std::vector<k8u>{40, 30, 20, 10}));
    // A flat fill between equal ends (a negative maxStep makes every gap too steep) takes the
    // right end, with fillHigh or without.
    EXPECT_EQ(FillRows({50, N, 50}, 3, -1, 0, {10, 0, 90}).shades, (std::vector<k8u>{10, 90, 90}));
    EXPECT_EQ(FillRows({50, N, 50}, 3, -1, 1, {10, 0, 90}).shades, (std::vector<k8u>{10, 90, 90}));
}

/* Direct 2-D reference: nearest valid cells by search, the same candidate rules. */
Filled Brute2d(const std::vector<short>& h, const std::vector<k8u>& s, int rows, int columns, int gapX, int stepX,
               int gapY, int stepY, int spacingX, int spacingY, int high)
{
    // The result starts as a copy, so cells that do not qualify keep their height and shade. The
    // searches below read only from h, so a filled cell never serves as a neighbour for a later
    // one and the order of the loops does not matter.
    Filled out{h, s};
    auto at = [&](int r, int c) { return h[(size_t)(r * columns + c)]; };
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < columns; ++k)
        {
            if (at(r, k) != N) continue;
            // Each index walks outwards to the nearest valid cell. An index that ends at -1, or at
            // the row or column count, means there is no valid cell on that side.
            int left = k - 1, right = k + 1, up = r - 1, down = r + 1;
            while (left >= 0 && at(r, left) == N) --left;
            while (right < columns && at(r, right) == N) ++right;
            while (up >= 0 && at(up, k) == N) --up;
            while (down < rows && at(down, k) == N) ++down;
            // A cell qualifies when its null run is closed at both ends and short enough in at
            // least one direction. With valid cells at 2 and 5 the run holds 5 - 2 - 1 = 2 nulls.
            const bool rowGap = left >= 0 && right < columns && right - left - 1 <= gapX;
            const bool colGap = up >= 0 && down < rows && down - up - 1 <= gapY;
            if (!rowGap && !colGap) continue;
            // One candidate neighbour: its height v, its intensity i, the height difference slack
            // that the slope allows over its distance, and that distance D in spacing units.
            struct C { long long v, i, slack, D; };
            std::vector<C> cs;
            // Once a cell qualifies, each side is judged by its own distance alone. A neighbour
            // may therefore take part even though the run in its direction is too long or is open
            // at the other end.
            if (left >= 0 && k - left <= gapX) cs.push_back({at(r, left), s[(size_t)(r * columns + left)], (long long)stepX * (k - left), (long long)spacingX * (k - left)});
            if (right < columns && right - k <= gapX) cs.push_back({at(r, right), s[(size_t)(r * columns + right)], (long long)stepX * (right - k), (long long)spacingX * (right - k)});
            if (up >= 0 && r - up <= gapY) cs.push_back({at(up, k), s[(size_t)(up * columns + k)], (long long)stepY * (r - up), (long long)spacingY * (r - up)});
            if (down < rows && down - r <= gapY) cs.push_back({at(down, k), s[(size_t)(down * columns + k)], (long long)stepY * (down - r), (long long)spacingY * (down - r)});
            if (cs.empty()) continue;
            // The reference is the lowest candidate, or the highest with high set. The strict
            // comparison keeps the first of equal heights in the order left, right, up, down. That
            // matters because equal heights can carry different slacks and shades.
            size_t ref = 0;
            for (size_t j = 1; j < cs.size(); ++j)
                if (high ? cs[j].v > cs[ref].v : cs[j].v < cs[ref].v) ref = j;
            std::vector<C> part;
            for (size_t j = 0; j < cs.size(); ++j)
            {
                // The allowances of both cells add up, since the slope may use the whole way from
                // one neighbour through the null cell to the other. A reference of 100 with slack
                // 10 accepts a cell with slack 10 up to 120. The reference itself is always in,
                // even if a slack were negative.
                const bool in = j == ref || (high ? cs[j].v >= cs[ref].v - cs[ref].slack - cs[j].slack
                                                  : cs[j].v <= cs[ref].v + cs[ref].slack + cs[j].slack);
                if (in) part.push_back(cs[j]);
            }
            // A lone candidate is taken as it is. The weighting could not handle it, because its
            // weight W - D would be 0 and the division would have a zero divisor.
            long long hv = cs[ref].v, iv = cs[ref].i;
            if (part.size() > 1)
            {
                long long W = 0;
                for (const C& p : part) W += p.D;
                long long ws = 0, hs = 0, is = 0;
                for (const C& p : part)
                {
                    // Subtracting the own distance from the sum makes nearer cells count more:
                    // distances 100 and 300 get weights 300 and 100. If all distances are 0 the
                    // weights would all vanish, so each cell then counts as 1.
                    const long long w = W == 0 ? 1 : W - p.D;
                    ws += w;
                    hs += w * p.v;
                    is += w * p.i;
                }
                // Integer division truncates toward zero, so 305 / 3 gives 101 and -305 / 3 gives
                // -101. With non-negative weights the mean lies between the candidates' values, so
                // the casts below cannot overflow.
                hv = hs / ws;
                iv = is / ws;
            }
            out.heights[(size_t)(r * columns + k)] = (short)hv;
            out.shades[(size_t)(r * columns + k)] = (k8u)iv;
        }
    return out;
}

Filled Fill2d(const std::vector<short>& h, const std::vector<k8u>& s, int rows, int columns, int gapX, int stepX,
              int gapY, int stepY, int spacingX, int spacingY, int high)
{
    Qo::Object<void*> hi = Heights(rows, columns, h), ii = Bytes(rows, columns, s);
    Qo::Object<void*> ho = Heights(rows, columns, {}), io = Bytes(rows, columns, {});
    // One entry per column for each of the two buffers. They start at 77 rather than 0, so that a
    // fill which relied on cleared buffers would be likely to give a wrong result.
    std::vector<int> above((size_t)columns, 77), below((size_t)columns, 77);
    Qvl::FillGapXY(hi, ii, ho, io, gapX, stepX, gapY, stepY, spacingX, spacingY, high, above.data(), below.data());
    return {HeightValues(ho), ByteValues(io)};
}

TEST_F(FillGapTest, TwoDimensionalDocumentedExamples)
{
    // One null cell: left 100, right 104, up 101, down 200. Reference 100, band up to 120, so
    // 100, 104 and 101 take part with equal weights: 305 / 3.
    const std::vector<short> h = {0, 101, 0, 100, N, 104, 0, 200, 0};
    const std::vector<k8u> s = {0, 30, 0, 10, 0, 20, 0, 200, 0};
    // The band ends at 100 + 10 + 10 = 120, which leaves out the 200 below. The shades follow the
    // same three cells: (10 + 20 + 30) / 3 = 20.
    const Filled f = Fill2d(h, s, 3, 3, 1, 10, 1, 10, 100, 100, 0);
    EXPECT_EQ(f.heights[4], 101);
    EXPECT_EQ(f.shades[4], 20);
    // With fillHigh the reference is 200 and the band reaches down to 180: only 200 remains.
    const Filled g = Fill2d(h, s, 3, 3, 1, 10, 1, 10, 100, 100, 1);
    EXPECT_EQ(g.heights[4], 200);
    EXPECT_EQ(g.shades[4], 200);

    // A null row across the whole width is unbounded along the row, but each cell has a short
    // column gap: filled from above and below.
    const std::vector<short> band = {10, 20, 30, 40, N, N, N, N, 12, 22, 32, 42};
    const Filled b = Fill2d(band, std::vector<k8u>(12, 5), 3, 4, 1, 100, 2, 100, 100, 100, 0);
    EXPECT_EQ(std::vector<short>(b.heights.begin() + 4, b.heights.begin() + 8), (std::vector<short>{11, 21, 31, 41}));

    // A long bounded run along the row (5 nulls, gapX 1): the cell next to the left end also takes
    // its left neighbour, at distance 1, besides its column neighbours at distance 1.
    std::vector<short> run(3 * 7, 50);
    // Row 1 begins at index 7, so these are its columns 1 to 5. The valid cells at both ends of
    // the row remain.
    for (int c = 1; c < 6; ++c) run[(size_t)(7 + c)] = N;
    run[7] = 53;
    const Filled l = Fill2d(run, std::vector<k8u>(21, 0), 3, 7, 1, 100, 1, 100, 100, 100, 0);
    // Three neighbours at equal distance give 153 / 3 = 51. The cell at index 10 is three steps
    // from either end of the run, beyond gapX, so it sees only the two 50s above and below.
    EXPECT_EQ(l.heights[8], (53 + 50 + 50) / 3);
    EXPECT_EQ(l.heights[10], 50);
}

TEST_F(FillGapTest, TwoDimensionalMatchesDirectSearch)
{
    uint64_t seed = 2000;
    for (int round = 0; round < 60; ++round)
    {
        // Each round has its own generator, seeded with 2000 plus the round number, so a failing
        // round can be repeated alone. Adding or reordering draws changes the data of that round.
        Lcg g(seed++);
        const int rows = 8, columns = 8;
        const std::vector<short> h = RandomHeights(g, 64, -200, 200, g.Range(20, 80));
        std::vector<k8u> s(64);
        for (k8u& v : s) v = (k8u)g.Range(0, 255);
        const int gapX = g.Range(1, 6), gapY = g.Range(1, 6), stepX = g.Range(0, 60), stepY = g.Range(0, 60);
        // The x spacing can be 0 and the y spacing cannot. A cell whose participants all lie in
        // its row then has a distance sum of 0 and reaches the equal-weight case. Unequal spacings
        // also reveal a mix-up of the two directions.
        const int spacingX = g.Range(0, 3) * 50, spacingY = g.Range(1, 3) * 70, high = g.Range(0, 1);
        const Filled want = Brute2d(h, s, rows, columns, gapX, stepX, gapY, stepY, spacingX, spacingY, high);
        const Filled got = Fill2d(h, s, rows, columns, gapX, stepX, gapY, stepY, spacingX, spacingY, high);
        EXPECT_EQ(got.heights, want.heights) << "round " << round;
        EXPECT_EQ(got.shades, want.shades) << "round " << round;
    }
}

TEST_F(FillGapTest, EntryChoosesTheDirections)
{
    Lcg g(3000);
    const int rows = 9, columns = 11;
    const std::vector<short> h = RandomHeights(g, (size_t)(rows * columns), -100, 100, 40);
    std::vector<k8u> s(h.size());
    for (k8u& v : s) v = (k8u)g.Range(0, 255);
    Qo::Object<void*> hi = Heights(rows, columns, h), ii = Bytes(rows, columns, s);

    struct Case { const char* what; double wx, wy; };
    // The scale 0.1 turns these widths into gaps of 3 and 0, 0 and 2, 4 and 3, and 0 and 0, so
    // each case takes a different branch below.
    const Case cases[] = {{"rows", 0.35, 0.0}, {"columns", 0.0, 0.25}, {"both", 0.45, 0.31}, {"none", 0.0, -1.0}};
    for (const Case& c : cases)
    {
        const Qvl::SurfaceFillGapParams p = Params(c.wx, c.wy, 30.0, 20.0);
        const Qvl::SurfaceFillGapRawParams r = Qvl::ConvertSurfaceFillGapParams(p);
        Qo::Object<void*> oh, oi;
        Qvl::SurfaceFillGapXY(p, hi, ii, oh, oi, kNULL);
        ASSERT_FALSE(oh.IsNull()) << c.what;
        ASSERT_FALSE(oi.IsNull()) << c.what;
        // A new object is required even when nothing is filled. Handing back the input itself
        // would let a later change to the output alter the source.
        EXPECT_NE(oh.Get(), hi.Get()) << c.what;
        EXPECT_NE(oi.Get(), ii.Get()) << c.what;

        Qo::Object<void*> wh = Heights(rows, columns, {}), wi = Bytes(rows, columns, {});
        // One direction is compared with the line filler, whose results are fixed by the tests
        // above, and two directions with the direct search. The final 0 matches the fillHigh that
        // Params sets by default.
        if (r.gapY == 0 && r.gapX > 0)
            Qvl::FillGapX(hi, ii, wh, wi, r.gapX, r.maxStepX, 0);
        else if (r.gapX == 0 && r.gapY > 0)
            Qvl::FillGapY(hi, ii, wh, wi, r.gapY, r.maxStepY, 0);
        else if (r.gapX > 0)
        {
            const Filled f = Brute2d(h, s, rows, columns, r.gapX, r.maxStepX, r.gapY, r.maxStepY, r.spacingX, r.spacingY, 0);
            wh = Heights(rows, columns, f.heights);
            wi = Bytes(rows, columns, f.shades);
        }
        else
        {
            // With both gaps 0 the expected result is a plain copy, null cells included.
            wh = Heights(rows, columns, h);
            wi = Bytes(rows, columns, s);
        }
        EXPECT_EQ(HeightValues(oh), HeightValues(wh)) << c.what;
        EXPECT_EQ(ByteValues(oi), ByteValues(wi)) << c.what;
        EXPECT_EQ(HeightValues(hi), h) << "input unchanged";
    }
    // Without intensity input the intensity output is null, and what it held is released.
    Qo::Object<void*> oh = Heights(1, 1, {1}), oi = Bytes(1, 1, {1});
    Qvl::SurfaceFillGapXY(Params(0.35, 0.35), hi, Qo::Object<void*>(), oh, oi, kNULL);
    EXPECT_FALSE(oh.IsNull());
    EXPECT_TRUE(oi.IsNull());
}

TEST_F(FillGapTest, RefusalsLeaveTheOutputsAlone)
{
    Qo::Object<void*> h = Heights(3, 3, std::vector<short>(9, 1));
    Qo::Object<void*> i = Bytes(3, 3, std::vector<k8u>(9, 1));
    Qo::Object<void*> bytes = Bytes(3, 3, std::vector<k8u>(9, 1));
    Qo::Object<void*> wideShades = Array<short>(kTypeOf(k16s), 3, 3, std::vector<short>(9, 1));
    Qo::Object<void*> smallShades = Bytes(2, 3, std::vector<k8u>(6, 1));
    Qo::Object<void*> none;

    // The handles are held by address, so the objects above must outlive the table. The empty
    // handle serves both as missing heights and as absent intensity.
    struct Case { const char* what; Qvl::SurfaceFillGapParams p; const Qo::Object<void*>* h; const Qo::Object<void*>* i; };
    const Qvl::SurfaceFillGapParams base = Params(0.35, 0.35);
    // Changes one field in a copy of the valid base, so each refusal has a single cause. The
    // lambdas passed in capture nothing, which lets them convert to a plain function pointer.
    auto changed = [&base](void (*f)(Qvl::SurfaceFillGapParams&)) { Qvl::SurfaceFillGapParams p = base; f(p); return p; };
    const Case cases[] = {
        {"null heights", base, &none, &i},
        {"8-bit heights", base, &bytes, &i},
        {"16-bit intensity", base, &h, &wideShades},
        {"intensity of another size", base, &h, &smallShades},
        {"angle 90", changed([](Qvl::SurfaceFillGapParams& p) { p.maxSlopeAngleX = 90.0; }), &h, &i},
        {"angle -1", changed([](Qvl::SurfaceFillGapParams& p) { p.maxSlopeAngleY = -1.0; }), &h, &i},
        {"angle not a number",
         changed([](Qvl::SurfaceFillGapParams& p) { p.maxSlopeAngleX = std::numeric_limits<double>::quiet_NaN(); }), &h, &i},
        {"x scale 0", changed([](Qvl::SurfaceFillGapParams& p) { p.xScale = 0.0; }), &h, &i},
        {"y scale negative", changed([](Qvl::SurfaceFillGapParams& p) { p.yScale = -0.1; }), &h, &i},
        {"z scale 0", changed([](Qvl::SurfaceFillGapParams& p) { p.zScale = 0.0; }), &h, &i},
        {"x scale infinite",
         changed([](Qvl::SurfaceFillGapParams& p) { p.xScale = std::numeric_limits<double>::infinity(); }), &h, &none},
    };
    for (const Case& c : cases)
    {
        // The outputs already hold objects, so an entry that cleared or replaced them before
        // checking its parameters would be caught by the pointer comparisons below.
        Qo::Object<void*> oh = Heights(1, 1, {5}), oi = Bytes(1, 1, {5});
        void* heldH = oh.Get();
        void* heldI = oi.Get();
        const Thrown t = Catch([&] { Qvl::SurfaceFillGapXY(c.p, *c.h, *c.i, oh, oi, kNULL); });
        EXPECT_EQ(t.status, kERROR_PARAMETER) << c.what;
        EXPECT_EQ(t.function, "SurfaceFillGapXY") << c.what;
        EXPECT_EQ(oh.Get(), heldH) << c.what;
        EXPECT_EQ(oi.Get(), heldI) << c.what;
    }
    // Scales that no filling uses are not examined: widths unset give plain copies.
    Qvl::SurfaceFillGapParams unused = Params(0.0, 0.0);
    unused.xScale = 0.0;
    unused.zScale = std::numeric_limits<double>::quiet_NaN();
    Qo::Object<void*> oh, oi;
    Qvl::SurfaceFillGapXY(unused, h, i, oh, oi, kNULL);
    EXPECT_EQ(HeightValues(oh), HeightValues(h));
}

TEST_F(FillGapTest, SpacingThatRoundsToZeroWeighsAlike)
{
    // Scales of 0.4 micrometres round to spacing 0: the weight sum would be 0.
    const std::vector<short> h = {0, 101, 0, 100, N, 104, 0, 200, 0};
    // The width 0.001 over the scale 0.0004 is 2.5 and truncates to gap 2, so the single null cell
    // is still filled although the spacing rounds down to 0.
    Qvl::SurfaceFillGapParams p = Params(0.001, 0.001, 89.0, 89.0);
    p.xScale = p.yScale = 0.0004;
    p.zScale = 0.001;
    const Qvl::SurfaceFillGapRawParams r = Qvl::ConvertSurfaceFillGapParams(p);
    // These assertions guard the premise: with any other spacing the test would pass through the
    // ordinary weights and prove nothing about the zero sum.
    ASSERT_EQ(r.spacingX, 0);
    ASSERT_EQ(r.gapX, 2);
    Qo::Object<void*> oh, oi;
    Qvl::SurfaceFillGapXY(p, Heights(3, 3, h), Qo::Object<void*>(), oh, oi, kNULL);
    // maxStep is round(tan 89 * 0.4 / 1) = 23, so the band ends at 146 and 100, 104, 101 weigh alike.
    ASSERT_EQ(r.maxStepX, 23);
    EXPECT_EQ(HeightValues(oh)[4], (100 + 104 + 101) / 3);
}

TEST_F(FillGapTest, FailingPlatformCalls)
{
    Qo::Object<void*> h = Heights(3, 3, {1, N, 3, 4, N, 6, 7, 8, 9});
    Qo::Object<void*> i = Bytes(3, 3, std::vector<k8u>(9, 1));
    struct Case { const char* call; k64u nth; Qvl::SurfaceFillGapParams p; };
    // The widths select the path that makes the call: copies when both are 0, array construction
    // for one direction, and the kArray1 constructions when both are set. Failing the second call
    // checks that what the first one created is released.
    const Case cases[] = {
        {"xkObject_CloneImpl", 1, Params(0, 0)}, {"xkObject_CloneImpl", 2, Params(0, 0)},
        {"kArray2_Construct", 1, Params(0.35, 0)}, {"kArray2_Construct", 2, Params(0, 0.35)},
        {"kArray1_Construct", 1, Params(0.35, 0.35)}, {"kArray1_Construct", 2, Params(0.35, 0.35)},
    };
    for (const Case& c : cases)
    {
        Qo::Object<void*> oh = Heights(1, 1, {5}), oi;
        void* held = oh.Get();
        // Counted after the held output exists, so the comparison at the end covers only what the
        // failing call itself created.
        const kSize live = kObject_LiveCount();
        kFault_Reset();
        // Armed only after the inputs and outputs are built, because their own construction could
        // otherwise use up the failure.
        kFault_Arm(c.call, c.nth, kERROR_MEMORY);
        const Thrown t = Catch([&] { Qvl::SurfaceFillGapXY(c.p, h, i, oh, oi, kNULL); });
        // Disarmed before the checks, so that a failure which was never reached cannot strike in a
        // later case.
        kFault_Reset();
        EXPECT_EQ(t.status, kERROR_MEMORY) << c.call << " " << c.nth;
        EXPECT_EQ(oh.Get(), held);
        EXPECT_TRUE(oi.IsNull());
        EXPECT_EQ(kObject_LiveCount(), live) << c.call << " " << c.nth;
    }
}
}

namespace
{
using namespace filters2;

class FillGapLimitsTest : public FilterTest
{
};

TEST_F(FillGapLimitsTest, WidthsBeyondTheLineFillEveryBoundedRun)
{
    // A width far past the array and an unlimited slope: the 50 nulls between 0 and 510 become
    // 10 k, while the nulls before the first and after the last valid cell stay.
    const int columns = 54;
    std::vector<short> row((size_t)columns, N);
    row[1] = 0;
    row[52] = 510;
    Qvl::SurfaceFillGapParams p = Params(1e30, 0.0, 89.9999, 0.0);
    const Qvl::SurfaceFillGapRawParams raw = Qvl::ConvertSurfaceFillGapParams(p);
    ASSERT_EQ(raw.maxStepX, 32767);
    Qo::Object<void*> oh, oi;
    Qvl::SurfaceFillGapXY(p, Heights(1, columns, row), Qo::Object<void*>(), oh, oi, kNULL);
    std::vector<short> want((size_t)columns, N);
    // k counts steps from the left valid cell, so k = 0 and k = 51 reproduce the two ends and the
    // open nulls at indices 0 and 53 keep N.
    for (int k = 0; k <= 51; ++k) want[(size_t)(1 + k)] = (short)(10 * k);
    EXPECT_EQ(HeightValues(oh), want);

    // Both directions, widths past the array: every cell between valid neighbours is filled.
    std::vector<short> grid(5 * 6, 40);
    for (int c = 1; c < 5; ++c) grid[(size_t)(2 * 6 + c)] = N;
    // The output handle still holds the previous result and must be replaced by one of the new
    // size. All neighbours are 40, so the mean is 40 whatever the weights are.
    Qvl::SurfaceFillGapXY(Params(1e30, 1e30, 89.9999, 89.9999), Heights(5, 6, grid), Qo::Object<void*>(), oh, oi, kNULL);
    EXPECT_EQ(HeightValues(oh), std::vector<short>(30, 40));
}
}
