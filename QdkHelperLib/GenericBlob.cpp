// Turns a list of blob records into one byte array and back, using a kSerializer over a kMemory
// stream. SerializeBlobs and DeserializeBlobs own the work objects and destroy them. WriteList and
// ReadList frame the list with a version and a count, and SerializeBlob and DeserializeBlob handle
// one record each. The order of calls in those last two is the byte format, so a change in one
// needs the same change in the other, and a new version number. Failures travel upward as kStatus
// values through BLOB_TRY.
#define QO_SOURCE_PATH "QdkHelperLib/GenericBlob"

#include "GenericBlob.h"

#include <kApi/kArray1.h>
#include <kApi/kFile.h>
#include <kApi/kMemory.h>
#include <kApi/kSerializer.h>

#include <cstring>
#include <new>

namespace
{
const k32u blobListVersion = 1;
// 268435455 * 16 is 4294967280, which still fits in 32 bits; one more point would make 4294967296,
// which does not.
const kSize maxContourPoints = 268435455;   /* 16-byte points in a 32-bit byte count */

// Evaluates CALL once and returns from the enclosing function on failure, so use it only where
// nothing has to be released by hand first. The do/while wrapper makes it a single statement,
// which lets it stand as the body of an unbraced for or if.
#define BLOB_TRY(CALL) do { kStatus blobStatus_ = (CALL); if (blobStatus_ != kOK) return blobStatus_; } while (0)

/* Bytes the stream still holds after its position, when it can tell. */
bool BytesLeft(kSerializer serializer, k64u* left)
{
    kStream stream = kSerializer_Stream(serializer);
    if (kObject_Is(stream, kTypeOf(kMemory)))
    {
        // The sizes are unsigned, so a position at or past the end must give 0 before any
        // subtraction: length 100 and position 40 leave 60, while length 40 and position 100 leave
        // 0 instead of a huge number.
        kSize length = kMemory_Length(stream), position = kMemory_Position(stream);
        *left = length > position ? length - position : 0;
        return true;
    }
    if (kObject_Is(stream, kTypeOf(kFile)))
    {
        k64u length = kFile_Length(stream), position = kFile_Position(stream);
        *left = length > position ? length - position : 0;
        return true;
    }
    // For other streams *left is not set, so the result has to be tested before the value is used.
    return false;
}

kStatus WritePoint(kSerializer serializer, const kPoint32f& point)
{
    BLOB_TRY(kSerializer_Write32f(serializer, point.x));
    return kSerializer_Write32f(serializer, point.y);
}

// Mirrors WritePoint, x before y. It reads straight into *point, so a failure on y leaves the new
// x beside the old y.
kStatus ReadPoint(kSerializer serializer, kPoint32f* point)
{
    BLOB_TRY(kSerializer_Read32f(serializer, &point->x));
    return kSerializer_Read32f(serializer, &point->y);
}
}

/* ---- the record --------------------------------------------------------------------------------- */

BlobProperty::BlobProperty()
    : _area(-DBL_MAX), _aspect(-DBL_MAX), _centerHeight(-DBL_MAX), _angle(-DBL_MAX),
      _center{-FLT_MAX, -FLT_MAX}, _centerHoriz{-FLT_MAX, -FLT_MAX}, _centerContourPts{-FLT_MAX, -FLT_MAX},
      _width(-DBL_MAX), _length(-DBL_MAX), _contourPtCount(0xFFFFFFFFu),
      _boundingBox{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
      _contourPoints(new std::vector<kPoint64f>())
{
    // Like the scalars above, the corners start at the lowest value of their type, so a field that
    // was never set differs from a measured 0.
    for (kPoint32f& corner : _minAreaRectCorners) corner = {-FLT_MAX, -FLT_MAX};
}

// Deep copy: each record owns its own contour list. Copying a moved-from record gives another
// record without a list.
BlobProperty::BlobProperty(const BlobProperty& other)
    : _area(other._area), _aspect(other._aspect), _centerHeight(other._centerHeight), _angle(other._angle),
      _center(other._center), _centerHoriz(other._centerHoriz), _centerContourPts(other._centerContourPts),
      _width(other._width), _length(other._length), _contourPtCount(other._contourPtCount),
      _boundingBox(other._boundingBox),
      _contourPoints(other._contourPoints ? new std::vector<kPoint64f>(*other._contourPoints) : nullptr)
{
    std::memcpy(_minAreaRectCorners, other._minAreaRectCorners, sizeof(_minAreaRectCorners));
}

// Takes over the contour list and leaves the source with none; the other fields are copied and
// stay readable in the source. Being noexcept matters: a growing std::vector then moves its
// records, where it would otherwise copy every contour.
BlobProperty::BlobProperty(BlobProperty&& other) noexcept
    : _area(other._area), _aspect(other._aspect), _centerHeight(other._centerHeight), _angle(other._angle),
      _center(other._center), _centerHoriz(other._centerHoriz), _centerContourPts(other._centerContourPts),
      _width(other._width), _length(other._length), _contourPtCount(other._contourPtCount),
      _boundingBox(other._boundingBox), _contourPoints(std::move(other._contourPoints))
{
    std::memcpy(_minAreaRectCorners, other._minAreaRectCorners, sizeof(_minAreaRectCorners));
}

BlobProperty& BlobProperty::operator=(const BlobProperty& other)
{
    // Self-assignment must leave here, because memcpy may not be given overlapping ranges.
    if (this == &other) return *this;
    // Copying the points is the one step that can throw, so it comes before any field changes. If
    // memory runs out, the target keeps all its old values.
    std::unique_ptr<std::vector<kPoint64f>> points;
    if (other._contourPoints) points.reset(new std::vector<kPoint64f>(*other._contourPoints));
    _area = other._area;
    _aspect = other._aspect;
    _centerHeight = other._centerHeight;
    _angle = other._angle;
    _center = other._center;
    _centerHoriz = other._centerHoriz;
    _centerContourPts = other._centerContourPts;
    _width = other._width;
    _length = other._length;
    _contourPtCount = other._contourPtCount;
    std::memcpy(_minAreaRectCorners, other._minAreaRectCorners, sizeof(_minAreaRectCorners));
    _boundingBox = other._boundingBox;
    _contourPoints = std::move(points);
    return *this;
}

BlobProperty& BlobProperty::operator=(BlobProperty&& other) noexcept
{
    if (this == &other) return *this;
    _area = other._area;
    _aspect = other._aspect;
    _centerHeight = other._centerHeight;
    _angle = other._angle;
    _center = other._center;
    _centerHoriz = other._centerHoriz;
    _centerContourPts = other._centerContourPts;
    _width = other._width;
    _length = other._length;
    _contourPtCount = other._contourPtCount;
    std::memcpy(_minAreaRectCorners, other._minAreaRectCorners, sizeof(_minAreaRectCorners));
    _boundingBox = other._boundingBox;
    // Frees the target's former list and leaves the source's pointer null.
    _contourPoints = std::move(other._contourPoints);
    return *this;
}

BlobProperty::~BlobProperty() = default;

void BlobProperty::SetMinAreaRectCorners(const kPoint32f (&corners)[4])
{
    std::memcpy(_minAreaRectCorners, corners, sizeof(_minAreaRectCorners));
}

void BlobProperty::SetContourPoints(const std::vector<kPoint64f>& points)
{
    // A record that was moved from has no list, so one is made. Otherwise the points are assigned
    // in place, which keeps a pointer obtained earlier from GetContourPoints usable. Passing the
    // record's own list changes nothing.
    if (!_contourPoints) _contourPoints.reset(new std::vector<kPoint64f>(points));
    else if (_contourPoints.get() != &points) *_contourPoints = points;
}

/* ---- one record --------------------------------------------------------------------------------- */

kStatus SerializeBlob(const BlobProperty& record, kSerializer serializer)
{
    BLOB_TRY(kSerializer_Write64f(serializer, record.GetArea()));
    BLOB_TRY(kSerializer_Write64f(serializer, record.GetAspect()));
    BLOB_TRY(kSerializer_Write64f(serializer, record.GetCenterHeight()));
    BLOB_TRY(kSerializer_Write64f(serializer, record.GetAngle()));
    BLOB_TRY(WritePoint(serializer, record.GetCenter()));
    BLOB_TRY(WritePoint(serializer, record.GetCenterHoriz()));
    BLOB_TRY(WritePoint(serializer, record.GetCenterContourPts()));
    BLOB_TRY(kSerializer_Write64f(serializer, record.GetWidth()));
    BLOB_TRY(kSerializer_Write64f(serializer, record.GetLength()));
    BLOB_TRY(kSerializer_WriteSize(serializer, record.GetContourPtCount()));
    for (const kPoint32f& corner : record.GetMinAreaRectCorners()) BLOB_TRY(WritePoint(serializer, corner));
    const kRect32s& box = record.GetBoundingBox();
    BLOB_TRY(kSerializer_Write32s(serializer, box.x));
    BLOB_TRY(kSerializer_Write32s(serializer, box.y));
    BLOB_TRY(kSerializer_Write32s(serializer, box.width));
    BLOB_TRY(kSerializer_Write32s(serializer, box.height));
    // A record without a list is written just like one with an empty list. Reading does not
    // restore the difference, since it ends in SetContourPoints, which makes a list.
    const std::vector<kPoint64f>* points = record.GetContourPoints();
    kSize count = points ? points->size() : 0;
    BLOB_TRY(kSerializer_WriteSize(serializer, count));
    for (kSize i = 0; i < count; ++i)
    {
        BLOB_TRY(kSerializer_Write64f(serializer, (*points)[i].x));
        BLOB_TRY(kSerializer_Write64f(serializer, (*points)[i].y));
    }
    return kOK;
}

kStatus DeserializeBlob(BlobProperty& record, kSerializer serializer)
{
    // Each value is stored as soon as it is read. After a failure the record therefore holds new
    // values up to that point and its earlier ones beyond it.
    k64f f64 = 0;
    kPoint32f point = {0, 0};
    BLOB_TRY(kSerializer_Read64f(serializer, &f64));
    record.SetArea(f64);
    BLOB_TRY(kSerializer_Read64f(serializer, &f64));
    record.SetAspect(f64);
    BLOB_TRY(kSerializer_Read64f(serializer, &f64));
    record.SetCenterHeight(f64);
    BLOB_TRY(kSerializer_Read64f(serializer, &f64));
    record.SetAngle(f64);
    BLOB_TRY(ReadPoint(serializer, &point));
    record.SetCenter(point);
    BLOB_TRY(ReadPoint(serializer, &point));
    record.SetCenterHoriz(point);
    BLOB_TRY(ReadPoint(serializer, &point));
    record.SetCenterContourPts(point);
    BLOB_TRY(kSerializer_Read64f(serializer, &f64));
    record.SetWidth(f64);
    BLOB_TRY(kSerializer_Read64f(serializer, &f64));
    record.SetLength(f64);
    // This is the stored property only; the number of points that follow is read separately after
    // the bounding box.
    kSize count = 0;
    BLOB_TRY(kSerializer_ReadSize(serializer, &count));
    record.SetContourPtCount((k32u)count);
    kPoint32f corners[4];
    // Starting from the record's present corners lets the whole array be stored after each read.
    // If the third corner fails, the first two are new and the last two are unchanged.
    std::memcpy(corners, record.GetMinAreaRectCorners(), sizeof(corners));
    for (kPoint32f& corner : corners)
    {
        BLOB_TRY(ReadPoint(serializer, &corner));
        record.SetMinAreaRectCorners(corners);
    }
    // Same scheme as the corners, member by member: a failure on width leaves x and y new, width
    // and height old.
    kRect32s box = record.GetBoundingBox();
    BLOB_TRY(kSerializer_Read32s(serializer, &box.x));
    record.SetBoundingBox(box);
    BLOB_TRY(kSerializer_Read32s(serializer, &box.y));
    record.SetBoundingBox(box);
    BLOB_TRY(kSerializer_Read32s(serializer, &box.width));
    record.SetBoundingBox(box);
    BLOB_TRY(kSerializer_Read32s(serializer, &box.height));
    record.SetBoundingBox(box);

    BLOB_TRY(kSerializer_ReadSize(serializer, &count));
    /* A corrupt count must not make us reserve memory the bytes could never fill. */
    k64u left = 0;
    // A point takes 2 * 8 = 16 bytes, so 100 bytes left allow at most 100 / 16 = 6 points.
    // Dividing the bytes avoids the overflow that multiplying a huge count by 16 could cause.
    if (BytesLeft(serializer, &left) && count > left / (2 * sizeof(k64f))) return kERROR_FORMAT;
    // The only limit on the count when BytesLeft cannot tell how much the stream holds.
    if (count > maxContourPoints) return kERROR_MEMORY;
    std::vector<kPoint64f> points;
    try
    {
        points.reserve(count);
    }
    catch (const std::bad_alloc&)
    {
        return kERROR_MEMORY;
    }
    for (kSize i = 0; i < count; ++i)
    {
        kPoint64f p = {0, 0};
        BLOB_TRY(kSerializer_Read64f(serializer, &p.x));
        BLOB_TRY(kSerializer_Read64f(serializer, &p.y));
        points.push_back(p);
    }
    record.SetContourPoints(points);
    return kOK;
}

/* ---- the list ----------------------------------------------------------------------------------- */

namespace
{
kStatus WriteList(const std::vector<BlobProperty>& records, kMemory memory, kSerializer serializer, kArray1* out)
{
    BLOB_TRY(kSerializer_BeginWrite(serializer, kTypeOf(k32u), kFALSE));
    BLOB_TRY(kSerializer_Write32u(serializer, blobListVersion));
    BLOB_TRY(kSerializer_WriteSize(serializer, records.size()));
    for (const BlobProperty& record : records) BLOB_TRY(SerializeBlob(record, serializer));
    BLOB_TRY(kSerializer_EndWrite(serializer));
    // The serializer may still be holding bytes back, so flush before the memory's length and data
    // are taken as the whole list.
    BLOB_TRY(kSerializer_Flush(serializer));
    kSize length = kMemory_Length(memory);
    // If the copy below fails, *out already holds the array; SerializeBlobs destroys it.
    BLOB_TRY(kArray1_Construct(out, kTypeOf(k8u), length, kNULL));
    if (length) BLOB_TRY(kMemCopy(kArray1_Data(*out), kMemory_Data(memory), length));
    return kOK;
}

kStatus ReadList(std::vector<BlobProperty>& records, kSerializer serializer)
{
    BLOB_TRY(kSerializer_BeginRead(serializer, kTypeOf(k32u), kFALSE));
    k32u version = 0;
    BLOB_TRY(kSerializer_Read32u(serializer, &version));
    // Checked before anything else is read, since the layout after the version is known for this
    // version only.
    if (version != blobListVersion) return kERROR;
    kSize count = 0;
    BLOB_TRY(kSerializer_ReadSize(serializer, &count));
    // No room is reserved from the count; records are appended one at a time, so a wrong count
    // alone causes no large allocation.
    for (kSize i = 0; i < count; ++i)
    {
        BlobProperty record;
        BLOB_TRY(DeserializeBlob(record, serializer));
        // Moving hands over the contour list without copying its points.
        records.push_back(std::move(record));
    }
    return kSerializer_EndRead(serializer);
}
}

kStatus SerializeBlobs(const std::vector<BlobProperty>& records, kArray1* out)
{
    if (!out) return kOK;
    kMemory memory = kNULL;
    kSerializer serializer = kNULL;
    kStatus status = kMemory_Construct(&memory, kNULL);
    if (status == kOK) status = kSerializer_Construct(&serializer, memory, kNULL, kNULL);
    if (status == kOK) status = WriteList(records, memory, serializer, out);
    // The serializer goes first because it works on the memory stream.
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    // This also runs when a step before the array's construction failed. A handle already in *out
    // would then be destroyed, which is why it must come in empty.
    if (status != kOK && *out)
    {
        kObject_Destroy(*out);
        *out = kNULL;
    }
    return status;
}

kStatus DeserializeBlobs(std::vector<BlobProperty>& records, const void* buffer, kSize size, kAlloc allocator)
{
    if (!buffer && size) return kERROR_PARAMETER;
    kMemory memory = kNULL;
    kSerializer serializer = kNULL;
    kStatus status = kMemory_Construct(&memory, allocator);
    /* Read only; the attached block stays the caller's. */
    if (status == kOK) status = kMemory_Attach(memory, const_cast<void*>(buffer), 0, size, size);
    if (status == kOK) status = kSerializer_Construct(&serializer, memory, kNULL, allocator);
    if (status == kOK)
    {
        // Growing the vector and copying contours can throw bad_alloc. Catching it here turns it
        // into a status and lets the cleanup below run.
        try
        {
            status = ReadList(records, serializer);
        }
        catch (const std::bad_alloc&)
        {
            status = kERROR_MEMORY;
        }
    }
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    return status;
}
