// Converts between world coordinates, grid pixels and heights for surface and profile inputs, and
// extracts points, intensities or sub-arrays from regions of them. Most surface functions first
// copy offsets, scales and grid size into a QhlInputData, turn a region into an index range, then
// walk that range, skipping null heights. The second half writes its point lists through ListSlot,
// whose order is Open, then pairs of Begin and End, with Fail on any error after Open. Index
// arithmetic is done in 64 bits and narrowed late. A surface message handle can also be packed
// into a point feature's coordinates and recovered from them.
#define QO_SOURCE_PATH "QdkHelperLib/QhlInputUtils"

#include <QdkHelperLib/QhlInputUtils.h>
#include <QdkHelperLib/QhlStatsUtils.h>

#include <Qdk/QdkFeature.h>
#include <Qdk/QdkTool.h>
#include <Qdk/QdkToolInput.h>
#include <Qv/QvSurfaceMsg.h>
#include <Qv/QvProfileMsg.h>
#include <kApi/kArray2.h>
#include <kApi/kArrayList.h>
#include <kApi/kFile.h>
#include <kApi/kXml.h>
#include <kW3d/kW3dTransform2d.h>
#include <Qo/QoException.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// Marks a coordinate that has no value. It is copied and not computed, so the exact == tests
// against it in this code hold.
const k64f kNull64f = -DBL_MAX;

/* Half away from zero: +0.5 for a positive value, -0.5 for zero or a negative one, then truncate. */
k64f RoundHalfAway(k64f value)
{
    return value > 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
}

/* Out-of-range conversions saturate instead of being undefined; NaN gives 0. */
k32s ToK32s(k64f value)
{
    // Only NaN differs from itself. It must be caught first, because it fails both range tests
    // below and would reach the cast, which is undefined for it.
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<k32s>(value);
}

k32s ToK32s(k64s value)
{
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<k32s>(value);
}

// The negated test sends NaN, zero and negative values to 0 together. Fractions are cut off, so
// 12.9 becomes 12.
k32u ToK32u(k64f value)
{
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return UINT32_MAX;
    return static_cast<k32u>(value);
}

// A missing offset or scale reads as zero. With a zero scale the later divisions give infinity or
// NaN, which is why the index conversions have to accept both.
kPoint3d64f PointOr0(const kPoint3d64f* point)
{
    kPoint3d64f zero = {0, 0, 0};
    return point ? *point : zero;
}

/* Indices are worked out in 64 bits, so clipping still sees a region far larger than the grid;
 * they are saturated to 32 bits only when stored. */
k64s ToIndex(k64f value)
{
    // Staying at 2^62 instead of the 64-bit maximum leaves room for the small margins (+1, -2, +3)
    // that callers add to the result.
    const k64f limit = 4611686018427387904.0;   // 2^62
    if (!(value == value)) return 0;
    if (value >= limit) return static_cast<k64s>(limit);
    if (value <= -limit) return -static_cast<k64s>(limit);
    return static_cast<k64s>(value);
}

// An index range on one axis: first may lie before the grid until Clip has run, and count can be
// zero or negative.
struct Axis
{
    k64s first;
    k64s count;
};

/* Plain conversion of one axis: the indices whose sample lies in [s, s + n]. */
Axis AxisPixels(k64f s, k64f n, k64f offset, k64f scale)
{
    // Rounding inwards at both ends keeps only samples inside the interval. With offset 0 and
    // scale 0.5, s = 1 and n = 2 give first 2, last 6 and count 5. An interval between two
    // samples, such as s = 0.1 and n = 0.2, gives first 1, last 0 and count 0.
    k64s f = ToIndex(std::ceil((s - offset) / scale));
    k64s l = ToIndex(std::floor((s + n - offset) / scale));
    return Axis{f, l - f + 1};
}

/* The same with tolerance tp (in indices): an end within tp of an index takes that index. */
Axis AxisPixelsWithTolerance(k64f s, k64f n, k64f offset, k64f scale, k64f eps)
{
    // The tolerance arrives in world units, so it is divided by the scale to compare with indices.
    k64f tp = eps / scale;

    k64f u = (s - offset) / scale;
    k64f k = std::trunc(u);
    // Truncation moves towards zero, so the two neighbouring indices depend on the sign: 2.4 lies
    // between 2 and 3, while -0.5 truncates to 0 and lies between -1 and 0.
    k64f lower = u > 0 ? k : k - 1;
    k64f upper = u > 0 ? k + 1 : k;
    // Takes the index before the start only when it is less than tp away. With tp = 0.1, a start
    // at 3.05 takes 3 and a start at 3.2 takes 4.
    k64f f = lower > u - tp ? lower : upper;

    k64f v = (s + n - offset) / scale;
    k = std::trunc(v);
    lower = v > 0 ? k : k - 1;
    upper = v > 0 ? k + 1 : k;
    // The mirror case for the end: with tp = 0.1, an end at 3.95 reaches 4 and an end at 3.8 stays
    // at 3.
    k64f l = upper < v + tp ? upper : lower;

    k64s fi = ToIndex(f);
    return Axis{fi, ToIndex(l) - fi + 1};
}

/* Limits x and y to the grid; z is never clipped and an empty axis leaves the others. */
void Clip(const QhlInputData* data, Axis* x, Axis* y)
{
    const k64s columns = static_cast<k32s>(data->columns);
    const k64s rows = static_cast<k32s>(data->rows);

    // A start beyond the grid on either axis means no pixel is shared, so both counts are cleared
    // and the firsts are left as they were.
    if (x->first >= columns || y->first >= rows)
    {
        x->count = 0;
        y->count = 0;
        return;
    }
    if (x->first < 0)
    {
        // The count loses the part before the grid, and must do so before first is reset. First -3
        // with count 10 becomes first 0 with count 7; first -20 with count 5 would leave -15 and
        // is held at 0.
        x->count = std::max<k64s>(x->first + x->count, 0);
        x->first = 0;
    }
    if (y->first < 0)
    {
        y->count = std::max<k64s>(y->first + y->count, 0);
        y->first = 0;
    }
    // Runs after the lower end is fixed, since it relies on the corrected first. In a grid of 100
    // columns, first 95 with count 10 is cut to 5.
    if (x->first + x->count > columns) x->count = std::max<k64s>(columns - x->first, 0);
    if (y->first + y->count > rows) y->count = std::max<k64s>(rows - y->first, 0);
}

// The only step that narrows to 32 bits, so it has to follow any clipping: clipping an already
// saturated value would give a different range.
void Store(const Axis& x, const Axis& y, const Axis& z, QhlRect3d32s* rect)
{
    rect->x = ToK32s(x.first);
    rect->y = ToK32s(y.first);
    rect->z = ToK32s(z.first);
    rect->width = ToK32s(x.count);
    rect->length = ToK32s(y.count);
    rect->height = ToK32s(z.count);
}

/* The height and intensity at a pixel of the grid; a pixel outside it, or a missing row, is null. */
k16s HeightAt(const QhlInputData* data, k64s row, k64s column, k8u* intensity)
{
    *intensity = 0;
    // Row and column are 64-bit, so the comparison with the unsigned grid sizes is made in 64 bits
    // and a negative index is not turned into a large one. The intensity stays 0 on both null
    // returns that follow.
    if (row < 0 || column < 0 || row >= data->rows || column >= data->columns) return k16S_NULL;
    const k16s* heights = QdkSurfaceInput_RangeRowAt(data->input, static_cast<kSize>(row));
    if (!heights) return k16S_NULL;
    const k8u* intensities = QdkSurfaceInput_IntensityRowAt(data->input, static_cast<kSize>(row));
    if (intensities) *intensity = intensities[column];
    return heights[column];
}

// Common body of the two public pixel lookups. The return value tells whether the position fell in
// the grid, not whether a height exists: a null height in the grid still returns kTRUE, with
// point->z set to kNull64f. Each of point, range and intensity may be null when the caller does
// not want it.
kBool PointFromPixel(const QhlInputData* data, kW3dTransform3d* transform, int row, int column, kPoint3d64f* point,
                     k16s* range, k8u* intensity, bool validate)
{
    k64f x = data->offsetX + column * data->scaleX;
    k64f y = data->offsetY + row * data->scaleY;
    k64s c = column, r = row;

    if (transform)
    {
        k64f tx = x, ty = y, tz = 0;
        // The pixel is moved at z = 0, because its height is looked up only afterwards, at the
        // place the transform leads to.
        kW3dTransform3d_Apply(transform, x, y, 0, &tx, &ty, &tz);
        x = tx;
        y = ty;
        // The moved position is snapped to the nearest pixel for the lookup only. With offset 0
        // and scale 0.5, x = 1.3 is index 2.6 and reads column 3, while the reported x stays 1.3.
        c = ToK32s(RoundHalfAway((x - data->offsetX) / data->scaleX));
        r = ToK32s(RoundHalfAway((y - data->offsetY) / data->scaleY));
    }

    if (c < 0 || r < 0 || c >= data->columns || r >= data->rows)
    {
        if (point)
        {
            // Outside the grid no height exists; the unvalidated form still reports where it looked.
            point->x = validate ? kNull64f : x;
            point->y = validate ? kNull64f : y;
            point->z = kNull64f;
        }
        if (range) *range = k16S_NULL;
        if (intensity) *intensity = 0;
        return kFALSE;
    }

    k8u value = 0;
    k16s height = HeightAt(data, r, c, &value);
    if (point)
    {
        point->x = x;
        point->y = y;
        // A null height must be caught before scaling, or it would come out as an ordinary looking
        // z.
        point->z = height == k16S_NULL ? kNull64f : data->offsetZ + height * data->scaleZ;
    }
    if (range) *range = height;
    if (intensity) *intensity = value;
    return kTRUE;
}

/* An odd pixel count of at least 1. */
k32s KernelPixels(k64f pixels)
{
    // An odd count gives the kernel a centre pixel. Even counts go down: 4.4 rounds to 4 and
    // becomes 3. A size of 0.3 rounds to 0, drops to -1 and is raised to 1.
    k64s count = ToK32s(RoundHalfAway(pixels));
    if (count % 2 == 0) count -= 1;
    return count < 1 ? 1 : static_cast<k32s>(count);
}
}

// Fills the snapshot that the conversion functions take. It always returns kOK, so callers here
// ignore the status. It holds the input handle itself, so HeightAt works only while that input
// remains valid.
kStatus QhlSetInputData(QdkSurfaceInput input, QhlInputData* data)
{
    QdkDataInfo info = QdkInputItem_Info(input);
    QdkRegion3d64f range = QdkDataInfo_Region(info);
    kPoint3d64f offset = PointOr0(QdkInputItem_Offset(input));
    kPoint3d64f scale = PointOr0(QdkDataInfo_Scale(info));

    data->input = input;
    data->rows = static_cast<k32u>(QdkSurfaceInput_RowCount(input));
    data->columns = static_cast<k32u>(QdkSurfaceInput_ColumnCount(input));
    data->regionHeight = ToK32u(range.height);
    data->regionZ = range.z;
    data->offsetX = offset.x;
    data->offsetY = offset.y;
    data->offsetZ = offset.z;
    data->scaleX = scale.x;
    data->scaleY = scale.y;
    data->scaleZ = scale.z;
    // Row 0 alone decides whether the whole surface counts as having intensity.
    data->hasIntensity = QdkSurfaceInput_IntensityRowAt(input, 0) != kNULL ? kTRUE : kFALSE;
    return kOK;
}

// Describes the whole grid as a world region: x and y come from the offset and grid size, z and
// height from the range in the data info.
kStatus QhlGetFullRegion(QdkSurfaceInput input, QdkRegion3d64f* region)
{
    QdkDataInfo info = QdkInputItem_Info(input);
    QdkRegion3d64f range = QdkDataInfo_Region(info);
    kPoint3d64f offset = PointOr0(QdkInputItem_Offset(input));
    kPoint3d64f scale = PointOr0(QdkDataInfo_Scale(info));

    region->x = offset.x;
    region->y = offset.y;
    // Counts whole pixels, not the gaps between samples: 100 columns at 0.5 give a width of 50,
    // although the last sample is at 49.5. Converting that region back without clipping therefore
    // gives 101 columns, and clipping cuts them to 100.
    region->width = static_cast<k64f>(QdkSurfaceInput_ColumnCount(input)) * scale.x;
    region->length = static_cast<k64f>(QdkSurfaceInput_RowCount(input)) * scale.y;
    region->z = range.z;
    region->height = range.height;
    region->zAngle = 0;
    return kOK;
}

// The profile form of QhlGetFullRegion, with the point count in place of the columns and no y
// axis.
kStatus QhlGetProfileFullRegion(QdkProfileInput input, QdkProfileRegion64f* region)
{
    QdkDataInfo info = QdkInputItem_Info(input);
    QdkRegion3d64f range = QdkDataInfo_Region(info);
    kPoint3d64f offset = PointOr0(QdkInputItem_Offset(input));
    kPoint3d64f scale = PointOr0(QdkDataInfo_Scale(info));

    region->x = offset.x;
    region->width = static_cast<k64f>(QdkProfileInput_Count(input)) * scale.x;
    region->z = range.z;
    region->height = range.height;
    return kOK;
}

// Gives the pixel box whose samples lie within the region, both ends included. The box is aligned
// with the grid, as zAngle is not read. The z indices are never clipped, and a region with a
// negative size can yield negative counts even with clip set, so callers must test the counts
// before using them as sizes.
kStatus QhlGetRegionPixel(const QhlInputData* data, kBool clip, const QdkRegion3d64f* region, QhlRect3d32s* rect)
{
    Axis x = AxisPixels(region->x, region->width, data->offsetX, data->scaleX);
    Axis y = AxisPixels(region->y, region->length, data->offsetY, data->scaleY);
    Axis z = AxisPixels(region->z, region->height, data->offsetZ, data->scaleZ);
    if (clip) Clip(data, &x, &y);
    Store(x, y, z, rect);
    return kOK;
}

// Does the same as QhlGetRegionPixel, but each end may reach a sample just outside the region. Use
// it where rounding error in the region's limits could otherwise lose a border pixel; eps is given
// per axis in world units.
kStatus QhlGetRegionPixelWithEPS(const QhlInputData* data, kBool clip, const QdkRegion3d64f* region, QhlRect3d32s* rect,
                                 const kPoint3d64f* eps)
{
    Axis x = AxisPixelsWithTolerance(region->x, region->width, data->offsetX, data->scaleX, eps->x);
    Axis y = AxisPixelsWithTolerance(region->y, region->length, data->offsetY, data->scaleY, eps->y);
    Axis z = AxisPixelsWithTolerance(region->z, region->height, data->offsetZ, data->scaleZ, eps->z);
    if (clip) Clip(data, &x, &y);
    Store(x, y, z, rect);
    return kOK;
}

// Outside the grid this returns kFALSE and sets all three coordinates to kNull64f, so the position
// cannot be used by mistake.
kBool QhlGetTransformedPointFromPixel(const QhlInputData* data, kW3dTransform3d* transform, int row, int column,
                                      kPoint3d64f* point, k16s* range, k8u* intensity)
{
    return PointFromPixel(data, transform, row, column, point, range, intensity, true);
}

// Differs from the validating form only outside the grid: x and y then keep the transformed
// position, z is still kNull64f and the result is still kFALSE.
kBool QhlGetTransformedPointFromPixelNoValidation(const QhlInputData* data, kW3dTransform3d* transform, int row,
                                                  int column, kPoint3d64f* point, k16s* range, k8u* intensity)
{
    return PointFromPixel(data, transform, row, column, point, range, intensity, false);
}

// Replaces the point's z by its signed distance from the plane and derives rawHeight from that. It
// overwrites its own input, so a second call would measure the distance itself against the plane.
// x and y keep their values.
kStatus QhlRefCorrectPoint(const QhlInputData* data, kPlane3d64f plane, QhlSurfaceGeneralized3dPoint* point)
{
    // A null height has no distance from the plane; it must not turn into a valid one.
    if (point->z == kNull64f)
    {
        point->rawHeight = k16S_NULL;
        return kOK;
    }

    QhlPlane equation;
    QhlToPlane3d(&equation, plane);
    kPoint3d64f p = {point->x, point->y, point->z};
    point->z = QhlSignedDistance(equation, p);

    // Saturate rather than wrap: a wrapped value could read as another height or as null.
    k64f raw = RoundHalfAway((point->z - data->offsetZ) / data->scaleZ);
    // The order matters: NaN fails both comparisons and would otherwise reach the cast. With
    // offset 0 and scale 0.01, a distance of 1.237 is stored as 124, while z keeps the unrounded
    // 1.237.
    if (!(raw == raw)) point->rawHeight = k16S_NULL;
    else if (raw > 32767.0) point->rawHeight = 32767;
    else if (raw < -32767.0) point->rawHeight = -32767;
    else point->rawHeight = static_cast<k32s>(raw);
    return kOK;
}

// Looks up the height at the point's pixel, fills in the output and hands it to QhlRefCorrectPoint
// for the plane. Row and column are copied even when they lie outside the grid; the height is then
// null.
kStatus QhlRefRegionCorrectPoint(const QhlInputData* data, kPlane3d64f plane, const QhlRegionPoint* in,
                                 QhlSurfaceGeneralized3dPoint* out)
{
    out->x = in->x;
    out->y = in->y;
    out->column = in->column;
    out->row = in->row;

    k8u intensity = 0;
    k16s height = HeightAt(data, in->row, in->column, &intensity);
    if (height == k16S_NULL)
    {
        // HeightAt can return an intensity together with a null height, so the intensity is
        // cleared here and a point without height carries none.
        out->z = kNull64f;
        out->rawHeight = k16S_NULL;
        out->intensity = 0;
        return kOK;
    }

    out->rawHeight = height;
    out->z = data->offsetZ + height * data->scaleZ;
    out->intensity = intensity;
    return QhlRefCorrectPoint(data, plane, out);
}

// Builds the region's box as a 16-point line for drawing, moved by the transform if there is one.
// The list in the caller's slot is destroyed and replaced, so the slot must hold null or a live
// list on entry.
kStatus QhlGetRegionContour(kObject tool, QdkRegion3d64f region, kW3dTransform3d* transform, kArrayList* contour)
{
    kArrayList list = kNULL;
    kArrayList_Construct(&list, kTypeOf(kPoint3d64f), 16, kObject_Alloc(tool));

    const k64f x0 = region.x, x1 = region.x + region.width;
    const k64f y0 = region.y, y1 = region.y + region.length;
    const k64f z0 = region.z, z1 = region.z + region.height;
    kPoint3d64f corners[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                              {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    // Transforms in place: the same array is both source and target.
    if (transform) kW3dTransform3d_ApplyNPoint3d64f(transform, corners, 8, corners);

    // One polyline over all 12 edges.
    static const int order[16] = {0, 1, 2, 3, 0, 4, 5, 6, 7, 4, 7, 3, 2, 6, 5, 1};
    // A box cannot be drawn in one stroke without retracing, so the 15 segments cover the 12 edges
    // and pass over 4-7, 3-2 and 6-5 twice.
    for (int index : order) kArrayList_Add(list, &corners[index]);

    // With no slot to receive the list nobody would own it, so it is released and the call still
    // succeeds.
    if (!contour)
    {
        kObject_Destroy(list);
        return kOK;
    }
    if (*contour) kObject_Destroy(*contour);
    *contour = list;
    return kOK;
}

// Shifts a point from anchor-relative to absolute coordinates. The anchor is tested before
// anything is added, so on kERROR_ANCHOR the point is unchanged. Calling it twice would add the
// anchor twice.
kStatus QhlHandleAnchor(QdkToolInput input, kPoint3d64f* point)
{
    kPoint3d64f anchor = QdkToolInput_AnchorPosition(input);
    if (anchor.x == kNull64f || anchor.y == kNull64f || anchor.z == kNull64f) return kERROR_ANCHOR;
    point->x += anchor.x;
    point->y += anchor.y;
    point->z += anchor.z;
    return kOK;
}

kStatus QhlHandleAnchorProfile(QdkToolInput input, kPoint64f* point)
{
    kPoint3d64f anchor = QdkToolInput_AnchorPosition(input);
    if (anchor.x == kNull64f || anchor.z == kNull64f) return kERROR_ANCHOR;
    point->x += anchor.x;
    // A profile point keeps its height in y, so it receives the anchor's z. The anchor's own y
    // plays no part and may be null.
    point->y += anchor.z;
    return kOK;
}

// Derives a region from the message's own grid instead of from a tool input, with z covering every
// height a 16-bit value can express.
kStatus QhlGetRegionFromMsg(kObject tool, kObject surfaceMsg, QdkRegion3d64f* region)
{
    (void)tool;
    if (!surfaceMsg) return kERROR_PARAMETER;
    kPoint3d64f offset = QvSurfaceMsg_OffsetWithRef(surfaceMsg);
    kPoint3d64f scale = QvSurfaceMsg_Scale(surfaceMsg);

    region->x = offset.x;
    region->y = offset.y;
    region->width = static_cast<k64f>(QvSurfaceMsg_Width(surfaceMsg)) * scale.x;
    region->length = static_cast<k64f>(QvSurfaceMsg_Length(surfaceMsg)) * scale.y;
    // The lowest 16-bit value is -32768 and there are 65535 steps up to 32767. With offset 0 and
    // scale 0.01 the region starts at -327.68 and is 655.35 high, so it ends at 327.67.
    region->z = offset.z - 32768.0 * scale.z;
    region->height = 65535.0 * scale.z;
    return kOK;
}

// Accepts only profiles whose points are plain 16-bit heights, because x is taken from the point
// count and so assumes even spacing. The null test comes first, as the type is read from the
// message.
kStatus QhlGetRegionFromProfileMsg(kObject tool, kObject profileMsg, QdkProfileRegion64f* region)
{
    (void)tool;
    if (!profileMsg || QvProfileMsg_PointType(profileMsg) != kTypeOf(k16s)) return kERROR_PARAMETER;
    kPoint3d64f offset = QvProfileMsg_Offset(profileMsg);
    kPoint3d64f scale = QvProfileMsg_Scale(profileMsg);

    region->x = offset.x;
    region->width = static_cast<k64f>(QvProfileMsg_PointCount(profileMsg)) * scale.x;
    region->z = offset.z - 32768.0 * scale.z;
    region->height = 65535.0 * scale.z;
    return kOK;
}

// Turns a kernel size in millimetres into odd pixel counts: 2 mm at a scale of 0.25 is 8 pixels
// and becomes 7. The scale must be finite and positive on both axes; otherwise neither output is
// written.
kStatus QhlConvertKernelSizeMmToPixel(k64f widthMm, k64f heightMm, const kPoint3d64f* scale, k32s* widthPx,
                                      k32s* heightPx)
{
    // A zero scale would make the count a conversion of infinity.
    if (!scale || !(scale->x > 0) || !(scale->y > 0) || !std::isfinite(scale->x) || !std::isfinite(scale->y))
        return kERROR_PARAMETER;
    *widthPx = KernelPixels(widthMm / scale->x);
    *heightPx = KernelPixels(heightMm / scale->y);
    return kOK;
}

// Reads the "value" attribute of MaxRegionCount under the element named after the tool. The result
// is 0 when an argument, the file or an element is missing, and also on a read error, so callers
// cannot tell these cases from a stored 0.
kSize QhlImportMaxRegionCount(const char* toolName, const char* xmlPath)
{
    if (!toolName || !xmlPath || !kFile_Exists(xmlPath)) return 0;

    // Declared outside the try block so that the one release at the end serves both the normal
    // path and the caught failure.
    kXml xml = kNULL;
    kSize count = 0;
    try
    {
        QoTest(kXml_Load(&xml, xmlPath, kNULL));
        kXmlItem root = kXml_Root(xml);
        kXmlItem tool = root ? kXml_FindChild(xml, root, toolName) : kNULL;
        kXmlItem item = tool ? kXml_FindChild(xml, tool, "MaxRegionCount") : kNULL;
        if (item)
        {
            kSize value = 0;
            QoTest(kXml_AttrSize(xml, item, "value", &value));
            // The count is a 32-bit value; a larger one does not read as a count.
            count = value <= UINT32_MAX ? value : 0;
        }
    }
    catch (const Qo::Exception&)
    {
        count = 0;
    }
    kObject_Destroy(xml);
    return count;
}

/* ---- point extraction ------------------------------------------------------------------------ */

namespace
{
const k64f kDegreesPerRadian = 57.295779513082320876798154814105;
const k64u kSurfaceMarkerBits = 0x3FF00000000000FFull;   // 1 + 255 * 2^-52

/* The list a function writes to: the caller's, or one made in its slot. On failure a list made
 * here goes again (the slot null) and the caller's list is cut back to the items it had. Items are
 * written straight into room asked for up front, not added one by one. */
class ListSlot
{
public:
    // Takes the caller's list or makes one. If it fails, return its status directly and do not
    // call Fail: on a type mismatch _start is still 0, and Fail would cut the caller's list to
    // nothing.
    kStatus Open(kArrayList* slot, kType itemType, kSize capacity, kAlloc allocator)
    {
        _slot = slot;
        if (*slot)
        {
            // Writing one record type into a list of another would corrupt it.
            if (kArrayList_ItemType(*slot) != itemType) return kERROR_MISMATCH;
        }
        else
        {
            kArrayList list = kNULL;
            kStatus status = kArrayList_Construct(&list, itemType, capacity, allocator);
            if (status != kOK)
            {
                *slot = kNULL;
                return status;
            }
            *slot = list;
            _made = true;
        }
        // Remembers how many items were there before this call. New items are appended after them,
        // and Fail cuts back to this point.
        _start = kArrayList_Count(*slot);
        return kOK;
    }

    /* Room for up to `room` items after those written so far. */
    template <typename T>
    kStatus Begin(kSize room, T** first)
    {
        // The list grows by the full room at once, so until End runs it contains items that have
        // not been written. The pointer handed out is good only until the list grows again, so
        // each Begin must fetch a new one.
        _base = kArrayList_Count(*_slot);
        kStatus status = kArrayList_AddCount(*_slot, room);
        if (status != kOK) return status;
        *first = static_cast<T*>(kArrayList_Data(*_slot)) + _base;
        return kOK;
    }

    /* Keeps the first `used` items of the room asked for last. */
    kStatus End(kSize used)
    {
        // Drops the unwritten tail. The next Begin starts at this count, which lets callers work
        // row by row with one pair of calls per row.
        return kArrayList_Resize(*_slot, _base + used);
    }

    // Undoes everything since Open, including rows already completed, and passes the original
    // status through so that it can be returned in one statement.
    kStatus Fail(kStatus status)
    {
        if (_made)
        {
            kObject_Destroy(*_slot);
            *_slot = kNULL;
        }
        else
        {
            kArrayList_Resize(*_slot, _start);
        }
        return status;
    }

private:
    kArrayList* _slot = kNULL;
    bool _made = false;
    kSize _start = 0;
    kSize _base = 0;
};

// A null input simply has no matching type, so callers need no separate null check.
bool IsDataType(QdkInputItem input, QdkDataType type)
{
    return input && QdkDataInfo_Type(QdkInputItem_Info(input)) == type;
}

/* An index from a real-valued position; NaN has none. */
bool FloorIndex(k64f value, k64s* index)
{
    if (!(value == value)) return false;
    *index = ToIndex(std::floor(value));
    return true;
}

/* The nearest grid index to a real-valued position, when it lies in [0, count). */
bool NearestIndex(k64f value, k64s count, k64s* index)
{
    if (!(value == value)) return false;
    // Pixel centres sit on whole numbers: -0.4 still rounds to 0 and is in the grid, while -0.5
    // rounds to -1 and is not.
    k64s i = ToIndex(RoundHalfAway(value));
    if (i < 0 || i >= count) return false;
    *index = i;
    return true;
}

/* A pixel range [first, end) on one axis of the transformed walk. Floor, not truncation, so that
 * a position just before the grid does not fall into its first pixel. */
bool WalkRange(k64f start, k64f size, k64f offset, k64f scale, k64s* first, k64s* end)
{
    k64s a = 0, b = 0;
    if (!FloorIndex((start - offset) / scale, &a) || !FloorIndex((start + size - offset) / scale, &b)) return false;
    // Makes the end exclusive. With offset 0 and scale 0.5, start 1.2 and size 1 give floor(2.4) =
    // 2 and floor(4.4) + 1 = 5, so positions 2 to 4 are walked. AxisPixels would begin at 3. A
    // negative size can put b below a, and the two are then swapped.
    b += 1;
    if (b < a) std::swap(a, b);
    *first = a;
    *end = b;
    return true;
}

/* Narrows the walk [c0, c1) x [r0, r1) to the positions whose image can sample a pixel of the
 * grid: the preimage of the grid, widened by a pixel, with two more positions of margin. Nothing
 * that could be sampled is dropped, so the result is the same; a region far larger than the grid
 * stays cheap. A transform too close to singular keeps the whole walk. */
void NarrowWalk(const kW3dTransform3d& t, const QhlInputData& data, k64s* c0, k64s* c1, k64s* r0, k64s* r1)
{
    // Only the x and y part of the transform matters, because the walk takes place at z = 0.
    const k64f det = t.xx * t.yy - t.xy * t.yx;
    const k64f size = (std::fabs(t.xx) + std::fabs(t.xy)) * (std::fabs(t.yx) + std::fabs(t.yy));
    const k64f values[] = {det, size, t.xt, t.yt, data.offsetX, data.offsetY, data.scaleX, data.scaleY};
    for (k64f v : values)
        if (!std::isfinite(v)) return;
    // The determinant is compared with the size of the coefficients, so a transform that merely
    // scales everything down is not mistaken for a singular one. A zero scale would divide by zero
    // further down.
    if (!(std::fabs(det) > 1e-12 * size) || data.scaleX == 0 || data.scaleY == 0) return;

    // One pixel before the grid and one after its last column, since index -1 and index count are
    // the nearest positions outside.
    const k64f px[2] = {data.offsetX - data.scaleX, data.offsetX + static_cast<k64f>(data.columns) * data.scaleX};
    const k64f py[2] = {data.offsetY - data.scaleY, data.offsetY + static_cast<k64f>(data.rows) * data.scaleY};
    k64f xLow = DBL_MAX, xHigh = -DBL_MAX, yLow = DBL_MAX, yHigh = -DBL_MAX;
    for (k64f gx : px)
    {
        for (k64f gy : py)
        {
            const k64f u = gx - t.xt, v = gy - t.yt;
            // The inverse of the 2 by 2 part applied to each corner. The map is linear, so the box
            // around the four images encloses the image of the whole grid.
            const k64f x = (t.yy * u - t.xy * v) / det;
            const k64f y = (t.xx * v - t.yx * u) / det;
            xLow = std::min(xLow, x);
            xHigh = std::max(xHigh, x);
            yLow = std::min(yLow, y);
            yHigh = std::max(yHigh, y);
        }
    }

    auto narrow = [](k64f low, k64f high, k64f offset, k64f scale, k64s* first, k64s* end)
    {
        k64f a = (low - offset) / scale, b = (high - offset) / scale;
        if (a > b) std::swap(a, b);
        // NaN would make the floor and ceil results meaningless, so the range is left as it was.
        if (!(a == a) || !(b == b)) return;
        *first = std::max(*first, ToIndex(std::floor(a)) - 2);
        *end = std::min(*end, ToIndex(std::ceil(b)) + 3);
        // The two limits can cross when the region does not meet the grid. Making them equal gives
        // an empty walk and keeps the later subtraction from going negative. For an identity
        // transform with offset 0, scale 1 and 100 columns, a wide walk shrinks to [-3, 103).
        if (*end < *first) *end = *first;
    };
    narrow(xLow, xHigh, data.offsetX, data.scaleX, c0, c1);
    narrow(yLow, yHigh, data.offsetY, data.scaleY, r0, r1);
}

/* The pixel walk of a region through a transform: emit(out, x', y', z, index) for every sampled
 * pixel that is in the grid, valid and inside the region's z range. */
template <typename Item, typename Emit>
kStatus TransformedWalk(kObject tool, QdkSurfaceInput input, const QdkRegion3d64f* region,
                        const kW3dTransform3d* transform, kArrayList* list, kType itemType, bool needIntensity,
                        Emit emit)
{
    if (!list || !region || !IsDataType(input, QDK_DATA_TYPE_UNIFORM_SURFACE)) return kERROR_PARAMETER;
    QhlInputData data;
    QhlSetInputData(input, &data);
    // No intensity is not an error here: the call succeeds and the caller's slot is not touched.
    if (needIntensity && !data.hasIntensity) return kOK;

    k64s c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    if (!WalkRange(region->x, region->width, data.offsetX, data.scaleX, &c0, &c1) ||
        !WalkRange(region->y, region->length, data.offsetY, data.scaleY, &r0, &r1) || c0 == c1 || r0 == r1)
        return kOK;

    // A null transform means identity, so the loop needs only one form.
    const kW3dTransform3d t = transform ? *transform : kW3dTransform3d{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    NarrowWalk(t, data, &c0, &c1, &r0, &r1);

    // Every position of the walk may give an item; a walk too large to hold cannot be done.
    const k64u columns = static_cast<k64u>(c1 - c0), rows = static_cast<k64u>(r1 - r0);
    // Dividing instead of multiplying keeps the test itself from overflowing. The check on rows
    // also prevents a division by zero when the narrowed walk is empty.
    if (rows && columns > SIZE_MAX / sizeof(Item) / rows) return kERROR_MEMORY;
    const kSize room = static_cast<kSize>(columns * rows);

    ListSlot slot;
    kStatus status = slot.Open(list, itemType, room, kObject_Alloc(tool));
    if (status != kOK) return status;
    Item* out = kNULL;
    if ((status = slot.Begin(room, &out)) != kOK) return slot.Fail(status);

    const k16s* heights = QdkSurfaceInput_RangeRowAt(input, 0);
    const k8u* intensities = QdkSurfaceInput_IntensityRowAt(input, 0);
    const k64s gridColumns = data.columns, gridRows = data.rows;
    // Taken from the region as given: its z limits are compared with the pixel's own height, not
    // with a transformed one.
    const k64f zLow = region->z, zHigh = region->z + region->height;
    kSize used = 0;

    for (k64s r = r0; r < r1 && heights; ++r)
    {
        const k64f y = data.offsetY + r * data.scaleY;
        for (k64s c = c0; c < c1; ++c)
        {
            const k64f x = data.offsetX + c * data.scaleX;
            // The position in the region is moved into the grid and the pixel nearest to it is
            // read. Only x and y pass through the transform; z comes from the pixel. Several
            // positions can land on the same pixel, which is then emitted once for each of them.
            const k64f px = t.xx * x + t.xy * y + t.xz * 0.0 + t.xt;
            const k64f py = t.yx * x + t.yy * y + t.yz * 0.0 + t.yt;
            k64s column = 0, row = 0;
            if (!NearestIndex((px - data.offsetX) / data.scaleX, gridColumns, &column) ||
                !NearestIndex((py - data.offsetY) / data.scaleY, gridRows, &row))
                continue;
            // Treats the grid as one block starting at row 0, so it depends on rows lying directly
            // after one another in memory.
            const kSize index = static_cast<kSize>(row * gridColumns + column);
            const k16s h = heights[index];
            if (h == k16S_NULL) continue;
            const k64f z = data.offsetZ + h * data.scaleZ;
            if (!(zLow <= z && z <= zHigh)) continue;
            emit(out[used++], px, py, z, intensities ? intensities[index] : k8u(0));
        }
    }
    // Also reached when there are no heights, in which case used is 0 and the list returns to its
    // earlier length.
    if ((status = slot.End(used)) != kOK) return slot.Fail(status);
    return kOK;
}

/* The profile's points inside any region: the plain form when `angles` is null. */
kStatus ProfilePointsInRegions(QdkProfileInput input, const QdkProfileRegion64f* regions, const k64f* angles,
                               bool turned, int count, kArrayList* points, kAlloc allocator)
{
    // A count of zero or less is accepted without regions and finds no points. Angles are required
    // only in the turned form.
    if (!input || !points || (count > 0 && (!regions || (turned && !angles)))) return kERROR_PARAMETER;
    QdkDataInfo info = QdkInputItem_Info(input);
    const QdkDataType type = QdkDataInfo_Type(info);
    if (type != QDK_DATA_TYPE_UNIFORM_PROFILE && type != QDK_DATA_TYPE_RAW_PROFILE) return kERROR_PARAMETER;

    const kPoint3d64f offset = PointOr0(QdkInputItem_Offset(input));
    const kPoint3d64f scale = PointOr0(QdkDataInfo_Scale(info));
    const kSize regionCount = count > 0 ? static_cast<kSize>(count) : 0;

    ListSlot slot;
    kStatus status = slot.Open(points, kTypeOf(kPoint64f), 0, allocator);
    if (status != kOK) return status;

    // Each region's test, made once per call: for turned regions the map into the region's own
    // centred, unturned frame.
    std::vector<kW3dTransform2d> frames;
    if (turned)
    {
        try
        {
            frames.resize(regionCount);
        }
        catch (const std::bad_alloc&)
        {
            return slot.Fail(kERROR_MEMORY);
        }
        // Moving the region's centre to the origin lets the later test be symmetric: a region from
        // x = 10 with width 4 has its centre at 12 and is tested from -2 to 2.
        for (kSize i = 0; i < regionCount; ++i)
        {
            const QdkProfileRegion64f& g = regions[i];
            if ((status = kW3dTransform2d_Identity(&frames[i])) != kOK ||
                (status = kW3dTransform2d_Translate(&frames[i], -(g.x + g.width / 2), -(g.z + g.height / 2),
                                                    &frames[i])) != kOK ||
                (status = kW3dTransform2d_Rotate(&frames[i], -angles[i], &frames[i])) != kOK)
                return slot.Fail(status);
        }
    }

    const bool uniform = type == QDK_DATA_TYPE_UNIFORM_PROFILE;
    // The two profile kinds differ in where x comes from: the index in a uniform profile, a stored
    // value in a raw one. In a raw point the y member holds the height.
    const kSize pointCount = uniform ? QdkProfileInput_Count(input) : QdkRawProfileInput_Count(input);
    const k16s* heights = uniform ? QdkProfileInput_Ranges(input) : kNULL;
    const kPoint16s* rawPoints = uniform ? kNULL : QdkRawProfileInput_Ranges(input);
    // Open has already run, so a profile without points still leaves the caller with a list.
    if (pointCount == 0 || (!heights && !rawPoints)) return kOK;

    kPoint64f* out = kNULL;
    // A point is written at most once, so the point count is enough room however many regions
    // there are.
    if ((status = slot.Begin(pointCount, &out)) != kOK) return slot.Fail(status);
    kSize used = 0;
    for (kSize i = 0; i < pointCount; ++i)
    {
        const k16s xi = uniform ? 0 : rawPoints[i].x;
        const k16s zi = uniform ? heights[i] : rawPoints[i].y;
        // A null height never matches, not even a region that reaches down to -DBL_MAX.
        if (zi == k16S_NULL) continue;
        const k64f x = offset.x + (uniform ? static_cast<k64f>(i) : static_cast<k64f>(xi)) * scale.x;
        const k64f z = offset.z + zi * scale.z;

        for (kSize j = 0; j < regionCount; ++j)
        {
            const QdkProfileRegion64f& g = regions[j];
            bool inside;
            if (turned)
            {
                const kW3dTransform2d& f = frames[j];
                const k64f u = f.xx * x + f.xy * z + f.xt;
                const k64f v = f.yx * x + f.yy * z + f.yt;
                inside = -g.width / 2 <= u && u <= g.width / 2 && -g.height / 2 <= v && v <= g.height / 2;
            }
            else
            {
                inside = g.x <= x && x <= g.x + g.width && g.z <= z && z <= g.z + g.height;
            }
            if (inside)
            {
                out[used++] = kPoint64f{x, z};
                // The first region that contains the point settles it. Without the break,
                // overlapping regions would write the point twice and overrun the room.
                break;
            }
        }
    }
    if ((status = slot.End(used)) != kOK) return slot.Fail(status);
    return kOK;
}

/* An annular sector brought to a start in [0, 360) and a range of at least 0. */
struct SectorTest
{
    k64f centerX, centerY;
    k64f inner, outer;
    k64f start, range;
    bool wraps;
};

SectorTest MakeSectorTest(const QhlAnnularSector& sector)
{
    SectorTest t;
    t.centerX = sector.centerX;
    t.centerY = sector.centerY;
    t.inner = sector.innerRadius;
    t.outer = sector.outerRadius;
    k64f start = sector.startAngle, range = sector.angleRange;
    // A negative range runs clockwise from the start: the same arc, counter-clockwise from its end.
    if (range < 0)
    {
        start += range;
        range = -range;
    }
    start = std::fmod(start, 360.0);
    if (start < 0) start += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360, which would break the promise that
    // start is below 360.
    if (start >= 360.0) start = 0;
    t.start = start;
    t.range = range;
    // Marks an arc that reaches or passes 0 degrees again. Start 30 with range -60 becomes start
    // 330 with range 60; since 390 is at least 360, the arc is tested as two pieces.
    t.wraps = start + range >= 360.0;
    return t;
}

bool InSector(const SectorTest& t, k64f x, k64f y)
{
    const k64f dx = x - t.centerX, dy = y - t.centerY;
    const k64f d = std::sqrt(dx * dx + dy * dy);
    // Written as a negation so that a NaN distance is rejected too. Both radii belong to the
    // sector.
    if (!(t.inner <= d && d <= t.outer)) return false;
    if (d == 0) return false;   // the centre has no angle

    k64f ratio = dy / d;
    // Rounding can push the ratio slightly beyond 1, for which asin returns NaN.
    ratio = ratio > 1 ? 1 : (ratio < -1 ? -1 : ratio);
    k64f theta = std::asin(ratio) * kDegreesPerRadian;
    // asin gives only -90 to 90, so the sign of dx chooses the half. For (-1, 1) it gives 45,
    // which becomes 135; for (-1, -1) it gives -45, which becomes 225. On the right-hand side a
    // negative dy adds 360, so (1, -1) gives 315.
    if (dx < 0) theta = 180.0 - theta;
    else if (dy < 0) theta += 360.0;

    // For start 330 and range 60 this accepts angles from 330 upwards or up to 30. A full circle
    // passes as well, because the two pieces then cover everything.
    if (t.wraps) return theta >= t.start || theta <= t.start + t.range - 360.0;
    return t.start <= theta && theta <= t.start + t.range;
}

/* Grid indices [first, end) that can hold positions within `reach` of `center`, a little wide; the
 * whole axis when the numbers do not allow a bound. */
void ReachWindow(k64f center, k64f reach, k64f offset, k64f scale, k64s count, k64s* first, k64s* end)
{
    *first = 0;
    *end = count;
    if (!std::isfinite(center) || !std::isfinite(reach) || !std::isfinite(offset) || !std::isfinite(scale) ||
        scale == 0)
        return;
    // With centre 10, reach 3, offset 0 and scale 0.5 the exact limits are 14 and 26, and the
    // window becomes [12, 29) before the grid cuts it. The swap handles a negative scale.
    k64f a = (center - reach - offset) / scale, b = (center + reach - offset) / scale;
    if (a > b) std::swap(a, b);
    *first = std::max<k64s>(ToIndex(std::floor(a)) - 2, 0);
    *end = std::min<k64s>(ToIndex(std::ceil(b)) + 3, count);
    // A circle beside the grid can leave first beyond end, which becomes an empty window.
    if (*end < *first) *end = *first;
}

k64f SurfaceMarker()
{
    k64f marker;
    // Copying the bits gives exactly this value, with no decimal literal to round. The reader
    // compares it with !=, so both sides must match to the last bit.
    std::memcpy(&marker, &kSurfaceMarkerBits, sizeof(marker));
    return marker;
}

/* One 32-bit half of a handle from its coordinate 1 + half / 1e12. */
bool DecodeHalf(k64f value, k64u* half)
{
    // Adding 0.5 before the cast rounds to the nearest integer. Doubles near 1 are about 2.2e-16
    // apart, or 0.0002 after scaling, so a half survives the trip exactly. An ordinary coordinate
    // such as 1.01 scales to 1e10 and is rejected, as is NaN.
    const k64f scaled = (value - 1.0) * 1e12 + 0.5;
    if (!(scaled >= 0.0 && scaled < 4294967296.0)) return false;
    *half = static_cast<k64u>(scaled);
    return true;
}
}

// Copies the region's part of a surface message into new arrays of the region's pixel size. Both
// arrays are built before either output is set, so on failure the caller's slots are unchanged.
// The caller owns the results; a handle already in a slot is replaced without being destroyed.
kStatus QhlSurfaceExtractRegion(QdkTool tool, kObject surfaceMsg, const QdkRegion3d64f* region, kArray2* range,
                                kArray2* intensity, kPoint3d64f* offset)
{
    if (!surfaceMsg || !region || !range || QvDataMsg_Kind(surfaceMsg) != QV_MSG_KIND_SURFACE) return kERROR_PARAMETER;
    kArray2 points = QvSurfaceMsg_PointsArray(surfaceMsg);
    if (!points) return kERROR_PARAMETER;
    // Raw points would be read as heights.
    if (kArray2_ItemType(points) != kTypeOf(k16s)) return kERROR_FORMAT;
    // Intensity is copied only when the caller asks for it and the message has it. Otherwise the
    // caller's intensity slot is not written.
    kArray2 values = intensity && QvSurfaceMsg_HasIntensity(surfaceMsg) ? QvSurfaceMsg_IntensityArray(surfaceMsg) : kNULL;

    const kPoint3d64f origin = QvSurfaceMsg_OffsetWithRef(surfaceMsg);
    const kPoint3d64f scale = QvSurfaceMsg_Scale(surfaceMsg);
    const kSize columns = kArray2_Length(points, 1);
    QhlInputData data = {};
    data.columns = static_cast<k32u>(columns);
    data.rows = static_cast<k32u>(kArray2_Length(points, 0));
    data.offsetX = origin.x;
    data.offsetY = origin.y;
    data.offsetZ = origin.z;
    data.scaleX = scale.x;
    data.scaleY = scale.y;
    data.scaleZ = scale.z;

    QhlRect3d32s rect;
    kStatus status = QhlGetRegionPixel(&data, kTRUE, region, &rect);
    if (status != kOK) return status;
    // Clipping leaves a reversed region's negative count as it is; it holds no pixel.
    const kSize width = rect.width > 0 ? static_cast<kSize>(rect.width) : 0;
    const kSize length = rect.length > 0 ? static_cast<kSize>(rect.length) : 0;

    const kAlloc alloc = QdkTool_MessageAlloc(tool);
    kArray2 outRange = kNULL, outIntensity = kNULL;
    if ((status = kArray2_Construct(&outRange, kTypeOf(k16s), length, width, alloc)) != kOK) return status;
    if (values && (status = kArray2_Construct(&outIntensity, kTypeOf(k8u), length, width, alloc)) != kOK)
    {
        kObject_Destroy(outRange);
        return status;
    }

    // Inclusive at both ends: the index one past the box's last height is kept as well.
    const k64s low = rect.z, high = static_cast<k64s>(rect.z) + rect.height;
    const k16s* source = static_cast<const k16s*>(kArray2_Data(points));
    const k8u* sourceValues = values ? static_cast<const k8u*>(kArray2_Data(values)) : kNULL;
    k16s* target = static_cast<k16s*>(kArray2_Data(outRange));
    k8u* targetValues = outIntensity ? static_cast<k8u*>(kArray2_Data(outIntensity)) : kNULL;
    for (kSize r = 0; r < length; ++r)
    {
        // The clipped box keeps x, y and every row inside the source, which is what makes the
        // casts and this offset valid. With no rows the loop does not run.
        const kSize from = (static_cast<kSize>(rect.y) + r) * columns + static_cast<kSize>(rect.x);
        const k16s* h = source + from;
        k16s* out = target + r * width;
        // Pixels outside the z limits become null but keep their place, so the output stays a full
        // rectangle. Their intensity is set to 255.
        for (kSize c = 0; c < width; ++c) out[c] = low <= h[c] && h[c] <= high ? h[c] : k16S_NULL;
        if (targetValues)
        {
            const k8u* v = sourceValues + from;
            k8u* outValues = targetValues + r * width;
            for (kSize c = 0; c < width; ++c) outValues[c] = low <= h[c] && h[c] <= high ? v[c] : k8u(255);
        }
    }

    *range = outRange;
    if (outIntensity) *intensity = outIntensity;
    // The new origin is the first copied pixel, not the region's corner: with origin 0 and scale
    // 0.5, a region from 1.2 starts at index 3 and gives 1.5. z is unchanged because the heights
    // were copied as they are.
    if (offset) *offset = kPoint3d64f{origin.x + rect.x * scale.x, origin.y + rect.y * scale.y, origin.z};
    return kOK;
}

// Appends every valid point of the surface to the caller's list, or to a new one. On failure the
// rows already added are removed again.
kStatus QhlGetAllPoints(kObject tool, QdkSurfaceInput input, kArrayList* points)
{
    if (!points || !IsDataType(input, QDK_DATA_TYPE_UNIFORM_SURFACE)) return kERROR_PARAMETER;
    QhlInputData data;
    QhlSetInputData(input, &data);

    ListSlot slot;
    kStatus status = slot.Open(points, kTypeOf(kPoint3d64f), 2000, kObject_Alloc(tool));
    if (status != kOK) return status;

    for (k32u r = 0; r < data.rows; ++r)
    {
        const k16s* heights = QdkSurfaceInput_RangeRowAt(input, r);
        if (!heights) continue;
        kPoint3d64f* out = kNULL;
        // Asks for a full row and trims it afterwards, so memory grows with the valid points and
        // not with the whole grid.
        if ((status = slot.Begin(data.columns, &out)) != kOK) return slot.Fail(status);
        const k64f y = data.offsetY + r * data.scaleY;
        kSize used = 0;
        for (k32u c = 0; c < data.columns; ++c)
        {
            const k16s h = heights[c];
            if (h == k16S_NULL) continue;
            out[used++] = kPoint3d64f{data.offsetX + c * data.scaleX, y, data.offsetZ + h * data.scaleZ};
        }
        if ((status = slot.End(used)) != kOK) return slot.Fail(status);
    }
    return kOK;
}

// Collects the profile points inside an x-z region into a new list. The arguments are checked
// before the old list is destroyed, so a parameter error leaves it alone. The call can return kOK
// with a null slot when the region misses the profile, so callers must test the list.
kStatus QhlGetPointsFromRegionXZ(kObject tool, QdkProfileInput input, const QdkProfileRegion64f* region,
                                 kArrayList* points)
{
    if (!points || !region || !IsDataType(input, QDK_DATA_TYPE_UNIFORM_PROFILE)) return kERROR_PARAMETER;
    // The slot is refilled on every call; the list it held goes, or a caller reusing it leaks one per frame.
    kObject_Destroy(*points);
    *points = kNULL;

    QdkDataInfo info = QdkInputItem_Info(input);
    const kPoint3d64f offset = PointOr0(QdkInputItem_Offset(input));
    const kPoint3d64f scale = PointOr0(QdkDataInfo_Scale(info));
    // Limits are worked out in index units and rounded inwards. With offset 0 and scale 0.5, z =
    // 1.2 and height 1 give 3 and 4, and only those two raw heights pass.
    const k64f u0 = std::ceil((region->x - offset.x) / scale.x);
    const k64f u1 = std::floor((region->x + region->width - offset.x) / scale.x);
    const k64f zLow = std::ceil((region->z - offset.z) / scale.z);
    const k64f zHigh = std::floor((region->z + region->height - offset.z) / scale.z);
    if (!(u0 == u0) || !(u1 == u1)) return kOK;

    const k64s count = static_cast<k64s>(QdkProfileInput_Count(input));
    const k64s first = std::max<k64s>(ToIndex(u0), 0);
    const k64s end = std::min<k64s>(ToIndex(u1) + 1, count);
    const k16s* heights = QdkProfileInput_Ranges(input);
    if (first >= end || !heights) return kOK;

    const kSize room = static_cast<kSize>(end - first);
    ListSlot slot;
    kStatus status = slot.Open(points, kTypeOf(kPoint64f), room, kObject_Alloc(tool));
    if (status != kOK) return status;
    kPoint64f* out = kNULL;
    if ((status = slot.Begin(room, &out)) != kOK) return slot.Fail(status);
    kSize used = 0;
    for (k64s i = first; i < end; ++i)
    {
        const k16s h = heights[i];
        // Compared as reals, so that a NaN bound admits nothing.
        if (h == k16S_NULL || !(zLow <= h && h <= zHigh)) continue;
        out[used++] = kPoint64f{offset.x + i * scale.x, offset.z + h * scale.z};
    }
    if ((status = slot.End(used)) != kOK) return slot.Fail(status);
    return kOK;
}

// Appends the points lying in at least one upright region, in profile order and without repeats
// where regions overlap.
kStatus QhlGetProfilePointsFromRegions(QdkProfileInput input, const QdkProfileRegion64f* regions, int count,
                                       kArrayList* points, kAlloc allocator)
{
    return ProfilePointsInRegions(input, regions, kNULL, false, count, points, allocator);
}

// Like QhlGetProfilePointsFromRegions, with each region turned about its own centre by the angle
// of the same index, so angles must have at least count entries.
kStatus QhlGetProfilePointsFromRegionsWithAngle(QdkProfileInput input, const QdkProfileRegion64f* regions,
                                                const k64f* angles, int count, kArrayList* points, kAlloc allocator)
{
    return ProfilePointsInRegions(input, regions, angles, true, count, points, allocator);
}

// Each output point has the transformed x and y, not the centre of the pixel read, together with
// that pixel's height.
kStatus QhlGetTransformedPointsFromRegion(kObject tool, QdkSurfaceInput input, const QdkRegion3d64f* region,
                                          kW3dTransform3d* transform, kArrayList* points)
{
    return TransformedWalk<kPoint3d64f>(tool, input, region, transform, points, kTypeOf(kPoint3d64f), false,
                                        [](kPoint3d64f& out, k64f x, k64f y, k64f z, k8u) { out = kPoint3d64f{x, y, z}; });
}

// Uses the same walk and the same tests as QhlGetTransformedPointsFromRegion, so with equal
// arguments and empty lists item i of one belongs to item i of the other. Without intensity in the
// input nothing is written, and the lists then differ in length.
kStatus QhlGetTransformedIntensityFromRegion(kObject tool, QdkSurfaceInput input, const QdkRegion3d64f* region,
                                             kW3dTransform3d* transform, kArrayList* intensities)
{
    return TransformedWalk<k8u>(tool, input, region, transform, intensities, kTypeOf(k8u), true,
                                [](k8u& out, k64f, k64f, k64f, k8u value) { out = value; });
}

// Packs the message handle into a position that QhlSurfaceFeatureToSurfaceMsg can read back. No
// reference is taken here, so the message has to be kept alive by others for as long as the
// feature is used.
kPoint3d64f* QhlSurfaceMsgToSurfaceFeature(kPoint3d64f* position, kObject surfaceMsg)
{
    if (!position) return kNULL;
    // The whole handle: a 64-bit host needs both halves.
    const k64u v = static_cast<k64u>(static_cast<k64s>(reinterpret_cast<intptr_t>(surfaceMsg)));
    // Each half becomes a small step above 1: for the handle value 0x0000000200000005, x is 1 +
    // 2e-12 and y is 1 + 5e-12. A full 64-bit value would not fit exactly in one double, hence two
    // coordinates.
    position->x = 1.0 + static_cast<k64f>(v >> 32) / 1e12;
    position->y = 1.0 + static_cast<k64f>(v & 0xFFFFFFFFull) / 1e12;
    position->z = SurfaceMarker();
    return position;
}

// Reverses the packing and returns null for anything that is not such a feature. The tests run
// from cheap to specific: a live point feature, the marker in z, both halves in range, and last
// the handle itself.
kObject QhlSurfaceFeatureToSurfaceMsg(QdkFeature feature)
{
    if (!feature || !kObject_IsLive(feature) || QdkFeature_Type(feature) != QDK_FEATURE_TYPE_POINT) return kNULL;
    const kPoint3d64f position = QdkPointFeature_Position(feature);
    // Exact comparison is intended: the marker is carried as a plain value, and any arithmetic on
    // the feature's z would make it unrecognisable.
    if (position.z != SurfaceMarker()) return kNULL;

    k64u high = 0, low = 0;
    if (!DecodeHalf(position.x, &high) || !DecodeHalf(position.y, &low)) return kNULL;
    kObject handle = reinterpret_cast<kObject>(static_cast<uintptr_t>((high << 32) | low));
    // Coordinates can come from anywhere upstream: only a surface message the platform knows to be
    // alive is handed out, and nothing else is ever touched.
    if (!kObject_IsLive(handle) || QvDataMsg_Kind(handle) != QV_MSG_KIND_SURFACE) return kNULL;
    // The handle is lent, not given: no reference is added, so the caller must not destroy it on
    // the strength of this call.
    return handle;
}

// Answers for the moment of the call only. To use the message, call QhlSurfaceFeatureToSurfaceMsg
// and test its result instead of relying on an earlier answer.
kBool QhlValidateSurfaceFeature(QdkFeature feature)
{
    return QhlSurfaceFeatureToSurfaceMsg(feature) ? kTRUE : kFALSE;
}

// Tests x and y only. The sector is normalised on every call, so for many points it is cheaper to
// make one SectorTest and reuse it, as QhlGetPointsInAnnularSector does.
kBool QhlCheckPointInAnnularSector(kObject tool, kObject input, const QhlAnnularSector* sector, kPoint3d64f point)
{
    (void)tool;
    (void)input;
    if (!sector) return kFALSE;
    return InSector(MakeSectorTest(*sector), point.x, point.y) ? kTRUE : kFALSE;
}

// Replaces the caller's list with the valid surface points inside the sector. Unlike
// QhlGetPointsFromRegionXZ, it opens the list before looking for points, so success always leaves
// a list, possibly an empty one.
kStatus QhlGetPointsInAnnularSector(kObject tool, QdkSurfaceInput input, const QhlAnnularSector* sector,
                                    kArrayList* points)
{
    (void)tool;
    if (!points || !sector || !IsDataType(input, QDK_DATA_TYPE_UNIFORM_SURFACE)) return kERROR_PARAMETER;
    kObject_Destroy(*points);
    *points = kNULL;

    QhlInputData data;
    QhlSetInputData(input, &data);
    ListSlot slot;
    kStatus status = slot.Open(points, kTypeOf(kPoint3d64f), 1000, kNULL);
    if (status != kOK) return status;

    // Only the box around the outer circle can hold points; the test itself decides.
    const SectorTest test = MakeSectorTest(*sector);
    k64s c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    // The outer radius bounds both axes. The inner radius and the angles are left to InSector, so
    // the window may be much larger than the sector.
    ReachWindow(test.centerX, test.outer, data.offsetX, data.scaleX, data.columns, &c0, &c1);
    ReachWindow(test.centerY, test.outer, data.offsetY, data.scaleY, data.rows, &r0, &r1);

    for (k64s r = r0; r < r1 && c0 < c1; ++r)
    {
        const k16s* heights = QdkSurfaceInput_RangeRowAt(input, static_cast<kSize>(r));
        if (!heights) continue;
        kPoint3d64f* out = kNULL;
        // The window's width is the most a row can yield, so the writes below cannot pass the
        // room.
        if ((status = slot.Begin(static_cast<kSize>(c1 - c0), &out)) != kOK) return slot.Fail(status);
        const k64f y = data.offsetY + r * data.scaleY;
        kSize used = 0;
        for (k64s c = c0; c < c1; ++c)
        {
            const k16s h = heights[c];
            if (h == k16S_NULL) continue;
            const k64f x = data.offsetX + c * data.scaleX;
            if (InSector(test, x, y)) out[used++] = kPoint3d64f{x, y, data.offsetZ + h * data.scaleZ};
        }
        if ((status = slot.End(used)) != kOK) return slot.Fail(status);
    }
    return kOK;
}
