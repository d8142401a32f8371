#define QO_SOURCE_PATH "QdkHelperLib/QhlFlexibleRegionUniformSurface"

#include <QdkHelperLib/QhlFlexibleRegionUniformSurface.h>
#include <QdkHelperLib/QhlFlexibleRegionRecord.h>
#include <QdkHelperLib/QhlParametersUtils.h>
#include <QdkHelperLib/QhlQvlRelatedUtils.h>
#include <QdkHelperLib/QhlStatsUtils.h>
#include <QdkVisionLib/Filter/Filter.h>
#include <QdkVisionLib/Geometry/Geometry.h>

#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkTool.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolInput.h>
#include <Qv/QvSurfaceMsg.h>
#include <Qo/QoException.h>
#include <kApi/kArray1.h>
#include <kApi/kArray2.h>
#include <kApi/kString.h>

#include <algorithm>
#include <cstdint>

QhlFlexibleRegionUniformSurfaceCustomizedParams::QhlFlexibleRegionUniformSurfaceCustomizedParams()
    : QhlFlexibleRegionCustomizedParams(),
      enableZAngle(1),
      maskSource{"MaskSource", "Mask Source"},
      highIntensityThreshold{"HighIntensityThreshold", "High Threshold"},
      lowIntensityThreshold{"LowIntensityThreshold", "Low Threshold"}
{
}

void QhlAlignOneRegionVariables(QhlFlexibleRegionUniformSurfaceCustomizedParams* params)
{
    if (params && params->singleRegion) params->maxRegionCount = 1;
}

/* ---- run record ------------------------------------------------------------------------------ */

void QhlFlexibleRegionUniformSurfaceInOut::Clear()
{
    // Swapped rather than cleared, so that no storage outlives a release.
    std::vector<QhlFlexibleRegionUniformSurfaceParamInfo>().swap(regions);
    std::vector<QhlFlexibleRegionSpecParamInfo>().swap(specificParams);
}

int QhlFlexibleRegionUniformSurfaceInOut::GetInputCount() const
{
    return inputCount;
}

void QhlFlexibleRegionUniformSurfaceInOut::SetInputCount(int count)
{
    inputCount = count;
}

unsigned int QhlFlexibleRegionUniformSurfaceInOut::GetRegionCount() const
{
    return (unsigned int)regions.size();
}

const QhlFlexibleRegionUniformSurfaceParamInfo& QhlFlexibleRegionUniformSurfaceInOut::GetGeneralParam(unsigned int i) const
{
    if (i >= regions.size()) QoThrow(kERROR_PARAMETER);
    return regions[i];
}

void QhlFlexibleRegionUniformSurfaceInOut::SetGeneralParam(unsigned int i, const QhlFlexibleRegionUniformSurfaceParamInfo& record)
{
    if (i >= regions.size()) QoThrow(kERROR_PARAMETER);
    regions[i] = record;
}

void QhlFlexibleRegionUniformSurfaceInOut::AddGeneralParam(const QhlFlexibleRegionUniformSurfaceParamInfo& record)
{
    regions.push_back(record);
}

void QhlFlexibleRegionUniformSurfaceInOut::AddGeneralParam(QhlFlexibleRegionUniformSurfaceParamInfo&& record)
{
    regions.push_back(record);
}

unsigned int QhlFlexibleRegionUniformSurfaceInOut::GetSpecificParamCount() const
{
    return (unsigned int)specificParams.size();
}

const QhlFlexibleRegionSpecParamInfo& QhlFlexibleRegionUniformSurfaceInOut::GetSpecificParam(unsigned int i) const
{
    if (i >= specificParams.size()) QoThrow(kERROR_PARAMETER);
    return specificParams[i];
}

void QhlFlexibleRegionUniformSurfaceInOut::GetSpecificParam(unsigned int i, void* dest) const
{
    if (!dest) return;
    if (i >= specificParams.size()) QoThrow(kERROR_PARAMETER);
    QoTest(QhlFlexibleRegionRecord::CopySpecificValues(specificParams[i], regions.size(), dest));
}

void QhlFlexibleRegionUniformSurfaceInOut::SetSpecificParam(unsigned int i, const QhlFlexibleRegionSpecParamInfo& entry)
{
    if (i >= specificParams.size()) QoThrow(kERROR_PARAMETER);
    QoTest(QhlFlexibleRegionRecord::ReplaceSpecificParam(specificParams[i], entry));
}

void QhlFlexibleRegionUniformSurfaceInOut::AddSpecificParam(const QhlFlexibleRegionSpecParamInfo& entry)
{
    specificParams.push_back(entry);
}

void QhlFlexibleRegionUniformSurfaceInOut::AddSpecificParam(QhlFlexibleRegionSpecParamInfo&& entry)
{
    specificParams.push_back(entry);
}

void QhlFlexibleRegionUniformSurfaceInOut::UpdateZRangeWithAnchor(unsigned int i, double dz)
{
    if (i >= regions.size()) QoThrow(kERROR_PARAMETER);
    QhlFlexibleRegionUniformSurfaceParamInfo& record = regions[i];
    const double null = Qvl::GetNull<double>();
    if (record.zMin != null && record.zMax != null && dz != null)
    {
        record.anchoredZMin = record.zMin + dz;
        record.anchoredZMax = record.zMax + dz;
    }
    else
    {
        record.anchoredZMin = record.zMin;
        record.anchoredZMax = record.zMax;
    }
}

/* ---- entry points ---------------------------------------------------------------------------- */

namespace
{
/* Throws for a failing status under the entry point's name. */
#define FlexTest(FUNCTION, EXPR)                                                                \
    do                                                                                          \
    {                                                                                           \
        kStatus flexStatus_ = (EXPR);                                                           \
        if (flexStatus_ != kOK) throw Qo::Exception(__LINE__, QO_SOURCE_PATH, flexStatus_, FUNCTION); \
    } while (0)

#define FlexThrow(FUNCTION, STATUS) throw Qo::Exception(__LINE__, QO_SOURCE_PATH, (STATUS), FUNCTION)

typedef QhlFlexibleRegionUniformSurfaceCustomizedParams Params;
typedef QhlFlexibleRegionUniformSurfaceParamInfo Record;

void Customize(Params& params, void (*callback)(QhlFlexibleRegionUniformSurfaceCustomizedParams*))
{
    if (callback) callback(&params);
    QhlAlignOneRegionVariables(&params);
}

const QdkRegion3d64f declaredRegion = {-2.0, -2.0, -2.0, 4.0, 4.0, 4.0, 0.0};
const QdkRegion3d64f missingRegion = {-5.0, -5.0, -5.0, 10.0, 10.0, 10.0, 0.0};

QdkParamInfo AddParam(const char* fn, void* toolInfo, QdkParamType type, const char* name, const char* label,
                      const void* defaultValue)
{
    QdkParamInfo info = kNULL;
    FlexTest(fn, QdkToolInfo_AddParam(toolInfo, type, name, label, defaultValue, &info));
    return info;
}

/* Declares the tool's extra parameter for region r. */
void DeclareCustom(const char* fn, void* toolInfo, const Params& params, const QhlFlexibleRegionCustomParam& custom, int r)
{
    char name[xqhl::NameCapacity];
    char label[xqhl::NameCapacity];
    FlexTest(fn, xqhl::FlexibleRegionCustomName(params, custom, r, name));
    FlexTest(fn, xqhl::FlexibleRegionCustomLabel(params, custom, r, label));

    QdkParamInfo info = kNULL;
    switch (custom.kind)
    {
    case 0:
        info = AddParam(fn, toolInfo, QDK_PARAM_TYPE_FLOAT, name, label, &custom.defaultFloat);
        if (custom.minFloat != -DBL_MAX) FlexTest(fn, QdkParamInfo_SetMinFloat(info, custom.minFloat));
        if (custom.maxFloat != -DBL_MAX) FlexTest(fn, QdkParamInfo_SetMaxFloat(info, custom.maxFloat));
        break;
    case 1:
        info = AddParam(fn, toolInfo, QDK_PARAM_TYPE_BOOL, name, label, &custom.defaultBool);
        break;
    case 2:
        info = AddParam(fn, toolInfo, QDK_PARAM_TYPE_INT, name, label, &custom.defaultInt);
        if (custom.minInt != INT_MIN) FlexTest(fn, QdkParamInfo_SetMinInt(info, custom.minInt));
        if (custom.maxInt != INT_MIN) FlexTest(fn, QdkParamInfo_SetMaxInt(info, custom.maxInt));
        break;
    case 3:
        info = AddParam(fn, toolInfo, QDK_PARAM_TYPE_INT, name, label, &custom.defaultInt);
        for (const QhlFlexibleRegionCustomOption& option : custom.options)
        {
            FlexTest(fn, QdkParamInfo_AddOptionInt(info, option.value, option.label.c_str()));
        }
        break;
    default:
        FlexThrow(fn, kERROR_PARAMETER);
    }
    FlexTest(fn, QdkParamInfo_SetUnits(info, custom.units.c_str()));
    FlexTest(fn, QdkParamInfo_SetIsOptional(info, custom.isOptional));
}

/* A float sub-parameter (inner size or angle) with its plain label. */
void DeclareFloat(const char* fn, void* toolInfo, const Params& params, const QhlFlexibleRegionParam& pair, int r,
                  k64f defaultValue, bool minimumZero, const char* units)
{
    char name[xqhl::NameCapacity];
    char label[xqhl::NameCapacity];
    FlexTest(fn, xqhl::FlexibleRegionIndexedName(params, pair, r, name));
    FlexTest(fn, kStrPrintf(label, xqhl::NameCapacity, "%s", pair.label.c_str()));
    QdkParamInfo info = AddParam(fn, toolInfo, QDK_PARAM_TYPE_FLOAT, name, label, &defaultValue);
    if (minimumZero) FlexTest(fn, QdkParamInfo_SetMinFloat(info, 0.0));
    FlexTest(fn, QdkParamInfo_SetUnits(info, units));
    FlexTest(fn, QdkParamInfo_SetConfigOptional(info, kTRUE));
}

/* An integer sub-parameter with limits and its plain label. */
void DeclareBoundedInt(const char* fn, void* toolInfo, const Params& params, const QhlFlexibleRegionParam& pair, int r,
                       k32s defaultValue, k32s minimum, k32s maximum)
{
    char name[xqhl::NameCapacity];
    char label[xqhl::NameCapacity];
    FlexTest(fn, xqhl::FlexibleRegionIndexedName(params, pair, r, name));
    FlexTest(fn, kStrPrintf(label, xqhl::NameCapacity, "%s", pair.label.c_str()));
    QdkParamInfo info = AddParam(fn, toolInfo, QDK_PARAM_TYPE_INT, name, label, &defaultValue);
    FlexTest(fn, QdkParamInfo_SetMinInt(info, minimum));
    FlexTest(fn, QdkParamInfo_SetMaxInt(info, maximum));
    FlexTest(fn, QdkParamInfo_SetConfigOptional(info, kTRUE));
}

/* A surface region parameter with its numbered label, turnable when the record allows it. */
QdkParamInfo DeclareRegion(const char* fn, void* toolInfo, const Params& params, const QhlFlexibleRegionParam& pair,
                           const char* name, int r)
{
    char label[xqhl::NameCapacity];
    FlexTest(fn, xqhl::FlexibleRegionShapeLabel(params, pair, r, label));
    QdkParamInfo info = AddParam(fn, toolInfo, QDK_PARAM_TYPE_SURFACE_REGION, name, label, &declaredRegion);
    if (params.enableZAngle) FlexTest(fn, QdkParamInfo_EnableSurfaceRegionZAngle(info));
    return info;
}

QdkParam Find(const char* fn, QdkParams list, const Params& params, const QhlFlexibleRegionParam& pair, int r)
{
    char name[xqhl::NameCapacity];
    FlexTest(fn, xqhl::FlexibleRegionIndexedName(params, pair, r, name));
    return QdkParams_Find(list, name);
}

QdkParam FindRectangle(const char* fn, QdkParams list, const Params& params, int r)
{
    char name[xqhl::NameCapacity];
    FlexTest(fn, xqhl::FlexibleRegionRectangleName(params, r, name));
    return QdkParams_Find(list, name);
}

/* Keeps an inner size within [0, outer]. */
void ClampInner(const char* fn, QdkParam param, k64f outer)
{
    k64f value = QdkParam_AsFloat(param);
    if (value > outer) FlexTest(fn, QdkParam_SetFloat(param, outer));
    else if (value < 0) FlexTest(fn, QdkParam_SetFloat(param, 0.0));
}

/* The configured count, kept within what Describe declared. */
int ReadCount(const char* fn, QdkParams list, const Params& params)
{
    char name[xqhl::NameCapacity];
    FlexTest(fn, xqhl::FlexibleRegionCountName(params, name));
    k32s count = QdkParam_AsInt(QdkParams_Find(list, name));
    return std::max(0, std::min(count, params.maxRegionCount));
}

bool ReadUse(const char* fn, QdkParams list, const Params& params)
{
    if (!params.singleRegion) return true;
    char name[xqhl::NameCapacity];
    FlexTest(fn, xqhl::FlexibleRegionUseName(params, name));
    return QdkParam_AsBool(QdkParams_Find(list, name)) != 0;
}

Qvl::Region3d<double> RegionOf(QdkParam param)
{
    Qvl::Region3d<double> region;
    QhlRegionToQvlRegion(QdkParam_AsSurfaceRegion(param), &region);
    return region;
}

const double nullValue = -DBL_MAX;
}

void QhlFlexibleRegionUniformSurfaceHelper_Describe(void* toolInfo,
                                                    void (*callback)(QhlFlexibleRegionUniformSurfaceCustomizedParams*))
{
    const char* fn = __func__;
    Params params;
    Customize(params, callback);

    char name[xqhl::NameCapacity];
    char label[xqhl::NameCapacity];
    QdkParamInfo info = kNULL;

    if (params.singleRegion)
    {
        FlexTest(fn, xqhl::FlexibleRegionUseName(params, name));
        FlexTest(fn, xqhl::FlexibleRegionUseLabel(params, label));
        kBool use = kFALSE;
        info = AddParam(fn, toolInfo, QDK_PARAM_TYPE_BOOL, name, label, &use);
        FlexTest(fn, QdkParamInfo_SetConfigOptional(info, params.useRegionConfigOptional));
    }

    FlexTest(fn, xqhl::FlexibleRegionCountName(params, name));
    FlexTest(fn, xqhl::FlexibleRegionCountLabel(params, label));
    k32s one = 1;
    info = AddParam(fn, toolInfo, QDK_PARAM_TYPE_INT, name, label, &one);
    for (int i = params.indexBase; i < params.indexBase + params.maxRegionCount; ++i)
    {
        char text[xqhl::NameCapacity];
        FlexTest(fn, kStrPrintf(text, xqhl::NameCapacity, "%d", i - params.indexBase + 1));
        FlexTest(fn, QdkParamInfo_AddOptionInt(info, params.indexBase == 0 ? i + 1 : i, text));
    }
    FlexTest(fn, QdkParamInfo_SetConfigOptional(info, params.regionCountConfigOptional));

    for (int r = params.indexBase; r < params.indexBase + params.maxRegionCount; ++r)
    {
        // 1: the shape type.
        FlexTest(fn, xqhl::FlexibleRegionIndexedName(params, params.regionType, r, name));
        FlexTest(fn, xqhl::FlexibleRegionShapeLabel(params, params.regionType, r, label));
        k32s rectangle = 3;
        info = AddParam(fn, toolInfo, QDK_PARAM_TYPE_INT, name, label, &rectangle);
        FlexTest(fn, QdkParamInfo_AddOptionInt(info, 0, "Circle"));
        FlexTest(fn, QdkParamInfo_AddOptionInt(info, 1, "Ellipse"));
        FlexTest(fn, QdkParamInfo_AddOptionInt(info, 2, "Polygon"));
        FlexTest(fn, QdkParamInfo_AddOptionInt(info, 3, "Rectangle"));
        FlexTest(fn, QdkParamInfo_AddOptionInt(info, 4, "Surface"));
        FlexTest(fn, QdkParamInfo_AddOptionInt(info, 5, "Surface Intensity"));
        FlexTest(fn, QdkParamInfo_SetConfigOptional(info, kTRUE));

        // 2, 3: the circle.
        FlexTest(fn, xqhl::FlexibleRegionIndexedName(params, params.annularRegion, r, name));
        info = DeclareRegion(fn, toolInfo, params, params.annularRegion, name, r);
        FlexTest(fn, QdkParamInfo_SetConfigOptional(info, kTRUE));
        DeclareFloat(fn, toolInfo, params, params.innerCircleDiameter, r, 3.0, true, "mm");

        // 4 to 6: the ellipse.
        FlexTest(fn, xqhl::FlexibleRegionIndexedName(params, params.ellipseRegion, r, name));
        info = DeclareRegion(fn, toolInfo, params, params.ellipseRegion, name, r);
        FlexTest(fn, QdkParamInfo_SetConfigOptional(info, kTRUE));
        DeclareFloat(fn, toolInfo, params, params.innerEllipseMajorAxis, r, 3.0, true, "mm");
        DeclareFloat(fn, toolInfo, params, params.innerEllipseMinorAxis, r, 3.0, true, "mm");

        // 7, 8: the sector of either.
        DeclareFloat(fn, toolInfo, params, params.sectorStartAngle, r, 0.0, false, "deg");
        DeclareFloat(fn, toolInfo, params, params.sectorAngleRange, r, 360.0, false, "deg");

        // 9, 10: the polygon.
        DeclareBoundedInt(fn, toolInfo, params, params.verticesCount, r, 4, 3, 128);
        FlexTest(fn, xqhl::FlexibleRegionIndexedName(params, params.pointSetRegion, r, name));
        FlexTest(fn, xqhl::FlexibleRegionShapeLabel(params, params.pointSetRegion, r, label));
        info = AddParam(fn, toolInfo, QDK_PARAM_TYPE_POINT_SET_REGION, name, label, kNULL);
        FlexTest(fn, QdkParamInfo_SetConfigOptional(info, kTRUE));

        // 11: the rectangle.
        FlexTest(fn, xqhl::FlexibleRegionRectangleName(params, r, name));
        info = DeclareRegion(fn, toolInfo, params, params.rectangleRegion, name, r);
        FlexTest(fn, QdkParamInfo_SetConfigOptional(info, kTRUE));
        if ((int64_t)r < (int64_t)params.indexBase + params.requiredRectCount && params.requiredRectConfigOptional == 0)
        {
            FlexTest(fn, QdkParamInfo_SetConfigOptional(info, kFALSE));
        }

        // 12: the mask surface, an input.
        FlexTest(fn, xqhl::FlexibleRegionIndexedName(params, params.maskSource, r, name));
        FlexTest(fn, kStrPrintf(label, xqhl::NameCapacity, "%s", params.maskSource.label.c_str()));
        info = kNULL;
        FlexTest(fn, QdkToolInfo_AddInput(toolInfo, QDK_DATA_TYPE_UNIFORM_SURFACE, name, label, &info));
        FlexTest(fn, QdkParamInfo_SetConfigOptional(info, kTRUE));

        // 13, 14: the intensity window.
        DeclareBoundedInt(fn, toolInfo, params, params.highIntensityThreshold, r, 255, 0, 255);
        DeclareBoundedInt(fn, toolInfo, params, params.lowIntensityThreshold, r, 0, 0, 255);

        for (const QhlFlexibleRegionCustomParam& custom : params.customParams)
        {
            DeclareCustom(fn, toolInfo, params, custom, r);
        }
    }
}

void QhlFlexibleRegionUniformSurfaceHelper_NewToolConfig(void* tool, void* config,
                                                         void (*callback)(QhlFlexibleRegionUniformSurfaceCustomizedParams*))
{
    const char* fn = __func__;
    Params params;
    Customize(params, callback);

    QdkDataInfo source = QdkSensorInfo_DataSource(QdkTool_SensorInfo(tool), 0);
    // Without a data source there is no range to fit; the declared defaults stay.
    if (!source) FlexThrow(fn, kERROR_PARAMETER);
    QdkParams list = QdkToolCfg_Parameters(config);

    QdkRegion3d64f region;
    QhlDefaultRegionInit(source, &region, 0, 0, 0, 0);

    for (int r = params.indexBase; r < params.indexBase + params.maxRegionCount; ++r)
    {
        FlexTest(fn, QdkParam_SetSurfaceRegion(Find(fn, list, params, params.annularRegion, r), &region));
        FlexTest(fn, QdkParam_SetSurfaceRegion(Find(fn, list, params, params.ellipseRegion, r), &region));

        QdkParam polygon = Find(fn, list, params, params.pointSetRegion, r);
        FlexTest(fn, QdkParamPointSetRegion_SetMode(polygon, 3));
        FlexTest(fn, QdkParamPointSetRegion_SetProjection(polygon, 1));
        FlexTest(fn, QdkParamPointSetRegion_SetPointSize(polygon, 5));
        FlexTest(fn, QdkParamPointSetRegion_SetConstantZ(polygon, 0.0));
        FlexTest(fn, QdkParamPointSetRegion_SetPointCount(polygon, 4));
        FlexTest(fn, QdkParamPointSetRegion_SetPointAt(polygon, 0, kPoint3d64f{-region.x, -region.y, 0.0}));
        FlexTest(fn, QdkParamPointSetRegion_SetPointAt(polygon, 1, kPoint3d64f{region.x, -region.y, 0.0}));
        FlexTest(fn, QdkParamPointSetRegion_SetPointAt(polygon, 2, kPoint3d64f{region.x, region.y, 0.0}));
        FlexTest(fn, QdkParamPointSetRegion_SetPointAt(polygon, 3, kPoint3d64f{-region.x, region.y, 0.0}));

        FlexTest(fn, QdkParam_SetSurfaceRegion(FindRectangle(fn, list, params, r), &region));
    }
}

void QhlFlexibleRegionUniformSurfaceHelper_UpdateConfigInstanced(void* tool, void* config,
                                                                 void (*callback)(QhlFlexibleRegionUniformSurfaceCustomizedParams*),
                                                                 int hideAll)
{
    (void)tool;
    const char* fn = __func__;
    Params params;
    Customize(params, callback);

    QdkParams list = QdkToolCfg_Parameters(config);
    char name[xqhl::NameCapacity];
    FlexTest(fn, xqhl::FlexibleRegionCountName(params, name));
    QdkParam countParam = QdkParams_Find(list, name);
    k32s count = QdkParam_AsInt(countParam);

    FlexTest(fn, QdkParam_SetUsed(countParam, hideAll == 0));
    bool use = true;
    if (params.singleRegion)
    {
        FlexTest(fn, QdkParam_SetUsed(countParam, kFALSE));
        use = ReadUse(fn, list, params);
    }

    for (int r = params.indexBase; r < params.indexBase + params.maxRegionCount; ++r)
    {
        bool active = (int64_t)r < (int64_t)params.indexBase + count;
        bool shown = active && hideAll == 0 && use;

        QdkParam param = Find(fn, list, params, params.regionType, r);
        FlexTest(fn, QdkParam_SetUsed(param, shown));
        k32s type = QdkParam_AsInt(param);

        // The circle is kept square whatever the type: its radius is read from the width alone.
        param = Find(fn, list, params, params.annularRegion, r);
        FlexTest(fn, QdkParam_SetUsed(param, shown && type == 0));
        const QdkRegion3d64f* stored = QdkHelper_QdkParam_AsSurfaceRegion(param, &missingRegion);
        QdkRegion3d64f circle = stored ? *stored : missingRegion;
        circle.width = circle.length;
        QdkHelper_QdkParam_SetSurfaceRegion(param, &circle);

        param = Find(fn, list, params, params.innerCircleDiameter, r);
        FlexTest(fn, QdkParam_SetUsed(param, shown && type == 0));
        ClampInner(fn, param, circle.width);

        param = Find(fn, list, params, params.ellipseRegion, r);
        FlexTest(fn, QdkParam_SetUsed(param, shown && type == 1));
        stored = QdkHelper_QdkParam_AsSurfaceRegion(param, &missingRegion);
        QdkRegion3d64f ellipse = stored ? *stored : missingRegion;

        param = Find(fn, list, params, params.innerEllipseMajorAxis, r);
        FlexTest(fn, QdkParam_SetUsed(param, shown && type == 1));
        ClampInner(fn, param, ellipse.width);

        param = Find(fn, list, params, params.innerEllipseMinorAxis, r);
        FlexTest(fn, QdkParam_SetUsed(param, shown && type == 1));
        ClampInner(fn, param, ellipse.length);

        FlexTest(fn, QdkParam_SetUsed(Find(fn, list, params, params.sectorStartAngle, r), shown && (type == 0 || type == 1)));
        FlexTest(fn, QdkParam_SetUsed(Find(fn, list, params, params.sectorAngleRange, r), shown && (type == 0 || type == 1)));

        param = Find(fn, list, params, params.verticesCount, r);
        FlexTest(fn, QdkParam_SetUsed(param, shown && type == 2));
        k32s vertices = QdkParam_AsInt(param);

        // The point set follows the vertex count whatever the type; new points start at 0.
        QdkParam polygon = Find(fn, list, params, params.pointSetRegion, r);
        FlexTest(fn, QdkParam_SetUsed(polygon, shown && type == 2));
        kSize previous = QdkParamPointSetRegion_PointCount(polygon);
        kSize wanted = (kSize)std::max<k32s>(vertices, 0);
        FlexTest(fn, QdkParamPointSetRegion_SetMode(polygon, 3));
        FlexTest(fn, QdkParamPointSetRegion_SetProjection(polygon, 1));
        FlexTest(fn, QdkParamPointSetRegion_SetPointSize(polygon, 5));
        FlexTest(fn, QdkParamPointSetRegion_SetConstantZ(polygon, 0.0));
        FlexTest(fn, QdkParamPointSetRegion_SetPointCount(polygon, wanted));
        for (kSize k = previous; k < wanted; ++k)
        {
            FlexTest(fn, QdkParamPointSetRegion_SetPointAt(polygon, k, kPoint3d64f{0.0, 0.0, 0.0}));
        }

        FlexTest(fn, QdkParam_SetUsed(FindRectangle(fn, list, params, r), shown && type == 3));
        FlexTest(fn, QdkParam_SetUsed(Find(fn, list, params, params.maskSource, r), shown && (type == 4 || type == 5)));
        FlexTest(fn, QdkParam_SetUsed(Find(fn, list, params, params.lowIntensityThreshold, r), shown && type == 5));
        FlexTest(fn, QdkParam_SetUsed(Find(fn, list, params, params.highIntensityThreshold, r), shown && type == 5));

        for (const QhlFlexibleRegionCustomParam& custom : params.customParams)
        {
            FlexTest(fn, xqhl::FlexibleRegionCustomName(params, custom, r, name));
            FlexTest(fn, QdkParam_SetUsed(QdkParams_Find(list, name), active));
        }
    }
}

void QhlFlexibleRegionUniformSurfaceHelper_Start(void* tool, QhlFlexibleRegionUniformSurfaceInOut* io,
                                                 void (*callback)(QhlFlexibleRegionUniformSurfaceCustomizedParams*))
{
    const char* fn = __func__;
    if (!io) FlexThrow(fn, kERROR_PARAMETER);

    Params params;
    Customize(params, callback);

    QdkParams list = QdkToolCfg_Parameters(QdkTool_Config(tool));
    // A count beyond what was declared (an older configuration, a changed maximum) reads only
    // the declared regions.
    int count = ReadCount(fn, list, params);

    // One record is reused for every region: fields a type does not write keep what an
    // earlier region left there.
    Record record;

    io->inputCount = params.inputCount;
    io->Clear();

    for (const QhlFlexibleRegionCustomParam& custom : params.customParams)
    {
        kType itemType = kNULL;
        switch (custom.kind)
        {
        case 0: itemType = kTypeOf(k64f); break;
        case 1: itemType = kTypeOf(kBool); break;
        case 2:
        case 3: itemType = kTypeOf(k32s); break;
        default: FlexThrow(fn, kERROR_PARAMETER);
        }
        QhlFlexibleRegionSpecParamInfo entry;
        entry.kind = custom.kind;
        FlexTest(fn, kArray1_Construct(entry.values.Ref(), itemType, (kSize)count, QdkTool_Alloc(tool)));
        io->specificParams.push_back(std::move(entry));
    }

    bool use = ReadUse(fn, list, params);

    for (int r = params.indexBase; r < params.indexBase + count; ++r)
    {
        kSize i = (kSize)(r - params.indexBase);
        record.type = QdkParam_AsInt(Find(fn, list, params, params.regionType, r));

        if (!use)
        {
            record.type = 3;
            record.rectangle = {-DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX, 0.0};
            record.zMin = record.zMax = nullValue;
        }
        else
        {
            switch (record.type)
            {
            case 0:
            {
                Qvl::Region3d<double> region = RegionOf(Find(fn, list, params, params.annularRegion, r));
                Qvl::AnnularSector2d<double>& sector = record.annularSector;
                sector.innerRadius = QdkParam_AsFloat(Find(fn, list, params, params.innerCircleDiameter, r)) / 2;
                sector.outerRadius = region.width / 2;
                // The circle has no rotation of its own: the region's turn moves its start.
                sector.startAngle = QdkParam_AsFloat(Find(fn, list, params, params.sectorStartAngle, r)) + region.zAngle;
                sector.angleRange = QdkParam_AsFloat(Find(fn, list, params, params.sectorAngleRange, r));
                sector.centerX = region.x + region.width / 2;
                sector.centerY = region.y + region.height / 2;
                record.zMin = region.z;
                record.zMax = region.z + region.depth;
                break;
            }
            case 1:
            {
                Qvl::Region3d<double> region = RegionOf(Find(fn, list, params, params.ellipseRegion, r));
                Qvl::EllipticalSector2d<double>& sector = record.ellipticalSector;
                sector.innerLengthY = QdkParam_AsFloat(Find(fn, list, params, params.innerEllipseMinorAxis, r));
                sector.innerLengthX = QdkParam_AsFloat(Find(fn, list, params, params.innerEllipseMajorAxis, r));
                sector.outerLengthY = region.height;
                sector.outerLengthX = region.width;
                sector.startAngle = QdkParam_AsFloat(Find(fn, list, params, params.sectorStartAngle, r));
                sector.angleRange = QdkParam_AsFloat(Find(fn, list, params, params.sectorAngleRange, r));
                sector.rotation = region.zAngle;
                sector.centerX = region.x + region.width / 2;
                sector.centerY = region.y + region.height / 2;
                record.zMin = region.z;
                record.zMax = region.z + region.depth;
                break;
            }
            case 2:
            {
                k32s vertices = QdkParam_AsInt(Find(fn, list, params, params.verticesCount, r));
                QdkParam pointSet = Find(fn, list, params, params.pointSetRegion, r);
                // Only the points the set holds: a configuration that skipped the update may
                // hold fewer than the vertex count.
                kSize n = std::min<kSize>((kSize)std::max<k32s>(vertices, 0), QdkParamPointSetRegion_PointCount(pointSet));
                record.polygon.clear();
                for (kSize k = 0; k < n; ++k)
                {
                    kPoint3d64f point = QdkParamPointSetRegion_PointAt(pointSet, k);
                    Qvl::Point2d<double> vertex;
                    vertex.x = point.x;
                    vertex.y = point.y;
                    record.polygon.push_back(vertex);
                }
                if (!record.polygon.empty()) record.polygon.push_back(record.polygon.front());
                record.zMin = record.zMax = nullValue;
                break;
            }
            case 3:
            {
                Qvl::Region3d<double> region = RegionOf(FindRectangle(fn, list, params, r));
                Qvl::Rect3dTo2d(region, &record.rectangle);
                record.zMin = region.z;
                record.zMax = region.z + region.depth;
                break;
            }
            case 4:
                record.zMin = record.zMax = nullValue;
                break;
            case 5:
                record.zMin = record.zMax = nullValue;
                record.lowThreshold = (k8u)(QdkParam_AsInt(Find(fn, list, params, params.lowIntensityThreshold, r)) & 0xFF);
                record.highThreshold = (k8u)(QdkParam_AsInt(Find(fn, list, params, params.highIntensityThreshold, r)) & 0xFF);
                break;
            default:
                FlexThrow(fn, kERROR_PARAMETER);
            }
        }

        io->AddGeneralParam(record);

        for (kSize k = 0; k < params.customParams.size(); ++k)
        {
            const QhlFlexibleRegionCustomParam& custom = params.customParams[k];
            char name[xqhl::NameCapacity];
            FlexTest(fn, xqhl::FlexibleRegionCustomName(params, custom, r, name));
            QdkParam param = QdkParams_Find(list, name);
            void* values = io->specificParams[k].values;
            switch (custom.kind)
            {
            case 0:
            {
                k64f value = QdkParam_AsFloat(param);
                FlexTest(fn, kArray1_SetItem(values, i, &value));
                break;
            }
            case 1:
            {
                kBool value = QdkParam_AsBool(param);
                FlexTest(fn, kArray1_SetItem(values, i, &value));
                break;
            }
            case 2:
            case 3:
            {
                k32s value = QdkParam_AsInt(param);
                FlexTest(fn, kArray1_SetItem(values, i, &value));
                break;
            }
            default:
                FlexThrow(fn, kERROR_PARAMETER);
            }
        }
    }
}

void QhlFlexibleRegionUniformSurfaceHelper_Process(void* tool, void* input, QhlFlexibleRegionUniformSurfaceInOut& io,
                                                   int thresholdByHeight, int dataId, unsigned int inputIndex)
{
    const char* fn = __func__;

    kObject message = kNULL;
    FlexTest(fn, QdkToolInput_InputDataAt(input, inputIndex, dataId, &message));
    if (!message) FlexThrow(fn, kERROR_PARAMETER);

    // Shares the message's arrays; nothing is copied per frame.
    Qvl::Surface surface;
    QhlGetQvlSurfaceFromMsg(tool, message, &surface, 0, kNULL);

    Qvl::Anchor anchor = {nullValue, nullValue, nullValue, nullValue};
    QhlSetQvlAnchor(input, &anchor);

    unsigned int frameWidth = (unsigned int)QvSurfaceMsg_Width(message);
    unsigned int frameHeight = (unsigned int)QvSurfaceMsg_Length(message);
    kPoint3d64f offset3 = QvSurfaceMsg_OffsetWithRef(message);
    kPoint3d64f scale3 = QvSurfaceMsg_Scale(message);
    kPoint64f offset = {offset3.x, offset3.y};
    kPoint64f scale = {scale3.x, scale3.y};
    void* allocator = QdkTool_MessageAlloc(tool);

    // Installed before the loop: after a failure it holds the regions built so far.
    std::shared_ptr<Qvl::ComposedROI> composed = std::make_shared<Qvl::ComposedROI>(allocator);
    io.roi = composed;

    unsigned int recordCount = io.GetRegionCount();
    for (unsigned int i = 0; i < recordCount; ++i)
    {
        const Record& record = io.GetGeneralParam(i);
        std::shared_ptr<Qvl::ROI> region;

        switch (record.type)
        {
        case Qvl::ShapeCircle:
        {
            Qvl::AnnularSector2d<double> sector;
            Qvl::AnchorAnnularSector(anchor, record.annularSector, &sector);
            region = std::make_shared<Qvl::CircleROI>(sector, frameWidth, frameHeight, scale, offset, allocator);
            break;
        }
        case Qvl::ShapeEllipse:
        {
            Qvl::EllipticalSector2d<double> sector;
            Qvl::AnchorEllipticalSector(anchor, record.ellipticalSector, &sector);
            region = std::make_shared<Qvl::EllipseROI>(sector, frameWidth, frameHeight, scale, offset, allocator);
            break;
        }
        case Qvl::ShapePolygon:
        {
            std::vector<Qvl::Point2d<double>> vertices;
            Qvl::AnchorPolygon(anchor, record.polygon, &vertices);
            region = std::make_shared<Qvl::PolygonROI>(vertices, frameWidth, frameHeight, scale, offset, allocator);
            break;
        }
        case Qvl::ShapeRotatedRectangle:
        case Qvl::ShapeRectangle:
        {
            const Qvl::Region2d<double>& stored = record.rectangle;
            Qvl::Region2d<double> rectangle;
            // The marker of a switched-off single region stands for the whole frame, unanchored.
            bool wholeData = recordCount == 1 && stored.x == -DBL_MAX && stored.width == DBL_MAX &&
                             stored.height == DBL_MAX && stored.zAngle == 0;
            if (wholeData)
            {
                rectangle = {offset.x, offset.y, frameWidth * scale.x, frameHeight * scale.y, 0.0};
            }
            else
            {
                rectangle = {nullValue, nullValue, 0.0, 0.0, 0.0};
                Qvl::AnchorRectangle(anchor, stored, &rectangle);
            }
            std::shared_ptr<Qvl::RectangleROI> built =
                std::make_shared<Qvl::RectangleROI>(rectangle, frameWidth, frameHeight, scale, offset, allocator);
            region = built;

            Record copy = record;
            copy.type = built->GetShapeType();
            io.SetGeneralParam(i, copy);
            break;
        }
        case Qvl::ShapeSurfaceMask:
        case Qvl::ShapeIntensity:
        {
            kObject maskMessage = kNULL;
            FlexTest(fn, QdkToolInput_InputDataAt(input, (kSize)((int64_t)io.inputCount + i), 0, &maskMessage));
            // No message: a surface without layers, which makes an empty region.
            Qvl::Surface maskSurface;
            if (maskMessage) QhlGetQvlSurfaceFromMsg(tool, maskMessage, &maskSurface, 0, kNULL);
            if (record.type == Qvl::ShapeSurfaceMask)
            {
                region = std::make_shared<Qvl::SurfaceROI>(maskSurface, frameWidth, frameHeight, scale, offset, allocator);
            }
            else
            {
                region = std::make_shared<Qvl::IntensityROI>(maskSurface, frameWidth, frameHeight, scale, offset,
                                                             record.lowThreshold, record.highThreshold, allocator);
            }
            break;
        }
        default:
            FlexThrow(fn, kERROR_PARAMETER);
        }

        io.UpdateZRangeWithAnchor(i, anchor.z);
        if (thresholdByHeight)
        {
            const Record& updated = io.GetGeneralParam(i);
            Qvl::ThresholdHeight(surface, updated.anchoredZMin, updated.anchoredZMax, *region);
        }
        composed->Add(region);
    }
}

void QhlFlexibleRegionUniformSurfaceHelper_RegionMask(QhlFlexibleRegionUniformSurfaceInOut& io, Qvl::Rect2d<int>* box,
                                                      Qo::Object<void*>* mask)
{
    *box = Qvl::Rect2d<int>{0, 0, 0, 0};
    *mask = Qo::Object<void*>();
    if (!io.roi) return;

    // The composed mask of one member is that member's cells, set to 1, in the same box.
    if (io.roi->GetRoiCount() == 1)
    {
        const Qvl::Rect2d<int> own = io.roi->GetSubBoundingBox(0);
        const Qo::Object<void*>& cells = io.roi->GetSubMask(0);
        if (own.width > 0 && own.height > 0 && !cells.IsNull() && kArray2_ItemSize(cells.Get()) == sizeof(k8u))
        {
            *box = own;
            *mask = cells;
            return;
        }
    }
    *box = io.roi->GetBoundingBox();
    *mask = io.roi->GetMask();
}

void QhlFlexibleRegionUniformSurfaceHelper_DropRegion(QhlFlexibleRegionUniformSurfaceInOut& io)
{
    io.roi.reset();
}

void QhlFlexibleRegionUniformSurfaceHelper_Release(void* tool, QhlFlexibleRegionUniformSurfaceInOut& io)
{
    (void)tool;
    io.roi.reset();
    io.Clear();
}

/* ---- graphics ---------------------------------------------------------------------------------- */

namespace
{
xqhl::FlexibleRegionDrawing SurfaceDrawing()
{
    return {false, kNULL, QO_SOURCE_PATH, "QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseArc",
            "QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseSectorEdgeLine",
            "QhlFlexibleRegionUniformSurfaceHelper_AddGraphic"};
}
}

kArrayList QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseArc(kPoint3d64f centre, k64f a, k64f b, k64f startAngle,
                                                                  k64f angleRange, k64f rotation, k64f step)
{
    return xqhl::FlexibleRegionEllipseArc(SurfaceDrawing(), centre, a, b, startAngle, angleRange, rotation, step);
}

kArrayList QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseSectorEdgeLine(kPoint3d64f centre, k64f innerA, k64f innerB,
                                                                             k64f outerA, k64f outerB, k64f rotation,
                                                                             k64f angle)
{
    return xqhl::FlexibleRegionEllipseEdge(SurfaceDrawing(), centre, innerA, innerB, outerA, outerB, rotation, angle);
}

void QhlFlexibleRegionUniformSurfaceHelper_AddGraphic(void* tool, void* input, QhlFlexibleRegionUniformSurfaceInOut& io,
                                                      void** graphic)
{
    const char* fn = __func__;
    if (!graphic) return;

    if (!*graphic)
    {
        QdkGraphic created = kNULL;
        FlexTest(fn, QdkGraphic_Construct(&created, QdkTool_MessageAlloc(tool)));
        *graphic = created;
    }

    Qvl::Anchor anchor = {nullValue, nullValue, nullValue, nullValue};
    QhlSetQvlAnchor(input, &anchor);
    const xqhl::FlexibleRegionDrawing drawing = SurfaceDrawing();

    for (unsigned int i = 0; i < io.GetRegionCount(); ++i)
    {
        io.UpdateZRangeWithAnchor(i, anchor.z);
        const Record& record = io.GetGeneralParam(i);
        const k64f z = (record.anchoredZMin + record.anchoredZMax) / 2;

        if (record.type == Qvl::ShapeCircle)
        {
            Qvl::AnnularSector2d<double> sector;
            Qvl::AnchorAnnularSector(anchor, record.annularSector, &sector);
            const kPoint3d64f centre = {sector.centerX, sector.centerY, z};
            xqhl::FlexibleRegionDrawSector(drawing, tool, *graphic, centre, sector.outerRadius, sector.outerRadius,
                                           sector.innerRadius, sector.innerRadius, sector.startAngle, sector.angleRange,
                                           0.0);
        }
        else if (record.type == Qvl::ShapeEllipse)
        {
            Qvl::EllipticalSector2d<double> sector;
            Qvl::AnchorEllipticalSector(anchor, record.ellipticalSector, &sector);
            const kPoint3d64f centre = {sector.centerX, sector.centerY, z};
            xqhl::FlexibleRegionDrawSector(drawing, tool, *graphic, centre, sector.outerLengthX / 2, sector.outerLengthY / 2,
                                           sector.innerLengthX / 2, sector.innerLengthY / 2, sector.startAngle,
                                           sector.angleRange, sector.rotation);
        }
    }
}
