/* Small dense linear algebra of the vision library. */
#ifndef QVL_LINEAR_ALGEBRA_H
#define QVL_LINEAR_ALGEBRA_H

namespace Qvl
{
/* Eigenvalues and, unless valuesOnly is nonzero, eigenvectors of the real symmetric n x n
 * row-major `matrix`, by cyclic Jacobi rotations with a falling threshold, in place.
 * On return the diagonal holds the eigenvalues, largest first, and row i of `vectors`
 * (n x n, row-major) the eigenvector of the i-th one. Only the diagonal and the lower triangle
 * are read after the start and only they are written; the upper triangle keeps its input.
 * With valuesOnly nonzero `vectors` is never touched. n <= 0 does nothing. Allocates nothing. */
void DecomposeEigen(double* matrix, double* vectors, int n, int valuesOnly);
}

#endif
