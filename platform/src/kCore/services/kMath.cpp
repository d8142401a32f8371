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

kFx(kStatus) kMatrix_SolveSystem(kArray2 a, kArray2 x, kArray2 b)
{
    kFAULT_POINT("kMatrix_SolveSystem");
    MatrixView va, vb, vx;
    if (!xk::View(a, &va) || !xk::View(b, &vb)) return kERROR_PARAMETER;
    kSize n = va.rows, m = va.columns, k = vb.columns;
    if (m == 0 || n < m || vb.rows != n || k == 0) return kERROR_PARAMETER;

    /* Work on copies: Householder QR of a, applied to b as it goes. */
    std::vector<k64f> q(va.data, va.data + n * m), r(vb.data, vb.data + n * k);
    auto Q = [&](kSize i, kSize j) -> k64f& { return q[i * m + j]; };
    auto R = [&](kSize i, kSize j) -> k64f& { return r[i * k + j]; };
    std::vector<k64f> diag(m);
    k64f largest = 0;
    for (kSize j = 0; j < m; ++j)
    {
        k64f norm = 0;
        for (kSize i = j; i < n; ++i) norm = std::hypot(norm, Q(i, j));
        if (norm != 0)
        {
            if (Q(j, j) < 0) norm = -norm;
            for (kSize i = j; i < n; ++i) Q(i, j) /= norm;
            Q(j, j) += 1.0;
            for (kSize c = j + 1; c < m; ++c)
            {
                k64f s = 0;
                for (kSize i = j; i < n; ++i) s += Q(i, j) * Q(i, c);
                s = -s / Q(j, j);
                for (kSize i = j; i < n; ++i) Q(i, c) += s * Q(i, j);
            }
            for (kSize c = 0; c < k; ++c)
            {
                k64f s = 0;
                for (kSize i = j; i < n; ++i) s += Q(i, j) * R(i, c);
                s = -s / Q(j, j);
                for (kSize i = j; i < n; ++i) R(i, c) += s * Q(i, j);
            }
        }
        diag[j] = -norm;
        largest = std::max(largest, std::fabs(norm));
    }
    if (!(largest > 0) || !std::isfinite(largest)) return kERROR_PARAMETER;
    for (kSize j = 0; j < m; ++j)
    {
        if (std::fabs(diag[j]) <= largest * 1e-13) return kERROR_PARAMETER;   /* rank-deficient */
    }

    kStatus status = xk::Shape(x, m, k, &vx);
    if (status != kOK) return status;
    for (kSize c = 0; c < k; ++c)
    {
        for (kSize jj = m; jj-- > 0;)
        {
            k64f s = R(jj, c);
            for (kSize i = jj + 1; i < m; ++i) s -= Q(jj, i) * vx(i, c);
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
