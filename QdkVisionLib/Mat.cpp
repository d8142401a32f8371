// Cuts a region out of a surface message into an owned 16-bit height array and lends that array to
// OpenCV as a matrix. Heights are held as unsigned values with the sign bit flipped, and 0 marks a
// cell without data; GetkArray2Ofk16s turns them back. The constructor works in physical units
// first, then in whole grid steps, and records the scale and the snapped offset. The region
// helpers treat each axis as a start and a size, and the constructor uses them to limit its region
// to the message.
#define QO_SOURCE_PATH "QdkVisionLib/Mat"

#include <QdkVisionLib/Mat.h>
#include <QdkVisionLib/Utils/Utils.h>

#include <Qo/QoException.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray2.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
/* Truncation toward zero that does not lose a whole step to rounding noise: a quotient within
 * 1e-9 of an integer is that integer (10 * 0.1 / 0.1 is 9.999...). Clamped to the int range;
 * non-finite gives 0 and clears *ok. */
int StepCount(double q, bool* ok)
{
    if (!std::isfinite(q))
    {
        *ok = false;
        return 0;
    }
    const double r = std::round(q);
    double t = std::fabs(q - r) < 1e-9 ? r : std::trunc(q);
    // Clamped before the cast, as converting a double outside the int range is undefined.
    t = std::min(std::max(t, -2147483647.0), 2147483647.0);
    return (int)t;
}

/* A height band bound as a 64-bit value, so that the comparison with 16-bit heights is exact. */
k64s BandBound(double q, bool round)
{
    if (!(q == q)) return 0;
    // Rounds half away from zero once the cast truncates: 2.5 becomes 3 and -2.5 becomes -3.
    if (round) q = q > 0.0 ? q + 0.5 : q - 0.5;
    q = std::min(std::max(q, -1e18), 1e18);
    return (k64s)q;
}

// Clears the handle too, so a second call does nothing.
void Release(kArray2* array)
{
    if (*array)
    {
        kObject_Destroy(*array);
        *array = nullptr;
    }
}
}

// On any early return the array stays null and the object is empty, though scale and offset may
// already be set. Nonzero noClip lets the region reach beyond the message; cells out there are 0.
qvlMat::qvlMat(void* surfaceMsg, int index, Qvl::Region3d<double>* region, int zFilter, int noClip)
    : array(nullptr), scale{0, 0, 0}, offset{0, 0, 0}, flag(1)
{
    if (!surfaceMsg || !region) return;

    const kPoint3d64f off = Qvl::GetSurfaceItemOffset(surfaceMsg, index);
    const kPoint3d64f sc = QvSurfaceMsg_Scale(surfaceMsg);
    Qvl::Region3d<double> M;
    GetRegionFromMsg(surfaceMsg, index, &M);
    // Clipping works on a copy, so the caller's region is unchanged.
    Qvl::Region3d<double> R = *region;
    if (noClip == 0) RegionClipXY(&M, &R);

    bool ok = true;
    const int c0 = StepCount((R.x - off.x) / sc.x, &ok);
    const int r0 = StepCount((R.y - off.y) / sc.y, &ok);
    const int columns = StepCount(R.width / sc.x, &ok);
    const int rows = StepCount(R.height / sc.y, &ok);

    scale = sc;
    // The origin moves onto the message grid: with offset 0 and scale 0.1, a region starting at
    // 1.05 gives c0 = 10 and an origin of 1.0.
    offset = kPoint3d64f{off.x + c0 * sc.x, off.y + r0 * sc.y, off.z};
    if (!ok || rows <= 0 || columns <= 0) return;

    // Both bounds are inclusive; the lower is truncated and the upper rounded.
    const k64s zLow = BandBound((R.z - off.z) / sc.z, false);
    const k64s zHigh = BandBound((R.z + R.depth - off.z) / sc.z, true);

    kArray2 source = QvSurfaceMsg_PointsArray(surfaceMsg);
    const kType pointType = kArray2_ItemType(source);
    if (pointType != kTypeOf(k16s) && pointType != kTypeOf(kPoint3d16s)) return;
    if (kArray2_Construct(&array, kTypeOf(k16u), (kSize)rows, (kSize)columns, kNULL) != kOK)
    {
        array = nullptr;
        return;
    }

    // The message's own counts: recomputing them from its extent loses the last column to rounding.
    const k64s msgColumns = (k64s)kArray2_Length(source, 1);
    const k64s msgRows = (k64s)kArray2_Length(source, 0);
    k16u* dst = (k16u*)kArray2_Data(array);
    // Destination columns that have a source. With c0 = -3 the first three stay 0; with c0 = 95,
    // 100 message columns and 10 wanted, last is 5.
    const k64s first = std::max<k64s>(0, -(k64s)c0);
    const k64s last = std::min<k64s>(columns, msgColumns - c0);   // exclusive; may be <= first

    const bool points = pointType == kTypeOf(kPoint3d16s);
    const k16s* heights = (const k16s*)kArray2_Data(source);
    const kPoint3d16s* raw = (const kPoint3d16s*)kArray2_Data(source);

    for (int i = 0; i < rows; ++i)
    {
        k16u* row = dst + (size_t)i * (size_t)columns;
        // Cleared before the skips below, so rows outside the message and filtered heights read as
        // 0.
        std::fill(row, row + columns, (k16u)0);
        const k64s r = (k64s)r0 + i;
        if (r < 0 || r >= msgRows || last <= first) continue;
        const size_t base = (size_t)r * (size_t)msgColumns + (size_t)((k64s)c0 + first);
        for (k64s j = first; j < last; ++j)
        {
            const size_t at = base + (size_t)(j - first);
            const k16s s = points ? raw[at].z : heights[at];
            if (zFilter && (s < zLow || s > zHigh)) continue;
            // Flipping the sign bit keeps the height order: -32768 becomes 0, 0 becomes 32768, 100
            // becomes 32868. The lowest height thus coincides with the no-data value.
            row[j] = (k16u)((k16u)s ^ 0x8000u);
        }
    }
}

// Gives the copy an array of its own. If that fails the copy is empty but keeps scale, offset and
// flag.
qvlMat::qvlMat(const qvlMat& other)
    : array(nullptr), scale(other.scale), offset(other.offset), flag(other.flag)
{
    if (!other.array) return;
    if (kArray2_Construct(&array, kArray2_ItemType(other.array), 1, 1, kNULL) != kOK)
    {
        array = nullptr;
        return;
    }
    if (xkArray2_Assign(array, other.array) != kOK) Release(&array);
}

qvlMat::qvlMat(qvlMat&& other) noexcept
    : array(other.array), scale(other.scale), offset(other.offset), flag(other.flag)
{
    // Otherwise both destructors would destroy the same array.
    other.array = nullptr;
}

// The by-value parameter is already a copy or a moved object, so self-assignment works, and the
// old array is destroyed with the parameter after the swap.
qvlMat& qvlMat::operator=(qvlMat other)
{
    std::swap(array, other.array);
    scale = other.scale;
    offset = other.offset;
    flag = other.flag;
    return *this;
}

qvlMat::~qvlMat()
{
    Release(&array);
}

cv::Size qvlMat::GetSize() const
{
    if (!array) return cv::Size(0, 0);
    // Dimension 0 of the array is rows and 1 is columns, while cv::Size takes the width first.
    return cv::Size((int)kArray2_Length(array, 1), (int)kArray2_Length(array, 0));
}

cv::Mat qvlMat::GetMat(cv::Size size) const
{
    if (!array || size.width < 0 || size.height < 0) return cv::Mat();
    const kSize rows = kArray2_Length(array, 0), columns = kArray2_Length(array, 1);
    if ((kSize)size.height > rows || (kSize)size.width > columns) return cv::Mat();
    // A view, not a copy: it must not outlive the array. The step is that of the full row, so a
    // smaller size gives the top left part.
    return cv::Mat(size.height, size.width, CV_16UC1, kArray2_Data(array), columns * sizeof(k16u));
}

cv::Mat qvlMat::GetMat() const
{
    if (!array) return cv::Mat();
    return GetMat(GetSize());
}

cv::Mat qvlMat::GetDestinationMat(cv::Size size)
{
    // At an equal size the array and its contents are kept; otherwise it is replaced, and matrices
    // obtained earlier no longer point at valid memory.
    if (array && GetSize() == size) return GetMat();
    Release(&array);
    if (size.width < 0 || size.height < 0) return cv::Mat();
    if (kArray2_Construct(&array, kTypeOf(k16u), (kSize)size.height, (kSize)size.width, kNULL) != kOK)
    {
        array = nullptr;
        return cv::Mat();
    }
    return GetMat();
}

void qvlMat::SetDestinationParameters(const kPoint3d64f& scale_, const kPoint3d64f& offset_)
{
    scale = scale_;
    offset = offset_;
}

void qvlMat::SetDestinationParameters(const qvlMat& other)
{
    scale = other.scale;
    offset = other.offset;
}

// Returns a new array that the caller must destroy, or null. The same bit flip undoes the stored
// form, so 0 comes back as -32768.
kArray2 qvlMat::GetkArray2Ofk16s()
{
    if (!array) return nullptr;
    const kSize rows = kArray2_Length(array, 0), columns = kArray2_Length(array, 1);
    kArray2 result = nullptr;
    if (kArray2_Construct(&result, kTypeOf(k16s), rows, columns, kNULL) != kOK) return nullptr;
    const k16u* src = (const k16u*)kArray2_Data(array);
    k16s* dst = (k16s*)kArray2_Data(result);
    for (kSize k = 0, n = rows * columns; k < n; ++k) dst[k] = (k16s)(k16u)(src[k] ^ 0x8000u);
    return result;
}

cv::Size qvlMat::GetSmallestSize(const qvlMat& a, const qvlMat& b)
{
    const cv::Size sa = a.GetSize(), sb = b.GetSize();
    return cv::Size(std::min(sa.width, sb.width), std::min(sa.height, sb.height));
}

void qvlMat::GetRegionFromMsg(void* surfaceMsg, int index, Qvl::Region3d<double>* region)
{
    if (!surfaceMsg || !region) return;
    const kPoint3d64f off = Qvl::GetSurfaceItemOffset(surfaceMsg, index);
    const kPoint3d64f sc = QvSurfaceMsg_Scale(surfaceMsg);
    region->x = off.x;
    region->y = off.y;
    region->width = (double)QvSurfaceMsg_Width(surfaceMsg) * sc.x;
    region->height = (double)QvSurfaceMsg_Length(surfaceMsg) * sc.y;
    // The full signed 16-bit range: scale 0.01 and offset 0 give -327.68 to 327.67.
    region->z = off.z - 32768.0 * sc.z;
    region->depth = 65535.0 * sc.z;
}

namespace
{
// Clipping -3 with size 8 to 0..10 gives 0 with size 5. Intervals that do not meet give a negative
// size, which the constructor turns into an empty object.
void ClipAxis(double clipStart, double clipSize, double* start, double* size)
{
    if (*start < clipStart)
    {
        *size -= clipStart - *start;
        *start = clipStart;
    }
    if (*start + *size > clipStart + clipSize) *size = clipStart + clipSize - *start;
}

// Covers both intervals and any gap between them: 0..2 merged with 5..8 gives 0 with size 8.
void MergeAxis(double otherStart, double otherSize, double* start, double* size)
{
    if (otherStart < *start)
    {
        *size = *start - otherStart + *size;
        *start = otherStart;
    }
    if (*start + *size < otherStart + otherSize) *size = otherStart + otherSize - *start;
}
}

void qvlMat::RegionClipXY(Qvl::Region3d<double>* clip, Qvl::Region3d<double>* region)
{
    if (!clip || !region) return;
    ClipAxis(clip->x, clip->width, &region->x, &region->width);
    ClipAxis(clip->y, clip->height, &region->y, &region->height);
}

void qvlMat::RegionMergeXY(Qvl::Region3d<double>* other, Qvl::Region3d<double>* region)
{
    if (!other || !region) return;
    MergeAxis(other->x, other->width, &region->x, &region->width);
    MergeAxis(other->y, other->height, &region->y, &region->height);
}

void qvlMat::ComputeOverlappingRegion(Qvl::Region3d<double>* a, Qvl::Region3d<double>* b, Qvl::Region3d<double>* out)
{
    // Three identical pointers need no work, as a region overlaps itself exactly.
    if (!a || !b || !out || (a == b && b == out)) return;
    Qvl::Region3d<double>* clip = a;
    // out may be the same object as a or b. When it is b it already holds one operand and a clips
    // it; copying a first would destroy b.
    if (b != out)
    {
        *out = *a;
        clip = b;
    }
    RegionClipXY(clip, out);
    ClipAxis(clip->z, clip->depth, &out->z, &out->depth);
}

void qvlMat::ComputeContainerRegion(Qvl::Region3d<double>* a, Qvl::Region3d<double>* b, Qvl::Region3d<double>* out)
{
    // Same handling of shared pointers as in ComputeOverlappingRegion.
    if (!a || !b || !out || (a == b && b == out)) return;
    Qvl::Region3d<double>* other = a;
    if (b != out)
    {
        *out = *a;
        other = b;
    }
    RegionMergeXY(other, out);
    MergeAxis(other->z, other->depth, &out->z, &out->depth);
}
