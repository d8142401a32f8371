// Fits a plane to the region cells of a height surface and reports its angles, offset, normal,
// distance and fit errors. VDescribe declares parameters and outputs, and VStart copies the
// configuration into the tool object. For a frame with a usable anchor, VProcess resets the
// results, lets the region helper process the input, then calls FitPlane, Deviation and
// AnglesToNormal in that order before sending values, features and graphics. The steps share the
// tool object and the region's mask, so their order matters. A result that could not be measured
// stays kNull, often with a kOK status.
#define QO_SOURCE_PATH "./plover/plover"

#include "plover.h"

#include <QdkFrame.h>
#include <Qdk/QdkFeature.h>
#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolInput.h>
#include <Qdk/QdkToolOutput.h>
#include <QdkHelperLib/QhlFeatureUtils.h>
#include <QdkHelperLib/QhlGraphicUtils.h>
#include <QdkHelperLib/QhlInputUtils.h>
#include <QdkHelperLib/QhlOutputUtils.h>
#include <QdkHelperLib/QhlQvlRelatedUtils.h>
#include <QdkVisionLib/Common/MaskUniformSurface.h>
#include <QdkVisionLib/Filter/Filter.h>
#include <QdkVisionLib/Fitting/Fit.h>
#include <Qo/QoException.h>
#include <Qo/QoObject.h>
#include <kApi/kArray2.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

kAssembly xxXoAsm_QdkSurfacePlane_assembly = kNULL;
kType xxQdkSurfacePlane_type = kNULL;

QDK_FRAME_ENTRY_POINTS(XoAsm_QdkSurfacePlane_Construct, "1.0.0.0", "6.1.32.12")

kStatus XoAsm_QdkSurfacePlane_Construct(kAssembly* assembly)
{
    // This assembly declares no dependency, not even the tool framework's.
    const QdkFrame::AssemblyInfo info{"XoAsm_QdkSurfacePlane", kPlugin_AssemblyVersion(), kPlugin_PlatformVersion(),
                                      nullptr, 0, xxQdkSurfacePlane_Register, "QdkSurfacePlane"};
    return QdkFrame::ConstructAssembly(assembly, &xxXoAsm_QdkSurfacePlane_assembly, info);
}

// The class size passed here has to be that of the whole QdkSurfacePlaneClass, because VInit
// clears memory up to that size and the other methods use the fields behind the base.
kStatus xxQdkSurfacePlane_Register(kAssembly assembly)
{
    using QdkFrame::Bind;
    const QdkFrame::Method methods[] = {
        Bind(0, QdkSurfacePlane_VRelease, "VRelease"),
        Bind(11, QdkSurfacePlane_VInit, "VInit"),
        Bind(9, QdkSurfacePlane_VName, "VName"),
        Bind(10, QdkSurfacePlane_VDescribe, "VDescribe"),
        Bind(22, QdkSurfacePlane_VNewToolConfigInstanced, "VNewToolConfigInstanced"),
        Bind(26, QdkSurfacePlane_VUpdateConfigInstanced, "VUpdateConfigInstanced"),
        Bind(19, QdkSurfacePlane_VStart, "VStart"),
        Bind(20, QdkSurfacePlane_VStop, "VStop"),
        Bind(21, QdkSurfacePlane_VProcess, "VProcess"),
    };
    return QdkFrame::RegisterClass(assembly, &xxQdkSurfacePlane_type, "QdkSurfacePlane", sizeof(QdkSurfacePlaneClass),
                                   methods);
}

namespace
{
// The marker for "no value". It is a finite number, so std::isfinite accepts it, and it has to be
// tested by exact comparison before any arithmetic: a product or sum with it would no longer equal
// kNull and could pass for a result.
const k64f kNull = -DBL_MAX;
const kPoint3d64f kNullPoint = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
const double kPi = 3.141592653589793;
// Has to stay equal to the integer literal 16384 in the loop of Deviation, which scales the
// heights while this constant scales the plane's coefficients. Being a power of two, it can be
// divided out of a double without rounding error in the normal range.
const double kFixedOne = 16384.0;   // residuals in 2^-14 raw height units

const k32u kErrorPointColour = 0xFF00FFFF;
const k32f kErrorPointSize = 3.0f;

/* Set once per process, before instances run; the same for every instance. */
k32s maxRegionCount = 0;

struct DeclaredOutput
{
    const char* key;
    const char* label;
    k32s type;   // value type of a measurement, kind of a feature
};

// The row order is the output index. It has to match the QDK_SURFACE_PLANE_ positions and the
// values array in OutputMeasurements; a row moved here alone would send a number under another
// measurement's name.
const DeclaredOutput kMeasurements[QDK_SURFACE_PLANE_MEASUREMENTS] = {
    {"XAngle", "X Angle", QDK_VALUE_TYPE_X_ANGLE},
    {"YAngle", "Y Angle", QDK_VALUE_TYPE_Y_ANGLE},
    {"ZOffset", "Z Offset", QDK_VALUE_TYPE_Z},
    {"Std", "Standard Deviation", QDK_VALUE_TYPE_OTHER},
    {"MinError", "Min Error", QDK_VALUE_TYPE_OTHER},
    {"MaxError", "Max Error", QDK_VALUE_TYPE_OTHER},
    {"XNormal", "X Normal", QDK_VALUE_TYPE_OTHER},
    {"YNormal", "Y Normal", QDK_VALUE_TYPE_OTHER},
    {"ZNormal", "Z Normal", QDK_VALUE_TYPE_OTHER},
    {"Distance", "Distance", QDK_VALUE_TYPE_OTHER},
};

// The order has to match the three feature constants below. With all 10 measurements in the
// configuration, the two error points go out at indices 11 and 12.
const DeclaredOutput kFeatures[] = {
    {"Plane", "Plane", QDK_DATA_TYPE_FEATURE_PLANE},
    {"MinErrorPoint", "Min Error Point", QDK_DATA_TYPE_FEATURE_POINT},
    {"MaxErrorPoint", "Max Error Point", QDK_DATA_TYPE_FEATURE_POINT},
};

/* The plane is sent by its place among the features; the point features by output index, which
 * counts the measurements first: measurement count + 1 and + 2. */
const k32s kPlaneFeature = 0;
const k32s kMinErrorFeature = 1;
const k32s kMaxErrorFeature = 2;

// The cast relies on the framework's base being the first member of QdkSurfacePlaneClass, so both
// pointers hold the same address.
inline QdkSurfacePlane Self(QdkTool tool)
{
    return reinterpret_cast<QdkSurfacePlane>(tool);
}

// One null coordinate is enough to make the whole point unusable, since each coordinate enters the
// dot products that follow.
inline bool IsNullPoint(const kPoint3d64f& p)
{
    return p.x == kNull || p.y == kNull || p.z == kNull;
}

inline bool IsEnabled(QdkToolCfg config, kSize index)
{
    return QdkMeasurementCfg_Enabled(QdkToolCfg_MeasurementAt(config, index)) != 0;
}

/* Halves away from zero, toward zero otherwise; the caller keeps the value well inside 64 bits. */
inline int64_t RoundHalfAway(double value)
{
    // The cast truncates, so half a unit is added first, with the sign of the value: 2.5 becomes
    // 3, -2.5 becomes -3 and 2.4 becomes 2. A value that is not finite or does not fit has no
    // defined result in this cast, which is why Deviation tests its coefficients before calling.
    return value > 0.0 ? (int64_t)(value + 0.5) : (int64_t)(value - 0.5);
}

/* The float of a parameter; an absent one (a configuration saved before it existed) keeps the
 * tool's value. */
void ReadFloat(QdkParams params, const char* key, k64f* value)
{
    QdkParam param = QdkParams_Find(params, key);
    if (param) *value = QdkParam_AsFloat(param);
}

/* Left-multiplies the 3 x 4 transform by a rotation about one axis (0 x, 1 y, 2 z). */
void Turn(int axis, double degrees, kW3dTransform3d* t)
{
    // An exact 0 leaves the matrix untouched, bit for bit, instead of multiplying it by an
    // identity.
    if (degrees == 0.0) return;
    const double a = degrees * kPi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (axis == 0)
    {
        m[1][1] = c; m[1][2] = -s;
        m[2][1] = s; m[2][2] = c;
    }
    else if (axis == 1)
    {
        m[0][0] = c; m[0][2] = s;
        m[2][0] = -s; m[2][2] = c;
    }
    else
    {
        m[0][0] = c; m[0][1] = -s;
        m[1][0] = s; m[1][1] = c;
    }
    // The old rows are copied first because each new row mixes all three of them.
    const double in[3][4] = {{t->xx, t->xy, t->xz, t->xt}, {t->yx, t->yy, t->yz, t->yt}, {t->zx, t->zy, t->zz, t->zt}};
    double out[3][4];
    // The fourth column is turned like the others, so a translation already in the transform
    // rotates too. A 90 degree turn about axis 2 takes (1, 0, 0) to (0, 1, 0), apart from
    // rounding.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) out[r][k] = m[r][0] * in[0][k] + m[r][1] * in[1][k] + m[r][2] * in[2][k];
    *t = kW3dTransform3d{out[0][0], out[0][1], out[0][2], out[0][3], out[1][0], out[1][1],
                         out[1][2], out[1][3], out[2][0], out[2][1], out[2][2], out[2][3]};
}

/* The plane feature. A plane with a null value goes out with a null origin distance (its normal
 * as it is) rather than one computed from nulls. */
kStatus SendPlaneFeature(QdkToolCfg config, QdkToolOutput output, const kPlane3d64f* plane)
{
    if (QdkSurfacePlane_IsPlaneValid(*plane)) return QhlSendFeaturePlane(config, output, kPlaneFeature, plane);

    // A plane feature that is not configured or is switched off is no error: there is nothing to
    // send, and the frame goes on.
    if ((kSize)kPlaneFeature >= QdkToolCfg_FeatureCount(config) ||
        !QdkFeatureCfg_Enabled(QdkToolCfg_FeatureAt(config, kPlaneFeature)))
        return kOK;
    QdkFeature feature = QdkToolOutput_FeatureAt(output, kPlaneFeature);
    // 0 is not kOK, so an output slot that is missing or holds another feature type reaches the
    // QoTest in VProcess as a failure, unlike the disabled feature above.
    if (!feature || QdkFeature_Type(feature) != QDK_FEATURE_TYPE_PLANE) return 0;
    kStatus status = QdkPlaneFeature_SetOriginDistance(feature, kNull);
    if (status != kOK) return status;
    return QdkPlaneFeature_SetNormal(feature, &plane->normal);
}

/* Destroys the frame's graphics that no output took. */
void DropGraphics(QdkSurfacePlane self)
{
    // Iterates by reference so that the null is written back into the tool. Slots already handed
    // to an output are null and are skipped, and a second call, for instance from VRelease after a
    // failed frame, finds nothing left to destroy.
    for (QdkGraphic& graphic : self->graphics)
    {
        if (graphic) kObject_Destroy(graphic);
        graphic = kNULL;
    }
}
}

/* ---- lifecycle ------------------------------------------------------------------------------- */

kStatus QdkSurfacePlane_VInit(QdkTool tool, kType type, kAlloc alloc)
{
    kStatus status = QdkTool_VInit(tool, type, alloc);
    if (status != kOK) return status;

    // Starts behind the base, which QdkTool_VInit has just set up and which must survive. Zero is
    // not kNull, so the result fields hold no valid "no value" state yet; VProcess writes that at
    // each measured frame.
    std::memset(reinterpret_cast<kByte*>(tool) + sizeof(QdkToolClass), 0, sizeof(QdkSurfacePlaneClass) - sizeof(QdkToolClass));
    return kOK;
}

// Destroys graphics left in the slots before the region state is released. Both rely on VInit
// having zeroed the fields, so a tool that was never started can be released as well.
kStatus QdkSurfacePlane_VRelease(QdkTool tool)
{
    QDK_FRAME_TRY
    {
        QdkSurfacePlane self = Self(tool);
        DropGraphics(self);
        QhlFlexibleRegionUniformSurfaceHelper_Release(tool, self->regions);
    }
    QDK_FRAME_CATCH_RELEASE(tool);
}

const kChar* QdkSurfacePlane_VName(void)
{
    return "SurfacePlaneAdvanced";
}

kStatus QdkSurfacePlane_VStop(QdkTool)
{
    return kOK;
}

void QdkSurfacePlane_FlexRegCallback(QhlFlexibleRegionUniformSurfaceCustomizedParams* params)
{
    // 0 means "not read yet". The code below never stores 0, so once the count is set, later calls
    // reuse it without another import.
    if (maxRegionCount == 0)
    {
        // No override file is configured for this tool, so the count is the layer's 16.
        const kSize imported = QhlImportMaxRegionCount("SurfacePlaneAdvanced", "");
        // An imported count of 0, or one above the largest k32s, is replaced by 16; a count of 40,
        // say, is taken as it is.
        maxRegionCount = imported > 0 && imported <= 0x7FFFFFFF ? (k32s)imported : 16;
    }
    params->maxRegionCount = maxRegionCount;
}

// The order of the AddOutput calls fixes the indices used at run time: measurements first, in
// table order, then features. Adding an output between the two loops would shift the point
// features that VProcess sends by measurement count plus offset.
kStatus QdkSurfacePlane_VDescribe(QdkToolInfo info)
{
    QDK_FRAME_TRY
    {
        QoTest(QdkToolInfo_SetLabel(info, "Surface Plane Advanced"));
        QoTest(QdkToolInfo_SetTypeName(info, "SurfacePlaneAdvanced"));
        QoTest(QdkToolInfo_EnableAutoVersion(info, kFALSE));

        QoTest(QdkToolInfo_SetSourceType(info, QDK_DATA_TYPE_UNIFORM_SURFACE));
        for (k32s source = 0; source <= 3; ++source) QoTest(QdkToolInfo_AddSourceOption(info, source));
        for (k32s kind = QDK_ANCHOR_X; kind <= QDK_ANCHOR_Z_ANGLE; ++kind) QoTest(QdkToolInfo_EnableAnchoring(info, kind, kTRUE));

        QdkParamInfo param = kNULL;
        const kBool filter = kFALSE;
        QoTest(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_BOOL, "PercentileFilter", "Use Percentile Filter", &filter, &param));
        QoTest(QdkParamInfo_SetConfigOptional(param, kTRUE));

        const k64f high = 90.0;
        const k64f low = 10.0;
        const char* keys[] = {"PercentileHigh", "PercentileLow"};
        const char* labels[] = {"Percentile High", "Percentile low"};
        const k64f* defaults[] = {&high, &low};
        for (int k = 0; k < 2; ++k)
        {
            // Both percentiles share one setup: percent, limited to 0 to 100, with defaults of 90
            // and 10. Nothing here forces the high one to stay above the low one.
            QoTest(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_FLOAT, keys[k], labels[k], defaults[k], &param));
            QoTest(QdkParamInfo_SetConfigOptional(param, kTRUE));
            QoTest(QdkParamInfo_SetUnits(param, "%"));
            QoTest(QdkParamInfo_SetMinFloat(param, 0.0));
            QoTest(QdkParamInfo_SetMaxFloat(param, 100.0));
        }

        QhlFlexibleRegionUniformSurfaceHelper_Describe(info, QdkSurfacePlane_FlexRegCallback);

        for (const DeclaredOutput& m : kMeasurements)
        {
            QdkToolOutputInfo measurement = kNULL;
            QoTest(QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_MEASUREMENT, m.key, m.label, &measurement));
            QoTest(QdkMeasurementInfo_SetValueType(measurement, m.type));
        }
        for (const DeclaredOutput& f : kFeatures)
        {
            QdkToolOutputInfo feature = kNULL;
            QoTest(QdkToolInfo_AddOutput(info, f.type, f.key, f.label, &feature));
        }

        QoTest(QdkToolInfo_SetMultiRefFrameCompatible(info, kTRUE));
    }
    QDK_FRAME_CATCH_STATUS();
}

kStatus QdkSurfacePlane_VNewToolConfigInstanced(QdkTool tool, QdkToolCfg config)
{
    QDK_FRAME_TRY
    {
        // The percentile parameters keep the defaults of the description.
        QhlFlexibleRegionUniformSurfaceHelper_NewToolConfig(tool, config, QdkSurfacePlane_FlexRegCallback);
    }
    QDK_FRAME_CATCH_STATUS();
}

// Runs on configuration changes: it marks the two percentile parameters as used only while the
// filter is on, then lets the region helper update its own parameters with the same callback that
// described them.
kStatus QdkSurfacePlane_VUpdateConfigInstanced(QdkTool tool, QdkToolCfg config)
{
    QDK_FRAME_TRY
    {
        QdkSurfacePlane self = Self(tool);
        QdkParams params = QdkToolCfg_Parameters(config);
        self->percentileFilter = QdkParam_AsBool(QdkParams_Find(params, "PercentileFilter"));

        QoTest(QdkParam_SetUsed(QdkParams_Find(params, "PercentileHigh"), self->percentileFilter));
        QoTest(QdkParam_SetUsed(QdkParams_Find(params, "PercentileLow"), self->percentileFilter));

        QhlFlexibleRegionUniformSurfaceHelper_UpdateConfigInstanced(tool, config, QdkSurfacePlane_FlexRegCallback, 0);
    }
    QDK_FRAME_CATCH_STATUS();
}

// Copies what a run needs from the configuration into the tool object, so VProcess and FitPlane
// read fields instead of looking parameters up for each frame. The percentiles are read only while
// the filter is on, as FitPlane ignores them otherwise.
kStatus QdkSurfacePlane_VStart(QdkTool tool)
{
    QDK_FRAME_TRY
    {
        QdkSurfacePlane self = Self(tool);
        QdkToolCfg config = QdkTool_Config(tool);
        QdkParams params = QdkToolCfg_Parameters(config);
        self->source = QdkToolCfg_Source(config);

        // The flag is read here as well, so a run never depends on an update having run on
        // this tool object first (a job loaded from storage).
        QdkParam filter = QdkParams_Find(params, "PercentileFilter");
        if (filter) self->percentileFilter = QdkParam_AsBool(filter);
        if (self->percentileFilter)
        {
            ReadFloat(params, "PercentileHigh", &self->percentileHigh);
            ReadFloat(params, "PercentileLow", &self->percentileLow);
        }

        QhlFlexibleRegionUniformSurfaceHelper_Start(tool, &self->regions, QdkSurfacePlane_FlexRegCallback);
    }
    QDK_FRAME_CATCH_STATUS();
}

/* ---- angles ---------------------------------------------------------------------------------- */

kStatus QdkSurfacePlane_RotateXYZ(const kW3dTransform3d* in, k64f rx, k64f ry, k64f rz, kW3dTransform3d* out)
{
    // Works on a copy, so in and out may be the same transform, as they are in the calls from
    // AnglesToNormal and NormalRefToAngles.
    kW3dTransform3d t = *in;
    Turn(2, rz, &t);
    // The Y angle is turned with its sign reversed. That gives the normal an x of -sin Y, which
    // NormalRefToAngles relies on when it takes Y as asin(-n.x); changing the sign in one place
    // only would break the round trip.
    Turn(1, -ry, &t);
    Turn(0, rx, &t);
    *out = t;
    return kOK;
}

kStatus QdkSurfacePlane_RotateZYX(const kW3dTransform3d* in, k64f rx, k64f ry, k64f rz, kW3dTransform3d* out)
{
    // With negated X and Y angles and a Z of 0, this order undoes the X and Y turns of RotateXYZ:
    // the turn applied last there, about X, has to be taken back first.
    kW3dTransform3d t = *in;
    Turn(0, rx, &t);
    Turn(1, -ry, &t);
    Turn(2, rz, &t);
    *out = t;
    return kOK;
}

// Supplies the reference direction that gives a bare normal its Z angle. The direction is
// perpendicular to the normal by construction: n.x * n.x + n.y * n.y - d is 0.
kStatus QdkSurfacePlane_NormalToAnglesRotated(const kPoint3d64f* normal, k64f* angles)
{
    const kPoint3d64f& n = *normal;
    if (IsNullPoint(n))
    {
        angles[0] = angles[1] = angles[2] = kNull;
        return kOK;
    }
    // A vertical plane would divide by zero below. The angles are left as the caller set them, so
    // a caller has to fill them with kNull beforehand, as FitPlane does.
    if (n.z == 0.0) return kOK;

    // The direction within the plane that descends fastest; any for a level plane.
    const double d = n.y * n.y + n.x * n.x;
    const kPoint3d64f reference = d == 0.0 ? kPoint3d64f{1.0, 0.0, 0.0} : kPoint3d64f{n.x, n.y, -d / n.z};
    return QdkSurfacePlane_NormalRefToAngles(normal, &reference, angles);
}

// Expects a normal of length 1, since the arcsines read its components directly as sines. For
// (0.5, 0, 0.866), Y is asin(-0.5) = -30 and X is 0. The steepest descent (0.5, 0, -0.289), with
// those tilts undone, becomes (0.577, 0, 0), so Z is 0 degrees.
kStatus QdkSurfacePlane_NormalRefToAngles(const kPoint3d64f* normal, const kPoint3d64f* reference, k64f* angles)
{
    const kPoint3d64f& n = *normal;
    const kPoint3d64f& r = *reference;
    if (IsNullPoint(n) || IsNullPoint(r))
    {
        angles[0] = angles[1] = angles[2] = kNull;
        return kOK;
    }

    angles[2] = 0.0;
    // Y comes first because its cosine is needed for X: n.y equals -sin X * cos Y, so it has to be
    // divided by cos Y before the arcsine. X and Y are converted to degrees, while yRadians stays
    // in radians for the cosine.
    const double yRadians = std::asin(-n.x);
    angles[0] = n.y == 0.0 ? 0.0 : std::asin(-n.y / std::cos(yRadians)) * 180.0 / kPi;
    angles[1] = yRadians * 180.0 / kPi;

    // Undo the tilts: the reference then lies in the XY plane. A failed transform leaves no
    // angle that could pass for a measured one.
    kW3dTransform3d t;
    double x = 0.0, y = 0.0, z = 0.0;
    kStatus status = kW3dTransform3d_Identity(&t);
    if (status == kOK) status = QdkSurfacePlane_RotateZYX(&t, -angles[0], -angles[1], 0.0, &t);
    if (status == kOK) status = kW3dTransform3d_Apply(&t, r.x, r.y, r.z, &x, &y, &z);
    if (status != kOK)
    {
        angles[0] = angles[1] = angles[2] = kNull;
        return status;
    }
    angles[2] = std::atan2(y, x) * 180.0 / kPi;
    return kOK;
}

// Turns the unit vector (0, 0, 1) by the three angles. The Z turn is applied first and leaves that
// vector where it is, so the Z angle does not influence the normal, though a null one still voids
// it. VProcess and Deviation both derive their normal here, so the reported normal is the one the
// residuals were measured along.
kStatus QdkSurfacePlane_AnglesToNormal(const k64f* angles, kPoint3d64f* normal)
{
    if (angles[0] == kNull || angles[1] == kNull || angles[2] == kNull)
    {
        *normal = kNullPoint;
        return kOK;
    }
    kW3dTransform3d t;
    kPoint3d64f n = kNullPoint;
    kStatus status = kW3dTransform3d_Identity(&t);
    if (status == kOK) status = QdkSurfacePlane_RotateXYZ(&t, angles[0], angles[1], angles[2], &t);
    if (status == kOK) status = kW3dTransform3d_Apply(&t, 0.0, 0.0, 1.0, &n.x, &n.y, &n.z);
    // A failed transform gives the null normal, never a half-written one.
    *normal = status == kOK ? n : kNullPoint;
    return status;
}

kBool QdkSurfacePlane_IsPlaneValid(kPlane3d64f plane)
{
    return !IsNullPoint(plane.point) && !IsNullPoint(plane.normal);
}

/* ---- fit and residuals ----------------------------------------------------------------------- */

kStatus QdkSurfacePlane_FitPlane(QdkTool tool, QdkToolInput input, QdkInputItem, kPoint3d64f* point, k64f* angles)
{
    QdkSurfacePlane self = Self(tool);
    *point = kNullPoint;
    angles[0] = angles[1] = angles[2] = kNull;
    Qvl::Surface surface;

    kObject message = kNULL;
    kStatus status = QdkToolInput_InputDataAt(input, 0, self->source, &message);
    if (status != kOK) return status;
    if (!message) return kERROR_PARAMETER;

    QhlGetQvlSurfaceFromMsg(tool, message, &surface, 0, kNULL);
    // Without a region there are no cells to fit. That is an empty result, not a failure of the
    // frame.
    if (!self->regions.roi) return kOK;

    const Qvl::Rect2d<int> box = self->regions.roi->GetBoundingBox();
    Qo::Object<void*> mask = self->regions.roi->GetMask();   // shared: clearing stays in the region's mask

    if (self->percentileFilter)
    {
        // Cells dropped here are also missing for Deviation, which reads the same mask later. The
        // errors therefore describe only the cells that took part in the fit, and Deviation must
        // run after this call.
        Qvl::ThresholdPercentile<double>(surface, self->percentileLow, self->percentileHigh, box, mask);
    }

    kPlane3d64f fitted;
    Qvl::FitPlane(surface, box, mask.Get(), &fitted);
    const kPoint3d64f& n = fitted.normal;
    // A vertical plane has no height above the origin, and its n.z of 0 would be the divisor of
    // the offset below.
    if (IsNullPoint(n) || n.z == 0.0 || IsNullPoint(fitted.point)) return kOK;

    status = QdkSurfacePlane_NormalToAnglesRotated(&n, angles);
    if (status != kOK) return status;

    // Moves the plane's support point to x = y = 0, where its height is the Z offset. With n =
    // (0.6, 0, 0.8) and c = (4, 0, 1) the height is (2.4 + 0.8) / 0.8 = 4.
    const kPoint3d64f& c = fitted.point;
    *point = kPoint3d64f{0.0, 0.0, (n.y * c.y + n.x * c.x + n.z * c.z) / n.z};
    return kOK;
}

// Makes one pass over the masked cells in integer arithmetic and converts to physical units at the
// end. The results are null from the start and are written only after the loop, so a missing row
// or an empty mask never leaves partial values.
kStatus QdkSurfacePlane_Deviation(QdkTool tool, QdkInputItem item, const kPlane3d64f* plane, const k64f* angles,
                                  k64f* standardDeviation, k64f* minError, kPoint3d64f* minErrorPoint, k64f* maxError,
                                  kPoint3d64f* maxErrorPoint)
{
    QdkSurfacePlane self = Self(tool);
    *standardDeviation = kNull;
    *minError = kNull;
    *maxError = kNull;
    *minErrorPoint = kNullPoint;
    *maxErrorPoint = kNullPoint;

    if (!self->inputScale || !self->inputOffset) return kERROR_PARAMETER;
    const kPoint3d64f s = *self->inputScale;
    const kPoint3d64f o = *self->inputOffset;

    // Only the point and the angles are tested: when VProcess calls this, plane->normal is still
    // null, and the normal is derived from the angles below.
    if (IsNullPoint(plane->point) || angles[0] == kNull || angles[1] == kNull || angles[2] == kNull) return kOK;

    kPoint3d64f n;
    const kStatus turned = QdkSurfacePlane_AnglesToNormal(angles, &n);
    if (turned != kOK) return turned;
    const kPoint3d64f& p = plane->point;
    // The distance along the normal that one raw height step makes. Dividing the plane equation by
    // it leaves the raw height with a factor of 1, so only the column and row terms need
    // coefficients.
    const double q = s.z * n.z;

    // Change of the residual per column. With s = (0.1, 0.1, 0.01) and n = (0.6, 0, 0.8), q is
    // 0.008 and kx is 16384 * 0.06 / 0.008 = 122880, or 7.5 raw height units per column.
    const double kx = kFixedOne * s.x * n.x / q;
    const double ky = kFixedOne * s.y * n.y / q;
    // The constant part, which makes the residual 0 on the plane. With the same numbers, p = (0,
    // 0, 4) and o = (0, 0, 0), k0 is 400 * 16384 = 6553600, so a cell in column 0 with raw height
    // 400 lies exactly on the plane.
    const double k0 = (n.x * (p.x - o.x) / q + n.y * (p.y - o.y) / q + (p.z - o.z) / s.z) * kFixedOne;
    // Turns a fixed-point residual back into a distance: 16384, one raw height unit, becomes q.
    const double k = q / kFixedOne;

    if (!self->regions.roi) return kOK;
    const Qvl::Rect2d<int> box = self->regions.roi->GetBoundingBox();
    const Qo::Object<void*>& mask = self->regions.roi->GetMask();
    if (box.height <= 0 || box.width <= 0 || mask.IsNull()) return kOK;

    // Only a box inside the input, on an 8-bit mask that covers it.
    const int64_t columns = (int64_t)QdkSurfaceInput_ColumnCount(item);
    const int64_t rows = (int64_t)QdkSurfaceInput_RowCount(item);
    // The sums are formed in 64 bits so that a large box cannot overflow int and slip through the
    // test.
    if (box.x < 0 || box.y < 0 || (int64_t)box.x + box.width > columns || (int64_t)box.y + box.height > rows) return kOK;
    if (kArray2_ItemSize(mask.Get()) != sizeof(k8u) || (int64_t)kArray2_Length(mask.Get(), 0) < box.height ||
        (int64_t)kArray2_Length(mask.Get(), 1) < box.width)
        return kOK;

    // A plane so steep (nearly vertical) that a residual, or their sum over the box, leaves
    // 64-bit fixed point cannot be measured this way: the results stay null rather than wrap.
    const double bound = std::fabs(kx) * (double)(box.x + box.width) + std::fabs(ky) * (double)(box.y + box.height) +
                         std::fabs(k0) + kFixedOne * 32768.0;
    // Has to come before the rounding below, whose cast is undefined for infinities and NaN. A
    // scale or normal component of 0 in q ends here.
    if (!std::isfinite(kx) || !std::isfinite(ky) || !std::isfinite(k0)) return kOK;
    // The bound covers the largest residual, with 32768 as the largest 16-bit height magnitude,
    // multiplied by the full box area. For a level plane with k0 = 0 it is 536870912 per cell,
    // about 5.4e14 for 1000 by 1000 cells. The negated comparison also rejects NaN.
    if (!(bound * ((double)box.width * (double)box.height) < 9.0e18)) return kOK;

    // Integer coefficients let the loop step from cell to cell without accumulating rounding. The
    // price is at most half a fixed-point unit per column or row: across 2000 columns up to 1000 /
    // 16384, about 0.06 raw height units.
    const int64_t Kx = RoundHalfAway(kx);
    const int64_t Ky = RoundHalfAway(ky);
    const int64_t K0 = RoundHalfAway(k0);

    const k8u* maskData = (const k8u*)kArray2_Data(mask.Get());
    const kSize maskPitch = kArray2_Length(mask.Get(), 1);

    // Squares up to this stay exact in 64 bits; larger ones go to the floating sum directly.
    const int64_t kSquareLimit = 3037000499;
    int64_t count = 0;
    int64_t sum = 0;
    int64_t sumSq = 0;
    double acc = 0.0;
    // Opposite extremes, so the first selected cell becomes both minimum and maximum.
    int64_t minE = INT64_MAX, maxE = INT64_MIN;
    // The cells are kept as raw column, row and height, so the two error points are built once
    // after the loop. They are measured surface positions, not their projections onto the plane.
    int64_t minCol = 0, minRow = 0, minH = 0, maxCol = 0, maxRow = 0, maxH = 0;

    for (int j = 0; j < box.height; ++j)
    {
        const int64_t row = (int64_t)box.y + j;
        const k16s* heights = QdkSurfaceInput_RangeRowAt(item, (kSize)row);
        if (!heights) return kERROR_PARAMETER;
        // The mask starts at the corner of the box, not of the surface: mask row 0 belongs to
        // surface row box.y, and m[i] to column box.x + i.
        const k8u* m = maskData + (kSize)j * maskPitch;
        int64_t plane0 = Kx * (int64_t)box.x + Ky * row - K0;   // Kx * col + Ky * row - K0, stepped by Kx
        for (int i = 0; i < box.width; ++i, plane0 += Kx)
        {
            if (!m[i]) continue;
            const int64_t col = (int64_t)box.x + i;
            const int64_t h = heights[col];
            const int64_t E = 16384 * h + plane0;
            ++count;
            // The strict comparison keeps the first of equal residuals, in row order and then
            // column order; the maximum below does the same.
            if (E < minE)
            {
                minE = E;
                minCol = col;
                minRow = row;
                minH = h;
            }
            if (E > maxE)
            {
                maxE = E;
                maxCol = col;
                maxRow = row;
                maxH = h;
            }
            sum += E;
            // The square of such a residual would overflow 64 bits, so it goes straight to the
            // floating sum. It has already been counted and added to sum, which the variance
            // needs.
            if (E > kSquareLimit || E < -kSquareLimit)
            {
                acc += (double)E * (double)E * k * k;
                continue;
            }
            const int64_t sq = E * E;
            // Empties the exact integer sum into acc before it could overflow, then starts it
            // again at 0. This way most additions stay exact and only the transfers round.
            if (sumSq >= INT64_MAX - sq)
            {
                acc += (double)sumSq * k * k;
                sumSq = 0;
            }
            sumSq += sq;
        }
    }
    // A mask with no selected cell leaves the results null and avoids dividing by zero below.
    if (count == 0) return kOK;

    *minError = s.z * (double)minE * n.z / kFixedOne;
    *minErrorPoint = kPoint3d64f{o.x + s.x * (double)minCol, o.y + s.y * (double)minRow, o.z + s.z * (double)minH};
    *maxError = s.z * (double)maxE * n.z / kFixedOne;
    *maxErrorPoint = kPoint3d64f{o.x + s.x * (double)maxCol, o.y + s.y * (double)maxRow, o.z + s.z * (double)maxH};

    // From here on the variance is the mean square minus the squared mean, divided by count and
    // not by count - 1. Residuals of 1 and 3 give S1 = 4 and S2 = 10, so (10 - 16 / 2) / 2 = 1.
    const double S1 = k * (double)sum;
    const double S2 = acc + (double)sumSq * k * k;
    // Equal residuals can leave the variance a rounding step below 0.
    const double variance = (S2 - S1 * S1 / (double)count) / (double)count;
    *standardDeviation = std::sqrt(variance > 0.0 ? variance : 0.0);
    return kOK;
}

/* ---- outputs --------------------------------------------------------------------------------- */

kStatus QdkSurfacePlane_AddGraphicPlane(QdkTool tool, QdkGraphic graphic, k64f normalX, k64f normalY, k64f normalZ,
                                        k64f distance)
{
    Qo::Object<void*> planeGraphic;   // destroyed on every path that does not hand it over
    kStatus status = QdkGraphicPlane_Construct(planeGraphic.Ref(), QdkTool_MessageAlloc(tool));
    if (status != kOK) return status;
    if ((status = QdkGraphicPlane_SetNormal(planeGraphic, (k32f)normalX, (k32f)normalY, (k32f)normalZ)) != kOK) return status;
    if ((status = QdkGraphicPlane_SetDistance(planeGraphic, (k32f)distance)) != kOK) return status;
    if ((status = QdkGraphic_AddPlane(graphic, planeGraphic)) != kOK) return status;
    // Ownership passes to the graphic only once QdkGraphic_AddPlane has succeeded. Without the
    // detach the plane would be destroyed here although the graphic still uses it.
    planeGraphic.Detach();
    return kOK;
}

// Reads the results VProcess has stored in the tool, so it has to run after the fit, the deviation
// and the distance. Drawings are added to the graphics here, while the graphics themselves stay
// with the tool until VProcess hands them over.
kStatus QdkSurfacePlane_OutputMeasurements(QdkTool tool, QdkToolCfg config, QdkToolOutput output)
{
    QdkSurfacePlane self = Self(tool);
    const kPlane3d64f& plane = self->plane;
    const kSize count = QdkToolCfg_MeasurementCount(config);

    if (QdkSurfacePlane_IsPlaneValid(plane))
    {
        for (kSize i = 0; i < QDK_SURFACE_PLANE_MEASUREMENTS; ++i)
        {
            if (!IsEnabled(config, i) || !self->graphics[i]) continue;
            QdkSurfacePlane_AddGraphicPlane(tool, self->graphics[i], plane.normal.x, plane.normal.y, plane.normal.z,
                                            self->distance);
        }
    }

    // In the order of kMeasurements; the index into this array is also the output index.
    const k64f values[QDK_SURFACE_PLANE_MEASUREMENTS] = {
        self->planeAngles[0], self->planeAngles[1], plane.point.z,  self->standardDeviation, self->minError,
        self->maxError,       plane.normal.x,       plane.normal.y, plane.normal.z,          self->distance,
    };
    for (kSize i = 0; i < count && i < QDK_SURFACE_PLANE_MEASUREMENTS; ++i)
    {
        if (!IsEnabled(config, i)) continue;
        // Only the x of the point is tested, which suffices because Deviation sets all three
        // coordinates together or leaves all three null.
        if (i == QDK_SURFACE_PLANE_MIN_ERROR && self->minErrorPoint.x != kNull && self->graphics[i])
        {
            QhlGraphicAddPoint(tool, self->graphics[i], (int)i, kErrorPointSize, kErrorPointColour, self->minErrorPoint);
        }
        if (i == QDK_SURFACE_PLANE_MAX_ERROR && self->maxErrorPoint.x != kNull && self->graphics[i])
        {
            QhlGraphicAddPoint(tool, self->graphics[i], (int)i, kErrorPointSize, kErrorPointColour, self->maxErrorPoint);
        }
        // A value that is not a number cannot be valid.
        const k64f value = std::isfinite(values[i]) ? values[i] : kNull;
        // kNull goes out marked as invalid, so a frame without a plane still answers for each
        // enabled measurement.
        QhlOutputValue(tool, (int)i, value, value != kNull, output);
    }
    return kOK;
}

// A failure is raised inside the try block, and its handler drops the graphics still held. Enabled
// measurements get a graphic at the start and lose it to the output at the end; in between the
// tool owns it.
kStatus QdkSurfacePlane_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output)
{
    QdkSurfacePlane self = Self(tool);
    QDK_FRAME_TRY
    {
        QdkToolCfg config = QdkTool_Config(tool);
        const kPoint3d64f anchor = QdkToolInput_AnchorPosition(input);
        QdkInputItem item = QdkToolInput_Find(input, self->source);
        if (!item) QoThrow(kERROR_NOT_FOUND);

        self->inputOffset = QdkInputItem_Offset(item);
        self->inputScale = QdkDataInfo_Scale(QdkInputItem_Info(item));

        const kSize count = QdkToolCfg_MeasurementCount(config);

        // An anchor the tool depends on has no value: every enabled value is unusable.
        if (IsNullPoint(anchor))
        {
            // Returns before any graphic is created or any region processed, so nothing has to be
            // cleaned up on this path. The result fields keep the values of the previous frame.
            for (kSize i = 0; i < count; ++i)
            {
                if (!IsEnabled(config, i)) continue;
                QoTest(QdkToolOutput_SetResult(output, (k32s)i, kNull, QDK_DECISION_INPUT_UNUSABLE));
            }
            return kOK;
        }

        for (kSize i = 0; i < count && i < QDK_SURFACE_PLANE_MEASUREMENTS; ++i)
        {
            if (!IsEnabled(config, i)) continue;
            QoTest(QdkGraphic_Construct(&self->graphics[i], QdkTool_MessageAlloc(tool)));
        }

        self->plane = kPlane3d64f{kNullPoint, kNullPoint};
        self->planeAngles[0] = self->planeAngles[1] = self->planeAngles[2] = kNull;
        self->distance = kNull;
        self->standardDeviation = kNull;
        self->minError = kNull;
        self->maxError = kNull;
        self->minErrorPoint = kNullPoint;
        self->maxErrorPoint = kNullPoint;

        QhlFlexibleRegionUniformSurfaceHelper_Process(tool, input, self->regions, 1, self->source, 0);

        QoTest(QdkSurfacePlane_FitPlane(tool, input, item, &self->plane.point, self->planeAngles));
        QoTest(QdkSurfacePlane_Deviation(tool, item, &self->plane, self->planeAngles, &self->standardDeviation,
                                         &self->minError, &self->minErrorPoint, &self->maxError, &self->maxErrorPoint));

        if (self->planeAngles[0] != kNull)
        {
            // Done after Deviation, which does not need the stored normal. If the fit failed, the
            // angles are null and the normal stays null, which makes the plane invalid for the
            // graphics and the plane feature.
            QoTest(QdkSurfacePlane_AnglesToNormal(self->planeAngles, &self->plane.normal));
            const kPoint3d64f& p = self->plane.point;
            const kPoint3d64f& n = self->plane.normal;
            // The signed distance of the plane from the origin along its normal. For an offset of
            // 4 and n.z = 0.8 it is 3.2, smaller than the offset because the plane is tilted.
            if (p.x != kNull) self->distance = p.x * n.x + p.y * n.y + p.z * n.z;
        }

        QdkSurfacePlane_OutputMeasurements(tool, config, output);

        QoTest(SendPlaneFeature(config, output, &self->plane));
        const k32s measurementCount = (k32s)QdkToolCfg_MeasurementCount(config);
        QoTest(QhlSendFeaturePoint(output, measurementCount + kMinErrorFeature, &self->minErrorPoint));
        QoTest(QhlSendFeaturePoint(output, measurementCount + kMaxErrorFeature, &self->maxErrorPoint));

        for (kSize i = 0; i < QDK_SURFACE_PLANE_MEASUREMENTS; ++i)
        {
            if (!IsEnabled(config, i)) continue;
            QhlFlexibleRegionUniformSurfaceHelper_AddGraphic(tool, input, self->regions, &self->graphics[i]);
            QoTest(QdkToolOutput_SetRendering(output, (k32s)i, self->graphics[i]));
            // The output has taken the graphic. A slot left filled would be destroyed by
            // DropGraphics if a later step of this frame failed, or at release.
            self->graphics[i] = kNULL;
        }
    }
    QDK_FRAME_CATCH_WITH(DropGraphics(self));
}
