#define QO_SOURCE_PATH "QdkVisionLib/Filter/Filter"

#include <QdkVisionLib/Filter/Filter.h>

#include <kApi/kArray2.h>
#include <Qo/QoException.h>

#include <cstring>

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

    const int hx = winX / 2;
    const int hy = winY / 2;
    Qo::Object<void*> padded = PadArray2<T>(array, hx, hy, allocator);

    const k64s pRows = rows + 2 * (k64s)hy;
    const k64s pColumns = columns + 2 * (k64s)hx;
    Qo::Object<void*> sumImage;
    Qo::Object<void*> countImage;
    QoTest(kArray2_Construct(sumImage.Ref(), kTypeOf(k64s), (kSize)pRows, (kSize)pColumns, allocator));
    QoTest(kArray2_Construct(countImage.Ref(), kTypeOf(k32s), (kSize)pRows, (kSize)pColumns, allocator));

    const T null = GetNull<T>();
    const T* p = (const T*)kArray2_Data(padded.Get());
    k64s* sum = (k64s*)kArray2_Data(sumImage.Get());
    k32s* count = (k32s*)kArray2_Data(countImage.Get());

    // Each row's running sums plus the row above: the usual inclusion-exclusion recurrence.
    for (k64s i = 0; i < pRows; ++i)
    {
        const T* v = p + i * pColumns;
        k64s* s = sum + i * pColumns;
        k32s* n = count + i * pColumns;
        const k64s* sAbove = i > 0 ? s - pColumns : s;
        const k32s* nAbove = i > 0 ? n - pColumns : n;
        k64s rowSum = 0;
        k32s rowCount = 0;
        for (k64s j = 0; j < pColumns; ++j)
        {
            const bool valid = v[j] != null;
            rowSum += valid ? (k64s)v[j] : 0;
            rowCount += valid ? 1 : 0;
            s[j] = i > 0 ? sAbove[j] + rowSum : rowSum;
            n[j] = i > 0 ? nAbove[j] + rowCount : rowCount;
        }
    }

    Qo::Object<void*> result;
    QoTest(kArray2_Construct(result.Ref(), kArray2_ItemType(source), (kSize)rows, (kSize)columns, allocator));

    const T* in = (const T*)kArray2_Data(source);
    T* out = (T*)kArray2_Data(result.Get());
    const k64s spanX = 2 * (k64s)hx;
    const k64s spanY = 2 * (k64s)hy;

    for (k64s r = 0; r < rows; ++r)
    {
        const T* v = in + r * columns;
        T* o = out + r * columns;
        // Box rows r .. r + spanY of the padded images; row r - 1 reads as 0.
        const k64s* sBottom = sum + (r + spanY) * pColumns;
        const k32s* nBottom = count + (r + spanY) * pColumns;
        const k64s* sTop = r > 0 ? sum + (r - 1) * pColumns : nullptr;
        const k32s* nTop = r > 0 ? count + (r - 1) * pColumns : nullptr;
        for (k64s c = 0; c < columns; ++c)
        {
            if (v[c] == null)
            {
                o[c] = null;
                continue;
            }
            const k64s right = c + spanX;
            k64s s = sBottom[right];
            k64s n = nBottom[right];
            if (c > 0)
            {
                s -= sBottom[c - 1];
                n -= nBottom[c - 1];
            }
            if (sTop)
            {
                s -= sTop[right];
                n -= nTop[right];
                if (c > 0)
                {
                    s += sTop[c - 1];
                    n += nTop[c - 1];
                }
            }
            o[c] = (T)(s / n);
        }
    }

    return result;
}

template Qo::Object<void*> SmoothFullArray2<short>(const Qo::Object<void*>&, int, int, void*);
}
