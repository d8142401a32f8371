/* A tool module for the host's tests: it declares a parameter of every kind the host sets, an
 * extra surface input, measurements, a feature and a data output, and reports what it was
 * given, so that the host's whole chain can be checked against known values. */
#define QO_SOURCE_PATH "tests/host/HostProbeModule"

#include <QdkFrame.h>
#include <Qdk/QdkApi.h>
#include <kApi/kArray2.h>
#include <kApi/kString.h>

#include <cstring>

namespace
{
// The tool object. VInit zeroes every field after base, VStart fills them from the configuration,
// and VProcess only reads them, so a frame never looks up a parameter itself.
struct HostProbeClass
{
    // Has to stay the first member: the handlers cast the QdkTool handle straight to
    // HostProbeClass, and VInit clears from sizeof(QdkToolClass) onwards, which would hit base if
    // it sat anywhere else.
    QdkToolClass base;
    k32s count;
    k64f gain;
    kBool flag;
    kText64 label;
    QdkRegion3d64f region;
    QdkRegion2d64f area;
    k32s method;
    // Handed to QdkToolInput_InputDataAt to pick the data of input 0; the extra surface, input 1,
    // is fetched with a fixed 0 instead.
    k32s source;
    kBool draw;
};

// The values are indices shared by measurementNames, the values array in VProcess and the
// measurement list of the configuration. A new entry needs its place in all of them, before
// MEASUREMENT_COUNT.
enum Measurement
{
    COUNT, GAIN, FLAG, REGION_X, REGION_Z_ANGLE, AREA_LENGTH, METHOD, INPUT_MEAN, VALID_COUNT, EXTRA_INPUT_MEAN, ANCHOR_X,
    LABEL_LENGTH, MEASUREMENT_COUNT
};
// Same order as Measurement. A list that is too short still compiles and leaves null names at its
// end, which VDescribe would then pass on.
const kChar* const measurementNames[MEASUREMENT_COUNT] = {"Count", "Gain", "Flag", "RegionX", "RegionZAngle", "AreaLength",
                                                           "Method", "InputMean", "ValidCount", "ExtraInputMean", "AnchorX",
                                                           "LabelLength"};

// The defaults describe a surface without usable points: VProcess reports the null mean as
// missing, while the valid count goes out as a plain 0.
struct SurfaceSummary
{
    k64f mean = k64F_NULL;
    kSize valid = 0;
    kPoint3d64f peak{k64F_NULL, k64F_NULL, k64F_NULL};
};

// Walks the 16-bit cells once for mean, count and highest point. A missing points array or another
// cell type yields the defaults, not an error. Example: with offset.z 10, scale.z 0.5 and cells 4,
// null, 8, the heights are 12 and 14, so mean is 13, valid is 2 and the peak lies at index 2.
SurfaceSummary Summarize(QvSurfaceMsg message)
{
    SurfaceSummary summary;
    kArray2 points = QvSurfaceMsg_PointsArray(message);
    if (!points || QvSurfaceMsg_PointType(message) != kTypeOf(k16s)) return summary;
    const kPoint3d64f offset = QvSurfaceMsg_OffsetWithRef(message);
    const kPoint3d64f scale = QvSurfaceMsg_Scale(message);
    const kSize columns = QvSurfaceMsg_Width(message);
    const k16s* cells = static_cast<const k16s*>(kArray2_Data(points));
    k64f sum = 0;
    k16s best = k16S_NULL;
    for (kSize i = 0; i < kArray2_Count(points); ++i)
    {
        // k16S_NULL marks a cell without a measurement. Counted as a height, it would pull the
        // mean down and raise the valid count.
        if (cells[i] == k16S_NULL) continue;
        sum += offset.z + cells[i] * scale.z;
        ++summary.valid;
        // The null start value makes the first valid cell win whatever its sign. The strict
        // comparison keeps the earliest of several equal peaks.
        if (best == k16S_NULL || cells[i] > best)
        {
            best = cells[i];
            // Cells lie row by row, so with 4 columns index 6 is column 2, row 1. The remainder
            // scales into x and the quotient into y.
            summary.peak = {offset.x + static_cast<k64f>(i % columns) * scale.x, offset.y + static_cast<k64f>(i / columns) * scale.y,
                            offset.z + cells[i] * scale.z};
        }
    }
    // Without a valid cell the mean stays k64F_NULL instead of becoming 0 divided by 0.
    if (summary.valid) summary.mean = sum / static_cast<k64f>(summary.valid);
    return summary;
}

/* With Draw on, Count's rendering also holds a red square marker of 5 px at (-5, 2), a green
 * polyline of 1 px along y = -4 from x = -8 to 8 with a break (a NaN point) between x = 0 and 2,
 * a horizontal plane and the label "probe" at (-2, 3). */
kStatus AddEveryKind(QdkTool tool, QdkGraphic graphic)
{
    kAlloc alloc = QdkTool_MessageAlloc(tool);
    const kPoint3d32f square{-5, 2, 0};
    QdkGraphicPointSet set = kNULL;
    kStatus status = QdkGraphicPointSet_Construct(&set, 5.0f, 1, 0xFFFF0000u, &square, 1, alloc);
    if (status != kOK) return status;
    // Only a failed add leaves the set for this function to destroy; after a successful one it
    // goes with the graphic. The comma expression destroys first and still returns the add's
    // status. The parts below follow the same pattern.
    if ((status = QdkGraphic_AddPointSet(graphic, set)) != kOK) return kObject_Destroy(set), status;

    const float nan = __builtin_nanf("");
    // The count 5 passed below includes the NaN point and has to follow any change to this array.
    const kPoint3d32f line[] = {{-8, -4, 0}, {0, -4, 0}, {nan, nan, 0}, {2, -4, 0}, {8, -4, 0}};
    QdkGraphicLineSet lines = kNULL;
    if ((status = QdkGraphicLineSet_Construct(&lines, 1.0f, 0xFF00FF00u, line, 5, alloc)) != kOK) return status;
    if ((status = QdkGraphic_AddLineSet(graphic, lines)) != kOK) return kObject_Destroy(lines), status;

    QdkGraphicPlane plane = kNULL;
    if ((status = QdkGraphicPlane_Construct(&plane, alloc)) != kOK) return status;
    // Each step runs only while the status is kOK, so one check at the end covers setup and add
    // alike, and the plane is destroyed once at most.
    status = QdkGraphicPlane_SetNormal(plane, 0, 0, 1);
    if (status == kOK) status = QdkGraphicPlane_SetDistance(plane, 0.5f);
    if (status == kOK) status = QdkGraphic_AddPlane(graphic, plane);
    if (status != kOK) return kObject_Destroy(plane), status;

    QdkGraphicLabel label = kNULL;
    if ((status = QdkGraphicLabel_Construct(&label, alloc)) != kOK) return status;
    const kPoint3d64f at{-2, 3, 0};
    status = QdkGraphicLabel_SetText(label, "probe");
    if (status == kOK) status = QdkGraphicLabel_SetPosition(label, &at);
    if (status == kOK) status = QdkGraphic_AddLabel(graphic, label);
    if (status != kOK) kObject_Destroy(label);
    return status;
}

/* Flag's rendering: a half-transparent red square of 9 px at (-5, -2) and a plane with a zero
 * normal z, which has no outline. */
kStatus AddTranslucentSquareAndFlatPlane(QdkTool tool, QdkGraphic graphic)
{
    kAlloc alloc = QdkTool_MessageAlloc(tool);
    const kPoint3d32f square{-5, -2, 0};
    QdkGraphicPointSet set = kNULL;
    // The top byte of the colour is its opacity: 0x80 is 128 of 255, against 0xFF for the opaque
    // colours in AddEveryKind.
    kStatus status = QdkGraphicPointSet_Construct(&set, 9.0f, 1, 0x80FF0000u, &square, 1, alloc);
    if (status != kOK) return status;
    if ((status = QdkGraphic_AddPointSet(graphic, set)) != kOK) return kObject_Destroy(set), status;
    QdkGraphicPlane plane = kNULL;
    if ((status = QdkGraphicPlane_Construct(&plane, alloc)) != kOK) return status;
    status = QdkGraphicPlane_SetNormal(plane, 1, 0, 0);
    if (status == kOK) status = QdkGraphic_AddPlane(graphic, plane);
    if (status != kOK) kObject_Destroy(plane);
    return status;
}

// The index is a Measurement value, which works because VDescribe adds the measurements in that
// order.
bool Enabled(QdkToolCfg config, kSize index)
{
    return QdkMeasurementCfg_Enabled(QdkToolCfg_MeasurementAt(config, index)) != kFALSE;
}
}

kAssembly xxXoAsm_QdkHostProbe_assembly = kNULL;
kType xxQdkHostProbe_type = kNULL;

// The try block is empty because the fields own nothing: the label is stored in place and the
// regions are copies. A field that holds an object would need its release here.
kStatus QdkHostProbe_VRelease(QdkTool tool)
{
    QDK_FRAME_TRY
    {
    }
    QDK_FRAME_CATCH_RELEASE(tool);
}

kStatus QdkHostProbe_VInit(QdkTool tool, kType type, kAlloc alloc)
{
    kStatus status = QdkTool_VInit(tool, type, alloc);
    if (status != kOK) return status;
    // Runs after the base is initialised and starts behind it, so that the base's state survives.
    // The size is that of the whole struct less the base, which takes in fields added later.
    std::memset(reinterpret_cast<kByte*>(tool) + sizeof(QdkToolClass), 0, sizeof(HostProbeClass) - sizeof(QdkToolClass));
    return kOK;
}

const kChar* QdkHostProbe_VName(void)
{
    return "HostProbe";
}

// Declares what VStart and VProcess later rely on: the parameter names must match the strings
// VStart looks up. Each AddParam overwrites param, so the two options have to follow Method
// directly. Draw shares Flag's default, kFALSE.
kStatus QdkHostProbe_VDescribe(QdkToolInfo info)
{
    QDK_FRAME_TRY
    {
        QoTest(QdkToolInfo_SetLabel(info, "Host Probe"));
        QoTest(QdkToolInfo_SetTypeName(info, "HostProbe"));
        QoTest(QdkToolInfo_SetSourceType(info, QDK_DATA_TYPE_UNIFORM_SURFACE));
        QoTest(QdkToolInfo_AddSourceOption(info, 0));
        for (k32s kind = 0; kind < QDK_ANCHOR_COUNT; ++kind) QoTest(QdkToolInfo_EnableAnchoring(info, kind, kTRUE));

        QdkParamInfo param = kNULL;
        const k32s count = 3;
        const k64f gain = 1.5;
        const kBool flag = kFALSE;
        const QdkRegion3d64f region{-5, -5, -2, 10, 10, 4, 0};
        const QdkRegion2d64f area{0, 0, 8, 6};
        const k32s method = 0;
        QoTest(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_INT, "Count", "Count", &count, &param));
        QoTest(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_FLOAT, "Gain", "Gain", &gain, &param));
        QoTest(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_BOOL, "Flag", "Flag", &flag, &param));
        QoTest(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_STRING, "Label", "Label", "probe", &param));
        QoTest(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_SURFACE_REGION, "Region", "Region", &region, &param));
        QoTest(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_SURFACE_REGION_2D, "Area", "Area", &area, &param));
        QoTest(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_INT, "Method", "Method", &method, &param));
        QoTest(QdkParamInfo_AddOptionInt(param, 0, "Average"));
        QoTest(QdkParamInfo_AddOptionInt(param, 1, "Median"));
        QoTest(QdkToolInfo_AddInput(info, QDK_DATA_TYPE_UNIFORM_SURFACE, "ReferenceSurface", "Reference Surface", &param));
        QoTest(QdkToolInfo_AddParam(info, QDK_PARAM_TYPE_BOOL, "Draw", "Draw", &flag, &param));

        for (const kChar* name : measurementNames)
        {
            QdkMeasurementInfo measurement = kNULL;
            // The position in this loop becomes the index that Enabled, SetResult and SetRendering
            // use.
            QoTest(QdkToolInfo_AddMeasurement(info, name, &measurement));
        }
        QdkFeatureInfo feature = kNULL;
        QoTest(QdkToolInfo_AddFeature(info, QDK_DATA_TYPE_FEATURE_POINT, "Peak", "Peak", &feature));
        QdkToolDataOutputInfo data = kNULL;
        QoTest(QdkToolInfo_AddOutput(info, QDK_DATA_TYPE_UNIFORM_SURFACE, "Copy", "Copy", &data));
    }
    QDK_FRAME_CATCH();
}

// Copies the configuration into the object by value, so that frames don't depend on pointers into
// the parameters. A region that can't be read ends the start with kERROR_NOT_FOUND, before either
// region is stored.
kStatus QdkHostProbe_VStart(QdkTool tool)
{
    HostProbeClass* obj = static_cast<HostProbeClass*>(tool);
    QDK_FRAME_TRY
    {
        QdkToolCfg config = QdkTool_Config(tool);
        QdkParams params = QdkToolCfg_Parameters(config);
        obj->source = QdkToolCfg_Source(config);
        obj->count = QdkParam_AsInt(QdkParams_Find(params, "Count"));
        obj->gain = QdkParam_AsFloat(QdkParams_Find(params, "Gain"));
        obj->flag = QdkParam_AsBool(QdkParams_Find(params, "Flag"));
        QoTest(kStrCopy(obj->label, sizeof(obj->label), QdkParam_AsString(QdkParams_Find(params, "Label"))));
        const QdkRegion3d64f* region = QdkParam_AsSurfaceRegion(QdkParams_Find(params, "Region"));
        const QdkRegion2d64f* area = QdkParam_AsSurfaceRegion2D(QdkParams_Find(params, "Area"));
        if (!region || !area) QoThrow(kERROR_NOT_FOUND);
        obj->region = *region;
        obj->area = *area;
        obj->method = QdkParam_AsInt(QdkParams_Find(params, "Method"));
        obj->draw = QdkParam_AsBool(QdkParams_Find(params, "Draw"));
    }
    QDK_FRAME_CATCH();
}

// VStart acquires nothing that would have to be given back, so there is nothing to undo.
kStatus QdkHostProbe_VStop(QdkTool)
{
    return kOK;
}

// Results and renderings are set before the label "fail" is checked, so a failing frame has
// already handed them over. Without a main surface the measurements still go out, and the frame
// then ends with kOK before the feature and the copy.
kStatus QdkHostProbe_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output)
{
    HostProbeClass* obj = static_cast<HostProbeClass*>(tool);
    QDK_FRAME_TRY
    {
        QdkToolCfg config = QdkTool_Config(tool);
        kObject data = kNULL;
        kObject extra = kNULL;
        QoTest(QdkToolInput_InputDataAt(input, 0, obj->source, &data));
        QoTest(QdkToolInput_InputDataAt(input, 1, 0, &extra));
        const SurfaceSummary summary = data ? Summarize(data) : SurfaceSummary();
        const SurfaceSummary extraSummary = extra ? Summarize(extra) : SurfaceSummary();

        const k64f values[MEASUREMENT_COUNT] = {
            static_cast<k64f>(obj->count), obj->gain, static_cast<k64f>(obj->flag), obj->region.x, obj->region.zAngle,
            obj->area.length, static_cast<k64f>(obj->method), summary.mean, static_cast<k64f>(summary.valid),
            extraSummary.mean, QdkToolInput_AnchorValue(input, QDK_ANCHOR_X), static_cast<k64f>(kStrLength(obj->label))};
        for (kSize i = 0; i < MEASUREMENT_COUNT; ++i)
        {
            if (!Enabled(config, i)) continue;
            // With no main surface, for instance, InputMean is missing, whereas ValidCount is a
            // valid 0.
            const k32s decision = values[i] == k64F_NULL ? QDK_DECISION_MISSING : QDK_DECISION_VALID;
            QoTest(QdkToolOutput_SetResult(output, static_cast<k32s>(i), values[i], decision));
        }

        if (Enabled(config, COUNT))
        {
            // The graphic belongs to this block until SetRendering succeeds. Any earlier failure
            // destroys it, before QoTest gets the status.
            QdkGraphic graphic = kNULL;
            QoTest(QdkGraphic_Construct(&graphic, QdkTool_MessageAlloc(tool)));
            // This yellow point of 3 px at the origin is drawn whether or not Draw is on.
            const kPoint3d32f point{0, 0, 0};
            QdkGraphicPointSet set = kNULL;
            kStatus status = QdkGraphicPointSet_Construct(&set, 3.0f, 2, 0xFFFFFF00u, &point, 1, QdkTool_MessageAlloc(tool));
            if (status == kOK)
            {
                status = QdkGraphic_AddPointSet(graphic, set);
                if (status != kOK) kObject_Destroy(set);
            }
            // A failure halfway through can leave some parts already added; they are dropped
            // together with the graphic below.
            if (status == kOK && obj->draw) status = AddEveryKind(tool, graphic);
            if (status == kOK) status = QdkToolOutput_SetRendering(output, COUNT, graphic);
            if (status != kOK) kObject_Destroy(graphic);
            QoTest(status);
        }
        if (obj->draw && Enabled(config, FLAG))
        {
            QdkGraphic graphic = kNULL;
            QoTest(QdkGraphic_Construct(&graphic, QdkTool_MessageAlloc(tool)));
            kStatus status = AddTranslucentSquareAndFlatPlane(tool, graphic);
            if (status == kOK) status = QdkToolOutput_SetRendering(output, FLAG, graphic);
            if (status != kOK) kObject_Destroy(graphic);
            QoTest(status);
        }
        // Gain goes out without a drawing.
        if (Enabled(config, GAIN)) QoTest(QdkToolOutput_SetRendering(output, GAIN, kNULL));

        // A label of "fail" ends the frame with a failure, which the boundary logs.
        if (kStrEquals(obj->label, "fail")) QoThrow(kERROR_STATE);

        if (!data) return kOK;
        kObject feature = kNULL;
        // The feature's output index follows the measurements.
        QoTest(QdkToolOutput_InitFeatureAt(output, static_cast<k32s>(QdkToolCfg_MeasurementCount(config)), &feature));
        if (feature) QoTest(QvFeatureMsg_SetPosition(feature, &summary.peak));

        kObject copy = kNULL;
        QoTest(QdkToolOutput_InitSurfaceAt(output, 0, QvSurfaceMsg_Width(data), QvSurfaceMsg_Length(data), &copy));
        if (copy)
        {
            // The raw cells are copied unscaled, so the scale and offset below are needed for them
            // to mean the same heights. The copy was requested with the source's width and length,
            // so the arrays match in size.
            QoTest(QvSurfaceMsg_CopyPointsArray(copy, QvSurfaceMsg_PointsArray(data)));
            const kPoint3d64f scale = QvSurfaceMsg_Scale(data);
            // The offset read here includes the reference, and it is written as the copy's plain
            // offset.
            const kPoint3d64f offset = QvSurfaceMsg_OffsetWithRef(data);
            QoTest(QvSurfaceMsg_SetScale(copy, &scale));
            QoTest(QvSurfaceMsg_SetOffset(copy, &offset));
        }
    }
    QDK_FRAME_CATCH();
}

kStatus xxQdkHostProbe_Register(kAssembly assembly)
{
    using QdkFrame::Bind;
    // Each Bind pairs a slot number with its function and name; the entries are not listed in
    // numeric order.
    const QdkFrame::Method methods[] = {
        Bind(0, QdkHostProbe_VRelease, "VRelease"),   Bind(11, QdkHostProbe_VInit, "VInit"),
        Bind(9, QdkHostProbe_VName, "VName"),         Bind(10, QdkHostProbe_VDescribe, "VDescribe"),
        Bind(19, QdkHostProbe_VStart, "VStart"),      Bind(20, QdkHostProbe_VStop, "VStop"),
        Bind(21, QdkHostProbe_VProcess, "VProcess"),
    };
    // The size must be that of HostProbeClass, not of the base, since VInit clears and VStart
    // writes up to its end.
    return QdkFrame::RegisterClass(assembly, &xxQdkHostProbe_type, "QdkHostProbe", sizeof(HostProbeClass), methods);
}

kStatus XoAsm_QdkHostProbe_Construct(kAssembly* assembly)
{
    static const kAssemblyConstructFx dependencies[] = {QdkLib_Construct};
    // The 1 after dependencies is the length of that array and has to grow with it. The register
    // function passed here is what adds the tool's class to the assembly.
    const QdkFrame::AssemblyInfo info{"XoAsm_QdkHostProbe", kPlugin_AssemblyVersion(), kPlugin_PlatformVersion(),
                                      dependencies, 1, xxQdkHostProbe_Register, "QdkHostProbe"};
    return QdkFrame::ConstructAssembly(assembly, &xxXoAsm_QdkHostProbe_assembly, info);
}

QDK_FRAME_ENTRY_POINTS(XoAsm_QdkHostProbe_Construct, "1.2.3.4", "6.1.32.12")
