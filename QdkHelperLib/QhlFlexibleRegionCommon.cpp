// Turns one customization record into a tool's flexible region parameters, then keeps those
// parameters consistent, reads them for a run and draws circle and ellipse sectors. The naming
// functions tie the stages together: a parameter is declared and later found under a name built by
// the same function, so a naming rule has to change in that one place. Declaring comes first, the
// update functions then mark parameters as used and correct stored sizes, and
// FlexibleRegionStartCustoms must have made the value arrays before FlexibleRegionReadCustoms
// fills them. Failing statuses end up as Qo::Exception carrying the source and function names
// supplied by the caller.
#define QO_SOURCE_PATH "QdkHelperLib/QhlFlexibleRegionCommon"

#include <QdkHelperLib/QhlFlexibleRegionCommon.h>
#include <QdkHelperLib/QhlGraphicUtils.h>
#include <QdkHelperLib/QhlParametersUtils.h>
#include <QdkHelperLib/QhlTransformUtils.h>
#include <QdkVisionLib/Common/MaskUniformSurface.h>

#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkTool.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <Qo/QoException.h>
#include <kApi/kArray1.h>
#include <kApi/kArrayList.h>
#include <kApi/kString.h>
#include <kW3d/kW3dTransform3d.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

// Defaults describe up to 16 numbered regions, counted from index 0, with no prefix and no custom
// parameters. Each pair holds the parameter name first and the label second; the name is what
// later lookups depend on, the label is display text. requiredRectCount has no effect until
// requiredRectConfigOptional is set to 0.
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

// Single-region mode allows one region whatever maximum was configured, which limits both the
// options offered for the count and the clamp in FlexibleRegionReadCount. A null record is
// accepted and ignored, and the other fields keep their values.
void QhlAlignOneRegionVariables(QhlFlexibleRegionCustomizedParams* params)
{
    if (params && params->singleRegion) params->maxRegionCount = 1;
}

/* ---- naming ---------------------------------------------------------------------------------- */

namespace xqhl
{
namespace
{
// An empty prefix selects the configured texts; a non-empty one makes several of the functions
// below compose fixed words around it instead.
bool Prefixed(const QhlFlexibleRegionCustomizedParams& params)
{
    return !params.prefix.empty();
}
}

// Region numbers shown to the user start at 1 for both usual bases: with indexBase 0 region 0 is
// shown as 1, and with indexBase 1 region 1 is shown as 1. Parameter names keep the raw r instead.
int FlexibleRegionDisplayNumber(const QhlFlexibleRegionCustomizedParams& params, int r)
{
    return params.indexBase == 0 ? r + 1 : r;
}

// With a prefix the configured useRegion name is not consulted: prefix "Left" gives
// "UseLeftRegion", while no prefix gives "UseRegion" by default. The output buffer must hold
// NameCapacity characters, as for the other naming functions.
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

// The prefix goes in front of the configured name, so "Left" gives "LeftRegionCount". An empty
// prefix adds nothing, which is why no separate case is needed.
kStatus FlexibleRegionCountName(const QhlFlexibleRegionCustomizedParams& params, char* out)
{
    return kStrPrintf(out, NameCapacity, "%s%s", params.prefix.c_str(), params.regionCount.name.c_str());
}

// A prefix replaces the configured label with composed text, for example "Number of Left Regions".
kStatus FlexibleRegionCountLabel(const QhlFlexibleRegionCustomizedParams& params, char* out)
{
    if (Prefixed(params)) return kStrPrintf(out, NameCapacity, "%s %s %s", "Number of", params.prefix.c_str(), "Regions");
    return kStrPrintf(out, NameCapacity, "%s", params.regionCount.label.c_str());
}

// Uses the raw index r, not the displayed number: with indexBase 0 the first region's type is
// named "RegionType0" but labelled "Region Type 1". Changing this numbering would change the names
// under which parameters are looked up.
kStatus FlexibleRegionIndexedName(const QhlFlexibleRegionCustomizedParams& params, const QhlFlexibleRegionParam& pair,
                                  int r, char* out)
{
    return kStrPrintf(out, NameCapacity, "%s%s%d", params.prefix.c_str(), pair.name.c_str(), r);
}

// In single-region mode the rectangle carries no index, giving "RectangleRegion" rather than
// "RectangleRegion0". The other region parameters keep their index in that mode, so the rectangle
// has to be found through this function and not through FlexibleRegionIndexedName.
kStatus FlexibleRegionRectangleName(const QhlFlexibleRegionCustomizedParams& params, int r, char* out)
{
    if (params.singleRegion) return kStrPrintf(out, NameCapacity, "%s%s", params.prefix.c_str(), params.rectangleRegion.name.c_str());
    return FlexibleRegionIndexedName(params, params.rectangleRegion, r, out);
}

// Four cases: a lone region gets the bare label, several regions get the displayed number
// appended, and either form may be preceded by the prefix. With prefix "Left", indexBase 0 and r =
// 1, the rectangle is labelled "Left Rectangle Region 2".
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
// The number is expanded into a local buffer first and the prefix is joined in a second step, so a
// percent sign in the prefix is plain text and never read as a conversion. The format must take
// exactly one int argument. If the first step fails, the output is left alone and that status is
// returned.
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

// The format receives the raw index here, while the label below receives the displayed number.
// With indexBase 0 and r = 0, a name format "Limit%d" gives "Limit0" and a label format "Limit %d"
// gives "Limit 1".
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

/* ---- declaring, configuring and starting ---------------------------------------------------- */

namespace xqhl
{
namespace
{
/* Throws for a failing status under the caller's source path and entry point. */
#define FlexTest(CALL, EXPR)                                                                     \
    do                                                                                           \
    {                                                                                            \
        kStatus flexStatus_ = (EXPR);                                                            \
        if (flexStatus_ != kOK) throw Qo::Exception(__LINE__, (CALL).source, flexStatus_, (CALL).function); \
    } while (0)

// Usable where no status-returning call exists, such as an unknown kind in a switch. The line
// recorded is the one where the macro is used.
#define FlexThrow(CALL, STATUS) throw Qo::Exception(__LINE__, (CALL).source, (STATUS), (CALL).function)

typedef QhlFlexibleRegionCustomizedParams Params;

/* Declares the tool's extra parameter for region r. */
void DeclareCustom(const FlexibleRegionCall& call, void* toolInfo, const Params& params,
                   const QhlFlexibleRegionCustomParam& custom, int r)
{
    char name[NameCapacity];
    char label[NameCapacity];
    FlexTest(call, FlexibleRegionCustomName(params, custom, r, name));
    FlexTest(call, FlexibleRegionCustomLabel(params, custom, r, label));

    QdkParamInfo info = kNULL;
    // The kind fixes both the parameter type and which default is passed by pointer, so the two
    // must stay matched. FlexibleRegionStartCustoms and FlexibleRegionReadCustoms switch on the
    // same codes, and a new kind has to be added in all three.
    switch (custom.kind)
    {
    case 0:
        info = FlexibleRegionAddParam(call, toolInfo, QDK_PARAM_TYPE_FLOAT, name, label, &custom.defaultFloat);
        // Minus DBL_MAX marks a bound as not set, for the maximum as well as for the minimum, so a
        // parameter may have one bound, both or neither.
        if (custom.minFloat != -DBL_MAX) FlexTest(call, QdkParamInfo_SetMinFloat(info, custom.minFloat));
        if (custom.maxFloat != -DBL_MAX) FlexTest(call, QdkParamInfo_SetMaxFloat(info, custom.maxFloat));
        break;
    case 1:
        info = FlexibleRegionAddParam(call, toolInfo, QDK_PARAM_TYPE_BOOL, name, label, &custom.defaultBool);
        break;
    case 2:
        info = FlexibleRegionAddParam(call, toolInfo, QDK_PARAM_TYPE_INT, name, label, &custom.defaultInt);
        // INT_MIN plays the same role for integers, again for both bounds.
        if (custom.minInt != INT_MIN) FlexTest(call, QdkParamInfo_SetMinInt(info, custom.minInt));
        if (custom.maxInt != INT_MIN) FlexTest(call, QdkParamInfo_SetMaxInt(info, custom.maxInt));
        break;
    case 3:
        // Kind 3 is an integer picked from a list: the options define the permitted choices, and
        // minInt and maxInt are not consulted.
        info = FlexibleRegionAddParam(call, toolInfo, QDK_PARAM_TYPE_INT, name, label, &custom.defaultInt);
        for (const QhlFlexibleRegionCustomOption& option : custom.options)
        {
            FlexTest(call, QdkParamInfo_AddOptionInt(info, option.value, option.label.c_str()));
        }
        break;
    default:
        FlexThrow(call, kERROR_PARAMETER);
    }
    // Reached for the four known kinds, since an unknown kind has already thrown and left info
    // null.
    FlexTest(call, QdkParamInfo_SetUnits(info, custom.units.c_str()));
    FlexTest(call, QdkParamInfo_SetIsOptional(info, custom.isOptional));
}

/* A float sub-parameter (inner size or angle) with its plain label. */
void DeclareFloat(const FlexibleRegionCall& call, void* toolInfo, const Params& params, const QhlFlexibleRegionParam& pair,
                  int r, k64f defaultValue, bool minimumZero, const char* units)
{
    char name[NameCapacity];
    char label[NameCapacity];
    FlexTest(call, FlexibleRegionIndexedName(params, pair, r, name));
    // The label has no region number, unlike that of the shape it belongs to.
    FlexTest(call, kStrPrintf(label, NameCapacity, "%s", pair.label.c_str()));
    QdkParamInfo info = FlexibleRegionAddParam(call, toolInfo, QDK_PARAM_TYPE_FLOAT, name, label, &defaultValue);
    // Sizes cannot go below zero, whereas angles are left unbounded because a negative start or
    // range is meaningful to the drawing code.
    if (minimumZero) FlexTest(call, QdkParamInfo_SetMinFloat(info, 0.0));
    FlexTest(call, QdkParamInfo_SetUnits(info, units));
    FlexTest(call, QdkParamInfo_SetConfigOptional(info, kTRUE));
}

/* A region parameter of the layer's kind with its numbered label, shown only when configured. */
QdkParamInfo DeclareShape(const FlexibleRegionCall& call, void* toolInfo, const Params& params,
                          const FlexibleRegionShapeKind& kind, const QhlFlexibleRegionParam& pair, const char* name, int r)
{
    char label[NameCapacity];
    FlexTest(call, FlexibleRegionShapeLabel(params, pair, r, label));
    QdkParamInfo info = FlexibleRegionAddParam(call, toolInfo, kind.type, name, label, kind.declared);
    if (kind.turnable) FlexTest(call, QdkParamInfo_EnableSurfaceRegionZAngle(info));
    // A default that a caller may override afterwards through the returned handle, as
    // FlexibleRegionDeclareRectangle does for required rectangles.
    FlexTest(call, QdkParamInfo_SetConfigOptional(info, kTRUE));
    return info;
}
}

// defaultValue is untyped, so the pointer must match the parameter type: the calls here pass k64f
// for a float, kBool for a bool and k32s for an integer. A failed declaration throws, so callers
// use the returned handle without testing it.
QdkParamInfo FlexibleRegionAddParam(const FlexibleRegionCall& call, void* toolInfo, QdkParamType type, const char* name,
                                    const char* label, const void* defaultValue)
{
    QdkParamInfo info = kNULL;
    FlexTest(call, QdkToolInfo_AddParam(toolInfo, type, name, label, defaultValue, &info));
    return info;
}

// The count is declared in both modes. Single-region mode puts a use flag in front of it, off by
// default, which FlexibleRegionReadUse reads later.
void FlexibleRegionDeclareCount(const FlexibleRegionCall& call, void* toolInfo, const Params& params)
{
    char name[NameCapacity];
    char label[NameCapacity];
    QdkParamInfo info = kNULL;

    if (params.singleRegion)
    {
        FlexTest(call, FlexibleRegionUseName(params, name));
        FlexTest(call, FlexibleRegionUseLabel(params, label));
        kBool use = kFALSE;
        info = FlexibleRegionAddParam(call, toolInfo, QDK_PARAM_TYPE_BOOL, name, label, &use);
        FlexTest(call, QdkParamInfo_SetConfigOptional(info, params.useRegionConfigOptional));
    }

    FlexTest(call, FlexibleRegionCountName(params, name));
    FlexTest(call, FlexibleRegionCountLabel(params, label));
    k32s one = 1;
    info = FlexibleRegionAddParam(call, toolInfo, QDK_PARAM_TYPE_INT, name, label, &one);
    // For the bases 0 and 1 the option values run from 1 to maxRegionCount, because the stored
    // value is a count and not an index. With a maximum of 3, base 0 visits i = 0, 1, 2 and base 1
    // visits i = 1, 2, 3; both offer the values 1, 2, 3 with the same texts.
    for (int i = params.indexBase; i < params.indexBase + params.maxRegionCount; ++i)
    {
        char text[NameCapacity];
        FlexTest(call, kStrPrintf(text, NameCapacity, "%d", i - params.indexBase + 1));
        FlexTest(call, QdkParamInfo_AddOptionInt(info, params.indexBase == 0 ? i + 1 : i, text));
    }
    FlexTest(call, QdkParamInfo_SetConfigOptional(info, params.regionCountConfigOptional));
}

// Offers just the types the caller lists, so a tool can leave out shapes it does not support. The
// default is type 3, the rectangle, whichever values are passed.
void FlexibleRegionDeclareType(const FlexibleRegionCall& call, void* toolInfo, const Params& params, int r,
                               const k32s* values, kSize optionCount)
{
    static const char* const names[] = {"Circle", "Ellipse", "Polygon", "Rectangle", "Surface", "Surface Intensity"};

    char name[NameCapacity];
    char label[NameCapacity];
    FlexTest(call, FlexibleRegionIndexedName(params, params.regionType, r, name));
    FlexTest(call, FlexibleRegionShapeLabel(params, params.regionType, r, label));
    k32s rectangle = 3;
    QdkParamInfo info = FlexibleRegionAddParam(call, toolInfo, QDK_PARAM_TYPE_INT, name, label, &rectangle);
    for (kSize k = 0; k < optionCount; ++k)
    {
        // The text is chosen by the type's value and not by its position in the list: values {0,
        // 3} give "Circle" and "Rectangle". Each value must lie in 0 to 5, as it indexes the table
        // directly.
        FlexTest(call, QdkParamInfo_AddOptionInt(info, values[k], names[values[k]]));
    }
    FlexTest(call, QdkParamInfo_SetConfigOptional(info, kTRUE));
}

// Declares both round shapes for region r together, because they share one pair of angle
// parameters. The default range of 360 degrees from a start of 0 is a full ring, with an inner
// size of 3 mm cut out of it.
void FlexibleRegionDeclareSectors(const FlexibleRegionCall& call, void* toolInfo, const Params& params,
                                  const FlexibleRegionShapeKind& kind, int r)
{
    char name[NameCapacity];

    FlexTest(call, FlexibleRegionIndexedName(params, params.annularRegion, r, name));
    DeclareShape(call, toolInfo, params, kind, params.annularRegion, name, r);
    DeclareFloat(call, toolInfo, params, params.innerCircleDiameter, r, 3.0, true, "mm");

    FlexTest(call, FlexibleRegionIndexedName(params, params.ellipseRegion, r, name));
    DeclareShape(call, toolInfo, params, kind, params.ellipseRegion, name, r);
    DeclareFloat(call, toolInfo, params, params.innerEllipseMajorAxis, r, 3.0, true, "mm");
    DeclareFloat(call, toolInfo, params, params.innerEllipseMinorAxis, r, 3.0, true, "mm");

    DeclareFloat(call, toolInfo, params, params.sectorStartAngle, r, 0.0, false, "deg");
    DeclareFloat(call, toolInfo, params, params.sectorAngleRange, r, 360.0, false, "deg");
}

void FlexibleRegionDeclareRectangle(const FlexibleRegionCall& call, void* toolInfo, const Params& params,
                                    const FlexibleRegionShapeKind& kind, int r)
{
    char name[NameCapacity];
    FlexTest(call, FlexibleRegionRectangleName(params, r, name));
    QdkParamInfo info = DeclareShape(call, toolInfo, params, kind, params.rectangleRegion, name, r);
    // The first requiredRectCount rectangles lose the optional setting DeclareShape gave them, if
    // the record asks for that. With indexBase 1 and requiredRectCount 2, regions 1 and 2 become
    // required and region 3 stays optional. The sum is taken in 64 bits so that a very large count
    // meaning "all of them" cannot overflow.
    if ((int64_t)r < (int64_t)params.indexBase + params.requiredRectCount && params.requiredRectConfigOptional == 0)
    {
        FlexTest(call, QdkParamInfo_SetConfigOptional(info, kFALSE));
    }
}

// Declares the whole custom set for one region, so it has to be called once for each region index.
void FlexibleRegionDeclareCustoms(const FlexibleRegionCall& call, void* toolInfo, const Params& params, int r)
{
    for (const QhlFlexibleRegionCustomParam& custom : params.customParams)
    {
        DeclareCustom(call, toolInfo, params, custom, r);
    }
}

// The caller supplies the range and is responsible for a default that lies inside it; the label
// carries no region number.
void FlexibleRegionDeclareBoundedInt(const FlexibleRegionCall& call, void* toolInfo, const Params& params,
                                     const QhlFlexibleRegionParam& pair, int r, k32s defaultValue, k32s minimum, k32s maximum)
{
    char name[NameCapacity];
    char label[NameCapacity];
    FlexTest(call, FlexibleRegionIndexedName(params, pair, r, name));
    FlexTest(call, kStrPrintf(label, NameCapacity, "%s", pair.label.c_str()));
    QdkParamInfo info = FlexibleRegionAddParam(call, toolInfo, QDK_PARAM_TYPE_INT, name, label, &defaultValue);
    FlexTest(call, QdkParamInfo_SetMinInt(info, minimum));
    FlexTest(call, QdkParamInfo_SetMaxInt(info, maximum));
    FlexTest(call, QdkParamInfo_SetConfigOptional(info, kTRUE));
}

// Throws when the name cannot be built, but not when the parameter is absent: the result of
// QdkParams_Find is passed on as it is.
QdkParam FlexibleRegionFind(const FlexibleRegionCall& call, QdkParams list, const Params& params,
                            const QhlFlexibleRegionParam& pair, int r)
{
    char name[NameCapacity];
    FlexTest(call, FlexibleRegionIndexedName(params, pair, r, name));
    return QdkParams_Find(list, name);
}

QdkParam FlexibleRegionFindRectangle(const FlexibleRegionCall& call, QdkParams list, const Params& params, int r)
{
    char name[NameCapacity];
    FlexTest(call, FlexibleRegionRectangleName(params, r, name));
    return QdkParams_Find(list, name);
}

// Keeps an inner size within 0 and the outer size, both measured as full widths. With an outer
// size of 10, a stored 12 becomes 10 and a stored -1 becomes 0. A value already in range is not
// written back.
void FlexibleRegionClampInner(const FlexibleRegionCall& call, QdkParam param, k64f outer)
{
    k64f value = QdkParam_AsFloat(param);
    if (value > outer) FlexTest(call, QdkParam_SetFloat(param, outer));
    else if (value < 0) FlexTest(call, QdkParam_SetFloat(param, 0.0));
}

// The count read for a run is limited to 0 up to maxRegionCount, so it can size arrays and loops
// directly. With a maximum of 16, a stored 20 gives 16 and a stored -1 gives 0.
int FlexibleRegionReadCount(const FlexibleRegionCall& call, QdkParams list, const Params& params)
{
    char name[NameCapacity];
    FlexTest(call, FlexibleRegionCountName(params, name));
    k32s count = QdkParam_AsInt(QdkParams_Find(list, name));
    return std::max(0, std::min(count, params.maxRegionCount));
}

bool FlexibleRegionReadUse(const FlexibleRegionCall& call, QdkParams list, const Params& params)
{
    // The use flag exists in single-region mode alone, so with numbered regions there is nothing
    // to look up and the regions count as used.
    if (!params.singleRegion) return true;
    char name[NameCapacity];
    FlexTest(call, FlexibleRegionUseName(params, name));
    return QdkParam_AsBool(QdkParams_Find(list, name)) != 0;
}

// Sets whether the count is in use and reports the count with the use flag. The count is returned
// as stored; the limiting to maxRegionCount is done in FlexibleRegionReadCount.
FlexibleRegionUsage FlexibleRegionUpdateCount(const FlexibleRegionCall& call, QdkParams list, const Params& params,
                                              int hideAll)
{
    char name[NameCapacity];
    FlexTest(call, FlexibleRegionCountName(params, name));
    QdkParam countParam = QdkParams_Find(list, name);
    FlexibleRegionUsage usage = {QdkParam_AsInt(countParam), true};

    FlexTest(call, QdkParam_SetUsed(countParam, hideAll == 0));
    if (params.singleRegion)
    {
        // With one region there is no number to choose, so this overrides the setting made just
        // above even when hideAll is 0.
        FlexTest(call, QdkParam_SetUsed(countParam, kFALSE));
        usage.use = FlexibleRegionReadUse(call, list, params);
    }
    return usage;
}

namespace
{
// These overload pairs hide the difference between profile and surface regions, letting
// UpdateSectors be written once for both. The type of `missing` selects the overload.
const QdkProfileRegion64f* StoredRegion(QdkParam param, const QdkProfileRegion64f* missing)
{
    return QdkHelper_QdkParam_AsProfileRegion(param, missing);
}

const QdkRegion3d64f* StoredRegion(QdkParam param, const QdkRegion3d64f* missing)
{
    return QdkHelper_QdkParam_AsSurfaceRegion(param, missing);
}

void StoreRegion(QdkParam param, const QdkProfileRegion64f* region)
{
    QdkHelper_QdkParam_SetProfileRegion(param, region);
}

void StoreRegion(QdkParam param, const QdkRegion3d64f* region)
{
    QdkHelper_QdkParam_SetSurfaceRegion(param, region);
}

/* The side across the width: a profile region's height, a surface region's length. */
k64f& Across(QdkProfileRegion64f& region)
{
    return region.height;
}

k64f& Across(QdkRegion3d64f& region)
{
    return region.length;
}

// Marks the circle, ellipse, inner size and angle parameters of region r as used or not, from
// `shown` and the stored type. Sizes are corrected for hidden shapes too, so switching the type
// later starts from consistent values. The type is returned because shapes other than the circle
// and ellipse are left to the caller.
template <class Region>
k32s UpdateSectors(const FlexibleRegionCall& call, QdkParams list, const Params& params, int r, bool shown,
                   const Region& missing)
{
    QdkParam param = FlexibleRegionFind(call, list, params, params.regionType, r);
    FlexTest(call, QdkParam_SetUsed(param, shown));
    const k32s type = QdkParam_AsInt(param);

    // The circle is kept square whatever the type: its radius is read from the width alone.
    param = FlexibleRegionFind(call, list, params, params.annularRegion, r);
    FlexTest(call, QdkParam_SetUsed(param, shown && type == 0));
    // A null result falls back to `missing`; working on a copy leaves the caller's region
    // unchanged.
    const Region* stored = StoredRegion(param, &missing);
    Region circle = stored ? *stored : missing;
    // The side across decides: a surface region of width 12 and length 8 is stored as 8 by 8. This
    // must come before the clamp of the inner diameter below, which uses the new width as its
    // limit.
    circle.width = Across(circle);
    StoreRegion(param, &circle);

    param = FlexibleRegionFind(call, list, params, params.innerCircleDiameter, r);
    FlexTest(call, QdkParam_SetUsed(param, shown && type == 0));
    FlexibleRegionClampInner(call, param, circle.width);

    param = FlexibleRegionFind(call, list, params, params.ellipseRegion, r);
    FlexTest(call, QdkParam_SetUsed(param, shown && type == 1));
    // The ellipse is read just to limit its inner axes and is not stored back, as its two sides
    // may differ. The inner major axis is held to the width and the inner minor axis to the side
    // across, whichever of them is longer.
    stored = StoredRegion(param, &missing);
    Region ellipse = stored ? *stored : missing;

    param = FlexibleRegionFind(call, list, params, params.innerEllipseMajorAxis, r);
    FlexTest(call, QdkParam_SetUsed(param, shown && type == 1));
    FlexibleRegionClampInner(call, param, ellipse.width);

    param = FlexibleRegionFind(call, list, params, params.innerEllipseMinorAxis, r);
    FlexTest(call, QdkParam_SetUsed(param, shown && type == 1));
    FlexibleRegionClampInner(call, param, Across(ellipse));

    // The angles serve both round shapes, so they stay in use when the type changes between circle
    // and ellipse.
    const bool sector = shown && (type == 0 || type == 1);
    FlexTest(call, QdkParam_SetUsed(FlexibleRegionFind(call, list, params, params.sectorStartAngle, r), sector));
    FlexTest(call, QdkParam_SetUsed(FlexibleRegionFind(call, list, params, params.sectorAngleRange, r), sector));
    return type;
}
}

// The two public overloads keep the template private to this source; the region type of `missing`
// tells a profile tool from a surface tool.
k32s FlexibleRegionUpdateSectors(const FlexibleRegionCall& call, QdkParams list, const Params& params, int r, bool shown,
                                 const QdkProfileRegion64f& missing)
{
    return UpdateSectors(call, list, params, r, shown, missing);
}

k32s FlexibleRegionUpdateSectors(const FlexibleRegionCall& call, QdkParams list, const Params& params, int r, bool shown,
                                 const QdkRegion3d64f& missing)
{
    return UpdateSectors(call, list, params, r, shown, missing);
}

// Changes just the used state of region r's custom parameters; their values are kept while they
// are inactive.
void FlexibleRegionUpdateCustoms(const FlexibleRegionCall& call, QdkParams list, const Params& params, int r, bool active)
{
    char name[NameCapacity];
    for (const QhlFlexibleRegionCustomParam& custom : params.customParams)
    {
        FlexTest(call, FlexibleRegionCustomName(params, custom, r, name));
        FlexTest(call, QdkParam_SetUsed(QdkParams_Find(list, name), active));
    }
}

// Fills the inner radius and the angles and leaves the centre and outer radius for the caller to
// set. The parameter holds a diameter, so the default of 3.0 becomes a radius of 1.5.
void FlexibleRegionReadSector(const FlexibleRegionCall& call, QdkParams list, const Params& params, int r,
                              Qvl::AnnularSector2d<double>& sector)
{
    sector.innerRadius = QdkParam_AsFloat(FlexibleRegionFind(call, list, params, params.innerCircleDiameter, r)) / 2;
    sector.startAngle = QdkParam_AsFloat(FlexibleRegionFind(call, list, params, params.sectorStartAngle, r));
    sector.angleRange = QdkParam_AsFloat(FlexibleRegionFind(call, list, params, params.sectorAngleRange, r));
}

// Unlike the circle, the ellipse keeps full axis lengths here; FlexibleRegionDrawRegion halves
// them when drawing. The major axis goes to X and the minor axis to Y, matching the limits applied
// in UpdateSectors.
void FlexibleRegionReadSector(const FlexibleRegionCall& call, QdkParams list, const Params& params, int r,
                              Qvl::EllipticalSector2d<double>& sector)
{
    sector.innerLengthY = QdkParam_AsFloat(FlexibleRegionFind(call, list, params, params.innerEllipseMinorAxis, r));
    sector.innerLengthX = QdkParam_AsFloat(FlexibleRegionFind(call, list, params, params.innerEllipseMajorAxis, r));
    sector.startAngle = QdkParam_AsFloat(FlexibleRegionFind(call, list, params, params.sectorStartAngle, r));
    sector.angleRange = QdkParam_AsFloat(FlexibleRegionFind(call, list, params, params.sectorAngleRange, r));
}

// Appends one array of `count` items per custom parameter, in the order of customParams.
// FlexibleRegionReadCustoms pairs the two lists by position, so `entries` should be empty when
// this is called.
void FlexibleRegionStartCustoms(const FlexibleRegionCall& call, void* tool, const Params& params, kSize count,
                                std::vector<QhlFlexibleRegionSpecParamInfo>& entries)
{
    for (const QhlFlexibleRegionCustomParam& custom : params.customParams)
    {
        kType itemType = kNULL;
        // The item type must agree with the variable type used for the same kind in
        // FlexibleRegionReadCustoms, because items are copied in through an untyped pointer.
        switch (custom.kind)
        {
        case 0: itemType = kTypeOf(k64f); break;
        case 1: itemType = kTypeOf(kBool); break;
        case 2:
        case 3: itemType = kTypeOf(k32s); break;
        default: FlexThrow(call, kERROR_PARAMETER);
        }
        QhlFlexibleRegionSpecParamInfo entry;
        entry.kind = custom.kind;
        FlexTest(call, kArray1_Construct(entry.values.Ref(), itemType, count, QdkTool_Alloc(tool)));
        entries.push_back(std::move(entry));
    }
}

// Two indices are needed: r builds the parameter name and i is the slot in the arrays. With
// indexBase 1, region 1 would typically go into slot 0. The slot must be below the count given to
// FlexibleRegionStartCustoms.
void FlexibleRegionReadCustoms(const FlexibleRegionCall& call, QdkParams list, const Params& params, int r, kSize i,
                               std::vector<QhlFlexibleRegionSpecParamInfo>& entries)
{
    for (kSize k = 0; k < params.customParams.size(); ++k)
    {
        const QhlFlexibleRegionCustomParam& custom = params.customParams[k];
        char name[NameCapacity];
        FlexTest(call, FlexibleRegionCustomName(params, custom, r, name));
        QdkParam param = QdkParams_Find(list, name);
        // Relies on entries[k] belonging to customParams[k]; there is no check on the number of
        // entries.
        void* values = entries[k].values;
        switch (custom.kind)
        {
        case 0:
        {
            k64f value = QdkParam_AsFloat(param);
            FlexTest(call, kArray1_SetItem(values, i, &value));
            break;
        }
        case 1:
        {
            kBool value = QdkParam_AsBool(param);
            FlexTest(call, kArray1_SetItem(values, i, &value));
            break;
        }
        case 2:
        case 3:
        {
            k32s value = QdkParam_AsInt(param);
            FlexTest(call, kArray1_SetItem(values, i, &value));
            break;
        }
        default:
            FlexThrow(call, kERROR_PARAMETER);
        }
    }
}
}

/* ---- drawing ---------------------------------------------------------------------------------- */

namespace xqhl
{
namespace
{
const k32u regionColour = 0xFFFFFF00;
const double radiansPerDegree = 3.14159265358979323846 / 180.0;

// A function rather than a macro, so the line has to be passed in by the call. The function name
// is passed too, since arcs, edges and whole drawings report under different names.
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
    // Moves the centre to the origin, turns, then moves it back, so the centre itself stays put.
    // With the centre at (10, 0, 0), a quarter turn takes (11, 0, 0) to the offset (0, 0, 1) and
    // thus to (10, 0, 1). A failing step skips the rest, and `out` is the target of the last step
    // alone.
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
    // Polar form of the ellipse, so theta is the true direction seen from the centre and not the
    // usual curve parameter. For a = 4, b = 2 and 45 degrees, root is sqrt(10), r is about 2.53
    // and the point is about (1.79, 1.79). This keeps sector angles exact on flattened ellipses,
    // and puts an inner and an outer point of equal theta on one ray.
    const k64f root = std::sqrt(a * a * d * d + b * b * c * c);
    // Both axes at zero would divide by zero; r = 0 puts the point on the centre instead, which is
    // what a sector without an inner hole needs.
    const k64f r = root > 0 ? a * b / root : 0.0;

    // The second ellipse axis runs along z in the profile plane and along y otherwise; the
    // remaining coordinate keeps the centre's depth. The turn is applied in double precision
    // before the result is narrowed.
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

/* A region centre (x, y) of the drawing plane, `depth` off it. */
kPoint3d64f Centre(const FlexibleRegionDrawing& drawing, k64f x, k64f y, k64f depth)
{
    // The depth takes the y place in a profile drawing: x = 3, y = 5 and depth 2 give (3, 2, 5)
    // there and (3, 5, 2) in a surface drawing.
    if (drawing.profilePlane) return {x, depth, y};
    return {x, y, depth};
}
}

// Samples the arc at multiples of `step` degrees from the start angle and returns a list that the
// caller must release. Here a and b are half axes, and the rotation turns the finished points
// about the centre, leaving the sector angles relative to the ellipse's own axes.
kArrayList FlexibleRegionEllipseArc(const FlexibleRegionDrawing& drawing, kPoint3d64f centre, k64f a, k64f b,
                                    k64f startAngle, k64f angleRange, k64f rotation, k64f step)
{
    const char* fn = drawing.arcFunction;

    kW3dTransform3d turn;
    const bool turned = rotation != 0;
    if (turned) Check(drawing, fn, __LINE__, RotationAbout(drawing.profilePlane, centre, rotation, &turn));

    // Brings the start into 0 to 360: 725 becomes 5, and -30 becomes 330 because fmod keeps the
    // sign of its first argument.
    k64f start = std::fmod(startAngle, 360.0);
    if (start < 0) start += 360.0;

    // A range of a turn or more is one closed turn whatever its size, so a huge configured range
    // cannot ask for millions of points; a step that is not positive has nothing to step along.
    k64f count = 0;
    if (step > 0)
    {
        // The added 1 counts the starting point. A full turn at step 1 gives 361 points, the last
        // one back on the first to close the line; a range of 10 at step 4 gives 3 points, at 0, 4
        // and 8 degrees. The absolute value lets negative ranges share the formula.
        count = std::fabs(angleRange) >= 360.0 ? std::trunc(360.0 / step) + 1 : std::trunc(std::fabs(angleRange) / step + 1);
        if (!(count >= 0)) count = 0;                        // a range that is not a number
        // Tested while the count is still a double, before the conversion and the allocation. A
        // step of 1e-8 over a full turn would ask for about 3.6e10 points and throws here.
        if (count > (k64f)INT32_MAX) Check(drawing, fn, __LINE__, kERROR_PARAMETER);
    }
    // A negative range runs backwards: -90 from a start of 0 visits 0, -1 and so on to -90. The
    // flip has to follow the count, which requires a positive step. For a range of 0 with a
    // positive step the sign is irrelevant, as there is one point.
    if (angleRange <= 0) step = -step;

    const kSize n = (kSize)count;
    // Owns the list while points are added, so an exception in the loop releases it; Detach at the
    // end passes ownership to the caller.
    Qo::Object<void*> list;
    Check(drawing, fn, __LINE__, kArrayList_Construct(list.Ref(), kTypeOf(kPoint3d32f), n, drawing.listAllocator));
    for (kSize i = 0; i < n; ++i)
    {
        // Computed afresh from i rather than by adding up steps, so rounding errors do not build
        // up along the arc.
        const k64f theta = (start + (k64f)i * step) * radiansPerDegree;
        Check(drawing, fn, __LINE__,
              AppendEllipsePoint(drawing.profilePlane, list, centre, a, b, theta, turned ? &turn : nullptr));
    }
    return list.Detach();
}

// Builds the straight side of an open sector: two points in the same direction, first on the inner
// ellipse and then on the outer. Sharing AppendEllipsePoint and the same turn with the arcs makes
// the side meet them. The caller owns the returned list.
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

// Draws the centre mark, the outer and inner arcs at one point per degree, and the two sides if
// the sector is open. All sizes are half axes, so a circle is passed as two equal radii. The
// graphic must already exist, which FlexibleRegionEnsureGraphic takes care of.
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

    // A range of 360 or more in either direction is a closed ring without sides, the same limit at
    // which FlexibleRegionEllipseArc draws a full turn. For a start of 30 and a range of 90 the
    // sides lie at 30 and 120 degrees; for a range of -90, at 30 and -60.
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

// Creates the graphic on first need and does nothing afterwards, so it can be called before each
// region. The caller's pointer is set after construction has succeeded, which leaves it null if
// this throws. The memory comes from the tool's message allocator.
void FlexibleRegionEnsureGraphic(const FlexibleRegionDrawing& drawing, void* tool, void** graphic)
{
    if (*graphic) return;
    QdkGraphic created = kNULL;
    Check(drawing, drawing.drawFunction, __LINE__, QdkGraphic_Construct(&created, QdkTool_MessageAlloc(tool)));
    *graphic = created;
}

// Applies the anchor to the sector and draws the result. Types other than circle and ellipse draw
// nothing here, so the caller must handle them. Of the two sectors passed in, just the one
// matching the type is read.
void FlexibleRegionDrawRegion(const FlexibleRegionDrawing& drawing, void* tool, void* graphic, const Qvl::Anchor& anchor,
                              k32s type, const Qvl::AnnularSector2d<double>& annular,
                              const Qvl::EllipticalSector2d<double>& elliptical, k64f depth)
{
    if (type == Qvl::ShapeCircle)
    {
        Qvl::AnnularSector2d<double> sector;
        // The anchored sector goes into a local, so the configured one stays unchanged and can be
        // anchored again for the next frame.
        Qvl::AnchorAnnularSector(anchor, annular, &sector);
        FlexibleRegionDrawSector(drawing, tool, graphic, Centre(drawing, sector.centerX, sector.centerY, depth),
                                 sector.outerRadius, sector.outerRadius, sector.innerRadius, sector.innerRadius,
                                 sector.startAngle, sector.angleRange, 0.0);
    }
    else if (type == Qvl::ShapeEllipse)
    {
        Qvl::EllipticalSector2d<double> sector;
        Qvl::AnchorEllipticalSector(anchor, elliptical, &sector);
        // The sector stores full lengths and the drawing takes half axes: an outer length of 8 by
        // 4 is drawn with a = 4 and b = 2. The sector's rotation is passed on, whereas the circle
        // above always uses 0.
        FlexibleRegionDrawSector(drawing, tool, graphic, Centre(drawing, sector.centerX, sector.centerY, depth),
                                 sector.outerLengthX / 2, sector.outerLengthY / 2, sector.innerLengthX / 2,
                                 sector.innerLengthY / 2, sector.startAngle, sector.angleRange, sector.rotation);
    }
}
}
