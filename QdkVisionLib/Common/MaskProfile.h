/* Regions of interest on a profile: a shape in the profile's X-Z plane (the shapes' y is the
 * profile's z), the run of point indices it can touch (bounding segment) and an 8-bit mask over
 * that run, 1 for a point inside the shape and 0 otherwise. Mask item j belongs to profile point
 * boundingSegment.start + j.
 *
 * A region serves one profile form, fixed at construction:
 * - uniform (isUniform 1): layer 0 is a kArray1 of k16s heights, point i at
 *   (offset.x + i * scale.x, offset.z + h * scale.z), -32768 null;
 * - raw (isUniform 0): layer 0 is a kArray1 of kPoint16s (x, z) pairs, a point at
 *   (offset.x + x * scale.x, offset.z + z * scale.z), either value -32768 null. The segment of a
 *   raw region is always the whole profile.
 * scale and offset are kPoint64f whose y member holds the z component.
 *
 * Regions are made with std::make_shared and handed around as std::shared_ptr<RoiProfile>. The
 * segment and the mask are built on first request and kept, guarded by validity flags. Before any
 * ApplyRoi a single shape's mask is all ones over its segment. A region is used from one thread
 * at a time; nothing is locked. */
#ifndef QVL_MASK_PROFILE_H
#define QVL_MASK_PROFILE_H

#include <kApi/kApiDef.h>
#include <Qo/QoObject.h>
#include <QdkVisionLib/Common/Common.h>
#include <QdkVisionLib/Common/MaskUniformSurface.h>
#include <QdkVisionLib/Alignment/Anchor.h>
#include <QdkVisionLib/Utils/Utils.h>

#include <memory>
#include <vector>

namespace Qvl
{
class ComposedRoiProfile;

/* Abstract root: the cached segments and mask. */
class RoiProfile
{
public:
    RoiProfile(int isUniform, void* allocator);
    virtual ~RoiProfile();

    /* A copy keeps the allocator and the uniform flag; mask, segments and flags start afresh, so
     * two regions never share one mask object. */
    RoiProfile(const RoiProfile& other);
    RoiProfile& operator=(const RoiProfile&) = delete;

    /* A new region of the same class with the shape carried by the anchor; this one is unchanged. */
    virtual std::shared_ptr<RoiProfile> ApplyAnchor(const Anchor& anchor) const = 0;
    virtual int GetShapeType() const = 0;
    /* Rewrites the mask items for the points of `profile`, which must be of the form and frame the
     * region was built for. */
    virtual void ApplyRoi(const Profile& profile) = 0;
    virtual int IsBoundingSegmentValid();
    virtual int IsMaskValid();
    virtual void _CalculateBoundingSegment() = 0;
    virtual void _AssignMask() = 0;
    virtual void _CheckApplyRoiConditions(const Profile& profile) = 0;

    /* Computed first when not valid. */
    RunLength<int>& GetBoundingSegment();
    /* The kArray1 of k8u over the segment, built first when not valid. */
    Qo::Object<void*>& GetMask();

    /* The shape's x extent in mm; {null, 0} until computed, {0, 0} for a composed region. */
    const RunLength<double>& GetWorldSegment() const { return worldSegment; }
    int IsUniform() const { return isUniform; }
    void* GetAllocator() const { return allocator; }

    /* Both segments {0, 0}. */
    void _ResetBoundingSegment();
    /* The mask sized to the segment's length; its items are left to _AssignMask. */
    void _ConstructMask();

protected:
    friend class ComposedRoiProfile;

    void* allocator;
    Qo::Object<void*> mask;
    RunLength<double> worldSegment;
    RunLength<int> boundingSegment;
    int boundingSegmentValid;
    int maskValid;
    int isUniform;
};

/* One shape on a profile frame of frameWidth points. Its segment depends only on shape and frame,
 * so its flags never fall back to 0 once set. */
class SingleRoiProfile : public RoiProfile
{
public:
    /* frameWidth 0, scale and offset null. */
    SingleRoiProfile(int isUniform, void* allocator);
    SingleRoiProfile(unsigned int frameWidth, const kPoint64f& scale, const kPoint64f& offset, int isUniform,
                     void* allocator);

    void ApplyRoi(const Profile& profile) override;
    /* All ones. */
    void _AssignMask() override;
    /* Throws -997 for a layer 0 shorter than the segment's end, -980 for a layer of the wrong item
     * type or a scale or offset differing from the region's by more than 2^-23. A profile without
     * a layer 0 passes. */
    void _CheckApplyRoiConditions(const Profile& profile) override;
    /* (x, z) in mm. */
    virtual bool _IsPointInRegion(const kPoint64f& point) const = 0;

    unsigned int GetFrameWidth() const { return frameWidth; }
    const kPoint64f& GetScale() const { return scale; }
    const kPoint64f& GetOffset() const { return offset; }

protected:
    /* A scale or offset component is null. */
    bool _IsFrameNull() const;
    /* The conversion of worldSegment to point indices, clipped to the frame. */
    void _SegmentFromWorld();

    unsigned int frameWidth;
    kPoint64f scale;
    kPoint64f offset;
};

/* The boundary runs through consecutive vertices only: a closed outline repeats its first vertex.
 * Fewer than four vertices give an empty segment. Inside by the parity of ray crossings. */
class PolygonRoiProfile : public SingleRoiProfile
{
public:
    PolygonRoiProfile(unsigned int frameWidth, const kPoint64f& scale, const kPoint64f& offset, int isUniform,
                      void* allocator);
    PolygonRoiProfile(const std::vector<Point2d<double>>& vertices, unsigned int frameWidth, const kPoint64f& scale,
                      const kPoint64f& offset, int isUniform, void* allocator);
    PolygonRoiProfile(const PolygonRoiProfile& other);

    std::shared_ptr<RoiProfile> ApplyAnchor(const Anchor& anchor) const override;
    int GetShapeType() const override { return ShapePolygon; }
    void _CalculateBoundingSegment() override;
    bool _IsPointInRegion(const kPoint64f& point) const override;

    const std::vector<Point2d<double>>& GetShape() const { return vertices; }

protected:
    /* Sizes the crossing scratch to the edge count, so point tests never allocate. */
    void _ReserveCrossings();

    std::vector<Point2d<double>> vertices;
    mutable std::vector<double> crossings;
};

/* A rectangle turned about its centre, bounded as its closed corner polygon. Axis-aligned
 * (|zAngle| <= 2^-23) it tests points against its inclusive bounds, otherwise as the polygon. */
class RectangleRoiProfile : public PolygonRoiProfile
{
public:
    RectangleRoiProfile(const Region2d<double>& rectangle, unsigned int frameWidth, const kPoint64f& scale,
                        const kPoint64f& offset, int isUniform, void* allocator);
    RectangleRoiProfile(const RectangleRoiProfile& other);

    std::shared_ptr<RoiProfile> ApplyAnchor(const Anchor& anchor) const override;
    /* 8 whatever the angle. */
    int GetShapeType() const override { return ShapeRectangle; }
    bool _IsPointInRegion(const kPoint64f& point) const override;

    const Region2d<double>& GetShape() const { return rectangle; }

protected:
    Region2d<double> rectangle;
};

/* A sector of an elliptical ring. Its segment is the x extent of the whole turned outer ellipse,
 * whatever the sector's angles. */
class EllipseRoiProfile : public SingleRoiProfile
{
public:
    /* All sector values 0. */
    EllipseRoiProfile(unsigned int frameWidth, const kPoint64f& scale, const kPoint64f& offset, int isUniform,
                      void* allocator);
    EllipseRoiProfile(const EllipticalSector2d<double>& sector, unsigned int frameWidth, const kPoint64f& scale,
                      const kPoint64f& offset, int isUniform, void* allocator);

    std::shared_ptr<RoiProfile> ApplyAnchor(const Anchor& anchor) const override;
    int GetShapeType() const override { return ShapeEllipse; }
    void _CalculateBoundingSegment() override;
    bool _IsPointInRegion(const kPoint64f& point) const override;

    const EllipticalSector2d<double>& GetShape() const { return ellipticalSector; }

protected:
    EllipticalSector2d<double> ellipticalSector;
};

/* A ring sector: the segment comes from the derived ellipse {2ri, 2ri, 2ro, 2ro, start, range, 0,
 * centre}, the point test from the ring sector. */
class CircleRoiProfile : public EllipseRoiProfile
{
public:
    CircleRoiProfile(const AnnularSector2d<double>& sector, unsigned int frameWidth, const kPoint64f& scale,
                     const kPoint64f& offset, int isUniform, void* allocator);

    std::shared_ptr<RoiProfile> ApplyAnchor(const Anchor& anchor) const override;
    int GetShapeType() const override { return ShapeCircle; }
    bool _IsPointInRegion(const kPoint64f& point) const override;

    const AnnularSector2d<double>& GetShape() const { return annularSector; }

protected:
    AnnularSector2d<double> annularSector;
};

/* The union of regions over the union of their segments. Members are never composed themselves
 * (Add flattens them) and share the frame. The union notices a member only by that member's
 * flags: a member mask rewritten through the member itself (its ApplyRoi) after the union was
 * built leaves the union as it was until the union is applied or rebuilt. */
class ComposedRoiProfile : public RoiProfile
{
public:
    typedef std::vector<std::shared_ptr<RoiProfile>>::const_iterator Iterator;

    ComposedRoiProfile(int isUniform, void* allocator);

    /* Null is ignored; a composed region adds its members. Clears both flags. */
    void Add(const std::shared_ptr<RoiProfile>& roi);
    Iterator Begin() const { return rois.begin(); }
    Iterator End() const { return rois.end(); }
    int GetRoiCount() const { return (int)rois.size(); }
    /* Member i's segment and mask; an index not below the count throws -997. */
    RunLength<int>& GetSubBoundingSegment(unsigned int i) const;
    Qo::Object<void*>& GetSubMask(unsigned int i) const;

    std::shared_ptr<RoiProfile> ApplyAnchor(const Anchor& anchor) const override;
    int GetShapeType() const override { return ShapeComposed; }
    /* Applies every member, then rebuilds the union. */
    void ApplyRoi(const Profile& profile) override;
    /* Own flag, then the members' in order. */
    int IsBoundingSegmentValid() override;
    int IsMaskValid() override;
    void _CalculateBoundingSegment() override;
    void _AssignMask() override;
    /* Nothing: each member checks itself. */
    void _CheckApplyRoiConditions(const Profile& profile) override;

    /* Grows the own segment to cover a member's; an empty member segment adds nothing. */
    void _UpdateBoundingSegment(const RunLength<int>& segment);

protected:
    std::vector<std::shared_ptr<RoiProfile>> rois;
};
}

#endif
