/* Tool configurations: parameter values, and measurement, feature and data output settings. */
#include "QdkImpl.h"

namespace xqdk
{
// The static TypeOnce is shared by every call, so the type that QdkToolCfg_Construct passes to
// Make comes from one guarded Define.
kType ToolCfgType()
{
    static xobj::TypeOnce once;
    return once.Get([] { return xobj::Define("QdkToolCfg"); });
}
}

using namespace xqdk;

namespace
{
// Returned by PointAt when there is no such point. A zero point would not do, because
// SetPointCount fills new entries with (0, 0, 0).
const kPoint3d64f kNullPoint = {k64F_NULL, k64F_NULL, k64F_NULL};
// 1u << 20 is 1,048,576 points. A count equal to the limit is still accepted.
const kSize kMaxPointSetCount = 1u << 20;   /* guards SetPointCount against a wild count */

// The functions below treat a null result as a bad handle and answer with kERROR_PARAMETER or a
// neutral value.
Param* P(QdkParam param) { return xobj::Entry<Param>(param); }

// A params handle carries no list of its own. Its owner pointer leads back to the configuration,
// whose params vector holds the entries.
ToolCfg* CfgOfParams(QdkParams params)
{
    Params* p = xobj::Entry<Params>(params);
    return p ? p->owner : nullptr;
}

/* What every output kind of a configuration shares, for the kind with `Magic`. */
template <k32u Magic>
struct OutputAccess
{
    // Reads the magic through the pointer, so a non-null handle must point to a live OutputCfg.
    // One whose magic differs from Magic is treated like null, which is how each output kind's
    // functions turn away handles of another kind.
    static OutputCfg* Of(const void* handle)
    {
        OutputCfg* o = static_cast<OutputCfg*>(const_cast<void*>(handle));
        return o && o->magic == Magic ? o : nullptr;
    }
    // The text belongs to the OutputCfg, so the pointer goes stale once the output is renamed or
    // destroyed.
    static const kChar* Name(const void* h)
    {
        OutputCfg* o = Of(h);
        return o ? o->name.c_str() : "";
    }
    static kStatus SetName(void* h, const kChar* name)
    {
        OutputCfg* o = Of(h);
        if (!o || !name) return kERROR_PARAMETER;
        o->name = name;
        return kOK;
    }
    static kBool Enabled(const void* h)
    {
        OutputCfg* o = Of(h);
        return o && o->enabled ? kTRUE : kFALSE;
    }
    // Any non-zero kBool counts as enabled: the field is a plain bool, and Enabled turns it back
    // into kTRUE or kFALSE.
    static kStatus SetEnabled(void* h, kBool enabled)
    {
        OutputCfg* o = Of(h);
        if (!o) return kERROR_PARAMETER;
        o->enabled = enabled != kFALSE;
        return kOK;
    }
    // A bad handle gives -1 here and in Id, while Name gives an empty string and Enabled gives
    // kFALSE.
    static QdkDataType Kind(const void* h)
    {
        OutputCfg* o = Of(h);
        return o ? o->kind : -1;
    }
    static k32s Id(const void* h)
    {
        OutputCfg* o = Of(h);
        return o ? o->id : -1;
    }
};
using MeasurementAccess = OutputAccess<OutputCfg::kMeasurementMagic>;
using FeatureAccess = OutputAccess<OutputCfg::kFeatureMagic>;
using DataAccess = OutputAccess<OutputCfg::kDataMagic>;

/* The outputs of one kind held by a configuration. */
typedef std::vector<std::unique_ptr<OutputCfg>> ToolCfg::*OutputList;

// The pointer to member picks the list, so one body serves measurements, features and data
// outputs. A bad configuration counts as empty.
kSize CountOf(QdkToolCfg config, OutputList list)
{
    ToolCfg* c = CfgOf(config);
    return c ? (c->*list).size() : 0;
}

// The handle returned is borrowed from the configuration. Entries are held by unique_ptr, so it
// stays valid when the vector grows, but not after the entry is erased.
OutputCfg* At(QdkToolCfg config, OutputList list, kSize index)
{
    ToolCfg* c = CfgOf(config);
    return c && index < (c->*list).size() ? (c->*list)[index].get() : nullptr;
}

// Copies the declaration's fields, so later changes to the OutputInfo do not reach this output.
// The name starts out as the key, not the label: key "k" with label "L" gives an output named "k".
std::unique_ptr<OutputCfg> NewOutputCfg(k32u magic, const OutputInfo& info, k32s id)
{
    std::unique_ptr<OutputCfg> o(new OutputCfg(magic));
    o->key = info.key;
    o->name = info.key;
    o->kind = info.kind;
    o->valueType = info.valueType;
    o->hasIntensity = info.hasIntensity;
    o->id = id;
    return o;
}

// These are the types whose value lives in value.i. AsInt, AsFloat and SetInt share this test, so
// a new type stored there has to be added here.
bool IsIntLike(QdkParamType type)
{
    return type == QDK_PARAM_TYPE_INT || type == QDK_PARAM_TYPE_GEOMETRIC_FEATURE || type == QDK_PARAM_TYPE_INPUT;
}

/* The parameter when it is of `type`; kERROR_PARAMETER / kERROR_MISMATCH otherwise. */
kStatus Typed(QdkParam param, QdkParamType type, Param** out)
{
    // A null parameter is reported before a wrong type, and *out is written on success only, so
    // callers must check the status before using it.
    Param* p = P(param);
    if (!p) return kERROR_PARAMETER;
    if (p->info.type != type) return kERROR_MISMATCH;
    *out = p;
    return kOK;
}

// Gives null both for a bad handle and for another type. Setters that must tell the two apart
// check P(param) first.
PointSet* PointSetOf(QdkParam param)
{
    Param* p = P(param);
    return p && p->info.type == QDK_PARAM_TYPE_POINT_SET_REGION ? &p->value.pointSet : nullptr;
}
}

/* ---- configuration ------------------------------------------------------------------------------ */

kFx(kStatus) QdkToolCfg_Construct(QdkToolCfg* config, QdkToolInfo info, kAlloc alloc)
{
    kFAULT_POINT("QdkToolCfg_Construct");
    // Builds the configuration from the tool's declarations: one parameter per declared parameter
    // and one output per declared output, in declaration order. Until release() the unique_ptr
    // frees the partly built object on every early return.
    ToolInfo* t = InfoOf(info);
    if (!config || !t) return kERROR_PARAMETER;
    std::unique_ptr<ToolCfg> c(new (std::nothrow) ToolCfg());
    if (!c) return kERROR_MEMORY;
    // The containers and the plain new below report failure by throwing. The catch turns that into
    // a status, so the exception does not leave this function.
    try
    {
        for (const auto& declared : t->params)
        {
            std::unique_ptr<Param> p(new Param());
            // The declaration is copied into the parameter, so changing a QdkParamInfo of the tool
            // afterwards does not affect configurations that already exist.
            p->info = *declared;
            p->value = declared->defaultValue;
            p->used = true;
            c->params.push_back(std::move(p));
        }
        // Measurement ids come from a counter that AddMeasurement continues. Features and data
        // outputs use their list position instead: the size is read before the push, so the first
        // gets 0 and the second 1.
        for (const OutputInfo* m : t->measurements)
            c->measurements.push_back(NewOutputCfg(OutputCfg::kMeasurementMagic, *m, c->nextMeasurementId++));
        for (const OutputInfo* f : t->features)
            c->features.push_back(NewOutputCfg(OutputCfg::kFeatureMagic, *f, static_cast<k32s>(c->features.size())));
        for (const OutputInfo* d : t->dataOutputs)
            c->dataOutputs.push_back(NewOutputCfg(OutputCfg::kDataMagic, *d, static_cast<k32s>(c->dataOutputs.size())));
    }
    catch (...)
    {
        return kERROR_MEMORY;
    }
    // The first declared source option becomes the initial source. Without options the source
    // keeps the value a new ToolCfg has.
    if (!t->sourceOptions.empty()) c->source = t->sourceOptions.front();
    // The configuration keeps the info handle, so it takes a share first. If that fails, c->info
    // is still unset when the unique_ptr destroys the object.
    kStatus status = kObject_Share(info);
    if (status != kOK) return status;
    c->info = info;
    // release() gives up the local ownership, so from here on the unique_ptr no longer frees the
    // object.
    return xobj::Make(config, ToolCfgType(), alloc, c.release());
}

// No extra share is taken for the caller. The handle is the one the configuration holds.
kFx(QdkToolInfo) QdkToolCfg_Info(QdkToolCfg config)
{
    ToolCfg* c = CfgOf(config);
    return c ? c->info : nullptr;
}

kFx(const kChar*) QdkToolCfg_Name(QdkToolCfg config)
{
    ToolCfg* c = CfgOf(config);
    return c ? c->name.c_str() : "";
}

kFx(kStatus) QdkToolCfg_SetName(QdkToolCfg config, const kChar* name)
{
    kFAULT_POINT("QdkToolCfg_SetName");
    ToolCfg* c = CfgOf(config);
    if (!c || !name) return kERROR_PARAMETER;
    c->name = name;
    return kOK;
}

kFx(k32s) QdkToolCfg_Source(QdkToolCfg config)
{
    ToolCfg* c = CfgOf(config);
    return c ? c->source : 0;
}

// The source is stored as given and is not compared with the tool's source options.
kFx(kStatus) QdkToolCfg_SetSource(QdkToolCfg config, k32s source)
{
    kFAULT_POINT("QdkToolCfg_SetSource");
    ToolCfg* c = CfgOf(config);
    if (!c) return kERROR_PARAMETER;
    c->source = source;
    return kOK;
}

// Puts every parameter back to the used state it had after construction, undoing earlier
// QdkParam_SetUsed calls. Values are left alone.
kFx(kStatus) QdkToolCfg_SetAllUsed(QdkToolCfg config)
{
    kFAULT_POINT("QdkToolCfg_SetAllUsed");
    ToolCfg* c = CfgOf(config);
    if (!c) return kERROR_PARAMETER;
    for (auto& p : c->params) p->used = true;
    return kOK;
}

// Returns the address of a member, so the handle lives exactly as long as the configuration and
// needs no release of its own.
kFx(QdkParams) QdkToolCfg_Parameters(QdkToolCfg config)
{
    ToolCfg* c = CfgOf(config);
    return c ? &c->paramsHandle : nullptr;
}

/* ---- measurements, features, data outputs -------------------------------------------------------- */

kFx(kSize) QdkToolCfg_MeasurementCount(QdkToolCfg config)
{
    return CountOf(config, &ToolCfg::measurements);
}

kFx(QdkMeasurementCfg) QdkToolCfg_MeasurementAt(QdkToolCfg config, kSize index)
{
    return At(config, &ToolCfg::measurements, index);
}

// Adds a measurement with no counterpart in the tool's declarations: its name and id are set here,
// while key, kind and value type keep the defaults of a new OutputCfg. The same name may be added
// twice.
kFx(kStatus) QdkToolCfg_AddMeasurement(QdkToolCfg config, const kChar* name, QdkMeasurementCfg* measurement)
{
    kFAULT_POINT("QdkToolCfg_AddMeasurement");
    ToolCfg* c = CfgOf(config);
    if (!c || !name) return kERROR_PARAMETER;
    std::unique_ptr<OutputCfg> m(new (std::nothrow) OutputCfg(OutputCfg::kMeasurementMagic));
    if (!m) return kERROR_MEMORY;
    m->name = name;
    // Advances the counter even though measurements may later be removed. With the counter at 3,
    // the new measurement gets id 3 and the next one 4, also when the first has been removed in
    // between.
    m->id = c->nextMeasurementId++;
    // The raw pointer must be taken before the move, which leaves m empty.
    OutputCfg* raw = m.get();
    c->measurements.push_back(std::move(m));
    if (measurement) *measurement = raw;
    return kOK;
}

// Destroys the measurement, so handles to it become invalid. Later entries move down one index but
// keep their ids: removing index 0 of three turns indexes 1 and 2 into 0 and 1.
kFx(kStatus) QdkToolCfg_RemoveMeasurement(QdkToolCfg config, kSize index)
{
    kFAULT_POINT("QdkToolCfg_RemoveMeasurement");
    ToolCfg* c = CfgOf(config);
    if (!c || index >= c->measurements.size()) return kERROR_PARAMETER;
    c->measurements.erase(c->measurements.begin() + static_cast<std::ptrdiff_t>(index));
    return kOK;
}

// Compares whole names, case included, and returns the first match when several measurements share
// a name. The index holds until a measurement before it is removed.
kFx(k32s) QdkToolCfg_MeasurementIndexByName(QdkToolCfg config, const kChar* name)
{
    ToolCfg* c = CfgOf(config);
    if (!c || !name) return -1;
    for (kSize i = 0; i < c->measurements.size(); ++i)
    {
        if (c->measurements[i]->name == name) return static_cast<k32s>(i);
    }
    return -1;
}

kFx(const kChar*) QdkMeasurementCfg_Name(QdkMeasurementCfg measurement)
{
    return MeasurementAccess::Name(measurement);
}

kFx(kStatus) QdkMeasurementCfg_SetName(QdkMeasurementCfg measurement, const kChar* name)
{
    kFAULT_POINT("QdkMeasurementCfg_SetName");
    return MeasurementAccess::SetName(measurement, name);
}

kFx(kBool) QdkMeasurementCfg_Enabled(QdkMeasurementCfg measurement)
{
    return MeasurementAccess::Enabled(measurement);
}

kFx(kStatus) QdkMeasurementCfg_SetEnabled(QdkMeasurementCfg measurement, kBool enabled)
{
    kFAULT_POINT("QdkMeasurementCfg_SetEnabled");
    return MeasurementAccess::SetEnabled(measurement, enabled);
}

kFx(k32s) QdkMeasurementCfg_Id(QdkMeasurementCfg measurement)
{
    return MeasurementAccess::Id(measurement);
}

// Changes this one id. It is not compared with the ids of other measurements, and the counter used
// by AddMeasurement does not move.
kFx(kStatus) QdkMeasurementCfg_SetId(QdkMeasurementCfg measurement, k32s id)
{
    kFAULT_POINT("QdkMeasurementCfg_SetId");
    OutputCfg* m = MeasurementAccess::Of(measurement);
    if (!m) return kERROR_PARAMETER;
    m->id = id;
    return kOK;
}

// The value type was copied from the declaration at construction. A bad handle gives 0, so 0 alone
// does not show that the handle was good.
kFx(k32s) QdkMeasurementCfg_ValueType(QdkMeasurementCfg measurement)
{
    OutputCfg* m = MeasurementAccess::Of(measurement);
    return m ? m->valueType : 0;
}

kFx(kSize) QdkToolCfg_FeatureCount(QdkToolCfg config)
{
    return CountOf(config, &ToolCfg::features);
}

kFx(QdkFeatureCfg) QdkToolCfg_FeatureAt(QdkToolCfg config, kSize index)
{
    return At(config, &ToolCfg::features, index);
}

kFx(const kChar*) QdkFeatureCfg_Name(QdkFeatureCfg feature)
{
    return FeatureAccess::Name(feature);
}

kFx(kStatus) QdkFeatureCfg_SetName(QdkFeatureCfg feature, const kChar* name)
{
    kFAULT_POINT("QdkFeatureCfg_SetName");
    return FeatureAccess::SetName(feature, name);
}

kFx(kBool) QdkFeatureCfg_Enabled(QdkFeatureCfg feature)
{
    return FeatureAccess::Enabled(feature);
}

kFx(kStatus) QdkFeatureCfg_SetEnabled(QdkFeatureCfg feature, kBool enabled)
{
    kFAULT_POINT("QdkFeatureCfg_SetEnabled");
    return FeatureAccess::SetEnabled(feature, enabled);
}

kFx(QdkDataType) QdkFeatureCfg_Kind(QdkFeatureCfg feature)
{
    return FeatureAccess::Kind(feature);
}

kFx(k32s) QdkFeatureCfg_Id(QdkFeatureCfg feature)
{
    return FeatureAccess::Id(feature);
}

kFx(kSize) QdkToolCfg_OutputCount(QdkToolCfg config)
{
    return CountOf(config, &ToolCfg::dataOutputs);
}

kFx(QdkToolDataOutputCfg) QdkToolCfg_OutputAt(QdkToolCfg config, kSize index)
{
    return At(config, &ToolCfg::dataOutputs, index);
}

kFx(const kChar*) QdkToolDataOutputCfg_Name(QdkToolDataOutputCfg output)
{
    return DataAccess::Name(output);
}

kFx(kStatus) QdkToolDataOutputCfg_SetName(QdkToolDataOutputCfg output, const kChar* name)
{
    kFAULT_POINT("QdkToolDataOutputCfg_SetName");
    return DataAccess::SetName(output, name);
}

kFx(kBool) QdkToolDataOutputCfg_Enabled(QdkToolDataOutputCfg output)
{
    return DataAccess::Enabled(output);
}

kFx(kStatus) QdkToolDataOutputCfg_SetEnabled(QdkToolDataOutputCfg output, kBool enabled)
{
    kFAULT_POINT("QdkToolDataOutputCfg_SetEnabled");
    return DataAccess::SetEnabled(output, enabled);
}

kFx(QdkDataType) QdkToolDataOutputCfg_Kind(QdkToolDataOutputCfg output)
{
    return DataAccess::Kind(output);
}

kFx(k32s) QdkToolDataOutputCfg_Id(QdkToolDataOutputCfg output)
{
    return DataAccess::Id(output);
}

/* ---- parameters ------------------------------------------------------------------------------------ */

kFx(kSize) QdkParams_Count(QdkParams params)
{
    ToolCfg* c = CfgOfParams(params);
    return c ? c->params.size() : 0;
}

kFx(QdkParam) QdkParams_At(QdkParams params, kSize index)
{
    ToolCfg* c = CfgOfParams(params);
    return c && index < c->params.size() ? c->params[index].get() : nullptr;
}

// Keys are unique among the declared parameters because AddParamInfo refuses duplicates, so the
// first match is the one match. An unknown key gives null.
kFx(QdkParam) QdkParams_Find(QdkParams params, const kChar* key)
{
    ToolCfg* c = CfgOfParams(params);
    if (!c || !key) return nullptr;
    for (const auto& p : c->params)
    {
        if (p->info.key == key) return p.get();
    }
    return nullptr;
}

kFx(const kChar*) QdkParam_Key(QdkParam param)
{
    Param* p = P(param);
    return p ? p->info.key.c_str() : "";
}

kFx(QdkParamType) QdkParam_Type(QdkParam param)
{
    Param* p = P(param);
    return p ? p->info.type : -1;
}

// Points to the parameter's own copy of the declaration, not to the entry in the tool information.
kFx(QdkParamInfo) QdkParam_Info(QdkParam param)
{
    Param* p = P(param);
    return p ? &p->info : nullptr;
}

kFx(kBool) QdkParam_Used(QdkParam param)
{
    Param* p = P(param);
    return p && p->used ? kTRUE : kFALSE;
}

kFx(kStatus) QdkParam_SetUsed(QdkParam param, kBool used)
{
    kFAULT_POINT("QdkParam_SetUsed");
    Param* p = P(param);
    if (!p) return kERROR_PARAMETER;
    p->used = used != kFALSE;
    return kOK;
}

// Bools are readable as integers, but floats are not rounded: a float parameter holding 2.7 gives
// 0, the same as a bad handle.
kFx(k32s) QdkParam_AsInt(QdkParam param)
{
    Param* p = P(param);
    if (!p) return 0;
    if (IsIntLike(p->info.type)) return p->value.i;
    if (p->info.type == QDK_PARAM_TYPE_BOOL) return p->value.b;
    return 0;
}

// Integer-like values are widened, so an int of 5 reads as 5.0. Unlike AsInt, a bool gives 0 here.
kFx(k64f) QdkParam_AsFloat(QdkParam param)
{
    Param* p = P(param);
    if (!p) return 0;
    if (p->info.type == QDK_PARAM_TYPE_FLOAT) return p->value.f;
    if (IsIntLike(p->info.type)) return p->value.i;
    return 0;
}

// Accepts plain INT but not the other integer-like types: an int of 5 reads as true, while an
// input or geometric feature gives kFALSE whatever it holds.
kFx(kBool) QdkParam_AsBool(QdkParam param)
{
    Param* p = P(param);
    if (!p) return kFALSE;
    if (p->info.type == QDK_PARAM_TYPE_BOOL) return p->value.b;
    if (p->info.type == QDK_PARAM_TYPE_INT) return p->value.i != 0;
    return kFALSE;
}

// Returns null rather than an empty string for a bad handle or another type, so callers can tell
// that from an empty value. The text is valid until the next SetString.
kFx(const kChar*) QdkParam_AsString(QdkParam param)
{
    Param* p = P(param);
    return p && p->info.type == QDK_PARAM_TYPE_STRING ? p->value.s.c_str() : nullptr;
}

kFx(const QdkProfileRegion64f*) QdkParam_AsProfileRegion(QdkParam param)
{
    Param* p = P(param);
    return p && p->info.type == QDK_PARAM_TYPE_PROFILE_REGION ? &p->value.profile : nullptr;
}

kFx(const QdkRegion3d64f*) QdkParam_AsSurfaceRegion(QdkParam param)
{
    Param* p = P(param);
    return p && p->info.type == QDK_PARAM_TYPE_SURFACE_REGION ? &p->value.surface : nullptr;
}

kFx(const QdkRegion2d64f*) QdkParam_AsSurfaceRegion2D(QdkParam param)
{
    Param* p = P(param);
    return p && p->info.type == QDK_PARAM_TYPE_SURFACE_REGION_2D ? &p->value.surface2d : nullptr;
}

// Takes every integer-like type, but gives kERROR_MISMATCH for a bool although AsInt can read one.
// The limits in the parameter's info are not applied.
kFx(kStatus) QdkParam_SetInt(QdkParam param, k32s value)
{
    kFAULT_POINT("QdkParam_SetInt");
    Param* p = P(param);
    if (!p) return kERROR_PARAMETER;
    if (!IsIntLike(p->info.type)) return kERROR_MISMATCH;
    p->value.i = value;
    return kOK;
}

kFx(kStatus) QdkParam_SetFloat(QdkParam param, k64f value)
{
    kFAULT_POINT("QdkParam_SetFloat");
    Param* p = nullptr;
    kStatus status = Typed(param, QDK_PARAM_TYPE_FLOAT, &p);
    if (status != kOK) return status;
    p->value.f = value;
    return kOK;
}

kFx(kStatus) QdkParam_SetBool(QdkParam param, kBool value)
{
    kFAULT_POINT("QdkParam_SetBool");
    Param* p = nullptr;
    kStatus status = Typed(param, QDK_PARAM_TYPE_BOOL, &p);
    if (status != kOK) return status;
    // Normalises the value, so an argument of 2 is stored as kTRUE and later comparisons with
    // kTRUE hold.
    p->value.b = value != kFALSE ? kTRUE : kFALSE;
    return kOK;
}

kFx(kStatus) QdkParam_SetString(QdkParam param, const kChar* value)
{
    kFAULT_POINT("QdkParam_SetString");
    // The value is checked before the parameter, so null text gives kERROR_PARAMETER even when the
    // parameter has the wrong type. The region setters below keep the same order.
    if (!value) return kERROR_PARAMETER;
    Param* p = nullptr;
    kStatus status = Typed(param, QDK_PARAM_TYPE_STRING, &p);
    if (status != kOK) return status;
    p->value.s = value;
    return kOK;
}

kFx(kStatus) QdkParam_SetProfileRegion(QdkParam param, const QdkProfileRegion64f* value)
{
    kFAULT_POINT("QdkParam_SetProfileRegion");
    if (!value) return kERROR_PARAMETER;
    Param* p = nullptr;
    kStatus status = Typed(param, QDK_PARAM_TYPE_PROFILE_REGION, &p);
    if (status != kOK) return status;
    // Copies the whole structure, so the caller may reuse or discard its own afterwards.
    p->value.profile = *value;
    return kOK;
}

kFx(kStatus) QdkParam_SetSurfaceRegion(QdkParam param, const QdkRegion3d64f* value)
{
    kFAULT_POINT("QdkParam_SetSurfaceRegion");
    if (!value) return kERROR_PARAMETER;
    Param* p = nullptr;
    kStatus status = Typed(param, QDK_PARAM_TYPE_SURFACE_REGION, &p);
    if (status != kOK) return status;
    p->value.surface = *value;
    return kOK;
}

kFx(kStatus) QdkParam_SetSurfaceRegion2D(QdkParam param, const QdkRegion2d64f* value)
{
    kFAULT_POINT("QdkParam_SetSurfaceRegion2D");
    if (!value) return kERROR_PARAMETER;
    Param* p = nullptr;
    kStatus status = Typed(param, QDK_PARAM_TYPE_SURFACE_REGION_2D, &p);
    if (status != kOK) return status;
    p->value.surface2d = *value;
    return kOK;
}

/* ---- point-set regions -------------------------------------------------------------------------------- */

#define xqdkPOINT_SET_SETTER(NAME, FIELD, TYPE) \
    kFx(kStatus) QdkParamPointSetRegion_##NAME(QdkParam param, TYPE value) \
    { \
        kFAULT_POINT("QdkParamPointSetRegion_" #NAME); \
        if (!P(param)) return kERROR_PARAMETER; \
        PointSet* s = PointSetOf(param); \
        if (!s) return kERROR_MISMATCH; \
        s->FIELD = value; \
        return kOK; \
    }

// Each line expands to a complete exported setter. The macro checks P(param) before PointSetOf so
// that a bad handle gives kERROR_PARAMETER and another type kERROR_MISMATCH. The value itself is
// stored without a range check.
xqdkPOINT_SET_SETTER(SetMode, mode, k32s)
xqdkPOINT_SET_SETTER(SetProjection, projection, k32s)
xqdkPOINT_SET_SETTER(SetPointSize, pointSize, k32s)
xqdkPOINT_SET_SETTER(SetConstantZ, constantZ, k64f)

kFx(kStatus) QdkParamPointSetRegion_SetPointCount(QdkParam param, kSize count)
{
    kFAULT_POINT("QdkParamPointSetRegion_SetPointCount");
    // Both tests come before the type check, so a count above the limit gives kERROR_PARAMETER for
    // any parameter and nothing is allocated.
    if (!P(param) || count > kMaxPointSetCount) return kERROR_PARAMETER;
    PointSet* s = PointSetOf(param);
    if (!s) return kERROR_MISMATCH;
    // Points already set survive: going from 2 to 4 keeps the first two and adds two at the
    // origin, and going back to 1 drops the tail.
    s->points.resize(count, kPoint3d64f{0, 0, 0});
    return kOK;
}

// Cannot extend the set. SetPointCount must come first, and with a count of 4 the valid indexes
// are 0 to 3.
kFx(kStatus) QdkParamPointSetRegion_SetPointAt(QdkParam param, kSize index, kPoint3d64f point)
{
    kFAULT_POINT("QdkParamPointSetRegion_SetPointAt");
    if (!P(param)) return kERROR_PARAMETER;
    PointSet* s = PointSetOf(param);
    if (!s) return kERROR_MISMATCH;
    if (index >= s->points.size()) return kERROR_PARAMETER;
    s->points[index] = point;
    return kOK;
}

// The scalar getters give 0 for a bad handle or another type, which may equal a stored value.
// Check QdkParam_Type where the difference matters.
kFx(k32s) QdkParamPointSetRegion_Mode(QdkParam param) { PointSet* s = PointSetOf(param); return s ? s->mode : 0; }
kFx(k32s) QdkParamPointSetRegion_Projection(QdkParam param) { PointSet* s = PointSetOf(param); return s ? s->projection : 0; }
kFx(k32s) QdkParamPointSetRegion_PointSize(QdkParam param) { PointSet* s = PointSetOf(param); return s ? s->pointSize : 0; }
kFx(k64f) QdkParamPointSetRegion_ConstantZ(QdkParam param) { PointSet* s = PointSetOf(param); return s ? s->constantZ : 0; }
kFx(kSize) QdkParamPointSetRegion_PointCount(QdkParam param) { PointSet* s = PointSetOf(param); return s ? s->points.size() : 0; }

kFx(kPoint3d64f) QdkParamPointSetRegion_PointAt(QdkParam param, kSize index)
{
    PointSet* s = PointSetOf(param);
    return s && index < s->points.size() ? s->points[index] : kNullPoint;
}
