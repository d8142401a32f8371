// Diagonalises a symmetric matrix in place by plane rotations, each cancelling one off-diagonal
// element. DecomposeEigen sweeps the lower triangle, handing every element at or above the current
// threshold to Rotate, and lowers the threshold once a level has settled. Rotate applies the same
// rotation to the rows of the vector matrix, which therefore has to start as the identity. A final
// sort orders the diagonal and moves the vector rows with it.
#define QO_SOURCE_PATH "QdkVisionLib/LinearAlgebra"

#include <QdkVisionLib/LinearAlgebra.h>

#include <cmath>
#include <utility>

namespace Qvl
{
namespace
{
/* Sweeps at one threshold level normally settle within a few rounds; the cap only stops a
 * matrix whose rotations cannot shrink the pivot any more (entries near the double range). */
const int kMaxSweepsPerLevel = 100;

/* Lower-triangle element of the symmetric pair (i, j). */
inline double& Lower(double* a, int n, int i, int j)
{
    return (i > j) ? a[i * n + j] : a[j * n + i];
}

// Requires p < q, so that a[q * n + p] lies in the lower triangle. With app = aqq = 2 and apq = 1,
// g is -1, s is -0.7071 and c is 0.7071; the diagonal becomes 3 and 1 and the pivot 0.
void Rotate(double* a, double* v, int n, int p, int q, bool withVectors)
{
    const double apq = a[q * n + p];
    const double app = a[p * n + p];
    const double aqq = a[q * n + q];

    const double beta = (app - aqq) * 0.5;
    const double r2 = beta * beta + apq * apq;
    // The squares of tiny entries can underflow to 0; -1 then selects a 45 degree rotation instead
    // of dividing by 0.
    double g = (r2 > 0.0) ? -apq / std::sqrt(r2) : -1.0;
    double h = 1.0 - g * g;
    // Rounding can push g * g just above 1, and the root below would be NaN.
    if (h < 0.0) h = 0.0;
    if (beta < 0.0) g = -g;

    const double s = g / std::sqrt(2.0 * (1.0 + std::sqrt(h)));
    const double c = std::sqrt(1.0 - s * s);

    for (int k = 0; k < n; ++k)
    {
        if (k == p || k == q) continue;
        double& m = Lower(a, n, q, k);
        double& o = Lower(a, n, p, k);
        const double oldM = m;
        const double oldO = o;
        m = c * oldM + s * oldO;
        o = c * oldO - s * oldM;
    }

    if (withVectors)
    {
        double* vq = v + q * n;
        double* vp = v + p * n;
        for (int k = 0; k < n; ++k)
        {
            const double oldQ = vq[k];
            const double oldP = vp[k];
            vq[k] = c * oldQ + s * oldP;
            vp[k] = c * oldP - s * oldQ;
        }
    }

    // Computed rather than set to 0, so a rounding residue stays visible to the threshold test.
    // All three lines use the values saved at the top.
    a[q * n + p] = apq * (c * c - s * s) + (app - aqq) * s * c;
    a[p * n + p] = c * c * app + s * s * aqq - 2.0 * apq * s * c;
    a[q * n + q] = c * c * aqq + s * s * app + 2.0 * apq * s * c;
}
}

void DecomposeEigen(double* matrix, double* vectors, int n, int valuesOnly)
{
    if (n <= 0) return;

    const bool withVectors = (valuesOnly == 0);
    if (withVectors)
    {
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                vectors[r * n + c] = (r == c) ? 1.0 : 0.0;
    }

    double offDiagonal = 0.0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (r != c) offDiagonal += matrix[r * n + c] * matrix[r * n + c];

    // Also keeps n = 1 out of the loop below, where dividing the threshold by 1 would never end
    // it.
    if (offDiagonal > 0.0)
    {
        const double norm = std::sqrt(offDiagonal);
        // For n = 2 the threshold halves from norm / 2 down to this bound, which takes 40 levels.
        const double finalThreshold = norm * 1e-12 / n;
        double threshold = norm / n;

        while (threshold > finalThreshold)
        {
            bool rotated = true;
            for (int sweep = 0; rotated && sweep < kMaxSweepsPerLevel; ++sweep)
            {
                rotated = false;
                for (int p = 0; p < n - 1; ++p)
                {
                    for (int q = p + 1; q < n; ++q)
                    {
                        if (std::fabs(matrix[q * n + p]) >= threshold)
                        {
                            Rotate(matrix, vectors, n, p, q, withVectors);
                            rotated = true;
                        }
                    }
                }
            }
            threshold /= n;
        }
    }

    // Descending order; equal values keep their places.
    for (int i = 0; i < n - 1; ++i)
    {
        for (int j = i + 1; j < n; ++j)
        {
            if (matrix[j * n + j] > matrix[i * n + i])
            {
                // Only diagonal entries move; the tiny leftovers below the diagonal stay where
                // they were.
                std::swap(matrix[i * n + i], matrix[j * n + j]);
                if (withVectors)
                {
                    for (int k = 0; k < n; ++k) std::swap(vectors[i * n + k], vectors[j * n + k]);
                }
            }
        }
    }
}
}
