/* Regions of interest on a surface grid: a shape in the grid's X-Y plane, its axis-aligned world
 * extent (bounding region, mm), the grid cells it can touch (bounding box) and an 8-bit mask of
 * box rows by box columns, 1 inside and 0 outside. Mask cell (r, c) is grid cell
 * (box.x + c, box.y + r).
 *
 * Regions are made with std::make_shared and handed around as std::shared_ptr<ROI>. The box and
 * the mask are built on first request and kept, guarded by validity flags; in-place edits of a
 * built mask stay until the next rebuild. A region is used from one thread at a time; only mask
 * filling runs on the platform's worker pool, in slices of mask rows. */
#ifndef QVL_MASK_UNIFORM_SURFACE_H
#define QVL_MASK_UNIFORM_SURFACE_H

#include <kApi/kApiDef.h>
#include <kApi/kParallel.h>
#include <Qo/QoObject.h>
#include <QdkVisionLib/Common/Common.h>
#include <QdkVisionLib/Alignment/Anchor.h>
#include <QdkVisionLib/Utils/Utils.h>

#include <memory>
#include <vector>

namespace Qvl
{
/* Shape codes reported by GetShapeType of both region trees and kept in the flexible-region
 * records. 6 is not used. */
enum ShapeType
{
    ShapeCircle = 0,
    ShapeEllipse = 1,
    ShapePolygon = 2,
    ShapeRotatedRectangle = 3,   /* a surface rectangle whose zAngle is greater than 2^-23 */
    ShapeSurfaceMask = 4,
    ShapeIntensity = 5,
    ShapeComposed = 7,
    ShapeRectangle = 8           /* any other rectangle, negative angles included */
};

class ComposedROI;

/* Abstract root: the cached box and mask. */
class ROI
{
public:
    explicit ROI(void* allocator);
    virtual ~ROI();

    ROI(const ROI&) = delete;
    ROI& operator=(const ROI&) = delete;

    /* A new region of the same class with the shape carried by the anchor; this one is unchanged. */
    virtual std::shared_ptr<ROI> ApplyAnchor(const Anchor& anchor) = 0;
    virtual int GetShapeType() const = 0;
    /* A new region of the same class and frame, without box or mask. */
    virtual std::shared_ptr<ROI> DeepCopy() const = 0;
    virtual void _CalculateBoundingBox() = 0;
    virtual void _AssignMaskSliced() = 0;

    /* Bring the box up to date first. */
    Rect2d<int>& GetBoundingBox();
    Region2d<double>& GetBoundingRegion();
    /* The kArray2 of k8u, built first when it is not valid; null while the box is empty. */
    Qo::Object<void*>& GetMask();
    int GetMaskValidity() const { return maskValidity; }
    int GetBoundingBoxValidity() const { return boundingBoxValidity; }
    /* Writes 1 (value non-zero) or 0 into a cell of the built mask; a missing mask or a cell
     * outside it is ignored. The flags stay as they are, so the edit lasts until the next rebuild. */
    void SetMaskPixel(unsigned int row, unsigned int column, unsigned char value);

    void _InitializeBoundingBox();
    void _CalculateBoundingBoxInternal();
    /* A mask of the box size, or none for an empty box. Its cells are left to _AssignMaskSliced,
     * which writes every one of them. */
    void _ConstructMask();

protected:
    friend class ComposedROI;

    void* allocator;
    Qo::Object<void*> mask;
    Region2d<double> boundingRegion;
    Rect2d<int> boundingBox;
    int maskValidity;
    int boundingBoxValidity;
};

/* One shape on one frame: frameWidth columns by frameHeight rows, cell (c, r) at
 * offset + (c * scale.x, r * scale.y). */
class SingleROI : public ROI
{
public:
    /* An empty frame with null scale and offset. */
    explicit SingleROI(void* allocator);
    SingleROI(unsigned int frameWidth, unsigned int frameHeight, const kPoint64f& scale, const kPoint64f& offset,
              void* allocator);

    /* Each clears both validity flags; the old mask stays until the next GetMask replaces it. */
    void SetFrame(const unsigned int& width, const unsigned int& height);
    void SetFrameWidth(const unsigned int& width);
    void SetFrameHeight(const unsigned int& height);
    void SetScale(const kPoint64f& scale);
    void SetOffset(const kPoint64f& offset);
    void SetAllocator(void* const& allocator);

    unsigned int GetFrameWidth() const { return frameWidth; }
    unsigned int GetFrameHeight() const { return frameHeight; }
    const kPoint64f& GetScale() const { return scale; }
    const kPoint64f& GetOffset() const { return offset; }

protected:
    /* A scale or offset component is null. */
    bool _IsFrameNull() const;

    unsigned int frameWidth;
    unsigned int frameHeight;
    kPoint64f scale;
    kPoint64f offset;
};

/* The boundary runs through consecutive vertices only: a closed outline repeats its first vertex
 * at the end. Fewer than four vertices make an empty region. The mask is filled by scan lines;
 * a cell centre up to 0.0005 cell past a crossing counts as before it, and rows on a vertex's
 * line take the cells inside on either side of it, so bottom and top edges both stay inside. */
class PolygonROI : public SingleROI
{
public:
    explicit PolygonROI(void* allocator);
    PolygonROI(unsigned int frameWidth, unsigned int frameHeight, const kPoint64f& scale, const kPoint64f& offset,
               void* allocator);
    PolygonROI(const std::vector<Point2d<double>>& vertices, unsigned int frameWidth, unsigned int frameHeight,
               const kPoint64f& scale, const kPoint64f& offset, void* allocator);
    /* The points in order, then the first once more when count is not 0. */
    PolygonROI(const kPoint64f* points, unsigned int count, unsigned int frameWidth, unsigned int frameHeight,
               const kPoint64f& scale, const kPoint64f& offset, void* allocator);

    std::shared_ptr<ROI> ApplyAnchor(const Anchor& anchor) override;
    int GetShapeType() const override { return ShapePolygon; }
    std::shared_ptr<ROI> DeepCopy() const override;
    void _CalculateBoundingBox() override;
    void _AssignMaskSliced() override;

    const std::vector<Point2d<double>>& GetShape() const { return vertices; }

protected:
    std::vector<Point2d<double>> vertices;
};

/* A rectangle turned about its centre, bounded and filled as its closed corner polygon. */
class RectangleROI : public PolygonROI
{
public:
    /* All zero and no corner polygon: an empty region. */
    explicit RectangleROI(void* allocator);
    RectangleROI(kPoint64f corner, double width, double height, double zAngle, unsigned int frameWidth,
                 unsigned int frameHeight, const kPoint64f& scale, const kPoint64f& offset, void* allocator);
    RectangleROI(double x, double y, double width, double height, double zAngle, unsigned int frameWidth,
                 unsigned int frameHeight, const kPoint64f& scale, const kPoint64f& offset, void* allocator);
    RectangleROI(const Region2d<double>& rectangle, unsigned int frameWidth, unsigned int frameHeight,
                 const kPoint64f& scale, const kPoint64f& offset, void* allocator);

    std::shared_ptr<ROI> ApplyAnchor(const Anchor& anchor) override;
    /* 3 when zAngle is greater than 2^-23 (the signed angle), else 8. */
    int GetShapeType() const override;
    std::shared_ptr<ROI> DeepCopy() const override;

    const Region2d<double>& GetShape() const { return rectangle; }

protected:
    Region2d<double> rectangle;
};

/* A sector of an elliptical ring. Its box bounds the turned outer rectangle, not the ellipse. */
class EllipseROI : public SingleROI
{
public:
    explicit EllipseROI(void* allocator);
    EllipseROI(unsigned int frameWidth, unsigned int frameHeight, const kPoint64f& scale, const kPoint64f& offset,
               void* allocator);
    EllipseROI(double centerX, double centerY, double innerLengthY, double innerLengthX, double outerLengthY,
               double outerLengthX, double startAngle, double angleRange, double rotation, unsigned int frameWidth,
               unsigned int frameHeight, const kPoint64f& scale, const kPoint64f& offset, void* allocator);
    EllipseROI(const kPoint64f& center, double innerLengthY, double innerLengthX, double outerLengthY,
               double outerLengthX, double startAngle, double angleRange, double rotation, unsigned int frameWidth,
               unsigned int frameHeight, const kPoint64f& scale, const kPoint64f& offset, void* allocator);
    EllipseROI(const EllipticalSector2d<double>& sector, unsigned int frameWidth, unsigned int frameHeight,
               const kPoint64f& scale, const kPoint64f& offset, void* allocator);

    std::shared_ptr<ROI> ApplyAnchor(const Anchor& anchor) override;
    int GetShapeType() const override { return ShapeEllipse; }
    std::shared_ptr<ROI> DeepCopy() const override;
    void _CalculateBoundingBox() override;
    void _AssignMaskSliced() override;

    const EllipticalSector2d<double>& GetShape() const { return ellipticalSector; }

protected:
    EllipticalSector2d<double> ellipticalSector;
};

/* A ring sector. The box comes from the derived ellipse, the mask from the ring sector. */
class CircleROI : public EllipseROI
{
public:
    explicit CircleROI(void* allocator);
    CircleROI(double centerX, double centerY, double innerRadius, double outerRadius, double startAngle,
              double angleRange, unsigned int frameWidth, unsigned int frameHeight, const kPoint64f& scale,
              const kPoint64f& offset, void* allocator);
    CircleROI(const kPoint64f& center, double innerRadius, double outerRadius, double startAngle, double angleRange,
              unsigned int frameWidth, unsigned int frameHeight, const kPoint64f& scale, const kPoint64f& offset,
              void* allocator);
    CircleROI(const AnnularSector2d<double>& sector, unsigned int frameWidth, unsigned int frameHeight,
              const kPoint64f& scale, const kPoint64f& offset, void* allocator);

    std::shared_ptr<ROI> ApplyAnchor(const Anchor& anchor) override;
    int GetShapeType() const override { return ShapeCircle; }
    std::shared_ptr<ROI> DeepCopy() const override;

    const AnnularSector2d<double>& GetShape() const { return annularSector; }

protected:
    void _DeriveEllipse();

    AnnularSector2d<double> annularSector;
};

/* The valid (non-null) cells of another surface with the frame's cell size. Its layers are
 * shared with the surface it was built from. */
class SurfaceROI : public SingleROI
{
public:
    SurfaceROI(const Surface& surface, unsigned int frameWidth, unsigned int frameHeight, const kPoint64f& scale,
               const kPoint64f& offset, void* allocator);

    /* The anchor is not applied: a region on the same surface. */
    std::shared_ptr<ROI> ApplyAnchor(const Anchor& anchor) override;
    int GetShapeType() const override { return ShapeSurfaceMask; }
    /* Clones the layers with the region's allocator. */
    std::shared_ptr<ROI> DeepCopy() const override;
    /* The part of the mask surface on the frame; for an intensity region the intensity layer's,
     * which must have the height layer's dimensions. */
    void _CalculateBoundingBox() override;
    void _AssignMaskSliced() override;

    const Surface& GetShape() const { return surface; }
    /* The column and row of the surface under the box's first cell; INT_MIN until computed. */
    int GetSurfaceColumn() const { return surfaceColumn; }
    int GetSurfaceRow() const { return surfaceRow; }

protected:
    /* The box of the source layer (0 heights, 1 intensity). */
    void _CalculateSurfaceBox(unsigned int sourceLayer);

    Surface surface;
    int surfaceColumn;
    int surfaceRow;
};

/* The valid cells of another surface whose intensity lies in [lowThreshold, highThreshold]. */
class IntensityROI : public SurfaceROI
{
public:
    IntensityROI(const Surface& surface, unsigned int frameWidth, unsigned int frameHeight, const kPoint64f& scale,
                 const kPoint64f& offset, unsigned char lowThreshold, unsigned char highThreshold, void* allocator);

    std::shared_ptr<ROI> ApplyAnchor(const Anchor& anchor) override;
    int GetShapeType() const override { return ShapeIntensity; }
    std::shared_ptr<ROI> DeepCopy() const override;
    void _AssignMaskSliced() override;

    unsigned char GetLowThreshold() const { return lowThreshold; }
    unsigned char GetHighThreshold() const { return highThreshold; }

protected:
    unsigned char lowThreshold;
    unsigned char highThreshold;
};

/* The union of regions. Members are never composed themselves (Add flattens them) and are
 * expected to share one frame. A member changed after the union was built is noticed by its
 * cleared flags on the next request. */
class ComposedROI : public ROI
{
public:
    typedef std::vector<std::shared_ptr<ROI>>::const_iterator Iterator;

    explicit ComposedROI(void* allocator);

    /* Null is ignored; a composed region adds its members. Clears both flags. */
    void Add(const std::shared_ptr<ROI>& roi);
    Iterator Begin() const { return rois.begin(); }
    Iterator End() const { return rois.end(); }
    int GetRoiCount() const { return (int)rois.size(); }
    /* Member i's box, brought up to date, and mask; an index not below the count throws -997. */
    Rect2d<int>& GetSubBoundingBox(unsigned int i) const;
    Qo::Object<void*>& GetSubMask(unsigned int i) const;

    std::shared_ptr<ROI> ApplyAnchor(const Anchor& anchor) override;
    int GetShapeType() const override { return ShapeComposed; }
    /* Shares the members with this region. */
    std::shared_ptr<ROI> DeepCopy() const override;
    void _CalculateBoundingBox() override;
    void _AssignMaskSliced() override;

    /* Grows the own box and region to cover a member's. */
    void _UpdateBBoxSize(const Rect2d<int>& box, const Region2d<double>& region);

protected:
    std::vector<std::shared_ptr<ROI>> rois;
};

/* ---- mask workers ------------------------------------------------------------------------
 * Each runs over one slice of mask rows, [kParallelArgs_Begin, kParallelArgs_End) of the box
 * height, writes only those rows of the mask reached through the args and returns 1. The
 * receiver is the context below, read-only. */

struct PolygonMaskContext
{
    Rect2d<int> boundingBox;
    kPoint64f scale;
    kPoint64f offset;
    const std::vector<Point2d<double>>* vertices;
    /* The outline mirrored in y and the sorted vertex heights, for rows that pass through a vertex. */
    const std::vector<Point2d<double>>* mirrored;
    const std::vector<double>* vertexRows;
    /* Work every slice would repeat, done once by the region; null lets each slice do its own. */
    const void* shared;
};

struct EllipseMaskContext
{
    Rect2d<int> boundingBox;
    kPoint64f scale;
    kPoint64f offset;
    const EllipticalSector2d<double>* ellipticalSector;   /* one of the two is null */
    const AnnularSector2d<double>* annularSector;
    const void* shared;   /* as for polygons */
};

struct SurfaceMaskContext
{
    Rect2d<int> boundingBox;
    Qo::Object<void*> heights;
    Qo::Object<void*> intensity;   /* intensity regions only */
    int surfaceColumn;
    int surfaceRow;
    unsigned char lowThreshold;
    unsigned char highThreshold;
};

/* One member merged into a larger mask at (offsetX, offsetY). */
struct MergeMaskContext
{
    Qo::Object<void*> mask;
    int width;
    int height;
    int offsetX;
    int offsetY;
};

kStatus ParallelCallback_AssignPolygon(void* context, void* unused, kParallelArgs* args);
kStatus ParallelCallback_AssignEllipse(void* context, void* unused, kParallelArgs* args);
kStatus ParallelCallback_AssignSurfaceMask(void* context, void* unused, kParallelArgs* args);
kStatus ParallelCallback_AssignIntensityMask(void* context, void* unused, kParallelArgs* args);
kStatus ParallelCallback_MergeMasks(void* context, void* unused, kParallelArgs* args);

/* ---- mask utilities ----------------------------------------------------------------------
 * A mask is a kArray2 with rows in dimension 0 and columns in dimension 1; its box gives the
 * frame position of its first cell and its size. Masks made here are k8u of 0 and 1, created with
 * the given allocator. Failures throw Qo::Exception: -997 for bad arguments, else the failing
 * platform call's status. An output that is replaced is only released once its successor exists. */

enum MaskOperationType
{
    MaskAnd = 0,
    MaskOr = 1
};

/* Grows `accumulated` to cover `box`; an all-zero-size accumulator takes a copy. A box without
 * width or height changes nothing. */
void MergeBBox(const Rect2d<int>& box, Rect2d<int>* accumulated);

/* Bytewise AND or OR of two arrays of one item type and size into *out, which is re-shaped when it
 * holds an array of that type and replaced otherwise. It may be a or b. Arrays with no cells leave
 * *out untouched; an unknown operation leaves its contents unwritten. A null out does nothing. */
void MaskOperation(Qo::Object<void*> a, Qo::Object<void*> b, MaskOperationType operation, void** out,
                   void* allocator);

/* The mask and box of a kArrayList of QhlRegionRun (12-byte row, first column, length) items, in
 * any order, overlaps allowed. The box spans the rows of all runs and the columns from the least
 * first column to the furthest end; empty runs count at their first column, runs of negative
 * length add no end and no cells. A wrong item size throws -980. Either output may be null. */
void RLEToMask(void* runs, void** mask, Rect2d<int>* box, void* allocator);

/* One mask over the union of the boxes, each mask ORed in at its own box (every non-zero cell
 * gives 1), in parallel row slices. A null entry widens the box but adds no cells. With exactly
 * one non-null mask the result is that mask's box and a clone of it, values as they are. Either
 * output may be null. */
void MergeMasks(const std::vector<Qo::Object<void*>>& masks, const std::vector<Rect2d<int>>& boxes, void** mask,
                Rect2d<int>* box, void* allocator);

/* The part of `surface` under the roi's box, cells outside its mask null (heights -32768,
 * intensity 0); out's offset moves to the box's first cell. out's layer 0 (k16s) and, when the
 * surface has intensity, layer 1 (k8u) are reused when their type and size fit; further layers
 * are left alone. The roi must be built on the surface's grid: a box reaching past the surface
 * throws -997. A null roi or a surface without heights does nothing; an empty box leaves out
 * with the surface's scale and offset and its old layers. out may be the surface itself. */
void ApplyMask(const Surface& surface, std::shared_ptr<ROI> roi, Surface* out, void* allocator);
}

#endif
