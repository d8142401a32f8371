#define QO_SOURCE_PATH "QdkVisionLib/Filter/Filter"

#include <QdkVisionLib/Filter/Filter.h>

#include <kApi/kArray2.h>
#include <Qo/QoException.h>

#include <cstring>
#include <new>
#include <vector>

namespace Qvl
{
namespace
{
/* The source index of padded index p (pad items before the source): mirrored at the nearest edge
 * with the edge sample repeated. One reflection suffices because a pad never exceeds n. */
inline kSize Reflect(k64s p, k64s pad, k64s n)
{
    const k64s k = p - pad;
    if (k < 0) return (kSize)(-1 - k);
    if (k >= n) return (kSize)(2 * n - 1 - k);
    return (kSize)k;
}
}

template <typename T>
Qo::Object<void*> PadArray2(const Qo::Object<void*>& array, int padX, int padY, void* allocator)
{
    void* source = array.Get();
    if (!source || !kObject_Is(source, kTypeOf(kArray2))) QoThrow(kERROR_PARAMETER);
    const k64s rows = (k64s)kArray2_Length(source, 0);
    const k64s columns = (k64s)kArray2_Length(source, 1);
    if (padY < 1 || padX < 1 || padY > rows || padX > columns) QoThrow(kERROR_PARAMETER);
    if (kArray2_ItemSize(source) != sizeof(T)) QoThrow(kERROR_PARAMETER);

    const k64s outRows = rows + 2 * (k64s)padY;
    const k64s outColumns = columns + 2 * (k64s)padX;
    Qo::Object<void*> result;
    QoTest(kArray2_Construct(result.Ref(), kArray2_ItemType(source), (kSize)outRows, (kSize)outColumns, allocator));

    const T* in = (const T*)kArray2_Data(source);
    T* out = (T*)kArray2_Data(result.Get());

    for (k64s i = 0; i < rows; ++i)
    {
        QoTest(kMemCopy(out + (i + padY) * outColumns + padX, in + i * columns, (kSize)columns * sizeof(T)));
    }

    // Left and right bands beside the copied rows.
    for (k64s i = padY; i < padY + rows; ++i)
    {
        T* row = out + i * outColumns;
        for (k64s j = 0; j < padX; ++j) row[j] = row[padX + Reflect(j, padX, columns)];
        for (k64s j = padX + columns; j < outColumns; ++j) row[j] = row[padX + Reflect(j, padX, columns)];
    }

    // Top and bottom bands, corners included, as whole mirrored padded rows.
    const size_t rowBytes = (size_t)outColumns * sizeof(T);
    for (k64s i = 0; i < padY; ++i)
    {
        std::memcpy(out + i * outColumns, out + ((k64s)Reflect(i, padY, rows) + padY) * outColumns, rowBytes);
    }
    for (k64s i = padY + rows; i < outRows; ++i)
    {
        std::memcpy(out + i * outColumns, out + ((k64s)Reflect(i, padY, rows) + padY) * outColumns, rowBytes);
    }

    return result;
}

template Qo::Object<void*> PadArray2<int>(const Qo::Object<void*>&, int, int, void*);
template Qo::Object<void*> PadArray2<short>(const Qo::Object<void*>&, int, int, void*);
template Qo::Object<void*> PadArray2<unsigned char>(const Qo::Object<void*>&, int, int, void*);

/* Box sums without a padded copy or integral images: each row keeps the per-column sums and
 * counts of the box's rows (the mirrored row indices), and slides a window along them (the
 * mirrored column indices). Integer sums are exact in any order, so the means equal those of the
 * integral images over the padded array bit for bit. */
struct SmoothRows::State
{
    const k16s* in;
    k64s rows;
    k64s columns;
    k64s hx;
    k64s hy;
    k64s first;
    k64s next;
    bool wide;                      // 64-bit sums and counts: a box of more than 65535 cells
    // Sums and counts of one width: a count never exceeds the box's cells.
    std::vector<k32s> sum32, boxSum32, count32, boxCount32;
    std::vector<k64s> sum64, boxSum64, count64, boxCount64;
    void (*row)(State&, k16s*);
};

namespace
{
const k16s kNull16 = -32768;

/* Index k of the array extended by its mirror image, the edge repeated; |k| stays within one
 * reflection because a half box never exceeds half the array. */
inline k64s Mirror(k64s k, k64s n)
{
    return k < 0 ? -1 - k : (k >= n ? 2 * n - 1 - k : k);
}

/* Column sums and counts: add one row and, when Sub, remove another. */
template <typename S, bool Sub>
__attribute__((always_inline)) inline void UpdateColumns(S* __restrict sum, S* __restrict count,
                                                         const k16s* __restrict add, const k16s* __restrict sub, k64s n)
{
    for (k64s j = 0; j < n; ++j)
    {
        const k16s a = add[j];
        S ds = a != kNull16 ? (S)a : 0;
        S dn = a != kNull16 ? 1 : 0;
        if (Sub)
        {
            const k16s b = sub[j];
            ds -= b != kNull16 ? (S)b : 0;
            dn -= b != kNull16 ? 1 : 0;
        }
        sum[j] += ds;
        count[j] += dn;
    }
}

/* The window of 2 hx + 1 column sums around each column, the mirrored columns at both ends. */
template <typename S>
__attribute__((always_inline)) inline void SlideRow(const S* __restrict sum, const S* __restrict count,
                                                    S* __restrict boxSum, S* __restrict boxCount, k64s n, k64s hx)
{
    S s = 0;
    S m = 0;
    for (k64s k = -hx; k <= hx; ++k)
    {
        s += sum[Mirror(k, n)];
        m += count[Mirror(k, n)];
    }
    // Column c's window moves on by adding column c + hx + 1 and dropping column c - hx.
    const k64s plainEnd = n - hx - 1;
    k64s c = 0;
    for (; c < hx; ++c)
    {
        boxSum[c] = s;
        boxCount[c] = m;
        const k64s a = c + hx + 1, b = Mirror(c - hx, n);
        s += sum[a] - sum[b];
        m += count[a] - count[b];
    }
    for (; c < plainEnd; ++c)
    {
        boxSum[c] = s;
        boxCount[c] = m;
        s += sum[c + hx + 1] - sum[c - hx];
        m += count[c + hx + 1] - count[c - hx];
    }
    for (; c < n; ++c)
    {
        boxSum[c] = s;
        boxCount[c] = m;
        if (c + 1 == n) break;
        const k64s a = Mirror(c + hx + 1, n), b = c - hx;
        s += sum[a] - sum[b];
        m += count[a] - count[b];
    }
}

/* sum / count truncated towards zero. The double quotient is exact enough: |sum| < 2^53, and a
 * quotient that is not whole lies at least 1 / |sum| (relative) from the nearest whole number,
 * far beyond one rounding, so truncating it gives the integer quotient. A null cell's box may be
 * empty; its quotient is computed with a count of 1 and then discarded. */
template <typename S>
__attribute__((always_inline)) inline void DivideRow(const S* __restrict boxSum, const S* __restrict boxCount,
                                                     const k16s* __restrict in, k16s* __restrict out, k64s n)
{
    for (k64s c = 0; c < n; ++c)
    {
        const S m = boxCount[c] > 0 ? boxCount[c] : 1;
        const S q = (S)((double)boxSum[c] / (double)m);
        // A mask rather than a branch, so that the loop runs in vectors.
        const k16s null = (k16s)-(k16s)(in[c] == kNull16);
        out[c] = (k16s)(((k16s)q & ~null) | (null & kNull16));
    }
}

template <typename S>
__attribute__((always_inline)) inline void RowBody(SmoothRows::State& st, S* sum, S* boxSum, S* count, S* boxCount, k16s* out)
{
    const k64s n = st.columns;
    if (st.next != st.first)
    {
        const k16s* add = st.in + Mirror(st.next + st.hy, st.rows) * n;
        const k16s* sub = st.in + Mirror(st.next - 1 - st.hy, st.rows) * n;
        UpdateColumns<S, true>(sum, count, add, sub, n);
    }
    SlideRow<S>(sum, count, boxSum, boxCount, n, st.hx);
    DivideRow<S>(boxSum, boxCount, st.in + st.next * n, out, n);
    ++st.next;
}

void Row32(SmoothRows::State& st, k16s* out)
{
    RowBody<k32s>(st, st.sum32.data(), st.boxSum32.data(), st.count32.data(), st.boxCount32.data(), out);
}

void Row64(SmoothRows::State& st, k16s* out)
{
    RowBody<k64s>(st, st.sum64.data(), st.boxSum64.data(), st.count64.data(), st.boxCount64.data(), out);
}

// The same arithmetic compiled for wider vectors; chosen at run time.
__attribute__((target("avx2"))) void Row32Avx2(SmoothRows::State& st, k16s* out)
{
    RowBody<k32s>(st, st.sum32.data(), st.boxSum32.data(), st.count32.data(), st.boxCount32.data(), out);
}

__attribute__((target("avx2"))) void Row64Avx2(SmoothRows::State& st, k16s* out)
{
    RowBody<k64s>(st, st.sum64.data(), st.boxSum64.data(), st.count64.data(), st.boxCount64.data(), out);
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
}

SmoothRows::SmoothRows(const short* heights, kSize rows, kSize columns, int winX, int winY, kSize firstRow) : state(nullptr)
{
    if (!heights || winY < 1 || winX < 1 || (kSize)winY >= rows || (kSize)winX >= columns || firstRow >= rows)
        QoThrow(kERROR_PARAMETER);
    if (winX / 2 < 1 || winY / 2 < 1) QoThrow(kERROR_PARAMETER);
    try
    {
        State* st = new State();
        state = st;
        st->in = heights;
        st->rows = (k64s)rows;
        st->columns = (k64s)columns;
        st->hx = winX / 2;
        st->hy = winY / 2;
        st->first = (k64s)firstRow;
        st->next = st->first;
        // A column sum covers at most 65535 rows and a box sum 65535 cells in 32 bits.
        const k64s boxRows = 2 * st->hy + 1;
        const k64s boxCells = boxRows * (2 * st->hx + 1);
        st->wide = boxCells > 65535;
        if (st->wide)
        {
            st->sum64.assign(columns, 0);
            st->boxSum64.assign(columns, 0);
            st->count64.assign(columns, 0);
            st->boxCount64.assign(columns, 0);
            st->row = HasAvx2() ? Row64Avx2 : Row64;
        }
        else
        {
            st->sum32.assign(columns, 0);
            st->boxSum32.assign(columns, 0);
            st->count32.assign(columns, 0);
            st->boxCount32.assign(columns, 0);
            st->row = HasAvx2() ? Row32Avx2 : Row32;
        }
        for (k64s k = -st->hy; k <= st->hy; ++k)
        {
            const k16s* add = st->in + Mirror(st->first + k, st->rows) * st->columns;
            if (st->wide) UpdateColumns<k64s, false>(st->sum64.data(), st->count64.data(), add, nullptr, st->columns);
            else UpdateColumns<k32s, false>(st->sum32.data(), st->count32.data(), add, nullptr, st->columns);
        }
    }
    catch (const std::bad_alloc&)
    {
        delete state;
        state = nullptr;
        QoThrow(kERROR_MEMORY);
    }
}

SmoothRows::~SmoothRows()
{
    delete state;
}

void SmoothRows::Next(short* out)
{
    if (state->next >= state->rows) QoThrow(kERROR_STATE);
    state->row(*state, out);
}

namespace
{
struct SmoothJob
{
    const k16s* in;
    k16s* out;
    kSize rows;
    kSize columns;
    int winX;
    int winY;
};

kStatus SmoothSlice(void* receiver, void*, kParallelArgs* args)
{
    const SmoothJob& job = *static_cast<const SmoothJob*>(receiver);
    const kSize begin = kParallelArgs_Begin(args, 0, job.rows);
    const kSize end = kParallelArgs_End(args, 0, job.rows);
    if (begin >= end) return kOK;
    try
    {
        SmoothRows rows(job.in, job.rows, job.columns, job.winX, job.winY, begin);
        for (kSize r = begin; r < end; ++r) rows.Next(job.out + r * job.columns);
    }
    catch (const Qo::Exception& e)
    {
        return e.Status();
    }
    return kOK;
}
}

template <typename T>
Qo::Object<void*> SmoothFullArray2(const Qo::Object<void*>& array, int winX, int winY, void* allocator)
{
    static_assert(sizeof(T) == sizeof(k16s), "16-bit heights only");

    void* source = array.Get();
    if (!source || !kObject_Is(source, kTypeOf(kArray2))) QoThrow(kERROR_PARAMETER);
    const k64s rows = (k64s)kArray2_Length(source, 0);
    const k64s columns = (k64s)kArray2_Length(source, 1);
    if (winY < 1 || winX < 1 || winY >= rows || winX >= columns) QoThrow(kERROR_PARAMETER);
    if (kArray2_ItemSize(source) != sizeof(T)) QoThrow(kERROR_PARAMETER);
    // A half box of 0 is the padding's refusal; it throws before making anything.
    if (winX / 2 < 1 || winY / 2 < 1) PadArray2<T>(array, winX / 2, winY / 2, allocator);

    Qo::Object<void*> result;
    QoTest(kArray2_Construct(result.Ref(), kArray2_ItemType(source), (kSize)rows, (kSize)columns, allocator));

    SmoothJob job{(const k16s*)kArray2_Data(source), (k16s*)kArray2_Data(result.Get()), (kSize)rows, (kSize)columns, winX, winY};
    QoTest(kParallel_Execute(SmoothSlice, &job, kNULL));
    return result;
}

template Qo::Object<void*> SmoothFullArray2<short>(const Qo::Object<void*>&, int, int, void*);
}
