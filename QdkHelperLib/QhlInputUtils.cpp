#define QO_SOURCE_PATH "QdkHelperLib/QhlInputUtils"

#include <QdkHelperLib/QhlInputUtils.h>
#include <QdkHelperLib/QhlStatsUtils.h>

#include <Qdk/QdkToolInput.h>
#include <Qv/QvSurfaceMsg.h>
#include <Qv/QvProfileMsg.h>
#include <kApi/kArrayList.h>
#include <kApi/kFile.h>
#include <kApi/kXml.h>
#include <Qo/QoException.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace
{
const k64f kNull64f = -DBL_MAX;

/* Half away from zero: +0.5 for a positive value, -0.5 for zero or a negative one, then truncate. */
k64f RoundHalfAway(k64f value)
{
    return value > 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
}

/* Out-of-range conversions saturate instead of being undefined; NaN gives 0. */
k32s ToK32s(k64f value)
{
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

k32u ToK32u(k64f value)
{
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return UINT32_MAX;
    return static_cast<k32u>(value);
}

kPoint3d64f PointOr0(const kPoint3d64f* point)
{
    kPoint3d64f zero = {0, 0, 0};
    return point ? *point : zero;
}

/* Indices are worked out in 64 bits, so clipping still sees a region far larger than the grid;
 * they are saturated to 32 bits only when stored. */
k64s ToIndex(k64f value)
{
    const k64f limit = 4611686018427387904.0;   // 2^62
    if (!(value == value)) return 0;
    if (value >= limit) return static_cast<k64s>(limit);
    if (value <= -limit) return -static_cast<k64s>(limit);
    return static_cast<k64s>(value);
}

struct Axis
{
    k64s first;
    k64s count;
};

/* Plain conversion of one axis: the indices whose sample lies in [s, s + n]. */
Axis AxisPixels(k64f s, k64f n, k64f offset, k64f scale)
{
    k64s f = ToIndex(std::ceil((s - offset) / scale));
    k64s l = ToIndex(std::floor((s + n - offset) / scale));
    return Axis{f, l - f + 1};
}

/* The same with tolerance tp (in indices): an end within tp of an index takes that index. */
Axis AxisPixelsWithTolerance(k64f s, k64f n, k64f offset, k64f scale, k64f eps)
{
    k64f tp = eps / scale;

    k64f u = (s - offset) / scale;
    k64f k = std::trunc(u);
    k64f lower = u > 0 ? k : k - 1;
    k64f upper = u > 0 ? k + 1 : k;
    k64f f = lower > u - tp ? lower : upper;

    k64f v = (s + n - offset) / scale;
    k = std::trunc(v);
    lower = v > 0 ? k : k - 1;
    upper = v > 0 ? k + 1 : k;
    k64f l = upper < v + tp ? upper : lower;

    k64s fi = ToIndex(f);
    return Axis{fi, ToIndex(l) - fi + 1};
}

/* Limits x and y to the grid; z is never clipped and an empty axis leaves the others. */
void Clip(const QhlInputData* data, Axis* x, Axis* y)
{
    const k64s columns = static_cast<k32s>(data->columns);
    const k64s rows = static_cast<k32s>(data->rows);

    if (x->first >= columns || y->first >= rows)
    {
        x->count = 0;
        y->count = 0;
        return;
    }
    if (x->first < 0)
    {
        x->count = std::max<k64s>(x->first + x->count, 0);
        x->first = 0;
    }
    if (y->first < 0)
    {
        y->count = std::max<k64s>(y->first + y->count, 0);
        y->first = 0;
    }
    if (x->first + x->count > columns) x->count = std::max<k64s>(columns - x->first, 0);
    if (y->first + y->count > rows) y->count = std::max<k64s>(rows - y->first, 0);
}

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
    if (row < 0 || column < 0 || row >= data->rows || column >= data->columns) return k16S_NULL;
    const k16s* heights = QdkSurfaceInput_RangeRowAt(data->input, static_cast<kSize>(row));
    if (!heights) return k16S_NULL;
    const k8u* intensities = QdkSurfaceInput_IntensityRowAt(data->input, static_cast<kSize>(row));
    if (intensities) *intensity = intensities[column];
    return heights[column];
}

kBool PointFromPixel(const QhlInputData* data, kW3dTransform3d* transform, int row, int column, kPoint3d64f* point,
                     k16s* range, k8u* intensity, bool validate)
{
    k64f x = data->offsetX + column * data->scaleX;
    k64f y = data->offsetY + row * data->scaleY;
    k64s c = column, r = row;

    if (transform)
    {
        k64f tx = x, ty = y, tz = 0;
        kW3dTransform3d_Apply(transform, x, y, 0, &tx, &ty, &tz);
        x = tx;
        y = ty;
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
        point->z = height == k16S_NULL ? kNull64f : data->offsetZ + height * data->scaleZ;
    }
    if (range) *range = height;
    if (intensity) *intensity = value;
    return kTRUE;
}

/* An odd pixel count of at least 1. */
k32s KernelPixels(k64f pixels)
{
    k64s count = ToK32s(RoundHalfAway(pixels));
    if (count % 2 == 0) count -= 1;
    return count < 1 ? 1 : static_cast<k32s>(count);
}
}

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
    data->hasIntensity = QdkSurfaceInput_IntensityRowAt(input, 0) != kNULL ? kTRUE : kFALSE;
    return kOK;
}

kStatus QhlGetFullRegion(QdkSurfaceInput input, QdkRegion3d64f* region)
{
    QdkDataInfo info = QdkInputItem_Info(input);
    QdkRegion3d64f range = QdkDataInfo_Region(info);
    kPoint3d64f offset = PointOr0(QdkInputItem_Offset(input));
    kPoint3d64f scale = PointOr0(QdkDataInfo_Scale(info));

    region->x = offset.x;
    region->y = offset.y;
    region->width = static_cast<k64f>(QdkSurfaceInput_ColumnCount(input)) * scale.x;
    region->length = static_cast<k64f>(QdkSurfaceInput_RowCount(input)) * scale.y;
    region->z = range.z;
    region->height = range.height;
    region->zAngle = 0;
    return kOK;
}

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

kStatus QhlGetRegionPixel(const QhlInputData* data, kBool clip, const QdkRegion3d64f* region, QhlRect3d32s* rect)
{
    Axis x = AxisPixels(region->x, region->width, data->offsetX, data->scaleX);
    Axis y = AxisPixels(region->y, region->length, data->offsetY, data->scaleY);
    Axis z = AxisPixels(region->z, region->height, data->offsetZ, data->scaleZ);
    if (clip) Clip(data, &x, &y);
    Store(x, y, z, rect);
    return kOK;
}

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

kBool QhlGetTransformedPointFromPixel(const QhlInputData* data, kW3dTransform3d* transform, int row, int column,
                                      kPoint3d64f* point, k16s* range, k8u* intensity)
{
    return PointFromPixel(data, transform, row, column, point, range, intensity, true);
}

kBool QhlGetTransformedPointFromPixelNoValidation(const QhlInputData* data, kW3dTransform3d* transform, int row,
                                                  int column, kPoint3d64f* point, k16s* range, k8u* intensity)
{
    return PointFromPixel(data, transform, row, column, point, range, intensity, false);
}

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
    if (!(raw == raw)) point->rawHeight = k16S_NULL;
    else if (raw > 32767.0) point->rawHeight = 32767;
    else if (raw < -32767.0) point->rawHeight = -32767;
    else point->rawHeight = static_cast<k32s>(raw);
    return kOK;
}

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

kStatus QhlGetRegionContour(kObject tool, QdkRegion3d64f region, kW3dTransform3d* transform, kArrayList* contour)
{
    kArrayList list = kNULL;
    kArrayList_Construct(&list, kTypeOf(kPoint3d64f), 16, kObject_Alloc(tool));

    const k64f x0 = region.x, x1 = region.x + region.width;
    const k64f y0 = region.y, y1 = region.y + region.length;
    const k64f z0 = region.z, z1 = region.z + region.height;
    kPoint3d64f corners[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                              {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    if (transform) kW3dTransform3d_ApplyNPoint3d64f(transform, corners, 8, corners);

    // One polyline over all 12 edges.
    static const int order[16] = {0, 1, 2, 3, 0, 4, 5, 6, 7, 4, 7, 3, 2, 6, 5, 1};
    for (int index : order) kArrayList_Add(list, &corners[index]);

    if (!contour)
    {
        kObject_Destroy(list);
        return kOK;
    }
    if (*contour) kObject_Destroy(*contour);
    *contour = list;
    return kOK;
}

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
    point->y += anchor.z;
    return kOK;
}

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
    region->z = offset.z - 32768.0 * scale.z;
    region->height = 65535.0 * scale.z;
    return kOK;
}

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

kSize QhlImportMaxRegionCount(const char* toolName, const char* xmlPath)
{
    if (!toolName || !xmlPath || !kFile_Exists(xmlPath)) return 0;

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
