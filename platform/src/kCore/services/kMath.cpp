/* Null-aware medians, value tests and small dense matrices. */
#include <kApi/kMath.h>
#include <kApi/kArray2.h>
#include <algorithm>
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

/* The 2-norm of `count` values `stride` apart, scaled only when the plain sum of squares could
 * have overflowed or lost digits to underflow. */
k64f ColumnNorm(const k64f* v, kSize count, kSize stride)
{
    k64f s0 = 0, s1 = 0;
    kSize i = 0;
    for (; i + 1 < count; i += 2)
    {
        s0 += v[i * stride] * v[i * stride];
        s1 += v[(i + 1) * stride] * v[(i + 1) * stride];
    }
    if (i < count) s0 += v[i * stride] * v[i * stride];
    const k64f s = s0 + s1;
    if (s >= 1e-280 && s <= 1e280) return std::sqrt(s);

    k64f scale = 0;
    for (i = 0; i < count; ++i) scale = std::max(scale, std::fabs(v[i * stride]));
    if (scale == 0 || !std::isfinite(scale)) return scale;
    k64f t = 0;
    for (i = 0; i < count; ++i)
    {
        const k64f u = v[i * stride] / scale;
        t += u * u;
    }
    return scale * std::sqrt(t);
}

/* Householder reduction of the first m columns of `rows` x W row-major values in place; the
 * reflections are applied to every column. diag receives the new diagonal (0 where a column
 * was already zero). Rows j + 1 .. m - 1 of column j are cleared so the top m rows form the
 * triangle the next block is stacked beneath. */
template <kSize FixedW>
void ReduceBlock(k64f* w, kSize rows, kSize m, kSize width, k64f* diag, k64f* f)
{
    const kSize W = FixedW ? FixedW : width;
    for (kSize j = 0; j < m; ++j)
    {
        k64f* col = w + j * W + j;
        const kSize count = rows - j;
        const k64f norm = ColumnNorm(col, count, W);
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
            for (kSize i = 1; i < count; ++i) col[i * W] *= inv;
        }
        else
        {
            for (kSize i = 1; i < count; ++i) col[i * W] /= vj;
        }
        const k64f tau = (beta - alpha) / beta;

        // One pass for the products of the reflector (1, v1, v2, ...) with every later column,
        // one for the updates.
        for (kSize c = j + 1; c < W; ++c)
        {
            k64f s0 = col[c - j], s1 = 0;
            kSize i = 1;
            for (; i + 1 < count; i += 2)
            {
                s0 += col[i * W] * col[i * W + (c - j)];
                s1 += col[(i + 1) * W] * col[(i + 1) * W + (c - j)];
            }
            if (i < count) s0 += col[i * W] * col[i * W + (c - j)];
            f[c] = -tau * (s0 + s1);
        }
        for (kSize c = j + 1; c < W; ++c) col[c - j] += f[c];
        for (kSize i = 1; i < count; ++i)
        {
            k64f* row = col + i * W;
            const k64f v = row[0];
            for (kSize c = j + 1; c < W; ++c) row[c - j] += f[c] * v;
        }
        col[0] = beta;
        for (kSize i = 1; i < m - j && i < count; ++i) col[i * W] = 0;
        diag[j] = beta;
    }
}

template <kSize FixedW>
kStatus ReduceSystem(const MatrixView& va, const MatrixView& vb, std::vector<k64f>& w, k64f* diag)
{
    k64f f[FixedW ? FixedW : 1];
    std::vector<k64f> wide(FixedW ? 0 : va.columns + vb.columns);
    k64f* factors = FixedW ? f : wide.data();
    const kSize n = va.rows, m = va.columns, k = vb.columns;
    const kSize W = FixedW ? FixedW : m + k;
    std::fill(w.begin(), w.begin() + m * W, 0.0);
    for (kSize start = 0; start < n; start += kSolveBlockRows)
    {
        const kSize count = std::min(kSolveBlockRows, n - start);
        k64f* out = w.data() + m * W;
        bool finite = true;
        for (kSize i = 0; i < count; ++i, out += W)
        {
            const k64f* ar = va.data + (start + i) * m;
            const k64f* br = vb.data + (start + i) * k;
            for (kSize c = 0; c < m; ++c)
            {
                out[c] = ar[c];
                finite = finite && std::isfinite(ar[c]);
            }
            for (kSize c = 0; c < k; ++c) out[m + c] = br[c];
        }
        if (!finite) return kERROR_PARAMETER;
        ReduceBlock<FixedW>(w.data(), m + count, m, W, diag, factors);
    }
    return kOK;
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

    /* Householder QR of [a | b]; the top m rows end as [R | Q'b]. */
    const kSize W = m + k;
    std::vector<k64f> w((m + xk::kSolveBlockRows) * W);
    std::vector<k64f> diag(m);
    kStatus status = (m == 3 && k == 1) ? xk::ReduceSystem<4>(va, vb, w, diag.data())
                   : (m == 2 && k == 1) ? xk::ReduceSystem<3>(va, vb, w, diag.data())
                                        : xk::ReduceSystem<0>(va, vb, w, diag.data());
    if (status != kOK) return status;

    k64f largest = 0;
    for (kSize j = 0; j < m; ++j) largest = std::max(largest, std::fabs(diag[j]));
    if (!(largest > 0) || !std::isfinite(largest)) return kERROR_PARAMETER;
    for (kSize j = 0; j < m; ++j)
    {
        /* rank-deficient, or overflowed on the way */
        if (!(std::fabs(diag[j]) > largest * 1e-13) || !std::isfinite(diag[j])) return kERROR_PARAMETER;
    }

    status = xk::Shape(x, m, k, &vx);
    if (status != kOK) return status;
    for (kSize c = 0; c < k; ++c)
    {
        for (kSize jj = m; jj-- > 0;)
        {
            k64f s = w[jj * W + m + c];
            for (kSize i = jj + 1; i < m; ++i) s -= w[jj * W + i] * vx(i, c);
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
