/* Numeric helpers: null-aware statistics, value tests and small dense matrices. */
#ifndef K_MATH_H
#define K_MATH_H

#include <kApi/kObject.h>

kBeginHeader

kFx(kBool) k64f_IsNanOrInf(k64f value);

/* Median of the values that are not null (k64F_NULL). With an even number of such values the
 * result is the mean of the two middle ones; with none it is k64F_NULL (status 1 all the same).
 * The input is not changed. NaN values sort above every number. */
kFx(kStatus) kNullMath_Median64f(const k64f* values, kSize count, k64f* median);

/* Matrices are kArray2 of k64f: dimension 0 rows, 1 columns. An output of another shape is
 * re-allocated to the right one. Mismatched shapes or item types give -997. */

/* Least-squares solution of a * x = b (a: n x m with n >= m, b: n x k, x: m x k), by Householder
 * QR of [a | b], 128 rows at a time beneath the triangle of the rows before. A rank-deficient a,
 * or one holding a value that is not finite, gives -997 and leaves x as it was. */
kFx(kStatus) kMatrix_SolveSystem(kArray2 a, kArray2 x, kArray2 b);
/* Inverse of a square matrix by Gauss-Jordan elimination with partial pivoting, and its
 * determinant (may be null). An exactly singular matrix gives -997 with a determinant of 0. */
kFx(kStatus) kMatrix_Invert(kArray2 matrix, kArray2 inverse, k64f* determinant);
/* product = a * b */
kFx(kStatus) kMatrix_Mul64f(kArray2 a, kArray2 b, kArray2 product);

kEndHeader

#endif
