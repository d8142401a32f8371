// Turns measurement geometry into point sets, line sets, labels and planes and adds them to a
// tool's graphic. The public adders work out coordinates in double precision, then pass through a
// few shared helpers that narrow them to 32-bit points, wrap them in a graphic object and hand
// that object over. Lists built on the way are temporary and destroyed here, while lists passed in
// stay with the caller. No state is kept between calls. Statuses differ by adder: several report
// kOK although nothing could be drawn, so kOK alone does not prove that something appeared.
#define QO_SOURCE_PATH "QdkHelperLib/QhlGraphicUtils"

#include <QdkHelperLib/QhlGraphicUtils.h>

#include <QdkHelperLib/QhlPointUtils.h>

#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkToolInput.h>
#include <Qo/QoException.h>
#include <Qo/QoObject.h>
#include <kApi/kArrayList.h>
#include <kApi/kObject.h>
#include <kW3d/kW3dTransform3d.h>

#include <algorithm>
#include <cmath>

namespace
{
const k32u kYellow = 0xFFFFFF00u;
const k32u kCyan = 0xFF00FFFFu;
const k32s kMarkerShape = 2;
// Applies to lists of generalized 3d points only; lists of kPoint3d32f are drawn whole.
const kSize kDrawLimit = 10000;
const k64f kPi = 3.14159265358979323846;
// Degrees between neighbouring arc points; 360 / 5 + 1 gives the 73 points of a closed circle.
const k64f kArcStep = 5.0;
/* More points than any drawing needs; it bounds the list a wild angle range could ask for. */
const k64f kMaxSteps = 1048576.0;

bool IsNull(k64f value)
{
    // Null is one fixed value, so an exact comparison is right. NaN compares unequal and therefore
    // does not count as null.
    return value == k64F_NULL;
}

/* An angle the guide lines can draw: a null (or infinite) one would ask for an endless arc. */
bool IsDrawableAngle(k64f angle)
{
    return !IsNull(angle) && std::isfinite(angle);
}

kPoint3d32f To32(k64f x, k64f y, k64f z)
{
    kPoint3d32f p;
    QhlConvert3dPoint64to3dPoint32(&p, kPoint3d64f{x, y, z});
    return p;
}

k64f Radians(k64f degrees)
{
    return degrees * kPi / 180.0;
}

/* Items taken from n under a limit: every item up to the limit, else every floor(n / limit)-th. */
kSize StrideOf(kSize n, kSize limit)
{
    // The division needs a limit above zero, which the caller checks first. The stride rounds
    // down, so more items than the limit can be taken: 25000 items under a limit of 10000 give
    // stride 2 and 12500 items.
    return n <= limit ? 1 : n / limit;
}

// Ownership of the set passes to the graphic only when the add succeeds; until then it belongs to
// this function, which destroys it on failure.
kStatus AddPointSet(kAlloc alloc, QdkGraphic graphic, k32f size, k32u colour, const kPoint3d32f* points, kSize count)
{
    QdkGraphicPointSet set = kNULL;
    kStatus status = QdkGraphicPointSet_Construct(&set, size, kMarkerShape, colour, points, count, alloc);
    if (status != kOK) return status;
    status = QdkGraphic_AddPointSet(graphic, set);
    if (status != kOK) kObject_Destroy(set);
    return status;
}

// Follows the same ownership rule as AddPointSet. The points form one connected stroke, so a
// closed outline has to repeat its first point at the end.
kStatus AddLineSet(kAlloc alloc, QdkGraphic graphic, k32f width, k32u colour, const kPoint3d32f* points, kSize count)
{
    QdkGraphicLineSet set = kNULL;
    kStatus status = QdkGraphicLineSet_Construct(&set, width, colour, points, count, alloc);
    if (status != kOK) return status;
    status = QdkGraphic_AddLineSet(graphic, set);
    if (status != kOK) kObject_Destroy(set);
    return status;
}

kStatus AddSegment(kAlloc alloc, QdkGraphic graphic, k32f width, k32u colour, kPoint3d64f a, kPoint3d64f b)
{
    const kPoint3d32f points[2] = {To32(a.x, a.y, a.z), To32(b.x, b.y, b.z)};
    return AddLineSet(alloc, graphic, width, colour, points, 2);
}

/* Draws a list as one point set (lines false) or line set (lines true). */
kStatus AddList(kObject tool, QdkGraphic graphic, int id, k32f sizeOrWidth, k32u colour, kArrayList list, bool lines)
{
    // An id of -1 switches a drawing off. That and a null list count as success, so callers need
    // not test for either.
    if (id == -1 || !list) return kOK;

    kType type = kArrayList_ItemType(list);
    kArrayList made = kNULL;
    // `made` holds a list created here and `drawn` the one to draw. They are kept apart so that
    // the caller's own list, drawn without conversion, is never destroyed at the end.
    kArrayList drawn = kNULL;
    if (type == kTypeOf(kPoint3d64f))
    {
        made = QhlConvertPoints64ToPoints32(tool, list);
        drawn = made;
    }
    else if (type == kBytes_GetType(sizeof(QhlSurfaceGeneralized3dPoint)))
    {
        if (QhlConvertSurfaceGeneralized3dPointsToPoints32f(tool, list, static_cast<k32u>(kDrawLimit), &made) == kOK) drawn = made;
    }
    else if (type == kTypeOf(kPoint3d32f))
    {
        drawn = list;
    }
    // Reached with null when the item type is none of the three above or when a conversion failed;
    // both draw nothing and report kOK.
    if (!drawn) return kOK;

    const kPoint3d32f* points = static_cast<const kPoint3d32f*>(kArrayList_Data(drawn));
    kSize count = kArrayList_Count(drawn);
    kAlloc alloc = kObject_Alloc(tool);
    kStatus status = lines ? AddLineSet(alloc, graphic, sizeOrWidth, colour, points, count)
                           : AddPointSet(alloc, graphic, sizeOrWidth, colour, points, count);
    // Destroying the list right after the set was built relies on the set holding its own copy of
    // the points.
    kObject_Destroy(made);
    return status;
}

/* The angle arc of the measurement guide lines: radius 5 from min(angle, 0) to max(angle, 0).
 * Only a set that cannot be made or added reports its status. */
kStatus AddAngleArc(kObject tool, QdkGraphic graphic, kPoint3d64f centre, k64f angle, int plane)
{
    // Ordering the two ends keeps the sweep forwards, because the builder returns an empty list
    // when the end lies before the start. An angle of -30 runs from -30 to 0 and gives 7 points.
    // An angle of exactly 0 makes both ends equal, which the builder takes as a full circle.
    kArrayList arc = QhlCreateCircleLinesType(tool, centre, 5.0, std::min(angle, 0.0), std::max(angle, 0.0), plane);
    if (!arc) return kOK;
    kStatus status = AddLineSet(kObject_Alloc(tool), graphic, 1.0f, kYellow,
                                static_cast<const kPoint3d32f*>(kArrayList_Data(arc)), kArrayList_Count(arc));
    kObject_Destroy(arc);
    return status;
}

// The region reported by the item's data info; the slope and intercept adders take the ends of
// their lines from it.
QdkRegion3d64f RangeOf(QdkInputItem item)
{
    return QdkDataInfo_Region(QdkInputItem_Info(item));
}
}

/* ---- point-list builders and conversions ------------------------------------------------------ */

kArrayList QhlCreateCircleLinesType(kObject tool, kPoint3d64f centre, k64f radius, k64f startAngle, k64f endAngle, int plane)
{
    // An unknown plane has no coordinates to give its points.
    if (plane != QHL_GRAPHIC_PLANE_XY && plane != QHL_GRAPHIC_PLANE_XZ && plane != QHL_GRAPHIC_PLANE_YZ) return kNULL;

    // Equal angles mean a full turn. Otherwise the points start at startAngle and the last one may
    // fall short of the end: 0 to 92 gives trunc(19.4) = 19 points, the last at 90.
    k64f steps = startAngle == endAngle ? 73.0 : std::trunc((endAngle - startAngle) / kArcStep + 1.0);
    // Written as a negated test so that NaN is caught as well as a negative count. Casting either
    // to kSize would give no usable value. The result is then an empty list, not null.
    if (!(steps > 0)) steps = 0;
    steps = std::min(steps, kMaxSteps);
    kSize count = static_cast<kSize>(steps);

    kArrayList list = kNULL;
    if (kArrayList_Construct(&list, kTypeOf(kPoint3d32f), count, kObject_Alloc(tool)) != kOK) return kNULL;
    for (kSize i = 0; i < count; ++i)
    {
        k64f a = Radians(startAngle + kArcStep * static_cast<k64f>(i));
        k64f u = radius * std::cos(a);
        k64f v = radius * std::sin(a);
        kPoint3d32f p;
        // u runs along the first axis of the plane and v along the second; the remaining
        // coordinate stays at the centre's.
        if (plane == QHL_GRAPHIC_PLANE_XY) p = To32(centre.x + u, centre.y + v, centre.z);
        else if (plane == QHL_GRAPHIC_PLANE_XZ) p = To32(centre.x + u, centre.y, centre.z + v);
        else p = To32(centre.x, centre.y + u, centre.z + v);
        kArrayList_Add(list, &p);
    }
    // The caller owns the list and must destroy it. Null means an unknown plane or a failed
    // construction.
    return list;
}

kArrayList QhlCreateCircleLines(kObject tool, kPoint3d64f centre, k64f radius, k64f startAngle, k64f endAngle)
{
    return QhlCreateCircleLinesType(tool, centre, radius, startAngle, endAngle, QHL_GRAPHIC_PLANE_XY);
}

// Makes a new list of 32-bit points, thinned by StrideOf, which the caller owns. *out is written
// only on success, so on any other status it keeps its old value.
kStatus QhlConvertSurfaceGeneralized3dPointsToPoints32f(kObject tool, kArrayList list, k32u maxCount, kArrayList* out)
{
    // Items of another size would be read past their end.
    if (!list || !out || kArrayList_ItemSize(list) != sizeof(QhlSurfaceGeneralized3dPoint)) return 0;

    kSize n = kArrayList_Count(list);
    kSize limit = maxCount;
    kArrayList made = kNULL;
    kStatus status = kArrayList_Construct(&made, kTypeOf(kPoint3d32f), std::min(n, limit), kObject_Alloc(tool));
    if (status != kOK) return status;
    // Guards the division in StrideOf. A limit of 0 still succeeds and returns an empty list.
    if (limit > 0)
    {
        const QhlSurfaceGeneralized3dPoint* items = static_cast<const QhlSurfaceGeneralized3dPoint*>(kArrayList_Data(list));
        kSize stride = StrideOf(n, limit);
        for (kSize i = 0; i < n; i += stride)
        {
            kPoint3d32f p = To32(items[i].x, items[i].y, items[i].z);
            kArrayList_Add(made, &p);
        }
    }
    *out = made;
    return kOK;
}

kStatus QhlColorToRgb(k32u colour, kByte rgb[3])
{
    if (!rgb) return kERROR_PARAMETER;
    // The lowest byte goes first and the top byte is dropped: 0xFF112233 gives 0x33, 0x22, 0x11.
    rgb[0] = static_cast<kByte>(colour & 0xFFu);
    rgb[1] = static_cast<kByte>((colour >> 8) & 0xFFu);
    rgb[2] = static_cast<kByte>((colour >> 16) & 0xFFu);
    return kOK;
}

/* ---- adders with caller-chosen style ---------------------------------------------------------- */

kStatus QhlGraphicAddPoint(kObject tool, QdkGraphic graphic, int id, k32f size, k32u colour, kPoint3d64f point)
{
    if (id == -1) return kOK;
    kPoint3d32f p = To32(point.x, point.y, point.z);
    return AddPointSet(kObject_Alloc(tool), graphic, size, colour, &p, 1);
}

kStatus QhlGraphicAddPoints(kObject tool, QdkGraphic graphic, int id, k32f size, k32u colour, kArrayList list)
{
    return AddList(tool, graphic, id, size, colour, list, false);
}

kStatus QhlGraphicAddLines(kObject tool, QdkGraphic graphic, int id, k32f width, k32u colour, kArrayList list)
{
    return AddList(tool, graphic, id, width, colour, list, true);
}

// Reports kOK in every case. A label that cannot be constructed is left out, and one that the
// graphic refuses is destroyed here.
kStatus QhlGraphicAddLabel(kObject object, QdkGraphic graphic, int id, const kChar* text, const kPoint3d32f* position)
{
    (void)object;
    if (id == -1 || !position) return kOK;

    QdkGraphicLabel label = kNULL;
    if (QdkGraphicLabel_Construct(&label, kNULL) != kOK) return kOK;
    kPoint3d64f at = {position->x, position->y, position->z};
    QdkGraphicLabel_SetText(label, text);
    QdkGraphicLabel_SetPosition(label, &at);
    if (QdkGraphic_AddLabel(graphic, label) != kOK) kObject_Destroy(label);
    return kOK;
}

kStatus QhlGraphicAddPlane(kObject tool, QdkGraphic graphic, kPlane3d64f plane)
{
    if (!graphic) return kERROR_PARAMETER;
    const kPoint3d64f& p = plane.point;
    const kPoint3d64f& n = plane.normal;
    // One null component leaves the plane undefined, so nothing is drawn and this counts as
    // success.
    if (IsNull(p.x) || IsNull(p.y) || IsNull(p.z) || IsNull(n.x) || IsNull(n.y) || IsNull(n.z)) return kOK;

    QdkGraphicPlane made = kNULL;
    kStatus status = QdkGraphicPlane_Construct(&made, kObject_Alloc(tool));
    if (status != kOK) return status;
    // The dot product of normal and point: a normal of (0, 0, 1) through (1, 2, 5) gives 5. It
    // equals the signed distance from the origin only for a unit normal, and the normal is passed
    // on without being scaled to unit length.
    k64f distance = n.x * p.x + n.y * p.y + n.z * p.z;
    status = QdkGraphicPlane_SetNormal(made, static_cast<k32f>(n.x), static_cast<k32f>(n.y), static_cast<k32f>(n.z));
    if (status == kOK) status = QdkGraphicPlane_SetDistance(made, static_cast<k32f>(distance));
    if (status == kOK) status = QdkGraphic_AddPlane(graphic, made);
    // Covers a failure in any of the three calls above, since each runs only if the one before it
    // succeeded; after a successful add the graphic owns the plane.
    if (status != kOK) kObject_Destroy(made);
    return status;
}

// Draws the outline as one closed stroke: the inner arc forwards, the outer arc backwards, then
// the first inner point again. The two jumps between the arcs form the straight edges.
kStatus QhlGraphicAddAnnularSector(kObject tool, QdkGraphic graphic, int ignored, k32f width, k32u colour,
                                   const QhlAnnularSector* sector, k64f step)
{
    (void)ignored;
    // The negated comparison rejects a NaN step along with zero and negative ones, before anything
    // is divided by it.
    if (!sector || !(step > 0)) return kERROR_PARAMETER;

    k64f steps = std::trunc(sector->angleRange / step);
    // A negative or NaN range shrinks to zero steps, which leaves a single radial edge. An
    // excessive range is refused below rather than cut short.
    if (std::isnan(steps) || steps < 0) steps = 0;
    if (steps > kMaxSteps) return kERROR_PARAMETER;
    kSize n = static_cast<kSize>(steps);

    k64f start = sector->startAngle;
    if (start < 0) start += 360.0;
    // Points lie on whole multiples of the step, so the start is rounded down to one. With start
    // 47, range 90 and step 10, k0 is 4 and n is 9: the arcs run from 40 to 130 degrees. A start
    // of -45 first becomes 315.
    k64f k0 = std::trunc(start / step);
    if (!(k0 > 0)) k0 = 0;

    kArrayList list = kNULL;
    // n steps need n + 1 points on each arc, plus one to close the outline: 21 points for n = 9.
    kStatus status = kArrayList_Construct(&list, kTypeOf(kPoint3d32f), 2 * (n + 1) + 1, kObject_Alloc(tool));
    if (status != kOK) return status;

    auto at = [&](kSize i, k64f radius) {
        k64f a = Radians((k0 + static_cast<k64f>(i)) * step);
        return To32(sector->centerX + radius * std::cos(a), sector->centerY + radius * std::sin(a), sector->centerZ);
    };
    const kPoint3d32f first = at(0, sector->innerRadius);
    for (kSize i = 0; i <= n; ++i)
    {
        kPoint3d32f p = at(i, sector->innerRadius);
        kArrayList_Add(list, &p);
    }
    // Counts from n down to 0. The test comes before the decrement because i is unsigned and could
    // never become negative to end the loop.
    for (kSize i = n + 1; i-- > 0;)
    {
        kPoint3d32f p = at(i, sector->outerRadius);
        kArrayList_Add(list, &p);
    }
    kArrayList_Add(list, &first);

    status = AddLineSet(kObject_Alloc(tool), graphic, width, colour, static_cast<const kPoint3d32f*>(kArrayList_Data(list)),
                        kArrayList_Count(list));
    kObject_Destroy(list);
    return status;
}

kStatus QhlGraphicAddLineBySlopeIntercept(kObject tool, QdkInputItem inputItem, QdkGraphic graphic, int id, k32f width,
                                          k32u colour, k64f slope, k64f intercept, k64f z)
{
    QdkRegion3d64f range = RangeOf(inputItem);
    k64f theta = std::atan(slope);
    // The line passes through (0, intercept, z) with a unit direction in the XY plane, so z is the
    // same along its whole length.
    QhlLine3d line = {{0.0, intercept, z}, {std::cos(theta), std::sin(theta), 0.0}};

    kArrayList list = kNULL;
    kStatus status = kArrayList_Construct(&list, kTypeOf(kPoint3d32f), 2, kObject_Alloc(tool));
    if (status != kOK) return status;

    // A horizontal line is left undrawn.
    if (line.direction.x == 1.0 && line.direction.y == 0.0 && line.direction.z == 0.0)
    {
        kObject_Destroy(list);
        return kOK;
    }

    kPoint3d64f a, b;
    // Picks the axis along which the line advances faster, so the solver does not work with a
    // direction component near zero. A slope of 0.5 takes its ends from the x limits of the range,
    // a slope of 4 from the y limits.
    if (std::fabs(line.direction.y) <= std::fabs(line.direction.x))
    {
        QhlLineSolveForX(&a, line, range.x);
        QhlLineSolveForX(&b, line, range.x + range.width);
    }
    else
    {
        QhlLineSolveForY(&a, line, range.y);
        QhlLineSolveForY(&b, line, range.y + range.length);
    }
    kPoint3d32f pa = To32(a.x, a.y, a.z);
    kPoint3d32f pb = To32(b.x, b.y, b.z);
    kArrayList_Add(list, &pa);
    kArrayList_Add(list, &pb);
    // The status is not passed on: a line that could not be added still ends in kOK.
    QhlGraphicAddLines(tool, graphic, id, width, colour, list);
    kObject_Destroy(list);
    return kOK;
}

kStatus QhlGraphicAddBBox(kObject tool, QdkGraphic graphic, k32u colour, const QdkRegion3d64f* region, kAlloc allocator)
{
    if (!graphic || !region) return kERROR_PARAMETER;
    const QdkRegion3d64f& r = *region;
    // zAngle is not part of this test; the six position and size fields decide whether there is a
    // box to draw.
    if (IsNull(r.x) || IsNull(r.y) || IsNull(r.z) || IsNull(r.width) || IsNull(r.length) || IsNull(r.height)) return kOK;

    try
    {
        // Owns the list for the length of the block, so it is released even when a QoTest below
        // throws.
        Qo::Object<kArrayList> list;
        QoTest(kArrayList_Construct(list.Ref(), kTypeOf(kPoint3d32f), 16, allocator));

        // Corners are laid out around the origin, rotated there and moved to the centre only when
        // the points are written. The box therefore turns about its own centre. With x = 10 and
        // width = 4, hw is 2 and c.x is 12, so without rotation the sides lie at 10 and 14.
        k64f hw = r.width / 2, hl = r.length / 2, hh = r.height / 2;
        kPoint3d64f c = {r.x + hw, r.y + hl, r.z + hh};

        // The rotation of a region that is all zero but its zAngle: about the vertical axis through the origin.
        kW3dTransform3d identity, rotation;
        QoTest(kW3dTransform3d_Identity(&identity));
        QoTest(kW3dTransform3d_Rotate(&identity, 0, 0, 1, r.zAngle, &rotation));

        kPoint3d64f corners[8] = {{-hw, -hl, -hh}, {hw, -hl, -hh}, {hw, hl, -hh}, {-hw, hl, -hh},
                                  {-hw, -hl, hh},  {hw, -hl, hh},  {hw, hl, hh},  {-hw, hl, hh}};
        // Input and output are the same array, so from here on the corners hold the rotated
        // positions.
        QoTest(kW3dTransform3d_ApplyNPoint3d64f(&rotation, corners, 8, corners));

        // Bottom, top, then the remaining vertical edges in one stroke.
        static const int order[16] = {0, 1, 2, 3, 0, 4, 5, 6, 7, 4, 7, 3, 2, 6, 5, 1};
        // The 16 indices make 15 segments: the 12 edges plus 4-7, 3-2 and 6-5 drawn a second time
        // to stay in one stroke. A change to the corner order above must be matched in this table.
        for (int index : order)
        {
            const kPoint3d64f& p = corners[index];
            kPoint3d32f q = To32(p.x + c.x, p.y + c.y, p.z + c.z);
            QoTest(kArrayList_Add(list, &q));
        }
        // The id is 0 because -1 would suppress the drawing.
        QoTest(QhlGraphicAddLines(tool, graphic, 0, 2.0f, colour, list));
    }
    catch (const Qo::Exception&)
    {
        // A box that cannot be drawn is simply not drawn.
    }
    return kOK;
}

/* ---- adders with fixed style ------------------------------------------------------------------ */

kStatus QhlGraphicAddFoundPoints(kObject tool, QdkGraphic graphic, kArrayList list)
{
    return QhlGraphicAddPoints(tool, graphic, 0, 1.0f, kCyan, list);
}

kStatus QhlGraphicAddContourLines(kObject tool, QdkGraphic graphic, kArrayList list)
{
    return QhlGraphicAddLines(tool, graphic, 0, 1.0f, kCyan, list);
}

kStatus QhlGraphicAddFittedLine(kObject tool, QdkGraphic graphic, const kPoint3d64f* a, const kPoint3d64f* b)
{
    if (!a || !b) return kOK;
    AddSegment(kObject_Alloc(tool), graphic, 2.0f, kYellow, *a, *b);
    return kOK;
}

// Draws z = slope * x + intercept in the plane y = 0, across the x range of the input or, if an
// end leaves its height range, between the two height limits.
kStatus QhlGraphicAddXZLineBySlopeIntercept(kObject tool, QdkInputItem inputItem, QdkGraphic graphic, k64f slope, k64f intercept)
{
    if (IsNull(slope) || IsNull(intercept)) return kOK;

    QdkRegion3d64f range = RangeOf(inputItem);
    kArrayList list = kNULL;
    if (kArrayList_Construct(&list, kTypeOf(kPoint3d32f), 2, kObject_Alloc(tool)) != kOK) return kOK;

    k64f x0 = range.x, x1 = range.x + range.width;
    k64f bottom = range.z, top = range.z + range.height;
    kPoint3d64f a = {x0, 0.0, slope * x0 + intercept};
    kPoint3d64f b = {x1, 0.0, slope * x1 + intercept};
    bool outside = a.z < bottom || a.z > top || b.z < bottom || b.z > top;
    // One end outside is enough to replace both. With x from 0 to 10, z from 0 to 4, slope 1 and
    // intercept -2, the ends have z = -2 and 8, so they become (2, 0, 0) and (6, 0, 4).
    if (outside)
    {
        // A flat line outside the band meets neither of its limits.
        if (slope == 0.0)
        {
            kObject_Destroy(list);
            return kOK;
        }
        a = {(bottom - intercept) / slope, 0.0, bottom};
        b = {(top - intercept) / slope, 0.0, top};
    }
    kPoint3d32f pa = To32(a.x, a.y, a.z);
    kPoint3d32f pb = To32(b.x, b.y, b.z);
    kArrayList_Add(list, &pa);
    kArrayList_Add(list, &pb);
    QhlGraphicAddLines(tool, graphic, 0, 2.0f, kCyan, list);
    kObject_Destroy(list);
    return kOK;
}

// Draws guide lines on the region's floor, z = r.z, then a vertical stroke up to the point. Types
// without a branch of their own get just the stroke.
kStatus QhlGraphicAddMeasurementLines(kObject tool, QdkGraphic graphic, int type, const kPoint3d64f* point, k64f angle,
                                      const QdkRegion3d64f* region)
{
    if (!point || !region) return kOK;
    const kPoint3d64f& p = *point;
    const QdkRegion3d64f& r = *region;
    kAlloc alloc = kObject_Alloc(tool);

    auto horizontal = [&] {
        // Five region widths, centred on the region: x = 10 and width = 4 give a line from 2 to 22
        // around the middle at 12.
        AddSegment(alloc, graphic, 1.0f, kYellow, {r.x - 2 * r.width, p.y, r.z}, {r.x + 3 * r.width, p.y, r.z});
    };

    if (type == 1)
    {
        AddSegment(alloc, graphic, 1.0f, kYellow, {p.x, r.y - 2 * r.length, r.z}, {p.x, r.y + 3 * r.length, r.z});
    }
    else if (type == 2)
    {
        horizontal();
    }
    else if (type == 6 && IsDrawableAngle(angle) && std::fabs(angle) > static_cast<k64f>(FLT_EPSILON))
    {
        horizontal();
        // The tilted line reaches 10 units to either side of the point, twice the radius of the
        // arc drawn with it.
        k64f a = Radians(angle);
        AddSegment(alloc, graphic, 1.0f, kYellow, {p.x - 10 * std::cos(a), p.y - 10 * std::sin(a), r.z},
                   {p.x + 10 * std::cos(a), p.y + 10 * std::sin(a), r.z});
        kStatus status = AddAngleArc(tool, graphic, {p.x, p.y, r.z}, angle, QHL_GRAPHIC_PLANE_XY);
        // A failed arc ends the method before the vertical stroke; the statuses of the plain
        // segments are ignored.
        if (status != kOK) return status;
    }
    // From the region floor up to the point.
    AddSegment(alloc, graphic, 1.0f, kYellow, {p.x, p.y, r.z}, {p.x, p.y, p.z});
    return kOK;
}

kStatus QhlGraphicAddProfileMeasurementLines(kObject tool, QdkGraphic graphic, int type, const kPoint64f* point, k64f angle,
                                             const QdkRegion3d64f* region)
{
    if (!point || !region) return kOK;
    // A profile point keeps its height in y, so it is read as z here and drawn in the plane y = 0.
    const k64f px = point->x, pz = point->y;
    const QdkRegion3d64f& r = *region;
    kAlloc alloc = kObject_Alloc(tool);

    if (type == 1)
    {
        AddSegment(alloc, graphic, 1.0f, kYellow, {px, 0.0, r.z - 2 * r.height}, {px, 0.0, r.z + 3 * r.height});
    }
    else if (type == 3 || type == 5)
    {
        AddSegment(alloc, graphic, 1.0f, kYellow, {r.x - 2 * r.width, 0.0, pz}, {r.x + 3 * r.width, 0.0, pz});
        // Type 5 extends type 3: it adds the tilted line and the angle arc to the same horizontal
        // guide. A null or infinite angle leaves the horizontal guide alone.
        if (type == 5 && IsDrawableAngle(angle))
        {
            k64f a = Radians(angle);
            AddSegment(alloc, graphic, 1.0f, kYellow, {px - 10 * std::cos(a), 0.0, pz - 10 * std::sin(a)},
                       {px + 10 * std::cos(a), 0.0, pz + 10 * std::sin(a)});
            return AddAngleArc(tool, graphic, {px, 0.0, pz}, angle, QHL_GRAPHIC_PLANE_XZ);
        }
    }
    return kOK;
}

// Type 0 joins the two points; types 1 to 3 start at a and run along x, y or z alone. For a = (1,
// 2, 3) and b = (4, 6, 8) they end at (4, 2, 3), (1, 6, 3) and (1, 2, 8).
kStatus QhlGraphicAddDistanceLines(kObject tool, QdkGraphic graphic, int type, const kPoint3d64f* a, const kPoint3d64f* b)
{
    if (!a || !b) return kOK;
    kAlloc alloc = kObject_Alloc(tool);
    switch (type)
    {
    case 0: AddSegment(alloc, graphic, 2.0f, kYellow, *a, *b); break;
    case 1: AddSegment(alloc, graphic, 1.0f, kYellow, *a, {b->x, a->y, a->z}); break;
    case 2: AddSegment(alloc, graphic, 1.0f, kYellow, *a, {a->x, b->y, a->z}); break;
    case 3: AddSegment(alloc, graphic, 1.0f, kYellow, *a, {a->x, a->y, b->z}); break;
    default: break;
    }
    return kOK;
}

// Unlike QhlGraphicAddDistanceLines, it reports a null point as kERROR_PARAMETER and returns the
// status of the segment. A profile has no y extent, so type 2 falls to the default and draws
// nothing.
kStatus QhlGraphicAddProfileDistanceLines(kObject tool, QdkGraphic graphic, int type, const kPoint64f* a, const kPoint64f* b)
{
    if (!a || !b) return kERROR_PARAMETER;
    kAlloc alloc = kObject_Alloc(tool);
    const kPoint3d64f from = {a->x, 0.0, a->y};
    switch (type)
    {
    case 0: return AddSegment(alloc, graphic, 2.0f, kYellow, from, {b->x, 0.0, b->y});
    case 1: return AddSegment(alloc, graphic, 1.0f, kYellow, from, {b->x, 0.0, a->y});
    case 3: return AddSegment(alloc, graphic, 1.0f, kYellow, from, {a->x, 0.0, b->y});
    default: return kOK;
    }
}
