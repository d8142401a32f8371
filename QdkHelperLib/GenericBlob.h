/* The measured properties of one blob, and a list of them as bytes.
 *
 * Serialized form, inside one measured block of the platform serializer (k32u size field, size
 * not included): version k32u = 1, record count (size value), then per record Area, Aspect,
 * CenterHeight, Angle (f64), Center, CenterHoriz, CenterContourPts (f32 x, y each), Width,
 * Length (f64), ContourPtCount (size value), the four MinAreaRectCorners (f32 x, y each),
 * BoundingBox (k32s x, y, width, height), the contour point count (size value) and the contour
 * points (f64 x, y each). Byte order and size width are the serializer's. */
#ifndef GENERIC_BLOB_H
#define GENERIC_BLOB_H

#include <kApi/kApiDef.h>

#include <memory>
#include <vector>

class BlobProperty
{
public:
    BlobProperty();
    BlobProperty(const BlobProperty& other);
    BlobProperty(BlobProperty&& other) noexcept;
    BlobProperty& operator=(const BlobProperty& other);
    BlobProperty& operator=(BlobProperty&& other) noexcept;
    ~BlobProperty();

    k64f GetArea() const { return _area; }
    void SetArea(k64f value) { _area = value; }
    k64f GetAspect() const { return _aspect; }
    void SetAspect(k64f value) { _aspect = value; }
    k64f GetCenterHeight() const { return _centerHeight; }
    void SetCenterHeight(k64f value) { _centerHeight = value; }
    k64f GetAngle() const { return _angle; }
    void SetAngle(k64f value) { _angle = value; }
    const kPoint32f& GetCenter() const { return _center; }
    void SetCenter(const kPoint32f& value) { _center = value; }
    const kPoint32f& GetCenterHoriz() const { return _centerHoriz; }
    void SetCenterHoriz(const kPoint32f& value) { _centerHoriz = value; }
    const kPoint32f& GetCenterContourPts() const { return _centerContourPts; }
    void SetCenterContourPts(const kPoint32f& value) { _centerContourPts = value; }
    k64f GetWidth() const { return _width; }
    void SetWidth(k64f value) { _width = value; }
    k64f GetLength() const { return _length; }
    void SetLength(k64f value) { _length = value; }
    /* Kept on its own; nothing ties it to the number of contour points. */
    k32u GetContourPtCount() const { return _contourPtCount; }
    void SetContourPtCount(k32u value) { _contourPtCount = value; }
    const kPoint32f (&GetMinAreaRectCorners() const)[4] { return _minAreaRectCorners; }
    void SetMinAreaRectCorners(const kPoint32f (&corners)[4]);
    const kRect32s& GetBoundingBox() const { return _boundingBox; }
    void SetBoundingBox(const kRect32s& value) { _boundingBox = value; }
    /* The record's list; null after the record was moved from. */
    std::vector<kPoint64f>* GetContourPoints() { return _contourPoints.get(); }
    const std::vector<kPoint64f>* GetContourPoints() const { return _contourPoints.get(); }
    /* Copies the points in (making a list when the record has none). */
    void SetContourPoints(const std::vector<kPoint64f>& points);

private:
    k64f _area;
    k64f _aspect;
    k64f _centerHeight;
    k64f _angle;
    kPoint32f _center;
    kPoint32f _centerHoriz;
    kPoint32f _centerContourPts;
    k64f _width;
    k64f _length;
    k32u _contourPtCount;
    kPoint32f _minAreaRectCorners[4];
    kRect32s _boundingBox;
    std::unique_ptr<std::vector<kPoint64f>> _contourPoints;
};

/* A new kArray1 of k8u with the serialized list in *out (the caller's; pass it empty). 1, or the
 * first failing status with *out null. A null out does nothing and gives 1. */
kStatus SerializeBlobs(const std::vector<BlobProperty>& records, kArray1* out);
/* One record, with a serializer open for writing. */
kStatus SerializeBlob(const BlobProperty& record, kSerializer serializer);

/* Appends the records read from `size` bytes at `buffer`. The status of ending the read when all
 * were read; 0 for a version other than 1; else the first failing status, the records read
 * before it staying appended. `allocator` (null: the default) is for the work objects. */
kStatus DeserializeBlobs(std::vector<BlobProperty>& records, const void* buffer, kSize size, kAlloc allocator = kNULL);
/* One record into `record`, field by field; the contour goes in only when read whole. A contour
 * count that the bytes left in the stream cannot hold is refused (kERROR_FORMAT) before any room
 * is reserved. */
kStatus DeserializeBlob(BlobProperty& record, kSerializer serializer);

#endif
