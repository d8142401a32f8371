// Turns regions (polygon, rectangle, elliptical or annular sector, or a union of these) into a run
// of profile point indices and a mask of 0 and 1 bytes over that run. The base class computes both
// on demand and caches them, while the derived classes supply the extent and the point test.
// ApplyRoi checks the profile against the region's frame and then rewrites the mask from the
// profile's points. A composed region lets its members do that work and merges their masks. Mask
// item i belongs to point segment.start + i, so a mask has meaning only together with its segment.
#define QO_SOURCE_PATH "QdkVisionLib/Common/MaskProfile"

#include <QdkVisionLib/Common/MaskProfile.h>
#include <QdkVisionLib/Geometry/Geometry.h>

#include <kApi/kArray1.h>
#include <kApi/kObject.h>
#include <Qo/QoException.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace Qvl
{
namespace
{
const double kEpsilon = FLT_EPSILON;     // 2^-23
const double kPixelTolerance = 0.0005;   // mm, region to point indices
const double kPi = 3.14159265358979323846;
const k16s kNull16 = GetNull<short>();

inline bool IsNull(double value)
{
    return value == GetNull<double>();
}

/* Also refuses a NaN difference, which no comparison with the tolerance would catch. */
inline bool Differs(double a, double b)
{
    return !(std::fabs(a - b) <= kEpsilon);
}

// Clamps instead of casting, since segments count in int: a width of 3000000000 becomes 2147483647
// and not a negative length.
inline int ToIndexCount(unsigned int count)
{
    return count > (unsigned int)INT_MAX ? INT_MAX : (int)count;
}
}

/* ---- RoiProfile ------------------------------------------------------------------------ */

RoiProfile::RoiProfile(int uniform, void* alloc)
    : allocator(alloc),
      worldSegment{GetNull<double>(), 0.0},
      boundingSegment{GetNull<int>(), 0},
      boundingSegmentValid(0),
      maskValid(0),
      isUniform(uniform)
{
}

// Takes over only the layout flag and the allocator. The copy starts with no segment and no mask,
// so it computes its own and does not write into the other region's mask array.
RoiProfile::RoiProfile(const RoiProfile& other) : RoiProfile(other.isUniform, other.allocator)
{
}

RoiProfile::~RoiProfile()
{
}

int RoiProfile::IsBoundingSegmentValid()
{
    return boundingSegmentValid;
}

int RoiProfile::IsMaskValid()
{
    return maskValid;
}

// The validity test is a virtual call, so a composed region can also answer for its members. The
// flag is set after the calculation: if that throws, the segment stays invalid and the next call
// tries again.
RunLength<int>& RoiProfile::GetBoundingSegment()
{
    if (!IsBoundingSegmentValid())
    {
        _CalculateBoundingSegment();
        boundingSegmentValid = 1;
    }
    return boundingSegment;
}

// The order matters: the segment's length sizes the mask array, and the array must exist before it
// is filled. The returned reference is the cached mask itself, which a later ApplyRoi rewrites in
// place.
Qo::Object<void*>& RoiProfile::GetMask()
{
    if (!IsMaskValid())
    {
        GetBoundingSegment();
        _ConstructMask();
        _AssignMask();
        maskValid = 1;
    }
    return mask;
}

// Zeroes start and length, unlike the constructor, which marks the start as null. A composed
// region relies on the zero length to recognise that no member has been merged yet.
void RoiProfile::_ResetBoundingSegment()
{
    QoTest(kMemSet(&boundingSegment, 0, sizeof(boundingSegment)));
    QoTest(kMemSet(&worldSegment, 0, sizeof(worldSegment)));
}

void RoiProfile::_ConstructMask()
{
    const kSize count = boundingSegment.length > 0 ? (kSize)boundingSegment.length : 0;

    // An existing array object is kept and resized, so the handle goes on naming the same object;
    // a new one is made on first use only. An empty segment gives a mask of zero items.
    if (!mask.IsNull())
    {
        QoTest(kArray1_Allocate(mask.Get(), kTypeOf(k8u), count));
    }
    else
    {
        QoTest(kArray1_Construct(mask.Ref(), kTypeOf(k8u), count, allocator));
    }
}

/* ---- SingleRoiProfile ------------------------------------------------------------------ */

SingleRoiProfile::SingleRoiProfile(int uniform, void* alloc)
    : RoiProfile(uniform, alloc),
      frameWidth(0),
      scale{GetNull<double>(), GetNull<double>()},
      offset{GetNull<double>(), GetNull<double>()}
{
}

SingleRoiProfile::SingleRoiProfile(unsigned int width, const kPoint64f& frameScale, const kPoint64f& frameOffset,
                                   int uniform, void* alloc)
    : RoiProfile(uniform, alloc), frameWidth(width), scale(frameScale), offset(frameOffset)
{
}

// One null component is enough to refuse the frame, because a scale or offset of -DBL_MAX would
// still go through the arithmetic and give meaningless positions.
bool SingleRoiProfile::_IsFrameNull() const
{
    return IsNull(scale.x) || IsNull(scale.y) || IsNull(offset.x) || IsNull(offset.y);
}

// Turns worldSegment, in mm along x, into the index run boundingSegment. The caller must have set
// worldSegment and checked the frame for nulls first.
void SingleRoiProfile::_SegmentFromWorld()
{
    double tolerance = kPixelTolerance;
    GetRegionPixel(frameWidth, offset.x, scale.x, &worldSegment, &boundingSegment, &tolerance, 1);
}

// Until a profile is applied, the whole segment counts as inside. For an ellipse or a turned
// rectangle the mask therefore says nothing about the shape before ApplyRoi has run.
void SingleRoiProfile::_AssignMask()
{
    const kSize count = kArray1_Count(mask.Get());
    if (count) std::memset(kArray1_Data(mask.Get()), 1, count);
}

// Runs before any mask item is written, so a refused profile does not leave a half-written mask. A
// profile without a first layer, or a region with an empty segment, passes without its frame being
// compared.
void SingleRoiProfile::_CheckApplyRoiConditions(const Profile& profile)
{
    if (profile.layers.empty() || profile.layers[0].IsNull()) return;

    const RunLength<int>& segment = GetBoundingSegment();
    if (segment.length == 0) return;

    void* layer = profile.layers[0].Get();
    // The layer must reach the end of the segment: start 100 and length 50 need at least 150
    // items. The sum is taken in 64 bits because start + length can exceed an int.
    if ((long long)kArray1_Count(layer) < (long long)segment.start + (long long)segment.length)
        QoThrow(kERROR_PARAMETER);

    // A raw region reads 4-byte pairs: on any other layer it would read past the items.
    const kType expected = isUniform ? kTypeOf(k16s) : kTypeOf(kPoint16s);
    if (kArray1_ItemType(layer) != expected) QoThrow(kERROR_MISMATCH);

    // Positions are computed below from the region's own scale and offset, and the segment was
    // measured with them, so a profile in another frame would be tested at the wrong places.
    if (Differs(profile.offset.x, offset.x) || Differs(profile.offset.y, offset.y) ||
        Differs(profile.scale.x, scale.x) || Differs(profile.scale.y, scale.y))
        QoThrow(kERROR_MISMATCH);
}

void SingleRoiProfile::ApplyRoi(const Profile& profile)
{
    _CheckApplyRoiConditions(profile);

    const RunLength<int> segment = GetBoundingSegment();
    // Gives the mask its array, one item per segment point, before the data pointer is taken. The
    // loops below overwrite each item, so results of an earlier profile do not linger.
    GetMask();

    // Nothing to read: the mask stays as built.
    if (profile.layers.empty() || profile.layers[0].IsNull() || segment.length <= 0) return;

    k8u* out = (k8u*)kArray1_Data(mask.Get());
    const void* layer = profile.layers[0].Get();

    if (isUniform)
    {
        // The pointer and x both start at the segment's first point. With offset.x -10, scale.x
        // 0.5 and start 4, mask item 0 is tested at x = -8.
        const k16s* heights = (const k16s*)kArray1_Data((kArray1)layer) + segment.start;
        // x advances by addition, also past null points, as the mask has always been built.
        double x = offset.x + segment.start * scale.x;
        for (int i = 0; i < segment.length; ++i)
        {
            const k16s h = heights[i];
            if (h == kNull16)
            {
                out[i] = 0;
            }
            else
            {
                // The y of the tested point is the height: h = 250 with offset.y 1 and scale.y
                // 0.01 gives 3.5.
                const kPoint64f point = {x, offset.y + h * scale.y};
                out[i] = _IsPointInRegion(point) ? 1 : 0;
            }
            x += scale.x;
        }
    }
    else
    {
        const kPoint16s* points = (const kPoint16s*)kArray1_Data((kArray1)layer) + segment.start;
        for (int i = 0; i < segment.length; ++i)
        {
            const kPoint16s p = points[i];
            // One null coordinate excludes the point. Scaled like a number, -32768 would give an
            // ordinary position that might fall inside the region.
            if (p.x == kNull16 || p.y == kNull16)
            {
                out[i] = 0;
            }
            else
            {
                // Here x comes from the point and not from its index, so the points may lie in any
                // order along x.
                const kPoint64f point = {offset.x + p.x * scale.x, offset.y + p.y * scale.y};
                out[i] = _IsPointInRegion(point) ? 1 : 0;
            }
        }
    }
}

/* ---- PolygonRoiProfile ----------------------------------------------------------------- */

PolygonRoiProfile::PolygonRoiProfile(unsigned int width, const kPoint64f& frameScale, const kPoint64f& frameOffset,
                                     int uniform, void* alloc)
    : SingleRoiProfile(width, frameScale, frameOffset, uniform, alloc)
{
}

PolygonRoiProfile::PolygonRoiProfile(const std::vector<Point2d<double>>& shape, unsigned int width,
                                     const kPoint64f& frameScale, const kPoint64f& frameOffset, int uniform,
                                     void* alloc)
    : SingleRoiProfile(width, frameScale, frameOffset, uniform, alloc), vertices(shape)
{
    _ReserveCrossings();
}

PolygonRoiProfile::PolygonRoiProfile(const PolygonRoiProfile& other)
    : PolygonRoiProfile(other.vertices, other.frameWidth, other.scale, other.offset, other.isUniform, other.allocator)
{
}

// Must run again whenever the vertices are set, as the capacity follows their number. It spares
// the point test from allocating while the crossings do not outnumber the vertices.
void PolygonRoiProfile::_ReserveCrossings()
{
    crossings.clear();
    crossings.reserve(vertices.size());
}

// Leaves this region as it is and returns a new one in the same frame. The new region has nothing
// cached, so its segment is measured at the moved position.
std::shared_ptr<RoiProfile> PolygonRoiProfile::ApplyAnchor(const Anchor& anchor) const
{
    std::vector<Point2d<double>> moved;
    AnchorPolygon(anchor, vertices, &moved);
    return std::make_shared<PolygonRoiProfile>(moved, frameWidth, scale, offset, isUniform, allocator);
}

void PolygonRoiProfile::_CalculateBoundingSegment()
{
    if (_IsFrameNull()) QoThrow(kERROR_PARAMETER);

    // In a raw profile a point's x does not follow from its index, so no index range can be ruled
    // out beforehand. The segment is the full frame width and worldSegment is left untouched.
    if (!isUniform)
    {
        boundingSegment.start = 0;
        boundingSegment.length = ToIndexCount(frameWidth);
        return;
    }
    // Fewer than four vertices give an empty segment and so an empty mask. The check also guards
    // the read of vertices[0] below.
    if (vertices.size() < 4)
    {
        boundingSegment.start = 0;
        boundingSegment.length = 0;
        return;
    }

    double minX = vertices[0].x;
    double maxX = vertices[0].x;
    for (const Point2d<double>& v : vertices)
    {
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
    }
    // Vertices at x = 2, 7, 5 and 2 give start 2 and length 5.
    worldSegment.start = minX;
    worldSegment.length = maxX - minX;
    _SegmentFromWorld();
}

// Even-odd rule: a ray that enters and leaves the polygon crosses it twice, so an even count means
// outside and an odd one inside. Although const, the method refills the member crossings for each
// point, so one object cannot test points from two threads at once.
bool PolygonRoiProfile::_IsPointInRegion(const kPoint64f& point) const
{
    Point2d<double> p;
    p.x = point.x;
    p.y = point.y;
    RayPolygonIntersect(p, vertices, crossings, 0);
    return (crossings.size() % 2) == 1;
}

/* ---- RectangleRoiProfile --------------------------------------------------------------- */

RectangleRoiProfile::RectangleRoiProfile(const Region2d<double>& shape, unsigned int width,
                                         const kPoint64f& frameScale, const kPoint64f& frameOffset, int uniform,
                                         void* alloc)
    : PolygonRoiProfile(width, frameScale, frameOffset, uniform, alloc), rectangle(shape)
{
    // The corners let the polygon code measure the segment and test turned rectangles. They are
    // derived from the rectangle once, here, so the two must not be changed separately.
    ExtractPolygonFromRect(rectangle, &vertices);
    _ReserveCrossings();
}

RectangleRoiProfile::RectangleRoiProfile(const RectangleRoiProfile& other)
    : RectangleRoiProfile(other.rectangle, other.frameWidth, other.scale, other.offset, other.isUniform,
                          other.allocator)
{
}

std::shared_ptr<RoiProfile> RectangleRoiProfile::ApplyAnchor(const Anchor& anchor) const
{
    Region2d<double> moved;
    // Moves the rectangle and not its corners, so the result is again a rectangle and keeps the
    // direct comparison for an unturned shape.
    AnchorRectangle(anchor, rectangle, &moved);
    return std::make_shared<RectangleRoiProfile>(moved, frameWidth, scale, offset, isUniform, allocator);
}

bool RectangleRoiProfile::_IsPointInRegion(const kPoint64f& point) const
{
    // Only an unturned rectangle can be tested by plain comparison, and its edges count as inside:
    // x = 2 and width 3 accept both 2 and 5.
    if (std::fabs(rectangle.zAngle) > kEpsilon) return PolygonRoiProfile::_IsPointInRegion(point);

    return rectangle.x <= point.x && point.x <= rectangle.x + rectangle.width && rectangle.y <= point.y &&
           point.y <= rectangle.y + rectangle.height;
}

/* ---- EllipseRoiProfile ----------------------------------------------------------------- */

EllipseRoiProfile::EllipseRoiProfile(unsigned int width, const kPoint64f& frameScale, const kPoint64f& frameOffset,
                                     int uniform, void* alloc)
    : SingleRoiProfile(width, frameScale, frameOffset, uniform, alloc)
{
    // Only the centre is set here. CircleRoiProfile, which builds on this constructor, fills in
    // the lengths, angles, rotation and centre itself.
    ellipticalSector.centerX = 0.0;
    ellipticalSector.centerY = 0.0;
}

EllipseRoiProfile::EllipseRoiProfile(const EllipticalSector2d<double>& sector, unsigned int width,
                                     const kPoint64f& frameScale, const kPoint64f& frameOffset, int uniform,
                                     void* alloc)
    : SingleRoiProfile(width, frameScale, frameOffset, uniform, alloc), ellipticalSector(sector)
{
}

std::shared_ptr<RoiProfile> EllipseRoiProfile::ApplyAnchor(const Anchor& anchor) const
{
    EllipticalSector2d<double> moved;
    AnchorEllipticalSector(anchor, ellipticalSector, &moved);
    return std::make_shared<EllipseRoiProfile>(moved, frameWidth, scale, offset, isUniform, allocator);
}

void EllipseRoiProfile::_CalculateBoundingSegment()
{
    if (_IsFrameNull()) QoThrow(kERROR_PARAMETER);

    if (!isUniform)
    {
        boundingSegment.start = 0;
        boundingSegment.length = ToIndexCount(frameWidth);
        return;
    }

    // Half the x extent of the whole turned outer ellipse.
    const double r = ellipticalSector.rotation * kPi / 180.0;
    const double a = ellipticalSector.outerLengthX / 2.0;
    const double b = ellipticalSector.outerLengthY / 2.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    // With outer lengths 10 and 6 (a = 5, b = 3), rotation 0 gives 5 and rotation 90 gives 3. The
    // start angle and angle range are ignored, so the segment may be wider than the sector; the
    // point test drops the surplus.
    const double half = std::sqrt(a * a * c * c + b * b * s * s);

    worldSegment.start = ellipticalSector.centerX - half;
    worldSegment.length = 2.0 * half;
    _SegmentFromWorld();
}

bool EllipseRoiProfile::_IsPointInRegion(const kPoint64f& point) const
{
    return CheckPointInEllipticalSector(ellipticalSector, point);
}

/* ---- CircleRoiProfile ------------------------------------------------------------------ */

CircleRoiProfile::CircleRoiProfile(const AnnularSector2d<double>& sector, unsigned int width,
                                   const kPoint64f& frameScale, const kPoint64f& frameOffset, int uniform,
                                   void* alloc)
    : EllipseRoiProfile(width, frameScale, frameOffset, uniform, alloc), annularSector(sector)
{
    // The ellipse lengths are full axes, hence twice the radius: an outer radius of 4 gives length
    // 8, and the inherited segment reaches 4 to each side of the centre. The elliptical form
    // serves that measurement, while points are tested against annularSector.
    ellipticalSector.innerLengthY = 2.0 * sector.innerRadius;
    ellipticalSector.innerLengthX = 2.0 * sector.innerRadius;
    ellipticalSector.outerLengthY = 2.0 * sector.outerRadius;
    ellipticalSector.outerLengthX = 2.0 * sector.outerRadius;
    ellipticalSector.startAngle = sector.startAngle;
    ellipticalSector.angleRange = sector.angleRange;
    ellipticalSector.rotation = 0.0;
    ellipticalSector.centerX = sector.centerX;
    ellipticalSector.centerY = sector.centerY;
}

std::shared_ptr<RoiProfile> CircleRoiProfile::ApplyAnchor(const Anchor& anchor) const
{
    AnnularSector2d<double> moved;
    // Moves the annular sector alone; the constructor derives the elliptical form from it again,
    // so both describe the same place.
    AnchorAnnularSector(anchor, annularSector, &moved);
    return std::make_shared<CircleRoiProfile>(moved, frameWidth, scale, offset, isUniform, allocator);
}

bool CircleRoiProfile::_IsPointInRegion(const kPoint64f& point) const
{
    return CheckPointInAnnularSector(annularSector, point);
}

/* ---- ComposedRoiProfile ---------------------------------------------------------------- */

ComposedRoiProfile::ComposedRoiProfile(int uniform, void* alloc) : RoiProfile(uniform, alloc)
{
}

// Flattens a composed region into its members, so regions added to it later do not appear here.
// Members are shared and not copied: a profile applied through one owner changes the mask that the
// other sees. A null pointer is ignored.
void ComposedRoiProfile::Add(const std::shared_ptr<RoiProfile>& roi)
{
    if (!roi) return;

    const ComposedRoiProfile* composed =
        roi->GetShapeType() == ShapeComposed ? dynamic_cast<const ComposedRoiProfile*>(roi.get()) : nullptr;
    if (composed)
    {
        // A copy of the list: the region added may be this one.
        const std::vector<std::shared_ptr<RoiProfile>> members = composed->rois;
        rois.insert(rois.end(), members.begin(), members.end());
    }
    else
    {
        rois.push_back(roi);
    }

    boundingSegmentValid = 0;
    maskValid = 0;
}

RunLength<int>& ComposedRoiProfile::GetSubBoundingSegment(unsigned int i) const
{
    if (i >= rois.size()) QoThrow(kERROR_PARAMETER);
    return rois[i]->GetBoundingSegment();
}

Qo::Object<void*>& ComposedRoiProfile::GetSubMask(unsigned int i) const
{
    if (i >= rois.size()) QoThrow(kERROR_PARAMETER);
    return rois[i]->GetMask();
}

// Each member is moved into a new region, so the result shares no member with this one.
std::shared_ptr<RoiProfile> ComposedRoiProfile::ApplyAnchor(const Anchor& anchor) const
{
    std::shared_ptr<ComposedRoiProfile> moved = std::make_shared<ComposedRoiProfile>(isUniform, allocator);
    for (const std::shared_ptr<RoiProfile>& roi : rois) moved->Add(roi->ApplyAnchor(anchor));
    return moved;
}

void ComposedRoiProfile::ApplyRoi(const Profile& profile)
{
    _CheckApplyRoiConditions(profile);
    for (const std::shared_ptr<RoiProfile>& roi : rois) roi->ApplyRoi(profile);

    // The members rewrite their masks in place and still report them as valid, so IsMaskValid
    // would not notice the change. Clearing the flag forces the merge to run again.
    maskValid = 0;
    GetMask();
}

// The union is only as current as its members: one member without a valid segment, such as one
// just added, makes it stale. The own flag is cleared too, so the next GetBoundingSegment measures
// again.
int ComposedRoiProfile::IsBoundingSegmentValid()
{
    if (boundingSegmentValid != 1) return boundingSegmentValid;
    for (const std::shared_ptr<RoiProfile>& roi : rois)
    {
        if (roi->IsBoundingSegmentValid() == 0)
        {
            boundingSegmentValid = 0;
            return 0;
        }
    }
    return boundingSegmentValid;
}

int ComposedRoiProfile::IsMaskValid()
{
    if (maskValid != 1) return maskValid;
    for (const std::shared_ptr<RoiProfile>& roi : rois)
    {
        if (roi->IsMaskValid() == 0)
        {
            maskValid = 0;
            return 0;
        }
    }
    return maskValid;
}

void ComposedRoiProfile::_CalculateBoundingSegment()
{
    // Without the reset, a new measurement could only widen the old union and never shrink it.
    _ResetBoundingSegment();
    for (const std::shared_ptr<RoiProfile>& roi : rois) _UpdateBoundingSegment(roi->GetBoundingSegment());
}

void ComposedRoiProfile::_UpdateBoundingSegment(const RunLength<int>& segment)
{
    // An empty member is skipped, or its start, often 0, would stretch the union down to that
    // index.
    if (segment.length <= 0) return;
    if (boundingSegment.length == 0)
    {
        boundingSegment = segment;
        return;
    }

    const long long start = std::min((long long)boundingSegment.start, (long long)segment.start);
    // Runs 10 with length 5 and 30 with length 10 end at 15 and 40, so the union starts at 10 with
    // length 30. The gap from 15 to 29 belongs to the segment.
    const long long end = std::max((long long)boundingSegment.start + boundingSegment.length,
                                   (long long)segment.start + segment.length);
    boundingSegment.start = (int)start;
    boundingSegment.length = (int)std::min(end - start, (long long)INT_MAX);
}

void ComposedRoiProfile::_AssignMask()
{
    // The merge below ORs into what is already there, so old contents must go first. Items in a
    // gap between members stay 0.
    QoTest(kArray1_Zero(mask.Get()));

    k8u* out = (k8u*)kArray1_Data(mask.Get());
    const long long ownStart = boundingSegment.start;
    const long long ownLength = (long long)kArray1_Count(mask.Get());

    for (const std::shared_ptr<RoiProfile>& roi : rois)
    {
        const Qo::Object<void*>& memberMask = roi->GetMask();
        const RunLength<int>& segment = roi->GetBoundingSegment();
        const k8u* in = (const k8u*)kArray1_Data(memberMask.Get());

        // Only the items that fall inside the own mask: a member whose segment moved since the
        // union was measured cannot write past it.
        const long long length = std::min((long long)segment.length, (long long)kArray1_Count(memberMask.Get()));
        // Distance from the own first item to the member's. With an own start of 10 and length 30,
        // a member at 30 with length 10 has shift 20 and fills items 20 to 29. A member starting
        // at 8 has shift -2, so its first two items are skipped.
        const long long shift = (long long)segment.start - ownStart;
        const long long first = std::max(0LL, -shift);
        const long long last = std::min(length, ownLength - shift);
        for (long long j = first; j < last; ++j)
        {
            k8u& o = out[shift + j];
            o = (in[j] != 0 || o != 0) ? 1 : 0;
        }
    }
}

// Empty because each member checks the profile against its own frame and segment in its own
// ApplyRoi.
void ComposedRoiProfile::_CheckApplyRoiConditions(const Profile& profile)
{
    (void)profile;
}
}
