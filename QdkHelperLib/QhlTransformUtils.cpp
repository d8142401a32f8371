#define QO_SOURCE_PATH "QdkHelperLib/QhlTransformUtils"

#include <QdkHelperLib/QhlTransformUtils.h>

#include <Qdk/QdkTool.h>
#include <Qdk/QdkUtils.h>
#include <kApi/kArrayList.h>
#include <kApi/kXml.h>
#include <Qo/QoException.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace
{
const k64f kNull64f = -DBL_MAX;
const k64f kPi = 3.14159265358979323846;
/* Pixel distance below which an edge counts as lying along a row or a column. */
const k64f kPixelTolerance = FLT_EPSILON;
/* The run-length conversion keeps cells within half a micron of the region. */
const kPoint3d64f kRunEps = {0.0005, 0.0005, 0.00005};

struct Matrix3
{
    k64f m[3][3];
};

Matrix3 RotationX(k64f degrees)
{
    k64f a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
    return Matrix3{{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}

Matrix3 RotationY(k64f degrees)
{
    k64f a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
    return Matrix3{{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}

Matrix3 RotationZ(k64f degrees)
{
    k64f a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
    return Matrix3{{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

/* t = r * t over the whole 3 x 4 matrix, translation column included. */
void LeftMultiply(const Matrix3& r, kW3dTransform3d* t)
{
    k64f in[3][4] = {{t->xx, t->xy, t->xz, t->xt}, {t->yx, t->yy, t->yz, t->yt}, {t->zx, t->zy, t->zz, t->zt}};
    k64f out[3][4];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) out[i][j] = r.m[i][0] * in[0][j] + r.m[i][1] * in[1][j] + r.m[i][2] * in[2][j];
    *t = kW3dTransform3d{out[0][0], out[0][1], out[0][2], out[0][3], out[1][0], out[1][1],
                         out[1][2], out[1][3], out[2][0], out[2][1], out[2][2], out[2][3]};
}

kW3dTransform3d Identity()
{
    kW3dTransform3d t;
    kW3dTransform3d_Identity(&t);
    return t;
}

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

/* One row of the scan. tx widens both run ends by that many columns; a row within ty beyond the
 * top or bottom corner is scanned as the corner's own row, so that rounding noise in the corners
 * does not decide. */
void ScanRow(const QhlRect3d32s& rect, const kPoint64f* c, k64f s1, k64f s2, kBool axisAligned, int row, k64f tx,
             k64f ty, int* first, int* count)
{
    *first = rect.x;
    *count = 0;
    if (row < rect.y || static_cast<k64s>(row) >= static_cast<k64s>(rect.y) + rect.length) return;
    if (axisAligned)
    {
        *count = rect.width > 0 ? rect.width : 0;
        return;
    }
    if (!(row >= c[0].y - ty) || !(row <= c[2].y + ty)) return;
    const k64f y = std::min(std::max(static_cast<k64f>(row), c[0].y), c[2].y);

    k64f left, right;
    if (y <= c[3].y) left = s1 == kNull64f ? c[0].x : c[0].x + s1 * (y - c[0].y);
    else left = s2 == kNull64f ? c[0].x : c[3].x + s2 * (y - c[3].y);
    if (y < c[1].y) right = s2 == kNull64f ? c[1].x : c[0].x + s2 * (y - c[0].y);
    else right = s1 == kNull64f ? c[1].x : c[1].x + s1 * (y - c[1].y);
    if (!(left == left) || !(right == right)) return;

    k64f lo = rect.x;
    k64f hi = static_cast<k64f>(rect.x) + rect.width - 1;
    k64f f = std::max(std::ceil(left - tx), lo);
    k64f l = std::min(std::floor(right + tx), hi);
    *first = ToK32s(f);
    *count = l < f ? 0 : ToK32s(static_cast<k64s>(l) - static_cast<k64s>(f) + 1);
}

/* How the rows of a quadrilateral are scanned. */
struct Scan
{
    kPoint64f c[4];
    k64f s1 = kNull64f;
    k64f s2 = kNull64f;
    kBool axisAligned = kTRUE;
    bool empty = false;     // no cell is covered
};

void NullCorners(Scan* scan)
{
    for (kPoint64f& p : scan->c) p = kPoint64f{kNull64f, kNull64f};
}

/* Orders the pixel corners of a parallelogram for the scan: c0 the top corner (the first of the
 * given order on a tie), then around in the sense of (x, y), (x + w, y), (x + w, y + l), (x, y + l)
 * whatever sense they were given in. A region with an edge along a row that is a rectangle is
 * axis-aligned; any other edge along a row is taken exactly, so no slope becomes huge or 0/0. */
Scan PrepareScan(const kPoint64f (&q)[4])
{
    Scan scan;
    NullCorners(&scan);
    for (const kPoint64f& p : q)
    {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
        {
            scan.empty = true;
            return scan;
        }
    }

    k64f area2 = 0;
    for (int i = 0; i < 4; ++i) area2 += q[i].x * q[(i + 1) % 4].y - q[(i + 1) % 4].x * q[i].y;
    kPoint64f p[4];
    for (int i = 0; i < 4; ++i) p[i] = area2 < 0 ? q[(4 - i) % 4] : q[i];
    // p keeps the given first corner, so ties still go to the lower given index.
    int order[4] = {0, 1, 2, 3};
    if (area2 < 0)
    {
        order[1] = 3;
        order[3] = 1;
    }
    int t = 0;
    for (int i = 1; i < 4; ++i)
    {
        if (p[i].y < p[t].y || (p[i].y == p[t].y && order[i] < order[t])) t = i;
    }
    kPoint64f c[4];
    for (int j = 0; j < 4; ++j) c[j] = p[(t + j) % 4];

    k64f minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (const kPoint64f& v : c)
    {
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
    }
    // Thinner than the tolerance across a row or a column: the box is the region.
    if (maxX - minX < kPixelTolerance || maxY - minY < kPixelTolerance) return scan;
    // Any other region without area covers no cell.
    if (std::fabs(area2) / 2 < kPixelTolerance)
    {
        scan.empty = true;
        return scan;
    }

    // A top edge to the left of c0: start at its left end, so the top edge is c0-c1.
    if (std::fabs(c[3].y - c[0].y) < kPixelTolerance)
    {
        kPoint64f r[4] = {c[3], c[0], c[1], c[2]};
        for (int j = 0; j < 4; ++j) c[j] = r[j];
    }

    if (std::fabs(c[1].y - c[0].y) < kPixelTolerance)
    {
        if (std::fabs(c[2].x - c[1].x) < kPixelTolerance && std::fabs(c[3].x - c[0].x) < kPixelTolerance)
        {
            scan.axisAligned = kTRUE;
            return scan;
        }
        // Sheared with a top edge along a row: both horizontal edges exactly on their rows.
        c[1].y = c[0].y;
        c[2].y = c[3].y;
        for (int j = 0; j < 4; ++j) scan.c[j] = c[j];
        scan.s1 = (c[0].x - c[3].x) / (c[0].y - c[3].y);
        scan.s2 = kNull64f;
        scan.axisAligned = kFALSE;
        return scan;
    }

    for (int j = 0; j < 4; ++j) scan.c[j] = c[j];
    scan.s1 = (c[0].x - c[3].x) / (c[0].y - c[3].y);
    scan.s2 = (c[3].x - c[2].x) / (c[3].y - c[2].y);
    scan.axisAligned = kFALSE;
    return scan;
}

/* Pixel position of a point in mm. */
kPoint64f ToPixel(const QhlInputData* data, k64f x, k64f y)
{
    return kPoint64f{(x - data->offsetX) / data->scaleX, (y - data->offsetY) / data->scaleY};
}

/* Appends one run per row of rect. */
kStatus AppendRuns(kArrayList runs, const QhlRect3d32s& rect, const Scan& scan, const kPoint64f& tolerance)
{
    for (k64s row = rect.y; row < static_cast<k64s>(rect.y) + rect.length; ++row)
    {
        QhlRegionRun run = {static_cast<k32s>(row), rect.x, 0};
        if (!scan.empty)
            ScanRow(rect, scan.c, scan.s1, scan.s2, scan.axisAligned, run.row, tolerance.x, tolerance.y,
                    &run.firstColumn, &run.count);
        // Every empty row of a list starts at the box, wherever its ends fell.
        if (run.count == 0) run.firstColumn = rect.x;
        kStatus status = kArrayList_Add(runs, &run);
        if (status != kOK) return status;
    }
    return kOK;
}

/* The region tolerance in pixels, per axis. */
kPoint64f RegionTolerance(const QhlInputData* data)
{
    return kPoint64f{kRunEps.x / std::fabs(data->scaleX), kRunEps.y / std::fabs(data->scaleY)};
}
}

kStatus QhlRotateXYZ(const kW3dTransform3d* in, k64f rx, k64f ry, k64f rz, kW3dTransform3d* out)
{
    kW3dTransform3d t = *in;
    if (rz != 0) LeftMultiply(RotationZ(rz), &t);
    if (ry != 0) LeftMultiply(RotationY(-ry), &t);
    if (rx != 0) LeftMultiply(RotationX(rx), &t);
    *out = t;
    return kOK;
}

kStatus QhlRotateZYX(const kW3dTransform3d* in, k64f rx, k64f ry, k64f rz, kW3dTransform3d* out)
{
    kW3dTransform3d t = *in;
    if (rx != 0) LeftMultiply(RotationX(rx), &t);
    if (ry != 0) LeftMultiply(RotationY(-ry), &t);
    if (rz != 0) LeftMultiply(RotationZ(rz), &t);
    *out = t;
    return kOK;
}

kW3dTransform3d QdkVibrationCorrect_CreateTransformXYZ(k64f angle, k64f x, k64f y, k64f z)
{
    kW3dTransform3d identity = Identity(), rotation = identity, translation = identity, out = identity;
    kW3dTransform3d_Rotate(&identity, 0, 0, 1, angle, &rotation);
    kW3dTransform3d_Translate(&identity, x, y, z, &translation);
    kW3dTransform3d_Mul(&rotation, &translation, &out);
    return out;
}

kW3dTransform3d QhlCreateTransform(k64f angle, k64f x, k64f y, k64f z)
{
    return QdkVibrationCorrect_CreateTransformXYZ(angle, x, y, z);
}

kW3dTransform3d QhlCreateInverseTransform(k64f angle, k64f x, k64f y, k64f z)
{
    kW3dTransform3d identity = Identity(), rotation = identity, translation = identity, out = identity;
    kW3dTransform3d_Translate(&identity, -x, -y, -z, &translation);
    kW3dTransform3d_Rotate(&identity, 0, 0, 1, -angle, &rotation);
    kW3dTransform3d_Mul(&translation, &rotation, &out);
    return out;
}

kW3dTransform3d QhlGetRotationAroundPoint(kPoint3d64f point, k64f angle)
{
    kW3dTransform3d identity = Identity(), toOrigin = identity, turned = identity, out = identity;
    kW3dTransform3d_Translate(&identity, -point.x, -point.y, -point.z, &toOrigin);
    kW3dTransform3d_Rotate(&toOrigin, 0, 0, 1, angle, &turned);
    kW3dTransform3d_Translate(&turned, point.x, point.y, point.z, &out);
    return out;
}

kStatus QhlGetRotationTransform(const QdkRegion3d64f* region, kW3dTransform3d* out)
{
    const k64f cx = region->x + 0.5 * region->width;
    const k64f cy = region->y + 0.5 * region->length;
    const k64f cz = region->z + 0.5 * region->height;
    kW3dTransform3d identity = Identity(), toOrigin = identity, rotation = identity, back = identity, m1 = identity;
    kW3dTransform3d_Translate(&identity, -cx, -cy, -cz, &toOrigin);
    kW3dTransform3d_Rotate(&identity, 0, 0, 1, region->zAngle, &rotation);
    kW3dTransform3d_Mul(&toOrigin, &rotation, &m1);
    kW3dTransform3d_Translate(&identity, cx, cy, cz, &back);
    *out = identity;
    kW3dTransform3d_Mul(&m1, &back, out);
    return kOK;
}

kStatus QhlGetReverseRotationTransform(const QdkRegion3d64f* region, kW3dTransform3d* out)
{
    QdkRegion3d64f reversed = *region;
    reversed.zAngle = -reversed.zAngle;
    return QhlGetRotationTransform(&reversed, out);
}

kStatus QhlSurfaceRegionXatY(const QhlRect3d32s& rect, const kPoint64f (&corners)[4], k64f s1, k64f s2,
                             kBool axisAligned, int row, int* first, int* count)
{
    ScanRow(rect, corners, s1, s2, axisAligned, row, 0, 0, first, count);
    return kOK;
}

kStatus QhlSurfaceRegionXatY(const QhlRect3d32s* rect, const kPoint64f* corners, int cornerCount, k64f s1, k64f s2,
                             kBool axisAligned, int row, int* first, int* count)
{
    if (cornerCount != 4 || !corners)
    {
        *first = rect->x;
        *count = 0;
        return kOK;
    }
    kPoint64f copy[4] = {corners[0], corners[1], corners[2], corners[3]};
    return QhlSurfaceRegionXatY(*rect, copy, s1, s2, axisAligned, row, first, count);
}

kStatus QhlAnchorSurfaceRegionRLE0(const QhlInputData* data, const QdkRegion3d64f* region, int* zStart, int* zEnd,
                                   kArrayList* runs)
{
    QdkRegion3d64f copy = *region;
    Scan scan;
    NullCorners(&scan);

    if (!(std::fabs(copy.zAngle) < 0.001))
    {
        kPoint3d64f p[4] = {{copy.x, copy.y, copy.z},
                            {copy.x + copy.width, copy.y, copy.z},
                            {copy.x + copy.width, copy.y + copy.length, copy.z},
                            {copy.x, copy.y + copy.length, copy.z}};
        kW3dTransform3d turn;
        QhlGetRotationTransform(&copy, &turn);
        kStatus status = kW3dTransform3d_ApplyNPoint3d64f(&turn, p, 4, p);
        if (status != kOK) return status;

        k64f minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
        for (const kPoint3d64f& v : p)
        {
            minX = std::min(minX, v.x);
            maxX = std::max(maxX, v.x);
            minY = std::min(minY, v.y);
            maxY = std::max(maxY, v.y);
        }
        copy.x = minX;
        copy.y = minY;
        copy.width = maxX - minX;
        copy.length = maxY - minY;
        copy.zAngle = 0;

        kPoint64f q[4];
        for (int i = 0; i < 4; ++i) q[i] = ToPixel(data, p[i].x, p[i].y);
        scan = PrepareScan(q);
    }

    QhlRect3d32s rect;
    QhlGetRegionPixelWithEPS(data, kTRUE, &copy, &rect, &kRunEps);
    if (zStart) *zStart = rect.z;
    if (zEnd) *zEnd = ToK32s(static_cast<k64s>(rect.z) + rect.height);
    if (!runs) return kOK;

    kStatus status;
    if (*runs)
    {
        // Items of another size would be over- or under-read by the appends.
        if (kArrayList_ItemType(*runs) != kBytes_GetType(sizeof(QhlRegionRun))) return kERROR_MISMATCH;
        status = kArrayList_Purge(*runs);
    }
    else status = kArrayList_Construct(runs, kBytes_GetType(sizeof(QhlRegionRun)), 1024, kNULL);
    if (status != kOK) return status;

    return AppendRuns(*runs, rect, scan, RegionTolerance(data));
}

kStatus QhlAnchorSurfaceRegionRLE(kObject tool, const QhlInputData* data, const QdkRegion3d64f* region,
                                  kBool alreadyAnchored, int* zStart, int* zEnd, kArrayList* runs)
{
    QdkRegion3d64f anchored = *region;
    if (!alreadyAnchored)
    {
        kStatus status = QdkTool_AnchorSurfaceRegion(tool, region, &anchored);
        if (status != kOK) return status;
    }
    return QhlAnchorSurfaceRegionRLE0(data, &anchored, zStart, zEnd, runs);
}

void QhlRLEGiven4Points(const QhlInputData* data, const kPoint64f* points, kArrayList* runs, kAlloc allocator)
{
    if (!runs) return;
    if (*runs && kArrayList_ItemType(*runs) != kBytes_GetType(sizeof(QhlRegionRun))) QoThrow(kERROR_MISMATCH);
    if (!data || !points) QoThrow(kERROR_PARAMETER);

    k64f minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (int i = 1; i < 4; ++i)
    {
        minX = std::min(minX, points[i].x);
        maxX = std::max(maxX, points[i].x);
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    QdkRegion3d64f box = {minX, minY, 0, maxX - minX, maxY - minY, 0, 0};
    QhlRect3d32s rect;
    QhlGetRegionPixelWithEPS(data, kTRUE, &box, &rect, &kRunEps);

    kPoint64f q[4];
    for (int i = 0; i < 4; ++i) q[i] = ToPixel(data, points[i].x, points[i].y);
    Scan scan = PrepareScan(q);

    kStatus status;
    if (*runs) status = kArrayList_Purge(*runs);
    else
        status = kArrayList_Construct(runs, kBytes_GetType(sizeof(QhlRegionRun)),
                                      static_cast<kSize>(std::max<k32s>(rect.length, 0)), allocator);
    if (status != kOK) QoThrow(status);

    status = AppendRuns(*runs, rect, scan, RegionTolerance(data));
    if (status != kOK) QoThrow(status);
}

void QhlGetSensorAlignment(kAlloc allocator, kPoint3d64f* offsets, kPoint3d64f* angles)
{
    static const char* const paths[6] = {"Transform/Devices/Device/X",      "Transform/Devices/Device/Y",
                                         "Transform/Devices/Device/Z",      "Transform/Devices/Device/XAngle",
                                         "Transform/Devices/Device/YAngle", "Transform/Devices/Device/ZAngle"};
    k64f values[6] = {kNull64f, kNull64f, kNull64f, kNull64f, kNull64f, kNull64f};
    QdkFileContent content = kNULL;
    kXml xml = kNULL;

    try
    {
        QoTest(QdkFile_Read("_live.tfm", &content));
        QoTest(kXml_LoadBytes(&xml, QdkFileContent_Data(content), QdkFileContent_Size(content), allocator));
        k64f read[6];
        for (int i = 0; i < 6; ++i) QoTest(kXml_Child64f(xml, kNULL, paths[i], &read[i]));
        for (int i = 0; i < 6; ++i) values[i] = read[i];
    }
    catch (const Qo::Exception&)
    {
        // All or nothing: a partly readable alignment is no alignment.
        for (k64f& value : values) value = kNull64f;
    }
    kObject_Destroy(xml);
    kObject_Destroy(content);

    if (offsets) *offsets = kPoint3d64f{values[0], values[1], values[2]};
    if (angles) *angles = kPoint3d64f{values[3], values[4], values[5]};
}
