#define QO_SOURCE_PATH "QdkHelperLib/QhlFlexibleRegionProfile"

#include <QdkHelperLib/QhlFlexibleRegionProfile.h>
#include <QdkHelperLib/QhlFlexibleRegionRecord.h>
#include <QdkHelperLib/QhlGraphicUtils.h>
#include <QdkHelperLib/QhlParametersUtils.h>
#include <QdkHelperLib/QhlQvlRelatedUtils.h>
#include <QdkHelperLib/QhlStatsUtils.h>
#include <QdkHelperLib/QhlTransformUtils.h>
#include <QdkVisionLib/Common/MaskProfile.h>

#include <Qdk/QdkTool.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolInput.h>
#include <Qo/QoException.h>
#include <Qdk/QdkGraphic.h>
#include <kApi/kArray1.h>
#include <kApi/kArrayList.h>
#include <kApi/kString.h>
#include <kW3d/kW3dTransform3d.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

QhlFlexibleRegionCustomizedParams::QhlFlexibleRegionCustomizedParams()
    : singleRegion(0),
      useRegionConfigOptional(1),
      prefix(),
      inputCount(1),
      indexBase(0),
      requiredRectCount(16),
      requiredRectConfigOptional(1),
      regionCountConfigOptional(1),
      maxRegionCount(16),
      useRegion{"UseRegion", "Use Region"},
      regionCount{"RegionCount", "Number of Regions"},
      regionType{"RegionType", "Region Type"},
      annularRegion{"AnnularRegion", "Circle Region"},
      ellipseRegion{"EllipseRegion", "Ellipse Region"},
      pointSetRegion{"PointSetRegion", "Polygon Region"},
      rectangleRegion{"RectangleRegion", "Rectangle Region"},
      verticesCount{"VerticesCount", "Vertex Count"},
      innerCircleDiameter{"InnerCircleDiameter", "Inner Diameter"},
      innerEllipseMajorAxis{"InnerEllipseMajorAxis", "Inner Major Axis"},
      innerEllipseMinorAxis{"InnerEllipseMinorAxis", "Inner Minor Axis"},
      sectorStartAngle{"SectorStartAngle", "Sector Start Angle"},
      sectorAngleRange{"SectorAngleRange", "Sector Angle Range"},
      customParams()
{
}

void QhlAlignOneRegionVariables(QhlFlexibleRegionCustomizedParams* params)
{
    if (params && params->singleRegion) params->maxRegionCount = 1;
}

/* ---- naming ---------------------------------------------------------------------------------- */

namespace xqhl
{
namespace
{
bool Prefixed(const QhlFlexibleRegionCustomizedParams& params)
{
    return !params.prefix.empty();
}
}

int FlexibleRegionDisplayNumber(const QhlFlexibleRegionCustomizedParams& params, int r)
{
    return params.indexBase == 0 ? r + 1 : r;
}

kStatus FlexibleRegionUseName(const QhlFlexibleRegionCustomizedParams& params, char* out)
{
    if (Prefixed(params)) return kStrPrintf(out, NameCapacity, "%s%s%s", "Use", params.prefix.c_str(), "Region");
    return kStrPrintf(out, NameCapacity, "%s", params.useRegion.name.c_str());
}

kStatus FlexibleRegionUseLabel(const QhlFlexibleRegionCustomizedParams& params, char* out)
{
    if (Prefixed(params)) return kStrPrintf(out, NameCapacity, "%s %s %s", "Use", params.prefix.c_str(), "Region");
    return kStrPrintf(out, NameCapacity, "%s", params.useRegion.label.c_str());
}

kStatus FlexibleRegionCountName(const QhlFlexibleRegionCustomizedParams& params, char* out)
{
    return kStrPrintf(out, NameCapacity, "%s%s", params.prefix.c_str(), params.regionCount.name.c_str());
}

kStatus FlexibleRegionCountLabel(const QhlFlexibleRegionCustomizedParams& params, char* out)
{
    if (Prefixed(params)) return kStrPrintf(out, NameCapacity, "%s %s %s", "Number of", params.prefix.c_str(), "Regions");
    return kStrPrintf(out, NameCapacity, "%s", params.regionCount.label.c_str());
}

kStatus FlexibleRegionIndexedName(const QhlFlexibleRegionCustomizedParams& params, const QhlFlexibleRegionParam& pair,
                                  int r, char* out)
{
    return kStrPrintf(out, NameCapacity, "%s%s%d", params.prefix.c_str(), pair.name.c_str(), r);
}

kStatus FlexibleRegionRectangleName(const QhlFlexibleRegionCustomizedParams& params, int r, char* out)
{
    if (params.singleRegion) return kStrPrintf(out, NameCapacity, "%s%s", params.prefix.c_str(), params.rectangleRegion.name.c_str());
    return FlexibleRegionIndexedName(params, params.rectangleRegion, r, out);
}

kStatus FlexibleRegionShapeLabel(const QhlFlexibleRegionCustomizedParams& params, const QhlFlexibleRegionParam& pair,
                                 int r, char* out)
{
    int n = FlexibleRegionDisplayNumber(params, r);
    if (params.singleRegion)
    {
        if (Prefixed(params)) return kStrPrintf(out, NameCapacity, "%s %s", params.prefix.c_str(), pair.label.c_str());
        return kStrPrintf(out, NameCapacity, "%s", pair.label.c_str());
    }
    if (Prefixed(params)) return kStrPrintf(out, NameCapacity, "%s %s %d", params.prefix.c_str(), pair.label.c_str(), n);
    return kStrPrintf(out, NameCapacity, "%s %d", pair.label.c_str(), n);
}

namespace
{
kStatus JoinPrefix(const QhlFlexibleRegionCustomizedParams& params, const std::string& format, int number, char* out)
{
    char text[NameCapacity];
    // The tool's own format with its one integer conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    kStatus status = kStrPrintf(text, NameCapacity, format.c_str(), number);
#pragma GCC diagnostic pop
    if (status != kOK) return status;
    return kStrPrintf(out, NameCapacity, "%s%s", params.prefix.c_str(), text);
}
}

kStatus FlexibleRegionCustomName(const QhlFlexibleRegionCustomizedParams& params, const QhlFlexibleRegionCustomParam& custom,
                                 int r, char* out)
{
    return JoinPrefix(params, custom.nameFormat, r, out);
}

kStatus FlexibleRegionCustomLabel(const QhlFlexibleRegionCustomizedParams& params, const QhlFlexibleRegionCustomParam& custom,
                                  int r, char* out)
{
    return JoinPrefix(params, custom.labelFormat, FlexibleRegionDisplayNumber(params, r), out);
}
}

/* ---- run record ------------------------------------------------------------------------------ */

void QhlFlexibleRegionProfileInOut::Clear()
{
    // Swapped rather than cleared, so that no storage outlives a release.
    std::vector<QhlFlexibleRegionParamInfo>().swap(regions);
    std::vector<QhlFlexibleRegionSpecParamInfo>().swap(specificParams);
}

int QhlFlexibleRegionProfileInOut::GetInputCount() const
{
    return inputCount;
}

void QhlFlexibleRegionProfileInOut::SetInputCount(int count)
{
    inputCount = count;
}

unsigned int QhlFlexibleRegionProfileInOut::GetRegionCount() const
{
    return (unsigned int)regions.size();
}

const QhlFlexibleRegionParamInfo& QhlFlexibleRegionProfileInOut::GetGeneralParam(unsigned int i) const
{
    if (i >= regions.size()) QoThrow(kERROR_PARAMETER);
    return regions[i];
}

void QhlFlexibleRegionProfileInOut::SetGeneralParam(unsigned int i, const QhlFlexibleRegionParamInfo& record)
{
    if (i >= regions.size()) QoThrow(kERROR_PARAMETER);
    regions[i] = record;
}

void QhlFlexibleRegionProfileInOut::AddGeneralParam(const QhlFlexibleRegionParamInfo& record)
{
    regions.push_back(record);
}

void QhlFlexibleRegionProfileInOut::AddGeneralParam(QhlFlexibleRegionParamInfo&& record)
{
    regions.push_back(record);
}

unsigned int QhlFlexibleRegionProfileInOut::GetSpecificParamCount() const
{
    return (unsigned int)specificParams.size();
}

const QhlFlexibleRegionSpecParamInfo& QhlFlexibleRegionProfileInOut::GetSpecificParam(unsigned int i) const
{
    if (i >= specificParams.size()) QoThrow(kERROR_PARAMETER);
    return specificParams[i];
}

void QhlFlexibleRegionProfileInOut::GetSpecificParam(unsigned int i, void* dest) const
{
    if (!dest) return;
    if (i >= specificParams.size()) QoThrow(kERROR_PARAMETER);
    QoTest(QhlFlexibleRegionRecord::CopySpecificValues(specificParams[i], regions.size(), dest));
}

void QhlFlexibleRegionProfileInOut::SetSpecificParam(unsigned int i, const QhlFlexibleRegionSpecParamInfo& entry)
{
    if (i >= specificParams.size()) QoThrow(kERROR_PARAMETER);
    QoTest(QhlFlexibleRegionRecord::ReplaceSpecificParam(specificParams[i], entry));
}

void QhlFlexibleRegionProfileInOut::AddSpecificParam(const QhlFlexibleRegionSpecParamInfo& entry)
{
    specificParams.push_back(entry);
}

void QhlFlexibleRegionProfileInOut::AddSpecificParam(QhlFlexibleRegionSpecParamInfo&& entry)
{
    specificParams.push_back(entry);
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

typedef QhlFlexibleRegionCustomizedParams Params;

void Customize(Params& params, void (*callback)(QhlFlexibleRegionCustomizedParams*))
{
    if (callback) callback(&params);
    QhlAlignOneRegionVariables(&params);
}

const QdkProfileRegion64f declaredRegion = {-2.0, -2.0, 4.0, 4.0};
const QdkProfileRegion64f missingRegion = {-5.0, -5.0, 10.0, 10.0};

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

/* A profile region parameter with its numbered label. */
QdkParamInfo DeclareRegion(const char* fn, void* toolInfo, const Params& params, const QhlFlexibleRegionParam& pair,
                           const char* name, int r)
{
    char label[xqhl::NameCapacity];
    FlexTest(fn, xqhl::FlexibleRegionShapeLabel(params, pair, r, label));
    return AddParam(fn, toolInfo, QDK_PARAM_TYPE_PROFILE_REGION, name, label, &declaredRegion);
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

const QdkProfileRegion64f& ProfileRegionOf(const char* fn, QdkParam param)
{
    const QdkProfileRegion64f* region = QdkParam_AsProfileRegion(param);
    if (!region) FlexThrow(fn, kERROR_PARAMETER);
    return *region;
}
}

void QhlFlexibleRegionProfileHelper_Describe(void* toolInfo, void (*callback)(QhlFlexibleRegionCustomizedParams*))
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
        FlexTest(fn, xqhl::FlexibleRegionIndexedName(params, params.regionType, r, name));
        FlexTest(fn, xqhl::FlexibleRegionShapeLabel(params, params.regionType, r, label));
        k32s rectangle = 3;
        info = AddParam(fn, toolInfo, QDK_PARAM_TYPE_INT, name, label, &rectangle);
        FlexTest(fn, QdkParamInfo_AddOptionInt(info, 0, "Circle"));
        FlexTest(fn, QdkParamInfo_AddOptionInt(info, 1, "Ellipse"));
        FlexTest(fn, QdkParamInfo_AddOptionInt(info, 3, "Rectangle"));
        FlexTest(fn, QdkParamInfo_SetConfigOptional(info, kTRUE));

        FlexTest(fn, xqhl::FlexibleRegionIndexedName(params, params.annularRegion, r, name));
        info = DeclareRegion(fn, toolInfo, params, params.annularRegion, name, r);
        FlexTest(fn, QdkParamInfo_SetConfigOptional(info, kTRUE));
        DeclareFloat(fn, toolInfo, params, params.innerCircleDiameter, r, 3.0, true, "mm");

        FlexTest(fn, xqhl::FlexibleRegionIndexedName(params, params.ellipseRegion, r, name));
        info = DeclareRegion(fn, toolInfo, params, params.ellipseRegion, name, r);
        FlexTest(fn, QdkParamInfo_SetConfigOptional(info, kTRUE));
        DeclareFloat(fn, toolInfo, params, params.innerEllipseMajorAxis, r, 3.0, true, "mm");
        DeclareFloat(fn, toolInfo, params, params.innerEllipseMinorAxis, r, 3.0, true, "mm");

        DeclareFloat(fn, toolInfo, params, params.sectorStartAngle, r, 0.0, false, "deg");
        DeclareFloat(fn, toolInfo, params, params.sectorAngleRange, r, 360.0, false, "deg");

        FlexTest(fn, xqhl::FlexibleRegionRectangleName(params, r, name));
        info = DeclareRegion(fn, toolInfo, params, params.rectangleRegion, name, r);
        FlexTest(fn, QdkParamInfo_SetConfigOptional(info, kTRUE));
        if ((int64_t)r < (int64_t)params.indexBase + params.requiredRectCount && params.requiredRectConfigOptional == 0)
        {
            FlexTest(fn, QdkParamInfo_SetConfigOptional(info, kFALSE));
        }

        for (const QhlFlexibleRegionCustomParam& custom : params.customParams)
        {
            DeclareCustom(fn, toolInfo, params, custom, r);
        }
    }
}

void QhlFlexibleRegionProfileHelper_NewToolConfig(void* tool, void* config, void (*callback)(QhlFlexibleRegionCustomizedParams*))
{
    const char* fn = __func__;
    Params params;
    Customize(params, callback);

    QdkDataInfo source = QdkSensorInfo_DataSource(QdkTool_SensorInfo(tool), 0);
    // Without a data source there is no range to fit; the declared defaults stay.
    if (!source) FlexThrow(fn, kERROR_PARAMETER);
    QdkParams list = QdkToolCfg_Parameters(config);

    QdkProfileRegion64f region;
    QhlDefaultProfileRegionInit(source, &region, 0, 0, 0, 0);

    for (int r = params.indexBase; r < params.indexBase + params.maxRegionCount; ++r)
    {
        FlexTest(fn, QdkParam_SetProfileRegion(Find(fn, list, params, params.annularRegion, r), &region));
        FlexTest(fn, QdkParam_SetProfileRegion(Find(fn, list, params, params.ellipseRegion, r), &region));
        FlexTest(fn, QdkParam_SetProfileRegion(FindRectangle(fn, list, params, r), &region));
    }
}

void QhlFlexibleRegionProfileHelper_UpdateConfigInstanced(void* tool, void* config,
                                                          void (*callback)(QhlFlexibleRegionCustomizedParams*), int hideAll)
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

        param = Find(fn, list, params, params.annularRegion, r);
        FlexTest(fn, QdkParam_SetUsed(param, shown && type == 0));
        const QdkProfileRegion64f* stored = QdkHelper_QdkParam_AsProfileRegion(param, &missingRegion);
        QdkProfileRegion64f circle = stored ? *stored : missingRegion;
        circle.width = circle.height;
        QdkHelper_QdkParam_SetProfileRegion(param, &circle);

        param = Find(fn, list, params, params.innerCircleDiameter, r);
        FlexTest(fn, QdkParam_SetUsed(param, shown && type == 0));
        ClampInner(fn, param, circle.width);

        param = Find(fn, list, params, params.ellipseRegion, r);
        FlexTest(fn, QdkParam_SetUsed(param, shown && type == 1));
        stored = QdkHelper_QdkParam_AsProfileRegion(param, &missingRegion);
        QdkProfileRegion64f ellipse = stored ? *stored : missingRegion;

        param = Find(fn, list, params, params.innerEllipseMajorAxis, r);
        FlexTest(fn, QdkParam_SetUsed(param, shown && type == 1));
        ClampInner(fn, param, ellipse.width);

        param = Find(fn, list, params, params.innerEllipseMinorAxis, r);
        FlexTest(fn, QdkParam_SetUsed(param, shown && type == 1));
        ClampInner(fn, param, ellipse.height);

        FlexTest(fn, QdkParam_SetUsed(Find(fn, list, params, params.sectorStartAngle, r), shown && (type == 0 || type == 1)));
        FlexTest(fn, QdkParam_SetUsed(Find(fn, list, params, params.sectorAngleRange, r), shown && (type == 0 || type == 1)));

        FlexTest(fn, QdkParam_SetUsed(FindRectangle(fn, list, params, r), shown && type == 3));

        for (const QhlFlexibleRegionCustomParam& custom : params.customParams)
        {
            FlexTest(fn, xqhl::FlexibleRegionCustomName(params, custom, r, name));
            FlexTest(fn, QdkParam_SetUsed(QdkParams_Find(list, name), active));
        }
    }
}

void QhlFlexibleRegionProfileHelper_Start(void* tool, QhlFlexibleRegionProfileInOut* io,
                                          void (*callback)(QhlFlexibleRegionCustomizedParams*))
{
    const char* fn = __func__;
    if (!io) FlexThrow(fn, kERROR_PARAMETER);

    Params params;
    Customize(params, callback);

    QdkParams list = QdkToolCfg_Parameters(QdkTool_Config(tool));
    // A count beyond what was declared (an older configuration, a changed maximum) reads only
    // the declared regions.
    int count = ReadCount(fn, list, params);

    QhlFlexibleRegionParamInfo record;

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
        }
        else
        {
            switch (record.type)
            {
            case 0:
            {
                const QdkProfileRegion64f& region = ProfileRegionOf(fn, Find(fn, list, params, params.annularRegion, r));
                Qvl::AnnularSector2d<double>& sector = record.annularSector;
                sector.innerRadius = QdkParam_AsFloat(Find(fn, list, params, params.innerCircleDiameter, r)) / 2;
                sector.outerRadius = region.width / 2;
                sector.startAngle = QdkParam_AsFloat(Find(fn, list, params, params.sectorStartAngle, r));
                sector.angleRange = QdkParam_AsFloat(Find(fn, list, params, params.sectorAngleRange, r));
                sector.centerX = region.x + region.width / 2;
                sector.centerY = region.z + region.height / 2;
                break;
            }
            case 1:
            {
                const QdkProfileRegion64f& region = ProfileRegionOf(fn, Find(fn, list, params, params.ellipseRegion, r));
                Qvl::EllipticalSector2d<double>& sector = record.ellipticalSector;
                sector.innerLengthY = QdkParam_AsFloat(Find(fn, list, params, params.innerEllipseMinorAxis, r));
                sector.innerLengthX = QdkParam_AsFloat(Find(fn, list, params, params.innerEllipseMajorAxis, r));
                sector.outerLengthY = region.height;
                sector.outerLengthX = region.width;
                sector.startAngle = QdkParam_AsFloat(Find(fn, list, params, params.sectorStartAngle, r));
                sector.angleRange = QdkParam_AsFloat(Find(fn, list, params, params.sectorAngleRange, r));
                sector.rotation = 0.0;
                sector.centerX = region.x + region.width / 2;
                sector.centerY = region.z + region.height / 2;
                break;
            }
            case 3:
            {
                const QdkProfileRegion64f& region = ProfileRegionOf(fn, FindRectangle(fn, list, params, r));
                record.rectangle = {region.x, region.z, region.width, region.height, 0.0};
                break;
            }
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

void QhlFlexibleRegionProfileHelper_Release(void* tool, QhlFlexibleRegionProfileInOut& io)
{
    (void)tool;
    io.roi.reset();
    io.Clear();
}

/* ---- per frame -------------------------------------------------------------------------------- */

namespace
{
/* The frame's anchor in the profile's X-Z plane: the y field carries z, and nothing turns. */
Qvl::Anchor ProfilePlaneAnchor(void* input)
{
    Qvl::Anchor anchor = {-DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX};
    QhlSetQvlAnchor(input, &anchor);
    return {anchor.x, anchor.z, anchor.y, 0.0};
}
}

void QhlFlexibleRegionProfileHelper_Process(void* tool, void* input, QhlFlexibleRegionProfileInOut& io, int applyRoi,
                                            int dataId)
{
    const char* fn = __func__;

    QdkInputItem item = QdkToolInput_Find(input, dataId);
    if (!item) FlexThrow(fn, kERROR_PARAMETER);
    QdkDataType dataType = QdkDataInfo_Type(QdkInputItem_Info(item));
    if (dataType != QDK_DATA_TYPE_UNIFORM_PROFILE && dataType != QDK_DATA_TYPE_RAW_PROFILE) FlexThrow(fn, kERROR_PARAMETER);
    const int uniform = dataType == QDK_DATA_TYPE_UNIFORM_PROFILE ? 1 : 0;

    kObject message = kNULL;
    FlexTest(fn, QdkToolInput_InputDataAt(input, 0, dataId, &message));

    // Shares the message's arrays; nothing is copied per frame.
    Qvl::Profile profile;
    QhlGetQvlProfileFromMsg(tool, message, &profile, 0, kNULL);

    const Qvl::Anchor anchor = ProfilePlaneAnchor(input);
    const unsigned int frameWidth =
        (unsigned int)(uniform ? QdkProfileInput_Count(item) : QdkRawProfileInput_Count(item));
    void* allocator = QdkTool_MessageAlloc(tool);

    // Installed before the loop: after a failure it holds the regions built so far.
    std::shared_ptr<Qvl::ComposedRoiProfile> composed = std::make_shared<Qvl::ComposedRoiProfile>(uniform, allocator);
    io.roi = composed;

    const unsigned int recordCount = io.GetRegionCount();
    for (unsigned int i = 0; i < recordCount; ++i)
    {
        const QhlFlexibleRegionParamInfo& record = io.GetGeneralParam(i);
        std::shared_ptr<Qvl::RoiProfile> region;

        switch (record.type)
        {
        case Qvl::ShapeCircle:
        {
            Qvl::AnnularSector2d<double> sector;
            Qvl::AnchorAnnularSector(anchor, record.annularSector, &sector);
            region = std::make_shared<Qvl::CircleRoiProfile>(sector, frameWidth, profile.scale, profile.offset, uniform,
                                                             allocator);
            break;
        }
        case Qvl::ShapeEllipse:
        {
            Qvl::EllipticalSector2d<double> sector;
            Qvl::AnchorEllipticalSector(anchor, record.ellipticalSector, &sector);
            region = std::make_shared<Qvl::EllipseRoiProfile>(sector, frameWidth, profile.scale, profile.offset, uniform,
                                                              allocator);
            break;
        }
        case Qvl::ShapeRotatedRectangle:
        case Qvl::ShapeRectangle:
        {
            const Qvl::Region2d<double>& stored = record.rectangle;
            Qvl::Region2d<double> rectangle;
            // The marker of a switched-off single region stands for the whole profile, unanchored.
            const bool wholeData = recordCount == 1 && stored.x == -DBL_MAX && stored.width == DBL_MAX &&
                                   stored.height == DBL_MAX && stored.zAngle == 0;
            if (wholeData)
            {
                if (uniform)
                {
                    // Every 16-bit height of every point.
                    rectangle = {profile.offset.x, profile.offset.y - 32768 * profile.scale.y, frameWidth * profile.scale.x,
                                 65535 * profile.scale.y, 0.0};
                }
                else
                {
                    rectangle = {-DBL_MAX / 2, -DBL_MAX / 2, DBL_MAX, DBL_MAX, 0.0};
                }
            }
            else
            {
                rectangle = {-DBL_MAX, -DBL_MAX, 0.0, 0.0, 0.0};
                Qvl::AnchorRectangle(anchor, stored, &rectangle);
            }
            std::shared_ptr<Qvl::RectangleRoiProfile> built = std::make_shared<Qvl::RectangleRoiProfile>(
                rectangle, frameWidth, profile.scale, profile.offset, uniform, allocator);
            region = built;

            QhlFlexibleRegionParamInfo copy = record;
            copy.type = built->GetShapeType();
            io.SetGeneralParam(i, copy);
            break;
        }
        default:
            FlexThrow(fn, kERROR_PARAMETER);
        }

        if (applyRoi) region->ApplyRoi(profile);
        composed->Add(region);
    }
}

/* ---- graphics ---------------------------------------------------------------------------------- */

namespace xqhl
{
namespace
{
const k32u regionColour = 0xFFFFFF00;
const double radiansPerDegree = 3.14159265358979323846 / 180.0;

void Check(const FlexibleRegionDrawing& drawing, const char* function, int line, kStatus status)
{
    if (status != kOK) throw Qo::Exception(line, drawing.source, status, function);
}

/* p -> centre + R (p - centre): about the vertical through the centre, or in the X-Z plane from
 * +x towards +z (a turn about -y). */
kStatus RotationAbout(bool profilePlane, kPoint3d64f centre, k64f angle, kW3dTransform3d* out)
{
    if (!profilePlane)
    {
        *out = QhlGetRotationAroundPoint(centre, angle);
        return kOK;
    }
    kW3dTransform3d turn;
    kStatus status = kW3dTransform3d_Identity(&turn);
    if (status == kOK) status = kW3dTransform3d_Translate(&turn, -centre.x, -centre.y, -centre.z, &turn);
    if (status == kOK) status = kW3dTransform3d_Rotate(&turn, 0.0, -1.0, 0.0, angle, &turn);
    if (status == kOK) status = kW3dTransform3d_Translate(&turn, centre.x, centre.y, centre.z, out);
    return status;
}

/* Appends the point of the ellipse (a, b) about `centre` in the direction theta (radians) of the
 * ellipse's own frame, turned when `turn` is given, rounded to f32. */
kStatus AppendEllipsePoint(bool profilePlane, kArrayList list, kPoint3d64f centre, k64f a, k64f b, k64f theta,
                           const kW3dTransform3d* turn)
{
    const k64f c = std::cos(theta);
    const k64f d = std::sin(theta);
    const k64f root = std::sqrt(a * a * d * d + b * b * c * c);
    const k64f r = root > 0 ? a * b / root : 0.0;

    k64f x = centre.x + r * c;
    k64f y = profilePlane ? centre.y : centre.y + r * d;
    k64f z = profilePlane ? centre.z + r * d : centre.z;
    if (turn)
    {
        kStatus status = kW3dTransform3d_Apply(turn, x, y, z, &x, &y, &z);
        if (status != kOK) return status;
    }
    const kPoint3d32f point = {(k32f)x, (k32f)y, (k32f)z};
    return kArrayList_Add(list, &point);
}

void AddOutline(const FlexibleRegionDrawing& drawing, void* tool, void* graphic, kArrayList list)
{
    // An empty outline (a step that is not positive) is not drawn at all.
    if (kArrayList_Count(list) == 0) return;
    Check(drawing, drawing.drawFunction, __LINE__, QhlGraphicAddLines(tool, graphic, 0, 2.0f, regionColour, list));
}
}

kArrayList FlexibleRegionEllipseArc(const FlexibleRegionDrawing& drawing, kPoint3d64f centre, k64f a, k64f b,
                                    k64f startAngle, k64f angleRange, k64f rotation, k64f step)
{
    const char* fn = drawing.arcFunction;

    kW3dTransform3d turn;
    const bool turned = rotation != 0;
    if (turned) Check(drawing, fn, __LINE__, RotationAbout(drawing.profilePlane, centre, rotation, &turn));

    k64f start = std::fmod(startAngle, 360.0);
    if (start < 0) start += 360.0;

    // A range of a turn or more is one closed turn whatever its size, so a huge configured range
    // cannot ask for millions of points; a step that is not positive has nothing to step along.
    k64f count = 0;
    if (step > 0)
    {
        count = std::fabs(angleRange) >= 360.0 ? std::trunc(360.0 / step) + 1 : std::trunc(std::fabs(angleRange) / step + 1);
        if (!(count >= 0)) count = 0;                        // a range that is not a number
        if (count > (k64f)INT32_MAX) Check(drawing, fn, __LINE__, kERROR_PARAMETER);
    }
    if (angleRange <= 0) step = -step;

    const kSize n = (kSize)count;
    Qo::Object<void*> list;
    Check(drawing, fn, __LINE__, kArrayList_Construct(list.Ref(), kTypeOf(kPoint3d32f), n, drawing.listAllocator));
    for (kSize i = 0; i < n; ++i)
    {
        const k64f theta = (start + (k64f)i * step) * radiansPerDegree;
        Check(drawing, fn, __LINE__,
              AppendEllipsePoint(drawing.profilePlane, list, centre, a, b, theta, turned ? &turn : nullptr));
    }
    return list.Detach();
}

kArrayList FlexibleRegionEllipseEdge(const FlexibleRegionDrawing& drawing, kPoint3d64f centre, k64f innerA, k64f innerB,
                                     k64f outerA, k64f outerB, k64f rotation, k64f angle)
{
    const char* fn = drawing.edgeFunction;

    Qo::Object<void*> list;
    Check(drawing, fn, __LINE__, kArrayList_Construct(list.Ref(), kTypeOf(kPoint3d32f), 2, drawing.listAllocator));

    kW3dTransform3d turn;
    const bool turned = rotation != 0;
    if (turned) Check(drawing, fn, __LINE__, RotationAbout(drawing.profilePlane, centre, rotation, &turn));

    const k64f theta = angle * radiansPerDegree;
    const kW3dTransform3d* applied = turned ? &turn : nullptr;
    Check(drawing, fn, __LINE__, AppendEllipsePoint(drawing.profilePlane, list, centre, innerA, innerB, theta, applied));
    Check(drawing, fn, __LINE__, AppendEllipsePoint(drawing.profilePlane, list, centre, outerA, outerB, theta, applied));
    return list.Detach();
}

void FlexibleRegionDrawSector(const FlexibleRegionDrawing& drawing, void* tool, void* graphic, kPoint3d64f centre,
                              k64f outerA, k64f outerB, k64f innerA, k64f innerB, k64f startAngle, k64f angleRange,
                              k64f rotation)
{
    Check(drawing, drawing.drawFunction, __LINE__, QhlGraphicAddPoint(tool, graphic, 0, 3.0f, regionColour, centre));

    // Held so that a failure further on releases them.
    Qo::Object<void*> outer(FlexibleRegionEllipseArc(drawing, centre, outerA, outerB, startAngle, angleRange, rotation, 1.0));
    Qo::Object<void*> inner(FlexibleRegionEllipseArc(drawing, centre, innerA, innerB, startAngle, angleRange, rotation, 1.0));
    AddOutline(drawing, tool, graphic, outer);
    AddOutline(drawing, tool, graphic, inner);

    if (-360.0 < angleRange && angleRange < 360.0)
    {
        Qo::Object<void*> first(
            FlexibleRegionEllipseEdge(drawing, centre, innerA, innerB, outerA, outerB, rotation, startAngle));
        Qo::Object<void*> last(
            FlexibleRegionEllipseEdge(drawing, centre, innerA, innerB, outerA, outerB, rotation, startAngle + angleRange));
        AddOutline(drawing, tool, graphic, first);
        AddOutline(drawing, tool, graphic, last);
    }
}
}

namespace
{
xqhl::FlexibleRegionDrawing ProfileDrawing(kAlloc allocator)
{
    return {true, allocator, QO_SOURCE_PATH, "QhlFlexibleRegionProfileHelper_CreateEllipseArc",
            "QhlFlexibleRegionProfileHelper_CreateEllipseSectorEdgeLine", "QhlFlexibleRegionProfileHelper_AddGraphic"};
}
}

kArrayList QhlFlexibleRegionProfileHelper_CreateEllipseArc(kPoint3d64f centre, k64f a, k64f b, k64f startAngle,
                                                           k64f angleRange, k64f rotation, k64f step, kAlloc allocator)
{
    return xqhl::FlexibleRegionEllipseArc(ProfileDrawing(allocator), centre, a, b, startAngle, angleRange, rotation, step);
}

kArrayList QhlFlexibleRegionProfileHelper_CreateEllipseSectorEdgeLine(kPoint3d64f centre, k64f innerA, k64f innerB,
                                                                      k64f outerA, k64f outerB, k64f rotation,
                                                                      k64f angle, kAlloc allocator)
{
    return xqhl::FlexibleRegionEllipseEdge(ProfileDrawing(allocator), centre, innerA, innerB, outerA, outerB, rotation,
                                           angle);
}

void QhlFlexibleRegionProfileHelper_AddGraphic(void* tool, void* input, const QhlFlexibleRegionProfileInOut& io,
                                               void** graphic)
{
    const char* fn = __func__;
    if (!graphic) return;

    kAlloc allocator = QdkTool_MessageAlloc(tool);
    if (!*graphic)
    {
        QdkGraphic created = kNULL;
        FlexTest(fn, QdkGraphic_Construct(&created, allocator));
        *graphic = created;
    }

    const Qvl::Anchor anchor = ProfilePlaneAnchor(input);
    const xqhl::FlexibleRegionDrawing drawing = ProfileDrawing(allocator);

    for (unsigned int i = 0; i < io.GetRegionCount(); ++i)
    {
        const QhlFlexibleRegionParamInfo& record = io.GetGeneralParam(i);
        if (record.type == Qvl::ShapeCircle)
        {
            Qvl::AnnularSector2d<double> sector;
            Qvl::AnchorAnnularSector(anchor, record.annularSector, &sector);
            const kPoint3d64f centre = {sector.centerX, 0.0, sector.centerY};
            xqhl::FlexibleRegionDrawSector(drawing, tool, *graphic, centre, sector.outerRadius, sector.outerRadius,
                                           sector.innerRadius, sector.innerRadius, sector.startAngle, sector.angleRange,
                                           0.0);
        }
        else if (record.type == Qvl::ShapeEllipse)
        {
            Qvl::EllipticalSector2d<double> sector;
            Qvl::AnchorEllipticalSector(anchor, record.ellipticalSector, &sector);
            const kPoint3d64f centre = {sector.centerX, 0.0, sector.centerY};
            xqhl::FlexibleRegionDrawSector(drawing, tool, *graphic, centre, sector.outerLengthX / 2, sector.outerLengthY / 2,
                                           sector.innerLengthX / 2, sector.innerLengthY / 2, sector.startAngle,
                                           sector.angleRange, sector.rotation);
        }
    }
}
