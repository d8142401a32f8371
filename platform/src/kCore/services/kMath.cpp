/* Null-aware medians, value tests and small dense matrices. */
#include <kApi/kMath.h>
#include <kApi/kArray2.h>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

kFx(kBool) k64f_IsNanOrInf(k64f value)
{
    return std::isfinite(value) ? kFALSE : kTRUE;
}

kFx(kStatus) kNullMath_Median64f(const k64f* values, kSize count, k64f* median)
{
    kFAULT_POINT("kNullMath_Median64f");
    if (!median || (count > 0 && !values)) return kERROR_PARAMETER;

    /* Filter windows are small; keep those off the heap. */
    k64f local[64];
    std::vector<k64f> heap;
    k64f* work = local;
    if (count > 64)
    {
        heap.resize(count);
        work = heap.data();
    }
    kSize n = 0;
    for (kSize i = 0; i < count; ++i)
    {
        if (values[i] != k64F_NULL) work[n++] = values[i];
    }
    if (n == 0)
    {
        *median = k64F_NULL;
        return kOK;
    }
    /* A total order, so NaN cannot break the selection. */
    auto less = [](k64f a, k64f b) { return !std::isnan(a) && (std::isnan(b) || a < b); };
    kSize mid = n / 2;
    std::nth_element(work, work + mid, work + n, less);
    k64f upper = work[mid];
    if (n % 2 == 1)
    {
        *median = upper;
        return kOK;
    }
    k64f lower = *std::max_element(work, work + mid, less);
    *median = lower + (upper - lower) / 2.0;
    return kOK;
}

namespace xk
{
namespace
{
struct MatrixView
{
    k64f* data = nullptr;
    kSize rows = 0, columns = 0;
    k64f& operator()(kSize r, kSize c) const { return data[r * columns + c]; }
};

bool View(kArray2 array, MatrixView* view)
{
    if (!array || kArray2_ItemType(array) != kTypeOf(k64f)) return false;
    view->rows = kArray2_Length(array, 0);
    view->columns = kArray2_Length(array, 1);
    view->data = static_cast<k64f*>(kArray2_Data(array));
    return view->data != nullptr || view->rows * view->columns == 0;
}

/* Gives `array` the shape rows x columns of k64f, re-allocating only when it differs. */
kStatus Shape(kArray2 array, kSize rows, kSize columns, MatrixView* view)
{
    if (!array) return kERROR_PARAMETER;
    if (kArray2_ItemType(array) != kTypeOf(k64f) || kArray2_Length(array, 0) != rows || kArray2_Length(array, 1) != columns)
    {
        kStatus status = kArray2_Allocate(array, kTypeOf(k64f), rows, columns);
        if (status != kOK) return status;
    }
    return View(array, view) ? kOK : kERROR_PARAMETER;
}
}
}

using xk::MatrixView;

namespace xk
{
namespace
{
/* Rows of the system are reduced a block at a time beneath the triangle of the rows before
 * them, so the working rows stay in cache and the system is read once. */
const kSize kSolveBlockRows = 128;

/* The 2-norm of `count` contiguous values, scaled to stay within range. */
k64f ScaledNorm(const k64f* v, kSize count)
{
    k64f scale = 0;
    for (kSize i = 0; i < count; ++i) scale = std::max(scale, std::fabs(v[i]));
    if (scale == 0 || !std::isfinite(scale)) return scale;
    k64f t = 0;
    for (kSize i = 0; i < count; ++i)
    {
        const k64f u = v[i] / scale;
        t += u * u;
    }
    return scale * std::sqrt(t);
}

/* The norm from a plain sum of squares, unless that sum may have overflowed or lost digits to
 * underflow. */
inline k64f NormFromSquares(k64f squares, const k64f* v, kSize count)
{
    if (squares >= 1e-280 && squares <= 1e280) return std::sqrt(squares);
    return ScaledNorm(v, count);
}

/* Sums in four interleaved parts, added in a fixed order. */
inline k64f Dot(const k64f* a, const k64f* b, kSize count)
{
    k64f s[4] = {0, 0, 0, 0};
    kSize i = 0;
    for (; i + 4 <= count; i += 4)
        for (kSize u = 0; u < 4; ++u) s[u] += a[i + u] * b[i + u];
    for (kSize u = 0; i < count; ++i, ++u) s[u] += a[i] * b[i];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

/* b += f a, returning the sum of squares of the new b. */
inline k64f UpdateAndSquares(k64f* b, const k64f* a, k64f f, kSize count)
{
    k64f s[4] = {0, 0, 0, 0};
    kSize i = 0;
    for (; i + 4 <= count; i += 4)
        for (kSize u = 0; u < 4; ++u)
        {
            b[i + u] += f * a[i + u];
            s[u] += b[i + u] * b[i + u];
        }
    for (kSize u = 0; i < count; ++i, ++u)
    {
        b[i] += f * a[i];
        s[u] += b[i] * b[i];
    }
    return (s[0] + s[1]) + (s[2] + s[3]);
}

inline void Update(k64f* b, const k64f* a, k64f f, kSize count)
{
    for (kSize i = 0; i < count; ++i) b[i] += f * a[i];
}

/* Householder reduction of the first m of W columns (each `stride` values, `rows` used) in
 * place; the reflections are applied to every later column. diag receives the new diagonal (0
 * where a column was already zero). Rows j + 1 .. m - 1 of column j are cleared so the top m
 * rows form the triangle the next block is stacked beneath. */
/* Chosen at run time rather than by an ifunc: an ifunc resolver runs before a sanitizer's
 * runtime is up. Both builds do the same operations for each value. */
template <int>
inline __attribute__((always_inline)) void ReduceBlockBody(k64f* w, kSize stride, kSize rows, kSize m, kSize W, k64f squares, k64f* diag)
{
    for (kSize j = 0; j < m; ++j)
    {
        k64f* col = w + j * stride + j;
        const kSize count = rows - j;
        const k64f norm = NormFromSquares(squares, col, count);
        squares = NAN;   // the next norm is taken afresh unless the updates give it
        if (norm == 0)
        {
            diag[j] = 0;
            continue;
        }
        const k64f alpha = col[0];
        const k64f beta = alpha < 0 ? norm : -norm;
        const k64f vj = alpha - beta;   // |vj| >= norm: the scaled reflector stays within 1
        if (std::fabs(vj) > 1e-290)
        {
            const k64f inv = 1.0 / vj;
            for (kSize i = 1; i < count; ++i) col[i] *= inv;
        }
        else
        {
            for (kSize i = 1; i < count; ++i) col[i] /= vj;   // the reciprocal would overflow
        }
        const k64f tau = (beta - alpha) / beta;

        // The reflector (1, v1, v2, ...) applied to each later column.
        for (kSize c = j + 1; c < W; ++c)
        {
            k64f* other = w + c * stride + j;
            const k64f f = -tau * (other[0] + Dot(col + 1, other + 1, count - 1));
            other[0] += f;
            if (c == j + 1 && c < m)
                squares = UpdateAndSquares(other + 1, col + 1, f, count - 1);
            else
                Update(other + 1, col + 1, f, count - 1);
        }
        col[0] = beta;
        for (kSize i = 1; i < m - j && i < count; ++i) col[i] = 0;
        diag[j] = beta;
    }
}

__attribute__((target("avx2"))) void ReduceBlockAvx2(k64f* w, kSize stride, kSize rows, kSize m, kSize W, k64f squares, k64f* diag)
{
    ReduceBlockBody<1>(w, stride, rows, m, W, squares, diag);
}

void ReduceBlockPlain(k64f* w, kSize stride, kSize rows, kSize m, kSize W, k64f squares, k64f* diag)
{
    ReduceBlockBody<0>(w, stride, rows, m, W, squares, diag);
}

void ReduceBlock(k64f* w, kSize stride, kSize rows, kSize m, kSize W, k64f squares, k64f* diag)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) ReduceBlockAvx2(w, stride, rows, m, W, squares, diag);
    else ReduceBlockPlain(w, stride, rows, m, W, squares, diag);
}

/* Rows start .. start + count - 1 of [a | b] into the columns of w below the triangle. Fixed
 * sizes (0: from the matrices) let the copy run row by row without a branch. A value of a that
 * is not finite needs no test here: it reaches the diagonal, which is tested. */
template <kSize FixedM, kSize FixedK>
void CopyRows(const MatrixView& va, const MatrixView& vb, k64f* w, kSize stride, kSize start, kSize count)
{
    const kSize m = FixedM ? FixedM : va.columns, k = FixedK ? FixedK : vb.columns;
    const k64f* ar = va.data + start * m;
    const k64f* br = vb.data + start * k;
    k64f* out = w + m;
    for (kSize i = 0; i < count; ++i, ar += m, br += k)
    {
        for (kSize c = 0; c < m; ++c) out[c * stride + i] = ar[c];
        for (kSize c = 0; c < k; ++c) out[(m + c) * stride + i] = br[c];
    }
}

/* Householder QR of [a | b] a block of rows at a time; the top m rows of w end as [R | Q'b]. */
void ReduceSystem(const MatrixView& va, const MatrixView& vb, std::vector<k64f>& w, kSize stride, k64f* diag)
{
    const kSize n = va.rows, m = va.columns, k = vb.columns, W = m + k;
    std::fill(w.begin(), w.end(), 0.0);
    for (kSize start = 0; start < n; start += kSolveBlockRows)
    {
        const kSize count = std::min(kSolveBlockRows, n - start);
        if (m == 3 && k == 1)
            CopyRows<3, 1>(va, vb, w.data(), stride, start, count);
        else if (m == 2 && k == 1)
            CopyRows<2, 1>(va, vb, w.data(), stride, start, count);
        else
            CopyRows<0, 0>(va, vb, w.data(), stride, start, count);
        // Column 0's squares: the triangle holds one entry of it.
        const k64f squares = w[0] * w[0] + Dot(w.data() + m, w.data() + m, count);
        ReduceBlock(w.data(), stride, m + count, m, W, squares, diag);
    }
}
}
}

kFx(kStatus) kMatrix_SolveSystem(kArray2 a, kArray2 x, kArray2 b)
{
    kFAULT_POINT("kMatrix_SolveSystem");
    MatrixView va, vb, vx;
    if (!xk::View(a, &va) || !xk::View(b, &vb)) return kERROR_PARAMETER;
    kSize n = va.rows, m = va.columns, k = vb.columns;
    if (m == 0 || n < m || vb.rows != n || k == 0) return kERROR_PARAMETER;

    /* Householder QR of [a | b], column by column in w; its top m rows end as [R | Q'b]. */
    const kSize W = m + k, stride = m + xk::kSolveBlockRows;
    std::vector<k64f> w(stride * W);
    std::vector<k64f> diag(m);
    xk::ReduceSystem(va, vb, w, stride, diag.data());

    k64f largest = 0;
    for (kSize j = 0; j < m; ++j) largest = std::max(largest, std::fabs(diag[j]));
    if (!(largest > 0) || !std::isfinite(largest)) return kERROR_PARAMETER;
    for (kSize j = 0; j < m; ++j)
    {
        /* rank-deficient, or overflowed on the way */
        if (!(std::fabs(diag[j]) > largest * 1e-13) || !std::isfinite(diag[j])) return kERROR_PARAMETER;
    }

    kStatus status = xk::Shape(x, m, k, &vx);
    if (status != kOK) return status;
    for (kSize c = 0; c < k; ++c)
    {
        for (kSize jj = m; jj-- > 0;)
        {
            k64f s = w[(m + c) * stride + jj];
            for (kSize i = jj + 1; i < m; ++i) s -= w[i * stride + jj] * vx(i, c);
            vx(jj, c) = s / diag[jj];
        }
    }
    return kOK;
}

kFx(kStatus) kMatrix_Invert(kArray2 matrix, kArray2 inverse, k64f* determinant)
{
    kFAULT_POINT("kMatrix_Invert");
    MatrixView vm, vi;
    if (!xk::View(matrix, &vm) || !inverse) return kERROR_PARAMETER;
    kSize n = vm.rows;
    if (n == 0 || vm.columns != n) return kERROR_PARAMETER;

    std::vector<k64f> w(vm.data, vm.data + n * n), inv(n * n, 0.0);
    auto W = [&](kSize i, kSize j) -> k64f& { return w[i * n + j]; };
    auto I = [&](kSize i, kSize j) -> k64f& { return inv[i * n + j]; };
    for (kSize i = 0; i < n; ++i) I(i, i) = 1.0;

    k64f det = 1.0;
    for (kSize col = 0; col < n; ++col)
    {
        kSize pivot = col;
        for (kSize r = col + 1; r < n; ++r)
            if (std::fabs(W(r, col)) > std::fabs(W(pivot, col))) pivot = r;
        if (W(pivot, col) == 0.0 || !std::isfinite(W(pivot, col)))
        {
            if (determinant) *determinant = 0.0;
            return kERROR_PARAMETER;
        }
        if (pivot != col)
        {
            for (kSize c = 0; c < n; ++c)
            {
                std::swap(W(col, c), W(pivot, c));
                std::swap(I(col, c), I(pivot, c));
            }
            det = -det;
        }
        k64f p = W(col, col);
        det *= p;
        for (kSize c = 0; c < n; ++c)
        {
            W(col, c) /= p;
            I(col, c) /= p;
        }
        for (kSize r = 0; r < n; ++r)
        {
            if (r == col) continue;
            k64f f = W(r, col);
            if (f == 0.0) continue;
            for (kSize c = 0; c < n; ++c)
            {
                W(r, c) -= f * W(col, c);
                I(r, c) -= f * I(col, c);
            }
        }
    }
    kStatus status = xk::Shape(inverse, n, n, &vi);
    if (status != kOK) return status;
    std::copy(inv.begin(), inv.end(), vi.data);
    if (determinant) *determinant = det;
    return kOK;
}

kFx(kStatus) kMatrix_Mul64f(kArray2 a, kArray2 b, kArray2 product)
{
    kFAULT_POINT("kMatrix_Mul64f");
    MatrixView va, vb, vp;
    if (!xk::View(a, &va) || !xk::View(b, &vb) || !product) return kERROR_PARAMETER;
    if (va.columns != vb.rows) return kERROR_PARAMETER;
    std::vector<k64f> out(va.rows * vb.columns, 0.0);
    for (kSize i = 0; i < va.rows; ++i)
        for (kSize k = 0; k < va.columns; ++k)
        {
            k64f f = va(i, k);
            for (kSize j = 0; j < vb.columns; ++j) out[i * vb.columns + j] += f * vb(k, j);
        }
    kStatus status = xk::Shape(product, va.rows, vb.columns, &vp);
    if (status != kOK) return status;
    std::copy(out.begin(), out.end(), vp.data);
    return kOK;
}
