/* Recording tool outputs and geometric features. */
#include "QdkImpl.h"

namespace xqdk
{
kType ToolOutputType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QdkToolOutput"); });
}
}

using namespace xqdk;

namespace
{
const kPoint3d64f kZero3d = {0, 0, 0};

ToolCfg* ConfigOf(ToolOutput* out) { return CfgOf(out->config); }

/* The configuration entry of measurement, feature or data output `index`, or null. */
OutputCfg* Entry(ToolOutput* out, OutputGroup group, k32s index)
{
    ToolCfg* c = ConfigOf(out);
    if (!c || index < 0) return nullptr;
    const auto& list = group == OutputGroup::Measurement ? c->measurements
                     : group == OutputGroup::Feature     ? c->features
                                                         : c->dataOutputs;
    return static_cast<kSize>(index) < list.size() ? list[static_cast<kSize>(index)].get() : nullptr;
}

kStatus Add(ToolOutput* out, QdkOutputRecordKind kind, k32s index, k64f value, k32s decision, bool enabled, kObject object)
{
    QdkOutputRecord r;
    r.kind = kind;
    r.index = index;
    r.value = value;
    r.decision = decision;
    r.enabled = enabled ? kTRUE : kFALSE;
    r.object = object;
    try
    {
        out->records.push_back(r);
    }
    catch (...)
    {
        return kERROR_MEMORY;
    }
    return kOK;
}

/* A data message for data output `index`, recorded; a missing or disabled output gives none. */
template <typename MakeFx>
kStatus InitData(QdkToolOutput output, k32s index, kObject* message, MakeFx make)
{
    ToolOutput* out = OutputOf(output);
    if (!out || !message) return kERROR_PARAMETER;
    *message = nullptr;
    OutputCfg* entry = Entry(out, OutputGroup::Data, index);
    if (!entry || !entry->enabled) return kOK;
    kObject made = nullptr;
    kStatus status = make(entry, out->alloc, &made);
    if (status != kOK) return status;
    status = Add(out, QDK_OUTPUT_RECORD_DATA, index, 0, 0, true, made);
    if (status != kOK)
    {
        kObject_Destroy(made);
        return status;
    }
    *message = made;
    return kOK;
}

QdkFeatureDataType FeatureTypeOf(QdkDataType kind)
{
    switch (kind)
    {
    case QDK_DATA_TYPE_FEATURE_LINE: return QDK_FEATURE_TYPE_LINE;
    case QDK_DATA_TYPE_FEATURE_CIRCLE: return QDK_FEATURE_TYPE_CIRCLE;
    case QDK_DATA_TYPE_FEATURE_PLANE: return QDK_FEATURE_TYPE_PLANE;
    default: return QDK_FEATURE_TYPE_POINT;
    }
}

/* Feature k's output index: the features follow the measurements. */
k32s FeatureOutputIndex(ToolOutput* out, k32s position)
{
    ToolCfg* c = ConfigOf(out);
    return static_cast<k32s>(c ? c->measurements.size() : 0) + position;
}

/* This frame's feature of enabled feature `position` (among the features), made and recorded
 * under its output index on first use. */
kStatus FeatureOf(ToolOutput* out, k32s position, kObject* feature)
{
    *feature = nullptr;
    OutputCfg* entry = Entry(out, OutputGroup::Feature, position);
    if (!entry || !entry->enabled) return kOK;
    auto it = out->features.find(position);
    if (it != out->features.end())
    {
        *feature = it->second;
        return kOK;
    }
    kObject made = nullptr;
    kStatus status = xqv::NewFeature(&made, FeatureTypeOf(entry->kind), out->alloc);
    if (status != kOK) return status;
    status = Add(out, QDK_OUTPUT_RECORD_FEATURE, FeatureOutputIndex(out, position), 0, 0, true, made);
    if (status != kOK)
    {
        kObject_Destroy(made);
        return status;
    }
    out->features[position] = made;
    *feature = made;
    return kOK;
}

xqv::FeatureMsg* Typed(QdkFeature feature, k32s type, kStatus* status)
{
    xqv::FeatureMsg* f = xqv::Feature(feature);
    if (!f) *status = kERROR_PARAMETER;
    else if (f->type != type) { *status = kERROR_MISMATCH; f = nullptr; }
    else *status = kOK;
    return f;
}
}

/* ---- construction --------------------------------------------------------------------------------- */

kFx(kStatus) QdkToolOutput_Construct(QdkToolOutput* output, QdkToolCfg config, kAlloc alloc)
{
    kFAULT_POINT("QdkToolOutput_Construct");
    if (!output || !CfgOf(config)) return kERROR_PARAMETER;
    std::unique_ptr<ToolOutput> out(new (std::nothrow) ToolOutput());
    if (!out) return kERROR_MEMORY;
    kStatus status = kObject_Share(config);
    if (status != kOK) return status;
    out->config = config;
    out->alloc = alloc;
    return xobj::Make(output, ToolOutputType(), alloc, out.release());
}

kFx(QdkToolCfg) QdkToolOutput_Config(QdkToolOutput output)
{
    ToolOutput* out = OutputOf(output);
    return out ? out->config : nullptr;
}

/* ---- what a tool calls ----------------------------------------------------------------------------- */

kFx(kStatus) QdkToolOutput_SetResult(QdkToolOutput output, k32s index, k64f value, k32s decision)
{
    kFAULT_POINT("QdkToolOutput_SetResult");
    ToolOutput* out = OutputOf(output);
    if (!out) return kERROR_PARAMETER;
    OutputCfg* entry = Entry(out, OutputGroup::Measurement, index);
    if (!entry) return kERROR_PARAMETER;
    return Add(out, QDK_OUTPUT_RECORD_RESULT, index, value, decision, entry->enabled, nullptr);
}

kFx(kStatus) QdkToolOutput_SetRendering(QdkToolOutput output, k32s index, QdkGraphic graphic)
{
    kFAULT_POINT("QdkToolOutput_SetRendering");
    ToolOutput* out = OutputOf(output);
    // A null graphic is a measurement sent without a drawing; anything else must be a graphic.
    if (!out || (graphic && !xobj::Is(graphic, GraphicType()))) return kERROR_PARAMETER;
    OutputCfg* entry = Entry(out, OutputGroup::Measurement, index);
    if (!entry) return kERROR_PARAMETER;
    return Add(out, QDK_OUTPUT_RECORD_RENDERING, index, 0, 0, entry->enabled, graphic);
}

kFx(kStatus) QdkToolOutput_InitMeasurementAt(QdkToolOutput output, k32s index, kObject* message)
{
    kFAULT_POINT("QdkToolOutput_InitMeasurementAt");
    ToolOutput* out = OutputOf(output);
    if (!out || !message) return kERROR_PARAMETER;
    *message = nullptr;
    OutputCfg* entry = Entry(out, OutputGroup::Measurement, index);
    if (!entry || !entry->enabled) return kOK;
    kObject made = nullptr;
    kStatus status = xqv::NewMeasure(&made, out->alloc);
    if (status != kOK) return status;
    status = Add(out, QDK_OUTPUT_RECORD_MEASUREMENT, index, 0, 0, true, made);
    if (status != kOK)
    {
        kObject_Destroy(made);
        return status;
    }
    *message = made;
    return kOK;
}

kFx(kStatus) QdkToolOutput_InitSurfaceAt(QdkToolOutput output, k32s index, kSize width, kSize length, kObject* message)
{
    kFAULT_POINT("QdkToolOutput_InitSurfaceAt");
    // Tools mostly hand the message their own grid next: the zeroed points (and the declared
    // intensity) are made only if something reads them first.
    return InitData(output, index, message, [&](OutputCfg* entry, kAlloc alloc, kObject* made) {
        return xqv::NewPendingSurface(made, kTypeOf(k16s), width, length, entry->hasIntensity, alloc);
    });
}

kFx(kStatus) QdkToolOutput_InitRawSurfaceAt(QdkToolOutput output, k32s index, kSize width, kSize length, kObject* message)
{
    kFAULT_POINT("QdkToolOutput_InitRawSurfaceAt");
    return InitData(output, index, message, [&](OutputCfg*, kAlloc alloc, kObject* made) {
        return xqv::NewPendingSurface(made, kTypeOf(kPoint3d16s), width, length, false, alloc);
    });
}

kFx(kStatus) QdkToolOutput_InitProfileAt(QdkToolOutput output, k32s index, kSize count, kObject* message)
{
    kFAULT_POINT("QdkToolOutput_InitProfileAt");
    return InitData(output, index, message, [&](OutputCfg* entry, kAlloc alloc, kObject* made) {
        kType type = entry->kind == QDK_DATA_TYPE_RAW_PROFILE ? kTypeOf(kPoint16s) : kTypeOf(k16s);
        return QvProfileMsg_Construct(made, type, count, alloc);
    });
}

kFx(kStatus) QdkToolOutput_InitRawProfileAt(QdkToolOutput output, k32s index, kSize count, kObject* message)
{
    kFAULT_POINT("QdkToolOutput_InitRawProfileAt");
    return InitData(output, index, message, [&](OutputCfg*, kAlloc alloc, kObject* made) {
        return QvProfileMsg_Construct(made, kTypeOf(kPoint16s), count, alloc);
    });
}

kFx(kStatus) QdkToolOutput_InitGenericDataAt(QdkToolOutput output, k32s index, k32s type, kSize size, kObject* message)
{
    kFAULT_POINT("QdkToolOutput_InitGenericDataAt");
    return InitData(output, index, message, [&](OutputCfg*, kAlloc alloc, kObject* made) {
        return QvGenericMsg_Construct(made, type, size, alloc);
    });
}

kFx(kStatus) QdkToolOutput_InitFeatureAt(QdkToolOutput output, k32s index, kObject* message)
{
    kFAULT_POINT("QdkToolOutput_InitFeatureAt");
    ToolOutput* out = OutputOf(output);
    if (!out || !message) return kERROR_PARAMETER;
    // An output index below the measurements names no feature.
    const k32s first = FeatureOutputIndex(out, 0);
    if (index < first)
    {
        *message = nullptr;
        return kOK;
    }
    return FeatureOf(out, index - first, message);
}

/* By position among the features: the plane helper checks its index against the feature count. */
kFx(QdkFeature) QdkToolOutput_FeatureAt(QdkToolOutput output, k32s position)
{
    ToolOutput* out = OutputOf(output);
    if (!out) return nullptr;
    kObject feature = nullptr;
    return FeatureOf(out, position, &feature) == kOK ? feature : nullptr;
}

/* ---- read-back --------------------------------------------------------------------------------------- */

kFx(kSize) QdkToolOutput_RecordCount(QdkToolOutput output)
{
    ToolOutput* out = OutputOf(output);
    return out ? out->records.size() : 0;
}

kFx(kStatus) QdkToolOutput_RecordAt(QdkToolOutput output, kSize index, QdkOutputRecord* record)
{
    kFAULT_POINT("QdkToolOutput_RecordAt");
    ToolOutput* out = OutputOf(output);
    if (!out || !record || index >= out->records.size()) return kERROR_PARAMETER;
    *record = out->records[index];
    return kOK;
}

namespace
{
const QdkOutputRecord* NthOfKind(ToolOutput* out, QdkOutputRecordKind kind, kSize position)
{
    kSize n = 0;
    for (const auto& r : out->records)
    {
        if (r.kind != kind) continue;
        if (n++ == position) return &r;
    }
    return nullptr;
}

kSize CountOfKind(QdkToolOutput output, QdkOutputRecordKind kind)
{
    ToolOutput* out = OutputOf(output);
    if (!out) return 0;
    kSize n = 0;
    for (const auto& r : out->records) n += r.kind == kind ? 1 : 0;
    return n;
}
}

kFx(kSize) QdkToolOutput_ResultCount(QdkToolOutput output) { return CountOfKind(output, QDK_OUTPUT_RECORD_RESULT); }

kFx(kStatus) QdkToolOutput_ResultAt(QdkToolOutput output, kSize position, k32s* index, k64f* value, k32s* decision)
{
    kFAULT_POINT("QdkToolOutput_ResultAt");
    ToolOutput* out = OutputOf(output);
    const QdkOutputRecord* r = out ? NthOfKind(out, QDK_OUTPUT_RECORD_RESULT, position) : nullptr;
    if (!r) return kERROR_PARAMETER;
    if (index) *index = r->index;
    if (value) *value = r->value;
    if (decision) *decision = r->decision;
    return kOK;
}

kFx(kSize) QdkToolOutput_RenderingCount(QdkToolOutput output) { return CountOfKind(output, QDK_OUTPUT_RECORD_RENDERING); }

kFx(QdkGraphic) QdkToolOutput_RenderingAt(QdkToolOutput output, kSize position, k32s* index)
{
    ToolOutput* out = OutputOf(output);
    const QdkOutputRecord* r = out ? NthOfKind(out, QDK_OUTPUT_RECORD_RENDERING, position) : nullptr;
    if (!r) return nullptr;
    if (index) *index = r->index;
    return r->object;
}

kFx(QdkGraphic) QdkToolOutput_RenderingOf(QdkToolOutput output, k32s index)
{
    ToolOutput* out = OutputOf(output);
    if (!out) return nullptr;
    for (auto it = out->records.rbegin(); it != out->records.rend(); ++it)
    {
        if (it->kind == QDK_OUTPUT_RECORD_RENDERING && it->index == index) return it->object;
    }
    return nullptr;
}

kFx(kSize) QdkToolOutput_FeatureRecordCount(QdkToolOutput output) { return CountOfKind(output, QDK_OUTPUT_RECORD_FEATURE); }

kFx(QdkFeature) QdkToolOutput_FeatureRecordAt(QdkToolOutput output, kSize position, k32s* index)
{
    ToolOutput* out = OutputOf(output);
    const QdkOutputRecord* r = out ? NthOfKind(out, QDK_OUTPUT_RECORD_FEATURE, position) : nullptr;
    if (!r) return nullptr;
    if (index) *index = r->index;
    return r->object;
}

kFx(kSize) QdkToolOutput_DataCount(QdkToolOutput output) { return CountOfKind(output, QDK_OUTPUT_RECORD_DATA); }

kFx(kObject) QdkToolOutput_DataAt(QdkToolOutput output, kSize position, k32s* index)
{
    ToolOutput* out = OutputOf(output);
    const QdkOutputRecord* r = out ? NthOfKind(out, QDK_OUTPUT_RECORD_DATA, position) : nullptr;
    if (!r) return nullptr;
    if (index) *index = r->index;
    return r->object;
}

kFx(kStatus) QdkToolOutput_Clear(QdkToolOutput output)
{
    kFAULT_POINT("QdkToolOutput_Clear");
    ToolOutput* out = OutputOf(output);
    if (!out) return kERROR_PARAMETER;
    out->Clear();
    return kOK;
}

/* ---- features ------------------------------------------------------------------------------------------ */

kFx(kStatus) QdkFeature_Construct(QdkFeature* feature, QdkFeatureDataType type, kAlloc alloc)
{
    kFAULT_POINT("QdkFeature_Construct");
    return xqv::NewFeature(feature, type, alloc);
}

kFx(QdkFeatureDataType) QdkFeature_Type(QdkFeature feature)
{
    xqv::FeatureMsg* f = xqv::Feature(feature);
    return f ? f->type : -1;
}

kFx(kPoint3d64f) QdkFeature_Position(QdkFeature feature)
{
    xqv::FeatureMsg* f = xqv::Feature(feature);
    return f ? f->position : kZero3d;
}

kFx(kStatus) QdkFeature_SetPosition(QdkFeature feature, const kPoint3d64f* position)
{
    kFAULT_POINT("QdkFeature_SetPosition");
    xqv::FeatureMsg* f = xqv::Feature(feature);
    if (!f || !position) return kERROR_PARAMETER;
    f->position = *position;
    return kOK;
}

kFx(kPoint3d64f) QdkPointFeature_Position(QdkPointFeature feature) { return QdkFeature_Position(feature); }

kFx(kStatus) QdkPointFeature_SetPosition(QdkPointFeature feature, const kPoint3d64f* position)
{
    kFAULT_POINT("QdkPointFeature_SetPosition");
    xqv::FeatureMsg* f = xqv::Feature(feature);
    if (!f || !position) return kERROR_PARAMETER;
    f->position = *position;
    return kOK;
}

#define xqdkFEATURE_GET(NAME, TYPE, FIELD) \
    kFx(kStatus) NAME(QdkFeature feature, kPoint3d64f* out) \
    { \
        kFAULT_POINT(#NAME); \
        kStatus status; \
        xqv::FeatureMsg* f = Typed(feature, TYPE, &status); \
        if (!f) return status; \
        if (!out) return kERROR_PARAMETER; \
        *out = f->FIELD; \
        return kOK; \
    }

#define xqdkFEATURE_SET(NAME, TYPE, FIELD) \
    kFx(kStatus) NAME(QdkFeature feature, const kPoint3d64f* value) \
    { \
        kFAULT_POINT(#NAME); \
        kStatus status; \
        xqv::FeatureMsg* f = Typed(feature, TYPE, &status); \
        if (!f) return status; \
        if (!value) return kERROR_PARAMETER; \
        f->FIELD = *value; \
        return kOK; \
    }

xqdkFEATURE_GET(QdkLineFeature_Point, QDK_FEATURE_TYPE_LINE, position)
xqdkFEATURE_GET(QdkLineFeature_Direction, QDK_FEATURE_TYPE_LINE, direction)
xqdkFEATURE_SET(QdkLineFeature_SetPoint, QDK_FEATURE_TYPE_LINE, position)
xqdkFEATURE_SET(QdkLineFeature_SetDirection, QDK_FEATURE_TYPE_LINE, direction)
xqdkFEATURE_GET(QdkCircleFeature_Center, QDK_FEATURE_TYPE_CIRCLE, position)
xqdkFEATURE_GET(QdkCircleFeature_Normal, QDK_FEATURE_TYPE_CIRCLE, normal)
xqdkFEATURE_SET(QdkCircleFeature_SetCenter, QDK_FEATURE_TYPE_CIRCLE, position)
xqdkFEATURE_SET(QdkCircleFeature_SetNormal, QDK_FEATURE_TYPE_CIRCLE, normal)
xqdkFEATURE_GET(QdkPlaneFeature_Normal, QDK_FEATURE_TYPE_PLANE, normal)
xqdkFEATURE_SET(QdkPlaneFeature_SetNormal, QDK_FEATURE_TYPE_PLANE, normal)

kFx(k64f) QdkCircleFeature_Radius(QdkCircleFeature feature)
{
    xqv::FeatureMsg* f = xqv::Feature(feature);
    return f && f->type == QDK_FEATURE_TYPE_CIRCLE ? f->radius : 0;
}

kFx(kStatus) QdkCircleFeature_SetRadius(QdkCircleFeature feature, k64f radius)
{
    kFAULT_POINT("QdkCircleFeature_SetRadius");
    kStatus status;
    xqv::FeatureMsg* f = Typed(feature, QDK_FEATURE_TYPE_CIRCLE, &status);
    if (!f) return status;
    f->radius = radius;
    return kOK;
}

kFx(k64f) QdkPlaneFeature_OriginDistance(QdkPlaneFeature feature)
{
    xqv::FeatureMsg* f = xqv::Feature(feature);
    return f && f->type == QDK_FEATURE_TYPE_PLANE ? f->distance : 0;
}

kFx(kStatus) QdkPlaneFeature_SetOriginDistance(QdkPlaneFeature feature, k64f distance)
{
    kFAULT_POINT("QdkPlaneFeature_SetOriginDistance");
    kStatus status;
    xqv::FeatureMsg* f = Typed(feature, QDK_FEATURE_TYPE_PLANE, &status);
    if (!f) return status;
    f->distance = distance;
    return kOK;
}
