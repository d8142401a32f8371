// Sets up default regions, evaluates planes, sorts bytes, numbers and points, and computes
// averages and percentiles of heights. The height functions share a few templates: points with a
// null z are left out, the rest become heights against a plane, and percentiles are found in a
// temporary copy that is sorted or partly ordered. Entry points that take a plane and a list of
// either point type look at the item type and pass on to the matching template. One group of
// filters also shrinks the caller's list in place, while another function returns the selected
// points as a new list. Nothing is kept between calls.
#define QO_SOURCE_PATH "QdkHelperLib/QhlStatsUtils"

#include <QdkHelperLib/QhlStatsUtils.h>
#include <QdkHelperLib/QhlTypes.h>
#include <Qdk/QdkToolInput.h>
#include <kApi/kArrayList.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

void QhlRegionInit(QdkRegion3d64f* out, k64f x, k64f y, k64f z, k64f width, k64f length, k64f height)
{
    if (!out) return;
    // Clears the fields that have no argument here, zAngle among them.
    std::memset(out, 0, sizeof(*out));
    out->x = x;
    out->y = y;
    out->z = z;
    out->width = width;
    out->length = length;
    out->height = height;
}

namespace
{
/* Start of grid region `index` along one axis: the 3n+1 cells are centred in [start, start + extent). */
k64f GridStart(k64f start, k64f extent, k64f cell, int count, int index)
{
    // An index past the end starts over: index 5 of 3 regions is placed like index 2.
    int i = index % count;
    // With start 0, extent 70, cell 10 and count 2, the 7 cells fill the extent and the regions
    // start at 10 and 40. Each is two cells wide, which leaves one free cell before, between and
    // after them.
    return start + (extent - cell * (3 * count + 1)) / 2 + cell * (3 * i + 1);
}
}

void QhlDefaultRegionInit(void* dataInfo, QdkRegion3d64f* out, int countX, int countY, int indexX, int indexY)
{
    if (!out) return;
    QdkRegion3d64f range = QdkDataInfo_Region(dataInfo);

    std::memset(out, 0, sizeof(*out));
    out->z = range.z;
    out->height = range.height;

    // Without a grid, the region is a square with half the smaller extent as its side, centred on
    // the origin rather than on the data: a range of 100 by 60 gives side 30 and x = y = -15.
    if (countX < 1 || countY < 1)
    {
        k64f side = std::min(range.width, range.length) / 2;
        out->width = out->length = side;
        out->x = out->y = -side / 2;
        return;
    }

    // The smaller cell serves both axes, so the regions are square and the grid fits both ways. A
    // range of 70 by 80 with 2 by 1 regions gives min(10, 20) = 10; along y the 4 cells are then
    // centred, and the region starts 30 above range.y.
    k64f cell = std::min(range.width / (3 * countX + 1), range.length / (3 * countY + 1));
    out->width = out->length = 2 * cell;
    // A negative index asks for a region of grid size that is not placed in the grid but centred
    // on the origin.
    if (indexX < 0 || indexY < 0)
    {
        out->x = out->y = -cell;
        return;
    }
    out->x = GridStart(range.x, range.width, cell, countX, indexX);
    out->y = GridStart(range.y, range.length, cell, countY, indexY);
}

void QhlDefaultProfileRegionInit(void* dataInfo, QdkProfileRegion64f* out, int countX, int countZ, int indexX, int indexZ)
{
    if (!out) return;
    QdkRegion3d64f range = QdkDataInfo_Region(dataInfo);

    std::memset(out, 0, sizeof(*out));

    // The same three cases as in QhlDefaultRegionInit, with the data's z and height in the place
    // of y and length.
    if (countX < 1 || countZ < 1)
    {
        k64f side = std::min(range.height, range.width) / 2;
        out->width = out->height = side;
        out->x = out->z = -side / 2;
        return;
    }

    k64f cell = std::min(range.width / (3 * countX + 1), range.height / (3 * countZ + 1));
    out->width = out->height = 2 * cell;
    if (indexX < 0 || indexZ < 0)
    {
        out->x = out->z = -cell;
        return;
    }
    out->x = GridStart(range.x, range.width, cell, countX, indexX);
    out->z = GridStart(range.z, range.height, cell, countZ, indexZ);
}

void QhlToPlane3d(QhlPlane* out, kPlane3d64f plane)
{
    if (!out) return;
    out->a = plane.normal.x;
    out->b = plane.normal.y;
    out->c = plane.normal.z;
    // d is minus the product of normal and point, so the plane's own points give 0. Normal (0, 0,
    // 1) through (0, 0, 5) gives d = -5, and QhlSignedDistance of (1, 2, 8) is then 8 - 5 = 3.
    out->d = -(plane.normal.x * plane.point.x + plane.normal.y * plane.point.y + plane.normal.z * plane.point.z);
}

k64f QhlSignedDistance(QhlPlane plane, kPoint3d64f point)
{
    // There is no division by the normal's length, so this is a distance only for a normal of
    // length 1; otherwise it is scaled by that length.
    return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}

namespace
{
/* (n.x*x + n.y*y - n.p0) / n.z: minus the plane's height above (x, y). */
k64f VerticalQuotient(const kPlane3d64f& plane, k64f x, k64f y)
{
    const kPoint3d64f& n = plane.normal;
    const kPoint3d64f& p = plane.point;
    k64f np = n.x * p.x + n.y * p.y + n.z * p.z;
    return (n.x * x + n.y * y - np) / n.z;
}
}

void QhlPlaneVerticalIntersect32(kPlane3d64f plane, kPoint3d32f* point)
{
    // A plane with normal.z 0 has no single height above (x, y), so the point is left as it is.
    if (!point || plane.normal.z == 0) return;
    // The quotient is worked out in f64 and narrowed only at the end, before the subtraction in
    // f32.
    k32f q = (k32f)VerticalQuotient(plane, point->x, point->y);
    point->z = point->z - q;
}

void QhlPlaneVerticalIntersect64(kPlane3d64f plane, kPoint3d64f* point)
{
    if (!point || plane.normal.z == 0) return;
    // The plane's height is added to the z already there: with the plane z = 5 the quotient is -5,
    // so z = 2 becomes 7 and z = 0 becomes the height itself.
    point->z = point->z - VerticalQuotient(plane, point->x, point->y);
}

/* ---- sorts ---------------------------------------------------------------------------------- */

namespace
{
struct ValueKey
{
    template <typename T>
    T operator()(const T& v) const { return v; }
};

// Points are compared by z alone but moved whole, so x and y stay with their z.
struct ZKey
{
    k64f operator()(const kPoint3d64f& p) const { return p.z; }
};

template <typename T, typename Key>
void Quicksort(T* a, int lo, int hi, Key key)
{
    // lo and hi are both inclusive, and a range of one item or none is left alone.
    while (lo < hi)
    {
        T pivot = a[lo];
        auto pk = key(pivot);
        /* The scans start one past the pivot and step past a swapped pair. Ordered values pass
         * both anyway; with unordered ones (NaN) this keeps the pivot's slot and ends the loop,
         * which would otherwise swap in place forever. */
        int i = lo + 1;
        // In 5 3 8 1 the pivot is 5; the scans stop at 8 and 1 and swap them, giving 5 3 1 8, then
        // cross with j on the 1. Pivot and 1 change places: 1 3 5 8. The pivot stays at a[lo]
        // during the scans, which stops j there without a bound test.
        int j = hi;
        for (;;)
        {
            while (key(a[i]) <= pk && i < hi) ++i;
            while (key(a[j]) > pk) --j;
            if (i >= j) break;
            std::swap(a[i], a[j]);
            ++i;
            --j;
        }
        // j now stands on the last item that is not above the pivot, so this exchange puts the
        // pivot in its final place.
        a[lo] = a[j];
        a[j] = pivot;

        /* Recurse into the smaller part and loop on the larger, so equal or descending runs
         * cannot take the stack down with them. The parts are disjoint: the order is unchanged. */
        if (j - lo < hi - j)
        {
            // The nested call gets less than half of the range, so a million items nest no deeper
            // than about 20 calls.
            Quicksort(a, lo, j - 1, key);
            lo = j + 1;
        }
        else
        {
            Quicksort(a, j + 1, hi, key);
            hi = j - 1;
        }
    }
}

const int kQuicksortLevels = 100000;

template <typename T, typename Key>
kStatus QuicksortIterations(T* a, int n, Key key)
{
    if (n < 2) return kOK;

    int* begin = nullptr;
    // One allocation holds both stacks: range starts in the first half, range ends in the second.
    // Thus there is one block to free on each way out.
    kStatus status = kMemAlloc(2 * sizeof(int) * kQuicksortLevels, &begin);
    if (status != kOK) return status;
    int* end = begin + kQuicksortLevels;

    int level = 0;
    begin[0] = 0;
    // Ends are exclusive here, unlike the hi of Quicksort.
    end[0] = n;
    while (level >= 0)
    {
        int L = begin[level];
        int R = end[level] - 1;
        if (L < R)
        {
            // Tested before the pivot is lifted out, so on kERROR_FULL the array still holds all
            // its items, only not fully sorted. Ascending distinct values need one level each, so
            // 100001 of them end here.
            if (level == kQuicksortLevels - 1)
            {
                kMemFree(begin);
                return kERROR_FULL;
            }
            // Lifting the pivot out leaves a hole at L. The scans fill it in turn from the right
            // and from the left, and the hole moves along until L and R meet, which is where the
            // pivot belongs.
            T pivot = a[L];
            auto pk = key(pivot);
            while (L < R)
            {
                while (key(a[R]) >= pk && L < R) --R;
                if (L < R) a[L++] = a[R];
                while (key(a[L]) <= pk && L < R) ++L;
                if (L < R) a[R--] = a[L];
            }
            a[L] = pivot;
            // The part right of the pivot goes on the next level and is sorted first; the left
            // part stays on this level and is taken up when the loop comes back down.
            begin[level + 1] = L + 1;
            end[level + 1] = end[level];
            end[level] = L;
            ++level;
        }
        else
        {
            --level;
        }
    }
    kMemFree(begin);
    return kOK;
}

template <typename T, typename Key>
void BubbleSort(T* a, int n, Key key)
{
    // After a pass the largest remaining item stands at m, so the next pass can stop one earlier.
    for (int m = n - 1; m > 0; --m)
    {
        bool swapped = false;
        for (int i = 0; i < m; ++i)
        {
            // The strict comparison leaves equal items in their order.
            if (key(a[i]) > key(a[i + 1]))
            {
                std::swap(a[i], a[i + 1]);
                swapped = true;
            }
        }
        // A pass without a swap means the array is sorted, so sorted input costs a single pass.
        if (!swapped) break;
    }
}
}

// These take inclusive first and last indices, so n values are sorted with 0 and n - 1; the
// iterative and bubble sorts below take the count n.
void QhlQuicksort8u(k8u* values, int lo, int hi) { Quicksort(values, lo, hi, ValueKey()); }
void QhlQuicksort64f(k64f* values, int lo, int hi) { Quicksort(values, lo, hi, ValueKey()); }
void QhlQuicksort(kPoint3d64f* points, int lo, int hi) { Quicksort(points, lo, hi, ZKey()); }

kStatus QhlQuicksortIterations8u(k8u* values, int n) { return QuicksortIterations(values, n, ValueKey()); }
kStatus QhlQuicksortIterations(kPoint3d64f* points, int n) { return QuicksortIterations(points, n, ZKey()); }

void QhlBubbleSort8u(k8u* values, int n) { BubbleSort(values, n, ValueKey()); }
void QhlBubbleSort64f(k64f* values, int n) { BubbleSort(values, n, ValueKey()); }
void QhlBubbleSort(kPoint3d64f* points, int n) { BubbleSort(points, n, ZKey()); }

/* ---- height statistics ---------------------------------------------------------------------- */

namespace
{
const kPoint3d64f kNullPoint = {k64F_NULL, k64F_NULL, k64F_NULL};

/* A block of the default allocator, freed on scope exit. */
template <typename T>
struct TempArray
{
    T* data = nullptr;
    // Ties the block to the scope, so the functions below can return at any failing status without
    // freeing by hand.
    ~TempArray() { kMemFree(data); }
    kStatus Allocate(kSize count) { return kMemAlloc(count * sizeof(T), &data); }
};

/* n.p - n.p0, in this order of operations everywhere, so a height recomputed for the same point
 * compares equal to the collected one. */
struct Height
{
    // The normal is used as given: with normal (0, 0, 2) through z = 1, a point at z = 4 has
    // height 8 - 2 = 6, twice its distance.
    kPoint3d64f n;
    k64f d;
    explicit Height(const kPlane3d64f& plane)
        : n(plane.normal), d(plane.normal.x * plane.point.x + plane.normal.y * plane.point.y + plane.normal.z * plane.point.z) {}
    template <typename Item>
    k64f operator()(const Item& p) const { return n.x * p.x + n.y * p.y + n.z * p.z - d; }
};

/* Half away from zero; the value is first held to [-1, limit] so that huge or NaN percentiles
 * still give an index (NaN goes to -1), and every value past the end stays past it. */
kSSize RoundIndex(k64f value, kSize limit)
{
    // The argument order matters: a NaN passes through std::min as its first argument and is then
    // dropped by std::max in favour of -1.
    value = std::max(-1.0, std::min(value, (k64f)limit));
    return (kSSize)(value > 0 ? value + 0.5 : value - 0.5);
}

kSSize PercentileIndex(kSize n, k64f percentile)
{
    // n must be at least 1, as n - 1 would wrap. For 11 items, percentile 25 gives 2.5 and so
    // index 3, 100 gives 10, and 105 gives 10.5 and so 11, which is past the end.
    return RoundIndex((k64f)(n - 1) * percentile / 100, n);
}

k64f ClampPercentile(k64f p)
{
    // The negated test also sends NaN to 0.
    if (!(p >= 0)) return 0;
    return p > 100 ? 100 : p;
}

/* (x, y, height) of the non-null points, sorted by height. */
template <typename Item>
kStatus SortedHeights(const kPlane3d64f* plane, kArrayList list, TempArray<kPoint3d64f>& entries, kSize* m)
{
    kSize count = kArrayList_Count(list);
    const Item* items = static_cast<const Item*>(kArrayList_Data(list));
    Height height(*plane);

    *m = 0;
    // Room for the whole list, as the number of non-null points is not known yet.
    kStatus status = entries.Allocate(count);
    if (status != kOK) return status;
    for (kSize i = 0; i < count; ++i)
    {
        const Item& p = items[i];
        if (p.z == k64F_NULL) continue;
        // The z of an entry is the height over the plane, not the point's own z. Results taken
        // from the entries therefore carry a height in z.
        entries.data[(*m)++] = kPoint3d64f{p.x, p.y, height(p)};
    }
    // With no entries, m - 1 would wrap around; a single entry needs no sorting.
    if (*m > 1) QhlQuicksort(entries.data, 0, (int)(*m - 1));
    return kOK;
}

template <typename Item>
kStatus AverageHeight(const kPlane3d64f* plane, kArrayList list, k64f* average, kPoint3d64f* minPoint, kPoint3d64f* maxPoint)
{
    kSize count = kArrayList_Count(list);
    const Item* items = static_cast<const Item*>(kArrayList_Data(list));
    Height height(*plane);

    *average = 0;
    k64f sum = 0, minHeight = 0, maxHeight = 0;
    kSize valid = 0;
    for (kSize i = 0; i < count; ++i)
    {
        const Item& p = items[i];
        if (p.z == k64F_NULL) continue;
        k64f h = height(p);
        sum += h;
        // The valid == 0 test makes the first valid point both minimum and maximum. Among equal
        // heights the last point wins, and the stored point keeps its own z, unlike those of the
        // percentile functions.
        if (valid == 0 || h <= minHeight)
        {
            minHeight = h;
            *minPoint = kPoint3d64f{p.x, p.y, p.z};
        }
        if (valid == 0 || h >= maxHeight)
        {
            maxHeight = h;
            *maxPoint = kPoint3d64f{p.x, p.y, p.z};
        }
        ++valid;
    }
    // An empty list and a list of null points both end in the null results.
    if (valid > 0)
    {
        *average = sum / valid;
    }
    else
    {
        *average = k64F_NULL;
        *minPoint = kNullPoint;
        *maxPoint = kNullPoint;
    }
    return kOK;
}

template <typename Item>
kStatus PercentileHeight(const kPlane3d64f* plane, kArrayList list, k64f percentile, kPoint3d64f* result)
{
    // For an empty list, or one with only null points, the result is not written although the
    // status is kOK.
    if (kArrayList_Count(list) == 0) return kOK;

    TempArray<kPoint3d64f> entries;
    kSize m = 0;
    kStatus status = SortedHeights<Item>(plane, list, entries, &m);
    if (status != kOK || m == 0) return status;

    kSSize index = PercentileIndex(m, percentile);
    // Percentiles outside 0 to 100 give the lowest or highest entry, so 150 acts like 100.
    index = std::max<kSSize>(0, std::min<kSSize>(index, (kSSize)m - 1));
    *result = entries.data[index];
    return kOK;
}

/* The averaging shared by both height-percentile filters; false when an index is past the end. */
bool AverageBetweenPercentiles(const kPoint3d64f* entries, kSize m, k64f percentileA, k64f percentileB,
                               k64f* average, kSize* lo, kSize* hi)
{
    if (m == 0) return false;
    // A negative index is raised to 0, but one past the end makes the call fail. The two
    // percentiles may come in either order: for 5 entries, 90 and 10 give 3.6 and 0.4, so indices
    // 4 and 0, and all five are averaged.
    kSSize iA = std::max<kSSize>(0, PercentileIndex(m, percentileA));
    kSSize iB = std::max<kSSize>(0, PercentileIndex(m, percentileB));
    kSSize first = std::min(iA, iB);
    kSSize last = std::max(iA, iB);
    if (last >= (kSSize)m) return false;

    k64f sum = 0;
    for (kSSize i = first; i <= last; ++i) sum += entries[i].z;
    *average = sum / (k64f)(last - first + 1);
    *lo = (kSize)first;
    *hi = (kSize)last;
    return true;
}

template <typename Item>
kStatus FilterPercentileHeight(const kPlane3d64f* plane, kArrayList list, k64f percentileA, k64f percentileB,
                               k64f* average, kPoint3d64f* lowPoint, kPoint3d64f* highPoint)
{
    kSize count = kArrayList_Count(list);
    if (count == 0) return kOK;

    TempArray<kPoint3d64f> entries;
    kSize m = 0;
    kStatus status = SortedHeights<Item>(plane, list, entries, &m);
    if (status != kOK) return status;

    kSize lo = 0, hi = 0;
    // False when there are no valid points or a percentile lies past the end; average, lowPoint
    // and highPoint are then left unwritten.
    bool limited = AverageBetweenPercentiles(entries.data, m, percentileA, percentileB, average, &lo, &hi);
    k64f lowLimit = 0, highLimit = 0;
    if (limited)
    {
        *lowPoint = entries.data[lo];
        *highPoint = entries.data[hi];
        lowLimit = lowPoint->z;
        highLimit = highPoint->z;
    }

    /* One pass of compaction. Without limits of this call only the null points go: the outputs
     * were not written and may hold anything. */
    Item* items = static_cast<Item*>(kArrayList_Data(list));
    Height height(*plane);
    kSize kept = 0;
    for (kSize i = 0; i < count; ++i)
    {
        const Item& p = items[i];
        if (p.z == k64F_NULL) continue;
        if (limited)
        {
            // The limits are heights, not positions, so points level with a limit all stay. For
            // heights 1, 1, 2, 3 and percentiles 30 and 100 the average covers entries 1 to 3 and
            // is 2, yet the list keeps all four points.
            k64f h = height(p);
            if (h < lowLimit || h > highLimit) continue;
        }
        // kept does not run ahead of i, so a point is read before its place can be overwritten,
        // and the kept points stay in list order.
        if (kept != i) items[kept] = p;
        ++kept;
    }
    return kArrayList_Resize(list, kept);
}

/* The value at a clamped percentile of m values, by selection; above 50 the rank is counted from
 * the largest, which rounds differently at exact halves. */
template <typename T>
T SelectPercentile(T* values, kSize m, k64f percentile)
{
    kSize index;
    if (percentile <= 50)
    {
        index = (kSize)RoundIndex((k64f)(m - 1) * percentile / 100, m);
    }
    else
    {
        // For 3 values and percentile 75 the rank from the top is 2 * 0.25 = 0.5, rounded to 1, so
        // the index is 1; counted from the bottom, 1.5 would have given 2.
        kSize fromTop = (kSize)RoundIndex((k64f)(m - 1) * (1 - percentile / 100), m);
        index = m - 1 - fromTop;
    }
    // This reorders the values, so callers pass a copy. Only the value at index is sure to be in
    // its sorted place, which is all that is needed and cheaper than a full sort.
    std::nth_element(values, values + index, values + m);
    return values[index];
}

template <typename Item, typename Value, typename Result>
kStatus FilterUnsorted(kArrayList list, k64f lowPercentile, k64f highPercentile, Result* average, Result* lowValue,
                       Result* highValue, Result none, Value value, bool skipNull)
{
    *average = *lowValue = *highValue = none;
    kSize count = kArrayList_Count(list);
    // Unlike the filters that take a plane, the percentiles must come in rising order; equal or
    // reversed ones leave all three results at none.
    if (count == 0 || highPercentile <= lowPercentile) return kOK;

    const Item* items = static_cast<const Item*>(kArrayList_Data(list));
    TempArray<Result> copy;
    kStatus status = copy.Allocate(count);
    if (status != kOK) return status;
    kSize m = 0;
    for (kSize i = 0; i < count; ++i)
    {
        Result v = value(items[i]);
        // For bytes skipNull is false: 255 is then an ordinary value that is counted, and serves
        // as none only when there is no result.
        if (skipNull && v == none) continue;
        copy.data[m++] = v;
    }
    if (m < 2) return kOK;

    Result low = SelectPercentile(copy.data, m, ClampPercentile(lowPercentile));
    // The copy was reordered by the first selection but still holds the same values, so it can be
    // used again.
    Result high = SelectPercentile(copy.data, m, ClampPercentile(highPercentile));
    *lowValue = low;
    *highValue = high;

    /* Bytes sum exactly in 64 bits; f64 values in list order. */
    typename std::conditional<std::is_integral<Result>::value, k64u, k64f>::type sum = 0;
    kSize inside = 0;
    for (kSize i = 0; i < count; ++i)
    {
        Result v = value(items[i]);
        if (skipNull && v == none) continue;
        // Both limits are inclusive, so values equal to low or high are averaged as often as they
        // occur.
        if (v < low || v > high) continue;
        sum += v;
        ++inside;
    }
    *average = inside > 0 ? (Result)(sum / inside) : (Result)0;
    return kOK;
}
}

kStatus QhlComputeAverageHeightFromPlane(const kPlane3d64f* plane, kArrayList list, k64f* average, kPoint3d64f* minPoint, kPoint3d64f* maxPoint)
{
    // An item type other than these two returns kOK and writes nothing. The generalized point is
    // recognised as a plain byte item of its size, so the size is all that tells it apart.
    kType type = kArrayList_ItemType(list);
    if (type == kTypeOf(kPoint3d64f)) return QhlComputeAverageHeightFromPlane64f(plane, list, average, minPoint, maxPoint);
    if (type == kBytes_GetType(sizeof(QhlSurfaceGeneralized3dPoint))) return QhlComputeAverageHeightFromPlaneSurfaceGeneralized3dPoint(plane, list, average, minPoint, maxPoint);
    return kOK;
}

kStatus QhlComputeAverageHeightFromPlane64f(const kPlane3d64f* plane, kArrayList list, k64f* average, kPoint3d64f* minPoint, kPoint3d64f* maxPoint)
{
    return AverageHeight<kPoint3d64f>(plane, list, average, minPoint, maxPoint);
}

kStatus QhlComputeAverageHeightFromPlaneSurfaceGeneralized3dPoint(const kPlane3d64f* plane, kArrayList list, k64f* average, kPoint3d64f* minPoint, kPoint3d64f* maxPoint)
{
    return AverageHeight<QhlSurfaceGeneralized3dPoint>(plane, list, average, minPoint, maxPoint);
}

kStatus QhlComputePercentileHeightFromPlane(const kPlane3d64f* plane, kArrayList list, k64f percentile, kPoint3d64f* result)
{
    // Same choice by item type, and again kOK with the result unwritten for other types.
    kType type = kArrayList_ItemType(list);
    if (type == kTypeOf(kPoint3d64f)) return QhlComputePercentileHeightFromPlane64f(plane, list, percentile, result);
    if (type == kBytes_GetType(sizeof(QhlSurfaceGeneralized3dPoint))) return QhlComputePercentileHeightFromPlaneeSurfaceGeneralized3dPoint(plane, list, percentile, result);
    return kOK;
}

kStatus QhlComputePercentileHeightFromPlane64f(const kPlane3d64f* plane, kArrayList list, k64f percentile, kPoint3d64f* result)
{
    return PercentileHeight<kPoint3d64f>(plane, list, percentile, result);
}

kStatus QhlComputePercentileHeightFromPlaneeSurfaceGeneralized3dPoint(const kPlane3d64f* plane, kArrayList list, k64f percentile, kPoint3d64f* result)
{
    return PercentileHeight<QhlSurfaceGeneralized3dPoint>(plane, list, percentile, result);
}

kStatus QhlComputeFilterPercentileHeightFromPlane(const kPlane3d64f* plane, kArrayList list, k64f percentileA, k64f percentileB, k64f* average, kPoint3d64f* lowPoint, kPoint3d64f* highPoint)
{
    // For the two known item types the list itself is changed: it loses its null points and those
    // outside the limits.
    kType type = kArrayList_ItemType(list);
    if (type == kTypeOf(kPoint3d64f)) return QhlComputeFilterPercentileHeightFromPlane64f(plane, list, percentileA, percentileB, average, lowPoint, highPoint);
    if (type == kBytes_GetType(sizeof(QhlSurfaceGeneralized3dPoint))) return QhlComputeFilterPercentileHeightFromPlaneSurfaceGeneralized3dPoint(plane, list, percentileA, percentileB, average, lowPoint, highPoint);
    return kOK;
}

kStatus QhlComputeFilterPercentileHeightFromPlane64f(const kPlane3d64f* plane, kArrayList list, k64f percentileA, k64f percentileB, k64f* average, kPoint3d64f* lowPoint, kPoint3d64f* highPoint)
{
    return FilterPercentileHeight<kPoint3d64f>(plane, list, percentileA, percentileB, average, lowPoint, highPoint);
}

kStatus QhlComputeFilterPercentileHeightFromPlaneSurfaceGeneralized3dPoint(const kPlane3d64f* plane, kArrayList list, k64f percentileA, k64f percentileB, k64f* average, kPoint3d64f* lowPoint, kPoint3d64f* highPoint)
{
    return FilterPercentileHeight<QhlSurfaceGeneralized3dPoint>(plane, list, percentileA, percentileB, average, lowPoint, highPoint);
}

kStatus QhlFilterPercentileHeightPointsFromPlane(const kPlane3d64f* plane, kArrayList list, k64f percentileA, k64f percentileB, k64f* average, kPoint3d64f* lowPoint, kPoint3d64f* highPoint, kArrayList* points)
{
    if (kArrayList_ItemType(list) != kTypeOf(kPoint3d64f) || kArrayList_Count(list) == 0) return kOK;

    TempArray<kPoint3d64f> entries;
    kSize m = 0;
    kStatus status = SortedHeights<kPoint3d64f>(plane, list, entries, &m);
    if (status != kOK) return status;

    // The mean is kept locally and the outputs are written only at the end, so an early return
    // leaves them untouched. The input list is not changed here.
    k64f mean = 0;
    kSize lo = 0, hi = 0;
    if (!AverageBetweenPercentiles(entries.data, m, percentileA, percentileB, &mean, &lo, &hi)) return kOK;

    kArrayList between = nullptr;
    kSize n = hi - lo + 1;
    status = kArrayList_Construct(&between, kTypeOf(kPoint3d64f), n, nullptr);
    // Construction reserves room only; the resize sets the count, so that the copy below fills
    // items that belong to the list.
    if (status == kOK) status = kArrayList_Resize(between, n);
    if (status != kOK)
    {
        kObject_Destroy(between);
        return status;
    }
    // The wanted entries lie side by side after sorting. They come out in rising order with the
    // height in z, and by position, so a point level with a limit but outside lo to hi is not
    // included.
    std::memcpy(kArrayList_Data(between), entries.data + lo, n * sizeof(kPoint3d64f));

    *average = mean;
    *lowPoint = entries.data[lo];
    *highPoint = entries.data[hi];
    *points = between;
    return kOK;
}

kStatus QhlFilterPercentileHeightFromZ(kArrayList list, k64f lowPercentile, k64f highPercentile, kPoint3d64f* mean)
{
    *mean = kNullPoint;
    kSize count = kArrayList_Count(list);
    if (count == 0 || highPercentile <= lowPercentile) return kOK;

    const kPoint3d64f* items = static_cast<const kPoint3d64f*>(kArrayList_Data(list));
    TempArray<kPoint3d64f> copy;
    kStatus status = copy.Allocate(count);
    if (status != kOK) return status;
    kSize m = 0;
    for (kSize i = 0; i < count; ++i)
    {
        if (items[i].z != k64F_NULL) copy.data[m++] = items[i];
    }
    if (m < 2) return kOK;
    // Sorted by the points' own z; no plane is involved.
    QhlQuicksort(copy.data, 0, (int)(m - 1));

    k64f lowFraction = ClampPercentile(lowPercentile) / 100;
    k64f highFraction = ClampPercentile(highPercentile) / 100;
    // The clamped fractions keep both indices within the entries: for 5 points, 20 and 80 give 0.8
    // and 3.2, so entries 1 to 3 are averaged. Percentiles 99 and 100 both give entry 4, which is
    // then the mean.
    kSize iLow = (kSize)RoundIndex((k64f)(m - 1) * lowFraction, m);
    kSize iHigh = (kSize)RoundIndex((k64f)(m - 1) * highFraction, m);

    kPoint3d64f sum = {0, 0, 0};
    for (kSize i = iLow; i <= iHigh; ++i)
    {
        sum.x += copy.data[i].x;
        sum.y += copy.data[i].y;
        sum.z += copy.data[i].z;
    }
    k64f n = (k64f)(iHigh - iLow + 1);
    *mean = kPoint3d64f{sum.x / n, sum.y / n, sum.z / n};
    return kOK;
}

kStatus QhlFilterPercentileHeightUnsorted(kArrayList list, k64f lowPercentile, k64f highPercentile, k64f* average, k64f* lowValue, k64f* highValue)
{
    // Only z is selected and averaged, so the results are plain numbers without a position.
    return FilterUnsorted<kPoint3d64f>(list, lowPercentile, highPercentile, average, lowValue, highValue, k64F_NULL,
                                       [](const kPoint3d64f& p) { return p.z; }, true);
}

kStatus QhlFilterPercentileDistanceUnsorted(kArrayList list, k64f lowPercentile, k64f highPercentile, k64f* average, k64f* lowValue, k64f* highValue)
{
    return FilterUnsorted<k64f>(list, lowPercentile, highPercentile, average, lowValue, highValue, k64F_NULL,
                                [](const k64f& v) { return v; }, true);
}

kStatus QhlFilterPercentileIntensityUnsorted(kArrayList list, k64f lowPercentile, k64f highPercentile, k8u* average, k8u* lowValue, k8u* highValue)
{
    // The average of bytes is an integer division that drops the fraction: 10 and 11 give 10.
    return FilterUnsorted<k8u>(list, lowPercentile, highPercentile, average, lowValue, highValue, (k8u)255,
                               [](const k8u& v) { return v; }, false);
}
