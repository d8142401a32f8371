// Implements a host tool that looks for one round hole in a height map and reports its centre,
// radius and match percentage, with the centre also sent as a point feature. VDescribe declares
// the parameters and outputs, VStart copies the settings into the tool object, and VProcess works
// from those copies, so a changed setting counts only after another start. A frame builds a search
// region and reference rectangles, packs them into a 224-byte block, runs the search, then draws
// and sends. Failures are thrown; in VProcess the handler then sends the enabled measurements as
// missing. The graphics array in the tool object is shared between these steps: an entry is the
// tool's until the output takes it.
#define QO_SOURCE_PATH "./wren/wren"

#include "wren.h"

#include <QdkFrame.h>
#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolInput.h>
#include <Qdk/QdkToolOutput.h>
#include <QdkHelperLib/QhlFeatureUtils.h>
#include <QdkHelperLib/QhlGraphicUtils.h>
#include <QdkHelperLib/QhlInputUtils.h>
#include <QdkHelperLib/QhlOutputUtils.h>
#include <QdkHelperLib/QhlStatsUtils.h>
#include <Qv/QvSurfaceMsg.h>
#include <Qo/QoException.h>
#include <kApi/kArray1.h>
#include <kApi/kArray2.h>
#include <kApi/kArrayList.h>

#include <cfloat>
#include <cstring>

// Both handles are filled in through their addresses when the assembly is constructed and the
// class registered. Until then they are null.
kAssembly xxXoAsm_QdkSurfaceHole_assembly = kNULL;
kType xxQdkSurfaceHole_type = kNULL;

QDK_FRAME_ENTRY_POINTS(XoAsm_QdkSurfaceHole_Construct, "0.0.0.8", "6.1.32.12")

kStatus XoAsm_QdkSurfaceHole_Construct(kAssembly* assembly)
{
    // The count passed in the info below must match the length of this list.
    static const kAssemblyConstructFx dependencies[] = {QdkLib_Construct};
    const QdkFrame::AssemblyInfo info{"XoAsm_QdkSurfaceHole", kPlugin_AssemblyVersion(), kPlugin_PlatformVersion(),
                                      dependencies, 1, xxQdkSurfaceHole_Register, "QdkSurfaceHole"};
    return QdkFrame::ConstructAssembly(assembly, &xxXoAsm_QdkSurfaceHole_assembly, info);
}

kStatus xxQdkSurfaceHole_Register(kAssembly assembly)
{
    using QdkFrame::Bind;
    // The numbers do not follow the order of the rows, so a row's place in the list says nothing
    // about its number. Keep number, function and name together when editing.
    const QdkFrame::Method methods[] = {
        Bind(0, QdkSurfaceHole_VRelease, "VRelease"),
        Bind(11, QdkSurfaceHole_VInit, "VInit"),
        Bind(9, QdkSurfaceHole_VName, "VName"),
        Bind(10, QdkSurfaceHole_VDescribe, "VDescribe"),
        Bind(22, QdkSurfaceHole_VNewToolConfigInstanced, "VNewToolConfigInstanced"),
        Bind(26, QdkSurfaceHole_VUpdateConfigInstanced, "VUpdateConfigInstanced"),
        Bind(19, QdkSurfaceHole_VStart, "VStart"),
        Bind(20, QdkSurfaceHole_VStop, "VStop"),
        Bind(21, QdkSurfaceHole_VProcess, "VProcess"),
    };
    // The size registered here is the one VInit relies on when it clears the tool's own fields, so
    // both must name the same class.
    return QdkFrame::RegisterClass(assembly, &xxQdkSurfaceHole_type, "QdkSurfaceHole", sizeof(QdkSurfaceHoleClass), methods);
}

namespace
{
const k64f kNull = -DBL_MAX;
// Starting value for the centre, so a search that writes no centre leaves all three coordinates
// missing.
const kPoint3d64f kNullPoint = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
const k32u kOutlineColour = 0xFF00FFFF;

// The cast holds because the tool's class begins with the base class, the same layout VInit uses
// to find the tool's own fields.
inline QdkSurfaceHole Self(QdkTool tool)
{
    return reinterpret_cast<QdkSurfaceHole>(tool);
}

// An exact comparison is enough because the marker is copied about and not computed. NaN is not
// equal to it and so does not count as null.
inline bool IsNull(k64f value)
{
    return value == kNull;
}

/* A configuration parameter by key; a missing one is a failure of the calling method. */
#define WREN_FIND(VAR, PARAMS, KEY)                  \
    QdkParam VAR = QdkParams_Find((PARAMS), (KEY));  \
    if (!VAR) QoThrow(kERROR_NOT_FOUND)

// One row serves two places: VDescribe declares the output from the name and value type, and
// VProcess passes the guide type along with the value.
struct DeclaredMeasurement
{
    const char* name;
    k32s valueType;
    int guideType;   /* the guide lines drawn with it */
};

// A row's position is the output index of that measurement. The values array in VProcess is in the
// same order, so a row that is moved or inserted must be moved there too; row 2, for example, is Z
// and pairs with centre.z.
const DeclaredMeasurement kMeasurements[QDK_SURFACE_HOLE_MEASUREMENT_COUNT] = {
    {"X", QDK_VALUE_TYPE_X, 1},
    {"Y", QDK_VALUE_TYPE_Y, 2},
    {"Z", QDK_VALUE_TYPE_Z, 3},
    {"Radius", QDK_VALUE_TYPE_OTHER, 0},
    {"Match", QDK_VALUE_TYPE_OTHER, 0},
};

// The count is checked first, so a configuration with fewer measurements reads as disabled and is
// not indexed past its end.
bool MeasurementEnabled(QdkToolCfg config, kSize index)
{
    return QdkToolCfg_MeasurementCount(config) > index && QdkMeasurementCfg_Enabled(QdkToolCfg_MeasurementAt(config, index));
}

/* What one frame makes for itself; freed when the frame ends, however it ends. */
struct FrameObjects
{
    // Filled only when a hole was found, and shared by the drawings of all enabled measurements.
    kArrayList circle = kNULL;
    kArray1 rects = kNULL;
    QvSurfaceOpening search = kNULL;

    // Has to be spelled out: declaring the copy constructor, even as deleted, takes away the
    // implicit default one.
    FrameObjects() = default;
    // A copy would hold the same handles, and both destructors would destroy them.
    FrameObjects(const FrameObjects&) = delete;
    FrameObjects& operator=(const FrameObjects&) = delete;
    // A frame can stop before all of these are made, so each handle is checked for null first.
    ~FrameObjects()
    {
        if (circle) kObject_Destroy(circle);
        if (rects) kObject_Destroy(rects);
        if (search) kObject_Destroy(search);
    }
};

// Destroys what the tool still owns and clears each entry, so a later call finds nothing left to
// destroy. Entries already handed to the output are null by then and are skipped.
void DestroyGraphics(QdkSurfaceHole self)
{
    for (QdkGraphic& graphic : self->measurementGraphics)
    {
        if (graphic) kObject_Destroy(graphic);
        graphic = kNULL;
    }
}

/* The failure ending of a frame: every enabled measurement missing, nothing of the frame kept. */
void FailFrame(QdkTool tool, QdkToolOutput output)
{
    // The graphics go first: if sending the missing values fails and throws, they have already
    // been released.
    DestroyGraphics(Self(tool));
    QoTest(QhlOutputAllValues(tool, output, kNull, QDK_DECISION_MISSING));
}

template <typename T>
void Put(kByte* block, kSize offset, T value)
{
    std::memcpy(block + offset, &value, sizeof(T));
}
}

kStatus QdkSurfaceHole_VInit(QdkTool tool, kType type, kAlloc alloc)
{
    // The base part is set up first, and if that fails its status is returned with the tool's own
    // fields untouched.
    kStatus status = QdkTool_VInit(tool, type, alloc);
    if (status != kOK) return status;

    // Clears only what follows the base part, which the call above has just set up. The graphics
    // array has to start out null: a first frame without input fails before VProcess resets the
    // array, and the failure ending then walks it.
    std::memset(reinterpret_cast<kByte*>(tool) + sizeof(QdkToolClass), 0, sizeof(QdkSurfaceHoleClass) - sizeof(QdkToolClass));
    return kOK;
}

kStatus QdkSurfaceHole_VRelease(QdkTool tool)
{
    // The settings are plain values and a frame releases or hands over its graphics before it
    // ends, so only the base part is left to release.
    return QdkTool_VRelease(tool);
}

const kChar* QdkSurfaceHole_VName(void)
{
    // The same text as the type name set in VDescribe; change both together.
    return "SurfaceHoleAdvanced";
}

kStatus QdkSurfaceHole_VStop(QdkTool)
{
    // VStart only copies settings and acquires nothing, so there is nothing to undo.
    return kOK;
}

// Declares the tool to the host. The order of the outputs is part of the contract: measurements
// first, in table order, then the point feature, since VProcess addresses them by index.
kStatus QdkSurfaceHole_VDescribe(QdkToolInfo info)
{
    QDK_FRAME_TRY
    {
        QoTest(QdkToolInfo_SetLabel(info, "Surface Hole Advanced"));
        QoTest(QdkToolInfo_SetTypeName(info, "SurfaceHoleAdvanced"));
        QoTest(QdkToolInfo_SetMultiRefFrameCompatible(info, kTRUE));
        QoTest(QdkToolInfo_EnableAutoVersion(info, kFALSE));
        QoTest(QdkToolInfo_SetVersion(info, "1.0"));
        QoTest(QdkToolInfo_SetSourceType(info, QDK_DATA_TYPE_UNIFORM_SURFACE));
        for (k32s source = 0; source <= 3; ++source) QoTest(QdkToolInfo_AddSourceOption(info, source));
        for (k32s kind = QDK_ANCHOR_X; kind <= QDK_ANCHOR_Z_ANGLE; ++kind) QoTest(QdkToolInfo_EnableAnchoring(info, kind, kTRUE));

        QdkParamsInfo params = QdkToolInfo_Params(info);
        QdkParamInfo param = kNULL;
        auto add = [&](QdkParamType type, const char* key, const char* label, const void* value) {
            // The default is passed as an untyped pointer, so its C++ type must suit the declared
            // one: kBool for a bool, k32s for an int, k64f for a float. The call also leaves the
            // new entry in param, and the option and limit calls that follow act on that latest
            // entry, so they must come straight after their add.
            QoTest(QdkParamsInfo_AddParam(params, type, key, label, value, &param));
            QoTest(QdkParamInfo_SetIsOptional(param, kTRUE));
        };
        auto addFloat = [&](const char* key, const char* label, k64f value, k64f minimum, bool hasMaximum, k64f maximum,
                            const char* units) {
            add(QDK_PARAM_TYPE_FLOAT, key, label, &value);
            QoTest(QdkParamInfo_SetMinFloat(param, minimum));
            // A maximum of 0.0 with hasMaximum false is a placeholder and is not applied. The
            // radius, its tolerance and the depth limit therefore have a lower bound only.
            if (hasMaximum) QoTest(QdkParamInfo_SetMaxFloat(param, maximum));
            QoTest(QdkParamInfo_SetUnits(param, units));
        };
        const kBool yes = kTRUE, no = kFALSE;
        const k32s zero = 0;

        add(QDK_PARAM_TYPE_BOOL, "UseRegion", "Use Region", &yes);
        QdkRegion3d64f region;
        QhlRegionInit(&region, -5, -5, -5, 10, 10, 10);
        add(QDK_PARAM_TYPE_SURFACE_REGION, "Region", "Region", &region);
        addFloat("NominalRadius", "Nominal Radius", 10.0, 0.0, false, 0.0, "mm");
        addFloat("RadiusTolerance", "Radius Tolerance", 1.0, 0.0, false, 0.0, "mm");
        add(QDK_PARAM_TYPE_BOOL, "PartialDetection", "Partial Detection", &no);
        add(QDK_PARAM_TYPE_BOOL, "DepthLimitEnabled", "Use Depth Limit", &no);
        addFloat("DepthLimit", "Depth Limit", 5.0, 0.0, false, 0.0, "mm");
        addFloat("MatchPercentage", "Match Percentage", 25.0, 0.0, true, 100.0, "%");
        add(QDK_PARAM_TYPE_BOOL, "UseRefRegions", "Use Reference Regions", &yes);
        add(QDK_PARAM_TYPE_INT, "RefRegions", "Reference Regions", &zero);
        QoTest(QdkParamInfo_AddOptionInt(param, 0, "Auto Set"));
        QoTest(QdkParamInfo_AddOptionInt(param, 1, "1 Region"));
        QoTest(QdkParamInfo_AddOptionInt(param, 2, "2 Regions"));
        const QdkRegion2d64f refRegion = {0, 0, 1, 1};
        add(QDK_PARAM_TYPE_SURFACE_REGION_2D, "RefRegion1", "Reference Region 1", &refRegion);
        add(QDK_PARAM_TYPE_SURFACE_REGION_2D, "RefRegion2", "Reference Region 2", &refRegion);
        add(QDK_PARAM_TYPE_INT, "TiltCorrection", "Tilt Correction", &zero);
        QoTest(QdkParamInfo_AddOptionInt(param, 0, "Auto Set"));
        QoTest(QdkParamInfo_AddOptionInt(param, 1, "Custom"));
        addFloat("XAngle", "X Angle", 0.0, -360.0, true, 360.0, "deg");
        addFloat("YAngle", "Y Angle", 0.0, -360.0, true, 360.0, "deg");

        for (const DeclaredMeasurement& m : kMeasurements)
        {
            QdkToolOutputInfo measurement = kNULL;
            // The table's name serves as both key and label. Outputs are added in table order,
            // which makes the row number the measurement index used later.
            QoTest(QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_MEASUREMENT, m.name, m.name, &measurement));
            QoTest(QdkMeasurementInfo_SetValueType(measurement, m.valueType));
        }

        QdkToolOutputInfo feature = kNULL;
        QoTest(QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_FEATURE_POINT, "Point", "Point", &feature));
    }
    QDK_FRAME_CATCH_STATUS();
}

// A new tool starts with its region switched on and derived from the first data source, in place
// of the fixed 10 x 10 x 10 box declared in VDescribe. A missing parameter throws, and the closing
// macro turns that into the returned status.
kStatus QdkSurfaceHole_VNewToolConfigInstanced(QdkTool tool, QdkToolCfg config)
{
    QDK_FRAME_TRY
    {
        QdkParams params = QdkToolCfg_Parameters(config);
        QdkDataInfo dataSource = QdkSensorInfo_DataSource(QdkTool_SensorInfo(tool), 0);

        WREN_FIND(useRegion, params, "UseRegion");
        QoTest(QdkParam_SetBool(useRegion, kTRUE));

        QdkRegion3d64f region;
        QhlDefaultRegionInit(dataSource, &region, 0, 0, 0, 0);
        WREN_FIND(regionParam, params, "Region");
        QoTest(QdkParam_SetSurfaceRegion(regionParam, &region));
        QoTest(QdkParam_SetUsed(regionParam, kTRUE));
    }
    QDK_FRAME_CATCH_STATUS();
}

// Marks which parameters matter under the current switches and leaves their values alone, so a
// setting comes back unchanged when its switch is turned on again. With reference regions on, a
// count of 0 uses neither region, 1 the first and 2 both.
kStatus QdkSurfaceHole_VUpdateConfigInstanced(QdkTool, QdkToolCfg config)
{
    // All the lookups come before the first change, so a missing key ends the call with nothing
    // altered.
    QDK_FRAME_TRY
    {
        QdkParams params = QdkToolCfg_Parameters(config);
        WREN_FIND(useRegion, params, "UseRegion");
        WREN_FIND(region, params, "Region");
        WREN_FIND(depthLimitEnabled, params, "DepthLimitEnabled");
        WREN_FIND(depthLimit, params, "DepthLimit");
        WREN_FIND(useRefRegions, params, "UseRefRegions");
        WREN_FIND(refRegions, params, "RefRegions");
        WREN_FIND(refRegion1, params, "RefRegion1");
        WREN_FIND(refRegion2, params, "RefRegion2");
        WREN_FIND(tiltCorrection, params, "TiltCorrection");
        WREN_FIND(xAngle, params, "XAngle");
        WREN_FIND(yAngle, params, "YAngle");

        const bool refs = QdkParam_AsBool(useRefRegions) != kFALSE;
        const k32s refCount = QdkParam_AsInt(refRegions);
        const bool custom = QdkParam_AsInt(tiltCorrection) == QDK_SURFACE_HOLE_TILT_CUSTOM;

        QoTest(QdkParam_SetUsed(region, QdkParam_AsBool(useRegion)));
        QoTest(QdkParam_SetUsed(depthLimit, QdkParam_AsBool(depthLimitEnabled)));
        QoTest(QdkParam_SetUsed(refRegions, refs ? kTRUE : kFALSE));
        QoTest(QdkParam_SetUsed(refRegion1, refs && refCount >= 1 ? kTRUE : kFALSE));
        QoTest(QdkParam_SetUsed(refRegion2, refs && refCount >= 2 ? kTRUE : kFALSE));
        QoTest(QdkParam_SetUsed(xAngle, custom ? kTRUE : kFALSE));
        QoTest(QdkParam_SetUsed(yAngle, custom ? kTRUE : kFALSE));
    }
    QDK_FRAME_CATCH_STATUS();
}

// Takes a snapshot of the configuration for the frames to come. Regions are copied by value after
// a null check, so later frames do not depend on the parameters' storage. Fields are written one
// at a time: if a lookup fails part-way, the earlier ones already hold their new values.
kStatus QdkSurfaceHole_VStart(QdkTool tool)
{
    QDK_FRAME_TRY
    {
        QdkSurfaceHole self = Self(tool);
        QdkToolCfg config = QdkTool_Config(tool);
        QdkParams params = QdkToolCfg_Parameters(config);
        self->source = QdkToolCfg_Source(config);

        WREN_FIND(useRegion, params, "UseRegion");
        self->useRegion = QdkParam_AsBool(useRegion);
        WREN_FIND(region, params, "Region");
        const QdkRegion3d64f* regionValue = QdkParam_AsSurfaceRegion(region);
        if (!regionValue) QoThrow(kERROR_PARAMETER);
        self->region = *regionValue;
        WREN_FIND(nominalRadius, params, "NominalRadius");
        self->nominalRadius = QdkParam_AsFloat(nominalRadius);
        WREN_FIND(radiusTolerance, params, "RadiusTolerance");
        self->radiusTolerance = QdkParam_AsFloat(radiusTolerance);
        WREN_FIND(partialDetection, params, "PartialDetection");
        self->partialDetection = QdkParam_AsBool(partialDetection);
        WREN_FIND(depthLimitEnabled, params, "DepthLimitEnabled");
        self->depthLimitEnabled = QdkParam_AsBool(depthLimitEnabled);
        WREN_FIND(depthLimit, params, "DepthLimit");
        self->depthLimit = QdkParam_AsFloat(depthLimit);
        WREN_FIND(matchPercentage, params, "MatchPercentage");
        self->matchPercentage = QdkParam_AsFloat(matchPercentage);
        WREN_FIND(useRefRegions, params, "UseRefRegions");
        self->useRefRegions = QdkParam_AsBool(useRefRegions);
        WREN_FIND(refRegions, params, "RefRegions");
        self->refRegionCount = QdkParam_AsInt(refRegions);
        WREN_FIND(refRegion1, params, "RefRegion1");
        const QdkRegion2d64f* ref1 = QdkParam_AsSurfaceRegion2D(refRegion1);
        if (!ref1) QoThrow(kERROR_PARAMETER);
        self->refRegion1 = *ref1;
        WREN_FIND(refRegion2, params, "RefRegion2");
        const QdkRegion2d64f* ref2 = QdkParam_AsSurfaceRegion2D(refRegion2);
        if (!ref2) QoThrow(kERROR_PARAMETER);
        self->refRegion2 = *ref2;
        WREN_FIND(tiltCorrection, params, "TiltCorrection");
        self->tiltCorrection = QdkParam_AsInt(tiltCorrection);
        WREN_FIND(xAngle, params, "XAngle");
        self->xAngle = QdkParam_AsFloat(xAngle);
        WREN_FIND(yAngle, params, "YAngle");
        self->yAngle = QdkParam_AsFloat(yAngle);
    }
    QDK_FRAME_CATCH_STATUS();
}

// Builds the rectangles around the hole in which the search takes its reference, as corner and
// size relative to the hole's centre. The caller owns the array and must destroy it.
kArray1 QdkSurfaceHole_CreateReferenceRects(QdkSurfaceHole self, kAlloc messageAlloc)
{
    // Null stands for no reference regions: it goes into the parameter block as it is, and
    // VProcess then draws no boxes.
    if (!self->useRefRegions) return kNULL;

    kArray1 rects = kNULL;
    if (self->refRegionCount <= QDK_SURFACE_HOLE_REF_AUTO)
    {
        // Strips half a radius thick and two radii long just outside the radius plus tolerance.
        const k64f R = self->nominalRadius, T = self->radiusTolerance;
        // Left, right, lower and upper strip. With R = 6 and T = 0.5 the thickness is 3, so the
        // left strip covers x from -9.5 to -6.5 and the right one 6.5 to 9.5, both with y from -6
        // to 6.
        const kRect64f strips[4] = {
            {-(R + T) - R / 2, -R, R / 2, 2 * R},
            {R + T, -R, R / 2, 2 * R},
            {-R, -(R + T) - R / 2, 2 * R, R / 2},
            {-R, R + T, 2 * R, R / 2},
        };
        // The length must equal the number of strips, since the copy below writes all of them.
        QoTest(kArray1_Construct(&rects, kTypeOf(kRect64f), 4, messageAlloc));
        std::memcpy(kArray1_Data(rects), strips, sizeof(strips));
        return rects;
    }

    // A stored count past the two regions there are reads as both of them.
    const kSize count = self->refRegionCount >= 2 ? 2 : 1;
    // The count above is 1 or 2 whatever was stored, which keeps the index within these two
    // entries.
    const QdkRegion2d64f* regions[2] = {&self->refRegion1, &self->refRegion2};
    QoTest(kArray1_Construct(&rects, kTypeOf(kRect64f), count, kNULL));
    kRect64f* items = static_cast<kRect64f*>(kArray1_Data(rects));
    for (kSize i = 0; i < count; ++i)
    {
        const QdkRegion2d64f& r = *regions[i];
        // Configured regions are stored by their centre, but the search takes a corner. A region
        // centred on 5, 2 and 4 by 6 in size becomes the corner 3, -1 with the same size.
        items[i] = kRect64f{r.x - r.width / 2, r.y - r.length / 2, r.width, r.length};
    }
    return rects;
}

// Writes the search's parameters at fixed byte offsets. The offsets, the widths given to Put and
// the search's own layout have to agree, so a field cannot be moved on this side alone.
void QdkSurfaceHole_FillParams(QdkSurfaceHole self, const QdkRegion3d64f& searchRegion, const kPoint3d64f& scale,
                               kArray1 referenceRects, SurfaceOpeningParams* params)
{
    // The offsets below are literal numbers, so a structure of another size must stop the build
    // and not be filled wrongly.
    static_assert(sizeof(SurfaceOpeningParams) == 224, "the search takes a 224-byte block");
    kByte* block = reinterpret_cast<kByte*>(params);
    // The caller's structure is uninitialised and the writes below leave gaps, such as bytes 92 to
    // 123 and 128 to 143. Without this the search would read leftover memory there.
    std::memset(block, 0, sizeof(SurfaceOpeningParams));

    const bool custom = self->tiltCorrection == QDK_SURFACE_HOLE_TILT_CUSTOM;
    Put<k64f>(block, 0, searchRegion.x);
    Put<k64f>(block, 8, searchRegion.y);
    Put<k64f>(block, 16, searchRegion.z);
    Put<k64f>(block, 24, searchRegion.width);
    Put<k64f>(block, 32, searchRegion.length);
    Put<k64f>(block, 40, searchRegion.height);
    Put<k32s>(block, 48, 1);
    // The scale comes from the data and not from the settings, so the block has to be filled anew
    // for each frame.
    Put<k64f>(block, 52, scale.x);
    Put<k64f>(block, 60, scale.y);
    Put<k64f>(block, 68, scale.z);
    Put<k64f>(block, 76, self->nominalRadius);
    Put<k64f>(block, 84, self->radiusTolerance);
    Put<k32s>(block, 124, self->partialDetection ? 1 : 0);
    Put<k64f>(block, 144, 0.25);
    // In automatic mode the angles go out as zero with the flag at 168 set to 1. Angles left over
    // from an earlier custom setting therefore stay out of the block.
    Put<k64f>(block, 152, custom ? self->xAngle : 0.0);
    Put<k64f>(block, 160, custom ? self->yAngle : 0.0);
    Put<k32s>(block, 168, custom ? 0 : 1);
    Put<k64f>(block, 172, self->matchPercentage);
    // A limit that is off is sent as 0.0, so an enabled limit of exactly 0 gives the same block as
    // no limit.
    Put<k64f>(block, 180, self->depthLimitEnabled ? self->depthLimit : 0.0);
    Put<k64f>(block, 188, 100.0);
    Put<k64f>(block, 196, 12.0);
    Put<k32s>(block, 204, 10);
    Put<k32s>(block, 208, 90);
    // Only the handle is stored, not the rectangles, so the array has to stay alive for as long as
    // the search may read it. VProcess keeps it in FrameObjects until the frame ends.
    Put<kArray1>(block, 212, referenceRects);
}

// The share of samples that gave a result, in percent from 0 to 100. A sample counts when its
// first number is not the null marker: 3 out of 4 give 75. No list, an empty list or items too
// small to hold a number give null, which goes out as a missing value.
k64f QdkSurfaceHole_Match(kArrayList samples)
{
    if (!samples) return kNull;
    const kSize n = kArrayList_Count(samples);
    // Without samples there is no match to report; 0 / 0 is not a value.
    if (n == 0 || kArrayList_ItemSize(samples) < sizeof(k64f)) return kNull;

    // The list is walked as raw bytes with its own item size as the step, so items may be larger
    // than the one number read from each.
    const kByte* data = static_cast<const kByte*>(kArrayList_Data(samples));
    const kSize itemSize = kArrayList_ItemSize(samples);
    kSize v = 0;
    for (kSize i = 0; i < n; ++i)
    {
        k64f first;
        std::memcpy(&first, data + i * itemSize, sizeof(first));
        // Only the exact marker counts as no result, so a NaN here would be counted as found.
        if (!IsNull(first)) ++v;
    }
    return 100.0 * static_cast<k64f>(v) / static_cast<k64f>(n);
}

// Runs one frame: check input and anchor, search, draw, send. No step reports failure directly.
// Each throws to the handler at the end, which sends the enabled measurements as missing, so a
// caller tells a failed frame by its values.
kStatus QdkSurfaceHole_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output)
{
    QdkSurfaceHole self = Self(tool);
    // Declared ahead of the guarded block, so its contents are still alive while the handler runs
    // and are released when the function returns.
    FrameObjects objects;

    QDK_FRAME_TRY
    {
        QdkToolCfg config = QdkTool_Config(tool);
        kAlloc messageAlloc = QdkTool_MessageAlloc(tool);

        QdkInputItem item = QdkToolInput_Selected(input);
        if (!item) QoThrow(kERROR_NOT_FOUND);

        const kPoint3d64f anchor = QdkToolInput_AnchorPosition(input);
        if (IsNull(anchor.x) || IsNull(anchor.y) || IsNull(anchor.z)) QoThrow(kERROR_ANCHOR);

        for (QdkGraphic& graphic : self->measurementGraphics) graphic = kNULL;

        QdkRegion3d64f fullRegion;
        QoTest(QhlGetFullRegion(item, &fullRegion));

        QdkDataInfo info = QdkInputItem_Info(item);
        const kPoint3d64f* scale = QdkDataInfo_Scale(info);
        const kPoint3d64f* offset = QdkInputItem_Offset(item);
        if (!scale || !offset) QoThrow(kERROR_PARAMETER);
        const QdkRegion3d64f dataRegion = QdkDataInfo_Region(info);

        QdkRegion3d64f searchRegion;
        if (self->useRegion)
        {
            // The region's zAngle plays no part in the search.
            searchRegion = QdkRegion3d64f{self->region.x + anchor.x, self->region.y + anchor.y, self->region.z + anchor.z,
                                          self->region.width,        self->region.length,        self->region.height, 0.0};
        }
        else
        {
            // Without a region the whole map is searched: the corner is the data's offset and the
            // size is samples times spacing, 400 columns at 0.1 giving 40. The anchor is left out,
            // since the data itself does not move with it.
            searchRegion = QdkRegion3d64f{offset->x,
                                          offset->y,
                                          dataRegion.z,
                                          (k64f)QdkSurfaceInput_ColumnCount(item) * scale->x,
                                          (k64f)QdkSurfaceInput_RowCount(item) * scale->y,
                                          dataRegion.height,
                                          0.0};
        }

        objects.rects = QdkSurfaceHole_CreateReferenceRects(self, messageAlloc);
        SurfaceOpeningParams params;
        QdkSurfaceHole_FillParams(self, searchRegion, *scale, objects.rects, &params);

        QoTest(QvSurfaceOpening_Construct(&objects.search, &params, kNULL, kNULL));
        kObject message = kNULL;
        QoTest(QdkToolInput_InputDataAt(input, 0, self->source, &message));
        if (!message) QoThrow(kERROR_PARAMETER);
        kArray2 ranges = QvSurfaceMsg_Ranges(message);
        if (!ranges) QoThrow(kERROR_PARAMETER);

        kPoint3d64f centre = kNullPoint, second = kNullPoint;
        k64f value1 = kNull, value2 = kNull, radius = kNull;
        k64f extra[6] = {kNull, kNull, kNull, kNull, kNull, kNull};
        QoTest(QvSurfaceOpening_Apply(objects.search, ranges, offset, &anchor, kNULL, &centre, &second, &value1, &value2,
                                      &radius, extra, kNULL, kNULL, kNULL, kNULL));

        const k64f match = QdkSurfaceHole_Match(QvSurfaceOpening_Samples(objects.search));
        const bool found = !IsNull(radius);

        if (found)
        {
            // Built once around the found centre and used again for each enabled measurement. The
            // null check is needed because this helper returns a handle and no status.
            objects.circle = QhlCreateCircleLines(tool, centre, radius, 0, 0);
            if (!objects.circle) QoThrow(kERROR_MEMORY);
            // No array means no reference regions, and the loop over the boxes is then skipped.
            const kSize rectCount = objects.rects ? kArray1_Length(objects.rects) : 0;
            for (kSize i = 0; i < QDK_SURFACE_HOLE_MEASUREMENT_COUNT; ++i)
            {
                // The entry of a disabled measurement stays null, and the sending loop skips it by
                // the same test.
                if (!MeasurementEnabled(config, i)) continue;
                // A reference into the tool's array and not a local handle: if a later step
                // throws, the handler finds the half-built graphic there and destroys it.
                QdkGraphic& graphic = self->measurementGraphics[i];
                QoTest(QdkGraphic_Construct(&graphic, messageAlloc));

                QdkGraphicLineSet lineSet = kNULL;
                QoTest(QdkGraphicLineSet_Construct(&lineSet, 1.0f, kOutlineColour,
                                                   static_cast<const kPoint3d32f*>(kArrayList_Data(objects.circle)),
                                                   kArrayList_Count(objects.circle), messageAlloc));
                // The status is kept and not tested at once, because a line set that was not added
                // still belongs to this function. Once added it goes with the graphic and must not
                // be destroyed here.
                const kStatus added = QdkGraphic_AddLineSet(graphic, lineSet);
                if (added != kOK)
                {
                    // Has to come before the throw, as neither FrameObjects nor the graphics array
                    // knows of this line set.
                    kObject_Destroy(lineSet);
                    QoThrow(added);
                }

                for (kSize k = 0; k < rectCount; ++k)
                {
                    const kRect64f* rect = static_cast<const kRect64f*>(kArray1_At(objects.rects, k));
                    // The rectangles are relative to the hole, so the found centre is added. For a
                    // centre at 1, 2 the strip with corner -16, -10 is drawn from -15, -8. The box
                    // has no height and lies flat at the centre's z.
                    const QdkRegion3d64f box{centre.x + rect->x, centre.y + rect->y, centre.z, rect->width, rect->height, 0.0, 0.0};
                    QoTest(QhlGraphicAddBBox(tool, graphic, kOutlineColour, &box, messageAlloc));
                }
            }
        }

        const k64f values[QDK_SURFACE_HOLE_MEASUREMENT_COUNT] = {centre.x, centre.y, centre.z, radius, match};
        for (kSize i = 0; i < QDK_SURFACE_HOLE_MEASUREMENT_COUNT; ++i)
        {
            // Skipping does not shift the numbering: i is still the measurement's own index when
            // others are disabled.
            if (!MeasurementEnabled(config, i)) continue;
            // Without a hole the graphic is null: the value goes out missing, with no drawing. On
            // success the output holds the graphic; on failure it is still ours to destroy.
            QoTest(QhlOutputValueAndPointAdvanced(tool, self->measurementGraphics[i], (k32s)i, values[i],
                                                  kMeasurements[i].guideType, found ? 1 : 0, &fullRegion, centre, output, 1));
            // The output owns the graphic now, and DestroyGraphics would destroy it a second time
            // if the entry stayed. If the call above throws, this line is not reached and the
            // handler still finds the graphic.
            self->measurementGraphics[i] = kNULL;
        }

        // The feature's output index follows the measurements.
        if (QdkToolCfg_FeatureCount(config) >= 1 && QdkFeatureCfg_Enabled(QdkToolCfg_FeatureAt(config, 0)))
        {
            // The index counts all configured measurements, enabled or not, so with five of them
            // the feature is output 5. It is sent without a hole too, and then carries the centre
            // just as the search left it.
            QoTest(QhlSendFeaturePoint(output, (k32s)QdkToolCfg_MeasurementCount(config), &centre));
        }

        DestroyGraphics(self);
    }
    // Values that went out before the failure are sent once more as missing, so the last result
    // for each measurement is the one that holds.
    QDK_FRAME_CATCH_WITH(FailFrame(tool, output));
}
