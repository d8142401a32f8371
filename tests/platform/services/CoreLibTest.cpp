/*
 * Checks the core library's timer, random numbers, log, median, float tests and matrix routines
 * against values worked out by hand or properties that must hold. The timer and log tests replace
 * process-wide hooks in the library and put the originals back, so that other tests find the
 * defaults. The matrix tests build their arrays with a small helper, and each test destroys the
 * arrays it made. Output arguments often start with a wrong size or value, so that a correct one
 * must come from the call.
 */
#include <kApi/kApi.h>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
/* ---- timer ---------------------------------------------------------------------------- */

k64u fakeTicks = 0;
// Time stands still unless a test writes fakeTicks, so readings can be compared exactly.
k64u FakeQuery() { return fakeTicks; }

// Saves the three timer globals and restores them in TearDown, which GoogleTest runs even after a
// fatal assertion. The test of the defaults relies on this, as it may run after one that changed
// them.
class TimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        query = xkCoreLib_timerQueryFx;
        multiplier = xkCoreLib_timerMultiplier;
        divider = xkCoreLib_timerDivider;
    }
    void TearDown() override
    {
        xkCoreLib_timerQueryFx = query;
        xkCoreLib_timerMultiplier = multiplier;
        xkCoreLib_timerDivider = divider;
    }
    kTimerQueryFx query;
    k64u multiplier, divider;
};

// The product is formed first, then divided: 5000 * 3 = 15000, and 15000 / 2 = 7500. In the
// wrapping case (2^63 + 5) * 2 is 2^64 + 10, of which 64 bits keep 10.
TEST_F(TimerTest, ReadingIsTicksTimesMultiplierOverDivider)
{
    struct Case { k64u ticks, multiplier, divider, expected; };
    const Case cases[] = {
        {5000, 3, 2, 7500},
        {7, 1, 2, 3},                                   /* integer division */
        {(1ull << 63) + 5, 2, 1, 10},                   /* the product wraps in 64 bits */
        {123, 1, 0, 0},                                 /* no divider: no reading */
    };
    xkCoreLib_timerQueryFx = FakeQuery;
    for (const auto& c : cases)
    {
        fakeTicks = c.ticks;
        xkCoreLib_timerMultiplier = c.multiplier;
        xkCoreLib_timerDivider = c.divider;
        EXPECT_EQ(kTimer_Now(), c.expected) << c.ticks;
    }
}

TEST_F(TimerTest, DefaultIsSteadyMicroseconds)
{
    EXPECT_EQ(xkCoreLib_timerMultiplier, 1u);
    EXPECT_EQ(xkCoreLib_timerDivider, 1000u);
    k64u a = kTimer_Now();
    struct timespec pause = {0, 3 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    k64u b = kTimer_Now();
    // A pause of 3 ms must read as at least 3000 microseconds. The upper limit of 3 seconds is
    // wide, so a busy machine does not fail the test.
    EXPECT_GE(b - a, 3000u);
    EXPECT_LT(b - a, 3000000u);
}

/* ---- random --------------------------------------------------------------------------- */

TEST(Random, SeededSequencesRepeat)
{
    auto draw = [](k64u seed) {
        kRandom_Seed(seed);
        std::vector<k32u> v;
        for (int i = 0; i < 100; ++i) v.push_back(kRandom32u());
        return v;
    };
    // The second draw with seed 42 starts after 100 values were already taken, so equality shows
    // that seeding discards the earlier state.
    std::vector<k32u> a = draw(42), b = draw(42), c = draw(43);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    /* Values spread over the whole 32-bit range. */
    k32u lo = ~0u, hi = 0;
    for (k32u v : a) { lo = std::min(lo, v); hi = std::max(hi, v); }
    // Each bound marks an outer sixteenth of the range. Of 100 evenly spread values, all would
    // miss a given one with a chance of about 0.16 percent, and the fixed seed keeps the outcome
    // the same on each run.
    EXPECT_LT(lo, 1u << 28);
    EXPECT_GT(hi, 0xF0000000u);
    kRandom_Seed(7);
    // The size variant stays within 32 bits even where kSize is wider.
    for (int i = 0; i < 1000; ++i) ASSERT_LE(kRandomSize(), 0xFFFFFFFFull);
}

/* ---- log ------------------------------------------------------------------------------ */

std::string captured;
// Matches the handler signature and appends to captured, so a test must clear that string first.
// Text beyond 255 characters is cut by vsnprintf.
kStatus Capture(const kChar* format, va_list args)
{
    char line[256];
    vsnprintf(line, sizeof(line), format, args);
    captured += line;
    return kOK;
}

TEST(Log, HandlerCanBeReplacedAndRestored)
{
    kLogfFx original = xkCoreLib_logfFx;
    ASSERT_NE(original, nullptr);
    ASSERT_EQ(kCoreLib_SetLogfHandler(Capture), kOK);
    EXPECT_EQ(xkCoreLib_logfFx, &Capture);
    captured.clear();
    EXPECT_EQ(kLogf("Exception in %s", "finch_VProcess"), kOK);
    EXPECT_EQ(captured, "Exception in finch_VProcess");
    // A null handler puts the original function back; it does not leave logging without one.
    ASSERT_EQ(kCoreLib_SetLogfHandler(nullptr), kOK);
    EXPECT_EQ(xkCoreLib_logfFx, original);
    EXPECT_EQ(kLogf(nullptr), kERROR_PARAMETER);
}

/* ---- medians and value tests ---------------------------------------------------------- */

TEST(NullMath, Median64f)
{
    // The tables compare this marker with EXPECT_EQ, which works because it equals itself; a NaN
    // would not.
    const double N = k64F_NULL;
    struct Case { const char* name; std::vector<double> values; double expected; };
    const Case cases[] = {
        {"odd", {5, 1, 9, 3, 7}, 5},
        {"even: mean of the middle two", {4, 1, 3, 2}, 2.5},
        {"six values", {6, 1, 5, 2, 4, 3}, 3.5},
        {"nulls ignored", {N, 8, N, 2, 4}, 4},
        {"nulls ignored, even rest", {N, 10, 20}, 15},
        {"all null", {N, N}, N},
        {"none", {}, N},
        {"one", {-3}, -3},
        {"duplicates", {2, 2, 2, 9}, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The function gets a writable pointer, so it works on a copy that is compared with the
        // source afterwards. The empty case must succeed with length 0, while a null pointer with
        // length 3 is refused below.
        std::vector<double> copy = c.values;
        double m = 0;
        ASSERT_EQ(kNullMath_Median64f(copy.data(), copy.size(), &m), kOK);
        EXPECT_EQ(m, c.expected);
        EXPECT_EQ(copy, c.values);   /* input unchanged */
    }
    std::vector<double> many(101);
    // 37 and 101 share no factor, so this yields each of 0 to 100 once in mixed order, and the
    // middle value is 50.
    for (int i = 0; i < 101; ++i) many[i] = (i * 37) % 101;
    double m = 0;
    ASSERT_EQ(kNullMath_Median64f(many.data(), many.size(), &m), kOK);
    EXPECT_EQ(m, 50);
    const double withNan[] = {NAN, 1, 2};
    ASSERT_EQ(kNullMath_Median64f(withNan, 3, &m), kOK);   /* NaN sorts last */
    // Sorted as 1, 2, NaN, the middle element is 2. A NaN thus takes a place in the count, unlike
    // a null, which is dropped.
    EXPECT_EQ(m, 2);
    EXPECT_EQ(kNullMath_Median64f(nullptr, 3, &m), kERROR_PARAMETER);
    EXPECT_EQ(kNullMath_Median64f(withNan, 3, nullptr), kERROR_PARAMETER);
}

TEST(NullMath, IsNanOrInf)
{
    EXPECT_TRUE(k64f_IsNanOrInf(NAN));
    EXPECT_TRUE(k64f_IsNanOrInf(INFINITY));
    EXPECT_TRUE(k64f_IsNanOrInf(-INFINITY));
    EXPECT_FALSE(k64f_IsNanOrInf(0.0));
    EXPECT_FALSE(k64f_IsNanOrInf(-DBL_MAX));
    // A quarter of DBL_MIN is subnormal, yet still finite.
    EXPECT_FALSE(k64f_IsNanOrInf(DBL_MIN / 4));
}

/* ---- matrices ------------------------------------------------------------------------- */

kArray2 Matrix(kSize rows, kSize columns, const std::vector<double>& values)
{
    // Returns a new array that the caller must destroy.
    kArray2 a = nullptr;
    EXPECT_EQ(kArray2_Construct(&a, kTypeOf(k64f), rows, columns, nullptr), kOK);
    double* d = static_cast<double*>(kArray2_Data(a));
    // Fills row by row through the flat data pointer. The loop is bounded by the list alone, so
    // the list must not be longer than rows * columns.
    for (kSize i = 0; i < values.size(); ++i) d[i] = values[i];
    return a;
}

// Reads the element as a double, so the array must hold k64f.
double At(kArray2 a, kSize r, kSize c) { return *static_cast<double*>(kArray2_At(a, r, c)); }

TEST(Matrix, SolveSystemGivesLeastSquares)
{
    /* Points on a circle of centre (2, -1) and radius 3: rows (2x, 2y, 1), entries x^2 + y^2 give
     * s = (cx, cy, r^2 - cx^2 - cy^2). */
    std::vector<double> av, bv;
    // Twelve equations for three unknowns, but all points lie exactly on the circle, so the
    // least-squares answer is the true one up to rounding.
    const int n = 12;
    for (int i = 0; i < n; ++i)
    {
        double t = i * 2 * M_PI / n, x = 2 + 3 * std::cos(t), y = -1 + 3 * std::sin(t);
        av.insert(av.end(), {2 * x, 2 * y, 1});
        bv.push_back(x * x + y * y);
    }
    kArray2 a = Matrix(n, 3, av), b = Matrix(n, 1, bv), s = Matrix(3, 1, {0, 0, 0});
    ASSERT_EQ(kMatrix_SolveSystem(a, s, b), kOK);
    EXPECT_NEAR(At(s, 0, 0), 2, 1e-12);
    EXPECT_NEAR(At(s, 1, 0), -1, 1e-12);
    EXPECT_NEAR(At(s, 2, 0), 9 - 4 - 1, 1e-12);

    /* An inconsistent system: the residual is orthogonal to the columns. */
    kArray2 a2 = Matrix(4, 2, {1, 0, 1, 1, 1, 2, 1, 3}), b2 = Matrix(4, 1, {0, 2, 1, 3});
    kArray2 x2 = Matrix(1, 1, {0});   /* re-shaped to 2 x 1 */
    ASSERT_EQ(kMatrix_SolveSystem(a2, x2, b2), kOK);
    ASSERT_EQ(kArray2_Length(x2, 0), 2u);
    // The line through (0,0), (1,2), (2,1), (3,3) has both means at 1.5. The slope is 4 / 5 = 0.8
    // and the intercept 1.5 - 0.8 * 1.5 = 0.3.
    EXPECT_NEAR(At(x2, 0, 0), 0.3, 1e-14);   /* intercept */
    EXPECT_NEAR(At(x2, 1, 0), 0.8, 1e-14);   /* slope */

    // The second column is twice the first, so the solution is not unique. It is refused even
    // though b3 equals the first column and solutions exist.
    kArray2 rank = Matrix(3, 2, {1, 2, 2, 4, 3, 6});
    kArray2 b3 = Matrix(3, 1, {1, 2, 3});
    EXPECT_EQ(kMatrix_SolveSystem(rank, x2, b3), kERROR_PARAMETER);
    EXPECT_EQ(kMatrix_SolveSystem(a2, x2, b3), kERROR_PARAMETER);   /* row counts differ */
    for (kArray2 m : {a, b, s, a2, b2, x2, rank, b3}) kObject_Destroy(m);
}

TEST(Matrix, InvertAndMultiply)
{
    /* det of a permuted triangular matrix is known in closed form. */
    kArray2 m = Matrix(4, 4, {0, 2, 0, 0,
                              3, 1, 0, 0,
                              1, 1, 4, 0,
                              2, 5, 1, 0.5});
    kArray2 inv = Matrix(1, 1, {0});
    double det = 0;
    ASSERT_EQ(kMatrix_Invert(m, inv, &det), kOK);
    // Swapping the first two columns gives a lower triangular matrix with diagonal 2, 3, 4, 0.5
    // and product 12; the one swap turns the sign, giving -12. The zero in the top left corner
    // also rules out elimination without pivoting.
    EXPECT_NEAR(det, -(2 * 3) * 4 * 0.5, 1e-12);
    kArray2 product = Matrix(1, 1, {0});
    ASSERT_EQ(kMatrix_Mul64f(m, inv, product), kOK);
    for (kSize r = 0; r < 4; ++r)
        for (kSize c = 0; c < 4; ++c) EXPECT_NEAR(At(product, r, c), r == c ? 1.0 : 0.0, 1e-12);

    kArray2 v = Matrix(4, 1, {1, 2, 3, 4});
    kArray2 mv = Matrix(4, 1, {0, 0, 0, 0});
    ASSERT_EQ(kMatrix_Mul64f(m, v, mv), kOK);
    const double expected[] = {4, 5, 15, 17};
    // Exact comparison works here, as small integers and halves have exact doubles. The last row
    // gives 2 + 10 + 3 + 2 = 17.
    for (kSize r = 0; r < 4; ++r) EXPECT_EQ(At(mv, r, 0), expected[r]);
    EXPECT_EQ(kMatrix_Mul64f(v, v, mv), kERROR_PARAMETER);   /* 4x1 * 4x1 */

    kArray2 singular = Matrix(3, 3, {1, 2, 3, 2, 4, 6, 0, 1, 1});
    // Preset to 5, so the 0.0 expected below must have been written by the failing call. The
    // second row of the matrix is twice the first.
    det = 5;
    EXPECT_EQ(kMatrix_Invert(singular, inv, &det), kERROR_PARAMETER);
    EXPECT_EQ(det, 0.0);
    kArray2 ints = nullptr;
    ASSERT_EQ(kArray2_Construct(&ints, kTypeOf(k32s), 2, 2, nullptr), kOK);
    EXPECT_EQ(kMatrix_Invert(ints, inv, &det), kERROR_PARAMETER);
    EXPECT_EQ(kMatrix_Invert(nullptr, inv, &det), kERROR_PARAMETER);
    for (kArray2 a : {m, inv, product, v, mv, singular, ints}) kObject_Destroy(a);
}
}
