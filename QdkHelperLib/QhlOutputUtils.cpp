#define QO_SOURCE_PATH "QdkHelperLib/QhlOutputUtils"

#include <QdkHelperLib/QhlOutputUtils.h>

#include <QdkHelperLib/QhlGraphicUtils.h>
#include <QdkHelperLib/QhlPointUtils.h>
#include <QdkHelperLib/QhlStatsUtils.h>

#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkTool.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolInput.h>
#include <Qdk/QdkToolOutput.h>
#include <Qv/QvDataMsg.h>
#include <Qv/QvGenericMsg.h>
#include <Qv/QvMeasureMsg.h>
#include <Qv/QvProfileMsg.h>
#include <Qv/QvSurfaceMsg.h>
#include <kApi/kArray1.h>
#include <kApi/kArray2.h>
#include <kApi/kArrayList.h>
#include <kApi/kObject.h>
#include <kApi/kString.h>

#include <cmath>

namespace
{
const k8u kValid = 0;
const k8u kMissing = 2;
const k32u kYellow = 0xFFFFFF00u;
const k32u kCyan = 0xFF00FFFFu;
const k32u kBlue = 0xFF0000FFu;
const k32u kLightBlue = 0xFFADD8E6u;
const k32u kGreen = 0xFF008000u;
const k64f kPi = 3.14159265358979323846;
const kChar* const kSelectionKey = "Selection";

bool IsNull(k64f value)
{
    return value == k64F_NULL;
}

kPoint3d32f To32(k64f x, k64f y, k64f z)
{
    kPoint3d32f p;
    QhlConvert3dPoint64to3dPoint32(&p, kPoint3d64f{x, y, z});
    return p;
}

/* index below the measurement count (unsigned, so -1 fails) and that measurement enabled. */
bool IsEnabled(QdkTool tool, int index)
{
    QdkToolCfg config = QdkTool_Config(tool);
    if (static_cast<kSize>(static_cast<k32u>(index)) >= QdkToolCfg_MeasurementCount(config)) return false;
    return QdkMeasurementCfg_Enabled(QdkToolCfg_MeasurementAt(config, static_cast<kSize>(index))) != kFALSE;
}

/* One more reference without a call that could fail. */
void RaiseReference(QdkGraphic graphic)
{
    // A null graphic (no drawing) has no reference to raise.
    if (graphic) xkAtomic32s_IncrementImpl(&xkObject_Header(graphic)->refCount);
}

/* The result after the output took the graphic: if it fails, the caller gets a reference back, so
 * that a failure always leaves the caller with one. */
kStatus SendAfterHandOver(QdkToolOutput output, int index, k64f value, k8u decision, QdkGraphic graphic)
{
    kStatus status = QdkToolOutput_SetResult(output, index, value, decision);
    if (status != kOK) RaiseReference(graphic);
    return status;
}

kStatus AddLineSet(kAlloc alloc, QdkGraphic graphic, k32f width, k32u colour, const kPoint3d32f* points, kSize count)
{
    QdkGraphicLineSet set = kNULL;
    kStatus status = QdkGraphicLineSet_Construct(&set, width, colour, points, count, alloc);
    if (status != kOK) return status;
    status = QdkGraphic_AddLineSet(graphic, set);
    if (status != kOK) kObject_Destroy(set);
    return status;
}

/* The full circle of QhlOutputValueAndCircle. */
struct CircleRing
{
    kPoint3d64f centre;
    k64f radius;
};

/* The family whose caller hands its graphic over; `ring` adds the circle. */
kStatus SendWithGuideLines(QdkTool tool, QdkGraphic graphic, int index, k64f value, int type, int valid,
                           const QdkRegion3d64f* region, kPoint3d64f point, QdkToolOutput output, const CircleRing* ring)
{
    if (index == -1) return kOK;

    kStatus status;
    if (!valid)
    {
        status = QdkToolOutput_SetRendering(output, index, graphic);
        if (status != kOK) return status;
        return SendAfterHandOver(output, index, k64F_NULL, kMissing, graphic);
    }

    status = QhlGraphicAddMeasurementLines(tool, graphic, type, &point, value, region);
    if (!ring && status != kOK) return status;

    if (ring)
    {
        kArrayList circle = QhlCreateCircleLines(tool, ring->centre, ring->radius, 0, 0);
        if (circle)
        {
            status = QhlGraphicAddLines(tool, graphic, 0, 2.0f, kCyan, circle);
            kObject_Destroy(circle);
            if (status != kOK) return status;
        }
    }

    status = QdkToolOutput_SetRendering(output, index, graphic);
    if (status != kOK) return status;
    if (IsNull(value)) return SendAfterHandOver(output, index, k64F_NULL, kMissing, graphic);
    return SendAfterHandOver(output, index, value, kValid, graphic);
}

/* Whether the array is a kArray2 of that item type. */
bool IsArray2Of(kArray2 array, kType type)
{
    return array && kObject_Is(array, kTypeOf(kArray2)) && kArray2_ItemType(array) == type;
}

typedef kStatus (*InitSurfaceFx)(QdkToolOutput, k32s, kSize, kSize, kObject*);

kStatus SendSurface(bool raw, void* inputItem, QdkToolOutput output, int index, kArray2 points, kArray2 intensity,
                    const kPoint3d64f* offset, const kPoint3d64f* scale, void* sourceMsg)
{
    InitSurfaceFx init = raw ? QdkToolOutput_InitRawSurfaceAt : QdkToolOutput_InitSurfaceAt;
    kType pointType = raw ? kTypeOf(kPoint3d16s) : kTypeOf(k16s);
    kObject message = kNULL;
    kStatus status;

    if (!IsArray2Of(points, pointType))
    {
        status = init(output, index, 2, 2, &message);
        if (status != kOK) return status;
        // An output that is not sent needs no placeholder.
        if (!message) return kOK;
        status = QhlSendNullSurface(message);
        return status == kOK ? 0 : status;
    }
    if (!offset || !scale) return kERROR_PARAMETER;

    status = init(output, index, kArray2_Length(points, 1), kArray2_Length(points, 0), &message);
    if (status != kOK) return status;
    if (!message) return kOK;

    kPoint3d64f adjusted = *offset;
    if (sourceMsg)
    {
        status = QvDataMsg_CopyPose(message, sourceMsg);
        if (status != kOK) return status;
        adjusted = QhlAdjustOffsetForPose(inputItem, sourceMsg, &adjusted);
        status = QvSurfaceMsg_SetFrameOfReference(message, QvSurfaceMsg_FrameOfReference(sourceMsg));
        if (status != kOK) return status;
    }
    status = QvSurfaceMsg_SetOffset(message, &adjusted);
    if (status != kOK) return status;
    status = QvSurfaceMsg_SetScale(message, scale);
    if (status != kOK) return status;
    status = QvSurfaceMsg_SetPointsArray(message, points);
    if (status != kOK) return status;

    if (IsArray2Of(intensity, kTypeOf(k8u)))
    {
        status = QvSurfaceMsg_AllocateIntensity(message);
        if (status != kOK) return status;
        status = QvSurfaceMsg_SetIntensityArray(message, intensity);
        if (status != kOK) return status;
    }
    return kOK;
}
}

/* ---- values ------------------------------------------------------------------------------------- */

kStatus QhlOutputValue(QdkTool tool, int index, k64f value, int valid, QdkToolOutput output)
{
    (void)tool;
    if (index == -1) return kOK;
    if (!valid || IsNull(value)) return QdkToolOutput_SetResult(output, index, k64F_NULL, kMissing);
    return QdkToolOutput_SetResult(output, index, value, kValid);
}

kStatus QhlOutputValueWithConfigCheck(QdkTool tool, int index, k64f value, int valid, QdkToolOutput output)
{
    if (!IsEnabled(tool, index)) return kOK;
    return QhlOutputValue(tool, index, value, valid, output);
}

kStatus QhlOutputAllValues(QdkTool tool, QdkToolOutput output, k64f value, k8u decision)
{
    QdkToolCfg config = QdkTool_Config(tool);
    for (kSize i = 0; i < QdkToolCfg_MeasurementCount(config); ++i)
    {
        if (!QdkMeasurementCfg_Enabled(QdkToolCfg_MeasurementAt(config, i))) continue;
        kStatus status = QdkToolOutput_SetResult(output, static_cast<k32s>(i), value, decision);
        if (status != kOK) return status;
    }
    return kOK;
}

kStatus QhlSetResultOnPoint(QdkToolOutput output, int index, k64f value, k8u decision, const kPoint3d64f* position)
{
    kObject message = kNULL;
    kStatus status = QdkToolOutput_InitMeasurementAt(output, index, &message);
    if (status != kOK) return status;
    if (!message) return kOK;
    status = QvMeasureMsg_SetStatus(message, decision);
    if (status != kOK) return status;
    if (!IsNull(value))
    {
        status = QvMeasureMsg_SetValue(message, value);
        if (status != kOK) return status;
    }
    if (position) QvMeasureMsg_SetResultPosition(message, position);
    return kOK;
}

kStatus QhlSetResultOnPointWithConfigCheck(QdkTool tool, QdkToolOutput output, int index, k64f value, k8u decision,
                                           const kPoint3d64f* position)
{
    if (!IsEnabled(tool, index)) return kOK;
    return QhlSetResultOnPoint(output, index, value, decision, position);
}

/* ---- values with a rendering ------------------------------------------------------------------ */

kStatus QhlOutputValueAndGraphics(QdkTool tool, int index, k64f value, int valid, QdkGraphic graphic, QdkToolOutput output)
{
    if (index == -1) return kERROR_PARAMETER;
    if (!IsEnabled(tool, index)) return kOK;
    kStatus status = QhlOutputValue(tool, index, value, valid, output);
    if (status != kOK) return status;
    status = QdkToolOutput_SetRendering(output, index, graphic);
    if (status != kOK) return status;
    RaiseReference(graphic);
    return kOK;
}

kStatus QhlOutputValueAndLine(QdkTool tool, QdkGraphic graphic, int index, k64f value, int type, int valid,
                              const QdkRegion3d64f* region, QdkToolOutput output)
{
    if (index == -1) return kOK;
    if (!valid) return QdkToolOutput_SetResult(output, index, 0.0, kMissing);
    // A null value is neither drawn (it lies at infinity) nor sent as valid.
    if (IsNull(value)) return QdkToolOutput_SetResult(output, index, k64F_NULL, kMissing);

    if (region && (type == 1 || type == 2))
    {
        const QdkRegion3d64f& r = *region;
        const kPoint3d32f a = type == 1 ? To32(value, r.y, 0) : To32(r.x, value, 0);
        const kPoint3d32f b = type == 1 ? To32(value, r.y + r.length, 0) : To32(r.x + r.width, value, 0);
        kArrayList list = kNULL;
        kStatus status = kArrayList_Construct(&list, kTypeOf(kPoint3d32f), 2, kObject_Alloc(tool));
        if (status != kOK) return status;
        status = kArrayList_Add(list, &a);
        if (status == kOK) status = kArrayList_Add(list, &b);
        if (status == kOK)
        {
            status = AddLineSet(kObject_Alloc(tool), graphic, 2.0f, kYellow,
                                static_cast<const kPoint3d32f*>(kArrayList_Data(list)), kArrayList_Count(list));
        }
        kObject_Destroy(list);
        if (status != kOK) return status;
    }
    return QdkToolOutput_SetResult(output, index, value, kValid);
}

kStatus QhlOutputValueAndPoints(QdkTool tool, int index, k64f value, int unused, kArrayList pointsA, kArrayList pointsB,
                                kArrayList linesA, kArrayList linesB, kArrayList linesC, kArrayList linesD, kArrayList linesE,
                                kPlane3d64f unusedRecord, kArrayList thickLinesA, kArrayList thickLinesB, QdkToolOutput output)
{
    (void)unused;
    (void)unusedRecord;
    if (index == -1) return kOK;

    QdkGraphic graphic = kNULL;
    kStatus status = QdkGraphic_Construct(&graphic, kObject_Alloc(tool));
    if (status != kOK) return status;

    struct Drawing
    {
        kArrayList list;
        bool lines;
        k32f size;
        k32u colour;
    };
    const Drawing drawings[] = {
        {pointsA, false, 2.0f, kBlue},     {pointsB, false, 2.0f, kBlue},    {linesA, true, 3.0f, kBlue},
        {linesB, true, 3.0f, kBlue},       {linesC, true, 3.0f, kBlue},      {linesD, true, 3.0f, kBlue},
        {linesE, true, 3.0f, kBlue},       {thickLinesA, true, 4.0f, kLightBlue}, {thickLinesB, true, 4.0f, kLightBlue},
    };
    for (const Drawing& d : drawings)
    {
        if (!d.list) continue;
        status = d.lines ? QhlGraphicAddLines(tool, graphic, index, d.size, d.colour, d.list)
                         : QhlGraphicAddPoints(tool, graphic, index, d.size, d.colour, d.list);
        if (status != kOK)
        {
            kObject_Destroy(graphic);
            return status;
        }
    }

    status = QdkToolOutput_SetRendering(output, index, graphic);
    if (status != kOK)
    {
        kObject_Destroy(graphic);
        return status;
    }
    if (value > 0) return QdkToolOutput_SetResult(output, index, value, kValid);
    return QdkToolOutput_SetResult(output, index, k64F_NULL, kMissing);
}

kStatus QhlOutputValueAndPlane(QdkTool tool, int index, k64f value, const QdkRegion3d64f* region, kPlane3d64f plane,
                               QdkToolOutput output)
{
    if (index == -1) return kOK;

    QdkGraphic graphic = kNULL;
    kStatus status = QdkGraphic_Construct(&graphic, kObject_Alloc(tool));
    if (status != kOK) return status;

    if (region)
    {
        const k64f x0 = region->x, x1 = region->x + region->width;
        const k64f y0 = region->y, y1 = region->y + region->length;
        // The outline, then both diagonals.
        kPoint3d32f points[8] = {To32(x0, y0, 0), To32(x1, y0, 0), To32(x1, y1, 0), To32(x0, y1, 0),
                                 To32(x0, y0, 0), To32(x1, y1, 0), To32(x0, y1, 0), To32(x1, y0, 0)};
        for (kPoint3d32f& p : points) QhlPlaneVerticalIntersect32(plane, &p);
        status = AddLineSet(kObject_Alloc(tool), graphic, 2.0f, kGreen, points, 8);
        if (status != kOK)
        {
            kObject_Destroy(graphic);
            return status;
        }
    }

    status = QdkToolOutput_SetRendering(output, index, graphic);
    if (status != kOK)
    {
        kObject_Destroy(graphic);
        return status;
    }
    if (IsNull(value)) return QdkToolOutput_SetResult(output, index, k64F_NULL, kMissing);
    return QdkToolOutput_SetResult(output, index, value, kValid);
}

kStatus QhlOutputValueAndPoint(QdkTool tool, QdkGraphic graphic, int index, k64f value, int type, int valid,
                               const QdkRegion3d64f* region, kPoint3d64f point, QdkToolOutput output)
{
    return SendWithGuideLines(tool, graphic, index, value, type, valid, region, point, output, nullptr);
}

kStatus QhlOutputValueAndPointAdvanced(QdkTool tool, QdkGraphic graphic, int index, k64f value, int type, int valid,
                                       const QdkRegion3d64f* region, kPoint3d64f point, QdkToolOutput output, int drawPoint)
{
    if (index != -1 && valid && drawPoint)
    {
        kStatus status = QhlGraphicAddPoint(tool, graphic, index, 3.0f, kYellow, point);
        if (status != kOK) return status;
    }
    return SendWithGuideLines(tool, graphic, index, value, type, valid, region, point, output, nullptr);
}

kStatus QhlOutputValueAndCircle(QdkTool tool, QdkGraphic graphic, int index, k64f value, int type, int valid,
                                const QdkRegion3d64f* region, kPoint3d64f centre, k64f radius, QdkToolOutput output)
{
    const CircleRing ring = {centre, radius};
    return SendWithGuideLines(tool, graphic, index, value, type, valid, region, centre, output, &ring);
}

kStatus QhlOutputValueAndRotatedRect(QdkTool tool, int index, k64f value, int valid, const QhlRotatedRect32f* rect,
                                     k32u colour, QdkToolOutput output)
{
    if (index == -1) return kOK;

    QdkGraphic graphic = kNULL;
    kStatus status = QdkGraphic_Construct(&graphic, kObject_Alloc(tool));
    if (status != kOK) return status;

    if (rect)
    {
        const k64f a = rect->angle * kPi / 180.0;
        const k64f c = std::cos(a), s = std::sin(a);
        const k64f hw = rect->width / 2.0, hh = rect->height / 2.0;
        const k64f corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
        kPoint3d32f points[5];
        for (int i = 0; i < 5; ++i)
        {
            const k64f* d = corners[i % 4];
            points[i] = To32(rect->centerX + c * d[0] - s * d[1], rect->centerY + s * d[0] + c * d[1], 0);
        }
        status = AddLineSet(kObject_Alloc(tool), graphic, 2.0f, colour, points, 5);
        if (status != kOK)
        {
            kObject_Destroy(graphic);
            return status;
        }
    }

    status = QhlOutputValueAndGraphics(tool, index, value, valid, graphic, output);
    kObject_Destroy(graphic);
    return status;
}

kStatus QhlOutputValueAndLabel(QdkTool tool, int index, k64f value, int valid, const kChar* text,
                               const kPoint3d64f* position, QdkToolOutput output)
{
    if (!IsEnabled(tool, index)) return kOK;

    QdkGraphic graphic = kNULL;
    kStatus status = QdkGraphic_Construct(&graphic, kObject_Alloc(tool));
    if (status != kOK) return status;

    if (position)
    {
        QdkGraphicLabel label = kNULL;
        status = QdkGraphicLabel_Construct(&label, kObject_Alloc(tool));
        if (status == kOK) status = QdkGraphicLabel_SetText(label, text ? text : "");
        if (status == kOK) status = QdkGraphicLabel_SetPosition(label, position);
        if (status == kOK) status = QdkGraphic_AddLabel(graphic, label);
        if (status != kOK)
        {
            kObject_Destroy(label);
            kObject_Destroy(graphic);
            return status;
        }
    }

    status = QdkToolOutput_SetRendering(output, index, graphic);
    if (status != kOK)
    {
        kObject_Destroy(graphic);
        return status;
    }
    if (valid && !IsNull(value)) return QdkToolOutput_SetResult(output, index, value, kValid);
    return QdkToolOutput_SetResult(output, index, k64F_NULL, kMissing);
}

/* ---- generated data --------------------------------------------------------------------------- */

kPoint3d64f QhlAdjustOffsetForPose(void* inputItem, void* dataMsg, const kPoint3d64f* offset)
{
    kPoint3d64f result = offset ? *offset : kPoint3d64f{0, 0, 0};
    if (!inputItem) return result;
    const kPoint3d64f* itemOffset = QdkInputItem_Offset(inputItem);
    if (!itemOffset) return result;
    kPoint3d64f messageOffset = QvDataMsg_Offset(dataMsg);
    result.x += messageOffset.x - itemOffset->x;
    result.y += messageOffset.y - itemOffset->y;
    return result;
}

kStatus QhlSendNullSurface(void* surfaceMsg)
{
    if (!surfaceMsg) return kERROR_PARAMETER;

    kType pointType = QvSurfaceMsg_PointType(surfaceMsg);
    kArray2 array = kNULL;
    kStatus status = kArray2_Construct(&array, pointType, 2, 2, kNULL);
    if (status != kOK) return status;

    if (pointType == kTypeOf(k16s))
    {
        k16s* heights = static_cast<k16s*>(kArray2_Data(array));
        for (int i = 0; i < 4; ++i) heights[i] = k16S_NULL;
    }
    else if (pointType == kTypeOf(kPoint3d16s))
    {
        kPoint3d16s* points = static_cast<kPoint3d16s*>(kArray2_Data(array));
        for (int i = 0; i < 4; ++i) points[i] = kPoint3d16s{0, 0, k16S_NULL};
    }
    else
    {
        kObject_Destroy(array);
        return kERROR_PARAMETER;
    }

    const kPoint3d64f zero = {0, 0, 0};
    const kPoint3d64f one = {1, 1, 1};
    status = QvSurfaceMsg_CopyPointsArray(surfaceMsg, array);
    if (status == kOK) status = QvSurfaceMsg_SetOffset(surfaceMsg, &zero);
    if (status == kOK) status = QvSurfaceMsg_SetScale(surfaceMsg, &one);
    kObject_Destroy(array);
    return status;
}

kStatus QhlCreateSurface(void* inputItem, QdkToolOutput output, int index, kArray2 points, const kPoint3d64f* offset,
                         const kPoint3d64f* scale, void* sourceMsg)
{
    return SendSurface(false, inputItem, output, index, points, kNULL, offset, scale, sourceMsg);
}

kStatus QhlCreateSurfaceAndIntensity(void* inputItem, QdkToolOutput output, int index, kArray2 points, kArray2 intensity,
                                     const kPoint3d64f* offset, const kPoint3d64f* scale, void* sourceMsg)
{
    return SendSurface(false, inputItem, output, index, points, intensity, offset, scale, sourceMsg);
}

kStatus QhlCreateRawSurfaceAndIntensity(void* inputItem, QdkToolOutput output, int index, kArray2 points, kArray2 intensity,
                                        const kPoint3d64f* offset, const kPoint3d64f* scale, void* sourceMsg)
{
    return SendSurface(true, inputItem, output, index, points, intensity, offset, scale, sourceMsg);
}

kStatus QhlCreateProfileAndIntensity(void* inputItem, QdkToolOutput output, int index, kArray1 points, kArray1 intensity,
                                     const kPoint3d64f* offset, const kPoint3d64f* scale, void* sourceMsg)
{
    (void)inputItem;
    kObject message = kNULL;
    kStatus status;

    kType pointType = points && kObject_Is(points, kTypeOf(kArray1)) ? kArray1_ItemType(points) : kNULL;
    if (pointType != kTypeOf(k16s) && pointType != kTypeOf(kPoint16s))
    {
        status = QdkToolOutput_InitProfileAt(output, index, 0, &message);
        if (status != kOK) return status;
        if (sourceMsg && message)
        {
            status = QvDataMsg_CopyPose(message, sourceMsg);
            if (status != kOK) return status;
        }
        return kOK;
    }
    if (!offset || !scale) return kERROR_PARAMETER;

    status = QdkToolOutput_InitProfileAt(output, index, kArray1_Length(points), &message);
    if (status != kOK) return status;
    if (!message) return kOK;
    if (QvProfileMsg_PointType(message) != pointType) return kERROR_FORMAT;

    status = QvProfileMsg_SetPointsArray(message, points);
    if (status != kOK) return status;
    status = QvProfileMsg_SetOffset(message, offset);
    if (status != kOK) return status;
    status = QvProfileMsg_SetScale(message, scale);
    if (status != kOK) return status;
    if (intensity)
    {
        status = QvProfileMsg_CopyIntensityArray(message, intensity);
        if (status != kOK) return status;
    }
    return kOK;
}

kStatus QhlCreateProfile(void* inputItem, QdkToolOutput output, int index, kArray1 points, const kPoint3d64f* offset,
                         const kPoint3d64f* scale, void* sourceMsg)
{
    return QhlCreateProfileAndIntensity(inputItem, output, index, points, kNULL, offset, scale, sourceMsg);
}

kStatus QhlSendOutputString(QdkTool tool, int index, const kChar* text, QdkToolOutput output)
{
    QdkToolCfg config = QdkTool_Config(tool);
    if (static_cast<kSize>(static_cast<k32u>(index)) >= QdkToolCfg_OutputCount(config)) return kERROR_PARAMETER;
    if (!QdkToolDataOutputCfg_Enabled(QdkToolCfg_OutputAt(config, static_cast<kSize>(index)))) return kOK;

    kObject message = kNULL;
    if (!text)
    {
        kStatus status = QdkToolOutput_InitGenericDataAt(output, index, 0, 0, &message);
        return status == kOK ? 0 : status;
    }
    kSize size = kStrLength(text) + 1;
    kStatus status = QdkToolOutput_InitGenericDataAt(output, index, 0, size, &message);
    if (status != kOK) return status;
    if (!message) return kOK;
    return QvGenericMsg_SetBuffer(message, text);
}

/* ---- control parameter "Selection" ------------------------------------------------------------ */

kStatus QhlControlOutputs_Describe(QdkToolInfo toolInfo)
{
    const k32s custom = 0;
    QdkParamInfo info = kNULL;
    kStatus status = QdkToolInfo_AddParam(toolInfo, QDK_PARAM_TYPE_INT, kSelectionKey, "Selection", &custom, &info);
    if (status == kOK) status = QdkParamInfo_AddOptionInt(info, 0, "Custom");
    if (status == kOK) status = QdkParamInfo_AddOptionInt(info, 1, "Enable All");
    if (status == kOK) status = QdkParamInfo_AddOptionInt(info, 2, "Disable All");
    if (status == kOK) status = QdkParamInfo_SetIsOptional(info, kTRUE);
    return status;
}

kStatus QhlControlOutputs_UpdateConfig(QdkToolCfg toolConfig)
{
    QdkParam selection = QdkParams_Find(QdkToolCfg_Parameters(toolConfig), kSelectionKey);
    k32s choice = QdkParam_AsInt(selection);
    if (choice == 1 || choice == 2)
    {
        for (kSize i = 0; i < QdkToolCfg_MeasurementCount(toolConfig); ++i)
        {
            kStatus status = QdkMeasurementCfg_SetEnabled(QdkToolCfg_MeasurementAt(toolConfig, i), choice == 1 ? kTRUE : kFALSE);
            if (status != kOK) return status;
        }
    }
    // The choice acts once and shows "Custom" again.
    return QdkParam_SetInt(selection, 0);
}
