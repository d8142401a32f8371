/*
 * Checks the arithmetic that combines two height surfaces cell by cell, first for single pixels,
 * then for the placement of the two grids, then for whole surfaces, masks and the narrowing from
 * 32 to 16 bits. A test describes its input as a plain Grid, turns it into a surface with
 * MakeSurface, runs the operation and reads cells back with H and I. Heights are raw integers that
 * mean offset.z + raw * scale.z, and the lowest integer of the type marks a cell without data.
 * Expected values are mostly worked out by hand; one test instead recomputes random cases in world
 * heights.
 */
#include <QdkVisionLib/Arithmetic/Arithmetic.h>

#include <Qo/QoException.h>
#include <kApi/kArray2.h>
#include <kApi/kObject.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// Marks a null cell in a 16-bit height layer. Real heights therefore span -32767..32767.
const short N = -32768;

// Plain description of a surface. Cells are stored row by row, so row r, column c is at r *
// columns + c, and both vectors must hold rows * columns values when they are filled.
struct Grid
{
    int rows, columns;
    kPoint3d64f offset, scale;
    std::vector<short> heights;
    std::vector<unsigned char> intensity;   // empty: no layer 1
};

// Layer 0 receives the 16-bit heights and layer 1, if there is one, the byte intensities. The
// helper returns a value, so it has to use EXPECT: the ASSERT macros need a void function.
Qvl::Surface MakeSurface(const Grid& g)
{
    Qvl::Surface s;
    s.offset = g.offset;
    s.scale = g.scale;
    s.layers.resize(g.intensity.empty() ? 1 : 2);
    EXPECT_EQ(kArray2_Construct(s.layers[0].Ref(), kTypeOf(k16s), g.rows, g.columns, kNULL), kOK);
    // Copies as many values as the vector holds, as one unbroken run, so a vector longer than rows
    // * columns would write past the array.
    std::copy(g.heights.begin(), g.heights.end(), (short*)kArray2_Data(s.layers[0].Get()));
    if (!g.intensity.empty())
    {
        EXPECT_EQ(kArray2_Construct(s.layers[1].Ref(), kTypeOf(k8u), g.rows, g.columns, kNULL), kOK);
        std::copy(g.intensity.begin(), g.intensity.end(), (unsigned char*)kArray2_Data(s.layers[1].Get()));
    }
    return s;
}

Grid Constant(int rows, int columns, short h, kPoint3d64f offset = {0, 0, 0}, kPoint3d64f scale = {1, 1, 1},
              int intensity = -1)
{
    Grid g{rows, columns, offset, scale, std::vector<short>((size_t)rows * columns, h), {}};
    // The default of -1 means no intensity layer at all, which differs from a layer filled with 0.
    if (intensity >= 0) g.intensity.assign((size_t)rows * columns, (unsigned char)intensity);
    return g;
}

// Dimension 0 counts rows and dimension 1 columns. These helpers index layers[0] directly, so a
// test first makes sure that the result has layers.
int Rows(const Qvl::Surface& s) { return (int)kArray2_Length(s.layers[0].Get(), 0); }
int Columns(const Qvl::Surface& s) { return (int)kArray2_Length(s.layers[0].Get(), 1); }
short H(const Qvl::Surface& s, int r, int c) { return *(short*)kArray2_At(s.layers[0].Get(), r, c); }
// Valid only for a surface with two layers.
unsigned char I(const Qvl::Surface& s, int r, int c) { return *(unsigned char*)kArray2_At(s.layers[1].Get(), r, c); }

/* A 32-bit surface of one row holding `values`. */
Qvl::Surface Wide(const std::vector<int>& values, double offsetZ, double scaleZ)
{
    // x and y are fixed at offset 0 and step 1, since the conversion tests vary nothing but the z
    // frame.
    Qvl::Surface s;
    s.offset = {0, 0, offsetZ};
    s.scale = {1, 1, scaleZ};
    s.layers.resize(1);
    EXPECT_EQ(kArray2_Construct(s.layers[0].Ref(), kTypeOf(k32s), 1, values.size(), kNULL), kOK);
    std::copy(values.begin(), values.end(), (int*)kArray2_Data(s.layers[0].Get()));
    return s;
}

// Turns a thrown Qo::Exception into its status and a normal return into kOK. An exception of
// another type passes through and fails the test.
template <typename F>
int StatusOf(F&& f)
{
    try
    {
        f();
    }
    catch (const Qo::Exception& e)
    {
        return e.Status();
    }
    return kOK;
}
}

/* ---- pixel operations -------------------------------------------------------------------------- */

TEST(ArithmeticPixel, IntensitiesSaturateOrFloor)
{
    struct Case { Qvl::ArithmeticOperator op; unsigned char a, b, expected; };
    // The sums need more than a byte on the way: 200 + 100 = 300 is cut to 255, 100 - 200 stops at
    // 0, and 255 + 254 = 509 halves to 254 with the remainder dropped.
    const Case cases[] = {
        {Qvl::Add, 200, 100, 255}, {Qvl::Add, 20, 30, 50},
        {Qvl::Subtract, 100, 200, 0}, {Qvl::Subtract, 200, 100, 100},
        {Qvl::Average, 255, 254, 254}, {Qvl::Average, 3, 4, 3},
        {Qvl::Add, 255, 255, 255},   // 255 is an ordinary intensity here
    };
    for (const Case& c : cases)
    {
        auto op = Qvl::ArithmeticsPixelOperationFactory::Create<unsigned char>(c.op);
        unsigned char out = 0;
        op->Apply(c.a, c.b, &out);
        EXPECT_EQ(out, c.expected) << c.op << " " << (int)c.a << " " << (int)c.b;
    }
}

TEST(ArithmeticPixel, HeightsAreRawInTheFirstOperandsFrame)
{
    // scale 0.25, a at offset 1.0, b at offset 2.0: zA = 1 + a / 4, zB = 2 + b / 4, raw = (f - 1) * 4.
    struct Case { Qvl::ArithmeticOperator op; short a, b; int expected; };
    // Traced for the truncated rows: 0 and 1 are 1.0 and 2.25, mean 1.625, raw 2.5, stored as 2.
    // -10 and -1 are -1.5 and 1.75, mean 0.125, raw -3.5, stored as -3. A lone operand is limited
    // to the 16-bit range: 32767 of b would be 32771 in a's frame.
    const Case cases[] = {
        {Qvl::Add, 100, 50, 158},          // (26 + 14.5 - 1) * 4
        {Qvl::Subtract, 100, 50, 42},      // (26 - 14.5 - 1) * 4
        {Qvl::Average, 100, 50, 77},       // (20.25 - 1) * 4
        {Qvl::Average, 0, 1, 2},           // 2.5 truncated
        {Qvl::Average, -10, -1, -3},       // -3.5 truncated toward zero
        {Qvl::Add, N, N, INT_MIN},
        {Qvl::Add, 100, N, 100},           // a alone is already in a's frame
        {Qvl::Add, N, 50, 54},             // b alone moved into a's frame: (14.5 - 1) * 4
        {Qvl::Subtract, N, 50, 54},        // and not negated
        {Qvl::Add, N, 32767, 32767},       // saturated inside the 16-bit data range
        {Qvl::Add, N, -32767, -32763},
    };
    for (const Case& c : cases)
    {
        auto op = Qvl::ArithmeticsPixelOperationFactory::Create<short>(c.op);
        // A new operation starts with scale 1 and both offsets 0. This has to be read before the
        // setters below change it.
        EXPECT_EQ(op->scale, 1.0);
        EXPECT_EQ(op->offsetA, 0.0);
        EXPECT_EQ(op->offsetB, 0.0);
        op->setScale(0.25);
        op->setOffset(1.0, 2.0);
        // The result is an int because a sum can exceed 16 bits and because null is INT_MIN at
        // this width, which keeps -32768 free as a height.
        int out = 0;
        op->Apply(c.a, c.b, &out);
        EXPECT_EQ(out, c.expected) << c.op << " " << c.a << " " << c.b;
    }
}

TEST(ArithmeticPixel, FactoryRefusesUnknownOperator)
{
    // The other tests cast 0, 1 and 2 to an operator, so 3 is the first value past them. Both
    // pixel types are tried, since the factory is a template.
    EXPECT_EQ(StatusOf([] { Qvl::ArithmeticsPixelOperationFactory::Create<short>((Qvl::ArithmeticOperator)3); }),
              kERROR_UNSUPPORTED);
    EXPECT_EQ(StatusOf([] { Qvl::ArithmeticsPixelOperationFactory::Create<unsigned char>((Qvl::ArithmeticOperator)3); }),
              kERROR_UNSUPPORTED);
    // StatusOf keeps nothing but the status, so the call is repeated here to look at the function
    // and file names the exception carries.
    try
    {
        Qvl::ArithmeticsPixelOperationFactory::Create<short>((Qvl::ArithmeticOperator)3);
    }
    catch (const Qo::Exception& e)
    {
        EXPECT_STREQ(e.Function(), "Create");
        EXPECT_STREQ(e.File(), "QdkVisionLib/Arithmetic/Arithmetic");
    }
}

/* ---- grid ---------------------------------------------------------------------------------------- */

TEST(ArithmeticBoundaries, IntersectionAndUnionOfTwoGrids)
{
    // A: 10 x 5 cells of 0.5 mm from (0, 0), spanning x 0..5, y 0..2.5; B: 4 x 4 from (2, 1), x 2..4, y 1..3.
    const kPoint3d64f scale{0.5, 0.5, 1}, a{0, 0, 0}, b{2, 1, 0};
    struct Case { Qvl::ArithmeticLogic logic; unsigned rows, columns; double xMin, xMax, yMin, yMax; int cA, rA, cB, rB; };
    // Intersection: x 2..4 is 2 / 0.5 = 4 columns and y 1..2.5 is 3 rows, starting at column 4,
    // row 2 of A. Union: 10 columns and 6 rows from (0, 0), which lies 4 columns and 2 rows before
    // B's first cell, hence the negative starts.
    const Case cases[] = {
        {Qvl::Intersection, 3, 4, 2, 4, 1, 2.5, 4, 2, 0, 0},
        {Qvl::Union, 6, 10, 0, 5, 0, 3, 0, 0, -4, -2},
    };
    for (const Case& c : cases)
    {
        // Preset to 99, a value no case expects, so that an output left unwritten is noticed.
        unsigned rows = 99, columns = 99;
        double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
        int cA = 99, rA = 99, cB = 99, rB = 99;
        // Sizes go in as columns, then rows, A before B. The last four pointers are optional
        // outputs, and null skips them.
        Qvl::Arithmetics::getBoundaries(c.logic, &scale, &a, &b, 10, 5, 4, 4, &rows, &columns, &xMin, &xMax, &yMin,
                                        &yMax, &cA, &rA, &cB, &rB, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(columns, c.columns);
        EXPECT_DOUBLE_EQ(xMin, c.xMin);
        EXPECT_DOUBLE_EQ(xMax, c.xMax);
        EXPECT_DOUBLE_EQ(yMin, c.yMin);
        EXPECT_DOUBLE_EQ(yMax, c.yMax);
        EXPECT_EQ(cA, c.cA);
        EXPECT_EQ(rA, c.rA);
        EXPECT_EQ(cB, c.cB);
        EXPECT_EQ(rB, c.rB);
    }

    // Any other logic keeps the bounds it is handed.
    unsigned rows = 0, columns = 0;
    // Here the bounds are input. x 1..3 gives 4 columns and y 0.5..1.5 gives 2 rows; the start
    // column is 1 / 0.5 = 2 in A and (1 - 2) / 0.5 = -2 in B.
    double xMin = 1, xMax = 3, yMin = 0.5, yMax = 1.5;
    int cA, rA, cB, rB;
    Qvl::Arithmetics::getBoundaries((Qvl::ArithmeticLogic)7, &scale, &a, &b, 10, 5, 4, 4, &rows, &columns, &xMin, &xMax,
                                    &yMin, &yMax, &cA, &rA, &cB, &rB, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(columns, 4u);
    EXPECT_EQ(rows, 2u);
    EXPECT_EQ(cA, 2);
    EXPECT_EQ(cB, -2);
}

TEST(ArithmeticBoundaries, DisjointIntersectionHasNoCells)
{
    // A covers x 0..4 and B x 10..14, so the overlap would be -6 cells wide, which an unsigned
    // count must not wrap into a huge number. The rows do overlap, yet the row count has to be 0
    // too.
    const kPoint3d64f scale{1, 1, 1}, a{0, 0, 0}, b{10, 0, 0};
    unsigned rows = 99, columns = 99;
    double xMin, xMax, yMin, yMax;
    int cA, rA, cB, rB;
    Qvl::Arithmetics::getBoundaries(Qvl::Intersection, &scale, &a, &b, 4, 4, 4, 4, &rows, &columns, &xMin, &xMax, &yMin,
                                    &yMax, &cA, &rA, &cB, &rB, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(columns, 0u);
}

/* ---- Apply --------------------------------------------------------------------------------------- */

TEST(ArithmeticApply, AddOfTwoEqualGrids)
{
    // 100 + 100 = 200 fits 16 bits, so the result keeps a's z offset of 0 and the raw sum can be
    // read directly.
    Qvl::Surface a = MakeSurface(Constant(2, 2, 100)), b = MakeSurface(Constant(2, 2, 100)), out;
    Qvl::Arithmetics().Apply(Qvl::Add, Qvl::Intersection, a, b, out);
    ASSERT_EQ(out.layers.size(), 1u);
    EXPECT_EQ(kArray2_ItemType(out.layers[0].Get()), kTypeOf(k16s));
    ASSERT_EQ(Rows(out), 2);
    ASSERT_EQ(Columns(out), 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) EXPECT_EQ(H(out, r, c), 200);
    EXPECT_EQ(out.offset.x, 0.0);
    EXPECT_EQ(out.offset.y, 0.0);
    EXPECT_EQ(out.offset.z, 0.0);
}

TEST(ArithmeticApply, NullFirstOperandInSubtract)
{
    Grid ga = Constant(1, 2, 10), gb = Constant(1, 2, 40);
    // Only the first cell of a is null. The second has data in both surfaces and gives 10 - 40 =
    // -30 whichever logic is used.
    ga.heights[0] = N;
    Qvl::Surface a = MakeSurface(ga), b = MakeSurface(gb);

    Qvl::Surface u;
    Qvl::Arithmetics().Apply(Qvl::Subtract, Qvl::Union, a, b, u);
    EXPECT_EQ(H(u, 0, 0), 40);    // b's value, not its negation
    EXPECT_EQ(H(u, 0, 1), -30);

    Qvl::Surface i;
    Qvl::Arithmetics().Apply(Qvl::Subtract, Qvl::Intersection, a, b, i);
    // An intersection needs data from both operands, so the cell that a union fills from b stays
    // null here.
    EXPECT_EQ(H(i, 0, 0), N);
    EXPECT_EQ(H(i, 0, 1), -30);
}

TEST(ArithmeticApply, UnionOfSideBySideSurfaces)
{
    // a covers x 0..2, b x 3..5 (b's z offset 0.5 higher): column 2 is covered by neither.
    Qvl::Surface a = MakeSurface(Constant(2, 2, 10, {0, 0, 0}, {1, 1, 0.01}, 7));
    Qvl::Surface b = MakeSurface(Constant(2, 2, 20, {3, 0, 0.5}, {1, 1, 0.01}, 9));
    Qvl::Surface out;
    Qvl::Arithmetics().Apply(Qvl::Add, Qvl::Union, a, b, out);
    ASSERT_EQ(out.layers.size(), 2u);
    ASSERT_EQ(Rows(out), 2);
    ASSERT_EQ(Columns(out), 5);
    EXPECT_EQ(out.offset.x, 0.0);
    for (int r = 0; r < 2; ++r)
    {
        // A cell covered by one surface takes that surface's height and intensity unchanged,
        // whatever the operator. The gap in column 2 gets a null height and intensity 0.
        EXPECT_EQ(H(out, r, 0), 10);
        EXPECT_EQ(H(out, r, 1), 10);
        EXPECT_EQ(H(out, r, 2), N);
        EXPECT_EQ(H(out, r, 3), 70);   // b's 0.5 + 0.2 mm in a's frame: 0.7 / 0.01
        EXPECT_EQ(H(out, r, 4), 70);
        EXPECT_EQ(I(out, r, 0), 7);
        EXPECT_EQ(I(out, r, 2), 0);
        EXPECT_EQ(I(out, r, 3), 9);
    }
}

TEST(ArithmeticApply, IntensityOnlyWhenBothHaveIt)
{
    Qvl::Surface a = MakeSurface(Constant(2, 2, 1, {0, 0, 0}, {1, 1, 1}, 200));
    Qvl::Surface b = MakeSurface(Constant(2, 2, 1, {0, 0, 0}, {1, 1, 1}, 100));
    // Has heights but no intensity layer, so the result with a must drop a's intensities instead
    // of passing them on.
    Qvl::Surface c = MakeSurface(Constant(2, 2, 1));
    Qvl::Surface ab, ac;
    Qvl::Arithmetics().Apply(Qvl::Add, Qvl::Intersection, a, b, ab);
    ASSERT_EQ(ab.layers.size(), 2u);
    EXPECT_EQ(I(ab, 1, 1), 255);
    Qvl::Arithmetics().Apply(Qvl::Add, Qvl::Intersection, a, c, ac);
    EXPECT_EQ(ac.layers.size(), 1u);
}

TEST(ArithmeticApply, NullFromOneSurfaceStaysNullThroughRecentring)
{
    // Overlap cells sum to 60000 and force a re-centring; a's own null cell must not become data.
    Grid ga = Constant(1, 4, 30000), gb = Constant(1, 2, 30000, {2, 0, 0});
    // a covers columns 0 to 3 and b columns 2 and 3. The sum cells therefore read null, 30000,
    // 60000, 60000, and 60000 exceeds the 16-bit limit of 32767.
    ga.heights[0] = N;
    Qvl::Surface a = MakeSurface(ga), b = MakeSurface(gb), out;
    Qvl::Arithmetics().Apply(Qvl::Add, Qvl::Union, a, b, out);
    ASSERT_EQ(Columns(out), 4);
    EXPECT_NE(out.offset.z, 0.0);
    EXPECT_EQ(H(out, 0, 0), N);
    // 30000 and 60000 around their middle 45000.
    EXPECT_EQ(out.offset.z, 45000.0);
    EXPECT_EQ(H(out, 0, 1), -15000);
    EXPECT_EQ(H(out, 0, 2), 15000);
}

TEST(ArithmeticApply, ErrorsComeBeforeTheResultIsMade)
{
    struct Case { const char* what; int status; };
    Qvl::Surface good = MakeSurface(Constant(2, 2, 1, {5, 6, 7}, {1, 1, 1}));
    Qvl::Surface empty;
    // Has a layer entry but no array in it, which must count as empty just like a surface without
    // layers.
    Qvl::Surface nullLayer;
    nullLayer.scale = {1, 1, 1};
    nullLayer.offset = {0, 0, 0};
    nullLayer.layers.resize(1);
    Qvl::Surface otherX = MakeSurface(Constant(2, 2, 1, {0, 0, 0}, {1.001, 1, 1}));
    Qvl::Surface zeroZ = MakeSurface(Constant(2, 2, 1, {0, 0, 0}, {1, 1, 0}));
    Qvl::Surface nanZ = MakeSurface(Constant(2, 2, 1, {0, 0, 0}, {1, 1, std::nan("")}));
    // Off by 1e-9, well inside the tolerance of 2^-23 (about 1.2e-7), whereas otherX is off by
    // 0.001 and must be refused.
    Qvl::Surface nearly = MakeSurface(Constant(2, 2, 1, {0, 0, 0}, {1 + 1e-9, 1, 1}));

    struct Pair { Qvl::Surface* a; Qvl::Surface* b; Qvl::ArithmeticOperator op; int status; const char* message; };
    // The last pair does not overlap: good starts at x 5 and nearly ends at x 2. The unknown
    // operator must still be reported, so it has to be noticed before the empty intersection ends
    // the work.
    const Pair pairs[] = {
        {&good, &empty, Qvl::Add, kERROR_PARAMETER, "Empty Data"},
        {&empty, &good, Qvl::Add, kERROR_PARAMETER, "Empty Data"},
        {&good, &nullLayer, Qvl::Add, kERROR_PARAMETER, "Empty Data"},
        {&good, &otherX, Qvl::Add, kERROR_MISMATCH, ""},
        {&good, &zeroZ, Qvl::Add, kERROR_MISMATCH, ""},
        {&good, &nanZ, Qvl::Add, kERROR_MISMATCH, ""},
        {&good, &nearly, (Qvl::ArithmeticOperator)3, kERROR_UNSUPPORTED, ""},
    };
    for (const Pair& p : pairs)
    {
        // A new result for each pair, so nothing left by the previous one can hide a change.
        Qvl::Surface out;
        int status = kOK;
        std::string message;
        try
        {
            Qvl::Arithmetics().Apply(p.op, Qvl::Intersection, *p.a, *p.b, out);
        }
        catch (const Qo::Exception& e)
        {
            status = e.Status();
            message = e.Message();
            // An unknown operator is refused inside the factory, so the exception names Create;
            // the other errors come from Apply itself.
            EXPECT_STREQ(e.Function(), p.status == kERROR_UNSUPPORTED ? "Create" : "Apply");
        }
        EXPECT_EQ(status, p.status);
        EXPECT_EQ(message, p.message);
        // After an error the output has no layers although its scale and offset are already filled
        // in. Callers have to look at the layers to know whether there is a result.
        EXPECT_TRUE(out.layers.empty());
        EXPECT_EQ(out.scale.x, p.a->scale.x);   // scale and offset are a's already
        EXPECT_EQ(out.offset.z, p.a->offset.z);
    }

    // Scales within 2^-23 of each other are the same.
    Qvl::Surface out;
    // Uses a union because these two grids are apart and their intersection would give no layers
    // even with matching scales.
    Qvl::Arithmetics().Apply(Qvl::Add, Qvl::Union, good, nearly, out);
    EXPECT_EQ(out.layers.size(), 1u);
}

TEST(ArithmeticApply, DisjointIntersectionGivesEmptyResult)
{
    Qvl::Surface a = MakeSurface(Constant(3, 3, 1)), b = MakeSurface(Constant(3, 3, 1, {10, 0, 0})), out, masked;
    Qvl::Arithmetics().Apply(Qvl::Add, Qvl::Intersection, a, b, out);
    // No overlap is not an error: the call returns normally and the result has no layers, rather
    // than arrays of size zero.
    EXPECT_TRUE(out.layers.empty());
    Qvl::Arithmetics().ApplyMask(a, b, masked);
    EXPECT_TRUE(masked.layers.empty());
}

TEST(ArithmeticApply, LargeGridsBeyondSixteenBitIndices)
{
    // 40000 columns, and b 40000 cells to the right: the counters and start indices are int.
    Grid ga = Constant(1, 40000, 1), gb = Constant(1, 10, 5, {40000, 0, 0});
    // Marks a's last cell, so the seam between 39999 and 40000 shows whether both surfaces land on
    // the right columns. An index kept in 16 bits would have wrapped at 32768.
    ga.heights[39999] = 3;
    Qvl::Surface a = MakeSurface(ga), b = MakeSurface(gb), out;
    Qvl::Arithmetics().Apply(Qvl::Add, Qvl::Union, a, b, out);
    ASSERT_EQ(Columns(out), 40010);
    EXPECT_EQ(H(out, 0, 0), 1);
    EXPECT_EQ(H(out, 0, 39999), 3);
    EXPECT_EQ(H(out, 0, 40000), 5);
    EXPECT_EQ(H(out, 0, 40009), 5);
}

/* Every cell against a direct evaluation in world heights, over random placements. */
/* Surfaces of different z steps: b's raw heights are read with b's own step. Steps that are
 * binary fractions keep every height exact. */
TEST(ArithmeticApply, ReadsEachOperandWithItsOwnZScale)
{
    // a: 0.25 mm per unit at z 0; b: 0.5 mm per unit at z 0.5. a raw 4 = 1.0 mm, b raw 3 = 2.0 mm.
    Qvl::Surface a = MakeSurface(Constant(1, 2, 4, {0, 0, 0}, {1, 1, 0.25}));
    Grid gb = Constant(1, 2, 3, {0, 0, 0.5}, {1, 1, 0.5});
    // Leaves one cell where a stands alone and one where both have data, so each case checks both.
    gb.heights[0] = N;
    Qvl::Surface b = MakeSurface(gb);
    struct Case { Qvl::ArithmeticOperator op; Qvl::ArithmeticLogic logic; short first, second; };
    // In a's step of 0.25 mm, 3.0 mm is 12 units, -1.0 mm is -4 and 1.5 mm is 6. Reading b with
    // a's step would make its raw 3 mean 1.25 mm instead of 2.0.
    const Case cases[] = {
        {Qvl::Add, Qvl::Intersection, N, 12},        // 1.0 + 2.0 mm
        {Qvl::Subtract, Qvl::Intersection, N, -4},   // 1.0 - 2.0 mm
        {Qvl::Average, Qvl::Union, 4, 6},            // a alone where b is null; 1.5 mm
    };
    for (const Case& c : cases)
    {
        Qvl::Surface out;
        Qvl::Arithmetics().Apply(c.op, c.logic, a, b, out);
        ASSERT_EQ(Columns(out), 2);
        // The result takes its z step and offset from the first operand, so swapping the operands
        // changes the raw numbers.
        EXPECT_EQ(out.scale.z, 0.25);
        EXPECT_EQ(out.offset.z, 0.0);
        EXPECT_EQ(H(out, 0, 0), c.first) << c.op;
        EXPECT_EQ(H(out, 0, 1), c.second) << c.op;
    }
    // Subtract on a union where a is null gives +b in a's frame: 2.0 mm is 8 units.
    Grid ga = Constant(1, 2, 4, {0, 0, 0}, {1, 1, 0.25});
    // Now a is null where b has data and the other way round, so each result cell comes from a
    // single surface.
    ga.heights[1] = N;
    Qvl::Surface nullA = MakeSurface(ga), out;
    Qvl::Arithmetics().Apply(Qvl::Subtract, Qvl::Union, nullA, b, out);
    EXPECT_EQ(H(out, 0, 0), 4);
    EXPECT_EQ(H(out, 0, 1), 8);
}

// Builds two random surfaces, applies an operation and recomputes the result cell by cell in world
// heights, without using the code under test. Raw values are not compared, because a re-centring
// may move the z offset.
TEST(ArithmeticApply, MatchesWorldHeightReference)
{
    std::mt19937 rng(7);
    const double sz = 0.01;
    // Operator and logic repeat after 6 trials, large heights after 5 and the z steps after 4, so
    // 60 trials is the shortest run that pairs each with the others.
    for (int trial = 0; trial < 60; ++trial)
    {
        const bool high = trial % 5 == 4;   // large heights: Add then needs a re-centring
        std::uniform_int_distribution<int> size(1, 12), shift(-6, 6), height(high ? 0 : -10000, high ? 30000 : 10000),
            zshift(-300, 300), inten(0, 255), coin(0, 9);
        // b's z step: a's, twice it or 0.4 of it.
        const double szOf[2] = {sz, high ? sz : trial % 4 == 1 ? 2 * sz : trial % 4 == 2 ? 0.4 * sz : sz};
        Grid g[2];
        for (int k = 0; k < 2; ++k)
        {
            Grid& x = g[k];
            x.rows = size(rng);
            x.columns = size(rng);
            x.scale = {0.5, 0.25, szOf[k]};
            // Offsets are whole multiples of the cell size, so the cells of both grids fall on one
            // common lattice.
            x.offset = {shift(rng) * 0.5, shift(rng) * 0.25, zshift(rng) * sz};
            // This k counts cells and hides the surface index of the outer loop; x was bound
            // before and still names the right grid.
            for (int k = 0; k < x.rows * x.columns; ++k)
            {
                // About one cell in ten is null. The random heights start at -10000 or above, so
                // they never produce the null value by chance.
                x.heights.push_back(coin(rng) == 0 ? N : (short)height(rng));
                x.intensity.push_back((unsigned char)inten(rng));
            }
        }
        const auto op = (Qvl::ArithmeticOperator)(trial % 3);
        const auto logic = (Qvl::ArithmeticLogic)((trial / 3) % 2);
        Qvl::Surface a = MakeSurface(g[0]), b = MakeSurface(g[1]), out;
        Qvl::Arithmetics().Apply(op, logic, a, b, out);

        // The lattice of cells, in cells of 0.5 x 0.25 mm.
        int c0[2], r0[2];
        for (int k = 0; k < 2; ++k)
        {
            c0[k] = (int)std::lround(g[k].offset.x / 0.5);
            r0[k] = (int)std::lround(g[k].offset.y / 0.25);
        }
        int x0, x1, y0, y1;
        if (logic == Qvl::Intersection)
        {
            // Ranges are half open. A grid from -2 with 5 columns covers -2..3 and one from 1 with
            // 4 columns covers 1..5, so the intersection is 1..3 and the union -2..5.
            x0 = std::max(c0[0], c0[1]);
            x1 = std::min(c0[0] + g[0].columns, c0[1] + g[1].columns);
            y0 = std::max(r0[0], r0[1]);
            y1 = std::min(r0[0] + g[0].rows, r0[1] + g[1].rows);
        }
        else
        {
            x0 = std::min(c0[0], c0[1]);
            x1 = std::max(c0[0] + g[0].columns, c0[1] + g[1].columns);
            y0 = std::min(r0[0], r0[1]);
            y1 = std::max(r0[0] + g[0].rows, r0[1] + g[1].rows);
        }
        // Can happen for an intersection only, since sizes start at 1 and a union therefore has at
        // least one cell.
        if (x1 <= x0 || y1 <= y0)
        {
            EXPECT_TRUE(out.layers.empty()) << trial;
            continue;
        }
        ASSERT_EQ(out.layers.size(), 2u) << trial;
        ASSERT_EQ(Columns(out), x1 - x0) << trial;
        ASSERT_EQ(Rows(out), y1 - y0) << trial;
        EXPECT_NEAR(out.offset.x, x0 * 0.5, 1e-12);
        EXPECT_NEAR(out.offset.y, y0 * 0.25, 1e-12);

        for (int y = y0; y < y1; ++y)
        {
            for (int x = x0; x < x1; ++x)
            {
                bool in[2];
                short h[2];
                unsigned char it[2];
                double z[2];
                for (int k = 0; k < 2; ++k)
                {
                    // From lattice position to the grid's own column and row. The range test must
                    // come before the vectors are indexed.
                    const int c = x - c0[k], r = y - r0[k];
                    in[k] = c >= 0 && c < g[k].columns && r >= 0 && r < g[k].rows;
                    // Outside the grid the height counts as null. The flag in[k] is kept as well,
                    // because intensities treat an uncovered cell differently from a covered null
                    // one.
                    h[k] = in[k] ? g[k].heights[(size_t)r * g[k].columns + c] : N;
                    it[k] = in[k] ? g[k].intensity[(size_t)r * g[k].columns + c] : 0;
                    // Has no meaning for a null height, so the code below uses it only after
                    // checking for null.
                    z[k] = g[k].offset.z + h[k] * szOf[k];
                }
                bool valid = false;
                double zr = 0;
                int ir = 0;
                const bool nullA = h[0] == N, nullB = h[1] == N;
                if (in[0] && in[1])
                {
                    const int sum = it[0] + it[1], diff = it[0] - it[1];
                    ir = op == Qvl::Add ? std::min(sum, 255) : op == Qvl::Subtract ? std::max(diff, 0) : sum / 2;
                    // In an intersection a null height in either surface clears the intensity too.
                    // A union keeps the combined intensity even where both heights are null.
                    if (logic == Qvl::Intersection && (nullA || nullB)) ir = 0;
                    if (!nullA && !nullB)
                    {
                        valid = true;
                        zr = op == Qvl::Add ? z[0] + z[1] : op == Qvl::Subtract ? z[0] - z[1] : (z[0] + z[1]) / 2;
                    }
                    else if (logic == Qvl::Union && (!nullA || !nullB))
                    {
                        // The remaining surface passes through as it is: no halving for Average
                        // and no change of sign when Subtract has b alone.
                        valid = true;
                        zr = nullA ? z[1] : z[0];
                    }
                }
                else if (logic == Qvl::Union && (in[0] || in[1]))
                {
                    const int k = in[0] ? 0 : 1;
                    // With one surface covering the cell, its intensity is taken even if its
                    // height there is null.
                    ir = it[k];
                    valid = h[k] != N;
                    zr = z[k];
                }
                const short got = H(out, y - y0, x - x0);
                // Compared before the null cells are skipped, so their intensities are checked as
                // well.
                EXPECT_EQ(I(out, y - y0, x - x0), ir) << trial << " at " << x << "," << y;
                if (!valid)
                {
                    EXPECT_EQ(got, N) << trial << " at " << x << "," << y;
                    continue;
                }
                ASSERT_NE(got, N) << trial << " at " << x << "," << y;
                // Truncating to a whole unit loses less than one z step, which sets the tolerance;
                // the factor 1 + 1e-9 leaves room for rounding in the doubles. Using out.offset.z
                // makes the check hold after a re-centring too.
                EXPECT_NEAR(out.offset.z + got * out.scale.z, zr, sz * (1 + 1e-9)) << trial << " at " << x << "," << y;
            }
        }
    }
}

/* ---- ApplyMask ----------------------------------------------------------------------------------- */

TEST(ArithmeticMask, KeepsFirstWhereMaskHasData)
{
    Grid ga = Constant(2, 3, 0, {0, 0, 0}, {1, 1, 0.5}, 0);
    for (int k = 0; k < 6; ++k)
    {
        // Different values in each cell, so a result read from the wrong column or row is
        // recognised. The heights are 0, 10, 20 in row 0 and 30, 40, 50 in row 1.
        ga.heights[k] = (short)(10 * k);
        ga.intensity[k] = (unsigned char)(k + 1);
    }
    ga.heights[1] = N;
    // The mask starts one column in, with another z frame and its own intensities.
    Grid gm = Constant(2, 3, 7, {1, 0, 100}, {1, 1, 3}, 200);
    gm.heights[4] = N;   // row 1, column 1 of the mask = a's column 2
    Qvl::Surface a = MakeSurface(ga), mask = MakeSurface(gm), out;
    Qvl::Arithmetics().ApplyMask(a, mask, out);
    ASSERT_EQ(out.layers.size(), 2u);
    ASSERT_EQ(Rows(out), 2);
    ASSERT_EQ(Columns(out), 2);
    EXPECT_EQ(out.offset.x, 1.0);
    // The z frame is a's. The mask's offset 100, step 3 and intensity 200 must leave no trace,
    // since it only decides which cells stay.
    EXPECT_EQ(out.offset.z, 0.0);
    EXPECT_EQ(out.scale.z, 0.5);
    EXPECT_EQ(H(out, 0, 0), N);   // a null
    EXPECT_EQ(I(out, 0, 0), 0);
    // Result column 1 is a's column 2, cell 2 of the row-by-row order, with height 20 and
    // intensity 3. Row 1, column 0 is cell 4, with 40 and 5.
    EXPECT_EQ(H(out, 0, 1), 20);
    EXPECT_EQ(I(out, 0, 1), 3);
    EXPECT_EQ(H(out, 1, 0), 40);
    EXPECT_EQ(I(out, 1, 0), 5);
    EXPECT_EQ(H(out, 1, 1), N);   // mask null
    EXPECT_EQ(I(out, 1, 1), 0);
}

TEST(ArithmeticMask, NullMaskGivesNullResult)
{
    Qvl::Surface a = MakeSurface(Constant(3, 4, 12)), mask = MakeSurface(Constant(3, 4, N)), out;
    Qvl::Arithmetics().ApplyMask(a, mask, out);
    // Overlapping grids without a single masked-in cell still give arrays of full size, filled
    // with nulls. The missing layers of a disjoint pair are a different result.
    ASSERT_EQ(Rows(out), 3);
    ASSERT_EQ(Columns(out), 4);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(H(out, r, c), N);
}

TEST(ArithmeticMask, Errors)
{
    // The y steps are 1 and 2, so the cells do not line up and the mask cannot be applied.
    Qvl::Surface a = MakeSurface(Constant(2, 2, 1)), empty, otherY = MakeSurface(Constant(2, 2, 1, {0, 0, 0}, {1, 2, 1}));
    Qvl::Surface out;
    EXPECT_EQ(StatusOf([&] { Qvl::Arithmetics().ApplyMask(a, empty, out); }), kERROR_PARAMETER);
    EXPECT_EQ(StatusOf([&] { Qvl::Arithmetics().ApplyMask(a, otherY, out); }), kERROR_MISMATCH);
    // A mask in another z frame is fine.
    Qvl::Surface otherZ = MakeSurface(Constant(2, 2, 1, {0, 0, 4}, {1, 1, 9}));
    EXPECT_EQ(StatusOf([&] { Qvl::Arithmetics().ApplyMask(a, otherZ, out); }), kOK);
}

/* ---- back to 16 bits ------------------------------------------------------------------------------ */

TEST(ArithmeticConvert, RecentringAndClamping)
{
    // Null at 32 bits. The conversion must turn it into -32768 and leave it out when it looks for
    // the smallest and largest height.
    const int M = INT_MIN;
    struct Case
    {
        const char* what;
        std::vector<int> in;
        double offsetZ;                 // expected, from 2.0 with scale 0.5
        std::vector<short> out;
    };
    // A new offset is the old one plus middle * scale, as in 2.0 + 100005 * 0.5. Heights -40000
    // and 40000 have the middle 0, so the offset stays and both are clamped to 32767 in size. Two
    // values near INT_MAX add up beyond 32 bits before they are halved. With nulls alone there is
    // no middle, and the offset remains.
    const Case cases[] = {
        {"in range", {-100, 0, 32767, M}, 2.0, {-100, 0, 32767, N}},
        {"-32768 is data, not null", {-32768, 5}, 2.0, {-32767, 5}},
        {"symmetric span", {-40000, 0, 40000}, 2.0, {-32767, 0, 32767}},
        {"shifted span", {100000, 100005, 100010, M}, 2.0 + 100005 * 0.5, {-5, 0, 5, N}},
        {"extremes, middle in 64 bits", {INT_MAX, INT_MAX - 10}, 2.0 + 2147483642.0 * 0.5, {5, -5}},
        {"only nulls", {M, M}, 2.0, {N, N}},
    };
    for (const Case& c : cases)
    {
        Qvl::Surface in = Wide(c.in, 2.0, 0.5);
        Qvl::Surface out = Qvl::Arithmetics::ConvertSurface32sTo16s(in);
        EXPECT_EQ(out.offset.z, c.offsetZ) << c.what;
        EXPECT_EQ(out.scale.z, 0.5) << c.what;
        ASSERT_EQ(kArray2_ItemType(out.layers[0].Get()), kTypeOf(k16s));
        for (size_t k = 0; k < c.out.size(); ++k) EXPECT_EQ(H(out, 0, (int)k), c.out[k]) << c.what << " " << k;
    }
}

TEST(ArithmeticConvert, SharesIntensityAndRefusesOtherTypes)
{
    Qvl::Surface in = Wide({1, 2}, 0, 1);
    in.layers.resize(2);
    ASSERT_EQ(kArray2_Construct(in.layers[1].Ref(), kTypeOf(k8u), 1, 2, kNULL), kOK);
    // Taken before the conversion, because the test looks at the change in the count and not at
    // its absolute value.
    const k32s before = kObject_RefCount(in.layers[1].Get());
    {
        // The block ends out's life before the last count is read, which shows that the shared
        // reference is released again.
        Qvl::Surface out = Qvl::Arithmetics::ConvertSurface32sTo16s(in);
        EXPECT_EQ(out.layers[1].Get(), in.layers[1].Get());
        EXPECT_EQ(kObject_RefCount(in.layers[1].Get()), before + 1);
    }
    EXPECT_EQ(kObject_RefCount(in.layers[1].Get()), before);

    // Already 16 bits wide. It is refused, not passed through, with the same status as a surface
    // without layers.
    Qvl::Surface narrow = MakeSurface(Constant(1, 2, 0));
    Qvl::Surface none;
    EXPECT_EQ(StatusOf([&] { Qvl::Arithmetics::ConvertSurface32sTo16s(narrow); }), kERROR_PARAMETER);
    EXPECT_EQ(StatusOf([&] { Qvl::Arithmetics::ConvertSurface32sTo16s(none); }), kERROR_PARAMETER);
}

TEST(ArithmeticConvert, FailedConstructionThrowsWithItsStatus)
{
    // The operands come before the fault is armed, because MakeSurface calls kArray2_Construct too
    // and would meet the failure itself.
    Qvl::Surface a = MakeSurface(Constant(2, 2, 1)), b = MakeSurface(Constant(2, 2, 1)), out;
    kFault_Reset();
    kFault_Arm("kArray2_Construct", 1, kERROR_MEMORY);
    int status = kOK;
    std::string function;
    try
    {
        Qvl::Arithmetics().Apply(Qvl::Add, Qvl::Union, a, b, out);
    }
    catch (const Qo::Exception& e)
    {
        status = e.Status();
        function = e.Function();
    }
    kFault_Reset();
    // The status of the failed construction reaches the caller unchanged, under the name of Apply,
    // and out has no layers as after the other errors.
    EXPECT_EQ(status, kERROR_MEMORY);
    EXPECT_EQ(function, "Apply");
    EXPECT_TRUE(out.layers.empty());
}
