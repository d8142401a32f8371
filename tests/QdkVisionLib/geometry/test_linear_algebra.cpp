/*
 * Tests Qvl::DecomposeEigen, which works in place on row-major n by n buffers: the eigenvalues end
 * up on the diagonal of the first in descending order, and row i of the second becomes the unit
 * vector for value i. Random symmetric matrices go through CheckAgainstOpenCv, which compares with
 * cv::eigen and also tests the definition A v = lambda v. The smaller tests fix results for
 * special inputs and show which entries the call leaves alone. Because the call overwrites its
 * matrix, tests that need the original afterwards keep a copy.
 */
#include <QdkVisionLib/LinearAlgebra.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{
typedef std::vector<double> Vec;

double FrobeniusNorm(const Vec& a)
{
    double s = 0.0;
    for (double x : a) s += x * x;
    return std::sqrt(s);
}

/* A random symmetric matrix; with `repeat` some eigenvalues are made equal on purpose. */
Vec RandomSymmetric(std::mt19937_64& rng, int n, bool repeat)
{
    std::uniform_real_distribution<double> d(-10.0, 10.0);
    if (!repeat)
    {
        Vec a(n * n);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c <= r; ++c) a[r * n + c] = a[c * n + r] = d(rng);
        return a;
    }
    // Q * diag(w) * Q^T with a random orthogonal Q (from OpenCV's SVD of a random matrix).
    cv::Mat m(n, n, CV_64F);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) m.at<double>(r, c) = d(rng);
    cv::Mat w, u, vt;
    cv::SVD::compute(m, w, u, vt, cv::SVD::FULL_UV);
    std::vector<double> values(n);
    // A draw divided by 4 lies between -2.5 and 2.5, so rounding leaves practically only the
    // values -2 to 2. Repeats are therefore likely at small n and practically certain from n = 6
    // on.
    for (int i = 0; i < n; ++i) values[i] = std::round(d(rng) / 4.0);   // few distinct values
    cv::Mat diag = cv::Mat::zeros(n, n, CV_64F);
    for (int i = 0; i < n; ++i) diag.at<double>(i, i) = values[i];
    cv::Mat s = u * diag * u.t();
    Vec a(n * n);
    // The matrix product can leave (r, c) and (c, r) different in the last bits; averaging the two
    // makes them equal again.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) a[r * n + c] = 0.5 * (s.at<double>(r, c) + s.at<double>(c, r));
    return a;
}

void CheckAgainstOpenCv(const Vec& input, int n)
{
    const double norm = FrobeniusNorm(input);
    // The tolerance grows with the matrix. For an all-zero matrix, which the repeat branch can
    // yield, the floor keeps it at 1e-309 instead of 0.
    const double tol = 1e-9 * std::max(norm, 1e-300);

    Vec a = input;
    Vec v(n * n, 12345.0);
    Qvl::DecomposeEigen(a.data(), v.data(), n, 0);

    // Mat wraps the vector's memory without copying it, hence the cast; cv::eigen only reads from
    // it.
    cv::Mat ref(n, n, CV_64F, const_cast<double*>(input.data()));
    cv::Mat w, vecs;
    // A failed ASSERT leaves only this helper, so the caller has to look at HasFatalFailure.
    ASSERT_TRUE(cv::eigen(ref, w, vecs));

    // Eigenvalues, descending, against OpenCV's (also descending).
    for (int i = 0; i < n; ++i)
    {
        EXPECT_NEAR(a[i * n + i], w.at<double>(i), tol) << "n " << n << " value " << i;
        if (i > 0) { EXPECT_GE(a[(i - 1) * n + (i - 1)], a[i * n + i]); }
    }

    for (int i = 0; i < n; ++i)
    {
        const double lambda = a[i * n + i];
        // Residual with the input matrix.
        double res = 0.0;
        // Length of A v - lambda v, taken with input since a no longer holds the matrix. This also
        // judges the vectors of repeated eigenvalues, where any basis of the shared space is valid
        // and a comparison with OpenCV's would mean nothing.
        for (int r = 0; r < n; ++r)
        {
            double av = 0.0;
            for (int c = 0; c < n; ++c) av += input[r * n + c] * v[i * n + c];
            res += (av - lambda * v[i * n + r]) * (av - lambda * v[i * n + r]);
        }
        EXPECT_LE(std::sqrt(res), tol) << "n " << n << " row " << i;

        // Orthonormal rows.
        for (int j = 0; j < n; ++j)
        {
            double dot = 0.0;
            for (int k = 0; k < n; ++k) dot += v[i * n + k] * v[j * n + k];
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-9) << "n " << n << " rows " << i << ", " << j;
        }

        // Vectors up to sign, where the eigenvalue is well separated from both neighbours.
        const double gapBefore = (i > 0) ? w.at<double>(i - 1) - w.at<double>(i) : HUGE_VAL;
        // A missing neighbour counts as infinitely far away, so the first and last values need
        // only one real gap and n = 1 is always compared.
        const double gapAfter = (i + 1 < n) ? w.at<double>(i) - w.at<double>(i + 1) : HUGE_VAL;
        if (gapBefore > 1e-3 * norm && gapAfter > 1e-3 * norm)
        {
            double dot = 0.0;
            for (int k = 0; k < n; ++k) dot += v[i * n + k] * vecs.at<double>(i, k);
            const double sign = dot < 0.0 ? -1.0 : 1.0;
            for (int k = 0; k < n; ++k)
                EXPECT_NEAR(v[i * n + k], sign * vecs.at<double>(i, k), 1e-6) << "n " << n << " row " << i;
        }
    }
}
}

TEST(DecomposeEigen, MatchesOpenCvOnRandomSymmetricMatrices)
{
    std::mt19937_64 rng(20240611);
    for (int n = 1; n <= 8; ++n)
    {
        for (int trial = 0; trial < 60; ++trial)
        {
            SCOPED_TRACE(testing::Message() << "n " << n << " trial " << trial);
            CheckAgainstOpenCv(RandomSymmetric(rng, n, trial % 3 == 2), n);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(DecomposeEigen, ValuesOnlyLeavesVectorsAndGivesTheSameValues)
{
    std::mt19937_64 rng(7);
    for (int n = 1; n <= 6; ++n)
    {
        Vec input = RandomSymmetric(rng, n, false);
        Vec a1 = input, a2 = input;
        Vec v1(n * n, 0.0);
        Vec v2(n * n);
        // Distinct filler values reveal a stray row swap as well as a write.
        for (int i = 0; i < n * n; ++i) v2[i] = 100.0 + i;
        const Vec before = v2;

        Qvl::DecomposeEigen(a1.data(), v1.data(), n, 0);
        Qvl::DecomposeEigen(a2.data(), v2.data(), n, 1);

        EXPECT_EQ(v2, before) << "n " << n;
        // Exact equality: skipping the vectors must not alter the arithmetic on the matrix.
        for (int i = 0; i < n; ++i) EXPECT_EQ(a1[i * n + i], a2[i * n + i]) << "n " << n;
    }
}

TEST(DecomposeEigen, UpperTriangleKeepsItsInputAndLowerTriangleIsReduced)
{
    std::mt19937_64 rng(11);
    const int n = 5;
    Vec input = RandomSymmetric(rng, n, false);
    Vec a = input;
    Vec v(n * n);
    Qvl::DecomposeEigen(a.data(), v.data(), n, 0);

    double off = 0.0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (r != c) off += input[r * n + c] * input[r * n + c];
    // Below the last threshold the loop ran with: norm * 1e-12 / n times n.
    const double lastThreshold = std::sqrt(off) * 1e-12;
    // The upper triangle must match exactly. The 20 off-diagonal inputs are at most 10 in size, so
    // the bound for the lower triangle is at most sqrt(2000) * 1e-12, about 4.5e-11.
    for (int r = 0; r < n; ++r)
    {
        for (int c = r + 1; c < n; ++c) EXPECT_EQ(a[r * n + c], input[r * n + c]);
        for (int c = 0; c < r; ++c) EXPECT_LT(std::fabs(a[r * n + c]), lastThreshold);
    }
}

TEST(DecomposeEigen, NonPositiveOrderTouchesNothing)
{
    for (int n : {0, -1, -5})
    {
        double a[4] = {1.0, 2.0, 3.0, 4.0};
        double v[4] = {5.0, 6.0, 7.0, 8.0};
        Qvl::DecomposeEigen(a, v, n, 0);
        EXPECT_EQ(a[0], 1.0);
        EXPECT_EQ(a[3], 4.0);
        EXPECT_EQ(v[0], 5.0);
        EXPECT_EQ(v[3], 8.0);
    }
}

TEST(DecomposeEigen, OrderOneGivesUnitVector)
{
    double a = -3.5;
    double v = 9.0;
    Qvl::DecomposeEigen(&a, &v, 1, 0);
    EXPECT_EQ(a, -3.5);
    EXPECT_EQ(v, 1.0);
}

TEST(DecomposeEigen, DiagonalMatricesAreOnlySorted)
{
    struct Case
    {
        Vec diagonal;
        Vec values;
        std::vector<int> rowUnit;   // row i of vectors is the unit vector e_rowUnit[i]
    };
    // In the first case 3 comes from position 1, 2 from position 2 and 1 from position 0, hence
    // the rows e_1, e_2, e_0. In the last case the 2 from position 2 ends up ahead of the 2 from
    // position 0, which a stable sort would not give.
    const Case cases[] = {
        {{1, 3, 2}, {3, 2, 1}, {1, 2, 0}},
        {{5, 4, 3}, {5, 4, 3}, {0, 1, 2}},
        {{-1, 0, 7, 2}, {7, 2, 0, -1}, {2, 3, 1, 0}},
        // Equal values are never exchanged: (2, 5, 2, 5) -> swap 0,1 -> (5, 2, 2, 5) -> swap 1,3.
        {{2, 5, 2, 5}, {5, 5, 2, 2}, {1, 3, 2, 0}},
    };
    for (const Case& k : cases)
    {
        const int n = (int)k.diagonal.size();
        Vec a(n * n, 0.0);
        for (int i = 0; i < n; ++i) a[i * n + i] = k.diagonal[i];
        Vec v(n * n, -1.0);
        Qvl::DecomposeEigen(a.data(), v.data(), n, 0);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ(a[i * n + i], k.values[i]);
            for (int c = 0; c < n; ++c) EXPECT_EQ(v[i * n + c], c == k.rowUnit[i] ? 1.0 : 0.0) << "row " << i;
        }
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                if (r != c) { EXPECT_EQ(a[r * n + c], 0.0); }
    }
}

TEST(DecomposeEigen, ScatterMatrixGivesPlaneNormalLast)
{
    // Points on the plane z = 0.5 x - 0.25 y + 1, slightly spread in z.
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> d(-5.0, 5.0);
    std::normal_distribution<double> noise(0.0, 0.01);
    double mean[3] = {0, 0, 0};
    std::vector<std::array<double, 3>> pts;
    for (int i = 0; i < 200; ++i)
    {
        const double x = d(rng), y = d(rng);
        pts.push_back({x, y, 0.5 * x - 0.25 * y + 1.0 + noise(rng)});
        for (int k = 0; k < 3; ++k) mean[k] += pts.back()[k] / 200.0;
    }
    double a[9] = {0};
    // Needs the finished mean. The sum is not divided by the point count, which scales the
    // eigenvalues but not their vectors.
    for (const auto& p : pts)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) a[r * 3 + c] += (p[r] - mean[r]) * (p[c] - mean[c]);
    double v[9];
    Qvl::DecomposeEigen(a, v, 3, 0);

    // The plane rearranged is 0.5 x - 0.25 y - z + 1 = 0, which gives this normal. The points
    // spread least along it, so it belongs to the smallest eigenvalue and thus to the last row,
    // v[6] to v[8].
    const double nx = 0.5, ny = -0.25, nz = -1.0;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    const double dot = (v[6] * nx + v[7] * ny + v[8] * nz) / len;
    // Either direction along the normal will do; 0.9999 allows a tilt of about 0.8 degrees.
    EXPECT_GT(std::fabs(dot), 0.9999);
}

TEST(DecomposeEigen, NonSymmetricInputUsesTheLowerTriangle)
{
    // Lower triangle and diagonal of a symmetric matrix, garbage above.
    const double sym[9] = {4, 1, -2, 1, 3, 0.5, -2, 0.5, 1};
    double a[9] = {4, 100, -50, 1, 3, 7, -2, 0.5, 1};
    double v[9];
    Qvl::DecomposeEigen(a, v, 3, 0);

    cv::Mat ref(3, 3, CV_64F, const_cast<double*>(sym));
    cv::Mat w, vecs;
    cv::eigen(ref, w, vecs);
    // 6.0 is roughly the Frobenius norm of sym, sqrt(36.5), which makes the tolerance relative as
    // in CheckAgainstOpenCv.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i * 3 + i], w.at<double>(i), 1e-9 * 6.0);
    EXPECT_EQ(a[1], 100.0);
    EXPECT_EQ(a[2], -50.0);
    EXPECT_EQ(a[5], 7.0);
}

TEST(DecomposeEigen, EntriesNearTheDoubleRangeStillReturn)
{
    // The pivot's rotation cannot shrink it here (beta squared overflows); the call must end.
    double a[4] = {1e200, 1.0, 1.0, -1e200};
    double v[4];
    Qvl::DecomposeEigen(a, v, 2, 0);
    // The exact eigenvalues differ from the diagonal by about 5e-201, far below what a double near
    // 1e200 can resolve, so the unrotated input is already the right answer.
    EXPECT_EQ(a[0], 1e200);
    EXPECT_EQ(a[3], -1e200);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[3], 1.0);
}
