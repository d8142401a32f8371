/* The least-squares solver against normal equations solved in long double. */
#include <kApi/kApi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
kArray2 Make(kSize rows, kSize columns, const std::vector<double>& values)
{
    kArray2 a = nullptr;
    EXPECT_EQ(kOK, kArray2_Construct(&a, kTypeOf(k64f), rows, columns, nullptr));
    std::copy(values.begin(), values.end(), (double*)kArray2_Data(a));
    return a;
}

/* x minimising |a x - b| for each column of b, by the normal equations in long double and
 * Gauss-Jordan elimination with partial pivoting. */
std::vector<long double> NormalEquations(const std::vector<double>& a, const std::vector<double>& b, size_t n,
                                         size_t m, size_t k)
{
    std::vector<long double> g(m * (m + k), 0.0L);
    const size_t w = m + k;
    for (size_t i = 0; i < n; ++i)
        for (size_t r = 0; r < m; ++r)
        {
            for (size_t c = 0; c < m; ++c) g[r * w + c] += (long double)a[i * m + r] * a[i * m + c];
            for (size_t c = 0; c < k; ++c) g[r * w + m + c] += (long double)a[i * m + r] * b[i * k + c];
        }
    for (size_t col = 0; col < m; ++col)
    {
        size_t p = col;
        for (size_t r = col + 1; r < m; ++r)
            if (std::fabs(g[r * w + col]) > std::fabs(g[p * w + col])) p = r;
        for (size_t c = 0; c < w; ++c) std::swap(g[col * w + c], g[p * w + c]);
        for (size_t r = 0; r < m; ++r)
        {
            if (r == col) continue;
            const long double f = g[r * w + col] / g[col * w + col];
            for (size_t c = 0; c < w; ++c) g[r * w + c] -= f * g[col * w + c];
        }
    }
    std::vector<long double> x(m * k);
    for (size_t r = 0; r < m; ++r)
        for (size_t c = 0; c < k; ++c) x[r * k + c] = g[r * w + m + c] / g[r * w + r];
    return x;
}

TEST(MatrixSolve, ShapesAndBlockEdgesAgreeWithNormalEquations)
{
    // Row counts around the solver's block of 128 rows, the widths the fits use and wider ones.
    struct Case { size_t n, m, k; };
    const Case cases[] = {{3, 3, 1}, {4, 3, 1}, {127, 3, 1}, {128, 3, 1}, {129, 3, 1}, {1001, 3, 1},
                          {2, 2, 1},  {257, 2, 1}, {5, 4, 2},   {300, 4, 3},   {130, 1, 1}, {40, 7, 1}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-3, 3);
    for (const Case& c : cases)
    {
        std::vector<double> av(c.n * c.m), bv(c.n * c.k);
        for (double& v : av) v = u(rng);
        for (double& v : bv) v = u(rng);
        kArray2 a = Make(c.n, c.m, av), b = Make(c.n, c.k, bv), x = Make(1, 1, {0});
        ASSERT_EQ(kOK, kMatrix_SolveSystem(a, x, b)) << c.n << " x " << c.m;
        ASSERT_EQ(c.m, kArray2_Length(x, 0));
        ASSERT_EQ(c.k, kArray2_Length(x, 1));
        const std::vector<long double> ref = NormalEquations(av, bv, c.n, c.m, c.k);
        const double* got = (const double*)kArray2_Data(x);
        for (size_t i = 0; i < c.m * c.k; ++i)
            EXPECT_NEAR((double)ref[i], got[i], 1e-12 * std::max(1.0L, std::fabs(ref[i]))) << c.n << " " << i;
        for (kArray2 o : {a, b, x}) kObject_Destroy(o);
    }
}

TEST(MatrixSolve, ColumnThatIsZeroInEarlyBlocksOnly)
{
    // A column of zeros through the first block is no rank loss once later rows fill it.
    const size_t n = 400;
    std::vector<double> av(n * 2), bv(n);
    for (size_t i = 0; i < n; ++i)
    {
        av[2 * i] = 1;
        av[2 * i + 1] = i < 200 ? 0.0 : (double)i;
        bv[i] = 2 + 0.5 * av[2 * i + 1];
    }
    kArray2 a = Make(n, 2, av), b = Make(n, 1, bv), x = Make(2, 1, {0, 0});
    ASSERT_EQ(kOK, kMatrix_SolveSystem(a, x, b));
    EXPECT_NEAR(2, ((double*)kArray2_Data(x))[0], 1e-12);
    EXPECT_NEAR(0.5, ((double*)kArray2_Data(x))[1], 1e-14);
    for (kArray2 o : {a, b, x}) kObject_Destroy(o);
}

TEST(MatrixSolve, RefusedSystemsLeaveTheSolutionAlone)
{
    const double inf = INFINITY, nan = NAN;
    struct Case { std::vector<double> a; size_t n, m; };
    const Case cases[] = {
        {{1, 2, 2, 4, 3, 6, 4, 8}, 4, 2},           // dependent columns
        {{0, 1, 0, 2, 0, 3}, 3, 2},                 // a zero column
        {{1, 1, 1, 1 + 1e-14, 1, 1}, 3, 2},         // independent only below the rank tolerance
        {{1, 0, 1, nan, 1, 2}, 3, 2},               // values that are not numbers
        {{1, 0, inf, 1, 1, 2}, 3, 2},
    };
    // A value that is not finite past the first block of rows.
    std::vector<double> tall(300 * 2);
    for (size_t i = 0; i < 300; ++i)
    {
        tall[2 * i] = 1;
        tall[2 * i + 1] = (double)i;
    }
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (double bad : {nan, inf, -inf})
        for (size_t at : {501u, 258u})
        {
            all.push_back({tall, 300, 2});
            all.back().a[at] = bad;
        }
    for (size_t t = 0; t < all.size(); ++t)
    {
        const Case& c = all[t];
        kArray2 a = Make(c.n, c.m, c.a), b = Make(c.n, 1, std::vector<double>(c.n, 1.0)), x = Make(1, 1, {5});
        EXPECT_EQ(kERROR_PARAMETER, kMatrix_SolveSystem(a, x, b)) << t;
        EXPECT_EQ(1u, kArray2_Length(x, 0));
        EXPECT_EQ(5, *(double*)kArray2_Data(x));
        for (kArray2 o : {a, b, x}) kObject_Destroy(o);
    }

    // Huge and tiny scales are no rank loss: the norms are scaled where squares would overflow.
    for (double scale : {1e300, 1e-300})
    {
        const std::vector<double> av = {scale, scale, scale, 2 * scale, scale, 3 * scale};
        kArray2 a = Make(3, 2, av), b = Make(3, 1, {3 * scale, 5 * scale, 7 * scale}), x = Make(2, 1, {0, 0});
        ASSERT_EQ(kOK, kMatrix_SolveSystem(a, x, b)) << scale;
        const double* got = (const double*)kArray2_Data(x);
        EXPECT_NEAR(1, got[0], 1e-12);                  // b = a (1, 2)
        EXPECT_NEAR(2, got[1], 1e-12);
        for (kArray2 o : {a, b, x}) kObject_Destroy(o);
    }
}
}
